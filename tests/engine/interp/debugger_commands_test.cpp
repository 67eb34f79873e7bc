// The number field of source listings: four positions right-aligned for
// short numbers, every digit kept for numbers of 10,000 and more.
#include <gtest/gtest.h>

#include <string>

#include "engine/interp/debugger_commands.h"

namespace kvx {
namespace {

TEST(DebuggerListing, PrefixOfEveryLineNumber) {
  struct Case {
    bool current, breakpoint;
    int32_t line;
    const char* prefix;
  } cases[] = {
      {false, false, 7, "     7 "},
      {true, false, 1234, "> 1234 "},
      {false, true, 9999, " #9999 "},
      {true, true, 10000, ">#10000 "},
      {false, false, 123456, "  123456 "},
  };
  for (const Case& c : cases) {
    char buf[24];
    const int n = FormatListingPrefix(buf, sizeof buf, c.current, c.breakpoint, c.line);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), c.prefix) << c.line;
  }
  char small[4];
  EXPECT_EQ(FormatListingPrefix(small, sizeof small, false, false, 7), 3);
}

}  // namespace
}  // namespace kvx
