// Keys and idle ticks reaching an application's handlers: the handler of
// the key, the one for any key, the default actions, and an idle handler
// paced by the clock and by _idletime.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/builtins/application_host.h"
#include "app/figures/figure_layout.h"
#include "app/figures/figure_state.h"
#include "app/handlers/figure_changes.h"
#include "app/handlers/host_interface.h"
#include "app/handlers/idle_handlers.h"
#include "app/handlers/instance_lifecycle.h"
#include "app/language/application_loading.h"
#include "app/menus/keydown_handlers.h"
#include "app/store/framework_errors.h"
#include "app/store/instance_values.h"
#include "app/store/instances.h"
#include "app/store/name_table.h"
#include "engine/core/error_codes.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "tests/support/call_handle.h"

namespace kvx {
namespace {

// A clock the test sets; every slot reads it as seconds since 0.
double g_now = 0;
double TestClock(void*, int, int) { return g_now; }

struct KeyApp {
  ApplicationHost host{ApplicationHostOptions{}};
  double marks[6] = {};
  int32_t id = -1;

  explicit KeyApp(const std::string& source) {
    EXPECT_EQ(host.init_result(), kOk);
    SetClockCallback(host.block(), &TestClock, marks, sizeof(double));
    ZvParseRequest request;
    request.name = "keys.zv";
    request.text = source.data();
    request.text_length = static_cast<int32_t>(source.size());
    EXPECT_EQ(LoadApplicationWithRetry(host.block_ref(), &id, request), kOk);
    EXPECT_EQ(InitializeInstance(host.block_ref(), id), kOk);
  }
  ZvMemoryBlock** ref() { return host.block_ref(); }
  double Value(const char* name) {
    int32_t variable = 0;
    EXPECT_EQ(FindNameId(BlockNameTable(host.block()), name, -1, &variable), kOk);
    EXPECT_EQ(PushVariableValue(host.block(), id, 0, variable), kOk);
    int32_t m = 0, n = 0;
    double* re = nullptr;
    double v = -1e300;
    if (GetMatrix(BlockEngine(host.block()), 0, &m, &n, &re, nullptr) == kOk && m * n == 1) v = re[0];
    PopValue(BlockEngine(host.block()));
    return v;
  }
};

const char kKeys[] =
    "title \"Keys\"\n"
    "variable py = 0\n"
    "variable k = 0\n"
    "function {@\n"
    "function y = fail(y)\n"
    "  error('no');\n"
    "endfunction\n"
    "@}\n"
    "keydown \"up\" py = py + 1\n"
    "keydown \"a\" py = py + 10\n"
    "keydown \"e\" py = fail(py)\n"
    "keydown k = k + 1\n";

TEST(Keydown, TheKeysHandlerThenTheAnyKeyHandler) {
  KeyApp app(kKeys);
  EXPECT_EQ(DispatchKeydown(app.ref(), app.id, kKeyArrowUp), kOk);
  EXPECT_EQ(app.Value("py"), 1);
  EXPECT_EQ(DispatchKeydown(app.ref(), app.id, 'a'), kOk);
  EXPECT_EQ(app.Value("py"), 11);
  EXPECT_EQ(DispatchKeydown(app.ref(), app.id, 'b'), kOk);
  EXPECT_EQ(app.Value("k"), 1);
  EXPECT_EQ(app.Value("py"), 11);
  // Each handler is one undo level; a failing one leaves none behind.
  EXPECT_NE(DispatchKeydown(app.ref(), app.id, 'e'), kOk);
  EXPECT_EQ(app.Value("py"), 11);
  ASSERT_EQ(UndoInstance(app.ref(), app.id), kOk);
  EXPECT_EQ(app.Value("k"), 0);
  EXPECT_EQ(app.Value("py"), 11);
  EXPECT_EQ(DispatchKeydown(app.ref(), 999, 'a'), kZvNonexistentInstance);
}

TEST(Keydown, KeysWithoutHandlerGetTheDefaultAction) {
  KeyApp app(
      "title \"Keys\"\n"
      "variable py = 0\n"
      "keydown \"a\" py = py + 10\n");
  ASSERT_EQ(DispatchKeydown(app.ref(), app.id, 'a'), kOk);
  EXPECT_EQ(DispatchKeydown(app.ref(), app.id, 'x'), kZvUndefElement);
  EXPECT_EQ(DispatchKeydown(app.ref(), app.id, 'z'), kOk);  // undo
  EXPECT_EQ(app.Value("py"), 0);
  EXPECT_EQ(DispatchKeydown(app.ref(), app.id, 'Z'), kOk);  // redo
  EXPECT_EQ(app.Value("py"), 10);
}

// An application whose idle handler counts its runs and asks to run again
// half a second later.
constexpr const char* kPacedIdleApp =
    "title \"Idle\"\n"
    "variable n = 0\n"
    "function {@\n"
    "function n = deal(n)\n"
    "  n = n + 1;\n"
    "  _idletime(0.5);\n"
    "endfunction\n"
    "@}\n"
    "idle n = deal(n)\n";

TEST(Idle, RunsWhenDueAndFollowsTheRate) {
  g_now = 1.0;
  KeyApp app(kPacedIdleApp);
  EXPECT_EQ(RunIdleTick(app.ref(), app.id), kOk);
  EXPECT_EQ(app.Value("n"), 1);
  // Not due again before the rate of half a second has passed.
  g_now = 1.4;
  EXPECT_EQ(RunIdleTick(app.ref(), app.id), kIdleNothingDone);
  EXPECT_EQ(app.Value("n"), 1);
  g_now = 1.55;
  EXPECT_EQ(RunIdleTick(app.ref(), app.id), kOk);
  EXPECT_EQ(app.Value("n"), 2);
  // Switched off, nothing runs even when due.
  FindInstance(app.host.block(), app.id)->idle_state = kIdleOff;
  g_now = 5;
  EXPECT_EQ(RunIdleTick(app.ref(), app.id), kIdleNothingDone);
  EXPECT_EQ(app.Value("n"), 2);
}

// The due time the host reads: the next run's clock time once an idle run
// has set it, -1 for an instance whose idle handler never ran (or that has
// none) and for an unknown instance.
TEST(Idle, DueTimeOfAnInstance) {
  g_now = 2.0;
  KeyApp paced(kPacedIdleApp);
  EXPECT_EQ(GetIdleDueTime(testing::CallHandle(paced.host.block_ref(), paced.id)), -1.0);
  ASSERT_EQ(RunIdleTick(paced.ref(), paced.id), kOk);
  EXPECT_EQ(GetIdleDueTime(testing::CallHandle(paced.host.block_ref(), paced.id)), 2.5);
  EXPECT_EQ(GetIdleDueTime(testing::CallHandle(paced.host.block_ref(), paced.id + 1000)), -1.0);

  KeyApp still(
      "title \"Still\"\n"
      "variable n = 0\n");
  EXPECT_EQ(RunIdleTick(still.ref(), still.id), kIdleNothingDone);
  EXPECT_EQ(GetIdleDueTime(testing::CallHandle(still.host.block_ref(), still.id)), -1.0);
}

// After an idle run the display lists are rebuilt, which resets each
// subplot's automatic limits; a 1 x 1 grid whose subplot has no draw handler
// is left alone.
TEST(Idle, RedrawSkippedForOneSubplotWithoutDrawHandler) {
  const struct {
    const char* figure;  // declarations after the idle handler
    int32_t rows, columns;
    bool rebuilt;
  } cases[] = {
      {"", 1, 1, false},
      {"", 1, 2, true},
      {"figure \"F\"\ndraw drawIt\n", 1, 1, true},
      {"figure \"F\"\n", 1, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.figure) + std::to_string(c.rows) + " x " + std::to_string(c.columns));
    g_now = 1.0;
    KeyApp app(std::string("title \"Idle\"\n"
                           "variable n = 0\n"
                           "function {@\n"
                           "function n = deal(n)\n"
                           "  n = n + 1;\n"
                           "endfunction\n"
                           "function drawIt\n"
                           "  plot([0 1], [0 1]);\n"
                           "endfunction\n"
                           "@}\n"
                           "idle n = deal(n)\n") +
               c.figure);
    ASSERT_EQ(SetSubplotGrid(testing::CallHandle(app.host.block_ref(), app.id), c.rows, c.columns), kOk);
    ScaleObject& scale = FindInstance(app.host.block(), app.id)->subplots[0].scale;
    scale.axisState[0] = kAxisAutomatic;
    scale.lowerLimit[0] = 1234.5;
    EXPECT_EQ(RunIdleTick(app.ref(), app.id), kOk);
    EXPECT_EQ(app.Value("n"), 1);
    const ScaleObject& after = FindInstance(app.host.block(), app.id)->subplots[0].scale;
    EXPECT_EQ(after.lowerLimit[0] != 1234.5, c.rebuilt);
  }
}

// An idle handler paces itself through an _idlerate output, declared alone,
// after a variable output or before it.
TEST(Idle, RateGivenAsAHandlerOutput) {
  const struct {
    const char* handler;
    double counted;  // n after each run
  } cases[] = {
      {"idle _idlerate = half(n)\n", 0},
      {"idle (n, _idlerate) = deal(n)\n", 1},
      {"idle [_idlerate, n] = pace(n)\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.handler);
    g_now = 1.0;
    KeyApp app(std::string("title \"Idle\"\n"
                           "variable n = 0\n"
                           "function {@\n"
                           "function r = half(n)\n"
                           "  r = 0.5 + 0 * n;\n"
                           "endfunction\n"
                           "function [n, r] = deal(n)\n"
                           "  n = n + 1; r = 0.5;\n"
                           "endfunction\n"
                           "function [r, n] = pace(n)\n"
                           "  n = n + 1; r = 0.5;\n"
                           "endfunction\n"
                           "@}\n") +
               c.handler);
    EXPECT_EQ(RunIdleTick(app.ref(), app.id), kOk);
    EXPECT_EQ(app.Value("n"), c.counted);
    g_now = 1.4;
    EXPECT_EQ(RunIdleTick(app.ref(), app.id), kIdleNothingDone);
    g_now = 1.55;
    EXPECT_EQ(RunIdleTick(app.ref(), app.id), kOk);
    EXPECT_EQ(app.Value("n"), 2 * c.counted);
  }
}

// A handler with two outputs stores both, each from its own result.
TEST(Keydown, TwoOutputsStoredInDeclaredOrder) {
  KeyApp app(
      "title \"Two\"\n"
      "variable a = 1\n"
      "variable b = 2\n"
      "function {@\n"
      "function [a, b] = step(a, b, k)\n"
      "  a = a + 10; b = b + k;\n"
      "endfunction\n"
      "@}\n"
      "keydown \"a\" (a, b) = step(a, b, 100)\n"
      "keydown \"b\" [b, a] = step(b, a, 1000)\n");
  ASSERT_EQ(DispatchKeydown(app.ref(), app.id, 'a'), kOk);
  EXPECT_EQ(app.Value("a"), 11);
  EXPECT_EQ(app.Value("b"), 102);
  ASSERT_EQ(DispatchKeydown(app.ref(), app.id, 'b'), kOk);
  EXPECT_EQ(app.Value("b"), 112);
  EXPECT_EQ(app.Value("a"), 1011);
}

}  // namespace
}  // namespace kvx
