// The radix-2 core of the FFT kernel: a power-of-two transform (padded with
// zeros, any strides), its butterflies fused two stages at a time in vector
// registers of two, four (AVX2) or eight (AVX-512) lanes, chosen at run
// time. In order: the butterflies; the two passes over the data of 2^16 to
// 2^20 points (BlockedStages); the stages of any length, chunk by chunk in
// the caches (Radix2Stages); the kernels of each width. Entry points:
// Radix2Core and TakesBlockedStages (fft_internal.h), called by
// fft_mixed_radix.cpp and FftKernel; Radix2Fft and SetFftLanesForTesting
// (fft_kernel.h), called by the tests.
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "numeric/analysis/fft/fft_internal.h"
#include "numeric/analysis/fft/fft_kernel.h"

namespace kvx {
namespace fft {
namespace {

// Four and eight lanes of doubles beside Pair's two, used only in the
// kernels built for processors that have them.
using Quad = double __attribute__((vector_size(32)));
using Octet = double __attribute__((vector_size(64)));

// Points per column of the last stages, and points of their buffer (16 KiB
// per array): as many neighbouring columns as fill it go through together,
// so that a few columns of many rows still read long runs of each row. The
// row "2^21 by blocks and columns" of bench/fft_interp.cpp times the buffer
// (64 rows of 32 columns); no row is long enough for more than
// kMaxColumnRows rows, which a length above 2^23 would measure.
constexpr int64_t kMaxColumnRows = 256;
constexpr int64_t kColumnPoints = 2048;

template <int kLanes>
struct LaneVector;
template <>
struct LaneVector<2> {
  using type = Pair;
};
template <>
struct LaneVector<4> {
  using type = Quad;
};
template <>
struct LaneVector<8> {
  using type = Octet;
};

// The helpers below are always inlined, so that each is compiled for the
// instruction set of the kernel that calls it.
#define KVX_FFT_INLINE inline __attribute__((always_inline))
#define KVX_FFT_INLINE_LAMBDA __attribute__((always_inline))

// (Vectors pass by reference: the wider ones have no agreed way of being
// passed by value in code built for processors without them.)
template <class T>
KVX_FFT_INLINE void LoadAt(T& v, const double* p) {
  std::memcpy(&v, p, sizeof v);
}

template <class T>
KVX_FFT_INLINE void StoreAt(double* p, const T& v) {
  std::memcpy(p, &v, sizeof v);
}

// The four points of two fused radix-2 stages, and their twiddles: w1 for
// the first stage's (a, b) and (c, d), wc for the second's (a, c) and wd
// for its (b, d). T is double for one group of points, Pair for two.
template <class T>
struct FusedPoints {
  T ar, ai, br, bi, cr, ci, dr, di;
};
template <class T>
struct FusedTwiddles {
  T w1r, w1i, wcr, wci, wdr, wdi;
};

// One radix-2 butterfly: (x, y) becomes (x + w y, x - w y).
template <class T>
KVX_FFT_INLINE void Butterfly(const T& wr, const T& wi, T& xr, T& xi, T& yr, T& yi) {
  const T tr = wr * yr - wi * yi, ti = wr * yi + wi * yr;
  yr = xr - tr;
  yi = xi - ti;
  xr += tr;
  xi += ti;
}

// The butterflies of two fused stages on points held in registers; every
// lane goes through the same operations as one point alone.
template <class T>
KVX_FFT_INLINE void FusedCore(FusedPoints<T>& p, const FusedTwiddles<T>& w) {
  // First stage: (a, b) and (c, d) with the same twiddle.
  Butterfly(w.w1r, w.w1i, p.ar, p.ai, p.br, p.bi);
  Butterfly(w.w1r, w.w1i, p.cr, p.ci, p.dr, p.di);
  // Second stage: (a, c) and (b, d).
  Butterfly(w.wcr, w.wci, p.ar, p.ai, p.cr, p.ci);
  Butterfly(w.wdr, w.wdi, p.br, p.bi, p.dr, p.di);
}

// x in every lane of v, and the twiddles w1 in every lane of w.
template <class T>
KVX_FFT_INLINE void Splat(T& v, double x) {
  double lanes[sizeof(T) / sizeof(double)];
  for (double& lane : lanes) lane = x;
  std::memcpy(&v, lanes, sizeof v);
}

template <class T>
KVX_FFT_INLINE void SplatTwiddles(FusedTwiddles<T>& w, const FusedTwiddles<double>& w1) {
  Splat(w.w1r, w1.w1r);
  Splat(w.w1i, w1.w1i);
  Splat(w.wcr, w1.wcr);
  Splat(w.wci, w1.wci);
  Splat(w.wdr, w1.wdr);
  Splat(w.wdi, w1.wdi);
}

// The two fused stages with the twiddles w on the points at offsets ia ..
// id of r0 and i0, read and written back in place.
template <class T>
KVX_FFT_INLINE void FusedPointsInPlace(double* __restrict r0, double* __restrict i0, int64_t ia,
                                       int64_t ib, int64_t ic, int64_t id,
                                       const FusedTwiddles<T>& w) {
  FusedPoints<T> p;
  LoadAt(p.ar, r0 + ia);
  LoadAt(p.ai, i0 + ia);
  LoadAt(p.br, r0 + ib);
  LoadAt(p.bi, i0 + ib);
  LoadAt(p.cr, r0 + ic);
  LoadAt(p.ci, i0 + ic);
  LoadAt(p.dr, r0 + id);
  LoadAt(p.di, i0 + id);
  FusedCore(p, w);
  StoreAt<T>(r0 + ia, p.ar);
  StoreAt<T>(i0 + ia, p.ai);
  StoreAt<T>(r0 + ib, p.br);
  StoreAt<T>(i0 + ib, p.bi);
  StoreAt<T>(r0 + ic, p.cr);
  StoreAt<T>(i0 + ic, p.ci);
  StoreAt<T>(r0 + id, p.dr);
  StoreAt<T>(i0 + id, p.di);
}

// Two radix-2 stages fused on the points a, b, c, d (offsets ia .. id of
// r0 and i0). T is double for one point, or a vector for as many
// neighbouring ones; the twiddles are read at the same offsets as T's lanes.
template <class T>
KVX_FFT_INLINE void FusedButterflies(double* __restrict r0, double* __restrict i0, int64_t ia,
                                     int64_t ib, int64_t ic, int64_t id, const double* t1r,
                                     const double* t1i, const double* tcr, const double* tci,
                                     const double* tdr, const double* tdi) {
  FusedTwiddles<T> w;
  LoadAt(w.w1r, t1r);
  LoadAt(w.w1i, t1i);
  LoadAt(w.wcr, tcr);
  LoadAt(w.wci, tci);
  LoadAt(w.wdr, tdr);
  LoadAt(w.wdi, tdi);
  FusedPointsInPlace(r0, i0, ia, ib, ic, id, w);
}

// The first two stages (lengths 2 and 4) of the eight neighbouring points
// at r0 and i0: two groups of four, each group's points a, b, c, d in a row,
// one group per lane. Their twiddles are the same in both groups.
KVX_FFT_INLINE void FusedFirstStages(double* __restrict r0, double* __restrict i0,
                             const FusedTwiddles<double>& w1) {
  using Lanes = long long __attribute__((vector_size(16)));
  constexpr Lanes kLow = {0, 2}, kHigh = {1, 3};
  const FusedTwiddles<Pair> w{Pair{w1.w1r, w1.w1r}, Pair{w1.w1i, w1.w1i},
                              Pair{w1.wcr, w1.wcr}, Pair{w1.wci, w1.wci},
                              Pair{w1.wdr, w1.wdr}, Pair{w1.wdi, w1.wdi}};
  // (x0, x1), (x2, x3), (x4, x5), (x6, x7) -> a = (x0, x4), b = (x1, x5),
  // c = (x2, x6), d = (x3, x7), and back.
  auto split = [&](const double* x, Pair* a, Pair* b, Pair* c, Pair* d) KVX_FFT_INLINE_LAMBDA {
    Pair v0, v1, v2, v3;
    LoadAt(v0, x);
    LoadAt(v1, x + 2);
    LoadAt(v2, x + 4);
    LoadAt(v3, x + 6);
    *a = __builtin_shuffle(v0, v2, kLow);
    *b = __builtin_shuffle(v0, v2, kHigh);
    *c = __builtin_shuffle(v1, v3, kLow);
    *d = __builtin_shuffle(v1, v3, kHigh);
  };
  auto join = [&](double* x, Pair a, Pair b, Pair c, Pair d) KVX_FFT_INLINE_LAMBDA {
    StoreAt<Pair>(x, __builtin_shuffle(a, b, kLow));
    StoreAt<Pair>(x + 2, __builtin_shuffle(c, d, kLow));
    StoreAt<Pair>(x + 4, __builtin_shuffle(a, b, kHigh));
    StoreAt<Pair>(x + 6, __builtin_shuffle(c, d, kHigh));
  };
  FusedPoints<Pair> p;
  split(r0, &p.ar, &p.br, &p.cr, &p.dr);
  split(i0, &p.ai, &p.bi, &p.ci, &p.di);
  FusedCore(p, w);
  join(r0, p.ar, p.br, p.cr, p.dr);
  join(i0, p.ai, p.bi, p.ci, p.di);
}

// The same on the 16 neighbouring points at r0 and i0: four groups of
// four, one group per lane of four.
KVX_FFT_INLINE void FusedFirstStagesFour(double* __restrict r0, double* __restrict i0,
                                         const FusedTwiddles<double>& w1) {
  using Lanes = long long __attribute__((vector_size(32)));
  // Lanes 0 and 2 of two vectors, and 1 and 3, in pairs; then the first and
  // the second halves of two vectors.
  constexpr Lanes kLow = {0, 4, 2, 6}, kHigh = {1, 5, 3, 7};
  constexpr Lanes kFirst = {0, 1, 4, 5}, kSecond = {2, 3, 6, 7};
  FusedTwiddles<Quad> w;
  SplatTwiddles(w, w1);
  // (x0 .. x3), .., (x12 .. x15) -> a = (x0, x4, x8, x12), b = (x1, ..),
  // c = (x2, ..), d = (x3, ..), and back: the same steps either way.
  auto transpose = [&](const Quad& v0, const Quad& v1, const Quad& v2, const Quad& v3, Quad* a,
                       Quad* b, Quad* c, Quad* d) KVX_FFT_INLINE_LAMBDA {
    const Quad t0 = __builtin_shuffle(v0, v1, kLow), t1 = __builtin_shuffle(v0, v1, kHigh);
    const Quad t2 = __builtin_shuffle(v2, v3, kLow), t3 = __builtin_shuffle(v2, v3, kHigh);
    *a = __builtin_shuffle(t0, t2, kFirst);
    *c = __builtin_shuffle(t0, t2, kSecond);
    *b = __builtin_shuffle(t1, t3, kFirst);
    *d = __builtin_shuffle(t1, t3, kSecond);
  };
  auto split = [&](const double* x, Quad* a, Quad* b, Quad* c, Quad* d) KVX_FFT_INLINE_LAMBDA {
    Quad v0, v1, v2, v3;
    LoadAt(v0, x);
    LoadAt(v1, x + 4);
    LoadAt(v2, x + 8);
    LoadAt(v3, x + 12);
    transpose(v0, v1, v2, v3, a, b, c, d);
  };
  auto join = [&](double* x, const Quad& a, const Quad& b, const Quad& c,
                  const Quad& d) KVX_FFT_INLINE_LAMBDA {
    Quad v0, v1, v2, v3;
    transpose(a, b, c, d, &v0, &v1, &v2, &v3);
    StoreAt<Quad>(x, v0);
    StoreAt<Quad>(x + 4, v1);
    StoreAt<Quad>(x + 8, v2);
    StoreAt<Quad>(x + 12, v3);
  };
  FusedPoints<Quad> p;
  split(r0, &p.ar, &p.br, &p.cr, &p.dr);
  split(i0, &p.ai, &p.bi, &p.ci, &p.di);
  FusedCore(p, w);
  join(r0, p.ar, p.br, p.cr, p.dr);
  join(i0, p.ai, p.bi, p.ci, p.di);
}

// The same on the 32 neighbouring points at r0 and i0: eight groups of
// four, one group per lane of eight.
KVX_FFT_INLINE void FusedFirstStagesEight(double* __restrict r0, double* __restrict i0,
                                          const FusedTwiddles<double>& w1) {
  using Lanes = long long __attribute__((vector_size(64)));
  // Points 0, 4, 8, 12, 1, 5, 9, 13 of two vectors and 2, 6, 10, 14, 3, 7,
  // 11, 15; then the first and the second halves of two vectors.
  constexpr Lanes kEven = {0, 4, 8, 12, 1, 5, 9, 13}, kOdd = {2, 6, 10, 14, 3, 7, 11, 15};
  constexpr Lanes kFirst = {0, 1, 2, 3, 8, 9, 10, 11}, kSecond = {4, 5, 6, 7, 12, 13, 14, 15};
  FusedTwiddles<Octet> w;
  SplatTwiddles(w, w1);
  // (x0 .. x7), .., (x24 .. x31) -> a = (x0, x4, .., x28), b = (x1, x5,
  // .., x29), c = (x2, ..), d = (x3, ..), and back.
  auto split = [&](const double* x, Octet* a, Octet* b, Octet* c, Octet* d) KVX_FFT_INLINE_LAMBDA {
    Octet v0, v1, v2, v3;
    LoadAt(v0, x);
    LoadAt(v1, x + 8);
    LoadAt(v2, x + 16);
    LoadAt(v3, x + 24);
    const Octet u0 = __builtin_shuffle(v0, v1, kEven), u1 = __builtin_shuffle(v0, v1, kOdd);
    const Octet u2 = __builtin_shuffle(v2, v3, kEven), u3 = __builtin_shuffle(v2, v3, kOdd);
    *a = __builtin_shuffle(u0, u2, kFirst);
    *b = __builtin_shuffle(u0, u2, kSecond);
    *c = __builtin_shuffle(u1, u3, kFirst);
    *d = __builtin_shuffle(u1, u3, kSecond);
  };
  auto join = [&](double* x, const Octet& a, const Octet& b, const Octet& c,
                  const Octet& d) KVX_FFT_INLINE_LAMBDA {
    const Octet u0 = __builtin_shuffle(a, b, kFirst), u2 = __builtin_shuffle(a, b, kSecond);
    const Octet u1 = __builtin_shuffle(c, d, kFirst), u3 = __builtin_shuffle(c, d, kSecond);
    StoreAt<Octet>(x, __builtin_shuffle(u0, u1, kEven));
    StoreAt<Octet>(x + 8, __builtin_shuffle(u0, u1, kOdd));
    StoreAt<Octet>(x + 16, __builtin_shuffle(u2, u3, kEven));
    StoreAt<Octet>(x + 24, __builtin_shuffle(u2, u3, kOdd));
  };
  FusedPoints<Octet> p;
  split(r0, &p.ar, &p.br, &p.cr, &p.dr);
  split(i0, &p.ai, &p.bi, &p.ci, &p.di);
  FusedCore(p, w);
  join(r0, p.ar, p.br, p.cr, p.dr);
  join(i0, p.ai, p.bi, p.ci, p.di);
}

// Points per block of the first stages of BlockedStages, and the most and
// fewest of its column stages: two passes from 2^16 to 2^20 points, timed
// by the rows "2^16 in two passes" and "2^20 in two passes" of
// bench/fft_interp.cpp (through the statement by "fft of 2^20 complex
// values"), the lengths beside them by "2^14" and "2^21 by blocks and
// columns".
constexpr int kBlockBits = 12;
constexpr int kMinColumnBits = 4;
constexpr int kMaxColumnBits = 8;

}  // namespace

bool TakesBlockedStages(int64_t n, int64_t m, int64_t in_stride, int64_t out_stride,
                        bool in_place, int64_t scratch_words, bool interleaved) {
  return IsPowerOfTwo(n) && m == n && in_stride == (interleaved ? 2 : 1) && out_stride == 1 &&
         n >= (int64_t{1} << (kBlockBits + kMinColumnBits)) &&
         n <= (int64_t{1} << (kBlockBits + kMaxColumnBits)) &&
         (!in_place || scratch_words >= 2 * n);
}

// The twiddles of each length L of a power-of-two table of length n (filled
// for a quarter turn) in rows of their own, in the room past the table's
// half turn (level_cos = cos_table + n / 2, likewise the sines): the
// lengths up to 2^kBlockBits whole, level_cos[L / 2 + j] = w(j n / L) for
// j < L / 2, and the longer ones up to n / 2 for their first quarter turn,
// level_cos[2^kBlockBits + L / 4 + j] for j < L / 4. Past the table's
// quarter turn w(k) is (-sin, -cos) of k - n / 4, as a table of a half turn
// holds it: (cos, -sin) of x + pi/2 is (-sin x, -cos x).
void FillLevels(const double* cos_table, const double* sin_table, int64_t n, double* level_cos,
                double* level_sin) {
  const int64_t quarter = n / 4;
  constexpr int64_t kSpan = int64_t{1} << kBlockBits;
  for (int64_t len = 2; len <= kSpan; len *= 2) {
    const int64_t step = n / len;
    for (int64_t j = 0; j < len / 2; ++j) {
      const int64_t k = j * step;
      level_cos[len / 2 + j] = k <= quarter ? cos_table[k] : sin_table[k - quarter];
      level_sin[len / 2 + j] = k <= quarter ? sin_table[k] : -cos_table[k - quarter];
    }
  }
  double* const long_cos = level_cos + kSpan;
  double* const long_sin = level_sin + kSpan;
  for (int64_t j = 0; j < n / 8; ++j) {
    long_cos[n / 8 + j] = cos_table[2 * j];
    long_sin[n / 8 + j] = sin_table[2 * j];
  }
  for (int64_t q = n / 16; q >= kSpan / 2; q /= 2) {  // q = L / 4
    for (int64_t j = 0; j < q; ++j) {
      long_cos[q + j] = long_cos[2 * q + 2 * j];
      long_sin[q + j] = long_sin[2 * q + 2 * j];
    }
  }
}

int64_t LevelWords(int64_t n) { return (int64_t{1} << kBlockBits) + n / 4; }

namespace {

// The rows of twiddles by length, and the sign their sines take (-1 for the
// inverse: exact negations).
struct Levels {
  const double* level_cos;
  const double* level_sin;
  const double* cos_table;
  const double* sin_table;
  int64_t n;
  double sign;
  // The whole row of a length up to 2^kBlockBits.
  const double* Cos(int64_t length) const { return level_cos + length / 2; }
  const double* Sin(int64_t length) const { return level_sin + length / 2; }
  // The twiddles j .. of a longer length, all on one side of its quarter
  // turn: where their (cos, -sin) lie, and true past the quarter turn,
  // where they are to be read as (-sin, -cos) of j - length / 4.
  bool Long(int64_t length, int64_t j, const double** c, const double** s) const {
    const int64_t q = length / 4;
    const bool turned = j >= q;
    const int64_t at = turned ? j - q : j;
    const int64_t row = length == n ? 0 : (int64_t{1} << kBlockBits) + q;
    *c = (length == n ? cos_table : level_cos) + row + at;
    *s = (length == n ? sin_table : level_sin) + row + at;
    return turned;
  }
};

// Two fused stages as FusedButterflies does them, their twiddles read from
// rows of the length of each stage and the sines given their sign. The
// second stage's twiddle of (b, d) lies a quarter turn from that of (a, c),
// and the table holds it as exactly that: (cos, -sin) of x + pi/2 is
// (-sin x, -cos x), so it is taken from wc by an exchange and a negation.
// With w1_turned, w1 is read from the twiddle a quarter turn before it.
template <class T>
KVX_FFT_INLINE void SignedFusedButterflies(double* __restrict r0, double* __restrict i0,
                                           int64_t ia, int64_t ib, int64_t ic, int64_t id,
                                           const double* t1r, const double* t1i, bool w1_turned,
                                           const double* tcr, const double* tci, const T& sign) {
  FusedTwiddles<T> w;
  LoadAt(w.w1r, t1r);
  LoadAt(w.w1i, t1i);
  if (w1_turned) {
    const T c = w.w1r;
    w.w1r = w.w1i;
    w.w1i = -c;
  }
  LoadAt(w.wcr, tcr);
  LoadAt(w.wci, tci);
  w.wdr = w.wci;
  w.wdi = -w.wcr;
  w.w1i *= sign;
  w.wci *= sign;
  w.wdi *= sign;
  FusedPointsInPlace(r0, i0, ia, ib, ic, id, w);
}

// One stage of length `length` alone on the pairs (x, x + half) of
// neighbouring points, kV at a time, twiddles from the length's row.
template <class T>
KVX_FFT_INLINE void SignedButterflies(const double* xr, const double* xi, const double* yr,
                                      const double* yi, const double* wr_row,
                                      const double* wi_row, bool turned, const T& sign,
                                      double* out_xr, double* out_xi,
                                      double* out_yr, double* out_yi) {
  T wr, wi, ar, ai, br, bi;
  LoadAt(wr, wr_row);
  LoadAt(wi, wi_row);
  if (turned) {
    const T c = wr;
    wr = wi;
    wi = -c;
  }
  wi *= sign;
  LoadAt(ar, xr);
  LoadAt(ai, xi);
  LoadAt(br, yr);
  LoadAt(bi, yi);
  Butterfly(wr, wi, ar, ai, br, bi);
  StoreAt<T>(out_xr, ar);
  StoreAt<T>(out_xi, ai);
  StoreAt<T>(out_yr, br);
  StoreAt<T>(out_yi, bi);
}

// The same in place.
template <class T>
KVX_FFT_INLINE void SignedButterflies(double* __restrict xr, double* __restrict xi,
                                      double* __restrict yr, double* __restrict yi,
                                      const double* wr_row, const double* wi_row, bool turned,
                                      const T& sign) {
  SignedButterflies<T>(xr, xi, yr, yi, wr_row, wi_row, turned, sign, xr, xi, yr, yi);
}

// The stages of lengths 2 .. size (a power of two, at least 8) on the
// neighbouring points at r0 and i0, bit-reversed already, two at a time in
// registers: the first two as FusedFirstStages does them, then each pair on
// vectors of up to kLanes points, the odd last stage alone. The stages up
// to kLowPoints run part by part, each part staying in the first-level
// cache for all of them; the rows "2^16 in two passes" and "2^20 in two
// passes" of bench/fft_interp.cpp time them.
constexpr int64_t kLowPoints = 1024;

template <int kLanes>
KVX_FFT_INLINE void BlockStages(double* __restrict r0, double* __restrict i0, int64_t size,
                                const Levels& lv) {
  using V = typename LaneVector<kLanes>::type;
  const FusedTwiddles<double> first{lv.Cos(2)[0],        lv.sign * lv.Sin(2)[0],
                                    lv.Cos(4)[0],        lv.sign * lv.Sin(4)[0],
                                    lv.Cos(4)[1],        lv.sign * lv.Sin(4)[1]};
  // Stages len and 2 len on the points from .. to, U's lanes at a time.
  auto pairs = [&]<class U>(const U& sign, int64_t len, int64_t from,
                            int64_t to) KVX_FFT_INLINE_LAMBDA {
    constexpr int64_t kU = sizeof(U) / sizeof(double);
    const int64_t q = len / 2;
    const double *t1r = lv.Cos(len), *t1i = lv.Sin(len);
    const double *tr = lv.Cos(2 * len), *ti = lv.Sin(2 * len);
    for (int64_t b = from; b < to; b += 2 * len) {
      for (int64_t j = 0; j < q; j += kU) {
        SignedFusedButterflies<U>(r0 + b, i0 + b, j, j + q, j + len, j + len + q, t1r + j,
                                  t1i + j, false, tr + j, ti + j, sign);
      }
    }
  };
  auto pair = [&](int64_t len, int64_t from, int64_t to) KVX_FFT_INLINE_LAMBDA {
    if (len / 2 >= kLanes) {
      V sign;
      Splat(sign, lv.sign);
      pairs(sign, len, from, to);
    } else if constexpr (kLanes >= 4) {
      Quad sign;
      Splat(sign, lv.sign);
      pairs(sign, len, from, to);
    } else {
      Pair sign;
      Splat(sign, lv.sign);
      pairs(sign, len, from, to);
    }
  };
  const int64_t low = size < kLowPoints ? size : kLowPoints;
  int64_t len = 8;
  while (2 * len <= low) len *= 4;  // the first pair past the parts' stages
  for (int64_t from = 0; from < size; from += low) {
    int64_t block = from;
    if constexpr (kLanes >= 8) {
      for (; block + 32 <= from + low; block += 32)
        FusedFirstStagesEight(r0 + block, i0 + block, first);
    }
    if constexpr (kLanes >= 4) {
      for (; block + 16 <= from + low; block += 16)
        FusedFirstStagesFour(r0 + block, i0 + block, first);
    }
    for (; block < from + low; block += 8) FusedFirstStages(r0 + block, i0 + block, first);
    for (int64_t l = 8; l < len; l *= 4) pair(l, from, from + low);
  }
  for (; 2 * len <= size; len *= 4) pair(len, 0, size);
  if (len <= size) {
    V sign;
    Splat(sign, lv.sign);
    const int64_t half = len / 2;
    const double *wr = lv.Cos(len), *wi = lv.Sin(len);
    for (int64_t b = 0; b < size; b += len) {
      for (int64_t j = 0; j < half; j += kLanes) {
        SignedButterflies<V>(r0 + b + j, i0 + b + j, r0 + b + j + half, i0 + b + j + half,
                             wr + j, wi + j, false, sign);
      }
    }
  }
}

// Eight rows of eight points read across: col[i] lane t = row[t] lane i,
// times scale (moves, then the one product each point takes).
KVX_FFT_INLINE void TransposeEight(const Octet (&row)[8], double scale, Octet (&col)[8]) {
  using Lanes = long long __attribute__((vector_size(64)));
  // Lanes 2k of two vectors, then 2k + 1; pairs 0, 2 of two vectors, then
  // 1, 3; the first halves of two vectors, then the second halves.
  constexpr Lanes kEven = {0, 8, 2, 10, 4, 12, 6, 14}, kOdd = {1, 9, 3, 11, 5, 13, 7, 15};
  constexpr Lanes kLowPairs = {0, 1, 8, 9, 4, 5, 12, 13}, kHighPairs = {2, 3, 10, 11, 6, 7, 14, 15};
  constexpr Lanes kFirst = {0, 1, 2, 3, 8, 9, 10, 11}, kSecond = {4, 5, 6, 7, 12, 13, 14, 15};
  Octet t[8], u[8];
  for (int k = 0; k < 4; ++k) {
    t[2 * k] = __builtin_shuffle(row[2 * k], row[2 * k + 1], kEven);     // lanes 0, 2, 4, 6
    t[2 * k + 1] = __builtin_shuffle(row[2 * k], row[2 * k + 1], kOdd);  // lanes 1, 3, 5, 7
  }
  // u[4 h + 2 q + o]: rows 4 h .. 4 h + 3 at lanes o + 2 (q) and o + 2 (q) + 4.
  for (int h = 0; h < 2; ++h) {
    for (int o = 0; o < 2; ++o) {
      u[4 * h + o] = __builtin_shuffle(t[4 * h + o], t[4 * h + 2 + o], kLowPairs);
      u[4 * h + 2 + o] = __builtin_shuffle(t[4 * h + o], t[4 * h + 2 + o], kHighPairs);
    }
  }
  Octet sc;
  Splat(sc, scale);
  // u[2 q + o] holds lanes o + 2 q and o + 2 q + 4 of rows 0 .. 3, u[4 + ..] of rows 4 .. 7.
  for (int q = 0; q < 2; ++q) {
    for (int o = 0; o < 2; ++o) {
      col[o + 2 * q] = __builtin_shuffle(u[2 * q + o], u[4 + 2 * q + o], kFirst) * sc;
      col[o + 2 * q + 4] = __builtin_shuffle(u[2 * q + o], u[4 + 2 * q + o], kSecond) * sc;
    }
  }
}

// The bit reversal of int64_t x over `width` bits.
inline int64_t ReverseBits(int64_t x, int width) {
  int64_t r = 0;
  for (int b = 0; b < width; ++b) r |= ((x >> b) & 1) << (width - 1 - b);
  return r;
}

// The power-of-two transform of n = 2^(a + b) points at unit strides in two
// passes over the data: the first a stages on blocks of 2^a points in the
// cache, the last b on columns across the blocks. Input j = r + 2^b k
// (r < 2^b, k < 2^a) goes to bitreverse(j) = rev_b(r) 2^a + rev_a(k), so
// that the block of output rev_b(r) is the inputs of residue r, bit-reversed
// by rev_a. The blocks of eight neighbouring residues are placed together,
// from whole cache lines of the input, and go through their stages while in
// the cache; between the passes the block of residue r lies at r 2^a of
// mid_re and mid_im (the output, or other room when the input is the
// output), neighbouring in memory as they are in time. The last b stages
// then take kColumns neighbouring columns of all 2^b blocks at a time (runs
// of whole cache lines of each) through a buffer, and write them to the
// output, block rev_b(r) in its place. All the blocks' columns are read
// before any is written, so mid may be the output. The buffer (bre, bim)
// holds kColumns 2^b points. Interleaved input (im_in = re_in + 1, points
// two apart) is gathered from its lines once for both parts. It, and the distances the lines are asked for
// ahead, are timed by the rows "2^16 in two passes" and "2^20 in two
// passes" of bench/fft_interp.cpp.
constexpr int64_t kColumns = 64;
// Steps of the first pass's gather, and rows of the columns' reads, between
// the request of a line and its read.
constexpr int64_t kGatherAhead = 16;
constexpr int64_t kRowsAhead = 4;
// Rows of the columns' buffer that the first two pairs of their stages
// (h = 1 and 4) meet together: the fewest rows there are.
constexpr int64_t kSlabRows = 16;
static_assert(kSlabRows == (1 << kMinColumnBits));
// Residues whose blocks the first pass fills together (at most the fewest
// rows, 2^kMinColumnBits): runs of 16 neighbouring points of the input,
// half as many passes over it as runs of eight.
constexpr int kGroup = 16;
static_assert(kGroup <= (1 << kMinColumnBits) && kGroup % 8 == 0);

template <int kLanes>
KVX_FFT_INLINE void BlockedStages(const double* re_in, const double* im_in, bool interleaved,
                                  double* mid_re, double* mid_im, double* re_out,
                                  double* im_out, double* bre, double* bim, int bits,
                                  double scale, const Levels& lv) {
  using V = typename LaneVector<kLanes>::type;
  constexpr int kA = kBlockBits;
  const int b = bits - kA;
  const int64_t span = int64_t{1} << kA;  // points per block
  const int64_t rows = int64_t{1} << b;   // blocks
  constexpr int64_t kQuarter = span / 8;  // k = h kQuarter + kp, h < 8
  // rev_a(h kQuarter + kp) = 8 rev_(a-3)(kp) + rev_3(h).
  static constexpr int kRev3[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (int64_t g = 0; g < rows; g += kGroup) {
    double* block_re[kGroup];
    double* block_im[kGroup];
    for (int i = 0; i < kGroup; ++i) {
      block_re[i] = mid_re + (g + i) * span;
      block_im[i] = mid_im + (g + i) * span;
    }
    // Each step reads the runs of the group's residues at eight places of
    // the input and writes eight points to each of the group's blocks, both
    // parts at once. The runs lie rows points apart, too far for the
    // processor to fetch them ahead by itself: those of kGatherAhead steps
    // on are asked for now.
    for (int64_t kp = 0; kp < kQuarter; ++kp) {
      const int64_t at = 8 * ReverseBits(kp, kA - 3);
      auto fetch_ahead = [&](const double* p, int words) KVX_FFT_INLINE_LAMBDA {
        if (kp + kGatherAhead < kQuarter) {
          for (int w = 0; w < words; w += 8) __builtin_prefetch(p + w);
        }
      };
      if (interleaved) {
        // The runs hold both parts, 2 kGroup doubles each.
        double tile[8][2 * kGroup];
        for (int t = 0; t < 8; ++t) {
          const double* p = re_in + 2 * (g + rows * (kRev3[t] * kQuarter + kp));
          fetch_ahead(p + 2 * rows * kGatherAhead, 2 * kGroup);
          std::memcpy(tile[t], p, sizeof tile[t]);
        }
        for (int i = 0; i < kGroup; ++i) {
          double re[8], im[8];
          for (int t = 0; t < 8; ++t) {
            re[t] = tile[t][2 * i] * scale;
            im[t] = tile[t][2 * i + 1] * scale;
          }
          std::memcpy(block_re[i] + at, re, sizeof re);
          std::memcpy(block_im[i] + at, im, sizeof im);
        }
        continue;
      }
      for (int part = 0; part < 2; ++part) {
        const double* const in = part == 0 ? re_in : im_in;
        double* const* const blocks = part == 0 ? block_re : block_im;
        const double* line[8];
        for (int t = 0; t < 8; ++t) {
          line[t] = in + g + rows * (kRev3[t] * kQuarter + kp);
          fetch_ahead(line[t] + rows * kGatherAhead, kGroup);
        }
        for (int half = 0; half < kGroup; half += 8) {
          if constexpr (kLanes >= 8) {
            Octet row[8], col[8];
            for (int t = 0; t < 8; ++t) LoadAt(row[t], line[t] + half);
            TransposeEight(row, scale, col);
            for (int i = 0; i < 8; ++i) StoreAt(blocks[half + i] + at, col[i]);
          } else {
            double tile[8][8];
            for (int t = 0; t < 8; ++t) std::memcpy(tile[t], line[t] + half, sizeof tile[t]);
            for (int i = 0; i < 8; ++i) {
              double across[8];
              for (int t = 0; t < 8; ++t) across[t] = tile[t][i] * scale;
              std::memcpy(blocks[half + i] + at, across, sizeof across);
            }
          }
        }
      }
    }
    for (int i = 0; i < kGroup; ++i) BlockStages<kLanes>(block_re[i], block_im[i], span, lv);
  }
  // The columns: row p of the buffer holds points c0 .. c0 + kColumns - 1
  // of block p; rows k0 + d, + h, + 2 h, + 3 h of every 4 h rows go through
  // the stages of lengths 2 h span and 4 h span together.
  V sign;
  Splat(sign, lv.sign);
  int64_t row_at[int64_t{1} << kMaxColumnBits];  // where block p lies
  for (int64_t p = 0; p < rows; ++p) row_at[p] = ReverseBits(p, b) * span;
  // Stages h span and 2 h span of the buffer's rows k_from .. k_to - 1
  // (whole blocks of 4 h rows), the columns from c0.
  auto pair_rows = [&](int64_t c0, int64_t h, int64_t k_from,
                       int64_t k_to) KVX_FFT_INLINE_LAMBDA {
    const int64_t l1 = 2 * h * span, l2 = 4 * h * span;
    for (int64_t d = 0; d < h; ++d) {
      const double *t1r, *t1i, *tcr, *tci;
      const bool turned = lv.Long(l1, c0 + d * span, &t1r, &t1i);
      (void)lv.Long(l2, c0 + d * span, &tcr, &tci);  // before its quarter turn
      for (int64_t k0 = k_from; k0 < k_to; k0 += 4 * h) {
        double* r0 = bre + (k0 + d) * kColumns;
        double* i0 = bim + (k0 + d) * kColumns;
        for (int64_t c = 0; c < kColumns; c += kLanes) {
          SignedFusedButterflies<V>(r0, i0, c, c + h * kColumns, c + 2 * h * kColumns,
                                    c + 3 * h * kColumns, t1r + c, t1i + c, turned, tcr + c,
                                    tci + c, sign);
        }
      }
    }
  };
  for (int64_t c0 = 0; c0 < span; c0 += kColumns) {
    // The rows lie a block apart, each run of them a stream of its own, more
    // than the processor follows: the run kRowsAhead rows on is asked for
    // with each one read. The first two pairs of stages meet kSlabRows
    // neighbouring rows only, which go through them as soon as they are
    // read, while in the first-level cache.
    for (int64_t p = 0; p < rows; ++p) {
      if (p + kRowsAhead < rows) {
        for (int64_t c = 0; c < kColumns; c += 8) {
          __builtin_prefetch(mid_re + row_at[p + kRowsAhead] + c0 + c);
          __builtin_prefetch(mid_im + row_at[p + kRowsAhead] + c0 + c);
        }
      }
      std::memcpy(bre + p * kColumns, mid_re + row_at[p] + c0, sizeof(double) * kColumns);
      std::memcpy(bim + p * kColumns, mid_im + row_at[p] + c0, sizeof(double) * kColumns);
      if ((p + 1) % kSlabRows == 0) {
        pair_rows(c0, 1, p + 1 - kSlabRows, p + 1);
        pair_rows(c0, 4, p + 1 - kSlabRows, p + 1);
      }
    }
    int64_t h = 16;
    for (; 4 * h <= rows; h *= 4) pair_rows(c0, h, 0, rows);
    if (h < rows) {
      // The last stage alone, from the buffer's rows d and d + h to the
      // output's.
      const int64_t len = 2 * h * span;
      for (int64_t d = 0; d < h; ++d) {
        const double *wr, *wi;
        const bool turned = lv.Long(len, c0 + d * span, &wr, &wi);
        for (int64_t c = 0; c < kColumns; c += kLanes) {
          SignedButterflies<V>(bre + d * kColumns + c, bim + d * kColumns + c,
                               bre + (d + h) * kColumns + c, bim + (d + h) * kColumns + c,
                               wr + c, wi + c, turned, sign, re_out + d * span + c0 + c,
                               im_out + d * span + c0 + c, re_out + (d + h) * span + c0 + c,
                               im_out + (d + h) * span + c0 + c);
        }
      }
      continue;
    }
    for (int64_t p = 0; p < rows; ++p) {
      std::memcpy(re_out + p * span + c0, bre + p * kColumns, sizeof(double) * kColumns);
      std::memcpy(im_out + p * span + c0, bim + p * kColumns, sizeof(double) * kColumns);
    }
  }
}

// The radix-2 kernel; with a table of the length-tn twiddles exp(-2 pi i j/tn)
// (tn a multiple of n) the butterflies run block by block, else each
// twiddle comes from cos and sin of its own angle. kUnitStride fixes the
// output stride at 1, so that the compiler can keep neighbouring points'
// butterflies in vector registers, of up to kLanes lanes.
template <bool kUnitStride, int kLanes>
KVX_FFT_INLINE void Radix2Stages(const double* re_in, const double* im_in, int64_t m,
                                 int64_t in_stride, double* re_out, double* im_out, int64_t n,
                                 int64_t any_out_stride, bool inverse,
                                 const Radix2Tables& tables) {
  const int64_t out_stride = kUnitStride ? 1 : any_out_stride;
  const double* cos_table = tables.cos_table;
  const double* sin_table = tables.sin_table;
  int64_t table_n = tables.table_n;
  double* const spare_cos = tables.spare_cos;
  double* const spare_sin = tables.spare_sin;
  const int64_t spare_words = tables.spare_words;
  // Points per chunk of the first stages; the stages of a chunk read the
  // twiddles of its length only (timed by the row "2^14" of
  // bench/fft_interp.cpp), and points per block of the next stages (timed
  // by "2^21 by blocks and columns").
  constexpr int64_t kCacheBlock = 4096;
  constexpr int64_t kOuterBlock = 32768;
  const double scale = inverse ? 1.0 / double(n) : 1.0;
  // Input j goes to output bitreverse(j), the first m inputs scaled and the
  // rest zeros.
  auto place = [&](int64_t j, int64_t i) KVX_FFT_INLINE_LAMBDA {
    re_out[i * out_stride] = j < m ? re_in[j * in_stride] * scale : 0;
    im_out[i * out_stride] = j < m ? im_in[j * in_stride] * scale : 0;
  };
  // In place (the output is the input, all n points given), the placement
  // exchanges the points i and bitreverse(i): the same values land in the
  // same places, with no second array to fill.
  const bool in_place = re_out == re_in;
  int bits = 0;
  while ((int64_t{1} << bits) < n) ++bits;
  if constexpr (kUnitStride) {
    // The whole table's length, with room for the rows of each length: the
    // stages in blocks and columns, from the input's lines. The columns'
    // buffer lies past the rows (n / 4 - 2^kBlockBits words are left there,
    // at least the n / 64 it takes).
    const bool interleaved = in_stride == 2 && im_in == re_in + 1;
    if (cos_table != nullptr && table_n == n && spare_words >= n / 2 - 1 &&
        TakesBlockedStages(n, m, in_stride, 1, in_place, tables.scratch_words, interleaved)) {
      // The rows by length lie in the spare room unless kept already; the
      // buffer goes past the room they would take.
      double* const room_cos = spare_cos - 1;
      double* const room_sin = spare_sin - 1;
      if (tables.level_cos == nullptr) FillLevels(cos_table, sin_table, n, room_cos, room_sin);
      const Levels lv{tables.level_cos != nullptr ? tables.level_cos : room_cos,
                      tables.level_sin != nullptr ? tables.level_sin : room_sin,
                      cos_table,
                      sin_table,
                      n,
                      inverse ? -1.0 : 1.0};
      double* const mid_re = in_place ? tables.scratch : re_out;
      double* const mid_im = in_place ? tables.scratch + n : im_out;
      BlockedStages<kLanes>(re_in, im_in, interleaved, mid_re, mid_im, re_out, im_out,
                            room_cos + LevelWords(n), room_sin + LevelWords(n), bits, scale, lv);
      return;
    }
  }
  // The placement's tiles, from 2^8 points: timed by the rows "2^10" and
  // "2^14" of bench/fft_interp.cpp.
  constexpr int kTileBits = 4;
  if (bits >= 2 * kTileBits) {
    // In tiles of 2^4 x 2^4 points: j = (h, middle, l) in high, middle and
    // low bits goes to (rev l, rev middle, rev h). A tile's 16 input runs of
    // 16 neighbouring points are read whole into a small buffer, then its 16
    // output runs are written whole from it, one array at a time: the runs
    // lie a power of two apart and share the cache's sets, so no line is
    // left waiting for more of its points.
    constexpr int64_t kTile = int64_t{1} << kTileBits;
    auto reverse = [](int64_t x, int width) {
      int64_t r = 0;
      for (int b = 0; b < width; ++b) r |= ((x >> b) & 1) << (width - 1 - b);
      return r;
    };
    int64_t rev_tile[kTile];
    for (int64_t t = 0; t < kTile; ++t) rev_tile[t] = reverse(t, kTileBits);
    const int middle_bits = bits - 2 * kTileBits;
    const int high_shift = bits - kTileBits;
    double tile[kTile][kTile], other[kTile][kTile];
    // tile[rev h][l] = in(h, mid, l), so that each output run reads a row.
    auto load_tile = [&](const double* in, int64_t mid,
                         double (*t)[kTile]) KVX_FFT_INLINE_LAMBDA {
      for (int64_t h = 0; h < kTile; ++h) {
        const int64_t j0 = (h << high_shift) | (mid << kTileBits);
        double* row = t[rev_tile[h]];
        if (j0 + kTile <= m) {
          const double* src = in + j0 * in_stride;
          for (int64_t l = 0; l < kTile; ++l) row[l] = src[l * in_stride] * scale;
        } else {
          for (int64_t l = 0; l < kTile; ++l)
            row[l] = j0 + l < m ? in[(j0 + l) * in_stride] * scale : 0;
        }
      }
    };
    // Output (rev l, rev mid, r) takes tile[r][l] for r < 16.
    auto store_tile = [&](double* out, int64_t rev_mid,
                          const double (*t)[kTile]) KVX_FFT_INLINE_LAMBDA {
      for (int64_t l = 0; l < kTile; ++l) {
        double* dst = out + ((rev_tile[l] << high_shift) | (rev_mid << kTileBits)) * out_stride;
        for (int64_t r = 0; r < kTile; ++r) dst[r * out_stride] = t[r][l];
      }
    };
    // The points of tile mid go to those of tile rev mid and back: in place,
    // both are read before either is written.
    auto place_tiles = [&](const double* in, double* out) KVX_FFT_INLINE_LAMBDA {
      for (int64_t mid = 0; mid < (int64_t{1} << middle_bits); ++mid) {
        const int64_t rev_mid = reverse(mid, middle_bits);
        if (in_place && rev_mid < mid) continue;  // exchanged with tile rev_mid
        load_tile(in, mid, tile);
        if (in_place && rev_mid != mid) {
          load_tile(in, rev_mid, other);
          store_tile(out, mid, other);
        }
        store_tile(out, rev_mid, tile);
      }
    };
    place_tiles(re_in, re_out);
    place_tiles(im_in, im_out);
  } else {
    for (int64_t i = 0, r = 0; i < n; ++i) {
      if (!in_place) {
        place(r, i);
      } else if (i <= r) {
        for (double* a : {re_out, im_out}) {
          const double x = a[i * out_stride], y = a[r * out_stride];
          a[i * out_stride] = y * scale;
          a[r * out_stride] = x * scale;
        }
      }
      // r = the bit reversal of i + 1 over log2(n) bits.
      int64_t bit = n >> 1;
      for (; bit > 0 && (r & bit) != 0; bit >>= 1) r ^= bit;
      r |= bit;
    }
  }
  auto butterfly = [&](int64_t i, int64_t half, double wr, double wi) KVX_FFT_INLINE_LAMBDA {
    double* ar = re_out + i * out_stride;
    double* ai = im_out + i * out_stride;
    double* br = re_out + (i + half) * out_stride;
    double* bi = im_out + (i + half) * out_stride;
    const double tr = wr * *br - wi * *bi, ti = wr * *bi + wi * *br;
    *br = *ar - tr;
    *bi = *ai - ti;
    *ar += tr;
    *ai += ti;
  };
  // Twiddles are never built by recurrence: that loses about log2(n)
  // digits' worth of accuracy at large n.
  // With a table, the stages up to kCacheBlock points run chunk by chunk,
  // so that each chunk stays in the cache for all of them.
  auto stage = [&](int64_t len, int64_t from, int64_t to) KVX_FFT_INLINE_LAMBDA {
    const int64_t half = len / 2;
    const int64_t step = table_n / len;
    for (int64_t block = from; block < to; block += len) {
      for (int64_t j = 0; j < half; ++j) {
        const double wi = inverse ? -sin_table[j * step] : sin_table[j * step];
        butterfly(block + j, half, cos_table[j * step], wi);
      }
    }
  };
  // Stages len and 2 len in one pass over the data: each group of four
  // points goes through its two butterflies of the first stage and its two
  // of the second while in registers. Every point sees the same operations
  // on the same values as in two passes, so the results are the same.
  auto stage_pair = [&](int64_t len, int64_t from, int64_t to) KVX_FFT_INLINE_LAMBDA {
    const int64_t q = len / 2;
    const int64_t step1 = table_n / len, step2 = step1 / 2;
    // The points j of every block in runs of kRun, so that the blocks far
    // apart use whole cache lines and the run's twiddles stay in the cache
    // (timed by the rows "2^10" and "2^14" of bench/fft_interp.cpp).
    constexpr int64_t kRun = 16;
    // The run's twiddles, gathered from the table once for all its blocks
    // into neighbouring places (the inverse's sines negated, exactly).
    double t1r[kRun], t1i[kRun], tcr[kRun], tci[kRun], tdr[kRun], tdi[kRun];
    const double sign = inverse ? -1.0 : 1.0;
    for (int64_t j0 = 0; j0 < q; j0 += kRun) {
      const int64_t run = q - j0 < kRun ? q - j0 : kRun;
      for (int64_t k = 0; k < run; ++k) {
        const int64_t j = j0 + k;
        t1r[k] = cos_table[j * step1];
        t1i[k] = sign * sin_table[j * step1];
        tcr[k] = cos_table[j * step2];
        tci[k] = sign * sin_table[j * step2];
        tdr[k] = cos_table[(j + q) * step2];
        tdi[k] = sign * sin_table[(j + q) * step2];
      }
      int64_t block = from;
      if constexpr (kUnitStride) {
        // The first two stages: two groups of four points at a time.
        if (len == 2) {
          const FusedTwiddles<double> w{t1r[0], t1i[0], tcr[0], tci[0], tdr[0], tdi[0]};
          if constexpr (kLanes >= 8) {
            for (; block + 32 <= to; block += 32)
              FusedFirstStagesEight(re_out + block, im_out + block, w);
          }
          if constexpr (kLanes >= 4) {
            for (; block + 16 <= to; block += 16)
              FusedFirstStagesFour(re_out + block, im_out + block, w);
          }
          for (; block + 8 <= to; block += 8) FusedFirstStages(re_out + block, im_out + block, w);
        }
      }
      for (; block < to; block += 2 * len) {
        double* __restrict r0 = re_out + (block + j0) * out_stride;
        double* __restrict i0 = im_out + (block + j0) * out_stride;
        int64_t j = 0;
        if constexpr (kUnitStride) {
          // Neighbouring points kLanes, then four and two at a time, lane by
          // lane the same operations as one at a time.
          if constexpr (kLanes >= 8) {
            for (; j + 8 <= run; j += 8) {
              FusedButterflies<Octet>(r0, i0, j, j + q, j + len, j + len + q, t1r + j, t1i + j,
                                      tcr + j, tci + j, tdr + j, tdi + j);
            }
          }
          if constexpr (kLanes >= 4) {
            for (; j + 4 <= run; j += 4) {
              FusedButterflies<Quad>(r0, i0, j, j + q, j + len, j + len + q, t1r + j, t1i + j,
                                     tcr + j, tci + j, tdr + j, tdi + j);
            }
          }
          for (; j + 2 <= run; j += 2) {
            FusedButterflies<Pair>(r0, i0, j, j + q, j + len, j + len + q, t1r + j, t1i + j,
                                   tcr + j, tci + j, tdr + j, tdi + j);
          }
        }
        for (; j < run; ++j) {
          FusedButterflies<double>(r0, i0, j * out_stride, (j + q) * out_stride,
                                   (j + len) * out_stride, (j + len + q) * out_stride, t1r + j,
                                   t1i + j, tcr + j, tci + j, tdr + j, tdi + j);
        }
      }
    }
  };
  // The stages from len up to `last`, two at a time, the odd one alone.
  auto stages = [&](int64_t len, int64_t last, int64_t from, int64_t to) KVX_FFT_INLINE_LAMBDA {
    for (; 2 * len <= last; len *= 4) stage_pair(len, from, to);
    if (len <= last) stage(len, from, to);
  };
  // The stages of lengths 2 span .. n: the points j + k span (k < n / span)
  // meet only one another there, so each such column goes through all of
  // them at once in a small buffer, kColumnPoints / rows neighbouring
  // columns at a time (runs of whole cache lines, and inner loops long
  // enough for vectors), instead of one pass over the data per stage.
  auto column_stages = [&](int64_t span) KVX_FFT_INLINE_LAMBDA {
    using V = typename LaneVector<kLanes>::type;
    constexpr int64_t kV = kLanes;
    const int64_t rows = n / span;
    const int64_t columns = kColumnPoints / rows;  // a multiple of kV
    double bre[kColumnPoints];
    double bim[kColumnPoints];
    // The twiddles of one row of butterflies for each column, gathered from
    // the table into neighbouring places (the inverse's sines negated,
    // exactly): w1 of the first stage of a pair, wc and wd of its second.
    double w[6][kColumnPoints / 2];
    const double sign = inverse ? -1.0 : 1.0;
    auto gather = [&](double* wr, double* wi, int64_t p0, int64_t step) KVX_FFT_INLINE_LAMBDA {
      for (int64_t c = 0; c < columns; ++c) {
        wr[c] = cos_table[(p0 + c) * step];
        wi[c] = sign * sin_table[(p0 + c) * step];
      }
    };
    for (int64_t j0 = 0; j0 < span; j0 += columns) {
      for (int64_t k = 0; k < rows; ++k) {
        const int64_t at = (j0 + k * span) * out_stride;
        for (int64_t c = 0; c < columns; ++c) {
          bre[k * columns + c] = re_out[at + c * out_stride];
          bim[k * columns + c] = im_out[at + c * out_stride];
        }
      }
      // Row k0 + d of a block of 2 h rows holds the points j0 + c + d span
      // of its transform of length 2 h span. Two stages (h and 2 h) at a
      // time go through rows k0 + d, + h, + 2 h and + 3 h of each block of
      // 4 h rows while in registers, as the fused stages do.
      int64_t h = 1;
      for (; 4 * h <= rows; h *= 4) {
        const int64_t step1 = table_n / (2 * h * span), step2 = step1 / 2;
        for (int64_t d = 0; d < h; ++d) {
          gather(w[0], w[1], j0 + d * span, step1);
          gather(w[2], w[3], j0 + d * span, step2);
          gather(w[4], w[5], j0 + (d + h) * span, step2);
          for (int64_t k0 = 0; k0 < rows; k0 += 4 * h) {
            double* __restrict r0 = bre + (k0 + d) * columns;
            double* __restrict i0 = bim + (k0 + d) * columns;
            const int64_t rb = h * columns, rc = 2 * h * columns, rd = 3 * h * columns;
            for (int64_t c = 0; c < columns; c += kV) {
              FusedButterflies<V>(r0, i0, c, c + rb, c + rc, c + rd, w[0] + c, w[1] + c,
                                  w[2] + c, w[3] + c, w[4] + c, w[5] + c);
            }
          }
        }
      }
      if (h < rows) {  // the last stage alone
        const int64_t step = table_n / (2 * h * span);
        for (int64_t d = 0; d < h; ++d) {
          gather(w[0], w[1], j0 + d * span, step);
          double* __restrict ar = bre + d * columns;
          double* __restrict ai = bim + d * columns;
          double* __restrict br = bre + (d + h) * columns;
          double* __restrict bi = bim + (d + h) * columns;
          for (int64_t c = 0; c < columns; c += kV) {
            V wr, wi, xr, xi, yr, yi;
            LoadAt(wr, w[0] + c);
            LoadAt(wi, w[1] + c);
            LoadAt(xr, ar + c);
            LoadAt(xi, ai + c);
            LoadAt(yr, br + c);
            LoadAt(yi, bi + c);
            Butterfly(wr, wi, xr, xi, yr, yi);
            StoreAt<V>(ar + c, xr);
            StoreAt<V>(ai + c, xi);
            StoreAt<V>(br + c, yr);
            StoreAt<V>(bi + c, yi);
          }
        }
      }
      for (int64_t k = 0; k < rows; ++k) {
        const int64_t at = (j0 + k * span) * out_stride;
        for (int64_t c = 0; c < columns; ++c) {
          re_out[at + c * out_stride] = bre[k * columns + c];
          im_out[at + c * out_stride] = bim[k * columns + c];
        }
      }
    }
  };
  int64_t len = 2;
  if (cos_table != nullptr) {
    const int64_t chunk = n < kCacheBlock ? n : kCacheBlock;
    // The chunk's stages use the twiddles of length `chunk` only: copied
    // from the table into a small one of their own, they stay in the cache
    // instead of lying a step of table_n / chunk apart.
    double chunk_cos[kCacheBlock / 2], chunk_sin[kCacheBlock / 2];
    const int64_t chunk_step = table_n / chunk;
    for (int64_t j = 0; j < chunk / 2; ++j) {
      chunk_cos[j] = cos_table[j * chunk_step];
      chunk_sin[j] = sin_table[j * chunk_step];
    }
    const double* const full_cos = cos_table;
    const double* const full_sin = sin_table;
    const int64_t full_n = table_n;
    auto use_table = [&](const double* c, const double* s, int64_t length) KVX_FFT_INLINE_LAMBDA {
      cos_table = c;
      sin_table = s;
      table_n = length;
    };
    // The next stages up to kOuterBlock points run block by block too, with
    // the block length's twiddles copied into the spare room: each block goes
    // through its chunks' stages and then its own while it stays in the
    // second-level cache; the passes over the whole array are left to the
    // last stages.
    if (2 * kOuterBlock <= n && kOuterBlock / 2 <= spare_words) {
      const int64_t outer_step = table_n / kOuterBlock;
      for (int64_t j = 0; j < kOuterBlock / 2; ++j) {
        spare_cos[j] = cos_table[j * outer_step];
        spare_sin[j] = sin_table[j * outer_step];
      }
      for (int64_t block = 0; block < n; block += kOuterBlock) {
        use_table(chunk_cos, chunk_sin, chunk);
        for (int64_t from = block; from < block + kOuterBlock; from += chunk)
          stages(2, chunk, from, from + chunk);
        use_table(spare_cos, spare_sin, kOuterBlock);
        stages(2 * chunk, kOuterBlock, block, block + kOuterBlock);
      }
      use_table(full_cos, full_sin, full_n);
      // The last stages in one pass over the data (those of at most
      // kMaxColumnRows points per column; any before them go over the whole
      // array stage by stage).
      int64_t span = kOuterBlock;
      while (n / span > kMaxColumnRows) span *= 2;
      if (span > kOuterBlock) stages(2 * kOuterBlock, span, 0, n);
      column_stages(span);
      return;
    }
    use_table(chunk_cos, chunk_sin, chunk);
    for (int64_t from = 0; from < n; from += chunk) stages(2, chunk, from, from + chunk);
    use_table(full_cos, full_sin, full_n);
    if (2 * chunk <= n) stages(2 * chunk, n, 0, n);
    return;
  }
  for (; len <= n; len *= 2) {
    const int64_t half = len / 2;
    for (int64_t j = 0; j < half; ++j) {
      double wr = 0, wi = 0;
      Twiddle(j, len, &wr, &wi);
      if (inverse) wi = -wi;
      for (int64_t i = j; i < n; i += len) butterfly(i, half, wr, wi);
    }
  }
}

// The kernels of unit output stride for each width of vectors, the wider
// ones built for the processors that have them (chosen at run time), and
// the one of any stride.
__attribute__((flatten)) void Radix2StagesTwoLanes(
    const double* re_in, const double* im_in, int64_t m, int64_t in_stride, double* re_out,
    double* im_out, int64_t n, bool inverse, const Radix2Tables& tables) {
  Radix2Stages<true, 2>(re_in, im_in, m, in_stride, re_out, im_out, n, 1, inverse, tables);
}

__attribute__((target("avx2"), flatten)) void Radix2StagesFourLanes(
    const double* re_in, const double* im_in, int64_t m, int64_t in_stride, double* re_out,
    double* im_out, int64_t n, bool inverse, const Radix2Tables& tables) {
  Radix2Stages<true, 4>(re_in, im_in, m, in_stride, re_out, im_out, n, 1, inverse, tables);
}

__attribute__((target("avx512f"), flatten)) void Radix2StagesEightLanes(
    const double* re_in, const double* im_in, int64_t m, int64_t in_stride, double* re_out,
    double* im_out, int64_t n, bool inverse, const Radix2Tables& tables) {
  Radix2Stages<true, 8>(re_in, im_in, m, in_stride, re_out, im_out, n, 1, inverse, tables);
}

__attribute__((flatten)) void Radix2StagesAnyStride(
    const double* re_in, const double* im_in, int64_t m, int64_t in_stride, double* re_out,
    double* im_out, int64_t n, int64_t out_stride, bool inverse, const Radix2Tables& tables) {
  Radix2Stages<false, 2>(re_in, im_in, m, in_stride, re_out, im_out, n, out_stride, inverse,
                         tables);
}

using UnitStrideStages = void (*)(const double*, const double*, int64_t, int64_t, double*,
                                  double*, int64_t, bool, const Radix2Tables&);

UnitStrideStages StagesOfLanes(int lanes) {
  switch (lanes) {
    case 8:
      return Radix2StagesEightLanes;
    case 4:
      return Radix2StagesFourLanes;
    default:
      return Radix2StagesTwoLanes;
  }
}

bool CanRunLanes(int lanes) {
  __builtin_cpu_init();
  switch (lanes) {
    case 2:
      return true;
    case 4:
      return __builtin_cpu_supports("avx2");
    case 8:
      return __builtin_cpu_supports("avx512f");
    default:
      return false;
  }
}

int WidestLanes() {
  for (const int lanes : {8, 4}) {
    if (CanRunLanes(lanes)) return lanes;
  }
  return 2;
}

int g_lanes = 0;  // the width chosen, once (or set by a test)

int Lanes() {
  if (g_lanes == 0) g_lanes = WidestLanes();
  return g_lanes;
}

}  // namespace

void Radix2Core(const double* re_in, const double* im_in, int64_t m, int64_t in_stride,
                double* re_out, double* im_out, int64_t n, int64_t out_stride, bool inverse,
                const Radix2Tables& tables) {
  if (out_stride == 1) {
    StagesOfLanes(Lanes())(re_in, im_in, m, in_stride, re_out, im_out, n, inverse, tables);
  } else {
    Radix2StagesAnyStride(re_in, im_in, m, in_stride, re_out, im_out, n, out_stride, inverse,
                          tables);
  }
}

}  // namespace fft

void Radix2Fft(const double* re_in, const double* im_in, int64_t m, int64_t in_stride,
               double* re_out, double* im_out, int64_t n, int64_t out_stride, bool inverse) {
  fft::Radix2Core(re_in, im_in, m, in_stride, re_out, im_out, n, out_stride, inverse,
                  fft::Radix2Tables{});
}

bool SetFftLanesForTesting(int lanes) {
  if (lanes == 0) {
    fft::g_lanes = fft::WidestLanes();
    return true;
  }
  if (!fft::CanRunLanes(lanes)) return false;
  fft::g_lanes = lanes;
  return true;
}

}  // namespace kvx

#undef KVX_FFT_INLINE_LAMBDA
#undef KVX_FFT_INLINE
