// Tables of built-in calls on the value stack: each case pushes its operands
// above a sentinel value, calls one built-in, and names itself in every
// failure. RunBuiltinCase says what is checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/context.h"
#include "engine/core/error_codes.h"
#include "engine/core/registry.h"

namespace kvx {

// The value a successful call leaves on top of the stack, as ReadValue
// reads it.
struct ExpectedValue {
  std::string cls = "double";       // "double", "single", "int8" ... "char", "logical"
  std::vector<double> re = {};      // floating elements
  std::vector<double> im = {};      // their imaginary parts; empty for a real value
  std::vector<int64_t> ints = {};   // integer, char and logical elements
  std::vector<uint32_t> dims = {};  // empty: any size
  // Below 0, each element is the same double (NaN matches NaN, the sign of
  // a zero counts); else each is within tol.
  double tol = -1.0;
  // Instead of re and im, only a non-finite element somewhere is asked for.
  bool any_nonfinite = false;
};

struct BuiltinCase {
  const char* what;  // the case's name in failures
  std::function<void(EngineContext*)> push;  // pushes the operands
  std::function<int(EngineContext*)> call;   // the built-in on them
  int code = kOk;
  ExpectedValue want = {};
};

// What a call that fails must leave: both stacks as they were, as many
// values (which it may have converted in place), or anything (the
// interpreter unwinds the stack after an error).
enum class FailedCallLeaves { kStacksUnchanged, kValueCountUnchanged, kAnything };

struct BuiltinRunOptions {
  size_t block_bytes = kMinContextBlockSize;
  const LibraryEntry* library = nullptr;  // registered in front first, when given
  FailedCallLeaves failed_call_leaves = FailedCallLeaves::kStacksUnchanged;
};

// Runs the case in a fresh context over a sentinel value 42 pushed first.
// The call must give the case's code; a failing call leaves what the options
// say, a successful one exactly one value above the intact sentinel: of the expected class, complex when im is given, of the expected
// dims (when given) and elements.
void RunBuiltinCase(const BuiltinCase& k, const BuiltinRunOptions& options = {});

// A table of cases, each of a type derived from BuiltinCase (a test file's
// own row layout).
template <typename Case>
void RunBuiltinCases(const std::vector<Case>& cases, const BuiltinRunOptions& options = {}) {
  for (const BuiltinCase& k : cases) RunBuiltinCase(k, options);
}

}  // namespace kvx
