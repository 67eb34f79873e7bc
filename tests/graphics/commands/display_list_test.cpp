/*
 * Checks the display list from both ends, the writer that packs elements into an array of doubles
 * and the reader that walks them. An element is four header cells (kind, id, number, length)
 * followed by as many cells as the length says. Writing goes through BeginElement, which reserves
 * the length, then the puts, then FinishElement, which makes the element part of the list. The
 * reader tests damage cells after writing and expect a refusal, because the reader has to check
 * each length and count against the list before using it.
 */
#include "graphics/commands/display_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "graphics/commands/plot_arena.h"

namespace kvx {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// An open list over a vector of cells.
struct List {
  // Fills the cells with -7.0, so a test can tell a cell that was never written. The writer keeps
  // a pointer into the vector, so a List must not be copied or its vector resized while in use.
  explicit List(int32_t capacity) : cells(static_cast<size_t>(capacity), -7.0) {
    w.base = cells.data();
    w.capacity = capacity;
  }
  DisplayListView view() const { return {cells.data(), w.fill}; }
  std::vector<uint8_t> Bytes(int32_t cell) const {
    std::vector<uint8_t> b(8);
    std::memcpy(b.data(), &cells[static_cast<size_t>(cell)], 8);
    return b;
  }
  std::vector<double> cells;
  DisplayListWriter w;
};

void SubplotHeader(List* l, int32_t index) {
  ElementCursor c;
  ASSERT_EQ(BeginElement(&l->w, kSubplotHeaderElement, -1, -1, 1, &c), 0);
  PutNumber(&c, index);
  ASSERT_EQ(FinishElement(&l->w, &c), 0);
}

// The reserved length has to match the puts: style cells, one count, then all x and all y. For
// three points that is 8 + 1 + 6 = 15, or 19 cells with the header. y needs as many values as x.
void Polyline(List* l, double id, int32_t number, const std::vector<double>& x,
              const std::vector<double>& y) {
  StyleRecord s;
  InitStyleRecord(&s);
  const int64_t n = static_cast<int64_t>(x.size());
  ElementCursor c;
  ASSERT_EQ(BeginElement(&l->w, kPolylineElement, id, number, kStyleAllCells + 1 + 2 * n, &c), 0);
  PutStyle(&c, &s, false);
  PutNumber(&c, static_cast<double>(n));
  PutNumbers(&c, x.data(), n);
  PutNumbers(&c, y.data(), n);
  ASSERT_EQ(FinishElement(&l->w, &c), 0);
}

// Kinds outside the table give an empty name and no style cells, so callers get a usable string
// for them too.
TEST(ElementKinds, TableDrivesNamesAndStyleCells) {
  struct Case {
    int32_t kind;
    const char* name;
    int32_t style;
  };
  const Case cases[] = {
      {1, "PolylineElement", 8},     {4, "AreaElement", 8},        {5, "LineEquationElement", 4},
      {12, "PcolorElement", 4},      {13, "ColormapElement", 0},   {17, "PolygonSetElement", 8},
      {21, "TfBodeMagElement", 0},   {47, "RlocusElement", 0},     {56, "SGridDampingElement", 4},
      {76, "SubplotHeaderElement", 0}, {3, "", 0},                 {0, "", 0},
      {77, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_STREQ(ElementKindName(c.kind), c.name);
    EXPECT_EQ(ElementStyleCells(c.kind), c.style);
  }
}

TEST(DisplayListWriter, PlotOfThreePointsOnEmptyList) {
  List l(40);
  SubplotHeader(&l, 0);
  Polyline(&l, -1, 1, {1, 2, 3}, {4, 5, 6});
  ASSERT_EQ(l.w.fill, 5 + 19);
  const std::vector<double> head(l.cells.begin(), l.cells.begin() + 9);
  EXPECT_EQ(head, (std::vector<double>{76, -1, -1, 1, 0, 1, -1, 1, 15}));
  // The polyline starts at cell 5: header in 5 to 8, style in 9 to 16, the count in 17, x in 18 to
  // 20 and y in 21 to 23.
  const std::vector<double> data(l.cells.begin() + 18, l.cells.begin() + 24);
  EXPECT_EQ(l.cells[17], 3);
  EXPECT_EQ(data, (std::vector<double>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(l.cells[24], -7.0) << "nothing written after the element";
}

TEST(DisplayListWriter, PackedCells) {
  List l(40);
  ElementCursor c;
  ASSERT_EQ(BeginElement(&l.w, kTextLineElement, -1, -1, 1 + 2 + 1 + 0 + 2 + 1, &c), 0);
  PutNumber(&c, 9);
  PutText(&c, "ninebytes", 9);  // 2 cells, the last padded with zeros
  PutText(&c, "eightbyt", 8);   // 1 cell
  PutText(&c, "", 0);           // none
  const int32_t faces[] = {1, -2, 0x01020304};
  PutFaceTable(&c, faces, 3);   // 2 cells
  const uint16_t samples[] = {0x0102, 0xA0B0};
  PutSamples16(&c, samples, 2);  // 1 cell
  ASSERT_EQ(FinishElement(&l.w, &c), 0);
  EXPECT_EQ(l.cells[3], 7);
  EXPECT_EQ(l.Bytes(5), (std::vector<uint8_t>{'n', 'i', 'n', 'e', 'b', 'y', 't', 'e'}));
  EXPECT_EQ(l.Bytes(6), (std::vector<uint8_t>{'s', 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(l.Bytes(7), (std::vector<uint8_t>{'e', 'i', 'g', 'h', 't', 'b', 'y', 't'}));
  // Two 32-bit entries share a cell, low byte first, so -2 follows 1 as FE FF FF FF. The odd third
  // entry leaves the rest of its cell zero.
  EXPECT_EQ(l.Bytes(8), (std::vector<uint8_t>{1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(l.Bytes(9), (std::vector<uint8_t>{4, 3, 2, 1, 0, 0, 0, 0}));
  EXPECT_EQ(l.Bytes(10), (std::vector<uint8_t>{0x02, 0x01, 0xB0, 0xA0, 0, 0, 0, 0}));

  ElementView e;
  ASSERT_TRUE(ReadElement(l.view(), 0, &e));
  const char* text = nullptr;
  ASSERT_TRUE(e.Text(5, 9, &text));
  EXPECT_EQ(std::string(text, 9), "ninebytes");
  int32_t face = 0;
  ASSERT_TRUE(e.FaceEntry(8, 1, &face));
  EXPECT_EQ(face, -2);
  ASSERT_TRUE(e.FaceEntry(8, 2, &face));
  EXPECT_EQ(face, 0x01020304);
  // The element has 4 + 7 = 11 cells, so cells 8 to 10 hold entries 0 to 5 and entry 6 is the
  // first one outside.
  EXPECT_FALSE(e.FaceEntry(8, 6, &face)) << "past the element";
}

TEST(DisplayListWriter, OverflowWritesNothing) {
  List l(10);
  SubplotHeader(&l, 0);
  ElementCursor c;
  // Five of the ten cells are taken, and this element needs 4 + 2 = 6.
  EXPECT_EQ(BeginElement(&l.w, kTextElement, -1, -1, 2, &c), kErrPlotOverflow);
  EXPECT_EQ(l.w.fill, 5);
  EXPECT_EQ(l.cells[5], -7.0);
  EXPECT_FALSE(HasRoom(l.w, 6));
  EXPECT_TRUE(HasRoom(l.w, 5));
  // Puts past the reserved length are refused and fail the element.
  ASSERT_EQ(BeginElement(&l.w, kAltScaleElement, -1, -1, 1, &c), 0);
  PutNumber(&c, 1);
  PutNumber(&c, 2);
  // The element fits the list exactly, but the second put exceeds its reserved cell. The fill
  // stays at 5, since only a successful finish moves it.
  EXPECT_EQ(FinishElement(&l.w, &c), kErrPlotOverflow);
  EXPECT_EQ(l.w.fill, 5);
}

TEST(DisplayListReader, SectionsSkipUnknownKinds) {
  List l(80);
  SubplotHeader(&l, 0);
  Polyline(&l, 4, 1, {1}, {2});
  ElementCursor c;
  for (double kind : {3.0, 99.0, kNaN, 0.0, -5.0}) {  // skipped by their length
    ASSERT_EQ(BeginElement(&l.w, 0, -1, -1, 1, &c), 0);
    // Overwrites the kind in the header directly, as NaN and the other values cannot come from a
    // normal kind constant. The length stays valid, which is what lets the reader step over the
    // element.
    c.element[0] = kind;
    PutNumber(&c, 0);
    ASSERT_EQ(FinishElement(&l.w, &c), 0);
  }
  ASSERT_EQ(BeginElement(&l.w, kFontResetElement, -1, -1, 0, &c), 0);
  ASSERT_EQ(FinishElement(&l.w, &c), 0);
  SubplotHeader(&l, 1);
  Polyline(&l, 5, 2, {3}, {4});

  std::vector<int32_t> kinds;
  ElementView e;
  ElementReader section0(l.view(), 0, true);
  while (section0.Next(&e)) kinds.push_back(e.kind);
  EXPECT_EQ(kinds, (std::vector<int32_t>{76, 1, 75}));

  // Returns the position of the section's header element, which the reader then starts at; -1
  // means that there is no such section.
  const int32_t s1 = FindSubplotSection(l.view(), 1);
  ASSERT_GT(s1, 0);
  kinds.clear();
  std::vector<double> ids;
  ElementReader section1(l.view(), s1, true);
  while (section1.Next(&e)) {
    kinds.push_back(e.kind);
    ids.push_back(e.id);
  }
  EXPECT_EQ(kinds, (std::vector<int32_t>{76, 1}));
  EXPECT_EQ(ids, (std::vector<double>{-1, 5}));
  EXPECT_EQ(FindSubplotSection(l.view(), 2), -1);

  kinds.clear();
  ElementReader all(l.view(), 0, false);
  while (all.Next(&e)) kinds.push_back(e.kind);
  EXPECT_EQ(kinds, (std::vector<int32_t>{76, 1, 75, 76, 1}));
}

// The polyline has its count in cell 12 and ends at cell 16. A count of 3 would need six cells
// from 13 on, up to 18, so Count refuses it while the element itself stays readable. A bad length
// in cell 3 makes the whole element unreadable. Cell 0 in the table means that nothing is damaged.
TEST(DisplayListReader, LyingCellsAreCaught) {
  // A polyline of 2 points whose cells are then damaged one at a time.
  struct Case {
    const char* what;
    int32_t cell;
    double value;
    bool element_readable;
    bool count_ok;
  };
  const Case cases[] = {
      {"intact", 0, 1, true, true},
      {"count too large", 12, 3, true, false},
      {"count huge", 12, 1e12, true, false},
      {"count negative", 12, -1, true, false},
      {"count NaN", 12, kNaN, true, false},
      {"count infinite", 12, kInf, true, false},
      {"length past the list end", 3, 1000, false, false},
      {"length negative", 3, -4, false, false},
      {"length NaN", 3, kNaN, false, false},
      {"length not an integer in range", 3, 3e9, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    List l(20);
    Polyline(&l, 1, 1, {1, 2}, {3, 4});
    if (c.cell != 0) l.cells[static_cast<size_t>(c.cell)] = c.value;
    ElementView e;
    ASSERT_EQ(ReadElement(l.view(), 0, &e), c.element_readable);
    ElementReader reader(l.view(), 0, false);
    EXPECT_EQ(reader.Next(&e), c.element_readable);
    if (!c.element_readable) continue;
    int32_t n = 0;
    EXPECT_EQ(e.Count(12, 2, &n), c.count_ok);
    if (c.count_ok) {
      EXPECT_EQ(n, 2);
      ASSERT_NE(e.Cells(13, 2 * int64_t{n}), nullptr);
    }
    StyleRecord s;
    EXPECT_TRUE(e.Style(nullptr, &s));
  }
}

TEST(DisplayListReader, AccessorsStayInsideTheElement) {
  List l(30);
  ElementCursor c;
  ASSERT_EQ(BeginElement(&l.w, kTextElement, 7.9, 2, 5, &c), 0);
  // These land in cells 4 to 8, so cell 9 is one past the element. An empty text may start there,
  // but no cell may be read there.
  const double cells[] = {1, 2, 0, 4, 17};  // text length 17: needs 3 cells, has 0
  PutNumbers(&c, cells, 5);
  ASSERT_EQ(FinishElement(&l.w, &c), 0);
  ElementView e;
  ASSERT_TRUE(ReadElement(l.view(), 0, &e));
  int32_t len = 0;
  ASSERT_TRUE(e.Int(8, &len));
  const char* text = nullptr;
  EXPECT_FALSE(e.Text(9, len, &text));
  EXPECT_TRUE(e.Text(9, 0, &text));
  EXPECT_FALSE(e.Text(9, -1, &text));
  EXPECT_EQ(e.Cells(9, 1), nullptr);
  EXPECT_EQ(e.Cells(-1, 1), nullptr);
  EXPECT_EQ(e.Cells(4, -1), nullptr);
  EXPECT_NE(e.Cells(0, 9), nullptr);
  int32_t id = 0;
  ASSERT_TRUE(e.HitId(&id));
  EXPECT_EQ(id, 7);
  StyleRecord s;
  EXPECT_FALSE(e.Style(nullptr, &s)) << "a text element has no style cells";
  for (double bad : {-1.0, kNaN, -kInf}) {
    l.cells[1] = bad;
    ASSERT_TRUE(ReadElement(l.view(), 0, &e));
    EXPECT_FALSE(e.HitId(&id));
  }
  // A header cut by the list end is not read.
  EXPECT_FALSE(ReadElement({l.cells.data(), 3}, 0, &e));
  EXPECT_FALSE(ReadElement(l.view(), -1, &e));
}

TEST(DisplayListReader, StyleCellsCutByTheLength) {
  List l(20);
  ElementCursor c;
  ASSERT_EQ(BeginElement(&l.w, kPolylineElement, -1, 1, 3, &c), 0);  // S8 would need 8
  const double cells[] = {0, 0, 0};
  PutNumbers(&c, cells, 3);
  ASSERT_EQ(FinishElement(&l.w, &c), 0);
  ElementView e;
  // A length of 3 is valid in itself, so the element is read; Style has to compare the length with
  // its own need.
  ASSERT_TRUE(ReadElement(l.view(), 0, &e));
  StyleRecord s;
  EXPECT_FALSE(e.Style(nullptr, &s));
}

// Lists of random cells (whole numbers, NaN, infinities, huge values) are
// walked with every accessor; the sanitizers catch any read outside the list.
TEST(DisplayListReader, RandomCellsNeverReadOutside) {
  // The fixed seed makes a failing round repeat in the next run.
  std::mt19937 rng(77);
  const double specials[] = {kNaN, kInf, -kInf, 1e300, -1e300, 3e9, -1, 0, 0.5};
  for (int round = 0; round < 300; ++round) {
    const size_t n = 1 + rng() % 40;
    std::vector<double> cells(n);
    for (double& c : cells) {
      const unsigned pick = rng() % 4;
      // A quarter of the cells are special values, a quarter range up to 79 and so cover the known
      // kinds, and the rest stay below 12, which makes many lengths small enough to fit.
      c = pick == 0 ? specials[rng() % 9] : static_cast<double>(rng() % (pick == 1 ? 80 : 12));
    }
    const DisplayListView view{cells.data(), static_cast<int32_t>(n)};
    for (bool section : {false, true}) {
      ElementReader reader(view, 0, section);
      ElementView e;
      int steps = 0;
      while (reader.Next(&e)) {
        ASSERT_LE(e.position + e.size(), static_cast<int32_t>(n));
        // An element has at least four cells, so 40 cells can never take 41 steps; the limit
        // catches a reader that stops moving forward.
        ASSERT_LT(++steps, 41);
        int32_t count = 0, len = 0, face = 0;
        const char* text = nullptr;
        StyleRecord s;
        // Goes two cells past the end on purpose, so the accessors also get positions they must
        // refuse.
        for (int32_t at = 0; at < e.size() + 2; ++at) {
          if (e.Count(at, 2, &count)) {
            // A count accepted with 2 cells per item promises that all 2 * count cells after it
            // lie inside the element.
            const double* p = e.Cells(at + 1, 2 * int64_t{count});
            ASSERT_NE(p, nullptr);
            double sum = 0;
            for (int32_t k = 0; k < 2 * count; ++k) sum += p[k];
            (void)sum;
          }
          if (e.Int(at, &len) && e.Text(at + 1, len, &text) && len > 0) {
            // The volatile read cannot be optimized away, so the sanitizers see the access to the
            // last byte.
            volatile char last = text[len - 1];
            (void)last;
          }
          (void)e.FaceEntry(at, at, &face);
        }
        (void)e.Style(nullptr, &s);
      }
    }
    (void)FindSubplotSection(view, 0);
  }
}

}  // namespace
}  // namespace kvx
