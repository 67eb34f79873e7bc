// The depth sort of a 3-D subplot (depth_sort.h): records kept in the
// caller's buffer, ordered by largest depth, tested pair by pair (planes,
// overlapping projections through a spatial index) and split along a
// triangle's plane where no order holds, then emitted back to front. Entry
// points: InitDepthSortList, AddDepth*, SetDepthSortClip and
// FlushDepthSortList; callers: the renderer's 3-D drawing
// (display_list_renderer.cpp, depth_drawing.cpp, geometry_drawing.cpp).
#include "graphics/render/depth_sort.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace kvx {

// One primitive: its kind (1 point, 2 segment, 3 front-facing triangle, 4
// back-facing triangle, 0 passed over), its vertices in decreasing depth,
// the edge attributes, the 2-D bounding box and the caller's words.
struct DepthPolygon {
  int8_t kind;
  int8_t vertexCount;
  int8_t moved;
  int8_t unused;
  float x[3], y[3], z[3];
  int32_t edge[3];
  float xMin, xMax, yMin, yMax;
  int32_t index;
  const double* owner;
  const double* aux;
};
static_assert(sizeof(DepthPolygon) == 88, "a slot is 88 bytes of record, 4 of order, 4 reserved");

// The header in front of the records: offsets of the three arrays from the
// list's own address, then the counts, the caller's orientation and the clip.
struct DepthSortList {
  int32_t recordsOffset;
  int32_t orderOffset;
  int32_t reservedOffset;
  int32_t capacity;
  int32_t count;
  int32_t active;
  int32_t flipOrientation;
  uint8_t clipEnabled;
  uint8_t overflowed;  // a primitive was refused for want of room
  uint16_t pad;
  float clipXMin, clipXMax, clipYMin, clipYMax;
};
static_assert(sizeof(DepthSortList) == 48, "the header takes 48 bytes");

