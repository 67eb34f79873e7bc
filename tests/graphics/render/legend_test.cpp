#include "graphics/render/legend.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "graphics/render/typeset_callbacks.h"
#include "render_test_support.h"

namespace kvx {
namespace {

// A legend element as the `legend` command writes it: n, text length, four
// zero box cells, n full style blocks, the text.
struct LegendElement {
  LegendElement(const std::vector<StyleRecord>& styles, const std::string& text) {
    list.Add(kLegendElement, nullptr, {});  // placeholder, rewritten below
    list.w.fill = 0;
    ElementCursor c;
    const int64_t rest = 6 + 8 * static_cast<int64_t>(styles.size()) + (text.size() + 7) / 8;
    EXPECT_EQ(BeginElement(&list.w, kLegendElement, -1, -1, rest, &c), 0);
    PutNumber(&c, static_cast<double>(styles.size()));
    PutNumber(&c, static_cast<double>(text.size()));
    for (int k = 0; k < 4; ++k) PutNumber(&c, 0);
    for (const StyleRecord& s : styles) PutStyle(&c, &s, false);
    PutText(&c, text.data(), static_cast<int64_t>(text.size()));
    EXPECT_EQ(FinishElement(&list.w, &c), 0);
    n = static_cast<int32_t>(styles.size());
    length = static_cast<int32_t>(text.size());
  }
  double* box() { return list.data() + 6; }
  const double* styles() { return list.data() + 10; }
  const char* text() { return reinterpret_cast<const char*>(list.data() + 10 + 8 * n); }

  TestList list;
  int32_t n = 0, length = 0;
};

class LegendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUpTestScale(s);
    InitStyleRecord(&style);
  }
  void Draw(LegendElement& e, bool frame = true) {
    dev.Clear();
    double* b = e.box();
    DrawLegend(s, e.n, e.length, e.text(), e.styles(), frame, &style, &b[0], &b[1], &b[2], &b[3],
               dev.callbacks(), dev.device());
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const std::string& l : dev.lines())
      if (l.rfind("drawText", 0) == 0) out.push_back(l.substr(0, l.find(" none")));
    return out;
  }

  SubplotRecord rec{};
  ScaleObject* s = &rec.scale;
  StyleRecord style;
  RecordingDevice dev;
};

StyleRecord Plain() { return LineStyle(kLineNone, 0); }

// Two entries of 3 characters: 18 x 11 px each, symbol 5.5, units 8: the
// box is 35.5 x 30 and lies 8 px inside its corner.
TEST_F(LegendTest, DockedInEachCorner) {
  struct Case {
    const char* name;
    uint32_t corner;
    bool yUp;
    double box[4];
    const char* firstText;
  };
  const Case cases[] = {
      {"top right", kOptionLegendTopRight, false, {474.25, 73, 17.75, 15}, "drawText 470 67.5 \"sin\" 1"},
      {"top left", kOptionLegendTopLeft, false, {125.75, 73, 17.75, 15}, "drawText 121.5 67.5 \"sin\" 1"},
      {"bottom right", kOptionLegendBottomRight, false, {474.25, 227, 17.75, 15}, "drawText 470 221.5 \"sin\" 1"},
      {"bottom left", kOptionLegendBottomLeft, false, {125.75, 227, 17.75, 15}, "drawText 121.5 221.5 \"sin\" 1"},
      // y pointing up: plot y0 = 250 is the top edge; the first row is the topmost.
      {"y up, top right", kOptionLegendTopRight, true, {474.25, 227, 17.75, 15}, "drawText 470 232.5 \"sin\" 1"},
      {"y up, bottom left", kOptionLegendBottomLeft, true, {125.75, 73, 17.75, 15}, "drawText 121.5 78.5 \"sin\" 1"},
  };
  for (const Case& c : cases) {
    SetUp();
    if (c.yUp) {
      s->plotRect[2] = 250;
      s->plotRect[3] = 50;
    }
    SetFigureOptions(s, c.corner, kOptionLegendCorner);
    LegendElement e({Plain(), Plain()}, "sin\ncos");
    Draw(e);
    EXPECT_EQ(std::vector<double>(e.box(), e.box() + 4), std::vector<double>(c.box, c.box + 4))
        << c.name;
    const std::vector<std::string> t = Texts();
    ASSERT_EQ(t.size(), 2u) << c.name;
    EXPECT_EQ(t[0], c.firstText) << c.name;
    // The second row one line height further down on the screen.
    const double dy = c.yUp ? -11 : 11;
    double x, y, x2, y2;
    ASSERT_EQ(std::sscanf(t[0].c_str(), "drawText %lf %lf", &x, &y), 2);
    ASSERT_EQ(std::sscanf(t[1].c_str(), "drawText %lf %lf", &x2, &y2), 2);
    EXPECT_EQ(x2, x) << c.name;
    EXPECT_EQ(y2, y + dy) << c.name;
    EXPECT_NE(t[1].find("\"cos\""), std::string::npos);
  }
}

