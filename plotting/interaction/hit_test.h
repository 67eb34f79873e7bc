// Hit testing of a subplot's section of a display list: the element with an
// id nearest to the pointer, by fixed precedence (points before curves
// before areas), and the geometry of the controls drawn in figures.
#pragma once

#include <cstdint>

#include "app/store/instances.h"
#include "app/store/zv_memory.h"
#include "graphics/render/subplot_record.h"
#include "numeric/control/loci/plane_rect.h"

namespace kvx {

// Tests section k of the record's instance's committed list at pointer (px, py) in
// window pixels and fills *hit. True when the walk ran to its end or stopped
// at a legend; false without a list or section k, or when a control with
// empty geometry stopped the walk. at_mousedown enables the side effects on
// controls (edited text field, popup item, paused idle state, the columns of
// a button row kept for the gesture's tracking).
bool HitTestDisplayList(ZvMemoryBlock* block, InstanceRecord* record, int32_t k, ScaleObject* scale,
                        double px, double py, double pick, bool modifier, bool at_mousedown,
                        HitRecord* hit);

// Right edge of column k of a control row between left and right (k = 0:
// the row's left end), from nt tab stops t (1-based positions) or equal
// columns of at least 80 pixels.
double ColumnEdge(double left, double right, int32_t n, const double* t, int32_t nt, int32_t k);
// The column 0 .. n - 1 containing u, or -1.
int32_t ColumnAt(double left, double right, int32_t n, const double* t, int32_t nt, double u);

// The columns of a control row: its left and right end, its column count n
// and its tab stops.
struct PanelColumns {
  double left = 0, right = 0;
  int32_t n = 0;
  const double* tabs = nullptr;
  int32_t tabCount = 0;
};

// A slider along u from start to end, across v from a0 to a1, with its
// thumbs' values in [lo, hi].
struct SliderControl {
  double start = 0, end = 0, a0 = 0, a1 = 0;
  int32_t id = 0, nb = 0;
  const double* thumbs = nullptr;
  int32_t thumbCount = 0;
  double lo = 0, hi = 0;
  bool logarithmic = false;
};

// At mousedown the nearest thumb is picked (false off the slider); while
// tracking x1 is the value under the pointer, clamped to the range.
bool SliderPick(double u, double v, const SliderControl& slider, bool at_mousedown,
                HitRecord* hit);

// A row of n buttons of type 'b' (push), 'c' (check box) or 'r' (radio)
// between top and bottom; value is the row's value cell.
struct ButtonRowControl {
  PanelColumns columns = {};
  double top = 0, bottom = 0;
  int32_t id = 0, nb = 0;
  char type = 'b';
  double value = 0;
};
bool ButtonRowPick(double x, double y, const ButtonRowControl& row, bool at_mousedown,
                   HitRecord* hit);

// A popup menu of `count` items in its closed box; current is the 0-based
// current item.
struct PopupMenuControl {
  PanelColumns columns = {};
  PlaneRect box = {};
  int32_t id = 0;
  int32_t current = 0;
  int32_t count = 0;
};
// While tracking x1 is the item of the open list under the pointer.
bool PopupMenuPick(double x, double y, const PopupMenuControl& menu, bool at_mousedown,
                   HitRecord* hit, const ScaleObject* scale);
// y0 <= y < y1 and x0 <= x <= x1.
bool PointInControlRect(double x, double y, double x0, double x1, double y0, double y1);

// True when a control of the instance's committed list has no pixel place
// yet: the controls get their places when the list is painted, and the hit
// test passes over a control without one.
bool HasUnplacedControls(ZvMemoryBlock* block, int32_t instance);

// Pick distance of the block's drawing callbacks (20 on the screen).
double PickDistance(const ZvMemoryBlock* block);

}  // namespace kvx
