#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/builtins/application_host.h"
#include "app/handlers/command_prompt.h"
#include "app/handlers/draw_dispatch.h"
#include "app/handlers/host_interface.h"
#include "app/store/framework_errors.h"
#include "app/store/instances.h"
#include "app/store/memory_expansion.h"
#include "engine/core/errors.h"
#include "engine/core/registry.h"
#include "engine/core/stream.h"
#include "graphics/commands/plot_arena.h"
#include "tests/support/captured_output.h"

namespace kvx {
namespace {

TEST(ApplicationHost, GrowthSteps) {
  struct Case {
    size_t size, max, next;
  } cases[] = {{8192, 10000, 10000}, {10000, 10000, 0}, {1000, 1500, 1500},
               {1001, 100000, 1501}, {8388608, size_t{1} << 30, 12582912}};
  for (const Case& c : cases) EXPECT_EQ(NextHostBufferSize(c.size, c.max), c.next) << c.size;
  // The callback on a host whose block could not be made (8192 bytes).
  ApplicationHostOptions o;
  o.block_bytes = 8192;
  o.max_bytes = 10000;
  ApplicationHost host(o);
  EXPECT_EQ(host.init_result(), kErrInit);
  void* buffer = nullptr;
  size_t size = 8192;
  // The host's buffer is what the callback reallocates.
  ApplicationHostOptions o2;
  o2.block_bytes = 1 << 20;
  o2.max_bytes = 1 << 20;
  ApplicationHost full(o2);
  ASSERT_EQ(full.init_result(), kOk);
  buffer = full.block();
  size = TotalAreaBytes(full.block());
  EXPECT_FALSE(ReallocHostBuffer(&buffer, &size, &full));  // at its maximum
  EXPECT_EQ(buffer, full.block());
}

TEST(ApplicationHost, DefaultPromptIsCancel) {
  ApplicationHostOptions o;
  o.block_bytes = 1 << 20;
  ApplicationHost host(o);
  ASSERT_EQ(host.init_result(), kOk);
  const auto prompt = host.block()->prompt;
  ASSERT_NE(prompt.function, nullptr);
  char text[16] = "1";
  int32_t length = 0;
  EXPECT_FALSE(prompt.function("t", 1, "p", 1, text, sizeof text, &length, 1, 1, prompt.argument));
  host.block()->busy.function(1, 0.5, host.block()->busy.argument);  // does nothing
}

using testing::Captured;

struct HostFixture : ::testing::Test {
  Captured captured;
  std::vector<LibraryEntry> table;
  std::unique_ptr<ApplicationHost> host;
  void Make(size_t bytes, size_t max) {
    ApplicationHostOptions o;
    o.block_bytes = bytes;
    o.max_bytes = max;
    host = std::make_unique<ApplicationHost>(o);
    ASSERT_EQ(host->init_result(), kOk);
    table = captured.Table();
    ASSERT_EQ(RegisterFunctionTable(host->block(), table.data()), kOk);
  }
  int Run(const char* text) { return ExecuteCommandText(host->block_ref(), text, -1); }
};

TEST_F(HostFixture, ExpansionMessageAndRefusal) {
  char text[80];
  FormatExpansionMessage(12582912, text, sizeof text);
  EXPECT_STREQ(text, "ZV memory expanded to 12.0 MB");
  FormatExpansionMessage(921600, text, sizeof text);
  EXPECT_STREQ(text, "ZV memory expanded to 900 KB");
  Make(1 << 18, (1 << 18) * 3);
  ZvMemoryBlock* before = host->block();
  const uint32_t store = before->area_size[kAreaVarStore];
  ASSERT_TRUE(ExpandZvMemory(host->block_ref(), kZvVarTooLargeForUndo));
  EXPECT_GT(host->block()->area_size[kAreaVarStore], store);
  EXPECT_EQ(host->block()->call_context.block, host->block());
  EXPECT_NE(captured.out[2].find("ZV memory expanded to "), std::string::npos);
  // The engine still runs after the move.
  EXPECT_EQ(Run("x = 1 + 2"), kOk);
  EXPECT_EQ(captured.out[1], "x =\n         3\n");
  // A standard split now would shrink the grown variable store, also at the
  // host's maximum: refused.
  EXPECT_FALSE(ExpandZvMemory(host->block_ref(), kZvExhaustedRsrc));
  // Until the maximum: then nothing is written and the answer is false.
  int grown = 0;
  while (ExpandZvMemory(host->block_ref(), kZvPlotOverflow)) ++grown;
  EXPECT_LE(grown, 3);
  const std::string messages = captured.out[2];
  EXPECT_FALSE(ExpandZvMemory(host->block_ref(), kZvPlotOverflow));
  EXPECT_EQ(captured.out[2], messages);
  EXPECT_EQ(host->size(), host->max_size());
}

// After one area grew alone, a growth for a standard split asks the host
// for more until no area shrinks: each area keeps at least its size, and
// the engine runs in the moved block.
TEST_F(HostFixture, ExpansionPastAnAreaThatGrewAlone) {
  Make(1 << 18, (1 << 18) * 16);
  ASSERT_TRUE(ExpandZvMemory(host->block_ref(), kZvVarTooLargeForUndo));
  uint32_t before[kZvAreaCount];
  std::memcpy(before, host->block()->area_size, sizeof before);
  const size_t one_step = NextHostBufferSize(host->size(), host->max_size());
  ZvAreaSizes refused;
  ASSERT_FALSE(PlanAreaGrowth(host->block(), one_step, kZvNoMoreNameSlot, &refused));
  ASSERT_TRUE(ExpandZvMemory(host->block_ref(), kZvNoMoreNameSlot));
  EXPECT_GT(host->size(), one_step);
  const ZvAreaSizes standard = StandardAreaSplit(ZvUsableBytes(host->size()));
  for (int i = 0; i < kZvAreaCount; ++i) {
    EXPECT_EQ(host->block()->area_size[i], standard.bytes[i]) << i;
    EXPECT_GE(host->block()->area_size[i], before[i]) << i;
  }
  EXPECT_EQ(Run("x = 2 + 3"), kOk);
  EXPECT_NE(captured.out[1].find("5"), std::string::npos);
}

TEST(MemoryClass, Codes) {
  const int memory[] = {1, 2, 3, 4, 5, 6, 185, 205, 10000, 10001, 10003, 10006, 10008, 10009};
  for (int code : memory) EXPECT_TRUE(IsMemoryClassCode(code)) << code;
  const int other[] = {0, 7, 8, 184, 600, 10002, 10004, 10005, 10007, 10010, 10060};
  for (int code : other) EXPECT_FALSE(IsMemoryClassCode(code)) << code;
}

int KeepText(EngineContext*, int count, const char* text, int32_t length, void* argument) {
  EXPECT_EQ(count, 1);
  static_cast<std::string*>(argument)->assign(text, static_cast<size_t>(length));
  return kOk;
}

TEST_F(HostFixture, PromptCommandsAndEvaluation) {
  Make(1 << 20, 1 << 22);
  ShowPrompt(host->block());
  EXPECT_EQ(captured.out[3], "> ");
  EXPECT_EQ(Run("a = 4;"), kOk);
  std::string shown;
  EXPECT_EQ(EvaluateExpressionForHost(host->block_ref(), "a * 2", -1, &KeepText, &shown), kOk);
  EXPECT_EQ(shown, "         8\n");
  EXPECT_EQ(EvaluateExpressionForHost(host->block_ref(), "1,2", -1, &KeepText, &shown), kErrTooManyArgout);
  EXPECT_EQ(Run("b = a + 1"), kOk);
  EXPECT_EQ(captured.out[1], "b =\n         5\n");
  // An error unwinds the run; the next command starts afresh.
  EXPECT_EQ(Run("c = undefined_thing + 1"), 121);
  EXPECT_EQ(Run("disp(a)"), kOk);
  EXPECT_EQ(captured.out[1].substr(captured.out[1].size() - 2), "4\n");
  EXPECT_EQ(PrepareCommandContext(host->block_ref()), kOk);
  EXPECT_EQ(host->block()->call_context.figure_context, 1u);
  host->block()->current_figure = 5;  // no such instance
  EXPECT_EQ(Run("a"), kZvNonexistentInstance);
}

// A command typed while a figure is current runs against its current
// subplot, with its display list open, and clears the instance flags.
TEST_F(HostFixture, CommandsOnTheCurrentFigure) {
  Make(1 << 20, 1 << 22);
  ZvMemoryBlock* b = host->block();
  // One instance record, as the instance code lays it out: id 0, a 1 x 2 grid.
  b->instance_count = 1;
  ASSERT_EQ(InitPlotArena(BlockPlotArena(b), PlotArenaCells(b)), kOk);
  InstanceRecord* record = InstanceRecordAt(b, 0);
  std::memset(static_cast<void*>(record), 0, kInstanceRecordBytes);
  record->rows = 1;
  record->columns = 2;
  StoreInstanceFlags(record, kInstanceStateChanged | kInstanceRedrawRequested);
  EXPECT_EQ(FindInstance(b, 0), record);
  EXPECT_EQ(FindInstance(b, 1), nullptr);
  EXPECT_TRUE(HasPendingRequests(b));
  b->current_figure = 0;
  b->current_subplot = 7;
  // An application's figure: no subplot is being drawn at the prompt.
  ASSERT_EQ(PrepareCommandContext(host->block_ref()), kOk);
  EXPECT_EQ(b->subplot_being_drawn, -1);
  EndDisplayList(b);
  // A figure made by `figure`: commands draw into its current subplot.
  record->figure_window = 1;
  ASSERT_EQ(PrepareCommandContext(host->block_ref()), kOk);
  EXPECT_EQ(b->call_context.instance, 0);
  EXPECT_EQ(b->current_subplot, 1);
  EXPECT_EQ(b->subplot_being_drawn, 1);
  EXPECT_EQ(b->open_list.instance, 0);
  EndDisplayList(b);
  EXPECT_EQ(b->open_list.instance, -1);
  ASSERT_EQ(Run("q = 2;"), kOk);
  EXPECT_EQ(LoadInstanceFlags(record), 0u);
  EXPECT_EQ(b->open_list.instance, -1);
  EXPECT_TRUE(CheckPlotArena(BlockPlotArena(b)));
}

}  // namespace
}  // namespace kvx
