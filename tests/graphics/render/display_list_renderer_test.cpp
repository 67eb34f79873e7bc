// RenderDisplayList on display lists built by hand (TestList) and drawn into
// a RecordingDevice (render_test_support.h), compared as the drawing's log:
// subplot order and frames, layout-only mode, missing device slots, damaged
// lists, grids, ticks, frame texts, legends, the 3-D axis box and colour maps.
// Part of the test_graphics_render program.
#include "graphics/render/display_list_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/render/camera_view.h"
#include "graphics/render/scale_mapping.h"
#include "graphics/render/typeset_callbacks.h"
#include "render_test_support.h"

namespace kvx {
namespace {

class RendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUpTestScale(s);
    SetFigureOptions(s, kDefaultFigureOptions, ~0u);
  }
  // Renders the section of `from` at *cursor with the default styles.
  bool Render(TestList& from, int32_t* cursor, uint8_t drawNothing = 0) {
    return RenderDisplayList({.cells = from.data(),
                              .end = from.fill(),
                              .scratch = from.scratch(),
                              .capacity = from.scratchCells(),
                              .scale = s,
                              .cursor = cursor,
                              .drawNothing = drawNothing != 0},
                             {dev.callbacks(), dev.device()});
  }
  bool Render(int32_t* cursor, uint8_t drawNothing = 0) { return Render(list, cursor, drawNothing); }
  std::vector<std::string> RenderShapes() {
    dev.Clear();
    int32_t cursor = 0;
    Render(&cursor);
    return Shapes(dev);
  }
  int Count(const std::string& prefix) const { return CountLines(dev, prefix); }

  SubplotRecord rec{};
  ScaleObject* s = &rec.scale;
  TestList list;
  RecordingDevice dev;
};

TEST_F(RendererTest, FramedSubplotOrder) {
  list.Header(0);
  list.Polyline(nullptr, {0, 10}, {0, 1});
  list.Text(5, 0.5, 1, "hi");
  SetSubplotTitle(s, "Title", -1);
  const std::vector<std::string> l = RenderShapes();
  ASSERT_GE(l.size(), 8u);
  EXPECT_EQ(l[0], "clip 100 500 50 250");
  EXPECT_EQ(l[1], "fillRect 100 50 500 250 1");
  EXPECT_EQ(l[2], "measureText \"M\" -> 6 11 -2 3.2");
  EXPECT_EQ(l[3], "polyline 2 (100,250) (500,50)");
  EXPECT_EQ(l[4], "drawText 300 150 \"hi\" 1 none");
  EXPECT_EQ(l[5], "restore");
  EXPECT_EQ(l[6], "clip 40 520 20 290");
  EXPECT_EQ(l[7], "polyline 5 (100,250) (500,250) (500,50) (100,50) (100,250)");
  EXPECT_EQ(l[l.size() - 2], "drawText 100 35 \"Title\" 1 none");
  EXPECT_EQ(l.back(), "restore");
  // The frame uses style E, the default frame style.
  EXPECT_NE(dev.lines()[7].find("ls=_ mk=0 f=1 c=ff000000"), std::string::npos);
}

TEST_F(RendererTest, UnframedSubplotsAndTitleOptions) {
  list.Header(0);
  SetSubplotTitle(s, "T", -1);
  s->mappingValid = 0;  // no plotted scale: background colour, no frame
  std::vector<std::string> l = RenderShapes();
  EXPECT_EQ(l[1], "fillRect 100 50 500 250 2");
  EXPECT_EQ(Count("polyline"), 0);
  EXPECT_EQ(Count("drawText 100 35 \"T\" 1"), 1);
  s->mappingValid = 1;
  s->figureOptions &= ~kOptionFrame;
  l = RenderShapes();
  EXPECT_EQ(l[1], "fillRect 100 50 500 250 2");
  EXPECT_EQ(Count("polyline"), 0);
  // The title needs both the title and the margin options.
  s->figureOptions &= ~kOptionMargin;
  RenderShapes();
  EXPECT_EQ(Count("drawText"), 0);
  s->figureOptions = (s->figureOptions | kOptionMargin) & ~kOptionLabel;
  RenderShapes();
  EXPECT_EQ(Count("drawText"), 0);
}

// A redraw whose handler plotted nothing this time: the limits are reset to
// empty after an earlier drawing had computed a mapping.
TEST_F(RendererTest, SubplotEmptiedByARedrawIsNotFramed) {
  list.Header(0);
  SetSubplotTitle(s, "T", -1);
  for (int a : {kAxisX, kAxisY}) s->axisState[a] = kAxisAutomatic;
  ResetScaleLimits(s, 1);
  ComputeScaleMapping(s, 1, 0.04);
  const std::vector<std::string> l = RenderShapes();
  EXPECT_EQ(l[1], "fillRect 100 50 500 250 2");
  EXPECT_EQ(Count("polyline"), 0);
  EXPECT_EQ(Count("drawText"), 1);
  EXPECT_EQ(Count("drawText 100 35 \"T\" 1"), 1);
}

