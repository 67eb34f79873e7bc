#include "graphics/render/typeset_callbacks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/render/recording_device.h"

namespace kvx {
namespace {

class TypesetCallbacks : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx.device = dev.callbacks();
    ctx.deviceArg = dev.device();
    ctx.fontSize = 12;
    ctx.color = 0xFF102030u;
  }

  MathMetrics Measure(const std::string& text, int32_t level = 0) {
    MathMetrics m{7, 8, 0, 0, 0};
    MeasureText(text.data(), static_cast<int32_t>(text.size()), level, 0, 0, &m, &ctx);
    EXPECT_EQ(m.x, 7);  // the position is left alone
    EXPECT_EQ(m.y, 8);
    return m;
  }

  RecordingDevice dev;
  TypesetCallbackContext ctx;
};

// The recording device measures height 11, descent -2, middle 3.2, so
// lower = -5.2 before the letter tests.
TEST_F(TypesetCallbacks, MeasureShapesTheBoxFromTheLetters) {
  struct Case {
    std::string text;
    double lower, upper;
  } cases[] = {
      {"ace", -2.6, -5.2 + 0.6 * 11},     // no ascender, no descender
      {"Ag", -5.2, -5.2 + 0.8 * 11},      // g descends, A ascends
      {"AB12", -2.6, -5.2 + 0.8 * 11},    // capitals and digits sit on the baseline
      {"gy", -5.2, -5.2 + 0.6 * 11},      // short letters that descend
      {"\xC3\xA9", -5.2, -5.2 + 0.8 * 11},  // a multi-byte character fails both tests
      {"", -2.6, -5.2 + 0.6 * 11},        // an empty run passes both
  };
  for (const Case& c : cases) {
    const MathMetrics m = Measure(c.text);
    EXPECT_DOUBLE_EQ(m.descent, c.lower) << c.text;
    EXPECT_DOUBLE_EQ(m.ascent, c.upper) << c.text;
  }
  EXPECT_EQ(Measure("ab").width, 12);
}

TEST_F(TypesetCallbacks, MeasureSelectsTimesAndRestoresTheDefaultFont) {
  MathMetrics m{};
  MeasureText("x", 1, 1, 1, 1, &m, &ctx);
  RestoreTypesetFont(&ctx);
  EXPECT_EQ(dev.Log(),
            "selectFont \"Times\" 9 3 rgb(48,32,16)\n"
            "measureText \"x\" -> 6 11 -2 3.2\n"
            "selectFont default 10 0 none\n");
  dev.Clear();
  dev.SetSlot(kSlotSelectFont, false);
  MeasureText("x", 1, 0, 0, 0, &m, &ctx);
  EXPECT_EQ(dev.Log(), "measureText \"x\" -> 6 11 -2 3.2\n");
}

// Within one request a run is measured once per font, a font is selected
// only when it changes (for drawing, also when the colour changes), and the
// default font comes back once at the end.
TEST_F(TypesetCallbacks, RunsAreMeasuredOncePerFontAndFontsSelectedOnChange) {
  const unsigned char red[3] = {255, 0, 0};
  MathMetrics m{};
  MeasureText("x", 1, 0, 1, 0, &m, &ctx);
  MeasureText("x", 1, 0, 1, 0, &m, &ctx);  // known
  MeasureText("x", 1, 1, 1, 0, &m, &ctx);  // script size
  MeasureText("x", 1, 1, 0, 0, &m, &ctx);  // upright
  MeasureText("y", 1, 1, 0, 0, &m, &ctx);  // same font
  DrawTypesetText("x", 1, 0, 1, 0, nullptr, 5, 10, &ctx);
  DrawTypesetText("x", 1, 0, 1, 0, nullptr, 11, 10, &ctx);
  DrawTypesetText("x", 1, 0, 1, 0, red, 17, 10, &ctx);
  EXPECT_EQ(dev.Log(),
            "selectFont \"Times\" 12 2 rgb(48,32,16)\n"
            "measureText \"x\" -> 6 11 -2 3.2\n"
            "selectFont \"Times\" 9 2 rgb(48,32,16)\n"
            "measureText \"x\" -> 6 11 -2 3.2\n"
            "selectFont \"Times\" 9 0 rgb(48,32,16)\n"
            "measureText \"x\" -> 6 11 -2 3.2\n"
            "measureText \"y\" -> 6 11 -2 3.2\n"
            "selectFont \"Times\" 12 2 rgb(48,32,16)\n"
            "drawText 5 -4.8 \"x\" 9 none\n"
            "drawText 11 -4.8 \"x\" 9 none\n"
            "selectFont \"Times\" 12 2 rgb(255,0,0)\n"
            "drawText 17 -4.8 \"x\" 9 none\n");
  dev.Clear();
  RestoreTypesetFont(&ctx);
  RestoreTypesetFont(&ctx);
  EXPECT_EQ(dev.Log(), "selectFont default 10 0 none\n");
  // After the restore the font is unknown again and is selected anew.
  dev.Clear();
  DrawTypesetText("x", 1, 0, 1, 0, red, 17, 10, &ctx);
  EXPECT_EQ(dev.Log(),
            "selectFont \"Times\" 12 2 rgb(255,0,0)\n"
            "drawText 17 -4.8 \"x\" 9 none\n");
}

