// The programs' command-line reader: options anywhere among the operands,
// sizes within their limits, and every malformed line refused.
#include "tools/program_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kvx {
namespace {

struct Parsed {
  bool ok = false;
  bool flag = false;
  const char* text = nullptr;
  size_t size = 7;
  std::vector<std::string> operands;
};

Parsed Parse(std::vector<const char*> args, size_t max_operands = 2) {
  args.insert(args.begin(), "prog");
  Parsed p;
  std::vector<const char*> operands;
  ProgramOptions options;
  options.Flag("--flag", &p.flag);
  options.Text("-e", &p.text);
  options.Size("--size", &p.size, 16, 1000);
  options.Operands(&operands, max_operands);
  p.ok = options.Parse(static_cast<int>(args.size()), const_cast<char**>(args.data()));
  for (const char* o : operands) p.operands.emplace_back(o);
  return p;
}

TEST(ProgramOptions, ReadsOptionsAmongOperands) {
  const Parsed p = Parse({"a", "--size", "16", "-e", "x = 1", "b", "--flag"});
  ASSERT_TRUE(p.ok);
  EXPECT_TRUE(p.flag);
  EXPECT_STREQ(p.text, "x = 1");
  EXPECT_EQ(p.size, 16u);
  EXPECT_EQ(p.operands, (std::vector<std::string>{"a", "b"}));
  // "-" alone is an operand (standard input by convention).
  EXPECT_EQ(Parse({"-"}).operands, std::vector<std::string>{"-"});
  // Nothing given: the defaults stay.
  const Parsed none = Parse({});
  EXPECT_TRUE(none.ok);
  EXPECT_FALSE(none.flag);
  EXPECT_EQ(none.text, nullptr);
  EXPECT_EQ(none.size, 7u);
}

// A repeatable text keeps every value, in order, as lines of one text; a
// second value never replaces the first.
TEST(ProgramOptions, RepeatedLinesOptionKeepsEveryValue) {
  struct Case {
    std::vector<const char*> args;
    bool given;
    const char* text;
  } cases[] = {
      {{}, false, ""},
      {{"-l", "a = 1"}, true, "a = 1"},
      {{"-l", "a = 1", "x", "-l", "disp(a)"}, true, "a = 1\ndisp(a)"},
      {{"-l", "", "-l", "b"}, true, "\nb"},
  };
  for (const Case& c : cases) {
    std::vector<const char*> args = c.args;
    args.insert(args.begin(), "prog");
    std::string text;
    bool given = false;
    std::vector<const char*> operands;
    ProgramOptions options;
    options.Lines("-l", &text, &given);
    options.Operands(&operands, 1);
    ASSERT_TRUE(options.Parse(static_cast<int>(args.size()), const_cast<char**>(args.data())));
    EXPECT_EQ(given, c.given) << c.text;
    EXPECT_EQ(text, c.text);
  }
}

TEST(ProgramOptions, RefusesMalformedLines) {
  const std::vector<std::vector<const char*>> bad = {
      {"--unknown"},           // not an option of the program
      {"-e"},                  // value missing
      {"--size"},              // value missing
      {"--size", "15"},        // below the minimum
      {"--size", "1001"},      // above the maximum
      {"--size", "12x"},       // trailing text
      {"--size", "-20"},       // no sign
      {"--size", " 20"},       // no blanks
      {"--size", ""},          // empty
      {"--size", "99999999999999999999999"},  // out of range of the reader
      {"a", "b", "c"},         // one operand too many
  };
  for (const auto& args : bad) {
    std::string line;
    for (const char* a : args) line += std::string(a) + " ";
    EXPECT_FALSE(Parse(args).ok) << line;
  }
  EXPECT_FALSE(Parse({"a"}, 0).ok) << "no operands taken";
}

}  // namespace
}  // namespace kvx