TEST_F(LegendTest, BoxSymbolsAndTexts) {
  StyleRecord line = LineStyle('_', 'o');
  StyleRecord fill = LineStyle(kLineNone, 0, StyleFlags::Fill);
  fill.fillColor = 0xFF00FF00;
  LegendElement e({line, fill, Plain()}, "a\nbb\nccc\n");
  Draw(e);
  const std::vector<std::string> l = Shapes(dev);
  // Box 35.5 x 41 (three rows); the symbols' centre x 463.25, rows 11 apart.
  ASSERT_GE(l.size(), 5u);
  EXPECT_EQ(l[0], "measureText \"a\" -> 6 11 -2 3.2");
  const std::vector<std::string> drawn(l.begin() + 4, l.end());
  const std::vector<std::string> want = {
      "polyline 5 (456.5,58) (456.5,99) (492,99) (492,58) (456.5,58)",
      "polyline 2 (460.5,67.5) (466,67.5)",
      "polyline 1 (463.25,67.5)",  // the marker's own (empty) line
      "ellipse 463.25 67.5 4 4",
      "drawText 470 67.5 \"a\" 1 none",
      "polyline 4 (460.5,75.75) (460.5,81.25) (466,81.25) (466,75.75)",
      "drawText 470 78.5 \"bb\" 1 none",
      "drawText 470 89.5 \"ccc\" 1 none"};
  EXPECT_EQ(drawn, want);
  // The symbols keep their entries' styles; the square has neither line nor marker.
  EXPECT_NE(dev.lines()[9].find("ls=0 mk=0 f=4 c=ff000000 fc=ff00ff00"), std::string::npos);
  // The box uses the legend style.
  EXPECT_NE(dev.lines()[4].find("ls=_ mk=0 f=1"), std::string::npos);
}

TEST_F(LegendTest, MovedLegendShadesItsDockedPlace) {
  style.color = 0xFF0000FF;      // red outline
  style.fillColor = 0xFFFFFFFF;  // white fill
  s->legendPosition[0] = 200;
  s->legendPosition[1] = 100;
  LegendElement e({Plain()}, "sin");
  Draw(e);
  const std::vector<std::string> l = Shapes(dev);
  ASSERT_GE(l.size(), 5u);
  // Box 35.5 x 19 docked at top right; moved to its top-left corner (200, 100).
  EXPECT_EQ(l[2], "polyline 5 (456.5,58) (456.5,77) (492,77) (492,58) (456.5,58)");
  EXPECT_NE(dev.lines()[2].find("ls=0 mk=0 f=4 c=ff000000 fc=ffbfbfff"), std::string::npos);
  EXPECT_EQ(l[3], "polyline 5 (200,100) (200,119) (235.5,119) (235.5,100) (200,100)");
  EXPECT_EQ(l[4], "drawText 213.5 109.5 \"sin\" 1 none");
  // The element keeps the docked box, where the hit test looks.
  EXPECT_EQ(std::vector<double>(e.box(), e.box() + 4), (std::vector<double>{474.25, 67.5, 17.75, 9.5}));
  EXPECT_TRUE(PointInLegendBox(e.box()[0], e.box()[1], e.box()[2], e.box()[3], 470, 60));
  EXPECT_FALSE(PointInLegendBox(e.box()[0], e.box()[1], e.box()[2], e.box()[3], 210, 110));
  // On a device whose y points up the box's top edge goes to the position.
  s->plotRect[2] = 250;
  s->plotRect[3] = 50;
  Draw(e);
  EXPECT_EQ(Shapes(dev)[3], "polyline 5 (200,81) (200,100) (235.5,100) (235.5,81) (200,81)");
}

