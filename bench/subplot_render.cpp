// RenderDisplayList of a subplot holding one polyline of 10^6 points against
// DataToPixel of the same points plus one polyline call, in the same run.
// The device's polyline slot reads every point it is given and records
// nothing. Target: the renderer within 1.5 times the reference.
#include <cstdio>
#include <random>
#include <vector>

#include "bench/kvx_timing.h"
#include "graphics/commands/display_list.h"
#include "graphics/render/display_list_renderer.h"
#include "graphics/render/scale_mapping.h"
#include "graphics/render/scale_record.h"
#include "graphics/render/scale_transforms.h"

namespace {

volatile double g_sink;

// Serves as the device's polyline callback and is also called directly by the reference, so both
// sides pay the same for reading the points.
void SumPoints(const double* x, const double* y, int32_t n, const kvx::StyleRecord*, void*) {
  double s = 0;
  for (int32_t i = 0; i < n; ++i) s += x[i] + y[i];
  g_sink = s;
}

}  // namespace

int main() {
  constexpr int32_t kPoints = 1000000;
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> dist(0, 100);
  std::vector<double> xs(kPoints), ys(kPoints);
  for (int32_t i = 0; i < kPoints; ++i) {
    // x rises evenly from 0 to 99.9999, while y jumps at random between 0 and 100.
    xs[i] = i * 1e-4;
    ys[i] = dist(rng);
  }

  kvx::SubplotRecord rec{};
  kvx::ScaleObject* s = &rec.scale;
  kvx::InitSubplotScale(s);
  kvx::SetPlotMargins(s, 5, 0.5, 2, 2);
  kvx::SetSubplotRect(s, 0, 1200, 0, 800);
  // The limits are taken from the data before either side is timed, so both map the points with
  // the same scale.
  kvx::ExtendAutoScaleLimits(s, xs.data(), ys.data(), nullptr, kPoints);

  // The list: a subplot header and the polyline; scratch behind it.
  std::vector<double> cells(5 + 4 + 8 + 1 + 2 * size_t{kPoints} + 3 * size_t{kPoints} + 64);
  // The writer keeps a raw pointer into cells, so the vector must not be resized from here on. It
  // holds 5,000,082 doubles, of which the polyline's data takes 2,000,009.
  kvx::DisplayListWriter w{cells.data(), 0, static_cast<int32_t>(cells.size())};
  kvx::ElementCursor c;
  if (kvx::BeginElement(&w, kvx::kSubplotHeaderElement, -1, -1, 1, &c) != 0) return 1;
  kvx::PutNumber(&c, 0);
  if (kvx::FinishElement(&w, &c) != 0) return 1;
  kvx::StyleRecord style;
  kvx::InitStyleRecord(&style);
  // The length given here must match what is put below: 8 for the style, 1 for the point count,
  // then all x and all y values.
  if (kvx::BeginElement(&w, kvx::kPolylineElement, -1, 1, 8 + 1 + 2 * int64_t{kPoints}, &c) != 0)
    return 1;
  kvx::PutStyle(&c, &style, false);
  kvx::PutNumber(&c, kPoints);
  kvx::PutNumbers(&c, xs.data(), kPoints);
  kvx::PutNumbers(&c, ys.data(), kPoints);
  if (kvx::FinishElement(&w, &c) != 0) return 1;

  kvx::DeviceCallbacks device = kvx::EmptyDeviceCallbacks();
  device.polyline = &SumPoints;
  // Everything from this index on is free and serves the renderer as scratch.
  const int32_t end = w.fill;
  const double renderer = kvx_bench::BestSeconds(60, [&] {
    // The cursor is reset inside the timed call so that each repetition draws the list from its
    // beginning.
    int32_t cursor = 0;
    kvx::RenderDisplayList({.cells = cells.data(),
                            .end = end,
                            .scratch = cells.data() + end,
                            .capacity = static_cast<int32_t>(cells.size()) - end,
                            .scale = s,
                            .cursor = &cursor},
                           {&device, nullptr});
  });
  // The output arrays are allocated once, outside the timed reference.
  std::vector<double> px(kPoints), py(kPoints);
  const double reference = kvx_bench::BestSeconds(60, [&] {
    kvx::DataToPixel(s, xs.data(), ys.data(), nullptr, kPoints, px.data(), py.data(), nullptr);
    SumPoints(px.data(), py.data(), kPoints, &style, nullptr);
  });
  std::printf("%-26s renderer %8.3f ms   reference %8.3f ms   ratio %.2f  (target <= 1.5)\n",
              "subplot, 10^6-point line", renderer * 1e3, reference * 1e3, renderer / reference);
  return 0;
}
