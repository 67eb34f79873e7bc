// The FFT kernels against reference transforms in long double: a direct DFT
// for mixed lengths and a radix-2 transform for large powers of two.
#include "numeric/analysis/fft/fft_kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/api/engine_setup.h"
#include "engine/core/context.h"
#include "tests/support/full_run.h"

namespace kvx {
namespace {

using LComplex = std::complex<long double>;

std::vector<LComplex> DirectDft(const std::vector<LComplex>& x, bool inverse) {
  const size_t n = x.size();
  std::vector<LComplex> out(n);
  const long double sign = inverse ? 1 : -1;
  std::vector<LComplex> w(n);
  for (size_t m = 0; m < n; ++m) {
    const long double a = sign * 2 * 3.14159265358979323846264338327950288L *
                          static_cast<long double>(m) / static_cast<long double>(n);
    w[m] = LComplex(cosl(a), sinl(a));
  }
  for (size_t k = 0; k < n; ++k) {
    LComplex s = 0;
    for (size_t j = 0; j < n; ++j) s += x[j] * w[(j * k) % n];
    out[k] = inverse ? s / static_cast<long double>(n) : s;
  }
  return out;
}

void ReferenceRadix2(std::vector<LComplex>& a) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    for (size_t j = 0; j < len / 2; ++j) {
      const long double ang = -2 * 3.14159265358979323846264338327950288L * j / len;
      const LComplex w(cosl(ang), sinl(ang));
      for (size_t i = j; i < n; i += len) {
        const LComplex t = w * a[i + len / 2];
        a[i + len / 2] = a[i] - t;
        a[i] += t;
      }
    }
  }
}

// Relative L2 error of the kernel's transform of x against want.
double RelativeError(const std::vector<double>& re, const std::vector<double>& im,
                     const std::vector<LComplex>& want, size_t offset = 0, size_t stride = 1) {
  long double err = 0, norm = 0;
  for (size_t k = 0; k < want.size(); ++k) {
    const LComplex got(re[offset + k * stride], im[offset + k * stride]);
    err += std::norm(got - want[k]);
    norm += std::norm(want[k]);
  }
  return norm == 0 ? static_cast<double>(std::sqrt(err)) : static_cast<double>(std::sqrt(err / norm));
}

struct Signal {
  std::vector<double> re, im;
  std::vector<LComplex> as_complex;
};

Signal Random(size_t n, unsigned seed, bool real = false) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  Signal s;
  for (size_t i = 0; i < n; ++i) {
    s.re.push_back(u(gen));
    s.im.push_back(real ? 0 : u(gen));
    s.as_complex.emplace_back(s.re.back(), s.im.back());
  }
  return s;
}

bool IsPowerOfTwoLength(int64_t n) { return n > 0 && (n & (n - 1)) == 0; }

// With extra_words of workspace past FftWorkspaceWords(n).
int Transform(Signal s, bool inverse, std::vector<double>* re, std::vector<double>* im,
              int64_t extra_words = 0) {
  const int64_t n = static_cast<int64_t>(s.re.size());
  re->assign(n, 0);
  im->assign(n, 0);
  std::vector<uint64_t> work(FftWorkspaceWords(n) + extra_words);
  return FftKernel(s.re.data(), s.im.data(), n, 1, 1, 1, re->data(), im->data(), inverse,
                   work.data(), static_cast<int64_t>(work.size()), nullptr);
}

// The direct transform takes n^2 steps: the longest length, with all the
// radices at once, runs in a full run only.
TEST(FftKernel, MixedLengthsMatchTheDirectTransform) {
  std::vector<size_t> lengths = {1,  2,  3,  4,  5,  6,  7,   9,   12,  15,  25,
                                 27, 35, 48, 49, 97, 121, 143, 360, 625, 1000};
  if (testing::FullTestRun()) lengths.push_back(2 * 2 * 3 * 3 * 3 * 7 * 11);
  for (size_t n : lengths) {
    for (bool inverse : {false, true}) {
      // Without room past the twiddles, and with room there for the
      // chirps of 97 and 121.
      for (int64_t extra : {int64_t{0}, static_cast<int64_t>(2 * n)}) {
        SCOPED_TRACE(::testing::Message() << "n = " << n << (inverse ? " inverse" : "")
                                          << " room " << extra);
        const Signal s = Random(n, n);
        std::vector<double> re, im;
        ASSERT_EQ(Transform(s, inverse, &re, &im, extra), kFftDone);
        EXPECT_LE(RelativeError(re, im, DirectDft(s.as_complex, inverse)), 1e-14);
      }
    }
  }
}

