/*
 * Computes the curves of control-system grids in data coordinates, maps them to pixels and draws
 * them in short pieces from fixed stack buffers. The grid functions draw their base lines first
 * and, when full is set, step through damping ratios, frequencies or magnitudes and call the
 * single-curve functions. Curves symmetric about an axis are computed for one half and mirrored.
 * Nothing is kept between calls; the scale is read and the output goes straight to the device
 * callbacks.
 */
#include "graphics/render/response_grids.h"

#include <cmath>
#include <initializer_list>
#include <numbers>

#include "graphics/render/grid_drawing.h"
#include "graphics/render/scale_transforms.h"

namespace kvx {

namespace {

constexpr double kPi = std::numbers::pi;
// Size of the point buffers and so the longest polyline piece. With a step of pi/30 the 16 points
// span 15 steps, a quarter turn.
constexpr int32_t kPiecePoints = 16;
// Angle in radians the damping spiral turns per step; half a turn takes about 63 steps.
constexpr double kSpiralStep = 0.05;
// End of the damping loops, a little below 1, because the ratio is summed up with rounding. Ten
// steps of 0.1 add up to 0.9999999999999999, which a test against 1 would let through as an extra
// curve.
constexpr double kStepBound = 0.9999;
// At most this many 2 pi periods of a Nichols contour.
constexpr int32_t kMaxPeriods = 5;

// Maps n data points and draws them, then their mirror image below the
// real axis (the y values negated and mapped again).
void DrawWithMirror(const ScaleObject* s, double* x, double* y, int32_t n,
                    const StyleRecord* style, const DeviceCallbacks* cb, void* device) {
  // n must not exceed kPiecePoints, the size of these buffers.
  double px[kPiecePoints], py[kPiecePoints];
  DataToPixel(s, x, y, nullptr, n, px, py, nullptr);
  cb->polyline(px, py, n, style, device);
  for (int32_t i = 0; i < n; ++i) y[i] = -y[i];
  // Only y changed, so x is passed as null and the pixels in px are used again.
  DataToPixel(s, nullptr, y, nullptr, n, nullptr, py, nullptr);
  cb->polyline(px, py, n, style, device);
  // Puts the signs back: the damping spiral goes on from the last point of this array.
  for (int32_t i = 0; i < n; ++i) y[i] = -y[i];
}

}  // namespace

void DrawZFrequencyCurve(const ScaleObject* s, double w, const StyleRecord* style,
                         const DeviceCallbacks* cb, void* device) {
  if (!cb->polyline) return;
  double x[kPiecePoints], y[kPiecePoints];
  for (int32_t i = 0; i < kPiecePoints; ++i) {
    // t runs from 0 to pi/2. The curve starts on the unit circle at angle w and ends on the real
    // axis at exp(-w). For w = pi it goes from -1 to about 0.043.
    const double t = i * kPi / 30;
    const double r = std::exp(-w * std::sin(t));
    x[i] = r * std::cos(w * std::cos(t));
    y[i] = r * std::sin(w * std::cos(t));
  }
  DrawWithMirror(s, x, y, kPiecePoints, style, cb, device);
}

void DrawZDampingCurve(const ScaleObject* s, double zeta, const StyleRecord* style,
                       const DeviceCallbacks* cb, void* device) {
  // Written as a negated range test so that NaN is turned away too.
  if (!cb->polyline || !(zeta >= 0 && zeta <= 1)) return;
  // At ratio 1 the spiral formula would divide by zero; the curve is the real axis from 0 to 1.
  if (zeta == 1) {
    double x[2] = {0, 1}, y[2] = {0, 0}, px[2], py[2];
    DataToPixel(s, x, y, nullptr, 2, px, py, nullptr);
    cb->polyline(px, py, 2, style, device);
    return;
  }
  // One step multiplies the point by rho and turns it by kSpiralStep. For zeta 0.5 rho is about
  // 0.9716; for zeta 0 it is 1 and the curve stays on the unit circle.
  const double rho = std::exp(-kSpiralStep * zeta / std::sqrt(1 - zeta * zeta));
  const double c = rho * std::cos(kSpiralStep), sn = rho * std::sin(kSpiralStep);
  double x[kPiecePoints], y[kPiecePoints];
  x[0] = 1;
  y[0] = 0;
  int32_t count = 1;
  // The spiral turns pi radians before it reaches the negative real axis;
  // the bound only guards against a step that would never get there.
  for (int32_t steps = 0; steps < 100000; ++steps) {
    const double xo = x[count - 1], yo = y[count - 1];
    if (!(yo > 0 || xo > 0)) break;
    double xn = c * xo - sn * yo, yn = sn * xo + c * yo;
    // The step crossed the real axis, so the point is moved back to the crossing by linear
    // interpolation. From (-0.50, 0.01) to (-0.48, -0.01) this gives x = -0.49. Setting y to
    // exactly 0 is what the end tests below rely on.
    if (yn < 0) {
      xn = (xn * yo - xo * yn) / (yo - yn);
      yn = 0;
    }
    x[count] = xn;
    y[count] = yn;
    ++count;
    if (count == kPiecePoints || yn == 0) {
      DrawWithMirror(s, x, y, count, style, cb, device);
      // The last point opens the next batch, so that the pieces join without a gap.
      x[0] = x[count - 1];
      y[0] = y[count - 1];
      count = 1;
      if (y[0] == 0 && !(x[0] > 0)) break;
    }
  }
}

void DrawZGrid(const ScaleObject* s, int32_t damping_steps, int32_t frequency_steps,
               const StyleRecord* style, bool full, const DeviceCallbacks* cb, void* device) {
  if (!cb->polyline) return;
  DrawUnitCircle(s, style, cb, device);
  if (!full || damping_steps <= 0 || frequency_steps <= 0) return;
  const double dz = 1.0 / damping_steps;
  for (double zeta = dz; zeta < kStepBound; zeta += dz) DrawZDampingCurve(s, zeta, style, cb, device);
  const double dw = kPi / frequency_steps;
  for (double w = dw; w <= kPi; w += dw) DrawZFrequencyCurve(s, w, style, cb, device);
}

void DrawSFrequencyCircle(const ScaleObject* s, double wn, const StyleRecord* style,
                          const DeviceCallbacks* cb, void* device) {
  if (!cb->ellipse) return;
  DrawDataCircle(s, 0, 0, wn, style, cb, device);
}

void DrawSDampingLines(const ScaleObject* s, double zeta, const StyleRecord* style,
                       const DeviceCallbacks* cb, void* device) {
  if (!cb->polyline) return;
  // Ratio 0 is handled apart because the slope below divides by |zeta|.
  if (zeta == 0) {
    DrawVerticalLine(s, 0, style, cb, device);
    return;
  }
  // Ratios beyond 1 in magnitude have no ray.
  if (!(std::fabs(zeta) <= 1)) return;
  double lo = 0, hi = 0;
  GetVisibleXRange(s, &lo, &hi);
  // Slope of the rays. For zeta 0.5 it is about 1.732; with a left edge of -10 the line runs from
  // (-10, 17.3) through the origin to (-10, -17.3).
  const double t = std::sqrt(1 - zeta * zeta) / std::fabs(zeta);
  double x[3] = {lo, 0, lo}, y[3] = {-t * lo, 0, t * lo}, px[3], py[3];
  DataToPixel(s, x, y, nullptr, 3, px, py, nullptr);
  cb->polyline(px, py, 3, style, device);
}

void DrawSGrid(const ScaleObject* s, int32_t damping_steps, int32_t frequency_steps,
               const StyleRecord* style, bool full, const DeviceCallbacks* cb, void* device) {
  if (!cb->polyline) return;
  DrawVerticalLine(s, 0, style, cb, device);
  if (!full || damping_steps <= 0 || frequency_steps <= 0) return;
  const double dz = 1.0 / damping_steps;
  for (double zeta = dz; zeta < kStepBound; zeta += dz)
    DrawSDampingLines(s, zeta, style, cb, device);
  double lo = 0, hi = 0;
  GetVisibleXRange(s, &lo, &hi);
  const double left = std::fabs(lo);
  // With a left edge of 0 or infinity no power of ten fits, and the loops below would run to their
  // bound.
  if (!(left > 0) || !std::isfinite(left)) return;
  // m: the smallest pi times a power of ten that is at least |left edge|.
  double m = kPi;
  // The first loop goes down until m is no longer above the edge, the second climbs back to reach
  // it. For 1 the steps are 3.14, 0.314, 3.14; for 20 they are 3.14, 31.4.
  for (int k = 0; k < 400 && left < m; ++k) m /= 10;
  for (int k = 0; k < 400 && left > m; ++k) m *= 10;
  for (int32_t i = 1; i <= frequency_steps; ++i)
    DrawSFrequencyCircle(s, i * m / frequency_steps, style, cb, device);
}

void DrawHGrid(const ScaleObject* s, const StyleRecord* style, bool full, const DeviceCallbacks* cb,
               void* device) {
  if (!cb->polyline || !cb->ellipse) return;
  DrawUnitCircle(s, style, cb, device);
  DrawHorizontalLine(s, 0, style, cb, device);
  if (!full) return;
  // A tenth of the two axis spans together. Limits of -1 to 1 on both axes give size 0.4 and big
  // 10.
  const double size =
      ((s->upperLimit[0] - s->lowerLimit[0]) + (s->upperLimit[1] - s->lowerLimit[1])) / 10;
  const double big = 25 * size;
  DrawVerticalLine(s, -0.5, style, cb, device);
  auto pair = [&](double c1, double c2, double r, double y1, double y2) {
    // Leaves out circles too small or too large for the current limits. With size 0.4 the radius
    // 5/24 is dropped and 2/3 is drawn.
    if (!(r > size && r < big)) return;
    DrawDataCircle(s, c1, y1, r, style, cb, device);
    DrawDataCircle(s, c2, y2, r, style, cb, device);
  };
  // Constant-magnitude circles for 1/5 and 5, then 1/2 and 2, then 4/5 and 5/4. The two centres of
  // a pair mirror each other about x = -0.5, the line of magnitude 1.
  pair(1.0 / 24, -25.0 / 24, 5.0 / 24, 0, 0);
  pair(1.0 / 3, -4.0 / 3, 2.0 / 3, 0, 0);
  pair(16.0 / 9, -25.0 / 9, 20.0 / 9, 0, 0);
  DrawDataCircle(s, -0.5, 0, 0.5, style, cb, device);
  for (const double degrees : {75.0, 60.0, 45.0, 30.0, 20.0, 10.0}) {
    const double phi = degrees * kPi / 180;
    // Constant-phase circles pass through 0 and -1, so their centres lie on x = -0.5. For 30
    // degrees the offset is 0.866 and the radius 1.
    const double offset = 0.5 / std::tan(phi);
    pair(-0.5, -0.5, 0.5 / std::sin(phi), offset, -offset);
  }
}

void DrawNGrid(const ScaleObject* s, const StyleRecord* style, bool full, const DeviceCallbacks* cb,
               void* device) {
  if (!cb->polyline) return;
  for (int32_t i = 0; i < 5; ++i) DrawVerticalLine(s, -kPi - 2 * kPi * i, style, cb, device);
  DrawHorizontalLine(s, 1, style, cb, device);
  if (!full) return;
  for (const double m : {4.0, 2.0, std::sqrt(2.0), 1.0, std::sqrt(2.0) / 2, 0.5, 0.25})
    DrawNicholsMagnitudeContour(s, style, m, cb, device);
}

// Draws the open-loop points whose closed-loop magnitude is m, with phase as x and magnitude as y.
// In the complex plane they form a circle or, for m = 1, the vertical line at real part -0.5. The
// curve is computed for one period and repeated by shifting pixels.
void DrawNicholsMagnitudeContour(const ScaleObject* s, const StyleRecord* style, double m,
                                 const DeviceCallbacks* cb, void* device) {
  double xl = 0, xr = 0, yl = 0, yh = 0;
  GetVisibleXRange(s, &xl, &xr);
  GetVisibleYRange(s, &yl, &yh);
  if (!(yh > 0 && xl < xr && yl < yh)) return;
  const double period = 2 * kPi;
  // Copy k lies k periods to the left of the base curve. A visible range of -20 to 0 needs copies
  // 0 to 4; a range wholly beyond one period to the right gives k1 below k0 and draws nothing.
  const double q0 = xr <= 0 ? std::floor(-xr / period) : 0;
  const double q1 = std::ceil(-xl / period);
  // Converting an infinite or huge double to an integer is undefined, so such ranges are turned
  // away before the casts.
  if (!std::isfinite(q0) || !std::isfinite(q1) || std::fabs(q0) > 1e9 || std::fabs(q1) > 1e9)
    return;
  const int64_t k0 = static_cast<int64_t>(q0);
  int64_t k1 = static_cast<int64_t>(q1);
  if (k1 - k0 > kMaxPeriods - 1) k1 = k0 + kMaxPeriods - 1;
  double p = 0;
  DataLengthToPixel(s, &period, nullptr, nullptr, 1, &p, nullptr);

  // One piece of 16 points and its copies one period apart, then the
  // mirror image about phase -pi and its copies.
  auto piece = [&](double* x, double* y) {
    double px[kPiecePoints], py[kPiecePoints];
    DataToPixel(s, x, y, nullptr, kPiecePoints, px, py, nullptr);
    auto copies = [&]() {
      // px is changed in place: first moved to copy k0, then one period further after each
      // drawing. It therefore has to be mapped afresh before the mirror image is drawn.
      for (int32_t i = 0; i < kPiecePoints; ++i) px[i] -= static_cast<double>(k0) * p;
      for (int64_t k = k0; k <= k1; ++k) {
        cb->polyline(px, py, kPiecePoints, style, device);
        for (int32_t i = 0; i < kPiecePoints; ++i) px[i] -= p;
      }
    };
    copies();
    for (int32_t i = 0; i < kPiecePoints; ++i) x[i] = -period - x[i];
    DataToPixel(s, x, nullptr, nullptr, kPiecePoints, px, nullptr, nullptr);
    copies();
  };

  double x[kPiecePoints], y[kPiecePoints];
  if (m == 1) {
    if (!(yh >= 0.5)) return;
    // The imaginary part at which the magnitude sqrt(h * h + 0.25) reaches the top of the visible
    // range. Below 0.5 the line has no visible point.
    const double h = std::sqrt(yh * yh - 0.25);
    for (int32_t i = 0; i < kPiecePoints; ++i) {
      // Squaring the fraction crowds the points near the real axis, where the curve bends. When h
      // is above 10, the first 15 points stay below 8.8 and the last one jumps to h.
      const double f = (i / 15.0) * (i / 15.0);
      const double t = h > 10 && i < 15 ? 10 * f : h * f;
      x[i] = std::atan2(t, -0.5) - period;
      y[i] = std::sqrt(t * t + 0.25);
    }
    piece(x, y);
    return;
  }
  // d is the circle's centre on the real axis and |c| its radius. For m = 0.5 they are 1/3 and
  // 2/3; for m = 2, -4/3 and 2/3, with c negative.
  const double c = m / (1 - m * m), d = m * c;
  const double shift = m < 1 ? period : 0;
  // Each sign gives a quarter of the circle, from one of its ends on the real axis to the point
  // above or below the centre, where the two quarters meet.
  for (const double sign : {1.0, -1.0}) {
    // The first point lies on the real axis, so its phase is written directly: -2 pi where the
    // real part is positive (m below 1, first quarter), otherwise -pi.
    x[0] = sign > 0 ? (m <= 1 ? -period : -kPi) : -kPi;
    y[0] = std::fabs(d + sign * c);
    for (int32_t i = 1; i < kPiecePoints; ++i) {
      const double theta = i * kPi / 30;
      const double re = d + sign * c * std::cos(theta), im = c * std::sin(theta);
      x[i] = std::atan2(im, re) - shift;
      y[i] = std::hypot(re, im);
    }
    piece(x, y);
  }
}

}  // namespace kvx
