// The root-perturbation map of an erlocus element (kind 48), computed when
// it is drawn: for the visible pixels of the complex plane, how far the
// coefficients of p must move (weighted by R) before the point becomes a
// root, coloured by levels.
#pragma once

#include <cstdint>

#include "graphics/render/device.h"
#include "graphics/render/subplot_record.h"

namespace kvx {

// Draws the map row by row through slot 9, each row of non-negative
// imaginary parts twice, mirrored about the real axis. p holds the n + 1
// coefficients (highest power first), R the n x n weights row by row,
// squared_levels and colours (3 bytes per level) the L levels; without levels
// a fixed map. The rows and vectors live in the work cells; nothing is drawn
// without slot 9 or when they do not fit.
void DrawErlocusImage(const double* p, const double* R, int32_t n, int32_t level_count,
                      const double* squared_levels, const unsigned char* colours, double* work,
                      int32_t work_cells, const ScaleObject* s, const DeviceCallbacks* cb,
                      void* device);

}  // namespace kvx
