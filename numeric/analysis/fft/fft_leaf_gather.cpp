// The leaf gathering of the FFT kernel: before a long transform whose
// length has odd factors, the inputs of its power-of-two leaves are turned
// from the rows they lie in into a row per leaf, so that each leaf reads
// neighbouring points rather than points a page apart. Entry points:
// LeafInputs::Take and LeafInputs::GatherFrom (fft_internal.h), called by
// FftKernel (fft_kernel.cpp); Transform::Run (fft_mixed_radix.cpp) reads
// the rows.
#include <algorithm>
#include <cstdint>

#include "numeric/analysis/fft/fft_internal.h"

namespace kvx::fft {
namespace {

// The leaves gather their inputs well enough themselves when the data is
// short enough for the processor's caches and page tables to hold (up to
// 2^19 points, 8 MiB), or when they have fewer points than the pages those
// hold; measured on transforms of 10^5 to 2 x 10^6 points, where the rows
// took a quarter less time from 10^6 points with leaves of 64. The rows
// "10^6, leaves gathered" and "10^6, leaves as they lie" of
// bench/fft_interp.cpp set the two against each other at leaves of 64;
// "5 x 2^16, leaves as they lie" times a length below the points' bound.
constexpr int64_t kFewestGatheredPoints = int64_t{1} << 19;
constexpr int64_t kFewestGatheredLeafPoints = 64;

// Gathers the rows of x (the real or imaginary parts) into rows.
void GatherRows(const double* x, int64_t stride, int64_t n1, int64_t n2, double* rows) {
  // Points per side of the blocks turned while they stay in cache: timed
  // by the row "10^6, leaves gathered" of bench/fft_interp.cpp.
  constexpr int64_t kBlock = 32;
  for (int64_t k0 = 0; k0 < n2; k0 += kBlock) {
    const int64_t k1 = std::min(n2, k0 + kBlock);
    for (int64_t r0 = 0; r0 < n1; r0 += kBlock) {
      const int64_t r1 = std::min(n1, r0 + kBlock);
      for (int64_t k = k0; k < k1; ++k)
        for (int64_t r = r0; r < r1; ++r) rows[r * n2 + k] = x[(r + n1 * k) * stride];
    }
  }
}

}  // namespace

bool LeafInputs::Take(int64_t n, int64_t element_stride, uint64_t* room, int64_t room_words) {
  int64_t n2 = 1;
  while (n % (2 * n2) == 0) n2 *= 2;
  if (IsPowerOfTwo(n) || n < kFewestGatheredPoints || n2 < kFewestGatheredLeafPoints ||
      room_words < 2 * n)
    return false;
  stride = element_stride;
  length = n2;
  re = reinterpret_cast<double*>(room);
  im = re + n;
  return true;
}

void LeafInputs::GatherFrom(const double* re_in, const double* im_in, int64_t n) {
  top_re = re_in;
  GatherRows(re_in, stride, n / length, length, re);
  GatherRows(im_in, stride, n / length, length, im);
}

}  // namespace kvx::fft
