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

}  // namespace
}  // namespace kvx
