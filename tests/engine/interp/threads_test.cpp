// Cooperative threads and semaphores, scheduled against a clock the test
// advances: every slice-clock reading is one tick, so runs are repeatable.
#include "engine/interp/threads.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "engine/compiler/command_text.h"
#include "engine/core/registry.h"
#include "engine/core/call_frame.h"
#include "engine/core/errors.h"
#include "engine/interp/apply_builtins.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/workspace.h"
#include "engine/interp/interpreter_loop.h"
#include "tests/support/context_fixture.h"

namespace kvx {
namespace {

std::string* g_out = nullptr;
double g_now = 0;       // the test's clock
double* g_base_state = nullptr;

int CaptureOut(EngineContext*, int32_t fd, const char* bytes, int32_t n, uintptr_t) {
  if (g_out != nullptr && fd == 1 && n > 0) g_out->append(bytes, static_cast<size_t>(n));
  if (g_out != nullptr && fd == 2 && n > 0) g_out->append("!").append(bytes, static_cast<size_t>(n));
  return kOk;
}

// Every reading of the slice clock (the base state area) with a restart is
// one tick of the test's clock.
double TickingClock(void* state, int, int restart) {
  auto* start = static_cast<double*>(state);
  if (start == g_base_state && restart != 0) g_now += 1;
  const double elapsed = g_now - *start;
  if (restart != 0) *start = g_now;
  return elapsed;
}

const char* kWorkers =
    "function worker(tag, n)\n"
    "  for i = 1:n\n"
    "    disp(tag * 100 + i);\n"
    "  end\n"
    "endfunction\n"
    "function sleeper(d)\n"
    "  disp(1);\n"
    "  threadsleep(d);\n"
    "  disp(3);\n"
    "endfunction\n"
    "function locker(s)\n"
    "  semaphorelock(s);\n"
    "  disp(7);\n"
    "  semaphoreunlock(s);\n"
    "endfunction\n";

class ThreadsTest : public ::testing::Test {
 protected:
  ThreadsTest() : engine_(kSize) {
    ctx = engine_.ctx;
    ResetWorkspace(ctx);
    LibraryEntry host[4] = {};
    host[0].function = reinterpret_cast<BuiltinFunction>(reinterpret_cast<void (*)()>(&CaptureOut));
    std::strcpy(host[0].name, "+write");
    host[1].function = reinterpret_cast<BuiltinFunction>(
        reinterpret_cast<uintptr_t>(static_cast<const void*>(kEngineErrorTable)));
    std::strcpy(host[1].name, "+errmsgtable");
    std::memcpy(host_, host, sizeof host);
    EXPECT_EQ(RegisterLibrary(ctx, host_, true), kOk);
    EXPECT_EQ(RegisterLibrary(ctx, ThreadLibraryTable(), true), kOk);
    g_out = &out;
    g_now = 0;
    base_state_ = 0;
    g_base_state = &base_state_;
  }
  ~ThreadsTest() override {
    g_out = nullptr;
    g_base_state = nullptr;
  }

  void UseClock(double slice) {
    SetTimeSource(ctx, &TickingClock, &base_state_, sizeof(double));
    ctx->slice_length = slice;
  }

  // Runs command text the way the driver does: again while it suspends.
  int Command(const std::string& text) {
    int rc = ExecuteCommandLine(ctx, text.data(), static_cast<int32_t>(text.size()), true);
    while (rc == kErrSuspended) rc = ExecuteBytecode(ctx, 0);
    return rc;
  }
  // Gives the threads the processor until the run ends without suspending.
  int RunThreads() {
    int rc;
    do rc = ExecuteBytecode(ctx, 0);
    while (rc == kErrSuspended);
    return rc;
  }
  // The numbers printed so far, in order.
  std::vector<int> Printed() {
    std::istringstream in(out);
    std::vector<int> v;
    for (int x; in >> x;) v.push_back(x);
    return v;
  }
  int ThreadCount() {
    int n = 0;
    for (int32_t i = ctx->thread_list; i != 0; i = RecordWord(i, kThreadNext)) ++n;
    return n;
  }
  int32_t RecordWord(int32_t index, int at) {
    int32_t v;
    std::memcpy(&v, reinterpret_cast<uint8_t*>(HeapBase(ctx) + index) + at, sizeof v);
    return v;
  }
  // Word w of the first frame on the stacks of the thread at heap index.
  int32_t ThreadFrameWord(int32_t index, int w) {
    const auto* stack = reinterpret_cast<const int32_t*>(
        ContextPointerAt(ctx, static_cast<uint32_t>(RecordWord(index, kThreadDescStart))));
    return stack[RecordWord(index, kThreadFrame) + w];
  }

