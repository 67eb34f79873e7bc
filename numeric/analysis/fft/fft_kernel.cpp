#include "numeric/analysis/fft/fft_kernel.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <vector>

#include "engine/core/interruption.h"
#include "numeric/analysis/fft/fft_internal.h"

namespace kvx {
using namespace fft;
namespace {

constexpr int64_t kStageRecordBytes = 24;

// Factors of 3 in n, rounded up: the depth of the stage stack.
int64_t StageRecords(int64_t n) {
  return n <= 1 ? 1 : static_cast<int64_t>(std::ceil(std::log(double(n)) / std::log(3.0))) + 1;
}

// The factor split off a length that is neither 1 nor a power of two: 3,
// else the first odd divisor from 5 (candidates p and p + 2 for p = 5, 11,
// 17, ...), else the odd part of the length.
int64_t ChooseFactor(int64_t length) {
  if (length % 3 == 0) return 3;
  for (int64_t p = 5; p * p < length; p += 6) {
    if (length % p == 0) return p;
    if (length % (p + 2) == 0) return p + 2;
  }
  int64_t odd = length;
  while (odd % 2 == 0) odd /= 2;
  return odd;
}

// Factors above this are combined through chirp convolutions (p log p
// steps per transform of length p) rather than summed (p^2 steps, two
// columns at once): from about 50 on, the convolutions take less time.
constexpr int64_t kDirectFactorLimit = 50;
// Complex multiply-adds between the stop polls of a combine.
constexpr int64_t kPollWork = int64_t{1} << 22;

// The transform of length p (any p > 1) as a chirp convolution:
// X(u) = sum over j of z_j w^(ju), w = exp(-+2 pi i / p), with
// ju = (j^2 + u^2 - (u - j)^2) / 2, is X(u) = c_u sum over j of
// (z_j c_j) conj(c_(u-j)) with c_j = w^(j^2 / 2); the sum is a cyclic
// convolution of length M, a power of two of at least 2p - 1, done by
// transforms of length M. It works in a buffer of Words(p) words.
class ChirpTransform {
 public:
  static int64_t Length(int64_t p) {
    int64_t m = 1;
    while (m < 2 * p - 1) m *= 2;
    return m;
  }
  // The chirp, the convolution's operand and the chirp's transform, and
  // the workspace of their transforms (with the room that speeds up one
  // done in place).
  static int64_t Words(int64_t p) {
    const int64_t m = Length(p);
    return 2 * p + 4 * m + FftWorkspaceWords(m) + 2 * m;
  }

  // The transform of length p in `buffer`, whose chirp and the chirp's
  // transform are computed there unless `prepared` says they lie there
  // already, from an earlier transform of the same length and direction.
  ChirpTransform(int64_t p, bool inverse, uint64_t* buffer, bool prepared)
      : p_(p), m_(Length(p)) {
    double* d = reinterpret_cast<double*>(buffer);
    chirp_re_ = d;
    chirp_im_ = d + p;
    a_re_ = d + 2 * p;
    a_im_ = a_re_ + m_;
    b_re_ = a_im_ + m_;
    b_im_ = b_re_ + m_;
    work_ = buffer + 2 * p + 4 * m_;
    work_words_ = Words(p) - (2 * p + 4 * m_);
    if (prepared) return;
    // c_j = exp(-+pi i j^2 / p) = w(j^2 mod 2p) of the length 2p, the angle
    // reduced exactly first.
    for (int64_t j = 0; j < p; ++j) {
      double c = 0, sn = 0;
      const uint64_t square = static_cast<uint64_t>(j) * static_cast<uint64_t>(j);  // j < 2^31
      Twiddle(static_cast<int64_t>(square % static_cast<uint64_t>(2 * p)), 2 * p, &c, &sn);
      chirp_re_[j] = c;
      chirp_im_[j] = inverse ? -sn : sn;
    }
    // b_k = conj(c_|k|) for -p < k < p, cyclic, and its transform.
    std::fill(b_re_, b_re_ + m_, 0.0);
    std::fill(b_im_, b_im_ + m_, 0.0);
    for (int64_t j = 0; j < p; ++j) {
      b_re_[j] = chirp_re_[j];
      b_im_[j] = -chirp_im_[j];
      if (j > 0) {
        b_re_[m_ - j] = chirp_re_[j];
        b_im_[m_ - j] = -chirp_im_[j];
      }
    }
    PowerOfTwo(b_re_, b_im_, false);
  }
  // z_j, j < p.
  void SetInput(int64_t j, double re, double im) {
    const double cr = chirp_re_[j], ci = chirp_im_[j];
    a_re_[j] = re * cr - im * ci;
    a_im_[j] = re * ci + im * cr;
  }
  // The convolution of the inputs set with the chirp.
  void Run() {
    std::fill(a_re_ + p_, a_re_ + m_, 0.0);
    std::fill(a_im_ + p_, a_im_ + m_, 0.0);
    PowerOfTwo(a_re_, a_im_, false);
    for (int64_t k = 0; k < m_; ++k) {
      const double xr = a_re_[k], xi = a_im_[k], br = b_re_[k], bi = b_im_[k];
      a_re_[k] = xr * br - xi * bi;
      a_im_[k] = xr * bi + xi * br;
    }
    PowerOfTwo(a_re_, a_im_, true);
  }
  // X(u), u < p, after Run.
  void Output(int64_t u, double* re, double* im) const {
    const double xr = a_re_[u], xi = a_im_[u], cr = chirp_re_[u], ci = chirp_im_[u];
    *re = xr * cr - xi * ci;
    *im = xr * ci + xi * cr;
  }
  // The complex multiply-adds of one Run, roughly, for the stop polls.
  int64_t Work() const { return 4 * m_ * std::bit_width(static_cast<uint64_t>(m_)); }

