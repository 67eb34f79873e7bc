// The text of a breakpoint: qualified or plain name, and the line.
#include <string>

#include "engine/interp/breakpoints.h"
#include "tests/support/interp_test_fixture.h"

namespace kvx {
namespace {

class BreakpointTextTest : public InterpFixture {
 protected:
  BreakpointTextTest() { Register({}); }
};

TEST_F(BreakpointTextTest, NameAndLineOfEachBreakpoint) {
  ASSERT_EQ(RunFunction("function y = f\ny = 1;\ny = 2;"), kOk);
  ASSERT_EQ(AddBreakpoint(ctx, "f", 1, 3), kOk);
  ASSERT_EQ(AddBreakpoint(ctx, "f", 1, 0), kOk);
  struct Case {
    int32_t number;
    bool with_line;
    size_t cap;
    const char* text;
    int32_t line;
  } cases[] = {
      {0, true, 64, "f;3", 3},
      {0, false, 64, "f", 3},
      {1, true, 64, "f", 0},        // an entry breakpoint has no line
      {0, true, 16, "(base);3", 3},  // short buffers get the library's name
      {0, true, 5, "(bas", 3},
  };
  for (const Case& c : cases) {
    char buf[64];
    int32_t line = -9;
    ASSERT_EQ(GetBreakpointText(ctx, c.number, c.with_line, buf, c.cap, &line), kOk) << c.text;
    EXPECT_EQ(std::string(buf), c.text);
    EXPECT_EQ(line, c.line) << c.text;
  }
  char buf[64];
  EXPECT_EQ(GetBreakpointText(ctx, 2, true, buf, sizeof buf, nullptr), kErrOutOfRangeArg);
  EXPECT_EQ(GetBreakpointText(ctx, -2, true, buf, sizeof buf, nullptr), kErrOutOfRangeArg);
  EXPECT_EQ(GetBreakpointText(ctx, -1, true, buf, sizeof buf, nullptr), kErrBadArg);
}

}  // namespace
}  // namespace kvx
