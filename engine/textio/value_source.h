// Values written as KVX source text that builds them again when run: one
// array (DumpArray), any value (DumpValue, walking containers without
// recursion), the variables of a scope (DumpVariables), and the built-ins
// dumpvar and variables. Text goes to a caller's 16-bit buffer (fd < 0) or
// to a stream.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// Containers nested deeper than this are refused (189) instead of written.
inline constexpr int kMaxDumpLevels = 30;
// Least room, in characters, the writers need to start.
inline constexpr int32_t kMinDumpCapacity = 50;
// Digits after the point that dumpvar, variables and the framework use.
inline constexpr int32_t kDefaultDumpPrecision = 15;

// Hook "+wdump" (16-bit output) or "+dump" (8-bit output) of a library that
// defines a value type: writes the source text of the value on top, removes
// it and sets *written to the number of characters.
using DumpHook = int (*)(EngineContext* ctx, void* output, int32_t capacity, int32_t* written,
                         uintptr_t selector);

// Where a writer's text goes: with fd < 0 the 16-bit buffer of capacity
// characters, *length of them in use (length may be null: none); with
// fd >= 0 the stream, built in the buffer when one is given, else in the
// free data stack.
struct DumpOutput {
  char16_t* buffer = nullptr;
  int32_t capacity = 0;
  int32_t* length = nullptr;
  int32_t fd = -1;
};

// An array to write, elements row by row (element (r, c) at r x columns +
// c), of the type the flags name (else integers of element_size bytes,
// unsigned when is_unsigned); im is null for a real array.
struct DumpArrayData {
  const void* re = nullptr;
  const void* im = nullptr;
  int32_t rows = 0, columns = 0;
  bool is_double = false, is_single = false, is_char = false, is_logical = false;
  int32_t element_size = 8;
  bool is_unsigned = false;
};

// One array. With a name (name_length -1: zero-terminated) the text is
// "name = value;" and a line break. fd < 0 without a buffer: nothing.
[[nodiscard]] int DumpArray(EngineContext* ctx, const DumpOutput& output, const char* name,
                            int32_t name_length, const DumpArrayData& array, bool single_line,
                            int32_t precision);

// Writes the value on top of the value stack and removes it (also after an
// error once the walk has started).
[[nodiscard]] int DumpValue(EngineContext* ctx, char16_t* buffer, int32_t capacity,
                            int32_t* length, int32_t fd, const char* name, int32_t name_length,
                            bool single_line, int32_t precision);

// fd >= 0: an assignment line for each variable of the current scope (or
// each global), with declaration lines when marked. fd < 0: pushes a struct
// with one field per assigned variable of the current scope.
[[nodiscard]] int DumpVariables(EngineContext* ctx, int32_t fd, bool mark, bool globals,
                                int32_t precision);
// DumpVariables to a stream with its buffering on; 301 for fd < 0.
[[nodiscard]] int DumpVariablesToStream(EngineContext* ctx, int32_t fd, bool mark, bool globals,
                                        int32_t precision);
// One variable whose value lies in heap block `block` (<= 0: no value);
// kind 0, 'g' or 'p' asks for a declaration line first.
[[nodiscard]] int DumpVariable(EngineContext* ctx, int32_t fd, int32_t block, const char* name,
                               int32_t name_length, int kind, int32_t precision);

// Appends an ASCII literal while the length stays below the capacity.
void AppendLiteralWide(char16_t* buffer, int32_t* length, const char* literal, int32_t capacity);
// Turns n bytes left at buffer + *length into n 16-bit characters in place.
void WidenInPlace(char16_t* buffer, int32_t* length, int32_t n, int32_t capacity);
// Writes count 16-bit characters to fd, each as its low byte.
[[nodiscard]] int WriteWideText(EngineContext* ctx, int32_t fd, const char16_t* text,
                                int32_t count);

// dumpvar(value), dumpvar(name, value), dumpvar(fd, name, value); named
// arguments fd and NPrec.
[[nodiscard]] int BuiltinDumpvar(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
// variables: a struct of the current scope's assigned variables.
[[nodiscard]] int BuiltinVariables(EngineContext* ctx, int32_t precision);

}  // namespace kvx
