// pcolor and contour of a 500 x 500 field: the command through its entry
// (the element written into the open display list) and the renderer's
// walk of that list down to the device calls (a device whose slots read
// what they are given and record nothing), against GNU Octave drawing the
// same figure and printing it to PNG through gnuplot, in the same run
// (its axes made before the clock starts: making them inside its plotting
// functions fails without a display). Without Octave or gnuplot its column
// shows "-". Target: both ratios <= 1.
#include <cmath>
#include <cstdio>
#include <string>

#include "app/builtins/application_host.h"
#include "app/handlers/command_prompt.h"
#include "app/handlers/host_interface.h"
#include "app/store/framework_errors.h"
#include "app/store/instance_handle.h"
#include "app/store/instances.h"
#include "bench/kvx_timing.h"
#include "engine/core/value_access.h"
#include "graphics/commands/plot_arena.h"
#include "graphics/render/display_list_renderer.h"
#include "graphics/render/scale_mapping.h"
#include "graphics/render/scale_record.h"
#include "plotting/builtins/contour_commands.h"
#include "plotting/builtins/graphics_tables.h"
#include "plotting/builtins/image_commands.h"

namespace {

using namespace kvx;

constexpr int32_t kSide = 500;
constexpr int kRepeats = 5;

volatile double g_sink;

void SumPolyline(const double* x, const double* y, int32_t n, const StyleRecord* s, void*) {
  double sum = s->fillColor;
  for (int32_t i = 0; i < n; ++i) sum += x[i] + y[i];
  g_sink = g_sink + sum;
}
void SumImage(double x, double y, int32_t w, int32_t, int32_t, int32_t, const unsigned char* r,
              const unsigned char* g, const unsigned char* b, void*) {
  double sum = x + y;
  for (int32_t i = 0; i < w; ++i) sum += r[i] + (g ? g[i] : 0) + (b ? b[i] : 0);
  g_sink = g_sink + sum;
}

bool Accept(ZvMemoryBlock*, int32_t, void**, void*) { return true; }

double Field(int32_t i, int32_t j) {
  const double x = -2 + 4.0 * j / (kSide - 1), y = -2 + 4.0 * i / (kSide - 1);
  return std::sin(3 * x) * std::cos(2 * y) + x * x;
}

// Octave's seconds for drawing the same field with `command` and printing
// the figure to PNG.
double TimeOctave(const char* command) {
  const std::string script = std::string(
      "graphics_toolkit('gnuplot');\n"
      "[x, y] = meshgrid(linspace(-2, 2, 500));\n"
      "z = sin(3 * x) .* cos(2 * y) + x .^ 2;\n"
      "h = figure('visible', 'off');\n"
      "best = inf;\n"
      "for k = 1:2\n"
      "  clf; axes(); t0 = tic; ") + command +
      "; print(h, '-dpng', tempname()); best = min(best, toc(t0));\n"
      "end\n"
      "printf('%.6f\\n', best);\n";
  return kvx_bench::RunOctaveForNumber(script);
}

}  // namespace

int main() {
  ApplicationHostOptions o;
  o.block_bytes = size_t{256} << 20;
  o.main_table = RegisterGraphicsCommandTables().main_table;
  ApplicationHost host(o);
  if (host.init_result() != 0) return 1;
  if (SetWindowCallbacks(host.block(), &Accept, nullptr, nullptr,
                         RegisterGraphicsCommandTables().figure_table) != 0)
    return 1;
  const std::string text = "figure;";
  if (ExecuteCommandText(host.block_ref(), text.data(), static_cast<int32_t>(text.size())) != 0)
    return 1;
  ZvMemoryBlock* block = host.block();
  const int32_t id = block->current_figure;
  EngineContext* ctx = BlockEngine(block);
  SetCallContext(&block->call_context, id, block, true);
  BeginDisplayList(block, id, true);
  SetCurrentSubplot(block, 0);
  const uintptr_t selector = reinterpret_cast<uintptr_t>(&block->call_context);
  InstanceHandle h(host.block_ref(), id);
  ScaleObject* s = &h.record()->subplots[0].scale;
  SetPlotMargins(s, 5, 0.5, 2, 2);
  SetSubplotRect(s, 0, 1200, 0, 800);

  DeviceCallbacks device = EmptyDeviceCallbacks();
  device.polyline = &SumPolyline;
  device.rgbImage = &SumImage;

  struct Case {
    const char* name;
    DrawImplementation implementation;
    const char* octave;
  };
  const Case cases[] = {
      {"pcolor 500 x 500", &AppendPcolor, "pcolor(z); shading flat"},
      {"contour 500 x 500, 7 levels", &AppendContour, "contour(z, 7)"},
  };
  std::printf("%-30s %12s %12s %10s\n", "figure", "Morvalen", "Octave", "ratio");
  for (const Case& c : cases) {
    double best = 1e30;
    for (int r = 0; r < kRepeats; ++r) {
      double* z = nullptr;
      if (PushMatrix(ctx, kSide, kSide, &z, nullptr) != 0) return 1;
      for (int32_t i = 0; i < kSide; ++i)
        for (int32_t j = 0; j < kSide; ++j) z[i * kSide + j] = Field(i, j);
      block->open_list.fill = 0;
      ResetScaleLimits(s, 0);
      const double t0 = kvx_bench::CpuSeconds();
      if (const int rc = RunDrawEntry(ctx, 1, 0, selector, c.implementation, EntryVariant{});
          rc != 0) {
        std::printf("%s: %d\n", c.name, rc);
        return 1;
      }
      double* cells = PlotArenaCell(BlockPlotArena(block), block->open_list.start);
      const int32_t end = block->open_list.fill;
      int32_t cursor = 0;
      RenderDisplayList({.cells = cells,
                         .end = end,
                         .scratch = cells + end,
                         .capacity = block->open_list.capacity - end,
                         .scale = s,
                         .cursor = &cursor},
                        {&device, nullptr});
      best = std::min(best, kvx_bench::CpuSeconds() - t0);
    }
    const double octave = TimeOctave(c.octave);
    char ratio[32] = "-";
    char peer[32] = "-";
    if (octave > 0) {
      std::snprintf(ratio, sizeof ratio, "%.3f", best / octave);
      std::snprintf(peer, sizeof peer, "%.2f ms", octave * 1e3);
    }
    std::printf("%-30s %9.2f ms %12s %10s  (target <= 1)\n", c.name, best * 1e3, peer, ratio);
  }
  return 0;
}
