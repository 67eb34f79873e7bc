#include "graphics/render/math_text.h"

#include "graphics/render/typeset_callbacks.h"

namespace kvx {

namespace {

// Fallback size when neither the element nor the device gives one.
constexpr double kDefaultMathSize = 14.0;
// The typesetter's code when the device has none.
constexpr int kNoTypesetter = -1;

int Typeset(double x, double y, uint32_t alignment, const char* text, int32_t length, double size,
            const uint32_t* colour, uint8_t switches, bool tex, void* scratch,
            int64_t scratchBytes, const DeviceCallbacks* cb, void* device) {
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
  context.poolCapacity = scratchBytes <= 0           ? 0
                         : scratchBytes > 0x7fffffff ? 0x7fffffff
                                                     : static_cast<int32_t>(scratchBytes);
  context.device = cb;
  context.deviceArg = device;
  if (cb->typeset == nullptr) return kNoTypesetter;
  MathTypesetRequest request;
  request.text = text;
  request.length = length;
  request.x = x;
  // The typesetter's y grows upwards.
  request.y = cb->yAxisUp ? y : -y;
  request.alignment = alignment;
  request.switches = switches;
  request.tex = tex ? 1 : 0;
  request.context = &context;
  const int rc = cb->typeset(&request);
  RestoreTypesetFont(&context);
  return rc;
}

}  // namespace

void DrawMathText(double x, double y, uint32_t alignment, const char* text, int32_t length,
                  double size, const uint32_t* colour, uint8_t switches, void* scratch,
                  int64_t scratchBytes, const DeviceCallbacks* cb, void* device) {
  if (cb == nullptr || text == nullptr || length <= 0) return;
  // A text that does not lay out draws nothing; there is no one to tell.
  (void)Typeset(x, y, alignment, text, length, size, colour, switches, false, scratch,
                scratchBytes, cb, device);
}

bool IsTexText(const char* text, int32_t length) {
  for (int32_t i = 0; text != nullptr && i < length; ++i) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    return c == '$';
  }
  return false;
}

void DrawFigureText(double x, double y, const char* text, int32_t length, uint32_t alignment,
                    void* scratch, int64_t scratchBytes, const DeviceCallbacks* cb,
                    void* device) {
  if (cb == nullptr || cb->drawText == nullptr) return;
  if (IsTexText(text, length) && cb->typeset != nullptr &&
      Typeset(x, y, alignment, text, length, 0, nullptr, 0, true, scratch, scratchBytes, cb,
              device) == 0)
    return;
  cb->drawText(x, y, text, length, alignment, nullptr, device);
}

}  // namespace kvx