 private:
  // The power-of-two transform of length M in place (the inverse scaled by
  // 1 / M), which cannot fail with the workspace held.
  void PowerOfTwo(double* re, double* im, bool inverse) {
    const int rc = FftKernel(re, im, m_, 1, 1, 1, re, im, inverse, work_, work_words_, nullptr);
    (void)rc;
  }

  int64_t p_;
  int64_t m_;
  double* chirp_re_;
  double* chirp_im_;
  double* a_re_;
  double* a_im_;
  double* b_re_;
  double* b_im_;
  uint64_t* work_;
  int64_t work_words_;
};

// The buffers of the chirp transforms of one FftKernel call, by length,
// kept with their chirps for the combines of the same factor that follow
// (the leaves of a length such as 53 x 59 x 61 are thousands of them). They
// lie in the workspace past the twiddles, which nothing else takes while
// the sub-transforms are combined, one after another as long as there is
// room; past it, or past kEntries lengths, in memory of their own.
class ChirpBuffers {
 public:
  static constexpr int kEntries = 4;

  // Buffers in `words` words at `room` first.
  ChirpBuffers(uint64_t* room, int64_t words) : room_(room), room_words_(words) {}

  // The buffer for transforms of length p, with *prepared set when it
  // holds their chirp already; null when no memory can be had.
  uint64_t* Buffer(int64_t p, bool* prepared) {
    for (int i = 0; i < count_; ++i) {
      if (entry_[i].p == p) {
        *prepared = true;
        return entry_[i].buffer;
      }
    }
    *prepared = false;
    const int64_t words = ChirpTransform::Words(p);
    const bool keep = count_ < kEntries;
    uint64_t* buffer = nullptr;
    if (room_words_ - used_ >= words) {
      // Past the kept buffers; taken for good only by a buffer kept.
      buffer = room_ + used_;
      if (keep) used_ += words;
    } else {
      std::unique_ptr<uint64_t[]> own(new (std::nothrow) uint64_t[words]);
      if (own == nullptr) return nullptr;
      buffer = own.get();
      (keep ? entry_[count_].own : spare_) = std::move(own);
    }
    if (keep) {
      entry_[count_].p = p;
      entry_[count_].buffer = buffer;
      ++count_;
    }
    return buffer;
  }

 private:
  struct Entry {
    int64_t p = 0;
    uint64_t* buffer = nullptr;
    std::unique_ptr<uint64_t[]> own;
  };
  uint64_t* room_;
  int64_t room_words_;
  Entry entry_[kEntries];
  int count_ = 0;
  int64_t used_ = 0;  // words of the room taken
  std::unique_ptr<uint64_t[]> spare_;
};

// The inputs of the power-of-two leaves of a transform of length
// n = n1 n2 (n2 the power of two), gathered before the transform in their
// order: the leaf of residue r (mod n1) reads x(r + n1 k) for k < n2, so the
// leaves together read x as n2 rows of n1, which their gather reads at a
// stride of n1 points, a cache line and often a page apart each. Turned
// into n1 rows of n2 in blocks that stay in cache, each leaf reads its row.
struct LeafInputs {
  const double* top_re = nullptr;  // the transform's own inputs
  int64_t stride = 0;
  int64_t length = 0;              // n2
  double* re = nullptr;            // the n1 rows of n2, n words in all
  double* im = nullptr;

