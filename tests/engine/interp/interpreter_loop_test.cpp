// Tests of the interpreter loop (engine/interp/interpreter_loop.cpp): its
// instructions and entry rules, suspension, breakpoints and the host poll
// (HostPollFallsOnTheSamePassesOnScalarPaths holds the poll counts of every
// fused path, with the fast paths and without), then each fast path against
// the general steps, bit for bit, the fast paths switched off for the
// general run (RunsAgreeBothWays): each path taken and stopped by the switch
// (EachFastPathIsTakenAndTheSwitchStopsIt), scalar stores and loads, the
// register loops, and the cell and field updates.
#include <functional>

#include "engine/core/containers.h"
#include "engine/core/engine_services.h"
#include "engine/core/variable_heap.h"
#include "engine/core/interruption.h"
#include "engine/core/lent_values.h"
#include "engine/core/name_table.h"
#include "engine/core/text_value.h"
#include "engine/core/variables.h"
#include "engine/core/workspace.h"
#include "engine/interp/scope_variables.h"
#include "tests/support/interp_test_fixture.h"

namespace kvx {
namespace {

class LoopTest : public InterpFixture {
 protected:
  // What a run left: its result code and messages, the words of the named
  // variables and the fast paths it took.
  struct Ran {
    int rc = 0;
    std::string err;
    std::vector<std::vector<uint64_t>> words;
    std::vector<uint64_t> paths;
  };
  Ran RunOneWay(const std::string& text, const std::vector<const char*>& names, bool fast) {
    Ran r;
    ResetWorkspace(ctx);
    SetFastPaths(ctx, fast);
    ResetPathCounts(ctx);
    output.err.clear();
    r.rc = RunText(text);
    r.err = output.err;
    SetFastPaths(ctx, true);
    for (const char* name : names) r.words.push_back(BaseWorkspaceBlockWords(ctx, name));
    r.paths.assign(ctx->path_counts, ctx->path_counts + kFastPathCount);
    return r;
  }

