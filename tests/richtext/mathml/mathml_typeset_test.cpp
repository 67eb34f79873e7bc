#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "graphics/render/math_text.h"
#include "graphics/render/recording_device.h"
#include "richtext/mathml/mathml_typeset.h"

namespace kvx {
namespace {

int Count(const RecordingDevice& dev, const std::string& prefix) {
  int n = 0;
  for (const std::string& line : dev.lines()) n += line.rfind(prefix, 0) == 0;
  return n;
}

std::string Lines(const RecordingDevice& dev) {
  std::string s;
  for (const std::string& line : dev.lines())
    if (line.rfind("selectFont", 0) != 0 && line.rfind("measureText", 0) != 0) s += line + "\n";
  return s;
}

const char kFraction[] = "<math><mfrac><mn>1</mn><mn>2</mn></mfrac></math>";

TEST(MathTypesetting, RendererDrawsThroughTheDevicesTypesetter) {
  RecordingDevice dev;
  dev.mutable_callbacks()->typeset = TypesetMathText;
  double scratch[2048];
  const uint32_t red = 0xFF0000FFu;
  DrawMathText(100, 50, 1, kFraction, sizeof kFraction - 1, 12, &red, 0, scratch, sizeof scratch,
               dev.callbacks(), dev.device());
  EXPECT_EQ(Count(dev, "drawText"), 2) << Lines(dev);
  // Both digits are upright in the same font: each is measured once, while
  // laying out, and drawing them selects no font again (the two selections
  // are around the script-size "M" of the layout). The default font comes
  // back once, after the last call.
  EXPECT_EQ(Count(dev, "measureText \"1\""), 1) << dev.Log();
  EXPECT_EQ(Count(dev, "measureText \"2\""), 1) << dev.Log();
  EXPECT_EQ(Count(dev, "selectFont \"Times\" 12 0 rgb(255,0,0)"), 2) << dev.Log();
  EXPECT_EQ(Count(dev, "selectFont default"), 1) << dev.Log();
  EXPECT_EQ(dev.lines().back(), "selectFont default 10 0 none");
  // The fraction bar: one polyline from the anchor to the right, on the
  // baseline at y = 50 (the device's y points down), in the text colour.
  ASSERT_EQ(Count(dev, "polyline 2 (100,50) ("), 1) << Lines(dev);
  EXPECT_NE(Lines(dev).find("c=ff0000ff"), std::string::npos) << Lines(dev);
  // The numerator is drawn above the denominator (texts are placed by the
  // bottom of their cell, which lies below the visible glyphs).
  double y1 = 0, y2 = 0;
  for (const std::string& line : dev.lines()) {
    double x = 0, y = 0;
    if (std::sscanf(line.c_str(), "drawText %lf %lf", &x, &y) != 2) continue;
    if (line.find("\"1\"") != std::string::npos) y1 = y;
    if (line.find("\"2\"") != std::string::npos) y2 = y;
  }
  EXPECT_LT(y1, y2);
  EXPECT_GT(y2, 50);
}

TEST(MathTypesetting, AlignmentPlacesTheRootBox) {
  double scratch[2048];
  struct Case {
    uint32_t alignment;
    const char* bar;
  } cases[] = {{1, "polyline 2 (100,50) ("}, {2, "polyline 2 (94,50) (100,50)"},
               {0, "polyline 2 (97,50) (103,50)"}};
  for (const Case& c : cases) {
    RecordingDevice dev;
    dev.mutable_callbacks()->typeset = TypesetMathText;
    DrawMathText(100, 50, c.alignment, kFraction, sizeof kFraction - 1, 12, nullptr, 0, scratch,
                 sizeof scratch, dev.callbacks(), dev.device());
    EXPECT_EQ(Count(dev, c.bar), 1) << c.alignment << "\n" << Lines(dev);
  }
}

TEST(MathTypesetting, FailuresDrawNothing) {
  double scratch[2048];
  const std::string bad = "<math><mfrac><mn>1</mn></mfrac></math>";
  RecordingDevice dev;
  dev.mutable_callbacks()->typeset = TypesetMathText;
  DrawMathText(100, 50, 1, bad.data(), static_cast<int32_t>(bad.size()), 12, nullptr, 0, scratch,
               sizeof scratch, dev.callbacks(), dev.device());
  EXPECT_EQ(Lines(dev), "");
  // Too little scratch for the reader's state and buffer.
  DrawMathText(100, 50, 1, kFraction, sizeof kFraction - 1, 12, nullptr, 0, scratch, 512,
               dev.callbacks(), dev.device());
  EXPECT_EQ(Lines(dev), "");
}

}  // namespace
}  // namespace kvx
