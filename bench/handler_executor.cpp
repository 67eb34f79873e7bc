// A mousedrag-like handler run: event data, inputs from the previous undo
// level (_x and three values of 10^4 doubles), one output stored, through
// ExecuteHandler; against CallFunctionByName of the same function on copies
// of the same values already on the stack, in the same run. Target: within
// 1.5x.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/builtins/application_host.h"
#include "app/handlers/handler_executor.h"
#include "app/handlers/instance_lifecycle.h"
#include "app/store/instance_values.h"
#include "app/store/name_table.h"
#include "app/store/record_list.h"
#include "app/store/var_store.h"
#include "bench/bench_instance.h"
#include "bench/kvx_timing.h"
#include "engine/compiler/library_text.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "engine/interp/calls.h"

namespace {

using namespace kvx;

constexpr int kRunsPerTiming = 2000;
constexpr int32_t kDoubles = 10000;
const char kSource[] = "function y = f(x, a, b, c)\ny = x + a(1) + b(end) + c(2);\n";

struct Application {
  ApplicationHost host{kvx_bench::BlockOptions(size_t{32} << 20)};
  int32_t instance = -1;
  int32_t library = -1;
  int32_t handler = -1;
  int32_t ids[4] = {};

  // Finds the id of a name or adds the name, so asking twice for the same one yields the same id.
  // Returns -1 when it can't be added.
  int32_t Name(const char* name) {
    int32_t id = 0;
    if (FindNameId(BlockNameTable(host.block()), name, -1, &id) == 0) return id;
    if (AddNameAutoId(BlockNameTable(host.block()), name, -1, &id) != 0) return -1;
    return id;
  }

  // The order matters: values go into the current level first, then PushUndoLevel makes that level
  // the previous one, which both timings read as level 1.
  bool Build() {
    ZvMemoryBlock* block = host.block();
    EngineContext* ctx = BlockEngine(block);
    const char* names[] = {"a", "b", "c", "out"};
    for (int i = 0; i < 4; ++i) ids[i] = Name(names[i]);
    if (!kvx_bench::NewBenchInstance(block, "drag", ids, 4, kSource, &instance, &library)) return false;
    int32_t header = 0;
    if (FindInstanceHeader(block, instance, &header) != 0) return false;
    for (int v = 0; v < 3; ++v) {
      double* re = nullptr;
      if (PushMatrix(ctx, 1, kDoubles, &re, nullptr) != 0) return false;
      // The offset v keeps the three arrays distinct: a starts at 0, b at 1 and c at 2.
      for (int32_t i = 0; i < kDoubles; ++i) re[i] = 0.25 * i + v;
      if (StoreValueToVariable(block, instance, 0, ids[v], 0) != 0) return false;
      PopValue(ctx);
    }
    if (PushUndoLevel(BlockVarStore(block), instance, kUndoTagMouseFirst) != 0) return false;
    // Listed in the order of f's parameters x, a, b, c. TimeDirectCall pushes its arguments in the
    // same order.
    const int32_t inputs[4] = {5 /* _x */, ids[0], ids[1], ids[2]};
    const int32_t outputs[1] = {ids[3]};
    RecordWriter w(block, kRecordMouseDrag);
    w.PutHandlerBlock(Name("f"), 4, inputs, 1, outputs);
    int32_t at = 0;
    if (w.Finish(&at) != 0) return false;
    // The handler position is kept relative to the instance header, not to the start of the block.
    handler = at + 2 - header;
    block->interaction.hit.flags = 0x2d;
    // The same 1.5 that TimeDirectCall pushes for x, so both paths compute with equal inputs.
    block->interaction.hit.x = block->interaction.hit.x1 = 1.5;
    return true;
  }

  // CPU seconds for all kRunsPerTiming runs together, or -1 as soon as one fails.
  double TimeExecutor() {
    HandlerRun run;
    run.previous_level = 1;
    run.event_code = 31;
    run.event_data = 1;
    run.kind_text = "mousedrag";
    const double t0 = kvx_bench::CpuSeconds();
    for (int r = 0; r < kRunsPerTiming; ++r)
      if (ExecuteHandler(host.block_ref(), instance, handler, run) != 0) return -1;
    return kvx_bench::CpuSeconds() - t0;
  }

  double TimeDirectCall() {
    ZvMemoryBlock* block = host.block();
    EngineContext* ctx = BlockEngine(block);
    // The four arguments are pushed once, before the clock starts, and stay on the stack as
    // originals for every run.
    if (PushReal(ctx, 1.5) != 0) return -1;
    for (int v = 0; v < 3; ++v)
      if (PushVariableValue(block, instance, 1, ids[v]) != 0) return -1;
    const double t0 = kvx_bench::CpuSeconds();
    for (int r = 0; r < kRunsPerTiming; ++r) {
      // Each call works on fresh copies, and the copying is inside the timed part. Popping the
      // result brings the stack back to the four originals.
      if (CopyValues(ctx, 0, 4) != 0) return -1;
      if (CallFunctionByName(ctx, "f", library, 4, 1, false, 0) != 0) return -1;
      PopValue(ctx);
    }
    const double t = kvx_bench::CpuSeconds() - t0;
    // Removes the originals, so that main can call this repeatedly without the stack growing.
    DropValues(ctx, 0, 4);
    return t;
  }
};

}  // namespace

int main() {
  Application app;
  if (!kvx_bench::SetUpApplication(app)) return 1;
  double best_executor = 1e30, best_call = 1e30;
  // The two timings alternate within each round, and each keeps its own minimum.
  for (int r = 0; r < kvx_bench::kRuns; ++r) {
    const double e = app.TimeExecutor();
    const double c = app.TimeDirectCall();
    if (e < 0 || c < 0) {
      std::fprintf(stderr, "run failed\n");
      return 1;
    }
    best_executor = std::min(best_executor, e);
    best_call = std::min(best_call, c);
  }
  std::printf("ExecuteHandler, mousedrag-like, %d runs: %.4f s\n", kRunsPerTiming, best_executor);
  std::printf("CallFunctionByName on pushed copies:    %.4f s\n", best_call);
  std::printf("ratio executor / call: %.2f (target <= 1.5)\n", best_executor / best_call);
  return 0;
}
