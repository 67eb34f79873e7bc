#include <functional>

#include "engine/core/containers.h"
#include "engine/core/interruption.h"
#include "engine/core/text_value.h"
#include "tests/engine/interp/interp_test_fixture.h"

namespace kvx {
namespace {

using LoopTest = InterpFixture;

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
    SCOPED_TRACE(testing::Message() << tc.cond_op << " " << tc.jump_op);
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

// while true, end: a jump to itself.
Code EndlessLoop() { return Code().Op(OpJump, {-2}).Op(OpEndThread); }

int g_polls = 0;
bool StopOnThirdPoll(uintptr_t) { return ++g_polls >= 3; }

TEST_F(LoopTest, EndlessLoopIsStoppedByTheHostPoll) {
  Register({});
  g_polls = 0;
  SetStopCallback(ctx, &StopOnThirdPoll, 0);
  EXPECT_EQ(Run(EndlessLoop()), kErrHalted);
  EXPECT_EQ(g_polls, 3);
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

}  // namespace
}  // namespace kvx