namespace {

constexpr size_t kHeaderBytes = 48;
constexpr size_t kSlotBytes = 96;

enum : int8_t { kNone = 0, kPoint = 1, kSegment = 2, kFront = 3, kBack = 4 };
constexpr int32_t kEdgeDrawn = 2;
constexpr int32_t kEdgeHidden = 3;
constexpr int32_t kEdgeCut = 3;

DepthPolygon* Records(DepthSortList* l) {
  return reinterpret_cast<DepthPolygon*>(reinterpret_cast<char*>(l) + l->recordsOffset);
}
int32_t* Order(DepthSortList* l) {
  return reinterpret_cast<int32_t*>(reinterpret_cast<char*>(l) + l->orderOffset);
}
// The reserved words hold, per order position, the smallest depth of the
// records at that position and below: a scan for obstacles stops where
// everything left lies wholly in front of the polygon being placed.
float* LowestDepths(DepthSortList* l) {
  return reinterpret_cast<float*>(reinterpret_cast<char*>(l) + l->reservedOffset);
}

bool IsTriangle(const DepthPolygon& p) { return p.kind == kFront || p.kind == kBack; }

// Doubles stored into the list: out-of-range values saturate (no float
// overflow), NaN stays NaN.
float ToFloat(double v) {
  if (v > FLT_MAX) return HUGE_VALF;
  if (v < -FLT_MAX) return -HUGE_VALF;
  return static_cast<float>(v);
}

void UpdateDepthBounds(DepthPolygon* p) {
  p->xMin = p->xMax = p->x[0];
  p->yMin = p->yMax = p->y[0];
  for (int k = 1; k < p->vertexCount; ++k) {
    p->xMin = std::fmin(p->xMin, p->x[k]);
    p->xMax = std::fmax(p->xMax, p->x[k]);
    p->yMin = std::fmin(p->yMin, p->y[k]);
    p->yMax = std::fmax(p->yMax, p->y[k]);
  }
}

void SwapVertices(DepthPolygon* p, int i, int j) {
  std::swap(p->x[i], p->x[j]);
  std::swap(p->y[i], p->y[j]);
  std::swap(p->z[i], p->z[j]);
}

// Compare-exchange of vertices i < j, keeping the edge attributes with the
// edges they describe.
void OrderPair(DepthPolygon* p, int i, int j) {
  if (!(p->z[i] < p->z[j])) return;
  SwapVertices(p, i, j);
  if (p->kind == kSegment) std::swap(p->edge[i], p->edge[j]);
  else std::swap(p->edge[(i + 1) % 3], p->edge[(j + 1) % 3]);
}

void SortDepthVertices(DepthPolygon* p) {
  if (p->kind == kSegment) {
    OrderPair(p, 0, 1);
  } else if (IsTriangle(*p)) {
    OrderPair(p, 0, 1);
    OrderPair(p, 1, 2);
    OrderPair(p, 0, 1);
  }
}

float LowestDepth(const DepthPolygon& p) {
  return p.kind == kNone ? HUGE_VALF : p.z[p.vertexCount - 1];
}

// Recomputes the running minimum of the lowest depths from position `from`.
void UpdateLowestDepths(DepthSortList* l, int32_t from) {
  if (from < 0) from = 0;
  const DepthPolygon* rec = Records(l);
  const int32_t* order = Order(l);
  float* low = LowestDepths(l);
  float running = from > 0 ? low[from - 1] : HUGE_VALF;
  for (int32_t k = from; k < l->active; ++k) {
    running = std::fmin(running, LowestDepth(rec[order[k]]));
    low[k] = running;
  }
}

void ResetDepthOrder(DepthSortList* l) {
  int32_t* order = Order(l);
  for (int32_t i = 0; i < l->count; ++i) order[i] = i;
  l->active = l->count;
}

// Shell sort of order[from, active) by largest depth, largest first (gaps
// 1, 4, 13, ...); clears the moved marks of the sorted range.
void SortDepthOrder(DepthSortList* l, int32_t from) {
  if (from < 0) from = 0;
  if (from >= l->active) return;
  DepthPolygon* rec = Records(l);
  int32_t* order = Order(l) + from;
  const int32_t n = l->active - from;
  if (n >= 2) {
    int32_t gap = 1;
    while (3 * gap + 1 < n) gap = 3 * gap + 1;
    for (; gap >= 1; gap /= 3) {
      for (int32_t i = gap; i < n; ++i) {
        const int32_t v = order[i];
        const float key = rec[v].z[0];
        int32_t j = i;
        while (j >= gap && rec[order[j - gap]].z[0] <= key) {
          order[j] = order[j - gap];
          j -= gap;
        }
        order[j] = v;
      }
    }
  }
  for (int32_t i = 0; i < n; ++i) rec[order[i]].moved = 0;
}

struct Plane {
  float a, b, c, d, tolerance;
};

Plane ComputeDepthPlane(const DepthPolygon& p) {
  const double x0 = p.x[0], y0 = p.y[0], z0 = p.z[0];
  const double dx1 = p.x[1] - x0, dy1 = p.y[1] - y0, dz1 = p.z[1] - z0;
  const double dx2 = p.x[2] - x0, dy2 = p.y[2] - y0, dz2 = p.z[2] - z0;
  double a = dy1 * dz2 - dy2 * dz1;
  double b = dz1 * dx2 - dz2 * dx1;
  double c = dx1 * dy2 - dx2 * dy1;
  if (c < 0) a = -a, b = -b, c = -c;
  Plane q;
  q.a = ToFloat(a);
  q.b = ToFloat(b);
  q.c = ToFloat(c);
  q.d = ToFloat(-(double{q.a} * x0 + double{q.b} * y0 + double{q.c} * z0));
  q.tolerance = ToFloat(0.0001 * (std::fabs(double{q.a}) + std::fabs(double{q.b}) +
                                  std::fabs(double{q.c}) + std::fabs(double{q.d})));
  return q;
}

double PlaneValue(const Plane& q, double x, double y, double z) {
  return double{q.a} * x + double{q.b} * y + double{q.c} * z + double{q.d};
}

bool AllVerticesOnSide(const Plane& q, const DepthPolygon& p, double sign) {
  for (int k = 0; k < p.vertexCount; ++k)
    if (!(sign * PlaneValue(q, p.x[k], p.y[k], p.z[k]) >= -double{q.tolerance})) return false;
  return true;
}

bool DepthBoundsOverlap(const DepthPolygon& p, const DepthPolygon& q) {
  return !(p.xMin >= q.xMax || p.xMax <= q.xMin || p.yMin >= q.yMax || p.yMax <= q.yMin);
}

struct Point2 {
  double x, y;
};

// Segments A0A1 and B0B1: the crossing t A0 + (1 - t) A1 = (1 - u) B0 + u B1.
// True when it lies strictly inside both; *at gets the clamped point.
bool IntersectSegments2D(Point2 a0, Point2 a1, Point2 b0, Point2 b1, double* t_out, double* u_out,
                         Point2* at) {
  const double det = (a0.x - a1.x) * (b0.y - b1.y) - (b0.x - b1.x) * (a0.y - a1.y);
  double t = 0, u = 0;
  if (det != 0) {
    t = ToFloat(((b0.y - b1.y) * (b0.x - a1.x) + (b1.x - b0.x) * (b0.y - a1.y)) / det);
    u = ToFloat(((a1.y - a0.y) * (b0.x - a1.x) + (a0.x - a1.x) * (b0.y - a1.y)) / det);
  }
  if (t_out) *t_out = t;
  if (u_out) *u_out = u;
  if (at) {
    if (t < 0) *at = a1;
    else if (t > 1) *at = a0;
    else *at = {t * a0.x + (1 - t) * a1.x, t * a0.y + (1 - t) * a1.y};
  }
  return t > 0.0001 && t < 0.9999 && u > 0.0001 && u < 0.9999;
}

Point2 Vertex(const DepthPolygon& p, int k) { return {p.x[k], p.y[k]}; }

bool LineInFrontAtCrossing(const DepthPolygon& p, const DepthPolygon& q) {
  double t = 0, u = 0;
  if (!IntersectSegments2D(Vertex(p, 0), Vertex(p, 1), Vertex(q, 0), Vertex(q, 1), &t, &u,
                           nullptr))
    return false;
  const double pz = t * p.z[0] + (1 - t) * p.z[1];
  const double qz = (1 - u) * q.z[0] + u * q.z[1];
  return qz > pz;
}

bool PointInTriangle2D(const DepthPolygon& t, Point2 p) {
  const double x0 = t.x[0], y0 = t.y[0], x1 = t.x[1], y1 = t.y[1], x2 = t.x[2], y2 = t.y[2];
  const double D = x0 * (y1 - y2) - x1 * (y0 - y2) + x2 * (y0 - y1);
  if (!(std::fabs(D) >= 0.0001)) return false;
  const double margin = 0.0001 * (std::fabs(x2) + std::fabs(y2));
  const double l0 = ((y1 - y2) * p.x + (x2 - x1) * p.y + x1 * y2 - x2 * y1) / D;
  const double l1 = ((y2 - y0) * p.x + (x0 - x2) * p.y + x2 * y0 - x0 * y2) / D;
  const double l2 = ((y0 - y1) * p.x + (x1 - x0) * p.y + x0 * y1 - x1 * y0) / D;
  return l0 > margin && l1 > margin && l2 > margin;
}

// The half-plane inside edge k -> k + 1 of a triangle: A x + B y + C > 0.
struct EdgeLine {
  double A, B, C;
  bool Inside(Point2 p) const { return A * p.x + B * p.y + C > 0; }
};

EdgeLine TriangleEdge(const DepthPolygon& t, int k) {
  const double cross =
      (double{t.x[1]} - t.x[0]) * (double{t.y[2]} - t.y[0]) -
      (double{t.x[2]} - t.x[0]) * (double{t.y[1]} - t.y[0]);
  const double s = cross < 0 ? 1 : -1;
  const int j = (k + 1) % 3;
  EdgeLine e;
  e.A = (double{t.y[j]} - t.y[k]) * s;
  e.B = (double{t.x[k]} - t.x[j]) * s;
  e.C = -e.A * t.x[k] - e.B * t.y[k];
  return e;
}

// The squared length of the part of segment S0S1 inside the triangle, and
// that part's midpoint.
double ClipSegmentToTriangle(Point2 s0, Point2 s1, const DepthPolygon& t, Point2* mid) {
  for (int k = 0; k < 3; ++k) {
    const EdgeLine e = TriangleEdge(t, k);
    const bool in0 = e.Inside(s0), in1 = e.Inside(s1);
    if (!in0 && !in1) {
      if (mid) *mid = {0, 0};
      return 0;
    }
    if (in0 != in1) {
      Point2 at;
      IntersectSegments2D(s0, s1, Vertex(t, k), Vertex(t, (k + 1) % 3), nullptr, nullptr, &at);
      (in0 ? s1 : s0) = at;
    }
  }
  if (mid) *mid = {(s0.x + s1.x) / 2, (s0.y + s1.y) / 2};
  const double dx = s1.x - s0.x, dy = s1.y - s0.y;
  return dx * dx + dy * dy;
}

// The area of triangle P clipped by triangle Q (P's own area without Q) and
// the average of the clipped polygon's vertices.
double ClipTriangleArea(const DepthPolygon& p, const DepthPolygon* q, Point2* average) {
  Point2 poly[6], next[6];
  int n = 3;
  for (int k = 0; k < 3; ++k) poly[k] = Vertex(p, k);
  if (average) *average = {0, 0};
  for (int k = 0; q && k < 3; ++k) {
    const EdgeLine e = TriangleEdge(*q, k);
    bool in[6];
    int inside = 0;
    for (int i = 0; i < n; ++i) inside += (in[i] = e.Inside(poly[i])) ? 1 : 0;
    if (inside == 0) return 0;
    if (inside == n) continue;
    int first = 0;  // the start of the run of inside vertices
    while (!(in[first] && !in[(first + n - 1) % n])) ++first;
    int m = 0, last = first;
    for (int i = first; in[i % n]; ++i) {
      next[m++] = poly[i % n];
      last = i % n;
    }
    const Point2 qk = Vertex(*q, k), qj = Vertex(*q, (k + 1) % 3);
    Point2 at;
    IntersectSegments2D(poly[last], poly[(last + 1) % n], qk, qj, nullptr, nullptr, &at);
    next[m++] = at;
    IntersectSegments2D(poly[(first + n - 1) % n], poly[first], qk, qj, nullptr, nullptr, &at);
    next[m++] = at;
    if (m > 6) m = 6;  // a triangle clipped by three half-planes has at most six
    n = m;
    std::memcpy(poly, next, sizeof(Point2) * static_cast<size_t>(n));
  }
  double sum = 0, ax = 0, ay = 0;
  for (int i = 0; i < n; ++i) {
    const Point2 a = poly[i], b = poly[(i + 1) % n];
    sum += a.x * b.y - b.x * a.y;
    ax += a.x;
    ay += a.y;
  }
  if (average) *average = {ax / n, ay / n};
  return std::fabs(sum) / 2;
}

double TriangleArea(const DepthPolygon& t) { return ClipTriangleArea(t, nullptr, nullptr); }

bool ProjectionsOverlap(const DepthPolygon& p, const DepthPolygon& q, Point2* at) {
  *at = {0, 0};
  const int pn = p.vertexCount, qn = q.vertexCount;
  if (pn == 1 && qn == 1) return false;
  if ((pn == 1 && qn == 2) || (pn == 2 && qn == 1)) return false;
  if (pn == 1 || qn == 1) {
    const DepthPolygon& point = pn == 1 ? p : q;
    const DepthPolygon& tri = pn == 1 ? q : p;
    *at = Vertex(point, 0);
    return PointInTriangle2D(tri, *at);
  }
  if (pn == 2 && qn == 2)
    return IntersectSegments2D(Vertex(p, 0), Vertex(p, 1), Vertex(q, 0), Vertex(q, 1), nullptr,
                               nullptr, at);
  if (pn == 2 || qn == 2) {
    const DepthPolygon& seg = pn == 2 ? p : q;
    const DepthPolygon& tri = pn == 2 ? q : p;
    return ClipSegmentToTriangle(Vertex(seg, 0), Vertex(seg, 1), tri, at) >
           0.001 * TriangleArea(tri);
  }
  return ClipTriangleArea(p, &q, at) > 0.001 * (TriangleArea(p) + TriangleArea(q));
}

bool PlaneInFrontAt(const Plane& q, const Plane& p, Point2 at) {
  const double qz = -(double{q.a} * at.x + double{q.b} * at.y + double{q.d}) / q.c;
  const double pz = -(double{p.a} * at.x + double{p.b} * at.y + double{p.d}) / p.c;
  return qz >= pz;
}

double PlaneCrossingParameter(const Plane& q, const DepthPolygon& v, int i0, int i1) {
  const double num = PlaneValue(q, v.x[i0], v.y[i0], v.z[i0]);
  const double den = double{q.a} * (double{v.x[i0]} - v.x[i1]) +
                     double{q.b} * (double{v.y[i0]} - v.y[i1]) +
                     double{q.c} * (double{v.z[i0]} - v.z[i1]);
  return ToFloat(num / den);
}

// The point (1 - t) V[i0] + t V[i1] of a record.
void Interpolate(const DepthPolygon& v, int i0, int i1, double t, float* x, float* y, float* z) {
  *x = ToFloat((1 - t) * v.x[i0] + t * v.x[i1]);
  *y = ToFloat((1 - t) * v.y[i0] + t * v.y[i1]);
  *z = ToFloat((1 - t) * v.z[i0] + t * v.z[i1]);
}

// Where the flush looks for the polygons that may overlap the one being
// placed: a grid of buckets over the screen, each listing the records whose
// bounding box touches it, and each record's position in the order (in the
// reserved words). It lives in free record slots at the top of the list and
// is given up, the flush then scanning the whole order as before, when a
// cut needs those slots, a forced cut exchanges two records, or its entries
// run out. Which obstacle is found does not depend on it: records that share
// no bucket have bounding boxes that do not overlap.
struct SpatialIndex {
  bool on = false;
  int32_t firstSlot = 0;  // the first record slot the index occupies
  int32_t gx = 0, gy = 0;
  double x0 = 0, y0 = 0, cellW = 1, cellH = 1;
  // The records of bucket b: bucketRecords[bucketStart[b] .. bucketStart[b + 1]),
  // then the pieces of cuts made since, in a list from extraHeads[b].
  int32_t* bucketStart = nullptr;
  int32_t* bucketRecords = nullptr;
  int32_t* extraHeads = nullptr;
  int32_t* extraRecord = nullptr;
  int32_t* extraNext = nullptr;
  int32_t extras = 0, extraCapacity = 0;
  int32_t* candidates = nullptr;
  int32_t* position = nullptr;
};

int32_t BucketOf(double v, double origin, double cell, int32_t count) {
  const double b = std::floor((v - origin) / cell);
  if (!(b > 0)) return 0;
  if (b >= count - 1) return count - 1;
  return static_cast<int32_t>(b);
}

void BucketRange(const SpatialIndex& ix, const DepthPolygon& p, int32_t* bx0, int32_t* bx1,
                 int32_t* by0, int32_t* by1) {
  *bx0 = BucketOf(p.xMin, ix.x0, ix.cellW, ix.gx);
  *bx1 = BucketOf(p.xMax, ix.x0, ix.cellW, ix.gx);
  *by0 = BucketOf(p.yMin, ix.y0, ix.cellH, ix.gy);
  *by1 = BucketOf(p.yMax, ix.y0, ix.cellH, ix.gy);
}

// From here on the reserved words hold the running minimum of the lowest
// depths again.
void DisableIndex(DepthSortList* l, SpatialIndex* ix) {
  if (!ix || !ix->on) return;
  ix->on = false;
  UpdateLowestDepths(l, 0);
}

// A piece made by a cut joins the buckets its bounding box touches.
void IndexRecord(DepthSortList* l, SpatialIndex* ix, int32_t r) {
  if (!ix || !ix->on) return;
  int32_t bx0, bx1, by0, by1;
  BucketRange(*ix, Records(l)[r], &bx0, &bx1, &by0, &by1);
  for (int32_t by = by0; by <= by1; ++by)
    for (int32_t bx = bx0; bx <= bx1; ++bx) {
      if (ix->extras >= ix->extraCapacity) {
        DisableIndex(l, ix);
        return;
      }
      const int32_t b = by * ix->gx + bx;
      ix->extraRecord[ix->extras] = r;
      ix->extraNext[ix->extras] = ix->extraHeads[b];
      ix->extraHeads[b] = ix->extras++;
    }
}

// Builds the index over the records when the free slots hold it.
void BuildIndex(DepthSortList* l, SpatialIndex* ix) {
  const DepthPolygon* rec = Records(l);
  const int32_t n = l->count;
  if (n < 64) return;
  double x0 = HUGE_VAL, x1 = -HUGE_VAL, y0 = HUGE_VAL, y1 = -HUGE_VAL, w = 0, h = 0;
  for (int32_t i = 0; i < n; ++i) {
    x0 = std::fmin(x0, rec[i].xMin), x1 = std::fmax(x1, rec[i].xMax);
    y0 = std::fmin(y0, rec[i].yMin), y1 = std::fmax(y1, rec[i].yMax);
    w += double{rec[i].xMax} - rec[i].xMin;
    h += double{rec[i].yMax} - rec[i].yMin;
  }
  if (!(x1 - x0 < 1e30 && y1 - y0 < 1e30)) return;
  // Buckets about the size of an average bounding box, at most 1024 a side.
  constexpr int32_t kMaxSide = 1024;
  ix->x0 = x0, ix->y0 = y0;
  ix->cellW = std::fmax(std::fmax(w / n, (x1 - x0) / kMaxSide), 1e-3);
  ix->cellH = std::fmax(std::fmax(h / n, (y1 - y0) / kMaxSide), 1e-3);
  ix->gx = static_cast<int32_t>(std::fmin(kMaxSide, std::floor((x1 - x0) / ix->cellW) + 1));
  ix->gy = static_cast<int32_t>(std::fmin(kMaxSide, std::floor((y1 - y0) / ix->cellH) + 1));
  const int64_t buckets = int64_t{ix->gx} * ix->gy;
  int64_t entries = 0;
  for (int32_t i = 0; i < n; ++i) {
    int32_t bx0, bx1, by0, by1;
    BucketRange(*ix, rec[i], &bx0, &bx1, &by0, &by1);
    entries += int64_t{bx1 - bx0 + 1} * (by1 - by0 + 1);
  }
  // Room for the pieces of cuts is kept; the index takes the buckets, their
  // entries, entries for pieces and as many candidates as entries.
  const int64_t spare = l->capacity - n;
  const int64_t keep = spare / 8 > 16 ? spare / 8 : 16;
  const int64_t extra = entries / 4 + 64;
  const int64_t words = 2 * buckets + 1 + 2 * entries + 3 * extra;
  const int64_t slots =
      (4 * words + int64_t{sizeof(DepthPolygon)} - 1) / int64_t{sizeof(DepthPolygon)};
  if (entries + extra > INT32_MAX || slots > spare - keep) return;
  ix->firstSlot = static_cast<int32_t>(l->capacity - slots);
  int32_t* w0 = reinterpret_cast<int32_t*>(Records(l) + ix->firstSlot);
  ix->bucketStart = w0;
  ix->extraHeads = ix->bucketStart + buckets + 1;
  ix->bucketRecords = ix->extraHeads + buckets;
  ix->extraRecord = ix->bucketRecords + entries;
  ix->extraNext = ix->extraRecord + extra;
  ix->candidates = ix->extraNext + extra;
  ix->extraCapacity = static_cast<int32_t>(extra);
  ix->extras = 0;
  ix->position = reinterpret_cast<int32_t*>(LowestDepths(l));
  // Counts, starts, then the records of each bucket in record order.
  for (int64_t b = 0; b <= buckets; ++b) ix->bucketStart[b] = 0;
  for (int64_t b = 0; b < buckets; ++b) ix->extraHeads[b] = -1;
  auto each = [&](auto visit) {
    for (int32_t i = 0; i < n; ++i) {
      int32_t bx0, bx1, by0, by1;
      BucketRange(*ix, rec[i], &bx0, &bx1, &by0, &by1);
      for (int32_t by = by0; by <= by1; ++by)
        for (int32_t bx = bx0; bx <= bx1; ++bx) visit(by * ix->gx + bx, i);
    }
  };
  each([&](int32_t b, int32_t) { ++ix->bucketStart[b + 1]; });
  for (int64_t b = 0; b < buckets; ++b) ix->bucketStart[b + 1] += ix->bucketStart[b];
  // Fill from the end of each bucket's range, using the starts as cursors.
  each([&](int32_t b, int32_t i) { ix->bucketRecords[--ix->bucketStart[b + 1]] = i; });
  // Cursor b + 1 ended on bucket b's start: move each down by one.
  for (int64_t b = 0; b < buckets; ++b) ix->bucketStart[b] = ix->bucketStart[b + 1];
  ix->bucketStart[buckets] = static_cast<int32_t>(entries);
  ix->on = true;
}

// After the order changed from position `from`: the positions (with the
// index) or the running minimum of the lowest depths.
void Reindex(DepthSortList* l, SpatialIndex* ix, int32_t from) {
  if (!ix || !ix->on) {
    UpdateLowestDepths(l, from);
    return;
  }
  const int32_t* order = Order(l);
  for (int32_t k = from < 0 ? 0 : from; k < l->active; ++k) ix->position[order[k]] = k;
}

// A fresh record after the used ones with the victim's kind and caller words.
DepthPolygon* AppendPiece(DepthSortList* l, SpatialIndex* ix, const DepthPolygon& like,
                          int32_t* index_out) {
  DepthPolygon* rec = Records(l);
  const int32_t k = l->count++;
  DepthPolygon* n = &rec[k];
  *n = like;
  n->moved = 0;
  if (ix && ix->on) ix->position[k] = l->active;
  Order(l)[l->active++] = k;
  *index_out = k;
  return n;
}

void SetVertex(DepthPolygon* p, int k, float x, float y, float z) {
  p->x[k] = x;
  p->y[k] = y;
  p->z[k] = z;
}

// Cuts the victim (a segment or a triangle) by the plane of the cutter (a
// triangle); the pieces are appended to the order. Forced, a triangle pair
// whose victim the plane misses exchanges the two records and tries the
// other way round once.
bool SplitDepthPair(DepthSortList* l, SpatialIndex* ix, int32_t a, int32_t b, bool forced) {
  DepthPolygon* rec = Records(l);
  if (rec[a].kind <= kPoint || rec[b].kind <= kPoint) return false;
  if (rec[a].kind == kSegment && rec[b].kind == kSegment) return false;
  if (l->count + 1 >= l->capacity) return false;
  // The pieces may need the slots the index lives in.
  if (ix && ix->on && l->count + 2 >= ix->firstSlot) DisableIndex(l, ix);
  int32_t cutter_index = a, victim_index = b;
  if (rec[a].kind == kSegment) std::swap(cutter_index, victim_index);
  for (int attempt = 0; attempt < 2; ++attempt) {
    DepthPolygon& cutter = rec[cutter_index];
    DepthPolygon& victim = rec[victim_index];
    const Plane plane = ComputeDepthPlane(cutter);
    if (victim.kind == kSegment) {
      const double t = PlaneCrossingParameter(plane, victim, 0, 1);
      if (!(t > 0.0001 && t < 0.9999)) return false;
      float cx, cy, cz;
      Interpolate(victim, 0, 1, t, &cx, &cy, &cz);
      if (!forced && !PointInTriangle2D(cutter, {cx, cy})) return false;
      if (std::isnan(cx) || std::isnan(cy) || std::isnan(cz) || l->count >= l->capacity)
        return false;
      int32_t k = 0;
      DepthPolygon* n = AppendPiece(l, ix, victim, &k);
      SetVertex(n, 0, cx, cy, cz);
      n->edge[0] = kEdgeCut;
      n->edge[1] = victim.edge[1];
      SetVertex(&victim, 1, cx, cy, cz);
      victim.edge[1] = kEdgeCut;
      UpdateDepthBounds(n);
      UpdateDepthBounds(&victim);
      IndexRecord(l, ix, k);
      return true;
    }
    int side[3];
    for (int k = 0; k < 3; ++k) {
      const float v = ToFloat(PlaneValue(plane, victim.x[k], victim.y[k], victim.z[k]));
      side[k] = v > plane.tolerance ? 1 : v < -plane.tolerance ? -1 : 0;
    }
    int apex = -1;
    if (side[0] == 0) {
      if (side[1] * side[2] == -1) apex = 1;
    } else if (side[0] * side[1] == -1) {
      apex = side[0] * side[2] == 1 ? 1 : 0;
    } else if (side[0] * side[2] == -1) {
      apex = 2;
    }
    if (apex < 0) {
      if (!forced || attempt == 1) return false;
      DisableIndex(l, ix);  // the buckets list records by their old contents
      std::swap(rec[cutter_index], rec[victim_index]);
      continue;
    }
    if (l->count + 2 >= l->capacity) return false;
    const int k = apex, i1 = (k + 1) % 3, i2 = (k + 2) % 3;
    const double t1 = PlaneCrossingParameter(plane, victim, k, i1);
    const double t2 = PlaneCrossingParameter(plane, victim, k, i2);
    if (!std::isfinite(t1) || !std::isfinite(t2)) return false;
    float p1[3], p2[3];
    Interpolate(victim, k, i1, t1, &p1[0], &p1[1], &p1[2]);
    Interpolate(victim, k, i2, t2, &p2[0], &p2[1], &p2[2]);
    if (!forced && !(ClipSegmentToTriangle({p1[0], p1[1]}, {p2[0], p2[1]}, cutter, nullptr) >=
                     0.001 * TriangleArea(cutter)))
      return false;
    const DepthPolygon old = victim;
    int32_t n_index = 0;
    DepthPolygon* n = AppendPiece(l, ix, old, &n_index);
    SetVertex(n, 0, old.x[i1], old.y[i1], old.z[i1]);
    SetVertex(n, 1, old.x[i2], old.y[i2], old.z[i2]);
    DepthPolygon* n2 = nullptr;
    if (side[0] != 0 && side[1] != 0 && side[2] != 0) {
      SetVertex(n, 2, p1[0], p1[1], p1[2]);
      n->edge[0] = old.edge[i1];
      n->edge[1] = kEdgeCut;
      n->edge[2] = old.edge[k];
      int32_t n2_index = 0;
      n2 = AppendPiece(l, ix, old, &n2_index);
      SetVertex(n2, 0, p2[0], p2[1], p2[2]);
      SetVertex(n2, 1, p1[0], p1[1], p1[2]);
      SetVertex(n2, 2, old.x[i2], old.y[i2], old.z[i2]);
      n2->edge[0] = kEdgeCut;
      n2->edge[1] = kEdgeCut;
      n2->edge[2] = old.edge[i2];
    } else if (side[i1] == 0) {
      SetVertex(n, 2, p2[0], p2[1], p2[2]);
      n->edge[0] = old.edge[i1];
      n->edge[1] = old.edge[i2];
      n->edge[2] = kEdgeCut;
    } else {
      SetVertex(n, 2, p1[0], p1[1], p1[2]);
      n->edge[0] = old.edge[i1];
      n->edge[1] = kEdgeCut;
      n->edge[2] = old.edge[k];
    }
    SetVertex(&victim, i1, p1[0], p1[1], p1[2]);
    SetVertex(&victim, i2, p2[0], p2[1], p2[2]);
    victim.edge[i1] = kEdgeCut;
    victim.moved = 0;
    for (DepthPolygon* piece : {&victim, n, n2}) {
      if (!piece) continue;
      SortDepthVertices(piece);
      UpdateDepthBounds(piece);
    }
    IndexRecord(l, ix, n_index);
    if (n2) IndexRecord(l, ix, n_index + 1);
    return true;
  }
  return false;
}

void Emit(const DepthPolygon& p, DepthPointFn point_fn, DepthLineFn line_fn,
          DepthTriangleFn triangle_fn, void* context) {
  switch (p.kind) {
    case kPoint:
      if (point_fn) point_fn(context, p.owner, p.aux, p.index, p.x[0], p.y[0], p.z[0]);
      break;
    case kSegment:
      if (line_fn) line_fn(context, p.owner, p.aux, p.index, p.x, p.y, p.z, p.edge);
      break;
    case kFront:
    case kBack:
      if (triangle_fn)
        triangle_fn(context, p.owner, p.aux, p.index, p.x, p.y, p.z, p.edge, p.kind == kFront);
      break;
    default:
      break;
  }
}

// True when Q (at a lower position) need not be drawn before P.
bool NoActionNeeded(const DepthPolygon& p, const Plane* p_plane, const DepthPolygon& q) {
  if (q.kind == kNone) return true;
  if (p.z[0] <= q.z[q.vertexCount - 1]) return true;
  if (!DepthBoundsOverlap(p, q)) return true;
  if (p_plane && AllVerticesOnSide(*p_plane, q, +1)) return true;
  if (IsTriangle(q) && AllVerticesOnSide(ComputeDepthPlane(q), p, -1)) return true;
  if (p.kind == kSegment && q.kind == kSegment && LineInFrontAtCrossing(p, q)) return true;
  return false;
}

}  // namespace

