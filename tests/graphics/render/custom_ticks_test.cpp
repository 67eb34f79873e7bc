/*
 * Checks the ticks, labels and grid lines drawn at values the caller supplies, by comparing the
 * text log of a recording device with expected strings. Each test adjusts the fixture's scale,
 * draws through Ticks or DrawCustomGridLines, then reads the log back through Texts and Lines.
 * Whole entries are compared in sequence, so drawing order and pixel positions both count. The log
 * accumulates across calls, so a test has to clear the device before it checks a fresh drawing.
 */
#include "graphics/render/custom_ticks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "graphics/render/scale_transforms.h"
#include "render_test_support.h"

namespace kvx {
namespace {

// Plot rectangle x 100..500, y 50 (top) .. 250; x -0.5 .. 3.5 (100 px a
// unit, 0 at 150) and y 0 .. 1 (200 px a unit).
class CustomTicksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUpTestScale(s);
    // Set after SetUpTestScale so that these values stand: pixel = 100 * x + 150, which puts x = 1
    // at 250 and the range ends -0.5 and 3.5 on the plot edges 100 and 500.
    s->xFactor = 100;
    s->xOffset = 150;
    InitStyleRecord(&style);
  }
  // The counts come from the containers and the text goes with its byte length. The pointers refer
  // to the arguments, which live only until the call ends.
  void Ticks(int32_t axis, const std::vector<double>& majors, const std::vector<double>& minors,
             const std::string& text) {
    DrawCustomTicks(s, &style,
                    {axis, static_cast<int32_t>(majors.size()), majors.data(),
                     static_cast<int32_t>(minors.size()), minors.data(),
                     static_cast<int32_t>(text.size()), text.data()},
                    dev.callbacks(), dev.device());
  }
  // Cuts each entry at " none" so that expectations can stop after the number behind the text. An
  // entry without it stays whole, because substr with npos takes everything.
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const std::string& l : Shapes(dev))
      if (l.rfind("drawText", 0) == 0) out.push_back(l.substr(0, l.find(" none")));
    return out;
  }
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    for (const std::string& l : Shapes(dev))
      if (l.rfind("polyline", 0) == 0) out.push_back(l);
    return out;
  }

  SubplotRecord rec{};
  ScaleObject* s = &rec.scale;
  StyleRecord style;
  RecordingDevice dev;
};

TEST_F(CustomTicksTest, XLabelsCycleThroughTheText) {
  struct Case {
    const char* name;
    double xOffset;  // 0 at this pixel
    std::vector<double> majors;
    std::string text;
    std::vector<std::string> want;
  };
  // A value that gets no label still uses one up. With -1, 5, 1 the first two fall at pixels 50
  // and 650, outside 100..500, and consume "p" and "q", so 1 is labelled "r" at 250.
  const Case cases[] = {
      {"labels reused from the first", 150, {0, 1, 2}, "zero\none",
       {"drawText 150 253 \"zero\" 4", "drawText 250 253 \"one\" 4", "drawText 350 253 \"zero\" 4"}},
      {"value at the visible minimum uses up its label", 100, {0, 1, 2}, "zero\none",
       {"drawText 200 253 \"one\" 4", "drawText 300 253 \"zero\" 4"}},
      {"a final line feed starts no label", 150, {0, 1, 2}, "a\nb\n",
       {"drawText 150 253 \"a\" 4", "drawText 250 253 \"b\" 4", "drawText 350 253 \"a\" 4"}},
      {"values outside the range", 150, {-1, 5, 1}, "p\nq\nr",
       {"drawText 250 253 \"r\" 4"}},
      {"no text: no labels", 150, {1}, "", {}},
  };
  for (const Case& c : cases) {
    // Moving the offset shifts the visible range: at 100 the value 0 lies exactly on the left
    // edge.
    s->xOffset = c.xOffset;
    dev.Clear();
    Ticks(0, c.majors, {}, c.text);
    EXPECT_EQ(Texts(), c.want) << c.name;
  }
}

TEST_F(CustomTicksTest, MinorThenMajorTicksPointInward) {
  Ticks(0, {1}, {0.5, 9}, "");
  // Minor 0.5 gives 2-pixel ticks at 200 and major 1 gives 4-pixel ticks at 250, each on the
  // bottom and top edges. Minor 9 would land at 1050 and leaves no entry.
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "polyline 2 (200,250) (200,248)", "polyline 2 (200,50) (200,52)",
                         "polyline 2 (250,250) (250,246)", "polyline 2 (250,50) (250,54)"}));
  // No minor values: only the major ticks; on the y axis both sides.
  dev.Clear();
  Ticks(1, {0.5}, {}, "");
  EXPECT_EQ(Lines(), (std::vector<std::string>{"polyline 2 (100,150) (104,150)",
                                               "polyline 2 (500,150) (496,150)"}));
  EXPECT_TRUE(Texts().empty());
}

