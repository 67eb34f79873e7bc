// The redirect built-in: settings, listings, the result matrix and loops.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/context.h"
#include "engine/core/errors.h"
#include "engine/core/name_table.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/stream.h"
#include "tests/engine/textio/textio_test_fixture.h"

namespace kvx {
namespace {

// The hook is a plain function without access to the fixture, so it reaches the current test's
// text through this pointer, which SetUp sets and TearDown clears.
std::string* g_text = nullptr;
// Records each write as descriptor, colon, text and semicolon, so the expected strings show where
// one write ends and the next begins. Descriptors above 3 are declined.
int RecordWrite(EngineContext*, int32_t fd, const char* bytes, int32_t length, uintptr_t) {
  if (fd > 3) return kErrBadFileID;
  g_text->append(std::to_string(fd) + ":" + std::string(bytes, length) + ";");
  return kOk;
}

class RedirectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_text = &text;
    // The empty entry marks the end of the table.
    table = {HookEntry("+write", RecordWrite, kEolModeLf), LibraryEntry{}};
    ASSERT_EQ(RegisterLibrary(fx.ctx, table.data(), true), kOk);
  }
  void TearDown() override { g_text = nullptr; }
  // Calls redirect with numeric inputs.
  int Redirect(std::vector<double> args, int nargout) {
    for (double a : args) EXPECT_EQ(PushReal(fx.ctx, a), kOk);
    return BuiltinRedirect(fx.ctx, static_cast<int>(args.size()), nargout, 0);
  }
  // The top value as rows of a plain matrix, then removed.
  std::vector<double> PopRows(int32_t* rows, int32_t* cols) {
    double* re = nullptr;
    EXPECT_EQ(GetMatrix(fx.ctx, 0, rows, cols, &re, nullptr), kOk);
    // The elements are copied before the value is dropped, because re points into the stack.
    std::vector<double> v(re, re + *rows * *cols);
    DropValues(fx.ctx, 0, 1);
    return v;
  }

  TextioFixture fx;
  std::string text;
  std::vector<LibraryEntry> table;
};

TEST_F(RedirectTest, ResultRowsHoldTargetAndCopyFlag) {
  int32_t rows = 0, cols = 0;
  ASSERT_EQ(Redirect({}, 1), kOk);
  // One row for each of descriptors 1 and 2, stored row after row: each leads to itself without a
  // copy.
  EXPECT_EQ(PopRows(&rows, &cols), (std::vector<double>{1, 0, 2, 0}));
  EXPECT_EQ(rows, 2);
  ASSERT_EQ(Redirect({2, 3, 1}, 1), kOk);
  EXPECT_EQ(PopRows(&rows, &cols), (std::vector<double>{3, 1}));
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(fx.ctx->descriptor_top, 0);
  EXPECT_TRUE(text.empty());
}

TEST_F(RedirectTest, ListingsOnStandardOutput) {
  ASSERT_EQ(Redirect({2, 3, 1}, 0), kOk);
  EXPECT_TRUE(text.empty());
  ASSERT_EQ(Redirect({2}, 0), kOk);
  // Without the write marks the line reads "stderr (fd=2) -> fd=3 copy".
  EXPECT_EQ(text, "1:stderr (fd=;1:2;1:) -> fd=;1:3;1: copy;1:\n;");
  text.clear();
  // Sending 2 to itself removes the redirection and its copy flag, as the listing below confirms.
  ASSERT_EQ(Redirect({2, 2}, 0), kOk);
  ASSERT_EQ(Redirect({}, -1), kOk);
  EXPECT_EQ(text,
            "1:stdout (fd=;1:1;1:) -> fd=;1:1;1:\n;"
            "1:stderr (fd=;1:2;1:) -> fd=;1:2;1:\n;");
  // The last three words are the descriptor of the top value.
  uint32_t* d = DescriptorBase(fx.ctx) + fx.ctx->descriptor_top - 3;
  EXPECT_EQ(d[0], kFlagVoid);  // a statement leaves the void marker
}

TEST_F(RedirectTest, CopyRedirectionWritesBothDescriptors) {
  ASSERT_EQ(Redirect({1, 2, 1}, 0), kOk);
  EXPECT_EQ(StreamWrite(fx.ctx, 1, "x", 1), kOk);
  EXPECT_EQ(text, "1:x;2:x;");
}

TEST_F(RedirectTest, LoopsAndBadArgumentsAreRefused) {
  // With 1 leading to 2, sending 2 to 1 would close a circle. It is refused, and the first
  // redirection stays in place.
  ASSERT_EQ(Redirect({1, 2}, 0), kOk);
  const int loop = Redirect({2, 1}, 0);
  // The error code is the negative id of a name in the name table, so the test looks it up instead
  // of using a constant.
  EXPECT_EQ(loop, FindName(fx.ctx, "KVX:redirectLoop", -1));
  EXPECT_LT(loop, 0);
  char message[80];
  size_t length = 0;
  GetErrorText(fx.ctx, loop, true, message, sizeof message, &length);
  EXPECT_EQ(std::string(message, length), "stdout <-> stderr redirection loop");
  EXPECT_EQ(fx.ctx->redirection.target[1], 2);
  EXPECT_EQ(Redirect({3, 1}, 0), kErrBadFileID);
  EXPECT_EQ(Redirect({1.5}, 0), kErrWrongType46);
  DropValues(fx.ctx, 0, 1);
  // Descriptor 7 is accepted although RecordWrite would decline it: the target is not tried when
  // it is set.
  EXPECT_EQ(Redirect({2, 7, 0}, 0), kOk);  // any target, files included
  EXPECT_EQ(fx.ctx->redirection.target[1], 7);
}

}  // namespace
}  // namespace kvx
