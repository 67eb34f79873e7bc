// What the response engines share in writing curves into a display list:
// the element layout's lead, the overflow code, and the small cell and
// phase helpers every engine uses on its data.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

namespace kvx::curve_cells {

// "Not enough memory for plot".
constexpr int32_t kPlotOverflow = 10001;
// The element kind of a polyline curve.
constexpr int32_t kPolylineKind = 1;
// Header (4), style (8) and the point count before a curve's data.
constexpr int64_t kLeadCells = 13;
// How many turns of 2 pi one unwrapping step may take, each way.
constexpr int kMaxUnwrapTurns = 20;

// Phase phi moved by whole turns to within pi of the reference; NaN stays.
inline double UnwrapPhase(double phi, double reference) {
  constexpr double kPi = std::numbers::pi;
  if (std::isnan(phi) || std::isnan(reference)) return phi;
  for (int t = 0; t < kMaxUnwrapTurns && phi > reference + kPi; ++t) phi -= 2 * kPi;
  for (int t = 0; t < kMaxUnwrapTurns && phi < reference - kPi; ++t) phi += 2 * kPi;
  return phi;
}

// Copies count doubles; nothing for none (the pointers may then be null).
inline void CopyCells(double* to, const double* from, int64_t count) {
  if (count > 0) std::memcpy(to, from, static_cast<size_t>(count) * 8);
}

}  // namespace kvx::curve_cells
