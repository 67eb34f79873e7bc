/*
 * Checks what happens when an instruction fails at run time: a try handler takes over, or the run
 * ends and the error is printed with a trace of the open frames. The tests register two failing
 * built-ins, stack up frames by hand with a function and a line in each, and run short bytecode
 * that fails in the innermost one. They then compare the printed text, the returned error and the
 * state left in the context.
 */
#include "engine/compiler/function_table.h"
#include "engine/core/errors.h"
#include "engine/interp/run_errors.h"
#include "tests/support/interp_test_fixture.h"

namespace kvx {
namespace {

int FailWith29(EngineContext*, int, int, uintptr_t) { return kErrIndexOutOfRange; }
// The flag has to be set before the error is returned, since reporting reads it afterwards.
int FailAsCaller(EngineContext* ctx, int, int, uintptr_t) {
  ctx->throw_as_caller = 1;
  return kErrIndexOutOfRange;
}

class RunErrorsTest : public InterpFixture {
 protected:
  // Table order gives fail opcode 351 and failcaller 352.
  RunErrorsTest() { Register({{"fail", &FailWith29}, {"failcaller", &FailAsCaller}}); }

  int32_t Define(const char* name, bool hidden = false) {
    int32_t index = -1;
    EXPECT_EQ(DefineFunction(ctx, name, static_cast<int32_t>(std::strlen(name)), nullptr, -1, 0,
                             false, false, hidden, -1, &index),
              kOk);
    return index;
  }
  // A function frame running `function` at `line`.
  void Enter(int32_t function, int32_t line) {
    // The trace takes its names and lines from these two frame slots, so the functions need no
    // code of their own.
    EnterFunction(0);
    CurrentFrame(ctx)[kFrameFunction] = function;
    CurrentFrame(ctx)[kFrameLine] = line;
  }
};

TEST_F(RunErrorsTest, TryHandlerCatchesAndKeepsItsDepth) {
  EnterFunction(0);
  Code c;
  // The handler offset counts from the word after OpTry: 3 + 7 = 10, where the push of 7 starts.
  // The push of 10 before it would run only if the call had not failed.
  c.Op(OpTry, {7, 0}).Op(OpPushOne).Op(351, {0, 1}).Op(OpPushSmallInt, {10}).Op(OpEndThread);
  c.Op(OpPushSmallInt, {7}).Op(OpEndThread);
  ASSERT_EQ(Run(c), kOk);
  EXPECT_EQ(Values(), 1);  // the 1 pushed in the try body is gone
  EXPECT_EQ(Real(), 7);
  EXPECT_GT(ctx->last_error_record, 0);
  EXPECT_EQ(output.err, "");
  char text[128];
  size_t len = 0;
  GetErrorText(ctx, kErrIndexOutOfRange, false, text, sizeof text, &len);
  EXPECT_NE(std::string(text, len).find("Index out of range"), std::string::npos);
}

TEST_F(RunErrorsTest, RemovedHandlerNoLongerCatches) {
  EnterFunction(0);
  Code c;
  // The second OpTry, with offset 0, takes away the handler set by the first, so the failure ends
  // the run.
  c.Op(OpTry, {5, 0}).Op(OpTry, {0, 0}).Op(351, {0, 1}).Op(OpEndThread);
  c.Op(OpPushSmallInt, {7}).Op(OpEndThread);
  EXPECT_EQ(Run(c), kErrIndexOutOfRange);
  EXPECT_EQ(ctx->code_position.region, kCodeRegionNone);
  EXPECT_EQ(ctx->running, 0);
}

TEST_F(RunErrorsTest, UncaughtErrorPrintsTheLineAndTheTraceFoldingRecursion) {
  const int32_t g = Define("g");
  const int32_t r = Define("r");
  const int32_t f = Define("f");
  Enter(g, 5);
  for (int i = 0; i < 10; ++i) Enter(r, 7);
  Enter(f, 1);
  Code c;
  c.Op(OpLine, {f, 3}).Op(351, {0, 1}).Op(OpEndThread);
  EXPECT_EQ(Run(c), kErrIndexOutOfRange);
  EXPECT_EQ(output.err,
            "Index out of range (f;3) 'fail'\n"
            "-> r;7\n"
            "10 recursive calls\n"
            "-> g;5\n");
}

TEST_F(RunErrorsTest, ThrowAsCallerStartsOneFrameFurtherOut) {
  const int32_t g = Define("g");
  const int32_t r = Define("r");
  const int32_t f = Define("f");
  Enter(g, 5);
  Enter(r, 7);
  Enter(f, 1);
  // Reporting skips f: the position is r;7, f takes the built-in's place as the failing name, and
  // the trace goes on from g.
  EXPECT_EQ(Run(Code().Op(OpLine, {f, 3}).Op(352, {0, 1}).Op(OpEndThread)), kErrIndexOutOfRange);
  EXPECT_EQ(output.err, "Index out of range (r;7) 'f'\n-> g;5\n");
}

TEST_F(RunErrorsTest, HiddenCodeIsReportedAtItsCaller) {
  const int32_t g = Define("g");
  const int32_t f = Define("f");
  const int32_t h = Define("h", true);
  Enter(g, 5);
  Enter(f, 3);
  Enter(h, 1);
  EXPECT_EQ(Run(Code().Op(OpLine, {h, 9}).Op(351, {0, 1}).Op(OpEndThread)), kErrIndexOutOfRange);
  EXPECT_EQ(output.err, "Index out of range (f;3) 'h'\n-> g;5\n");
}

TEST_F(RunErrorsTest, SilentEndPrintsNothing) {
  // False means that no handler took over; the code position is cleared as for any uncaught error.
  EXPECT_FALSE(DispatchRunError(ctx, kErrSilentEnd, 351));
  EXPECT_EQ(output.err, "");
  EXPECT_EQ(ctx->code_position.region, kCodeRegionNone);
}

}  // namespace
}  // namespace kvx
