#include "graphics/render/axis_box_3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "graphics/render/camera_view.h"
#include "graphics/render/scale_mapping.h"
#include "graphics/render/scale_record.h"
#include "graphics/render/scale_transforms.h"
#include "render_test_support.h"

namespace kvx {
namespace {

constexpr uint32_t kFrameColor = 0xFF0000FFu;  // tick marks and outline
constexpr uint32_t kGridColor = 0xFF00FF00u;   // far edges and grid lines

struct ViewPoint {
  const char* name;
  bool perspective;
  double position[3];
  double far[3];  // expected far side: the upper (1) or lower (0) limit
};

// Cameras around the unit cube: orthographic directions and perspective
// positions on either side of each axis.
const ViewPoint kViews[] = {
    {"orthographic, default direction", false, {-3, -2, 1}, {1, 1, 0}},
    {"orthographic, from +x +y below", false, {3, 2, -1}, {0, 0, 1}},
    {"orthographic, from +x -y above", false, {2, -3, 1.5}, {0, 1, 0}},
    {"perspective, low x, low y, high z", true, {-2.5, -3, 3}, {1, 1, 0}},
    {"perspective, high x, low y, low z", true, {3.5, -2.5, -2}, {0, 1, 1}},
};

class Box3DTest : public ::testing::Test {
 protected:
  void SetUp() override { InitStyleRecord(&frame), InitStyleRecord(&grid), InitStyleRecord(&back); }

  void View(const ViewPoint& v, double zhi = 1) {
    InitSubplotScale(s);
    SetFigureOptions(s, 0, kOptionMargin);
    SetSubplotRect(s, 0, 800, 0, 600);
    SetScale3D(s, 1);
    for (int a = 0; a < 3; ++a) {
      s->lowerLimit[a] = 0;
      s->upperLimit[a] = a == 2 ? zhi : 1;
      s->axisState[a] = kAxisAutomatic;
    }
    SetPerspective(s, v.perspective ? 1 : 0);
    SetCameraPosition(s, v.position);
    s->figureOptions = 0;
    frame.color = kFrameColor;
    grid.color = kGridColor;
    back.flags = StyleFlags::Fill;
  }
  void Hexagon(double (&x)[7], double (&y)[7]) {
    double lo[3], hi[3], fa[3], ne[3], z[7];
    ComputeBox3D(s, lo, hi, fa, ne, x, y, z);
  }
  void Draw(bool labels) {
    dev.Clear();
    if (labels)
      DrawBox3DLabels(s, &frame, &grid, dev.callbacks(), dev.device());
    else
      DrawBox3D(s, &frame, &grid, &back, dev.callbacks(), dev.device());
  }
  // Segments drawn in one colour: x0, y0, x1, y1 each.
  std::vector<std::vector<double>> Segments(uint32_t color) const {
    char tag[32];
    std::snprintf(tag, sizeof tag, " c=%08x ", color);
    std::vector<std::vector<double>> out;
    for (const std::string& l : dev.lines()) {
      std::vector<double> v(4);
      if (l.find(tag) != std::string::npos &&
          std::sscanf(l.c_str(), "polyline 2 (%lf,%lf) (%lf,%lf)", &v[0], &v[1], &v[2], &v[3]) == 4)
        out.push_back(v);
    }
    return out;
  }
  struct Text {
    double x, y;
    std::string text;
  };
  std::vector<Text> Texts() const {
    std::vector<Text> out;
    for (const std::string& l : dev.lines()) {
      Text t;
      char text[64];
      if (std::sscanf(l.c_str(), "drawText %lf %lf \"%63[^\"]\"", &t.x, &t.y, text) == 3) {
        t.text = text;
        out.push_back(t);
      }
    }
    return out;
  }

