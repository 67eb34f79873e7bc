// DispatchDraw of a 5 x 5 grid whose 25 draw handlers are empty functions,
// against calling those 25 functions with CallFunctionByName, in the same
// run. Target: within 2x. Each handler run finds its handler block by
// walking the instance's records (a stored list is checked, never trusted),
// which the direct calls do not.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/application_host.h"
#include "app/draw_dispatch.h"
#include "app/figure_layout.h"
#include "app/instance_lifecycle.h"
#include "app/name_table.h"
#include "app/record_list.h"
#include "app/var_store.h"
#include "bench/kvx_timing.h"
#include "engine/compiler/library_text.h"
#include "engine/interp/calls.h"

namespace {

using namespace kvx;

constexpr int kRedraws = 2000;
constexpr int kSubplots = 25;

struct Application {
  ApplicationHost host{[] {
    ApplicationHostOptions o;
    o.block_bytes = size_t{16} << 20;
    return o;
  }()};
  int32_t instance = -1;
  int32_t library = -1;

  static std::string FunctionName(int k) {
    char name[16];
    std::snprintf(name, sizeof name, "d%d", k);
    return name;
  }

  bool Build() {
    ZvMemoryBlock* block = host.block();
    EngineContext* ctx = BlockEngine(block);
    if (CreateInstanceMemory(block, &instance) != 0) return false;
    if (AppendInstanceHeader(block, instance, "grid", -1) != 0) return false;
    if (ResetInstanceLevels(BlockVarStore(block), instance) != 0) return false;
    if (FindOrAddLibrary(ctx, "_ZV_grid", -1, true, &library) != 0) return false;
    int32_t header = 0;
    if (FindInstanceHeader(block, instance, &header) != 0) return false;
    BlockRecordList(block)[header + 3] = static_cast<uint32_t>(library);
    std::string source;
    for (int k = 0; k < kSubplots; ++k) {
      source += "function ";
      source += FunctionName(k);
      source += "()\nendfunction\n";
    }
    if (CompileLibraryText(ctx, library, source.data(), static_cast<int32_t>(source.size()), nullptr,
                           1, false, false, true) != 0)
      return false;
    int32_t figures[kSubplots];
    for (int k = 0; k < kSubplots; ++k) {
      RecordWriter figure(block, kRecordFigure);
      figure.PutString("f", -1);
      int32_t at = 0;
      if (figure.Finish(&at) != 0) return false;
      figures[k] = at - header;
      int32_t id = 0;
      if (AddNameAutoId(BlockNameTable(block), FunctionName(k).c_str(), -1, &id) != 0) return false;
      RecordWriter draw(block, kRecordDraw);
      draw.PutHandlerBlock(id, 0, nullptr, 0, nullptr);
      if (draw.Finish(nullptr) != 0) return false;
    }
    if (InitializeInstance(host.block_ref(), instance) != 0) return false;
    if (SetSubplotGrid(host.block(), instance, 5, 5) != 0) return false;
    for (int k = 0; k < kSubplots; ++k)
      if (AssignFigureToSubplots(host.block(), instance, k / 5, k % 5, figures[k], true) != 0)
        return false;
    return DispatchDraw(host.block_ref(), instance) == 0;
  }

  double TimeDispatch() {
    const double t0 = kvx_bench::CpuSeconds();
    for (int r = 0; r < kRedraws; ++r)
      if (DispatchDraw(host.block_ref(), instance) != 0) return -1;
    return kvx_bench::CpuSeconds() - t0;
  }

  double TimeCalls() {
    EngineContext* ctx = BlockEngine(host.block());
    std::string names[kSubplots];
    for (int k = 0; k < kSubplots; ++k) names[k] = FunctionName(k);
    const double t0 = kvx_bench::CpuSeconds();
    for (int r = 0; r < kRedraws; ++r)
      for (int k = 0; k < kSubplots; ++k)
        if (CallFunctionByName(ctx, names[k].c_str(), library, 0, 0, false, 0) != 0) return -1;
    return kvx_bench::CpuSeconds() - t0;
  }
};

}  // namespace

int main() {
  Application app;
  if (app.host.init_result() != 0 || !app.Build()) {
    std::fprintf(stderr, "set-up failed\n");
    return 1;
  }
  double best_dispatch = 1e30, best_calls = 1e30;
  for (int r = 0; r < kvx_bench::kRuns; ++r) {
    const double d = app.TimeDispatch();
    const double c = app.TimeCalls();
    if (d < 0 || c < 0) {
      std::fprintf(stderr, "run failed\n");
      return 1;
    }
    best_dispatch = std::min(best_dispatch, d);
    best_calls = std::min(best_calls, c);
  }
  std::printf("DispatchDraw, 5 x 5 empty draw handlers, %d redraws: %.4f s\n", kRedraws, best_dispatch);
  std::printf("CallFunctionByName of the 25 functions:            %.4f s\n", best_calls);
  std::printf("ratio dispatch / calls: %.2f (target <= 2)\n", best_dispatch / best_calls);
  return 0;
}
