/*
 * Turns axis ranges and option bits into line and circle positions and sends them to the device's
 * polyline and ellipse callbacks. Grid positions come from the tick routines, which receive ranges
 * multiplied by the display scale factors, so a result must have that factor taken out again
 * before it is mapped to pixels. DrawGrid chooses between the polar grid and the two axis grids
 * while holding the y range selector at 0. Straight lines end in DrawPixelSegment, which calls the
 * polyline callback unchecked, so the check belongs further up the call path.
 */
#include "graphics/render/grid_drawing.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "graphics/render/scale_transforms.h"
#include "graphics/render/ticks.h"

namespace kvx {

namespace {

// One figureOptions word carries the same option bits for both axes; the shift picks the axis.
constexpr uint32_t kXTicks = kOptionTicks << kOptionShiftX;
constexpr uint32_t kXGrid = kOptionGrid << kOptionShiftX;
constexpr uint32_t kXCustom = kOptionCustomTicks << kOptionShiftX;
constexpr uint32_t kYTicks = kOptionTicks << kOptionShiftY;
constexpr uint32_t kYGrid = kOptionGrid << kOptionShiftY;
constexpr uint32_t kYCustom = kOptionCustomTicks << kOptionShiftY;

// The null arguments leave the other axes out of the mapping, so a single x value is enough.
double PixelX(const ScaleObject* s, double v) {
  double p = 0;
  DataToPixel(s, &v, nullptr, nullptr, 1, &p, nullptr, nullptr);
  return p;
}

double PixelY(const ScaleObject* s, double v) {
  double p = 0;
  DataToPixel(s, nullptr, &v, nullptr, 1, nullptr, &p, nullptr);
  return p;
}

// Polar grid: radial lines every 15 degrees and circles at the minor-tick
// radii up to the farthest visible corner.
void DrawPolarGrid(const ScaleObject* s, double xmin, double xmax, double ymin, double ymax,
                   const StyleRecord* style, const DeviceCallbacks* cb, void* device) {
  const uint32_t opt = s->figureOptions;
  if (opt & kXGrid)
    for (int k = 0; k < 12; ++k) {
      // Each line passes through the origin and covers two opposite directions, so 12 lines serve
      // the full turn. k = 0 gives x = 0 and k = 6 gives y = 0.
      const double angle = k * std::numbers::pi / 12;
      DrawDataLine(s, std::cos(angle), std::sin(angle), 0, style, cb, device);
    }
  if (!(opt & kYGrid) || !cb->ellipse) return;
  // Distance from the origin to the farthest corner: x from -3 to 1 and y from -2 to 4 give sqrt(9
  // + 16) = 5.
  const double R = std::sqrt(std::max(xmin * xmin, xmax * xmax) + std::max(ymin * ymin, ymax * ymax));
  const double sy = s->scaleFactors[1];
  const double fx = std::fabs(s->xFactor);
  double fm, ms, fM, MS, fl, ls;
  // Dividing a pixel distance by fx turns it into data units, and sy then brings it to the scaled
  // units of the range.
  if (!ComputeTicks(0, R * sy, R * sy, s->tickSpacing / fx * sy, 6 * s->charWidth / fx * sy, &fm,
                    &ms, &fM, &MS, &fl, &ls))
    return;
  // k starts at 1 because k = 0 would be a circle of radius zero. With R * sy = 5 and ms = 1 the
  // scaled radii are 1 to 4.
  for (int k = 1; k * ms < R * sy; ++k) DrawDataCircle(s, 0, 0, k * ms / sy, style, cb, device);
}

void DrawXGrid(const ScaleObject* s, double xmin, double xmax, const StyleRecord* style,
               const DeviceCallbacks* cb, void* device) {
  const double sx = s->scaleFactors[0];
  const double fx = std::fabs(s->xFactor);
  const double d = s->tickSpacing;
  const double top = s->plotRect[2], bottom = s->plotRect[3];
  auto line = [&](double v) {
    const double px = PixelX(s, v);
    DrawPixelSegment(px, bottom, px, top, style, cb, device);
  };
  if (s->scaleType & kScaleLogX) {
    double decade;
    const double *minor, *major, *labels;
    // On a log axis xFactor is pixels per unit of natural logarithm, so a pixel distance becomes a
    // ratio of values: d = 10 with fx = 100 gives exp(0.1), about 1.105.
    ComputeLogTicks(xmin * sx, xmax * sx, std::exp(d / fx), std::exp(6 * s->charWidth / fx),
                    &decade, &minor, &major, &labels);
    // Ticks from the walk that fall outside the visible range are dropped here.
    WalkTickTable(minor, decade, xmax * sx, [&](double t) {
      if (t / sx >= xmin && t / sx <= xmax) line(t / sx);
    });
    return;
  }
  double fm, ms, fM, MS;
  // The grid needs the minor ticks alone, hence the zero label step and the null label outputs.
  if (!ComputeTicks(xmin * sx, xmax * sx, xmax * sx, d / fx * sx, 0, &fm, &ms, &fM, &MS, nullptr,
                    nullptr))
    return;
  // Positions are multiplied out from k rather than summed, so rounding errors do not build up.
  // The strict comparison leaves out a line exactly at the upper limit.
  for (int k = 0; fm + k * ms < xmax * sx; ++k) line((fm + k * ms) / sx);
}

// The main y axis' grid: logarithmic, dB or linear.
void DrawYGrid(const ScaleObject* s, double ymin, double ymax, const StyleRecord* style,
               const DeviceCallbacks* cb, void* device) {
  const double sy = s->scaleFactors[1];
  const double fy = std::fabs(s->yFactor);
  const double d = s->tickSpacing;
  const double left = s->plotRect[0], right = s->plotRect[1];
  // Takes a pixel position, unlike the helper in DrawXGrid, because the dB branch computes pixels
  // directly.
  auto line = [&](double py) { DrawPixelSegment(left, py, right, py, style, cb, device); };
  double fm, ms, fM, MS;
  if (s->scaleType & kScaleLogY) {
    double decade;
    const double *minor, *major, *labels;
    ComputeLogTicks(ymin * sy, ymax * sy, std::exp(d / fy),
                    std::exp(2 * std::fabs(s->lineHeight) / fy), &decade, &minor, &major, &labels);
    WalkTickTable(minor, decade, ymax * sy, [&](double t) {
      if (t / sy >= ymin && t / sy <= ymax) line(PixelY(s, t / sy));
    });
  } else if (s->scaleType & kScaleDbY) {
    // Also stops a NaN ymax, since the logarithms below need a positive value.
    if (!(ymax > 0)) return;
    // A factor on the data is an offset in decibels: sy = 10 gives D = 20.
    const double D = 20 * std::log10(sy);
    // Pixels per decibel, because ln(y) equals dB * ln(10) / 20.
    const double g = s->yFactor * std::log(10.0) / 20;
    const double hi = 20 * std::log10(ymax) + D;
    if (!ComputeTicks(20 * std::log10(ymin) + D, hi, hi, d / std::fabs(g), 0, &fm, &ms, &fM, &MS,
                      nullptr, nullptr))
      return;
    // Ticks are compared with the upper limit as natural logarithms. With sy = 10, a tick at 40 dB
    // loses D = 20 and lands at yOffset + g * 20, the pixel of y = 10.
    const double limit = std::log(ymax * sy);
    for (int k = 0; (fm + k * ms) * std::log(10.0) / 20 < limit; ++k)
      line(s->yOffset + g * (fm + k * ms - D));
  } else {
    if (!ComputeTicks(ymin * sy, ymax * sy, ymax * sy, d / fy * sy, 0, &fm, &ms, &fM, &MS, nullptr,
                      nullptr))
      return;
    for (int k = 0; fm + k * ms < ymax * sy; ++k) line(PixelY(s, (fm + k * ms) / sy));
  }
}

}  // namespace

void DrawGrid(ScaleObject* s, const StyleRecord* style, const DeviceCallbacks* cb, void* device) {
  const uint32_t opt = s->figureOptions;
  const bool x_grid = (opt & kXGrid) && !(opt & kXCustom);
  // This return comes before the selector is changed, so nothing needs restoring on it.
  if (!cb || !cb->polyline || !(x_grid || (opt & (kYGrid | kYCustom)))) return;
  // The selector must be 0 before GetVisibleYRange is called, so that the main axis is measured;
  // there is no return between here and the restore.
  const uint8_t selected = s->altAxisSelected;
  s->altAxisSelected = 0;
  double xmin, xmax, ymin, ymax;
  GetVisibleXRange(s, &xmin, &xmax);
  GetVisibleYRange(s, &ymin, &ymax);
  if (s->polarAxes) {
    DrawPolarGrid(s, xmin, xmax, ymin, ymax, style, cb, device);
  } else {
    if (x_grid) DrawXGrid(s, xmin, xmax, style, cb, device);
    if ((opt & kYGrid) && !(opt & kYCustom)) DrawYGrid(s, ymin, ymax, style, cb, device);
  }
  s->altAxisSelected = selected;
}

void DrawPolarFrame(const ScaleObject* s, const StyleRecord* style, const DeviceCallbacks* cb,
                    void* device) {
  if (!cb || !s->polarAxes) return;
  double xmin, xmax, ymin, ymax;
  GetVisibleXRange(s, &xmin, &xmax);
  GetVisibleYRange(s, &ymin, &ymax);
  const uint32_t opt = s->figureOptions;
  if ((opt & kXTicks) && cb->polyline) {
    DrawHorizontalLine(s, 0, style, cb, device);
    DrawVerticalLine(s, 0, style, cb, device);
  }
  // With the y grid on, the circles are left to DrawPolarGrid.
  if (!(opt & kYTicks) || (opt & kYGrid) || !cb->ellipse) return;
  const double R = std::max(std::fabs(xmax), std::fabs(ymax));
  const double sy = s->scaleFactors[1];
  const double d = s->tickSpacing;
  double tick_step, label_step;
  // The tick and label steps are taken from the axis with the larger upper bound, in that axis'
  // own pixel scale.
  if (xmax > ymax) {
    const double fx = std::fabs(s->xFactor);
    tick_step = d / fx * sy;
    label_step = 6 * s->charWidth / fx * sy;
  } else {
    const double fy = std::fabs(s->yFactor);
    tick_step = d / fy * sy;
    label_step = 2 * std::fabs(s->lineHeight / s->yFactor) * sy;
  }
  double fm, ms, fM, MS, fl, ls;
  // Without ticks the circle stays at R. Otherwise R is rounded down to a whole label step: R =
  // 5.3, sy = 1 and ls = 2 give 4.
  double radius = R;
  if (ComputeTicks(0, R * sy, R * sy, tick_step, label_step, &fm, &ms, &fM, &MS, &fl, &ls))
    radius = std::floor(R * sy / ls) * ls / sy;
  DrawDataCircle(s, 0, 0, radius, style, cb, device);
}

void DrawOverviewRect(const ScaleObject* s, const StyleRecord* style, const DeviceCallbacks* cb,
                      void* device) {
  if (!cb || !cb->polyline || !s->overviewSet || s->is3D) return;
  const double* r = s->overviewRect;
  const double dx[2] = {r[0], r[1]}, dy[2] = {r[2], r[3]};
  double px[2], py[2];
  DataToPixel(s, dx, dy, nullptr, 2, px, py, nullptr);
  // Equal bounds mean the axis was not restricted, so its mapped pixels are replaced by the plot
  // edges. This has to follow the mapping, which would overwrite them.
  if (r[0] == r[1]) px[0] = s->plotRect[0], px[1] = s->plotRect[1];
  if (r[2] == r[3]) py[0] = s->plotRect[2], py[1] = s->plotRect[3];
  const double x[5] = {px[0], px[1], px[1], px[0], px[0]};
  const double y[5] = {py[0], py[0], py[1], py[1], py[0]};
  cb->polyline(x, y, 5, style, device);
}

void DrawDataLine(const ScaleObject* s, double a, double b, double c, const StyleRecord* style,
                  const DeviceCallbacks* cb, void* device) {
  if (!cb->polyline || (s->scaleType & (kScaleLogMappedX | kScaleLogMappedY))) return;
  if (a == 0 && b == 0) return;  // no line
  double x[2], y[2];
  // Solving for the coordinate with the larger coefficient avoids dividing by zero or by the
  // smaller one. For 2x + y = 4 over y from 0 to 2, x runs from 2 to 1.
  if (std::fabs(b) <= std::fabs(a)) {
    GetVisibleYRange(s, &y[0], &y[1]);
    for (int k = 0; k < 2; ++k) x[k] = (c - b * y[k]) / a;
  } else {
    GetVisibleXRange(s, &x[0], &x[1]);
    for (int k = 0; k < 2; ++k) y[k] = (c - a * x[k]) / b;
  }
  // The mapping works in place, with x and y as both input and output.
  DataToPixel(s, x, y, nullptr, 2, x, y, nullptr);
  DrawPixelSegment(x[0], y[0], x[1], y[1], style, cb, device);
}

void DrawDataCircle(const ScaleObject* s, double cx, double cy, double r, const StyleRecord* style,
                    const DeviceCallbacks* cb, void* device) {
  double px, py, rx, ry;
  DataToPixel(s, &cx, &cy, nullptr, 1, &px, &py, nullptr);
  // Mapped lengths carry the sign of the axis direction, so the radii are made positive below.
  DataLengthToPixel(s, &r, &r, nullptr, 1, &rx, &ry);
  cb->ellipse(px, py, std::fabs(rx), std::fabs(ry), style, device);
}

void DrawUnitCircle(const ScaleObject* s, const StyleRecord* style, const DeviceCallbacks* cb,
                    void* device) {
  if (!cb->ellipse || (s->scaleType & (kScaleLogX | kScaleLogY))) return;
  const double zero = 0, one = 1;
  double px, py, rx, ry;
  DataToPixel(s, &zero, &zero, nullptr, 1, &px, &py, nullptr);
  DataLengthToPixel(s, &one, &one, nullptr, 1, &rx, &ry);
  cb->ellipse(px, py, std::fabs(rx), std::fabs(ry), style, device);
}

void DrawPixelSegment(double xa, double ya, double xb, double yb, const StyleRecord* style,
                      const DeviceCallbacks* cb, void* device) {
  // A coordinate with no pixel, such as a non-positive value on a log axis, ends here instead of
  // reaching the device.
  if (!std::isfinite(xa) || !std::isfinite(ya) || !std::isfinite(xb) || !std::isfinite(yb)) return;
  const double x[2] = {xa, xb}, y[2] = {ya, yb};
  cb->polyline(x, y, 2, style, device);
}

void DrawHorizontalLine(const ScaleObject* s, double y, const StyleRecord* style,
                        const DeviceCallbacks* cb, void* device) {
  const double py = PixelY(s, y);
  DrawPixelSegment(s->plotRect[0], py, s->plotRect[1], py, style, cb, device);
}

void DrawVerticalLine(const ScaleObject* s, double x, const StyleRecord* style,
                      const DeviceCallbacks* cb, void* device) {
  const double px = PixelX(s, x);
  DrawPixelSegment(px, s->plotRect[3], px, s->plotRect[2], style, cb, device);
}

}  // namespace kvx