DepthSortList* InitDepthSortList(void* buffer, size_t bytes, bool flip_orientation) {
  if (!buffer) return nullptr;
  // The records hold pointers: start the list on an 8-byte boundary.
  const uintptr_t at = reinterpret_cast<uintptr_t>(buffer);
  const size_t skip = static_cast<size_t>((8 - (at & 7)) & 7);
  if (bytes < skip + kHeaderBytes) return nullptr;
  bytes -= skip;
  // The offsets of the three arrays are 32-bit: at most that many slots.
  constexpr size_t kMaxSlots = (size_t{INT32_MAX} - kHeaderBytes) / kSlotBytes;
  const size_t slots = (bytes - kHeaderBytes) / kSlotBytes;
  const int32_t capacity = static_cast<int32_t>(slots > kMaxSlots ? kMaxSlots : slots);
  DepthSortList* l = reinterpret_cast<DepthSortList*>(static_cast<char*>(buffer) + skip);
  std::memset(l, 0, sizeof *l);
  l->recordsOffset = static_cast<int32_t>(kHeaderBytes);
  l->orderOffset = l->recordsOffset + capacity * static_cast<int32_t>(sizeof(DepthPolygon));
  l->reservedOffset = l->orderOffset + capacity * 4;
  l->capacity = capacity;
  l->flipOrientation = flip_orientation ? 1 : 0;
  return l;
}