// 2^20 runs in a full run only.
TEST(FftKernel, LargePowersOfTwoStayAccurate) {
  // Even and odd numbers of stages, placed in tiles from 2^10 points on,
  // the first stages in blocks from 2^16 on; forward, and back up to 2^17.
  std::vector<size_t> lengths = {size_t{1} << 10, size_t{1} << 11, size_t{1} << 13,
                                 size_t{1} << 16, size_t{1} << 17};
  if (testing::FullTestRun()) lengths.push_back(size_t{1} << 20);
  for (size_t n : lengths) {
    SCOPED_TRACE(n);
    const Signal s = Random(n, 7);
    std::vector<double> re, im;
    ASSERT_EQ(Transform(s, false, &re, &im), kFftDone);
    std::vector<LComplex> want = s.as_complex;
    ReferenceRadix2(want);
    EXPECT_LE(RelativeError(re, im, want), 1e-14);
    if (n > size_t{1} << 17) continue;
    Signal spectrum{re, im, {}};
    std::vector<double> back_re, back_im;
    ASSERT_EQ(Transform(spectrum, true, &back_re, &back_im), kFftDone);
    EXPECT_LE(RelativeError(back_re, back_im, s.as_complex), 1e-14);
  }
}

// X(k) of x by the direct sum, for one bin k; w holds exp(-2 pi i m / n).
LComplex DirectBin(const std::vector<LComplex>& x, const std::vector<LComplex>& w, size_t k,
                   bool inverse) {
  const size_t n = x.size();
  // The products by hand: std::complex's checks for infinities cost more
  // than the sum.
  const long double sign = inverse ? -1 : 1;
  long double sr = 0, si = 0;
  for (size_t j = 0, m = 0; j < n; ++j) {
    const long double xr = x[j].real(), xi = x[j].imag();
    const long double wr = w[m].real(), wi = sign * w[m].imag();
    sr += xr * wr - xi * wi;
    si += xr * wi + xi * wr;
    m += k;
    if (m >= n) m -= n;
  }
  const LComplex s(sr, si);
  return inverse ? s / static_cast<long double>(n) : s;
}

