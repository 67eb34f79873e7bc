#include "graphics/render/geometry_drawing.h"

#include <cmath>
#include <cstring>

#include "graphics/render/camera_view.h"
#include "graphics/render/depth_drawing.h"
#include "graphics/render/depth_sort.h"
#include "graphics/render/markers.h"
#include "graphics/render/scale_transforms.h"

namespace kvx {

double ClampLimitOf(const ScaleObject* s) {
  return 100 * (std::fabs(s->plotRect[1] - s->plotRect[0]) +
                std::fabs(s->plotRect[3] - s->plotRect[2]));
}

namespace {

bool Finite(double x, double y) { return std::isfinite(x) && std::isfinite(y); }

// The working style: the defaults with the element's style cells over them.
StyleRecord ElementStyle(const ElementView& e) {
  StyleRecord start, style;
  InitStyleRecord(&start);
  if (!e.Style(&start, &style)) style = start;
  return style;
}

bool LogX(const ScaleObject* s) { return IsLogAxis(*s, kAxisX); }
bool LogY(const ScaleObject* s) { return IsLogAxis(*s, DrawingYAxis(*s)); }

// Moves a point that lies far outside onto the square of half-size L (or
// toward the origin), so that no huge coordinate reaches the device.
void Clamp(double L, double* x, double* y) {
  const double ax = std::fabs(*x), ay = std::fabs(*y);
  if (ax <= L && ay > L) {
    *y = std::copysign(L, *y);
  } else if (ax > L && ay <= L) {
    *x = std::copysign(L, *x);
  } else if (ax > L && ay > L) {
    const double k = L / (ax + ay);
    *x *= k;
    *y *= k;
  }
}

// Calls draw(start, count) for each run of consecutive finite points of the
// n pixels, after clamping the run's points in place.
// True when every coordinate of the n pixels lies within the limit L. The
// test runs on the bit patterns of |v| and L (ordered like the values, with
// infinities and NaN above every finite value): L - |v| wraps past 2^63
// exactly when |v| > L, so one OR over all differences decides, in integer
// steps that vectorise.
bool AllWithin(const double* px, const double* py, int32_t n, double L) {
  if (!(L >= 0 && L < HUGE_VAL)) return false;  // no finite limit: check point by point
  constexpr uint64_t kMagnitude = ~(uint64_t{1} << 63);
  uint64_t limit = 0;
  std::memcpy(&limit, &L, sizeof limit);
  limit &= kMagnitude;
  uint64_t over = 0;
  for (int32_t i = 0; i < n; ++i) {
    uint64_t bx, by;
    std::memcpy(&bx, px + i, sizeof bx);
    std::memcpy(&by, py + i, sizeof by);
    over |= (limit - (bx & kMagnitude)) | (limit - (by & kMagnitude));
  }
  return (over >> 63) == 0;
}

// DataToPixel of n points, and whether every pixel lies within L. A linear
// 2-D mapping is done in blocks that are checked while they are in the cache.
bool MapWithinLimit(const RenderState& r, const double* xs, const double* ys, const double* zs,
                    int32_t n, double* px, double* py, double* pz) {
  const ScaleObject* s = r.scale;
  if (r.is3D || zs || LogX(s) || LogY(s)) {
    // A log axis repeats the previous pixel for a value <= 0: one call.
    DataToPixel(s, xs, ys, zs, n, px, py, zs ? pz : nullptr);
    return AllWithin(px, py, n, r.clampLimit);
  }
  constexpr int32_t kBlock = 1024;
  bool within = true;
  for (int32_t i = 0; i < n; i += kBlock) {
    const int32_t m = n - i < kBlock ? n - i : kBlock;
    DataToPixel(s, xs + i, ys + i, nullptr, m, px + i, py + i, nullptr);
    within &= AllWithin(px + i, py + i, m, r.clampLimit);
  }
  return within;
}

// With all_inside (every point within L) the whole line is one run.
template <typename Draw>
void ForEachFiniteRun(const RenderState& r, double* px, double* py, int32_t n, bool all_inside,
                      Draw draw) {
  const double L = r.clampLimit;
  if (all_inside) {
    if (n > 0) draw(0, n);
    return;
  }
  int32_t k = 0;
  while (k < n) {
    while (k < n && !Finite(px[k], py[k])) ++k;
    const int32_t start = k;
    for (; k < n; ++k) {
      // Points within the limit (the usual case) are finite and stay as they are.
      if (std::fabs(px[k]) <= L && std::fabs(py[k]) <= L) continue;
      if (!Finite(px[k], py[k])) break;
      Clamp(L, &px[k], &py[k]);
    }
    if (k > start) draw(start, k - start);
  }
}

bool Finite3(double x, double y, double z) { return Finite(x, y) && std::isfinite(z); }

// Kinds 1, 2, 4, 15 in a 3-D subplot: runs of finite points go to the depth
// sort; with Stems one solid segment per point from its foot on z = 0 (1 on
// a logarithmic z axis).
void AddPolylineElement3D(const RenderState& r, const ElementView& e, const StyleRecord& style,
                          const double* xs, const double* ys, const double* zs, int32_t n,
                          double* px, double* py, double* pz) {
  const ScaleObject* s = r.scale;
  if (!zs) {
    // A flat curve in a 3-D subplot lies in the plane z = 0.
    for (int32_t k = 0; k < n; ++k) pz[k] = 0;
    zs = pz;
  }
  DataToPixel(s, xs, ys, zs, n, px, py, pz);
  const StyleRecord* solid = &style;
  StyleRecord stem = style;
  stem.lineStyle = kLineSolid;
  const bool stems = (style.flags & StyleFlags::Stems) != 0;
  const double foot_z = IsLogAxis(*s, kAxisZ) ? 1 : 0;
  int32_t k = 0;
  while (k < n) {
    while (k < n && !Finite3(px[k], py[k], pz[k])) ++k;
    const int32_t start = k;
    while (k < n && Finite3(px[k], py[k], pz[k])) ++k;
    if (k == start) continue;
    if (stems) {
      for (int32_t i = start; i < k; ++i) {
        double fx, fy, fz;
        DataToPixel(s, xs + i, ys + i, &foot_z, 1, &fx, &fy, &fz);
        if (!Finite3(fx, fy, fz)) continue;
        const double sx[2] = {fx, px[i]}, sy[2] = {fy, py[i]}, sz[2] = {fz, pz[i]};
        AddPolyline3D(e.cells, sx, sy, sz, 2, &stem, r.materialCells, r.depth);
      }
    }
    AddPolyline3D(e.cells, px + start, py + start, pz + start, k - start, solid, r.materialCells,
                  r.depth);
  }
}

}  // namespace

void DrawPolylineElement(const RenderState& r, const ElementView& e) {
  const int32_t dims = e.kind == kPolyline3Element ? 3 : 2;
  int32_t n = 0;
  if (!e.Count(12, dims, &n)) return;
  // The pixels of all points at once when the scratch holds them; else the
  // line goes in pieces that share their end points, so that a long line
  // draws whatever room the arena has left.
  const int64_t room = r.capacity / 3;
  if (room < n && room < 2) {
    r.shortOfRoom = true;
    return;
  }
  const int32_t piece = room < n ? static_cast<int32_t>(room) : n;
  StyleRecord style = ElementStyle(e);
  const double* xs = e.Cells(13, n);
  const double* ys = e.Cells(13 + int64_t{n}, n);
  const double* zs = dims == 3 ? e.Cells(13 + 2 * int64_t{n}, n) : nullptr;
  double* px = r.scratch;
  if (r.is3D) {
    // The depth sort takes the whole curve at once.
    if (room < n) {
      r.shortOfRoom = true;
      return;
    }
    if (r.cb->polyline)
      AddPolylineElement3D(r, e, style, xs, ys, zs, n, px, px + n, px + 2 * int64_t{n});
    return;
  }
  double* py = r.scratch + piece;
  double* pz = r.scratch + 2 * int64_t{piece};
  const ScaleObject* s = r.scale;
  bool have_origin = false;
  double ox = 0, oy = 0;
  bool shared_drawn = false;  // the previous piece drew its last point
  for (int32_t first = 0;; first += piece - 1) {
    const int32_t m = n - first < piece ? n - first : piece;
    const bool last = first + m >= n;
    bool end_drawn = false;
    const bool inside = MapWithinLimit(r, xs + first, ys + first, zs ? zs + first : nullptr, m,
                                       px, py, pz);
    if (r.cb->polyline) {
      ForEachFiniteRun(r, px, py, m, inside, [&](int32_t start, int32_t count) {
        // The point two pieces share is drawn once on its own: a lone last
        // point waits for the next piece, which skips it when it was drawn.
        if (first > 0 && start == 0 && count == 1 && shared_drawn) return;
        if (!last && start + count == m) {
          if (count == 1) return;
          end_drawn = true;
        }
        if (style.flags & StyleFlags::Stems) {
          if (!have_origin) {
            const double dx = LogX(s) ? 1 : 0, dy = LogY(s) ? 1 : 0;
            DataToPixel(s, &dx, &dy, nullptr, 1, &ox, &oy, nullptr);
            have_origin = true;
          }
          StyleRecord stem = style;
          stem.marker = 0;
          for (int32_t k = start; k < start + count; ++k) {
            const double x[2] = {s->polarAxes ? ox : px[k], px[k]};
            const double y[2] = {oy, py[k]};
            r.cb->polyline(x, y, 2, &stem, r.device);
          }
          style.lineStyle = kLineNone;  // only the markers remain of the curve
        }
        DrawMarker(px + start, py + start, count, &style, r.cb, r.device);
      });
    }
    if (last) break;
    shared_drawn = end_drawn;
  }
  if (!(style.flags & (StyleFlags::ArrowStart | StyleFlags::ArrowEnd)) || n < 2) return;
  // The arrow heads from the pixels of the two points at each end (a line
  // drawn in pieces maps them again).
  double ax[4], ay[4], az[4];
  const int32_t ends[4] = {0, 1, n - 1, n - 2};
  for (int k = 0; k < 4; ++k) {
    if (piece == n) {
      ax[k] = px[ends[k]];
      ay[k] = py[ends[k]];
      continue;
    }
    const double* z = zs ? zs + ends[k] : nullptr;
    DataToPixel(s, xs + ends[k], ys + ends[k], z, 1, ax + k, ay + k, z ? az + k : nullptr);
  }
  if ((style.flags & StyleFlags::ArrowStart) && Finite(ax[0], ay[0]) && Finite(ax[1], ay[1]))
    DrawArrowHead(ax[0], ay[0], ax[1], ay[1], &style, r.cb, r.device);
  if ((style.flags & StyleFlags::ArrowEnd) && Finite(ax[2], ay[2]) && Finite(ax[3], ay[3]))
    DrawArrowHead(ax[2], ay[2], ax[3], ay[3], &style, r.cb, r.device);
}

void DrawInfiniteLine(const RenderState& r, const ElementView& e) {
  double a, b, c;
  if (!e.Number(8, &a) || !e.Number(9, &b) || !e.Number(10, &c) || !r.cb->polyline) return;
  const StyleRecord style = ElementStyle(e);
  const ScaleObject* s = r.scale;
  double x[4], y[4];
  const bool steep = std::fabs(b) <= std::fabs(a);
  if (steep) {
    GetVisibleYRange(s, &y[0], &y[1]);
    x[0] = (c - b * y[0]) / a;
    x[1] = (c - b * y[1]) / a;
  } else {
    GetVisibleXRange(s, &x[0], &x[1]);
    y[0] = (c - a * x[0]) / b;
    y[1] = (c - a * x[1]) / b;
  }
  if (LogX(s) && !(x[0] > 0 && x[1] > 0)) return;
  if (LogY(s) && !(y[0] > 0 && y[1] > 0)) return;
  DataToPixel(s, x, y, nullptr, 2, x, y, nullptr);
  if (!Finite(x[0], y[0]) || !Finite(x[1], y[1])) return;
  for (int k = 0; k < 2; ++k) Clamp(r.clampLimit, &x[k], &y[k]);
  int32_t count = 2;
  if (style.flags & StyleFlags::Fill) {
    if (steep) {
      const double X = a > 0 ? s->plotRect[0] : s->plotRect[1];
      x[2] = X, y[2] = y[1], x[3] = X, y[3] = y[0];
    } else {
      const double Y = b > 0 ? s->plotRect[3] : s->plotRect[2];
      x[2] = x[1], y[2] = Y, x[3] = x[0], y[3] = Y;
    }
    count = 4;
  }
  r.cb->polyline(x, y, count, &style, r.device);
}

void DrawCircleElement(const RenderState& r, const ElementView& e) {
  const ScaleObject* s = r.scale;
  if (LogX(s) || LogY(s) || !r.cb->ellipse) return;
  const int32_t columns = e.kind == kEllipseElement ? 4 : 3;
  int32_t n = 0;
  if (!e.Count(8, columns, &n) || int64_t{4} * n > r.capacity) return;
  const StyleRecord style = ElementStyle(e);
  const double* cx = e.Cells(9, n);
  const double* cy = e.Cells(9 + int64_t{n}, n);
  const double* rx = e.Cells(9 + 2 * int64_t{n}, n);
  const double* ry = columns == 4 ? e.Cells(9 + 3 * int64_t{n}, n) : rx;
  double* p = r.scratch;
  DataToPixel(s, cx, cy, nullptr, n, p, p + n, nullptr);
  DataLengthToPixel(s, rx, ry, nullptr, n, p + 2 * int64_t{n}, p + 3 * int64_t{n});
  for (int32_t k = 0; k < n; ++k) {
    const double x = p[k], y = p[n + k];
    const double ax = std::fabs(p[2 * int64_t{n} + k]), ay = std::fabs(p[3 * int64_t{n} + k]);
    if (!Finite(x, y) || !Finite(ax, ay)) continue;
    r.cb->ellipse(x, y, ax, ay, &style, r.device);
  }
}

void DrawBarElement(const RenderState& r, const ElementView& e) {
  double flags_cell = 0, width = 0;
  if (!e.Number(8, &flags_cell) || !e.Number(9, &width)) return;
  int32_t flags = 0;
  if (!CellToInt32(flags_cell, &flags)) return;
  const bool horizontal = (flags & 1) != 0, based = (flags & 2) != 0;
  int32_t n = 0;
  if (!e.Count(10, based ? 3 : 2, &n)) return;
  const StyleRecord style = ElementStyle(e);
  const double* pos = e.Cells(11, n);
  const double* val = e.Cells(11 + int64_t{n}, n);
  const double* base = based ? e.Cells(11 + 2 * int64_t{n}, n) : nullptr;
  const ScaleObject* s = r.scale;
  const double h = width / 2;
  const double px0 = s->plotRect[0], px1 = s->plotRect[1];
  const double py_lo = std::fmin(s->plotRect[2], s->plotRect[3]);
  const double py_hi = std::fmax(s->plotRect[2], s->plotRect[3]);
  for (int32_t i = 0; i < n; ++i) {
    const double a0 = pos[i] - h, a1 = a0 + 2 * h;
    const double b0 = base ? base[i] : 0, b1 = val[i];
    double u[5] = {a0, a1, a1, a0, a0}, v[5] = {b0, b0, b1, b1, b0};
    double* x = horizontal ? v : u;
    double* y = horizontal ? u : v;
    DataToPixel(s, x, y, nullptr, 5, x, y, nullptr);
    if (std::isnan(x[0]) || std::isnan(y[0]) || std::isnan(x[2]) || std::isnan(y[2]) ||
        !r.cb->polyline)
      continue;
    for (int k = 0; k < 5; ++k) {
      const double lo = std::fmin(px0, px1), hi = std::fmax(px0, px1);
      if (x[k] < lo) x[k] = 2 * lo - hi;
      else if (x[k] > hi) x[k] = 2 * hi - lo;
      if (y[k] < py_lo) y[k] = 2 * py_lo - py_hi;
      else if (y[k] > py_hi) y[k] = 2 * py_hi - py_lo;
    }
    DrawMarker(x, y, 5, &style, r.cb, r.device);
  }
}

void DrawPolylineSet(const RenderState& r, const ElementView& e) {
  const StyleRecord style = ElementStyle(e);
  int64_t at = 8;
  double m = 0;
  // A negative count ends the set; so does the element's end.
  while (e.Number(at, &m) && m >= 0) {
    int32_t count = 0;
    if (!e.Count(at, 2, &count) || int64_t{2} * count > r.capacity) return;
    double* px = r.scratch;
    double* py = r.scratch + count;
    DataToPixel(r.scale, e.Cells(at + 1, count), e.Cells(at + 1 + count, count), nullptr, count,
                px, py, nullptr);
    if (r.cb->polyline)
      ForEachFiniteRun(r, px, py, count, false, [&](int32_t start, int32_t k) {
        r.cb->polyline(px + start, py + start, k, &style, r.device);
      });
    at += 1 + 2 * int64_t{count};
  }
}

bool PlanePairEndPoints(const ScaleObject* s, const double* p1, const double* p2, double* x,
                        double* y, double* z) {
  const double a1 = p1[0], b1 = p1[1], c1 = p1[2], d1 = p1[3];
  const double a2 = p2[0], b2 = p2[1], c2 = p2[2], d2 = p2[3];
  const double d[3] = {b1 * c2 - c1 * b2, c1 * a2 - a1 * c2, a1 * b2 - b1 * a2};
  const double ax = std::fabs(d[0]), ay = std::fabs(d[1]), az = std::fabs(d[2]);
  int main = kAxisZ;
  if (ax > ay && ax > az) main = kAxisX;
  else if (ay >= ax && ay > az) main = kAxisY;
  if (!(std::fabs(d[main]) > 0)) return false;
  // The line spans the data box, which gives an axis without data a range.
  double lo[3], hi[3];
  GetBoxLimits3D(s, lo, hi);
  const double v = lo[main];
  double p[3];
  p[main] = v;
  // Cramer's rule for the two other coordinates; the determinant is d[main].
  if (main == kAxisX) {
    const double r1 = d1 - a1 * v, r2 = d2 - a2 * v;
    p[1] = (r1 * c2 - c1 * r2) / d[0];
    p[2] = (b1 * r2 - r1 * b2) / d[0];
  } else if (main == kAxisY) {
    const double r1 = d1 - b1 * v, r2 = d2 - b2 * v;
    p[0] = (c1 * r2 - r1 * c2) / d[1];
    p[2] = (r1 * a2 - a1 * r2) / d[1];
  } else {
    const double r1 = d1 - c1 * v, r2 = d2 - c2 * v;
    p[0] = (r1 * b2 - b1 * r2) / d[2];
    p[1] = (a1 * r2 - r1 * a2) / d[2];
  }
  const double t = (hi[main] - v) / d[main];
  for (int k = 0; k < 3; ++k) {
    double* out = k == 0 ? x : k == 1 ? y : z;
    out[0] = p[k];
    out[1] = p[k] + t * d[k];
  }
  x[1] = main == kAxisX ? hi[kAxisX] : x[1];
  y[1] = main == kAxisY ? hi[kAxisY] : y[1];
  z[1] = main == kAxisZ ? hi[kAxisZ] : z[1];
  return true;
}

void DrawPlanePairLine(const RenderState& r, const ElementView& e) {
  const double* planes = e.Cells(8, 8);
  if (!planes || !r.cb->polyline) return;
  const StyleRecord style = ElementStyle(e);
  double x[2], y[2], z[2];
  if (!PlanePairEndPoints(r.scale, planes, planes + 4, x, y, z)) return;
  if (r.is3D) {
    DataToPixel(r.scale, x, y, z, 2, x, y, z);
    if (Finite3(x[0], y[0], z[0]) && Finite3(x[1], y[1], z[1]))
      AddPolyline3D(e.cells, x, y, z, 2, &style, r.materialCells, r.depth);
    return;
  }
  DataToPixel(r.scale, x, y, z, 2, x, y, nullptr);
  if (!Finite(x[0], y[0]) || !Finite(x[1], y[1])) return;
  for (int k = 0; k < 2; ++k) Clamp(r.clampLimit, &x[k], &y[k]);
  r.cb->polyline(x, y, 2, &style, r.device);
}

namespace {

// Turn angle at position i of the work list (indices into px, py).
double TurnAngle(const double* px, const double* py, const double* list, int32_t count,
                 int32_t i) {
  const int32_t a = static_cast<int32_t>(list[(i + count - 1) % count]);
  const int32_t b = static_cast<int32_t>(list[i]);
  const int32_t c = static_cast<int32_t>(list[(i + 1) % count]);
  const double ix = px[b] - px[a], iy = py[b] - py[a];
  const double ox = px[c] - px[b], oy = py[c] - py[b];
  return std::atan2(ix * oy - iy * ox, ix * ox + iy * oy);
}

}  // namespace

bool TriangulateFace(const double* px, const double* py, int32_t n, const double* indices,
                     int32_t m, int32_t face, bool ear_clip, double* work, int32_t work_cells,
                     FaceTriangleSink sink, void* arg) {
  if (m < 3) return true;
  for (int32_t k = 0; k < m; ++k) {
    const double v = indices[k];
    if (!(v >= 0 && v < n)) return false;
  }
  auto at = [&](int32_t k) { return static_cast<int32_t>(indices[k]); };
  if (!ear_clip || m < 4) {
    for (int32_t j = 0; j + 2 < m; ++j) {
      uint8_t mask = kTriangleEdge12;
      if (m == 3) mask = kTriangleEdge01 | kTriangleEdge12 | kTriangleEdge20;
      else if (j == 0) mask = kTriangleEdge01 | kTriangleEdge12;
      else if (j == m - 3) mask = kTriangleEdge12 | kTriangleEdge20;
      sink(arg, face, at(0), at(j + 1), at(j + 2), mask);
    }
    return true;
  }
  if (int64_t{3} * m > work_cells) return false;
  double* list = work;          // vertex indices still in the face
  double* edge = work + m;      // edge[i]: list[i] -> list[i+1] is a face edge
  double* angle = work + 2 * int64_t{m};
  int32_t count = m;
  double sum = 0;
  for (int32_t k = 0; k < m; ++k) {
    list[k] = indices[k];
    edge[k] = 1;
  }
  for (int32_t k = 0; k < m; ++k) {
    angle[k] = TurnAngle(px, py, list, count, k);
    sum += angle[k];
  }
  while (count > 3) {
    int32_t best = -1;
    double best_value = 0;
    for (int32_t k = 0; k < count; ++k) {
      const double value = sum * angle[k];
      if (value > 0 && (best < 0 || value > best_value)) {
        best = k;
        best_value = value;
      }
    }
    if (best < 0) break;
    const int32_t prev = (best + count - 1) % count;
    const int32_t next = (best + 1) % count;
    const uint8_t mask = static_cast<uint8_t>((edge[prev] != 0 ? kTriangleEdge01 : 0) |
                                              (edge[best] != 0 ? kTriangleEdge12 : 0));
    sink(arg, face, static_cast<int32_t>(list[prev]), static_cast<int32_t>(list[best]),
         static_cast<int32_t>(list[next]), mask);
    edge[prev] = 0;  // the new diagonal prev -> next
    for (int32_t k = best; k + 1 < count; ++k) {
      list[k] = list[k + 1];
      edge[k] = edge[k + 1];
      angle[k] = angle[k + 1];
    }
    --count;
    const int32_t p = best == 0 ? count - 1 : best - 1;
    const int32_t q = best == count ? 0 : best;
    angle[p] = TurnAngle(px, py, list, count, p);
    angle[q] = TurnAngle(px, py, list, count, q);
  }
  const uint8_t mask = static_cast<uint8_t>(
      (edge[0] != 0 ? kTriangleEdge01 : 0) | (edge[1] != 0 ? kTriangleEdge12 : 0) |
      (count == 3 && edge[2] != 0 ? kTriangleEdge20 : 0));
  sink(arg, face, static_cast<int32_t>(list[0]), static_cast<int32_t>(list[1]),
       static_cast<int32_t>(list[2]), mask);
  return true;
}

void TriangulatePolygonSet(const RenderState& r, const ElementView& e, FaceTriangleSink sink,
                           void* arg) {
  double flags_cell = 0;
  int32_t flags = 0, m = 0, n = 0;
  if (!e.Number(12, &flags_cell) || !CellToInt32(flags_cell, &flags) || !e.Int(13, &m) ||
      !e.Count(14, 3, &n) || m < 0)
    return;
  if (int64_t{3} * n > r.capacity) {
    r.shortOfRoom = true;
    return;
  }
  int64_t colour_cells = 0;
  const int64_t per_vertex = (flags & 0x80) ? 1 : n;
  if (flags & 0x20) colour_cells += per_vertex;
  if (flags & 0x40) colour_cells += 3 * per_vertex;
  if (flags & 0x10) colour_cells += 2;
  const int64_t face_count_cell = 15 + 3 * int64_t{n} + colour_cells;
  int32_t faces = 0;
  if (!e.Int(face_count_cell, &faces) || faces < 0) return;
  const int64_t table = face_count_cell + 1;
  if (!e.Cells(table, FaceTableCells(int64_t{faces} * m))) return;
  double* px = r.scratch;
  double* py = r.scratch + n;
  double* pz = r.scratch + 2 * int64_t{n};
  const double* vx = e.Cells(15, n);
  const double* vy = e.Cells(15 + int64_t{n}, n);
  const double* vz = e.Cells(15 + 2 * int64_t{n}, n);
  DataToPixel(r.scale, vx, vy, vz, n, px, py, pz);
  const bool ear_clip = (flags & 0x04) != 0;
  for (int32_t f = 0; f < faces; ++f) {
    const bool ears = ear_clip && m >= 4;
    const int64_t need = 3 * int64_t{n} + (ears ? 6 * int64_t{m} : m);
    if (ears ? need >= r.capacity : need > r.capacity) {
      r.shortOfRoom = true;
      return;
    }
    double* indices = pz + n;
    bool finite = true;
    for (int32_t k = 0; k < m; ++k) {
      int32_t v = 0;
      if (!e.FaceEntry(table, int64_t{f} * m + k, &v)) return;
      indices[k] = v;
      if (v >= 0 && v < n) finite = finite && Finite3(vx[v], vy[v], vz[v]);
    }
    // A face with a NaN or infinite vertex is left out whole, a hole in the
    // surface: its other triangles would take their colour from that vertex.
    if (!finite) continue;
    if (!TriangulateFace(px, py, n, indices, m, f, ears, indices + m,
                         static_cast<int32_t>(r.capacity - (3 * int64_t{n} + m)), sink, arg))
      continue;  // a face with an index out of range is skipped
  }
}

}  // namespace kvx

