/*
 * Runs the text built-ins on operands pushed onto a small engine stack and compares the results
 * with tables. Operands go on in argument order, and a successful call replaces them with its
 * results. The fixture records the stack height at the start, and Clear returns to it between
 * cases, whether the call succeeded or was refused. Checks against base_ + 3 or base_ + 6 confirm
 * that one or two result descriptors are all that is left.
 */
#include "engine/corelib/string_functions.h"

#include <gtest/gtest.h>

#include "engine/core/containers.h"
#include "tests/support/context_fixture.h"
#include "tests/support/value_builders.h"

namespace kvx {
namespace {

class StringFunctionsTest : public ::testing::Test {
 protected:
  ContextFixture f{size_t{1} << 20};
  EngineContext* c = f.ctx;
  // Initialised after c, whose context it reads, so the declaration order of these members
  // matters.
  int32_t base_ = c->descriptor_top;
  // Pops down to the recorded height instead of a fixed count, so it also cleans up after a
  // refused call that leaves its operands.
  void Clear() {
    while (c->descriptor_top > base_) PopValue(c);
  }
  // Narrows each code unit to one char, which suits the ASCII results here. The class check is an
  // EXPECT because gtest's ASSERT macros need a function returning void.
  std::string Text(int32_t depth = 0) {
    const ValueRead v = ReadValue(c, depth);
    EXPECT_EQ(v.cls, "char");
    std::string s;
    for (int64_t u : v.ints) s += static_cast<char>(u);
    return s;
  }
};

TEST_F(StringFunctionsTest, StrcmpTable) {
  struct Case { std::string a, b; int n; int fold; int64_t want; };
  // A negative n leaves out the length operand. With n = 2, "abc" and "abd" agree, while n = 5
  // does not make "ab" equal "abc", since a limit beyond the shorter text still sees the
  // difference in length. With fold set, ASCII letters match across case, but the accented pair in
  // the last row does not.
  const std::vector<Case> cases = {
      {"abc", "abc", -1, 0, 1}, {"abc", "abd", -1, 0, 0}, {"abc", "ab", -1, 0, 0},
      {"abc", "abd", 2, 0, 1},  {"ab", "abc", 5, 0, 0},   {"x", "y", 0, 0, 1},
      {"", "", -1, 0, 1},       {"ABc", "abC", -1, 1, 1}, {"ABc", "abC", -1, 0, 0},
      {"ab", "abc", -1, 1, 0},  {"", "a", -1, 0, 0},      {"a\xc3\xa9", "A\xc3\x89", -1, 1, 0},
  };
  for (const Case& k : cases) {
    PushChars(c, k.a);
    PushChars(c, k.b);
    if (k.n >= 0) {
      ASSERT_EQ(PushReal(c, k.n), kOk);
    }
    ASSERT_EQ(BuiltinStrcmp(c, k.fold, k.n >= 0 ? 3 : 2), kOk) << k.a << k.b;
    EXPECT_EQ(ReadValue(c).ints, (std::vector<int64_t>{k.want})) << k.a << " " << k.b;
    EXPECT_EQ(c->descriptor_top, base_ + 3);
    Clear();
  }
  PushChars(c, "a");
  ASSERT_EQ(PackList(c, 1, false, nullptr, 0), kOk);
  PushChars(c, "a");
  EXPECT_EQ(BuiltinStrcmp(c, 0, 2), kErrWrongType46);
  Clear();
  // A number is no text, on either side.
  PushChars(c, "a");
  // 97 is the character code of "a", so this shows that a number is refused instead of being
  // compared by code.
  ASSERT_EQ(PushReal(c, 97), kOk);
  EXPECT_EQ(BuiltinStrcmp(c, 1, 2), kErrWrongType46);
  Clear();
  ASSERT_EQ(PushReal(c, 97), kOk);
  PushChars(c, "a");
  EXPECT_EQ(BuiltinStrcmp(c, 0, 2), kErrWrongType46);
}

TEST_F(StringFunctionsTest, StrfindTable) {
  struct Case { std::string t, p; std::vector<double> want; };
  // Matches may overlap: "aa" starts at positions 1, 2 and 3 of "aaaa". A pattern longer than the
  // text finds nothing and is no error.
  const std::vector<Case> cases = {
      {"aaaa", "aa", {1, 2, 3}}, {"abc", "x", {}}, {"", "a", {}}, {"ab", "abc", {}},
  };
  for (const Case& k : cases) {
    PushChars(c, k.t);
    PushChars(c, k.p);
    ASSERT_EQ(BuiltinStrfind(c), kOk);
    EXPECT_EQ(ReadValue(c).re, k.want);
    EXPECT_EQ(c->descriptor_top, base_ + 3);
    Clear();
  }
}

TEST_F(StringFunctionsTest, StrrepTable) {
  struct Case { std::string s, from, to, want; };
  // Replacement, unlike the search, does not overlap: in "aaa" the first two letters become "b"
  // and the scan goes on after them, leaving "ba".
  const std::vector<Case> cases = {
      {"aaa", "aa", "b", "ba"}, {"abc", "", "x", "abc"}, {"abc", "b", "", "ac"},
      {"a.b.c", ".", "--", "a--b--c"},
  };
  for (const Case& k : cases) {
    PushChars(c, k.s);
    PushChars(c, k.from);
    PushChars(c, k.to);
    ASSERT_EQ(BuiltinStrrep(c), kOk);
    EXPECT_EQ(Text(), k.want);
    EXPECT_EQ(c->descriptor_top, base_ + 3);
    Clear();
  }
}

TEST_F(StringFunctionsTest, StrmatchRowsListsAndOptions) {
  // Pushes the strings as one character matrix, filled row by row. The width comes from r[0], so r
  // must not be empty and the strings must have equal length.
  auto rows = [&](const std::vector<std::string>& r) {
    std::string all;
    for (const auto& s : r) all += s;
    char16_t* d = nullptr;
    const int32_t dims[2] = {static_cast<int32_t>(r.size()), static_cast<int32_t>(r[0].size())};
    ASSERT_EQ(PushCharArray(c, 2, dims, &d), kOk);
    for (size_t k = 0; k < all.size(); ++k) d[k] = static_cast<char16_t>(all[k]);
  };
  struct Case { std::string str; std::vector<std::string> rows; const char* opt; int code; double want; };
  // The result is the first matching row, or 0 for none. "ab" begins rows 1 and 3 of the first
  // case and the answer is 1; with "exact" a mere prefix no longer counts, so the second case
  // gives 0.
  const std::vector<Case> cases = {
      {"ab", {"abc", "xab", "abd"}, nullptr, kOk, 1},
      {"ab", {"abc", "abd"}, "exact", kOk, 0},
      {"abc", {"abc", "abd"}, "e", kOk, 1},
      {"a", {"ab", "cd"}, "x", kErrUnknownOpt, 0},
  };
  for (const Case& k : cases) {
    PushChars(c, k.str);
    rows(k.rows);
    if (k.opt) PushChars(c, k.opt);
    ASSERT_EQ(BuiltinStrmatch(c, k.opt ? 3 : 2), k.code);
    if (k.code == kOk) {
      EXPECT_EQ(ReadValue(c).re, (std::vector<double>{k.want}));
    }
    Clear();
  }
  PushChars(c, "ab");
  PushChars(c, "xy");
  PushChars(c, "abc");
  // Packs just the top two values, leaving "ab" beneath the list as the text to look for.
  ASSERT_EQ(PackList(c, 2, false, nullptr, 0), kOk);
  ASSERT_EQ(BuiltinStrmatch(c, 2), kOk);
  EXPECT_EQ(ReadValue(c).re, (std::vector<double>{2}));
}

TEST_F(StringFunctionsTest, StrtokTable) {
  struct Case { std::string s; const char* d; std::string tok, rest; };
  // Leading delimiters are skipped, and the remainder keeps the delimiter that ended the token:
  // "a,b" splits into "a" and ",b". Text made up of delimiters gives an empty token and comes back
  // whole as the remainder.
  const std::vector<Case> cases = {
      {"  hello world", nullptr, "hello", " world"},
      {"a,b", ",", "a", ",b"},
      {"   ", nullptr, "", "   "},
      {"", nullptr, "", ""},
  };
  for (const Case& k : cases) {
    PushChars(c, k.s);
    if (k.d) PushChars(c, k.d);
    ASSERT_EQ(BuiltinStrtok(c, k.d ? 2 : 1, 2), kOk);
    EXPECT_EQ(Text(0), k.tok);
    EXPECT_EQ(Text(1), k.rest);
    EXPECT_EQ(c->descriptor_top, base_ + 6);
    Clear();
  }
}

TEST_F(StringFunctionsTest, DeblankAndStrtrim) {
  struct Case { std::string s; int flag; std::string want; };
  // Flag 0 trims the end only, so "  a " keeps its leading blanks; flag 1 trims both ends. The
  // explicit length 4 keeps the two NULs in the string, and they are trimmed like blanks.
  const std::vector<Case> cases = {
      {"ab  \t", 0, "ab"}, {"  a b  ", 1, "a b"}, {"   ", 0, ""},
      {std::string("ab\0\0", 4), 0, "ab"}, {"  a ", 0, "  a"},
  };
  for (const Case& k : cases) {
    PushChars(c, k.s);
    ASSERT_EQ(BuiltinStrtrim(c, k.flag), kOk);
    EXPECT_EQ(Text(), k.want);
    Clear();
  }
  ASSERT_EQ(PushReal(c, 1), kOk);
  EXPECT_EQ(BuiltinStrtrim(c, 0), kErrWrongType46);
}

}  // namespace
}  // namespace kvx
