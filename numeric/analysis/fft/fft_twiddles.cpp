// The twiddle tables of the FFT kernel: cos and -sin of 2 pi j / n for one
// length, from the first octant by the circle's symmetries, and the first
// octant of the longest power of two so far kept for the transforms after
// it, and the whole tables of the long powers of two kept after their
// transforms. Entry points: FillTwiddles and KeptQuarterTwiddles
// (fft_internal.h), called by FftKernel (fft_kernel.cpp) for its tables;
// ClearFftTwiddlesForTesting.
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <new>

#include "numeric/analysis/fft/fft_internal.h"
#include "numeric/analysis/fft/fft_kernel.h"

namespace kvx {
namespace fft {
namespace {

// The first octant's twiddles of the longest power-of-two length since the
// program started, from 2^kFirstCachedOctantBits to 2^kLastCachedOctantBits
// points: cos and -sin of 2 pi j / n for 1 <= j <= n / 8. They serve every
// shorter power of two n / 2^k at the step 2^k, with the same bits: its
// angle 2 pi j / (n / 2^k) rounds as 2 pi (j 2^k) / n does, the scale of
// both operands by 2^k being exact. A transform in a loop then takes its
// sines and cosines once (held in 2 * 2^(bits - 3) doubles at most, 8 MiB),
// as a planned transform does. The first bound is timed by the rows "2^6"
// and "2^10" of bench/fft_interp.cpp (short transforms in a loop, their
// twiddles from a longer one); the last bounds the memory kept, not a time.
constexpr int kFirstCachedOctantBits = 6;
constexpr int kLastCachedOctantBits = 22;

struct OctantCache {
  std::mutex mutex;
  int64_t n = 0;
  std::unique_ptr<double[]> cos;  // n / 8 + 1 values each (j = 0 unused)
  std::unique_ptr<double[]> sin;
};

OctantCache& Octants() {
  static OctantCache cache;
  return cache;
}

// cos and -sin of 2 pi j / n for 1 <= j <= n / 8 into the tables.
void ComputeFirstOctant(int64_t n, double* cos_table, double* sin_table) {
  for (int64_t j = 1; j <= n / 8; ++j) {
    const double angle = kTwoPi * double(j) / double(n);
    cos_table[j] = std::cos(angle);
    sin_table[j] = -std::sin(angle);
  }
}

// ComputeFirstOctant, from the cache when n is a power of two it serves
// (read for n first when it holds a shorter length, or none).
void FirstOctant(int64_t n, double* cos_table, double* sin_table) {
  if (!IsPowerOfTwo(n) || n < (int64_t{1} << kFirstCachedOctantBits) ||
      n > (int64_t{1} << kLastCachedOctantBits)) {
    ComputeFirstOctant(n, cos_table, sin_table);
    return;
  }
  OctantCache& cache = Octants();
  const std::lock_guard<std::mutex> lock(cache.mutex);
  if (cache.n < n) {
    std::unique_ptr<double[]> c(new (std::nothrow) double[n / 8 + 1]);
    std::unique_ptr<double[]> s(new (std::nothrow) double[n / 8 + 1]);
    if (c == nullptr || s == nullptr) {
      ComputeFirstOctant(n, cos_table, sin_table);
      return;
    }
    ComputeFirstOctant(n, c.get(), s.get());
    cache.cos = std::move(c);
    cache.sin = std::move(s);
    cache.n = n;
  }
  const int64_t step = cache.n / n;
  for (int64_t j = 1; j <= n / 8; ++j) {
    cos_table[j] = cache.cos[j * step];
    sin_table[j] = cache.sin[j * step];
  }
}

// The tables of KeptQuarterTwiddles: from 2^kFirstKeptBits points, where
// filling them writes more than the second-level cache holds (the rows
// "2^16 in two passes" and "2^20 in two passes" of bench/fft_interp.cpp
// time it), to 2^kLastKeptBits, the longest real sequence whose split
// reads them; a few lengths at a time, the least recently used given up
// first past kKeptBytes (a complex and a real transform of 2^20 points
// keep 12 MiB).
constexpr int kFirstKeptBits = 16;
constexpr int kLastKeptBits = 21;
constexpr int kKeptEntries = 4;
constexpr int64_t kKeptBytes = int64_t{24} << 20;

struct KeptStore {
  std::mutex mutex;
  std::shared_ptr<const KeptTwiddles> entry[kKeptEntries];
  uint64_t last_use[kKeptEntries] = {};
  uint64_t clock = 0;
};

KeptStore& Kept() {
  static KeptStore store;
  return store;
}

int64_t KeptBytes(const KeptTwiddles& t) {
  const int64_t quarter = 2 * 8 * (t.n / 4 + 1);
  return t.level_cos != nullptr ? quarter + 2 * 8 * LevelWords(t.n) : quarter;
}

// The tables of n, newly filled; null without memory.
std::shared_ptr<KeptTwiddles> MakeKept(int64_t n, bool levels) {
  auto t = std::make_shared<KeptTwiddles>();
  t->n = n;
  t->cos.reset(new (std::nothrow) double[n / 4 + 1]);
  t->sin.reset(new (std::nothrow) double[n / 4 + 1]);
  if (t->cos == nullptr || t->sin == nullptr) return nullptr;
  FillTwiddles(n, Turn::kQuarter, t->cos.get(), t->sin.get());
  if (levels) {
    t->level_cos.reset(new (std::nothrow) double[LevelWords(n)]);
    t->level_sin.reset(new (std::nothrow) double[LevelWords(n)]);
    if (t->level_cos == nullptr || t->level_sin == nullptr) return nullptr;
    FillLevels(t->cos.get(), t->sin.get(), n, t->level_cos.get(), t->level_sin.get());
  }
  return t;
}

}  // namespace

std::shared_ptr<const KeptTwiddles> KeptQuarterTwiddles(int64_t n, bool levels) {
  if (!IsPowerOfTwo(n) || n < (int64_t{1} << kFirstKeptBits) ||
      n > (int64_t{1} << kLastKeptBits))
    return nullptr;
  KeptStore& store = Kept();
  const std::lock_guard<std::mutex> lock(store.mutex);
  const uint64_t now = ++store.clock;
  int slot = -1;  // the entry of n, if any
  for (int e = 0; e < kKeptEntries; ++e) {
    if (store.entry[e] != nullptr && store.entry[e]->n == n) slot = e;
  }
  if (slot >= 0 && (!levels || store.entry[slot]->level_cos != nullptr)) {
    store.last_use[slot] = now;
    return store.entry[slot];
  }
  std::shared_ptr<const KeptTwiddles> made = MakeKept(n, levels);
  if (made == nullptr) return nullptr;
  if (slot >= 0) store.entry[slot].reset();
  // Room for it: the least recently used given up while the kept bytes
  // would pass the bound, or no entry is free.
  for (;;) {
    int64_t bytes = KeptBytes(*made);
    int free_slot = -1, oldest = -1;
    for (int e = 0; e < kKeptEntries; ++e) {
      if (store.entry[e] == nullptr) {
        free_slot = e;
        continue;
      }
      bytes += KeptBytes(*store.entry[e]);
      if (oldest < 0 || store.last_use[e] < store.last_use[oldest]) oldest = e;
    }
    if (free_slot >= 0 && (bytes <= kKeptBytes || oldest < 0)) {
      store.entry[free_slot] = made;
      store.last_use[free_slot] = now;
      return made;
    }
    store.entry[oldest].reset();
  }
}

void FillTwiddles(int64_t n, Turn turn, double* cos_table, double* sin_table) {
  const bool half_turn = turn != Turn::kWhole;
  if (n % 8 != 0) {
    const int64_t end = half_turn ? n / 2 + 1 : n;
    for (int64_t j = 0; j < end; ++j) Twiddle(j, n, &cos_table[j], &sin_table[j]);
    return;
  }
  const int64_t eighth = n / 8, quarter = n / 4, half = n / 2;
  // Past j = 0 the first octant holds no quarter turn: each twiddle comes
  // straight from its angle, as Twiddle would give it.
  Twiddle(0, n, &cos_table[0], &sin_table[0]);
  FirstOctant(n, cos_table, sin_table);
  // cos(pi/2 - x) = sin x: the second octant from the first.
  for (int64_t j = eighth + 1; j <= quarter; ++j) {
    const int64_t k = quarter - j;
    cos_table[j] = -sin_table[k];
    sin_table[j] = -cos_table[k];
  }
  if (turn == Turn::kQuarter) {
    Twiddle(quarter, n, &cos_table[quarter], &sin_table[quarter]);
    return;
  }
  // A quarter turn further: cos(pi/2 + x) = -sin x, sin(pi/2 + x) = cos x.
  for (int64_t j = quarter + 1; j <= half; ++j) {
    const int64_t k = j - quarter;
    cos_table[j] = sin_table[k];
    sin_table[j] = -cos_table[k];
  }
  for (const int64_t j : {quarter, half}) Twiddle(j, n, &cos_table[j], &sin_table[j]);
  if (half_turn) return;
  // Half a turn further: both negated.
  for (int64_t j = half + 1; j < n; ++j) {
    cos_table[j] = -cos_table[j - half];
    sin_table[j] = -sin_table[j - half];
  }
  Twiddle(half + quarter, n, &cos_table[half + quarter], &sin_table[half + quarter]);
}

}  // namespace fft

void ClearFftTwiddlesForTesting() {
  {
    fft::OctantCache& cache = fft::Octants();
    const std::lock_guard<std::mutex> lock(cache.mutex);
    cache.n = 0;
    cache.cos.reset();
    cache.sin.reset();
  }
  fft::KeptStore& store = fft::Kept();
  const std::lock_guard<std::mutex> lock(store.mutex);
  for (auto& e : store.entry) e.reset();
}

}  // namespace kvx