  static constexpr size_t kSize = size_t{2} << 20;
  EngineContext* ctx = nullptr;
  std::string out;

 private:
  ContextFixture engine_;
  LibraryEntry host_[4];
  double base_state_ = 0;
};

TEST_F(ThreadsTest, ThreadsRunAfterTheBaseAndInCreditOrderWithALongSlice) {
  UseClock(1e9);
  ASSERT_EQ(Command(std::string(kWorkers) +
                    "t1 = threadnew('worker', [], 1, 3);\n"
                    "t2 = threadnew('worker', [], 2, 3);\n"
                    "disp(t2 - t1);\n"),
            kOk)
      << out;
  EXPECT_EQ(Printed(), std::vector<int>({1}));
  EXPECT_EQ(ThreadCount(), 2);
  // The newest thread is first in the list and wins the equal credits.
  ASSERT_EQ(RunThreads(), kOk) << out;
  EXPECT_EQ(Printed(), std::vector<int>({1, 201, 202, 203}));
  ASSERT_EQ(RunThreads(), kOk) << out;
  EXPECT_EQ(Printed(), std::vector<int>({1, 201, 202, 203, 101, 102, 103}));
  EXPECT_EQ(ctx->thread_list, 0);
  EXPECT_EQ(ctx->current_thread, 0);
  EXPECT_EQ(RunThreads(), kOk);
}

TEST_F(ThreadsTest, ShortSlicesInterleaveThreadsAndPriorityBuysTurns) {
  UseClock(1e9);  // the base thread creates both threads in one slice
  ASSERT_EQ(Command(std::string(kWorkers) +
                    "threadnew('worker', threadset('Priority', 20), 1, 4);\n"
                    "threadnew('worker', threadset('Priority', -20), 2, 4);\n"),
            kOk)
      << out;
  ctx->slice_length = 0.5;  // then every instruction ends a slice
  ASSERT_EQ(RunThreads(), kOk) << out;
  const std::vector<int> v = Printed();
  ASSERT_EQ(v.size(), 8u) << out;
  // Each thread prints in its own order; the high-priority one ends first.
  std::vector<int> first, second;
  for (int x : v) (x < 200 ? first : second).push_back(x);
  EXPECT_EQ(first, std::vector<int>({101, 102, 103, 104}));
  EXPECT_EQ(second, std::vector<int>({201, 202, 203, 204}));
  EXPECT_EQ(v[3], 104) << out;
  ASSERT_EQ(RunThreads(), kOk) << out;  // the other one returns
  EXPECT_EQ(ctx->thread_list, 0);
}

TEST_F(ThreadsTest, EqualPrioritiesWithShortSlicesAlternate) {
  UseClock(1e9);
  ASSERT_EQ(Command(std::string(kWorkers) +
                    "threadnew('worker', [], 1, 3);\n"
                    "threadnew('worker', [], 2, 3);\n"),
            kOk)
      << out;
  ctx->slice_length = 0.5;
  ASSERT_EQ(RunThreads(), kOk) << out;
  const std::vector<int> v = Printed();
  ASSERT_EQ(v.size(), 6u) << out;
  EXPECT_NE(v[1] / 100, v[0] / 100) << out;  // the first thread gave way
}

TEST_F(ThreadsTest, PriorityAndStackSizeOptionsAreClamped) {
  struct Case {
    const char* options;
    int32_t priority;
    int32_t descriptor_words;
  } cases[] = {
      {"[]", 21, 8192 / 8},
      {"threadset('Priority', -30)", 1, 8192 / 8},
      {"threadset('Priority', 30)", 41, 8192 / 8},
      {"threadset('Priority', 3, 'StackSize', 100)", 24, 1024 / 8},
      {"threadset('StackSize', 65536)", 21, 65536 / 8},
  };
  ASSERT_EQ(Command(kWorkers), kOk) << out;
  for (const Case& c : cases) {
    ASSERT_EQ(Command(std::string("threadnew('worker', ") + c.options + ", 1, 1);"), kOk)
        << c.options << out;
    const int32_t rec = ctx->thread_list;
    EXPECT_EQ(RecordWord(rec, kThreadPriority), c.priority) << c.options;
    EXPECT_EQ(RecordWord(rec, kThreadDescCapacity), c.descriptor_words) << c.options;
  }
  EXPECT_EQ(ThreadCount(), 5);
}

TEST_F(ThreadsTest, KillRemovesAThreadAndRefusesUnknownIds) {
  ASSERT_EQ(Command(std::string(kWorkers) + "t = threadnew('worker', [], 1, 2);"), kOk) << out;
  EXPECT_EQ(ThreadCount(), 1);
  EXPECT_EQ(Command("threadkill(t);"), kOk) << out;
  EXPECT_EQ(ctx->thread_list, 0);
  EXPECT_EQ(RunThreads(), kOk);
  EXPECT_TRUE(Printed().empty()) << out;
  for (const char* text : {"threadkill(0);", "threadkill(t);", "threadkill(99);"})
    EXPECT_EQ(Command(text), kErrInvalidID) << text;
}

TEST_F(ThreadsTest, AnErrorInAThreadRemovesOnlyThatThread) {
  ASSERT_EQ(Command(std::string(kWorkers) +
                    "threadnew('worker', [], 'x', {});\n"
                    "threadnew('worker', [], 1, 1);\n"),
            kOk)
      << out;
  EXPECT_EQ(ThreadCount(), 2);
  (void)ExecuteBytecode(ctx, 0);  // the newest thread runs and is done
  EXPECT_NE(ExecuteBytecode(ctx, 0), kOk);  // the failing one
  EXPECT_EQ(ctx->thread_list, 0);
  EXPECT_EQ(ctx->current_thread, 0);
  EXPECT_EQ(Command("disp(5);"), kOk) << out;
}

// A thread that fails while the base thread still has code to run ends
// alone: the run is suspended, not failed, and the base thread goes on. So
// does a sandboxed thread refused a write.
TEST_F(ThreadsTest, AnErrorInAThreadLetsTheBaseThreadGoOn) {
  ASSERT_EQ(RegisterEngineLibrary(ctx), kOk);  // sandbox
  UseClock(0.5);  // every instruction ends a slice: the thread runs at once
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"threadnew('worker', [], 'x', {});\nx = 1;\ndisp(5);\n", "Non-scalar argument"},
      {"t = sandbox('threadnew(@() fwrite(9, 1))');\nx = 1;\ndisp(5);\n", "Security violation"},
  };
  for (const Case& c : cases) {
    const char* text = c.text;
    SCOPED_TRACE(text);
    out.clear();
    EXPECT_EQ(Command(std::string(kWorkers) + text), kOk) << out;
    EXPECT_EQ(ctx->thread_list, 0);
    // The thread's error is printed, then the base thread's 5.
    const size_t error = out.find(c.error);
    ASSERT_NE(error, std::string::npos) << out;
    EXPECT_LT(error, out.rfind('5')) << out;
  }
}