// Lengths from 2^16 run their first stages in blocks and their last ones
// column by column; interleaved sequences (element stride 3) take the
// one-point-at-a-time butterflies, a single one the two-point ones. Long
// lengths with a large prime factor combine it through chirp convolutions,
// each length's chirp kept for its next combines, in the workspace past the
// twiddles when it has room, else in memory of their own. The direct sum of n^2 steps is taken at bins spread over the
// spectrum (every residue class of the last stages' columns is hit),
// against the whole spectrum's norm.
TEST(FftKernel, LongLengthsMatchTheDirectTransformAtSampledBins) {
  struct Case {
    int64_t n;
    int64_t count;  // interleaved sequences, element stride = count
    bool inverse;
    int64_t extra_words = 0;  // workspace past FftWorkspaceWords(n)
  };
  const Case cases[] = {{int64_t{1} << 17, 1, false},
                        {int64_t{1} << 18, 1, true},
                        {int64_t{1} << 17, 3, true},
                        {100003, 1, false},                       // a prime
                        {100003, 1, true, 32 * 100003},
                        {2 * 3 * 2003, 2, false, 32 * 12018},     // 2, 3, then 2003
                        {11 * 13 * 17 * 19, 1, true},             // small primes summed
                        {7 * 4999, 1, false},
                        {53 * 59 * 61, 1, false, 32 * 190747},    // three chirps kept
                        {53 * 59 * 61, 1, true},
                        {100000, 1, false},                       // 2^5 5^5
                        {100000, 1, true, 2 * 100000},
                        {3 << 15, 2, true},
                        {64 * 8193, 1, false, 2 * 64 * 8193}};    // leaves gathered first
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "n = " << c.n << ", " << c.count << " sequences"
                                      << (c.inverse ? ", inverse" : ""));
    const Signal s = Random(static_cast<size_t>(c.n * c.count), static_cast<unsigned>(c.n));
    std::vector<double> re = s.re, im = s.im;
    std::vector<double> ore(re.size()), oim(im.size());
    std::vector<uint64_t> work(FftWorkspaceWords(c.n) + c.extra_words);
    ASSERT_EQ(FftKernel(re.data(), im.data(), c.n, c.count, c.count, 1, ore.data(), oim.data(),
                        c.inverse, work.data(), static_cast<int64_t>(work.size()), nullptr),
              kFftDone);
    const int64_t t = c.count - 1;  // the last sequence
    std::vector<LComplex> x(static_cast<size_t>(c.n));
    long double norm = 0;
    for (int64_t j = 0; j < c.n; ++j) {
      x[j] = s.as_complex[j * c.count + t];
      norm += std::norm(LComplex(ore[j * c.count + t], oim[j * c.count + t]));
    }
    std::vector<LComplex> w(static_cast<size_t>(c.n));
    for (int64_t m = 0; m < c.n; ++m) {
      const long double a = -2 * 3.14159265358979323846264338327950288L *
                            static_cast<long double>(m) / static_cast<long double>(c.n);
      w[m] = LComplex(cosl(a), sinl(a));
    }
    long double err = 0;
    constexpr int64_t kBins = 24;
    for (int64_t b = 0; b < kBins; ++b) {
      const int64_t k = (b * 40503 + b * b * 977) % c.n;
      const LComplex got(ore[k * c.count + t], oim[k * c.count + t]);
      err += std::norm(got - DirectBin(x, w, static_cast<size_t>(k), c.inverse));
    }
    // The bins' error against the spectrum's mean bin.
    EXPECT_LE(static_cast<double>(std::sqrt(err / kBins / (norm / c.n))), 1e-13);
  }
}

// Interleaved real sequences, packed in pairs, equal their one-by-one
// transforms; an odd count is transformed with its imaginary part.
TEST(FftKernel, PackedRealPairsMatchSingleTransforms) {
  constexpr int64_t n = 12;
  for (int64_t count : {2, 4, 3}) {
    SCOPED_TRACE(count);
    const Signal s = Random(static_cast<size_t>(n * count), 3, true);
    std::vector<double> in = s.re, zeros(in.size(), 0), re(in.size()), im(in.size());
    std::vector<uint64_t> work(FftWorkspaceWords(n));
    const bool pack = count % 2 == 0;
    ASSERT_EQ(FftKernel(in.data(), pack ? nullptr : zeros.data(), n, count, count, 1, re.data(),
                        im.data(), false, work.data(), static_cast<int64_t>(work.size()),
                        nullptr),
              kFftDone);
    for (int64_t t = 0; t < count; ++t) {
      std::vector<LComplex> seq;
      for (int64_t k = 0; k < n; ++k) seq.emplace_back(s.re[k * count + t], 0);
      EXPECT_LE(RelativeError(re, im, DirectDft(seq, false), t, count), 1e-14) << "sequence " << t;
    }
  }
}