TEST_F(CustomTicksTest, LabelsNeedTheTextSlotAndTheMarginButTheAxisLabelOnlyTheSlot) {
  SetAxisLabels(s, "t", 1, nullptr, 0, nullptr, 0);
  // Without the margin option the tick label "one" disappears, while the axis label "t" and both
  // ticks remain.
  s->figureOptions &= ~kOptionMargin;
  Ticks(0, {1}, {}, "one");
  EXPECT_EQ(Texts(), std::vector<std::string>{"drawText 500 253 \"t\" 6"});
  EXPECT_EQ(Lines().size(), 2u);
  dev.Clear();
  dev.SetSlot(kSlotDrawText, false);
  s->figureOptions |= kOptionMargin;
  Ticks(0, {1}, {}, "one");
  EXPECT_TRUE(Texts().empty());
  EXPECT_EQ(Lines().size(), 2u);
  // Without slot 2 nothing at all.
  dev.SetSlot(kSlotDrawText, true);
  dev.SetSlot(kSlotPolyline, false);
  dev.Clear();
  Ticks(0, {1}, {}, "one");
  // Looks at the unfiltered log, so an entry of another kind would fail here too.
  EXPECT_TRUE(dev.lines().empty());
}

TEST_F(CustomTicksTest, AxisLabelsKeepTheLabelsClear) {
  // x: "volts" is 30 px + 12 = 42 wide: labels left of 500 - 84 only.
  SetAxisLabels(s, "volts", 5, "gain", 4, nullptr, 0);
  // The values 3 and 3.2 land at 450 and 470, right of the limit 416, so "b" and "c" are dropped.
  Ticks(0, {1, 3, 3.2}, {}, "a\nb\nc");
  EXPECT_EQ(Texts(), (std::vector<std::string>{"drawText 250 253 \"a\" 4",
                                               "drawText 500 253 \"volts\" 6"}));
  // y on a dB axis: the label takes two lines (2 x 11 + 10 = 32 px), and
  // "[dB]" hangs one line below it.
  s->scaleType = kScaleDbY;
  // Maps the logarithm of y so that 0.01 lies at 250 and 1 at 50; 0.1 is then half way, at 150.
  s->yFactor = -200 / std::log(100.0);
  s->yOffset = 250 - s->yFactor * std::log(0.01);
  dev.Clear();
  Ticks(1, {0.1, 0.9}, {}, "-20\n-1");
  double p09;
  const double v = 0.9;
  DataToPixel(s, nullptr, &v, nullptr, 1, nullptr, &p09, nullptr);
  // Guards the premise: 0.9 maps to about 54.6, so "-1" is missing because of the axis label and
  // not because of the range.
  ASSERT_LT(p09, 50 + 32 + 10);  // 0.9 lies too close to the top
  EXPECT_EQ(Texts(), (std::vector<std::string>{"drawText 94 150 \"-20\" 2",
                                               "drawText 94 50 \"gain\" 6",
                                               "drawText 94 70 \"[dB]\" 6"}));
  // A single blank as label: "[dB]" at the top itself.
  SetAxisLabels(s, nullptr, 0, " ", 1, nullptr, 0);
  dev.Clear();
  Ticks(1, {0.1}, {}, "x");
  EXPECT_EQ(Texts(), (std::vector<std::string>{"drawText 94 150 \"x\" 2", "drawText 94 50 \" \" 6",
                                               "drawText 94 50 \"[dB]\" 6"}));
}

TEST_F(CustomTicksTest, AlternateAxisOnTheRight) {
  s->altFactor = -4;  // alternate y -2.5 .. 47.5
  s->altOffset = 240;
  s->altAxisRight = 1;
  SetAxisLabels(s, nullptr, 0, "main", 4, "rpm", 3);
  s->altAxisDrawing = 1;
  // Pixel = 240 - 4 * value, so 10 lies at 200 while 60 would be at 0, above the plot, and gets
  // neither tick nor label. The axis label is "rpm", not "main".
  Ticks(1, {10, 60}, {}, "ten\nsixty");
  EXPECT_EQ(Lines(), std::vector<std::string>{"polyline 2 (500,200) (496,200)"});
  EXPECT_EQ(Texts(), (std::vector<std::string>{"drawText 506 200 \"ten\" 1",
                                               "drawText 506 50 \"rpm\" 5"}));
  // Grid lines of the alternate axis on the right are left out; the main
  // axis keeps its grid lines and its ticks on the left only.
  dev.Clear();
  const double majors[] = {10};
  DrawCustomGridLines(s, &style, 1, 1, majors, dev.callbacks(), dev.device());
  EXPECT_TRUE(dev.lines().empty());
  s->altAxisDrawing = 0;
  const double half[] = {0.5};
  DrawCustomGridLines(s, &style, 1, 1, half, dev.callbacks(), dev.device());
  // No clear is needed before this: the alternate grid call logged nothing, so the log holds the
  // main grid line followed by its tick.
  Ticks(1, {0.5}, {}, "");
  EXPECT_EQ(Lines(), (std::vector<std::string>{"polyline 2 (100,150) (500,150)",
                                               "polyline 2 (100,150) (104,150)"}));
}

TEST_F(CustomTicksTest, GridLinesStrictlyInsideTheRange) {
  // The values -0.5 and 3.5 fall exactly on the plot edges and 7 beyond them, leaving lines only
  // at 150 and 250.
  const double majors[] = {-0.5, 0, 1, 3.5, 7};
  DrawCustomGridLines(s, &style, 0, 5, majors, dev.callbacks(), dev.device());
  EXPECT_EQ(Lines(), (std::vector<std::string>{"polyline 2 (150,250) (150,50)",
                                               "polyline 2 (250,250) (250,50)"}));
  dev.SetSlot(kSlotPolyline, false);
  dev.Clear();
  DrawCustomGridLines(s, &style, 0, 5, majors, dev.callbacks(), dev.device());
  EXPECT_TRUE(dev.lines().empty());
}

}  // namespace
}  // namespace kvx
