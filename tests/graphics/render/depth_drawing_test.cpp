#include "graphics/render/depth_drawing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "graphics/render/camera_view.h"
#include "graphics/render/display_list_renderer.h"
#include "graphics/render/scale_record.h"
#include "render_test_support.h"

namespace kvx {
namespace {

// The data cells of a polygon set (kind 17) after its style cells.
std::vector<double> PolygonSetData(int32_t flags, int32_t m, const std::vector<double>& x,
                                   const std::vector<double>& y, const std::vector<double>& z,
                                   const std::vector<double>& colours,
                                   const std::vector<int32_t>& faces) {
  std::vector<double> d{double(flags), double(m), double(x.size())};
  for (const auto* v : {&x, &y, &z, &colours}) d.insert(d.end(), v->begin(), v->end());
  d.push_back(m > 0 ? double(faces.size() / size_t(m)) : 0);
  for (size_t k = 0; k < faces.size(); k += 2) {
    int32_t pair[2] = {faces[k], k + 1 < faces.size() ? faces[k + 1] : 0};
    double cell;
    std::memcpy(&cell, pair, sizeof cell);
    d.push_back(cell);
  }
  if (faces.size() % 2 == 0) d.push_back(0);  // the table takes floor(m p / 2) + 1 cells
  return d;
}

// The fill colour a polyline line carries.
std::string FillOf(const std::string& line) {
  const size_t at = line.find(" fc=");
  return at == std::string::npos ? "" : line.substr(at + 4, 8);
}

class DepthDrawingTest : public ::testing::Test {
 protected:
  // One triangle of the unit face (0,0,0) (1,0,0) (0,1,0), normal +z.
  void Facet(int32_t flags, const std::vector<double>& colours, const StyleRecord* style = nullptr) {
    list = TestList();
    list.Add(kPolygonSetElement, style,
             PolygonSetData(flags, 3, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}, colours, {0, 1, 2}));
  }
  void Draw(const int32_t (&edge)[3], bool front = true, const double* aux = nullptr) {
    const float x[3] = {10, 50, 10}, y[3] = {10, 10, 50}, z[3] = {0, 0, 0};
    DepthDrawContext c{dev.callbacks(), dev.device(), map,   mapCount,
                       lights,          lightCount,   nullptr, 0};
    dev.Clear();
    DrawSortedTriangle(&c, list.data(), aux, 0, x, y, z, edge, front);
  }

  TestList list;
  RecordingDevice dev;
  const double* map = nullptr;
  int32_t mapCount = 0;
  const double* lights = nullptr;
  int32_t lightCount = 0;
};

TEST_F(DepthDrawingTest, OutlineFollowsTheDrawnEdges) {
  struct Case {
    int32_t edge[3];
    std::string outline;  // "" for none
  };
  const Case cases[] = {
      {{2, 2, 2}, "polyline 4 (10,10) (50,10) (10,50) (10,10)"},
      {{2, 3, 2}, "polyline 3 (10,50) (10,10) (50,10)"},
      {{3, 3, 2}, "polyline 2 (10,50) (10,10)"},
      {{3, 2, 3}, "polyline 2 (50,10) (10,50)"},
      {{3, 3, 3}, ""},
  };
  StyleRecord st = LineStyle(kLineSolid, 0);
  Facet(0x200 | 0x10, {0, 0}, &st);
  for (const Case& c : cases) {
    Draw(c.edge);
    const std::vector<std::string> got = Shapes(dev);
    if (c.outline.empty()) {
      EXPECT_TRUE(got.empty());
    } else {
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0], c.outline);
    }
  }
}