  // Runs text in a fresh workspace with the fast paths and without (every
  // instruction through its general step): both end with the same code and
  // messages, leaving the named variables with the same words, and the run
  // without them takes none. The run with them is returned.
  Ran RunsAgreeBothWays(const std::string& text, const std::vector<const char*>& names) {
    SCOPED_TRACE(text);
    const Ran fast = RunOneWay(text, names, true);
    const Ran general = RunOneWay(text, names, false);
    EXPECT_EQ(fast.rc, general.rc);
    EXPECT_EQ(fast.err, general.err);
    EXPECT_EQ(fast.words, general.words);
    EXPECT_EQ(general.paths, std::vector<uint64_t>(kFastPathCount, 0));
    return fast;
  }
};

std::vector<uint32_t> Desc(EngineContext* ctx, int depth = 0) {
  const ValueDescriptor d = ReadDescriptor(ctx, depth);
  return {d.flags, d.size, d.aux};
}

std::vector<int64_t> IntElements(EngineContext* ctx, int depth = 0) {
  ArrayBlockView v;
  std::vector<int64_t> out;
  if (!ReadArrayBlock(ctx, depth, &v)) return out;
  const int b = ClassElementBytes(v.cls);
  for (int64_t i = 0; i < v.count; ++i) {
    int64_t x = 0;
    std::memcpy(&x, v.elements + b * i, static_cast<size_t>(b));
    if (!(v.cls & kClassUnsignedBit) && b < 8 && (x >> (8 * b - 1)) != 0) x -= int64_t{1} << (8 * b);
    out.push_back(x);
  }
  return out;
}

TEST_F(LoopTest, LiteralInstructionsPushTheirValues) {
  struct Case {
    const char* name;
    Code code;
    std::function<void(EngineContext*)> check;
  };
  Case cases[] = {
      {"small int", Code().Op(OpPushSmallInt, {-5}),
       [](EngineContext* c) { double x; ASSERT_EQ(GetRealScalar(c, 0, &x), kOk); EXPECT_EQ(x, -5); }},
      {"double", Code().Double(OpPushDouble, 2.5),
       [](EngineContext* c) { double x; ASSERT_EQ(GetRealScalar(c, 0, &x), kOk); EXPECT_EQ(x, 2.5); }},
      {"imaginary", Code().Op(OpPushSmallImag, {3}),
       [](EngineContext* c) {
         double re, im;
         ASSERT_EQ(GetComplexScalar(c, 0, &re, &im), kOk);
         EXPECT_EQ(re, 0);
         EXPECT_EQ(im, 3);
       }},
      {"int8 from the low byte", Code().Op(OpPushInt8, {0x1FF}),
       [](EngineContext* c) { EXPECT_EQ(IntElements(c), std::vector<int64_t>{-1}); }},
      {"uint32 short sign-extends", Code().Op(OpPushUint32Short, {-1}),
       [](EngineContext* c) { EXPECT_EQ(IntElements(c), std::vector<int64_t>{0xFFFFFFFF}); }},
      {"int32 from two words", Code().Op(OpPushInt32, {0x5678, 0x1234}),
       [](EngineContext* c) { EXPECT_EQ(IntElements(c), std::vector<int64_t>{0x12345678}); }},
      {"range", Code().Op(OpPushRange, {1, 2, 7}),
       [](EngineContext* c) {
         EXPECT_EQ(Desc(c), (std::vector<uint32_t>{0, 4, 4}));
         const double* d = reinterpret_cast<const double*>(ValueData(c, 0));
         EXPECT_EQ(d[3], 7);
       }},
      {"text", Code().Text(OpPushText, "abc"),
       [](EngineContext* c) {
         char* t;
         int n;
         ASSERT_EQ(GetText(c, 0, &t, &n), kOk);
         EXPECT_EQ(std::string(t, n), "abc");
       }},
      {"no bytes give 0 x 0 uint8", Code().Op(OpPushBytes, {0, 0}),
       [](EngineContext* c) {
         ArrayBlockView v;
         ASSERT_TRUE(ReadArrayBlock(c, 0, &v));
         EXPECT_EQ(v.cls, kClassUint8);
         EXPECT_EQ(ArrayDim(v, 0), 0u);
       }},
  };
  for (auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    tc.code.Op(OpEndThread);
    const int32_t top = ctx->descriptor_top;
    ASSERT_EQ(Run(tc.code), kOk);
    EXPECT_EQ(ctx->descriptor_top, top + 3);
    tc.check(ctx);
  }
}

TEST_F(LoopTest, PushBytesSkipsItsPaddedData) {
  Code c;
  c.Op(OpPushBytes, {40000 & 0xFFFF, 0});
  c.w.resize(c.w.size() + 20000, 7);
  c.Op(OpPushOne).Op(OpEndThread);
  ASSERT_EQ(Run(c), kOk);
  EXPECT_EQ(Real(), 1);
  ArrayBlockView v;
  ASSERT_TRUE(ReadArrayBlock(ctx, 1, &v));
  EXPECT_EQ(ArrayDim(v, 0), 40000u);
  EXPECT_EQ(ArrayDim(v, 1), 1u);
}

TEST_F(LoopTest, EntryRules) {
  // No code: returns 0 after running one deferred call.
  static int calls = 0;
  ctx->deferred_calls[0] = {reinterpret_cast<uintptr_t>(+[](EngineContext*, uintptr_t d) { calls += static_cast<int>(d); }), 5};
  ctx->deferred_call_count = 1;
  ctx->code_position.region = kCodeRegionNone;
  EXPECT_EQ(ExecuteBytecode(ctx, 0), kOk);
  EXPECT_EQ(calls, 5);
  EXPECT_EQ(ctx->deferred_call_count, 0);
  // A run in progress: nothing runs.
  ctx->running = 1;
  EXPECT_EQ(Run(Code().Op(OpPushOne).Op(OpEndThread)), kOk);
  EXPECT_EQ(Values(), 0);
  ctx->running = 0;
  // Suspended in the debugger.
  ctx->error_code = kErrDebugging;
  EXPECT_EQ(Run(Code().Op(OpPushOne).Op(OpEndThread)), kErrDebugging);
  ctx->error_code = 0;
}

TEST_F(LoopTest, ConditionsAndShortCircuits) {
  struct Case {
    int cond_op;
    int jump_op;
    double expect_top;
    int expect_values;
  };
  // Conditional jumps: cond; jump +4 -> push 20; else push 10 and jump over it.
  // Short circuits: cond; op +4 skips "push 10; push 20" when taken.
  const Case cases[] = {
      {OpPushOne, OpJumpIfFalse, 10, 1},  {OpPushZero, OpJumpIfFalse, 20, 1},
      {OpPushOne, OpJumpIfTrue, 20, 1},   {OpPushZero, OpAndThen, 0, 1},
      {OpPushOne, OpAndThen, 20, 2},      {OpPushOne, OpOrElse, 1, 1},
      {OpPushZero, OpOrElse, 20, 2},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(::testing::Message() << tc.cond_op << " " << tc.jump_op);
    const int32_t top = ctx->descriptor_top;
    Code c;
    if (tc.jump_op == OpAndThen || tc.jump_op == OpOrElse)
      c.Op(tc.cond_op).Op(tc.jump_op, {4}).Op(OpPushSmallInt, {10}).Op(OpPushSmallInt, {20});
    else
      c.Op(tc.cond_op).Op(tc.jump_op, {4}).Op(OpPushSmallInt, {10}).Op(OpJump, {2})
          .Op(OpPushSmallInt, {20});
    c.Op(OpEndThread);
    ASSERT_EQ(Run(c), kOk);
    EXPECT_EQ((ctx->descriptor_top - top) / 3, tc.expect_values);
    EXPECT_EQ(Real(), tc.expect_top);
    while (ctx->descriptor_top > top) PopValue(ctx);
  }
}

TEST_F(LoopTest, MakeListBuildsListsAndStructsOfNamedPairs) {
  int32_t a = 0, b = 0;
  ASSERT_EQ(InternName(ctx, "a", -1, 32, &a), kOk);
  ASSERT_EQ(InternName(ctx, "b", -1, 32, &b), kOk);
  ASSERT_EQ(Run(Code().Op(OpPushOne).Text(OpPushText, "x").Op(OpMakeList, {2}).Op(OpEndThread)),
            kOk);
  EXPECT_EQ(Desc(ctx)[0], kFlagContainer);
  EXPECT_EQ(Desc(ctx)[2], kContainerList);
  PopValue(ctx);
  Code named;
  named.Op(OpPushNamedArg, {a}).Op(OpPushSmallInt, {1}).Op(OpPushNamedArg, {b});
  named.Op(OpPushSmallInt, {2}).Op(OpMakeList, {4}).Op(OpEndThread);
  ASSERT_EQ(Run(named), kOk);
  EXPECT_EQ(Values(), 1);
  ASSERT_TRUE(IsStruct(ctx, 0));
  for (int i = 0; i < 2; ++i) {
    const char* text = nullptr;
    int len = 0;
    ASSERT_EQ(GetFieldName(ctx, 0, i + 1, &text, &len), kOk);
    EXPECT_EQ(std::string(text, len), i == 0 ? "a" : "b");
  }
  ASSERT_EQ(PushStructField(ctx, 0, b), kOk);
  EXPECT_EQ(Real(), 2);
  PopValue(ctx);
  PopValue(ctx);
  // A marker without its value.
  EXPECT_EQ(Run(Code().Op(OpPushOne).Op(OpPushNamedArg, {a}).Op(OpMakeList, {2}).Op(OpEndThread)),
            kErrNamedArg);
}

TEST_F(LoopTest, BadOpcodesFailWith1000) {
  for (int op : {336, -3, 351, 400}) {
    SCOPED_TRACE(op);
    Code c;
    c.Op(op, {0, 0}).Op(OpEndThread);
    EXPECT_EQ(Run(c), kErrNotSupported);
    EXPECT_EQ(ctx->code_position.region, kCodeRegionNone);
    EXPECT_EQ(ctx->running, 0);
  }
}

int Push42(EngineContext* ctx, int nargin, int nargout, uintptr_t) {
  EXPECT_EQ(nargin, 0);
  EXPECT_EQ(nargout, 1);
  return PushReal(ctx, 42);
}
int g_again = 0;
int AskAgainOnce(EngineContext* ctx, int, int, uintptr_t) {
  if (g_again++ == 0) return kErrRunAgain;
  return PushReal(ctx, 7);
}

TEST_F(LoopTest, LibraryCallsRunTheirEntry) {
  Register({{"push42", &Push42}, {"again", &AskAgainOnce}});
  ASSERT_EQ(Run(Code().Op(351, {0, 1}).Op(OpEndThread)), kOk);
  EXPECT_EQ(Real(), 42);
  // 503 stops with the position on the instruction, which runs again.
  g_again = 0;
  ASSERT_EQ(Run(Code().Op(352, {0, 1}).Op(OpEndThread)), kErrRunAgain);
  EXPECT_EQ(ExecuteBytecode(ctx, 0), kOk);
  EXPECT_EQ(Real(), 7);
  EXPECT_EQ(g_again, 2);
}

int g_signal_calls = 0;
int SignalOnce(EngineContext* ctx, int, int, uintptr_t selector) {
  if (g_signal_calls++ == 0) return static_cast<int>(selector);
  return PushReal(ctx, 9);
}

TEST_F(LoopTest, SignalsFromBuiltinsSuspendTheRun) {
  // 500 resumes after the instruction, 502 runs it again, 504 continues.
  struct Case {
    int signal;
    int calls_after_resume;
  };
  Register({{"signal", &SignalOnce}});
  for (const Case tc : {Case{kErrSuspended, 1}, Case{kErrWait, 2}, Case{kErrYield, 1}}) {
    SCOPED_TRACE(tc.signal);
    // Selector: the signal to give.
    const_cast<LibraryEntry*>(GetLibraryEntryByIndex(ctx, 0))->selector =
        static_cast<uintptr_t>(tc.signal);
    g_signal_calls = 0;
    const int32_t top = ctx->descriptor_top;
    ASSERT_EQ(Run(Code().Op(351, {0, 1}).Op(OpPushOne).Op(OpEndThread)), kErrSuspended);
    EXPECT_EQ(ExecuteBytecode(ctx, 0), kOk);
    EXPECT_EQ(g_signal_calls, tc.calls_after_resume);
    EXPECT_EQ(Real(), 1);
    while (ctx->descriptor_top > top) PopValue(ctx);
  }
}

TEST_F(LoopTest, BreakpointSuspendsInTheDebugger) {
  Register({});
  EnterFunction(0);
  int32_t list = 0;
  ASSERT_EQ(AllocHeapBlock(ctx, 1, &list), kOk);
  const int32_t pair[2] = {-1, 3};  // code outside functions, line 3
  std::memcpy(HeapBase(ctx) + list, pair, sizeof pair);
  ctx->breakpoint_list = list;
  ctx->breakpoint_count = 1;
  NoteLineWatchers(ctx);
  Code c;
  c.Op(OpLine, {-1, 2}).Op(OpPushOne).Op(OpLine, {-1, 3}).Op(OpPushOne).Op(OpEndThread);
  EXPECT_EQ(Run(c), kErrDebugging);
  EXPECT_EQ(output.err, "<3> \n");
  EXPECT_EQ(Values(), 1);
  EXPECT_EQ(CurrentFrame(ctx)[kFrameDebug], 2);
  EXPECT_NE(CurrentFrame(ctx)[kFrameSuspRegion], 0);
  EXPECT_EQ(ExecuteBytecode(ctx, 0), kErrDebugging);
  EXPECT_EQ(Values(), 1);
}

TEST_F(LoopTest, FailedDeferredKvxCallLeavesTheStackAsItWas) {
  Register({});
  ASSERT_EQ(PushText(ctx, 1, "f"), kOk);
  ASSERT_EQ(PushReal(ctx, 1), kOk);
  int64_t bytes = 0;
  ASSERT_EQ(GetDeferredCallSize(ctx, 1, 1, &bytes), kOk);
  std::vector<uint64_t> record(static_cast<size_t>(bytes) / 8 + 16);
  auto* rec = reinterpret_cast<DeferredCallRecord*>(record.data());
  uint8_t* packed = nullptr;
  ASSERT_EQ(PackDeferredCall(ctx, 1, 1, rec, &packed), kOk);
  PopValue(ctx);
  PopValue(ctx);
  ctx->deferred_calls[0] = {0, reinterpret_cast<uintptr_t>(packed)};
  ctx->deferred_call_count = 1;
  ASSERT_EQ(Run(Code().Op(OpPushOne).Op(OpEndThread)), kOk);
  // feval is not served in this build: the call is dropped silently.
  EXPECT_EQ(Values(), 1);
  EXPECT_EQ(Real(), 1);
  EXPECT_EQ(output.err, "");
  EXPECT_EQ(ctx->deferred_call_count, 0);
}

// while true, end: a jump to itself.
Code EndlessLoop() { return Code().Op(OpJump, {-2}).Op(OpEndThread); }

int g_polls = 0;
bool StopOnThirdPoll(uintptr_t) { return ++g_polls >= 3; }

int g_aborts = 0;
void CountAbort(EngineContext*, uintptr_t) { ++g_aborts; }

TEST_F(LoopTest, EndlessLoopIsStoppedByTheHostPoll) {
  Register({{"+onabort", reinterpret_cast<BuiltinFunction>(
                             reinterpret_cast<void (*)()>(&CountAbort))}});
  g_polls = 0;
  g_aborts = 0;
  SetStopCallback(ctx, &StopOnThirdPoll, 0);
  EXPECT_EQ(Run(EndlessLoop()), kErrHalted);
  EXPECT_EQ(g_polls, 3);
  EXPECT_EQ(g_aborts, 1);
  EXPECT_EQ(ctx->code_position.region, kCodeRegionNone);
  EXPECT_NE(output.err.find("Execution halted"), std::string::npos);
}

TEST_F(LoopTest, HaltIsNeverCaught) {
  Register({});
  EnterFunction(1);
  g_polls = 0;
  SetStopCallback(ctx, &StopOnThirdPoll, 0);
  Code c;
  c.Op(OpTry, {2, 0}).Op(OpJump, {-2}).Op(OpPushOne).Op(OpEndThread);
  EXPECT_EQ(Run(c), kErrHalted);
}

TEST_F(LoopTest, StopAtBackwardJumpsSuspendsEveryIteration) {
  // for i = 1:3 with an empty body, run with the stop flag.
  Code c;
  c.Op(OpPushSmallInt, {1}).Op(OpPushSmallInt, {3}).Op(OpPackRange, {2});
  c.Op(OpForStepRange, {5}).Op(OpRotate, {2, 1}).Op(OpJump, {-7}).Op(OpPop).Op(OpEndThread);
  EXPECT_EQ(Run(c, 1), kErrSuspended);
  int rounds = 1;
  while (ExecuteBytecode(ctx, 1) == kErrSuspended) ++rounds;
  EXPECT_EQ(rounds, 3);
  EXPECT_EQ(Values(), 3);  // the three loop values
  EXPECT_EQ(Real(0), 3);
  EXPECT_EQ(Real(2), 1);
}

TEST_F(LoopTest, DeferredCallRunsAtTheLoopHeadWithThePositionStored) {
  static uint32_t seen_offset = 0;
  static EngineContext* seen_ctx = nullptr;
  Code c;
  c.Op(OpPushOne).Op(OpPushSmallInt, {2}).Op(OpEndThread);
  const int16_t* code = Load(c);
  ctx->deferred_calls[0] = {reinterpret_cast<uintptr_t>(+[](EngineContext* x, uintptr_t) {
                              seen_ctx = x;
                              seen_offset = x->code_position.offset;
                            }),
                            0};
  // Queued while running: after the entry's call, the first loop head runs it.
  ctx->deferred_calls[1] = ctx->deferred_calls[0];
  ctx->deferred_call_count = 2;
  const uint32_t start = ctx->code_position.offset;
  ASSERT_EQ(ExecuteBytecode(ctx, 0), kOk);
  EXPECT_EQ(seen_ctx, ctx);
  EXPECT_EQ(seen_offset, start);
  (void)code;
}

int g_poll_count = 0;
int g_stop_at_poll = -1;
bool CountPollsAndStop(uintptr_t) { return ++g_poll_count == g_stop_at_poll; }

// A real scalar variable of the base workspace.
double WorkspaceScalar(EngineContext* ctx, const char* name) {
  if (BaseWorkspaceSlot(ctx, name) < 0) return -1;
  const int32_t block = BaseWorkspaceBlock(ctx, name);
  double x = 0;
  if (block > 0) std::memcpy(&x, HeapBase(ctx) + block + kVarBlockHeaderWords, sizeof x);
  return x;
}

// The host is asked once every 503 passes however the instructions run (the
// scalar paths, real scalars held between instructions, a comparison
// branching on its truth at once, the fused field reads and writes, the
// general routines), so a stop lands on the same pass.
TEST_F(LoopTest, HostPollFallsOnTheSamePassesOnScalarPaths) {
  Register({});
  struct Case {
    const char* text;
    int polls;          // polls of the whole run
    double k_at_stop;   // k when the third poll stops the run
  };
  const Case cases[] = {
      {"s = 0; for k = 1:20000, s = s + k * k; end", 357, 168},
      {"k = 0; n = 0; while k < 20000, k = k + 1; if k > 5, n = n - 1; end; end", 596, 101},
      {"k = 0; n = 0; while k < 20000, k = k + 1; if k > 5, if k > 7, n = n - 1; end; end; end",
       755, 82},
      {"k = 0; x = [1 2]; while k ~= 9000, k = k + 1; x(2) = k; if k <= 2, x = [k k]; end; end",
       286, 94},
      {"s.a = 0; s.b = 'x'; s.c.d = 1; for k = 1:20000, s.a = s.a + k; s.c.d = s.c.d - s.a; end",
       914, 65},
      {"s.a = 0; s.b = 'x'; for k = 1:20000, s.a = s.a + 1; end", 397, 150},
      {"s.b = 'x'; s.c.d = 1; for k = 1:20000, s.c.d = s.c.d * 0.5; end", 516, 116},
      {"s.a = 0; s.b = 'x'; t = 0.25; for k = 1:20000, s.a = s.a - t; end", 437, 136},
      {"s.b = 'x'; s.x = zeros(2, 3); i = 2; for k = 1:20000, s.x(i) = s.x(i) + k; end", 516, 115},
      {"s.c.x = zeros(2, 3); i = 2; for k = 1:20000, s.c.x(i, 3) = s.c.x(1, i) - k; end", 636, 94},
      {"s = 0; for k = 1:20000, s = s + k; end", 278, 215},
      {"for k = 1:20000, t = k / 3; end", 278, 215},
      {"x = 1; for k = 0.5:20000, x = x * 1.5; end", 278, 214.5},
      {"c = {0, 0, 0}; i = 2; for k = 1:20000, c{i} = c{i} + 1; end", 477, 126},
      {"c = {0, 0, 0}; i = 2; for k = 1:20000, c{i} = c{i} * 3; end", 516, 116},
      {"s = 0; for k = 1:20000, s = s + 2 * k - 1; end", 397, 151},
      {"s = 0; for k = 1:20000, s = (s + k) / 2 + k * 0.5; end", 516, 116},
      {"x = 3; for k = 1:20000, y = x * k + 1; end", 318, 188},
      {"for k = 1:20000, r = mod(k * 3, 7) + 0; end", 397, 151},
      {"s = 0; for k = 1:20000, s = 1 - (k - (s - (k - 1))); end", 437, 137},
      {"k = 0; s = 0; while k < 9000, k = k + 1; s = (s + k * 2 - 1) / 3; "
       "if s, s = s - k / (k + 1); end; end", 465, 58},
      {"k = 0; while k < 9000, k = k + 1; x = 2.5 * k; if x > 7 * k, x = 0; end; end", 322, 84},
      {"k = 0; n = 20000; while k < n, k = k + 1; end", 318, 188},
      {"k = 0; while k < 20000 && k > -1, k = k + 1; end", 477, 125},
      {"k = 0; s = 0; while true, k = k + 1; if k >= 20000 || k == -1, break; end; "
       "if k > 7 && k < 100, continue; end; s = s + k / 3; end", 1032, 75},
      {"k = 0; s = 1; while k < 20000, k = k + 1; if mod(k, 3) == 0, s = -s; "
       "elseif s > 0, s = s * 2; else, s = s - 1; end; end", 728, 82},
      {"s = 0; for k = 1:20000, if k > 5, s = s + 1; else, s = s - 1; end; end", 397, 151},
      {"s = 0; t = 1; for k = 1:20000, s = s + k; t = t * -1; end", 437, 137},
      {"s = 0; for k = 1:20000, if mod(k, 3) == 0 || k < 9, continue; end; s = s + k; end", 543, 112},
      {"for k = 1:20000, x = 1; end", 159, 377},
      {"x = zeros(1, 2000); for k = 1:20000, x(mod(k, 2000) + 1) = k; end", 397, 151},
      {"x = zeros(1, 10); k = 0; while k < 20000, k = k + 1; x(k) = k; end", 477, 125},
      {"x = 0; for k = 1:20000, x((k - mod(k, 10)) / 10 + 1) = k; end", 556, 108},
      {"s.b = 'x'; s.x = zeros(1, 2000); for k = 1:20000, i = mod(k, 2000) + 1; "
       "s.x(i) = s.x(i) + k; end", 715, 84},
      {"A = zeros(100, 20); for j = 1:200, for k = 1:100, A(k, mod(j, 20) + 1) = "
       "A(k, mod(j, 20) + 1) + 1; end; end", 718, 84},
      {"x = (1:100) / 7; for k = 1:20000, n = numel(x); end", 238, 250},
      {"x = (1:100) / 7; for k = 1:20000, y = x + 1; end", 238, 250},
      {"x = (1:100) / 7; for k = 1:20000, y = x - 2.5; end", 278, 215},
      {"x = (1:100) / 7; w = x; for k = 1:20000, y = x .* w; end", 278, 214},
      {"x = (1:100) / 7; w = x; for k = 1:20000, y = x .* w + 0; end", 318, 188},
      {"c = cell(1, 4000); for k = 1:4000, c{k} = k; end", 63, 188},
      {"c = num2cell(1:4000); s = 0; for k = 1:4000, s = s + k; c{k} = s / 2; end", 111, 108},
      {"c = cell(1, 100); k = 0; while k < 20000, k = k + 1; c{mod(k, 100) + 1} = -k; end", 675, 89},
      {"c = cell(1, 10); k = 0; while k < 4000, k = k + 1; c{k} = k; end", 103, 116},
      {"c = num2cell(zeros(1, 4000)); c{50} = 'ab'; for k = 1:4000, c{mod(k, 100) + 1} = k; end",
       87, 136},
      {"a = 'hello world'; s = 0; for k = 1:20000, if strcmp(a, 'hello world'), s = s + 1; end; "
       "end", 397, 151},
      {"a = 'hello world'; b = 'hello there'; s = 0; for k = 1:20000, "
       "if strcmp(a, 'hello world'), s = s + 1; end; if ~strcmp('hello world', b), s = s - 1; "
       "end; end", 715, 84},
      {"a = 'abc'; k = 0; while strcmp(a, 'abc'), k = k + 1; if k >= 20000, break; end; end",
       477, 125},
      {"a = reshape('abc', 1, 1, 3); s = 0; for k = 1:20000, if strcmp(a, 'abc'), s = s + 1; "
       "end; end", 397, 150},
      {"x = [1 2]; for k = 1:5000, x = [x k]; end", 69, 215},
      {"t = 'ab'; k = 0; while k < 5000, k = k + 1; t = [t 'c']; end", 119, 125},
  };
  for (const Case& t : cases) {
    for (const bool fast : {true, false}) {
      SCOPED_TRACE(std::string(t.text) + (fast ? "" : ", the fast paths off"));
      SetFastPaths(ctx, fast);
      SetStopCallback(ctx, &CountPollsAndStop, 0);
      ResetWorkspace(ctx);
      g_poll_count = 0;
      g_stop_at_poll = -1;
      EXPECT_EQ(RunText(t.text), kOk);
      EXPECT_EQ(g_poll_count, t.polls);
      ResetWorkspace(ctx);
      g_poll_count = 0;
      g_stop_at_poll = 3;
      EXPECT_EQ(RunText(t.text), kErrHalted);
      EXPECT_EQ(WorkspaceScalar(ctx, "k"), t.k_at_stop);
      SetStopCallback(ctx, nullptr, 0);
      SetFastPaths(ctx, true);
    }
  }
}

// The host polls of a function's while loop whose statements have line
// records fall on the same passes, each seeing the line the instructions
// leave in the frame.
std::vector<int32_t> g_poll_lines;
bool RecordPollLine(uintptr_t data) {
  g_poll_lines.push_back(CurrentFrame(reinterpret_cast<EngineContext*>(data))[kFrameLine]);
  return false;
}

TEST_F(LoopTest, HostPollsOfALoopWithLineRecordsSeeTheirLines) {
  Register({});
  struct Case {
    const char* text;
    size_t polls;
    std::vector<int32_t> first;  // the lines of the first 16 polls
  };
  const Case cases[] = {
      {"function y = f\nk = 0;\ns = 0;\nwhile k < 20000\n  k = k + 1;\n"
       "  if k > 5 ...\n     && s < 1e9\n    s = s + 1;\n  else\n"
       "    s = s - 2;\n  end\nend\ny = s;",
       755, {8, 5, 6, 5, 6, 4, 6, 4, 6, 4, 6, 4, 6, 12, 6, 8}},
      {"function y = f\na = 'hello world';\ns = 0;\nfor k = 1:20000\n"
       "  if strcmp(a, 'hello there')\n    s = s + 1;\n"
       "  elseif ~strcmp('hello', a)\n    s = s - 2;\n  end\nend\ny = s;",
       636, {10, 7, 8, 5, 8, 5, 7, 10, 7, 10, 7, 8, 5, 8, 5, 7}},
  };
  ctx->line_info = 1;
  for (const Case& t : cases) {
    for (const bool fast : {true, false}) {
      SCOPED_TRACE(std::string(t.text) + (fast ? "" : ", the fast paths off"));
      SetFastPaths(ctx, fast);
      SetStopCallback(ctx, &RecordPollLine, reinterpret_cast<uintptr_t>(ctx));
      g_poll_lines.clear();
      EXPECT_EQ(RunFunction(t.text), kOk);
      SetStopCallback(ctx, nullptr, 0);
      SetFastPaths(ctx, true);
      ASSERT_EQ(g_poll_lines.size(), t.polls);
      const std::vector<int32_t> first(g_poll_lines.begin(), g_poll_lines.begin() + 16);
      EXPECT_EQ(first, t.first);
    }
  }
}

// A function's loop of statements on several lines that the instructions
// take over in the middle (an element outside its matrix, a text compared
// with a variable that stops being one) fails on the line the instructions
// run one by one fail on, after branches that met different lines on the
// way there; one that ends by its condition or a break leaves the line of
// its last statement.
TEST_F(LoopTest, LinesOfAScalarLoopAreTheInstructionsLines) {
  Register({});
  const char* const texts[] = {
      "function y = f\nx = zeros(1, 300);\nk = 0;\ns = 0;\nwhile k < 1000\n  k = k + 1;\n"
      "  if k > 5\n    s = s + 1;\n  else\n    s = s - 2;\n  end\n  s = s + x(k);\nend\ny = s;",
      "function y = f\nx = 'abc';\ns = 0;\nfor k = 1:1000\n  if k > 5\n    s = s + 1;\n"
      "  end\n  if k == 700\n    x = 5;\n  end\n  if strcmp(x, 'abc')\n    s = s - 1;\n"
      "  end\nend\ny = s;",
      "function y = f\nk = 0;\ns = 0;\nwhile k < 1000\n  k = k + 1;\n  if s > 50\n"
      "    break;\n  end\n  s = s + 0.5;\nend\ny = s;\ny = y(2);",
      "function y = f\nk = 0;\nwhile k < 1000\n  k = k + 1;\nend\ny = k(3);",
  };
  ctx->line_info = 1;
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    int rc[2] = {};
    int32_t line[2] = {};
    for (int stepped = 0; stepped < 2; ++stepped) {
      ResetWorkspace(ctx);
      rc[stepped] = RunFunction(text, stepped);
      while (rc[stepped] == kErrSuspended) rc[stepped] = ExecuteBytecode(ctx, 1);
      line[stepped] = ctx->error_line;
    }
    EXPECT_NE(rc[0], kOk);
    EXPECT_EQ(rc[0], rc[1]);
    EXPECT_EQ(line[0], line[1]);
  }
}

// A loop that reads a stored matrix with a reader or an element-wise
// operator that takes it in place copies none of it, however many passes
// the loop makes: also on the passes where the host poll falls between the
// load and the call, or right before the load. The loops of 200 and 2000
// iterations meet the poll at every place in the statement.
TEST_F(LoopTest, ReadersOfAStoredMatrixInALoopCopyNoneOfIt) {
  Register({});
  const char* const cases[] = {
      "n = numel(x);", "s = sum(x);",   "m = max(x);",   "t = any(x);",
      "y = x + 1;",    "y = x - 2.5;",  "y = x .* w;",   "d = size(x);",
  };
  for (const char* statement : cases) {
    for (const int rounds : {200, 2000}) {
      SCOPED_TRACE(std::string(statement) + " x " + std::to_string(rounds));
      ResetWorkspace(ctx);
      ASSERT_EQ(RunText("x = (1:1000) / 7; w = x;"), kOk);
      ctx->work.loaded_words = 0;
      ASSERT_EQ(RunText("for r = 1:" + std::to_string(rounds) + ", " + statement + " end"), kOk);
      EXPECT_EQ(ctx->work.loaded_words, 0u);
    }
  }
}

// OpStoreVar of a real scalar into an unbound variable, on the loop's scalar
// path, takes the block the general store takes and writes the same words;
// a full heap leaves the variable unbound with error 5, as the general store.
TEST_F(LoopTest, ScalarStoreIntoUnboundVariableMatchesTheGeneralStore) {
  Register({});
  struct Case {
    const char* what;
    double value;
    int heap_left;  // > 0: free heap words left before the store
    int rc;
  };
  const Case cases[] = {
      {"room", -0.0, 0, kOk},
      {"room for the block only", 2.5, 4, kOk},
      {"no room", 7, 3, kErrVarOverflow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint64_t> heaps[2];
    int32_t blocks[2] = {};
    for (int general = 0; general < 2; ++general) {
      ResetWorkspace(ctx);
      EnterFunction(2);
      int32_t held = 0, kept = 0;
      ASSERT_EQ(AllocHeapBlock(ctx, 5, &held), kOk);  // a hole the block fits
      ASSERT_EQ(AllocHeapBlock(ctx, 1, &kept), kOk);
      FreeHeapBlock(ctx, held);
      if (c.heap_left > 0) {
        int32_t filler = 0;
        const int32_t tail = MergeFreeHeapBlocks(ctx);
        ASSERT_EQ(AllocHeapBlock(ctx, ctx->heap_capacity - tail - 1 - c.heap_left, &filler), kOk);
        ASSERT_EQ(AllocHeapBlock(ctx, 5, &held), kOk);
      }
      Code code;
      code.Double(OpPushDouble, c.value).Op(OpStoreVar, {1}).Op(OpEndThread);
      SetFastPaths(ctx, general == 0);
      ResetPathCounts(ctx);
      const int rc = Run(code);
      SetFastPaths(ctx, true);
      EXPECT_EQ(rc, c.rc);
      // The fast run holds the literal and stores it from there (a full
      // heap then fails the store as the general step fails it); the
      // general run pushes it and stores it through the general step.
      EXPECT_EQ(ctx->path_counts[kPathHeldScalar], general == 0 ? 1u : 0u);
      EXPECT_EQ(ctx->path_counts[kPathStoreScalarVar], 0u);
      blocks[general] = FrameAt(ctx, ctx->current_frame)[kFrameHeaderWords + 1];
      heaps[general].assign(HeapBase(ctx), HeapBase(ctx) + ctx->heap_capacity);
    }
    EXPECT_EQ(blocks[0], blocks[1]);
    EXPECT_EQ(blocks[0] > 0, c.rc == kOk);
    EXPECT_TRUE(heaps[0] == heaps[1]);
  }
}

// OpLoadVar of a stored value pushes, on the loop's path, the words the
// general load pushes, whatever the variable holds; a large one is lent by
// the general load either way.
TEST_F(LoopTest, LoadOfAStoredValueMatchesTheGeneralLoad) {
  Register({});
  const char* const values[] = {"-0",     "NaN",    "-Inf",       "[1 -0 NaN]", "zeros(1, 80)",
                                "'ab'",   "[]",     "{1, 'x'}",   "{}",         "struct('a', -0)",
                                "int8(-3)", "true", "single(-0)", "1 + 2i",     "-0 - 0i"};
  for (const char* v : values) {
    SCOPED_TRACE(v);
    ResetWorkspace(ctx);
    ASSERT_EQ(RunText(std::string("x = ") + v + ";"), kOk);
    const int slot = BaseWorkspaceSlot(ctx, "x");
    ASSERT_GE(slot, 0);
    std::vector<uint64_t> pushed[2];
    for (int general = 0; general < 2; ++general) {
      const int32_t top = ctx->descriptor_top;
      SetFastPaths(ctx, general == 0);
      ResetPathCounts(ctx);
      ASSERT_EQ(Run(Code().Op(OpLoadVar, {slot}).Op(OpEndThread)), kOk);
      SetFastPaths(ctx, true);
      ASSERT_EQ(ctx->descriptor_top, top + kDescriptorWords);
      // Lent, then copied when the run ends.
      const bool lent = ReadDescriptor(ctx, 0).size >= kLendMinWords;
      EXPECT_EQ(lent, std::string(v) == "zeros(1, 80)");
      EXPECT_EQ(ctx->path_counts[kPathLoadVar] + ctx->path_counts[kPathHeldScalar],
                general == 0 && !lent ? 1u : 0u);
      const ValueDescriptor d = ReadDescriptor(ctx, 0);
      const uint64_t* data = DataStackBase(ctx) + ctx->data_top - d.size;
      pushed[general] = {d.flags, d.size, d.aux};
      pushed[general].insert(pushed[general].end(), data, data + d.size);
      PopValue(ctx);
    }
    EXPECT_EQ(pushed[0], pushed[1]);
  }
}

// A for loop over a unit range whose body is one scalar statement runs its
// iterations at once; its variables end as the general steps leave them,
// bit for bit, whatever the operands hold.
TEST_F(LoopTest, OneStatementScalarForLoopMatchesTheInstructions) {
  Register({});
  struct Case {
    const char* text;
    std::vector<const char*> names;
  };
  const Case cases[] = {
      {"s = 0; for k = 1:3000, s = s + k; end", {"s", "k"}},
      {"s = 0; for k = 1:3000, s = k - s; end", {"s", "k"}},
      {"for i = 1:3000, t = i * i; end", {"t", "i"}},
      {"for i = 1.5:2999.5, t = i / 3; end", {"t", "i"}},
      {"t = 1; for i = -5:3000, t = i \\ t; end", {"t", "i"}},
      {"z = 0; for i = -5:3000, z = i / z; end", {"z", "i"}},
      {"x = 2; for k = 1:3000, x = x * 1.0001; end", {"x", "k"}},
      {"for k = 1:3000, r = mod(k, 7); end", {"r", "k"}},
      {"for k = 1:3000, r = rem(k, 7); end", {"r", "k"}},
      {"for k = 1:3000, k = k * 2; end", {"k"}},
      {"n = NaN; for k = 1:3000, n = n + k; end", {"n", "k"}},
      {"for k = 1:0, s = k + 1; end", {"s", "k"}},
      {"s = int32(5); for k = 1:3000, s = s + k; end", {"s", "k"}},
      {"s = 1i; for k = 1:3000, s = s + k; end", {"s", "k"}},
      {"s = [1 2]; for k = 1:3000, s = s + k; end", {"s", "k"}},
      {"s = 'a'; for k = 1:3000, s = s + k; end", {"s", "k"}},
      {"s = single(1); for k = 1:3000, s = s * 1.5; end", {"s", "k"}},
      {"global g; g = 0; for k = 1:3000, g = g + k; end", {"g", "k"}},
      {"clear t; for k = 1:3000, t = k + k; end", {"t", "k"}},
      {"s = 0; for i = 1:3000, s = s + i * i; end", {"s", "i"}},
      {"s = 0; for k = 1:3000, s = s * 0.5 + k / 3 - 1; end", {"s", "k"}},
      {"a = 2; b = 3; for k = 1:3000, t = a * k + b * k \\ a; end", {"t", "k"}},
      {"s = 0; for k = 1:3000, s = s + k * 2 * k * 3 * k; end", {"s", "k"}},
      {"s = 0; for k = 1:3000, s = 1 - (k - (s - (k - (1 + s)))); end", {"s", "k"}},
      {"for k = 1:3000, k = k * 2 + 1; end", {"k"}},
      {"for k = 1:3000, r = rem(k * 5, 7) - mod(k, 3); end", {"r", "k"}},
      {"n = 0; for k = 1:3000, n = -k + n * 2; end", {"n", "k"}},
      {"s = 1i; for k = 1:3000, s = s + k * k; end", {"s", "k"}},
      {"s = int32(5); for k = 1:3000, s = s + k * 2; end", {"s", "k"}},
      {"s = 0; u = [1 2]; for k = 1:3000, s = s + u * k; end", {"s", "k"}},
      {"s = 0; for k = 1:3000, s = s + k * k + k * k + k * k + k * k + k; end", {"s", "k"}},
      {"z = -0; for k = 1:3000, t = z * k; end", {"t", "k"}},
      {"z = -0; for k = 1:3000, t = z - 0; end", {"t", "k"}},
      {"z = -0; for k = 1:3000, t = z + 0 * k; end", {"t", "k"}},
      {"s = -0; for k = 1:3000, s = s * k - 0; end", {"s", "k"}},
      {"n = NaN; for k = 1:3000, t = n * 0 - k; end", {"t", "k"}},
      {"z = -0; for k = -3000:-1, t = k \\ z; end", {"t", "k"}},
      {"c = num2cell(zeros(1, 3000)); for k = 1:3000, c{k} = c{k} + 1; end", {"c", "k"}},
      {"c = num2cell(ones(1, 3000)); for k = 3000:-1:1, c{k} = c{k} / 3; end", {"c", "k"}},
      {"c = num2cell(1:3000); i = 7; for k = 1:3000, c{i} = c{i} * 1.5; end", {"c", "k"}},
      {"c = {1, 2, 'a', 4}; for k = 1:4, c{k} = c{k} - 1; end", {"c", "k"}},
      {"c = num2cell(1:3000); for k = 0.5:2999.5, c{k + 0.5} = 1; end", {"c", "k"}},
      {"c = num2cell(1:3000); c{5} = int8(1); for k = 1:3000, c{k} = c{k} - 1; end", {"c", "k"}},
      {"c = {1, [2 3], 4}; for k = 1:3, c{k} = c{k} + 1; end", {"c", "k"}},
  };
  for (const Case& t : cases) {
    const Ran fast = RunsAgreeBothWays(t.text, t.names);
    EXPECT_EQ(fast.rc, kOk);
    EXPECT_FALSE(fast.words[0].empty() && std::string(t.text).find("1:0") == std::string::npos);
  }
}

// A while loop of scalar statements, its iterations run at once, leaves
// its variables as the general steps leave them, bit for bit,
// whatever its body branches on: if, elseif and else, || and &&, break and
// continue, a value's truth, NaN and -0; and a loop the path must leave to
// the instructions (a variable of another class, an element, a call, a
// loop inside) ends the same.
TEST_F(LoopTest, ScalarLoopMatchesTheInstructions) {
  Register({});
  struct Case {
    const char* text;
    std::vector<const char*> names;
  };
  const Case cases[] = {
      {"k = 0; n = 3000; while k < n, k = k + 1; end", {"k", "n"}},
      {"k = 0; s = 0; while k < 3000, k = k + 1; if k > 5, s = s + 1; else, s = s - 1; end; end",
       {"k", "s"}},
      {"k = 0; s = 0; while k < 3000, k = k + 1; if mod(k, 3) == 0, s = s + k; "
       "elseif rem(k, 5) == 1, s = s - 1; else, s = s * 0.5; end; end",
       {"k", "s"}},
      {"k = 0; s = 0; while true, k = k + 1; if k >= 3000 || k == -1, break; end; "
       "if k > 7 && k < 100, continue; end; s = s + k / 3; end",
       {"k", "s"}},
      {"k = 0; s = 1; while k ~= 2999, k = k + 1; if s, s = -s; end; s = 2 \\ s; end",
       {"k", "s"}},
      {"k = 0; s = -0; while k <= 3000, k = k + 1; s = s * -1; end", {"k", "s"}},
      {"k = 0; s = NaN; t = 0; while k < 3000, k = k + 1; if s < 1 || s >= 1, t = t + 1; "
       "elseif s == s, t = t - 1; elseif ~(s ~= s), t = 0; end; end",
       {"k", "t"}},
      {"k = 0; s = 0; while k < 3000 && s > -1, k = k + 1; s = s + (k - 2) * (k + 3) / 7; end",
       {"k", "s"}},
      {"k = 3000; while k, k = k - 1; end", {"k"}},
      {"k = 0; s = int32(5); while k < 3000, k = k + 1; s = s + k; end", {"k", "s"}},
      {"k = 0; s = 1i; while k < 3000, k = k + 1; s = s + k; end", {"k", "s"}},
      {"k = 0; x = [1 2]; while k < 3000, k = k + 1; x(2) = k; end", {"k", "x"}},
      {"k = 0; s = 0; while k < 3000, k = k + 1; s = s + abs(k); end", {"k", "s"}},
      {"k = 0; s = 0; while k < 300, k = k + 1; j = 0; while j < 10, j = j + 1; s = s + j; end; "
       "end",
       {"k", "s", "j"}},
      {"global g; g = 0; k = 0; while k < 3000, k = k + 1; g = g + k; end", {"k", "g"}},
      {"k = 0; while k < 3000, k = k + 1; if k == 1500, t = 7; end; end", {"k", "t"}},
      {"k = 0; while k < 3000, k = k + 1; j = k; i = -j; m = i; end", {"k", "j", "i", "m"}},
      {"s = 0; for k = 1:3000, if k > 5, s = s + 1; elseif k == 2, s = -s; else, s = s - 1; end; "
       "end",
       {"k", "s"}},
      {"s = 0; t = -0; for k = 0.5:0.25:3000, s = s + k / 3; t = t * -1; end", {"k", "s", "t"}},
      {"s = 0; for k = 3000:-2:1, if mod(k, 3) == 0 || k < 9, continue; end; s = s + k; end",
       {"k", "s"}},
      {"s = 0; for k = 1:3000, if k > 2000, break; end; s = s + k; end", {"k", "s"}},
      {"for k = 1:3000, x = 1; end", {"k", "x"}},
      {"for k = 1:3000, k = k * 2; j = k; end", {"k", "j"}},
      {"s = 0; for k = 1:300, for j = 1:10, s = s + j; t = s; end; end", {"k", "j", "t"}},
      {"s = 0; for k = 1:0, s = s + k; t = s; end; k = 1;", {"k", "s"}},
      {"x = zeros(1, 3000); for k = 1:3000, x(k) = k / 7; end", {"x", "k"}},
      {"A = zeros(30, 100); for j = 1:100, for i = 1:30, A(i, j) = A(i, j) + i * j; end; end",
       {"A", "i", "j"}},
      {"s.b = 'x'; s.c.x = ones(20, 30); t = 0; for k = 1:600, i = mod(k, 20) + 1; "
       "j = mod(k, 30) + 1; s.c.x(i, j) = s.c.x(21 - i, 31 - j) * -0.5 + k; t = t + s.c.x(i); end",
       {"s", "t"}},
      {"x = zeros(1, 10); k = 0; while k < 3000, k = k + 1; x(k) = k; end", {"x", "k"}},
      {"x = 1:10; s = 0; for k = 1:3000, s = s + x(mod(k, 10) + 1) + x(end); end", {"s", "k"}},
      {"x = ones(1, 3000); for k = 2:3000, x(k) = x(k - 1) * 1.001; if x(k) > 2, x(k) = 0; end; "
       "end",
       {"x", "k"}},
      {"x = zeros(1, 3000); y = x; for k = 1:3000, x(k) = k; y(3001 - k) = x(k) + y(k); end",
       {"x", "y"}},
      {"global g; g = zeros(1, 3000); for k = 1:3000, g(k) = k; end", {"g", "k"}},
      {"x = int32(zeros(1, 3000)); for k = 1:3000, x(k) = k; end", {"x", "k"}},
      {"x = zeros(1, 3000); for k = 1:3000, x(k) = k; x(k) = x(k) + 0.5; end", {"x", "k"}},
      {"st.a = 0; st.b = 'x'; st.c.d = 1; for k = 1:3000, st.a = st.a + k; "
       "st.c.d = st.c.d * 0.5 - st.a; end",
       {"st", "k"}},
      {"st.a = 1; st.x = zeros(1, 3000); for k = 1:3000, st.x(k) = st.a; st.a = -st.a * 1.5; end",
       {"st", "k"}},
      {"st.a = [1 2]; s = 0; for k = 1:3000, s = s + k; st.a = s; end", {"st", "s"}},
      {"st.a = 1; for k = 1:3000, st.a(1) = st.a + 1; end", {"st", "k"}},
      {"st.a = 0; st.b = 2; k = 0; while st.a < 3000, st.a = st.a + st.b; k = k + 1; end",
       {"st", "k"}},
      {"c = cell(1, 3000); for k = 1:3000, c{k} = k / 7; end", {"c", "k"}},
      {"c = cell(3, 1000); k = 0; while k < 3000, k = k + 1; c{3001 - k} = -k; end", {"c", "k"}},
      {"c = num2cell(zeros(1, 3000)); c{9} = 'a'; c{5} = [1 2]; c{7} = {}; c{8} = 'ab'; "
       "for k = 1:3000, c{k} = k; end",
       {"c", "k"}},
      {"x = zeros(1, 3000); c = cell(1, 3000); y = 1; s = 0; for k = 1:3000, s = s + k; "
       "x(k) = s; c{k} = x(k) * 2; y = x(k) - y; end",
       {"x", "c", "y", "s"}},
      {"c = cell(1, 10); for k = 1:3000, c{k} = k; end", {"c", "k"}},
      {"c = cell(1, 3000); d = c; for k = 1:3000, c{k} = k; end", {"c", "d"}},
      {"global g; g = cell(1, 3000); for k = 1:3000, g{k} = k; end", {"g", "k"}},
      // strcmp of a variable and a text literal: texts equal, unequal, of
      // another length, empty, the literal first, negated, as a while
      // loop's condition; a char matrix, a variable that is no 2-D char
      // array (left to the instructions), one that changes between the
      // loop's runs, a global, one reassigned in the loop.
      {"a = 'hello world'; s = 0; for k = 1:3000, if strcmp(a, 'hello world'), s = s + 1; end; "
       "end",
       {"s", "k", "a"}},
      {"a = 'hello world'; b = 'hello there'; s = 0; for k = 1:3000, "
       "if strcmp(a, 'hello world'), s = s + 1; end; if strcmp(b, 'hello world'), s = s - 3; "
       "end; end",
       {"s", "k", "a", "b"}},
      {"a = 'hello'; s = 0; k = 0; while k < 3000, k = k + 1; if ~strcmp('hello world', a), "
       "s = s + k; else, s = -1; end; end",
       {"s", "k", "a"}},
      {"a = ''; s = 0; for k = 1:3000, if strcmp(a, ''), s = s + 1; elseif strcmp('x', a), "
       "s = -1; end; end",
       {"s", "k"}},
      {"a = 'go'; k = 0; while strcmp(a, 'go'), k = k + 1; if k >= 3000, break; end; end",
       {"k", "a"}},
      {"a = 'abc'; k = 0; while ~strcmp(a, 'abd'), k = k + 1; if k == 3000, a = 'abd'; end; end",
       {"k", "a"}},
      {"a = ['ab'; 'cd']; s = 0; for k = 1:3000, if strcmp(a, 'acbd'), s = s + 1; end; end",
       {"s", "k"}},
      {"v = {'abc', reshape('abc', 1, 1, 3), ('abc')', 'abd', 'abcd', ''}; s = 0; "
       "for j = 1:6, x = v{j}; for k = 1:1000, if strcmp(x, 'abc'), s = s + j; end; end; end",
       {"s", "k", "x"}},
      {"a = reshape('abcabc', 1, 3, 2); s = 0; for k = 1:3000, if strcmp(a, 'abcabc'), "
       "s = s + 1; end; end",
       {"s", "k"}},
      {"global g; g = 'abc'; s = 0; for k = 1:3000, if strcmp(g, 'abc'), s = s + 1; end; end",
       {"s", "k", "g"}},
      {"a = 'abc'; s = 0; for k = 1:3000, if strcmp(a, 'abc'), s = s + 1; end; "
       "if k == 1500, a = 'abd'; end; end",
       {"s", "k", "a"}},
  };
  for (const Case& t : cases) {
    const Ran fast = RunsAgreeBothWays(t.text, t.names);
    EXPECT_EQ(fast.rc, kOk);
    for (const std::vector<uint64_t>& words : fast.words) EXPECT_FALSE(words.empty());
  }
}

// An element outside its matrix leaves the statement to the instructions,
// which fail as the general steps fail: the same error and message, with
// the variables as the statements before it left them; so does a text
// comparison of a variable that no longer holds a text.
TEST_F(LoopTest, ElementOutsideItsMatrixFailsAsTheInstructionsFail) {
  Register({});
  const char* const texts[] = {
      "x = zeros(1, 10); s = 0; for k = 1:20, s = s + x(k) + 1; end",
      "x = zeros(1, 10); s = 0; k = 0; while true, k = k + 1; s = s - k; x(k - 0.5) = s; end",
      "x = zeros(3, 10); s = 0; for k = 1:20, s = s + k; x(2, k) = s; "
      "if k > 12, s = s + x(4, 1); end; end",
      "x = cell(1, 10); s = 0; for k = 1:20, s = s + k; x{11 - k} = s; end",
      "x = cell(1, 10); s = 0; for k = 1:20, s = s + k; x{k / 2} = s; end",
      "x = struct('a', 1); s = 0; for k = 1:20, s = s + k; x{k} = s; end",
      "x = 'abc'; s = 0; for k = 1:20, if strcmp(x, 'abc'), s = s + 1; end; "
      "if k == 12, x = 7; end; end",
      "x = 'abc'; s = 0; for j = 1:3, for k = 1:40, s = s + k; if k > 5, "
      "if ~strcmp('abc', x), s = s - 1; end; end; end; x = 5; end",
  };
  for (const char* text : texts) EXPECT_NE(RunsAgreeBothWays(text, {"s", "k", "x"}).rc, kOk);
}

// c{i} = c{i} op literal read and written at once, by itself or in a loop,
// leaves c, and the error when there is one, as the general steps leave
// them, and so do the read and the write as two statements, whatever the
// element holds.
TEST_F(LoopTest, CellUpdateInOneStepMatchesTheGeneralSteps) {
  Register({});
  struct Case {
    const char* cell;
    const char* index;
    const char* op;
  };
  const Case cases[] = {
      {"{1, 2.5, -3}", "2", "+ 1"},     {"{1, 2.5, -3}", "3", "- 0.5"},
      {"{1, 2.5, -3}", "1", "* 3"},     {"{1, 2.5, -3}", "2", "/ 4"},
      {"{1, 2.5, -3}", "2", "\\ 4"},  {"{1, 0, -3}", "2", "+ 1e300"},
      {"{int8(100), 2}", "1", "+ 1"},   {"{[1 2], 3}", "1", "+ 1"},
      {"{1i, 2}", "1", "+ 1"},          {"{'a', 2}", "1", "+ 1"},
      {"{{1}, 2}", "1", "+ 1"},         {"{1, 2}", "5", "+ 1"},
      {"{1, 2}", "1.5", "+ 1"},         {"{1, 2}", "0", "+ 1"},
      {"{-0, 2}", "1", "+ 0"},          {"{-0, 2}", "1", "- 0"},
      {"{-0, 2}", "1", "* 2"},          {"{-1, 2}", "1", "* 0"},
      {"{NaN, 2}", "1", "* 0"},         {"{0, 2}", "1", "/ 0"},
      {"{-0, 2}", "1", "\\ 1"},
  };
  for (const Case& t : cases) {
    const std::string head = std::string("c = ") + t.cell + "; i = " + t.index + "; ";
    const std::string update = std::string("c{i} = c{i} ") + t.op + ";";
    for (const std::string& text :
         {head + update, head + "for k = 1:300, " + update + " end",
          head + "for k = 1:300, v = c{i} " + t.op + "; c{i} = v; end"})
      EXPECT_FALSE(RunsAgreeBothWays(text, {"c"}).words[0].empty());
  }
}

// s.a = s.a op y run as one step, by itself or in a loop, leaves the struct
// (every word of it), the result code and the message that the general
// steps leave, and so do the field's read and write as two statements and
// through the dynamic names s.('a'): real scalar fields, fields of other
// kinds, y a literal or a variable of any kind, a missing field, a struct
// array.
TEST_F(LoopTest, FieldUpdateInOneStepMatchesTheGeneralSteps) {
  Register({});
  struct Case {
    const char* init;   // s, and y when the update names it
    const char* field;  // the field updated, as s.<field>
    const char* op;
  };
  const Case cases[] = {
      {"s = struct('b', 'x', 'a', 2.5);", "a", "+ 1"},
      {"s = struct('b', 'x', 'a', 2.5);", "a", "- 0.5"},
      {"s = struct('b', 'x', 'a', 2.5);", "a", "* 3"},
      {"s = struct('b', 'x', 'a', 2.5);", "a", "/ 4"},
      {"s = struct('b', 'x', 'a', 2.5);", "a", "\\ 4"},
      {"s = struct('a', 0);", "a", "+ 1e300"},
      {"s = struct('a', -0);", "a", "+ 0"},
      {"s = struct('a', -0);", "a", "- 0"},
      {"s = struct('a', -0);", "a", "* 2"},
      {"s = struct('a', -1);", "a", "* 0"},
      {"s = struct('a', NaN);", "a", "* 0"},
      {"s = struct('a', 0);", "a", "/ 0"},
      {"s = struct('a', -0);", "a", "\\ 1"},
      {"s = struct('a', int8(100));", "a", "+ 1"},
      {"s = struct('a', [1 2]);", "a", "+ 1"},
      {"s = struct('a', 1i);", "a", "+ 1"},
      {"s = struct('a', 'a');", "a", "+ 1"},
      {"s = struct('a', {{1}});", "a", "+ 1"},
      {"s = struct('a', true);", "a", "+ 1"},
      {"s = struct('b', 1);", "a", "+ 1"},
      {"s = struct('a', {1, 2});", "a", "+ 1"},
      {"s.b = 'x'; s.c.d = 1; s.c.e = -0;", "c.d", "* 0.5"},
      {"s.b = 'x'; s.c.d = 1; s.c.e = -0;", "c.e", "- 1"},
      {"s.c = 5;", "c.d", "+ 1"},
      {"s = struct('a', 1); y = 0.25;", "a", "- y"},
      {"s = struct('a', 1); y = -0;", "a", "* y"},
      {"s = struct('a', 1); y = NaN;", "a", "+ y"},
      {"s = struct('a', 1); y = int16(3);", "a", "+ y"},
      {"s = struct('a', 1); y = [1 2];", "a", "+ y"},
      {"s = struct('a', 1); y = 2i;", "a", "* y"},
      {"s = struct('a', 1); y = 1; clear y;", "a", "+ y"},
  };
  for (const Case& t : cases) {
    const std::string head = std::string(t.init) + " ";
    std::string dynamic;  // the field as dynamic names: s.('c').('d')
    for (const char* f = t.field; *f != 0;) {
      const char* dot = std::strchr(f, '.');
      const std::string name = dot != nullptr ? std::string(f, dot) : std::string(f);
      dynamic += ".('" + name + "')";
      f = dot != nullptr ? dot + 1 : f + name.size();
    }
    const std::string field = std::string("s.") + t.field;
    const std::string update = field + " = " + field + " " + t.op + ";";
    for (const std::string& text :
         {head + update, head + "for k = 1:300, " + update + " end",
          head + "for k = 1:300, v = " + field + " " + t.op + "; " + field + " = v; end",
          head + "for k = 1:300, s" + dynamic + " = s" + dynamic + " " + t.op + "; end"})
      EXPECT_FALSE(RunsAgreeBothWays(text, {"s"}).words[0].empty());
  }
}

}  // namespace
}  // namespace kvx
