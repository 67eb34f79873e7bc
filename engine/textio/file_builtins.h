// Core built-ins that read, close and position descriptors through the
// stream layer. None opens a file: descriptors come from stream providers.
#pragma once

#include <cstdint>

namespace kvx {

struct EngineContext;


// Reads one line of fd into the 16-bit buffer after `already` characters;
// *count is the total. 305 is not an error (the line so far); 502 means
// no byte yet, with the characters read so far counted.
[[nodiscard]] int ReadLineText(EngineContext* ctx, int32_t fd, bool strip_lf, char16_t* buffer,
                               int32_t already, int32_t capacity, int32_t* count);

// fgetl (strip_lf) and fgets: fgetl(fd [, n]); resumed after 502.
[[nodiscard]] int BuiltinFgetl(EngineContext* ctx, int nargin, bool strip_lf);
// fscanf(fd, format) or fscanf(format): scans one line.
[[nodiscard]] int BuiltinFscanf(EngineContext* ctx, int nargin, int nargout);
// fclose(fd) or fclose('all').
[[nodiscard]] int BuiltinFclose(EngineContext* ctx);
// fseek(fd, offset [, origin]) -> 0 or -1; frewind(fd).
[[nodiscard]] int BuiltinFseek(EngineContext* ctx, int nargin, int nargout);
[[nodiscard]] int BuiltinFrewind(EngineContext* ctx);
// ftell(fd), feof(fd), fflush(fd), clc [fd].
[[nodiscard]] int BuiltinFtell(EngineContext* ctx);
[[nodiscard]] int BuiltinFeof(EngineContext* ctx);
[[nodiscard]] int BuiltinFflush(EngineContext* ctx);
[[nodiscard]] int BuiltinClc(EngineContext* ctx, int nargin);

}  // namespace kvx

namespace kvx {

// One precision name: element size, signedness, byte order, char and float.
struct PrecisionInfo {
  uint32_t size = 1;
  bool is_unsigned = true;
  bool big_endian = false;
  bool is_char = false;
  bool is_float = false;
  bool star = false;  // "*": the result keeps the element class
};

// Reads the precision text on top of the stack (not removed); 108 for a
// name that is not in the table.
[[nodiscard]] int LookupPrecision(EngineContext* ctx, PrecisionInfo* out);

// fwrite (kind 'f'), swrite ('s') and bwrite ('b').
[[nodiscard]] int BuiltinFwrite(EngineContext* ctx, int kind, int nargin);

}  // namespace kvx

namespace kvx {
// fread(fd [, size [, precision]]) and sread(text ...) -> data [, count].
[[nodiscard]] int BuiltinFread(EngineContext* ctx, bool from_text, int nargin, int nargout);
}  // namespace kvx

namespace kvx {
// fionread(fd), a library built-in: bytes available, measured by seeking
// when the provider cannot tell (1000); -1 after a read/write error.
[[nodiscard]] int BuiltinFionread(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
}  // namespace kvx
