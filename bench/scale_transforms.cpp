// DataToPixel of 10^6 points on a linear and on a logarithmic x axis against
// a plain loop of offset + factor * x (with std::log) over the same data.
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "bench/kvx_timing.h"
#include "graphics/render/scale_mapping.h"
#include "graphics/render/scale_record.h"
#include "graphics/render/scale_transforms.h"

namespace {

// Maps the same points through DataToPixel and through a direct loop, first with a linear x axis
// and then with a logarithmic one. Both cases share one scale object, so the main program must
// finish setting it up before each comparison, which reads the offset and factor from it. The
// volatile sink receives one result per run so that the timed work stays observable.
volatile double g_sink;

void Compare(const char* name, const kvx::ScaleObject* s, const std::vector<double>& x, bool log) {
  const int n = static_cast<int>(x.size());
  std::vector<double> px(x.size()), plain(x.size());
  const double engine = kvx_bench::BestSeconds(15, [&] {
    kvx::DataToPixel(s, x.data(), nullptr, nullptr, n, px.data(), nullptr, nullptr);
    g_sink = px[n / 2];
  });
  const double offset = s->xOffset, factor = s->xFactor;
  const double reference = kvx_bench::BestSeconds(15, [&] {
    if (log)
      for (int i = 0; i < n; ++i) plain[i] = offset + factor * std::log(x[i]);
    else
      for (int i = 0; i < n; ++i) plain[i] = offset + factor * x[i];
    g_sink = plain[n / 2];
  });
  // The comparison is exact, so even a last-bit rounding difference is reported.
  if (px != plain) std::printf("%s: results differ\n", name);
  std::printf("%-22s DataToPixel %8.3f ms   plain %8.3f ms   ratio %.2f\n", name, engine * 1e3,
              reference * 1e3, engine / reference);
}

}  // namespace

int main() {
  constexpr int kPoints = 1000000;
  std::mt19937_64 rng(7);
  // The range stays above zero, so the logarithm is finite for every point.
  std::uniform_real_distribution<double> dist(1e-3, 1e3);
  std::vector<double> x(kPoints);
  for (double& v : x) v = dist(rng);

  kvx::SubplotRecord rec{};
  kvx::ScaleObject* s = &rec.scale;
  kvx::InitSubplotScale(s);
  kvx::SetSubplotRect(s, 0, 1200, 0, 800);
  const double lo[2] = {1e-3, 1e3};
  kvx::ExtendAutoScaleLimits(s, lo, lo, nullptr, 2);
  Compare("linear axis, 10^6", s, x, false);
  kvx::SetScaleType(s, kvx::kScaleLogX, kvx::kScaleLogX);
  // The mapping is recomputed after the type change because the plain loop takes its offset and
  // factor from s.
  kvx::ComputeScaleMapping(s, 1, 0.04);
  Compare("logarithmic axis, 10^6", s, x, true);
  return 0;
}
