/*
 * Hands formulas and figure texts to the device's typeset slot. The three public functions
 * describe their text in a TypesetText, and Typeset turns that into the request and context the
 * slot expects. They differ in how they take failure: DrawMathText ignores it, DrawFigureText
 * falls back to plain drawText, and MeasureFigureText returns false so that its caller can measure
 * the text as plain.
 */
#include "graphics/render/math_text.h"

#include "graphics/render/typeset_callbacks.h"

namespace kvx {

namespace {

// Fallback size when neither the element nor the device gives one.
constexpr double kDefaultMathSize = 14.0;
// The typesetter's code when the device has none.
constexpr int kNoTypesetter = -1;

// One text for the typesetter: where and how it is placed, its size and
// colour, whether it is TeX rather than MathML, and the scratch memory.
struct TypesetText {
  double x = 0, y = 0;
  uint32_t alignment = 0;
  const char* text = nullptr;
  int32_t length = 0;
  // Zero or less takes the size from the device's text height; DrawFigureText and
  // MeasureFigureText rely on this, so both get the same size.
  double size = 0;
  // Null means black.
  const uint32_t* colour = nullptr;
  uint8_t switches = 0;
  bool tex = false;
  void* scratch = nullptr;
  int64_t scratchBytes = 0;
  MathMetrics* box = nullptr;  // set: laid out and measured only
};

// Returns the slot's own code, where callers take 0 as success, or kNoTypesetter without the slot.
// The context and request live on this stack frame, so they are valid only during the call.
int Typeset(const TypesetText& t, DeviceRef d) {
  const DeviceCallbacks* cb = d.cb;
  void* device = d.device;
  const double size = t.size;
  const int64_t scratch_bytes = t.scratchBytes;
  TypesetCallbackContext context;
  context.fontSize = size;
  // Also true for NaN. The height of "M" is divided by 1.25, so a measured height of 20 gives size
  // 16; the constant serves only devices without a measure slot.
  if (!(size > 0)) {
    context.fontSize = kDefaultMathSize;
    if (cb->measureText) {
      double h = 0;
      cb->measureText("M", 1, nullptr, &h, nullptr, nullptr, device);
      context.fontSize = h / 1.25;
    }
  }
  context.color = t.colour != nullptr ? *t.colour : kColorBlack;
  context.poolBase = static_cast<unsigned char*>(t.scratch);
  // The pool capacity is 32 bits wide: larger scratch sizes are capped, not truncated, and
  // negative ones count as empty.
  context.poolCapacity = scratch_bytes <= 0           ? 0
                         : scratch_bytes > 0x7fffffff ? 0x7fffffff
                                                     : static_cast<int32_t>(scratch_bytes);
  context.device = cb;
  context.deviceArg = device;
  if (cb->typeset == nullptr) return kNoTypesetter;
  MathTypesetRequest request;
  request.text = t.text;
  request.length = t.length;
  request.x = t.x;
  // The typesetter's y grows upwards.
  request.y = cb->yAxisUp ? t.y : -t.y;
  request.alignment = t.alignment;
  request.switches = t.switches;
  request.tex = t.tex ? 1 : 0;
  request.context = &context;
  request.box = t.box;
  const int rc = cb->typeset(&request);
  // Runs whether or not the typesetting succeeded, while the context still exists.
  RestoreTypesetFont(&context);
  return rc;
}

}  // namespace

void DrawMathText(double x, double y, uint32_t alignment, const char* text, int32_t length,
                  double size, const uint32_t* colour, uint8_t switches, void* scratch,
                  int64_t scratch_bytes, const DeviceCallbacks* cb, void* device) {
  if (cb == nullptr || text == nullptr || length <= 0) return;
  // A text that does not lay out draws nothing; there is no one to tell.
  (void)Typeset({.x = x,
                 .y = y,
                 .alignment = alignment,
                 .text = text,
                 .length = length,
                 .size = size,
                 .colour = colour,
                 .switches = switches,
                 .tex = false,
                 .scratch = scratch,
                 .scratchBytes = scratch_bytes},
                {cb, device});
}

// Only the first character that is not blank decides: "  $x$" is TeX, "a $x$" is not. Null, empty
// and all-blank texts are not.
bool IsTexText(const char* text, int32_t length) {
  for (int32_t i = 0; text != nullptr && i < length; ++i) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    return c == '$';
  }
  return false;
}

void DrawFigureText(double x, double y, const char* text, int32_t length, uint32_t alignment,
                    void* scratch, int64_t scratch_bytes, const DeviceCallbacks* cb,
                    void* device) {
  if (cb == nullptr || cb->drawText == nullptr) return;
  // The order matters: the text is typeset only if it is TeX and the slot exists, and a nonzero
  // code falls through to the plain call.
  if (IsTexText(text, length) && cb->typeset != nullptr &&
      Typeset({.x = x,
               .y = y,
               .alignment = alignment,
               .text = text,
               .length = length,
               .tex = true,
               .scratch = scratch,
               .scratchBytes = scratch_bytes},
              {cb, device}) == 0)
    return;
  // The fallback draws the source as it stands, dollar signs included, at the same point and
  // alignment. Here y stays in device coordinates, since only Typeset flips it.
  cb->drawText(x, y, text, length, alignment, nullptr, device);
}

// The outputs are written only on success, so a caller's earlier values survive a false return.
// Descent is signed: the legend takes ascent - descent as the box height.
bool MeasureFigureText(const char* text, int32_t length, void* scratch, int64_t scratch_bytes,
                       const DeviceCallbacks* cb, void* device, double* width, double* ascent,
                       double* descent) {
  if (cb == nullptr || cb->typeset == nullptr || !IsTexText(text, length)) return false;
  MathMetrics box{};
  if (Typeset({.text = text,
               .length = length,
               .tex = true,
               .scratch = scratch,
               .scratchBytes = scratch_bytes,
               .box = &box},
              {cb, device}) != 0)
    return false;
  *width = box.width;
  *ascent = box.ascent;
  *descent = box.descent;
  return true;
}

}  // namespace kvx
