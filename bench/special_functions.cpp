// Special functions and triangulation: erf and gamma of 10^6 values and
// cdf("norm") of 10^6 values against plain loops over the C library's erf,
// tgamma and 0.5 erfc(-x / sqrt(2)) on the same data; delaunay of 2000
// random points against delaunay of 1000 (the insertion is quadratic, so
// the ratio shows the scaling, about 4).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "bench/element_wise.h"
#include "bench/kvx_timing.h"
#include "engine/core/context.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "numeric/analysis/geometry/delaunay.h"
#include "numeric/analysis/special/distributions.h"
#include "numeric/analysis/special/special_builtins.h"

namespace {

using kvx::EngineContext;

using kvx_bench::BestTime;
using kvx_bench::ElementWise;
using kvx_bench::PushRow;

// A volatile write is an observable effect, so the compiler has to produce each value stored here
// and cannot drop the work that leads to it.
volatile double g_sink;

// Takes both times in seconds and prints milliseconds. A ratio above 1 means the engine took
// longer: 0.012 against 0.010 prints as 1.20.
void Report(const char* name, double engine, double reference) {
  std::printf("%-28s engine %9.3f ms   reference %9.3f ms   ratio %.2f\n", name, engine * 1e3,
              reference * 1e3, engine / reference);
}

// Each pass pushes the name and the data, evaluates, reads one element and pops the result. The
// time therefore includes copying the 10^6 values in, while the plain loop in main reads them in
// place.
double NormCdf(EngineContext* ctx, const std::vector<double>& x) {
  return BestTime(5, [&] {
    double* c = nullptr;
    if (kvx::PushCharRow(ctx, 4, reinterpret_cast<char16_t**>(&c))) std::abort();
    // Four char16_t units make 8 bytes; the literal's terminator stays behind because the row is
    // only 4 long.
    std::memcpy(c, u"norm", 8);
    PushRow(ctx, x);
    // A failure aborts the program, so a call that returned early can never count as the best
    // time.
    if (const int rc = kvx::BuiltinDistribution(ctx, 2, 1, kvx::kDistributionCdf)) {
      std::fprintf(stderr, "cdf failed: %d\n", rc);
      std::abort();
    }
    double* r = nullptr;
    if (kvx::GetMatrix(ctx, 0, nullptr, nullptr, &r, nullptr)) std::abort();
    g_sink = r[x.size() / 2];
    kvx::PopValue(ctx);
  });
}

// The points are drawn once, before the clock starts, and every pass triangulates a fresh copy of
// them.
double Triangulate(EngineContext* ctx, int n, std::mt19937* gen) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> p(2 * static_cast<size_t>(n));
  for (double& v : p) v = u(*gen);
  return BestTime(3, [&] {
    double* re = nullptr;
    if (kvx::PushMatrix(ctx, n, 2, &re, nullptr)) std::abort();
    std::memcpy(re, p.data(), p.size() * 8);
    if (kvx::DelaunayTriangulate(ctx, false)) std::abort();
    kvx::PopValue(ctx);
  });
}

}  // namespace

int main() {
  const size_t block = size_t{256} << 20;
  std::vector<uint64_t> words(block / 8);
  EngineContext* ctx = nullptr;
  if (kvx::CreateEngineContext(words.data(), block, &ctx)) return 1;

  // The seed is fixed and one generator feeds z, g and then the points, so reordering these draws
  // changes the data of the later tests.
  std::mt19937 gen(7);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::uniform_real_distribution<double> uniform(0.1, 30.0);
  std::vector<double> z(1000000), g(1000000);
  for (double& v : z) v = normal(gen);
  for (double& v : g) v = uniform(gen);

  ElementWise(ctx, "erf (normal samples)", z,
              [](EngineContext* c) { return kvx::BuiltinErrorFunction(c, 1, 1, kvx::kSelectErf); },
              [](double x) { return std::erf(x); }, 5);
  ElementWise(ctx, "gamma (0.1 .. 30)", g,
              [](EngineContext* c) { return kvx::BuiltinGamma(c, 1, 1, kvx::kSelectGamma); },
              [](double x) { return std::tgamma(x); }, 5);
  std::vector<double> y(z.size());
  const double plain_cdf = BestTime(5, [&] {
    for (size_t i = 0; i < z.size(); ++i) y[i] = 0.5 * std::erfc(-z[i] / std::sqrt(2.0));
    g_sink = y[z.size() / 2];
  });
  Report("cdf(\"norm\")", NormCdf(ctx, z), plain_cdf);
  const double t1000 = Triangulate(ctx, 1000, &gen);
  const double t2000 = Triangulate(ctx, 2000, &gen);
  // Both columns hold engine times here: 2000 points under "engine" and 1000 under "reference".
  Report("delaunay 2000 vs 1000 points", t2000, t1000);
  return 0;
}
