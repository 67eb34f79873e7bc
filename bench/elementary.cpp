// Elementary functions, conv and filter against plain loops over the same
// data: exp, sin and sqrt over 10^6 doubles, conv of two 10^4-element
// vectors, filter over 10^6 samples.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "bench/element_wise.h"
#include "bench/kvx_timing.h"
#include "engine/core/context.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "engine/corelib/elementary.h"
#include "engine/corelib/trigonometric.h"
#include "engine/corelib/convolution.h"
#include "engine/corelib/filter.h"

namespace {

using kvx::EngineContext;

using kvx_bench::BestTime;
using kvx_bench::ElementWise;
using kvx_bench::PushRow;
const auto Report = kvx_bench::ReportRatio;

// Volatile, so the store of one result element has to happen and the compiler cannot discard the
// plain loops as unused work.
volatile double g_sink;

// The engine's time includes copying both operands onto the value stack in every repetition; the
// plain side reads the vectors in place.
void Conv(EngineContext* ctx, const std::vector<double>& a, const std::vector<double>& b) {
  const double engine = BestTime(3, [&] {
    PushRow(ctx, a);
    PushRow(ctx, b);
    if (kvx::BuiltinConv(ctx, 2)) std::abort();
    double* r = nullptr;
    if (kvx::GetMatrix(ctx, 0, nullptr, nullptr, &r, nullptr)) std::abort();
    g_sink = r[a.size()];
    kvx::PopValue(ctx);
  });
  // Full convolution length: 10000 + 10000 - 1 = 19999 elements. It is allocated outside the timed
  // part, and reading r[a.size()] needs b to have at least two elements.
  std::vector<double> r(a.size() + b.size() - 1);
  const double plain = BestTime(3, [&] {
    // The loop below accumulates into r, so without this each repetition would add to the sums of
    // the one before.
    std::fill(r.begin(), r.end(), 0.0);
    for (size_t i = 0; i < a.size(); ++i) {
      for (size_t l = 0; l < b.size(); ++l) r[i + l] += b[l] * a[i];
    }
    g_sink = r[a.size()];
  });
  Report("conv 1e4 x 1e4", engine, plain);
}

void Filter(EngineContext* ctx, const std::vector<double>& x) {
  // a[0] is 1, which lets the plain loop skip dividing the coefficients by it.
  const std::vector<double> b{0.2, 0.3, 0.1}, a{1, -0.4, 0.2};
  const double engine = BestTime(5, [&] {
    PushRow(ctx, b);
    PushRow(ctx, a);
    PushRow(ctx, x);
    if (kvx::BuiltinFilter(ctx, 3, 1)) std::abort();
    double* y = nullptr;
    if (kvx::GetMatrix(ctx, 0, nullptr, nullptr, &y, nullptr)) std::abort();
    g_sink = y[x.size() - 1];
    kvx::PopValue(ctx);
  });
  std::vector<double> y(x.size());
  const double plain = BestTime(5, [&] {
    // The delay state starts at zero in each repetition.
    double z0 = 0, z1 = 0;
    for (size_t t = 0; t < x.size(); ++t) {
      const double xt = x[t];
      const double yt = b[0] * xt + z0;
      // Must run before z1 is overwritten, since it needs the previous sample's z1. For input 1,
      // 0: y[0] = 0.2, z0 = 0.3 + 0.08 = 0.38, z1 = 0.1 - 0.04 = 0.06, then y[1] = 0.38.
      z0 = (b[1] * xt + z1) - yt * a[1];
      z1 = b[2] * xt - yt * a[2];
      y[t] = yt;
    }
    g_sink = y[x.size() - 1];
  });
  Report("filter 1e6 (order 2)", engine, plain);
}

}  // namespace

int main() {
  const size_t block_bytes = size_t{192} << 20;
  // The context is built inside this memory, so the vector must outlive every use of ctx; uint64_t
  // elements keep it aligned for doubles.
  std::vector<uint64_t> block(block_bytes / 8);
  EngineContext* ctx = nullptr;
  if (kvx::CreateEngineContext(block.data(), block_bytes, &ctx)) return 1;

  // A fixed seed repeats the same inputs from run to run.
  std::mt19937_64 rng(12345);
  const auto uniform = [&](size_t n, double lo, double hi) {
    std::uniform_real_distribution<double> d(lo, hi);
    std::vector<double> v(n);
    for (double& e : v) e = d(rng);
    return v;
  };
  const size_t n = 1000000;
  ElementWise(ctx, "exp 1e6", uniform(n, -10, 10),
              [](EngineContext* c) { return kvx::BuiltinExpLog(c, 'e'); },
              [](double v) { return std::exp(v); }, 7);
  ElementWise(ctx, "sin 1e6", uniform(n, -100, 100),
              [](EngineContext* c) { return kvx::BuiltinTrig(c, 's', 0); },
              [](double v) { return std::sin(v); }, 7);
  // The range starts at 0, so no input is negative and std::sqrt yields no NaN.
  ElementWise(ctx, "sqrt 1e6", uniform(n, 0, 1e6),
              [](EngineContext* c) { return kvx::BuiltinExpLog(c, 's'); },
              [](double v) { return std::sqrt(v); }, 7);
  Conv(ctx, uniform(10000, -1, 1), uniform(10000, -1, 1));
  Filter(ctx, uniform(n, -1, 1));
  return 0;
}
