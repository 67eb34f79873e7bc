// The entry of the FFT kernel (fft_kernel.h): FftKernel lays out its
// workspace (the twiddle table, the leaves' rows, the chirps' buffers),
// transforms each sequence (fft_mixed_radix.cpp), splits the real pairs
// packed into one, and transforms a real sequence left alone through the
// complex transform of half its length (TransformReal). Its callers: the fft built-ins (fft_builtins.cpp), the
// chirp transform for its power-of-two transforms, bench/fft_interp.cpp.
#include "numeric/analysis/fft/fft_kernel.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "numeric/analysis/fft/fft_internal.h"

namespace kvx {
namespace {

constexpr int64_t kStageRecordBytes = 24;

// Factors of 3 in n, rounded up: the depth of the stage stack.
int64_t StageRecords(int64_t n) {
  return n <= 1 ? 1 : static_cast<int64_t>(std::ceil(std::log(double(n)) / std::log(3.0))) + 1;
}

// Splits the transform Z of a + i b (in a's place) into A (there) and B
// (in b's place, stride apart like A).
void SplitRealPair(double* are, double* aim, double* bre, double* bim, int64_t n,
                   int64_t stride) {
  auto at = [&](int64_t k) { return k * stride; };
  bre[0] = aim[0];
  bim[0] = 0;
  aim[0] = 0;
  for (int64_t k = 1; 2 * k <= n; ++k) {
    const int64_t j = n - k;
    const double zr = are[at(k)], zi = aim[at(k)], cr = are[at(j)], ci = -aim[at(j)];
    // A = (Z(k) + conj Z(n-k)) / 2, B = (Z(k) - conj Z(n-k)) / 2i.
    const double ar = (zr + cr) / 2, ai = (zi + ci) / 2;
    const double br = (zi - ci) / 2, bi = -(zr - cr) / 2;
    are[at(k)] = ar;
    aim[at(k)] = ai;
    bre[at(k)] = br;
    bim[at(k)] = bi;
    are[at(j)] = ar;
    aim[at(j)] = -ai;
    bre[at(j)] = br;
    bim[at(j)] = -bi;
  }
}

}  // namespace

int64_t FftWorkspaceWords(int64_t n) {
  return 2 * n + (StageRecords(n) * kStageRecordBytes + 7) / 8;
}

namespace {

// The transforms of FftKernel on complex sequences, or on real ones packed
// in pairs `pair_offset` apart (0: complex), the second of a pair read as
// the imaginary part and split off after its transform. The input's
// elements lie in_stride apart, the output's stride apart.
int TransformSequences(double* re_in, double* im_in, int64_t in_stride, int64_t n,
                       int64_t stride, int64_t count, int64_t tstride, int64_t pair_offset,
                       double* re_out, double* im_out, bool inverse, uint64_t* workspace,
                       int64_t workspace_words, EngineContext* ctx) {
  double* cos_table = reinterpret_cast<double*>(workspace);
  double* sin_table = cos_table + n;
  // The radix-2 kernel reads the twiddles of the first half turn only, and
  // of the first quarter when it runs in two passes.
  const int64_t used = FftWorkspaceWords(n);
  const int64_t scratch_words = workspace_words - used;
  const fft::Turn turn =
      !fft::IsPowerOfTwo(n) ? fft::Turn::kWhole
      : fft::TakesBlockedStages(n, n, in_stride, stride, re_in == re_out, scratch_words,
                                in_stride == 2 && im_in == re_in + 1)
          ? fft::Turn::kQuarter
          : fft::Turn::kHalf;
  // A quarter turn of a long length, with its rows by length, may be kept
  // from a transform before; the workspace's table is then left unfilled.
  const std::shared_ptr<const fft::KeptTwiddles> kept =
      turn == fft::Turn::kQuarter ? fft::KeptQuarterTwiddles(n, true) : nullptr;
  if (kept == nullptr) fft::FillTwiddles(n, turn, cos_table, sin_table);
  // Past the first half turn of a power-of-two table: n / 2 - 1 free words
  // in each half of the twiddle area.
  const int64_t spare = fft::IsPowerOfTwo(n) && n >= 4 ? n / 2 - 1 : 0;
  const fft::Radix2Tables tables{kept != nullptr ? kept->cos.get() : cos_table,
                                 kept != nullptr ? kept->sin.get() : sin_table,
                                 n,
                                 cos_table + (n - spare),
                                 sin_table + (n - spare),
                                 spare,
                                 reinterpret_cast<double*>(workspace + used),
                                 scratch_words,
                                 kept != nullptr ? kept->level_cos.get() : nullptr,
                                 kept != nullptr ? kept->level_sin.get() : nullptr};
  // A long length with odd factors whose leaves are powers of two of many
  // points has their inputs gathered first, in the workspace past the
  // twiddles when it has room for them; the chirps' buffers go past that.
  fft::LeafInputs leaves;
  uint64_t* const room = workspace + used;
  const bool gather = leaves.Take(n, in_stride, room, scratch_words);
  const int64_t taken = gather ? 2 * n : 0;
  fft::ChirpBuffers chirps(room + taken, scratch_words - taken);
  const fft::Transform transform{tables, inverse, ctx, &chirps, gather ? &leaves : nullptr};
  for (int64_t c = 0; c < count; ++c) {
    const int64_t base = c * tstride;
    if (gather) leaves.GatherFrom(re_in + base, im_in + base, n);
    if (int rc = transform.Run(re_in + base, im_in + base, in_stride, re_out + base,
                               im_out + base, stride, n))
      return rc;
    if (pair_offset != 0) {
      SplitRealPair(re_out + base, im_out + base, re_out + base + pair_offset,
                    im_out + base + pair_offset, n, stride);
    }
  }
  return kFftDone;
}

// The twiddles cos and -sin of 2 pi k / n for k <= n / 4, as a table of
// length n holds them.
void QuarterTurnTwiddles(int64_t n, double* cos_table, double* sin_table) {
  if (n % 8 == 0) {
    fft::FillTwiddles(n, fft::Turn::kQuarter, cos_table, sin_table);
    return;
  }
  for (int64_t k = 0; k <= n / 4; ++k) fft::Twiddle(k, n, &cos_table[k], &sin_table[k]);
}

// Words of the workspace that TransformReal takes for its twiddles.
int64_t SplitTwiddleWords(int64_t n) { return 2 * (n / 4 + 1); }

// The bins k, h + k, n - k and h - k of a real sequence's transform from
// its half transform Z at k (a + i b) and at h - k (c + i d), and the
// twiddle w^k: in lanes of neighbouring k (T Pair), each lane the
// operations of one bin pair alone (T double). `half` is 1/2 forward, 1/4
// inverse (the inverse's 1/2 beside that of E and O).
template <class T>
struct SplitBins {
  T kr, ki, hr, hi, nr, ni, mr, mi;
};
template <class T>
inline __attribute__((always_inline)) SplitBins<T> SplitBinPair(T a, T b, T c, T d, T wr,
                                                                T wi, T half) {
  const T er = (a + c) * half, ei = (b - d) * half;
  const T o_r = (b + d) * half, oi = (c - a) * half;
  const T tr = wr * o_r - wi * oi, ti = wr * oi + wi * o_r;
  const T zero{};
  // X_n-k = conj X_k and X_h-k = conj X_h+k; 0 - v gives +0 where the sum
  // is 0, as a transform of its own gives it.
  return {er + tr, ei + ti, er - tr, ei - ti, er + tr, zero - (ei + ti), er - tr, ti - ei};
}

// The split of TransformReal in place: Z of h = n / 2 points in z, which
// is re_out or im_out (real parts, then imaginary ones, s apart), becomes X
// of n points in re_out and im_out. Each pair of bins k and h - k reads the
// four places of z that it writes in each array. wc and ws hold cos and
// -sin of 2 pi k / n, k <= n / 4.
void SplitHalfTransform(int64_t n, int64_t s, const double* wc, const double* ws,
                        const double* z, double* re_out, double* im_out, bool inverse) {
  const int64_t h = n / 2;
  const double* const zr = z;
  const double* const zi = z + h * s;
  const double half = inverse ? 0.25 : 0.5;
  const double sign = inverse ? -1.0 : 1.0;
  {
    // E_0 = Re Z_0 and O_0 = Im Z_0, both real.
    const double a = zr[0], b = zi[0];
    re_out[0] = (a + b) * (2 * half);
    re_out[h * s] = (a - b) * (2 * half);
    im_out[0] = 0;
    im_out[h * s] = 0;
  }
  int64_t k = 1;
  if (s == 1) {
    // Bins k, k + 1 and their partners h - k - 1, h - k, two lanes at a
    // time (the partners' lanes reversed), while the two pairs are apart.
    using fft::Pair;
    using Lanes = long long __attribute__((vector_size(16)));
    const Lanes swap = {1, 0};
    auto load = [](const double* p) {
      Pair v;
      std::memcpy(&v, p, sizeof v);
      return v;
    };
    auto load_reversed = [&](const double* p) { return __builtin_shuffle(load(p), swap); };
    auto store = [](double* p, Pair v) { std::memcpy(p, &v, sizeof v); };
    auto store_reversed = [&](double* p, Pair v) { store(p, __builtin_shuffle(v, swap)); };
    const Pair vhalf = {half, half};
    for (; 2 * k + 2 < h; k += 2) {
      const int64_t m = h - k - 1;  // the lower of the partners
      const SplitBins<Pair> x =
          SplitBinPair(load(zr + k), load(zi + k), load_reversed(zr + m), load_reversed(zi + m),
                       load(wc + k), load(ws + k) * sign, vhalf);
      store(re_out + k, x.kr);
      store(im_out + k, x.ki);
      store(re_out + h + k, x.hr);
      store(im_out + h + k, x.hi);
      store_reversed(re_out + n - k - 1, x.nr);
      store_reversed(im_out + n - k - 1, x.ni);
      store_reversed(re_out + m, x.mr);
      store_reversed(im_out + m, x.mi);
    }
  }
  for (; 2 * k <= h; ++k) {
    const int64_t m = h - k;
    const SplitBins<double> x = SplitBinPair(zr[k * s], zi[k * s], zr[m * s], zi[m * s], wc[k],
                                             sign * ws[k], half);
    re_out[k * s] = x.kr;
    im_out[k * s] = x.ki;
    re_out[(h + k) * s] = x.hr;
    im_out[(h + k) * s] = x.hi;
    if (k == m) break;  // the middle bin: n - k is h + k, and h - k is k
    re_out[(n - k) * s] = x.nr;
    im_out[(n - k) * s] = x.ni;
    re_out[m * s] = x.mr;
    im_out[m * s] = x.mi;
  }
}

// The transform of one real sequence x of even length n (elements stride
// apart) into re_out and im_out through one complex transform of half its
// length: z_j = x_2j + i x_2j+1, whose transform Z gives those of the even
// and the odd elements, E_k = (Z_k + conj Z_h-k) / 2 and O_k = (Z_k -
// conj Z_h-k) / 2i (h = n / 2), and X_k = E_k + w^k O_k, X_h+k = E_k - w^k
// O_k, the rest by X_n-k = conj X_k. Z (real parts, then imaginary ones)
// goes to one of the output arrays and is split there in place. x is only
// read, and may be re_out: it is read whole before anything is written
// there. The inverse takes conjugate twiddles and the factor 1/2 (its half
// transform has the factor 1/h).
int TransformReal(const double* x, int64_t n, int64_t s, double* re_out, double* im_out,
                  bool inverse, uint64_t* workspace, int64_t workspace_words,
                  EngineContext* ctx) {
  const int64_t h = n / 2;
  const int64_t taken = SplitTwiddleWords(n);
  if (workspace_words - taken < FftWorkspaceWords(h)) return kFftNoWorkspace;
  // The twiddles of a long length may be kept from a transform before.
  const std::shared_ptr<const fft::KeptTwiddles> kept = fft::KeptQuarterTwiddles(n, false);
  double* const own_wc = reinterpret_cast<double*>(workspace);
  double* const own_ws = own_wc + (n / 4 + 1);
  if (kept == nullptr) QuarterTurnTwiddles(n, own_wc, own_ws);
  const double* const wc = kept != nullptr ? kept->cos.get() : own_wc;
  const double* const ws = kept != nullptr ? kept->sin.get() : own_ws;
  uint64_t* const rest = workspace + taken;
  const int64_t rest_words = workspace_words - taken;
  double* z = re_out;  // where Z lies
  if (fft::IsPowerOfTwo(h)) {
    // The radix-2 kernel reads z where x holds it, its parts interleaved,
    // and only reads it: Z goes to im_out, so that x may be re_out.
    double* const xz = const_cast<double*>(x);
    z = im_out;
    if (int rc = TransformSequences(xz, xz + s, 2 * s, h, s, 1, 0, 0, im_out, im_out + h * s,
                                    inverse, rest, rest_words, ctx))
      return rc;
  } else {
    // The mixed-length transform takes its input for scratch: z is copied
    // into im_out first.
    for (int64_t j = 0; j < h; ++j) {
      im_out[j * s] = x[2 * j * s];
      im_out[(h + j) * s] = x[(2 * j + 1) * s];
    }
    if (int rc = TransformSequences(im_out, im_out + h * s, s, h, s, 1, 0, 0, re_out,
                                    re_out + h * s, inverse, rest, rest_words, ctx))
      return rc;
  }
  SplitHalfTransform(n, s, wc, ws, z, re_out, im_out, inverse);
  return kFftDone;
}

}  // namespace

int FftKernel(double* re_in, double* im_in, int64_t n, int64_t stride, int64_t count,
              int64_t transform_stride, double* re_out, double* im_out, bool inverse,
              uint64_t* workspace, int64_t workspace_words, EngineContext* ctx) {
  if (n < 1 || count < 1) return kFftDone;
  if (workspace_words < FftWorkspaceWords(n)) return kFftNoWorkspace;
  if (im_in != nullptr) {
    return TransformSequences(re_in, im_in, stride, n, stride, count, transform_stride, 0, re_out,
                              im_out, inverse, workspace, workspace_words, ctx);
  }
  // Real input: neighbouring sequences in pairs a + i b, and a last one
  // alone through the transform of half its length.
  if (count >= 2) {
    if (int rc = TransformSequences(re_in, re_in + transform_stride, stride, n, stride, count / 2,
                                    2 * transform_stride, transform_stride, re_out, im_out,
                                    inverse, workspace, workspace_words, ctx))
      return rc;
  }
  if (count % 2 == 0) return kFftDone;
  const int64_t last = (count - 1) * transform_stride;
  return TransformReal(re_in + last, n, stride, re_out + last, im_out + last, inverse,
                       workspace, workspace_words, ctx);
}

}  // namespace kvx
