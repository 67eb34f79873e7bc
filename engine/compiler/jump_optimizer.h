// Jump optimiser and the keyword list.
#pragma once

#include <cstdint>

namespace kvx {

// Retargets jumps past jumps, no-operations and line markers and turns a
// jump to a return into a return; aggressive also replaces range loops with
// an empty body by the assignment of the last value. Code is never moved.
void OptimizeJumps(int16_t* code, int length, bool aggressive);

// The reserved word after keyword (the first for null); null after the last
// one or for a pointer that is not one of the list's own entries.
const char* NextKeyword(const char* keyword);

}  // namespace kvx
