// The chirp transform of the FFT kernel: the combine of a factor p above
// kDirectFactorLimit as transforms of length p, each a cyclic convolution
// with a chirp done by power-of-two transforms, so that it takes p log p
// steps, not p^2; and the buffers that keep each length's chirp for the
// combines of one call that follow. Entry points: Transform::CombineByChirp
// and ChirpBuffers (fft_internal.h), called by Transform::Run
// (fft_mixed_radix.cpp) and FftKernel (fft_kernel.cpp).
#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <new>

#include "numeric/analysis/fft/fft_internal.h"
#include "numeric/analysis/fft/fft_kernel.h"

namespace kvx::fft {
namespace {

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

}  // namespace

uint64_t* ChirpBuffers::Buffer(int64_t p, bool* prepared) {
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

// The same combine for a large factor p, as m transforms of length p:
// X(r + m u) = sum over j of z_j w_p^(ju), with z_j = Y_j(r) w_L^(rj).
// Each of them is a convolution with a chirp, computed by power-of-two
// transforms (ChirpTransform), so that it takes p log p steps, not p^2.
int Transform::CombineByChirp(double* re_out, double* im_out, int64_t t, int64_t length,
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

}  // namespace kvx::fft
