// What the files of the FFT kernel share, and nothing outside this folder
// reads: the twiddles and their tables (fft_twiddles.cpp).
#pragma once

#include <cmath>
#include <cstdint>

namespace kvx::fft {

inline constexpr double kTwoPi = 6.283185307179586;

inline bool IsPowerOfTwo(int64_t n) { return n > 0 && (n & (n - 1)) == 0; }

// cos and -sin of 2 pi j / n, exact at the quarter turns.
inline void Twiddle(int64_t j, int64_t n, double* c, double* s) {
  if ((4 * j) % n == 0) {
    static constexpr double kCos[4] = {1, 0, -1, 0};
    static constexpr double kSin[4] = {0, -1, 0, 1};
    const int64_t quarter = (4 * j) / n % 4;
    *c = kCos[quarter];
    *s = kSin[quarter];
    return;
  }
  const double angle = kTwoPi * double(j) / double(n);
  *c = std::cos(angle);
  *s = -std::sin(angle);
}

// The twiddles cos and -sin of 2 pi j / n for j < n. A length that is a
// multiple of 8 takes cos and sin of the first octant's angles only and the
// rest by the symmetries of the circle, exactly (negations and exchanges);
// the small angles are the ones whose rounding is least. The quarter turns
// are exact either way. Only j <= n / 2 are filled for a half turn, j <=
// n / 4 for a quarter (then n is a multiple of 8).
enum class Turn { kWhole, kHalf, kQuarter };

void FillTwiddles(int64_t n, Turn turn, double* cos_table, double* sin_table);

}  // namespace kvx::fft
