/*
 * Checks the operations a user applies to a scale: zooming, panning, locking, copying a range from
 * another subplot and dragging the overview rectangle. Most tests call Show to get limits and a
 * mapping, convert data values to pointer pixels, run one operation and compare the limits left in
 * the record. Pointer pixels must be taken from the current mapping, since each zoom or pan
 * changes it. The axis states matter as much as the limits: an operation by the user marks an axis
 * as user-fixed, and locking, unlocking and syncing decide by that state.
 */
#include "graphics/render/scale_zoom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "graphics/render/camera_view.h"
#include "graphics/render/scale_transforms.h"
#include "tests/graphics/render/scale_test_fixture.h"

namespace kvx {
namespace {

class ScaleZoom : public ScaleFixture {
 protected:
  // Plot area 100..500 x 100..400, both axes showing lo..hi from the data.
  void Show(double lo, double hi, uint32_t type = 0) {
    // The reset lets one test call Show repeatedly: it drops the limits, states and span bounds
    // left by the previous step.
    InitSubplotScale(s);
    Layout(100, 500, 100, 400);
    s->scaleType = type;
    const double v[2] = {lo, hi};
    ExtendAutoScaleLimits(s, v, v, nullptr, 2);
  }
  // For 2-D scales only: in 3-D, DataToPixel writes nothing without y values, and p would be
  // returned unset.
  double PixelX(double x) const {
    double p;
    DataToPixel(s, &x, nullptr, nullptr, 1, &p, nullptr, nullptr);
    return p;
  }
  double PixelY(double y) const {
    double p;
    DataToPixel(s, nullptr, &y, nullptr, 1, nullptr, &p, nullptr);
    return p;
  }
  void ExpectLimits(int axis, double lo, double hi, double tol) {
    EXPECT_NEAR(s->lowerLimit[axis], lo, tol) << "axis " << axis;
    EXPECT_NEAR(s->upperLimit[axis], hi, tol) << "axis " << axis;
  }
};

TEST_F(ScaleZoom, BoundsAreRecordedAtTheFirstTest) {
  Show(0, 100);
  // This first call records the bounds from the span of 100: 100 / 20 = 5 and 100 * 20 = 2000.
  // Later calls must not record again, or the bounds would follow every zoom and never stop one.
  EXPECT_TRUE(CanZoomScale(s, 1));
  EXPECT_EQ(s->minSpan[0], 5);
  EXPECT_EQ(s->maxSpan[0], 2000);
  EXPECT_EQ(s->minSpan[1], 5);
  EXPECT_EQ(s->spanBoundsSet[1], 1);
  struct Case {
    double span;
    bool in, out;
  } cases[] = {{5.05, false, true}, {5.1, true, true}, {1979, true, true}, {1981, true, false}};
  for (const Case& c : cases) {
    // Only x changes, so one axis at its bound is enough to refuse the zoom of both. Refusal
    // starts slightly inside the bounds: 5.05 no longer zooms in although the minimum is 5, and
    // 1981 no longer zooms out although the maximum is 2000.
    Limits(kAxisX, 0, c.span, kAxisUserFixed);
    EXPECT_EQ(CanZoomScale(s, 1), c.in) << c.span;
    EXPECT_EQ(CanZoomScale(s, 0), c.out) << c.span;
    EXPECT_EQ(CanZoomScaleX(s, 1), c.in) << c.span;
    EXPECT_EQ(CanZoomScaleX(s, 0), c.out) << c.span;
  }
  EXPECT_EQ(s->minSpan[0], 5);  // recorded once

  // An axis without limits records nothing and never refuses.
  InitSubplotScale(s);
  Layout(100, 500, 100, 400);
  Limits(kAxisX, 0, 100, kAxisAutomatic);
  EXPECT_TRUE(CanZoomScale(s, 1));
  EXPECT_EQ(s->spanBoundsSet[0], 1);
  EXPECT_EQ(s->spanBoundsSet[1], 0);

  // Equal limits: the span between the plot edges counts.
  InitSubplotScale(s);
  Layout(100, 500, 100, 400);
  Map(100, 4, 400, -3);
  Limits(kAxisX, 7, 7, kAxisAutomatic);
  Limits(kAxisY, 7, 7, kAxisAutomatic);
  // Equal limits have a span of 0, from which no bounds could be derived. The plot edges give 400
  // / 4 = 100 on x and 300 / 3 = 100 on y instead.
  CanZoomScale(s, 1);
  EXPECT_DOUBLE_EQ(s->maxSpan[0], 20 * 100);
  EXPECT_DOUBLE_EQ(s->maxSpan[1], 20 * 100);
}

TEST_F(ScaleZoom, ClickZoomHalvesTheRangeAboutThePoint) {
  struct Case {
    const char* name;
    uint32_t type;
    double lo, hi, at, newLo, newHi;
  } cases[] = {
      {"linear", 0, 0, 100, 80, 40, 90},
      {"logarithmic", kScaleLogX | kScaleLogY, 1, 10000, 100, 10, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Show(c.lo, c.hi, c.type);
    const double px = PixelX(c.at), py = PixelY(c.at);
    // Two equal corners make a click. Each limit moves halfway to the point: (0 + 80) / 2 = 40 and
    // (100 + 80) / 2 = 90. On log axes the halving is done on logarithms, so sqrt(1 * 100) = 10
    // and sqrt(10000 * 100) = 1000. The limits 0..100 are halved, not the slightly wider visible
    // range.
    ZoomScaleIn(s, px, px, py, py);
    ExpectLimits(kAxisX, c.newLo, c.newHi, 1e-9 * c.newHi);
    ExpectLimits(kAxisY, c.newLo, c.newHi, 1e-9 * c.newHi);
    EXPECT_EQ(s->axisState[kAxisX], kAxisUserFixed);
    EXPECT_EQ(s->axisState[kAxisY], kAxisUserFixed);
    // The limits are now exactly the visible range.
    EXPECT_NEAR(PixelX(s->lowerLimit[kAxisX]), 100, 1e-9);
    EXPECT_NEAR(PixelY(s->upperLimit[kAxisY]), 100, 1e-9);
  }
}

TEST_F(ScaleZoom, DraggedRectangleOrPointByItsSize) {
  Show(0, 100);
  double x0, y0, x1, y1;
  // The corners are converted before the zoom, because the mapping is different afterwards.
  PixelToData(s, 200, 200, &x0, &y0);
  PixelToData(s, 210, 210, &x1, &y1);
  ZoomScaleIn(s, 210, 200, 210, 200);  // 10 x 10, dragged right to left
  ExpectLimits(kAxisX, x0, x1, 1e-12);
  // Pixel y grows downwards, so y1 at pixel 210 is the lower limit.
  ExpectLimits(kAxisY, y1, y0, 1e-12);

  Show(0, 100);
  double cx, cy;
  PixelToData(s, 302.5, 252.5, &cx, &cy);
  // The centre 302.5 lies 202.5 pixels from the left edge. At 3.84 pixels per unit, with the edge
  // at -2.083, that is x = 50.65, so the limits become about 25.33 and 75.33.
  ZoomScaleIn(s, 300, 305, 250, 255);  // 5 x 5: a zoom by 2 about its centre
  ExpectLimits(kAxisX, (cx + 0) / 2, (cx + 100) / 2, 1e-12);
  ExpectLimits(kAxisY, (cy + 0) / 2, (cy + 100) / 2, 1e-12);

  // Nothing without a mapping, or beyond the bounds.
  InitSubplotScale(s);
  ZoomScaleIn(s, 0, 10, 0, 10);
  EXPECT_EQ(s->axisState[kAxisX], kAxisNoLimits);
  Show(0, 100);
  Limits(kAxisX, 0, 5, kAxisUserFixed);
  // The bounds are set by hand so that the zoom does not record them from the span of 5, which
  // would allow it.
  s->minSpan[0] = 5;
  s->spanBoundsSet[0] = 1;
  ZoomScaleIn(s, 200, 200, 200, 200);
  EXPECT_EQ(s->upperLimit[kAxisX], 5);
}

TEST_F(ScaleZoom, ZoomOutDoublesTheVisibleRange) {
  Show(0, 100);
  SetExactScaleLimits(s, 40, 60, 40, 60);
  // Each limit moves to twice its distance from the point: 50 - 2 * 10 = 30 and 50 + 2 * 10 = 70.
  // On the log axes below the distance is a ratio, so 10 becomes 100 / 10^2 = 1.
  ZoomScaleOut(s, PixelX(50), PixelY(50));
  ExpectLimits(kAxisX, 30, 70, 1e-9);
  ExpectLimits(kAxisY, 30, 70, 1e-9);

  Show(10, 1000, kScaleLogX | kScaleLogY);
  ZoomScaleOut(s, PixelX(100), PixelY(100));
  ExpectLimits(kAxisX, 1, 10000, 1e-6);
  ExpectLimits(kAxisY, 1, 10000, 1e-6);

  Show(0, 100);
  SetExactScaleLimits(s, 40, 60, 40, 60);
  ZoomScaleOutX(s, PixelX(45));
  ExpectLimits(kAxisX, 35, 75, 1e-9);
  ExpectLimits(kAxisY, 40, 60, 1e-9);

  Show(0, 100);
  SetExactScaleLimits(s, 0, 100, 0, 100);
  ZoomScaleInX(s, PixelX(50), PixelX(50));
  ExpectLimits(kAxisX, 25, 75, 1e-9);
  ZoomScaleInX(s, PixelX(30), PixelX(60));  // a drag of 120 pixels: a range
  ExpectLimits(kAxisX, 30, 60, 1e-9);
  ExpectLimits(kAxisY, 0, 100, 1e-9);
}

TEST_F(ScaleZoom, ZoomAtAPointByAFactor) {
  Show(0, 100);
  SetExactScaleLimits(s, 0, 100, 0, 100);
  // The given point keeps its place on the screen while distances shrink by the factor: y goes
  // from 20 - 20 / 2 = 10 to 20 + 80 / 2 = 60.
  ZoomScaleAt(s, PixelX(50), PixelY(20), 2);
  ExpectLimits(kAxisX, 25, 75, 1e-9);
  ExpectLimits(kAxisY, 10, 60, 1e-9);
  Show(1, 10000, kScaleLogX);
  SetExactScaleLimits(s, 1, 10000, 0, 1);
  ZoomScaleAt(s, PixelX(100), PixelY(0.5), 2);
  ExpectLimits(kAxisX, 10, 1000, 1e-9);
}

TEST_F(ScaleZoom, ThreeDZoomsTheCamera) {
  Show(0, 1);
  SetScale3D(s, 1);
  ComputeScaleMapping(s, 1, 0.04);
  // In 3-D a click changes cameraZoom, doubling it here and halving it on the way out, yet the
  // axes still become user-fixed.
  ZoomScaleIn(s, 300, 300, 250, 250);
  EXPECT_EQ(s->cameraZoom, 2);
  EXPECT_EQ(s->axisState[kAxisX], kAxisUserFixed);
  ZoomScaleOut(s, 300, 250);
  EXPECT_EQ(s->cameraZoom, 1);
}

TEST_F(ScaleZoom, PanShiftsLimitsAndMapping) {
  Layout(0, 400, 0, 400);
  Map(0, 2, 400, -2);
  s->altOffset = 400;
  s->altFactor = -4;
  Limits(kAxisX, 0, 200, kAxisAutomatic);
  Limits(kAxisY, 0, 200, kAxisAutomatic);
  Limits(kAxisAltY, 0, 100, kAxisAutomatic);
  // Limits and offsets must move together, or the picture and the stored range would disagree. The
  // data follow the pointer: 10 pixels at factor 2 take 5 from the x limits, and -8 pixels at
  // factor -2 take 4 from the y limits. The alternate axis shifts by its own factor, -8 / -4 = 2.
  PanScaleByPixels(s, 10, -8);
  ExpectLimits(kAxisX, -5, 195, 0);
  ExpectLimits(kAxisY, -4, 196, 0);
  ExpectLimits(kAxisAltY, -2, 98, 0);
  EXPECT_EQ(s->xOffset, 10);
  EXPECT_EQ(s->yOffset, 392);
  EXPECT_EQ(s->altOffset, 392);
  for (int axis : {kAxisX, kAxisY, kAxisAltY}) EXPECT_EQ(s->axisState[axis], kAxisUserFixed);
  EXPECT_EQ(s->axisState[kAxisZ], kAxisNoLimits);

  s->scaleType = kScaleLogX;
  s->xFactor = 100;
  Limits(kAxisX, 1, 10, kAxisUserFixed);
  // On a log axis the shift is a ratio: both limits are multiplied by exp(-10 / 100), which keeps
  // upper / lower at 10.
  PanScaleXByPixels(s, 10);
  ExpectLimits(kAxisX, std::exp(-0.1), 10 * std::exp(-0.1), 1e-15);

  // x alone, unless equal aspect ties y to it.
  s->scaleType = 0;
  for (int32_t& st : s->axisState) st = kAxisAutomatic;
  PanScaleXByPixels(s, 4);
  EXPECT_EQ(s->axisState[kAxisX], kAxisUserFixed);
  EXPECT_EQ(s->axisState[kAxisY], kAxisAutomatic);
  s->scaleType = kScaleEqualAspect;
  PanScaleXByPixels(s, 4);
  EXPECT_EQ(s->axisState[kAxisY], kAxisUserFixed);
  EXPECT_EQ(s->axisState[kAxisAltY], kAxisUserFixed);

  s->mappingValid = 0;
  PanScaleByPixels(s, 1000, 1000);
  // The four pans before this added 10 + 10 + 4 + 4 = 28 pixels. Without a valid mapping the last
  // one changes nothing.
  EXPECT_EQ(s->xOffset, 28);
}

TEST_F(ScaleZoom, LockAndUnlock) {
  LockScale(s);  // no mapping yet
  EXPECT_EQ(s->axisState[kAxisX], kAxisNoLimits);
  Show(0, 100);
  LockScale(s);
  // Locking fixes all axes, even those that have no limits of their own.
  for (int32_t st : s->axisState) EXPECT_EQ(st, kAxisUserFixed);
  EXPECT_TRUE(IsScaleLocked(s));
  double xlo, xhi, ylo, yhi;
  GetLockedScaleLimits(s, &xlo, &xhi, &ylo, &yhi);
  // The data fill 96 percent of the plot, so the visible width is 100 / 0.96 and each side gets 2
  // / 0.96, about 2.083.
  EXPECT_NEAR(xlo, -2 / 0.96, 1e-12);  // the visible range, margin included
  EXPECT_NEAR(yhi, 100 + 2 / 0.96, 1e-12);
  SetScaleFrozen(s, 1);
  // A frozen scale does not report itself as locked, although the axis states are still
  // user-fixed.
  EXPECT_FALSE(IsScaleLocked(s));
  EXPECT_FALSE(IsXScaleLocked(s));
  SetScaleFrozen(s, 0);
  s->cameraFlags = 0;
  // With y automatic, the checks below show that unlocking turns only user-fixed axes into given
  // ones. The cleared cameraFlags show that it also requests the camera zoom reset.
  s->axisState[kAxisY] = kAxisAutomatic;
  UnlockScale(s);
  EXPECT_EQ(s->axisState[kAxisX], kAxisGiven);
  EXPECT_EQ(s->axisState[kAxisY], kAxisAutomatic);
  EXPECT_EQ(s->cameraFlags, kCameraZoomReset);
  // For axes that are not locked the getter writes 0, so the caller never reads stale values.
  GetLockedScaleLimits(s, &xlo, &xhi, &ylo, &yhi);
  EXPECT_EQ(xlo, 0);
  EXPECT_EQ(yhi, 0);
}

TEST_F(ScaleZoom, SyncCopiesTheVisibleRangeOrTheOverview) {
  SubplotRecord srcRec{};
  ScaleObject* src = &srcRec.scale;
  InitSubplotScale(src);
  SetSubplotRect(src, 0, 200, 0, 100);
  SetExactScaleLimits(src, 10, 20, 30, 40);

  // A source axis that is only automatic gives nothing.
  Show(0, 100);
  src->axisState[kAxisX] = kAxisAutomatic;
  const double xOffset = s->xOffset, xFactor = s->xFactor;
  SyncScaleFrom(s, src, 1, 0);
  // Compared byte by byte, since even recomputing the same mapping could change the last bits.
  EXPECT_EQ(std::memcmp(&xOffset, &s->xOffset, 8), 0);
  EXPECT_EQ(std::memcmp(&xFactor, &s->xFactor, 8), 0);
  EXPECT_EQ(s->axisState[kAxisX], kAxisAutomatic);

  // Each axis is decided separately: x still gives nothing and keeps 0..100, while y takes 30..40
  // without a margin.
  SyncScaleFrom(s, src, 1, 1);
  ExpectLimits(kAxisX, 0, 100, 0);
  ExpectLimits(kAxisY, 30, 40, 1e-12);
  EXPECT_EQ(s->axisState[kAxisY], kAxisUserFixed);
  EXPECT_NEAR(PixelY(40), 100, 1e-9);

  // The source's overview rectangle wins over its visible range.
  src->axisState[kAxisX] = kAxisUserFixed;
  SetOverviewRect(src, 12, 14, 0, 0, 0);
  src->overviewState = kAxisGiven;
  SyncScaleFrom(s, src, 1, 1);
  ExpectLimits(kAxisX, 12, 14, 0);
  ExpectLimits(kAxisY, 30, 40, 1e-12);  // the rectangle has no y range

  // Into an overview rectangle here: the rectangle moves, the axes stay.
  SetOverviewRect(src, 0, 0, 0, 0, 0);
  SetOverviewRect(s, 1, 2, 3, 4, 0);
  // With the source rectangle emptied, its visible range 10..20 counts again. It goes into the
  // rectangle here, and as only x is requested, the y bounds 3 and 4 stay.
  SyncScaleFrom(s, src, 1, 0);
  EXPECT_NEAR(s->overviewRect[0], 10, 1e-12);
  EXPECT_NEAR(s->overviewRect[1], 20, 1e-12);
  EXPECT_EQ(s->overviewRect[2], 3);
  EXPECT_EQ(s->overviewState, kAxisUserFixed);
  ExpectLimits(kAxisX, 12, 14, 0);

  // Nothing from a 3-D source.
  SetScale3D(src, 1);
  SetOverviewRect(s, 0, 0, 0, 0, 0);
  SyncScaleFrom(s, src, 1, 1);
  ExpectLimits(kAxisX, 12, 14, 0);
}

TEST_F(ScaleZoom, ClampToThePlotArea) {
  struct Case {
    double x0, x1, px, py, outX, outY;
    bool moved;
  } cases[] = {
      {100, 500, 600, 200, 500, 200, true},  {100, 500, 50, 200, 100, 200, true},
      {100, 500, 300, 200, 300, 200, false}, {100, 500, 300, 900, 300, 400, true},
      {500, 100, 300, -5, 300, 100, true},   // reversed x; y above the area
      {500, 100, 100, 200, 100, 200, true},  // reversed: a point on the edge counts
  };
  for (const Case& c : cases) {
    Layout(c.x0, c.x1, 100, 400);
    double px = c.px, py = c.py;
    // The result can be true with the point unchanged: in the last case x is already 100.
    EXPECT_EQ(ClampToPlotRect(s, &px, &py), c.moved) << c.px << " " << c.py;
    EXPECT_EQ(px, c.outX);
    EXPECT_EQ(py, c.outY);
  }
}

TEST_F(ScaleZoom, OverviewRectangleSetAndGet) {
  double v[4] = {9, 9, 9, 9};
  EXPECT_FALSE(GetOverviewRect(s, &v[0], &v[1], &v[2], &v[3]));
  EXPECT_EQ(v[0], 0);
  // One range that is not empty is enough to set the rectangle.
  SetOverviewRect(s, 0, 1, 0, 0, 0);  // empty y range still sets one
  EXPECT_TRUE(GetOverviewRect(s, &v[0], &v[1], nullptr, nullptr));
  EXPECT_EQ(v[1], 1);
  s->overviewState = kAxisUserFixed;  // moved by the user
  // A rectangle moved by the user is kept unless the last argument is 1, as in the next call.
  SetOverviewRect(s, 5, 6, 7, 8, 0);
  EXPECT_EQ(s->overviewRect[0], 0);
  SetOverviewRect(s, 5, 6, 7, 8, 1);
  EXPECT_EQ(s->overviewRect[3], 8);
  // Two empty ranges remove the rectangle even without that argument. The state stays user-fixed.
  SetOverviewRect(s, 1, 1, 2, 2, 0);
  EXPECT_EQ(s->overviewSet, 0);
  EXPECT_EQ(s->overviewRect[3], 0);
  EXPECT_EQ(s->overviewState, kAxisUserFixed);
}

// One drag step. The rectangles rect and out hold low x, high x, low y, high y. In edges, 1 is low
// x, 2 high x, 4 low y and 8 high y, so 5 drags a corner, 3 moves along x and 15 moves the whole
// rectangle. The pointer goes from (200, 200) by dx, dy in pixels, and as y grows upwards in data,
// a negative dy raises the y bounds.
struct DragCase {
  const char* name;
  bool equal;
  double rect[4];
  int edges;
  double dx, dy;
  double out[4];
  // The reference point after the step, from which the next one is measured. It advances only as
  // far as a stopped edge did: low x at 100 dragged by 35 halts at 140 - 10 = 130, so refX is 230,
  // not 235. On an axis that is not dragged it follows the pointer.
  double refX, refY;
};

// Plot area 0..400 both ways, data = pixel on x and 400 - pixel on y,
// min_size 10, the reference point at (200, 200).
const DragCase kDragCases[] = {
    {"low x", false, {100, 140, 100, 160}, 1, 5, 3, {105, 140, 100, 160}, 205, 203},
    {"low x stops at min_size", false, {100, 140, 100, 160}, 1, 35, 0, {130, 140, 100, 160}, 230, 200},
    {"high x stops", false, {100, 140, 100, 160}, 2, -35, 0, {100, 110, 100, 160}, 170, 200},
    {"low y stops", false, {100, 140, 100, 160}, 4, 0, -70, {100, 140, 150, 160}, 200, 150},
    {"high y stops", false, {100, 140, 100, 160}, 8, 0, 70, {100, 140, 100, 110}, 200, 250},
    {"low corner", false, {100, 140, 100, 160}, 5, 35, -70, {130, 140, 150, 160}, 230, 150},
    {"low x high y", false, {100, 140, 100, 160}, 9, 35, 70, {130, 140, 100, 110}, 230, 250},
    {"high x low y", false, {100, 140, 100, 160}, 6, -35, -70, {100, 110, 150, 160}, 170, 150},
    {"high corner", false, {100, 140, 100, 160}, 10, -35, 70, {100, 110, 100, 110}, 170, 250},
    {"move", false, {100, 140, 100, 160}, 15, 7, 3, {107, 147, 97, 157}, 207, 203},
    {"move along x", false, {100, 140, 100, 160}, 3, 7, 3, {107, 147, 100, 160}, 207, 203},
    {"flat y moves x only", false, {100, 140, 100, 100}, 15, 7, 3, {107, 147, 100, 100}, 207, 203},
    {"pointer clamped", false, {100, 140, 100, 160}, 15, 250, 0, {300, 340, 100, 160}, 400, 200},
    {"equal: low x", true, {100, 140, 100, 160}, 1, 10, 4, {110, 140, 107.5, 152.5}, 210, 204},
    {"equal: low x stops", true, {100, 140, 100, 160}, 1, 50, 0, {130, 140, 122.5, 137.5}, 230, 200},
    {"equal: high x stops", true, {100, 140, 100, 160}, 2, -50, 0, {100, 110, 122.5, 137.5}, 170, 200},
    {"equal: low y", true, {100, 140, 100, 160}, 4, 0, -30, {110, 130, 130, 160}, 200, 170},
    {"equal: low y stops", true, {100, 140, 100, 160}, 4, 0, -60, {115, 125, 145, 160}, 200, 155},
    {"equal: high y", true, {100, 140, 100, 160}, 8, 0, 30, {110, 130, 100, 130}, 200, 230},
    {"equal: high y stops", true, {100, 140, 100, 160}, 8, 0, 60, {115, 125, 100, 115}, 200, 245},
    {"equal: low corner", true, {100, 140, 100, 160}, 5, 10, -15, {110, 140, 115, 160}, 210, 185},
    {"equal: high corner", true, {100, 140, 100, 160}, 10, -10, 15, {100, 130, 100, 145}, 190, 215},
    {"equal: low x high y", true, {100, 140, 100, 160}, 9, 10, 15, {110, 140, 100, 145}, 210, 215},
    {"equal: high x low y", true, {100, 140, 100, 160}, 6, -10, -15, {100, 130, 115, 160}, 190, 185},
    {"equal: move", true, {100, 140, 100, 160}, 15, 7, 3, {107, 147, 97, 157}, 207, 203},
    {"equal wide: low x stops", true, {100, 160, 100, 130}, 1, 100, 0, {140, 160, 110, 120}, 240, 200},
    {"equal wide: low y stops", true, {100, 160, 100, 130}, 4, 0, -40, {120, 140, 120, 130}, 200, 180},
    {"equal flat: no change", true, {100, 140, 100, 100}, 1, 10, 0, {100, 140, 100, 100}, 200, 200},
};

TEST_F(ScaleZoom, DragOverviewRectangleEdges) {
  for (const DragCase& c : kDragCases) {
    SCOPED_TRACE(c.name);
    // A fresh record is needed per case: the user-fixed state left by a drag would make
    // SetOverviewRect ignore the next rectangle.
    InitSubplotScale(s);
    Layout(0, 400, 0, 400);
    Map(0, 1, 400, -1);
    s->scaleType = c.equal ? kScaleEqualAspect : 0;
    SetOverviewRect(s, c.rect[0], c.rect[1], c.rect[2], c.rect[3], 0);
    double refX = 200, refY = 200;
    // With equal aspect the other axis shrinks about its centre. Moving low x by 10 turns 40 x 60
    // into 30 x 45, so y becomes 130 -+ 22.5. The shorter side sets the stop: 60 x 30 can shrink
    // only to 20 x 10. The pointer is first clamped to the plot area, so dx = 250 counts as 200.
    DragOverviewRect(s, 200 + c.dx, 200 + c.dy, &refX, &refY, c.edges, 10);
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(s->overviewRect[i], c.out[i]) << "bound " << i;
    EXPECT_DOUBLE_EQ(refX, c.refX);
    EXPECT_DOUBLE_EQ(refY, c.refY);
    // A step without effect, as with the flat rectangle under equal aspect, must not mark the
    // overview as moved by the user.
    const bool changed = std::memcmp(c.rect, c.out, sizeof c.out) != 0 || c.refX != 200 ||
                         c.refY != 200;
    EXPECT_EQ(s->overviewState, changed ? kAxisUserFixed : kAxisNoLimits);
  }

  // On a logarithmic axis the edges move by ratios.
  InitSubplotScale(s);
  Layout(0, 400, 0, 400);
  Map(0, 100, 400, -1);
  s->scaleType = kScaleLogX;
  SetOverviewRect(s, 1, 2, 100, 160, 0);
  double refX = 200, refY = 200;
  // 10 pixels at factor 100 multiply both bounds by exp(0.1), so the rectangle keeps its width on
  // the screen and the ratio of its bounds stays 2.
  DragOverviewRect(s, 210, 200, &refX, &refY, 3, 10);
  EXPECT_DOUBLE_EQ(s->overviewRect[0], std::exp(0.1));
  EXPECT_DOUBLE_EQ(s->overviewRect[1], 2 * std::exp(0.1));
}

}  // namespace
}  // namespace kvx
