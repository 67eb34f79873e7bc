/*
 * Pins down the stored layout of a subplot record and the behaviour of the functions that change
 * its scale part. The layout test compares raw bytes at fixed offsets with a table of initial
 * values and also proves which bytes initialisation leaves alone. The reset test then separates
 * what a plain reset keeps from what a full one restores. The remaining tests share a fixture with
 * a freshly initialised scale and follow options, texts, margins, camera flags and axis states
 * through their setters, often reading the fields directly.
 */
#include "graphics/render/subplot_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "graphics/render/scale_mapping.h"
#include "graphics/render/scale_record.h"

namespace kvx {
namespace {

// A non-zero pattern, so that a byte set to 0 can be told from one that was never written.
constexpr unsigned char kFill = 0xAB;

// The record as raw little-endian bytes, read at the stored offsets.
struct RecordBytes {
  unsigned char b[kSubplotRecordBytes];
  explicit RecordBytes(const SubplotRecord& r) { std::memcpy(b, &r, sizeof b); }
  double F64(size_t off) const {
    uint64_t bits = 0;
    // Starts at the highest byte, so the lowest address ends up in the lowest bits. Going through
    // offsets and not members is what makes a moved field show up.
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | b[off + i];
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
  }
  uint32_t U32(size_t off) const {
    // The top byte is widened to unsigned first: shifted by 24 as an int, a value of 0x80 or more
    // would reach the sign bit.
    return b[off] | (b[off + 1] << 8) | (b[off + 2] << 16) | (uint32_t(b[off + 3]) << 24);
  }
};

enum Kind { kU8, kI32, kU32, kF64, kText };

// Field of the stored layout and the value InitSubplotScale gives it.
struct FieldCase {
  const char* name;
  size_t offset;
  Kind kind;
  int count;
  // Texts leave this list empty, so it must not be indexed for kText.
  std::vector<double> values;  // one per element (texts: all bytes 0)
};

// Offsets, counts and values here are the expected layout itself. A field that initialisation
// starts to write needs a row, or its bytes are reported as written unexpectedly. The limits start
// inverted, 1e30 below and -1e30 above, which marks a range that holds no data yet.
const std::vector<FieldCase>& InitialFields() {
  static const std::vector<FieldCase> fields = {
      {"mappingValid", 0, kU8, 1, {0}},
      {"axisState", 4, kI32, 4, {0, 0, 0, 0}},
      {"noAutoLock", 20, kU8, 1, {0}},
      {"lowerLimit", 24, kF64, 4, {1e30, 1e30, 1e30, 1e30}},
      {"upperLimit", 56, kF64, 4, {-1e30, -1e30, -1e30, -1e30}},
      {"baseLowerLimit", 112, kF64, 4, {1e30, 1e30, 1e30, 1e30}},
      {"baseUpperLimit", 144, kF64, 4, {-1e30, -1e30, -1e30, -1e30}},
      {"plotRect", 176, kF64, 4, {0, 1000, 0, 1000}},
      {"outerRect", 208, kF64, 4, {0, 1000, 0, 1000}},
      {"margins", 240, kF64, 4, {0, 0, 0, 0}},
      {"spanBoundsSet", 304, kU8, 2, {0, 0}},
      {"autoMargins", 306, kU8, 1, {1}},
      {"charWidth", 312, kF64, 1, {12}},
      {"lineHeight", 320, kF64, 1, {20}},
      {"x and y mapping", 328, kF64, 4, {500, 1000, 500, -1000}},
      {"scaleType", 376, kU32, 1, {0}},
      {"is3D", 380, kU8, 1, {0}},
      {"cameraFlags", 384, kU32, 1, {15}},
      {"cameraPosition", 392, kF64, 3, {-3, -2, 1}},
      {"cameraTarget", 416, kF64, 3, {0, 0, 0}},
      {"cameraUp", 440, kF64, 3, {0, 0, 1}},
      {"orthographic", 464, kU8, 1, {1}},
      {"cameraZoom", 472, kF64, 1, {1}},
      {"autoAspect", 480, kU8, 1, {1}},
      {"dataAspect", 488, kF64, 3, {1, 1, 1}},
      {"aspectScale", 512, kF64, 3, {1, 1, 1}},
      {"polarAxes", 664, kU8, 1, {0}},
      {"altAxisSelected", 665, kU8, 1, {0}},
      {"altAxisDrawing", 666, kU8, 1, {0}},
      {"altAxisRight", 667, kU8, 1, {0}},
      {"allowedScaleTypes", 668, kU32, 1, {0}},
      {"scaleFactors", 672, kF64, 3, {1, 1, 1}},
      {"tickSpacing", 696, kF64, 1, {10}},
      {"tickLengthLong", 704, kF64, 1, {4}},
      {"tickLengthShort", 712, kF64, 1, {2}},
      {"availableOptions", 720, kU32, 1, {0}},
      {"figureOptions", 724, kU32, 1, {double(0x01382D6B)}},
      {"optionsExplicit", 728, kU8, 1, {0}},
      {"legendPosition", 736, kF64, 2, {-1e9, -1e9}},
      {"title", 752, kText, 64, {}},
      {"axisLabel", 816, kText, 48, {}},
      {"overviewSet", 864, kU8, 1, {0}},
      {"overviewState", 868, kI32, 1, {0}},
      {"overviewRect", 872, kF64, 4, {0, 0, 0, 0}},
      {"scaleInitialised", 904, kU8, 1, {0}},
  };
  return fields;
}

size_t ElementSize(Kind k) { return k == kF64 ? 8 : (k == kI32 || k == kU32) ? 4 : 1; }

TEST(SubplotRecordLayout, InitWritesEveryFieldAtItsOffsetAndNothingElse) {
  SubplotRecord rec;
  // The whole record is overwritten, padding included, before initialisation runs, so every byte
  // has a known earlier value.
  std::memset(static_cast<void*>(&rec), kFill, sizeof rec);
  InitSubplotScale(&rec.scale);
  const RecordBytes raw(rec);

  std::vector<bool> written(kSubplotRecordBytes, false);
  for (const FieldCase& f : InitialFields()) {
    SCOPED_TRACE(f.name);
    const size_t size = ElementSize(f.kind);
    for (int i = 0; i < f.count; ++i) {
      const size_t off = f.offset + i * size;
      switch (f.kind) {
        case kU8: EXPECT_EQ(raw.b[off], f.values[i]) << "element " << i; break;
        case kI32:
        // The step through int64_t keeps a negative table value defined; converting a negative
        // double straight to an unsigned type is not.
        case kU32: EXPECT_EQ(raw.U32(off), uint32_t(int64_t(f.values[i]))) << "element " << i; break;
        case kF64: EXPECT_EQ(raw.F64(off), f.values[i]) << "element " << i; break;
        case kText: EXPECT_EQ(raw.b[off], 0) << "byte " << i; break;
      }
    }
    // Marks the bytes of the whole field: cameraPosition, at 392 with three doubles, covers 392 to
    // 415.
    for (size_t k = 0; k < size * f.count; ++k) written[f.offset + k] = true;
  }

  // The view matrix is computed: orthonormal rows u, v, w, the fourth row
  // (0, 0, 0, 1) and the orthographic w translation -1; w points toward the
  // default direction (-3, -2, 1).
  for (size_t k = 536; k < 664; ++k) written[k] = true;
  double m[16];
  // Sixteen doubles from 536 end at 664, exactly where polarAxes begins.
  for (int i = 0; i < 16; ++i) m[i] = raw.F64(536 + 8 * i);
  // The length of (-3, -2, 1), from 9 + 4 + 1, by which the third row is normalised.
  const double n = std::sqrt(14.0);
  EXPECT_NEAR(m[8], -3 / n, 1e-15);
  EXPECT_NEAR(m[9], -2 / n, 1e-15);
  EXPECT_NEAR(m[10], 1 / n, 1e-15);
  EXPECT_EQ(m[11], -1);
  EXPECT_EQ(m[12], 0);
  EXPECT_EQ(m[13], 0);
  EXPECT_EQ(m[14], 0);
  EXPECT_EQ(m[15], 1);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      // The product of rows r and c of the rotation part: 1 for a row with itself and 0 for two
      // different rows.
      const double dot = m[4 * r] * m[4 * c] + m[4 * r + 1] * m[4 * c + 1] + m[4 * r + 2] * m[4 * c + 2];
      EXPECT_NEAR(dot, r == c ? 1 : 0, 1e-15) << r << "," << c;
    }

