/*
 * Paints a map of how far a polynomial is from having a root at each visible point, one pixel row
 * at a time, working outward from the real axis. The visible range and the device's pixel size
 * give the number of columns and the data step between pixels. Each row is evaluated once into
 * three colour planes and sent to the device at its mirror positions. The lent work cells hold
 * both the evaluator's vectors and the planes.
 */
#include "graphics/render/erlocus_image.h"

#include <cmath>

#include "graphics/render/scale_transforms.h"
#include "numeric/control/loci/erlocus_distance.h"

namespace kvx {

namespace {

// The colour of a distance value: the first level whose square exceeds it,
// white past them all; without levels a fixed map of five bands.
void ErlocusColour(double value, int32_t level_count, const double* squared_levels,
                   const unsigned char* colours, unsigned char (&out)[3]) {
  if (level_count > 0) {
    // The levels must ascend for the first match to be the tightest one. A NaN value fails each
    // comparison and ends up white.
    for (int32_t k = 0; k < level_count; ++k)
      if (squared_levels[k] > value) {
        out[0] = colours[3 * k];
        out[1] = colours[3 * k + 1];
        out[2] = colours[3 * k + 2];
        return;
      }
    out[0] = out[1] = out[2] = 255;
    return;
  }
  unsigned char r = 0, g = 0, b = 0;
  // The limits are squares, like the levels: 4, 1, 0.25 and 0.01 stand for distances 2, 1, 0.5 and
  // 0.1. A value of 0.5 lies above 0.25 but not above 1, so it becomes light blue.
  if (!(value <= 4)) r = g = b = 255;  // NaN counts as far away
  else if (value > 1) r = g = b = 204;
  else if (value > 0.25) r = 102, g = 102, b = 255;
  else if (value > 0.01) b = 255;
  out[0] = r;
  out[1] = g;
  out[2] = b;
}

}  // namespace

void DrawErlocusImage(const double* p, const double* R, int32_t n, int32_t level_count,
                      const double* squared_levels, const unsigned char* colours, double* work,
                      int32_t work_cells, const ScaleObject* s, const DeviceCallbacks* cb,
                      void* device) {
  if (cb == nullptr || cb->rgbImage == nullptr || s == nullptr || n < 1 || work == nullptr) return;
  double sx = 1, sy = 1;
  if (cb->scaleFactors) cb->scaleFactors(&sx, &sy, device);
  if (!(sx > 0) || !(sy > 0)) return;
  double x0 = 0, x1 = 0, y0 = 0, y1 = 0, dx = 0, dy = 0;
  GetVisibleXRange(s, &x0, &x1);
  GetVisibleYRange(s, &y0, &y1);
  PixelDeltaToData(s, sx, sy, &dx, &dy);
  dy = std::fabs(dy);
  if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1) ||
      !std::isfinite(dx) || !(dy > 0) || dx == 0)
    return;
  const double columns = std::ceil((x1 - x0) / dx);
  // Checked before the cast, as NaN or a huge count could not be converted.
  if (!(columns >= 1) || columns > (1 << 20)) return;
  const int64_t N = static_cast<int64_t>(columns);
  // Cells are doubles of 8 bytes: 2n for the evaluator, the rest for 3N colour bytes. N = 100 and
  // n = 3 need 308 / 8 = 38 cells plus 6, so 44.
  if ((3 * N + 8) / 8 + 2 * int64_t{n} > work_cells) return;
  double* vectors = work;
  unsigned char* red = reinterpret_cast<unsigned char*>(work + 2 * int64_t{n});
  unsigned char* green = red + N;
  unsigned char* blue = green + N;

  const double y_top = std::fmax(std::fabs(y0), std::fabs(y1));
  // The walk runs over |y|: a range of -2 to 5 goes from 0 to 5, one of -5 to -2 from 2 to 5.
  const double y_start = y0 * y1 > 0 ? std::fmin(std::fabs(y0), std::fabs(y1)) : 0;
  const double zero = 0;
  double py0 = 0, start_length = 0;
  DataToPixel(s, nullptr, &zero, nullptr, 1, nullptr, &py0, nullptr);
  DataLengthToPixel(s, nullptr, &y_start, nullptr, 1, nullptr, &start_length);
  if (!std::isfinite(py0) || !std::isfinite(start_length)) return;
  // Snapping the axis to a whole device pixel keeps both mirror rows on the pixel grid.
  py0 = std::round(py0 / sy) * sy;
  const double k0 = std::trunc(std::fabs(start_length) / sy);
  if (!(k0 < 1e9)) return;
  const double top = std::fmin(s->plotRect[2], s->plotRect[3]);
  const double bottom = std::fmax(s->plotRect[2], s->plotRect[3]);
  const double left = std::fmin(s->plotRect[0], s->plotRect[1]);
  auto inside = [&](double row) { return row > top && row < bottom; };

  int64_t k = static_cast<int64_t>(k0);
  for (int64_t step = 0;; ++step, ++k) {
    const double y = y_start + static_cast<double>(step) * dy;
    if (!(y < y_top)) break;
    const double below = py0 + static_cast<double>(k) * sy;
    const double above = py0 - static_cast<double>(k) * sy;
    // Row k = 0 is the axis itself, so its mirror would be the same row again.
    const bool draw_below = inside(below), draw_above = k > 0 && inside(above);
    if (!draw_below && !draw_above) {
      // Rows only move away from the plot once both mirrors have left it.
      if (below > bottom && above < top) break;
      continue;
    }
    // A row less than one step from the axis is evaluated exactly on it.
    const double im = y < dy && y >= 0 ? 0 : y;
    for (int64_t j = 0; j < N; ++j) {
      const double x = x0 + static_cast<double>(j) * dx;
      unsigned char rgb[3];
      ErlocusColour(EvalErlocusDistance(p, R, n, x, im, vectors), level_count, squared_levels,
                    colours, rgb);
      red[j] = rgb[0];
      green[j] = rgb[1];
      blue[j] = rgb[2];
    }
    if (draw_below)
      cb->rgbImage(left, below, static_cast<int32_t>(N), 1, 1, 1, red, green, blue, device);
    if (draw_above)
      cb->rgbImage(left, above, static_cast<int32_t>(N), 1, 1, 1, red, green, blue, device);
  }
}

}  // namespace kvx
