#include "graphics/render/math_text.h"

#include "graphics/render/typeset_callbacks.h"

namespace kvx {

namespace {

// Fallback size when neither the element nor the device gives one.
constexpr double kDefaultMathSize = 14.0;

}  // namespace

void DrawMathText(double x, double y, uint32_t alignment, const char* text, int32_t length,
                  double size, const uint32_t* colour, uint8_t switches, void* scratch,
                  int64_t scratchBytes, const DeviceCallbacks* cb, void* device) {
  if (cb == nullptr || text == nullptr || length <= 0) return;
  TypesetCallbackContext context;
  context.fontSize = size;
  if (!(size > 0)) {
    context.fontSize = kDefaultMathSize;
    if (cb->measureText) {
      double h = 0;
      cb->measureText("M", 1, nullptr, &h, nullptr, nullptr, device);
      context.fontSize = h / 1.25;
    }
  }
  context.color = colour != nullptr ? *colour : kColorBlack;
  context.poolBase = static_cast<unsigned char*>(scratch);
  context.poolCapacity = scratchBytes > 0x7fffffff ? 0x7fffffff : static_cast<int32_t>(scratchBytes);
  context.device = cb;
  context.deviceArg = device;
  if (cb->typeset == nullptr) return;
  MathTypesetRequest request;
  request.text = text;
  request.length = length;
  request.x = x;
  // The typesetter's y grows upwards.
  request.y = cb->yAxisUp ? y : -y;
  request.alignment = alignment;
  request.switches = switches;
  request.context = &context;
  // A text that does not lay out draws nothing; there is no one to tell.
  (void)cb->typeset(&request);
}

}  // namespace kvx
