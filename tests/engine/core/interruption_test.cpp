/*
 * Drives the interrupt poll and the abort check with a callback that grants a set number of stop
 * requests. SetUp registers two tables whose abort functions append a letter to one shared string,
 * so a test can read from it which hooks ran, how often and in what order. The other results come
 * from return codes and the context's pending flag.
 */
#include "tests/support/frames_test_support.h"
#include "engine/core/interruption.h"

namespace kvx {
namespace {

struct Host {
  int answers = 0;  // stop requests still to report
  std::string* log = nullptr;
};

bool StopWhenAsked(uintptr_t arg) {
  // Each true answer uses up one request, so a later poll finds none unless the test sets the
  // count again.
  Host* h = reinterpret_cast<Host*>(arg);
  if (h->answers == 0) return false;
  --h->answers;
  return true;
}

void AbortA(EngineContext*, uintptr_t selector) { reinterpret_cast<std::string*>(selector)->append("A"); }
void AbortB(EngineContext*, uintptr_t selector) { reinterpret_cast<std::string*>(selector)->append("B"); }

class InterruptionTest : public ::testing::Test {
 protected:
  ContextFixture fx{65536};
  EngineContext* ctx = fx.ctx;
  Host host;
  std::string log;
  // Registration is given no length, so each array keeps a zeroed entry behind its filled ones.
  LibraryEntry first[3] = {};
  LibraryEntry second[2] = {};
  static void Hook(LibraryEntry& e, void (*fn)(EngineContext*, uintptr_t), std::string* log) {
    e.function = reinterpret_cast<BuiltinFunction>(reinterpret_cast<void (*)()>(fn));
    // The log's address travels as the selector, which AbortA and AbortB cast back to a string.
    e.selector = reinterpret_cast<uintptr_t>(log);
    std::strcpy(e.name, "+onabort");
  }
  void SetUp() override {
    ResetWorkspace(ctx);
    host.log = &log;
    // Registered at the front: the second table's hook comes first.
    Hook(first[0], AbortA, &log);
    std::strcpy(first[1].name, "+onabort");  // no function: skipped
    Hook(second[0], AbortB, &log);
    ASSERT_EQ(RegisterLibrary(ctx, first, true), kOk);
    ASSERT_EQ(RegisterLibrary(ctx, second, true), kOk);
  }
};

TEST_F(InterruptionTest, WithoutCallbackNothingStops) {
  EXPECT_FALSE(PollInterrupt(ctx));
  EXPECT_EQ(CheckAbort(ctx), kErrSuspended);
  EXPECT_EQ(log, "");
}

TEST_F(InterruptionTest, RequestRunsEveryHookOnceInRegistryOrder) {
  SetStopCallback(ctx, StopWhenAsked, reinterpret_cast<uintptr_t>(&host));
  host.answers = 1;
  EXPECT_TRUE(PollInterrupt(ctx));
  EXPECT_EQ(log, "BA");
  EXPECT_FALSE(PollInterrupt(ctx));
  host.answers = 1;
  EXPECT_EQ(CheckAbort(ctx), kErrHalted);
  // CheckAbort runs the hooks as well, so the second request appends another BA.
  EXPECT_EQ(log, "BABA");
}

TEST_F(InterruptionTest, BreakOnInterruptTogglesPending) {
  SetStopCallback(ctx, StopWhenAsked, reinterpret_cast<uintptr_t>(&host));
  SetBreakOnInterrupt(ctx, true);
  EXPECT_TRUE(GetBreakOnInterrupt(ctx));
  // With breaking on, two granted requests are needed for one stop: the first sets the pending
  // flag, the second clears it.
  host.answers = 2;
  EXPECT_FALSE(PollInterrupt(ctx));  // first request: suspend later
  EXPECT_EQ(ctx->interrupt_pending, 1);
  EXPECT_TRUE(PollInterrupt(ctx));   // second while pending: stop
  EXPECT_EQ(ctx->interrupt_pending, 0);
  host.answers = 1;
  EXPECT_FALSE(PollInterrupt(ctx));
  SetBreakOnInterrupt(ctx, true);    // clears the toggle
  EXPECT_EQ(ctx->interrupt_pending, 0);
  host.answers = 1;
  EXPECT_EQ(CheckAbort(ctx), kErrDebugging);
  EXPECT_EQ(FrameAt(ctx, 0)[kFrameDebug], 2);
}

}  // namespace
}  // namespace kvx
