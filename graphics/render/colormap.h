// The colour of a value through a subplot's colour map, shared by images,
// pseudocolour cells and lit 3-D facets.
#pragma once

#include <cstdint>

namespace kvx {

// Writes red, green, blue and alpha (always 255) of v to out: entry
// floor(k v) of the k-entry map (k red, then k green, then k blue
// components in [0, 1]), clamped to the first and last entry; without a map
// (k < 1) grey from 0 at v <= 0 to 255 at v >= 1.
void ColormapLookup(const double* map, int32_t k, double v, unsigned char (&out)[4]);

}  // namespace kvx
