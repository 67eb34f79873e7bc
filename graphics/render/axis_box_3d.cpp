/*
 * Draws the axis box of a 3-D plot in two passes, DrawBox3D for what lies behind the data and
 * DrawBox3DLabels for the outline and texts. Both start with Measure, which takes limits, far and
 * near sides and the closed outline from ComputeBox3D and adds the pixels per axis unit at the far
 * corner. With these scales, pixel distances such as tick lengths and label gaps become axis
 * units, so marks are built in axis coordinates and then mapped through DataToPixel. The
 * ScaleObject is only read, so its view has to be computed beforehand.
 */
#include "graphics/render/axis_box_3d.h"

#include <cmath>

#include "graphics/render/camera_view.h"
#include "graphics/render/frame_drawing.h"
#include "graphics/render/grid_drawing.h"
#include "graphics/render/scale_record.h"
#include "graphics/render/scale_transforms.h"
#include "graphics/render/ticks.h"

namespace kvx {

namespace {

struct Pixel {
  double x, y;
  bool finite() const { return std::isfinite(x) && std::isfinite(y); }
};

// The box of one subplot and its pixels per axis unit at the far corner.
struct Box {
  double lo[3], hi[3], far[3], near[3];
  double sx[kBox3DSilhouettePoints], sy[kBox3DSilhouettePoints], sz[kBox3DSilhouettePoints];
  double unit[3];  // s[i]: NaN when the axis has no extent
  double factor[3];
};

// Figure-option bits of axis i (0 x, 1 y, 2 z) from its group's bit.
uint32_t AxisOption(int i, uint32_t bit) {
  static constexpr int kShift[3] = {kOptionShiftX, kOptionShiftY, kOptionShiftZ};
  return bit << kShift[i];
}

Pixel Map(const ScaleObject* s, const double (&p)[3]) {
  Pixel q{0, 0};
  DataToPixel(s, &p[0], &p[1], &p[2], 1, &q.x, &q.y, nullptr);
  return q;
}

// The point whose coordinate on axis i is a, on axis (i+1) mod 3 b and on
// axis (i+2) mod 3 c, mapped to pixels.
Pixel MapOnAxis(const ScaleObject* s, int i, double a, double b, double c) {
  // The axes are taken cyclically, so one loop body serves all three: for i = 1, a goes to y, b to
  // z and c to x.
  double p[3];
  p[i] = a;
  p[(i + 1) % 3] = b;
  p[(i + 2) % 3] = c;
  return Map(s, p);
}

void Segment(Pixel a, Pixel b, const StyleRecord* style, const DeviceCallbacks* cb, void* device) {
  DrawPixelSegment(a.x, a.y, b.x, b.y, style, cb, device);
}

void Measure(const ScaleObject* s, Box* b) {
  ComputeBox3D(s, b->lo, b->hi, b->far, b->near, b->sx, b->sy, b->sz);
  const Pixel corner = Map(s, b->far);
  for (int i = 0; i < 3; ++i) {
    // The scale is a finite difference from the far corner toward the near side, so the probe
    // stays inside the box. An axis with equal limits gives step 0 and 0/0 = NaN, which callers
    // test to skip it. In perspective the scale holds exactly only near this corner.
    const double step = 1e-6 * (b->near[i] - b->far[i]);
    double moved[3] = {b->far[0], b->far[1], b->far[2]};
    moved[i] += step;
    const Pixel q = Map(s, moved);
    b->unit[i] = std::hypot(q.x - corner.x, q.y - corner.y) / std::fabs(step);
    b->factor[i] = s->scaleFactors[i];
  }
}

}  // namespace

void ComputeBox3D(const ScaleObject* s, double (&lo)[3], double (&hi)[3], double (&far_side)[3],
                  double (&near_side)[3], double (&x)[kBox3DSilhouettePoints],
                  double (&y)[kBox3DSilhouettePoints], double (&z)[kBox3DSilhouettePoints]) {
  GetBoxLimits3D(s, lo, hi);
  const bool perspective = IsPerspective(s);
  for (int i = 0; i < 3; ++i) {
    // In perspective the view point is compared with the target; otherwise cameraPosition is
    // itself a direction and its sign decides.
    const bool high_far = perspective ? s->cameraPosition[i] < s->cameraTarget[i]
                                     : s->cameraPosition[i] < 0;
    far_side[i] = high_far ? hi[i] : lo[i];
    near_side[i] = high_far ? lo[i] : hi[i];
  }
  double* const out[3] = {x, y, z};
  for (int i = 0; i < 3; ++i) {
    const int k = (i + 2) % 3;
    for (int a = 0; a < 3; ++a) {
      // Even points are near on one axis only, odd points far on one axis only, so neighbours
      // differ in one coordinate and each side is a box edge. With N for near and F for far in x,
      // y, z the path is NFF, NNF, FNF, FNN, FFN, NFN; the corners FFF and NNN lie inside the
      // outline.
      out[a][2 * i] = a == i ? near_side[a] : far_side[a];
      out[a][2 * i + 1] = a == k ? far_side[a] : near_side[a];
    }
  }
  for (int a = 0; a < 3; ++a) out[a][6] = out[a][0];
  DataToPixel(s, x, y, z, kBox3DSilhouettePoints, x, y, z);
  // A point behind a perspective camera takes its neighbour's pixel.
  if (std::isnan(x[0])) {
    const bool five = !std::isnan(x[5]);
    x[0] = five ? x[5] : 0;
    y[0] = five ? y[5] : 0;
  }
  for (int p = 1; p < kBox3DSilhouettePoints; ++p)
    if (std::isnan(x[p])) {
      x[p] = x[p - 1];
      y[p] = y[p - 1];
    }
}

void DrawBox3D(const ScaleObject* s, const StyleRecord* frame_style, const StyleRecord* grid_style,
               const StyleRecord* background_style, const DeviceCallbacks* cb, void* device) {
  if (!cb || !cb->polyline) return;
  Box b;
  Measure(s, &b);
  cb->polyline(b.sx, b.sy, kBox3DSilhouettePoints, background_style, device);
  // The three far edges.
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3, k = (i + 2) % 3;
    Segment(MapOnAxis(s, i, b.lo[i], b.far[j], b.far[k]), MapOnAxis(s, i, b.hi[i], b.far[j], b.far[k]),
            grid_style, cb, device);
  }
  const uint32_t opt = s->figureOptions;
  for (int i = 0; i < 3; ++i) {
    const bool ticks = (opt & AxisOption(i, kOptionTicks)) != 0;
    const bool grid = (opt & AxisOption(i, kOptionGrid)) != 0;
    if (!(ticks || grid) || std::isnan(b.unit[i])) continue;
    const int j = (i + 1) % 3, k = (i + 2) % 3;
    const double f = b.factor[i];
    const double top = b.hi[i] * f;
    double fm, ms, fM, MS;
    // Ticks are computed in labelled units (axis value times f) and divided by f again before
    // mapping. With 50 pixels of spacing, 0.1 pixels per unit and f = 0.001, the requested spacing
    // is 50 / 0.1 * 0.001 = 0.5.
    if (!ComputeTicks(b.lo[i] * f, top, top, s->tickSpacing / b.unit[i] * f,
                      6 * s->charWidth / b.unit[i] * f, &fm, &ms, &fM, &MS, nullptr, nullptr))
      continue;
    if (grid)
      for (int n = 0; fM + n * MS < top; ++n) {
        const double T = (fM + n * MS) / f;
        // Both grid lines of a tick meet on the far edge, one crossing each of the two far faces
        // that contain axis i.
        const Pixel corner = MapOnAxis(s, i, T, b.far[j], b.far[k]);
        Segment(MapOnAxis(s, i, T, b.near[j], b.far[k]), corner, grid_style, cb, device);
        Segment(MapOnAxis(s, i, T, b.far[j], b.near[k]), corner, grid_style, cb, device);
      }
    if (!ticks) continue;
    // Marks from the outer edges into the far faces.
    const double into_j = b.near[j] <= b.far[j] ? 1.0 : -1.0;
    const double into_k = b.near[k] <= b.far[k] ? 1.0 : -1.0;
    // A tick length in pixels is divided by the scale of the axis it runs along. From near 10
    // toward far 0 at 20 pixels per unit, a 6 pixel mark ends at 10 - 0.3 = 9.7.
    auto marks = [&](double first, double step, double length) {
      for (int n = 0; first + n * step < top; ++n) {
        const double T = (first + n * step) / f;
        Segment(MapOnAxis(s, i, T, b.near[j], b.far[k]),
                MapOnAxis(s, i, T, b.near[j] + into_j * length / b.unit[j], b.far[k]), frame_style,
                cb, device);
        Segment(MapOnAxis(s, i, T, b.far[j], b.near[k]),
                MapOnAxis(s, i, T, b.far[j], b.near[k] + into_k * length / b.unit[k]), frame_style,
                cb, device);
      }
    };
    marks(fm, ms, s->tickLengthShort);
    marks(fM, MS, s->tickLengthLong);
  }
}

