#include "tests/engine/core/frames_test_support.h"
#include "engine/core/variables.h"

namespace kvx {
namespace {

class CallFrameTest : public ::testing::Test {
 protected:
  ContextFixture fx{65536};
  EngineContext* ctx = fx.ctx;
  void SetUp() override { ResetWorkspace(ctx); }
};

TEST_F(CallFrameTest, BindingErrors) {
  // [a, b] = f(x, y)
  const uint16_t* f = WriteFunctionBlock(ctx, 0, 2, 2, {"a", "b", "x", "y"});
  int32_t x_id = 0, z_id = 0;
  ASSERT_EQ(InternName(ctx, "x", 1, 32, &x_id), kOk);
  ASSERT_EQ(InternName(ctx, "z", 1, 32, &z_id), kOk);
  struct Case { const char* what; int nargout; int values; int marker; int expect; };
  const Case cases[] = {
      {"three positional", 1, 3, 0, kErrTooManyArgin},
      {"three results", 3, 1, 0, kErrTooManyArgout},
      {"unknown name", 1, 1, z_id, kErrUnknownNamedArg},
      {"positional and named x", 1, 1, x_id, kErrNamedArgReassign},
  };
  for (const Case& c : cases) {
    ResetWorkspace(ctx);
    for (int i = 0; i < c.values; ++i) ASSERT_EQ(PushReal(ctx, i + 1), kOk);
    int n = c.values;
    if (c.marker != 0) {
      PushMarker(ctx, c.marker);
      ASSERT_EQ(PushReal(ctx, 9), kOk);
      n += 2;
    }
    EXPECT_EQ(PushCallFrame(ctx, nullptr, f, 0, 0, c.nargout, n, false, false, false), c.expect)
        << c.what;
  }
}

TEST_F(CallFrameTest, NamedArgumentBindsByName) {
  const uint16_t* f = WriteFunctionBlock(ctx, 0, 2, 1, {"r", "x", "y"});
  int32_t y_id = 0;
  ASSERT_EQ(InternName(ctx, "y", 1, 32, &y_id), kOk);
  PushMarker(ctx, y_id);
  ASSERT_EQ(PushReal(ctx, 5), kOk);
  ASSERT_EQ(PushCallFrame(ctx, nullptr, f, 0, 0, 1, 2, false, false, false), kOk);
  ASSERT_EQ(LoadVariable(ctx, 2), kOk);
  EXPECT_EQ(TopReal(ctx), 5);
  EXPECT_EQ(FrameAt(ctx, ctx->current_frame)[22 + 1], -1);  // x unbound
  EXPECT_EQ(FrameAt(ctx, ctx->current_frame)[kFrameNargin], 0);
}

TEST_F(CallFrameTest, TwoResultsFirstOnTop) {
  const uint16_t* f = WriteFunctionBlock(ctx, 0, 0, 2, {"a", "b"});
  int32_t base_top = ctx->descriptor_top;
  ASSERT_EQ(PushCallFrame(ctx, nullptr, f, 0, 0, 2, 0, false, false, false), kOk);
  EXPECT_EQ(FrameAt(ctx, ctx->current_frame)[kFrameLink], base_top);
  ASSERT_EQ(PushReal(ctx, 1), kOk);
  ASSERT_EQ(StoreVariable(ctx, 0), kOk);
  ASSERT_EQ(PushReal(ctx, 2), kOk);
  ASSERT_EQ(StoreVariable(ctx, 1), kOk);
  ASSERT_EQ(ReturnFromFunction(ctx), kOk);
  EXPECT_EQ(ctx->current_frame, 0);
  EXPECT_EQ(ctx->descriptor_top, base_top + 6);
  EXPECT_EQ(TopReal(ctx, 0), 1);
  EXPECT_EQ(TopReal(ctx, 1), 2);
}

TEST_F(CallFrameTest, StatementCallWithoutAssignedOutputGivesVoid) {
  const uint16_t* f = WriteFunctionBlock(ctx, 0, 0, 1, {"a"});
  ASSERT_EQ(PushCallFrame(ctx, nullptr, f, 0, 0, -1, 0, false, false, false), kOk);
  EXPECT_EQ(FrameAt(ctx, ctx->current_frame)[kFrameNargout], -1);
  ASSERT_EQ(ReturnFromFunction(ctx), kOk);
  EXPECT_EQ(DescriptorBase(ctx)[ctx->descriptor_top - 3], kFlagVoid);
}

TEST_F(CallFrameTest, UndefinedOutputRaises120) {
  const uint16_t* f = WriteFunctionBlock(ctx, 0, 0, 1, {"a"});
  ASSERT_EQ(PushCallFrame(ctx, nullptr, f, 0, 0, 1, 0, false, false, false), kOk);
  EXPECT_EQ(ReturnFromFunction(ctx), kErrUndefVar);
}

TEST_F(CallFrameTest, UnwindStopsAtBaseFrame) {
  const uint16_t* f = WriteFunctionBlock(ctx, 0, 1, 0, {"x"});
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(PushReal(ctx, 3), kOk);
    ASSERT_EQ(PushCallFrame(ctx, nullptr, f, 0, 0, 0, 1, false, false, false), kOk);
  }
  ASSERT_EQ(PushReal(ctx, 4), kOk);  // a working value
  UnwindFrames(ctx, 0);
  EXPECT_EQ(ctx->current_frame, 0);
  EXPECT_EQ(ctx->descriptor_top, kBaseFrameTop);
  EXPECT_EQ(ctx->data_top, 0);
  EXPECT_EQ(CountHeapUsed(ctx), 0);
}

TEST_F(CallFrameTest, ArgCountWithoutFramePushesZero) {
  ctx->current_frame = -1;
  ASSERT_EQ(PushFrameArgCount(ctx, true), kOk);
  EXPECT_EQ(TopReal(ctx), 0);
}

}  // namespace
}  // namespace kvx
