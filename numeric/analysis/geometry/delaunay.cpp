#include "numeric/analysis/geometry/delaunay.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/core/error_codes.h"
#include "engine/core/interruption.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "numeric/analysis/geometry/circumsphere.h"
#include "numeric/analysis/geometry/pair_coordinates.h"

namespace kvx {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// The enclosing simplex reaches this many data extents below the points.
constexpr double kEnclosingReach = 100000.0;
constexpr double kEnclosingMargin = 3.0;
constexpr int32_t kLocalFaceLength = 64;
// The number of simplices, and so the work, grows exponentially with the
// dimension: 30 points take about a second in 7 dimensions and well over a
// minute in 10. Points of more dimensions are refused rather than run for
// minutes.
constexpr int32_t kMaxDelaunayDimensions = 7;

// The working arrays carved from the free data space: the doubles first,
// so that each stays 8-byte aligned, then the int32 arrays.
struct Workspace {
  int32_t d = 0;
  int64_t capacity = 0;    // simplices, and entries of the face list
  double* sphere_work = nullptr;
  double* centres = nullptr;   // capacity x d
  double* radii2 = nullptr;    // capacity
  int32_t* vertices = nullptr; // capacity x (d + 1); -1 first marks a removed simplex
  int32_t* faces = nullptr;    // capacity x d
  int64_t simplices = 0;
  int64_t face_count = 0;

  int32_t* Simplex(int64_t s) const { return vertices + s * (d + 1); }
  int32_t* Face(int64_t f) const { return faces + f * d; }
};

bool CarveWorkspace(uint64_t* free_top, int64_t free_bytes, int32_t d, Workspace* ws) {
  const int64_t w = CircumsphereWorkDoubles(d);
  const int64_t per_simplex = 16 * int64_t{d} + 12;
  const int64_t rest = free_bytes - 8 * w;
  ws->d = d;
  ws->capacity = rest > 0 ? rest / per_simplex : 0;
  auto* base = reinterpret_cast<double*>(free_top);
  ws->sphere_work = base;
  ws->centres = base + w;
  ws->radii2 = ws->centres + ws->capacity * d;
  ws->vertices = reinterpret_cast<int32_t*>(ws->radii2 + ws->capacity);
  ws->faces = ws->vertices + ws->capacity * (d + 1);
  return true;
}

// Toggles the face (the simplex's list without vertex f) in the face list:
// a face met twice is interior to the cavity. False when the list is full.
bool ToggleFace(Workspace* ws, const int32_t* simplex, int32_t f) {
  const int32_t d = ws->d;
  // The key is built in a local buffer, or in high dimensions in the next
  // free slot of the list.
  int32_t face[kLocalFaceLength];
  if (d > kLocalFaceLength && ws->face_count >= ws->capacity) return false;
  int32_t* key = d <= kLocalFaceLength ? face : ws->Face(ws->face_count);
  for (int32_t k = 0, j = 0; k <= d; ++k)
    if (k != f) key[j++] = simplex[k];
  for (int64_t i = 0; i < ws->face_count; ++i) {
    if (std::memcmp(ws->Face(i), key, sizeof(int32_t) * d) != 0) continue;
    std::memmove(ws->Face(i), ws->Face(i + 1), sizeof(int32_t) * d * (ws->face_count - i - 1));
    --ws->face_count;
    return true;
  }
  if (ws->face_count >= ws->capacity) return false;
  if (key != ws->Face(ws->face_count)) std::memcpy(ws->Face(ws->face_count), key, sizeof(int32_t) * d);
  ++ws->face_count;
  return true;
}

// Inserts point i: removes the simplices whose circumsphere holds it and
// joins the cavity's boundary faces to it.
int InsertPoint(const double* points, int32_t i, Workspace* ws) {
  const int32_t d = ws->d;
  const double* p = points + int64_t{i} * d;
  ws->face_count = 0;
  int64_t first_removed = -1;
  for (int64_t s = 0; s < ws->simplices; ++s) {
    const double* c = ws->centres + s * d;
    double dist2 = 0.0;
    for (int32_t k = 0; k < d; ++k) dist2 += (p[k] - c[k]) * (p[k] - c[k]);
    if (dist2 >= ws->radii2[s]) continue;  // a NaN distance counts as inside
    int32_t* simplex = ws->Simplex(s);
    for (int32_t f = 0; f <= d; ++f)
      if (!ToggleFace(ws, simplex, f)) return kErrDataOverflow;
    simplex[0] = -1;
    if (first_removed < 0) first_removed = s;
  }
  if (first_removed >= 0) {
    int64_t kept = first_removed;
    for (int64_t s = first_removed; s < ws->simplices; ++s) {
      if (ws->Simplex(s)[0] < 0) continue;
      if (s != kept) {
        std::memcpy(ws->Simplex(kept), ws->Simplex(s), sizeof(int32_t) * (d + 1));
        std::memcpy(ws->centres + kept * d, ws->centres + s * d, sizeof(double) * d);
        ws->radii2[kept] = ws->radii2[s];
      }
      ++kept;
    }
    ws->simplices = kept;
  }
  for (int64_t f = 0; f < ws->face_count; ++f) {
    if (ws->simplices >= ws->capacity) return kErrDataOverflow;
    const int64_t s = ws->simplices++;
    int32_t* simplex = ws->Simplex(s);
    std::memcpy(simplex, ws->Face(f), sizeof(int32_t) * d);
    simplex[d] = i;
    if (!SimplexCircumsphere(points, d, simplex, ws->centres + s * d, &ws->radii2[s],
                             ws->sphere_work))
      return kErrNoConvergence;
  }
  return kOk;
}

// The enclosing simplex: vertex m + d is the corner (lo, ..., lo), vertex
// m + j lies d (hi - lo) further along axis j.
void AddEnclosingSimplex(double* points, int32_t m, Workspace* ws) {
  const int32_t d = ws->d;
  for (int32_t j = 0; j < d; ++j) {
    double mn = points[j], mx = points[j];
    for (int32_t i = 1; i < m; ++i) {
      const double v = points[int64_t{i} * d + j];
      if (v < mn) mn = v;
      else if (v > mx) mx = v;
    }
    const double lo = mn - kEnclosingReach * (mx - mn);
    const double hi = mx + kEnclosingMargin * (mx - lo);
    for (int32_t r = m; r <= m + d; ++r) points[int64_t{r} * d + j] = lo;
    points[int64_t{m + j} * d + j] = lo + d * (hi - lo);
    ws->centres[j] = (lo + hi) / 2.0;
  }
  int32_t* first = ws->Simplex(0);
  for (int32_t k = 0; k <= d; ++k) first[k] = m + k;
  ws->radii2[0] = kInf;
  ws->simplices = 1;
}

}  // namespace

