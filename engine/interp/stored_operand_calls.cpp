#include "engine/interp/stored_operand_calls.h"

#include "engine/core/error_codes.h"
#include "engine/core/value_format.h"
#include "engine/core/variables.h"
#include "engine/corelib/elementwise_ops.h"
#include "engine/corelib/minmax_find.h"
#include "engine/corelib/reductions.h"
#include "engine/corelib/sizes.h"

namespace kvx {

namespace {

ValueDescriptor StoredDescriptor(EngineContext* ctx, int32_t block) {
  const uint32_t* w = HeapBlockWords(ctx, block);
  return ValueDescriptor{w[0], w[1], w[2]};
}

const double *StoredData(EngineContext* ctx, int32_t block) {
  return reinterpret_cast<const double*>(HeapBase(ctx) + block + kVarBlockHeaderWords);
}

}  // namespace

bool TryCallOnStoredValue(EngineContext* ctx, int32_t block, const int16_t* call) {
  if (StoredValueReaderInputs(call[0]) != 1) return false;
  const int opcode = static_cast<uint16_t>(call[0]);
  int inputs = 0, outputs = 0;
  if (GetCallArgCounts(call, &inputs, &outputs) != kOk || inputs != 1 || outputs > 1) return false;
  const ValueDescriptor d = StoredDescriptor(ctx, block);
  if ((d.flags & kNotPlainMask) != 0) return false;
  const double* data = StoredData(ctx, block);
  const bool real = d.flags == 0 && d.size > 0;
  const int32_t descriptor_top = ctx->descriptor_top, data_top = ctx->data_top;
  int e = kOk;
  switch (opcode) {
    case CoreOpcode("numel"): e = PushPlainShapeResult(ctx, d, kShapeNumel); break;
    case CoreOpcode("length"): e = PushPlainShapeResult(ctx, d, kShapeLength); break;
    case CoreOpcode("ndims"): e = PushPlainShapeResult(ctx, d, kShapeNdims); break;
    case CoreOpcode("size"): e = PushPlainShapeResult(ctx, d, kShapeSize); break;
    case CoreOpcode("isempty"): e = PushPlainShapeResult(ctx, d, kShapeIsEmpty); break;
    case CoreOpcode("sum"): e = real ? PushPlainReduction(ctx, 's', d, data) : kErrIllegal; break;
    case CoreOpcode("prod"): e = real ? PushPlainReduction(ctx, 'p', d, data) : kErrIllegal; break;
    case CoreOpcode("any"): e = real ? PushPlainAnyAll(ctx, 0, d, data) : kErrIllegal; break;
    case CoreOpcode("all"): e = real ? PushPlainAnyAll(ctx, 1, d, data) : kErrIllegal; break;
    case CoreOpcode("min"): e = real ? PushPlainMinMax(ctx, 0, d, data) : kErrIllegal; break;
    case CoreOpcode("max"): e = real ? PushPlainMinMax(ctx, 1, d, data) : kErrIllegal; break;
    default: e = kErrIllegal; break;
  }
  if (e == kOk) return true;
  ctx->descriptor_top = descriptor_top;
  ctx->data_top = data_top;
  return false;
}

bool TryCallOnStoredValues(EngineContext* ctx, int32_t x, int32_t y, const int16_t* call) {
  int selector = 0;
  switch (static_cast<uint16_t>(call[0])) {
    case CoreOpcode("plus"): selector = kArithPlus; break;
    case CoreOpcode("minus"): selector = kArithMinus; break;
    case CoreOpcode("times"): selector = kArithTimes; break;
    case CoreOpcode("rdivide"): selector = kArithRdivide; break;
    default: return false;
  }
  const ValueDescriptor dx = StoredDescriptor(ctx, x), dy = StoredDescriptor(ctx, y);
  if (dx.flags != 0 || dy.flags != 0 || dx.size < 2 || dx.size != dy.size || dx.aux != dy.aux)
    return false;
  const int32_t descriptor_top = ctx->descriptor_top, data_top = ctx->data_top;
  if (PushPlainArithmetic(ctx, selector, dx, StoredData(ctx, x), StoredData(ctx, y)) == kOk)
    return true;
  ctx->descriptor_top = descriptor_top;
  ctx->data_top = data_top;
  return false;
}

}  // namespace kvx
