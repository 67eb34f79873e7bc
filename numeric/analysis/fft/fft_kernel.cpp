// The entry of the FFT kernel (fft_kernel.h): FftKernel lays out its
// workspace (the twiddle table, the leaves' rows, the chirps' buffers),
// transforms each sequence (fft_mixed_radix.cpp) and splits the real pairs
// packed into one. Its callers: the fft built-ins (fft_builtins.cpp), the
// chirp transform for its power-of-two transforms, bench/fft_interp.cpp.
#include "numeric/analysis/fft/fft_kernel.h"

#include <cmath>
#include <cstdint>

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
  const fft::Turn turn =
      !fft::IsPowerOfTwo(n) ? fft::Turn::kWhole
      : fft::TakesBlockedStages(n, n, stride, stride, re_in == re_out, scratch_words)
          ? fft::Turn::kQuarter
          : fft::Turn::kHalf;
  fft::FillTwiddles(n, turn, cos_table, sin_table);
  // Past the first half turn of a power-of-two table: n / 2 - 1 free words
  // in each half of the twiddle area.
  const int64_t spare = fft::IsPowerOfTwo(n) && n >= 4 ? n / 2 - 1 : 0;
  const fft::Radix2Tables tables{cos_table,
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
  fft::LeafInputs leaves;
  uint64_t* const room = workspace + used;
  const bool gather = leaves.Take(n, stride, room, scratch_words);
  const int64_t taken = gather ? 2 * n : 0;
  fft::ChirpBuffers chirps(room + taken, scratch_words - taken);
  const fft::Transform transform{tables, inverse, ctx, &chirps, gather ? &leaves : nullptr};
  for (int64_t c = 0; c < count; ++c) {
    const int64_t base = c * tstride;
    if (gather) leaves.GatherFrom(re_in + base, im_in + base, n);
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

