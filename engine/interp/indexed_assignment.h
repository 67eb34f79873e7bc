// Indexing and indexed assignment: a(i, ...) read from a value or through a
// variable reference, a(i, ...) = v written straight into the variable's heap
// block, and the values of beginning, end, matrixrow and matrixcol.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// a(i, ...) on the value below the n indices (colon mask); results must be 1
// or -1. Leaves the selection in place of the value and the indices.
[[nodiscard]] int IndexValue(EngineContext* ctx, int32_t n, uint32_t colon_mask,
                             bool call_allowed, int32_t library, int32_t results);

// a(i, ...) read through the reference below the indices without copying the
// variable; results 0 leaves nothing.
[[nodiscard]] int IndexVariable(EngineContext* ctx, int32_t library, int32_t n,
                                uint32_t colon_mask, int32_t results);

// Stack: v, reference, index values. Stores v into the designated value (in
// place when it fits), grows it, or deletes elements when v is empty; all
// three inputs are removed on success.
[[nodiscard]] int AssignIndexed(EngineContext* ctx, int32_t n, uint32_t colon_mask);

// x = [x v1 ... vk] in place: the top k values, real rows of at least one
// element each, appended in order to the stored real row x of the same
// class (a double matrix or a typed array) in the variable block of *slot,
// which grows in place when free room follows it (and with room to spare
// when it moves); the k values are popped. x ends as horzcat leaves it.
// False, nothing changed, when the case does not apply or the heap has no
// room.
bool AppendRowsToVariable(EngineContext* ctx, int32_t* slot, int32_t k);
// The same for the one value on top.
bool AppendRowToVariable(EngineContext* ctx, int32_t* slot);

// horzcat of the top n values whose first is a reference to a whole
// variable x, as the compiler makes x = [x, a, b]: a and b are appended to
// x's stored row in place (AppendRowsToVariable) and a void marker, which
// the store of x after it takes as nothing to store, replaces the n values
// (*appended); or else the reference becomes the copy of x's value that a
// load pushes, for the ordinary horzcat to join. A room error leaves the
// values as they were.
[[nodiscard]] int JoinOntoReference(EngineContext* ctx, int32_t n, bool* appended);

// Pushes `beginning` (1) or `end` of index k (from 1) of n for the object at
// depth: dimension k, or for k = n the product of dimensions k and beyond.
[[nodiscard]] int PushIndexEnd(EngineContext* ctx, int32_t depth, int32_t k, int32_t n,
                               bool beginning);

// Pushes `matrixrow` or `matrixcol` for the object at depth.
[[nodiscard]] int PushRowColIndices(EngineContext* ctx, int32_t depth, int32_t n, bool row);

}  // namespace kvx
