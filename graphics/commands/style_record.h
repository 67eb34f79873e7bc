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

}  // namespace kvx
