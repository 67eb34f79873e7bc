#include "numeric/analysis/geometry/voronoi.h"

#include <cmath>
#include <limits>

#include "engine/core/arg_signature.h"
#include "engine/core/containers.h"
#include "engine/core/error_codes.h"
#include "engine/core/interruption.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/value_convert.h"
#include "numeric/analysis/geometry/circumsphere.h"
#include "numeric/analysis/geometry/delaunay.h"
#include "numeric/analysis/geometry/pair_coordinates.h"
#include "engine/kernels/shell_sort.h"

namespace kvx {

namespace {

constexpr double kVoronoiInf = std::numeric_limits<double>::infinity();
constexpr double kTwoPi = 6.283185307179586;
constexpr double kVoronoiPi = 3.141592653589793;
// The angle that sorts the vertex at infinity behind every real angle.
constexpr double kInfinityAngle = 10.0;

int64_t WordsFor(int64_t int32_count) { return (int32_count + 1) / 2; }

// The cells: for each point the V rows of its simplices, after a 1 for a
// hull point, as m rows packed into a list on top.
int PushCells(EngineContext* ctx, int32_t m, int32_t k, int32_t d, const int32_t* t,
              const uint8_t* hull) {
  const int64_t entries = int64_t{k} * (d + 1);
  uint64_t* words = nullptr;
  if (const int rc = ReserveScratch(ctx, static_cast<int32_t>(WordsFor(3 * int64_t{m} + entries)),
                                    &words))
    return rc;
  auto* count = reinterpret_cast<int32_t*>(words);
  int32_t* start = count + m;
  int32_t* fill = start + m;
  int32_t* members = fill + m;
  for (int32_t v = 0; v < m; ++v) count[v] = 0;
  for (int64_t e = 0; e < entries; ++e) ++count[t[e] - 1];
  int32_t sum = 0;
  for (int32_t v = 0; v < m; ++v) {
    start[v] = fill[v] = sum;
    sum += count[v];
  }
  for (int32_t r = 0; r < k; ++r)
    for (int32_t j = 0; j <= d; ++j) {
      const int32_t v = t[int64_t{r} * (d + 1) + j] - 1;
      members[fill[v]++] = r;
    }
  for (int32_t v = 0; v < m; ++v) {
    const int32_t extra = hull[v] ? 1 : 0;
    double* row = nullptr;
    const int32_t n = count[v] + extra;
    if (const int rc = PushMatrix(ctx, n > 0 ? 1 : 0, n, &row, nullptr)) return rc;
    if (extra) row[0] = 1.0;
    for (int32_t i = 0; i < count[v]; ++i) row[extra + i] = members[start[v] + i] + 2.0;
    if (PollInterrupt(ctx)) return kErrHalted;
  }
  return PackList(ctx, m, false, nullptr, 0);
}

// voronoin on the point matrix on top, which stays below the results
// (V on top, C below it when cells are asked for).
int VoronoiOfTop(EngineContext* ctx, bool cells) {
  if (!IsPlainMatrix(ctx, 0)) return kErrWrongType46;
  if (const int rc = CopyValues(ctx, 0, 1)) return rc;
  if (const int rc = DelaunayTriangulate(ctx, true)) return rc;  // X, H, T
  int32_t m = 0, d = 0, k = 0, tcols = 0;
  double* points = nullptr;
  if (const int rc = GetMatrix(ctx, 2, &m, &d, &points, nullptr)) return rc;
  if (const int rc = GetMatrix(ctx, 0, &k, &tcols, nullptr, nullptr)) return rc;
  if (tcols != d + 1) return kErrIncompSize;
  if (const int rc = ConvertToIntClass(ctx, 0, 4, false, false)) return rc;
  uint8_t* tdata = nullptr;
  int32_t size = 0;
  bool is_unsigned = false;
  if (const int rc = GetIntArray(ctx, 0, DimsOut{}, &size, &is_unsigned, &tdata)) return rc;
  const auto* t = reinterpret_cast<const int32_t*>(tdata);
  uint8_t* hull = nullptr;
  if (const int rc = GetIntArray(ctx, 1, DimsOut{}, &size, &is_unsigned, &hull)) return rc;
  // T and H stay in place below V, so their views stay valid.
  double* v = nullptr;
  if (const int rc = PushMatrix(ctx, k + 1, d, &v, nullptr)) return rc;
  uint64_t* work = nullptr;
  const int64_t w = CircumsphereWorkDoubles(d);
  for (int32_t j = 0; j < d; ++j) v[j] = kVoronoiInf;
  if (k > 0) {
    if (const int rc = ReserveScratch(ctx, static_cast<int32_t>(w + WordsFor(d + 1)), &work))
      return rc;
    // The vertex numbers (1-based in T) go 0-based into the scratch's tail.
    auto* vertices = reinterpret_cast<int32_t*>(work + w);
    for (int32_t r = 0; r < k; ++r) {
      for (int32_t j = 0; j <= d; ++j) vertices[j] = t[int64_t{r} * (d + 1) + j] - 1;
      if (!SimplexCircumsphere(points, d, vertices, v + int64_t{r + 1} * d, nullptr,
                               reinterpret_cast<double*>(work)))
        return kErrNoConvergence;
    }
  }
  if (!cells) return kOk;
  if (const int rc = PushCells(ctx, m, k, d, t, hull)) return rc;
  RotateValues(ctx, 2, 1);
  return kOk;
}

// Orders each cell of the list C (depth 1) by the angle of its vertices in
// V (top) around its point (x_v, y_v).
int OrderCells(EngineContext* ctx, const double* x, const double* y) {
  const double* v = nullptr;
  double* vv = nullptr;
  if (const int rc = GetMatrix(ctx, 0, nullptr, nullptr, &vv, nullptr)) return rc;
  v = vv;
  int32_t count = 0;
  ElementHeader* first = nullptr;
  if (const int rc = GetListElements(ctx, 1, &count, &first)) return rc;
  int64_t free_bytes = 0;
  uint64_t* free_top = nullptr;
  GetFreeDataSpace(ctx, &free_bytes, &free_top);
  auto* angle = reinterpret_cast<double*>(free_top);
  auto* p = reinterpret_cast<uint64_t*>(first);
  for (int32_t c = 0, cell = 0; c < count; ++c, p = NextElement(p)) {
    const ElementHeader h = ReadHeader(p);
    if (!IsRealPlainValue(h)) continue;  // not a plain row (a dims element)
    const int32_t pt = cell++;
    auto* numbers = reinterpret_cast<double*>(p + kElementHeaderWords);
    const int64_t n = h.size;
    if (n * 8 > free_bytes) return kErrDataOverflow;
    for (int64_t i = 0; i < n; ++i) {
      const int64_t j = static_cast<int64_t>(numbers[i]);
      if (j == 1) {
        angle[i] = kInfinityAngle;
        continue;
      }
      const double a = std::atan2(v[(j - 1) * 2 + 1] - y[pt], v[(j - 1) * 2] - x[pt]);
      angle[i] = a < 0.0 ? a + kTwoPi : a;
    }
    ShellSortDoublePairs(angle, numbers, n, 1, false);
    // The vertex at infinity goes into the first gap of at least pi.
    if (n >= 2 && numbers[n - 1] == 1.0) {
      for (int64_t i = 1; i < n; ++i) {
        if (angle[i] - angle[i - 1] < kVoronoiPi) continue;
        for (int64_t j = n - 1; j > i; --j) numbers[j] = numbers[j - 1];
        numbers[i] = 1.0;
        break;
      }
    }
  }
  return kOk;
}

}  // namespace

int BuiltinVoronoin(EngineContext* ctx, int, int nargout, uintptr_t) {
  if (const int rc = CheckArgs(ctx, 1, nullptr)) return rc;
  const bool cells = nargout >= 2;
  if (const int rc = VoronoiOfTop(ctx, cells)) return rc;
  // X, (copy removed) H, T below the results.
  DropValues(ctx, cells ? 2 : 1, 3);
  return kOk;
}

int BuiltinVoronoi(EngineContext* ctx, int, int nargout, uintptr_t) {
  const bool cells = nargout >= 2;
  if (const int rc = CopyValues(ctx, 0, 2)) return rc;
  if (const int rc = PairCoordinates(ctx)) return rc;
  if (const int rc = VoronoiOfTop(ctx, cells)) return rc;
  const int results = cells ? 2 : 1;
  DropValues(ctx, results, 3);  // the point matrix, H and T
  if (cells) {
    double *x = nullptr, *y = nullptr, *im = nullptr;
    if (GetRealArray(ctx, results + 1, DimsOut{}, &x, &im) != kOk ||
        GetRealArray(ctx, results, DimsOut{}, &y, &im) != kOk)
      return kErrWrongType46;
    if (const int rc = OrderCells(ctx, x, y)) return rc;
  }
  DropValues(ctx, results, 2);
  return kOk;
}

}  // namespace kvx
