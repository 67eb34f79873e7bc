#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/error_codes.h"
#include "graphics/commands/display_list.h"
#include "graphics_fixture.h"

namespace kvx {
namespace {

using testing::GraphicsFixture;
using Cells = std::vector<double>;

// One element as expected: its cells up to the text, then the text bytes
// (zero-padded to whole cells).
struct Element {
  Cells head;
  std::string text;
};

std::vector<Cells> SplitElements(const Cells& all) {
  std::vector<Cells> out;
  size_t pos = kSubplotHeaderCells;
  while (pos + kElementHeaderCells <= all.size()) {
    const size_t size = kElementHeaderCells + static_cast<size_t>(all[pos + 3]);
    out.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(pos),
                     all.begin() + static_cast<std::ptrdiff_t>(std::min(pos + size, all.size())));
    pos += size;
  }
  return out;
}

void ExpectElements(const std::string& command, const std::vector<Element>& expected) {
  GraphicsFixture f;
  ASSERT_EQ(f.Run(command), 0) << command;
  const std::vector<Cells> got = SplitElements(f.Cells());
  ASSERT_EQ(got.size(), expected.size()) << command;
  for (size_t i = 0; i < got.size(); ++i) {
    const Element& e = expected[i];
    ASSERT_GE(got[i].size(), e.head.size()) << command << " element " << i;
    EXPECT_EQ(Cells(got[i].begin(), got[i].begin() + static_cast<std::ptrdiff_t>(e.head.size())),
              e.head)
        << command << " element " << i;
    const size_t text_cells = got[i].size() - e.head.size();
    EXPECT_EQ(text_cells, (e.text.size() + 7) / 8) << command << " element " << i;
    std::string bytes(text_cells * 8, '\0');
    if (text_cells > 0) std::memcpy(bytes.data(), got[i].data() + e.head.size(), bytes.size());
    std::string want = e.text;
    want.resize(text_cells * 8, '\0');
    EXPECT_EQ(bytes, want) << command << " element " << i;
  }
}

constexpr double kBlack = 4278190080.0;  // 0xFF000000
constexpr double kRed = 4278190335.0;    // 0xFF0000FF

TEST(ControlCommands, SlidersOnePerRowOrJoinedByTabs) {
  // [kind, id, number, L, min, max, row position, 4 layout cells, k,
  //  values, colours, label length], label
  ExpectElements("slider(sprintf('a\\tbc'), [1; 2], [0 10])",
                 {{{65, -1, 1, 12, 0, 10, 0, 0, 0, 0, 0, 1, 1, 0, 1}, "a"},
                  {{65, -1, 2, 12, 0, 10, 2, 0, 0, 0, 0, 1, 2, 0, 2}, "bc"}});
  ExpectElements("slider('w', [1], [0 10])",
                 {{{65, -1, 1, 12, 0, 10, -1, 0, 0, 0, 0, 1, 1, 0, 1}, "w"}});
  // Kinds cycle; ranges per row; two thumbs; the id as a named argument.
  ExpectElements("slider(sprintf('p\\nq'), [1 2; 3 4], [0 5; 1 9], 'lx', id = 7)",
                 {{{66, 7, 1, 14, 0, 5, -1, 0, 0, 0, 0, 2, 1, 2, 0, 0, 1}, "p"},
                  {{65, 7, 2, 14, 1, 9, -1, 0, 0, 0, 0, 2, 3, 4, 0, 0, 1}, "q"}});
  // A style gives the thumb colours; the sixth input is the id.
  ExpectElements("slider('z', [3], [0 5], 'L', plotset('Color', [1 0 0]), 4)",
                 {{{66, 4, 1, 12, 0, 5, -1, 0, 0, 0, 0, 1, 3, kRed, 1}, "z"}});
  ExpectElements("slider('z', [3], [0 5], plotset('Color', [1 0 0]))",
                 {{{65, -1, 1, 12, 0, 5, -1, 0, 0, 0, 0, 1, 3, kRed, 1}, "z"}});
  // An empty ranges matrix draws nothing.
  ExpectElements("slider('a', [1], [])", {});
}

TEST(ControlCommands, ButtonsOfEachKind) {
  // [kind, id, number, L, value, 3 layout cells, colour, text length], text
  ExpectElements("button(sprintf('row\\tA\\tB'), [], 'b')",
                 {{{67, -1, 1, 7, 0, 0, 0, 0, kBlack, 7}, "row\tA\tB"}});
  ExpectElements("button(sprintf('x\\ny'), [1; 0], 'check')",
                 {{{68, -1, 1, 7, 1, 0, 0, 0, kBlack, 1}, "x"},
                  {{68, -1, 2, 7, 0, 0, 0, 0, kBlack, 1}, "y"}});
  // More entries than lines: the rest have empty labels.
  ExpectElements("button('o', [2; 1], 'R', 'r', 3)",
                 {{{69, 3, 1, 7, 2, 0, 0, 0, kRed, 1}, "o"}, {{69, 3, 2, 6, 1, 0, 0, 0, kRed, 0}, ""}});
  // Push buttons: as many as lines, value 0.
  ExpectElements("button(sprintf('a\\nb'), [5], '')",
                 {{{67, -1, 1, 7, 0, 0, 0, 0, kBlack, 1}, "a"},
                  {{67, -1, 2, 7, 0, 0, 0, 0, kBlack, 1}, "b"}});
  ExpectElements("pushbutton(sprintf('go\\nstop'), 'r', 9)",
                 {{{67, 9, 1, 7, 0, 0, 0, 0, kRed, 2}, "go"}, {{67, 9, 2, 7, 0, 0, 0, 0, kRed, 4}, "stop"}});
}

TEST(ControlCommands, PopupMenuHoldsLabelAndItems) {
  // [kind, id, 0, L, selected, open, count, label length, items length,
  //  4 layout cells, colour], label and zero-ended items
  ExpectElements("popupmenu('Mode', {'a', 'bb', 'c'}, 2, id = 5)",
                 {{{70, 5, 0, 12, 2, -1, 3, 4, 7, 0, 0, 0, 0, kBlack},
                   std::string("Modea\0bb\0c\0", 11)}});
}

TEST(ControlCommands, TextFieldsFormatTheirValues) {
  const double pi = 3.141592653589793;
  // L = 8 + text cells: "x" + 17 bytes = 18 bytes, 3 cells.
  ExpectElements("textfield('x', '%.2f', pi)",
                 {{{71, -1, 1, 11, 0, 0, 0, 0, 0, pi, kBlack, 18},
                   std::string("x\0" "3.14", 6) + std::string(12, '\0')}});
  // Formats cycle; default conversion g with precision 4; tab-joined rows.
  ExpectElements("textfield(sprintf('a\\tb\\nc'), '%5.1f%E', [2 0.5 1])",
                 {{{71, -1, 1, 11, 0, 0, 0, 0, 0, 2, kBlack, 18},
                   std::string("a\0" "2.0", 5) + std::string(13, '\0')},
                  {{71, -1, 2, 11, 0, 0, 0, 0, 2, 0.5, kBlack, 18},
                   std::string("b\0" "5.0000E-1", 11) + std::string(7, '\0')},
                  {{71, -1, 3, 11, 0, 0, 0, 0, 0, 1, kBlack, 18},
                   std::string("c\0" "1.0", 5) + std::string(13, '\0')}});
  ExpectElements("textfield('', '', 1/3)",
                 {{{71, -1, 1, 11, 0, 0, 0, 0, 0, 1.0 / 3, kBlack, 17},
                   std::string("\0" "0.3333", 7) + std::string(10, '\0')}});
}

TEST(ControlCommands, TabStopsAndVerticalSwitch) {
  ExpectElements("settabs([3, 2])", {{{72, -1, -1, 5, 2, 0, 0, 7}, "xxx\txx\t"}});
  ExpectElements("settabs(sprintf('ab\\tcd'))", {{{72, -1, -1, 5, 2, 0, 0, 5}, "ab\tcd"}});
  ExpectElements("settabs([0 1])", {{{72, -1, -1, 4, 1, 0, 2}, "x\t"}});
  ExpectElements("vertcontrols(true)", {{{73, -1, -1, 1, 1}, ""}});
  ExpectElements("vertcontrols(false)", {{{73, -1, -1, 1, 0}, ""}});
}

TEST(ControlCommands, Errors) {
  struct Case {
    const char* command;
    int code;
  };
  const Case cases[] = {
      {"slider('a', [1], [0 1 2])", kErrBadSize},
      {"slider('a', [1; 2], [0 1; 0 1; 0 1])", kErrIncompSize},
      {"slider('a', [1], [0 1], '', '', 1, 2)", kErrTooManyArgin},
      {"slider('a', [1], [0 1], other = 2)", kErrUnknownNamedArg},
      {"button('a', [1], 'x')", kErrUnknownOpt},
      {"button('a', [1 0], 'c')", kErrBadSize},
      {"button('a', [1], 'c', '', 1, 2)", kErrTooManyArgin},
      {"popupmenu('m', {'a', 'b', 'c'}, 4)", kErrIndexOutOfRange},
      {"popupmenu('m', {'a'}, 0)", kErrIndexOutOfRange},
      {"textfield('a', 'f', 1)", kErrUnknownOpt},
      {"textfield('a', '%d', 1)", kErrUnknownOpt},
      {"vertcontrols(1)", kErrWrongType46},
      {"settabs({1})", kErrWrongType},
  };
  for (const Case& c : cases) {
    GraphicsFixture f;
    EXPECT_EQ(f.Run(c.command), c.code) << c.command;
  }
}

// Outside a draw handler a control command makes a figure with a subplot
// header first; in a handler it appends to the open list, and nothing is
// kept of a call that fails.
TEST(ControlCommands, ContextAndAllOrNothing) {
  GraphicsFixture f;
  ASSERT_EQ(f.Run("slider('a', 1, [0 1])"), 0);
  EXPECT_NE(f.block()->current_figure, -1);
  const Cells all = f.Cells();
  ASSERT_GE(all.size(), size_t{5});
  EXPECT_EQ(all[0], kSubplotHeaderElement);
  ASSERT_EQ(f.RunInDrawHandler("button('a', [1; 1], 'c'); button('a', 1, 'q')"),
            kErrUnknownOpt);
  EXPECT_EQ(SplitElements(f.Cells()).size(), size_t{2});
}

}  // namespace
}  // namespace kvx
