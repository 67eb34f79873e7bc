/*
 * Runs plotpoly, mesh and surf commands and checks the polygon set they leave in the figure's
 * display list: vertices, faces, colours, flags and style. Written runs one command in a fresh
 * fixture and passes the list to Decode, which unpacks the set into a PolygonSet for the tests to
 * compare. Further tests cover the z range and limits, the error codes and a grid too small to
 * have faces. The last test renders the list through Paint and counts the calls a recording device
 * received.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/commands/display_list.h"
#include "graphics/render/display_list_renderer.h"
#include "graphics/render/recording_device.h"
#include "graphics/render/scale_mapping.h"
#include "graphics/render/scale_record.h"
#include "graphics_fixture.h"

namespace kvx {
namespace {

using testing::GraphicsFixture;
using Cells = std::vector<double>;

// The polygon set a command wrote, decoded.
struct PolygonSet {
  // With -1 as the start value, a set that was not decoded fails the flag comparisons instead of
  // passing by chance.
  int32_t flags = -1, m = 0, n = 0;
  // What colours holds depends on flags: the two ends of the z range, one value per vertex or for
  // the whole set, or red, green and blue.
  Cells x, y, z, colours;
  // Zero-based vertex numbers, m for each face, one face after the other.
  std::vector<int32_t> faces;
  double id = 0;
  StyleRecord style{};
  size_t tableCells = 0;
};

// Walks the list to the first polygon set and unpacks it; returns false if there is none. The
// position of everything after the coordinates depends on n and on the colour flags, so the cells
// have to be read in this order.
bool Decode(GraphicsFixture& f, PolygonSet* p) {
  const Cells all = f.Cells();
  ElementReader reader({all.data(), static_cast<int32_t>(all.size())}, 0, false);
  ElementView e;
  while (reader.Next(&e)) {
    if (e.kind != kPolygonSetElement) continue;
    StyleRecord start;
    InitStyleRecord(&start);
    EXPECT_TRUE(e.Style(&start, &p->style));
    p->id = e.id;
    double flags = 0;
    EXPECT_TRUE(e.Number(12, &flags));
    p->flags = static_cast<int32_t>(flags);
    EXPECT_TRUE(e.Int(13, &p->m));
    EXPECT_TRUE(e.Int(14, &p->n));
    const int64_t n = p->n;
    for (int axis = 0; axis < 3; ++axis) {
      Cells& out = axis == 0 ? p->x : axis == 1 ? p->y : p->z;
      // The coordinates are stored one axis after the other: with n = 4, x is in cells 15 to 18, y
      // in 19 to 22 and z in 23 to 26.
      out.assign(e.cells + 15 + axis * n, e.cells + 15 + (axis + 1) * n);
    }
    // Without a colour flag there are two cells, the z range. 0x20 means one value per vertex and
    // 0x40 three, and 0x80 reduces either to a single colour for the whole set.
    int64_t colour_cells = 2;
    if (p->flags & 0x20) colour_cells = (p->flags & 0x80) ? 1 : n;
    if (p->flags & 0x40) colour_cells = (p->flags & 0x80) ? 3 : 3 * n;
    p->colours.assign(e.cells + 15 + 3 * n, e.cells + 15 + 3 * n + colour_cells);
    int32_t faces = 0;
    EXPECT_TRUE(e.Int(15 + 3 * n + colour_cells, &faces));
    // The cell before the table holds the face count. For 4 vertices coloured by z the count is in
    // cell 15 + 12 + 2 = 29 and the table starts at 30.
    const int64_t table = 16 + 3 * n + colour_cells;
    // k counts table entries, not cells, since FaceEntry does the unpacking; the product is formed
    // in 64 bits so that it cannot overflow int32_t.
    for (int64_t k = 0; k < int64_t{faces} * p->m; ++k) {
      int32_t v = 0;
      EXPECT_TRUE(e.FaceEntry(table, k, &v));
      p->faces.push_back(v);
    }
    p->tableCells = static_cast<size_t>(e.size() - table);
    return true;
  }
  return false;
}

// The expectations here do not stop the test: after a failure the caller gets a PolygonSet with
// default values, and the command text in the message tells which call it was. The subplot must
// also have become 3-D.
PolygonSet Written(const std::string& command) {
  GraphicsFixture f;
  EXPECT_EQ(f.Run(command), 0) << command;
  PolygonSet p;
  EXPECT_TRUE(Decode(f, &p)) << command;
  EXPECT_NE(f.Figure()->subplots[0].scale.is3D, 0) << command;
  return p;
}

TEST(PolygonCommands, PlotpolyFacesAndFlags) {
  PolygonSet p = Written("plotpoly([0 1 1 0], [0 0 1 1], [0 0 0 0], 'fan')");
  EXPECT_EQ(p.flags, 0x01 | 0x10 | 0x400);
  EXPECT_EQ(p.m, 3);
  // A fan joins vertex 0 to each following pair, so 4 points give 2 triangles.
  EXPECT_EQ(p.faces, (std::vector<int32_t>{0, 1, 2, 0, 2, 3}));
  EXPECT_EQ(p.colours, (Cells{0, 0}));
  EXPECT_EQ(p.tableCells, 4u);  // floor(6 / 2) + 1
  p = Written("plotpoly(1:5, 1:5, [1 2 3 2 1], 'strip')");
  // A strip takes three neighbouring points per triangle. The second one is 2 1 3 rather than 1 2
  // 3: swapping its first two vertices keeps the same winding as its neighbours, on which front
  // and back depend.
  EXPECT_EQ(p.faces, (std::vector<int32_t>{0, 1, 2, 2, 1, 3, 2, 3, 4}));
  EXPECT_EQ(p.colours, (Cells{1, 3}));
  p = Written("plotpoly([0 1 1 0], [0 0 1 1], [0 0 1 1], [1 2 3 4], 'b*')");
  // A numeric fourth argument lists the faces, one per row, so its 4 columns give m = 4. The
  // command counts vertices from 1, the table from 0.
  EXPECT_EQ(p.m, 4);
  EXPECT_EQ(p.faces, (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(p.flags, 0x02 | 0x04 | 0x10 | 0x400);
  EXPECT_EQ(Written("plotpoly(1:3, 1:3, 1:3, [1 2 3], '**')").flags, 0x07 | 0x10 | 0x400);
  EXPECT_EQ(Written("plotpoly(1:3, 1:3, 1:3, [1 2 3], '')").flags, 0x01 | 0x10 | 0x400);
}

TEST(PolygonCommands, PlotpolyColours) {
  struct Case {
    const char* command;
    int32_t colourFlags;
    Cells colours;
  };
  // The shape decides how colours are read. Three numbers in a row are one RGB colour even when
  // there are three vertices, while the same numbers in a column are one value per vertex.
  // Matrices are stored as the reds, then the greens, then the blues, whichever way they were
  // given.
  const Case cases[] = {
      {"plotpoly(1:4, 1:4, 1:4, [0 .5 .5 1], [1 2 3])", 0x20, {0, .5, .5, 1}},
      {"plotpoly(1:3, 1:3, 1:3, [.1 .2 .3], [1 2 3])", 0xC0, {.1, .2, .3}},
      {"plotpoly(1:3, 1:3, 1:3, [.1; .2; .3], [1 2 3])", 0x20, {.1, .2, .3}},
      {"plotpoly(1:4, 1:4, 1:4, .7, [1 2 3])", 0xA0, {.7}},
      {"plotpoly(1:4, 1:4, 1:4, [1 0 .5], [1 2 3])", 0xC0, {1, 0, .5}},
      // An n x 3 matrix: red, green and blue are its columns.
      {"plotpoly(1:2, 1:2, 1:2, [1 2 3; 4 5 6], [1 2 1])", 0x40, {1, 4, 2, 5, 3, 6}},
      {"plotpoly(1:2, 1:2, 1:2, [1 2; 3 4; 5 6], [1 2 1])", 0x40, {1, 2, 3, 4, 5, 6}},
  };
  // Colours also go with the faces texts.
  PolygonSet fan = Written("plotpoly(1:4, 1:4, 1:4, [0 .5 .5 1], 'fan', 'b')");
  EXPECT_EQ(fan.flags, 0x02 | 0x20 | 0x400);
  EXPECT_EQ(fan.faces, (std::vector<int32_t>{0, 1, 2, 0, 2, 3}));
  EXPECT_EQ(Written("plotpoly(1:3, 1:3, 1:3, [1 0 0], 'strip')").flags, 0x01 | 0xC0 | 0x400);
  for (const Case& c : cases) {
    const PolygonSet p = Written(c.command);
    // 0xF0 selects the bits that say where the colours come from, 0xC00 those that say how the
    // faces are filled.
    EXPECT_EQ(p.flags & 0xF0, c.colourFlags) << c.command;
    EXPECT_EQ(p.flags & 0xC00, 0x400) << c.command;
    EXPECT_EQ(p.colours, c.colours) << c.command;
  }
}

TEST(PolygonCommands, PlotpolyStyleIdAndDrawingFlags) {
  // A style structure without Fill outlines the faces with a solid line.
  PolygonSet p = Written("plotpoly(1:3, 1:3, 1:3, [1 2 3], plotset('Color', [1 0 0]))");
  // The outline bit 0x200 is added to the fill by z, it does not replace it.
  EXPECT_EQ(p.flags, 0x01 | 0x10 | 0x200 | 0x400);
  EXPECT_EQ(p.style.lineStyle, '_');
  // With Fill and no colours the element's own fill; Fill alone gives the
  // style a line, which outlines the faces too.
  p = Written("plotpoly(1:3, 1:3, 1:3, [1 2 3], 'f', plotset('Fill', true))");
  // 0x800 takes the place of 0x400 here, while the z range is still stored.
  EXPECT_EQ(p.flags, 0x01 | 0x10 | 0x200 | 0x800);
  EXPECT_EQ(Written("plotpoly(1:3, 1:3, 1:3, [1 2 3], id = 5)").id, 5);
  // The 0 stands in the place of the style, so that the 9 after it is read as the id.
  EXPECT_EQ(Written("plotpoly(1:3, 1:3, 1:3, [1 2 3], 'f', 0, 9)").id, 9);
  EXPECT_EQ(Written("plotpoly(1:3, 1:3, 1:3, .5, [1 2 3], 'f', 0, 9)").id, 9);
}

TEST(PolygonCommands, MeshAndSurfGrids) {
  PolygonSet p = Written("mesh([1 2 3 4; 5 6 7 8; 9 10 11 12])");
  EXPECT_EQ(p.n, 12);
  EXPECT_EQ(p.m, 4);
  EXPECT_EQ(p.flags, 0x03 | 0x10 | 0x100);
  // With z alone, x is the column number and y the row number, counted from 1; the vertices follow
  // row by row.
  EXPECT_EQ(p.x, (Cells{1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4}));
  EXPECT_EQ(p.y, (Cells{1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3}));
  EXPECT_EQ(p.colours, (Cells{1, 12}));
  // The iterator ranges below need at least 8 entries, so a wrong size must end the test here. A 3
  // x 4 grid has 2 x 3 faces of 4 vertices, 24 entries.
  ASSERT_EQ(p.faces.size(), 24u);
  EXPECT_EQ(std::vector<int32_t>(p.faces.begin(), p.faces.begin() + 8),
            (std::vector<int32_t>{0, 1, 5, 4, 1, 2, 6, 5}));
  EXPECT_EQ(std::vector<int32_t>(p.faces.end() - 4, p.faces.end()),
            (std::vector<int32_t>{6, 7, 11, 10}));
  p = Written("surf([1 2; 3 4], reshape(1:12, 2, 2, 3) / 12)");
  EXPECT_EQ(p.flags, 0x03 | 0x40 | 0x400);
  // A rows x columns x 3 array gives one RGB colour per vertex: 3 x 4 = 12 values.
  EXPECT_EQ(p.colours.size(), 12u);
  // Vector form: x along the columns, y along the rows.
  p = Written("surf([10 20 30], [5 6], [1 2 3; 4 5 6], 'f')");
  EXPECT_EQ(p.x, (Cells{10, 20, 30, 10, 20, 30}));
  EXPECT_EQ(p.y, (Cells{5, 5, 5, 6, 6, 6}));
  EXPECT_EQ(p.flags, 0x01 | 0x10 | 0x400);
  // Full form.
  p = Written("mesh([1 2; 1 2], [3 3; 4 4], [0 1; 2 3], 7, 'b')");
  EXPECT_EQ(p.x, (Cells{1, 2, 1, 2}));
  EXPECT_EQ(p.y, (Cells{3, 3, 4, 4}));
  // A single number as colour is one value for the whole set (0x20 with 0x80). 0x100 is the
  // outline mesh uses when no style is given.
  EXPECT_EQ(p.flags, 0x02 | 0xA0 | 0x100);
  // A style: mesh outlines in it, surf without Fill outlines and fills.
  p = Written("mesh([1 2; 1 2], [3 3; 4 4], [0 1; 2 3], [], '', plotset('Color', [0 0 1]), 4)");
  // The given style replaces 0x100 by 0x200, and the empty colour argument leaves the colouring by
  // z.
  EXPECT_EQ(p.flags, 0x03 | 0x10 | 0x200);
  EXPECT_EQ(p.id, 4);
  p = Written("surf([1 2; 3 4], plotset('LineStyle', ''))");
  EXPECT_EQ(p.flags, 0x03 | 0x10 | 0x200 | 0x400);
  EXPECT_EQ(p.style.lineStyle, '_');
}

// The z range that colours the faces and the automatic z limits come from
// the finite z alone: NaN and infinite vertices are never drawn, and an
// infinite end of the range gave every face the colour of one end.
TEST(PolygonCommands, ZRangeAndLimitsOfFiniteZOnly) {
  struct Case {
    const char* command;
    Cells range;
  };
  const Case cases[] = {
      {"surf([1 NaN; Inf 4])", {1, 4}},
      {"mesh([-Inf 2; 3 NaN])", {2, 3}},
      {"plotpoly([0 1 1], [0 0 1], [NaN 2 -Inf], 'fan')", {2, 2}},
      {"surf(NaN(2, 2))", {0, 0}},
  };
  for (const Case& c : cases) {
    GraphicsFixture f;
    ASSERT_EQ(f.Run(c.command), 0) << c.command;
    PolygonSet p;
    ASSERT_TRUE(Decode(f, &p)) << c.command;
    EXPECT_EQ(p.colours, c.range) << c.command;
    const ScaleObject& s = f.Figure()->subplots[0].scale;
    // The limits are compared where the range has a width; for {2, 2} and {0, 0} just the stored
    // range is checked.
    if (c.range[0] < c.range[1]) {
      EXPECT_EQ(s.lowerLimit[kAxisZ], c.range[0]) << c.command;
      EXPECT_EQ(s.upperLimit[kAxisZ], c.range[1]) << c.command;
    }
  }
}

TEST(PolygonCommands, NothingForAOneRowGrid) {
  GraphicsFixture f;
  // A single row has no neighbour to form faces with. That is not an error: the command succeeds
  // and writes nothing, not even a subplot header.
  ASSERT_EQ(f.Run("mesh(1:5)"), 0);
  EXPECT_TRUE(f.Cells().empty());
}

TEST(PolygonCommands, Errors) {
  struct Error {
    const char* command;
    int code;
  };
  // Among the plotpoly cases, vertex 5 of 4 gives 29, a fractional vertex number 28, and faces
  // with two columns 21.
  const Error cases[] = {
      {"plotpoly([0 1 1 0], [0 0 1 1], [0 0 0 0], [1 2 3 5])", 29},
      {"plotpoly([0 1 1 0], [0 0 1 1], [0 0 0 0], [1 2 3.5])", 28},
      {"plotpoly([0 1 1 0], [0 0 1 1], [0 0 0 0], [1 2; 3 4])", 21},
      {"plotpoly([0 1 1 0], [0 0 1 1], [0 0 0 0], 'ring')", 108},
      {"plotpoly([0 1 1 0], [0 0 1 1], [0 0 0 0], 'fan', 'fq')", 108},
      {"plotpoly([0 1 1 0], [0 0 1 1], [0 0 0], 'fan')", 20},
      {"plotpoly([0 1 1 0], [0 0 1 1], [0 0 0 0], [1 2], [1 2 3])", 20},
      // 'fan' followed by a number: the number is the faces, one column.
      {"plotpoly([0 1 1 0], [0 0 1 1], [0 0 0 0], 'fan', 3)", 21},
      {"plotpoly({1}, [0 0 1], [0 0 0], 'fan')", 46},
      {"plotpoly(1:3, 1:3, 1:3, {1})", 45},
      {"plotpoly(1:3, 1:3, 1:3, 'fan', other = 1)", 130},
      {"mesh([1 2; 3 4], [1 2 3; 4 5 6])", 20},
      {"mesh(1:3, 1:2, [1 2; 3 4])", 20},
      {"mesh([1 2; 3 4], [1 2], [1 2; 3 4])", 20},
      {"surf([1 2; 3 4], ones(2, 2, 2))", 21},
      {"surf([1 2; 3 4], ones(3, 2))", 20},
      {"surf([1 2; 3 4], 'q')", 108},
      {"surf([1 2; 3 4], color = 1)", 130},
  };
  for (const Error& e : cases) {
    GraphicsFixture f;
    EXPECT_EQ(f.Run(e.command), e.code) << e.command;
    // A rejected command must leave the list empty, so the arguments have to be checked before
    // anything is written.
    EXPECT_TRUE(f.Cells().empty()) << e.command;
  }
}

// The figure's list drawn in a 400 x 300 subplot: the recorded calls.
std::vector<std::string> Paint(GraphicsFixture& f) {
  std::vector<double> cells = f.Cells();
  const size_t used = cells.size();
  // The renderer's scratch space is the tail of the same vector. The pointers are taken after this
  // call, because resizing may move the cells.
  cells.resize(used + 400000);
  // A copy, so that the rectangle and the options set below do not change the figure.
  ScaleObject s = f.Figure()->subplots[0].scale;
  SetSubplotRect(&s, 0, 400, 0, 300);
  // Keeps the frame out of the recorded calls, where its lines could be counted as outlines.
  s.figureOptions &= ~kOptionFrame;
  RecordingDevice dev;
  int32_t cursor = 0;
  RenderDisplayList({.cells = cells.data(),
                     .end = static_cast<int32_t>(used),
                     .scratch = cells.data() + used,
                     .capacity = 400000,
                     .scale = &s,
                     .cursor = &cursor},
                    {dev.callbacks(), dev.device()});
  return dev.lines();
}

// A sphere of 40 x 40 grid points: seen from anywhere, about half its faces
// turn away from the viewer, and those are left out when only the front is
// asked for.
TEST(PolygonCommands, HiddenBackFacesOfASphereAreNotDrawn) {
  const std::string sphere =
      "[u, v] = meshgrid((0:39) * 2 * pi / 39, (0:39) * pi / 39);"
      " x = cos(u) .* sin(v); y = sin(u) .* sin(v); z = cos(v);";
  auto count = [&](const std::string& command, const char* prefix) {
    GraphicsFixture f;
    EXPECT_EQ(f.Run(sphere + command), 0) << command;
    int n = 0;
    // rfind with start position 0 can match just at the beginning of the line, which makes this a
    // prefix test.
    for (const std::string& l : Paint(f)) n += l.rfind(prefix, 0) == 0;
    return n;
  };
  const int both = count("mesh(x, y, z)", "polyline");
  const int front = count("mesh(x, y, z, 'f')", "polyline");
  const int back = count("mesh(x, y, z, 'b')", "polyline");
  // 39 x 39 grid cells of two triangles make 3042. At each pole one triangle per cell can
  // collapse, 78 together, which leaves 2964, above the bound of 2942.
  EXPECT_GT(both, 2 * 39 * 39 - 100);  // one outline per triangle (some degenerate at the poles)
  // A drawn face belongs to exactly one side, so the two counts must add up without loss or
  // overlap.
  EXPECT_EQ(front + back, both);
  EXPECT_GT(front, both * 2 / 5);
  EXPECT_LT(front, both * 3 / 5);
  // Filled, the same faces: one triangle each.
  EXPECT_EQ(count("surf(x, y, z, 'f')", "polyline 3 "), front);
  // The space after the 3 keeps longer polylines, such as one of 30 points, out of the count.
  EXPECT_EQ(count("surf(x, y, z, 'b')", "polyline 3 "), back);
}

}  // namespace
}  // namespace kvx