bool DepthSortListOverflowed(const DepthSortList* list) {
  return list != nullptr && list->overflowed != 0;
}

void SetDepthSortClip(DepthSortList* list, float x_min, float x_max, float y_min, float y_max) {
  if (!list) return;
  list->clipXMin = x_min;
  list->clipXMax = x_max;
  list->clipYMin = y_min;
  list->clipYMax = y_max;
  list->clipEnabled = 1;
}

namespace {

int RefuseFull(DepthSortList* l) {
  l->overflowed = 1;
  return kDepthListFull;
}

DepthPolygon* NewRecord(DepthSortList* l, int8_t kind, int8_t vertices, const double* owner,
                        const double* aux, int32_t index) {
  DepthPolygon* p = &Records(l)[l->count++];
  std::memset(p, 0, sizeof *p);
  p->kind = kind;
  p->vertexCount = vertices;
  p->owner = owner;
  p->aux = aux;
  p->index = index;
  return p;
}

// With clipping on: true when every one of the n points lies beyond one
// and the same clip edge.
bool AllBeyondOneEdge(const DepthSortList* l, const float* x, const float* y, int n) {
  bool left = true, right = true, below = true, above = true;
  for (int k = 0; k < n; ++k) {
    left &= x[k] < l->clipXMin;
    right &= x[k] > l->clipXMax;
    below &= y[k] < l->clipYMin;
    above &= y[k] > l->clipYMax;
  }
  return left || right || below || above;
}

bool AnyNaN(std::initializer_list<float> v) {
  for (float f : v)
    if (std::isnan(f)) return true;
  return false;
}

}  // namespace

