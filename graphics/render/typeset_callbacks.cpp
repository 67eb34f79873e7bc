/*
 * Measures and draws text runs, rules and dots for a typesetter through a device's callbacks, and
 * hands out scratch memory from a pool. One TypesetCallbackContext carries the state between
 * calls: the device, the font last selected on it, measured runs and the pool's fill level.
 * Measuring and drawing share the stored measurements, so drawing a measured run usually needs no
 * second measurement. Callers work with y growing upward; the drawing functions negate it for
 * other devices. RestoreTypesetFont belongs after the last run, because runs leave their font
 * selected.
 */
#include "graphics/render/typeset_callbacks.h"

#include <cmath>
#include <cstring>

namespace kvx {

namespace {

constexpr const char* kTypesetFont = "Times";
constexpr double kDefaultFontSize = 10;

TypesetCallbackContext* Ctx(void* context) { return static_cast<TypesetCallbackContext*>(context); }

// Bytes compared as signed values: a byte of a multi-byte UTF-8 character is
// negative and so never one of the listed ASCII characters.
bool AllBytesIn(const char* text, int32_t length, bool (*accept)(signed char)) {
  for (int32_t k = 0; k < length; ++k) {
    if (!accept(static_cast<signed char>(text[k]))) return false;
  }
  return true;
}

bool IsIn(signed char c, const char* set) {
  if (c <= 0) return false;
  for (const char* p = set; *p; ++p) {
    if (*p == c) return true;
  }
  return false;
}

// Letters and signs that reach no higher than an "x".
bool WithoutAscender(signed char c) { return IsIn(c, "acegmnopqrsuvwxyz.-:= "); }

// Capitals, digits and letters that reach no lower than the baseline.
bool WithoutDescender(signed char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         IsIn(c, "abcdehiklmnorstuvwxz.!?+-*:= ");
}

void ColorBytes(uint32_t color, unsigned char* rgb) {
  rgb[0] = static_cast<unsigned char>(color);
  rgb[1] = static_cast<unsigned char>(color >> 8);
  rgb[2] = static_cast<unsigned char>(color >> 16);
}

uint32_t StyleBits(uint8_t italic, uint8_t bold) {
  return (italic ? FontStyle::Italic : 0u) | (bold ? FontStyle::Bold : 0u);
}

// Size of a run: scripts (a non-zero level) in 75 % of the running size.
double RunSize(const TypesetCallbackContext* c, int32_t level) {
  return level != 0 ? c->fontSize * 0.75 : c->fontSize;
}

// Selects the run's font unless the device has it already. Measuring takes
// any colour (with_color false), drawing needs the run's.
void UseFont(TypesetCallbackContext* c, double size, uint32_t style, uint32_t color,
             bool with_color) {
  const DeviceCallbacks* dev = c->device;
  if (dev->selectFont == nullptr) return;
  // A measurement may leave the context's colour selected; the colour test then makes drawing in
  // another colour select again, while measuring accepts whatever colour is set.
  if (c->fontSelected && c->selectedSize == size && c->selectedStyle == style &&
      (!with_color || c->selectedColor == color))
    return;
  unsigned char rgb[3];
  ColorBytes(color, rgb);
  dev->selectFont(kTypesetFont, size, style, rgb, c->deviceArg);
  c->fontSelected = true;
  c->selectedSize = size;
  c->selectedStyle = style;
  c->selectedColor = color;
}

uint32_t RunHash(const char* text, int32_t length, double size, uint32_t style) {
  uint32_t h = 2166136261u ^ style;
  for (int32_t k = 0; k < length; ++k) h = (h ^ static_cast<unsigned char>(text[k])) * 16777619u;
  // The range test keeps the conversion defined: negative, huge and NaN sizes count as 0. Sizes
  // that share a hash are still told apart by Measure's full comparison.
  const auto whole = static_cast<uint32_t>(size >= 0 && size < 65536 ? size * 64 : 0);
  return (h ^ whole) * 16777619u;
}

// The device's measurement of a run in the given font, from the context's
// entries when the run was measured before in this request.
const TypesetMeasurement& Measure(TypesetCallbackContext* c, const char* text, int32_t length,
                                  double size, uint32_t style, TypesetMeasurement* fresh) {
  // A length of 0 marks a free entry, so probing stops there and fills it. When eight entries in a
  // row hold other runs, or the run is empty or too long, the result goes to the caller's fresh
  // record, which must outlive the returned reference. The key leaves out the device, so entries
  // hold for one device only.
  TypesetMeasurement* slot = nullptr;
  if (length > 0 && length <= kTypesetCachedBytes) {
    const uint32_t h = RunHash(text, length, size, style);
    constexpr int32_t kProbes = 8;
    for (int32_t k = 0; k < kProbes; ++k) {
      TypesetMeasurement& e = c->measured[(h + static_cast<uint32_t>(k)) % kTypesetCachedRuns];
      if (e.length == 0) {
        slot = &e;
        break;
      }
      if (e.length == length && e.size == size && e.style == style &&
          std::memcmp(e.bytes, text, static_cast<size_t>(length)) == 0)
        return e;
    }
  }
  UseFont(c, size, style, c->color, false);
  TypesetMeasurement* m = slot != nullptr ? slot : fresh;
  // Cleared first, so a value the device does not write reads as 0.
  m->width = m->height = m->descent = m->middle = 0;
  c->device->measureText(text, length, &m->width, &m->height, &m->descent, &m->middle,
                         c->deviceArg);
  if (slot != nullptr) {
    slot->size = size;
    slot->style = style;
    slot->length = length;
    std::memcpy(slot->bytes, text, static_cast<size_t>(length));
  }
  return *m;
}

}  // namespace

void MeasureText(const char* text, int32_t length, int32_t level, uint8_t italic, uint8_t bold,
                 MathMetrics* box, void* context) {
  TypesetCallbackContext* c = Ctx(context);
  const DeviceCallbacks* dev = c->device;
  if (length < 0 || text == nullptr) length = 0;
  if (dev == nullptr || dev->measureText == nullptr) {
    box->descent = -5;
    box->ascent = 20;
    box->width = 10.0 * length;
    return;
  }
  TypesetMeasurement fresh;
  const TypesetMeasurement& m =
      Measure(c, text, length, RunSize(c, level), StyleBits(italic, bold), &fresh);
  // Descent 4, middle 10 and height 20 give lower -6 and upper 10. For "ace" both tests hold:
  // upper becomes -6 + 12 = 6, then lower is halved to -3. Halving comes last because upper is
  // built on the full lower.
  double lower = m.descent - m.middle;
  double upper = lower + 0.8 * m.height;
  if (AllBytesIn(text, length, WithoutAscender)) upper = lower + 0.6 * m.height;
  if (AllBytesIn(text, length, WithoutDescender)) lower /= 2;
  box->descent = lower;
  box->ascent = upper;
  box->width = m.width;
}

void DrawTypesetText(const char* text, int32_t length, int32_t level, uint8_t italic,
                     uint8_t bold, const unsigned char* rgb, double x, double y, void* context) {
  TypesetCallbackContext* c = Ctx(context);
  const DeviceCallbacks* dev = c->device;
  if (dev == nullptr || dev->drawText == nullptr) return;
  if (length < 0 || text == nullptr) length = 0;
  if (!dev->yAxisUp) y = -y;
  const uint32_t color = rgb ? ColorWord(rgb[0], rgb[1], rgb[2], 0xFF) : c->color;
  const double size = RunSize(c, level);
  const uint32_t style = StyleBits(italic, bold);
  if (dev->measureText == nullptr) {
    UseFont(c, size, style, color, true);
    dev->drawText(x, y, text, length, TextAlignFlags::Left, nullptr, c->deviceArg);
    return;
  }
  // Selecting with the run's colour first lets Measure find size and style in place and leave the
  // font alone; after a stored measurement nothing else would select it.
  UseFont(c, size, style, color, true);
  TypesetMeasurement fresh;
  const TypesetMeasurement& m = Measure(c, text, length, size, style, &fresh);
  // The offset follows the device's direction: with descent 4 and middle 10, y = 100 is drawn at
  // 94 on an upward axis and at -94 on a downward one.
  const double s = dev->yAxisUp ? 1.0 : -1.0;
  dev->drawText(x, y + s * (m.descent - m.middle), text, length,
                TextAlignFlags::Left | TextAlignFlags::Bottom, nullptr, c->deviceArg);
}

void RestoreTypesetFont(TypesetCallbackContext* c) {
  // The device is left alone when no run selected a font; clearing the flag below makes the next
  // run select again.
  if (c->fontSelected && c->device != nullptr && c->device->selectFont != nullptr)
    c->device->selectFont(nullptr, kDefaultFontSize, 0, nullptr, c->deviceArg);
  c->fontSelected = false;
}

void DrawTypesetRule(const double* x, const double* y, int32_t n, int32_t thickness,
                     const unsigned char* rgb, void* context) {
  TypesetCallbackContext* c = Ctx(context);
  const DeviceCallbacks* dev = c->device;
  if (dev == nullptr || n <= 0) return;
  StyleRecord style;
  InitStyleRecord(&style);
  if (thickness == kTypesetHairline) {
    style.lineWidth = 1000000;
  } else {
    // The whole part, kept inside the 32-bit field for any font size.
    const double w = std::floor((thickness <= 0 ? 66666.0 : 55555.0) * c->fontSize);
    style.lineWidth = w >= 0 && w < 2147483647.0 ? static_cast<int32_t>(w) : 0;
  }
  style.color = rgb ? ColorWord(rgb[0], rgb[1], rgb[2], static_cast<uint8_t>(style.color >> 24))
                    : c->color;
  // A single point becomes a filled circle whose diameter is the line width: at font size 10 and
  // thickness 0, 666660 gives a radius of 0.33333.
  if (n == 1 && dev->ellipse) {
    style.fillColor = style.color;
    style.flags |= StyleFlags::Fill;
    style.lineStyle = ' ';
    const double py = dev->yAxisUp ? y[0] : -y[0];
    const double r = style.lineWidth / 2000000.0;
    dev->ellipse(x[0], py, r, r, &style, c->deviceArg);
    return;
  }
  if (dev->polyline == nullptr) return;
  if (dev->yAxisUp) {
    dev->polyline(x, y, n, &style, c->deviceArg);
    return;
  }
  // The caller's array is const, so negated values go to the context's buffer, whose size bounds
  // the points drawn.
  const int32_t m = n < kTypesetNegatedPoints ? n : kTypesetNegatedPoints;
  for (int32_t k = 0; k < m; ++k) c->negatedY[k] = -y[k];
  dev->polyline(x, c->negatedY, m, &style, c->deviceArg);
}

void* AllocTypesetScratch(int64_t size, void* context) {
  TypesetCallbackContext* c = Ctx(context);
  // In 64 bits: poolUsed + size can pass the 32-bit range.
  if (size < 0 || int64_t{c->poolUsed} + size > int64_t{c->poolCapacity}) return nullptr;
  void* block = c->poolBase + c->poolUsed;
  c->poolUsed = static_cast<int32_t>(c->poolUsed + size);
  return block;
}

// Blocks are carved off in sequence and share one fill level, so a single block cannot be given
// back.
void FreeTypesetScratch(void*, void*) {}

}  // namespace kvx
