// The calls that the loop's TryCallOnLoadedVars (load_var_paths.cpp) runs on
// variables' stored values in place, without pushing copies:
//   OpLoadVar x, OpLoadVar y or a literal, TryCallOnStoredValues and, with
//     + - .* ./ [, OpStoreVar z]           the store, TryStoreCallOnStoredValues
//   OpLoadVar x [, OpLoadVar y], a library TryLibraryCallOnStoredValues (fft,
//     call with a stored-input hook        and mtimes on two variables)
// Each equals the load and the general call on the pushed copy, bit for bit
// (tests/kvx/stored_operands.kvx, fft_stored_input.kvx and
// tests/numeric/analysis/fft/fft_stored_input_test.cpp compare the two).
#include "engine/interp/stored_operand_calls.h"

#include "engine/core/call_frame.h"
#include "engine/core/error_codes.h"
#include "engine/core/value_format.h"
#include "engine/core/variable_heap.h"
#include "engine/core/variables.h"
#include "engine/corelib/elementwise_ops.h"
#include "engine/interp/interpreter_loop.h"

namespace kvx {

namespace {

ValueDescriptor StoredDescriptor(EngineContext* ctx, int32_t block) {
  const uint32_t* w = HeapBlockWords(ctx, block);
  return ValueDescriptor{w[kFlagsWord], w[kSizeWord], w[kAuxWord]};
}

const double *StoredData(EngineContext* ctx, int32_t block) {
  return reinterpret_cast<const double*>(HeapBase(ctx) + block + kVarBlockHeaderWords);
}

}  // namespace

namespace {

// The element-wise operator at `call` on operands of descriptors dx and dy
// when the stored path takes them: its selector, the result's descriptor
// and which operand is a scalar; false otherwise.
struct StoredOperation {
  int selector = 0;
  ValueDescriptor result{};
  bool xs = false, ys = false;
};
bool TakeStoredOperation(const ValueDescriptor& dx, const ValueDescriptor& dy, const int16_t* call,
                         StoredOperation* op) {
  switch (static_cast<uint16_t>(call[0])) {
    case CoreOpcode("plus"): op->selector = kArithPlus; break;
    case CoreOpcode("minus"): op->selector = kArithMinus; break;
    case CoreOpcode("times"): op->selector = kArithTimes; break;
    case CoreOpcode("rdivide"): op->selector = kArithRdivide; break;
    default: return false;
  }
  if (!IsRealPlainValue(dx) || !IsRealPlainValue(dy)) return false;
  op->xs = dx.size == 1 && dx.aux == 1;
  op->ys = dy.size == 1 && dy.aux == 1;
  if (op->xs && dy.size >= 2) {
    op->result = dy;
    return true;
  }
  op->result = dx;
  if (op->ys && dx.size >= 2) return true;
  return dx.size >= 2 && dx.size == dy.size && dx.aux == dy.aux;
}

// The second operand: variable block y, or the real scalar *literal.
struct SecondOperand {
  ValueDescriptor d;
  const double* data;
};
SecondOperand ReadSecondOperand(EngineContext* ctx, int32_t y, const double* literal) {
  if (literal != nullptr) return {ValueDescriptor{0, 1, 1}, literal};
  return {StoredDescriptor(ctx, y), StoredData(ctx, y)};
}

}  // namespace

bool TryCallOnStoredValues(EngineContext* ctx, int32_t x, int32_t y, const double* literal,
                           const int16_t* call) {
  const SecondOperand second = ReadSecondOperand(ctx, y, literal);
  StoredOperation op;
  if (!TakeStoredOperation(StoredDescriptor(ctx, x), second.d, call, &op)) return false;
  const int32_t descriptor_top = ctx->descriptor_top, data_top = ctx->data_top;
  if (PushPlainArithmetic(ctx, op.selector, op.result, StoredData(ctx, x), op.xs, second.data,
                          op.ys) == kOk)
    return true;
  ctx->descriptor_top = descriptor_top;
  ctx->data_top = data_top;
  return false;
}

bool TryStoreCallOnStoredValues(EngineContext* ctx, int32_t x, int32_t y, const double* literal,
                                const int16_t* call, int32_t* dest) {
  const SecondOperand second = ReadSecondOperand(ctx, y, literal);
  StoredOperation op;
  if (*dest == x || (literal == nullptr && *dest == y) ||
      !TakeStoredOperation(StoredDescriptor(ctx, x), second.d, call, &op))
    return false;
  const int32_t words = static_cast<int32_t>(op.result.size) + kVarBlockHeaderWords;
  const int32_t old = *dest;
  int32_t block = old;
  // A new block before the old one is freed, as the general store takes it.
  // A block that other variables hold too is left to them.
  if ((old <= 0 || IsSharedBlock(ctx, old) || HeapBlockSize(ctx, old) != words) &&
      AllocHeapBlock(ctx, words, &block) != kOk)
    return false;
  WriteStoredHeader(ctx, block, op.result);
  // The operands are located again after the allocation.
  WritePlainArithmetic(op.selector,
                       reinterpret_cast<double*>(HeapBase(ctx) + block + kVarBlockHeaderWords),
                       StoredData(ctx, x), op.xs, ReadSecondOperand(ctx, y, literal).data, op.ys,
                       op.result.size);
  if (block != old) {
    FreeVariableBlock(ctx, old);
    *dest = block;
  }
  return true;
}

bool TryLibraryCallOnStoredValues(EngineContext* ctx, const StoredInputRoute& route,
                                  const int32_t* blocks, int32_t inputs, const int16_t* ins,
                                  StoredResultTarget* target) {
  const LibraryEntry& entry = *route.entry;
  // Only what the loop's library call hands to the entry's function as a
  // plain built-in: no method (aux > 0), hook or marker, nothing in a
  // sandboxed frame (which checks the library's right to be called).
  const int32_t* frame = CurrentFrame(ctx);
  const char c = entry.name[0];
  const bool ordinary = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  if (inputs < 1 || inputs > 2 || ins[1] != inputs ||
      (frame != nullptr && frame[kFrameSandbox] != 0) || entry.aux > 0 || !ordinary ||
      entry.function == nullptr)
    return false;
  StoredValueView views[2];
  for (int32_t k = 0; k < inputs; ++k) {
    if (blocks[k] <= 0) return false;
    const uint32_t* w = HeapBlockWords(ctx, blocks[k]);
    views[k] = {ValueDescriptor{w[kFlagsWord], w[kSizeWord], w[kAuxWord]},
                HeapBase(ctx) + blocks[k] + kVarBlockHeaderWords};
  }
  const CodePosition position = ctx->code_position;
  const int32_t running_type = ctx->running_library_type;
  SetCodePointer(ctx, ins + kLibraryCallLength);
  ctx->running_library_type = LibraryTypeId(route.record, entry.aux);
  if (route.hook(ctx, entry.function, EntrySelector(ctx, entry), views, inputs, ins[2],
                 target)) {
    CountFastPath(ctx, kPathStoredInputHook);
    return true;
  }
  ctx->code_position = position;
  ctx->running_library_type = running_type;
  return false;
}

}  // namespace kvx
