// Lent values: a variable's stored value standing on the value stack in
// place of the copy a load would push (IsLentWords, values.h), for the
// instruction that takes it next: a call binds it into the callee's
// variable without a copy, a store makes the variable hold the same block,
// a built-in that only reads its inputs reads it in the block. Every other
// instruction gets the copy first (MaterializeLentValues), so that no
// other code ever meets one.
//
// The rules that keep a lent value's block unchanged while it stands:
//   - only the interpreter lends, and only values of kLendMinWords words or
//     more, while it runs; every lent value is among the values of the
//     running frame (a call materializes the caller's lent values other
//     than its arguments, and so does whatever runs other code in between:
//     a deferred call, a thread switch);
//   - no instruction that writes a variable runs while one stands, except a
//     store of the lent value itself, which adds its variable as a holder;
//   - the run never returns to native code with one standing.
// A function that returns a large result leaves its block to a lent value
// and to the context's holders (HoldLentBlock), which keep it until no lent
// value is left.
#pragma once

#include <cstdint>

#include "engine/core/context.h"
#include "engine/core/values.h"

namespace kvx {

// Stored values of fewer words are copied as always: the copy costs less
// than lending them.
inline constexpr uint32_t kLendMinWords = 64;

// A copy of a value of `words` words made: counted when the value is one
// that could have been lent (WorkCounts::copied_words).
inline void CountCopiedWords(EngineContext* ctx, uint64_t words) {
  if (words >= kLendMinWords) ctx->work.copied_words += words;
}

// Pushes the stored value of variable block `block` lent; false, with
// nothing pushed, for a value of fewer than kLendMinWords words or when the
// stacks could not take its copy beside the copies of the frame's other
// lent values (the caller copies it and meets the room error a load meets).
bool PushLentValue(EngineContext* ctx, int32_t block);

// The lent values among the top n values (at most the values there).
inline int32_t CountLentValues(EngineContext* ctx, int32_t n) {
  const uint32_t* const base = DescriptorBase(ctx);
  const uint32_t* d = base + ctx->descriptor_top;
  int32_t found = 0;
  for (; n > 0 && d - base >= kDescriptorWords; --n) {
    d -= kDescriptorWords;
    found += IsLentWords(d) ? 1 : 0;
  }
  return found;
}

// Replaces the lent values among the top n values by copies of their
// values, in place. When the copies do not fit, nothing changed, the error
// the loads would have met: 4 (data stack overflow for the variable whose
// copy finds no room), or 3 for a value of no variable.
[[nodiscard]] int MaterializeLentValues(EngineContext* ctx, int32_t n);

// The same for the running frame's values below the top `skip` ones (a
// call's arguments, which it binds).
[[nodiscard]] int MaterializeLentValuesBelow(EngineContext* ctx, int32_t skip);

// The same for every value of the running frame: none is left after it.
// Without `raise`, a copy without room gives 3 and records no error (for
// the steps that wait for room instead).
[[nodiscard]] int MaterializeFrameLentValues(EngineContext* ctx, bool raise = true);

// Whether lent values may stand: the count is above 0.
inline bool MayHaveLentValues(const EngineContext* ctx) { return ctx->lent_count > 0; }

// Whether a lent value of the running frame stands for block.
bool LentValueOfBlock(EngineContext* ctx, int32_t block);

// n lent values left the stack, taken by the instruction that read them.
void NoteLentValuesTaken(EngineContext* ctx, int32_t n);

// Keeps block (whose holder the caller gives up) for lent values until no
// lent value is left; false, nothing kept, when every holder is taken.
bool HoldLentBlock(EngineContext* ctx, int32_t block);

// No lent value stands any more (the values that held them were dropped, or
// the run ends): the count is 0 and the held blocks are let go.
void ForgetLentValues(EngineContext* ctx);

}  // namespace kvx