  // Gathers the rows of x (the real or imaginary parts) into rows.
  static void Gather(const double* x, int64_t stride, int64_t n1, int64_t n2, double* rows) {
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
};

// The leaves gather their inputs well enough themselves when the data is
// short enough for the processor's caches and page tables to hold (up to
// 2^19 points, 8 MiB), or when they have fewer points than the pages those
// hold; measured on transforms of 10^5 to 2 x 10^6 points, where the rows
// took a quarter less time from 10^6 points with leaves of 64.
constexpr int64_t kFewestGatheredPoints = int64_t{1} << 19;
constexpr int64_t kFewestGatheredLeafPoints = 64;

// One transform: the twiddles of the workspace, of the transform's length,
// serve every length L dividing it at the step tables.table_n / L.
struct Transform {
  Radix2Tables tables;
  bool inverse;
  EngineContext* ctx;
  ChirpBuffers* chirps;
  const LeafInputs* leaves;  // null: the leaves gather from the inputs

  // Asks for a stop once `work` (complex multiply-adds since the last
  // poll) reaches kPollWork, so that one long combine stays interruptible.
  bool Interrupted(int64_t* work) const {
    if (*work < kPollWork) return false;
    *work = 0;
    return ctx != nullptr && PollInterrupt(ctx);
  }

  // z_j = Y_j(r) w^(rj) of the combine of a length L = m p whose p
  // sub-transforms Y_j of length m lie at out (stride t) one after another,
  // the twiddles w of L at the step `step` of the table.
  void Twiddled(const double* re_out, const double* im_out, int64_t t, int64_t m, int64_t r,
                int64_t j, int64_t step, double* zr, double* zi) const {
    const double sign = inverse ? -1.0 : 1.0;
    const int64_t q = r * j;  // below L
    const double yr = re_out[(j * m + r) * t], yi = im_out[(j * m + r) * t];
    const double wr = tables.cos_table[q * step], wi = sign * tables.sin_table[q * step];
    *zr = yr * wr - yi * wi;
    *zi = yr * wi + yi * wr;
  }

  // X(u) = z_0 + the sum over 0 < j < p of z_j w_p^(ju), scaled, for one
  // column (T double) or for neighbouring ones in the lanes of a vector.
  template <class T>
  static inline __attribute__((always_inline)) void SumWithRoots(
      int64_t p, int64_t u, const T* zr, const T* zi, const double* root_re,
      const double* root_im, double scale, T* xr, T* xi) {
    T sr = zr[0], si = zi[0];
    int64_t e = 0;  // (j u) mod p
#pragma GCC unroll 8
    for (int64_t j = 1; j < p; ++j) {
      e += u;
      if (e >= p) e -= p;
      sr += zr[j] * root_re[e] - zi[j] * root_im[e];
      si += zr[j] * root_im[e] + zi[j] * root_re[e];
    }
    *xr = sr * scale;
    *xi = si * scale;
  }

