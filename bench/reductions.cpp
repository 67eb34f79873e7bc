// sum, cumsum, max and find over 10^7 doubles through the handlers on the
// value stack, each against a plain C++ loop over the same data.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/context.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/corelib/minmax_find.h"
#include "engine/corelib/reductions.h"

namespace {

using kvx::EngineContext;

// Runs four handlers on one generated row and sets each against a plain loop that computes the
// same kind of result. Every run pushes the row, times the handler alone, empties the value stack
// and then times the loop on a private copy. The fastest run of each side is reported, and a
// failing push or handler ends the program.
constexpr int32_t kCount = 10'000'000;
constexpr int kRuns = 5;

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The input row, pushed afresh before each handler run (the push is not timed).
void PushInput(EngineContext* ctx, const std::vector<double>& x) {
  double* re = nullptr;
  if (int e = kvx::PushMatrix(ctx, 1, kCount, &re, nullptr)) {
    std::fprintf(stderr, "push failed: %d\n", e);
    std::exit(1);
  }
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
    if (int e = handler(ctx)) {
      std::fprintf(stderr, "%s failed: %d\n", name, e);
      std::exit(1);
    }
    best_handler = std::min(best_handler, Seconds(t0));
    // The descriptor top divided by the words per descriptor is the number of values on the stack,
    // so this clears whatever the handler left. Without it, results would pile up over the runs
    // and use up the data block.
    kvx::DropValues(ctx, 0, ctx->descriptor_top / kvx::kDescriptorWords);
    // The copy is made before the clock restarts. It is needed because the cumsum loop writes into
    // its argument, which would otherwise change x for later runs.
    std::vector<double> copy = x;
    t0 = std::chrono::steady_clock::now();
    // Storing the result in a volatile keeps the compiler from dropping the loop as unused work.
    sink = sink + loop(copy);
    best_loop = std::min(best_loop, Seconds(t0));
  }
  std::printf("%-8s handler %8.3f ms   loop %8.3f ms   ratio %.2f\n", name, 1e3 * best_handler,
              1e3 * best_loop, best_handler / best_loop);
}

}  // namespace

int main() {
  // A small header block and a data stack of its own for two inputs' worth.
  const size_t header_bytes = size_t{1} << 20, data_bytes = size_t{3} * kCount * 8;
  std::unique_ptr<uint64_t[]> header(new uint64_t[header_bytes / 8]);
  std::unique_ptr<uint64_t[]> data(new uint64_t[data_bytes / 8]);
  void* const blocks[2] = {header.get(), data.get()};
  const size_t sizes[2] = {header_bytes, data_bytes};
  EngineContext* ctx = nullptr;
  int used = 0;
  // Both blocks must have been taken up, since the header block of 1 MB could not hold an 80 MB
  // input.
  if (kvx::CreateEngineContextInBlocks(blocks, sizes, 2, &ctx, &used) != 0 || used != 2) return 1;
  std::vector<double> x(kCount);
  uint32_t s = 12345;
  for (double& v : x) {
    s = s * 1664525u + 1013904223u;
    // The top 24 bits of s are scaled into [0, 1), and multiples of 4 become zero, so find has
    // elements to skip. For example, s >> 8 = 8 gives 0.0, while 6 gives 6/16777216.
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
  std::vector<double> indices(kCount, 0.0);  // the loop's output, like the data stack
  Compare(ctx, "find", x, [](EngineContext* c) { return kvx::BuiltinFind(c, 1, 1); },
          [&indices](std::vector<double>& v) {
            size_t n = 0;
            // Stores one-based positions: {0, 0.5, 0.25} writes 2 and 3 and returns 3.
            for (size_t k = 0; k < v.size(); ++k)
              if (v[k] != 0) indices[n++] = static_cast<double>(k + 1);
            return n == 0 ? 0.0 : indices[n - 1];
          });
  return 0;
}
