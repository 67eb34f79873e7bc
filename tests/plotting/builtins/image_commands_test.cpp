/*
 * Runs image, pcolor and colormap commands as text and checks the numbers they leave in the
 * figure's display list. The list is read as a five-cell subplot header followed by elements, each
 * opening with four cells, the fourth of which counts the cells after them. Image samples sit as
 * packed bytes inside double cells and are read back through a byte pointer, while the pcolor
 * cells are compared by ExpectCells, which leaves style cells out. Tables of failing commands take
 * a new fixture per row, so no row sees what an earlier one drew.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/commands/display_list.h"
#include "graphics/commands/style_record.h"
#include "graphics/render/subplot_record.h"
#include "graphics_fixture.h"

namespace kvx {
namespace {

using testing::ExpectCells;
using testing::GraphicsFixture;
using Cells = std::vector<double>;
using Bytes = std::vector<int>;

// The header and cells 4 to 10 of the first element, and its sample bytes.
struct ImageCells {
  Cells head;
  Bytes samples;
};
// Copies the eleven cells after the subplot header as numbers and reads what follows as raw bytes.
// sample_bytes must stay within the element's sample cells; the rows below ask for at most six,
// and one cell holds eight.
ImageCells ReadImage(GraphicsFixture& f, size_t sample_bytes) {
  const Cells all = f.Cells();
  ImageCells out;
  // A list too short for the head gives empty vectors, so the caller's comparison fails instead of
  // the copy running past the end.
  if (all.size() < 5 + 11) return out;
  out.head.assign(all.begin() + 5, all.begin() + 5 + 11);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(all.data() + 5 + 11);
  for (size_t k = 0; k < sample_bytes; ++k) out.samples.push_back(p[k]);
  return out;
}

TEST(ImageCommand, SampleTypesAndRectangles) {
  struct Case {
    const char* command;
    Cells head;
    Bytes samples;
  };
  // Samples are stored row by row; 0.5 becomes 127 because 255.9 * 0.5 is 127.95. The last four
  // head cells are x, y, width and height, so [1 3 2 6] gives 1, 2, 3 - 1 = 2 and 6 - 2 = 4. With
  // three planes, one plane is written whole before the next starts.
  const Case cases[] = {
      // No rectangle: [0 columns 0 rows]; 255.9 v truncated.
      {"image([0 0.5 1; 1 0.25 0.999])", {10, -1, 0, 8, 0, 2, 3, 0, 0, 3, 2},
       {0, 127, 255, 255, 63, 255}},
      {"image([0 1], [1 3 2 6])", {10, -1, 0, 8, 0, 1, 2, 1, 2, 2, 4}, {0, 255}},
      {"image(single([0.5 1]))", {10, -1, 0, 8, 0, 1, 2, 0, 0, 2, 1}, {127, 255}},
      {"image([true false true])", {10, -1, 0, 8, 0, 1, 3, 0, 0, 3, 1}, {255, 0, 255}},
      {"image(uint8([7 200]))", {10, -1, 0, 8, 0, 1, 2, 0, 0, 2, 1}, {7, 200}},
      // 16-bit samples: kind 11, two little-endian bytes each.
      {"image(uint16([258 65535]))", {11, -1, 0, 8, 0, 1, 2, 0, 0, 2, 1}, {2, 1, 255, 255}},
      // NaN and values past 1 keep the low byte of their integer part.
      {"image([NaN 2])", {10, -1, 0, 8, 0, 1, 2, 0, 0, 2, 1}, {0, 511 & 255}},
      // Three planes, from an m x n x 3 array or three matrices.
      {"image(cat(3, [1 0], [0 1], [0.5 0.5]))", {10, -1, 0, 8, 1, 1, 2, 0, 0, 2, 1},
       {255, 0, 0, 255, 127, 127}},
      {"image(uint8([1 2]), uint8([3 4]), uint8([5 6]), [0 4 0 1])",
       {10, -1, 0, 8, 1, 1, 2, 0, 0, 4, 1}, {1, 2, 3, 4, 5, 6}},
      // Options and the id after them.
      {"image([1 1], 'e')", {10, -1, 0, 8, 2, 1, 2, 0, 0, 2, 1}, {255, 255}},
      {"image([1 1], '1', 4)", {10, 4, 0, 8, 4, 1, 2, 0, 0, 2, 1}, {255, 255}},
      {"image([1 1], [0 1 0 1], '3x', 9)", {10, 9, 0, 8, 12, 1, 2, 0, 0, 1, 1}, {255, 255}},
      {"image([1 1], id = 3)", {10, 3, 0, 8, 0, 1, 2, 0, 0, 2, 1}, {255, 255}},
      // A reversed rectangle keeps its signs.
      {"image([1 1], [4 2 3 1])", {10, -1, 0, 8, 0, 1, 2, 4, 3, -2, -2}, {255, 255}},
  };
  for (const Case& c : cases) {
    GraphicsFixture f;
    ASSERT_EQ(f.Run(c.command), 0) << c.command;
    const ImageCells got = ReadImage(f, c.samples.size());
    EXPECT_EQ(got.head, c.head) << c.command;
    EXPECT_EQ(got.samples, c.samples) << c.command;
    // The count is 8 in each row: seven numbers and one cell of bytes. Two samples or six, the
    // bytes take one whole cell, so the list has 5 + 4 + 8 = 17 cells.
    EXPECT_EQ(f.Cells().size(), 5 + 4 + static_cast<size_t>(c.head[3])) << c.command;
  }
}

TEST(ImageCommand, LimitsFollowTheRectangle) {
  GraphicsFixture f;
  ASSERT_EQ(f.Run("image(zeros(2, 3))"), 0);
  const ScaleObject& s = f.Figure()->subplots[0].scale;
  // The sides differ on purpose: 2 rows and 3 columns must give 3 in x and 2 in y, which shows up
  // a swap of the two.
  EXPECT_EQ(s.lowerLimit[0], 0);
  EXPECT_EQ(s.upperLimit[0], 3);
  EXPECT_EQ(s.lowerLimit[1], 0);
  EXPECT_EQ(s.upperLimit[1], 2);
  EXPECT_EQ(f.Figure()->flags & kInstanceFigureChanged, kInstanceFigureChanged);
}

TEST(ImageCommand, Errors) {
  struct Case {
    const char* command;
    int code;
  };
  // Planes of unequal size give 20 and planes of unequal class give 45, while a rectangle or array
  // of the wrong shape gives 21.
  const Case cases[] = {
      {"image([1 2], [0 1 2])", 21},
      {"image(zeros(2, 2, 2))", 21},
      {"image(zeros(2, 2, 3, 2))", 21},
      {"image(int8([1 2]))", 45},
      {"image(uint32([1 2]))", 45},
      {"image([1 2], [1 2], [1 2 3])", 20},
      {"image([1 2], [1 2], single([1 2]))", 45},
      {"image(uint8([1 2]), uint16([1 2]), uint8([1 2]))", 45},
      {"image([1 2], color = 1)", 130},
      {"image([1 2], 'e', 'x')", 45},
  };
  for (const Case& c : cases) {
    GraphicsFixture f;
    EXPECT_EQ(f.Run(c.command), c.code) << c.command;
  }
}

TEST(PcolorCommand, ElementCells) {
  // The fourth cell still counts the style cells that are left out here: 13 is 3 cells of flags
  // and sizes, 6 values and 4 style cells. The flags add up, so 5 in the third row is 1 for the
  // vector X plus 4 for the vector Y.
  ExpectCells({
      {"pcolor([1 2 3; 4 5 6])", {12, -1, 0, 13, 0, 2, 3, 1, 2, 3, 4, 5, 6}},
      // A vector X gives flag 1, a full Y flag 8.
      {"pcolor([1 2 3], [0 0 0; 1 1 1], [1 2 3; 4 5 6])",
       {12, -1, 0, 22, 9, 2, 3, 1, 2, 3, 0, 0, 0, 1, 1, 1, 1, 2, 3, 4, 5, 6}},
      {"pcolor([1; 2; 3], [5 6], [1 2 3; 4 5 6], 'r', 7)",
       {12, 7, 0, 18, 5, 2, 3, 1, 2, 3, 5, 6, 1, 2, 3, 4, 5, 6}},
      {"pcolor([1 2; 3 4], 'k-', 4)", {12, 4, 0, 11, 0, 2, 2, 1, 2, 3, 4}},
      {"pcolor([1 2; 3 4], id = 2)", {12, 2, 0, 11, 0, 2, 2, 1, 2, 3, 4}},
  });
}

TEST(PcolorCommand, StylesLimitsAndErrors) {
  GraphicsFixture f;
  ASSERT_EQ(f.Run("pcolor([1 2 3; 4 5 6])"), 0);
  StyleRecord s;
  LoadElementStyle(f.Cells().data(), 5, true, nullptr, &s);
  EXPECT_EQ(s.lineStyle, kLineNone);
  const ScaleObject& sc = f.Figure()->subplots[0].scale;
  // Without X and Y the coordinates count from 1, so three columns span 1 to 3, unlike an image,
  // which starts at 0.
  EXPECT_EQ(sc.lowerLimit[0], 1);
  EXPECT_EQ(sc.upperLimit[0], 3);
  EXPECT_EQ(sc.upperLimit[1], 2);

  struct Case {
    const char* command;
    int code;
  };
  const Case cases[] = {
      {"pcolor([1 2 3; 4 5 6], [1 2; 3 4], [1 2 3; 4 5 6])", 20},
      {"pcolor([1 2], [1 2 3], [1 2; 3 4])", 20},
      {"pcolor([1 2; 3 4], 'q')", 108},
      {"pcolor({1})", 46},
  };
  for (const Case& c : cases) {
    GraphicsFixture g;
    EXPECT_EQ(g.Run(c.command), c.code) << c.command;
  }
}

TEST(ColormapCommand, SetQueryAndReplace) {
  GraphicsFixture f;
  // No map yet: the query gives [].
  ASSERT_EQ(f.Run("m = colormap(); assert(isempty(m))"), 0);
  // All of this runs as one handler call, because each call opens a fresh list. The asserts inside
  // the text check what colormap returns, both as a query and when it sets a map.
  ASSERT_EQ(f.RunInDrawHandler("plot(1:2); colormap([0 0 0; 1 0.5 0.25]); "
                               "colormap([1 1 1]); m = colormap(); "
                               "assert(isequal(m, [1 1 1])); r = colormap([0 1 0]); "
                               "assert(isequal(r, [0 1 0]))"),
            0);
  // One map is left, at the end, and the polyline before it is kept.
  const Cells cells = f.Cells();
  // Keeps end() - 8 inside the list: a map of one colour takes four leading cells, the row count
  // and three components.
  ASSERT_GE(cells.size(), 8u);
  EXPECT_EQ(Cells(cells.end() - 8, cells.end()), (Cells{13, -1, -1, 4, 1, 0, 1, 0}));
  EXPECT_EQ(cells[5], 1);
  int maps = 0;
  // Steps from element to element by 4 plus the count in the fourth cell; a wrong count anywhere
  // would throw off every later position.
  for (size_t pos = 5; pos + 4 <= cells.size(); pos += 4 + static_cast<size_t>(cells[pos + 3]))
    maps += cells[pos] == 13;
  EXPECT_EQ(maps, 1);

  struct Case {
    const char* command;
    int code;
  };
  // Components outside 0 to 1, NaN included, give 103 and a matrix without three columns gives 21,
  // but an empty map is accepted.
  const Case cases[] = {
      {"colormap([0 0.5 1.5])", 103},
      {"colormap([0 NaN 1])", 103},
      {"colormap([0 1; 1 0])", 21},
      {"colormap({1})", 46},
      {"colormap([])", 0},
  };
  for (const Case& c : cases) {
    GraphicsFixture g;
    EXPECT_EQ(g.Run(c.command), c.code) << c.command;
  }
}

}  // namespace
}  // namespace kvx
