/*
 * Builds a square of side n by one of three constructions chosen from n mod 4: a staircase walk
 * for odd n, a complement pattern for multiples of 4, and otherwise four shifted copies of an odd
 * square, repaired by swaps between the upper and lower halves.
 */
#include "engine/kernels/magic.h"

#include <utility>

namespace kvx {

void FillOddMagicSquare(double* M, int32_t m, int32_t stride) {
  int64_t i = 0, j = (m - 1) / 2;
  const int64_t total = int64_t{m} * m;
  for (int64_t k = 1; k <= total; ++k) {
    M[i * stride + j] = static_cast<double>(k);
    if (k % m == 0) {
      i = (i + 1) % m;  // below the number just written
    } else {
      i = (i + m - 1) % m;
      j = (j + 1) % m;
    }
  }
}

void FillMagicSquare(double* M, int32_t n) {
  if (n <= 0) return;
  const int64_t nn = int64_t{n} * n;
  if (n % 2 == 1) {
    FillOddMagicSquare(M, n, n);
    return;
  }
  if (n % 4 == 0) {
    for (int64_t i = 0; i < n; ++i) {
      for (int64_t j = 0; j < n; ++j) {
        // Where a equals b the cell gets nn + 1 minus its row-by-row number: for n = 4, cell (0,
        // 0) holds 16 while (0, 1) keeps 2.
        const bool a = (i + 1) % 4 < 2, b = (j + 1) % 4 < 2;
        M[i * n + j] = static_cast<double>(a == b ? nn - n * i - j : n * i + j + 1);
      }
    }
    return;
  }
  const int32_t m = n / 2;
  const double mm = static_cast<double>(int64_t{m} * m);
  FillOddMagicSquare(M, m, n);
  auto at = [&](int64_t i, int64_t j) -> double& { return M[i * n + j]; };
  for (int64_t i = 0; i < m; ++i) {
    for (int64_t j = 0; j < m; ++j) {
      const double q = at(i, j);
      at(i, j + m) = q + 2 * mm;
      at(i + m, j) = q + 3 * mm;
      at(i + m, j + m) = q + mm;
    }
  }
  const int64_t h = (m - 1) / 2;
  for (int64_t i = 0; i < m; ++i) {
    for (int64_t j = 0; j < h; ++j) std::swap(at(i, j), at(i + m, j));
  }
  // Takes back the loop's swap of (h, 0), and the next line trades column h instead; for m = 1 the
  // two swaps cancel.
  std::swap(at(h, 0), at(h + m, 0));
  std::swap(at(h, h), at(h + m, h));
  const int64_t right = (m - 3) / 2;
  for (int64_t i = 0; i < m; ++i) {
    for (int64_t j = n - right; j < n; ++j) std::swap(at(i, j), at(i + m, j));
  }
}

}  // namespace kvx
