// sum, cumsum, max and find over 10^7 doubles through the handlers on the
// value stack, each against a plain C++ loop over the same data.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/core/context.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/corelib/minmax_find.h"
#include "engine/corelib/reductions.h"

namespace {

using kvx::EngineContext;

constexpr int32_t kCount = 10'000'000;
constexpr int kRuns = 5;

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The input row, pushed afresh before each handler run (the push is not timed).
void PushInput(EngineContext* ctx, const std::vector<double>& x) {
  double* re = nullptr;
  if (kvx::PushMatrix(ctx, 1, kCount, &re, nullptr) != 0) std::abort();
  std::memcpy(re, x.data(), x.size() * sizeof(double));
}

template <typename Handler, typename Loop>
void Compare(EngineContext* ctx, const char* name, const std::vector<double>& x, Handler handler,
             Loop loop) {
  double best_handler = 1e30, best_loop = 1e30;
  volatile double sink = 0;
  for (int r = 0; r < kRuns; ++r) {
    PushInput(ctx, x);
    auto t0 = std::chrono::steady_clock::now();
    if (handler(ctx) != 0) std::abort();
    best_handler = std::min(best_handler, Seconds(t0));
    kvx::DropValues(ctx, 0, ctx->descriptor_top / kvx::kDescriptorWords);
    std::vector<double> copy = x;
    t0 = std::chrono::steady_clock::now();
    sink = sink + loop(copy);
    best_loop = std::min(best_loop, Seconds(t0));
  }
  std::printf("%-8s handler %8.3f ms   loop %8.3f ms   ratio %.2f\n", name, 1e3 * best_handler,
              1e3 * best_loop, best_handler / best_loop);
}

}  // namespace

int main() {
  const size_t block = size_t{512} << 20;
  std::vector<uint64_t> words(block / 8);
  EngineContext* ctx = nullptr;
  if (kvx::CreateEngineContext(words.data(), block, &ctx) != 0) return 1;
  std::vector<double> x(kCount);
  uint32_t s = 12345;
  for (double& v : x) {
    s = s * 1664525u + 1013904223u;
    v = (s >> 8) % 4 == 0 ? 0.0 : static_cast<double>(s >> 8) / 16777216.0;
  }
  Compare(ctx, "sum", x, [](EngineContext* c) { return kvx::BuiltinReduction(c, 's', 1); },
          [](std::vector<double>& v) {
            double acc = 0;
            for (double e : v) acc += e;
            return acc;
          });
  Compare(ctx, "cumsum", x, [](EngineContext* c) { return kvx::BuiltinCumulative(c, 0, 1); },
          [](std::vector<double>& v) {
            for (size_t k = 1; k < v.size(); ++k) v[k] += v[k - 1];
            return v.back();
          });
  Compare(ctx, "max", x, [](EngineContext* c) { return kvx::BuiltinMinMax(c, 1, 1, 1); },
          [](std::vector<double>& v) {
            double m = v[0];
            for (double e : v) m = e > m ? e : m;
            return m;
          });
  Compare(ctx, "find", x, [](EngineContext* c) { return kvx::BuiltinFind(c, 1, 1); },
          [](std::vector<double>& v) {
            std::vector<double> idx;
            idx.reserve(v.size());
            for (size_t k = 0; k < v.size(); ++k)
              if (v[k] != 0) idx.push_back(static_cast<double>(k + 1));
            return idx.empty() ? 0.0 : idx.back();
          });
  return 0;
}