void DrawBox3DLabels(const ScaleObject* s, const StyleRecord* frame_style,
                     const StyleRecord* /*grid_style*/, const DeviceCallbacks* cb, void* device) {
  if (!cb || !cb->polyline) return;
  Box b;
  Measure(s, &b);
  cb->polyline(b.sx, b.sy, kBox3DSilhouettePoints, frame_style, device);
  if (!cb->drawText) return;
  const double cw = s->charWidth, lh = s->lineHeight;
  const uint32_t opt = s->figureOptions;
  for (int i = 0; i < 3; ++i) {
    if (std::isnan(b.unit[i]) || !(opt & AxisOption(i, kOptionTickNumbers))) continue;
    const int j = (i + 1) % 3, k = (i + 2) % 3;
    const double f = b.factor[i];
    const char* label = s->axisLabel[i];
    const int label_length = AxisLabelLength(label);
    double w = label_length * cw, h = std::fabs(lh);
    if (cb->measureText) cb->measureText(label, label_length, &w, &h, nullptr, nullptr, device);
    const Pixel corner = Map(s, b.far);
    const Pixel along = MapOnAxis(s, i, b.near[i], b.far[j], b.far[k]);
    const bool steep = std::fabs(along.x - corner.x) < std::fabs(along.y - corner.y);
    const double extent = steep ? 1.5 * std::fabs(h) : w;
    // Tick labels stop short of the upper end, where the axis label goes. With an upper limit of
    // 10, f = 1, 20 pixels per unit and a label 40 pixels wide, only ticks below 8 get a number.
    const double limit = b.hi[i] * f - extent / b.unit[i] * f;
    const double min_label = steep ? 2 * std::fabs(lh) : 6 * cw;
    double fm, ms, fM, MS, fl, ls;
    if (!ComputeTicks(b.lo[i] * f, b.hi[i] * f, limit, s->tickSpacing / b.unit[i] * f,
                      min_label / b.unit[i] * f, &fm, &ms, &fM, &MS, &fl, &ls))
      continue;
    const double o = b.near[j] <= b.far[j] ? -cw / b.unit[j] : cw / b.unit[j];
    const Pixel p0 = MapOnAxis(s, i, fl / f, b.near[j] + o, b.far[k]);
    const Pixel p1 = MapOnAxis(s, i, fl / f, b.near[j], b.far[k]);
    const Pixel p2 = MapOnAxis(s, i, (fl + ls) / f, b.near[j], b.far[k]);
    // (nx, ny) is perpendicular to the edge, and side tells whether the label point p0 lies on the
    // side it points to. For p1 = (100, 200), p2 = (100, 150) and p0 = (90, 200) the normal is
    // (50, 0) and side is false, so the steep branch picks Right for a label left of the edge. The
    // flat branch also uses the sign of lineHeight.
    const double nx = p1.y - p2.y, ny = p2.x - p1.x;
    const bool side = nx * p0.x + ny * p0.y > nx * p1.x + ny * p1.y;
    uint32_t flags;
    if (std::fabs(p2.y - p1.y) > std::fabs(p2.x - p1.x))
      flags = side != (p1.y > p2.y) ? TextAlignFlags::Right : TextAlignFlags::Left;
    else
      flags = (side ^ (p2.x > p1.x) ^ (lh > 0)) ? TextAlignFlags::Top : TextAlignFlags::Bottom;
    for (int n = 0; fl + n * ls < limit; ++n) {
      double t = fl + n * ls;
      // Rounding can leave a tiny remainder where zero is meant: -0.3 + 3 * 0.1 gives about
      // 5.6e-17, which would otherwise be formatted as the label.
      if (std::fabs(t / ls) < 0.01) t = 0;
      const Pixel at = MapOnAxis(s, i, t / f, b.near[j] + o, b.far[k]);
      if (!at.finite()) continue;
      char text[kTickLabelBytes];
      const int length = FormatTickLabel(t, 3, text);
      cb->drawText(at.x, at.y, text, length, flags, nullptr, device);
    }
    if (label_length == 0) continue;
    const Pixel at = MapOnAxis(s, i, b.hi[i], b.near[j] + o, b.far[k]);
    if (at.finite()) cb->drawText(at.x, at.y, label, label_length, flags, nullptr, device);
  }
}

}  // namespace kvx
