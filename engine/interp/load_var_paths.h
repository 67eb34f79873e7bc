// The loop's paths for OpLoadVar x and the instructions right after it, run on
// x's stored value without the general routines. Each gives exactly what the
// instructions give (the tests named compare the two bit for bit, signed
// zeros and NaN included) and leaves every other case to them:
//   OpLoadVar x                           TryLoadVar: the copy LoadVarInstruction
//                                         pushes (interpreter_loop_test.cpp)
//   OpLoadVar x, OpLoadVar y or a         TryCallOnLoadedVars: the call on the
//     literal, + - .* ./ [, OpStoreVar z] stored values (stored_operands.kvx,
//                                         fft_stored_input.kvx,
//                                         lapack_stored_inputs_test.cpp)
//   OpLoadVar x, a plain push v, horzcat  TryAppendRow: x = [x v] in place
//     of 2, OpStoreVar x                  (row_append_in_place.kvx)
// The last two are out of the loop (load_var_paths.cpp); the others inline.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/compiler/expression_compiler.h"
#include "engine/compiler/opcodes.h"
#include "engine/core/context.h"
#include "engine/core/lent_values.h"
#include "engine/corelib/elementwise_kernels.h"
#include "engine/interp/loop_paths.h"
#include "engine/interp/scalar_operands.h"
#include "engine/interp/stored_operand_calls.h"

