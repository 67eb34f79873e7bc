#include "graphics/render/control_panel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/render/colormap.h"
#include "graphics/render/display_list_renderer.h"
#include "graphics/render/math_text.h"
#include "graphics/render/scale_mapping.h"
#include "graphics/render/scale_record.h"
#include "render_test_support.h"

namespace kvx {
namespace {

using Cells = std::vector<double>;

// Text bytes packed 8 to a cell.
Cells Packed(const std::string& text) {
  Cells out((text.size() + 7) / 8, 0.0);
  if (!text.empty()) std::memcpy(out.data(), text.data(), text.size());
  return out;
}

Cells Join(Cells a, const Cells& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Cells SliderCells(double row, std::vector<double> thumbs, const std::string& label, double lo = 0,
                  double hi = 10) {
  Cells c{lo, hi, row, 0, 0, 0, 0, static_cast<double>(thumbs.size())};
  c.insert(c.end(), thumbs.begin(), thumbs.end());
  for (size_t i = 0; i < thumbs.size(); ++i) c.push_back(4278190335.0);  // opaque red
  c.push_back(static_cast<double>(label.size()));
  return Join(c, Packed(label));
}

Cells ButtonCells(double value, const std::string& text) {
  return Join({value, 0, 0, 0, 4278190080.0, static_cast<double>(text.size())}, Packed(text));
}

Cells MenuCells(double selected, double open, const std::string& label,
                const std::vector<std::string>& items) {
  std::string all;
  for (const std::string& i : items) all += i + std::string(1, '\0');
  return Join({selected, open, static_cast<double>(items.size()), static_cast<double>(label.size()),
               static_cast<double>(all.size()), 0, 0, 0, 0, 4278190080.0},
              Packed(label + all));
}

Cells FieldCells(double row, const std::string& label, const std::string& value) {
  std::string text = label + std::string(1, '\0') + value;
  text.resize(label.size() + 17, '\0');
  return Join({0, 0, 0, 0, row, 0, 4278190080.0, static_cast<double>(text.size())}, Packed(text));
}

Cells TabCells(int columns, const std::string& text) {
  Cells c{static_cast<double>(columns)};
  for (int i = 0; i < columns; ++i) c.push_back(0);
  c.push_back(static_cast<double>(text.size()));
  return Join(c, Packed(text));
}

TEST(ControlPanel, ColumnPositions) {
  const double tabs[] = {30, 50};
  const double one[] = {25};
  struct Case {
    double x0, x1;
    int32_t n;
    const double* tabs;
    int32_t t, c;
    double x;
  };
  const Case cases[] = {
      {0, 600, 3, nullptr, 0, 1, 200},  // equal columns
      {0, 600, 3, nullptr, 0, 3, 600},
      {0, 200, 3, nullptr, 0, 1, 80},   // 80 pixels at most: beyond the panel
      {0, 200, 3, nullptr, 0, 3, 240},
      {600, 0, 3, nullptr, 0, 1, 400},  // right to left
      {600, 400, 3, nullptr, 0, 1, 520},
      {10, 600, 3, tabs, 2, 0, 10},
      {10, 600, 3, tabs, 2, 1, 40},
      {10, 600, 3, tabs, 2, 2, 60},
      {10, 600, 3, tabs, 2, 4, 100},    // spaced as the last two
      {10, 600, 3, one, 1, 3, 85},
      {600, 10, 3, tabs, 2, 2, 550},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(PanelColumnX(c.x0, c.x1, c.n, c.tabs, c.t, c.c), c.x)
        << c.x0 << " " << c.x1 << " column " << c.c;
}

TEST(ControlPanel, LayoutCentresOrScrolls) {
  struct Case {
    bool vertical;
    double y0, y1;
    int32_t rows;
    int32_t state;  // axis state before
    double offset;  // scroll offset before
    double cursor;
    int32_t stateAfter;
    double range, offsetAfter;
  };
  const Case cases[] = {
      {false, 50, 250, 3, 0, 0, 137, 0, -1, 0},
      {false, 50, 250, 3, 2, 30, 137, 0, -1, 30},    // fits again: no scrolling
      {false, 50, 250, 20, 0, 0, 56.5, 2, 60, 0},   // range 2 x 23.5 + 13
      {false, 50, 250, 20, 2, 100, -3.5, 2, 60, 60},  // offset clamped to the range
      {false, 50, 250, 20, 2, 20, 36.5, 2, 60, 20},
      {false, 250, 50, 3, 0, 0, 163, 0, -1, 0},      // y grows upward
      {false, 250, 50, 20, 0, 0, 243.5, 2, 60, 0},
      {true, 50, 250, 2, 0, 0, 293.5, 0, -1, 0},     // centred along x
  };
  for (const Case& c : cases) {
    ScaleObject s{};
    const double plot[4] = {100, 500, c.y0, c.y1};
    std::memcpy(s.plotRect, plot, sizeof plot);
    const int axis = c.vertical ? 0 : 1;
    s.axisState[axis] = c.state;
    (c.vertical ? s.xOffset : s.yOffset) = c.offset;
    s.upperLimit[axis] = -1;
    double cursor = 0;
    LayoutControlPanel(c.vertical, &s, 13, c.rows, &cursor);
    const std::string what = std::to_string(c.rows) + " rows, y0 " + std::to_string(c.y0);
    EXPECT_DOUBLE_EQ(cursor, c.cursor) << what;
    EXPECT_EQ(s.axisState[axis], c.stateAfter) << what;
    EXPECT_DOUBLE_EQ(s.upperLimit[axis], c.range) << what;
    EXPECT_DOUBLE_EQ(c.vertical ? s.xOffset : s.yOffset, c.offsetAfter) << what;
  }
}

// A redraw resets the limits before the draw handler runs: an overflowing
// panel that gets no data has its scroll state and extent back afterwards,
// a subplot that got data or limits, or had a plotted scale, does not.
TEST(ControlPanel, ScrollStateOutlivesTheRedrawReset) {
  enum class Handler { kPanelOnly, kData, kLimits };
  struct Case {
    const char* what;
    bool vertical;
    int32_t rows;
    bool plotted;  // the last drawing had a plotted scale
    Handler handler;
    bool kept;
  };
  const Case cases[] = {
      {"overflowing panel", false, 20, false, Handler::kPanelOnly, true},
      {"vertical overflowing panel", true, 40, false, Handler::kPanelOnly, true},
      {"fitting panel", false, 3, false, Handler::kPanelOnly, false},
      {"data drawn now", false, 20, false, Handler::kData, false},
      {"limits given now", false, 20, false, Handler::kLimits, false},
      {"plotted scale", false, 20, true, Handler::kPanelOnly, false},
  };
  for (const Case& c : cases) {
    ScaleObject s{};
    ResetSubplotScale(&s, 1);
    const double plot[4] = {100, 500, 50, 250};
    std::memcpy(s.plotRect, plot, sizeof plot);
    ResetScaleLimits(&s, 1);  // the first drawing, then its layout
    double cursor = 0;
    LayoutControlPanel(c.vertical, &s, 13, c.rows, &cursor);
    const int axis = c.vertical ? 0 : 1;
    const int32_t state = s.axisState[axis];
    const double extent = s.upperLimit[axis];
    s.mappingValid = c.plotted ? 1 : 0;

    const PanelScrollState kept = KeepPanelScroll(s);
    ResetScaleLimits(&s, 1);
    const double x[2] = {0, 1}, y[2] = {0, 2};
    if (c.handler == Handler::kData) ExtendAutoScaleLimits(&s, x, y, nullptr, 2);
    if (c.handler == Handler::kLimits) SetScaleLimits(&s, 0, 1, 0, 2, 0, 0);
    const double upper = s.upperLimit[axis];
    PutBackPanelScroll(&s, kept);
    if (c.kept) {
      EXPECT_EQ(s.axisState[axis], state) << c.what;
      EXPECT_DOUBLE_EQ(s.upperLimit[axis], extent) << c.what;
    } else {
      EXPECT_DOUBLE_EQ(s.upperLimit[axis], upper) << c.what;
    }
  }
}

class PanelRender : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUpTestScale(s);
    s->mappingValid = 0;  // controls only: no plotted scale
    s->axisState[1] = 0;
    s->yOffset = 0;
    list.Header(0);
  }
  bool Render(uint8_t drawNothing = 0, int32_t focused = -1, int32_t start = -1, int32_t end = -1) {
    dev.Clear();
    int32_t cursor = 0;
    return RenderDisplayList({.cells = list.data(),
                              .end = list.fill(),
                              .scratch = list.scratch(),
                              .capacity = list.scratchCells(),
                              .scale = s,
                              .cursor = &cursor,
                              .focus = {focused >= 0 ? 0 : -1, focused, start, end},
                              .drawNothing = drawNothing != 0},
                             {dev.callbacks(), dev.device()});
  }
  // Adds an element and returns its position.
  int32_t Add(int32_t kind, const Cells& cells, double id = 1) {
    const int32_t at = list.fill();
    list.Add(kind, nullptr, cells, id);
    return at;
  }
  Cells At(int32_t element, int32_t cell, int32_t n) const {
    return Cells(list.cells.begin() + element + cell, list.cells.begin() + element + cell + n);
  }
  int Count(const std::string& prefix) const { return CountLines(dev, prefix); }

  SubplotRecord rec{};
  ScaleObject* s = &rec.scale;
  TestList list;
  RecordingDevice dev;
};

// lh = 13 and g = 4.4 from the recorded "M" (height 11).
TEST_F(PanelRender, SlidersShareRowsAndWriteTheirTracks) {
  const int32_t a = Add(kSliderElement, SliderCells(0, {5}, "a"));
  const int32_t b = Add(kSliderElement, SliderCells(2, {5}, "b"));
  const int32_t c = Add(kLogSliderElement, SliderCells(-1, {10}, "c", 1, 100));
  Render();
  // Four columns of 100 pixels; two rows centred on 150: 143.5 and 156.5.
  EXPECT_EQ(At(a, 7, 4), (Cells{200, 300, 143.5 - 4.4, 143.5 + 4.4}));
  EXPECT_EQ(At(b, 7, 4), (Cells{400, 500, 143.5 - 4.4, 143.5 + 4.4}));
  EXPECT_EQ(At(c, 7, 4), (Cells{200, 500, 156.5 - 4.4, 156.5 + 4.4}));
  // The labels: column 0, column 2, column 0.
  EXPECT_EQ(Count("drawText 100 143.5 \"a\" 1"), 1);
  EXPECT_EQ(Count("drawText 300 143.5 \"b\" 1"), 1);
  EXPECT_EQ(Count("drawText 100 156.5 \"c\" 1"), 1);
  // A logarithmic thumb at 10 of 1 .. 100 lies half way: p = 349.5.
  EXPECT_EQ(Count("rgbImage 348.5 151.1 4 1 1 11 r=faffff96 g=fa000096 b=fa000096"), 1);
}

// In a vertical panel the sliders stand side by side from the bottom up;
// the other controls are neither counted nor drawn.
TEST_F(PanelRender, VerticalSlidersSideBySide) {
  Add(kVertControlsElement, {1}, -1);
  const int32_t a = Add(kSliderElement, SliderCells(-1, {5}, "a"));
  const int32_t b = Add(kSliderElement, SliderCells(-1, {5}, "b"));
  const int32_t p = Add(kPushButtonElement, ButtonCells(0, "row\tgo"));
  Render();
  // Two columns of -100 pixels from y1 = 250; rows centred on x = 300.
  EXPECT_EQ(At(a, 7, 4), (Cells{150, 50, 293.5 - 4.4, 293.5 + 4.4}));
  EXPECT_EQ(At(b, 7, 4), (Cells{150, 50, 306.5 - 4.4, 306.5 + 4.4}));
  EXPECT_EQ(At(p, 5, 3), (Cells{0, 0, 0}));
  EXPECT_EQ(Count("drawText 293.5 250 \"a\" 8"), 1);
  EXPECT_EQ(Count("drawText 306.5 250 \"b\" 8"), 1);
  EXPECT_EQ(Count("drawText"), 2);
  // The thumb at 5 lies half way up the track, drawn across it.
  EXPECT_EQ(Count("rgbImage 288.1 98.5 1 4 11 1"), 1);
}

// What is not drawn is not laid out either, so it cannot be clicked: a
// slider without slot 2, a text field whose text lacks its zero bytes.
TEST_F(PanelRender, UndrawableControlsKeepTheirCellsZero) {
  const int32_t a = Add(kSliderElement, SliderCells(-1, {5}, "a"));
  Cells broken = FieldCells(0, "v", "1");
  const Cells letters = Packed("abcdefgh");
  for (size_t i = 8; i < broken.size(); ++i) broken[i] = letters[0];  // no zero byte left
  const int32_t f = Add(kTextFieldElement, broken);
  dev.SetSlot(kSlotPolyline, false);
  Render();
  EXPECT_EQ(At(a, 7, 4), (Cells{0, 0, 0, 0}));
  EXPECT_EQ(At(f, 4, 4), (Cells{0, 0, 0, 0}));
  EXPECT_EQ(Count("drawText"), 0);
}

// A slider dragged since a press saved its range 0 .. 20 keeps that range
// while its own range (0 .. 10 here) follows the value; any other slider,
// or any slider when no drag marks the scale, draws its own range.
TEST_F(PanelRender, DraggedSliderDrawsTheRangeSavedAtThePress) {
  struct Case {
    const char* what;
    bool dragged;
    int32_t id, number;
    const char* thumb;  // the thumb's coloured rows from p - 1
  };
  const Case cases[] = {
      {"dragged", true, 1, 1, "rgbImage 348.5 144.6 4 1 1 11"},
      {"no drag", false, 1, 1, "rgbImage 398.5 144.6 4 1 1 11"},
      {"another id dragged", true, 2, 1, "rgbImage 398.5 144.6 4 1 1 11"},
      {"another slider of the same call dragged", true, 1, 2, "rgbImage 398.5 144.6 4 1 1 11"},
  };
  const int32_t a = Add(kSliderElement, SliderCells(-1, {5}, "a"));
  for (const Case& c : cases) {
    SetActiveControl(s, {.id = c.id, .number = c.number, .low = 0, .high = 20});
    SetScaleFrozen(s, c.dragged ? 1 : 0);
    Render();
    EXPECT_EQ(At(a, 7, 2), (Cells{300, 500})) << c.what;
    EXPECT_EQ(Count(c.thumb), 1) << c.what;
  }
}

TEST_F(PanelRender, ThumbsOutsideTheRangeAreNotDrawn) {
  dev.SetSlot(kSlotRgbImage, false);
  Add(kSliderElement, SliderCells(-1, {5, 11, -1}, "s"));
  Render();
  // The track as two rectangles (white, then the style) and one thumb, in
  // two columns of 200 pixels.
  EXPECT_EQ(Count("polyline 5"), 3);
  EXPECT_EQ(Count("polyline 5 (399.5,"), 1);
}

TEST_F(PanelRender, LayoutOnlyWritesSliderCellsAndDrawsNothing) {
  const int32_t a = Add(kSliderElement, SliderCells(-1, {5}, "a"));
  Add(kPushButtonElement, ButtonCells(0, "row\tgo"));
  Render(1);
  EXPECT_EQ(At(a, 7, 4), (Cells{300, 500, 143.5 - 4.4, 143.5 + 4.4}));
  for (const std::string& l : dev.lines()) EXPECT_EQ(l.rfind("measureText", 0), 0u) << l;
}

TEST_F(PanelRender, TabStopsFromMeasuredFields) {
  const int32_t t = Add(kTabsElement, TabCells(2, "abc\t\bx\t"), -1);
  const int32_t a = Add(kSliderElement, SliderCells(0, {5}, "a"));
  Render();
  // width(abc) = 18; width(x) + 3 g = 6 + 13.2.
  EXPECT_EQ(At(t, 5, 2), (Cells{18, 18 + 6 + 3 * 4.4}));
  EXPECT_EQ(At(a, 7, 2), (Cells{118, 100 + 37.2}));
  // Without a measure slot each field is 10 pixels a byte.
  dev.SetSlot(kSlotMeasureText, false);
  Render();
  EXPECT_EQ(At(t, 5, 2), (Cells{30, 50}));
}

TEST_F(PanelRender, ButtonsMenusAndFieldsWriteTheirBoxes) {
  const int32_t b = Add(kCheckBoxElement, ButtonCells(5, "row\tx\ty\tz"));
  const int32_t m = Add(kPopupMenuElement, MenuCells(2, -1, "Mode", {"a", "bbb"}));
  const int32_t f = Add(kTextFieldElement, FieldCells(0, "v", "12"));
  Render();
  // Three rows centred on 150; four columns of 100 pixels.
  EXPECT_EQ(At(b, 5, 3), (Cells{4, 137 - 4.4, 137 + 4.4}));
  EXPECT_EQ(At(m, 9, 4), (Cells{200, 200 + 8.8 + 18, 150 - 5.5, 150 + 5.5}));
  EXPECT_EQ(At(f, 4, 4), (Cells{200, 300, 163 - 0.4 * 13, 163 + 0.4 * 13}));
  // Value 5 checks boxes 1 and 3: two diagonals each.
  EXPECT_EQ(Count("polyline 2"), 4);
  EXPECT_EQ(Count("polyline 2 (200,"), 2);
  EXPECT_EQ(Count("polyline 2 (400,"), 2);
  // The closed menu shows its selected item; the field its value on the right.
  EXPECT_EQ(Count("drawText 204.4 150 \"bbb\" 1"), 1);
  EXPECT_EQ(Count("drawText 300 163 \"12\" 2"), 1);
}

// One line of `button` per check box or radio button: a text without a tab
// is one control in column 1, its box or circle drawn with its state and its
// text after it; a push button's text without a tab stays a row label.
TEST_F(PanelRender, CheckBoxesAndRadioButtonsOfOneLineDrawTheirBoxes) {
  const int32_t on = Add(kCheckBoxElement, ButtonCells(1, "grid"));
  Add(kCheckBoxElement, ButtonCells(0, "legend"));
  Add(kRadioButtonElement, ButtonCells(1, "log"));
  Add(kPushButtonElement, ButtonCells(0, "note"));
  Render();
  // Two columns of 200 pixels: the controls start at 300.
  EXPECT_EQ(At(on, 5, 3), (Cells{2, 130.5 - 4.4, 130.5 + 4.4}));
  EXPECT_EQ(Count("polyline 5 (300,"), 4);   // two squares, white then outlined
  EXPECT_EQ(Count("polyline 2 (300,"), 2);   // the checked one's diagonals
  EXPECT_EQ(Count("ellipse 304.4 156.5 4.4 4.4"), 2);
  EXPECT_EQ(Count("ellipse 304.4 156.5 2.4 2.4"), 1);  // chosen: the dot
  EXPECT_EQ(Count("drawText 313.2 130.5 \"grid\" 1"), 1);
  EXPECT_EQ(Count("drawText 313.2 156.5 \"log\" 1"), 1);
  EXPECT_EQ(Count("drawText 100 169.5 \"note\" 1"), 1);
}

TEST_F(PanelRender, OpenMenuIsDrawnLast) {
  Add(kPopupMenuElement, MenuCells(1, 2, "m", {"one", "two"}));
  Add(kPushButtonElement, ButtonCells(0, "row\tgo"));
  Render();
  std::vector<std::string> texts;
  for (const std::string& l : dev.lines())
    if (l.rfind("drawText", 0) == 0) texts.push_back(l);
  ASSERT_GE(texts.size(), 3u);
  // The button row comes first; the items follow, the highlighted one in white.
  EXPECT_NE(texts[0].find("\"row\""), std::string::npos);
  EXPECT_NE(texts[texts.size() - 2].find("\"one\" 1 none"), std::string::npos);
  EXPECT_NE(texts.back().find("\"two\" 1 rgb(255,255,255)"), std::string::npos);
}

TEST_F(PanelRender, FocusedFieldShowsItsSelection) {
  const int32_t f = Add(kTextFieldElement, FieldCells(0, "v", "123"));
  Render(0, f, 1, 40);  // the end is clamped to the value's 3 bytes
  // The selection runs from right - width("23") to right - width("").
  bool found = false;
  for (const std::string& l : dev.lines())
    found = found || (l.rfind("polyline 5 (488,", 0) == 0 && l.find("fc=ff00ffff") != std::string::npos);
  EXPECT_TRUE(found) << dev.Log();
  EXPECT_EQ(Count("drawText 100 150 \"v\" 1"), 1);
  Render(0, f, 2, 2);  // a caret
  EXPECT_EQ(Count("polyline 2 (494,"), 1);
}

TEST_F(PanelRender, OverflowingPanelScrollsWithMarks) {
  for (int i = 0; i < 20; ++i) Add(kSliderElement, SliderCells(-1, {5}, "s"));
  Render();
  EXPECT_EQ(s->axisState[1], 2);
  EXPECT_DOUBLE_EQ(s->upperLimit[1], 2 * std::fabs(50 - (200 - 19 * 13) / 2.0 - 50) + 13);
  // At the top: only the mark below the panel.
  EXPECT_EQ(Count("drawText 500 250 \"...\" 6"), 1);
  EXPECT_EQ(Count("drawText 500 35 \"...\" 2"), 0);
  s->yOffset = 10;
  Render();
  EXPECT_EQ(Count("drawText 500 35 \"...\" 2"), 1);
  EXPECT_EQ(Count("drawText 500 250 \"...\" 6"), 1);
}

TEST(ControlPanel, BevelBoxInGreyRuns) {
  RecordingDevice dev;
  StyleRecord style;
  InitStyleRecord(&style);
  DrawBevelBox(20, 10, 5, 9, &style, true, nullptr, dev.callbacks(), dev.device());
  ASSERT_EQ(dev.lines().size(), 3u);
  EXPECT_EQ(dev.lines()[0], "rgbImage 10 5 11 1 1 1 r=7f7f7f7f7f7f7f7f7f7f7f g=- b=-");
  EXPECT_EQ(dev.lines()[1], "rgbImage 10 6 12 1 1 3 r=7fc8c8c8c8c8c8c8c8c8c8fa g=- b=-");
  EXPECT_EQ(dev.lines()[2], "rgbImage 11 9 11 1 1 1 r=fafafafafafafafafafafa g=- b=-");
  dev.Clear();
  DrawBevelBox(10, 11, 5, 9, &style, false, nullptr, dev.callbacks(), dev.device());
  EXPECT_TRUE(dev.lines().empty());  // two pixels wide: nothing
  dev.SetSlot(kSlotRgbImage, false);
  DrawBevelBox(10, 20, 5, 9, &style, false, nullptr, dev.callbacks(), dev.device());
  EXPECT_EQ(dev.lines().size(), 2u);
}

TEST(ControlPanel, ColormapLookup) {
  // Four entries: red, green, blue components.
  const double map[12] = {0, 0.25, 0.5, 1, 1, 0.5, 0.25, 0, 0.1, 0.2, 0.3, 0.4};
  struct Case {
    const double* map;
    int32_t k;
    double v;
    unsigned char rgba[4];
  };
  const Case cases[] = {
      {map, 4, 0.5, {127, 63, 76, 255}},   // entry 2
      {map, 4, 1, {255, 0, 102, 255}},     // entry 3
      {map, 4, -1, {0, 255, 25, 255}},     // entry 0
      {map, 4, 0.26, {63, 127, 51, 255}},  // entry 1
      {nullptr, 0, 0.5, {127, 127, 127, 255}},
      {nullptr, 0, -2, {0, 0, 0, 255}},
      {nullptr, 0, 1, {255, 255, 255, 255}},
  };
  for (const Case& c : cases) {
    unsigned char out[4] = {1, 1, 1, 1};
    ColormapLookup(c.map, c.k, c.v, out);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], c.rgba[i]) << "k " << c.k << " v " << c.v << " " << i;
  }
}

// A device without a typesetter: the size is found, nothing is drawn.
TEST(ControlPanel, MathTextDrawsNothingWithoutATypesetter) {
  RecordingDevice dev;
  double scratch[16];
  DrawMathText(10, 10, 1, "<mi>x</mi>", 10, 0, nullptr, 0, scratch, sizeof scratch,
               dev.callbacks(), dev.device());
  ASSERT_EQ(dev.lines().size(), 1u);
  EXPECT_EQ(dev.lines()[0].rfind("measureText \"M\"", 0), 0u);
  dev.Clear();
  DrawMathText(10, 10, 1, "<mi>x</mi>", 10, 12, nullptr, 0, scratch, sizeof scratch,
               dev.callbacks(), dev.device());
  EXPECT_TRUE(dev.lines().empty());
}

}  // namespace
}  // namespace kvx
