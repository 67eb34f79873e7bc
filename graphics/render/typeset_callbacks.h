// The callbacks through which the mathematical typesetter measures, draws
// and allocates on a drawing device while the renderer draws mathematical
// text. Every run goes out in the "Times" font; since a device may not give
// real font metrics, MeasureText shapes the box of a run from its letters.
#pragma once

#include <cstdint>

#include "graphics/render/device.h"

namespace kvx {

// The geometry of a typesetter box: origin, extents below (negative) and
// above the baseline, width. The measure callback writes the last three.
struct MathMetrics {
  double x;
  double y;
  double descent;
  double ascent;
  double width;
};

constexpr int32_t kTypesetCachedRuns = 64;
constexpr int32_t kTypesetCachedBytes = 16;

// A run measured during one request: its bytes (runs longer than
// kTypesetCachedBytes are not kept), the font size and style it was measured
// in and the device's answers. A length of 0 marks a free entry.
struct TypesetMeasurement {
  double size;
  double width;
  double height;
  double descent;
  double middle;
  uint32_t style;
  int32_t length;
  char bytes[kTypesetCachedBytes];
};

// The argument of all five callbacks, set up by the renderer's mathematical
// text drawing. The scratch pool is owned by the caller and dropped with it.
// The typesetter measures every token while laying out and again while
// drawing, mostly in a handful of fonts: the device is asked once per run
// and font, and a font is selected only when it changes.
struct TypesetCallbackContext {
  unsigned char* poolBase = nullptr;
  int32_t poolCapacity = 0;
  int32_t poolUsed = 0;
  double fontSize = 10;               // size of the running text for selectFont
  uint32_t color = kColorBlack;       // default colour 0xAABBGGRR
  const DeviceCallbacks* device = nullptr;
  double negatedY[20] = {};           // y values negated for a y-down device
  void* deviceArg = nullptr;
  // The font last selected on the device by the callbacks; until then the
  // renderer's font is in place. RestoreTypesetFont puts the default back.
  bool fontSelected = false;
  double selectedSize = 0;
  uint32_t selectedStyle = 0;
  uint32_t selectedColor = 0;
  TypesetMeasurement measured[kTypesetCachedRuns] = {};
};

constexpr int32_t kTypesetNegatedPoints = 20;
constexpr int32_t kTypesetHairline = 1000;  // rule thickness code of one pixel

// One mathematical text for the device's typesetter: the UTF-8 MathML (or
// TeX notation with the tex flag), the
// anchor point in the typesetter's coordinates (y growing upwards), the
// TextAlignFlags that place the root box at it, the diagnostic switches and
// the callback context that the five callbacks below receive. With a
// box the text is only laid out: the root box's descent, ascent and width
// go there and nothing is drawn.
struct MathTypesetRequest {
  const char* text = nullptr;
  int32_t length = 0;
  double x = 0;
  double y = 0;
  uint32_t alignment = 0;
  uint8_t switches = 0;
  uint8_t tex = 0;  // the text is TeX notation ("$...$"), converted first
  TypesetCallbackContext* context = nullptr;
  MathMetrics* box = nullptr;
};

// Fills box->descent (lower extent, below the middle line), box->ascent
// (upper extent) and box->width of a UTF-8 run; x and y are left alone.
// A non-zero level selects the reduced (75 %) size.
void MeasureText(const char* text, int32_t length, int32_t level, uint8_t italic, uint8_t bold,
                 MathMetrics* box, void* context);

// Draws a run with its reference point at (x, y), y growing upwards; rgb is
// three bytes red, green, blue or null for the context's colour.
void DrawTypesetText(const char* text, int32_t length, int32_t level, uint8_t italic,
                     uint8_t bold, const unsigned char* rgb, double x, double y, void* context);

// A polyline of n points, or a filled dot for one point. thickness 1000 is
// one pixel; otherwise <= 0 is the normal rule and > 0 the script rule.
void DrawTypesetRule(const double* x, const double* y, int32_t n, int32_t thickness,
                     const unsigned char* rgb, void* context);

// Hands out size bytes of the context's pool, or null when they do not fit
// (or size is negative); blocks are never returned individually.
// Selects the device's default font again when the callbacks selected one;
// called once when the typesetter is done with a request.
void RestoreTypesetFont(TypesetCallbackContext* context);

void* AllocTypesetScratch(int64_t size, void* context);
void FreeTypesetScratch(void* block, void* context);

}  // namespace kvx