TEST_F(DepthDrawingTest, FacetColourFromDataLightsAndMaterial) {
  const double up[6] = {0, 0, 1, 1, 1, 1}, down[6] = {0, 0, -1, 1, 1, 1};
  const double material[2] = {0.5, 0.3};
  struct Case {
    const char* name;
    const double* lights;
    int32_t count;
    bool front;
    const double* material;
    std::string fill;  // AABBGGRR
  };
  const Case cases[] = {
      {"no lights", nullptr, 0, true, nullptr, "ff7f7f7f"},
      {"light along the normal", up, 1, true, nullptr, "ff7f7f7f"},
      {"light from behind: ambient", down, 1, true, nullptr, "ff191919"},
      {"back facing: normal reversed", up, 1, false, nullptr, "ff191919"},
      {"back facing lit from behind", down, 1, false, nullptr, "ff7f7f7f"},
      {"light element too short: ambient", up, 0, true, nullptr, "ff191919"},
      {"material", down, 1, true, material, "ff3f3f3f"},
      {"material, lit", up, 1, true, material, "ff666666"},
  };
  const int32_t edges[3] = {3, 3, 3};
  Facet(0x400 | 0x40 | 0x80, {0.5, 0.5, 0.5});
  for (const Case& c : cases) {
    lights = c.lights;
    lightCount = c.count;
    Draw(edges, c.front, c.material);
    ASSERT_EQ(dev.lines().size(), 1u) << c.name;
    EXPECT_EQ(Shapes(dev)[0], "polyline 3 (10,10) (50,10) (10,50)") << c.name;
    EXPECT_EQ(FillOf(dev.lines()[0]), c.fill) << c.name;
    // A filled facet has no line of its own.
    EXPECT_NE(dev.lines()[0].find("ls=0 mk=0 f=4"), std::string::npos) << c.name;
  }
}

TEST_F(DepthDrawingTest, FacetColourThroughTheColourMap) {
  // Two entries, red then blue: the face's mean z (1 in the range 0 .. 2)
  // picks the second.
  const double twoColours[6] = {1, 0, 0, 0, 0, 1};
  map = twoColours;
  mapCount = 2;
  list = TestList();
  list.Add(kPolygonSetElement, nullptr,
           PolygonSetData(0x400 | 0x10, 3, {0, 1, 0}, {0, 0, 1}, {0.5, 1, 1.5}, {0, 2}, {0, 1, 2}));
  const int32_t edges[3] = {3, 3, 3};
  Draw(edges);
  ASSERT_EQ(dev.lines().size(), 1u);
  EXPECT_EQ(FillOf(dev.lines()[0]), "ffff0000");
  // Colour-index values per vertex: their mean 0.25 picks the first.
  list = TestList();
  list.Add(kPolygonSetElement, nullptr,
           PolygonSetData(0x400 | 0x20, 3, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}, {0, 0.5, 0.25},
                          {0, 1, 2}));
  Draw(edges);
  EXPECT_EQ(FillOf(dev.lines()[0]), "ff0000ff");
  // A mesh outline takes the facet colour as fill, the element's line.
  list = TestList();
  StyleRecord st = LineStyle(kLineNone, 0);
  list.Add(kPolygonSetElement, &st,
           PolygonSetData(0x100 | 0x10, 3, {0, 1, 0}, {0, 0, 1}, {2, 2, 2}, {0, 2}, {0, 1, 2}));
  const int32_t drawn[3] = {2, 2, 2};
  Draw(drawn);
  ASSERT_EQ(dev.lines().size(), 1u);
  EXPECT_EQ(Shapes(dev)[0].substr(0, 10), "polyline 4");
  EXPECT_EQ(FillOf(dev.lines()[0]), "ffff0000");
  EXPECT_NE(dev.lines()[0].find("w=0 s=0 ls=0 mk=0 f=0"), std::string::npos);
}

TEST_F(DepthDrawingTest, PolylineSegmentsAndPointsGoIn) {
  // The segments of one line, consecutive in depth, reach the device as one
  // polyline of 4 points; markers between them in depth keep them apart.
  struct Case {
    uint8_t lineStyle, marker;
    int joined, segments, markers;
  };
  const Case cases[] = {
      {kLineSolid, 0, 1, 0, 0}, {kLineNone, 'o', 0, 0, 4}, {kLineSolid, 'o', 0, 3, 4}};
  for (const Case& c : cases) {
    std::vector<double> buffer(4096);
    DepthSortList* l = InitDepthSortList(buffer.data(), buffer.size() * 8, false);
    StyleRecord st = LineStyle(c.lineStyle, c.marker);
    list = TestList();
    list.Add(kPolyline3Element, &st, {4, 0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0});
    const double x[4] = {10, 20, 30, 40}, y[4] = {10, 20, 10, 20}, z[4] = {0, 1, 2, 3};
    AddPolyline3D(list.data(), x, y, z, 4, &st, nullptr, l);
    dev.Clear();
    DrawDepthSorted(l, dev.callbacks(), dev.device(), nullptr, 0, nullptr, 0, nullptr, 0);
    EXPECT_EQ(CountLines(dev, "polyline 4 "), c.joined) << c.marker;
    EXPECT_EQ(CountLines(dev, "polyline 2 "), c.segments) << c.marker;
    EXPECT_EQ(CountLines(dev, "ellipse"), c.markers) << c.marker;
  }
}

