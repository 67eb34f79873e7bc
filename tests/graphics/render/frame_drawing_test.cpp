#include "graphics/render/frame_drawing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "graphics/render/recording_device.h"
#include "render_test_support.h"
#include "graphics/render/scale_record.h"

namespace kvx {
namespace {

// A subplot whose plot rectangle is x 100..500, y 50 (top) .. 250, outer
// rectangle 40..520, 20..290, showing x 0..10 and y 0..1 linearly.
class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitSubplotScale(s);
    const double plot[4] = {100, 500, 50, 250}, outer[4] = {40, 520, 20, 290};
    std::copy(plot, plot + 4, s->plotRect);
    std::copy(outer, outer + 4, s->outerRect);
    MapX(0, 10);
    MapY(0, 1);
    s->mappingValid = 1;
    InitStyleRecord(&style);
  }
  void MapX(double lo, double hi) { MapTestX(s, lo, hi); }
  void MapY(double lo, double hi) { MapTestY(s, lo, hi); }
  void Draw() {
    dev.Clear();
    DrawFrame(s, &style, dev.callbacks(), dev.device());
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const std::string& l : dev.lines())
      if (l.rfind("drawText", 0) == 0) out.push_back(l.substr(0, l.find(" none")));
    return out;
  }
  int Count(const std::string& prefix) const {
    return static_cast<int>(std::count_if(dev.lines().begin(), dev.lines().end(),
                                          [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
  }

  SubplotRecord rec{};
  ScaleObject* s = &rec.scale;
  StyleRecord style;
  RecordingDevice dev;
};

TEST(FormatTickLabel, TableOfValues) {
  struct Case {
    double v;
    int digits;
    const char* text;
  };
  const Case cases[] = {{0, 3, "0"},       {0.001, 3, "0.001"}, {1000, 3, "1000"},
                        {10000, 3, "1e4"}, {0.0001, 3, "1e-4"}, {15000, 3, "15000"},
                        {-2.5, 1, "-2.5"}, {0.25, 1, "0.25"},    {0.1, 3, "0.1"},
                        {1.5e-5, 3, "15e-6"}};
  for (const Case& c : cases) {
    char text[kTickLabelBytes];
    const int n = FormatTickLabel(c.v, c.digits, text);
    EXPECT_EQ(std::string(text, n), c.text) << c.v;
  }
}

TEST_F(FrameTest, DefaultsDrawOneClosedOutlineTicksAndLabels) {
  Draw();
  ASSERT_FALSE(dev.lines().empty());
  EXPECT_EQ(dev.lines()[0].substr(0, dev.lines()[0].find(" style")),
            "polyline 5 (100,250) (500,250) (500,50) (100,50) (100,250)");
  const std::vector<std::string> want = {
      "drawText 100 253 \"0\" 4",   "drawText 180 253 \"2\" 4",   "drawText 260 253 \"4\" 4",
      "drawText 340 253 \"6\" 4",   "drawText 420 253 \"8\" 4",   "drawText 94 250 \"0\" 2",
      "drawText 94 210 \"0.2\" 2",  "drawText 94 170 \"0.4\" 2",  "drawText 94 130 \"0.6\" 2",
      "drawText 94 90 \"0.8\" 2"};
  EXPECT_EQ(Texts(), want);
  // Inward ticks: bottom ticks go up, top ticks down; y ticks on both sides.
  EXPECT_EQ(Count("polyline 2 (180,250) (180,248) "), 1);
  EXPECT_EQ(Count("polyline 2 (180,50) (180,52) "), 1);
  EXPECT_EQ(Count("polyline 2 (500,130) (498,130) "), 1);
}

// Labels that would read the same with the usual digits get as many more
// fraction digits as they need to differ; labels that differ keep them.
TEST_F(FrameTest, TickLabelsThatWouldReadTheSameGetMoreDigits) {
  struct Case {
    const char* name;
    double lo, hi;
    bool xAxis;
    std::vector<std::string> labels;
  } cases[] = {
      {"y near 5", 5.0005, 5.0045, false, {"5.001", "5.002", "5.003", "5.004"}},
      {"y near -12", -12.45, -11.95, false, {"-12.4", "-12.3", "-12.2", "-12.1", "-12"}},
      {"y keeps one digit", 0, 1, false, {"0", "0.2", "0.4", "0.6", "0.8"}},
      {"x near 1000", 1000.0005, 1000.0095, true,
       {"1000.002", "1000.004", "1000.006", "1000.008"}},
  };
  for (const Case& c : cases) {
    SetUp();
    if (c.xAxis) {
      MapX(c.lo, c.hi);
      SetFigureOptions(s, 0, 0x100);  // x labels only
    } else {
      MapY(c.lo, c.hi);
      SetFigureOptions(s, 0, 0x8);  // y labels only
    }
    Draw();
    std::vector<std::string> got;
    for (const std::string& t : Texts()) {
      const size_t q = t.find('"');
      got.push_back(t.substr(q + 1, t.rfind('"') - q - 1));
    }
    EXPECT_EQ(got, c.labels) << c.name;
  }
  EXPECT_EQ(DistinctTickLabelDigits(5.001, 0.001, 5.0045, 1, 0.001, 0), 3);
  EXPECT_EQ(DistinctTickLabelDigits(0, 0.2, 1, 1, 0.2, 0), 1);
  // Labels no double can tell apart end the search at the digits a double has.
  EXPECT_EQ(DistinctTickLabelDigits(-1.5e-10, 1e-26, -1.5e-10 + 3e-26, 1, 1e-26, 0), 17);
}

TEST_F(FrameTest, SideOptionsAndMissingSlots) {
  SetFigureOptions(s, 0x1, 0x1 | 0x20 | 0x2 | 0x40);
  Draw();
  ASSERT_EQ(dev.lines().size(), 2u);
  EXPECT_EQ(dev.lines()[0].substr(0, 30), "polyline 2 (100,250) (500,250)");
  EXPECT_EQ(dev.lines()[1].substr(0, 28), "polyline 2 (100,50) (500,50)");
  SetFigureOptions(s, 0x20, 0x1 | 0x20);
  Draw();
  ASSERT_EQ(dev.lines().size(), 2u);
  EXPECT_EQ(dev.lines()[0].substr(0, 29), "polyline 2 (100,50) (100,250)");
  // Without slot 2 nothing at all; without slot 5 no texts; no margin: no texts.
  SetFigureOptions(s, kDefaultFigureOptions, ~0u);
  dev.SetSlot(kSlotPolyline, false);
  Draw();
  EXPECT_TRUE(dev.lines().empty());
  dev.SetSlot(kSlotPolyline, true);
  dev.SetSlot(kSlotDrawText, false);
  Draw();
  EXPECT_EQ(Count("drawText"), 0);
  EXPECT_GT(Count("polyline 2"), 20);
  dev.SetSlot(kSlotDrawText, true);
  SetFigureOptions(s, 0, kOptionMargin);
  Draw();
  EXPECT_EQ(Count("drawText"), 0);
}

TEST_F(FrameTest, DeviceWithYUpTicksPointInward) {
  s->plotRect[2] = 250;
  s->plotRect[3] = 50;
  s->yFactor = 200;
  s->yOffset = 50;
  s->lineHeight = -20;
  Draw();
  EXPECT_EQ(Count("polyline 2 (180,50) (180,52) "), 1);
  EXPECT_EQ(Count("polyline 2 (180,250) (180,248) "), 1);
}

TEST_F(FrameTest, AxisLabelsKeepTickLabelsClear) {
  SetAxisLabels(s, "time", 4, "volts", 5, nullptr, 0);
  Draw();
  const std::vector<std::string> t = Texts();
  // x: "time" is 24 px wide + 12: labels stop before 500 - 36 px.
  EXPECT_EQ(std::count(t.begin(), t.end(), "drawText 500 253 \"time\" 6"), 1);
  EXPECT_EQ(std::count(t.begin(), t.end(), "drawText 94 50 \"volts\" 6"), 1);
  EXPECT_EQ(std::count(t.begin(), t.end(), "drawText 420 253 \"8\" 4"), 1);
  // y: h = 11 + 10 = 21 px below the top: 0.8 at 90 is kept, nothing above.
  EXPECT_EQ(std::count(t.begin(), t.end(), "drawText 94 90 \"0.8\" 2"), 1);
  EXPECT_EQ(dev.lines()[1].rfind("measureText \"time\"", 0), 0u);
}

// A wide tick label near the right end, whose centre passes the limit on
// tick values, would still reach into a short x label: it is left out, the
// ones clear of the label stay. At 6 px a character "x" begins at 494.
TEST_F(FrameTest, WideXTickLabelsKeepClearOfAShortLabel) {
  struct Case {
    const char* name;
    bool log;
    double hi;         // x 0..hi linear, or 1..hi logarithmic, over 100..500
    const char* last;  // the tick label at the right end, now left out
    const char* kept;  // one before it, still drawn
  };
  const Case cases[] = {
      // 1000 at 484.6: within 500 - (6 + 6) px, but 12 px each way of it.
      {"linear", false, 1040, "\"1000\"", "\"800\""},
      // 1000 at 485.4 on a log axis, the overlap of the survey's log-log plot.
      {"log", true, 1300, "\"1000\"", "\"100\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s->charWidth = 6;
    if (c.log) {
      s->scaleType = kScaleLogX;
      s->xFactor = 400 / std::log(c.hi);
      s->xOffset = 100;
    } else {
      s->scaleType = 0;
      MapX(0, c.hi);
    }
    SetAxisLabels(s, "x", 1, nullptr, 0, nullptr, 0);
    Draw();
    std::vector<std::string> t = Texts();
    auto has = [&](const char* text) {
      return std::count_if(t.begin(), t.end(), [&](const std::string& l) {
               return l.find(std::string(" ") + text + " 4") != std::string::npos;
             }) == 1;
    };
    EXPECT_FALSE(has(c.last));
    EXPECT_TRUE(has(c.kept));
    EXPECT_EQ(std::count(t.begin(), t.end(), "drawText 500 253 \"x\" 6"), 1);
    // Without the label the same number has room and is drawn.
    SetAxisLabels(s, "", 0, nullptr, 0, nullptr, 0);
    Draw();
    t = Texts();
    EXPECT_TRUE(has(c.last));
  }
}

TEST_F(FrameTest, LogAndDbAxes) {
  s->scaleType = kScaleLogX;
  s->xFactor = 400 / std::log(1000.0);
  s->xOffset = 100;
  Draw();
  std::vector<std::string> t = Texts();
  EXPECT_EQ(t[0], "drawText 100 253 \"1\" 4");
  EXPECT_EQ(t[1], "drawText 233.333333 253 \"10\" 4");
  EXPECT_EQ(t[2], "drawText 366.666667 253 \"100\" 4");
  // Minor sub-table {1, 2, 4, 6, 8}: tick at 2.
  const double px2 = 100 + 400 / std::log(1000.0) * std::log(2.0);
  char want[64];
  std::snprintf(want, sizeof want, "polyline 2 (%.9g,250) (%.9g,248) ", px2, px2);
  EXPECT_EQ(Count(want), 1);

  // dB y axis over 0.01..1 (-40..0 dB), label one blank: "[dB]" at the top.
  s->scaleType = kScaleDbY;
  MapX(0, 10);
  s->yFactor = -200 / std::log(100.0);
  s->yOffset = 250 - s->yFactor * std::log(0.01);
  SetAxisLabels(s, nullptr, 0, " ", 1, nullptr, 0);
  Draw();
  t = Texts();
  EXPECT_EQ(std::count(t.begin(), t.end(), "drawText 94 50 \"[dB]\" 6"), 1);
  EXPECT_EQ(std::count(t.begin(), t.end(), "drawText 94 200 \"-30\" 2"), 1);
  EXPECT_EQ(std::count(t.begin(), t.end(), "drawText 94 100 \"-10\" 2"), 1);
  EXPECT_EQ(std::count(t.begin(), t.end(), "drawText 94 50 \"0\" 2"), 0);  // kept below the label
  // A word as label: "[dB]" one line below it.
  SetAxisLabels(s, nullptr, 0, "gain", 4, nullptr, 0);
  Draw();
  t = Texts();
  EXPECT_EQ(std::count(t.begin(), t.end(), "drawText 94 50 \"gain\" 6"), 1);
  EXPECT_EQ(std::count(t.begin(), t.end(), "drawText 94 70 \"[dB]\" 6"), 1);
  // A dB axis whose top is not above 0 draws no y ticks or labels.
  s->yOffset = 50;
  s->yFactor = 1e-300;
  Draw();
  EXPECT_EQ(Count("drawText 94"), 0);
}

TEST_F(FrameTest, LogYAxisAndPolarYLabels) {
  // y 1 .. 1000 logarithmic over 200 pixels: labels once a decade, 3 digits.
  s->scaleType = kScaleLogY;
  s->yFactor = -200 / std::log(1000.0);
  s->yOffset = 250;
  Draw();
  std::vector<std::string> t = Texts();
  EXPECT_EQ(std::count(t.begin(), t.end(), "drawText 94 250 \"1\" 2"), 1);
  EXPECT_EQ(std::count(t.begin(), t.end(), "drawText 94 183.333333 \"10\" 2"), 1);
  EXPECT_EQ(std::count(t.begin(), t.end(), "drawText 94 116.666667 \"100\" 2"), 1);
  // Polar with a y range wider than the x range: labels go up the y axis.
  s->scaleType = 0;
  s->polarAxes = 1;
  MapX(-1, 1);
  MapY(-2, 2);
  Draw();
  EXPECT_EQ(Texts(), (std::vector<std::string>{"drawText 94 150 \"0\" 2", "drawText 94 100 \"1\" 2"}));
}

TEST_F(FrameTest, AlternateAxisOnTheRight) {
  s->altFactor = -4;  // alternate y -2.5 .. 47.5
  s->altOffset = 240;
  SetAxisLabels(s, nullptr, 0, nullptr, 0, "rpm", 3);
  s->altAxisRight = 1;
  s->altAxisSelected = 1;  // restored afterwards
  Draw();
  EXPECT_EQ(s->altAxisSelected, 1);
  EXPECT_EQ(s->altAxisDrawing, 0);
  const std::vector<std::string> t = Texts();
  EXPECT_EQ(std::count(t.begin(), t.end(), "drawText 506 200 \"10\" 1"), 1);
  EXPECT_EQ(std::count(t.begin(), t.end(), "drawText 506 50 \"rpm\" 5"), 1);
  EXPECT_EQ(std::count(t.begin(), t.end(), "drawText 94 210 \"0.2\" 2"), 1);
  // Main ticks only on the left, alternate ticks only on the right.
  EXPECT_EQ(Count("polyline 2 (100,130) (102,130) "), 1);
  EXPECT_EQ(Count("polyline 2 (500,130) (498,130) "), 0);
  EXPECT_EQ(Count("polyline 2 (500,220) (498,220) "), 1);
  EXPECT_EQ(Count("polyline 2 (100,220) (102,220) "), 0);
  // Without the right-hand placement the main axis has ticks on both sides
  // and the alternate axis is not drawn.
  s->altAxisRight = 0;
  Draw();
  EXPECT_EQ(Count("polyline 2 (500,130) (498,130) "), 1);
  EXPECT_EQ(Count("drawText 506"), 0);
}

TEST_F(FrameTest, PolarRadialLabelsAndScaleFactor) {
  s->polarAxes = 1;
  MapX(-2, 2);
  MapY(-1, 1);
  Draw();
  EXPECT_EQ(Texts(), (std::vector<std::string>{"drawText 300 253 \"0\" 4", "drawText 400 253 \"1\" 4"}));
  EXPECT_EQ(Count("polyline 2"), 0);

  s->polarAxes = 0;
  MapX(0, 0.01);
  s->scaleFactors[0] = 1000;
  SetFigureOptions(s, 0, 0x40);
  Draw();
  EXPECT_EQ(Texts(), (std::vector<std::string>{"drawText 100 253 \"0\" 4", "drawText 180 253 \"2\" 4",
                                               "drawText 260 253 \"4\" 4", "drawText 340 253 \"6\" 4",
                                               "drawText 420 253 \"8\" 4"}));
  EXPECT_EQ(Count("polyline 2 (100,250) (100,246) "), 1);  // the major tick at 0
  EXPECT_EQ(Count("polyline 2 (120,250) (120,248) "), 1);  // minor ticks every 0.0005
}

}  // namespace
}  // namespace kvx