namespace kvx {

namespace {

// The element's triangles into the depth sort, with the pixel vertices the
// triangulation mapped.
struct DepthFacetSink {
  const double* owner;
  const double* aux;
  const double* px;
  const double* py;
  const double* pz;
  bool keepFront, keepBack;
  DepthSortList* list;
};

void AddFacetTriangle(void* arg, int32_t face, int32_t a, int32_t b, int32_t c, uint8_t edges) {
  const DepthFacetSink& k = *static_cast<const DepthFacetSink*>(arg);
  const int32_t v[3] = {a, b, c};
  DepthVertex p[3];
  for (int i = 0; i < 3; ++i) {
    if (!Finite3(k.px[v[i]], k.py[v[i]], k.pz[v[i]])) return;
    p[i] = {ToDepthCoord(k.px[v[i]]), ToDepthCoord(k.py[v[i]]), ToDepthCoord(k.pz[v[i]])};
  }
  (void)AddDepthTriangle(k.list, k.owner, k.aux, face, p[0], p[1], p[2],
                         {k.keepFront, k.keepBack, edges});
}

}  // namespace

void AddPolygonSet3D(const RenderState& r, const ElementView& e) {
  double flags_cell = 0;
  int32_t flags = 0;
  if (!r.is3D || !r.cb->polyline || !e.Number(12, &flags_cell) || !CellToInt32(flags_cell, &flags))
    return;
  int32_t n = 0;
  if (!e.Count(14, 3, &n)) return;
  DepthFacetSink sink{e.cells,          r.materialCells,      r.scratch, r.scratch + n,
                      r.scratch + 2 * int64_t{n}, (flags & 0x01) != 0, (flags & 0x02) != 0,
                      r.depth};
  TriangulatePolygonSet(r, e, AddFacetTriangle, &sink);
}

}  // namespace kvx