TEST_F(ThreadsTest, SleepSuspendsAThreadUntilItsClockReachesTheWakeUpTime) {
  UseClock(1e9);
  ASSERT_EQ(Command(std::string(kWorkers) +
                    "threadnew('sleeper', [], 1000);\n"
                    "threadsleep(5);\n"),  // the base thread does not sleep
            kOk)
      << out;
  ASSERT_EQ(RunThreads(), kOk) << out;
  EXPECT_EQ(Printed(), std::vector<int>({1}));
  EXPECT_EQ(ThreadCount(), 1);
  ASSERT_EQ(RunThreads(), kOk) << out;  // still asleep: nothing runs
  EXPECT_EQ(Printed(), std::vector<int>({1}));
  g_now += 1000;
  ASSERT_EQ(RunThreads(), kOk) << out;
  EXPECT_EQ(Printed(), std::vector<int>({1, 3}));
  EXPECT_EQ(ctx->thread_list, 0);
}

TEST_F(ThreadsTest, SleepWithoutAClockDoesNothing) {
  ASSERT_EQ(Command(std::string(kWorkers) + "threadnew('sleeper', [], 1000);"), kOk) << out;
  ASSERT_EQ(RunThreads(), kOk) << out;
  EXPECT_EQ(Printed(), std::vector<int>({1, 3}));
}

TEST_F(ThreadsTest, SemaphoresLockTryLockUnlockAndDelete) {
  ASSERT_EQ(Command("s = semaphorenew(); a = semaphorelock(s); b = semaphorelock(s);"
                    "semaphoreunlock(s); c = semaphorelock(s); disp([a b c] + 0);"),
            kOk)
      << out;
  EXPECT_EQ(Printed(), std::vector<int>({1, 0, 1}));
  EXPECT_EQ(Command("semaphoreunlock(s); semaphoreunlock(s);"), kErrSemAlrdyUnlocked) << out;
  EXPECT_EQ(Command("semaphoredelete(s);"), kOk) << out;
  for (const char* text : {"semaphoreunlock(s);", "semaphorelock(s);", "semaphoredelete(s);",
                           "semaphorelock(0);"})
    EXPECT_EQ(Command(text), kErrInvalidID) << text;
}

