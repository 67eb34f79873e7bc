// unique and the set operations built on it, for numeric, char and logical
// arrays and for lists and cell arrays of strings. Results are sorted
// ascending in the order of sort; positions are one-based 1 x n rows.
// Two inputs are joined as concatenation joins them, so the results take
// the class of the first; a value of the second input matches one of the
// first only when it converts to that class unchanged.
#pragma once

#include "engine/core/context.h"

namespace kvx {

// [u, i, j] = unique(x) with the value on top: u on top, then i, then j.
[[nodiscard]] int BuiltinUnique(EngineContext* ctx, int outputs);
// [u, ia, ib] = union(a, b).
[[nodiscard]] int BuiltinUnion(EngineContext* ctx, int outputs);
// [c, ia, ib] = intersect(a, b).
[[nodiscard]] int BuiltinIntersect(EngineContext* ctx, int outputs);
// [d, ia] = setdiff(a, b).
[[nodiscard]] int BuiltinSetDiff(EngineContext* ctx, int outputs);
// [x, ia, ib] = setxor(a, b).
[[nodiscard]] int BuiltinSetXor(EngineContext* ctx, int outputs);
// ismember(a, b): a logical array of the dimensions of a.
[[nodiscard]] int BuiltinIsMember(EngineContext* ctx);

}  // namespace kvx
