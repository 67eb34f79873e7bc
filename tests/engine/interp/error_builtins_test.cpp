/*
 * Calls the error, warning, lasterror, rethrow and assert built-ins directly, with their arguments
 * pushed by hand on the value stack instead of by compiled text. The result of a call is the error
 * code it raises, or kOk. The text behind a code is read back through GetErrorText, LastText or
 * the lasterror built-in. Comparing descriptor_top with kBaseFrameTop shows that a call took its
 * arguments off the stack, also when it raised an error.
 */
#include "engine/interp/error_builtins.h"

#include "tests/support/errors_test_fixture.h"

namespace kvx {
namespace {

TEST_F(ErrorsTest, ErrorAndWarningBuiltins) {
  ErrorTableLibrary lib(ctx);
  CaptureStderr();
  auto push_text = [&](const char* t) {
    char16_t* u = nullptr;
    int32_t n = static_cast<int32_t>(std::strlen(t));
    // A failed ASSERT here leaves only the lambda, so the test itself goes on. The loop below
    // widens byte by byte, which is enough for ASCII texts.
    ASSERT_EQ(PushCharRow(ctx, n, &u), kOk);
    for (int32_t i = 0; i < n; ++i) u[i] = static_cast<char16_t>(t[i]);
  };
  // error(id, message) raises the table code of a known identifier.
  push_text("KVX:undefFun");
  push_text("no such function");
  EXPECT_EQ(BuiltinError(ctx, 2, 0), kErrUndefFun);
  EXPECT_EQ(ctx->descriptor_top, kBaseFrameTop);
  EXPECT_EQ(LastText(kErrUndefFun), "no such function");
  // An empty message raises nothing.
  push_text("");
  EXPECT_EQ(BuiltinError(ctx, 1, 0), kOk);
  // warning(id, message) prints and raises nothing.
  push_text("a:b");
  push_text("c");
  EXPECT_EQ(BuiltinError(ctx, 2, 1), kOk);
  EXPECT_EQ(Captured(), "c\n");
  EXPECT_EQ(ctx->descriptor_top, kBaseFrameTop);
}

class ErrorBuiltinsTest : public ::testing::Test {
 protected:
  // Must stay declared before ctx, which is initialised from it.
  ContextFixture fx{65536};
  EngineContext* ctx = fx.ctx;
  void SetUp() override { ResetWorkspace(ctx); }
  void Text(const char* t) { ASSERT_EQ(PushText(ctx, static_cast<int>(std::strlen(t)), t), kOk); }
  std::string TopText() {
    char buf[200];
    int len = 0;
    EXPECT_EQ(CopyTextToBuffer(ctx, 0, buf, sizeof buf, &len), kOk);
    return std::string(buf, static_cast<size_t>(len));
  }
  // lasterror's struct fields, identifier and message.
  std::pair<std::string, std::string> LastError() {
    EXPECT_EQ(BuiltinLastError(ctx, 1, 'L'), kOk);
    EXPECT_EQ(PushStructField(ctx, 0, FindName(ctx, "identifier", -1)), kOk);
    std::string id = TopText();
    // Dropping the text brings the struct back to depth 0 for the next field; the last drop takes
    // message and struct together.
    DropValues(ctx, 0, 1);
    EXPECT_EQ(PushStructField(ctx, 0, FindName(ctx, "message", -1)), kOk);
    std::string msg = TopText();
    DropValues(ctx, 0, 2);
    return {id, msg};
  }
};

TEST_F(ErrorBuiltinsTest, ErrorWithDynamicIdentifierAndFormat) {
  ErrorTableLibrary lib(ctx);
  Text("my:id");
  Text("bad %d");
  ASSERT_EQ(PushReal(ctx, 3), kOk);
  int code = BuiltinError(ctx, 3, 0);
  // An identifier outside the error table raises the number of its interned name, which is
  // negative.
  EXPECT_EQ(code, FindName(ctx, "my:id", -1));
  EXPECT_LT(code, 0);
  char buf[64];
  size_t len = 0;
  GetErrorText(ctx, code, true, buf, sizeof buf, &len);
  EXPECT_STREQ(buf, "bad 3");
  auto [id, msg] = LastError();
  EXPECT_EQ(id, "my:id");
  EXPECT_EQ(msg, "bad 3");
  EXPECT_EQ(ctx->descriptor_top, kBaseFrameTop);
}

TEST_F(ErrorBuiltinsTest, LasterrGivesMessageFirst) {
  ErrorTableLibrary lib(ctx);
  Text("KVX:undefFun");
  Text("gone");
  ASSERT_EQ(BuiltinError(ctx, 2, 0), kErrUndefFun);
  MoveErrorToLast(ctx);  // as reporting or catching the error does
  ASSERT_EQ(BuiltinLastError(ctx, 2, 'l'), kOk);
  // With two outputs the first lies on top, so the identifier shows only after a drop.
  EXPECT_EQ(TopText(), "gone");
  DropValues(ctx, 0, 1);
  EXPECT_EQ(TopText(), "KVX:undefFun");
}

TEST_F(ErrorBuiltinsTest, RethrowKeepsPercentAndBackslash) {
  ErrorTableLibrary lib(ctx);
  Text("a:b");
  Text("%s");
  // Passed as the argument of %s, so the percent sign and the backslash followed by n stay as
  // typed; formatting the message again in rethrow would change them.
  Text("50% off \\n");
  ASSERT_LT(BuiltinError(ctx, 3, 0), 0);
  MoveErrorToLast(ctx);
  ASSERT_EQ(BuiltinLastError(ctx, 1, 'L'), kOk);
  int code = BuiltinRethrow(ctx, 1);
  EXPECT_EQ(code, FindName(ctx, "a:b", -1));
  auto [id, msg] = LastError();
  EXPECT_EQ(id, "a:b");
  EXPECT_EQ(msg, "50% off \\n");
  EXPECT_EQ(ctx->descriptor_top, kBaseFrameTop);
}

TEST_F(ErrorBuiltinsTest, ArgumentErrors) {
  EXPECT_EQ(BuiltinError(ctx, 0, 0), kErrTooFewArgin);
  EXPECT_EQ(BuiltinRethrow(ctx, 0), kErrTooFewArgin);
  ASSERT_EQ(PushEmptyStruct(ctx), kOk);
  // An empty struct lacks the fields rethrow needs, yet it is still taken off the stack.
  EXPECT_EQ(BuiltinRethrow(ctx, 1), kErrUndefField);
  EXPECT_EQ(ctx->descriptor_top, kBaseFrameTop);
  ASSERT_EQ(PushLogical(ctx, 0), kOk);
  EXPECT_EQ(BuiltinAssert(ctx, 1), kErrAssert);
  ASSERT_EQ(PushLogical(ctx, 1), kOk);
  Text("never");
  EXPECT_EQ(BuiltinAssert(ctx, 2), kOk);
  EXPECT_EQ(ctx->descriptor_top, kBaseFrameTop);
}

}  // namespace
}  // namespace kvx
