// A drawing device that records every call as one line of text: the oracle
// of the rendering tests. Each slot can be switched off (set to null in the
// table) to exercise the callers' fallbacks. Numbers are written with %.9g.
//
// Line formats (style = the whole StyleRecord, colours as 8 hex digits):
//   clip X0 X1 Y0 Y1
//   restore
//   polyline N (X,Y) ... style{w=W s=S ls=C mk=C f=F c=C fc=C me=C mf=C}
//   ellipse CX CY RX RY style{...}
//   drawText X Y "TEXT" FLAGS rgb(R,G,B) | none
//   measureText "TEXT" -> W H D M
//   selectFont "NAME" | default SIZE STYLE rgb(R,G,B) | none
//   focusRect X0 Y0 X1 Y1
//   rgbImage X Y W H ZX ZY r=HEX g=HEX | - b=HEX | -
//   scaleFactors -> SX SY
//   fillRect X0 Y0 X1 Y1 KIND
// Line styles and markers are written as characters, or 0 for none.
//
// Text is measured with a fixed pitch: width = pitch x the number of UTF-8
// characters, height = 1.1 x cell height, descent = -(cell height - ascent),
// middle = 0.4 x ascent. Defaults: pitch 6, cell height 10, ascent 8.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/render/device.h"

namespace kvx {

class RecordingDevice {
 public:
  // All slots but the reserved one on; the screen metrics.
  RecordingDevice();
  RecordingDevice(const RecordingDevice&) = delete;
  RecordingDevice& operator=(const RecordingDevice&) = delete;

  // The table to draw through and the device argument that goes with it.
  const DeviceCallbacks* callbacks() const { return &table_; }
  DeviceCallbacks* mutable_callbacks() { return &table_; }
  void* device() { return this; }

  // Switches a slot off (null) or back on.
  void SetSlot(DeviceSlot slot, bool on);

  // Measuring and scaling answers.
  double pitch = 6.0;
  double cell_height = 10.0;
  double ascent = 8.0;
  double scale_x = 1.0;
  double scale_y = 1.0;

  const std::vector<std::string>& lines() const { return lines_; }
  // All lines, each ended by a newline.
  std::string Log() const;
  void Clear() { lines_.clear(); }
  void Record(std::string line) { lines_.push_back(std::move(line)); }

 private:
  DeviceCallbacks table_;
  std::vector<std::string> lines_;
};

// A StyleRecord as the log writes it.
std::string FormatStyle(const StyleRecord& style);

}  // namespace kvx
