/*
 * Turns a value into an opaque colour by choosing one entry of a planar component table, or a grey
 * level when there is no table, with the same conversion to bytes for both.
 */
#include "graphics/render/colormap.h"

#include <cmath>

namespace kvx {

namespace {

// floor(255.9999 c) of a component in [0, 1], clamped to a byte.
unsigned char Component(double c) {
  const double v = std::floor(255.9999 * c);
  if (!(v > 0)) return 0;
  return v >= 255 ? 255 : static_cast<unsigned char>(v);
}

}  // namespace

void ColormapLookup(const double* map, int32_t k, double v, unsigned char (&out)[4]) {
  out[3] = 255;
  if (k < 1 || map == nullptr) {
    const unsigned char g = v <= 0 ? 0 : v >= 1 ? 255 : Component(v);
    out[0] = out[1] = out[2] = g;
    return;
  }
  // A v that is not a number fails both comparisons below and keeps entry 0.
  int32_t i = 0;
  if (v >= 1) {
    i = k - 1;
  } else if (v >= 0) {
    const double f = std::floor(k * v);
    i = f < k ? static_cast<int32_t>(f) : k - 1;
  }
  out[0] = Component(map[i]);
  out[1] = Component(map[k + i]);
  out[2] = Component(map[2 * k + i]);
}

}  // namespace kvx
