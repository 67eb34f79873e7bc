/*
 * Finds the simplex that holds each query point and interpolates scattered values from the weights
 * of its vertices. Arguments are viewed in place on the engine's value stack, results are pushed
 * above them, and the arguments are dropped from beneath last. LocatePoints does the search for a
 * given triangulation and for the one griddatan builds. The planar entry turns separate coordinate
 * arrays into point matrices, calls one of the other two entries, then restores the shape of the
 * queries.
 */
#include "numeric/analysis/geometry/simplex_search.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/core/arg_signature.h"
#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "numeric/analysis/geometry/delaunay.h"
#include "numeric/analysis/geometry/pair_coordinates.h"
#include "engine/kernels/lu_kernels.h"

namespace kvx {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Bounds the point dimension, and so the vertex buffer of LocatePoints, as well as the number of
// dimensions of xi and yi that BuiltinPlanarSearch can hold.
constexpr int32_t kMaxDims = 64;

// A borrowed view of a matrix on the stack: it owns nothing, so the value must stay there until
// the last read through x.
struct PointSet {
  const double* x = nullptr;  // row-major, d columns
  int32_t rows = 0;
  int32_t cols = 0;
};

int ReadPoints(EngineContext* ctx, int32_t depth, PointSet* p) {
  double* re = nullptr;
  return GetMatrix(ctx, depth, &p->rows, &p->cols, &re, nullptr) == kOk
             ? (p->x = re, kOk)
             : kErrWrongType46;
}

// Locates the q query points Y among the k simplices T of the points X and
// pushes the result: with coords, the q x (d + 1) barycentric coordinates
// (NaN rows outside) and then the int32 q x 1 simplex numbers (0 outside);
// otherwise one q x 1 double column (NaN outside). 29 for a T entry
// outside 1..m.
int LocatePoints(EngineContext* ctx, const PointSet& X, const PointSet& T, const PointSet& Y,
                 bool coords) {
  const int32_t m = X.rows, d = X.cols, k = T.rows, q = Y.rows;
  const int32_t n = d + 1;
  double* lambda_out = nullptr;
  int32_t* found_int = nullptr;
  double* found = nullptr;
  if (coords) {
    if (const int rc = PushMatrix(ctx, q, n, &lambda_out, nullptr)) return rc;
    for (int64_t i = 0; i < int64_t{q} * n; ++i) lambda_out[i] = kNaN;
    const int32_t dims[2] = {q, q > 0 ? 1 : 0};
    uint8_t* data = nullptr;
    if (const int rc = PushIntArray(ctx, 2, dims, 4, false, &data)) return rc;
    found_int = reinterpret_cast<int32_t*>(data);
    for (int32_t i = 0; i < q; ++i) found_int[i] = 0;
  } else {
    if (const int rc = PushMatrix(ctx, q, 1, &found, nullptr)) return rc;
    for (int32_t i = 0; i < q; ++i) found[i] = kNaN;
  }
  if (k == 0 || q == 0) return kOk;
  uint64_t* words = nullptr;
  // 2 n^2 words for M and B, then n for lambda and n for perm, whose int32 entries need about half
  // of that. With d = 2 and n = 3: 6 * 3 + 2 + 4 = 24 words.
  const int64_t scratch = int64_t{2 * d + 2} * n + 2 + 2 * int64_t{d};
  if (const int rc = ReserveScratch(ctx, static_cast<int32_t>(scratch), &words)) return rc;
  auto* M = reinterpret_cast<double*>(words);
  double* B = M + int64_t{n} * n;
  double* lambda = B + int64_t{n} * n;
  auto* perm = reinterpret_cast<int32_t*>(lambda + n);
  int32_t vertex[kMaxDims + 1];
  for (int32_t s = 0; s < k; ++s) {
    for (int32_t j = 0; j < n; ++j) {
      const double e = std::trunc(T.x[int64_t{s} * n + j]);
      // The negated test refuses NaN too. Truncation comes first: 2.7 names point 2, while 0.5
      // becomes 0 and fails.
      if (!(e >= 1.0 && e <= m)) return kErrIndexOutOfRange;
      vertex[j] = static_cast<int32_t>(e) - 1;
    }
    // Column j of M: vertex j's coordinates, then 1; B = M^-1.
    for (int32_t j = 0; j < n; ++j) {
      for (int32_t r = 0; r < d; ++r) M[int64_t{r} * n + j] = X.x[int64_t{vertex[j]} * d + r];
      M[int64_t{d} * n + j] = 1.0;
    }
    for (int64_t i = 0; i < int64_t{n} * n; ++i) B[i] = 0.0;
    for (int32_t i = 0; i < n; ++i) B[int64_t{i} * n + i] = 1.0;
    // The solve leaves the inverse in B, so the identity is written anew for each simplex; one
    // inverse then serves all queries.
    SolveRealLeftDivision(M, B, n, n, perm, false);
    for (int32_t p = 0; p < q; ++p) {
      // The first simplex that holds a point keeps it, so a point on a shared face gets the lowest
      // matching row number of T.
      if (coords ? found_int[p] != 0 : !std::isnan(found[p])) continue;
      const double* y = Y.x + int64_t{p} * d;
      bool inside = true;
      for (int32_t j = 0; j < n; ++j) {
        // Row j of B times (y, 1) is the weight of vertex j. In one dimension with vertices 0 and
        // 2, B has the rows (-0.5, 1) and (0.5, 0), and y = 0.5 gives the weights 0.75 and 0.25.
        double l = B[int64_t{j} * n + d];
        for (int32_t r = 0; r < d; ++r) l += B[int64_t{j} * n + r] * y[r];
        lambda[j] = l;
        // Points exactly on a face count as inside; a NaN weight fails the comparisons and counts
        // as outside.
        inside = inside && l >= 0.0 && l <= 1.0;
      }
      if (!inside) continue;
      if (coords) {
        found_int[p] = s + 1;
        std::memcpy(lambda_out + int64_t{p} * n, lambda, sizeof(double) * n);
      } else {
        found[p] = s + 1.0;
      }
    }
  }
  return kOk;
}

// The interpolation method: linear for an empty text or one starting with
// "l" or "1", nearest vertex for "n" or "0"; 108 otherwise.
int ReadMethod(EngineContext* ctx, bool* nearest) {
  int64_t count = 0;
  DimsOut out;
  out.count = &count;
  int32_t size = 0;
  bool is_unsigned = false;
  uint8_t* data = nullptr;
  if (!IsChar(ctx, 0) || GetIntArray(ctx, 0, out, &size, &is_unsigned, &data) != kOk)
    return kErrWrongType46;
  char16_t c = 0;
  if (count > 0) std::memcpy(&c, data, sizeof c);
  if (count == 0 || c == u'l' || c == u'1') *nearest = false;
  else if (c == u'n' || c == u'0') *nearest = true;
  else return kErrUnknownOpt;
  // Popped only once accepted, which brings X, z and Xi to depths 2, 1 and 0, where
  // BuiltinGriddatan reads them.
  PopValue(ctx);
  return kOk;
}

}  // namespace