// A real sequence alone (a count of 1, or the last of an odd count) goes
// through the transform of half its length of its even and odd elements
// and a split: against long-double references (the direct sum, the radix-2
// transform from 4096 points, sampled bins of the direct sum for long mixed
// lengths), at lengths of every path of the half transform (one point, the
// small placement, tiles, blocked stages from interleaved points, odd
// halves, factors summed and by chirps), alone, in place, and the last of
// three interleaved sequences; forward and inverse. The spectrum is exactly
// conjugate-symmetric and x is left as it was.
TEST(FftKernel, ARealSequenceAloneMatchesTheReference) {
  struct Case {
    int64_t n;
    int64_t count;  // interleaved sequences, element stride = count
    bool in_place;
  };
  std::vector<Case> cases;
  for (int64_t n : {2, 4, 6, 8, 10, 12, 14, 16, 18, 30, 64, 96, 100, 194, 1000, 1024, 4096})
    for (int64_t count : {1, 3}) cases.push_back({n, count, false});
  for (int64_t n : {2, 8, 1024, 1 << 17}) cases.push_back({n, 1, true});
  cases.push_back({int64_t{1} << 17, 1, false});
  cases.push_back({3 << 15, 1, false});
  cases.push_back({100000, 3, false});
  for (const Case& c : cases) {
    for (const bool inverse : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "n = " << c.n << ", " << c.count << " sequences"
                                        << (c.in_place ? ", in place" : "")
                                        << (inverse ? ", inverse" : ""));
      const size_t total = static_cast<size_t>(c.n * c.count);
      const Signal s = Random(total, static_cast<unsigned>(c.n + c.count), true);
      std::vector<double> x = s.re, re(total, 7.0), im(total, 7.0);
      std::vector<uint64_t> work(FftWorkspaceWords(c.n));
      double* const out_re = c.in_place ? x.data() : re.data();
      ASSERT_EQ(FftKernel(x.data(), nullptr, c.n, c.count, c.count, 1, out_re, im.data(), inverse,
                          work.data(), static_cast<int64_t>(work.size()), nullptr),
                kFftDone);
      if (c.in_place) {
        re = x;
      } else {
        EXPECT_EQ(std::memcmp(x.data(), s.re.data(), 8 * total), 0) << "x written";
      }
      const int64_t t = c.count - 1;  // the sequence alone
      std::vector<LComplex> seq;
      for (int64_t j = 0; j < c.n; ++j) seq.emplace_back(s.re[j * c.count + t], 0);
      auto at = [&](int64_t k) { return k * c.count + t; };
      if (c.n <= 1024) {
        EXPECT_LE(RelativeError(re, im, DirectDft(seq, inverse), t, c.count), 1e-14);
      } else if (IsPowerOfTwoLength(c.n)) {
        std::vector<LComplex> want = seq;
        if (inverse)
          for (LComplex& v : want) v = std::conj(v);
        ReferenceRadix2(want);
        if (inverse)
          for (LComplex& v : want) v = std::conj(v) / static_cast<long double>(c.n);
        EXPECT_LE(RelativeError(re, im, want, t, c.count), 1e-14);
      } else {
        std::vector<LComplex> w(static_cast<size_t>(c.n));
        for (int64_t m = 0; m < c.n; ++m) {
          const long double a = -2 * 3.14159265358979323846264338327950288L *
                                static_cast<long double>(m) / static_cast<long double>(c.n);
          w[m] = LComplex(cosl(a), sinl(a));
        }
        long double err = 0, norm = 0;
        for (int64_t k = 0; k < c.n; ++k) norm += std::norm(LComplex(re[at(k)], im[at(k)]));
        constexpr int64_t kBins = 24;
        for (int64_t b = 0; b < kBins; ++b) {
          const int64_t k = (b * 40503 + b * b * 977) % c.n;
          err += std::norm(LComplex(re[at(k)], im[at(k)]) -
                           DirectBin(seq, w, static_cast<size_t>(k), inverse));
        }
        EXPECT_LE(static_cast<double>(std::sqrt(err / kBins / (norm / c.n))), 1e-13);
      }
      EXPECT_EQ(im[at(0)], 0.0);
      EXPECT_EQ(im[at(c.n / 2)], 0.0);
      size_t asymmetric = 0;
      for (int64_t k = 1; k < c.n; ++k)
        asymmetric += re[at(k)] != re[at(c.n - k)] || im[at(k)] != -im[at(c.n - k)];
      EXPECT_EQ(asymmetric, 0u);
    }
  }
}

