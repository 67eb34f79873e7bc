// The variable store's cost per user action: 1000 times (PushUndoLevel, then
// SetVariableValue of three values of 10^4 doubles, each filled with its
// data), against memcpy of the same bytes into three buffers, in the same
// run. Target: within 3x.
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/store/var_store.h"
#include "bench/kvx_timing.h"

namespace {

constexpr int kActions = 1000;
constexpr int kValues = 3;
constexpr int32_t kDoubles = 10000;
// One action writes 3 x 80,000 = 240,000 bytes, so 8 MiB has room for about 34 actions' values.
// The 1000 actions write 240 MB in all, far more than the store can hold at once.
constexpr size_t kStoreBytes = size_t{8} << 20;

// Returns CPU seconds, or -1 as soon as a store call fails. Creating the store and its three
// variables is not timed.
double TimeStore(const std::vector<double>& source) {
  // Elements of 64 bits give the store an area aligned for doubles. The area is freed on return,
  // so every run begins with a new store.
  std::vector<uint64_t> area(kStoreBytes / 8);
  uint8_t* store = nullptr;
  if (kvx::InitVarStore(&store, reinterpret_cast<uint8_t*>(area.data()), kStoreBytes) != 0) return -1;
  if (kvx::AddInstanceSection(store, 0) != 0) return -1;
  for (int v = 0; v < kValues; ++v)
    if (kvx::AddVariable(store, 0, 200 + v, false) != 0) return -1;
  if (kvx::ResetInstanceLevels(store, 0) != 0) return -1;
  const double t0 = kvx_bench::CpuSeconds();
  for (int a = 0; a < kActions; ++a) {
    if (kvx::PushUndoLevel(store, 0, kvx::kUndoTagKey) != 0) return -1;
    for (int v = 0; v < kValues; ++v) {
      uint64_t* data = nullptr;
      // The call hands back the place for the value, which is filled at once, before the store is
      // called again.
      if (kvx::SetVariableValue(store, 0, 0, 200 + v, kDoubles, &data) != 0) return -1;
      std::memcpy(data, source.data(), sizeof(double) * kDoubles);
    }
  }
  return kvx_bench::CpuSeconds() - t0;
}

// Copies the same source as often as TimeStore does, into three slices starting at elements 0,
// 10000 and 20000.
double TimeMemcpy(const std::vector<double>& source) {
  std::vector<double> targets(static_cast<size_t>(kValues) * kDoubles);
  const double t0 = kvx_bench::CpuSeconds();
  for (int a = 0; a < kActions; ++a)
    for (int v = 0; v < kValues; ++v) {
      std::memcpy(targets.data() + static_cast<size_t>(v) * kDoubles, source.data(),
                  sizeof(double) * kDoubles);
      // Keep the copies: each action's bytes differ from the last.
      targets[static_cast<size_t>(v) * kDoubles] += a;
    }
  volatile double sink = targets[0];
  (void)sink;
  return kvx_bench::CpuSeconds() - t0;
}

}  // namespace

int main() {
  std::vector<double> source(kDoubles);
  for (int32_t i = 0; i < kDoubles; ++i) source[static_cast<size_t>(i)] = 0.5 * i;
  double best_store = 1e30, best_copy = 1e30;
  for (int r = 0; r < kvx_bench::kRuns; ++r) {
    const double s = TimeStore(source);
    // This test must come before the minimum is taken, since -1 would win as the best time.
    if (s < 0) {
      std::fprintf(stderr, "variable store run failed\n");
      return 1;
    }
    best_store = std::min(best_store, s);
    best_copy = std::min(best_copy, TimeMemcpy(source));
  }
  std::printf("undo push + 3 x 10^4-double stores, %d actions: %.4f s\n", kActions, best_store);
  std::printf("memcpy of the same bytes:                        %.4f s\n", best_copy);
  std::printf("ratio store / memcpy: %.2f (target <= 3)\n", best_store / best_copy);
  return 0;
}