// A 3-D subplot through the renderer: the scene reaches the device after
// the walk, farthest first.
class Renderer3DTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUpTestScale(s);
    SetFigureOptions(s, kDefaultFigureOptions & ~kOptionFrame, ~0u);
    SetScale3D(s, 1);
    for (int a = 0; a < 3; ++a) {
      s->lowerLimit[a] = -1;
      s->upperLimit[a] = 1;
      s->axisState[a] = kAxisAutomatic;
    }
    ComputeView3D(s);
    list.Header(0);
  }
  std::vector<std::string> Render(int32_t scratch_cells = -1) {
    dev.Clear();
    int32_t cursor = 0;
    if (scratch_cells < 0) scratch_cells = list.scratchCells();
    RenderDisplayList({.cells = list.data(),
                       .end = list.fill(),
                       .scratch = list.scratch(),
                       .capacity = scratch_cells,
                       .scale = s,
                       .cursor = &cursor},
                      {dev.callbacks(), dev.device()});
    return Shapes(dev);
  }
  int Count(const std::string& prefix) const { return CountLines(dev, prefix); }
  // Segments and calls of the unfilled polylines (the curves, not facets).
  std::pair<int, int> CurveSegmentsAndCalls() const {
    int segments = 0, calls = 0;
    for (const std::string& line : dev.lines()) {
      if (line.rfind("polyline ", 0) != 0 || line.find(" ls=_ ") == std::string::npos) continue;
      segments += std::stoi(line.substr(9)) - 1;
      ++calls;
    }
    return {segments, calls};
  }

  SubplotRecord rec{};
  ScaleObject* s = &rec.scale;
  TestList list = TestList(16384);
  RecordingDevice dev;
};

TEST_F(Renderer3DTest, HelixTextAndSurfaceReachTheDevice) {
  const int n = 40;
  std::vector<double> d{double(n)};
  for (int axis = 0; axis < 3; ++axis)
    for (int k = 0; k < n; ++k) {
      const double t = 4 * M_PI * k / (n - 1);
      d.push_back(axis == 0 ? std::cos(t) : axis == 1 ? std::sin(t) : -1 + 2.0 * k / (n - 1));
    }
  StyleRecord st = LineStyle(kLineSolid, 0);
  list.Add(kPolyline3Element, &st, d);
  list.Add(kText3Element, nullptr, {0.5, -0.5, -1.4, 0, 2, 0});
  std::memcpy(&list.cells[list.fill() - 1], "hi", 2);
  // A flat square of two facets under the helix, filled from the colour map.
  const double z = -1.5;
  list.Add(kPolygonSetElement, nullptr,
           PolygonSetData(0x03 | 0x10 | 0x400, 4, {-1, 1, 1, -1}, {-1, -1, 1, 1}, {z, z, z, z},
                          {0, 0}, {0, 1, 2, 3}));
  const std::vector<std::string> l = Render();
  // Every segment drawn, joined into far fewer polylines than segments:
  // runs of neighbours in depth.
  const auto [segments, calls] = CurveSegmentsAndCalls();
  EXPECT_EQ(segments, n - 1);
  EXPECT_LT(calls, (n - 1) / 4);
  int facets = 0;  // the square's two triangles
  for (const std::string& line : dev.lines())
    facets += line.rfind("polyline 3 ", 0) == 0 && line.find(" ls=_ ") == std::string::npos;
  EXPECT_EQ(facets, 2);
  EXPECT_EQ(Count("drawText"), 1);
  // The text lies above the facet under it and is drawn after it; the
  // other facet does not meet it on the screen.
  long text = -1, under = -1;
  for (size_t k = 0; k < l.size(); ++k) {
    if (l[k].rfind("drawText", 0) == 0) text = long(k);
    if (l[k].rfind("polyline 3 (301.61731,296.547943) (388.086517", 0) == 0) under = long(k);
  }
  ASSERT_GT(under, 0);
  EXPECT_GT(text, under);
  // Too little scratch for the curve of 40 points (below twice 3 x 40
  // cells: the depth sort takes the other half), or for anything (5 cells):
  // none of the scene is drawn, and the plot says why in place of it.
  for (const int32_t cells : {239, 5}) {
    const std::vector<std::string> lines = Render(cells);
    EXPECT_EQ(Count("polyline"), 0) << cells;
    ASSERT_EQ(Count("drawText"), 1) << cells;
    for (const std::string& line : lines) {
      if (line.rfind("drawText", 0) == 0) {
        EXPECT_NE(line.find("\"Plot memory overflow\""), std::string::npos) << line;
      }
    }
  }
  // Nothing of the scene in a 2-D subplot.
  SetScale3D(s, 0);
  Render();
  EXPECT_EQ(Count("polyline 3 "), 0);
}