TEST_F(RendererTest, LayoutOnlyModeMeasuresAndSelectsFontsOnly) {
  list.Header(0);
  const char name[16] = "Serif";
  std::vector<double> font{12, 1, static_cast<double>(0xFF0000FFu), 0, 0};
  std::memcpy(&font[3], name, sizeof name);
  list.Add(kFontElement, nullptr, font);
  list.Polyline(nullptr, {0, 10}, {0, 1});
  list.Text(5, 0.5, 1, "hi");
  list.Add(kFontResetElement, nullptr, {});
  SetSubplotTitle(s, "T", -1);
  dev.Clear();
  int32_t cursor = 0;
  EXPECT_FALSE(Render(&cursor, 1));
  EXPECT_EQ(cursor, list.fill());
  EXPECT_EQ(dev.lines(), (std::vector<std::string>{"measureText \"M\" -> 6 11 -2 3.2",
                                                   "selectFont \"Serif\" 12 1 rgb(255,0,0)",
                                                   "selectFont default 0 0 none"}));
  // Fonts change only in 2-D subplots.
  s->is3D = 1;
  dev.Clear();
  cursor = 0;
  Render(&cursor, 1);
  EXPECT_EQ(Count("selectFont"), 0);
}

TEST_F(RendererTest, TwoSubplotsWalkedWithOneCursor) {
  list.Header(0);
  list.Polyline(nullptr, {0, 10}, {0, 1});
  const int32_t second = list.fill();
  list.Header(1);
  list.Polyline(nullptr, {0, 10}, {1, 0});
  int32_t cursor = 0;
  EXPECT_TRUE(Render(&cursor));
  EXPECT_EQ(cursor, second);
  EXPECT_EQ(Count("polyline 2 (100,250) (500,50)"), 1);
  EXPECT_EQ(Count("polyline 2 (100,50) (500,250)"), 0);
  dev.Clear();
  EXPECT_FALSE(Render(&cursor));
  EXPECT_EQ(cursor, list.fill());
  EXPECT_EQ(Count("polyline 2 (100,50) (500,250)"), 1);
  EXPECT_EQ(Count("polyline 2 (100,250) (500,50)"), 0);
}