int BuiltinTsearchn(EngineContext* ctx, int, int, uintptr_t) {
  if (const int rc = CheckArgs(ctx, 3, "RRR")) return rc;
  PointSet X, T, Y;
  if (ReadPoints(ctx, 2, &X) != kOk || ReadPoints(ctx, 1, &T) != kOk ||
      ReadPoints(ctx, 0, &Y) != kOk)
    return kErrWrongType46;
  if (T.cols != X.cols + 1 || Y.cols != X.cols) return kErrIncompSize;
  if (X.cols > kMaxDims) return kErrObjTooLarge;
  if (const int rc = LocatePoints(ctx, X, T, Y, false)) return rc;
  DropValues(ctx, 1, 3);
  return kOk;
}

int BuiltinGriddatan(EngineContext* ctx, int nargin, int, uintptr_t) {
  if (const int rc = CheckArgs(ctx, nargin, "RRR[S")) return rc;
  bool nearest = false;
  if (nargin == 4)
    if (const int rc = ReadMethod(ctx, &nearest)) return rc;
  PointSet X, z, Xi;
  if (ReadPoints(ctx, 2, &X) != kOk || ReadPoints(ctx, 1, &z) != kOk ||
      ReadPoints(ctx, 0, &Xi) != kOk)
    return kErrWrongType46;
  if (z.rows != X.rows || z.cols != 1) return kErrBadSize;
  if (Xi.cols != X.cols) return kErrIncompSize;
  if (X.cols > kMaxDims) return kErrObjTooLarge;
  // X, z, Xi, then T of a copy of X.
  if (const int rc = CopyValues(ctx, 2, 1)) return rc;
  // The triangulation replaces its operand by T, so it is given the copy; LocatePoints still needs
  // X itself for the vertex coordinates.
  if (const int rc = DelaunayTriangulate(ctx, false)) return rc;
  PointSet T;
  if (const int rc = ReadPoints(ctx, 0, &T)) return rc;
  if (const int rc = LocatePoints(ctx, X, T, Xi, true)) return rc;
  const int32_t n = X.cols + 1, q = Xi.rows;
  double* lambda = nullptr;
  if (const int rc = GetMatrix(ctx, 1, nullptr, nullptr, &lambda, nullptr)) return rc;
  uint8_t* data = nullptr;
  int32_t size = 0;
  bool is_unsigned = false;
  if (const int rc = GetIntArray(ctx, 0, DimsOut{}, &size, &is_unsigned, &data)) return rc;
  const auto* idx = reinterpret_cast<const int32_t*>(data);
  double* zi = nullptr;
  if (const int rc = PushMatrix(ctx, q, 1, &zi, nullptr)) return rc;
  for (int32_t p = 0; p < q; ++p) {
    zi[p] = kNaN;
    if (idx[p] <= 0) continue;
    const double* row = T.x + int64_t{idx[p] - 1} * n;
    const double* l = lambda + int64_t{p} * n;
    // Weights 0.2, 0.5, 0.3 on values 10, 20, 30 give 20 here, the value at the largest weight
    // (the first one on a tie), and 2 + 10 + 9 = 21 in the linear branch.
    if (nearest) {
      int32_t best = 0;
      double top = 0.0;
      for (int32_t j = 0; j < n; ++j)
        if (l[j] > top) top = l[j], best = j;
      zi[p] = z.x[static_cast<int64_t>(row[best]) - 1];
    } else {
      double s = 0.0;
      for (int32_t j = 0; j < n; ++j) s += l[j] * z.x[static_cast<int64_t>(row[j]) - 1];
      zi[p] = s;
    }
  }
  DropValues(ctx, 1, 6);  // X, z, Xi, T, coordinates, indices
  return kOk;
}

