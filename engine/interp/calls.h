// Calls from running code: library built-ins through opcodes 351 and above,
// and the call and return instructions of the loop.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/core/registry.h"
#include "engine/core/context.h"
#include "engine/core/plain_calls.h"

namespace kvx {

// Calls library entry opcode - 351 with its selector: 12 past the last entry.
[[nodiscard]] int CallLibraryFunction(EngineContext* ctx, int opcode, int nargin, int nargout);

// Calls a built-in by its function, with the selector and running type id of
// the first registered entry that has it; when none has, with the default
// selector and the running type id left as it is. Function-vector slot 5.
[[nodiscard]] int CallBuiltinByPointer(EngineContext* ctx, BuiltinFunction function, int nargin,
                                       int nargout);

// Resolves name (NUL-terminated) in library, pushes the frame of the compiled
// user function it names binding the nargin inputs on the stack, and runs it
// with ExecuteBytecode's run flags. While a run is in progress the outer loop
// runs it and this returns 0. A failed set-up is printed on channel 2 with
// the name and leaves the code region 0; 121 when the name is no compiled
// user function.
[[nodiscard]] int CallFunctionByName(EngineContext* ctx, const char* name, int32_t library,
                                     int nargin, int nargout, bool sandbox, int run_flags);

// The loop's library call for the instruction at ins (opcode, inputs,
// results; also every opcode above 350 taken as unsigned and 336): stores the
// code position past the instruction, then calls the entry. 1000 for an
// opcode below 351 or past the last entry, 403 in a sandbox, 46 for a
// method entry, 12 for an entry that is not callable.
[[nodiscard]] int CallLibraryFromLoop(EngineContext* ctx, const int16_t* ins);

// The scalar arithmetic selector ('*', '/' or '\\') that the library entry
// of a call opcode gives on two real double scalars: the operator entries
// mtimes, mrdivide and mldivide of the "=lapack" table, which scale the one
// operand by the other (the product a * b, the quotients a / b and b / a),
// as the core operators do. 0 for every other entry.
int LibraryScalarOperator(EngineContext* ctx, int opcode);

// Call and return instructions; the loop stores the code position past the
// instruction before and reloads it after each. Operands: OpCallFunction
// name id, inputs, results; OpCallValue stack items, results (the feval form
// when the top is an empty matrix; free lists among the items expand to
// their elements); OpMakeFunctionRef the function-table index whose library
// the reference is resolved in.
// Enters the library built-in whose call instruction lies just before the
// current code position again, with the n results on the stack (its input
// count is the complement of n).
[[nodiscard]] int ResumeLibraryCall(EngineContext* ctx, int32_t n);

// Replaces the function value on top by its declared nargout or nargin;
// names and function references are resolved in the library.
[[nodiscard]] int PushFunctionArgCount(EngineContext* ctx, int32_t library, bool nargout);

[[nodiscard]] int ReturnInstruction(EngineContext* ctx);
[[nodiscard]] int LeaveFrameInstruction(EngineContext* ctx);
// OpCallFunction's plain case, the code position at the instruction after
// it: a compiled user function remembered for the call site's name, with
// positional values and no object among them, entered with a plain frame.
// Its first instruction, or null with nothing changed for every other call.
const int16_t* PlainUserCall(EngineContext* ctx, const int16_t* operands);
// The code-area word of the compiled user function that PlainUserCall
// would enter for the call site (OpCallFunction's operands), found as it
// finds it; the caller has checked that no argument is an object. 0 when
// PlainUserCall would enter none. *library, when asked for, is the library
// of the frame it would enter.
int32_t RememberedCalleeCode(EngineContext* ctx, const int16_t* operands,
                             int32_t* library = nullptr);
// PlainUserCall of a call whose last argument, the real double x, is not
// pushed (EnterPlainCallWithScalar); null, with nothing changed, when x must
// be pushed and the call made.
const int16_t* PlainUserCallWithScalar(EngineContext* ctx, const int16_t* operands, double x);

// The callees of the last few call sites met in function frames and the
// shapes of their frames for real scalar arguments (ScalarCallShape), each
// remembered for the site's name, counts and caller's library while the
// functions a name may find stay the same (PlainCallee). One per run of the
// loop.
struct ScalarCallSites {
  static constexpr int kSites = 8;
  uint32_t generation = 0;
  int32_t definitions = -1;
  uint8_t hidden = 0;
  struct Site {
    uint64_t operands = 0;  // name id, inputs and results; 0 for none
    int32_t caller_library = 0;
    bool entered = false;  // false: the callee takes no such frame
    ScalarCallShape shape;
  };
  Site site[kSites];
};

// PlainUserCallWithScalar, the frame entered at once (EnterScalarCallFrame)
// when the call is made from a function's frame with real scalars pushed
// for the other arguments and the site's callee is remembered in `sites`.
const int16_t* ScalarArgumentsCall(EngineContext* ctx, ScalarCallSites* sites,
                                   const int16_t* operands, double x);

// A call site's name id, inputs and results in one word (their three
// 16-bit words as they lie, read in two loads), bit 63 set.
inline uint64_t ScalarCallSiteKey(const int16_t* operands) {
  uint32_t name_and_inputs;
  uint16_t results;
  std::memcpy(&name_and_inputs, operands, sizeof name_and_inputs);
  std::memcpy(&results, operands + 2, sizeof results);
  return uint64_t{1} << 63 | uint64_t{results} << 32 | name_and_inputs;
}

// The site of `sites` for the call site's operands (filled or not).
inline ScalarCallSites::Site& ScalarCallSiteOf(ScalarCallSites* sites, const int16_t* operands) {
  return sites->site[(reinterpret_cast<uintptr_t>(operands) >> 1) % ScalarCallSites::kSites];
}

// ScalarArgumentsCall's entry of a callee that `sites` already remembers
// for the site, for the current functions and the calling frame's library,
// inlined into the loop's step, the new frame's words in *entered; null,
// with nothing changed, when ScalarArgumentsCall must run (to find the
// callee, or for another entry).
[[gnu::always_inline]] inline const int16_t* RememberedScalarArgumentsCall(
    EngineContext* ctx, ScalarCallSites* sites, const int16_t* operands, double x,
    int32_t** entered) {
  const int32_t* current = CurrentFrame(ctx);
  if (current == nullptr || current[kFrameVariables] <= 0 || current[kFrameCapacity] != 0 ||
      sites->generation != ctx->function_generation ||
      sites->definitions != ctx->definition_count || sites->hidden != ctx->show_hidden_code)
    return nullptr;
  const ScalarCallSites::Site& site = ScalarCallSiteOf(sites, operands);
  if (site.operands != ScalarCallSiteKey(operands) ||
      site.caller_library != current[kFrameLibrary] || !site.entered)
    return nullptr;
  switch (operands[1]) {
    case 1: return EnterScalarCallFrame<1>(ctx, site.shape, x, entered);
    case 2: return EnterScalarCallFrame<2>(ctx, site.shape, x, entered);
    case 3: return EnterScalarCallFrame<3>(ctx, site.shape, x, entered);
    default: return nullptr;
  }
}
// OpCallFunction; *plain (when given) is set when the call entered a
// compiled user function remembered for its name, touching nothing but the
// stacks, the heap, the frames and the code position.
[[nodiscard]] int CallFunctionInstruction(EngineContext* ctx, const int16_t* operands,
                                          bool* plain = nullptr);
[[nodiscard]] int CallValueInstruction(EngineContext* ctx, const int16_t* operands);
[[nodiscard]] int MakeFunctionRefInstruction(EngineContext* ctx, const int16_t* operands);

// Replaces every free list among the top n items by its elements, in place;
// *out_count receives the number of items afterwards.
[[nodiscard]] int ExpandFreeLists(EngineContext* ctx, int n, int* out_count);

}  // namespace kvx
