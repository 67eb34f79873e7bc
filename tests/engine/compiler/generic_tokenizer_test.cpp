// The generic tokenizer: word lists in the order added, numbers (64-bit
// accumulation, exponents of any size), strings in both modes, comments,
// line counting, taking back one token and the error codes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/compiler/generic_tokenizer.h"

namespace kvx {
namespace {

// Each test starts from a freshly initialised block and adds the words it needs; symbols,
// keywords, delimiters and scan state live in that block.
class Tokenizer : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(TokenizerInit(block_, sizeof block_), kTokOk); }
  void* b() { return block_; }

  // The tokens of text as "kind:value" words, ending with "!code" for the
  // code that stopped the scan (4 at the end).
  std::string Scan(const std::string& text) {
    // Copied to a member so that the text outlives the call: tests go on to ask the block for its
    // last line after Scan has returned.
    text_ = text;
    TokenizerSetText(b(), text_.data(), static_cast<int32_t>(text_.size()));
    std::string out;
    for (;;) {
      TokenizerToken t;
      const int rc = TokenizerNextToken(b(), &t);
      // The code of a failed scan follows the tokens read before it, so a case checks both how far
      // the scan came and why it stopped.
      if (rc != kTokOk) return out + "!" + std::to_string(rc);
      out += std::to_string(t.kind) + ":";
      if (t.kind == kTokenReal) {
        char buf[64];
        // 17 significant digits tell neighbouring doubles apart, so a rounding error in the last
        // bit shows.
        std::snprintf(buf, sizeof buf, "%.17g", t.real);
        out += buf;
      } else if (t.kind == kTokenString || t.kind == kTokenIdentifier) {
        // The text is given by pointer and length, and need not end with a zero.
        out += std::string(t.text, static_cast<size_t>(t.length));
      } else {
        out += std::to_string(t.integer);
      }
      out += " ";
    }
  }

  // Aligned because the block is read as a header structure.
  alignas(8) unsigned char block_[1024];
  std::string text_;
};

TEST_F(Tokenizer, InitAndEntrySizes) {
  alignas(8) unsigned char small[kTokenizerMinBlock];
  EXPECT_EQ(TokenizerInit(small, kTokenizerMinBlock - 1), kTokNoRoom);
  // Three spare bytes are not enough for another unit of 4 and are dropped, leaving the minimum
  // block, which has no room for even the smallest symbol.
  ASSERT_EQ(TokenizerInit(small, kTokenizerMinBlock + 3), kTokOk);
  const auto* h = reinterpret_cast<const TokenizerHeader*>(small);
  EXPECT_EQ(h->free_offset, kTokenizerHeaderBytes);
  EXPECT_EQ(h->usable_size, kTokenizerMinBlock);  // rounded down to a multiple of 4
  EXPECT_EQ(TokenizerAddSymbol(small, 0, "+", 1), kTokNoRoom);
  // Entries grow in steps of 4 bytes: one character takes 20 bytes, five take 24.
  EXPECT_EQ(TokenizerEntryBytes(1), 20u);
  EXPECT_EQ(TokenizerEntryBytes(5), 24u);
  TokenizerToken t;
  EXPECT_EQ(TokenizerNextToken(b(), &t), kTokNoText);
  // Digits and letters give 36 digit values, so 37 is one too many.
  EXPECT_EQ(TokenizerAddNumberPrefix(b(), 37, "0z", -1), kTokBadRadix);
}

TEST_F(Tokenizer, FirstMatchingSymbolWins) {
  ASSERT_EQ(TokenizerAddSymbol(b(), 1, "==", -1), kTokOk);
  ASSERT_EQ(TokenizerAddSymbol(b(), 2, "=", -1), kTokOk);
  // Symbols are tried in the order added, not by length. With = added first, as below, == is read
  // as two tokens.
  EXPECT_EQ(Scan("=="), "6:1 !4");
  ASSERT_EQ(TokenizerInit(b(), sizeof block_), kTokOk);
  ASSERT_EQ(TokenizerAddSymbols(b(), "= ==", -1), kTokOk);
  EXPECT_EQ(Scan("=="), "6:0 6:0 !4");
  // Field indices count a leading blank as an empty field; alternatives in one entry.
  ASSERT_EQ(TokenizerInit(b(), sizeof block_), kTokOk);
  // The leading blank makes field 0 empty, so ( is 1 and ) is 2. In the entry after it, both
  // spellings share the value 9.
  ASSERT_EQ(TokenizerAddSymbols(b(), " ( )", -1), kTokOk);
  ASSERT_EQ(TokenizerAddSymbol(b(), 9, "!= <>", -1), kTokOk);
  EXPECT_EQ(Scan("( <> ) !="), "6:1 6:9 6:2 6:9 !4");
}

