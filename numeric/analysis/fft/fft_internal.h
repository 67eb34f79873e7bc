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

// Two lanes of doubles, for butterflies and sums of neighbouring points;
// every lane goes through the same operations as one point alone.
using Pair = double __attribute__((vector_size(16)));

// The twiddles a radix-2 transform reads: those of length table_n,
// exp(-2 pi i j/table_n) (no table: each twiddle from its own angle), and
// room beside them that no twiddle occupies (a power-of-two table fills its
// first half turn only), for the kernel's own smaller tables.
struct Radix2Tables {
  const double* cos_table = nullptr;
  const double* sin_table = nullptr;
  int64_t table_n = 0;
  double* spare_cos = nullptr;
  double* spare_sin = nullptr;
  int64_t spare_words = 0;
  // Workspace past the tables, for a transform done in place.
  double* scratch = nullptr;
  int64_t scratch_words = 0;
};

// The radix-2 transform of Radix2Fft (fft_kernel.h) with the twiddles of
// `tables` (fft_radix2.cpp).
void Radix2Core(const double* re_in, const double* im_in, int64_t m, int64_t in_stride,
                double* re_out, double* im_out, int64_t n, int64_t out_stride, bool inverse,
                const Radix2Tables& tables);

// Whether the radix-2 kernel transforms m = n points at unit strides in two
// passes (BlockedStages); in place only with room for the blocks beside the
// data. Its table is then filled for a quarter turn only.
bool TakesBlockedStages(int64_t n, int64_t m, int64_t in_stride, int64_t out_stride,
                        bool in_place, int64_t scratch_words);

}  // namespace kvx::fft
