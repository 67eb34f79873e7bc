// Magic squares written row by row into double matrices.
#pragma once

#include <cstdint>

namespace kvx {

// Fills the n x n matrix M with the magic square of order n (1 ... n^2);
// n = 0 writes nothing. magic(2) is [1 3; 4 2], which is not magic.
void FillMagicSquare(double* M, int32_t n);

// Fills the odd-order m x m magic square into the top-left corner of a
// matrix whose rows are `stride` doubles long (the staircase method).
void FillOddMagicSquare(double* M, int32_t m, int32_t stride);

}  // namespace kvx
