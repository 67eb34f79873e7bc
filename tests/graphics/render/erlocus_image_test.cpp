#include "graphics/render/erlocus_image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render_test_support.h"

namespace kvx {
namespace {

// The rows drawn: "x y width" and the red, green and blue bytes of column j.
struct Row {
  std::string where;
  std::string planes;
};
std::vector<Row> Rows(const RecordingDevice& dev) {
  std::vector<Row> out;
  for (const std::string& l : dev.lines())
    if (l.rfind("rgbImage", 0) == 0)
      out.push_back({l.substr(9, l.find(" r=") - 9), l.substr(l.find(" r="))});
  return out;
}
// Bytes of column j as "rrggbb".
std::string Pixel(const Row& row, int64_t j) {
  const size_t r = row.planes.find("r=") + 2, g = row.planes.find("g=") + 2,
               b = row.planes.find("b=") + 2;
  return row.planes.substr(r + 2 * j, 2) + row.planes.substr(g + 2 * j, 2) +
         row.planes.substr(b + 2 * j, 2);
}

class ErlocusImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUpTestScale(s);
    // x -3..1 over 400 pixels, y -1..1 over 200: 100 pixels per unit, the
    // real axis at pixel row 150.
    MapTestX(s, -3, 1);
    MapTestY(s, -1, 1);
  }
  void Draw(const std::vector<double>& levels = {},
            const std::vector<unsigned char>& colours = {}) {
    dev.Clear();
    DrawErlocusImage(p, R, 1, static_cast<int32_t>(levels.size()), levels.data(), colours.data(),
                     work.data(), static_cast<int32_t>(work.size()), s, dev.callbacks(),
                     dev.device());
  }
  SubplotRecord rec{};
  ScaleObject* s = &rec.scale;
  RecordingDevice dev;
  std::vector<double> work = std::vector<double>(1024);
  const double p[2] = {1, 1};  // s + 1
  const double R[1] = {1};
};

TEST_F(ErlocusImageTest, DefaultBandsMirroredAboutTheRealAxis) {
  Draw();
  const std::vector<Row> rows = Rows(dev);
  // The real axis row, then each row above and below it inside the plot.
  ASSERT_EQ(rows.size(), 199u);
  EXPECT_EQ(rows[0].where, "100 150 400 1 1 1");
  EXPECT_EQ(rows[1].where, "100 151 400 1 1 1");
  EXPECT_EQ(rows[2].where, "100 149 400 1 1 1");
  EXPECT_EQ(rows[1].planes, rows[2].planes);
  // On the real axis the value is (x + 1)^2.
  struct Case {
    int64_t column;  // x = -3 + column / 100
    const char* rgb;
  };
  const Case cases[] = {
      {200, "000000"},  // x = -1: a root
      {240, "0000ff"},  // 0.16
      {280, "6666ff"},  // 0.64
      {320, "cccccc"},  // 1.44
      {10, "cccccc"},   // 3.61
  };
  for (const Case& c : cases) EXPECT_EQ(Pixel(rows[0], c.column), c.rgb) << c.column;
  // Off the axis no real perturbation of the constant term reaches s.
  EXPECT_EQ(Pixel(rows[1], 200), "ffffff");
}

TEST_F(ErlocusImageTest, LevelsWorkAreaAndSlots) {
  // Squared levels 0.01, 0.25, 1 with three colours; past the last: white.
  Draw({0.01, 0.25, 1}, {255, 0, 0, 0, 255, 0, 0, 0, 255});
  const std::vector<Row> rows = Rows(dev);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(Pixel(rows[0], 230), "00ff00");  // distance 0.3
  EXPECT_EQ(Pixel(rows[0], 201), "ff0000");  // distance 0.01
  EXPECT_EQ(Pixel(rows[0], 310), "ffffff");  // distance 1.1
  // A visible range on one side of the axis starts at its lower edge.
  MapTestY(s, 0.5, 1.5);
  Draw();
  const std::vector<Row> upper = Rows(dev);
  ASSERT_FALSE(upper.empty());
  EXPECT_EQ(upper.size(), 200u - 1);
  // Too little work space or no image slot: nothing.
  work.resize(100);
  Draw();
  EXPECT_TRUE(Rows(dev).empty());
  work.resize(1024);
  dev.SetSlot(kSlotRgbImage, false);
  Draw();
  EXPECT_TRUE(dev.lines().empty());
}

}  // namespace
}  // namespace kvx
