// A fixed-pitch measuring device, a drawing log and a counting heap for the
// MathML reader's tests. Level 0 letters are 10 wide, 8 up and 2 down;
// script letters 7 wide, 5 up and 1 down; so em is 10 and the script em 7.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "richtext/mathml/mathml_reader.h"

namespace kvx::mathml_test {

struct Device {
  std::string log;
};

inline int32_t Utf8Chars(const char* text, int32_t length) {
  int32_t n = 0;
  for (int32_t k = 0; k < length; ++k) n += (static_cast<unsigned char>(text[k]) & 0xC0) != 0x80;
  return n;
}

inline std::string Num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.6g", v);
  return b;
}

inline std::string Rgb(const unsigned char* rgb) {
  if (rgb == nullptr) return "none";
  return "rgb(" + std::to_string(rgb[0]) + "," + std::to_string(rgb[1]) + "," +
         std::to_string(rgb[2]) + ")";
}

inline void Measure(const char* text, int32_t length, int32_t level, uint8_t, uint8_t,
                    MathMetrics* m, void*) {
  const int32_t n = Utf8Chars(text, length);
  m->width = (level == 0 ? 10.0 : 7.0) * n;
  m->ascent = level == 0 ? 8 : 5;
  m->descent = level == 0 ? -2 : -1;
}

inline void DrawText(const char* text, int32_t length, int32_t level, uint8_t italic, uint8_t bold,
                     const unsigned char* rgb, double x, double y, void* arg) {
  auto* d = static_cast<Device*>(arg);
  d->log += "text \"" + std::string(text, static_cast<size_t>(length)) + "\" L" +
            std::to_string(level) + (italic ? " i" : "") + (bold ? " b" : "") + " at " + Num(x) +
            "," + Num(y) + " " + Rgb(rgb) + "\n";
}

inline void DrawLine(const double* xs, const double* ys, int32_t count, int32_t width,
                     const unsigned char* rgb, void* arg) {
  auto* d = static_cast<Device*>(arg);
  d->log += "line " + std::to_string(count);
  for (int32_t k = 0; k < count; ++k) d->log += " (" + Num(xs[k]) + "," + Num(ys[k]) + ")";
  d->log += " w" + std::to_string(width) + " " + Rgb(rgb) + "\n";
}

// malloc with a byte limit; counts what is live.
struct Heap {
  int64_t limit = int64_t{1} << 30;
  int64_t used = 0;
  int64_t peak = 0;
  int64_t allocations = 0;
  std::map<void*, int64_t> live;
};

inline void* Allocate(int64_t size, void* arg) {
  auto* h = static_cast<Heap*>(arg);
  if (size < 0 || h->used + size > h->limit) return nullptr;
  void* block = std::malloc(static_cast<size_t>(size > 0 ? size : 1));
  if (block == nullptr) return nullptr;
  h->live[block] = size;
  h->used += size;
  if (h->used > h->peak) h->peak = h->used;
  ++h->allocations;
  return block;
}

inline void Free(void* block, void* arg) {
  auto* h = static_cast<Heap*>(arg);
  auto it = h->live.find(block);
  if (it == h->live.end()) std::abort();  // freeing what was not handed out
  h->used -= it->second;
  h->live.erase(it);
  std::free(block);
}

// A reader over the device and the heap, ready to lay out UTF-8 text.
struct Fixture {
  Device device;
  Heap heap;
  MathMLReader reader{};
  MathMetrics* root = nullptr;

  Fixture() {
    MathMLInit(&reader, 1);
    MathMLSetDeviceCallbacks(&reader, Measure, DrawText, DrawLine, &device);
    MathMLSetAllocator(&reader, Allocate, Free, &heap);
  }
  ~Fixture() { MathMLFree(&reader); }
  int Layout(const std::string& text) {
    return MathMLLayout(&reader, text.data(), static_cast<int32_t>(text.size()), &root);
  }
  // Lays out, places the root at the origin and draws: the drawing log.
  std::string Draw(const std::string& text, bool boxes = false, bool origins = false) {
    if (Layout(text) != 0 || root == nullptr) return "layout failed";
    root->x = 0;
    root->y = 0;
    reader.showBoxes = boxes;
    reader.showOrigins = origins;
    device.log.clear();
    if (MathMLDraw(&reader, text.data(), static_cast<int32_t>(text.size())) != 0)
      return "draw failed";
    return device.log;
  }
  const MathBox& Box(int32_t i) const { return reader.state->boxes[i]; }
};

inline std::string Geometry(const MathMetrics& g) {
  return Num(g.x) + " " + Num(g.y) + " " + Num(g.descent) + " " + Num(g.ascent) + " " +
         Num(g.width);
}

}  // namespace kvx::mathml_test
