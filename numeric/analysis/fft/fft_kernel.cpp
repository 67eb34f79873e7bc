#include "numeric/analysis/fft/fft_kernel.h"

#include <cmath>

#include "engine/core/interruption.h"

namespace kvx {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr int64_t kStageRecordBytes = 24;

bool IsPowerOfTwo(int64_t n) { return n > 0 && (n & (n - 1)) == 0; }

// cos and -sin of 2 pi j / n, exact at the quarter turns.
void Twiddle(int64_t j, int64_t n, double* c, double* s) {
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

void Radix2Core(const double* re_in, const double* im_in, int64_t m, int64_t in_stride,
                double* re_out, double* im_out, int64_t n, int64_t out_stride, bool inverse,
                const double* cos_table, const double* sin_table, int64_t table_n);

// One transform: the length-n twiddles exp(-2 pi i j/n) of the workspace
// serve every length L dividing n at the step n / L.
struct Transform {
  const double* cos_table;
  const double* sin_table;
  int64_t n;
  bool inverse;
  EngineContext* ctx;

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
      Radix2Core(re_in, im_in, length, s, re_out, im_out, length, t, inverse, cos_table,
                 sin_table, n);
      return kFftDone;
    }
    const int64_t p = ChooseFactor(length);
    const int64_t m = length / p;
    for (int64_t j = 0; j < p; ++j) {
      const int rc = Run(re_in + j * s, im_in + j * s, s * p, re_out + j * m * t,
                         im_out + j * m * t, t, m);
      if (rc != kFftDone) return rc;
    }
    // X(k) = sum over j of Y_j(k mod m) w^(kj mod L), written to the input
    // positions and then copied back.
    const int64_t step = n / length;
    const double scale = inverse ? 1.0 / double(p) : 1.0;
    for (int64_t k = 0; k < length; ++k) {
      const int64_t r = k % m;
      double sr = 0, si = 0;
      int64_t q = 0;  // (k * j) mod L
      for (int64_t j = 0; j < p; ++j) {
        const double yr = re_out[(j * m + r) * t], yi = im_out[(j * m + r) * t];
        const double wr = cos_table[q * step];
        const double wi = inverse ? -sin_table[q * step] : sin_table[q * step];
        sr += yr * wr - yi * wi;
        si += yr * wi + yi * wr;
        q += k;
        if (q >= length) q %= length;
      }
      re_in[k * s] = sr * scale;
      im_in[k * s] = si * scale;
    }
    for (int64_t k = 0; k < length; ++k) {
      re_out[k * t] = re_in[k * s];
      im_out[k * t] = im_in[k * s];
    }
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

namespace {

// The radix-2 kernel; with a table of the length-tn twiddles exp(-2 pi i j/tn)
// (tn a multiple of n) the butterflies run block by block, else each
// twiddle comes from cos and sin of its own angle.
void Radix2Core(const double* re_in, const double* im_in, int64_t m, int64_t in_stride,
                double* re_out, double* im_out, int64_t n, int64_t out_stride, bool inverse,
                const double* cos_table, const double* sin_table, int64_t table_n) {
  const double scale = inverse ? 1.0 / double(n) : 1.0;
  for (int64_t i = 0, r = 0; i < n; ++i) {
    re_out[i * out_stride] = r < m ? re_in[r * in_stride] * scale : 0;
    im_out[i * out_stride] = r < m ? im_in[r * in_stride] * scale : 0;
    // r = the bit reversal of i + 1 over log2(n) bits.
    int64_t bit = n >> 1;
    for (; bit > 0 && (r & bit) != 0; bit >>= 1) r ^= bit;
    r |= bit;
  }
  auto butterfly = [&](int64_t i, int64_t half, double wr, double wi) {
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
  auto stage = [&](int64_t len, int64_t from, int64_t to) {
    const int64_t half = len / 2;
    const int64_t step = table_n / len;
    for (int64_t block = from; block < to; block += len) {
      for (int64_t j = 0; j < half; ++j) {
        const double wi = inverse ? -sin_table[j * step] : sin_table[j * step];
        butterfly(block + j, half, cos_table[j * step], wi);
      }
    }
  };
  constexpr int64_t kCacheBlock = 4096;
  int64_t len = 2;
  if (cos_table != nullptr) {
    const int64_t chunk = n < kCacheBlock ? n : kCacheBlock;
    for (int64_t from = 0; from < n; from += chunk) {
      for (int64_t l = 2; l <= chunk; l *= 2) stage(l, from, from + chunk);
    }
    for (len = 2 * chunk; len <= n; len *= 2) stage(len, 0, n);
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

}  // namespace

void Radix2Fft(const double* re_in, const double* im_in, int64_t m, int64_t in_stride,
               double* re_out, double* im_out, int64_t n, int64_t out_stride, bool inverse) {
  Radix2Core(re_in, im_in, m, in_stride, re_out, im_out, n, out_stride, inverse, nullptr,
             nullptr, 0);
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
  for (int64_t j = 0; j < n; ++j) Twiddle(j, n, &cos_table[j], &sin_table[j]);
  const Transform transform{cos_table, sin_table, n, inverse, ctx};
  for (int64_t c = 0; c < count; ++c) {
    const int64_t base = c * tstride;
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
