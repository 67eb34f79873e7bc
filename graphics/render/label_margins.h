// Margins that hold the frame's texts. The device's margins are a number of
// characters and lines; tick labels, axis labels and custom tick texts can
// be wider than that (a long y label, an x tick label centred on the right
// end of the axis). A measuring pass finds the box of every text the frame
// places; where one lies outside the subplot's outer rectangle, the plot
// area moves inward by that much, so the label is shown whole.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "graphics/render/device.h"
#include "graphics/render/subplot_record.h"
#include "graphics/render/typeset_callbacks.h"

namespace kvx {

// Collects the boxes of the texts drawn through it; its other slots draw
// nothing. Numbers (digits, point, sign, exponent) are taken as char_width
// per byte by line_height, digits being of one width in the fonts the devices
// use; other texts are measured with the measure slot of another device,
// each distinct text once. Texts in TeX notation are typeset on that device
// (laid out only) and take their typeset box.
class TextExtentDevice {
 public:
  TextExtentDevice(const DeviceCallbacks* measure, void* measure_device, double char_width,
                   double line_height);
  // Forgets the boxes (not the measured texts) for another round.
  void ClearBoxes() {
    any_ = false;
    topRoom_ = 0;
  }
  // The top margin must be at least `height` pixels (a title's room).
  void HoldAbove(double height) { topRoom_ = std::max(topRoom_, height); }
  double topRoom() const { return topRoom_; }
  const DeviceCallbacks* callbacks() const { return &table_; }
  void* device() { return this; }
  // True once a text was drawn; the union of the boxes in device pixels.
  bool any() const { return any_; }
  double left() const { return left_; }
  double right() const { return right_; }
  double low() const { return low_; }    // smallest y
  double high() const { return high_; }  // largest y

 private:
  static void MeasureText(const char* text, int32_t length, double* width, double* height,
                          double* descent, double* mid_height, void* device);
  static void DrawText(double x, double y, const char* text, int32_t length, uint32_t flags,
                       const unsigned char* colour, void* device);
  struct Measured {
    std::string text;
    double values[4];
  };
  static int Typeset(const MathTypesetRequest* request);
  const double* Measure(const char* text, int32_t length);
  // Width, ascent and descent of a TeX text typeset on the measure device;
  // null when it cannot be typeset.
  const double* MeasureTypeset(const char* text, int32_t length, void* scratch,
                               int64_t scratch_bytes);
  void Add(double left, double low, double width, double high);

  DeviceCallbacks table_{};
  const DeviceCallbacks* measure_;
  void* measureDevice_;
  double charWidth_, lineHeight_;
  std::vector<Measured> measured_;
  std::vector<Measured> typeset_;  // values[3]: 1 when it could be typeset
  bool any_ = false;
  double topRoom_ = 0;
  double left_ = 0, right_ = 0, low_ = 0, high_ = 0;
};

// Moves the plot area of s inward on each side where the texts' box lies
// outside the outer rectangle (plus one pixel), and its top edge down to
// the room asked with HoldAbove, keeping at least a third of the outer
// size. The stored margins are left as they are. True when the plot area
// changed.
bool GrowPlotAreaToHold(ScaleObject* s, const TextExtentDevice& texts);

}  // namespace kvx
