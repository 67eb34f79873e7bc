/*
 * Draws the ticks an application gives for one axis: grid lines across the plot rectangle in one
 * call, and in another the tick marks, their texts and the axis label. Both calls resolve the axis
 * through AxisOf, which fixes the label slot, the sides and the visible range, then skip values
 * not strictly inside that range and map the rest to pixels. Label texts are taken in step with
 * the major values, and the space measured for the axis label decides which of them are left out
 * near its end of the axis.
 */
#include "graphics/render/custom_ticks.h"

#include <cmath>

#include "graphics/render/frame_drawing.h"
#include "graphics/render/grid_drawing.h"
#include "graphics/render/math_text.h"
#include "graphics/render/scale_transforms.h"

namespace kvx {

namespace {

// The axis of a ticks element and the side it is drawn on: x, or the y axis
// that the mapping selector chooses (alternate after `altscale`).
struct TickAxis {
  bool x;
  bool alternate;  // the alternate y axis is the one mapped
  bool right;      // the alternate axis stands on the right
  double lo, hi;   // visible range
};

// The alternate flag is set only for a y axis while altAxisDrawing is on; the right flag is copied
// regardless, so callers test the two together.
TickAxis AxisOf(const ScaleObject* s, int32_t axis) {
  TickAxis a{axis == 0, axis != 0 && s->altAxisDrawing != 0, s->altAxisRight != 0, 0, 0};
  if (a.x) {
    GetVisibleXRange(s, &a.lo, &a.hi);
  } else {
    // The range of the axis whose mapping the values are drawn with.
    GetVisibleYRangeOf(s, a.alternate ? kAxisAltY : kAxisY, &a.lo, &a.hi);
  }
  return a;
}

// Maps one value by handing DataToPixel just the coordinate of this axis, with null for the
// others.
double Pixel(const ScaleObject* s, const TickAxis& a, double v) {
  double p = 0;
  if (a.x)
    DataToPixel(s, &v, nullptr, nullptr, 1, &p, nullptr, nullptr);
  else
    DataToPixel(s, nullptr, &v, nullptr, 1, nullptr, &p, nullptr);
  return p;
}

// The next label of a newline-separated text from *pos, which then moves
// past it; after the last label it returns to the first.
void NextLabel(const char* text, int32_t length, int32_t* pos, int32_t* start, int32_t* n) {
  *start = *pos;
  // For "a\nbc" the calls give "a", then "bc", then "a" again. A newline at the very end adds no
  // empty label, since the position wraps as soon as it reaches the length.
  int32_t end = *pos;
  while (end < length && text[end] != '\n') ++end;
  *n = end - *start;
  *pos = end + 1 >= length ? 0 : end + 1;
}

}  // namespace

void DrawCustomGridLines(const ScaleObject* s, const StyleRecord* style, int32_t axis,
                         int32_t major_count, const double* majors, const DeviceCallbacks* cb,
                         void* device) {
  if (!cb || !cb->polyline) return;
  const TickAxis a = AxisOf(s, axis);
  // An alternate axis standing on the right gets no grid lines.
  if (!a.x && a.right && a.alternate) return;
  const double* r = s->plotRect;
  for (int32_t i = 0; i < major_count; ++i) {
    const double v = majors[i];
    // Written as a negated test so that a NaN value is skipped too.
    if (!(a.lo < v && v < a.hi)) continue;
    const double p = Pixel(s, a, v);
    if (a.x)
      DrawPixelSegment(p, r[3], p, r[2], style, cb, device);
    else
      DrawPixelSegment(r[0], p, r[1], p, style, cb, device);
  }
}

void DrawCustomTicks(const ScaleObject* s, const StyleRecord* style, const CustomTicks& given,
                     const DeviceCallbacks* cb, void* device, void* scratch,
                     int64_t scratch_bytes) {
  if (!cb || !cb->polyline) return;
  const int32_t axis = given.axis, major_count = given.majorCount, minor_count = given.minorCount;
  const double *majors = given.majors, *minors = given.minors;
  const int32_t text_length = given.textLength;
  const char* text = given.text;
  auto label = [&](double x, double y, const char* t, int32_t n, uint32_t flags) {
    DrawFigureText(x, y, t, n, flags, scratch, scratch_bytes, cb, device);
  };
  const TickAxis a = AxisOf(s, axis);
  const double x0 = s->plotRect[0], x1 = s->plotRect[1], y0 = s->plotRect[2], y1 = s->plotRect[3];
  const double cw = s->charWidth, lh = s->lineHeight;
  const char* axis_label = s->axisLabel[a.x ? 0 : a.alternate ? 2 : 1];
  const int label_length = AxisLabelLength(axis_label);
  const bool db = !a.x && (s->scaleType & (a.alternate ? kScaleDbAltY : kScaleDbY)) != 0;
  // A label of one space still counts as a label, but leaves its line free for "[dB]".
  const bool blank = label_length == 1 && axis_label[0] == ' ';
  const bool labels = cb->drawText && (s->figureOptions & kOptionMargin) && text && text_length > 0;

  double w;
  if (a.x)
    w = XLabelExtent(s, axis_label, label_length, cb, device, scratch, scratch_bytes);
  else
    w = YLabelExtent(s, axis_label, label_length, db,
                     (label_length > 0 && !blank && db) ? 2.0 : 1.0, cb, device, scratch,
                     scratch_bytes);

  // Marks point into the rectangle from both sides. dir turns the x axis marks round when y0 is
  // greater than y1. With an alternate axis on the right, each y axis keeps to its own side: the
  // normal one left, the alternate one right.
  auto ticks = [&](double p, double len) {
    if (a.x) {
      const double dir = y0 <= y1 ? 1.0 : -1.0;
      DrawPixelSegment(p, y1, p, y1 - dir * len, style, cb, device);
      DrawPixelSegment(p, y0, p, y0 + dir * len, style, cb, device);
    } else {
      if (!(a.right && a.alternate)) DrawPixelSegment(x0, p, x0 + len, p, style, cb, device);
      if (!(a.right && !a.alternate)) DrawPixelSegment(x1, p, x1 - len, p, style, cb, device);
    }
  };
  for (int32_t i = 0; i < minor_count; ++i)
    if (a.lo < minors[i] && minors[i] < a.hi) ticks(Pixel(s, a, minors[i]), s->tickLengthShort);

  int32_t pos = 0;
  for (int32_t i = 0; i < major_count; ++i) {
    int32_t start = 0, n = 0;
    // The text is taken before the range test, so a value outside the range still uses up its
    // label and later labels stay with their own values.
    if (labels) NextLabel(text, text_length, &pos, &start, &n);
    if (!(a.lo < majors[i] && majors[i] < a.hi)) continue;
    const double p = Pixel(s, a, majors[i]);
    ticks(p, s->tickLengthLong);
    if (!labels || !std::isfinite(p)) continue;
    if (a.x) {
      // Keeps tick texts off the axis label at the right end: with x1 = 500 and w = 30 only ticks
      // left of 440 are labelled.
      if (w <= 0 || p < x1 - 2 * w)
        label(p, y1 + 0.15 * lh, text + start, n, TextAlignFlags::Top);
    } else {
      // The axis label sits at y0, so tick texts must stay clear of it: with y growing downwards,
      // y0 = 50, w = 20 and lh = 16, p must be at least 78.
      const bool clear = w <= 0 || (cb->yAxisUp ? p <= y0 - w - 0.5 * lh : p >= y0 + w + 0.5 * lh);
      if (clear) {
        if (a.alternate)
          label(x1 + 0.5 * cw, p, text + start, n, TextAlignFlags::Left);
        else
          label(x0 - 0.5 * cw, p, text + start, n, TextAlignFlags::Right);
      }
    }
  }

  // Without an axis label "[dB]" is not drawn either.
  if (label_length == 0 || !cb->drawText) return;
  if (a.x) {
    label(x1, y1 + 0.15 * lh, axis_label, label_length, 6);
    return;
  }
  const double lx = a.alternate ? x1 + 0.5 * cw : x0 - 0.5 * cw;
  const uint32_t flags = a.alternate ? 5 : 6;
  label(lx, y0, axis_label, label_length, flags);
  if (db) cb->drawText(lx, blank ? y0 : y0 + lh, "[dB]", 4, flags, nullptr, device);
}

}  // namespace kvx
