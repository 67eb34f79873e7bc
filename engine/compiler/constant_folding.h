// Constant folding: a peephole pass over the code of one expression that
// replaces short sequences on literals by one literal instruction.
#pragma once

#include <cstdint>

namespace kvx {

// Folds code[start, *end) in place; *end is updated. True when anything
// changed.
bool FoldConstants(int16_t* code, int start, int* end);

}  // namespace kvx
