// The integer-class built-ins: intmax and intmin (selectors 'a' and 'i'),
// map2int (a real range mapped linearly onto an integer class) and inthist
// (counts of the integers 0 .. n-1 in an integer array).
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// An integer class named "int8" .. "uint64".
struct IntegerClass {
  int32_t size = 4;
  bool is_unsigned = false;
};
// Parses a class name; an empty name is int32. False when it names no class.
bool ParseIntegerClass(const char* text, int32_t length, IntegerClass* out);

[[nodiscard]] int BuiltinIntLimit(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
[[nodiscard]] int BuiltinMap2int(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
[[nodiscard]] int BuiltinInthist(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);

}  // namespace kvx
