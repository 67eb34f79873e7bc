/*
 * Turns drawing calls into lines of text. The free functions below match the callback signatures.
 * They cast the device argument back to the recorder, format their arguments and append one line
 * through Record, so the log keeps the order of the calls. Measuring and scaling calls also write
 * answers taken from the recorder's public fields, which a test may change between calls. SetSlot
 * decides which of these functions the table points to, and Log joins the collected lines.
 */
#include "graphics/render/recording_device.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace kvx {

namespace {

// The device argument must be the pointer that device() returns; the cast has no way to check it.
RecordingDevice* Self(void* device) { return static_cast<RecordingDevice*>(device); }

// The longest finite result, such as -1.23456789e-308, has 16 characters, so the buffer leaves
// ample room.
std::string Num(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}

std::string Hex8(uint32_t v) {
  char buf[12];
  std::snprintf(buf, sizeof buf, "%08x", v);
  return buf;
}

std::string Code(uint8_t c) { return c == 0 ? std::string("0") : std::string(1, static_cast<char>(c)); }

std::string Rgb(const unsigned char* c) {
  if (c == nullptr) return "none";
  return "rgb(" + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) +
         ")";
}

// The text is copied by length and needs no terminator. Quotes and line ends inside it are not
// escaped, and null logs the same as an empty text.
std::string Quoted(const char* text, int32_t length) {
  if (text == nullptr) return "\"\"";
  std::string out = "\"";
  out.append(text, length > 0 ? static_cast<size_t>(length) : 0);
  out.push_back('"');
  return out;
}

// Null gives "-", while a present plane of zero size gives an empty string, so the two can be told
// apart in the log.
std::string Bytes(const unsigned char* p, int64_t n) {
  if (p == nullptr) return "-";
  std::string s;
  char buf[4];
  for (int64_t k = 0; k < n; ++k) {
    std::snprintf(buf, sizeof buf, "%02x", p[k]);
    s += buf;
  }
  return s;
}

// UTF-8 characters: the bytes that are not continuation bytes.
int32_t Utf8Chars(const char* text, int32_t length) {
  int32_t n = 0;
  for (int32_t k = 0; k < length; ++k) {
    // Continuation bytes have the bit pattern 10xxxxxx. The two bytes C3 A9 count as one
    // character: C3 & C0 is C0 and counts, A9 & C0 is 80 and does not.
    if ((static_cast<unsigned char>(text[k]) & 0xC0) != 0x80) ++n;
  }
  return n;
}

void Clip(double x0, double x1, double y0, double y1, void* d) {
  Self(d)->Record("clip " + Num(x0) + " " + Num(x1) + " " + Num(y0) + " " + Num(y1));
}

void Restore(void* d) { Self(d)->Record("restore"); }

// A long line is built in place: each point is formatted into one buffer
// and appended, and the line is handed over without a copy.
void RecordPolyline(const double* x, const double* y, int32_t n, const StyleRecord* style, void* d) {
  std::string line = "polyline " + std::to_string(n);
  // An estimate that avoids repeated growth: 24 characters a point and 128 for the style. Longer
  // lines still work, and a negative count must not reach the cast to size_t.
  line.reserve(line.size() + 24 * static_cast<size_t>(n > 0 ? n : 0) + 128);
  // to_chars with nine digits writes what "%.9g" writes, much faster.
  char point[96];
  // Two numbers of at most 16 characters and four punctuation marks need 36 bytes, so to_chars
  // cannot run out of room and its error code is not read.
  char* const end = point + sizeof point;
  for (int32_t k = 0; k < n; ++k) {
    char* p = point;
    *p++ = ' ';
    *p++ = '(';
    p = std::to_chars(p, end, x[k], std::chars_format::general, 9).ptr;
    *p++ = ',';
    p = std::to_chars(p, end, y[k], std::chars_format::general, 9).ptr;
    *p++ = ')';
    line.append(point, static_cast<size_t>(p - point));
  }
  line += ' ';
  // The style is dereferenced without a test, here and in Ellipse, so callers must pass one.
  line += FormatStyle(*style);
  Self(d)->Record(std::move(line));
}

void Ellipse(double cx, double cy, double rx, double ry, const StyleRecord* style, void* d) {
  Self(d)->Record("ellipse " + Num(cx) + " " + Num(cy) + " " + Num(rx) + " " + Num(ry) + " " +
                  FormatStyle(*style));
}

void DrawText(double x, double y, const char* text, int32_t length, uint32_t flags,
              const unsigned char* colour, void* d) {
  Self(d)->Record("drawText " + Num(x) + " " + Num(y) + " " + Quoted(text, length) + " " +
                  std::to_string(flags) + " " + Rgb(colour));
}

void RecordingMeasureText(const char* text, int32_t length, double* width, double* height,
                 double* descent, double* mid, void* d) {
  RecordingDevice* self = Self(d);
  // With the default fields "abc" measures 18 wide and 11 high, with descent -2 and middle 3.2. A
  // null text has width 0.
  const double w = self->pitch * (text ? Utf8Chars(text, length) : 0);
  const double h = 1.1 * self->cell_height;
  const double ds = -(self->cell_height - self->ascent);
  const double m = 0.4 * self->ascent;
  // A caller may pass null for answers it does not need; the log line shows the four values
  // regardless.
  if (width) *width = w;
  if (height) *height = h;
  if (descent) *descent = ds;
  if (mid) *mid = m;
  self->Record("measureText " + Quoted(text, length) + " -> " + Num(w) + " " + Num(h) + " " +
               Num(ds) + " " + Num(m));
}