// Done in place, a power-of-two transform gives the bits of the transform
// into other arrays: lengths of the small placement, the tiled one (with
// tiles exchanged and tiles of their own reversal), the blocked stages and
// the last stages by columns; interleaved sequences; forward and inverse;
// with the least workspace, and with room beside it for the blocks between
// the two passes over the data (from 2^16 points).
TEST(FftKernel, InPlaceEqualsOutOfPlaceBitForBit) {
  struct Case {
    int64_t n, count, room;  // room: workspace words past the least
  };
  const Case cases[] = {{1, 1, 0},       {2, 1, 0},       {8, 3, 0},
                        {128, 1, 0},     {256, 1, 0},     {4096, 2, 0},
                        {1 << 17, 1, 0}, {1 << 16, 1, 1 << 17}, {1 << 17, 1, 1 << 18},
                        {1 << 18, 1, 1 << 19}};
  for (const Case& c : cases) {
    for (const bool inverse : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "n " << c.n << " count " << c.count << " room "
                                      << c.room << " inverse " << inverse);
      const Signal s = Random(static_cast<size_t>(c.n * c.count), 9);
      std::vector<uint64_t> work(FftWorkspaceWords(c.n) + c.room);
      const auto words = static_cast<int64_t>(work.size());
      std::vector<double> in_re = s.re, in_im = s.im, re(s.re.size()), im(s.re.size());
      ASSERT_EQ(FftKernel(in_re.data(), in_im.data(), c.n, c.count, c.count, 1, re.data(),
                          im.data(), inverse, work.data(), words, nullptr),
                kFftDone);
      std::vector<double> io_re = s.re, io_im = s.im;
      ASSERT_EQ(FftKernel(io_re.data(), io_im.data(), c.n, c.count, c.count, 1, io_re.data(),
                          io_im.data(), inverse, work.data(), words, nullptr),
                kFftDone);
      size_t differ = 0;
      for (size_t k = 0; k < re.size(); ++k) {
        differ += std::memcmp(&re[k], &io_re[k], 8) != 0 || std::memcmp(&im[k], &io_im[k], 8) != 0;
      }
      EXPECT_EQ(differ, 0u);
    }
  }
}

// The sines and cosines kept from a longer power of two serve a shorter one
// with the bits of its own: each length's transform is the same after a
// longer one's, on both kinds of table (the blocked stages' quarter turn,
// the half turn of the others), forward and inverse.
TEST(FftKernel, TwiddlesKeptFromALongerLengthGiveTheSameBits) {
  const int64_t lengths[] = {1 << 6, 1 << 10, 1 << 12, 1 << 13, 1 << 16};
  auto transform = [](int64_t n, bool inverse) {
    Signal s = Random(static_cast<size_t>(n), 21);
    std::vector<uint64_t> work(FftWorkspaceWords(n));
    std::vector<double> re(s.re.size()), im(s.re.size());
    EXPECT_EQ(FftKernel(s.re.data(), s.im.data(), n, 1, 1, 1, re.data(), im.data(), inverse,
                        work.data(), static_cast<int64_t>(work.size()), nullptr),
              kFftDone);
    re.insert(re.end(), im.begin(), im.end());
    return re;
  };
  for (const bool inverse : {false, true}) {
    for (const int64_t n : lengths) {
      SCOPED_TRACE(::testing::Message() << "n " << n << " inverse " << inverse);
      // Its own sines and cosines, then those of 2^18 points.
      ClearFftTwiddlesForTesting();
      const std::vector<double> own = transform(n, inverse);
      (void)transform(1 << 18, inverse);
      const std::vector<double> kept = transform(n, inverse);
      ASSERT_EQ(own.size(), kept.size());
      EXPECT_EQ(std::memcmp(own.data(), kept.data(), 8 * own.size()), 0);
    }
  }
}

