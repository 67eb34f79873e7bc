#include "graphics/render/image_drawing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "render_test_support.h"

namespace kvx {
namespace image_drawing_test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The data cells of an image element: flags, rows, columns, rectangle and
// the samples packed 8 bytes to a cell.
std::vector<double> ImageData(int flags, int rows, int cols, double x, double y, double w,
                              double h, const std::vector<int>& bytes) {
  std::vector<double> d{static_cast<double>(flags), static_cast<double>(rows),
                        static_cast<double>(cols), x, y, w, h};
  std::vector<double> packed((bytes.size() + 7) / 8, 0.0);
  unsigned char* p = reinterpret_cast<unsigned char*>(packed.data());
  for (size_t k = 0; k < bytes.size(); ++k) p[k] = static_cast<unsigned char>(bytes[k]);
  d.insert(d.end(), packed.begin(), packed.end());
  return d;
}

// "rgbImage X Y W H ZX ZY" of each slot-9 call, without the planes.
std::vector<std::string> ImageCalls(const RecordingDevice& dev) {
  std::vector<std::string> out;
  for (const std::string& l : dev.lines())
    if (l.rfind("rgbImage", 0) == 0) out.push_back(l.substr(0, l.find(" r=")));
  return out;
}
// The planes of slot-9 call k.
std::string Planes(const RecordingDevice& dev, size_t k) {
  size_t seen = 0;
  for (const std::string& l : dev.lines())
    if (l.rfind("rgbImage", 0) == 0 && seen++ == k) return l.substr(l.find(" r=") + 1);
  return "";
}

class RasterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUpTestScale(s);
    r.scale = s;
    r.cb = dev.callbacks();
    r.device = dev.device();
    r.scratch = scratch.data();
    r.capacity = static_cast<int32_t>(scratch.size());
  }
  ElementView Last() {
    ElementView e, last;
    ElementReader reader({list.data(), list.fill()}, 0, false);
    while (reader.Next(&e)) last = e;
    return last;
  }
  void Image(int kind, const std::vector<double>& data) {
    list.Add(kind, nullptr, data);
    dev.Clear();
    DrawImageElement(r, Last(), map.empty() ? nullptr : map.data(),
                     static_cast<int32_t>(map.size() / 3));
  }
  void Pcolor(const StyleRecord* style, const std::vector<double>& data) {
    list.Add(kPcolorElement, style, data);
    dev.Clear();
    DrawPcolorElement(r, Last(), map.empty() ? nullptr : map.data(),
                      static_cast<int32_t>(map.size() / 3));
  }

  SubplotRecord rec{};
  ScaleObject* s = &rec.scale;
  TestList list;
  std::vector<double> scratch = std::vector<double>(4096);
  std::vector<double> map;
  RecordingDevice dev;
  RenderState r;
};

// Plot rectangle 100..500 x 50..250; x 0..10 at 40 px per unit, y 0..1 at
// 200 px per unit upward.
TEST_F(RasterTest, NearestResamplingSendsRepeatedRows) {
  struct Case {
    const char* what;
    std::vector<double> data;
    std::vector<std::string> calls;
    std::string firstPlanes;
  };
  const Case cases[] = {
      // 2 x 2 enlarged to 100 x 100: one call of 50 equal rows per source row.
      {"enlarged", ImageData(0, 2, 2, 0, 0, 2.5, 0.5, {1, 2, 3, 4}),
       {"rgbImage 100 150 100 1 1 50", "rgbImage 100 200 100 1 1 50"},
       "r=" + [] {
         std::string s;
         for (int k = 0; k < 50; ++k) s += "01";
         for (int k = 0; k < 50; ++k) s += "02";
         return s;
       }() + " g=- b=-"},
      // Four columns into two pixels: columns 0 and 2; two rows into one.
      {"reduced", ImageData(0, 2, 4, 0, 0, 0.05, 0.005, {10, 11, 12, 13, 20, 21, 22, 23}),
       {"rgbImage 100 249 2 1 1 1"}, "r=0a0c g=- b=-"},
      // Whole-pixel zoom: 3 columns in 100 pixels become 99, half a pixel in.
      {"zoom", ImageData(2, 1, 3, 0, 0, 2.5, 0.01, {5, 6, 7}), {"rgbImage 100.5 248 99 1 1 2"},
       ""},
      // Partly left of the plot: the visible pixels keep their columns.
      {"clipped", ImageData(0, 1, 2, -1, 0, 2, 0.01, {1, 2}), {"rgbImage 100 248 40 1 1 2"},
       "r=" + [] {
         std::string s;
         for (int k = 0; k < 40; ++k) s += "02";
         return s;
       }() + " g=- b=-"},
      // Wholly outside: nothing.
      {"outside", ImageData(0, 1, 2, 11, 0, 1, 0.5, {1, 2}), {}, ""},
  };
  for (const Case& c : cases) {
    Image(kImageElement8, c.data);
    EXPECT_EQ(ImageCalls(dev), c.calls) << c.what;
    if (!c.firstPlanes.empty()) {
      EXPECT_EQ(Planes(dev, 0), c.firstPlanes) << c.what;
    }
  }
}