int AddDepthPoint(DepthSortList* list, const double* owner, const double* aux, int32_t index,
                  float x, float y, float z) {
  if (!list) return kDepthNoList;
  if (AnyNaN({x, y, z})) return kDepthAdded;
  if (list->count >= list->capacity) return RefuseFull(list);
  if (list->clipEnabled && !(x >= list->clipXMin && x <= list->clipXMax &&
                             y >= list->clipYMin && y <= list->clipYMax))
    return kDepthAdded;
  DepthPolygon* p = NewRecord(list, kPoint, 1, owner, aux, index);
  SetVertex(p, 0, x, y, z);
  UpdateDepthBounds(p);
  return kDepthAdded;
}

int AddDepthLine(DepthSortList* list, const double* owner, const double* aux, int32_t index,
                 float x0, float y0, float z0, float x1, float y1, float z1) {
  if (!list) return kDepthNoList;
  if (AnyNaN({x0, y0, z0, x1, y1, z1})) return kDepthAdded;
  if (list->count >= list->capacity) return RefuseFull(list);
  const float xs[2] = {x0, x1}, ys[2] = {y0, y1};
  if (list->clipEnabled && AllBeyondOneEdge(list, xs, ys, 2)) return kDepthAdded;
  DepthPolygon* p = NewRecord(list, kSegment, 2, owner, aux, index);
  SetVertex(p, 0, x0, y0, z0);
  SetVertex(p, 1, x1, y1, z1);
  p->edge[0] = 0;
  p->edge[1] = 1;
  UpdateDepthBounds(p);
  return kDepthAdded;
}