void SelectFont(const char* name, double size, uint32_t style, const unsigned char* colour,
                void* d) {
  // The name comes without a length, so it must end with a NUL.
  const std::string face = name ? Quoted(name, static_cast<int32_t>(std::strlen(name))) : "default";
  Self(d)->Record("selectFont " + face + " " + Num(size) + " " + std::to_string(style) + " " +
                  Rgb(colour));
}

void FocusRect(double x0, double y0, double x1, double y1, void* d) {
  Self(d)->Record("focusRect " + Num(x0) + " " + Num(y0) + " " + Num(x1) + " " + Num(y1));
}

void RgbImage(double x, double y, int32_t width, int32_t height, int32_t zoom_x, int32_t zoom_y,
              const unsigned char* red, const unsigned char* green, const unsigned char* blue,
              void* d) {
  // The product is taken in 64 bits so that large images do not overflow. Testing both signs first
  // keeps two negative sizes from giving a positive count. The zoom does not change how many bytes
  // are read.
  const int64_t n = width > 0 && height > 0 ? int64_t{width} * height : 0;
  Self(d)->Record("rgbImage " + Num(x) + " " + Num(y) + " " + std::to_string(width) + " " +
                  std::to_string(height) + " " + std::to_string(zoom_x) + " " +
                  std::to_string(zoom_y) + " r=" + Bytes(red, n) + " g=" + Bytes(green, n) +
                  " b=" + Bytes(blue, n));
}

void ScaleFactors(double* sx, double* sy, void* d) {
  RecordingDevice* self = Self(d);
  if (sx) *sx = self->scale_x;
  if (sy) *sy = self->scale_y;
  self->Record("scaleFactors -> " + Num(self->scale_x) + " " + Num(self->scale_y));
}

void FillRect(double x0, double y0, double x1, double y1, int32_t kind, void* d) {
  Self(d)->Record("fillRect " + Num(x0) + " " + Num(y0) + " " + Num(x1) + " " + Num(y1) + " " +
                  std::to_string(kind));
}

}  // namespace

std::string FormatStyle(const StyleRecord& s) {
  return "style{w=" + std::to_string(s.lineWidth) + " s=" + std::to_string(s.markerSize) +
         " ls=" + Code(s.lineStyle) + " mk=" + Code(s.marker) + " f=" + std::to_string(s.flags) +
         " c=" + Hex8(s.color) + " fc=" + Hex8(s.fillColor) + " me=" + Hex8(s.markerEdgeColor) +
         " mf=" + Hex8(s.markerFaceColor) + "}";
}

// SetSlot replaces just the one pointer it is asked for, so the metrics stored first survive the
// loop that switches the slots on.
RecordingDevice::RecordingDevice() : table_(EmptyDeviceCallbacks()) {
  SetScreenDeviceMetrics(&table_);
  for (int slot = 0; slot < kDeviceSlotCount; ++slot) SetSlot(static_cast<DeviceSlot>(slot), true);
}

// Changes the table in place, so a caller holding the pointer from callbacks() sees the new state
// at its next look. The reserved slot stays null even when switched on, which lets the constructor
// loop over the slot numbers without an exception.
void RecordingDevice::SetSlot(DeviceSlot slot, bool on) {
  switch (slot) {
    case kSlotClip: table_.clip = on ? Clip : nullptr; break;
    case kSlotRestore: table_.restore = on ? Restore : nullptr; break;
    case kSlotPolyline: table_.polyline = on ? RecordPolyline : nullptr; break;
    case kSlotEllipse: table_.ellipse = on ? Ellipse : nullptr; break;
    case kSlotReserved: table_.reserved = nullptr; break;  // never set
    case kSlotDrawText: table_.drawText = on ? DrawText : nullptr; break;
    case kSlotMeasureText: table_.measureText = on ? RecordingMeasureText : nullptr; break;
    case kSlotSelectFont: table_.selectFont = on ? SelectFont : nullptr; break;
    case kSlotFocusRect: table_.focusRect = on ? FocusRect : nullptr; break;
    case kSlotRgbImage: table_.rgbImage = on ? RgbImage : nullptr; break;
    case kSlotScaleFactors: table_.scaleFactors = on ? ScaleFactors : nullptr; break;
    case kSlotFillRect: table_.fillRect = on ? FillRect : nullptr; break;
  }
}

std::string RecordingDevice::Log() const {
  size_t size = 0;
  // The first pass adds up the lengths, with one newline per line, so that the text is built in a
  // single allocation.
  for (const std::string& line : lines_) size += line.size() + 1;
  std::string out;
  out.reserve(size);
  for (const std::string& line : lines_) {
    out += line;
    out += '\n';
  }
  return out;
}

}  // namespace kvx