// More runs than the context keeps, and runs longer than it keeps, still
// get their own measurement, however often they come.
TEST_F(TypesetCallbacks, ManyAndLongRunsKeepTheirOwnWidths) {
  std::vector<std::string> runs;
  for (int k = 0; k < 3 * kTypesetCachedRuns; ++k)
    runs.push_back(std::string(static_cast<size_t>(1 + k % 40), static_cast<char>('a' + k % 26)));
  for (int pass = 0; pass < 2; ++pass)
    for (const std::string& run : runs)
      EXPECT_EQ(Measure(run).width, 6.0 * static_cast<double>(run.size())) << run << pass;
  // A run differing from a kept one in its last byte only.
  EXPECT_EQ(Measure("\xC3\xA9").width, 6);
  EXPECT_EQ(Measure("\xC3\xA9\xC3").width, 12);
}

TEST_F(TypesetCallbacks, MeasureWithoutMeasureSlotGivesAFixedBox) {
  dev.SetSlot(kSlotMeasureText, false);
  const MathMetrics m = Measure("abc");
  EXPECT_EQ(m.descent, -5);
  EXPECT_EQ(m.ascent, 20);
  EXPECT_EQ(m.width, 30);
  EXPECT_EQ(dev.Log(), "");
}

TEST_F(TypesetCallbacks, DrawTextPlacesTheBaselineForEitherYDirection) {
  DrawTypesetText("ab", 2, 0, 0, 1, nullptr, 5, 10, &ctx);
  RestoreTypesetFont(&ctx);
  // y down: y negated to -10, then -10 - (descent - middle) = -10 + 5.2.
  EXPECT_EQ(dev.Log(),
            "selectFont \"Times\" 12 1 rgb(48,32,16)\n"
            "measureText \"ab\" -> 12 11 -2 3.2\n"
            "drawText 5 -4.8 \"ab\" 9 none\n"
            "selectFont default 10 0 none\n");
  dev.Clear();
  dev.mutable_callbacks()->yAxisUp = 1;
  const unsigned char red[3] = {255, 0, 0};
  DrawTypesetText("ab", 2, 2, 1, 0, red, 5, 10, &ctx);
  RestoreTypesetFont(&ctx);
  EXPECT_EQ(dev.Log(),
            "selectFont \"Times\" 9 2 rgb(255,0,0)\n"
            "measureText \"ab\" -> 12 11 -2 3.2\n"
            "drawText 5 4.8 \"ab\" 9 none\n"
            "selectFont default 10 0 none\n");
}

TEST_F(TypesetCallbacks, DrawTextFallbacks) {
  dev.SetSlot(kSlotMeasureText, false);
  dev.SetSlot(kSlotSelectFont, false);
  DrawTypesetText("ab", 2, 0, 0, 0, nullptr, 5, 10, &ctx);
  EXPECT_EQ(dev.Log(), "drawText 5 -10 \"ab\" 1 none\n");
  dev.Clear();
  dev.SetSlot(kSlotDrawText, false);
  DrawTypesetText("ab", 2, 0, 0, 0, nullptr, 5, 10, &ctx);
  EXPECT_EQ(dev.Log(), "");
}