TEST_F(Renderer3DTest, FrontFacesOnlyAndDepthOrderOfASurface) {
  // Two parallel squares, the one at z = 1 nearer the viewer; both drawn.
  for (double z : {1.0, -1.0})
    list.Add(kPolygonSetElement, nullptr,
             PolygonSetData(0x03 | 0x10 | 0x400, 4, {-1, 1, 1, -1}, {-1, -1, 1, 1}, {z, z, z, z},
                            {-1, 1}, {0, 1, 2, 3}));
  Render();
  ASSERT_EQ(Count("polyline 3 "), 4);
  // Farthest first: the z = -1 square (the second element) comes out first
  // with the colour of the low end of the grey map.
  std::vector<std::string> fills;
  for (const std::string& line : dev.lines())
    if (line.rfind("polyline 3 ", 0) == 0) fills.push_back(FillOf(line));
  EXPECT_EQ(fills[0], "ff000000");
  EXPECT_EQ(fills[3], "ffffffff");
  // Keeping only faces turned away from the viewer drops both squares
  // seen from above.
  list = TestList(16384);
  list.Header(0);
  list.Add(kPolygonSetElement, nullptr,
           PolygonSetData(0x02 | 0x10 | 0x400, 4, {-1, 1, 1, -1}, {-1, -1, 1, 1}, {0, 0, 0, 0},
                          {0, 0}, {0, 1, 2, 3}));
  Render();
  EXPECT_EQ(Count("polyline 3 "), 0);
}

// A 4 x 4 grid surface as the surface commands store it (vertex i C + j,
// quadrilaterals row by row), with the given colour cells; `skip` leaves
// out the faces that have that vertex.
std::vector<double> GridSurface(int32_t flags, const std::vector<double>& z,
                                const std::vector<double>& colours, int32_t skip = -1) {
  const int32_t C = 4;
  std::vector<double> x, y;
  for (int32_t i = 0; i < C; ++i)
    for (int32_t j = 0; j < C; ++j) x.push_back(-0.75 + 0.5 * j), y.push_back(-0.75 + 0.5 * i);
  std::vector<int32_t> faces;
  for (int32_t i = 0; i + 1 < C; ++i)
    for (int32_t j = 0; j + 1 < C; ++j) {
      const int32_t f[4] = {C * i + j, C * i + j + 1, C * (i + 1) + j + 1, C * (i + 1) + j};
      if (std::find(f, f + 4, skip) == f + 4) faces.insert(faces.end(), f, f + 4);
    }
  return PolygonSetData(flags, 4, x, y, z, colours, faces);
}

