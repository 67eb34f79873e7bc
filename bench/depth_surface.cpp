// A surface of N x N grid points (2 (N - 1)^2 triangles) drawn from its
// display list to the device's polyline calls: the 3-D walk, the depth
// sort and the lit facets, at N = 100 and N = 200, in the same run. The
// device slot reads every point and records nothing. Target: the 200 x 200
// run within 5 times the 100 x 100 one (4 times the triangles, n log n).
// Beside it, GNU Octave's time to print the same surface to a PNG file when
// `octave` is on the path.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/kvx_timing.h"
#include "graphics/commands/display_list.h"
#include "graphics/render/camera_view.h"
#include "graphics/render/display_list_renderer.h"
#include "graphics/render/scale_mapping.h"
#include "graphics/render/scale_record.h"

namespace {

volatile double g_sink;
long g_calls;

void SumPoints(const double* x, const double* y, int32_t n, const kvx::StyleRecord*, void*) {
  double s = 0;
  for (int32_t i = 0; i < n; ++i) s += x[i] + y[i];
  g_sink = s;
  ++g_calls;
}

double Height(double x, double y) { return std::sin(3 * x) * std::cos(2 * y) * std::exp(-x * x); }

struct Scene {
  std::vector<double> cells;
  int32_t end = 0;
  kvx::SubplotRecord rec{};
};

// The subplot header, a light and a surf-like polygon set over [-1.5, 1.5]^2.
bool BuildScene(int n, Scene* out) {
  const int64_t vertices = int64_t{n} * n, faces = int64_t{n - 1} * (n - 1);
  const int64_t table = 4 * faces / 2 + 1;
  const int64_t rest = 8 + 3 + 3 * vertices + 2 + 1 + table;
  out->cells.assign(static_cast<size_t>(64 + rest + 40 * vertices + 96 * 3 * faces), 0.0);
  kvx::DisplayListWriter w{out->cells.data(), 0, static_cast<int32_t>(out->cells.size())};
  kvx::ElementCursor c;
  if (kvx::BeginElement(&w, kvx::kSubplotHeaderElement, -1, -1, 1, &c) != 0) return false;
  kvx::PutNumber(&c, 0);
  if (kvx::FinishElement(&w, &c) != 0) return false;
  if (kvx::BeginElement(&w, kvx::kLightElement, -1, -1, 6, &c) != 0) return false;
  const double light[6] = {0.5, -0.5, 0.7071, 1, 1, 1};
  kvx::PutNumbers(&c, light, 6);
  if (kvx::FinishElement(&w, &c) != 0) return false;
  kvx::StyleRecord style;
  kvx::InitStyleRecord(&style);
  if (kvx::BeginElement(&w, kvx::kPolygonSetElement, -1, 1, rest, &c) != 0) return false;
  kvx::PutStyle(&c, &style, false);
  kvx::PutNumber(&c, 0x03 | 0x10 | 0x400);
  kvx::PutNumber(&c, 4);
  kvx::PutNumber(&c, static_cast<double>(vertices));
  std::vector<double> x(vertices), y(vertices), z(vertices);
  double lo = 1e300, hi = -1e300;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const int64_t k = int64_t{i} * n + j;
      x[k] = -1.5 + 3.0 * j / (n - 1);
      y[k] = -1.5 + 3.0 * i / (n - 1);
      z[k] = Height(x[k], y[k]);
      lo = std::fmin(lo, z[k]);
      hi = std::fmax(hi, z[k]);
    }
  kvx::PutNumbers(&c, x.data(), vertices);
  kvx::PutNumbers(&c, y.data(), vertices);
  kvx::PutNumbers(&c, z.data(), vertices);
  kvx::PutNumber(&c, lo);
  kvx::PutNumber(&c, hi);
  kvx::PutNumber(&c, static_cast<double>(faces));
  for (int64_t f = 0; f < faces; ++f) {
    const int32_t i = static_cast<int32_t>(f / (n - 1)), j = static_cast<int32_t>(f % (n - 1));
    const int32_t q[4] = {n * i + j, n * i + j + 1, n * (i + 1) + j + 1, n * (i + 1) + j};
    kvx::PutFaceTable(&c, q, 4);
  }
  kvx::PutNumber(&c, 0);
  if (kvx::FinishElement(&w, &c) != 0) return false;
  out->end = w.fill;

  kvx::ScaleObject* s = &out->rec.scale;
  kvx::InitSubplotScale(s);
  kvx::SetPlotMargins(s, 5, 0.5, 2, 2);
  kvx::SetSubplotRect(s, 0, 1200, 0, 900);
  kvx::SetScale3D(s, 1);
  kvx::ExtendAutoScaleLimits(s, x.data(), y.data(), z.data(), static_cast<int>(vertices));
  s->figureOptions &= ~kvx::kOptionFrame;
  kvx::ComputeView3D(s);
  return true;
}

double DrawSeconds(Scene* scene, int reps, long* calls) {
  kvx::DeviceCallbacks device = kvx::EmptyDeviceCallbacks();
  device.polyline = &SumPoints;
  return kvx_bench::BestSeconds(reps, [&] {
    g_calls = 0;
    int32_t cursor = 0;
    kvx::RenderDisplayList({.cells = scene->cells.data(),
                            .end = scene->end,
                            .scratch = scene->cells.data() + scene->end,
                            .capacity = static_cast<int32_t>(scene->cells.size()) - scene->end,
                            .scale = &scene->rec.scale,
                            .cursor = &cursor},
                           {&device, nullptr});
    *calls = g_calls;
  });
}

// Octave: the same surface printed to a PNG file, seconds of the print.
double OctaveSeconds(int n) {
  char script[1024];
  std::snprintf(script, sizeof script,
                "[x, y] = meshgrid(linspace(-1.5, 1.5, %d));\n"
                "z = sin(3 * x) .* cos(2 * y) .* exp(-x .^ 2);\n"
                "f = figure('visible', 'off');\n"
                "surf(x, y, z); light('Position', [0.5 -0.5 0.7071]);\n"
                "t0 = tic; print(f, '-dpng', [tempname() '.png']); t = toc(t0);\n"
                "printf('%%.9g\\n', t);\n",
                n);
  return kvx_bench::RunOctaveForNumber(script);
}

}  // namespace

int main() {
  Scene small, large;
  if (!BuildScene(100, &small) || !BuildScene(200, &large)) return 1;
  long smallCalls = 0, largeCalls = 0;
  const double t100 = DrawSeconds(&small, 11, &smallCalls);
  const double t200 = DrawSeconds(&large, 7, &largeCalls);
  std::printf("%-30s %9.2f ms  (%ld polyline calls)\n", "surf 100 x 100, 19602 triangles",
              t100 * 1e3, smallCalls);
  std::printf("%-30s %9.2f ms  (%ld polyline calls)\n", "surf 200 x 200, 79202 triangles",
              t200 * 1e3, largeCalls);
  std::printf("ratio 200/100 %.2f  (target <= 5)\n", t200 / t100);
  const double octave = OctaveSeconds(100);
  if (octave > 0)
    std::printf("Octave print of surf 100 x 100 to PNG %9.2f ms   KVX/Octave %.2f\n",
                octave * 1e3, t100 / octave);
  else
    std::printf("Octave print of surf 100 x 100 to PNG: unavailable\n");
  return 0;
}