// The whole tables of the long powers of two are kept for a few lengths at
// a time: after transforms of more lengths than are kept (complex ones with
// the rows of the two-pass stages, and real ones whose split reads a
// quarter turn), the first length's tables, given up and filled again, give
// the same bits, complex and real.
TEST(FftKernel, TwiddlesKeptForLongLengthsGiveTheSameBitsAfterOthers) {
  auto transform = [](int64_t n, bool real) {
    Signal s = Random(static_cast<size_t>(n), 5);
    std::vector<uint64_t> work(FftWorkspaceWords(n));
    std::vector<double> re(s.re.size()), im(s.re.size());
    EXPECT_EQ(FftKernel(s.re.data(), real ? nullptr : s.im.data(), n, 1, 1, 1, re.data(),
                        im.data(), false, work.data(), static_cast<int64_t>(work.size()),
                        nullptr),
              kFftDone);
    re.insert(re.end(), im.begin(), im.end());
    return re;
  };
  ClearFftTwiddlesForTesting();
  const std::vector<double> complex_first = transform(1 << 16, false);
  const std::vector<double> real_first = transform(1 << 17, true);
  for (const int64_t n : {1 << 18, 1 << 19}) (void)transform(n, false);
  (void)transform(1 << 20, true);
  (void)transform(1 << 21, true);
  const std::vector<double> complex_again = transform(1 << 16, false);
  const std::vector<double> real_again = transform(1 << 17, true);
  EXPECT_EQ(std::memcmp(complex_first.data(), complex_again.data(), 8 * complex_first.size()), 0);
  EXPECT_EQ(std::memcmp(real_first.data(), real_again.data(), 8 * real_first.size()), 0);
}

// Each width of vectors the processor can run gives the bits of two lanes:
// powers of two on every path of the kernel (the small placement, tiles,
// the first stages in chunks, in blocks, the last stages by columns with an
// even and an odd number of them), in place and not, forward and inverse,
// and a padded transform without a table.
TEST(FftKernel, EveryVectorWidthGivesTheBitsOfTwoLanes) {
  struct Case {
    int64_t n;
    bool in_place, inverse;
  };
  std::vector<Case> cases = {{8, false, false},        {64, true, true},
                             {1024, false, true},      {4096, true, false},
                             {1 << 16, false, false},  {1 << 17, true, true},
                             {1 << 18, false, false}};
  if (testing::FullTestRun()) cases.push_back({1 << 20, true, false});
  struct Result {
    std::vector<double> re, im;
  };
  // The transforms of the cases, then the padded one.
  auto run_all = [&] {
    std::vector<Result> results;
    for (const Case& c : cases) {
      const Signal s = Random(static_cast<size_t>(c.n), 11);
      std::vector<uint64_t> work(FftWorkspaceWords(c.n));
      Result r{s.re, s.im};
      std::vector<double> in_re = s.re, in_im = s.im;
      double* out_re = r.re.data();
      double* out_im = r.im.data();
      EXPECT_EQ(FftKernel(c.in_place ? out_re : in_re.data(), c.in_place ? out_im : in_im.data(),
                          c.n, 1, 1, 1, out_re, out_im, c.inverse, work.data(),
                          static_cast<int64_t>(work.size()), nullptr),
                kFftDone);
      results.push_back(std::move(r));
    }
    const Signal s = Random(1500, 12);
    Result padded{std::vector<double>(2048), std::vector<double>(2048)};
    Radix2Fft(s.re.data(), s.im.data(), 1500, 1, padded.re.data(), padded.im.data(), 2048, 1,
              false);
    results.push_back(std::move(padded));
    return results;
  };
  ASSERT_TRUE(SetFftLanesForTesting(2));
  const std::vector<Result> want = run_all();
  for (const int lanes : {4, 8}) {
    if (!SetFftLanesForTesting(lanes)) continue;
    SCOPED_TRACE(::testing::Message() << lanes << " lanes");
    const std::vector<Result> got = run_all();
    for (size_t i = 0; i < want.size(); ++i) {
      size_t differ = 0;
      for (size_t k = 0; k < want[i].re.size(); ++k) {
        differ += std::memcmp(&want[i].re[k], &got[i].re[k], 8) != 0 ||
                  std::memcmp(&want[i].im[k], &got[i].im[k], 8) != 0;
      }
      EXPECT_EQ(differ, 0u) << (i < cases.size() ? "n = " + std::to_string(cases[i].n)
                                                  : std::string("padded"));
    }
  }
  SetFftLanesForTesting(0);
}

