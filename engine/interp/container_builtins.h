// Core functions that build, test and take apart lists, cell arrays and
// structs. Inputs are on the value stack, first input deepest; the result
// replaces them.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// num2list (A [, dim]) and num2cell (A [, dims]) with `inputs` inputs.
[[nodiscard]] int BuiltinNum2List(EngineContext* ctx, int32_t inputs);
[[nodiscard]] int BuiltinNum2Cell(EngineContext* ctx, int32_t inputs);
// list2num (L): the elements concatenated along dimension 2.
[[nodiscard]] int BuiltinList2Num(EngineContext* ctx);
// islist (which 0), iscell (which 1) and isstruct (which 2) of the top value.
[[nodiscard]] int BuiltinIsContainer(EngineContext* ctx, int32_t which);
// replist (L, n): L's elements n times in a row.
[[nodiscard]] int BuiltinReplist(EngineContext* ctx);
// struct (name, value, ...) and structarray (name, values, ...).
[[nodiscard]] int BuiltinStruct(EngineContext* ctx, int32_t inputs);
[[nodiscard]] int BuiltinStructArray(EngineContext* ctx, int32_t inputs);
// struct2cell (s) and cell2struct (c, fields [, dim]).
[[nodiscard]] int BuiltinStruct2Cell(EngineContext* ctx);
[[nodiscard]] int BuiltinCell2Struct(EngineContext* ctx, int32_t inputs);
// isfield (s, name), getfield (s, name), setfield (s, name, v); the class
// context comes from the running method's frame.
[[nodiscard]] int BuiltinIsField(EngineContext* ctx);
[[nodiscard]] int BuiltinGetField(EngineContext* ctx);
[[nodiscard]] int BuiltinSetField(EngineContext* ctx);
// rmfield (s, names), fieldnames (s), [t, p] = orderfields (s [, spec]).
[[nodiscard]] int BuiltinRmField(EngineContext* ctx);
[[nodiscard]] int BuiltinFieldNames(EngineContext* ctx);
[[nodiscard]] int BuiltinOrderFields(EngineContext* ctx, int32_t inputs, int32_t results);
// structmerge (s1, s2): s1's fields, then those of s2 it lacks; s2's values win.
[[nodiscard]] int BuiltinStructMerge(EngineContext* ctx);

// Relabels the struct array at depth 0 as a cell array whose dims are
// (d2, F, d1, d3, ...) (to_cell), or such a cell array back as a struct
// array of dims (d1, d2, ..., F). 45 for a value of another kind.
[[nodiscard]] int ConvertCellStructArray(EngineContext* ctx, bool to_cell);

}  // namespace kvx
