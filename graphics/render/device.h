// The drawing-device contract: one table of slots and metrics through which
// everything is drawn and measured. A null slot means "not supported" and
// each caller falls back as it documents. Every slot receives the device
// argument (an opaque pointer-sized value set by the framework) last and
// unchanged. Coordinates are device pixels as doubles. Tables are never
// saved, so they hold native pointers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/commands/style_record.h"

namespace kvx {

// Alignment bits of the drawText slot: neither of 1 and 2 centres on x,
// neither of 4 and 8 centres on y; 1 wins over 2 and 4 over 8.
namespace TextAlignFlags {
constexpr uint32_t Left = 1;    // x is the left edge
constexpr uint32_t Right = 2;   // x is the right edge
constexpr uint32_t Top = 4;     // y is the top edge
constexpr uint32_t Bottom = 8;  // y is the bottom edge
}  // namespace TextAlignFlags

// Style bits of the selectFont slot.
namespace FontStyle {
constexpr uint32_t Bold = 1;
constexpr uint32_t Italic = 2;
constexpr uint32_t Underline = 4;
constexpr uint32_t Outline = 128;
}  // namespace FontStyle

// Kinds of the fillRect slot: 1 white plot area; any other the figure
// background (the framework clears a figure with 0).
constexpr int32_t kFillFigure = 0;
constexpr int32_t kFillPlotArea = 1;
constexpr int32_t kFillBackground = 2;

// Slot numbers, in table order.
enum DeviceSlot : int {
  kSlotClip = 0,
  kSlotRestore = 1,
  kSlotPolyline = 2,
  kSlotEllipse = 3,
  kSlotReserved = 4,
  kSlotDrawText = 5,
  kSlotMeasureText = 6,
  kSlotSelectFont = 7,
  kSlotFocusRect = 8,
  kSlotRgbImage = 9,
  kSlotScaleFactors = 10,
  kSlotFillRect = 11,
};

struct MathTypesetRequest;
// Lays out and draws one mathematical text (typeset_callbacks.h).
using MathTypesetFn = int (*)(const MathTypesetRequest* request);

struct DeviceCallbacks {
  // 0: save the device state, then clip to the rectangle (left, right, top, bottom).
  void (*clip)(double x0, double x1, double y0, double y1, void* device);
  // 1: undo the last clip.
  void (*restore)(void* device);
  // 2: fill the polygon when the style has Fill, then draw the open polyline
  // when its lineStyle is not 0; nothing for fewer than 2 points.
  void (*polyline)(const double* x, const double* y, int32_t n, const StyleRecord* style,
                   void* device);
  // 3: axis-parallel ellipse by centre and radii, filled with Fill.
  void (*ellipse)(double cx, double cy, double rx, double ry, const StyleRecord* style,
                  void* device);
  // 4: never set by any table and never called.
  void (*reserved)(void* device);
  // 5: UTF-8 text of length bytes; colour points to red, green, blue or is
  // null for the device's current text colour.
  void (*drawText)(double x, double y, const char* text, int32_t length, uint32_t flags,
                   const unsigned char* colour, void* device);
  // 6: width, height (1.1 cell heights), descent (negative) and middle; every
  // out pointer may be null.
  void (*measureText)(const char* text, int32_t length, double* width, double* height,
                      double* descent, double* mid_height, void* device);
  // 7: current font (null name: the device's default) and text colour.
  void (*selectFont)(const char* name, double size, uint32_t style,
                     const unsigned char* colour, void* device);
  // 8: inverting focus rectangle (left, top, right, bottom); drawn twice it
  // is erased.
  void (*focusRect)(double x0, double y0, double x1, double y1, void* device);
  // 9: image from byte planes of width x height samples, each sample drawn
  // zoom_x wide and each row zoom_y high; null green and blue: grey levels.
  void (*rgbImage)(double x, double y, int32_t width, int32_t height, int32_t zoom_x,
                   int32_t zoom_y, const unsigned char* red, const unsigned char* green,
                   const unsigned char* blue, void* device);
  // 10: device pixels per image pixel; absent means 1 and 1.
  void (*scaleFactors)(double* sx, double* sy, void* device);
  // 11: solid rectangle (left, top, right, bottom) of a fill kind.
  void (*fillRect)(double x0, double y0, double x1, double y1, int32_t kind, void* device);

  double marginLeft;    // default plot margins: left and right in characters,
  double marginRight;
  double marginTop;     // top and bottom in lines
  double marginBottom;
  double sizeFactorX;   // factors of the figure size applications read
  double sizeFactorY;
  double unitStepX;     // layout units in device pixels
  double unitStepY;
  double pickDistance;  // hit-test distance in device pixels
  uint8_t yAxisUp;      // non-zero: device y grows upward
  uint8_t linesOnly;    // non-zero: markers are not drawn
  // The mathematical typesetter, installed by whoever links one (it lives
  // above the renderer); null: mathematical text is not drawn.
  MathTypesetFn typeset = nullptr;
};

// A device as drawing code reaches it: the slot table and the argument
// every slot receives last. Passed by value.
struct DeviceRef {
  const DeviceCallbacks* cb = nullptr;
  void* device = nullptr;
};

constexpr int kDeviceSlotCount = 12;
constexpr int kDeviceMetricCount = 9;
static_assert(offsetof(DeviceCallbacks, marginLeft) == kDeviceSlotCount * sizeof(void (*)()),
              "twelve slots precede the metrics");
static_assert(offsetof(DeviceCallbacks, yAxisUp) ==
                  offsetof(DeviceCallbacks, marginLeft) + kDeviceMetricCount * sizeof(double),
              "nine metrics precede the flag bytes");
static_assert(offsetof(DeviceCallbacks, linesOnly) == offsetof(DeviceCallbacks, yAxisUp) + 1);

// The metrics of the screen: margins 5, 0.5, 2, 2; size factors 1, 1; unit
// steps 8, 8; pick distance 20; both flags 0. Slots are left as they are.
void SetScreenDeviceMetrics(DeviceCallbacks* table);

// The table the framework installs before a host supplies one: no slots,
// margins 0, size factors 1, unit steps 8, pick distance 20, flags 0.
const DeviceCallbacks& EmptyDeviceCallbacks();

}  // namespace kvx