TEST_F(Tokenizer, Numbers) {
  // .. has to come before the single dot, or 1..5 would be read with two dots.
  ASSERT_EQ(TokenizerAddSymbols(b(), ".. .", -1), kTokOk);
  ASSERT_EQ(TokenizerAddNumberPrefix(b(), 16, "0x", -1), kTokOk);
  // Whole numbers up to 2147483647 give kind 1; larger ones, and those with a point or exponent,
  // are reals of kind 3. Prefixed numbers are kind 2 with 64 bits: 16 hexadecimal digits fit, and
  // a seventeenth gives error 5. An exponent takes a minus sign, but a plus sign or no digits is
  // error 5.
  struct Case {
    const char* text;
    const char* tokens;
  } cases[] = {
      {"12", "1:12 !4"},
      {"12.0 1e3 3000000000", "3:12 3:1000 3:3000000000 !4"},
      {"2147483647 2147483648", "1:2147483647 3:2147483648 !4"},
      {"-7", "1:-7 !4"},
      {".5", "3:0.5 !4"},
      {"a.b", "8:a 6:1 8:b !4"},
      {"1..5", "1:1 6:0 1:5 !4"},
      {"2.5e-3", "3:0.0025000000000000001 !4"},
      {"1e+3", "!5"},
      {"1e", "!5"},
      {"0xFF 0x1z", "2:255 2:1 8:z !4"},
      // A 32-bit accumulator wraps 4294967297 to 1.
      {"4294967297", "3:4294967297 !4"},
      {"18446744073709551617", "3:1.8446744073709552e+19 !4"},
      // Exponents beyond 2047 and down to the subnormal range.
      {"1e400 1e-400 2e-320", "3:inf 3:0 3:1.999977734365366e-320 !4"},
      {"1e308 1.7976931348623157e308", "3:1e+308 3:1.7976931348623157e+308 !4"},
      {"0x123456789abcdef0", "2:1311768467463790320 !4"},
      {"0x10000000000000000", "!5"},
  };
  for (const Case& c : cases) EXPECT_EQ(Scan(c.text), c.tokens) << c.text;
}

TEST_F(Tokenizer, CaseFoldingOfPrefixesAndKeywords) {
  ASSERT_EQ(TokenizerAddNumberPrefix(b(), 16, "0x", -1), kTokOk);
  ASSERT_EQ(TokenizerAddKeywords(b(), "begin end", -1), kTokOk);
  // Case counts at first, so 0X is no prefix: the scan gives the number 0 and the identifier Xff.
  EXPECT_EQ(Scan("0Xff"), "1:0 8:Xff !4");
  EXPECT_EQ(Scan("BEGIN"), "8:BEGIN !4");
  // The setting also applies to prefixes and keywords added before it.
  TokenizerSetCaseSensitive(b(), false);
  EXPECT_EQ(Scan("0XfF BEGIN End"), "2:255 7:0 7:1 !4");
}

TEST_F(Tokenizer, Strings) {
  ASSERT_EQ(TokenizerAddStringDelimiter(b(), kStringDoubledClose, false, false, "\"", 1), kTokOk);
  ASSERT_EQ(TokenizerAddStringDelimiter(b(), kStringBackslash, false, false, "''", 2), kTokOk);
  // The first flag lets a string run over line ends, the second makes its use an error; the tests
  // below show both.
  ASSERT_EQ(TokenizerAddStringDelimiter(b(), kStringDoubledClose, true, false, "[]", 2), kTokOk);
  ASSERT_EQ(TokenizerAddStringDelimiter(b(), kStringDoubledClose, false, true, "`", 1), kTokOk);
  // The token is the raw text between the delimiters: a doubled quote stays doubled and a
  // backslash stays in place.
  EXPECT_EQ(Scan("\"it\"\"s\""), "5:it\"\"s !4");
  EXPECT_EQ(Scan("'a\\'b' x"), "5:a\\'b 8:x !4");
  EXPECT_EQ(Scan("\"open"), "!6");
  EXPECT_EQ(Scan("\"two\nlines\""), "!6");
  EXPECT_EQ(Scan("[two\nlines] x"), "5:two\nlines 8:x !4");
  EXPECT_EQ(TokenizerLastLine(b()), 2);
  EXPECT_EQ(Scan("`no`"), "!8");
}

TEST_F(Tokenizer, CommentsAndLines) {
  ASSERT_EQ(TokenizerAddLineComment(b(), "//", -1), kTokOk);
  ASSERT_EQ(TokenizerAddBlockComment(b(), "/* */", -1), kTokOk);
  ASSERT_EQ(TokenizerSetIdentifierChars(b(), "_$", -1), kTokOk);
  EXPECT_EQ(Scan("a // b\n/* c */ d_$ /* open\ne"), "8:a 8:d_$ 8:e !4");
  EXPECT_EQ(TokenizerLastLine(b()), 3);
  EXPECT_EQ(Scan("a\r\nb\rc\n\nd"), "8:a 8:b 8:c 8:d !4");
  EXPECT_EQ(TokenizerLastLine(b()), 5);
  EXPECT_EQ(Scan("a # b"), "8:a !5");
}

TEST_F(Tokenizer, UnreadOneStep) {
  text_ = "x\n  y";
  // Length -1 takes the text up to its terminating zero.
  TokenizerSetText(b(), text_.data(), -1);
  EXPECT_EQ(TokenizerUnread(b()), kTokNothingBack);
  TokenizerToken t;
  ASSERT_EQ(TokenizerNextToken(b(), &t), kTokOk);
  ASSERT_EQ(TokenizerNextToken(b(), &t), kTokOk);
  EXPECT_EQ(std::string(t.text, 1), "y");
  EXPECT_EQ(TokenizerLastLine(b()), 2);
  ASSERT_EQ(TokenizerUnread(b()), kTokOk);
  // One token can be taken back, not two; reading it again gives y as before.
  EXPECT_EQ(TokenizerUnread(b()), kTokNothingBack);
  ASSERT_EQ(TokenizerNextToken(b(), &t), kTokOk);
  EXPECT_EQ(std::string(t.text, 1), "y");
  EXPECT_EQ(TokenizerNextToken(b(), &t), kTokEnd);
}

}  // namespace
}  // namespace kvx