int AddDepthTriangle(DepthSortList* list, const double* owner, const double* aux, int32_t index,
                     DepthVertex p0, DepthVertex p1, DepthVertex p2, DepthFaces faces) {
  if (!list) return kDepthNoList;
  const float x0 = p0.x, y0 = p0.y, z0 = p0.z, x1 = p1.x, y1 = p1.y, z1 = p1.z;
  const float x2 = p2.x, y2 = p2.y, z2 = p2.z;
  const bool keep_front = faces.keepFront, keep_back = faces.keepBack;
  const uint8_t edge_bits = faces.edgeBits;
  if (AnyNaN({x0, y0, z0, x1, y1, z1, x2, y2, z2})) return kDepthAdded;
  const float xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
  if (list->clipEnabled && AllBeyondOneEdge(list, xs, ys, 3)) return kDepthAdded;
  const double cross = (double{x1} - x0) * (double{y2} - y0) - (double{x2} - x0) * (double{y1} - y0);
  const bool front = (cross >= 0) != (list->flipOrientation != 0);
  if (front ? !keep_front : !keep_back) return kDepthAdded;
  if (list->count >= list->capacity) return RefuseFull(list);
  DepthPolygon* p = NewRecord(list, front ? kFront : kBack, 3, owner, aux, index);
  SetVertex(p, 0, x0, y0, z0);
  SetVertex(p, 1, x1, y1, z1);
  SetVertex(p, 2, x2, y2, z2);
  for (int k = 0; k < 3; ++k) p->edge[k] = (edge_bits >> k) & 1 ? kEdgeDrawn : kEdgeHidden;
  UpdateDepthBounds(p);
  return kDepthAdded;
}

