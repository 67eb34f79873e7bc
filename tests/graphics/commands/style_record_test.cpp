/*
 * Checks how style text, colour names and stored cells turn into StyleRecord values. Expected
 * records are built by editing the defaults through With, so a table row names only the fields
 * that should differ. Results are compared as text through Show, which makes a mismatch readable,
 * and in some tests also byte by byte through Same. The element tests go the other way as well: a
 * record is stored into an array of doubles, then inspected as raw bytes or loaded back.
 */
#include "graphics/commands/style_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tests/graphics/commands/style_test_support.h"

namespace kvx {
namespace style_record_test {
namespace {

// Colour words carry alpha in the top byte and red in the lowest, so opaque red is 0xFF0000FF and
// opaque blue is 0xFFFF0000.
constexpr uint32_t kRed = 0xFF0000FFu;
constexpr uint32_t kBlue = 0xFFFF0000u;

StyleRecord Defaults() {
  StyleRecord r;
  InitStyleRecord(&r);
  return r;
}

// The defaults changed by f.

bool Same(const StyleRecord& a, const StyleRecord& b) { return std::memcmp(&a, &b, sizeof a) == 0; }


TEST(StyleRecord, Defaults) {
  StyleRecord r;
  // Filling the record with 0xA5 first exposes a field that InitStyleRecord fails to set; fresh
  // stack memory might happen to hold zeros.
  std::memset(&r, 0xA5, sizeof r);
  InitStyleRecord(&r);
  EXPECT_EQ(Show(r), "w=0 s=0 ls=95 mk=0 f=1 c=ff000000 fc=ff000000 me=ff000000 mf=ffffffff");
  // Show does not print reserved, so it needs its own check.
  EXPECT_EQ(r.reserved, 0);
}

// The item index wraps around: 'r-o' holds two items, so index 2 picks item 0 again. A second
// colour starts a new item even without a comma, which is why 'r,b' and 'rb' give the same item 1.
// With a marker the colour goes to the marker edge and leaves the line colour alone, and an
// upper-case colour letter adds Thick.
TEST(StyleString, ItemsApplyToWholeRecords) {
  struct Case {
    const char* text;
    int32_t index;
    StyleRecord want;
  };
  // Short hex colours double each digit: f80 becomes ff, 88, 00 and is stored as 0xFF0088FF. A
  // fourth digit or a fourth pair is alpha, so ff88 becomes ff, ff, 88, 88 and is stored as
  // 0x8888FFFF.
  const std::vector<Case> cases = {
      // 'r-o' over three curves: red dashed, default-coloured circles, red dashed.
      {"r-o", 0, With([](StyleRecord& r) { r.color = kRed; r.lineStyle = '-'; r.flags = 0; })},
      {"r-o", 1, With([](StyleRecord& r) { r.lineStyle = 0; r.marker = 'o'; })},
      {"r-o", 2, With([](StyleRecord& r) { r.color = kRed; r.lineStyle = '-'; r.flags = 0; })},
      {"k", 0, With([](StyleRecord& r) { r.flags = 0; })},
      {"R", 0, With([](StyleRecord& r) { r.color = kRed; r.flags = StyleFlags::Thick; })},
      {"bo", 0, With([](StyleRecord& r) { r.lineStyle = 0; r.marker = 'o'; r.markerEdgeColor = kBlue; r.flags = 0; })},
      {"ob", 0, With([](StyleRecord& r) { r.lineStyle = 0; r.marker = 'o'; r.markerEdgeColor = kBlue; r.flags = 0; })},
      {"r,b", 1, With([](StyleRecord& r) { r.color = kBlue; r.flags = 0; })},
      {"rb", 1, With([](StyleRecord& r) { r.color = kBlue; r.flags = 0; })},
      {"h(ff8000)", 0, With([](StyleRecord& r) { r.color = 0xFF0080FFu; r.flags = 0; })},
      {"h(f80)", 0, With([](StyleRecord& r) { r.color = 0xFF0088FFu; r.flags = 0; })},
      {"h(ff880080)", 0, With([](StyleRecord& r) { r.color = 0x800088FFu; r.flags = 0; })},
      {"h(ff88)", 0, With([](StyleRecord& r) { r.color = 0x8888FFFFu; r.flags = 0; })},
      {"H(00f):", 0, With([](StyleRecord& r) { r.color = 0xFFFF0000u; r.lineStyle = ':'; r.flags = StyleFlags::Thick; })},
      {"A", 0, With([](StyleRecord& r) { r.flags = StyleFlags::ArrowStart | StyleFlags::ArrowEnd; })},
      {"ga", 0, With([](StyleRecord& r) { r.color = 0xFF008000u; r.flags = StyleFlags::ArrowEnd; })},
      {"Ms", 0, With([](StyleRecord& r) { r.color = 0xFFFF00FFu; r.flags = StyleFlags::Stairs | StyleFlags::Thick; })},
      {"yt", 0, With([](StyleRecord& r) { r.color = r.markerEdgeColor = 0xFF00FFFFu; r.marker = 'o'; r.flags = StyleFlags::Stems; })},
      {"f", 0, With([](StyleRecord& r) { r.lineStyle = 0; r.flags = StyleFlags::Fill | StyleFlags::DefaultColors; })},
      {"rf", 0, With([](StyleRecord& r) { r.lineStyle = 0; r.color = r.fillColor = kRed; r.flags = StyleFlags::Fill; })},
      {" ", 0, With([](StyleRecord& r) { r.lineStyle = 0; })},
      {"<", 0, With([](StyleRecord& r) { r.lineStyle = 0; r.marker = 'd'; })},
      {"W.", 0, With([](StyleRecord& r) { r.lineStyle = 0; r.marker = '.'; r.markerEdgeColor = 0xFFFFFFFFu; r.flags = StyleFlags::Thick; })},
      {"rn", 0, With([](StyleRecord& r) { r.color = kRed; r.lineStyle = 'n'; r.flags = 0; })},
      {"Rn", 0, With([](StyleRecord& r) { r.color = kRed; r.lineStyle = '_'; r.flags = StyleFlags::Thick; })},
      {"c!", 0, With([](StyleRecord& r) { r.color = 0xFFFFFF00u; r.lineStyle = '!'; r.flags = 0; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " item " + std::to_string(c.index));
    // Left uninitialised on purpose of the check below: with no start record, ParseStyleItem has
    // to write the whole record itself.
    StyleRecord r;
    ASSERT_EQ(ParseStyleItem(c.text, static_cast<int32_t>(std::strlen(c.text)), c.index, nullptr, &r), 0);
    EXPECT_EQ(Show(r), Show(c.want));
    // The byte comparison also covers reserved, which the Show comparison cannot see.
    EXPECT_TRUE(Same(r, c.want));
  }
}

TEST(StyleString, ItemsOverAStartRecord) {
  // A colour-only item over a record with a marker and fill colours them too.
  StyleRecord start = With([](StyleRecord& r) { r.marker = '+'; r.flags |= StyleFlags::Fill; r.lineWidth = 7; });
  StyleRecord r;
  // The expected flags are Fill alone: naming a colour drops the default flag that With had put
  // into start. The line width and marker come through from start, and the marker face colour
  // keeps its default.
  ASSERT_EQ(ParseStyleItem("g", 1, 0, &start, &r), 0);
  EXPECT_EQ(Show(r), Show(With([](StyleRecord& w) {
              w.marker = '+';
              w.lineWidth = 7;
              w.flags = StyleFlags::Fill;
              w.color = w.markerEdgeColor = w.fillColor = 0xFF008000u;
            })));
  // An empty text leaves the start record as it is.
  ASSERT_EQ(ParseStyleItem("", 0, 3, &start, &r), 0);
  // Index 3 is passed for a text with zero items, so wrapping the index by the item count must not
  // be attempted here.
  EXPECT_TRUE(Same(r, start));
}

// Counting checks the syntax and splits the text, while ParseStyleItem also interprets the
// characters. A repeated line style opens a new item, so '--' counts 2 and '-r-' splits into '-r'
// and '-'.
TEST(StyleString, CountsAndErrors) {
  struct Case {
    const char* text;
    int rc;
    int32_t count;
  };
  // Empty places between or after commas add nothing, so 'r,,b,' counts 2, but a leading comma is
  // an error. A bad hex colour in a later item, as in 'r,h(1)', fails the whole text even when
  // item 0 is requested.
  const Case cases[] = {
      {"", 0, 0},       {"r-o", 0, 2},     {"r,,b,", 0, 2},    {"rb", 0, 2},
      {"r-", 0, 1},     {"-r", 0, 1},      {"-r-", 0, 2},      {"ro-", 0, 2},
      {"--", 0, 2},     {"h(f80)o", 0, 1}, {"h(f80)r", 0, 2},  {"q", 0, 1},
      {",r", 108, -1},  {"h(12345)", 108, -1}, {"h(ff", 108, -1}, {"hff", 108, -1},
      {"h(gg0)", 108, -1}, {"h()", 108, -1}, {"r,h(1)", 108, -1}, {"h", 108, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int32_t n = -1;
    EXPECT_EQ(CountStyleItems(c.text, static_cast<int32_t>(std::strlen(c.text)), &n), c.rc);
    // The count of -1 in the failing rows is only a filler and is not compared.
    if (c.rc == 0) {
      EXPECT_EQ(n, c.count);
    }
    StyleRecord r;
    EXPECT_EQ(ParseStyleItem(c.text, static_cast<int32_t>(std::strlen(c.text)), 0, nullptr, &r),
              std::string(c.text) == "q" ? 108 : c.rc)
        << "an unknown style character fails only when applied";
  }
  // 16-bit text: units above 127 are style characters, never colour letters.
  const char16_t wide[] = {u'r', char16_t(0x172)};
  int32_t n = 0;
  ASSERT_EQ(CountStyleItems(wide, 2, &n), 0);
  // The low byte of 0x172 is 0x72, the letter 'r'. Narrowing the units to 8 bits would turn the
  // text into 'rr', two items that both parse, instead of one item that fails when applied.
  EXPECT_EQ(n, 1);
  StyleRecord r;
  EXPECT_EQ(ParseStyleItem(wide, 2, 0, nullptr, &r), 108);
  EXPECT_EQ(ParseStyleItem(u"r-", 2, 0, nullptr, &r), 0);
  EXPECT_EQ(r.color, kRed);
}

TEST(ColorNames, Lookup) {
  struct Case {
    const char* text;
    bool found;
    // Bytes in the order red, green, blue, alpha.
    uint8_t rgba[4];
  };
  // Names match in either letter case but only as a whole, so 'navyblue' and 'blu' are not found.
  // Single hex digits are doubled: a gives 0xaa = 170, b gives 187 and 8 gives 136. Without alpha
  // digits the result is opaque, 255.
  const Case cases[] = {
      {"#A0B", true, {170, 0, 187, 255}},    {"#a0b8", true, {170, 0, 187, 136}},
      {"#ff8000", true, {255, 128, 0, 255}}, {"#FF000080", true, {255, 0, 0, 128}},
      {"Navy", true, {0, 0, 128, 255}},      {"navy", true, {0, 0, 128, 255}},
      {"DARKGREEN", true, {0, 64, 0, 255}},  {"orange", true, {255, 165, 0, 255}},
      {"grey", true, {128, 128, 128, 255}},  {"cyan", true, {0, 255, 255, 255}},
      {"#12345", false, {}},                 {"#xyz", false, {}},
      {"#", false, {}},                      {"", false, {}},
      {"navyblue", false, {}},               {"blu", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The preset values match no expected colour, so a lookup that reports success without writing
    // is caught.
    uint8_t rgba[4] = {1, 2, 3, 4};
    ASSERT_EQ(LookupColorName(c.text, static_cast<int32_t>(std::strlen(c.text)), rgba), c.found);
    if (c.found) {
      EXPECT_EQ(std::memcmp(rgba, c.rgba, 4), 0);
    }
  }
  uint8_t rgba[4] = {};
  // A length of -1 means the text runs to its terminating zero.
  EXPECT_TRUE(LookupColorName("red", -1, rgba));
  EXPECT_EQ(ColorWord(rgba), kRed);
  EXPECT_TRUE(LookupColorName("bluered", 4, rgba)) << "the length limits the text";
  EXPECT_EQ(ColorWord(rgba), kBlue);
}

// Cells of one element, the style at cell 4.
struct Cells {
  // Cells 4-7 hold the line part: width, line style with flags, colour, fill colour. Cells 8-11
  // hold the marker part: size, marker, edge colour, face colour.
  double c[12];
  Cells() {
    // NaN marks the cells that a store has not touched.
    for (double& x : c) x = std::numeric_limits<double>::quiet_NaN();
  }
  // Copies the raw bytes of a cell, because the packed cells hold bit patterns whose value as a
  // double means nothing.
  std::vector<uint8_t> Bytes(int cell) const {
    std::vector<uint8_t> b(8);
    std::memcpy(b.data(), &c[cell], 8);
    return b;
  }
};

TEST(ElementStyle, StoredCellsAreReproducible) {
  const StyleRecord r = With([](StyleRecord& s) {
    s.lineWidth = 2000000;
    s.markerSize = 5;
    s.lineStyle = '-';
    s.marker = 'x';
    s.flags = StyleFlags::Thick | StyleFlags::Fill;
    // A nonzero reserved value must not show up in the stored cells.
    s.reserved = 9;
    s.color = 0x11223344u;
    s.fillColor = 0x55667788u;
    s.markerEdgeColor = 0x99AABBCCu;
    s.markerFaceColor = 0xDDEEFF00u;
  });
  Cells e;
  StoreElementStyle(e.c, 0, &r, false);
  EXPECT_EQ(e.c[4], 2000000.0);
  // The flags byte is Thick | Fill = 2 + 4 = 6. The remaining bytes must be written as zeros; left
  // alone, they would still show the NaN pattern the cell started with, and equal styles could
  // differ in their bytes.
  EXPECT_EQ(e.Bytes(5), (std::vector<uint8_t>{'-', 6, 0, 0, 0, 0, 0, 0}));
  // Colours are stored lowest byte first, so 0x11223344 reads 44 33 22 11.
  EXPECT_EQ(e.Bytes(6), (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11, 0, 0, 0, 0}));
  EXPECT_EQ(e.Bytes(7), (std::vector<uint8_t>{0x88, 0x77, 0x66, 0x55, 0, 0, 0, 0}));
  EXPECT_EQ(e.c[8], 5.0);
  EXPECT_EQ(e.Bytes(9), (std::vector<uint8_t>{'x', 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(e.Bytes(10), (std::vector<uint8_t>{0xCC, 0xBB, 0xAA, 0x99, 0, 0, 0, 0}));
  EXPECT_EQ(e.Bytes(11), (std::vector<uint8_t>{0x00, 0xFF, 0xEE, 0xDD, 0, 0, 0, 0}));
  Cells line;
  StoreElementStyle(line.c, 0, &r, true);
  EXPECT_TRUE(std::isnan(line.c[8])) << "the line part alone leaves cells 8-11";
}

TEST(ElementStyle, RoundTrips) {
  // The colours, sizes and marker all differ from those of the stored record below, so the loaded
  // result shows which source each one came from.
  const StyleRecord start = With([](StyleRecord& s) {
    s.color = 0xFF112233u;
    s.fillColor = 0xFF445566u;
    s.markerEdgeColor = 0xFF778899u;
    s.markerFaceColor = 0xFFAABBCCu;
    s.lineWidth = 99;
    s.markerSize = 98;
    s.marker = '*';
  });
  const StyleRecord coloured = With([](StyleRecord& s) {
    s.lineWidth = 1500000;
    s.markerSize = 20000000;
    s.lineStyle = ':';
    s.marker = '^';
    s.flags = StyleFlags::Stems;
    s.color = kRed;
    s.fillColor = kBlue;
    s.markerEdgeColor = 0xFF00FF00u;
    s.markerFaceColor = 0x80808080u;
  });
  StyleRecord defaulted = coloured;
  defaulted.flags |= StyleFlags::DefaultColors;

  struct Case {
    const char* what;
    StyleRecord stored;
    bool line_part_only;
    const StyleRecord* start;
    StyleRecord want;
  };
  // DefaultColors affects the four colours only: sizes, line style, marker and flags still come
  // from the cells, and the flag itself stays set.
  StyleRecord keep_start_colours = defaulted;
  keep_start_colours.color = start.color;
  keep_start_colours.fillColor = start.fillColor;
  keep_start_colours.markerEdgeColor = start.markerEdgeColor;
  keep_start_colours.markerFaceColor = start.markerFaceColor;
  // The fill colour belongs to the line part and is taken from the cells; marker, marker size and
  // both marker colours stay as in start.
  StyleRecord line_only = start;
  line_only.lineWidth = coloured.lineWidth;
  line_only.lineStyle = coloured.lineStyle;
  line_only.flags = coloured.flags;
  line_only.color = coloured.color;
  line_only.fillColor = coloured.fillColor;
  // With a null start, the colours fall back to those InitStyleRecord sets.
  StyleRecord defaults_keep = defaulted;
  const StyleRecord d = Defaults();
  defaults_keep.color = d.color;
  defaults_keep.fillColor = d.fillColor;
  defaults_keep.markerEdgeColor = d.markerEdgeColor;
  defaults_keep.markerFaceColor = d.markerFaceColor;
  const std::vector<Case> cases = {
      {"colours stored", coloured, false, &start, coloured},
      {"DefaultColors keeps the start's colours", defaulted, false, &start, keep_start_colours},
      {"DefaultColors without start: the defaults'", defaulted, false, nullptr, defaults_keep},
      {"line part only", coloured, true, &start, line_only},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Cells e;
    // Store and load get the same part flag. In the line-only case cells 8-11 therefore still hold
    // NaN, and reading them would lose start's marker size of 98.
    StoreElementStyle(e.c, 0, &c.stored, c.line_part_only);
    StyleRecord got;
    LoadElementStyle(e.c, 0, c.line_part_only, c.start, &got);
    EXPECT_EQ(Show(got), Show(c.want));
  }
}

// Converting NaN or a double beyond the integer's range is undefined in C++, so the load has to
// catch both before it converts. Cells 4 and 8 are overwritten after a normal store, which leaves
// the other cells valid.
TEST(ElementStyle, NonNumbersLoadAsZero) {
  Cells e;
  const StyleRecord r = Defaults();
  StoreElementStyle(e.c, 0, &r, false);
  e.c[4] = std::numeric_limits<double>::quiet_NaN();
  e.c[8] = 1e300;
  StyleRecord got;
  LoadElementStyle(e.c, 0, false, nullptr, &got);
  EXPECT_EQ(got.lineWidth, 0);
  EXPECT_EQ(got.markerSize, 0);
}

}  // namespace
}  // namespace style_record_test
}  // namespace kvx