TEST_F(TypesetCallbacks, RuleWidths) {
  const double x[2] = {0, 4}, y[2] = {1, 1};
  struct Case {
    double fontSize;
    int32_t thickness;
    std::string width;
  } cases[] = {
      {12, kTypesetHairline, "w=1000000"}, {30, kTypesetHairline, "w=1000000"},
      {12, 0, "w=799992"},  // 66666 x 12
      {12, -1, "w=799992"}, {12, 1, "w=666660"},  // 55555 x 12
      {1.5, 2, "w=83332"},  // whole part of 83332.5
  };
  for (const Case& c : cases) {
    dev.Clear();
    ctx.fontSize = c.fontSize;
    DrawTypesetRule(x, y, 2, c.thickness, nullptr, &ctx);
    ASSERT_EQ(dev.lines().size(), 1u);
    EXPECT_NE(dev.lines()[0].find(c.width), std::string::npos) << dev.lines()[0];
  }
}

TEST_F(TypesetCallbacks, OnePointRuleIsAFilledDot) {
  const double x = 3, y = 4;
  const unsigned char green[3] = {0, 255, 0};
  DrawTypesetRule(&x, &y, 1, kTypesetHairline, green, &ctx);
  EXPECT_EQ(dev.Log(),
            "ellipse 3 -4 0.5 0.5 style{w=1000000 s=0 ls=  mk=0 f=5 c=ff00ff00 fc=ff00ff00 "
            "me=ff000000 mf=ffffffff}\n");
  dev.Clear();
  dev.SetSlot(kSlotEllipse, false);
  DrawTypesetRule(&x, &y, 1, kTypesetHairline, nullptr, &ctx);
  // Without an ellipse slot the point goes to the polyline slot.
  EXPECT_EQ(dev.lines().size(), 1u);
  EXPECT_EQ(dev.lines()[0].rfind("polyline 1 (3,-4) ", 0), 0u) << dev.lines()[0];
  EXPECT_NE(dev.lines()[0].find("c=ff102030"), std::string::npos);
}

TEST_F(TypesetCallbacks, LongRuleOnAYDownDeviceKeepsTwentyPoints) {
  std::vector<double> x(25), y(25);
  for (int k = 0; k < 25; ++k) x[k] = k, y[k] = k + 0.5;
  DrawTypesetRule(x.data(), y.data(), 25, 0, nullptr, &ctx);
  ASSERT_EQ(dev.lines().size(), 1u);
  EXPECT_EQ(dev.lines()[0].rfind("polyline 20 (0,-0.5) ", 0), 0u);
  EXPECT_NE(dev.lines()[0].find("(19,-19.5) style"), std::string::npos);
  EXPECT_EQ(y[3], 3.5);  // the caller's points are unchanged
  dev.Clear();
  dev.mutable_callbacks()->yAxisUp = 1;
  DrawTypesetRule(x.data(), y.data(), 25, 0, nullptr, &ctx);
  EXPECT_EQ(dev.lines()[0].rfind("polyline 25 (0,0.5) ", 0), 0u);
  dev.Clear();
  dev.SetSlot(kSlotPolyline, false);
  DrawTypesetRule(x.data(), y.data(), 25, 0, nullptr, &ctx);
  EXPECT_EQ(dev.Log(), "");
}

TEST_F(TypesetCallbacks, ScratchPoolGrantsUntilFull) {
  unsigned char pool[100];
  ctx.poolBase = pool;
  ctx.poolCapacity = 100;
  EXPECT_EQ(AllocTypesetScratch(60, &ctx), pool);
  EXPECT_EQ(AllocTypesetScratch(40, &ctx), pool + 60);
  EXPECT_EQ(AllocTypesetScratch(1, &ctx), nullptr);
  EXPECT_EQ(ctx.poolUsed, 100);
  FreeTypesetScratch(pool, &ctx);
  EXPECT_EQ(ctx.poolUsed, 100);
}

// A sum past the 32-bit range must not wrap into a grant, and a negative size
// must not hand out memory already given.
TEST_F(TypesetCallbacks, ScratchPoolRefusesOverflowingAndNegativeSizes) {
  unsigned char pool[16];
  ctx.poolBase = pool;
  ctx.poolCapacity = 2147483647;
  ctx.poolUsed = 8;
  EXPECT_EQ(AllocTypesetScratch(2147483647, &ctx), nullptr);
  EXPECT_EQ(AllocTypesetScratch(-8, &ctx), nullptr);
  EXPECT_EQ(ctx.poolUsed, 8);
}

}  // namespace
}  // namespace kvx
