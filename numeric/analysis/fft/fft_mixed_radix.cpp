// The mixed-length transform of the FFT kernel: a decimation in time that
// splits off one odd factor p at a time (3 first, then the smallest), runs
// the p sub-transforms down to power-of-two leaves (fft_radix2.cpp) and
// combines them, by sums with the p roots for factors up to
// kDirectFactorLimit, else by chirp convolutions (fft_chirp.cpp). Entry
// point: Transform::Run (fft_internal.h), called by FftKernel
// (fft_kernel.cpp).
#include <cstdint>
#include <cstring>

#include "engine/core/interruption.h"
#include "numeric/analysis/fft/fft_internal.h"
#include "numeric/analysis/fft/fft_kernel.h"

namespace kvx::fft {
namespace {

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
// The rows "47 x 2^11 summed" and "53 x 2^11 by chirps" of
// bench/fft_interp.cpp time the two sides, "1001 = 7 x 11 x 13" and
// "46189 = 11 x 13 x 17 x 19" lengths of factors summed.
constexpr int64_t kDirectFactorLimit = 50;

// X(u) = z_0 + the sum over 0 < j < p of z_j w_p^(ju), scaled, for one
// column (T double) or for neighbouring ones in the lanes of a vector.
template <class T>
inline __attribute__((always_inline)) void SumWithRoots(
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

// The steps of the mixed-length transform, on a copy of the Transform they
// run for: members defined in their class within this file, so that the
// compiler may inline the recursion into itself and the combines into it.
struct MixedRadix : Transform {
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

  // The direct combine, built for each of the factors 3, 5 and 7 (timed by
  // the rows "1001 = 7 x 11 x 13" and "10^6, leaves gathered" of
  // bench/fft_interp.cpp) and once for any other.
  int CombineSmall(double* re_out, double* im_out, int64_t t, int64_t length, int64_t p) const {
    switch (p) {
      case 3: return CombineDirectly<3>(re_out, im_out, t, length, p);
      case 5: return CombineDirectly<5>(re_out, im_out, t, length, p);
      case 7: return CombineDirectly<7>(re_out, im_out, t, length, p);
      default: return CombineDirectly<0>(re_out, im_out, t, length, p);
    }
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

}  // namespace

int Transform::Run(double* re_in, double* im_in, int64_t s, double* re_out, double* im_out,
                   int64_t t, int64_t length) const {
  const MixedRadix steps{*this};
  return steps.Run(re_in, im_in, s, re_out, im_out, t, length);
}

}  // namespace kvx::fft