int BuiltinPlanarSearch(EngineContext* ctx, int nargin, int, uintptr_t selector) {
  if (const int rc = CheckArgs(ctx, nargin, "RRRRR[S")) return rc;
  const bool has_method = nargin == 6;
  // Lifts the lower five values over the method, so that xi and yi sit at depths 1 and 0 whether
  // or not a method was given.
  if (has_method) RotateValues(ctx, 6, 5);  // the method below x
  int32_t nd_xi = 0, nd_yi = 0;
  uint32_t dims_xi[kMaxDims], dims_yi[kMaxDims];
  DimsOut oxi, oyi;
  oxi.ndims = &nd_xi, oxi.dims = dims_xi, oxi.dims_capacity = kMaxDims;
  oyi.ndims = &nd_yi, oyi.dims = dims_yi, oyi.dims_capacity = kMaxDims;
  if (GetDims(ctx, 1, oxi) != kOk || GetDims(ctx, 0, oyi) != kOk) return kErrWrongType46;
  if (nd_xi != nd_yi || nd_xi > kMaxDims) return kErrIncompSize;
  // PairCoordinates compares only element counts, so 2 x 3 against 3 x 2 has to be refused here.
  for (int32_t i = 0; i < nd_xi; ++i)
    if (dims_xi[i] != dims_yi[i]) return kErrIncompSize;
  if (const int rc = PairCoordinates(ctx)) return rc;  // x, y, A, Q
  RotateValues(ctx, 4, 2);                             // A, Q, x, y
  if (const int rc = PairCoordinates(ctx)) return rc;  // A, Q, P
  RotateValues(ctx, 3, 2);                             // P, A, Q
  if (has_method) RotateValues(ctx, 4, 1);             // P, A, Q, method
  const int rc = selector == kSelectTsearch ? BuiltinTsearchn(ctx, 3, 1, 0)
                                            : BuiltinGriddatan(ctx, has_method ? 4 : 3, 1, 0);
  if (rc != kOk) return rc;
  // The search returns a q x 1 column, kept as it is when the second dimension of xi is 1 or less.
  // Otherwise, say for 2 x 3, the six results are copied in stored order, the order in which
  // PairCoordinates read the queries.
  if (nd_xi < 2 || dims_xi[1] <= 1) return kOk;
  int32_t dims[kMaxDims];
  for (int32_t i = 0; i < nd_xi; ++i) dims[i] = static_cast<int32_t>(dims_xi[i]);
  double* src = nullptr;
  int32_t q = 0;
  if (const int grc = GetMatrix(ctx, 0, &q, nullptr, &src, nullptr)) return grc;
  double* out = nullptr;
  if (const int prc = PushNDArray(ctx, nd_xi, dims, &out, nullptr)) return prc;
  std::memcpy(out, src, sizeof(double) * static_cast<size_t>(q));
  DropValues(ctx, 1, 1);
  return kOk;
}

}  // namespace kvx