  SubplotRecord rec{};
  ScaleObject* s = &rec.scale;
  StyleRecord frame, grid, back;
  RecordingDevice dev;
};

// Crossing test against the closed hexagon of the silhouette.
bool Inside(const double (&x)[7], const double (&y)[7], double px, double py) {
  bool in = false;
  for (int a = 0, b = 5; a < 6; b = a++)
    if ((y[a] > py) != (y[b] > py) && px < (x[b] - x[a]) * (py - y[a]) / (y[b] - y[a]) + x[a])
      in = !in;
  return in;
}

// Inside, or on an edge (a mark at the end of an axis runs along the outline).
bool InsideOrOnEdge(const double (&x)[7], const double (&y)[7], double px, double py) {
  if (Inside(x, y, px, py)) return true;
  for (int a = 0; a < 6; ++a) {
    const double ex = x[a + 1] - x[a], ey = y[a + 1] - y[a];
    const double u = ((px - x[a]) * ex + (py - y[a]) * ey) / (ex * ex + ey * ey);
    if (u < 0 || u > 1) continue;
    if (std::hypot(x[a] + u * ex - px, y[a] + u * ey - py) < 1e-6) return true;
  }
  return false;
}

TEST_F(Box3DTest, FarSideAndSilhouetteFollowTheCamera) {
  for (const ViewPoint& v : kViews) {
    View(v);
    double lo[3], hi[3], fa[3], ne[3], x[7], y[7], z[7];
    ComputeBox3D(s, lo, hi, fa, ne, x, y, z);
    for (int a = 0; a < 3; ++a) {
      EXPECT_EQ(fa[a], v.far[a]) << v.name << " axis " << a;
      EXPECT_EQ(ne[a], 1 - v.far[a]) << v.name << " axis " << a;
    }
    // Closed, finite, and every corner of the box lies within it.
    EXPECT_EQ(x[6], x[0]) << v.name;
    EXPECT_EQ(y[6], y[0]) << v.name;
    for (int c = 0; c < 8; ++c) {
      const double p[3] = {double(c & 1), double((c >> 1) & 1), double((c >> 2) & 1)};
      double px, py;
      DataToPixel(s, &p[0], &p[1], &p[2], 1, &px, &py, nullptr);
      const bool corner = p[0] == fa[0] && p[1] == fa[1] && p[2] == fa[2];
      const bool opposite = p[0] == ne[0] && p[1] == ne[1] && p[2] == ne[2];
      if (corner || opposite) {
        EXPECT_TRUE(Inside(x, y, px, py)) << v.name << " corner " << c;
      }
    }
  }
}

TEST_F(Box3DTest, TickMarksPointIntoTheFarFacesFromEveryViewPoint) {
  for (const ViewPoint& v : kViews) {
    View(v);
    s->figureOptions = 0x2 | 0x40 | 0x800;
    Draw(false);
    double x[7], y[7];
    Hexagon(x, y);
    const auto marks = Segments(kFrameColor);
    ASSERT_GE(marks.size(), 30u) << v.name;
    for (const auto& m : marks) {
      EXPECT_TRUE(InsideOrOnEdge(x, y, m[2], m[3]))
          << v.name << " mark end " << m[2] << "," << m[3];
      // Orthographic: every mark is exactly a minor or major tick long.
      const double length = std::hypot(m[2] - m[0], m[3] - m[1]);
      if (!v.perspective) {
        EXPECT_TRUE(std::fabs(length - 2) < 1e-5 || std::fabs(length - 4) < 1e-5)
            << v.name << " length " << length;
      }
    }
    // First the filled background hexagon, then the three far edges.
    ASSERT_GE(dev.lines().size(), 4u);
    EXPECT_EQ(dev.lines()[0].rfind("polyline 7 ", 0), 0u);
    EXPECT_NE(dev.lines()[0].find(" f=4 "), std::string::npos);
    EXPECT_EQ(Segments(kGridColor).size(), 3u) << v.name;
  }
}

TEST_F(Box3DTest, GridLinesAcrossTheTwoFarFacesOfEachAxis) {
  View(kViews[0]);
  s->figureOptions = 0x4;  // x grid only
  Draw(false);
  const auto lines = Segments(kGridColor);
  // Far edges, then two lines per major x tick (0 at the unit cube's scale).
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ((lines.size() - 3) % 2, 0u);
  EXPECT_TRUE(Segments(kFrameColor).empty());
  // Each pair meets at the far edge of the two faces.
  for (size_t k = 3; k + 1 < lines.size(); k += 2) {
    EXPECT_NEAR(lines[k][2], lines[k + 1][2], 1e-9);
    EXPECT_NEAR(lines[k][3], lines[k + 1][3], 1e-9);
  }
  // An axis without extent gets no grid lines, ticks or labels.
  View(kViews[0], 0);
  s->figureOptions = 0x1000 | 0x800 | 0x2000;
  Draw(false);
  EXPECT_EQ(Segments(kGridColor).size(), 3u);
  EXPECT_TRUE(Segments(kFrameColor).empty());
  Draw(true);
  EXPECT_TRUE(Texts().empty());
}

TEST_F(Box3DTest, LabelsLieOutsideTheBox) {
  for (const ViewPoint& v : kViews)
    for (int axis = 0; axis < 3; ++axis) {
      View(v);
      SetAxisLabels(s, "X", 1, "Y", 1, "Z", 1);
      s->figureOptions = 0x8u << (5 * axis);
      Draw(true);
      double x[7], y[7];
      Hexagon(x, y);
      const std::vector<Text> t = Texts();
      ASSERT_GE(t.size(), 3u) << v.name << " axis " << axis;
      EXPECT_EQ(t.back().text, std::string(1, "XYZ"[axis])) << v.name;
      for (const Text& l : t)
        EXPECT_FALSE(Inside(x, y, l.x, l.y)) << v.name << " axis " << axis << " " << l.text;
      // The outline comes first, in the frame style.
      EXPECT_EQ(dev.lines()[0].rfind("polyline 7 ", 0), 0u);
      EXPECT_NE(dev.lines()[0].find(" c=ff0000ff "), std::string::npos);
    }
}

TEST_F(Box3DTest, LabelValuesScaleFactorAndZero) {
  View(kViews[0]);
  s->figureOptions = 0x8;
  Draw(true);
  const std::vector<Text> plain = Texts();
  ASSERT_GE(plain.size(), 2u);
  EXPECT_EQ(plain[0].text, "0");
  EXPECT_EQ(plain[1].text, "0.5");
  // With a scale factor the values are multiplied, at the same places.
  s->scaleFactors[0] = 1000;
  Draw(true);
  const std::vector<Text> scaled = Texts();
  ASSERT_EQ(scaled.size(), plain.size());
  for (size_t k = 0; k < plain.size(); ++k) {
    EXPECT_NEAR(scaled[k].x, plain[k].x, 1e-6);
    EXPECT_NEAR(scaled[k].y, plain[k].y, 1e-6);
    EXPECT_EQ(std::atof(scaled[k].text.c_str()), 1000 * std::atof(plain[k].text.c_str()));
  }
  // A label a rounding step off zero prints as 0: x -0.3 .. 0.7.
  s->scaleFactors[0] = 1;
  s->lowerLimit[0] = -0.3;
  s->upperLimit[0] = 0.7;
  ComputeView3D(s);
  Draw(true);
  bool zero = false;
  for (const Text& t : Texts()) {
    EXPECT_EQ(t.text.find('e'), std::string::npos) << t.text;
    zero = zero || t.text == "0";
  }
  EXPECT_TRUE(zero);
  // Without the measure slot the axis label is sized from the character
  // width and line height; the labels are the same.
  SetAxisLabels(s, "X", 1, nullptr, 0, nullptr, 0);
  Draw(true);
  const std::vector<Text> measured = Texts();
  dev.SetSlot(kSlotMeasureText, false);
  Draw(true);
  const std::vector<Text> estimated = Texts();
  ASSERT_EQ(estimated.size(), measured.size());
  EXPECT_EQ(estimated.back().text, "X");
  for (const std::string& l : dev.lines()) EXPECT_EQ(l.rfind("measureText", 0), std::string::npos);
  // Without the text slot only the outline; without slot 2 nothing.
  dev.SetSlot(kSlotDrawText, false);
  Draw(true);
  EXPECT_EQ(dev.lines().size(), 1u);
  dev.SetSlot(kSlotPolyline, false);
  Draw(true);
  Draw(false);
  EXPECT_TRUE(dev.lines().empty());
}

TEST_F(Box3DTest, CameraInsideTheBox) {
  // A perspective camera just beside the centre, looking toward -x: the
  // box's upper x side lies behind it.
  const ViewPoint inside = {"inside", true, {0.6, 0.5, 0.5}, {0, 0, 0}};
  View(inside);
  s->figureOptions = 0x2 | 0x40 | 0x800 | 0x4 | 0x80 | 0x1000 | 0x8 | 0x100 | 0x2000;
  double lo[3], hi[3], fa[3], ne[3], x[7], y[7], z[7];
  ComputeBox3D(s, lo, hi, fa, ne, x, y, z);
  for (int p = 0; p < 7; ++p) {
    EXPECT_TRUE(std::isfinite(x[p]) && std::isfinite(y[p])) << p;
  }
  // The upper x corners lie behind the camera: their pixels are not numbers.
  const double corner[3] = {1, 1, 1};
  double px, py;
  DataToPixel(s, &corner[0], &corner[1], &corner[2], 1, &px, &py, nullptr);
  EXPECT_TRUE(std::isnan(px));
  // The far x edge ends behind the camera and is not drawn; the y and z ones are.
  s->figureOptions = 0;
  Draw(false);
  EXPECT_EQ(Segments(kGridColor).size(), 2u);
  s->figureOptions = 0x2 | 0x40 | 0x800 | 0x4 | 0x80 | 0x1000 | 0x8 | 0x100 | 0x2000;
  Draw(false);
  Draw(true);
  for (const std::string& l : dev.lines()) {
    EXPECT_EQ(l.find("nan"), std::string::npos) << l;
    EXPECT_EQ(l.find("inf"), std::string::npos) << l;
  }
}

// Data with no finite value on y or z (surf(NaN(20)), plot3 of NaN z) leaves
// that axis' limits empty; the box must still span a range on it, -1 to 1,
// drawn exactly like a box given the data -1 and 1 there, instead of
// collapsing onto a line from the empty limits' +-1e30.
TEST_F(Box3DTest, AxisWithoutFiniteDataSpansMinusOneToOne) {
  const double nan = std::nan("");
  struct Case {
    const char* name;
    bool emptyY, emptyZ;
  };
  const Case cases[] = {{"z", false, true}, {"y", true, false}, {"y and z", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool empty[3] = {false, c.emptyY, c.emptyZ};
    // Renders a framed box whose axes carry the data v[axis] (3 points each).
    auto render = [&](const double (&v)[3][3]) {
      InitSubplotScale(s);
      SetFigureOptions(s, kDefaultFigureOptions, ~0u);
      SetSubplotRect(s, 0, 800, 0, 600);
      SetScale3D(s, 1);
      frame.color = kFrameColor;
      grid.color = kGridColor;
      back.flags = StyleFlags::Fill;
      ResetScaleLimits(s, 1);
      ExtendAutoScaleLimits(s, v[0], v[1], v[2], 3);
      dev.Clear();
      DrawBox3D(s, &frame, &grid, &back, dev.callbacks(), dev.device());
      DrawBox3DLabels(s, &frame, &grid, dev.callbacks(), dev.device());
      return dev.lines();
    };
    double data[3][3], stand[3][3];
    for (int a = 0; a < 3; ++a)
      for (int k = 0; k < 3; ++k) {
        data[a][k] = empty[a] ? nan : 2 + 3 * k + a;
        stand[a][k] = empty[a] ? (k == 0 ? -1 : 1) : data[a][k];
      }
    const std::vector<std::string> want = render(stand);
    const std::vector<std::string> got = render(data);
    EXPECT_EQ(got, want);
    double lo[3], hi[3], fa[3], ne[3], x[7], y[7], z[7];
    ComputeBox3D(s, lo, hi, fa, ne, x, y, z);
    for (int a = 0; a < 3; ++a) {
      if (!empty[a]) continue;
      EXPECT_TRUE(s->upperLimit[a] < s->lowerLimit[a]) << "the limits stay empty, axis " << a;
      EXPECT_EQ(lo[a], -1);
      EXPECT_EQ(hi[a], 1);
    }
    // No side of the outline and no far edge has collapsed.
    for (int p = 0; p < 6; ++p) EXPECT_GT(std::hypot(x[p + 1] - x[p], y[p + 1] - y[p]), 50) << p;
    const auto edges = Segments(kGridColor);
    ASSERT_EQ(edges.size(), 3u);
    for (const auto& e : edges) EXPECT_GT(std::hypot(e[2] - e[0], e[3] - e[1]), 50);
    // Ticks and labels on every axis, the empty one too.
    EXPECT_GE(Segments(kFrameColor).size(), 30u);
    EXPECT_GE(Texts().size(), 6u);
  }
}

}  // namespace
}  // namespace kvx