int AddDepthQuad(DepthSortList* list, const double* owner, const double* aux, int32_t index,
                 DepthVertex p0, DepthVertex p1, DepthVertex p2, DepthVertex p3, DepthFaces faces) {
  const DepthFaces first{faces.keepFront, faces.keepBack, static_cast<uint8_t>(faces.edgeBits & 3)};
  const int status = AddDepthTriangle(list, owner, aux, index, p0, p1, p2, first);
  if (status != kDepthAdded) return status;
  const DepthFaces second{faces.keepFront, faces.keepBack,
                          static_cast<uint8_t>((faces.edgeBits >> 1) & 6)};
  return AddDepthTriangle(list, owner, aux, index, p0, p2, p3, second);
}

void FlushDepthSortList(DepthSortList* list, DepthPointFn point_fn, DepthLineFn line_fn,
                        DepthTriangleFn triangle_fn, void* context) {
  if (!list) return;
  DepthSortList* l = list;
  DepthPolygon* rec = Records(l);
  int32_t* order = Order(l);
  const float* low = LowestDepths(l);
  for (int32_t i = 0; i < l->count; ++i) SortDepthVertices(&rec[i]);
  ResetDepthOrder(l);
  SortDepthOrder(l, 0);
  SpatialIndex index;
  SpatialIndex* ix = &index;
  BuildIndex(l, ix);
  Reindex(l, ix, 0);
  int32_t current = l->active - 1;
  int32_t lowest_moved = l->active;

  // After a cut of records r and s: start again from the last piece.
  auto restart = [&](int32_t r, int32_t s) {
    current = l->active - 1;
    SortDepthOrder(l, r < s ? r : s);
    Reindex(l, ix, 0);
    lowest_moved = l->active;
  };
  // Emits the polygon at `current` and takes it out of the active range, so
  // that a later restart does not draw it a second time.
  auto emit = [&]() {
    Emit(rec[order[current]], point_fn, line_fn, triangle_fn, context);
    // A drawn record is no candidate any more, whatever later lands on its position.
    if (ix->on) ix->position[order[current]] = INT32_MAX;
    l->active = current;
    if (lowest_moved < current) {
      SortDepthOrder(l, lowest_moved);
      Reindex(l, ix, lowest_moved);
    }
    lowest_moved = l->active;
    --current;
  };
  // The positions below `current` whose polygons may overlap P, highest
  // first: all of them without the index.
  int32_t candidate_count = 0;
  auto gather = [&](int32_t pi) {
    const DepthPolygon& p = rec[pi];
    int32_t bx0, bx1, by0, by1;
    BucketRange(*ix, p, &bx0, &bx1, &by0, &by1);
    int32_t n = 0;
    for (int32_t by = by0; by <= by1; ++by)
      for (int32_t bx = bx0; bx <= bx1; ++bx)
        {
          const int32_t b = by * ix->gx + bx;
          auto consider = [&](int32_t r) {
            const int32_t at = ix->position[r];
            if (r == pi || at >= current) return;
            const DepthPolygon& q = rec[r];
            if (q.kind == kNone || p.z[0] <= LowestDepth(q) || !DepthBoundsOverlap(p, q)) return;
            ix->candidates[n++] = at;
          };
          for (int32_t k = ix->bucketStart[b]; k < ix->bucketStart[b + 1]; ++k)
            consider(ix->bucketRecords[k]);
          for (int32_t e = ix->extraHeads[b]; e >= 0; e = ix->extraNext[e]) consider(ix->extraRecord[e]);
        }
    std::sort(ix->candidates, ix->candidates + n, [](int32_t a, int32_t b) { return a > b; });
    candidate_count = static_cast<int32_t>(std::unique(ix->candidates, ix->candidates + n) -
                                          ix->candidates);
  };

  while (current >= 0) {
    const int32_t pi = order[current];
    const DepthPolygon& p = rec[pi];
    if (p.kind == kNone) {
      l->active = current;
      --current;
      continue;
    }
    Plane p_plane{};
    const bool p_triangle = IsTriangle(p);
    if (p_triangle) p_plane = ComputeDepthPlane(p);
    int32_t obstacle = -1;
    bool cut = false;
    const bool indexed = ix->on;
    if (indexed) gather(pi);
    const int32_t steps = indexed ? candidate_count : current;
    for (int32_t step = 0; step < steps; ++step) {
      const int32_t j = indexed ? ix->candidates[step] : current - 1 - step;
      // Without the index: everything at j and below lies wholly in front of P.
      if (!indexed && low[j] >= p.z[0]) break;
      const int32_t qi = order[j];
      const DepthPolygon& q = rec[qi];
      if (NoActionNeeded(p, p_triangle ? &p_plane : nullptr, q)) continue;
      Point2 at;
      if (!ProjectionsOverlap(p, q, &at)) continue;
      if (SplitDepthPair(l, ix, pi, qi, false)) {
        restart(pi, qi);
        cut = true;
        break;
      }
      if (p_triangle && IsTriangle(q) && PlaneInFrontAt(ComputeDepthPlane(q), p_plane, at))
        continue;
      obstacle = j;
      break;
    }
    if (cut) continue;
    if (obstacle < 0) {
      emit();
      continue;
    }
    const int32_t qi = order[obstacle];
    if (!rec[qi].moved) {
      // Hold P back: Q goes to P's place and is placed first.
      if (obstacle < lowest_moved) lowest_moved = obstacle;
      for (int32_t k = obstacle; k < current; ++k) order[k] = order[k + 1];
      order[current] = qi;
      rec[pi].moved = 1;
      Reindex(l, ix, obstacle);
      continue;
    }
    // A cycle: cut P by (or against) a moved polygon, or any pair below P.
    for (int32_t k = obstacle; k >= 0 && !cut; --k) {
      if (k != obstacle && !rec[order[k]].moved) continue;
      const int32_t other = order[k];
      if (SplitDepthPair(l, ix, pi, other, true)) {
        restart(pi, other);
        cut = true;
      }
    }
    for (int32_t a = current - 1; a >= 1 && !cut; --a) {
      for (int32_t b = a - 1; b >= 0; --b) {
        const int32_t ra = order[a], rb = order[b];
        if (SplitDepthPair(l, ix, ra, rb, true)) {
          restart(ra, rb);
          cut = true;
          break;
        }
      }
    }
    if (cut) continue;
    // Forced attempts may have exchanged records below P.
    Reindex(l, ix, 0);
    emit();
  }
}

}  // namespace kvx