namespace kvx {

// OpLoadVar right before a second OpLoadVar or a real literal and an
// element-wise operator on the two: the operator runs on the stored values
// without their copies, and followed by OpStoreVar stores its result
// straight into the variable. Before a library call of one input in the span of the
// tables with stored-input hooks (fft(x)) the entry's hook is offered the
// stored value, and before a second OpLoadVar y and a call of the two
// (a * b through "=lapack") the entry's function's own hook is offered
// both; when there is no hook, or the hook leaves the call to the
// built-in, x is loaded as TryLoadVar loads it. At most `heads`
// (at least 1) of the loop heads between the instructions are passed. The
// number of loop heads passed (*next the instruction after those taken, 0
// when only the load is), -1 when the general path runs.
int TryCallOnLoadedVars(EngineContext* ctx, int32_t** vars, const int16_t* pc, int32_t heads,
                        const int16_t** next);
// The most loop heads that TryCallOnLoadedVars passes: the load of y, the
// operator and the store after it.
inline constexpr int32_t kLoadedVarsCallHeads = 3;

// x = [x v] (BeginsRowAppend) with v appended to x's stored row in place
// (AppendRowToVariable), without the copies of x that the load and the store
// make: *next is the instruction after the store. False, with v's push
// undone, when the case does not apply: the general path runs then.
bool TryAppendRow(EngineContext* ctx, int32_t** vars, const int16_t* pc, const int16_t** next);

// Internal linkage: see loop_paths.h.
namespace {

// The real scalar literal pushed by the instruction at pc (after the no-ops
// that align a double's operand words): the instruction after it, and its
// value; null for other instructions.
inline const int16_t* AfterRealLiteral(const int16_t* pc, double* value) {
  for (int k = 0; k < 3 && static_cast<uint16_t>(*pc) == OpNop; ++k) ++pc;
  return ReadRealLiteral(pc, value) ? pc + InstructionLength(pc) : nullptr;
}

// The library call that the OpLoadVar at pc - 1 begins, of an entry in the
// span of the tables with stored-input hooks (which may read the values in
// place): the call right after the load, with the loaded value as its one
// input, or the call after a second variable's load, with the two as its
// inputs; null for any other instruction there.
inline const int16_t* StoredInputCallAfter(const EngineContext* ctx, const int16_t* pc) {
  const bool two = static_cast<uint16_t>(pc[1]) == OpLoadVar;
  const int16_t* const call = two ? pc + 3 : pc + 1;
  const uint32_t index = static_cast<uint32_t>(static_cast<uint16_t>(call[0])) -
                         static_cast<uint32_t>(kFirstLibraryOpcode);  // wraps below
  if (index - static_cast<uint32_t>(ctx->stored_input_first) >=
      static_cast<uint32_t>(ctx->stored_input_count))
    return nullptr;
  return call[1] == (two ? 2 : 1) ? call : nullptr;
}

inline bool PrecedesStoredInputCall(const EngineContext* ctx, const int16_t* pc) {
  return StoredInputCallAfter(ctx, pc) != nullptr;
}

// Values of fewer words are copied for a library call as always: their copy
// costs less than offering them to a "+storedinput" hook.
inline constexpr uint32_t kStoredInputMinWords = 64;

// Whether the OpLoadVar at pc - 1 precedes a second OpLoadVar or a real
// literal and an element-wise operator on the two.
inline bool PrecedesStoredValueCall(const int16_t* pc) {
  if (static_cast<uint16_t>(pc[1]) == OpLoadVar) return IsStoredValueOperator(pc[3]);
  double literal = 0.0;
  const int16_t* const call = AfterRealLiteral(pc + 1, &literal);
  return call != nullptr && IsStoredValueOperator(call[0]);
}

inline constexpr int kHorzcatOpcode = CoreOpcode("horzcat");

// The instruction after one push at pc that has no effect but its value: a
// variable's load, a text or a real literal; null for any other.
inline const int16_t* AfterPlainPush(const int16_t* pc) {
  const uint16_t op = static_cast<uint16_t>(pc[0]);
  if (op == OpLoadVar) return pc + 2;
  if (op == OpPushText || op == OpPushText16) return pc + InstructionLength(pc);
  double value = 0.0;
  return AfterRealLiteral(pc, &value);
}

// Whether the OpLoadVar at pc - 1 begins x = [x v] with v one plain push:
// the load, the push, horzcat of the two and the store into x.
inline bool BeginsRowAppend(const int16_t* pc) {
  const int16_t* const cat = AfterPlainPush(pc + 1);
  return cat != nullptr && cat[0] == kHorzcatOpcode && cat[1] == 2 &&
         static_cast<uint16_t>(cat[2]) == OpStoreVar && cat[3] == pc[0];
}

// OpLoadVar (operands at pc): a copy of the variable's stored value pushed
// with the room rules of the general routine; false leaves every other case
// (undefined variable, no room, a matrix before a function that reads it in
// place) to it.
inline bool TryLoadVar(EngineContext* ctx, int32_t** vars, const int16_t* pc) {
  const int32_t* s = FindVariableSlot(ctx, vars, static_cast<uint16_t>(pc[0]));
  if (s == nullptr || *s <= 0) return false;
  if (ctx->descriptor_top + kDescriptorWords >= ctx->descriptor_capacity) return false;
  const uint32_t* w = HeapBlockWords(ctx, *s);
  const uint32_t size = w[kSizeWord];
  if (int64_t{ctx->data_top} + size > ctx->data_capacity) return false;
  uint64_t* to = DataStackBase(ctx) + ctx->data_top;
  const uint64_t* from = HeapBase(ctx) + *s + kVarBlockHeaderWords;
  if (size == 1) {
    *to = *from;
  } else {
    // A large value is lent (LoadVarLentInstruction) unless a path below takes it.
    if (size >= kLendMinWords) return false;
    if (PrecedesStoredValueCall(pc) || BeginsRowAppend(pc)) return false;
    if (size >= kStoredInputMinWords && PrecedesStoredInputCall(ctx, pc)) return false;
    if (size >= 2 && size <= 4) {
      // Two to four words: the first two and the last two, without a call.
      std::memcpy(to, from, 16);
      std::memcpy(to + size - 2, from + size - 2, 16);
    } else {
      std::memcpy(to, from, 8 * static_cast<size_t>(size));
    }
    ctx->work.loaded_words += size;
  }
  // The descriptor is the block's first three words (the size is w[kSizeWord]).
  std::memcpy(DescriptorBase(ctx) + ctx->descriptor_top, w, kDescriptorWords * sizeof(uint32_t));
  ctx->descriptor_top += kDescriptorWords;
  ctx->data_top += static_cast<int32_t>(size);
  return true;
}

}  // namespace

}  // namespace kvx
