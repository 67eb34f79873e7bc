// plot(y) of 10^6 points through the graphics command entry (inputs
// read, the polyline written into the open display list, the automatic
// limits widened) against copying the same x and y values into the same
// cells, in the same run. Target: within 3x.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/builtins/application_host.h"
#include "app/handlers/command_prompt.h"
#include "app/handlers/host_interface.h"
#include "app/store/framework_errors.h"
#include "app/store/instances.h"
#include "bench/kvx_timing.h"
#include "engine/core/value_access.h"
#include "graphics/commands/plot_arena.h"
#include "plotting/builtins/graphics_tables.h"
#include "plotting/builtins/line_plots.h"

namespace {

using namespace kvx;

constexpr int32_t kPoints = 1000000;
constexpr int kRepeats = 7;

bool Accept(ZvMemoryBlock*, int32_t, void**, void*) { return true; }

}  // namespace

int main() {
  ApplicationHostOptions o;
  o.block_bytes = size_t{200} << 20;
  o.main_table = RegisterGraphicsCommandTables().main_table;
  ApplicationHost host(o);
  if (host.init_result() != 0) {
    std::printf("block: %d\n", host.init_result());
    return 1;
  }
  ZvMemoryBlock* block = host.block();
  if (SetWindowCallbacks(block, &Accept, nullptr, nullptr,
                         RegisterGraphicsCommandTables().figure_table) != 0)
    return 1;
  const std::string text = "figure;";
  if (const int rc = ExecuteCommandText(host.block_ref(), text.data(),
                                       static_cast<int32_t>(text.size()));
      rc != 0) {
    std::printf("figure: %d\n", rc);
    return 1;
  }
  block = host.block();
  const int32_t id = block->current_figure;
  EngineContext* ctx = BlockEngine(block);
  SetCallContext(&block->call_context, id, block, true);
  BeginDisplayList(block, id, true);
  SetCurrentSubplot(block, 0);
  // y on the stack (its data is the engine's: the data stack is an eighth
  // of the engine area, so only one input of 10^6 values fits); plot(y)
  // writes x = 1 .. n itself.
  const uintptr_t selector = reinterpret_cast<uintptr_t>(&block->call_context);
  double* cells = PlotArenaCell(BlockPlotArena(block), block->open_list.start);
  double plot = 1e30;
  for (int r = 0; r < kRepeats; ++r) {
    double* y = nullptr;
    if (PushMatrix(ctx, 1, kPoints, &y, nullptr) != 0) {
      std::printf("no room for the data\n");
      return 1;
    }
    for (int32_t i = 0; i < kPoints; ++i) y[i] = (i % 1000) * 0.5 - 3;
    block->open_list.fill = 0;
    const double t0 = kvx_bench::CpuSeconds();
    if (const int rc = DrawEntry<&AppendPlot>(ctx, 1, 0, selector); rc != 0) {
      std::printf("plot: %d\n", rc);
      return 1;
    }
    plot = std::min(plot, kvx_bench::CpuSeconds() - t0);
  }
  // The same cells written from ready values: x and y copied.
  std::vector<double> x(kPoints), y(kPoints);
  for (int32_t i = 0; i < kPoints; ++i) x[i] = i + 1.0, y[i] = (i % 1000) * 0.5 - 3;
  const double copy = kvx_bench::BestSeconds(kRepeats, [&] {
    std::memcpy(cells + 18, x.data(), sizeof(double) * kPoints);
    std::memcpy(cells + 18 + kPoints, y.data(), sizeof(double) * kPoints);
  });
  std::printf("plot of %d points: %.2f ms, copy into cells: %.2f ms, ratio %.2f (target <= 3)\n",
              kPoints, plot * 1e3, copy * 1e3, plot / copy);
  return 0;
}
