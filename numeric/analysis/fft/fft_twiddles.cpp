// The twiddle tables of the FFT kernel: cos and -sin of 2 pi j / n for one
// length, from the first octant by the circle's symmetries, and the first
// octant of the longest power of two so far kept for the transforms after
// it. Entry points: FillTwiddles (fft_internal.h), called by FftKernel
// (fft_kernel.cpp) for the workspace's table; ClearFftTwiddlesForTesting.
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <new>

#include "numeric/analysis/fft/fft_internal.h"
#include "numeric/analysis/fft/fft_kernel.h"

namespace kvx {
namespace fft {
namespace {

// The first octant's twiddles of the longest power-of-two length since the
// program started, from 2^kFirstCachedOctantBits to 2^kLastCachedOctantBits
// points: cos and -sin of 2 pi j / n for 1 <= j <= n / 8. They serve every
// shorter power of two n / 2^k at the step 2^k, with the same bits: its
// angle 2 pi j / (n / 2^k) rounds as 2 pi (j 2^k) / n does, the scale of
// both operands by 2^k being exact. A transform in a loop then takes its
// sines and cosines once (held in 2 * 2^(bits - 3) doubles at most, 8 MiB),
// as a planned transform does. The first bound is timed by the rows "2^6"
// and "2^10" of bench/fft_interp.cpp (short transforms in a loop, their
// twiddles from a longer one); the last bounds the memory kept, not a time.
constexpr int kFirstCachedOctantBits = 6;
constexpr int kLastCachedOctantBits = 22;

struct OctantCache {
  std::mutex mutex;
  int64_t n = 0;
  std::unique_ptr<double[]> cos;  // n / 8 + 1 values each (j = 0 unused)
  std::unique_ptr<double[]> sin;
};

OctantCache& Octants() {
  static OctantCache cache;
  return cache;
}

// cos and -sin of 2 pi j / n for 1 <= j <= n / 8 into the tables.
void ComputeFirstOctant(int64_t n, double* cos_table, double* sin_table) {
  for (int64_t j = 1; j <= n / 8; ++j) {
    const double angle = kTwoPi * double(j) / double(n);
    cos_table[j] = std::cos(angle);
    sin_table[j] = -std::sin(angle);
  }
}

// ComputeFirstOctant, from the cache when n is a power of two it serves
// (read for n first when it holds a shorter length, or none).
void FirstOctant(int64_t n, double* cos_table, double* sin_table) {
  if (!IsPowerOfTwo(n) || n < (int64_t{1} << kFirstCachedOctantBits) ||
      n > (int64_t{1} << kLastCachedOctantBits)) {
    ComputeFirstOctant(n, cos_table, sin_table);
    return;
  }
  OctantCache& cache = Octants();
  const std::lock_guard<std::mutex> lock(cache.mutex);
  if (cache.n < n) {
    std::unique_ptr<double[]> c(new (std::nothrow) double[n / 8 + 1]);
    std::unique_ptr<double[]> s(new (std::nothrow) double[n / 8 + 1]);
    if (c == nullptr || s == nullptr) {
      ComputeFirstOctant(n, cos_table, sin_table);
      return;
    }
    ComputeFirstOctant(n, c.get(), s.get());
    cache.cos = std::move(c);
    cache.sin = std::move(s);
    cache.n = n;
  }
  const int64_t step = cache.n / n;
  for (int64_t j = 1; j <= n / 8; ++j) {
    cos_table[j] = cache.cos[j * step];
    sin_table[j] = cache.sin[j * step];
  }
}

}  // namespace

void FillTwiddles(int64_t n, Turn turn, double* cos_table, double* sin_table) {
  const bool half_turn = turn != Turn::kWhole;
  if (n % 8 != 0) {
    const int64_t end = half_turn ? n / 2 + 1 : n;
    for (int64_t j = 0; j < end; ++j) Twiddle(j, n, &cos_table[j], &sin_table[j]);
    return;
  }
  const int64_t eighth = n / 8, quarter = n / 4, half = n / 2;
  // Past j = 0 the first octant holds no quarter turn: each twiddle comes
  // straight from its angle, as Twiddle would give it.
  Twiddle(0, n, &cos_table[0], &sin_table[0]);
  FirstOctant(n, cos_table, sin_table);
  // cos(pi/2 - x) = sin x: the second octant from the first.
  for (int64_t j = eighth + 1; j <= quarter; ++j) {
    const int64_t k = quarter - j;
    cos_table[j] = -sin_table[k];
    sin_table[j] = -cos_table[k];
  }
  if (turn == Turn::kQuarter) {
    Twiddle(quarter, n, &cos_table[quarter], &sin_table[quarter]);
    return;
  }
  // A quarter turn further: cos(pi/2 + x) = -sin x, sin(pi/2 + x) = cos x.
  for (int64_t j = quarter + 1; j <= half; ++j) {
    const int64_t k = j - quarter;
    cos_table[j] = sin_table[k];
    sin_table[j] = -cos_table[k];
  }
  for (const int64_t j : {quarter, half}) Twiddle(j, n, &cos_table[j], &sin_table[j]);
  if (half_turn) return;
  // Half a turn further: both negated.
  for (int64_t j = half + 1; j < n; ++j) {
    cos_table[j] = -cos_table[j - half];
    sin_table[j] = -sin_table[j - half];
  }
  Twiddle(half + quarter, n, &cos_table[half + quarter], &sin_table[half + quarter]);
}

}  // namespace fft

void ClearFftTwiddlesForTesting() {
  fft::OctantCache& cache = fft::Octants();
  const std::lock_guard<std::mutex> lock(cache.mutex);
  cache.n = 0;
  cache.cos.reset();
  cache.sin.reset();
}

}  // namespace kvx
