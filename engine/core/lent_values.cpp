// Lent values: pushing one, replacing them by copies, the count and the
// blocks held for them (the rules: lent_values.h).
#include "engine/core/lent_values.h"

#include <cstring>

#include "engine/core/call_frame.h"
#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/values.h"
#include "engine/core/variables.h"

namespace kvx {

static_assert(kLentDataOffsetWords == kVarBlockHeaderWords);

namespace {

int32_t FrameValueCount(EngineContext* ctx);

// The data words of the copies of the lent values among the running frame's
// values.
int64_t FrameLentWords(EngineContext* ctx) {
  const uint32_t* d = DescriptorBase(ctx) + ctx->descriptor_top;
  int64_t words = 0;
  for (int32_t i = FrameValueCount(ctx); i > 0; --i) {
    d -= kDescriptorWords;
    if (IsLentWords(d)) words += HeapBlockWords(ctx, static_cast<int32_t>(d[kAuxWord]))[kSizeWord];
  }
  return words;
}

}  // namespace

bool PushLentValue(EngineContext* ctx, int32_t block) {
  const uint32_t size = HeapBlockWords(ctx, block)[kSizeWord];
  if (size < kLendMinWords) return false;
  if (ctx->descriptor_top + kDescriptorWords >= ctx->descriptor_capacity) return false;
  // Lent only while the copies of every lent value of the frame and this
  // one would fit, as the loads they stand for fitted: a value that the
  // load would not find room for is loaded (and fails) as always, and
  // copies made later fail where the loads would have.
  int64_t words = int64_t{ctx->data_top} + size;
  if (MayHaveLentValues(ctx)) words += FrameLentWords(ctx);
  if (words > ctx->data_capacity) return false;
  AppendValue(ctx, kFlagVarRef, 0, static_cast<uint32_t>(block));
  ++ctx->lent_count;
  return true;
}

namespace {

// The values of the running frame.
int32_t FrameValueCount(EngineContext* ctx) {
  const int32_t start = ctx->current_frame >= 0 ? FrameValuesStart(ctx, ctx->current_frame) : 0;
  return start < ctx->descriptor_top ? ValuesAbove(ctx, start) : 0;
}

// The error of the loads that the copies of the lent values among the n
// values below the top `skip` ones stand for, when they do not fit: the
// load of the first (the deepest) whose copy finds no room meets the data
// stack's overflow for its variable (4), or 3 for a value no variable of
// the frame holds.
int RaiseLentOverflow(EngineContext* ctx, int32_t skip, int32_t n) {
  const uint32_t* const top = DescriptorBase(ctx) + ctx->descriptor_top;
  int64_t words = ctx->data_top;
  for (int32_t i = skip + n; i > skip; --i) {
    const uint32_t* d = top - kDescriptorWords * i;
    if (!IsLentWords(d)) continue;
    const int32_t block = static_cast<int32_t>(d[kAuxWord]);
    words += HeapBlockWords(ctx, block)[kSizeWord];
    if (words <= ctx->data_capacity) continue;
    const int slot = FindSlotOfBlock(ctx, block);
    if (slot < 0) return kErrDataOverflow;
    return RaiseErrorCode(ctx, kErrDataOverflow4, slot, 0, -1, nullptr);
  }
  return kErrDataOverflow;
}

// MaterializeLentValues of the n values below the top `skip` ones, which
// move up over the copies (lent values among them stay lent).
int MaterializeLentRange(EngineContext* ctx, int32_t skip, int32_t n, bool raise) {
  uint32_t* const top = DescriptorBase(ctx) + ctx->descriptor_top;
  int64_t extra = 0;
  int32_t found = 0;
  for (int32_t i = skip + 1; i <= skip + n; ++i) {
    const uint32_t* d = top - kDescriptorWords * i;
    if (!IsLentWords(d)) continue;
    extra += HeapBlockWords(ctx, static_cast<int32_t>(d[kAuxWord]))[kSizeWord];
    ++found;
  }
  if (found == 0) return kOk;
  if (int64_t{ctx->data_top} + extra > ctx->data_capacity) {
    ctx->refused_data_words = extra;
    return raise ? RaiseLentOverflow(ctx, skip, n) : kErrDataOverflow;
  }
  // From the top down, every value moves up by the words of the copies that
  // go below it; a copy goes where its value's no words lay, moved up so.
  uint64_t* const data = DataStackBase(ctx);
  int64_t end = ctx->data_top;  // end of the value at the depth reached, as it lies
  int64_t shift = extra;
  for (int32_t i = 1; i <= skip + n && shift > 0; ++i) {
    uint32_t* d = top - kDescriptorWords * i;
    if (i > skip && IsLentWords(d)) {
      const int32_t block = static_cast<int32_t>(d[kAuxWord]);
      const uint32_t* w = HeapBlockWords(ctx, block);
      shift -= w[kSizeWord];
      std::memcpy(data + end + shift, LentBlockData(ctx, static_cast<uint32_t>(block)),
                  8 * static_cast<size_t>(w[kSizeWord]));
      d[kFlagsWord] = w[kFlagsWord];
      d[kSizeWord] = w[kSizeWord];
      d[kAuxWord] = w[kAuxWord];
    } else {
      end -= d[kSizeWord];
      if (d[kSizeWord] != 0)
        std::memmove(data + end + shift, data + end, 8 * static_cast<size_t>(d[kSizeWord]));
    }
  }
  ctx->data_top += static_cast<int32_t>(extra);
  ctx->work.loaded_words += static_cast<uint64_t>(extra);
  ctx->work.copied_words += static_cast<uint64_t>(extra);  // each of kLendMinWords or more
  NoteLentValuesTaken(ctx, found);
  return kOk;
}

}  // namespace

int MaterializeLentValues(EngineContext* ctx, int32_t n) {
  return MaterializeLentRange(ctx, 0, n, true);
}

int MaterializeLentValuesBelow(EngineContext* ctx, int32_t skip) {
  const int32_t count = FrameValueCount(ctx);
  return skip < count ? MaterializeLentRange(ctx, skip, count - skip, true) : kOk;
}

int MaterializeFrameLentValues(EngineContext* ctx, bool raise) {
  if (int e = MaterializeLentRange(ctx, 0, FrameValueCount(ctx), raise)) return e;
  ForgetLentValues(ctx);
  return kOk;
}

bool LentValueOfBlock(EngineContext* ctx, int32_t block) {
  const uint32_t* d = DescriptorBase(ctx) + ctx->descriptor_top;
  for (int32_t i = FrameValueCount(ctx); i > 0; --i) {
    d -= kDescriptorWords;
    if (IsLentWords(d) && static_cast<int32_t>(d[kAuxWord]) == block) return true;
  }
  return false;
}

void NoteLentValuesTaken(EngineContext* ctx, int32_t n) {
  ctx->lent_count = ctx->lent_count > n ? ctx->lent_count - n : 0;
  if (ctx->lent_count == 0 && ctx->lent_holder_count > 0) ForgetLentValues(ctx);
}

bool HoldLentBlock(EngineContext* ctx, int32_t block) {
  if (ctx->lent_holder_count >= kLentHolders) return false;
  ctx->lent_holders[ctx->lent_holder_count++] = block;
  return true;
}

void ForgetLentValues(EngineContext* ctx) {
  ctx->lent_count = 0;
  // Taken off one by one from the last, so that a holder is never let go twice.
  while (ctx->lent_holder_count > 0) FreeVariableBlock(ctx, ctx->lent_holders[--ctx->lent_holder_count]);
}

}  // namespace kvx
