#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "graphics/render/legend.h"
#include "graphics/render/math_text.h"
#include "graphics/render/recording_device.h"
#include "graphics/render/scale_record.h"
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

// The typesetter, recording before each text it draws the box it lays the
// text out in, placed at the request's point: "box LEFT RIGHT LOWER UPPER"
// in device pixels (LOWER < UPPER).
int TypesetRecordingBoxes(const MathTypesetRequest* r) {
  if (r->box == nullptr) {
    MathMetrics box{};
    MathTypesetRequest measure = *r;
    measure.box = &box;
    if (TypesetMathText(&measure) == 0) {
      const double a = r->context->device->yAxisUp ? r->y + box.ascent : -(r->y + box.ascent);
      const double d = r->context->device->yAxisUp ? r->y + box.descent : -(r->y + box.descent);
      char line[128];
      std::snprintf(line, sizeof line, "box %.9g %.9g %.9g %.9g", r->x, r->x + box.width,
                    std::min(a, d), std::max(a, d));
      static_cast<RecordingDevice*>(r->context->deviceArg)->Record(line);
    }
  }
  return TypesetMathText(r);
}

// A legend of plain and TeX entries drawn as the renderer draws it: a
// fraction, scripts and a wide formula each lie in a row of their own, one
// below the other, inside the box the hit test reads.
TEST(MathTypesetting, LegendRowsHoldTheirTypesetEntries) {
  const std::vector<std::string> entries = {"plain", "$\\frac{a}{b}$", "$x_1^2$",
                                            "$\\sum_{k=0}^{n} \\frac{x^k}{k!} = e^x$", "last"};
  std::string text;
  for (const std::string& e : entries) text += e + "\n";
  const auto n = static_cast<int32_t>(entries.size());
  std::vector<double> styles(4 + 8 * entries.size());
  StyleRecord line;
  InitStyleRecord(&line);
  for (int32_t i = 0; i < n; ++i) StoreElementStyle(styles.data(), 8 * i, &line, false);
  for (const bool up : {false, true}) {
    SubplotRecord rec{};
    ScaleObject* s = &rec.scale;
    InitSubplotScale(s);
    const double plot[4] = {100, 500, up ? 250.0 : 50.0, up ? 50.0 : 250.0};
    std::copy(plot, plot + 4, s->plotRect);
    RecordingDevice dev;
    dev.mutable_callbacks()->typeset = TypesetRecordingBoxes;
    dev.mutable_callbacks()->yAxisUp = up;
    std::vector<double> scratch(4096);
    double box[4] = {};
    StyleRecord frame;
    InitStyleRecord(&frame);
    DrawLegend(s, n, static_cast<int32_t>(text.size()), text.data(), styles.data() + 4, true,
               &frame, &box[0], &box[1], &box[2], &box[3], dev.callbacks(), dev.device(),
               scratch.data(), static_cast<int64_t>(scratch.size() * sizeof(double)));
    // Each entry's left, right, lower and upper y; plain texts are measured
    // 6 px a character and 11 px high, drawn about their middle.
    std::vector<std::vector<double>> rows;
    for (const std::string& l : dev.lines()) {
      double x0, x1, y0, y1;
      char plain[32];
      int flags = 0;
      if (std::sscanf(l.c_str(), "box %lf %lf %lf %lf", &x0, &x1, &y0, &y1) == 4)
        rows.push_back({x0, x1, y0, y1});
      else if (std::sscanf(l.c_str(), "drawText %lf %lf \"%31[a-z]\" %d", &x0, &y0, plain,
                           &flags) == 4 &&
               flags == 1)
        rows.push_back({x0, x0 + 6.0 * static_cast<double>(std::string(plain).size()), y0 - 5.5,
                        y0 + 5.5});
    }
    ASSERT_EQ(rows.size(), entries.size()) << dev.Log();
    // Typesetting gives the fraction and the sum more height than a line of 11 px.
    EXPECT_GT(rows[1][3] - rows[1][2], 11) << up;
    EXPECT_GT(rows[3][3] - rows[3][2], 11) << up;
    for (size_t i = 0; i < rows.size(); ++i) {
      const std::vector<double>& r = rows[i];
      if (i > 0) {
        const std::vector<double>& before = rows[i - 1];
        EXPECT_LE(up ? r[3] : before[3], up ? before[2] : r[2])
            << (up ? "y up: " : "") << entries[i - 1] << " overlaps " << entries[i];
      }
      for (double x : {r[0], r[1]})
        for (double y : {r[2], r[3]})
          EXPECT_TRUE(PointInLegendBox(box[0], box[1], box[2], box[3], x, y))
              << (up ? "y up: " : "") << entries[i] << " leaves the box at " << x << ", " << y;
    }
  }
}

}  // namespace
}  // namespace kvx