  // The combine of p sub-transforms Y_j of length m = length / p (at out,
  // stride t, one after another) into X(k) = sum over j of Y_j(k mod m)
  // w^(kj mod L), in their place. For each r < m the p outputs X(r + m u)
  // take the places of the p inputs Y_j(r), and are the transform of length
  // p of z_j = Y_j(r) w^(rj): the twiddles first, then the sums with the p
  // roots w_p^e = w^(em), which stay in registers and cache.
  // P is p when the code is built for one factor (0 for any), so that the
  // loops over j and u unroll; the operations are the same either way.
  template <int P>
  int CombineDirectly(double* re_out, double* im_out, int64_t t, int64_t length,
                      int64_t any_p) const {
    const int64_t p = P > 0 ? P : any_p;
    const int64_t m = length / p;
    const int64_t step = tables.table_n / length;
    const double* cos_table = tables.cos_table;
    const double* sin_table = tables.sin_table;
    const double sign = inverse ? -1.0 : 1.0;
    const double scale = inverse ? 1.0 / double(p) : 1.0;
    double root_re[kDirectFactorLimit], root_im[kDirectFactorLimit];
    for (int64_t e = 0; e < p; ++e) {
      root_re[e] = cos_table[e * m * step];
      root_im[e] = sign * sin_table[e * m * step];
    }
    int64_t work = 0;
    int64_t r = 0;
    if (t == 1) {
      // Two neighbouring columns at once, each lane as one column alone.
      auto load = [](const double* p) {
        Pair v;
        std::memcpy(&v, p, sizeof v);
        return v;
      };
      for (; r + 2 <= m; r += 2) {
        Pair vr[kDirectFactorLimit], vi[kDirectFactorLimit];
        vr[0] = load(re_out + r);
        vi[0] = load(im_out + r);
#pragma GCC unroll 8
        for (int64_t j = 1; j < p; ++j) {
          const Pair yr = load(re_out + j * m + r), yi = load(im_out + j * m + r);
          const int64_t q0 = r * j * step, q1 = (r + 1) * j * step;  // below L * step
          const Pair wr = {cos_table[q0], cos_table[q1]};
          const Pair wi = Pair{sin_table[q0], sin_table[q1]} * sign;
          vr[j] = yr * wr - yi * wi;
          vi[j] = yr * wi + yi * wr;
        }
#pragma GCC unroll 8
        for (int64_t u = 0; u < p; ++u) {
          Pair sr, si;
          SumWithRoots(p, u, vr, vi, root_re, root_im, scale, &sr, &si);
          std::memcpy(re_out + r + m * u, &sr, sizeof sr);
          std::memcpy(im_out + r + m * u, &si, sizeof si);
        }
        work += 2 * p * p;
        if (Interrupted(&work)) return kFftInterrupted;
      }
    }
    double zr[kDirectFactorLimit], zi[kDirectFactorLimit];
    for (; r < m; ++r) {
      zr[0] = re_out[r * t];
      zi[0] = im_out[r * t];
#pragma GCC unroll 8
      for (int64_t j = 1; j < p; ++j) Twiddled(re_out, im_out, t, m, r, j, step, &zr[j], &zi[j]);
#pragma GCC unroll 8
      for (int64_t u = 0; u < p; ++u)
        SumWithRoots(p, u, zr, zi, root_re, root_im, scale, &re_out[(r + m * u) * t],
                     &im_out[(r + m * u) * t]);
      work += p * p;
      if (Interrupted(&work)) return kFftInterrupted;
    }
    return kFftDone;
  }

  int CombineSmall(double* re_out, double* im_out, int64_t t, int64_t length, int64_t p) const {
    switch (p) {
      case 3: return CombineDirectly<3>(re_out, im_out, t, length, p);
      case 5: return CombineDirectly<5>(re_out, im_out, t, length, p);
      case 7: return CombineDirectly<7>(re_out, im_out, t, length, p);
      default: return CombineDirectly<0>(re_out, im_out, t, length, p);
    }
  }

  // The same combine for a large factor p, as m transforms of length p:
  // X(r + m u) = sum over j of z_j w_p^(ju), with z_j = Y_j(r) w_L^(rj).
  // Each of them is a convolution with a chirp, computed by power-of-two
  // transforms (ChirpTransform), so that it takes p log p steps, not p^2.
  int CombineByChirp(double* re_out, double* im_out, int64_t t, int64_t length,
                     int64_t p) const {
    const int64_t m = length / p;
    const int64_t step = tables.table_n / length;
    const double scale = inverse ? 1.0 / double(p) : 1.0;
    bool prepared = false;
    uint64_t* buffer = chirps->Buffer(p, &prepared);
    if (buffer == nullptr) return kFftNoWorkspace;
    ChirpTransform chirp(p, inverse, buffer, prepared);
    int64_t work = 0;
    for (int64_t r = 0; r < m; ++r) {
      for (int64_t j = 0; j < p; ++j) {
        double zr = 0, zi = 0;
        Twiddled(re_out, im_out, t, m, r, j, step, &zr, &zi);
        chirp.SetInput(j, zr, zi);
      }
      chirp.Run();
      for (int64_t u = 0; u < p; ++u) {
        double xr = 0, xi = 0;
        chirp.Output(u, &xr, &xi);
        re_out[(r + m * u) * t] = xr * scale;
        im_out[(r + m * u) * t] = xi * scale;
      }
      work += chirp.Work();
      if (Interrupted(&work)) return kFftInterrupted;
    }
    return kFftDone;
  }