int DelaunayTriangulate(EngineContext* ctx, bool hull) {
  int32_t m = 0, d = 0;
  double* x = nullptr;
  if (PopMatrix(ctx, &m, &d, &x, nullptr) != kOk) return kErrWrongType46;
  if (d > kMaxDelaunayDimensions && m > 0) {
    RestorePoppedValue(ctx);
    return kErrBadSize;
  }
  // The extended matrix takes the place of X, so its first m rows are X.
  double* points = nullptr;
  const int32_t rows = m > 0 && d > 0 ? m + d + 1 : 0;
  if (const int rc = PushMatrix(ctx, rows, d, &points, nullptr)) {
    RestorePoppedValue(ctx);
    return rc;
  }
  uint8_t* h = nullptr;
  if (hull) {
    const int32_t dims[2] = {m, m > 0 ? 1 : 0};
    if (const int rc = PushLogicalArray(ctx, 2, dims, &h)) return rc;
    if (m > 0) std::memset(h, 0, static_cast<size_t>(m));
  }
  Workspace ws;
  if (rows > 0) {
    int64_t free_bytes = 0;
    uint64_t* free_top = nullptr;
    GetFreeDataSpace(ctx, &free_bytes, &free_top);
    CarveWorkspace(free_top, free_bytes, d, &ws);
    if (ws.capacity < int64_t{m} + d) return kErrDataOverflow;
    AddEnclosingSimplex(points, m, &ws);
    for (int32_t i = 0; i < m; ++i) {
      if (const int rc = InsertPoint(points, i, &ws)) return rc;
      if (PollInterrupt(ctx)) return kErrHalted;
    }
  }
  // Simplices touching the enclosing vertices go; their points are on the hull.
  int64_t k = 0;
  for (int64_t s = 0; s < ws.simplices; ++s) {
    const int32_t* simplex = ws.Simplex(s);
    bool inner = true;
    for (int32_t j = 0; j <= d; ++j) inner = inner && simplex[j] < m;
    if (inner) {
      if (s != k) std::memmove(ws.Simplex(k), simplex, sizeof(int32_t) * (d + 1));
      ++k;
    } else if (h) {
      for (int32_t j = 0; j <= d; ++j)
        if (simplex[j] < m) h[simplex[j]] = 1;
    }
  }
  // T's data overlays only the doubles of the workspace, never the
  // vertex lists it is read from.
  double* t = nullptr;
  if (const int rc = PushMatrix(ctx, static_cast<int32_t>(k), d + 1, &t, nullptr)) return rc;
  for (int64_t s = 0; s < k; ++s)
    for (int32_t j = 0; j <= d; ++j) t[s * (d + 1) + j] = ws.Simplex(s)[j] + 1.0;
  DropValues(ctx, hull ? 2 : 1, 1);
  return kOk;
}

int BuiltinDelaunayn(EngineContext* ctx, int, int nargout, uintptr_t) {
  return DelaunayTriangulate(ctx, nargout >= 2);
}

int BuiltinDelaunay(EngineContext* ctx, int, int nargout, uintptr_t) {
  if (const int rc = PairCoordinates(ctx)) return rc;
  return DelaunayTriangulate(ctx, nargout >= 2);
}

}  // namespace kvx
