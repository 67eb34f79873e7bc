/*
 * Keeps the limits of a subplot's axes and turns them into the linear mapping pixel = offset +
 * factor * value, with the natural logarithm of the value on logarithmic axes. Functions that set
 * or extend limits store them with an axis state, then call ComputeScaleMapping, which leaves
 * user-fixed axes alone in its 2-D mapping. Changing the subplot's rectangle carries the fixed
 * axes over by rescaling and recomputes the others. The base limits and the clamping functions
 * change stored values without remapping, so they take effect at a later computation.
 */
#include "graphics/render/scale_mapping.h"

#include <cmath>
#include <initializer_list>

#include "graphics/render/camera_view.h"

namespace kvx {

namespace {

// Pixel positions of an axis' lower and upper limit ends: x runs from x0 to
// x1, the y axes from y1 to y0.
void AxisPixelEnds(const ScaleObject& s, int axis, double* p0, double* p1) {
  // plotRect holds x0, x1, y0, y1. The y ends are swapped so that larger values lie towards y0.
  if (axis == kAxisX) {
    *p0 = s.plotRect[0];
    *p1 = s.plotRect[1];
  } else {
    *p0 = s.plotRect[3];
    *p1 = s.plotRect[2];
  }
}

// Solves offset and factor so that the limits land m/2 of the axis length inside its two ends.
// Limits 0 to 10 on pixels 100 to 600 with m = 0.04 give base 110 and factor 48, so 10 lands on
// 590.
void MapAxis(ScaleObject* s, int axis, uint8_t clamp, double m) {
  double p0, p1;
  AxisPixelEnds(*s, axis, &p0, &p1);
  const double lower = s->lowerLimit[axis];
  const double upper = s->upperLimit[axis];
  const double base = (1 - m / 2) * p0 + (m / 2) * p1;
  // Smallest span allowed on a linear axis, and smallest ratio of lower to upper limit on a
  // logarithmic one.
  const double guard = clamp ? 1e-6 : 1e-24;
  double factor, offset;
  if (IsLogAxis(*s, axis)) {
    double lo = lower;
    // Raises a zero or negative lower limit to where its logarithm exists. With clamp, 0 to 100
    // becomes 0.0001 to 100, at most six decades.
    if (upper * guard > lo) lo = upper * guard;
    double hi = upper;
    // Keeps the two limits apart; equal ones would make the logarithm 0 and the factor infinite.
    if (lo * 1.000001 >= upper) hi = lo * 1.000001;
    factor = (1 - m) * (p1 - p0) / std::log(hi / lo);
    offset = base - std::log(lo) * factor;
  } else if (upper <= lower) {
    factor = (1 - m) * (p1 - p0) / 2;
    // A single value is shown in the middle of a span of 2, from lower - 1 to lower + 1. Crossed
    // limits, which mean no data, use -1 to 1.
    const double t = upper >= lower ? lower - 1 : -1;
    offset = base - t * factor;
  } else {
    double hi = upper;
    if (lower + guard > upper) hi = lower + guard;
    factor = (1 - m) * (p1 - p0) / (hi - lower);
    // True when the factor is so large that adding 1 is lost in rounding, or is infinite. An
    // offset computed from it would have no useful precision, so fixed values are used.
    if (1 + factor == factor) {
      factor = 1e6;
      offset = 0;
    } else {
      offset = base - factor * lower;
    }
  }
  OffsetOf(*s, axis) = offset;
  FactorOf(*s, axis) = factor;
}

// Keeps the data value at pixel `centre` while the factor becomes `factor`.
void RescaleAbout(double centre, double* offset, double* factor, double new_factor) {
  *offset = centre - (centre - *offset) * new_factor / *factor;
  *factor = new_factor;
}

// Equal aspect and pixel units change both mappings, so one user-fixed axis is enough to prevent
// them. The alternative y axis is not considered.
bool BothAxesFree(const ScaleObject& s) {
  return s.axisState[kAxisX] < kAxisUserFixed && s.axisState[kAxisY] < kAxisUserFixed;
}

// Infinite values are skipped like NaN: one Inf in the data would otherwise
// make the limit infinite and leave no room for the finite points.
void ExtendPair(double* lower, double* upper, double v) {
  if (!std::isfinite(v)) return;
  // Two separate tests, since the first value met by crossed limits has to set both of them.
  if (v < *lower) *lower = v;
  if (v > *upper) *upper = v;
}

bool Within(const ScaleObject& s, int axis, double v) {
  return v >= s.lowerLimit[axis] && v <= s.upperLimit[axis];
}

// Extends `axis` by values[i] for the points whose other value lies within
// the other axis' limits (all points when other is null).
void ExtendAxis(ScaleObject* s, int axis, const double* values, const double* other,
                int other_axis, int n) {
  // Values on the other axis' limits count as inside. A NaN there fails both comparisons and
  // leaves its point out.
  if (other != nullptr) {
    for (int i = 0; i < n; ++i)
      if (Within(*s, other_axis, other[i]))
        ExtendPair(&s->lowerLimit[axis], &s->upperLimit[axis], values[i]);
    return;
  }
  // All points: four running pairs in locals, so the comparisons do not
  // wait on each other. A NaN never replaces a limit, so joining the lower
  // limits with each other and the upper ones with each other gives what
  // one pass in order gives. Infinities are skipped as NaN is.
  double lo[4], hi[4];
  // The four pairs start from the present limits, so the result can only widen them, and n = 0
  // writes the same limits back.
  for (int k = 0; k < 4; ++k) lo[k] = s->lowerLimit[axis], hi[k] = s->upperLimit[axis];
  int i = 0;
  for (; i + 4 <= n; i += 4)
    for (int k = 0; k < 4; ++k) {
      const double v = values[i + k];
      const bool finite = std::isfinite(v);
      lo[k] = finite && v < lo[k] ? v : lo[k];
      hi[k] = finite && v > hi[k] ? v : hi[k];
    }
  // The up to three points left over go into the first pair, before the pairs are joined.
  for (; i < n; ++i) ExtendPair(&lo[0], &hi[0], values[i]);
  for (int k = 1; k < 4; ++k) {
    lo[0] = lo[k] < lo[0] ? lo[k] : lo[0];
    hi[0] = hi[k] > hi[0] ? hi[k] : hi[0];
  }
  s->lowerLimit[axis] = lo[0];
  s->upperLimit[axis] = hi[0];
}

// Exact limits for the given axes, then the mapping without clamp or margin.
void SetExactLimits(ScaleObject* s, const int* axes, const double* lo, const double* hi,
                    int count) {
  bool given[4] = {};
  for (int k = 0; k < count; ++k) {
    // A pair that is equal, reversed or holds NaN means the axis is not given; its limits and
    // state stay as they are.
    if (!(lo[k] < hi[k])) continue;
    given[axes[k]] = true;
    s->lowerLimit[axes[k]] = lo[k];
    s->upperLimit[axes[k]] = hi[k];
    // Overwrites even a user-fixed state for the moment, since ComputeScaleMapping would skip such
    // an axis. The axis is fixed after the mapping has been computed.
    s->axisState[axes[k]] = kAxisGiven;
  }
  ComputeScaleMapping(s, 0, 0);
  for (int axis = 0; axis < 4; ++axis)
    if (given[axis]) s->axisState[axis] = kAxisUserFixed;
}

}  // namespace

// clamp selects the coarser guards of MapAxis, and margin_fraction is the share of the axis length
// left free, half at each end. Axes whose state is kAxisUserFixed or above keep their offset and
// factor in the 2-D path.
void ComputeScaleMapping(ScaleObject* s, uint8_t clamp, double margin_fraction) {
  // Crossed x limits alone stand for an empty subplot; the y limits are not looked at.
  // mappingValid is not set on this way out.
  if (s->upperLimit[kAxisX] < s->lowerLimit[kAxisX]) {
    // No data yet: a finite mapping that shows nothing in particular. A
    // control panel that scrolls keeps its scroll offset there.
    s->xOffset = 0;
    s->xFactor = 1e-9;
    if (s->axisState[kAxisY] == 0) s->yOffset = 0;
    s->yFactor = 1e-9;
    s->altOffset = 0;
    s->altFactor = 0;
    return;
  }
  // The 3-D view replaces the per-axis mapping and the aspect adjustments. A 3-D subplot whose z
  // axis is user-fixed takes the 2-D path below.
  if (s->is3D && s->axisState[kAxisZ] < kAxisUserFixed) {
    ComputeView3D(s);
    s->mappingValid = 1;
    return;
  }
  for (int axis : {kAxisX, kAxisY, kAxisAltY})
    if (s->axisState[axis] < kAxisUserFixed) MapAxis(s, axis, clamp, margin_fraction);
  // The inverse transforms divide by the factors.
  for (double* factor : {&s->xFactor, &s->yFactor, &s->altFactor})
    if (*factor == 0) *factor = 1e-30;
  s->mappingValid = 1;
  // The adjustments start from the factors just computed and divide by them, so they must follow
  // the zero test. With both flags set, pixel units come last and decide the factors.
  if (s->scaleType & kScaleEqualAspect) AdjustEqualAspect(s);
  if (s->scaleType & kScalePixelUnits) AdjustPixelScale(s);
}

// Lowers the larger of the two factors to the smaller one, so that no axis shows less than before.
// Factors 50 and -20 become 20 and -20: the sign, and with it the axis direction, is kept. The
// data value at the centre of the plot area stays in place.
void AdjustEqualAspect(ScaleObject* s) {
  if (!BothAxesFree(*s)) return;
  if (std::fabs(s->yFactor) < std::fabs(s->xFactor)) {
    const double f = s->xFactor > 0 ? std::fabs(s->yFactor) : -std::fabs(s->yFactor);
    RescaleAbout((s->plotRect[0] + s->plotRect[1]) / 2, &s->xOffset, &s->xFactor, f);
  } else {
    const double f = s->yFactor > 0 ? std::fabs(s->xFactor) : -std::fabs(s->xFactor);
    RescaleAbout((s->plotRect[2] + s->plotRect[3]) / 2, &s->yOffset, &s->yFactor, f);
  }
}

// Makes one data unit one pixel on both axes about the centre of the plot area, keeping the axis
// directions.
void AdjustPixelScale(ScaleObject* s) {
  if (!BothAxesFree(*s)) return;
  RescaleAbout((s->plotRect[0] + s->plotRect[1]) / 2, &s->xOffset, &s->xFactor,
               s->xFactor > 0 ? 1 : -1);
  RescaleAbout((s->plotRect[2] + s->plotRect[3]) / 2, &s->yOffset, &s->yFactor,
               s->yFactor > 0 ? 1 : -1);
}

// Moves the subplot to a new rectangle. User-fixed axes keep showing their data by scaling offset
// and factor with the plot area; the free ones are mapped again from their limits at the end.
void SetSubplotRect(ScaleObject* s, double x0, double x1, double y0, double y1) {
  // lineHeight is negative when pixel y grows upward. The sign has to be right before the margins
  // use it, or they would push the plot area outward.
  if ((y0 > y1) != (s->lineHeight < 0)) s->lineHeight = -s->lineHeight;
  double px0 = x0, px1 = x1, py0 = y0, py1 = y1;
  if (s->figureOptions & kOptionMargin) {
    px0 = x0 + s->charWidth * s->margins[0];
    // With an alternative axis on the right, that side takes the left margin.
    px1 = x1 - s->charWidth * (s->altAxisRight ? s->margins[0] : s->margins[1]);
    py0 = y0 + s->lineHeight * s->margins[2];
    py1 = y1 - s->lineHeight * s->margins[3];
  }
  const double ox0 = s->plotRect[0], ox1 = s->plotRect[1];
  const double oy0 = s->plotRect[2], oy1 = s->plotRect[3];
  double rx, ry;
  if (s->scaleType & kScaleEqualAspect) {
    // With equal aspect both directions share one ratio, so the two factors keep their proportion.
    // Going from 400 x 200 to 800 x 200 gives 1000 / 600, about 1.67, for x and y. A reversed
    // direction flips the sign.
    const double r = (std::fabs(px1 - px0) + std::fabs(py1 - py0)) /
                     (std::fabs(ox1 - ox0) + std::fabs(oy1 - oy0));
    rx = (px1 - px0) * (ox1 - ox0) < 0 ? -r : r;
    ry = (py0 - py1) * (oy0 - oy1) < 0 ? -r : r;
  } else {
    rx = (px1 - px0) / (ox1 - ox0);
    ry = (py1 - py0) / (oy1 - oy0);
  }
  // A zero-size old or new area gives no usable ratio; rescaling by it would
  // leave a fixed axis with an infinite, NaN or zero factor for good.
  if (std::isfinite(rx) && rx != 0) {
    // Carries the value at the old centre to the new one. Growing from 0..100 to 0..200 with
    // offset 10 gives 100 - (50 - 10) * 2 = 20.
    if (s->axisState[kAxisX] >= kAxisUserFixed)
      s->xOffset = (px0 + px1) / 2 - ((ox0 + ox1) / 2 - s->xOffset) * rx;
    s->xFactor *= rx;
  }
  if (std::isfinite(ry) && ry != 0) {
    for (int axis : {kAxisY, kAxisAltY})
      if (s->axisState[axis] >= kAxisUserFixed)
        OffsetOf(*s, axis) = (py0 + py1) / 2 - ((oy0 + oy1) / 2 - OffsetOf(*s, axis)) * ry;
    s->yFactor *= ry;
    s->altFactor *= ry;
  }
  s->plotRect[0] = px0;
  s->plotRect[1] = px1;
  s->plotRect[2] = py0;
  s->plotRect[3] = py1;
  // The rectangle is kept as passed in, before margins, so that SetPlotMargins can lay the subplot
  // out again from it.
  s->outerRect[0] = x0;
  s->outerRect[1] = x1;
  s->outerRect[2] = y0;
  s->outerRect[3] = y1;
  ComputeScaleMapping(s, 1, 0.04);
}

// Stores the margins in units of character width and line height and lays the subplot out again in
// its present rectangle. They show in the plot area when kOptionMargin is set.
void SetPlotMargins(ScaleObject* s, double left, double right, double top, double bottom) {
  s->margins[0] = left;
  s->margins[1] = right;
  s->margins[2] = top;
  s->margins[3] = bottom;
  SetSubplotRect(s, s->outerRect[0], s->outerRect[1], s->outerRect[2], s->outerRect[3]);
  s->autoMargins = 0;
}

void GetMarginSizes(const ScaleObject* s, double* horizontal, double* vertical) {
  if (horizontal) *horizontal = 2 * (s->margins[0] + s->margins[1]) * s->charWidth;
  // lineHeight may be negative, depending on the pixel y direction; a size may not.
  if (vertical) *vertical = 2 * (s->margins[2] + s->margins[3]) * std::fabs(s->lineHeight);
}

namespace {
void CopyRect(const double* rect, double* x0, double* x1, double* y0, double* y1) {
  if (x0) *x0 = rect[0];
  if (x1) *x1 = rect[1];
  if (y0) *y0 = rect[2];
  if (y1) *y1 = rect[3];
}
}  // namespace

void GetSubplotRect(const ScaleObject* s, double* x0, double* x1, double* y0, double* y1) {
  CopyRect(s->outerRect, x0, x1, y0, y1);
}

void GetPlotRect(const ScaleObject* s, double* x0, double* x1, double* y0, double* y1) {
  CopyRect(s->plotRect, x0, x1, y0, y1);
}

// A plot area of zero height counts as downward, in line with the sign test in SetSubplotRect.
bool IsPixelYDownward(const ScaleObject* s) { return s->plotRect[2] <= s->plotRect[3]; }

// Stores the reference range and, from it, the smallest and largest span: a twentieth and twenty
// times. For 0 to 100 these are 5 and 2000. The current limits and the mapping are left alone.
void SetBaseScaleLimits(ScaleObject* s, double xlo, double xhi, double ylo, double yhi) {
  const int y = SelectedYAxis(*s);
  s->baseLowerLimit[kAxisX] = xlo;
  s->baseUpperLimit[kAxisX] = xhi;
  s->baseLowerLimit[y] = ylo;
  s->baseUpperLimit[y] = yhi;
  s->minSpan[0] = 0.05 * (xhi - xlo);
  s->minSpan[1] = 0.05 * (yhi - ylo);
  s->maxSpan[0] = 20 * (xhi - xlo);
  s->maxSpan[1] = 20 * (yhi - ylo);
}

void SetScaleLimits(ScaleObject* s, double xlo, double xhi, double ylo, double yhi, double zlo,
                    double zhi) {
  const int axes[3] = {kAxisX, SelectedYAxis(*s), kAxisZ};
  const double lo[3] = {xlo, ylo, zlo};
  const double hi[3] = {xhi, yhi, zhi};
  int32_t saved[3];
  for (int k = 0; k < 3; ++k) {
    const int axis = axes[k];
    // An equal or reversed pair, or one with NaN, marks an axis the command does not name.
    // User-fixed axes are passed over even when named.
    const bool given = lo[k] < hi[k];
    if (given && s->axisState[axis] < kAxisUserFixed) {
      s->lowerLimit[axis] = lo[k];
      s->upperLimit[axis] = hi[k];
      s->axisState[axis] = kAxisGiven;
      // The span flags exist for x and y, at index 0 and 1, so z is left out.
      if (k < 2) s->spanBoundsSet[k] = 0;
    }
  }
  // Axes the command does not name keep their mapping: they count as fixed
  // while it is recomputed.
  for (int k = 0; k < 3; ++k) {
    // Saved after the first loop, so that the new kAxisGiven state is what gets restored, not the
    // state before the call.
    saved[k] = s->axisState[axes[k]];
    if (!(lo[k] < hi[k])) s->axisState[axes[k]] = kAxisUserFixed;
  }
  ComputeScaleMapping(s, 1, 0.04);
  for (int k = 0; k < 3; ++k) s->axisState[axes[k]] = saved[k];
}

// Unlike SetScaleLimits this replaces the limits of user-fixed axes too, leaves no margin, and
// ends with the named axes user-fixed.
void SetExactScaleLimits(ScaleObject* s, double xlo, double xhi, double ylo, double yhi) {
  const int axes[2] = {kAxisX, SelectedYAxis(*s)};
  const double lo[2] = {xlo, ylo};
  const double hi[2] = {xhi, yhi};
  SetExactLimits(s, axes, lo, hi, 2);
}

void SetExactScaleLimits3D(ScaleObject* s, double xlo, double xhi, double ylo, double yhi,
                           double zlo, double zhi) {
  // The 3-D form takes the main y axis, whichever y axis is selected.
  const int axes[3] = {kAxisX, kAxisY, kAxisZ};
  const double lo[3] = {xlo, ylo, zlo};
  const double hi[3] = {xhi, yhi, zhi};
  SetExactLimits(s, axes, lo, hi, 3);
}

// Widens the limits of axes that have no given limits so that the new points fit, then remaps.
// Repeated calls accumulate, one per data series for example.
void ExtendAutoScaleLimits(ScaleObject* s, const double* x, const double* y, const double* z,
                           int n) {
  const int ya = SelectedYAxis(*s);
  if (x && s->axisState[kAxisX] < kAxisGiven) {
    // With given y limits, x is fitted to the points that can be seen, not to those above or below
    // the plot. When both axes are free, the whole data counts.
    const bool y_fixed = y && s->axisState[ya] >= kAxisGiven;
    ExtendAxis(s, kAxisX, x, y_fixed ? y : nullptr, ya, n);
    s->axisState[kAxisX] = kAxisAutomatic;
  }
  if (y && s->axisState[ya] < kAxisGiven) {
    const bool x_fixed = x && s->axisState[kAxisX] >= kAxisGiven;
    ExtendAxis(s, ya, y, x_fixed ? x : nullptr, kAxisX, n);
    s->axisState[ya] = kAxisAutomatic;
  }
  // Data without z values lie in the plane z = 0, so that value is included.
  if (s->axisState[kAxisZ] < kAxisGiven) {
    if (z)
      ExtendAxis(s, kAxisZ, z, nullptr, kAxisZ, n);
    else
      ExtendPair(&s->lowerLimit[kAxisZ], &s->upperLimit[kAxisZ], 0);
    s->axisState[kAxisZ] = kAxisAutomatic;
  }
  ComputeScaleMapping(s, 1, 0.04);
}

// Extends the chosen axes to hold their origin. Axes with given or fixed limits are passed over.
void IncludeOriginInScale(ScaleObject* s, uint8_t x, uint8_t y, uint8_t z) {
  const int axes[3] = {kAxisX, SelectedYAxis(*s), kAxisZ};
  const uint8_t chosen[3] = {x, y, z};
  for (int k = 0; k < 3; ++k) {
    const int axis = axes[k];
    if (!chosen[k] || s->axisState[axis] >= kAxisGiven) continue;
    // A logarithmic axis has no 0; its origin is 1, whose logarithm is 0.
    ExtendPair(&s->lowerLimit[axis], &s->upperLimit[axis], IsLogAxis(*s, axis) ? 1.0 : 0.0);
    s->axisState[axis] = kAxisAutomatic;
  }
  ComputeScaleMapping(s, 1, 0.04);
}

namespace {
// Narrows the limits and never widens them: -5 to 50 clamped to 0 to 100 becomes 0 to 50. The
// mapping is not recomputed here.
void ClampLimits(ScaleObject* s, int axis, double lo, double hi) {
  if (s->lowerLimit[axis] < lo) s->lowerLimit[axis] = lo;
  if (s->upperLimit[axis] > hi) s->upperLimit[axis] = hi;
}
}  // namespace

void ClampXLimits(ScaleObject* s, double lo, double hi) { ClampLimits(s, kAxisX, lo, hi); }

void ClampYLimits(ScaleObject* s, double lo, double hi) {
  ClampLimits(s, SelectedYAxis(*s), lo, hi);
}

// Tells whether two subplots map data alike, apart from where they stand in the figure. With
// x_only the y axes are not compared.
bool AreScalesCompatible(const ScaleObject* a, const ScaleObject* b, uint8_t x_only) {
  const uint32_t kShared = kScaleLogMappedX | kScaleEqualAspect | kScalePixelUnits;
  // The exclusive or leaves the flag bits in which the two scales differ; the mask picks those
  // that matter for x.
  if ((a->scaleType ^ b->scaleType) & kShared) return false;
  // Factors may differ by 0.1 percent: 100 and 100.05 pass. Opposite directions give a ratio of
  // about -1 and fail.
  if (std::fabs(a->xFactor / b->xFactor - 1) > 0.001) return false;
  // Offsets are taken from the plot area's own edge, so subplots side by side can match; a tenth
  // of a pixel is tolerated.
  if (std::fabs((a->xOffset - a->plotRect[0]) - (b->xOffset - b->plotRect[0])) > 0.1) return false;
  if (x_only) return true;
  if ((a->scaleType ^ b->scaleType) & kScaleLogMappedY) return false;
  if (std::fabs(a->yFactor / b->yFactor - 1) > 0.001) return false;
  return !(std::fabs((a->yOffset - a->plotRect[2]) - (b->yOffset - b->plotRect[2])) > 0.1);
}

}  // namespace kvx