TEST_F(LegendTest, ALegendThatDoesNotFitDrawsNothing) {
  struct Case {
    const char* name;
    double x1, y1;
    int rows;
    bool measure;
  };
  const Case cases[] = {
      {"too wide", 135, 250, 1, true},   // 35.5 > 35 - 16
      {"too high", 500, 90, 2, true},    // 30 > 40 - 16
      {"too high, estimated", 500, 120, 2, false},  // rows of 30 px: 68 > 70 - 16
  };
  for (const Case& c : cases) {
    SetUp();
    s->plotRect[1] = c.x1;
    s->plotRect[3] = c.y1;
    dev.SetSlot(kSlotMeasureText, c.measure);
    LegendElement e(std::vector<StyleRecord>(c.rows, Plain()), c.rows == 1 ? "sin" : "sin\ncos");
    Draw(e);
    EXPECT_EQ(std::vector<double>(e.box(), e.box() + 4), std::vector<double>(4, 0.0)) << c.name;
    for (const std::string& l : dev.lines()) EXPECT_EQ(l.rfind("measureText", 0), 0u) << c.name;
  }
  // Without the frame flag the margins are 2 px and the insets 1 px: it fits.
  SetUp();
  dev.SetSlot(kSlotMeasureText, true);
  s->plotRect[1] = 140;  // 35.5 > 40 - 16, but not > 40 - 2
  LegendElement e({Plain()}, "sin");
  Draw(e);
  EXPECT_EQ(e.box()[0], 0);
  Draw(e, false);
  EXPECT_EQ(std::vector<double>(e.box(), e.box() + 4), (std::vector<double>{121.25, 60.5, 17.75, 9.5}));
}

TEST_F(LegendTest, FallbacksWithoutMeasureOrTextSlot) {
  dev.SetSlot(kSlotMeasureText, false);
  LegendElement e({Plain(), Plain()}, "ab\nc");
  Draw(e);
  // text_w = 2 x 8, sym 8, rows 30 px (the top margin): box 36 x 68.
  EXPECT_EQ(std::vector<double>(e.box(), e.box() + 4), (std::vector<double>{474, 92, 18, 34}));
  EXPECT_EQ(Texts(), (std::vector<std::string>{"drawText 472 77 \"ab\" 1", "drawText 472 107 \"c\" 1"}));
  dev.SetSlot(kSlotDrawText, false);
  Draw(e);
  EXPECT_TRUE(Texts().empty());
  EXPECT_EQ(dev.lines().size(), 1u);  // the box
}

// A typesetter with fixed boxes for a few TeX entries (ascent, descent,
// width) that fails the others; it records where each box is drawn, in
// device pixels: "typeset TEXT left right top bottom".
struct FakeBox {
  const char* text;
  double ascent, descent, width;
};
const FakeBox kFakeBoxes[] = {
    {"$\\frac{a}{b}$", 14, -10, 40},  // much taller than a line of 11 px
    {"$x_1^2$", 9, -3, 20},           // a little taller
    {"$wide$", 6, -2, 120},           // lower than a line, wider than its source
};

int FakeTypeset(const MathTypesetRequest* r) {
  const std::string text(r->text, static_cast<size_t>(r->length));
  for (const FakeBox& b : kFakeBoxes) {
    if (text != b.text) continue;
    if (r->box != nullptr) {
      r->box->ascent = b.ascent;
      r->box->descent = b.descent;
      r->box->width = b.width;
      return 0;
    }
    const bool up = r->context->device->yAxisUp != 0;
    const double top = up ? r->y + b.ascent : -(r->y + b.ascent);
    const double bottom = up ? r->y + b.descent : -(r->y + b.descent);
    char line[160];
    std::snprintf(line, sizeof line, "typeset %s %g %g %g %g", b.text, r->x, r->x + b.width, top,
                  bottom);
    static_cast<RecordingDevice*>(r->context->deviceArg)->Record(line);
    return 0;
  }
  return 3;
}

