// UTF-8 to window strings: the decoding rules, bad bytes skipped one by one.
#include "host/text_conversion.h"

#include <gtest/gtest.h>

#include <string>

namespace kvx {
namespace {

TEST(TextConversion, Utf8ToUtf16) {
  struct Case {
    std::string bytes;
    std::u16string units;
  } cases[] = {
      {"\xC3\xA9", u"\u00E9"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xF0\x9F\x98\x80", u""},          // 4-byte sequences vanish
      {"\x41\x80\x42", u"AB"},            // a stray continuation byte
      {"\xC3", u""},                      // cut by the end
      {"a\xE2\x82", u"a"},                // a cut 3-byte sequence
      {"\xE2\x82x", u"x"},                // lead and continuation skipped singly
      {"\xC0\x80", std::u16string(1, u'\0')},  // overlong forms decode as they stand
      {"\xE0\x81\x81", u"A"},
      {"", u""},
  };
  for (const Case& c : cases) {
    std::u16string out = u"old";
    Utf8ToUtf16(c.bytes.data(), static_cast<int32_t>(c.bytes.size()), &out);
    EXPECT_EQ(out, c.units) << c.bytes;
  }
  std::u16string out = u"old";
  Utf8ToUtf16(nullptr, 3, &out);
  EXPECT_EQ(out, u"");
  Utf8ToUtf16("abc", -1, &out);
  EXPECT_EQ(out, u"");
  // The NUL-terminated forms stop at the zero byte.
  EngineToWindowString(&out, "x\xC3\xA9y");
  EXPECT_EQ(out, u"x\u00E9y");
  Utf8ZToUtf16(nullptr, &out);
  EXPECT_EQ(out, u"");
}

TEST(TextConversion, RoundTripOfUnits) {
  const std::u16string units = u"a\u00E9\u20AC\uFFFF";
  char bytes[3 * 4 + 1];
  Utf16ToUtf8(units.data(), static_cast<int32_t>(units.size()), bytes);
  std::u16string back;
  EngineToWindowString(&back, bytes);
  EXPECT_EQ(back, units);
}

// Messages with arguments: "^0" takes text 0, a caret before anything else
// text 1, and the message stops at 511 units wherever the cut falls.
TEST(TextConversion, MessageWithArguments) {
  const std::u16string long0(600, u'x');
  const std::u16string head(505, u'h');
  struct Case {
    std::u16string pattern, text0, text1, message;
  } cases[] = {
      {u"Cannot read ^0: ^1.", u"a.zv", u"gone", u"Cannot read a.zv: gone."},
      {u"^1^0^x^^", u"A", u"B", u"BABB"},  // "^^": a caret before another unit
      {u"end^", u"A", u"B", u"end^"},          // a caret that ends the template stays
      {u"^0", u"", u"B", u""},
      {u"no markers", u"A", u"B", u"no markers"},
      {u"\u00E9^9", u"A", u"\u20AC", u"\u00E9\u20AC"},
      {u"^0tail", long0, u"", std::u16string(511, u'x')},  // a text longer than the room
      {head + u"^1!", u"", u"0123456789", head + u"012345"},
      {std::u16string(520, u'p'), u"", u"", std::u16string(511, u'p')},
      {std::u16string(510, u'p') + u"^1", u"", u"ab", std::u16string(510, u'p') + u"a"},
  };
  for (const Case& c : cases) {
    const std::u16string message = BuildMessageWithArguments(c.pattern, c.text0, c.text1);
    EXPECT_EQ(message, c.message) << message.size();
    EXPECT_LE(message.size(), kMessageWithArgumentsUnits);
  }
}

}  // namespace
}  // namespace kvx
