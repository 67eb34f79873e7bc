// Rearranging values on the stacks (descriptors and data move together and
// never leave gaps), scratch space in the free part of the data stack, and
// the in-place transpose of the top value. Depths count from the top (0).
// Callers pass counts of values that exist on the stacks.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// Removes the n values directly below the top k values; the top k move down
// into their place. Nothing happens when n < 1.
void DropValues(EngineContext* ctx, int32_t k, int32_t n);

// Rotates the top n values so that the k deepest of them come to the top in
// their order. Nothing happens when k < 1 or k >= n.
void RotateValues(EngineContext* ctx, int32_t n, int32_t k);

// Reverses the order of the top n values.
void ReverseValues(EngineContext* ctx, int32_t n);

// Pushes copies of the n values directly below the top k values, in order.
// 1 or 3 when the stacks lack room; nothing is pushed then.
[[nodiscard]] int CopyValues(EngineContext* ctx, int32_t k, int32_t n);

// Moves the top value (a buffer just pushed) below the next n - 1 values; the
// buffer keeps its size but not its contents. Nothing happens when n < 2.
void SinkTopBuffer(EngineContext* ctx, int32_t n);

// Pushes back the value just removed from the top (its descriptor and data
// are still in place above the tops).
void RestorePoppedValue(EngineContext* ctx);

// n words at the far end of the data stack's capacity; 3 when the data top
// plus n passes the capacity.
[[nodiscard]] int ReserveScratch(EngineContext* ctx, int32_t n, uint64_t** out);

// Free bytes of the data stack and the first free word (either may be null).
void GetFreeDataSpace(EngineContext* ctx, int64_t* out_bytes, uint64_t** out_top);

// Transposes the 2-D value on top: 25 for arrays of more than 2 dimensions
// and blocks of other kinds, 45 for other values, room codes.
[[nodiscard]] int TransposeTop(EngineContext* ctx);

}  // namespace kvx