TEST_F(RendererTest, EachMissingSlotDropsOnlyItsWork) {
  list.Header(0);
  list.Polyline(nullptr, {0, 10}, {0, 1});
  list.Add(kCircleElement, nullptr, {1, 5, 0.5, 1});
  list.Text(5, 0.5, 1, "hi");
  const char name[8] = "Mono";
  std::vector<double> font{10, 0, -1, 0};
  std::memcpy(&font[3], name, sizeof name);
  list.Add(kFontElement, nullptr, font);
  SetSubplotTitle(s, "T", -1);
  s->figureOptions &= ~kOptionFrame;  // the frame needs slot 2 for its texts too
  const std::vector<std::string> full = RenderShapes();
  struct Case {
    DeviceSlot slot;
    const char* gone;  // the lines that disappear
  };
  const Case cases[] = {
      {kSlotClip, "clip"},          {kSlotRestore, "restore"},     {kSlotPolyline, "polyline"},
      {kSlotEllipse, "ellipse"},    {kSlotDrawText, "drawText"},   {kSlotMeasureText, "measureText"},
      {kSlotSelectFont, "selectFont"}, {kSlotFillRect, "fillRect"}, {kSlotFocusRect, "-"},
      {kSlotRgbImage, "-"},         {kSlotScaleFactors, "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gone);
    dev.SetSlot(c.slot, false);
    const std::vector<std::string> got = RenderShapes();
    dev.SetSlot(c.slot, true);
    std::vector<std::string> want;
    for (const std::string& l : full)
      if (l.rfind(c.gone, 0) != 0) want.push_back(l);
    EXPECT_EQ(got, want);
  }
}

TEST_F(RendererTest, AlternateAxisElementsAndDamagedLists) {
  s->altFactor = -2;
  s->altOffset = 250;
  list.Header(0);
  list.Add(kAltScaleElement, nullptr, {1});
  list.Polyline(nullptr, {0, 10}, {0, 100});
  list.Add(kAltScaleElement, nullptr, {0});
  list.Polyline(nullptr, {0, 10}, {0, 1});
  RenderShapes();
  EXPECT_EQ(Count("polyline 2 (100,250) (500,50)"), 2);
  EXPECT_EQ(s->altAxisDrawing, 0);
  // Unknown kinds are skipped by their length.
  list.Add(3, nullptr, {1, 2, 3});
  list.Add(200, nullptr, {1, 2, 3});
  list.Polyline(nullptr, {0, 10}, {1, 1});
  RenderShapes();
  EXPECT_EQ(Count("polyline 2 (100,50) (500,50)"), 1);
  // A length cell past the end stops the walk; nothing follows it.
  list.cells[static_cast<size_t>(list.fill())] = kPolylineElement;
  list.cells[static_cast<size_t>(list.fill()) + 3] = 1e6;
  list.w.fill += 4;
  int32_t cursor = 0;
  EXPECT_FALSE(Render(&cursor));
  EXPECT_EQ(cursor, list.fill());
}

// An element of each kind drawn by its own routine (images, pcolor, colormap,
// erlocus, the response-plot grids, text lines, mathematical text, legend,
// ticks and the controls) whose twelve cells hold nothing drawable, with the
// options that would show it: the walk goes on after it by its length, and
// the polylines on both sides are drawn.
TEST_F(RendererTest, ElementsWithNothingToDrawAreSteppedOverByLength) {
  const int32_t kinds[] = {kImageElement8,         kImageElement16,       kPcolorElement,
                           kColormapElement,       kErlocusElement,       kZGridElement,
                           kSGridElement,          kHGridElement,         kNGridElement,
                           kZGridFrequencyElement, kZGridDampingElement,  kSGridFrequencyElement,
                           kSGridDampingElement,   kTextLineElement,      kMathElement,
                           kMath3Element,          kLegendElement,        kTicksElement,
                           kSliderElement,         kLogSliderElement,     kPushButtonElement,
                           kCheckBoxElement,       kRadioButtonElement,   kPopupMenuElement,
                           kTextFieldElement,      kTabsElement,          kVertControlsElement};
  const uint32_t on = kOptionGridFull | kOptionLegend | kOptionCustomTicks;
  SetFigureOptions(s, on, on);
  for (int32_t kind : kinds) {
    SCOPED_TRACE(kind);
    list.w.fill = 0;
    list.Header(0);
    list.Polyline(nullptr, {0, 10}, {0, 1});
    list.Add(kind, nullptr, {1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0});
    list.Polyline(nullptr, {0, 10}, {1, 0});
    dev.Clear();
    int32_t cursor = 0;
    EXPECT_FALSE(Render(&cursor));
    EXPECT_EQ(cursor, list.fill());
    EXPECT_EQ(Count("polyline 2 (100,250) (500,50)"), 1);
    EXPECT_EQ(Count("polyline 2 (100,50) (500,250)"), 1);
  }
}

// Grids, the polar frame and the overview rectangle lie under the elements,
// in the grid and overview styles; an unframed subplot has none of them.
// The grid styles of plotoption('grid') and plotoption('fullgrid') give the
// automatic x and y grid in a subplot without a response-plot grid; with one
// (here a zgrid element) they only choose how that grid is drawn.
TEST_F(RendererTest, GridStylesDrawTheAutomaticGrid) {
  const auto gridLines = [&] {
    int n = 0;
    for (const std::string& l : dev.lines()) n += l.find("c=ffcccccc") != std::string::npos;
    return n;
  };
  list.Header(0);
  list.Polyline(nullptr, {0, 10}, {0, 1});
  for (uint32_t style : {kOptionGridBasic, kOptionGridFull}) {
    SetFigureOptions(s, style, kOptionGridStyles);
    RenderShapes();
    EXPECT_EQ(gridLines(), 30) << std::hex << style;  // 20 vertical, 10 horizontal
    EXPECT_EQ(s->figureOptions & (kOptionGridX | kOptionGridY), 0u);
  }
  SetFigureOptions(s, kOptionGridNone, kOptionGridStyles);
  RenderShapes();
  EXPECT_EQ(gridLines(), 0);
  SetFigureOptions(s, kOptionGridBasic, kOptionGridStyles);
  list.Add(kZGridDampingElement, nullptr, {0.5});  // zgrid(0.5): one damping line
  RenderShapes();
  EXPECT_EQ(Count("polyline 2 (100,250) (100,50)"), 0);  // no automatic x grid line
  list.Add(kZGridElement, nullptr, {0, 0, 0, 0});
  RenderShapes();
  EXPECT_EQ(Count("polyline 2 (100,250) (100,50)"), 0);
}

TEST_F(RendererTest, GridAndOverviewUnderTheElements) {
  list.Header(0);
  list.Polyline(nullptr, {0, 10}, {0, 1});
  SetFigureOptions(s, kOptionGridX | kOptionGridY, kOptionGridX | kOptionGridY);
  s->overviewSet = 1;
  const double rect[4] = {2, 4, 0.5, 0.5};
  std::copy(rect, rect + 4, s->overviewRect);
  std::vector<std::string> l = RenderShapes();
  ASSERT_GE(l.size(), 34u);
  EXPECT_EQ(l[1], "fillRect 100 50 500 250 1");
  EXPECT_EQ(l[2], "polyline 2 (100,250) (100,50)");  // x grid every 0.5
  EXPECT_EQ(l[21], "polyline 2 (480,250) (480,50)");
  EXPECT_EQ(l[22], "polyline 2 (100,250) (500,250)");  // y grid every 0.1
  EXPECT_EQ(l[31], "polyline 2 (100,70) (500,70)");
  EXPECT_EQ(l[32], "polyline 5 (180,50) (260,50) (260,250) (180,250) (180,50)");
  EXPECT_EQ(l[33], "measureText \"M\" -> 6 11 -2 3.2");
  EXPECT_NE(dev.lines()[2].find("ls=n mk=0 f=0 c=ffcccccc"), std::string::npos);
  EXPECT_NE(dev.lines()[32].find("ls=0 mk=0 f=4 c=ffcccccc fc=ffcccccc"), std::string::npos);
  // A given grid style is used instead of the built-in one.
  StyleRecord grid = LineStyle(':', 0);
  dev.Clear();
  int32_t cursor = 0;
  RenderDisplayList({.cells = list.data(),
                     .end = list.fill(),
                     .scratch = list.scratch(),
                     .capacity = list.scratchCells(),
                     .scale = s,
                     .cursor = &cursor,
                     .styles = {nullptr, nullptr, &grid}},
                    {dev.callbacks(), dev.device()});
  EXPECT_NE(dev.lines()[2].find("ls=: "), std::string::npos);
  // Without the frame option nothing lies under the elements.
  s->figureOptions &= ~kOptionFrame;
  l = RenderShapes();
  EXPECT_EQ(l[2], "measureText \"M\" -> 6 11 -2 3.2");
}

// A ticks element gives grid lines under the elements in the grid style and
// ticks and labels after the frame in the frame style; an alternate-scale
// element before it moves a y element to the alternate axis.
TEST_F(RendererTest, CustomTicksAroundTheElements) {
  auto ticks = [&](double axis, double major, const char* text) {
    std::vector<double> d{axis, 1, major, 0, static_cast<double>(std::strlen(text)), 0};
    std::memcpy(&d[5], text, std::strlen(text));
    list.Add(kTicksElement, nullptr, d);
  };
  list.Header(0);
  ticks(0, 5, "five");
  list.Add(kAltScaleElement, nullptr, {1});
  ticks(1, 20, "twenty");
  list.Add(kAltScaleElement, nullptr, {0});
  list.Polyline(nullptr, {0, 10}, {0, 1});
  s->altFactor = -4;  // alternate y -2.5 .. 47.5
  s->altOffset = 240;
  s->altAxisRight = 1;
  s->outerRect[1] = 560;  // room for "twenty" right of the alternate axis
  SetFigureOptions(s, 0x10 | 0x200, 0x10 | 0x200);
  std::vector<std::string> l = RenderShapes();
  // The tick texts are measured first, to find the room they need.
  EXPECT_EQ(l[0], "measureText \"five\" -> 24 11 -2 3.2");
  EXPECT_EQ(l[1], "measureText \"twenty\" -> 36 11 -2 3.2");
  EXPECT_EQ(l[4], "polyline 2 (300,250) (300,50)");  // grid line x = 5
  EXPECT_EQ(l[5], "measureText \"M\" -> 6 11 -2 3.2");  // the right-hand y line is left out
  EXPECT_NE(dev.lines()[4].find("ls=n mk=0 f=0 c=ffcccccc"), std::string::npos);
  EXPECT_EQ(l[6], "polyline 2 (100,250) (500,50)");
  const auto at = [&](const std::string& line) {
    return std::find(l.begin(), l.end(), line) - l.begin();
  };
  const auto frame = at("polyline 5 (100,250) (500,250) (500,50) (100,50) (100,250)");
  const auto five = at("drawText 300 253 \"five\" 4 none");
  const auto twenty = at("drawText 506 160 \"twenty\" 1 none");
  EXPECT_LT(frame, five);
  EXPECT_LT(five, twenty);
  EXPECT_LT(twenty, static_cast<long>(l.size()));
  EXPECT_EQ(Count("polyline 2 (300,250) (300,246) style{w=0 s=0 ls=_"), 1);
  EXPECT_EQ(Count("polyline 2 (500,160) (496,160) "), 1);
  EXPECT_EQ(s->altAxisDrawing, 0);
  // Without a custom-ticks option the grid lines are not drawn; the ticks are.
  SetFigureOptions(s, 0, 0x10 | 0x200);
  l = RenderShapes();
  EXPECT_EQ(l[4], "measureText \"M\" -> 6 11 -2 3.2");
  EXPECT_EQ(Count("drawText 300 253 \"five\" 4"), 1);
}

// Where a frame text would lie outside the subplot's outer rectangle, the
// plot area moves inward by the overflow and a margin (half a character, 6
// pixels here, beside the left and right edges), and the text is drawn
// whole; texts that fit leave the plot area as it is.
TEST_F(RendererTest, PlotAreaMovesToHoldFrameTexts) {
  struct Case {
    const char* name;
    const char* yLabel;
    const char* xTick;  // custom x tick at 9.9
    double outerRight, outerBottom;
    double plot[4];
    const char* text;  // drawn whole
  } cases[] = {
      {"everything fits", "volts", nullptr, 520, 290, {100, 500, 50, 250}, "drawText 94 50 \"volts\" 6"},
      // 60 pixels ending at 94 would start 6 pixels left of the outer edge.
      {"long y label", "amplitudes", nullptr, 520, 290, {112, 500, 50, 250},
       "drawText 106 50 \"amplitudes\" 6"},
      // 18 pixels centred at 496 would end 3 pixels right of the outer edge;
      // the area shrinks by 3 + 6 pixels and the tick moves with its scale.
      {"tick text at the right end", "", "2pi", 502, 290, {100, 491, 50, 250},
       "drawText 487.09 253 \"2pi\" 4"},
      // Numbers count a character width by a line height (12 x 20 here).
      {"tick labels below", "", nullptr, 520, 258, {100, 500, 50, 234}, "drawText 100 237 \"0\" 4"},
  };
  for (const Case& c : cases) {
    SetUp();
    TestList own;
    own.Header(0);
    if (c.xTick) {
      std::vector<double> d{0, 1, 9.9, 0, static_cast<double>(std::strlen(c.xTick)), 0};
      std::memcpy(&d[5], c.xTick, std::strlen(c.xTick));
      own.Add(kTicksElement, nullptr, d);
      SetFigureOptions(s, 0x10, 0x10);
    }
    own.Polyline(nullptr, {0, 10}, {0, 1});
    SetAxisLabels(s, "", 0, c.yLabel, static_cast<int>(std::strlen(c.yLabel)), nullptr, 0);
    s->outerRect[1] = c.outerRight;
    s->outerRect[3] = c.outerBottom;
    dev.Clear();
    int32_t cursor = 0;
    Render(own, &cursor);
    EXPECT_EQ(std::vector<double>(s->plotRect, s->plotRect + 4),
              std::vector<double>(c.plot, c.plot + 4)) << c.name;
    EXPECT_EQ(Count(c.text), 1) << c.name;
  }
}

// A typesetter with fixed boxes (ascent, descent, width) for the frame's
// TeX texts. On the recording device it logs where it draws each box, in
// device pixels: "typeset TEXT left right top bottom"; on any other device
// (the renderer's measuring pass) it draws a glyph at two opposite corners
// of the box, as a typesetter's runs span it.
struct TexBox {
  const char* text;
  double ascent, descent, width;
};
const TexBox kTexBoxes[] = {
    {"$\\frac{d}{dt}$", 20, -20, 14},      // x label: narrower than its source, tall
    {"$\\frac{S}{N_k}$", 60, -50, 70},     // y label: ten lines high, wider than the margin
    {"$\\frac{1}{2}t^2$", 40, -30, 60},    // title: taller than the top margin
};
const RecordingDevice* gTexLog = nullptr;

int BoxTypeset(const MathTypesetRequest* r) {
  const std::string text(r->text, static_cast<size_t>(r->length));
  for (const TexBox& b : kTexBoxes) {
    if (text != b.text) continue;
    if (r->box != nullptr) {
      r->box->ascent = b.ascent;
      r->box->descent = b.descent;
      r->box->width = b.width;
      return 0;
    }
    const uint32_t a = r->alignment;
    const double left = (a & TextAlignFlags::Left)    ? r->x
                        : (a & TextAlignFlags::Right) ? r->x - b.width
                                                      : r->x - b.width / 2;
    const double base = (a & TextAlignFlags::Top)      ? r->y - b.ascent
                        : (a & TextAlignFlags::Bottom) ? r->y - b.descent
                                                       : r->y;
    const DeviceCallbacks* d = r->context->device;
    const double up = d->yAxisUp ? 1 : -1;
    const double top = up * (base + b.ascent), bottom = up * (base + b.descent);
    void* arg = r->context->deviceArg;
    if (arg == gTexLog) {
      char line[160];
      std::snprintf(line, sizeof line, "typeset %s %g %g %g %g", b.text, left, left + b.width, top,
                    bottom);
      static_cast<RecordingDevice*>(arg)->Record(line);
    } else {
      d->drawText(left, top, "[", 1, TextAlignFlags::Left | TextAlignFlags::Top, nullptr, arg);
      d->drawText(left + b.width, bottom, "]", 1, TextAlignFlags::Right | TextAlignFlags::Bottom,
                  nullptr, arg);
    }
    return 0;
  }
  return 3;
}

// A title and axis labels typeset taller or narrower than their TeX source
// get the room of their typeset boxes: each box lies inside the subplot,
// clear of the plot area and of every tick label, and the x tick labels go
// on up to the x label as they do beside a plain label that wide.
TEST_F(RendererTest, TypesetFrameTextsTakeTheirBoxesRoom) {
  struct Box {
    std::string text;
    double left, right, low, high;  // y: low < high
  };
  auto overlap = [](const Box& a, const Box& b) {
    return a.left < b.right && b.left < a.right && a.low < b.high && b.low < a.high;
  };
  // The frame's texts: tick labels from the log (6 by 11 pixels a byte, as
  // the recording device measures) and the typeset boxes.
  auto texts = [&](bool y_up) {
    std::vector<Box> boxes;
    for (const std::string& l : dev.lines()) {
      double x = 0, y = 0, r = 0, b = 0;
      unsigned flags = 0;
      char quoted[64];
      if (std::sscanf(l.c_str(), "drawText %lf %lf \"%63[^\"]\" %u", &x, &y, quoted, &flags) == 4) {
        const double w = 6.0 * static_cast<double>(std::strlen(quoted)), h = 11;
        const double left = (flags & 1) ? x : (flags & 2) ? x - w : x - w / 2;
        // Top and Bottom name screen edges: the larger y is the top with y up.
        const double down = y_up ? -1 : 1;
        const double edge = (flags & 4) ? y : (flags & 8) ? y - down * h : y - down * h / 2;
        boxes.push_back({quoted, left, left + w, std::min(edge, edge + down * h),
                         std::max(edge, edge + down * h)});
      } else if (l.rfind("typeset ", 0) == 0) {
        const size_t at = l.find("$ ", 9);
        if (at == std::string::npos ||
            std::sscanf(l.c_str() + at + 2, "%lf %lf %lf %lf", &x, &r, &y, &b) != 4)
          ADD_FAILURE() << l;
        boxes.push_back({l.substr(8, at - 7), x, r, std::min(y, b), std::max(y, b)});
      }
    }
    return boxes;
  };
  const std::string xLabel = kTexBoxes[0].text, yLabel = kTexBoxes[1].text,
                    title = kTexBoxes[2].text;
  for (const bool yUp : {false, true}) {
    SetUp();
    if (yUp) {
      // The test rectangles turned over: the top edges are the larger y.
      const double plot[4] = {100, 500, 270, 70}, outer[4] = {40, 520, 300, 30};
      std::copy(plot, plot + 4, s->plotRect);
      std::copy(outer, outer + 4, s->outerRect);
      s->yFactor = 200;
      s->yOffset = 70;
    }
    const char* name = yUp ? "y up" : "y down";
    gTexLog = &dev;
    dev.mutable_callbacks()->typeset = BoxTypeset;
    dev.mutable_callbacks()->yAxisUp = yUp;
    TestList own;
    own.Header(0);
    own.Polyline(nullptr, {0, 10}, {0, 1});
    SetAxisLabels(s, xLabel.c_str(), static_cast<int>(xLabel.size()), yLabel.c_str(),
                  static_cast<int>(yLabel.size()), nullptr, 0);
    SetSubplotTitle(s, title.c_str(), -1);
    SetFigureOptions(s, kOptionLabel, kOptionLabel);
    dev.Clear();
    int32_t cursor = 0;
    Render(own, &cursor);
    gTexLog = nullptr;
    const std::vector<Box> boxes = texts(yUp);
    const double* outer = s->outerRect;
    const double* plot = s->plotRect;
    const Box area{"plot area", plot[0], plot[1], std::min(plot[2], plot[3]),
                   std::max(plot[2], plot[3])};
    const Box subplot{"subplot", outer[0], outer[1], std::min(outer[2], outer[3]),
                      std::max(outer[2], outer[3])};
    int typeset = 0;
    double lastXTick = 0;
    for (const Box& t : boxes) {
      if (t.text[0] != '$') {
        if (yUp ? t.high < area.low : t.low > area.high) lastXTick = std::max(lastXTick, t.right);
        continue;
      }
      ++typeset;
      EXPECT_TRUE(t.left >= subplot.left && t.right <= subplot.right && t.low >= subplot.low &&
                  t.high <= subplot.high)
          << name << ": " << t.text << " leaves the subplot: " << t.left << " " << t.right << " "
          << t.low << " " << t.high;
      EXPECT_FALSE(overlap(t, area)) << name << ": " << t.text << " lies over the plot area";
      for (const Box& o : boxes) {
        if (o.text[0] == '$') continue;
        EXPECT_FALSE(overlap(t, o)) << name << ": " << t.text << " overlaps " << o.text;
      }
    }
    EXPECT_EQ(typeset, 3) << name << "\n" << dev.Log();
    // The x tick labels stop one label step (2, here 80 pixels or less) and
    // the label's own room (its width and a character) short of the axis
    // end, not its source text's room of 96 pixels.
    EXPECT_GT(lastXTick, plot[1] - 14 - 12 - 0.2 * (plot[1] - plot[0])) << name << "\n"
                                                                         << dev.Log();
  }
}

// A legend is drawn in the walk, in style F, with the legend option only,
// and its docked box is written into the element.
TEST_F(RendererTest, LegendDrawnWithItsOptionAndBoxWrittenBack) {
  list.Header(0);
  list.Polyline(nullptr, {0, 10}, {0, 1});
  const int32_t at = list.fill();
  ElementCursor c;
  ASSERT_EQ(BeginElement(&list.w, kLegendElement, -1, -1, 6 + 8 + 1, &c), 0);
  for (double v : {1.0, 3.0, 0.0, 0.0, 0.0, 0.0}) PutNumber(&c, v);
  const StyleRecord red = LineStyle('_', 0);
  PutStyle(&c, &red, false);
  PutText(&c, "sin", 3);
  ASSERT_EQ(FinishElement(&list.w, &c), 0);
  list.Polyline(nullptr, {0, 10}, {1, 0});
  StyleRecord legend = LineStyle(':', 0);
  auto render = [&] {
    dev.Clear();
    int32_t cursor = 0;
    RenderDisplayList({.cells = list.data(),
                       .end = list.fill(),
                       .scratch = list.scratch(),
                       .capacity = list.scratchCells(),
                       .scale = s,
                       .cursor = &cursor,
                       .styles = {nullptr, nullptr, nullptr, nullptr, nullptr, &legend}},
                      {dev.callbacks(), dev.device()});
    return Shapes(dev);
  };
  std::vector<std::string> l = render();
  const auto pos = [&](const std::string& line) {
    return std::find(l.begin(), l.end(), line) - l.begin();
  };
  const auto box = pos("polyline 5 (456.5,58) (456.5,77) (492,77) (492,58) (456.5,58)");
  EXPECT_LT(pos("polyline 2 (100,250) (500,50)"), box);
  EXPECT_LT(box, pos("drawText 470 67.5 \"sin\" 1 none"));
  EXPECT_LT(pos("drawText 470 67.5 \"sin\" 1 none"), pos("polyline 2 (100,50) (500,250)"));
  EXPECT_NE(dev.lines()[box].find("ls=: "), std::string::npos);
  EXPECT_EQ(std::vector<double>(list.data() + at + 6, list.data() + at + 10),
            (std::vector<double>{474.25, 67.5, 17.75, 9.5}));
  // Option off: nothing drawn, the cells keep what they held.
  list.data()[at + 6] = 1;
  s->figureOptions &= ~kOptionLegend;
  l = render();
  EXPECT_EQ(Count("drawText 470"), 0);
  EXPECT_EQ(list.data()[at + 6], 1);
  // Layout only: nothing drawn and nothing written.
  s->figureOptions |= kOptionLegend;
  dev.Clear();
  int32_t cursor = 0;
  Render(&cursor, 1);
  EXPECT_EQ(list.data()[at + 6], 1);
  EXPECT_EQ(Count("polyline"), 0);
}

// A framed 3-D subplot: the box's background (style B), far edges (style C)
// and tick marks before the elements; its outline (style E) and labels
// after them in orthographic projection, before them in perspective.
TEST_F(RendererTest, AxisBoxOfA3DSubplot) {
  list.Header(0);
  SetScale3D(s, 1);
  for (int a = 0; a < 3; ++a) {
    s->lowerLimit[a] = 0;
    s->upperLimit[a] = 1;
    s->axisState[a] = kAxisAutomatic;
  }
  ComputeView3D(s);
  std::vector<std::string> l = RenderShapes();
  ASSERT_GE(l.size(), 6u);
  EXPECT_EQ(l[1], "fillRect 100 50 500 250 2");
  EXPECT_EQ(l[2].rfind("polyline 7 ", 0), 0u);
  EXPECT_NE(dev.lines()[2].find("ls=0 mk=0 f=4 c=ffffffff"), std::string::npos);
  EXPECT_NE(dev.lines()[3].find("ls=n mk=0 f=0 c=ffcccccc"), std::string::npos);
  const auto at = [&](const std::string& prefix) {
    for (size_t k = 0; k < l.size(); ++k)
      if (l[k].rfind(prefix, 0) == 0 && k > 2) return static_cast<long>(k);
    return -1L;
  };
  const long measured = at("measureText \"M\"");
  const long outline = at("polyline 7 ");
  const long restore = at("restore");
  EXPECT_LT(measured, outline);
  EXPECT_LT(outline, at("drawText"));
  EXPECT_LT(at("drawText"), restore);
  EXPECT_NE(dev.lines()[outline].find("ls=_ mk=0 f=1 c=ff000000"), std::string::npos);
  // Perspective: outline and labels under the scene.
  SetPerspective(s, 1);
  ComputeView3D(s);
  l = RenderShapes();
  EXPECT_GT(at("drawText"), 0);
  EXPECT_LT(at("polyline 7 "), at("measureText \"M\""));
  EXPECT_LT(at("drawText"), at("measureText \"M\""));
  // Without the frame option no box at all.
  s->figureOptions &= ~kOptionFrame;
  l = RenderShapes();
  EXPECT_EQ(Count("polyline"), 0);
}

TEST(FigureStyles, BuiltinDefaults) {
  StyleRecord r[8];
  const StyleRecord six = GetDefaultFigureStyles(r);
  EXPECT_EQ(six.color, 0xFF0000FFu);
  EXPECT_EQ(r[4].reserved, 3);
  EXPECT_EQ(r[4].color, kColorBlack);
  EXPECT_EQ(r[6].flags, StyleFlags::Fill | StyleFlags::DefaultColors);
  EXPECT_EQ(r[6].fillColor, kColorWhite);
  EXPECT_EQ(std::memcmp(&r[0], &BuiltinFrameStyle(kFrameStyleUnused), sizeof(StyleRecord)), 0);
  EXPECT_EQ(std::memcmp(&r[7], &BuiltinFrameStyle(kFrameStyleOverview), sizeof(StyleRecord)), 0);
  EXPECT_EQ(BuiltinFrameStyle(kFrameStyleGrid).lineStyle, 'n');
  EXPECT_EQ(BuiltinFrameStyle(kFrameStyleGrid).color, 0xFFCCCCCCu);
  EXPECT_EQ(BuiltinFrameStyle(kFrameStyleBox3D).lineStyle, 0);
  EXPECT_EQ(BuiltinFrameStyle(kFrameStyleBox3D).reserved, 1);
}

}  // namespace
}  // namespace kvx

