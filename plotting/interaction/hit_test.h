// Hit testing of a subplot's section of a display list: the element with an
// id nearest to the pointer, by fixed precedence (points before curves
// before areas), and the geometry of the controls drawn in figures.
#pragma once

#include <cstdint>

#include "app/store/zv_memory.h"
#include "graphics/render/subplot_record.h"

namespace kvx {

// The ScaleObject's active control, kept in its aux values: id, low and
// high end of the value range.
inline constexpr int kActiveControlId = 0;
inline constexpr int kActiveControlLow = 1;
inline constexpr int kActiveControlHigh = 2;

// Tests section k of the instance's committed list at pointer (px, py) in
// window pixels and fills *hit. True when the walk ran to its end or stopped
// at a legend; false without a list or section k, or when a control with
// empty geometry stopped the walk. at_mousedown enables the side effects on
// controls (edited text field, popup item, paused idle state).
bool HitTestDisplayList(ZvMemoryBlock* block, int32_t instance, int32_t k, ScaleObject* scale,
                        double px, double py, double pick, bool modifier, bool at_mousedown,
                        HitRecord* hit);

// Right edge of column k of a control row between left and right (k = 0:
// the row's left end), from nt tab stops t (1-based positions) or equal
// columns of at least 80 pixels.
double ColumnEdge(double left, double right, int32_t n, const double* t, int32_t nt, int32_t k);
// The column 0 .. n - 1 containing u, or -1.
int32_t ColumnAt(double left, double right, int32_t n, const double* t, int32_t nt, double u);

// A slider along u from start to end, across v from a0 to a1. At mousedown
// the nearest thumb is picked (false off the slider); while tracking x1 is
// the value under the pointer, clamped to the range.
bool SliderPick(double u, double v, double start, double end, double a0, double a1, int32_t id,
                int32_t nb, const double* thumbs, int32_t thumb_count, double lo, double hi,
                bool logarithmic, bool at_mousedown, HitRecord* hit);
// A row of n buttons of type 'b' (push), 'c' (check box) or 'r' (radio).
bool ButtonRowPick(double x, double y, double left, double right, int32_t n, const double* t,
                   int32_t nt, double top, double bottom, int32_t id, int32_t nb, char type,
                   double value, bool at_mousedown, HitRecord* hit);
// A popup menu of `count` items whose box is (bx0, bx1) x (by0, by1);
// current is the 0-based current item. While tracking x1 is the item of
// the open list under the pointer.
bool PopupMenuPick(double x, double y, double left, double right, int32_t n, const double* t,
                   int32_t nt, double bx0, double bx1, double by0, double by1, int32_t id,
                   int32_t current, int32_t count, bool at_mousedown, HitRecord* hit,
                   const ScaleObject* scale);
// y0 <= y < y1 and x0 <= x <= x1.
bool PointInControlRect(double x, double y, double x0, double x1, double y0, double y1);

// Pick distance of the block's drawing callbacks (20 on the screen).
double PickDistance(const ZvMemoryBlock* block);

}  // namespace kvx