int g_kernel_polls = 0;
int g_kernel_stop_at_poll = 0;
bool CountKernelPolls(uintptr_t) { return ++g_kernel_polls == g_kernel_stop_at_poll; }

// The host is asked for a stop during a long combine, not only at its end:
// the combine of 7 transforms of 2^17 points asks once after 2^22 of its
// 6.4 million products, and a stop met there ends the transform.
TEST(FftKernel, ALongCombineAsksForAStopOnTheWay) {
  std::vector<uint64_t> block(size_t{4} << 17);
  EngineOptions options;
  options.block = block.data();
  options.size = block.size() * 8;
  EngineContext* ctx = nullptr;
  ASSERT_EQ(CreateEngine(options, &ctx), kOk);
  SetStopCallback(ctx, &CountKernelPolls, 0);
  constexpr int64_t n = 7 << 17;
  for (int stop_at : {0, 1}) {
    SCOPED_TRACE(stop_at);
    Signal s = Random(n, 3);
    std::vector<double> re(n), im(n);
    std::vector<uint64_t> work(FftWorkspaceWords(n));
    g_kernel_polls = 0;
    g_kernel_stop_at_poll = stop_at;
    EXPECT_EQ(FftKernel(s.re.data(), s.im.data(), n, 1, 1, 1, re.data(), im.data(), false,
                        work.data(), static_cast<int64_t>(work.size()), ctx),
              stop_at == 0 ? kFftDone : kFftInterrupted);
    EXPECT_EQ(g_kernel_polls, stop_at == 0 ? 2 : 1);
  }
  SetStopCallback(ctx, nullptr, 0);
}

TEST(FftKernel, RefusesASmallWorkspace) {
  Signal s = Random(30, 1);
  std::vector<double> re(30), im(30);
  std::vector<uint64_t> work(FftWorkspaceWords(30) - 1);
  EXPECT_EQ(FftKernel(s.re.data(), s.im.data(), 30, 1, 1, 1, re.data(), im.data(), false,
                      work.data(), static_cast<int64_t>(work.size()), nullptr),
            kFftNoWorkspace);
}

TEST(Radix2Fft, PadsWithZerosAndScalesTheInverse) {
  const double re[3] = {1, 2, 3}, im[3] = {0, 0, 0};
  double ore[4], oim[4];
  Radix2Fft(re, im, 3, 1, ore, oim, 4, 1, false);
  const std::vector<LComplex> want = DirectDft({1, 2, 3, 0}, false);
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(ore[k], static_cast<double>(want[k].real()), 1e-15);
    EXPECT_NEAR(oim[k], static_cast<double>(want[k].imag()), 1e-15);
  }
  double back_re[4], back_im[4];
  Radix2Fft(ore, oim, 4, 1, back_re, back_im, 4, 1, true);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(back_re[k], k < 3 ? re[k] : 0, 1e-15);
}

// Without a table, a large padded transform between strided arrays, forward
// and back: the tiled placement and the stages match the direct transform.
TEST(Radix2Fft, LargePaddedStridedTransforms) {
  constexpr int64_t n = 2048, m = 1500, in_stride = 2, out_stride = 3;
  const Signal s = Random(m, 5);
  std::vector<double> re(m * in_stride), im(m * in_stride);
  std::vector<LComplex> padded(n, 0);
  for (int64_t j = 0; j < m; ++j) {
    re[j * in_stride] = s.re[j];
    im[j * in_stride] = s.im[j];
    padded[j] = s.as_complex[j];
  }
  std::vector<double> ore(n * out_stride), oim(n * out_stride);
  Radix2Fft(re.data(), im.data(), m, in_stride, ore.data(), oim.data(), n, out_stride, false);
  EXPECT_LE(RelativeError(ore, oim, DirectDft(padded, false), 0, out_stride), 1e-14);
  std::vector<double> back_re(n), back_im(n);
  Radix2Fft(ore.data(), oim.data(), n, out_stride, back_re.data(), back_im.data(), n, 1, true);
  EXPECT_LE(RelativeError(back_re, back_im, padded), 1e-14);
}

}  // namespace
}  // namespace kvx