namespace kvx {
namespace {

TEST_F(RendererTest, RasterKindsUseTheSectionColourMap) {
  list.Header(0);
  // A one-plane image of values 0 and 255, a pseudocolour cell of value 1,
  // then the map that colours both: black to red.
  list.Add(kImageElement8, nullptr, {0, 1, 2, 0, 0, 0.05, 0.005, 0});
  list.cells[static_cast<size_t>(list.fill() - 1)] = 0;
  reinterpret_cast<unsigned char*>(&list.cells[static_cast<size_t>(list.fill() - 1)])[1] = 255;
  StyleRecord none = LineStyle(kLineNone, 0);
  list.Add(kPcolorElement, &none, {5, 2, 2, 0, 5, 0, 1, 1, 1, 1, 1});
  list.Add(kColormapElement, nullptr, {2, 0, 1, 0, 0, 0, 0});
  RenderShapes();
  std::string image, cell;
  for (const std::string& l : dev.lines()) {
    if (l.rfind("rgbImage", 0) == 0) image = l;
    if (l.rfind("polyline 4", 0) == 0) cell = l;
  }
  EXPECT_EQ(image, "rgbImage 100 249 2 1 1 1 r=00ff g=0000 b=0000");
  EXPECT_NE(cell.find("fc=ff0000ff"), std::string::npos) << cell;
  // Not in a 3-D subplot.
  SetScale3D(s, 1);
  RenderShapes();
  EXPECT_EQ(Count("rgbImage"), 0);
  EXPECT_EQ(Count("polyline 4 (100"), 0);
}

}  // namespace
}  // namespace kvx
