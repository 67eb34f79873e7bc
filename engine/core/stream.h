// The stream layer: every byte the engine prints, reads or closes goes through
// the "+write", "+read", "+fclose", "+iocontrol" and "+iocbuffering" hook
// entries of the registered library tables, visited in registry order. The
// layer adds the capture channel (fd 6), the redirection of fd 1 and fd 2 and
// the end-of-line sequence of each output hook.
#pragma once

#include <cstdint>

namespace kvx {

struct EngineContext;

// Descriptors with fixed meanings.
inline constexpr int32_t kFdAll = -1;       // every descriptor (StreamClose only)
inline constexpr int32_t kFdStdin = 0;
inline constexpr int32_t kFdStdout = 1;
inline constexpr int32_t kFdStderr = 2;
inline constexpr int32_t kFdPrompt = 3;
inline constexpr int32_t kFdCapture = 6;
inline constexpr int32_t kFdFirstProvider = 7;   // first descriptor a provider may own
inline constexpr int32_t kFirstReservedFileId = 1024;

// I/O-control requests.
enum IoControlRequest : int32_t {
  kIocEof = 0,
  kIocSeekSet = 1,
  kIocSeekCur = 2,
  kIocSeekEnd = 3,
  kIocTell = 4,
  kIocFlush = 5,
  kIocClear = 6,
  kIocBeforeRead = 7,
  kIocBytesAvailable = 8,
};

// Signatures of the hook functions a stream provider implements. `aux` is the
// entry's selector, or the context's default selector when that is 0. Each
// answers 0 when served, 301 when the descriptor is not its own.
using StreamWriteHook = int (*)(EngineContext* ctx, int32_t fd, const char* bytes,
                                int32_t length, uintptr_t aux);
using StreamReadHook = int (*)(EngineContext* ctx, int32_t fd, char* buffer,
                               int32_t capacity, int32_t* count, uintptr_t aux);
using StreamCloseHook = int (*)(EngineContext* ctx, int32_t fd, uintptr_t aux);
using StreamIoControlHook = int (*)(EngineContext* ctx, int32_t fd, int32_t request,
                                    int32_t* word, uintptr_t aux);
using StreamBufferingHook = int (*)(EngineContext* ctx, int32_t fd, uint8_t on,
                                    uintptr_t aux);

// Mode byte (the entry's minimum-inputs byte) of a "+write" hook: its
// end-of-line sequence. Any other value means CR.
inline constexpr int8_t kEolModeLf = 1;
inline constexpr int8_t kEolModeCrLf = 2;

// Size of the text buffer StreamWriteNumber formats into.
inline constexpr int kNumberTextCapacity = 78;

// ---- Function-vector operations (slots 112 to 118) -------------------------

// Writes bytes to fd; a negative length means the text ends at its first NUL.
[[nodiscard]] int StreamWrite(EngineContext* ctx, int32_t fd, const char* bytes,
                              int32_t length);
// Writes a double in the "g" conversion with the context's digit count.
[[nodiscard]] int StreamWriteNumber(EngineContext* ctx, int32_t fd, double value);
// Writes one end of line, in the sequence of each hook that receives it.
[[nodiscard]] int StreamWriteEol(EngineContext* ctx, int32_t fd);
// Passes a buffering on/off flag to the "+iocbuffering" hooks.
[[nodiscard]] int StreamSetBuffering(EngineContext* ctx, int32_t fd, int on);
// Performs an I/O-control request; either output may be null.
[[nodiscard]] int StreamIoControl(EngineContext* ctx, int32_t fd, int32_t request,
                                  int32_t argument, int32_t* word_out, uint8_t* flag_out);
// Reads at most capacity bytes; with line_mode at most one line, whose end
// is stored as one LF.
[[nodiscard]] int StreamRead(EngineContext* ctx, int32_t fd, char* buffer, int32_t capacity,
                             int line_mode, int32_t* count);
// Returns the next free descriptor number and advances it by n.
int32_t ReserveFileIds(EngineContext* ctx, int32_t n);

// ---- Engine-internal operations ---------------------------------------------

// Closes fd through the "+fclose" hooks; kFdAll asks every provider.
[[nodiscard]] int StreamClose(EngineContext* ctx, int32_t fd);
// Sets target and copy flag of fd 1 or 2; 301 for any other fd.
[[nodiscard]] int StreamSetRedirect(EngineContext* ctx, int32_t fd, int32_t target,
                                    int copy);
// Installs the capture buffer of fd 6, or removes it with a null buffer. The
// caller clears *length first and reads buffer and *length afterwards.
void StreamSetCapture(EngineContext* ctx, uint8_t* buffer, int32_t capacity,
                      int32_t* length);
// 0 when fd can be written, 301 when no hook accepts it, else a hook's error.
[[nodiscard]] int CheckWritableFd(EngineContext* ctx, int32_t fd);
// The end-of-line sequence of standard output: one or two bytes and a NUL.
void GetHostEolSequence(EngineContext* ctx, char out[3]);

// The redirect built-in (core built-in handler).
[[nodiscard]] int BuiltinRedirect(EngineContext* ctx, int nargin, int nargout,
                                  uintptr_t selector);

}  // namespace kvx