TEST_F(ThreadsTest, TheNinthSemaphoreDoublesTheTableAndIdsKeepIncreasing) {
  ASSERT_EQ(Command("for i = 1:8; s = semaphorenew(); end; semaphoredelete(3);"), kOk) << out;
  EXPECT_EQ(ctx->semaphore_capacity, 8);
  ASSERT_EQ(Command("x = semaphorenew(); y = semaphorenew(); disp([x y]);"), kOk) << out;
  EXPECT_EQ(Printed(), std::vector<int>({9, 10}));
  EXPECT_EQ(ctx->semaphore_capacity, 16);
  ASSERT_EQ(Command("semaphorelock(10); semaphorelock(1); semaphoreunlock(10);"), kOk) << out;
}

TEST_F(ThreadsTest, AThreadWaitsForALockedSemaphore) {
  ASSERT_EQ(Command(std::string(kWorkers) +
                    "s = semaphorenew(); semaphorelock(s);\n"
                    "threadnew('locker', [], s);\n"),
            kOk)
      << out;
  // The thread waits: the run suspends back on the base thread.
  EXPECT_EQ(ExecuteBytecode(ctx, 0), kErrSuspended);
  EXPECT_EQ(ctx->current_thread, 0);
  EXPECT_EQ(ThreadCount(), 1);
  EXPECT_TRUE(Printed().empty()) << out;
  ASSERT_EQ(Command("semaphoreunlock(s);"), kOk) << out;
  ASSERT_EQ(RunThreads(), kOk) << out;
  EXPECT_EQ(Printed(), std::vector<int>({7}));
  EXPECT_EQ(ctx->thread_list, 0);
  EXPECT_EQ(Command("a = semaphorelock(s); disp(a + 0);"), kOk) << out;  // unlocked again
  EXPECT_EQ(Printed(), std::vector<int>({7, 1}));
}

TEST_F(ThreadsTest, TheBaseThreadWaitingForALockLetsTheThreadsRun) {
  UseClock(1e9);
  ASSERT_EQ(Command(std::string(kWorkers) +
                    "s = semaphorenew();\n"
                    "threadnew('locker', [], s);\n"
                    "semaphorelock(s); disp(8);\n"),
            kOk)
      << out;
  // The base thread could lock at once; the thread then waits for it.
  EXPECT_EQ(Printed(), std::vector<int>({8}));
  ASSERT_EQ(Command("semaphoreunlock(s);"), kOk);
  ASSERT_EQ(RunThreads(), kOk) << out;
  EXPECT_EQ(Printed(), std::vector<int>({8, 7}));
}

// A thread started from sandboxed code cannot leave the sandbox, except
// into a trusted function, as a call of it would; the option can only add
// the sandbox, to a trusted function too.
TEST_F(ThreadsTest, ANewThreadInheritsItsCreatorsSandbox) {
  ASSERT_EQ(RegisterEngineLibrary(ctx), kOk);  // sandboxtrust
  struct Case {
    bool creator_sandboxed;
    int option;  // -1 none, else the Sandbox option's value
    const char* function;
    int32_t expected;
  } cases[] = {{false, -1, "worker", 0},  {false, 1, "worker", 1},  {true, -1, "worker", 1},
               {true, 0, "worker", 1},    {true, -1, "trusted", 0}, {true, 0, "trusted", 0},
               {true, 1, "trusted", 1},   {false, -1, "trusted", 0}};
  ASSERT_EQ(Command(std::string(kWorkers) +
                    "function trusted(tag, n)\n  worker(tag, n);\nendfunction\n"
                    "sandboxtrust('trusted');\n"),
            kOk)
      << out;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.function << " " << c.creator_sandboxed << " " << c.option);
    // threadnew(function, options, 1, 1) called from the base workspace.
    FrameAt(ctx, 0)[kFrameSandbox] = c.creator_sandboxed ? 1 : 0;
    ASSERT_EQ(PushText(ctx, static_cast<int32_t>(std::strlen(c.function)), c.function), kOk);
    if (c.option < 0) {
      ASSERT_EQ(PushEmpty(ctx), kOk);
    } else {
      ASSERT_EQ(PushText(ctx, 7, "Sandbox"), kOk);
      ASSERT_EQ(PushLogical(ctx, static_cast<uint8_t>(c.option)), kOk);
      ASSERT_EQ(BuiltinMakeThreadOptions(ctx, 2, 1, 0), kOk);
    }
    ASSERT_EQ(PushReal(ctx, 1), kOk);
    ASSERT_EQ(PushReal(ctx, 1), kOk);
    ASSERT_EQ(BuiltinStartThread(ctx, 4, 1, 0), kOk);
    double id = 0;
    ASSERT_EQ(PopRealScalar(ctx, &id), kOk);
    FrameAt(ctx, 0)[kFrameSandbox] = 0;
    EXPECT_EQ(ThreadFrameWord(ctx->thread_list, kFrameSandbox), c.expected);
  }
}

}  // namespace
}  // namespace kvx
