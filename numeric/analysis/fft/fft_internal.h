// What the files of the FFT kernel share, and nothing outside this folder
// reads: the twiddles (fft_twiddles.cpp), the radix-2 core's entry
// (fft_radix2.cpp), the chirps' buffers (fft_chirp.cpp), the leaves'
// gathered inputs (fft_leaf_gather.cpp) and the transform that runs on them
// (fft_mixed_radix.cpp, fft_chirp.cpp), which FftKernel (fft_kernel.cpp)
// sets up. What the inner loops of several files call is inline here.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>

#include "engine/core/context.h"
#include "engine/core/interruption.h"

namespace kvx::fft {

inline constexpr double kTwoPi = 6.283185307179586;

inline bool IsPowerOfTwo(int64_t n) { return n > 0 && (n & (n - 1)) == 0; }

// cos and -sin of 2 pi j / n, exact at the quarter turns.
inline void Twiddle(int64_t j, int64_t n, double* c, double* s) {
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

// The twiddles cos and -sin of 2 pi j / n for j < n. A length that is a
// multiple of 8 takes cos and sin of the first octant's angles only and the
// rest by the symmetries of the circle, exactly (negations and exchanges);
// the small angles are the ones whose rounding is least. The quarter turns
// are exact either way. Only j <= n / 2 are filled for a half turn, j <=
// n / 4 for a quarter (then n is a multiple of 8).
enum class Turn { kWhole, kHalf, kQuarter };

void FillTwiddles(int64_t n, Turn turn, double* cos_table, double* sin_table);

// The twiddles of a power-of-two length n from 2^16 to 2^21 points for a
// quarter turn, as FillTwiddles gives them (n / 4 + 1 of each), and where
// `levels` was asked for, the rows by length that the radix-2 kernel reads
// when it runs n points in two passes (FillLevels), kept after a transform
// for the transforms of its length after it (fft_twiddles.cpp): their
// filling writes more words than a pass over the data. Null outside those
// lengths, or without memory for them; the caller then fills its own.
struct KeptTwiddles {
  int64_t n = 0;
  std::unique_ptr<double[]> cos;
  std::unique_ptr<double[]> sin;
  std::unique_ptr<double[]> level_cos;  // LevelWords(n) of each, or null
  std::unique_ptr<double[]> level_sin;
};
std::shared_ptr<const KeptTwiddles> KeptQuarterTwiddles(int64_t n, bool levels);

// Words of each array of the rows by length of a power-of-two table of n
// points (n >= 2^16), and their filling from the table for a quarter turn
// (fft_radix2.cpp).
int64_t LevelWords(int64_t n);
void FillLevels(const double* cos_table, const double* sin_table, int64_t n, double* level_cos,
                double* level_sin);

// Two lanes of doubles, for butterflies and sums of neighbouring points;
// every lane goes through the same operations as one point alone.
using Pair = double __attribute__((vector_size(16)));

// The twiddles a radix-2 transform reads: those of length table_n,
// exp(-2 pi i j/table_n) (no table: each twiddle from its own angle), and
// room beside them that no twiddle occupies (a power-of-two table fills its
// first half turn only), for the kernel's own smaller tables.
struct Radix2Tables {
  const double* cos_table = nullptr;
  const double* sin_table = nullptr;
  int64_t table_n = 0;
  double* spare_cos = nullptr;
  double* spare_sin = nullptr;
  int64_t spare_words = 0;
  // Workspace past the tables, for a transform done in place.
  double* scratch = nullptr;
  int64_t scratch_words = 0;
  // The rows by length of the blocked stages, filled already (null: the
  // kernel fills them in the spare room).
  const double* level_cos = nullptr;
  const double* level_sin = nullptr;
};

// The radix-2 transform of Radix2Fft (fft_kernel.h) with the twiddles of
// `tables` (fft_radix2.cpp).
void Radix2Core(const double* re_in, const double* im_in, int64_t m, int64_t in_stride,
                double* re_out, double* im_out, int64_t n, int64_t out_stride, bool inverse,
                const Radix2Tables& tables);

// Whether the radix-2 kernel transforms m = n points at unit strides in two
// passes (BlockedStages); in place only with room for the blocks beside the
// data. Its table is then filled for a quarter turn only. Interleaved input
// (im_in = re_in + 1, in_stride 2) counts as of unit stride.
bool TakesBlockedStages(int64_t n, int64_t m, int64_t in_stride, int64_t out_stride,
                        bool in_place, int64_t scratch_words, bool interleaved = false);

// Complex multiply-adds between the stop polls of a combine: a few
// milliseconds of work. The rows "100003, a prime" (a poll after its one
// long chirp transform) and "190747 = 53 x 59 x 61" (one after about every
// thousand short ones) of bench/fft_interp.cpp time combines that poll.
inline constexpr int64_t kPollWork = int64_t{1} << 22;

// The buffers of the chirp transforms of one FftKernel call, by length,
// kept with their chirps for the combines of the same factor that follow
// (the leaves of a length such as 53 x 59 x 61 are thousands of them). They
// lie in the workspace past the twiddles, which nothing else takes while
// the sub-transforms are combined, one after another as long as there is
// room; past it, or past kEntries lengths, in memory of their own
// (Buffer in fft_chirp.cpp).
class ChirpBuffers {
 public:
  // Lengths kept: the row "190747 = 53 x 59 x 61" of bench/fft_interp.cpp
  // times a transform that keeps three.
  static constexpr int kEntries = 4;

  // Buffers in `words` words at `room` first.
  ChirpBuffers(uint64_t* room, int64_t words) : room_(room), room_words_(words) {}

  // The buffer for transforms of length p, with *prepared set when it
  // holds their chirp already; null when no memory can be had.
  uint64_t* Buffer(int64_t p, bool* prepared);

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

  // Whether a transform of length n, its elements element_stride apart,
  // gathers its leaves' inputs: then their rows take the first 2 n of the
  // room_words words at room (fft_leaf_gather.cpp).
  bool Take(int64_t n, int64_t element_stride, uint64_t* room, int64_t room_words);
  // Gathers the leaves' inputs of the sequence of length n at re_in, im_in.
  void GatherFrom(const double* re_in, const double* im_in, int64_t n);
};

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

  // The combine of p sub-transforms of length length / p at out (stride
  // t), in their place, for a factor p above kDirectFactorLimit, by chirp
  // convolutions (fft_chirp.cpp).
  int CombineByChirp(double* re_out, double* im_out, int64_t t, int64_t length,
                     int64_t p) const;

  // DFT of in[0], in[s], ... (length L) into out[0], out[t], ...; the input
  // positions are scratch afterwards (fft_mixed_radix.cpp).
  int Run(double* re_in, double* im_in, int64_t s, double* re_out, double* im_out, int64_t t,
          int64_t length) const;
};

}  // namespace kvx::fft
