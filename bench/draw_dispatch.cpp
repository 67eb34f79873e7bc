// DispatchDraw of a 5 x 5 grid whose 25 draw handlers are empty functions,
// against calling those 25 functions with CallFunctionByName, in the same
// run. Target: within 2x. Each handler run finds its instance's header and
// library, its handler block (remembered while the record list is
// unchanged) and its function's name, which the direct calls do not; each
// redraw also writes the subplot headers, resets the scales and stores the
// figure state.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/builtins/application_host.h"
#include "app/figures/figure_layout.h"
#include "app/handlers/draw_dispatch.h"
#include "app/handlers/instance_lifecycle.h"
#include "app/store/name_table.h"
#include "app/store/record_list.h"
#include "app/store/var_store.h"
#include "bench/bench_instance.h"
#include "bench/kvx_timing.h"
#include "engine/compiler/library_text.h"
#include "engine/interp/calls.h"

namespace {

using namespace kvx;

constexpr int kRedraws = 2000;
constexpr int kSubplots = 25;

struct Application {
  ApplicationHost host{kvx_bench::BlockOptions(size_t{16} << 20)};
  int32_t instance = -1;
  int32_t library = -1;

  static std::string FunctionName(int k) {
    char name[16];
    std::snprintf(name, sizeof name, "d%d", k);
    return name;
  }

  bool Build() {
    ZvMemoryBlock* block = host.block();
    std::string source;
    for (int k = 0; k < kSubplots; ++k) {
      source += "function ";
      source += FunctionName(k);
      source += "()\nendfunction\n";
    }
    if (!kvx_bench::NewBenchInstance(block, "grid", nullptr, 0, source, &instance, &library))
      return false;
    int32_t header = 0;
    if (FindInstanceHeader(block, instance, &header) != 0) return false;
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
    InstanceHandle h(host.block_ref(), instance);
    if (SetSubplotGrid(h, 5, 5) != 0) return false;
    for (int k = 0; k < kSubplots; ++k)
      if (AssignFigureToSubplots(h, k / 5, k % 5, figures[k], true) != 0)
        return false;
    return DispatchDraw(host.block_ref(), instance) == 0;
  }

  bool RunDispatch() {
    for (int r = 0; r < kRedraws; ++r)
      if (DispatchDraw(host.block_ref(), instance) != 0) return false;
    return true;
  }

  bool RunCalls() {
    EngineContext* ctx = BlockEngine(host.block());
    for (int r = 0; r < kRedraws; ++r)
      for (int k = 0; k < kSubplots; ++k)
        if (CallFunctionByName(ctx, names[k].c_str(), library, 0, 0, false, 0) != 0) return false;
    return true;
  }

  std::string names[kSubplots];
};

}  // namespace

int main() {
  Application app;
  if (!kvx_bench::SetUpApplication(app)) return 1;
  for (int k = 0; k < kSubplots; ++k) app.names[k] = Application::FunctionName(k);
  bool ok = true;
  const double dispatch = kvx_bench::BestSeconds(kvx_bench::kRuns, [&] { ok = app.RunDispatch() && ok; });
  const double calls = kvx_bench::BestSeconds(kvx_bench::kRuns, [&] { ok = app.RunCalls() && ok; });
  if (!ok) {
    std::fprintf(stderr, "run failed\n");
    return 1;
  }
  std::printf("DispatchDraw, 5 x 5 empty draw handlers, %d redraws: %.4f s\n", kRedraws, dispatch);
  std::printf("CallFunctionByName of the 25 functions:            %.4f s\n", calls);
  std::printf("ratio dispatch / calls: %.2f (target <= 2)\n", dispatch / calls);
  return 0;
}