TEST_F(RasterTest, ReversedAxesMirrorTheImage) {
  // x from 10 at the left to 0 at the right: the last column comes first.
  MapTestX(s, 10, 0);
  Image(kImageElement8, ImageData(0, 1, 2, 0, 0, 0.05, 0.01, {1, 2}));
  EXPECT_EQ(ImageCalls(dev), (std::vector<std::string>{"rgbImage 498 248 2 1 1 2"}));
  EXPECT_EQ(Planes(dev, 0), "r=0201 g=- b=-");
  // y from 1 at the bottom to 0 at the top: the first row is the lowest.
  SetUpTestScale(s);
  MapTestY(s, 1, 0);
  Image(kImageElement8, ImageData(0, 2, 1, 0, 0, 0.025, 0.01, {1, 2}));
  EXPECT_EQ(ImageCalls(dev), (std::vector<std::string>{"rgbImage 100 51 1 1 1 1",
                                                       "rgbImage 100 50 1 1 1 1"}));
  EXPECT_EQ(Planes(dev, 0), "r=01 g=- b=-");
}

TEST_F(RasterTest, InterpolationAndSampleWidths) {
  // Bilinear: 0 and 255 over three pixels; bicubic keeps the ends.
  Image(kImageElement8, ImageData(4, 1, 2, 0, 0, 0.075, 0.005, {0, 255}));
  EXPECT_EQ(Planes(dev, 0), "r=007fff g=- b=-");
  Image(kImageElement8, ImageData(12, 1, 2, 0, 0, 0.075, 0.005, {0, 255}));
  EXPECT_EQ(Planes(dev, 0), "r=007fff g=- b=-");
  // 16-bit grey: 65535 is 255 and 256 is 0.
  Image(kImageElement16, ImageData(0, 1, 2, 0, 0, 0.05, 0.005, {0xff, 0xff, 0x00, 0x01}));
  EXPECT_EQ(Planes(dev, 0), "r=ff00 g=- b=-");
  // Three planes, each its own bytes.
  Image(kImageElement8, ImageData(1, 1, 2, 0, 0, 0.05, 0.005, {1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(Planes(dev, 0), "r=0102 g=0304 b=0506");
  // A colour map colours one plane through its table.
  map = {0, 1, 0, 0, 0, 0};  // black, red
  Image(kImageElement8, ImageData(0, 1, 2, 0, 0, 0.05, 0.005, {0, 255}));
  EXPECT_EQ(Planes(dev, 0), "r=00ff g=0000 b=0000");
}

TEST_F(RasterTest, MissingSlotsAndScratch) {
  dev.SetSlot(kSlotRgbImage, false);
  Image(kImageElement8, ImageData(0, 1, 2, 0, 0, 1, 0.5, {1, 2}));
  EXPECT_TRUE(dev.lines().empty());
  dev.SetSlot(kSlotRgbImage, true);
  r.capacity = 4;  // a 40-pixel row needs 20 cells
  Image(kImageElement8, ImageData(0, 1, 2, 0, 0, 1, 0.5, {1, 2}));
  EXPECT_TRUE(ImageCalls(dev).empty());
  // Damaged cells: more samples than the element holds.
  r.capacity = 4096;
  list.Add(kImageElement8, nullptr, {0, 100, 100, 0, 0, 1, 1});
  dev.Clear();
  DrawImageElement(r, Last(), nullptr, 0);
  EXPECT_TRUE(dev.lines().empty());
  list.Add(kImageElement16, nullptr, {1, 2147483647, 2147483647, 0, 0, 1, 1});
  dev.Clear();
  DrawImageElement(r, Last(), nullptr, 0);
  EXPECT_TRUE(dev.lines().empty());
}

TEST_F(RasterTest, PcolorCellsGridLinesAndMarkers) {
  StyleRecord none = LineStyle(kLineNone, 0);
  // 2 x 3 values: two cells, grey by the mean of their corners.
  Pcolor(&none, {0, 2, 3, 0, 1, 1, 1, 1, 0});
  std::vector<std::string> got = Shapes(dev);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], "polyline 4 (140,50) (180,50) (180,-150) (140,-150)");
  EXPECT_NE(dev.lines()[0].find("fc=ffbfbfbf"), std::string::npos) << dev.lines()[0];
  EXPECT_NE(dev.lines()[1].find("fc=ffbfbfbf"), std::string::npos) << dev.lines()[1];
  // One row: nothing to fill. A NaN corner leaves its cell empty.
  Pcolor(&none, {0, 1, 3, 0, 1, 1});
  EXPECT_TRUE(dev.lines().empty());
  Pcolor(&none, {0, 2, 3, 0, 1, kNaN, 1, 1, 0});
  EXPECT_EQ(CountLines(dev, "polyline 4"), 1);
  // Vector coordinates, a colour map and grid lines.
  map = {0, 0, 0, 0, 0, 1};  // black, blue
  StyleRecord grid = LineStyle(kLineSolid, 'o');
  Pcolor(&grid, {5, 2, 2, 0, 5, 0, 1, 1, 1, 1, 1});
  got = Shapes(dev);
  ASSERT_GE(got.size(), 5u);
  EXPECT_EQ(got[0], "polyline 4 (100,250) (300,250) (300,50) (100,50)");
  EXPECT_NE(dev.lines()[0].find("fc=ffff0000"), std::string::npos) << dev.lines()[0];
  EXPECT_EQ(got[1], "polyline 2 (100,250) (300,250)");
  EXPECT_EQ(got[2], "polyline 2 (100,50) (300,50)");
  EXPECT_EQ(got[3], "polyline 2 (100,50) (100,250)");
  EXPECT_EQ(got[4], "polyline 2 (300,50) (300,250)");
  // The element's line part carries no marker: nothing follows the lines.
  EXPECT_EQ(got.size(), 5u);
  dev.SetSlot(kSlotPolyline, false);
  Pcolor(&grid, {5, 2, 2, 0, 5, 0, 1, 1, 1, 1, 1});
  EXPECT_TRUE(dev.lines().empty());
}

}  // namespace
}  // namespace image_drawing_test
}  // namespace kvx
