// Times sort with index output of 10^6 random doubles and unique of 10^6
// integers (as doubles and as int32) against std::stable_sort on the same
// data and prints the times and their ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <random>
#include <vector>

#include "engine/core/context.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "engine/corelib/set_ops.h"
#include "engine/corelib/sorting.h"

namespace {

// Builds one engine context and runs three cases through a shared lambda, keeping the shortest of
// three runs for each side. An engine run covers pushing the input, the built-in and dropping its
// outputs. A reference run covers building value and index pairs and sorting them, so both sides
// pay for preparing their data.
template <typename F>
double BestTime(int reps, F f) {
  double best = 1e30;
  for (int r = 0; r < reps; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    best = std::min(best, t);
  }
  return best;
}

}  // namespace

int main() {
  using namespace kvx;
  constexpr int32_t n = 1000000;
  const size_t size = size_t(512) << 20;
  std::vector<uint64_t> block(size / 8);
  EngineContext* ctx = nullptr;
  if (CreateEngineContext(block.data(), size, &ctx) != 0) return 1;
  std::mt19937_64 rng(1);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  std::vector<double> x(n), ints(n);
  for (double& v : x) v = dist(rng);
  // A million draws from 100000 possible values give about ten copies of each, so unique has many
  // duplicates to remove.
  for (double& v : ints) v = double(rng() % 100000);

  auto run = [&](const char* name, const std::vector<double>& data, bool as_int32, bool unique) {
    const double engine = BestTime(3, [&] {
      double* re = nullptr;
      uint8_t* d = nullptr;
      const int32_t dims[2] = {1, n};
      if (as_int32) {
        if (PushIntArray(ctx, 2, dims, 4, false, &d) != 0) std::abort();
        for (int32_t k = 0; k < n; ++k) {
          // The conversion is exact, as these inputs are whole numbers below 100000.
          const int32_t v = static_cast<int32_t>(data[k]);
          std::memcpy(d + 4 * k, &v, 4);
        }
      } else {
        if (PushMatrix(ctx, 1, n, &re, nullptr) != 0) std::abort();
        std::copy(data.begin(), data.end(), re);
      }
      if ((unique ? BuiltinUnique(ctx, 3) : BuiltinSort(ctx, 1, 2)) != 0) std::abort();
      // The count must match the outputs requested above, three for unique and two for sort, so
      // that the next run starts from the same stack.
      DropValues(ctx, 0, unique ? 3 : 2);
    });
    const double reference = BestTime(3, [&] {
      std::vector<std::pair<double, int32_t>> p(n);
      for (int32_t k = 0; k < n; ++k) p[k] = {data[k], k};
      // Only the values are compared, so stability keeps equal ones in index order: {3,0}, {1,1},
      // {3,2} becomes {1,1}, {3,0}, {3,2}. The unique cases use this same sort as reference,
      // without removing duplicates.
      std::stable_sort(p.begin(), p.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
    });
    std::printf("%-28s engine %8.4f s  std::stable_sort %8.4f s  ratio %.2f\n", name, engine,
                reference, engine / reference);
  };
  run("sort doubles, index", x, false, false);
  run("unique integer doubles", ints, false, true);
  run("unique int32", ints, true, true);
  return 0;
}
