/*
 * Checks the low-level readers that ZV parsing is built on: blanks, keywords, identifiers,
 * integers, strings, text blocks and the extent of an expression, then the reflow and storing of
 * texts. The readers share a ZvText cursor and move its position and line as they go, so most rows
 * check both the result and where the cursor ended. Results come back as a start and length into
 * the source, which the tests cut out and compare. The last test adds the step from source text to
 * a stored record.
 */
#include "app/language/zv_tokens.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/app/instance_fixture.h"

namespace kvx {
namespace zv_tokens_test {
namespace {

// The cursor borrows the string's buffer, so the tests keep each string in a table or a named
// variable while the cursor is in use.
ZvText Text(const std::string& s) { return ZvText{s.data(), static_cast<int32_t>(s.size()), 0, 1}; }

TEST(ZvTokens, BlanksCommentsAndContinuations) {
  struct Case {
    std::string text;
    // True when the blanks ran over a real line break or reached the end of the text. A break
    // inside a block comment or after a continuation advances the line but leaves this false.
    bool crossed;
    int32_t pos;   // where the blanks end
    int32_t line;
  };
  const Case cases[] = {
      {"  \tx", false, 3, 1},
      {"% note\nx", true, 7, 2},
      {"// note\r\nx", true, 9, 2},
      {"a\rb", false, 0, 1},
      {" \r\r x", true, 4, 3},
      {"/* one\ntwo */ x", false, 14, 2},
      {"... % joined\n\n  x", false, 16, 3},
      {"...\r\nx", false, 5, 2},
      {"   ", true, 3, 1},
      {"/x", false, 0, 1},
  };
  for (const Case& c : cases) {
    ZvText t = Text(c.text);
    EXPECT_EQ(SkipZvBlanks(t), c.crossed) << c.text;
    EXPECT_EQ(t.pos, c.pos) << c.text;
    EXPECT_EQ(t.line, c.line) << c.text;
  }
}

TEST(ZvTokens, KeywordsIdentifiersAndIntegers) {
  struct KeywordCase {
    std::string text;
    const char* keyword;
    bool match;
  };
  // A letter or digit after the word spoils the match, but an underscore does not: "init_x"
  // matches and the cursor stops at 4, before "_x". Case matters.
  const KeywordCase keywords[] = {
      {"init f", "init", true},   {"init_x f", "init", true}, {"initx", "init", false},
      {"init2", "init", false},   {"ini", "init", false},     {"Init", "init", false},
  };
  for (const KeywordCase& c : keywords) {
    ZvText t = Text(c.text);
    EXPECT_EQ(MatchZvKeyword(t, c.keyword), c.match) << c.text;
    EXPECT_EQ(t.pos, c.match ? 4 : 0) << c.text;
  }

  std::string s = "  alpha_2 , beta\n gamma";
  ZvText t = Text(s);
  int32_t start = 0, length = 0;
  ASSERT_TRUE(ParseIdentifier(t, false, &start, &length));
  EXPECT_EQ(s.substr(start, length), "alpha_2");
  EXPECT_FALSE(ParseIdentifier(t, false, &start, &length));  // the comma needs permission
  ASSERT_TRUE(ParseIdentifier(t, true, &start, &length));
  EXPECT_EQ(s.substr(start, length), "beta");
  const int32_t before = t.pos;
  EXPECT_FALSE(ParseIdentifier(t, true, &start, &length));  // on the next line
  // A refused read must leave the cursor where it was, so the caller can try something else at the
  // same place.
  EXPECT_EQ(t.pos, before);
  std::string digit = " 2x";
  ZvText d = Text(digit);
  EXPECT_FALSE(ParseIdentifier(d, false, &start, &length));

  struct IntCase {
    std::string text;
    bool ok;
    int32_t value;
  };
  // The sign must touch the digits, so "- 7" fails. Both ends of the 32-bit range are accepted,
  // and one past the maximum is refused, not wrapped. The comma in ", 3" is skipped because the
  // call below allows it.
  const IntCase ints[] = {{" 42", true, 42},          {"-7", true, -7},
                          {"- 7", false, 0},          {", 3", true, 3},
                          {"2147483647", true, INT32_MAX}, {"-2147483648", true, INT32_MIN},
                          {"2147483648", false, 0},   {"x", false, 0}};
  for (const IntCase& c : ints) {
    ZvText n = Text(c.text);
    int32_t value = 0;
    EXPECT_EQ(ParseInteger(n, true, &value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

TEST(ZvTokens, StringsAndTextBlocks) {
  struct StringCase {
    std::string text;
    int rc;
    std::string value;
  };
  // The value excludes the quotes and may be empty. A string cannot run over a line break, so
  // "open fails even though a quote follows on the next line.
  const StringCase strings[] = {
      {"  \"My app\" rest", kOk, "My app"},
      {"\"\"", kOk, ""},
      {"title", kZvStringExpected, ""},
      {"\"open\nclose\"", kZvUnterminatedString, ""},
      {"\"open", kZvUnterminatedString, ""},
  };
  for (const StringCase& c : strings) {
    ZvText t = Text(c.text);
    int32_t start = 0, length = 0;
    EXPECT_EQ(ParseQuotedString(t, &start, &length), c.rc) << c.text;
    if (c.rc == kOk) {
      EXPECT_EQ(c.text.substr(start, length), c.value);
    }
  }

  struct BlockCase {
    std::string text;
    int rc;
    std::string content;
    int32_t first_line;
    int32_t end_line;
  };
  // "@}" closes a block only when nothing but blanks precede it on its line, or when it directly
  // follows the opening. In the first row the inner "@}" is therefore content, and in the last one
  // the b before it leaves the block open. The blanks before an indented closing mark stay in the
  // content.
  const BlockCase blocks[] = {
      {"{@a @} b\n@}", kOk, "a @} b\n", 1, 2},
      {"\n{@\nx\n   @}\n", kOk, "\nx\n   ", 2, 4},
      {"{@@}", kOk, "", 1, 1},
      {"x {@", kZvBlockExpected, "", 0, 0},
      {"{@", kZvUnterminatedBlock, "", 0, 0},
      {"{@ a\n b @}", kZvUnterminatedBlock, "", 0, 0},
  };
  for (const BlockCase& c : blocks) {
    ZvText t = Text(c.text);
    int32_t start = 0, length = 0, first = 0;
    EXPECT_EQ(ParseTextBlock(t, &start, &length, &first), c.rc) << c.text;
    if (c.rc != kOk) continue;
    EXPECT_EQ(c.text.substr(start, length), c.content) << c.text;
    EXPECT_EQ(first, c.first_line) << c.text;
    EXPECT_EQ(t.line, c.end_line) << c.text;
    // The search starts after the content, so an inner "@}" is passed over. The cursor must stand
    // just behind the closing mark.
    EXPECT_EQ(t.pos, static_cast<int32_t>(c.text.find("@}", start + length)) + 2) << c.text;
  }
}

TEST(ZvTokens, ExpressionExtent) {
  struct Case {
    std::string text;
    bool parenthesised;
    int rc;
    std::string extent;
    int32_t line;
  };
  // Outside brackets a semicolon or line break ends the expression; inside them a break is part of
  // it. A quote after a name is a transpose, so "(a'+b')" holds no string, while a ")" inside a
  // real string does not count. With parenthesised set, the text must open with a bracket and the
  // extent ends at its partner. Without it, a stray ")" does not stop the scan.
  const Case cases[] = {
      {"f(a, b); next", false, kOk, "f(a, b)", 1},
      {"f(a,\n  b)\nnext", false, kOk, "f(a,\n  b)", 2},
      {"(strcmp(s, ')') & x) rest", true, kOk, "(strcmp(s, ')') & x)", 1},
      {"  (a'+b') tail", true, kOk, "(a'+b')", 1},
      {"('it''s' == s)", true, kOk, "('it''s' == s)", 1},
      {"[1 2 % c\n 3]\nx", false, kOk, "[1 2 % c\n 3]", 2},
      {"x", true, kZvSyntaxError, "", 1},
      {"(a + [b", true, kZvSyntaxError, "", 1},
      {"g(x", false, kZvSyntaxError, "", 1},
      {"a) + b\n", false, kOk, "a) + b", 1},
  };
  for (const Case& c : cases) {
    ZvText t = Text(c.text);
    int32_t start = 0, length = 0;
    EXPECT_EQ(ScanExpressionExtent(t, c.parenthesised, &start, &length), c.rc) << c.text;
    if (c.rc != kOk) continue;
    EXPECT_EQ(c.text.substr(start, length), c.extent) << c.text;
    EXPECT_EQ(t.line, c.line) << c.text;
    // Leading blanks are not part of the extent, and the separator after it is left unread.
    EXPECT_EQ(t.pos, start + length) << c.text;
  }
}

TEST(ZvTokens, ReflowOfHelpTexts) {
  const std::string block =
      "First line\nsecond line\n\nNew paragraph <pre>a\nb</pre>";
  EXPECT_EQ(ReflowTextBlock(block.data(), int32_t(block.size()), 1),
            "First line second line\n\nNew paragraph a\nb");
  // The empty line keeps its CR LF pairs, while the lone CR between b and c is an ordinary break
  // and becomes a blank.
  const std::string cr = "a\r\n\r\nb\rc";
  EXPECT_EQ(ReflowTextBlock(cr.data(), int32_t(cr.size()), 2), "a\r\n\r\nb c");
  // A closing tag that was never opened is plain text, and the break after it still joins.
  const std::string stray = "x</pre>\ny";
  EXPECT_EQ(ReflowTextBlock(stray.data(), int32_t(stray.size()), 0), "x</pre> y");
  // Tags nest, and a break right before a closing tag disappears, which is why p, q and r run
  // together. After the outer tag closes, the break before s becomes a blank again.
  const std::string nested = "<pre><pre>p\n</pre>q\n</pre>r\ns";
  EXPECT_EQ(ReflowTextBlock(nested.data(), int32_t(nested.size()), 1), "pqr s");
}

// Lines that the help markup reads as blocks keep their line break (before
// them, and after a heading, a table row, a rule or a preformatted block);
// plain lines still join, and a "{{{" block stays as written.
TEST(ZvTokens, ReflowKeepsMarkupBlockLines) {
  struct Case {
    const char* text;
    const char* flowed;
  };
  // In the list row the third line is a continuation: the break turns into one blank and its own
  // two blanks remain, giving three. "**bold**" starts with a star but is no list item, so it
  // joins.
  const Case cases[] = {
      {"= Title =\nText\nmore", "= Title =\nText more"},
      {"Intro\n* one\n* two\n  still two", "Intro\n* one\n* two   still two"},
      {"# a\n## b\n; term\n: text", "# a\n## b\n; term\n: text"},
      {"|= K |= V |\n| a | 1 |\nafter", "|= K |= V |\n| a | 1 |\nafter"},
      {"above\n----\nbelow\nthat", "above\n----\nbelow that"},
      {"x\n{{{\n  a\n b\n}}}\ny\nz", "x\n{{{\n  a\n b\n}}}\ny z"},
      {"**bold** at\nthe start", "**bold** at the start"},
      {"a\r\n= H =\r\nb", "a\r\n= H =\r\nb"},
  };
  for (const Case& c : cases) {
    const std::string text = c.text;
    const bool crlf = text.find('\r') != std::string::npos;
    EXPECT_EQ(ReflowTextBlock(text.data(), int32_t(text.size()), crlf ? 2 : 1), c.flowed) << c.text;
  }
}

TEST(ZvTokens, StoredStringsAndBlocks) {
  testing::InstanceFixture f;
  const std::string help =
      "{@\n\n  First line\nsecond line\n\nNew paragraph <pre>a\nb</pre>\n  \n@}";
  const std::string want = "First line second line\n\nNew paragraph a\nb";
  for (const bool reflow : {true, false}) {
    RecordWriter w(f.block, kRecordHelp);
    ZvText t = Text(help);
    ASSERT_EQ(StoreTextBlockRecord(w, t, reflow, 1), kOk);
    int32_t at = -1;
    ASSERT_EQ(w.Finish(&at), kOk);
    const RecordText text = RecordString(f.block, at, 2);
    const std::string stored(text.text, size_t(text.length));
    // Leading blank space goes in both modes: the first 6 characters are the opening mark, two
    // breaks and two blanks. Without reflow the rest is kept as written, trailing blanks included,
    // up to the final "@}".
    EXPECT_EQ(stored, reflow ? want : help.substr(6, help.size() - 8)) << reflow;
  }
  // A string that does not fit leaves the list as it was.
  const int32_t fill = RecordListFill(f.block);
  // Pretends that the list is full but for 4 words, too few for a title of 23 characters. The true
  // mark was saved above and is put back at the end of the test.
  SetRecordWordsUsed(f.block, RecordListCapacity(f.block) - 4);
  const int32_t full = RecordListFill(f.block);
  {
    RecordWriter w(f.block, kRecordTitle);
    const std::string title = "\"a title of twenty chars\"";
    ZvText t = Text(title);
    EXPECT_EQ(StoreStringRecord(w, t), kZvNotEnoughMemForZVFile);
    // The writer remembers the failure, so finishing it gives the same code and adds no record.
    EXPECT_EQ(w.Finish(), kZvNotEnoughMemForZVFile);
  }
  EXPECT_EQ(RecordListFill(f.block), full);
  SetRecordWordsUsed(f.block, fill);
}

}  // namespace
}  // namespace zv_tokens_test
}  // namespace kvx
