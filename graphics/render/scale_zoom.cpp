/*
 * Turns zoom, pan, synchronisation and overview gestures into new axis limits. A zoom converts its
 * pixels to data through the current mapping, rewrites the limits and lets FinishZoom recompute
 * the mapping, so pixels have to be converted before that call. A pan shifts the mapping's offset
 * and the limits together and recomputes nothing. The shared axisState marks an axis as held by
 * the user until UnlockScale turns it back to given. The overview rectangle is kept in data values
 * and has a state of its own.
 */
#include "graphics/render/scale_zoom.h"

#include <cmath>
#include <initializer_list>
#include <utility>

#include "graphics/render/camera_view.h"
#include "graphics/render/scale_mapping.h"
#include "graphics/render/scale_transforms.h"

namespace kvx {

namespace {

constexpr int kZoomX = 1;
constexpr int kZoomY = 2;

// The changed axes become exactly the visible range and user-fixed.
void FinishZoom(ScaleObject* s, int axes) {
  // The mapping is computed while the changed axes read as given, and they become user-fixed only
  // afterwards. New limits have to be stored before this function is called.
  if (axes & kZoomX) s->axisState[kAxisX] = kAxisGiven;
  if (axes & kZoomY) s->axisState[kAxisY] = kAxisGiven;
  ComputeScaleMapping(s, 0, 0);
  if (axes & kZoomX) s->axisState[kAxisX] = kAxisUserFixed;
  if (axes & kZoomY) s->axisState[kAxisY] = kAxisUserFixed;
}

// Records the zoom bounds of x (k 0) or y (k 1) at the first test.
void RecordSpanBounds(ScaleObject* s, int k, double span) {
  // k indexes both the bounds and axisState. An axis without limits records nothing yet, and
  // bounds once recorded are kept. A span of 10 gives the bounds 0.5 and 200.
  if (s->spanBoundsSet[k] || s->axisState[k] <= kAxisNoLimits) return;
  s->maxSpan[k] = 20 * span;
  s->minSpan[k] = 0.05 * span;
  s->spanBoundsSet[k] = 1;
}

// Tests the present span, not the one the zoom would produce, so the last step may pass the bound.
// With bounds 0.5 and 200, halving from 10 reaches 0.625, which is still allowed and gives 0.3125;
// the next zoom in is refused. Without recorded bounds nothing is refused.
bool SpanRefuses(const ScaleObject& s, int k, double span, uint8_t zoom_in) {
  if (!s.spanBoundsSet[k]) return false;
  return zoom_in ? 0.99 * span <= s.minSpan[k] : 1.01 * span >= s.maxSpan[k];
}

void SetLimits(ScaleObject* s, int axis, double lo, double hi) {
  if (lo > hi) std::swap(lo, hi);
  s->lowerLimit[axis] = lo;
  s->upperLimit[axis] = hi;
}

// Halves the range of an axis about the data value c (in log space on a
// logarithmic axis).
void HalveAbout(ScaleObject* s, int axis, double c) {
  double& lo = s->lowerLimit[axis];
  double& hi = s->upperLimit[axis];
  // Each limit moves to the midpoint between itself and c, which keeps c at the same relative
  // place. Linear 0..10 about 4 becomes 2..7. Logarithmic 1..100 about 10 becomes about
  // 3.16..31.6, since the square root of the product is the midpoint in log space.
  if (IsLogAxis(*s, axis)) {
    lo = std::sqrt(c * lo);
    hi = std::sqrt(c * hi);
  } else {
    lo = (c + lo) / 2;
    hi = (c + hi) / 2;
  }
}

// Divides each limit's distance from c by factor, which has to be non-zero: above 1 the range
// narrows, below 1 it widens. Linear 0..10 about 4 becomes 2..7 with factor 2 and -4..16 with
// factor 0.5.
void ScaleAbout(ScaleObject* s, int axis, double c, double factor) {
  for (double* l : {&s->lowerLimit[axis], &s->upperLimit[axis]}) {
    if (IsLogAxis(*s, axis))
      *l = std::exp(std::log(c) + (std::log(*l) - std::log(c)) / factor);
    else
      *l = c + (*l - c) / factor;
  }
}

// Doubles the visible range about c: a log axis reflects its limits about
// c, a linear one its visible edges (data values edge_lo and edge_hi).
void DoubleAbout(ScaleObject* s, int axis, double c, double edge_lo, double edge_hi) {
  double& lo = s->lowerLimit[axis];
  double& hi = s->upperLimit[axis];
  // Linear edges 2..7 about 4 give 0..10, the reverse of HalveAbout. Logarithmic limits 1..100
  // about 10 become 0.1..1000.
  if (IsLogAxis(*s, axis)) {
    lo = lo * lo / c;
    hi = hi * hi / c;
  } else {
    lo = 2 * edge_lo - c;
    hi = 2 * edge_hi - c;
  }
}

// Adds d pixels to the mapping's offset and shifts the limits by the matching data distance with
// the opposite sign, so both stay in agreement without ComputeScaleMapping. On a linear axis with
// 10 pixels per unit, d = 20 turns the limits 0..10 into -2..8.
void PanAxis(ScaleObject* s, int axis, double d) {
  OffsetOf(*s, axis) += d;
  const double factor = FactorOf(*s, axis);
  for (double* l : {&s->lowerLimit[axis], &s->upperLimit[axis]}) {
    if (IsLogAxis(*s, axis))
      *l *= std::exp(-d / factor);
    else
      *l -= d / factor;
  }
  s->axisState[axis] = kAxisUserFixed;
}

// Moves one overview edge by d pixels.
void MoveEdge(double* value, double d, const AxisMapping& m) {
  if (d == 0) return;
  if (m.log)
    *value *= std::exp(d / m.factor);
  else
    *value += d / m.factor;
}

}  // namespace

bool CanZoomScale(ScaleObject* s, uint8_t zoom_in) {
  double span[2];
  const double* rect = s->plotRect;
  // Equal limits give no span, so it is measured between the data values at the plot area's edges.
  if (s->lowerLimit[kAxisX] == s->upperLimit[kAxisX]) {
    double left, right;
    PixelToData(s, rect[0], 0, &left, nullptr);
    PixelToData(s, rect[1], 0, &right, nullptr);
    span[0] = right - left;
  } else {
    span[0] = s->upperLimit[kAxisX] - s->lowerLimit[kAxisX];
  }
  if (s->lowerLimit[kAxisY] == s->upperLimit[kAxisY]) {
    double low, high;
    PixelToData(s, 0, rect[3], nullptr, &low);
    PixelToData(s, 0, rect[2], nullptr, &high);
    span[1] = high - low;
  } else {
    span[1] = s->upperLimit[kAxisY] - s->lowerLimit[kAxisY];
  }
  // Both axes record their bounds before either is judged, and one refusing axis blocks the zoom
  // of both.
  RecordSpanBounds(s, 0, span[0]);
  RecordSpanBounds(s, 1, span[1]);
  return !SpanRefuses(*s, 0, span[0], zoom_in) && !SpanRefuses(*s, 1, span[1], zoom_in);
}

bool CanZoomScaleX(ScaleObject* s, uint8_t zoom_in) {
  const double span = s->upperLimit[kAxisX] - s->lowerLimit[kAxisX];
  RecordSpanBounds(s, 0, span);
  return !SpanRefuses(*s, 0, span, zoom_in);
}

void ZoomScaleIn(ScaleObject* s, double px0, double px1, double py0, double py1) {
  if (!s->mappingValid || !CanZoomScale(s, 1)) return;
  const double w = std::fabs(px0 - px1), h = std::fabs(py0 - py1);
  const double W = std::fabs(s->plotRect[1] - s->plotRect[0]);
  const double H = std::fabs(s->plotRect[2] - s->plotRect[3]);
  // One side under 1/50 of the plot area is enough to count as small, which keeps a thin drag from
  // producing a nearly empty range. On an area 500 pixels wide, a width of 9 is small and a width
  // of 10 is not.
  const bool small = W > 50 * w || H > 50 * h;
  if (s->is3D) {
    if (small) ZoomCamera(s, 2);
  } else if (!small) {
    double xlo, ylo, xhi, yhi;
    PixelToData(s, px0, py0, &xlo, &ylo);
    PixelToData(s, px1, py1, &xhi, &yhi);
    SetLimits(s, kAxisX, xlo, xhi);
    SetLimits(s, kAxisY, ylo, yhi);
  } else {
    double cx, cy;
    PixelToData(s, (px0 + px1) / 2, (py0 + py1) / 2, &cx, &cy);
    HalveAbout(s, kAxisX, cx);
    HalveAbout(s, kAxisY, cy);
  }
  FinishZoom(s, kZoomX | kZoomY);
}

void ZoomScaleInX(ScaleObject* s, double px0, double px1) {
  if (!s->mappingValid || !CanZoomScaleX(s, 1)) return;
  if (std::fabs(s->plotRect[1] - s->plotRect[0]) <= 50 * std::fabs(px0 - px1)) {
    double lo, hi;
    PixelToData(s, px0, 0, &lo, nullptr);
    PixelToData(s, px1, 0, &hi, nullptr);
    SetLimits(s, kAxisX, lo, hi);
  } else {
    double c;
    PixelToData(s, (px0 + px1) / 2, 0, &c, nullptr);
    HalveAbout(s, kAxisX, c);
  }
  FinishZoom(s, kZoomX);
}

void ZoomScaleAt(ScaleObject* s, double px, double py, double factor) {
  double cx, cy;
  PixelToData(s, px, py, &cx, &cy);
  ScaleAbout(s, kAxisX, cx, factor);
  ScaleAbout(s, kAxisY, cy, factor);
  FinishZoom(s, kZoomX | kZoomY);
}

void ZoomScaleOut(ScaleObject* s, double px, double py) {
  if (!s->mappingValid || !CanZoomScale(s, 0)) return;
  // The camera zoom needs no new limits, so the axis states stay as they were.
  if (s->is3D) {
    ZoomCamera(s, 0.5);
    return;
  }
  const double* rect = s->plotRect;
  double cx, cy, l, b, r, t;
  PixelToData(s, px, py, &cx, &cy);
  PixelToData(s, rect[0], rect[3], &l, &b);
  PixelToData(s, rect[1], rect[2], &r, &t);
  DoubleAbout(s, kAxisX, cx, l, r);
  DoubleAbout(s, kAxisY, cy, b, t);
  FinishZoom(s, kZoomX | kZoomY);
}

void ZoomScaleOutX(ScaleObject* s, double px) {
  if (!s->mappingValid || !CanZoomScaleX(s, 0)) return;
  double c, l, r;
  PixelToData(s, px, 0, &c, nullptr);
  PixelToData(s, s->plotRect[0], 0, &l, nullptr);
  PixelToData(s, s->plotRect[1], 0, &r, nullptr);
  DoubleAbout(s, kAxisX, c, l, r);
  FinishZoom(s, kZoomX);
}

void PanScaleByPixels(ScaleObject* s, double dx, double dy) {
  if (!s->mappingValid) return;
  PanAxis(s, kAxisX, dx);
  PanAxis(s, kAxisY, dy);
  // The alternate y axis moves along with y, so data drawn on the two keeps its relative position.
  PanAxis(s, kAxisAltY, dy);
}

void PanScaleXByPixels(ScaleObject* s, double dx) {
  if (!s->mappingValid) return;
  // With equal aspect or pixel units x cannot move alone.
  if (s->scaleType & (kScaleEqualAspect | kScalePixelUnits))
    PanScaleByPixels(s, dx, 0);
  else
    PanAxis(s, kAxisX, dx);
}

void SyncScaleFrom(ScaleObject* s, const ScaleObject* source, uint8_t x, uint8_t y) {
  if (source->is3D) return;
  const bool requested[2] = {x != 0, y != 0};
  bool synced[2] = {false, false};
  for (int k = 0; k < 2; ++k) {
    if (!requested[k]) continue;
    const int axis = k == 0 ? kAxisX : kAxisY;
    const double* rect = source->overviewRect;
    double lo, hi;
    int32_t state;
    // A rectangle that is flat along this axis gives no range, so the visible range is taken
    // instead. Entries 0 and 1 hold x, entries 2 and 3 hold y.
    if (source->overviewSet && rect[2 * k] != rect[2 * k + 1]) {
      lo = rect[2 * k];
      hi = rect[2 * k + 1];
      state = source->overviewState;
    } else {
      if (k == 0)
        GetVisibleXRange(source, &lo, &hi);
      else
        GetVisibleYRange(source, &lo, &hi);
      state = source->axisState[axis];
    }
    if (state < kAxisGiven) continue;  // the source has no range to give
    // When this subplot has an overview rectangle, only the rectangle changes; the limits and the
    // mapping stay.
    if (s->overviewSet) {
      s->overviewState = state;
      s->overviewRect[2 * k] = lo;
      s->overviewRect[2 * k + 1] = hi;
    } else {
      s->axisState[axis] = state;
      s->lowerLimit[axis] = lo;
      s->upperLimit[axis] = hi;
    }
    synced[k] = true;
  }
  if (!synced[0] && !synced[1]) return;
  if (s->overviewSet) {
    // User-fixed keeps a later SetOverviewRect without force from replacing the synchronised
    // bounds.
    s->overviewState = kAxisUserFixed;
    return;
  }
  FinishZoom(s, (synced[0] ? kZoomX : 0) | (synced[1] ? kZoomY : 0));
}

void LockScale(ScaleObject* s) {
  if (!s->mappingValid) return;
  for (int32_t& state : s->axisState) state = kAxisUserFixed;
}

void UnlockScale(ScaleObject* s) {
  // An axis in another state keeps it. The camera is only flagged for the reset here.
  for (int32_t& state : s->axisState)
    if (state == kAxisUserFixed) state = kAxisGiven;
  s->cameraFlags |= kCameraZoomReset;
}

bool IsScaleLocked(const ScaleObject* s) {
  return s->axisState[kAxisX] == kAxisUserFixed && s->axisState[kAxisY] == kAxisUserFixed;
}

bool IsXScaleLocked(const ScaleObject* s) { return s->axisState[kAxisX] == kAxisUserFixed; }

bool ClampToPlotRect(const ScaleObject* s, double* px, double* py) {
  const double x0 = s->plotRect[0], x1 = s->plotRect[1];
  const double y0 = s->plotRect[2], y1 = s->plotRect[3];
  // Written so that either orientation of the area works.
  bool moved = false;
  if ((x1 > x0) == (*px > x1)) {
    *px = x1;
    moved = true;
  }
  if ((x1 > x0) == (*px < x0)) {
    *px = x0;
    moved = true;
  }
  // The comparison flips with the direction of the axis. With y0 = 100 and y1 = 500, py = 50 makes
  // both sides false, hence equal, and py becomes 100. A py of 600 passes by this test and is set
  // to 500 by the next one.
  if ((y0 > y1) == (*py > y0)) {
    *py = y0;
    moved = true;
  }
  if ((y0 > y1) == (*py < y1)) {
    *py = y1;
    moved = true;
  }
  return moved;
}

void SetOverviewRect(ScaleObject* s, double xlo, double xhi, double ylo, double yhi,
                     uint8_t force) {
  double* rect = s->overviewRect;
  // One flat axis is allowed: the rectangle then marks a range along the other axis only.
  if (xlo == xhi && ylo == yhi) {
    s->overviewSet = 0;
    rect[0] = rect[1] = rect[2] = rect[3] = 0;
    return;
  }
  s->overviewSet = 1;
  if (s->overviewState >= kAxisUserFixed && !force) return;
  rect[0] = xlo;
  rect[1] = xhi;
  rect[2] = ylo;
  rect[3] = yhi;
}

void DragOverviewRect(ScaleObject* s, double px, double py, double* ref_x, double* ref_y, int edges,
                      double min_size) {
  ClampToPlotRect(s, &px, &py);
  double* rect = s->overviewRect;
  double Xlo, Ylo, Xhi, Yhi;
  DataToPixel(s, &rect[0], &rect[2], nullptr, 1, &Xlo, &Ylo, nullptr);
  DataToPixel(s, &rect[1], &rect[3], nullptr, 1, &Xhi, &Yhi, nullptr);
  const double W = Xhi - Xlo, H = Yhi - Ylo;
  const double sg = s->plotRect[2] >= s->plotRect[3] ? 1 : -1;  // H * sg: height toward growing y
  const bool flat_x = rect[0] == rect[1], flat_y = rect[2] == rect[3];
  // A flat axis has no edges to drag, so a corner drag turns into an edge drag along the other
  // axis.
  if (flat_x) edges &= ~(kOverviewLowX | kOverviewHighX);
  if (flat_y) edges &= ~(kOverviewLowY | kOverviewHighY);

  double dx = px - *ref_x, dy = py - *ref_y;
  double dx_lo = dx, dx_hi = dx, dy_lo = dy, dy_hi = dy;
  int moved = edges;
  if (!(s->scaleType & kScaleEqualAspect)) {
    // Each moving edge stops where the rectangle would become smaller than min_size.
    if (edges == 1 || edges == 5 || edges == 9) {
      if (W - min_size < dx) dx = dx_lo = W - min_size;
    }
    if (edges == 2 || edges == 6 || edges == 10) {
      if (min_size - W > dx) dx = dx_hi = min_size - W;
    }
    if (edges == 4 || edges == 5 || edges == 6) {
      // Multiplying by sg makes the test work whether y pixels grow up or down. With sg = -1, H =
      // -100 and min_size = 20, a dy of -90 is cut to -80.
      if (H * sg - min_size < dy * sg) dy = dy_lo = H - min_size * sg;
    }
    if (edges == 8 || edges == 9 || edges == 10) {
      if (min_size - H * sg > dy * sg) dy = dy_hi = min_size * sg - H;
    }
  } else {
    // The rectangle keeps its shape: a corner or edge drag moves the
    // opposite axis' edges along with it.
    if (flat_x || flat_y) return;
    const double r = (rect[3] - rect[2]) / (rect[1] - rect[0]);
    // The shorter side sets the limit, expressed as x motion. With W = 100, H * sg = 50, r = 0.5
    // and min_size = 20, m_lo is 60, which leaves 40 by 20 pixels.
    const double m_lo = r > 1 ? W - min_size : (H * sg - min_size) / r;
    const double m_hi = r > 1 ? min_size - W : (min_size - H * sg) / r;
    // The dragged edge moves by d; the edges of the other axis move apart
    // (or together) by half the matching amount each.
    auto spread_y = [&](double d, double* toward, double* away) {
      *toward = sg * r * d / 2;
      *away = -(sg * r * d / 2);
    };
    auto spread_x = [&](double d, double* toward, double* away) {
      *toward = d / (2 * sg * r);
      *away = -(d / (2 * sg * r));
    };
    auto at_most = [](double d, double limit) { return d > limit ? limit : d; };
    auto at_least = [](double d, double limit) { return d < limit ? limit : d; };
    double d = dy;
    switch (edges) {
      case 1:
        dx = dx_lo = at_most(dx, m_lo);
        spread_y(dx_lo, &dy_lo, &dy_hi);
        moved = kOverviewLowX | kOverviewLowY | kOverviewHighY;
        break;
      case 2:
        dx = dx_hi = at_least(dx, m_hi);
        spread_y(dx_hi, &dy_hi, &dy_lo);
        moved = kOverviewHighX | kOverviewHighY | kOverviewLowY;
        break;
      case 4:
        if (r > 1) {
          // The width is the shorter side here, so the y motion is converted to x for the test.
          // With W = 50, r = 2, sg = -1 and min_size = 20, d stops at -60 and the width ends at
          // 20.
          if (d * sg / r > W - min_size) d = (W - min_size) * sg * r;
        } else if (sg * d > H * sg - min_size) {
          d = H - sg * min_size;
        }
        dy = dy_lo = d;
        spread_x(d, &dx_lo, &dx_hi);
        moved = kOverviewLowY | kOverviewLowX | kOverviewHighX;
        break;
      case 8:
        if (r > 1) {
          if (d * sg / r < min_size - W) d = (min_size - W) * sg * r;
        } else if (sg * d < min_size - H * sg) {
          d = sg * min_size - H;
        }
        dy = dy_hi = d;
        spread_x(d, &dx_hi, &dx_lo);
        moved = kOverviewHighY | kOverviewHighX | kOverviewLowX;
        break;
      // Corners: the movement is the mean of the pointer's x motion and its
      // y motion converted by the shape.
      case 5:
        dx = dx_lo = at_most((dx + dy * sg / r) / 2, m_lo);
        dy = dy_lo = sg * r * dx_lo;
        moved = kOverviewLowX | kOverviewLowY;
        break;
      case 10:
        dx = dx_hi = at_least((dx + dy * sg / r) / 2, m_hi);
        dy_hi = sg * r * dx_hi;
        moved = kOverviewHighX | kOverviewHighY;
        break;
      case 9:
        // On this diagonal the y motion counts with the opposite sign, because shrinking raises
        // the low x edge but lowers the high y edge.
        dx = dx_lo = at_most((dx - dy * sg / r) / 2, m_lo);
        dy_hi = -(sg * r * dx_lo);
        moved = kOverviewLowX | kOverviewHighY;
        break;
      case 6:
        dx = dx_hi = at_least((dx - dy * sg / r) / 2, m_hi);
        dy_lo = -(sg * r * dx_hi);
        moved = kOverviewHighX | kOverviewLowY;
        break;
      default:
        break;  // a translation by (dx, dy)
    }
  }
  const AxisMapping mx = MappingOf(*s, kAxisX);
  const AxisMapping my = MappingOf(*s, kAxisY);
  if (moved & kOverviewLowX) MoveEdge(&rect[0], dx_lo, mx);
  if (moved & kOverviewHighX) MoveEdge(&rect[1], dx_hi, mx);
  if (moved & kOverviewLowY) MoveEdge(&rect[2], dy_lo, my);
  if (moved & kOverviewHighY) MoveEdge(&rect[3], dy_hi, my);
  s->overviewState = kAxisUserFixed;
  *ref_x += dx;
  *ref_y += dy;
}

}  // namespace kvx
