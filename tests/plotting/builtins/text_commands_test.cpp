#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/error_codes.h"
#include "graphics/commands/display_list.h"
#include "graphics/render/scale_record.h"
#include "graphics_fixture.h"

namespace kvx {
namespace text_commands_test {
namespace {

using testing::GraphicsFixture;
using Cells = std::vector<double>;

constexpr double kBlack = 4278190080.0;  // 0xFF000000
constexpr double kRed = 4278190335.0;    // 0xFF0000FF

// Each element after the subplot header: its cells, with the text bytes
// that follow `head` cells turned back into a string.
struct Element {
  Cells head;
  std::string text;
};

std::vector<Element> Elements(const Cells& all, const std::vector<size_t>& heads) {
  std::vector<Element> out;
  size_t pos = kSubplotHeaderCells;
  for (size_t k = 0; pos + kElementHeaderCells <= all.size(); ++k) {
    const size_t size = kElementHeaderCells + static_cast<size_t>(all[pos + 3]);
    const size_t head = k < heads.size() ? heads[k] : size;
    Element e;
    e.head.assign(all.begin() + static_cast<std::ptrdiff_t>(pos),
                  all.begin() + static_cast<std::ptrdiff_t>(pos + head));
    std::string bytes((size - head) * 8, '\0');
    if (!bytes.empty()) std::memcpy(bytes.data(), all.data() + pos + head, bytes.size());
    e.text = bytes.substr(0, bytes.find_last_not_of('\0') + 1);
    out.push_back(e);
    pos += size;
  }
  return out;
}

TEST(TextCommands, ElementsOfEachForm) {
  struct Case {
    const char* command;
    std::vector<size_t> heads;  // cells before the text of each element
    std::vector<Element> elements;
  } cases[] = {
      // Alone, a text flows among the controls.
      {"text('note')", {5}, {{{57, -1, -1, 2, 4}, "note"}}},
      {"text(1, 2, 'ab', 'tr')", {9}, {{{58, -1, -1, 6, 1, 2, 0, 6, 2}, "ab"}}},
      {"text(1, 2, 3, 'ab', 'LB')", {9}, {{{60, -1, -1, 6, 1, 2, 3, 9, 2}, "ab"}}},
      // A font description brackets the text with a font and a reset element.
      {"text(1, 2, 'ab', fontset(Font='Arial', Size=12, Bold=true))",
       {7, 9, 4},
       {{{74, -1, -1, 4, 12, 1, kBlack}, "Arial"},
        {{58, -1, -1, 6, 1, 2, 0, 0, 2}, "ab"},
        {{75, -1, -1, 0}, ""}}},
      {"text(1, 2, 'ab', 'c', Italic=true, Underline=true)",
       {7, 9, 4},
       {{{74, -1, -1, 3 + 1, 0, 6, kBlack}, ""},
        {{58, -1, -1, 6, 1, 2, 0, 0, 2}, "ab"},
        {{75, -1, -1, 0}, ""}}},
      {"math(1, 2, '<math><mi>x</mi></math>')",
       {12},
       {{{59, -1, -1, 11, 1, 2, 0, 0, 0, kBlack, 0, 23}, "<math><mi>x</mi></math>"}}},
      // A mathematical text takes the size and colour of its font, and the
      // debug flag.
      {"math(1, 2, '<mi>x</mi>', 'l', fontset(Size=14, Color='red'), debug=true)",
       {12},
       {{{59, -1, -1, 10, 1, 2, 0, 1, 14, kRed, 1, 10}, "<mi>x</mi>"}}},
      {"math(1, 2, 3, '<mi>x</mi>', 'l')",
       {12},
       {{{61, -1, -1, 10, 1, 2, 3, 1, 0, kBlack, 0, 10}, "<mi>x</mi>"}}},
  };
  for (const Case& c : cases) {
    GraphicsFixture f;
    ASSERT_EQ(f.Run(c.command), 0) << c.command;
    const std::vector<Element> got = Elements(f.Cells(), c.heads);
    ASSERT_EQ(got.size(), c.elements.size()) << c.command;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].head, c.elements[i].head) << c.command << " element " << i;
      EXPECT_EQ(got[i].text, c.elements[i].text) << c.command << " element " << i;
    }
  }
}

TEST(TextCommands, TexNotationIsConvertedToMathML) {
  GraphicsFixture f;
  ASSERT_EQ(f.Run("math(0, 0, sprintf(' \\t$x^2$'))"), 0);
  const std::vector<Element> got = Elements(f.Cells(), {12});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text.rfind("<msup>", 0), 0u) << got[0].text;
  EXPECT_EQ(got[0].head[11], static_cast<double>(got[0].text.size()));
}

TEST(TextCommands, Errors) {
  struct Case {
    const char* command;
    int code;
  } cases[] = {
      {"text(1, 2)", kErrTooManyArgin},
      {"text(1, 2, 'a', 'xyz')", kErrWrongType},
      {"text(1, 2, 'a', 'q')", kErrWrongType},
      {"text(1, 2, 3, 'a', 'l', 'b')", kErrTooManyArgin},
      {"text(1, 2, 'a', other=1)", kErrUnknownNamedArg},
      {"math(1, 2, 'x', debug=true, other=1)", kErrUnknownNamedArg},
      // With a justification and a font a 3-D text has six inputs.
      {"math(1, 2, 3, 'x', 'l', fontset())", kErrTooManyArgin},
      {"math([1 2], 2, 'x')", kErrWrongType},
  };
  for (const Case& c : cases) {
    GraphicsFixture f;
    EXPECT_EQ(f.Run(c.command), c.code) << c.command;
    EXPECT_TRUE(f.Cells().size() <= kSubplotHeaderCells) << c.command;
  }
  GraphicsFixture f;
  EXPECT_NE(f.Run("math(1, 2, '$\\frac{$')"), 0);
  EXPECT_TRUE(f.Cells().size() <= kSubplotHeaderCells);
}

// A placed text widens the automatic limits to its point, a 3-D one makes
// the subplot 3-D; a text among the controls leaves the limits alone.
TEST(TextCommands, LimitsAndThreeDimensions) {
  GraphicsFixture f;
  ASSERT_EQ(f.Run("text(2, 5, 'a'); text(4, 9, 'b'); text('c')"), 0);
  const ScaleObject& s = f.Figure()->subplots[0].scale;
  EXPECT_EQ(s.lowerLimit[0], 2);
  EXPECT_EQ(s.upperLimit[0], 4);
  EXPECT_EQ(s.lowerLimit[1], 5);
  EXPECT_EQ(s.upperLimit[1], 9);
  EXPECT_FALSE(IsScale3D(&s));
  ASSERT_EQ(f.Run("math(1, 2, 3, '<mi>x</mi>')"), 0);
  EXPECT_TRUE(IsScale3D(&f.Figure()->subplots[0].scale));
}

TEST(TextCommands, FontsetBuildsTheFontDescription) {
  GraphicsFixture f;
  ASSERT_EQ(f.Run("s = fontset(); t = fontset(s, Size=9); text(0, 0, 'a', t)"), 0);
  const std::vector<Element> got = Elements(f.Cells(), {7, 9, 4});
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].head, (Cells{74, -1, -1, 4, 9, 0, kBlack}));
}

}  // namespace
}  // namespace text_commands_test
}  // namespace kvx