// A NaN (or infinite) vertex or vertex colour makes a hole: every face that
// has the vertex is left out whole, and the rest is drawn as the surface
// without those faces. A face's other triangle used to be drawn in the
// colour of a NaN mean (black).
TEST_F(Renderer3DTest, NonFiniteVerticesAndColoursLeaveHoles) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // z between -0.6 and 0.6 in the z range -1 .. 1: no face at the black end.
  std::vector<double> z;
  for (int k = 0; k < 16; ++k) z.push_back(0.6 * std::sin(0.7 * k));
  std::vector<double> index, rgb(48, 0.5);
  for (double v : z) index.push_back(0.5 + 0.5 * v);
  const int32_t surf = 0x03 | 0x10 | 0x400, mesh = 0x03 | 0x10 | 0x100;
  struct Case {
    const char* name;
    int32_t flags;
    size_t cell;  // data cell given the value: x from cell 3, then y, z, colours
    double value;
    int32_t vertex;
  };
  const size_t X = 3, Y = X + 16, Z = Y + 16, Colour = Z + 16;
  const Case cases[] = {
      {"surf, NaN z", surf, Z + 5, kNaN, 5},
      {"surf, NaN z on the edge", surf, Z + 7, kNaN, 7},
      {"surf, NaN x", surf, X + 6, kNaN, 6},
      {"surf, NaN y", surf, Y + 9, kNaN, 9},
      {"surf, infinite z", surf, Z + 10, kInf, 10},
      {"surf, -Inf z", surf, Z + 5, -kInf, 5},
      {"mesh, NaN z", mesh, Z + 5, kNaN, 5},
      {"colour index NaN", 0x03 | 0x20 | 0x400, Colour + 6, kNaN, 6},
      {"mesh, colour index NaN", 0x03 | 0x20 | 0x100, Colour + 9, kNaN, 9},
      {"rgb green NaN", 0x03 | 0x40 | 0x400, Colour + 16 + 5, kNaN, 5},
  };
  StyleRecord line = LineStyle(kLineSolid, 0);
  for (const Case& c : cases) {
    std::vector<double> colours{-1, 1};  // the z range
    if (c.flags & 0x20) colours = index;
    if (c.flags & 0x40) colours = rgb;
    const StyleRecord* style = (c.flags & 0x100) ? &line : nullptr;
    auto draw = [&](const std::vector<double>& data) {
      list = TestList(16384);
      list.Header(0);
      list.Add(kPolygonSetElement, style, data);
      Render();
      std::vector<std::string> lines = dev.lines();
      std::sort(lines.begin(), lines.end());
      return lines;
    };
    std::vector<double> data = GridSurface(c.flags, z, colours);
    data[c.cell] = c.value;
    const std::vector<std::string> got = draw(data);
    const std::vector<std::string> want = draw(GridSurface(c.flags, z, colours, c.vertex));
    EXPECT_EQ(got, want) << c.name;
    for (const std::string& l : got) {
      if (l.rfind("polyline 3 ", 0) == 0) {
        EXPECT_NE(FillOf(l), "ff000000") << c.name << ": " << l;
      }
    }
  }
  // Nothing of a surface that is NaN everywhere, and no failure.
  list = TestList(16384);
  list.Header(0);
  list.Add(kPolygonSetElement, nullptr, GridSurface(surf, std::vector<double>(16, kNaN), {0, 0}));
  Render();
  EXPECT_EQ(Count("polyline 3 "), 0);
}

// A stored image can hold any cells: counts, face numbers and flags that lie
// must not make the renderer read outside the element.
TEST_F(Renderer3DTest, LyingPolygonSetCountsReadNothingOutside) {
  const std::vector<double> good =
      PolygonSetData(0x03 | 0x10 | 0x400, 4, {-1, 1, 1, -1}, {-1, -1, 1, 1}, {0, 0, 0, 0}, {0, 0},
                     {0, 1, 2, 3});
  struct Case {
    const char* name;
    size_t cell;  // data cell (0 = the flags, cell 12 of the element)
    double value;
  };
  const Case cases[] = {
      {"vertex count past the element", 2, 1e6},
      {"negative vertex count", 2, -3},
      {"huge vertices per face", 1, 2e9},
      {"face count past the element", 3 + 12 + 2, 1e9},
      {"colour flags without colours", 0, 0x03 | 0x20 | 0x40 | 0x400},
      {"one colour for all with rgb", 0, 0x03 | 0x40 | 0x80 | 0x100 | 0x400},
      {"flags not a number", 0, std::nan("")},
  };
  for (const Case& c : cases) {
    std::vector<double> d = good;
    d[c.cell] = c.value;
    list = TestList(16384);
    list.Header(0);
    list.Add(kPolygonSetElement, nullptr, d);
    Render();
    EXPECT_LE(Count("polyline 3 "), 2) << c.name;
  }
  // A face number beyond the vertices skips that face.
  std::vector<double> d = good;
  const int32_t pair[2] = {0, 1000};
  std::memcpy(&d[3 + 12 + 2 + 1], pair, 8);
  list = TestList(16384);
  list.Header(0);
  list.Add(kPolygonSetElement, nullptr, d);
  Render();
  EXPECT_EQ(Count("polyline 3 "), 0);
}

}  // namespace
}  // namespace kvx