// Entries typeset taller or wider than a line of text: every row holds its
// entry, the rows follow each other without overlapping, and the box the
// hit test reads holds them all; the symbols sit at the rows' middles.
TEST_F(LegendTest, TypesetEntriesTakeTheirBoxesSize) {
  struct Case {
    const char* name;
    uint32_t corner;
    bool yUp;
  };
  const Case cases[] = {
      {"top right", kOptionLegendTopRight, false},
      {"bottom left", kOptionLegendBottomLeft, false},
      {"y up, top right", kOptionLegendTopRight, true},
      {"y up, bottom right", kOptionLegendBottomRight, true},
  };
  const std::string text = "sin\n$\\frac{a}{b}$\n$x_1^2$\n$wide$\n$fail$\ncos";
  const int entries = 6;
  for (const Case& c : cases) {
    SetUp();
    dev.mutable_callbacks()->typeset = FakeTypeset;
    dev.mutable_callbacks()->yAxisUp = c.yUp;
    if (c.yUp) {
      s->plotRect[2] = 250;
      s->plotRect[3] = 50;
    }
    SetFigureOptions(s, c.corner, kOptionLegendCorner);
    LegendElement e(std::vector<StyleRecord>(entries, LineStyle('_', 0)), text);
    Draw(e);
    const double* b = e.box();
    ASSERT_GT(b[2], 0) << c.name;
    // Each entry's extent: left, right, lower and upper y.
    std::vector<std::vector<double>> rows;
    std::vector<double> symbols;
    for (const std::string& l : dev.lines()) {
      double x0, x1, y0, y1;
      char quoted[64];
      if (std::sscanf(l.c_str(), "polyline 2 (%lf,%lf) (%lf,%lf)", &x0, &y0, &x1, &y1) == 4) {
        symbols.push_back(y0);
      } else if (std::sscanf(l.c_str(), "drawText %lf %lf \"%63[^\"]\"", &x0, &y0, quoted) == 3) {
        const double w = 6.0 * static_cast<double>(std::string(quoted).size());
        rows.push_back({x0, x0 + w, y0 - 5.5, y0 + 5.5});
      } else if (l.rfind("typeset ", 0) == 0) {
        const size_t at = l.find("$ ", 9);
        ASSERT_NE(at, std::string::npos) << l;
        ASSERT_EQ(std::sscanf(l.c_str() + at + 2, "%lf %lf %lf %lf", &x0, &x1, &y0, &y1), 4) << l;
        rows.push_back({x0, x1, std::min(y0, y1), std::max(y0, y1)});
      }
    }
    ASSERT_EQ(rows.size(), static_cast<size_t>(entries)) << c.name << "\n" << dev.Log();
    ASSERT_EQ(symbols.size(), static_cast<size_t>(entries)) << c.name;
    for (int i = 0; i < entries; ++i) {
      const std::vector<double>& r = rows[static_cast<size_t>(i)];
      // The first row is the topmost on the screen.
      if (i > 0) {
        const std::vector<double>& before = rows[static_cast<size_t>(i) - 1];
        EXPECT_LE(c.yUp ? r[3] : before[3], c.yUp ? before[2] : r[2])
            << c.name << ": rows " << i - 1 << " and " << i << " overlap";
      }
      for (double x : {r[0], r[1]})
        for (double y : {r[2], r[3]})
          EXPECT_TRUE(PointInLegendBox(b[0], b[1], b[2], b[3], x, y))
              << c.name << ": entry " << i << " leaves the box at " << x << ", " << y;
      EXPECT_DOUBLE_EQ(symbols[static_cast<size_t>(i)], (r[2] + r[3]) / 2) << c.name << ": " << i;
    }
  }
}

}  // namespace
}  // namespace kvx
