// The style of a drawn element: line width and style, marker, flags and four
// colours (0xAABBGGRR words: bytes red, green, blue, alpha in memory order).
// In a display list a style occupies the element's style cells 4-11; this
// file also holds the style-string grammar and the colour names, which need
// no engine.
#pragma once

#include <cstdint>

namespace kvx {

// Bits of StyleRecord::flags.
namespace StyleFlags {
constexpr uint8_t DefaultColors = 1;  // no colour given: loading keeps the start style's
constexpr uint8_t Thick = 2;          // thick line (upper-case colour letter)
constexpr uint8_t Fill = 4;           // filled with fillColor
constexpr uint8_t ArrowStart = 8;     // arrow head at the first point
constexpr uint8_t ArrowEnd = 16;      // arrow head at the last point
constexpr uint8_t Stems = 32;         // stems from the points to the axis
constexpr uint8_t Stairs = 64;        // staircase curve
constexpr uint8_t NoMarkerFace = 128; // a style structure gave no "MarkerFaceColor"
}  // namespace StyleFlags

// Line-style codes ('n' is passed to the drawing callbacks like the others).
constexpr uint8_t kLineNone = 0;
constexpr uint8_t kLineSolid = '_';
constexpr uint8_t kLineDashed = '-';
constexpr uint8_t kLineDotted = ':';
constexpr uint8_t kLineDashDot = '!';

constexpr uint32_t kColorBlack = 0xFF000000u;
constexpr uint32_t kColorWhite = 0xFFFFFFFFu;

struct StyleRecord {
  int32_t lineWidth;   // width x 1,000,000; 0 = the drawing's default
  int32_t markerSize;  // size x 1,000,000; 0 = the default size
  uint8_t lineStyle;   // line-style code, 0 = no line
  uint8_t marker;      // marker code, 0 = none
  uint8_t flags;       // StyleFlags
  uint8_t reserved;    // not stored in elements
  uint32_t color;
  uint32_t fillColor;
  uint32_t markerEdgeColor;
  uint32_t markerFaceColor;
};

constexpr int32_t kStyleRecordBytes = 28;
static_assert(sizeof(StyleRecord) == kStyleRecordBytes, "seven 32-bit words");
static_assert(alignof(StyleRecord) == 4, "records are packed in 28-byte steps");

// The defaults: solid line, no marker, DefaultColors, black, white marker face.
void InitStyleRecord(StyleRecord* record);

// Colour words from and to their bytes red, green, blue, alpha.
constexpr uint32_t ColorWord(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return uint32_t{r} | uint32_t{g} << 8 | uint32_t{b} << 16 | uint32_t{a} << 24;
}
inline uint32_t ColorWord(const uint8_t* rgba) {
  return ColorWord(rgba[0], rgba[1], rgba[2], rgba[3]);
}

// ---- Style strings ---------------------------------------------------------
// A style string is a sequence of items, item k styling curve k modulo the
// item count: a colour spec (k b g c r m y w, upper case for a thick line, or
// h(...) / H(...) with 3, 4, 6 or 8 hex digits) and a style character, either
// one or both in either order. Commas separate items. Errors are 108.

// Counts the items (with no record and index -1), or applies item `index` to
// the record. The whole text is checked either way. 0 or 108.
[[nodiscard]] int ParseStyleString(const char* text, int32_t length, int32_t index,
                                   int32_t* out_count, StyleRecord* record);
[[nodiscard]] int ParseStyleString(const char16_t* text, int32_t length, int32_t index,
                                   int32_t* out_count, StyleRecord* record);
[[nodiscard]] int CountStyleItems(const char* text, int32_t length, int32_t* out_count);
[[nodiscard]] int CountStyleItems(const char16_t* text, int32_t length, int32_t* out_count);
// The start record (or the defaults) with item index modulo the item count
// applied; an empty text leaves it unchanged. 0 or 108.
[[nodiscard]] int ParseStyleItem(const char* text, int32_t length, int32_t index,
                                 const StyleRecord* start, StyleRecord* out);
[[nodiscard]] int ParseStyleItem(const char16_t* text, int32_t length, int32_t index,
                                 const StyleRecord* start, StyleRecord* out);

// ---- Colour names ----------------------------------------------------------

// "#rgb", "#rgba", "#rrggbb", "#rrggbbaa" or a name of the colour table
// (ASCII case ignored); length -1 for NUL-terminated text. True and the
// bytes red, green, blue, alpha when the text is a colour.
bool LookupColorName(const char* text, int32_t length, uint8_t* out_rgba);
bool LookupColorName(const char16_t* text, int32_t length, uint8_t* out_rgba);

// ---- Style cells of display-list elements ----------------------------------

// First style cell of an element and the cells of its two parts.
constexpr int32_t kStyleFirstCell = 4;
constexpr int32_t kStyleLinePartCells = 4;   // S4: cells 4-7
constexpr int32_t kStyleAllCells = 8;        // S8: cells 4-11

// Writes the style cells of the element at `position` of the list at `base`:
// cells 4-11, or 4-7 with line_part_only. Bytes that carry no field are zero.
void StoreElementStyle(double* base, int32_t position, const StyleRecord* record,
                       bool line_part_only);
// Reads them over a copy of the start record (or the defaults); the colours
// are taken only when the stored flags lack DefaultColors.
void LoadElementStyle(const double* base, int32_t position, bool line_part_only,
                      const StyleRecord* start, StyleRecord* out);
// The same from the style cells themselves (a style block inside an
// element's data, such as a legend entry's).
void LoadStyleCells(const double* cells, bool line_part_only, const StyleRecord* start,
                    StyleRecord* out);

}  // namespace kvx