  // DFT of in[0], in[s], ... (length L) into out[0], out[t], ...; the input
  // positions are scratch afterwards.
  int Run(double* re_in, double* im_in, int64_t s, double* re_out, double* im_out, int64_t t,
          int64_t length) const {
    if (length == 1) {
      re_out[0] = re_in[0];
      im_out[0] = im_in[0];
      return kFftDone;
    }
    if (IsPowerOfTwo(length)) {
      if (leaves != nullptr && length == leaves->length) {
        // The row of this leaf's residue, gathered before.
        const int64_t row = (re_in - leaves->top_re) / leaves->stride * length;
        Radix2Core(leaves->re + row, leaves->im + row, length, 1, re_out, im_out, length, t,
                   inverse, tables);
      } else {
        Radix2Core(re_in, im_in, length, s, re_out, im_out, length, t, inverse, tables);
      }
      return kFftDone;
    }
    const int64_t p = ChooseFactor(length);
    const int64_t m = length / p;
    for (int64_t j = 0; j < p; ++j) {
      const int rc = Run(re_in + j * s, im_in + j * s, s * p, re_out + j * m * t,
                         im_out + j * m * t, t, m);
      if (rc != kFftDone) return rc;
    }
    const int rc = p > kDirectFactorLimit ? CombineByChirp(re_out, im_out, t, length, p)
                                          : CombineSmall(re_out, im_out, t, length, p);
    if (rc != kFftDone) return rc;
    if (ctx != nullptr && PollInterrupt(ctx)) return kFftInterrupted;
    return kFftDone;
  }
};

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

int FftKernel(double* re_in, double* im_in, int64_t n, int64_t stride, int64_t count,
              int64_t transform_stride, double* re_out, double* im_out, bool inverse,
              uint64_t* workspace, int64_t workspace_words, EngineContext* ctx) {
  if (n < 1 || count < 1) return kFftDone;
  if (workspace_words < FftWorkspaceWords(n)) return kFftNoWorkspace;
  const bool packed = im_in == nullptr;
  int64_t tstride = transform_stride;
  if (packed) {
    // Real input: an even number of sequences, transformed in pairs a + i b.
    im_in = re_in + transform_stride;
    tstride = 2 * transform_stride;
    count /= 2;
  }
  double* cos_table = reinterpret_cast<double*>(workspace);
  double* sin_table = cos_table + n;
  // The radix-2 kernel reads the twiddles of the first half turn only, and
  // of the first quarter when it runs in two passes.
  const int64_t used = FftWorkspaceWords(n);
  const int64_t scratch_words = workspace_words - used;
  const Turn turn = !IsPowerOfTwo(n) ? Turn::kWhole
                    : TakesBlockedStages(n, n, stride, stride, re_in == re_out, scratch_words)
                        ? Turn::kQuarter
                        : Turn::kHalf;
  FillTwiddles(n, turn, cos_table, sin_table);
  // Past the first half turn of a power-of-two table: n / 2 - 1 free words
  // in each half of the twiddle area.
  const int64_t spare = IsPowerOfTwo(n) && n >= 4 ? n / 2 - 1 : 0;
  const Radix2Tables tables{cos_table,
                            sin_table,
                            n,
                            cos_table + (n - spare),
                            sin_table + (n - spare),
                            spare,
                            reinterpret_cast<double*>(workspace + used),
                            scratch_words};
  // A long length with odd factors whose leaves are powers of two of many
  // points has their inputs gathered first, in the workspace past the
  // twiddles when it has room for them; the chirps' buffers go past that.
  int64_t n2 = 1;
  while (n % (2 * n2) == 0) n2 *= 2;
  const bool gather = !IsPowerOfTwo(n) && n >= kFewestGatheredPoints &&
                      n2 >= kFewestGatheredLeafPoints && scratch_words >= 2 * n;
  LeafInputs leaves;
  uint64_t* const room = workspace + used;
  if (gather) {
    leaves.stride = stride;
    leaves.length = n2;
    leaves.re = reinterpret_cast<double*>(room);
    leaves.im = leaves.re + n;
  }
  const int64_t taken = gather ? 2 * n : 0;
  ChirpBuffers chirps(room + taken, scratch_words - taken);
  Transform transform{tables, inverse, ctx, &chirps, gather ? &leaves : nullptr};
  for (int64_t c = 0; c < count; ++c) {
    const int64_t base = c * tstride;
    if (gather) {
      leaves.top_re = re_in + base;
      LeafInputs::Gather(re_in + base, stride, n / n2, n2, leaves.re);
      LeafInputs::Gather(im_in + base, stride, n / n2, n2, leaves.im);
    }
    if (int rc = transform.Run(re_in + base, im_in + base, stride, re_out + base, im_out + base,
                               stride, n))
      return rc;
    if (packed) {
      SplitRealPair(re_out + base, im_out + base, re_out + base + transform_stride,
                    im_out + base + transform_stride, n, stride);
    }
  }
  return kFftDone;
}

}  // namespace kvx