  // auxValues, the zoom bounds, the alternate mapping, padding and the tail
  // keep what the allocation left.
  for (size_t k = 0; k < kSubplotRecordBytes; ++k)
    if (!written[k]) {
      EXPECT_EQ(raw.b[k], kFill) << "byte " << k << " was written";
    }
  // syncGroup lies outside the scale, which is all that InitSubplotScale receives, so its four
  // fill bytes are still there.
  EXPECT_EQ(rec.syncGroup, int32_t(0xABABABABu));
}

// Each field checked below is first moved away from its initial value where the reset is expected
// to act or to hold back, so neither outcome can pass by accident.
TEST(SubplotRecordLayout, ResetKeepsGeometryAndOptionsUnlessAsked) {
  SubplotRecord rec{};
  ScaleObject* s = &rec.scale;
  InitSubplotScale(s);
  SetPlotMargins(s, 2, 1, 1, 2);
  SetSubplotRect(s, 10, 410, 20, 320);
  SetFigureOptions(s, kOptionGridFull, kOptionGridStyles);
  MarkFigureOptionsSet(s);
  s->minSpan[0] = 7;
  s->legendPosition[0] = 33;
  SetSubplotTitle(s, "Title", -1);
  SetAxisLabels(s, "x", 1, "y", 1, "z", 1);
  const double x = 1, y = 2;
  ExtendAutoScaleLimits(s, &x, &y, nullptr, 1);
  SetScale3D(s, 1);
  double plot[4];
  // Copied after the margins and the rectangle have been applied, as this is the plot area that
  // the reset must preserve.
  std::memcpy(plot, s->plotRect, sizeof plot);

  ResetSubplotScale(s, 0);
  EXPECT_EQ(s->mappingValid, 0);
  EXPECT_EQ(s->axisState[0], 0);
  EXPECT_EQ(s->lowerLimit[0], 1e30);
  EXPECT_EQ(s->is3D, 0);
  EXPECT_EQ(s->title[0], 0);
  // Code that reads the title has to stop at the first zero byte, since the old characters remain
  // behind it.
  EXPECT_EQ(s->title[1], 'i');  // only the first byte is cleared
  EXPECT_EQ(s->axisLabel[2][0], 0);
  EXPECT_EQ(std::memcmp(plot, s->plotRect, sizeof plot), 0);
  EXPECT_EQ(s->margins[0], 2);
  EXPECT_EQ(s->autoMargins, 0);
  EXPECT_EQ(s->minSpan[0], 7);
  EXPECT_EQ(s->figureOptions & kOptionGridStyles, kOptionGridFull);
  EXPECT_EQ(s->optionsExplicit, 1);
  EXPECT_EQ(s->legendPosition[0], 33);
  // The view computation replaced the 0/1 mapping by the plot centre.
  EXPECT_EQ(s->xOffset, (plot[0] + plot[1]) / 2);

  // The argument 1 additionally brings back the default options and the unset legend position.
  ResetSubplotScale(s, 1);
  EXPECT_EQ(s->figureOptions, kDefaultFigureOptions);
  EXPECT_EQ(s->optionsExplicit, 0);
  EXPECT_EQ(s->legendPosition[0], -1e9);
  EXPECT_EQ(s->legendPosition[1], -1e9);
}

class ScaleRecordTest : public ::testing::Test {
 protected:
  void SetUp() override { InitSubplotScale(s); }
  SubplotRecord rec{};
  // Points into rec, so it has to be declared after it. The framework builds a new fixture for
  // each test, so no state carries over.
  ScaleObject* s = &rec.scale;
};

TEST_F(ScaleRecordTest, ScaleOptionsKeepTheUsersLogChoiceAfterTheFirstCall) {
  // The allowed types come first and the type second, the reverse of the order in the name table's
  // rows.
  SetScaleOptions(s, 0x13, 0x11);  // "logdb"
  EXPECT_EQ(s->scaleType, 0x11u);
  EXPECT_EQ(s->scaleInitialised, 1);
  EXPECT_EQ(s->allowedScaleTypes, 0x13u);
  EXPECT_EQ(s->xFactor, 1e-9);  // computed: the empty mapping
  SetScaleOptions(s, 0, 0x40);
  // The first call stored 0x11 and marked the scale as initialised. The second adds 0x40 to it,
  // giving 0x51, instead of replacing the log bits, whereas the allowed types are replaced
  // outright.
  EXPECT_EQ(s->scaleType, 0x51u);
  EXPECT_EQ(s->allowedScaleTypes, 0u);
}

TEST_F(ScaleRecordTest, TypeNameTableGivesBothWords) {
  struct Case {
    const char* name;
    uint32_t type, allowed;
  } cases[] = {{"equal", 0x40, 0},    {"pixel", 0x200, 0}, {"linlin", 0, 0},
               {"linlog", 0x2, 0x2},  {"loglin", 0x1, 0x1}, {"loglog", 0x3, 0x3},
               {"lindb", 0x10, 0x12}, {"logdb", 0x11, 0x13}};
  for (const Case& c : cases) {
    const ScaleTypeName* row = FindScaleTypeName(c.name, std::strlen(c.name));
    ASSERT_NE(row, nullptr) << c.name;
    EXPECT_EQ(row->type, c.type) << c.name;
    EXPECT_EQ(row->allowed, c.allowed) << c.name;
  }
  // The whole name must match: neither a beginning of a known name nor a known name with an extra
  // letter is found.
  EXPECT_EQ(FindScaleTypeName("log", 3), nullptr);
  EXPECT_EQ(FindScaleTypeName("loglogx", 7), nullptr);
}

TEST_F(ScaleRecordTest, FigureOptionsHideFrameAndLabelUntilTheyMeanSomething) {
  // The getter masks the two bits out of its result; the stored word keeps them, which is why they
  // reappear below without being set again.
  EXPECT_EQ(GetFigureOptions(s), kDefaultFigureOptions & ~(kOptionFrame | kOptionLabel));
  EXPECT_EQ(GetAvailableFigureOptions(s), kOptionMargin);
  SetAvailableFigureOptions(s, 0xFFFFFFFF);
  SetSubplotTitle(s, "T", 1);
  const double x[2] = {0, 1};
  ExtendAutoScaleLimits(s, x, x, nullptr, 2);
  EXPECT_EQ(GetFigureOptions(s), kDefaultFigureOptions);
  // Everything was offered as available, but only the bits 0xE70000 of that request come through;
  // the named options are derived from the state of the scale.
  EXPECT_EQ(GetAvailableFigureOptions(s),
            0xE70000u | kOptionMargin | kOptionFrame | kOptionGridX | kOptionGridY | kOptionLabel);
  SetScale3D(s, 1);
  EXPECT_TRUE(GetAvailableFigureOptions(s) & kOptionGridZ);
  SetFigureOptions(s, 0, kOptionMargin);
  // The label option depends on the margin, so switching the margin off withdraws it even though
  // the title is still set.
  EXPECT_FALSE(GetAvailableFigureOptions(s) & kOptionLabel);
}

TEST_F(ScaleRecordTest, FigureOptionsLayOutAgainOnlyForFrameOrMargin) {
  SetPlotMargins(s, 5, 1, 1, 2);
  // Five character widths of 12, the initial charWidth, counted from the outer edge at 0.
  EXPECT_EQ(s->plotRect[0], 60);
  // Turning the margin off without a layout pass would leave the old plot area.
  s->outerRect[0] = 100;
  // The outer edge was changed directly, so the old 60 proves that no layout ran. The last
  // argument selects the bits to change and the one before it gives their values.
  SetFigureOptions(s, kOptionGridX, kOptionGridX);
  EXPECT_EQ(s->plotRect[0], 60);
  SetFigureOptions(s, 0, kOptionMargin);
  // The layout ran this time, and without a margin the plot area equals the outer rectangle.
  EXPECT_EQ(s->plotRect[0], 100);
  EXPECT_EQ(s->plotRect[1], 1000);
}

TEST_F(ScaleRecordTest, DefaultGridApplyOnlyBeforeOptionsAreChosen) {
  SetDefaultGrid(s, 0x70000, kOptionGridBasic | kOptionFrame);
  EXPECT_EQ(s->figureOptions, kDefaultFigureOptions | kOptionGridBasic);
  EXPECT_EQ(s->availableOptions, 0x70000u);
  // A grid style is already present, so the fuller one is not taken over, while the available
  // options are replaced by each of the two calls.
  SetDefaultGrid(s, 0, kOptionGridFull);
  EXPECT_EQ(s->figureOptions & kOptionGridStyles, kOptionGridBasic);
  EXPECT_EQ(s->availableOptions, 0u);
}

TEST_F(ScaleRecordTest, TitleAndLabelsAreFixedWidthTexts) {
  char long_title[70];
  std::memset(long_title, 'a', sizeof long_title);
  SetSubplotTitle(s, long_title, 70);
  EXPECT_EQ(std::memcmp(s->title, long_title, 64), 0);  // no terminator
  // The axis labels follow directly after the 64 title bytes, so a terminator written behind a
  // full title would land here.
  EXPECT_EQ(s->axisLabel[0][0], 0);                      // nothing spilled
  // A length of -1 means that the text ends at its first zero byte.
  SetSubplotTitle(s, "abc\0def", -1);
  EXPECT_STREQ(s->title, "abc");
  SetSubplotTitle(s, "abcdef", 2);
  EXPECT_EQ(std::memcmp(s->title, "ab\0\0", 4), 0);
  // A null title clears all the bytes, unlike a null axis label, which leaves the stored one as it
  // is.
  SetSubplotTitle(s, nullptr, 5);
  for (char c : s->title) EXPECT_EQ(c, 0);

  SetAxisLabels(s, "time", 4, "volts", 5, "depth", 5);
  // Each label has 16 bytes, so the 19 characters are cut there and no terminator is stored.
  SetAxisLabels(s, "a very long x label", 19, nullptr, 0, "z", 1);
  EXPECT_EQ(std::memcmp(s->axisLabel[0], "a very long x la", 16), 0);
  EXPECT_STREQ(s->axisLabel[1], "volts");
  EXPECT_STREQ(s->axisLabel[2], "z");
  // For axis labels a negative length empties the label; it does not mean a terminated text as it
  // does for the title.
  SetAxisLabels(s, "x", -1, nullptr, 0, nullptr, 0);
  EXPECT_EQ(s->axisLabel[0][0], 0);
}

TEST_F(ScaleRecordTest, SmallSettersAndCameraFlags) {
  // The sign passed in is ignored: the line height takes its sign from the direction of the plot
  // area's y axis.
  SetTextMetrics(s, 7, -15);
  EXPECT_EQ(s->charWidth, 7);
  EXPECT_EQ(s->lineHeight, 15);  // plot y0 <= y1
  SetSubplotRect(s, 0, 100, 100, 0);
  SetTextMetrics(s, 7, 15);
  EXPECT_EQ(s->lineHeight, -15);

  s->autoMargins = 0;
  // This is the value already stored, so the margins stay explicit; the real change two lines on
  // makes them automatic again.
  SetAltAxisRight(s, 0);
  EXPECT_EQ(s->autoMargins, 0);
  SetAltAxisRight(s, 1);
  EXPECT_EQ(s->autoMargins, 1);
  EXPECT_FALSE(HasExplicitMargins(s));

  double aspect[3] = {9, 9, 9};
  // False means that the aspect is automatic, yet the three values are still written.
  EXPECT_FALSE(GetDataAspect(s, aspect));
  EXPECT_EQ(aspect[0], 1);
  const double given[3] = {1, 2, 3};
  SetDataAspect(s, given);
  EXPECT_TRUE(GetDataAspect(s, aspect));
  // The scale holds the reciprocal of the given aspect, here of 3.
  EXPECT_EQ(s->aspectScale[2], 1.0 / 3);
  SetDataAspect(s, nullptr);
  EXPECT_FALSE(GetDataAspect(s, nullptr));

  bool t, v, u, p;
  SetAutoViewPoint(s, 0);
  GetCameraFlags(s, &t, &v, &u, &p);
  EXPECT_TRUE(t);
  EXPECT_FALSE(v);
  EXPECT_TRUE(u);
  EXPECT_FALSE(p);
  SetPerspective(s, 1);
  EXPECT_TRUE(IsPerspective(s));
  EXPECT_EQ(s->cameraFlags, 13u);
}

TEST_F(ScaleRecordTest, FrozenStatesCountAsFixedButNotLocked) {
  const double x0[2] = {0, 1};
  ExtendAutoScaleLimits(s, x0, x0, nullptr, 2);
  s->axisState[kAxisY] = kAxisUserFixed;
  SetScaleFrozen(s, 1);
  // Freezing adds 64 to the state and keeps the old value below it: 1 becomes 65 and 3 becomes 67.
  EXPECT_EQ(s->axisState[kAxisX], 65);
  EXPECT_EQ(s->axisState[kAxisY], 67);
  const double wide[2] = {-50, 50};
  ExtendAutoScaleLimits(s, wide, nullptr, nullptr, 2);
  EXPECT_EQ(s->upperLimit[kAxisX], 1);
  // If the reset acted on a frozen axis, this lower limit would have to appear in lowerLimit; the
  // 0 below shows that it does not.
  s->baseLowerLimit[kAxisX] = -7;
  ResetScaleLimits(s, 1);
  EXPECT_EQ(s->lowerLimit[kAxisX], 0);
  // Adding 64 a second time would give 129, and unfreezing could then no longer lead back to 1.
  SetScaleFrozen(s, 1);  // idempotent
  SetScaleFrozen(s, 0);
  EXPECT_EQ(s->axisState[kAxisX], 1);
  EXPECT_EQ(s->axisState[kAxisY], 3);
}

}  // namespace
}  // namespace kvx
