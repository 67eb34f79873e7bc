/*
 * Interpolates tabulated data along one dimension or over an n-dimensional grid, and removes jumps
 * of whole turns from angle sequences. Both interpolators first strip the optional method and
 * extrapolation value off the stack, then read the remaining arguments, check that the coordinates
 * are monotonic and use IntervalSearch to find the interval of each query. A negative interval
 * selects the extrapolation value. The result is pushed above the arguments, which are dropped
 * once it is filled, because the loops read through pointers obtained from them.
 */
#include "numeric/analysis/interp/interpolation.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/index_kernels.h"
#include "engine/core/operating_dimension.h"
#include "engine/core/stack_ops.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/value_convert.h"
#include "engine/core/values.h"

namespace kvx {

// Returns the 0-based k for which v lies between nodes k and k + 1, or -1 when v is outside, is
// NaN, or there are fewer than two nodes. A null x stands for the nodes 1 .. n, so v = 2.5 with n
// = 4 gives 1. Real coordinates must be monotonic, in either direction.
int64_t IntervalSearch(const double* x, int64_t n, double v) {
  if (n < 2) return -1;
  if (x == nullptr) {
    if (!(v >= 1) || v > static_cast<double>(n)) return -1;
    // The last node belongs to the last interval, as with coordinates.
    if (v == static_cast<double>(n)) return n - 2;
    const double k = std::floor(v) - 1;
    return k >= static_cast<double>(n - 1) ? -1 : static_cast<int64_t>(k);
  }
  const bool increasing = x[0] <= x[n - 1];
  // Both tests are negated comparisons, so that a NaN query fails them and counts as outside.
  if (increasing ? !(v >= x[0] && v <= x[n - 1]) : !(v <= x[0] && v >= x[n - 1])) return -1;
  int64_t lo = 0, hi = n - 1;
  while (lo < hi) {
    const int64_t mid = (lo + hi) / 2;
    if (increasing ? v >= x[mid] : v <= x[mid]) {
      // Here hi is lo + 1 and the interval is found; without the break lo would stay put forever.
      // As mid stays below n - 1, a query on the last node ends in interval n - 2, so node k + 1
      // exists.
      if (lo == mid) break;
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return lo;
}

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

enum class Method { kLinear, kNearest, kPrevious, kNext, kCubic, kMonotone };

// The first character alone decides, so "linear" and "l" are the same.
int ParseMethod(const char* text, int length, Method* out) {
  if (length == 0) {
    *out = Method::kLinear;
    return kOk;
  }
  switch (text[0]) {
    case 'l': case '1': *out = Method::kLinear; return kOk;
    case 'n': case '0': *out = Method::kNearest; return kOk;
    case '<': *out = Method::kPrevious; return kOk;
    case '>': *out = Method::kNext; return kOk;
    case 'c': case '3': *out = Method::kCubic; return kOk;
    case 'p': *out = Method::kMonotone; return kOk;
    default: return kErrUnknownOpt;
  }
}

// A double array with its dimensions.
struct Array {
  int32_t ndims = 0;
  int32_t dims[kMaxReadDims] = {};
  int64_t count = 0;
  double* re = nullptr;
  double* im = nullptr;

  // An array with at most one element also counts as a vector, whatever its two dimensions are.
  bool IsVector() const {
    return ndims <= 2 && (dims[0] == 1 || (ndims >= 2 && dims[1] == 1) || count <= 1);
  }
};

int ReadArray(EngineContext* ctx, int32_t depth, Array* a) {
  uint32_t dims[kMaxReadDims];
  DimsOut out;
  out.ndims = &a->ndims;
  out.dims = dims;
  out.dims_capacity = kMaxReadDims;
  out.count = &a->count;
  if (int rc = GetRealArray(ctx, depth, out, &a->re, &a->im)) return rc;
  // The buffer holds kMaxReadDims dimensions, so a larger count must be refused before the copy
  // below.
  if (a->ndims > kMaxReadDims) return kErrObjTooLarge;
  for (int32_t k = 0; k < a->ndims; ++k) a->dims[k] = static_cast<int32_t>(dims[k]);
  return kOk;
}

int Unsorted(EngineContext* ctx) {
  return RaiseErrorById(ctx, "KVX:unsorted", -1, "Coordinates are not monotonic", -1);
}

// The trailing method and extrapolation value of both interpolators.
struct Peeled {
  Method method = Method::kLinear;
  double extrap_re = 0, extrap_im = 0;
  int32_t remaining = 0;
};

// An extrapolation value is recognised by the method text just below it, so it cannot be given
// without a method. Popping it brings the method to the top, where the second test finds it. What
// remains are the data arguments, counted in p->remaining, and without an extrapolation value
// queries outside give NaN.
int PeelMethodAndExtrap(EngineContext* ctx, int32_t n, Peeled* p) {
  p->remaining = n;
  p->extrap_re = -std::numeric_limits<double>::quiet_NaN();
  if (n >= 2 && IsChar(ctx, 1)) {
    if (int rc = PopComplexScalar(ctx, &p->extrap_re, &p->extrap_im)) return rc;
    --p->remaining;
  }
  if (p->remaining >= 1 && IsChar(ctx, 0)) {
    char* text = nullptr;
    int length = 0;
    if (int rc = GetText(ctx, 0, &text, &length)) return rc;
    if (int rc = ParseMethod(text, length, &p->method)) return rc;
    PopValue(ctx);
    --p->remaining;
  }
  return kOk;
}

// One column of interp1: n nodes (x or implicit), y with its stride, m
// queries with theirs, the output with its.
struct Column {
  // Null for the implicit nodes 1 .. n, which NodeX supplies.
  const double* x;
  int64_t n;
  const double* y;
  int64_t y_stride;
};

double NodeX(const double* x, int64_t k) { return x != nullptr ? x[k] : static_cast<double>(k + 1); }

// The cubic of interval k through y(k) and y(k+1) with the end and
// slope rules; `monotone` keeps the slopes' signs.
double Cubic(const Column& c, int64_t k, double v, bool monotone) {
  auto y = [&](int64_t i) { return c.y[i * c.y_stride]; };
  const double xk = NodeX(c.x, k);
  const double h = NodeX(c.x, k + 1) - xk;
  const double u = v - xk;
  const double d = (y(k + 1) - y(k)) / h;
  // These are offsets from the chord slope d: the curve leaves node k with slope d + s0 and
  // reaches node k + 1 with slope d - s1. With two nodes both stay 0 and the curve is the straight
  // line.
  double s0 = 0, s1 = 0;
  if (c.n >= 3) {
    const bool first = k == 0, last = k + 2 == c.n;
    double dn = 0, dp = 0;
    if (!last) dn = (y(k + 2) - y(k + 1)) / (NodeX(c.x, k + 2) - NodeX(c.x, k + 1));
    if (!first) dp = (y(k) - y(k - 1)) / (xk - NodeX(c.x, k - 1));
    // Makes the slope at node k + 1 the mean of the chord slopes on both sides, (d + dn) / 2. In
    // monotone mode, chords that differ in sign or include a zero one give s1 = d, a slope of 0;
    // left() does the same for node k.
    auto right = [&]() { return !monotone || d * dn > 0 ? (d - dn) / 2 : d; };
    auto left = [&]() { return !monotone || d * dp > 0 ? (dp - d) / 2 : -d; };
    if (first) {
      s1 = right();
      // Half the other offset makes the second derivative vanish at the outer end. For y = 0, 1, 4
      // at nodes 1, 2, 3 and v = 1.5: d = 1, dn = 3, s1 = -1, s0 = -0.5, and the result is 0.3125.
      s0 = s1 / 2;
    } else if (last) {
      s0 = left();
      s1 = s0 / 2;
    } else {
      s1 = right();
      s0 = left();
    }
  }
  return ((((s0 - s1) / (h * h)) * u + (s1 - 2 * s0) / h) * u + d + s0) * u + y(k);
}

// The value of one part of y at query v in interval k.
double Interpolate(const Column& c, Method m, int64_t k, double v) {
  auto y = [&](int64_t i) { return c.y[i * c.y_stride]; };
  const double xk = NodeX(c.x, k), xk1 = NodeX(c.x, k + 1);
  switch (m) {
    // The strict comparison gives a query midway between two nodes the value of node k.
    case Method::kNearest: return std::fabs(xk1 - v) < std::fabs(v - xk) ? y(k + 1) : y(k);
    case Method::kPrevious: return y(k);
    case Method::kNext: return v < xk1 ? y(k + 1) : y(k);
    case Method::kCubic: return Cubic(c, k, v, false);
    case Method::kMonotone: return Cubic(c, k, v, true);
    case Method::kLinear:
    default: {
      const double t = (v - xk) / (xk1 - xk);
      return t * y(k + 1) + (1 - t) * y(k);
    }
  }
}

}  // namespace

int BuiltinInterp1(EngineContext* ctx, int nargin, int, uintptr_t) {
  Peeled p;
  if (int rc = PeelMethodAndExtrap(ctx, nargin, &p)) return rc;
  const int32_t n = p.remaining;
  if (n < 2 || n > 3) return kErrTooFewArgin;
  if (int rc = ConvertToDoubleOrSingle(ctx, -n, false, nullptr)) return rc;
  const bool haveX = n == 3;
  Array x, y, xi;
  if (haveX) {
    if (int rc = ReadArray(ctx, 2, &x)) return rc;
  }
  if (int rc = ReadArray(ctx, 1, &y)) return rc;
  if (int rc = ReadArray(ctx, 0, &xi)) return rc;
  if (x.im != nullptr || xi.im != nullptr) return kErrWrongType;

  // One vector of all of y's elements, or y column by column.
  const bool vector = y.IsVector() && (!haveX || x.count == y.count);
  int32_t dim = 0;
  uint32_t ydims[kMaxReadDims];
  for (int32_t k = 0; k < y.ndims; ++k) ydims[k] = static_cast<uint32_t>(y.dims[k]);
  DimensionCounts along{1, 1, y.count};
  if (!vector) along = OperatingDimension(y.ndims, ydims, &dim);
  const int64_t nodes = along.length;
  if (haveX && x.count != nodes) return kErrBadDim;
  if (haveX) {
    // Unlike in interpn, decreasing coordinates are refused here. Equal neighbours pass.
    for (int64_t k = 1; k < nodes; ++k) {
      if (x.re[k] < x.re[k - 1]) return Unsorted(ctx);
    }
  }

  // The result's dimensions and whether xi is shared by every column.
  int32_t rdims[kMaxReadDims];
  int32_t rnd = 0;
  bool shared = true;
  if (vector) {
    if (!xi.IsVector()) return kErrBadDim;
    rnd = xi.ndims;
    std::memcpy(rdims, xi.dims, sizeof(int32_t) * static_cast<size_t>(rnd));
  } else if (xi.IsVector()) {
    rnd = y.ndims;
    std::memcpy(rdims, y.dims, sizeof(int32_t) * static_cast<size_t>(rnd));
    // Each column of y yields one value per query: a 10 by 3 y with 5 queries gives a 5 by 3
    // result.
    rdims[0] = static_cast<int32_t>(xi.count);
  } else {
    if (xi.ndims != y.ndims) return kErrBadDim;
    for (int32_t k = 1; k < y.ndims; ++k) {
      if (xi.dims[k] != y.dims[k]) return kErrBadDim;
    }
    // Each column has its own queries: xi must match y in all dimensions but the first.
    shared = false;
    rnd = xi.ndims;
    std::memcpy(rdims, xi.dims, sizeof(int32_t) * static_cast<size_t>(rnd));
  }
  const bool complex = y.im != nullptr || p.extrap_im != 0;
  double *ore = nullptr, *oim = nullptr;
  if (int rc = PushNDArray(ctx, rnd, rdims, &ore, complex ? &oim : nullptr)) return rc;

  const int64_t queries = shared ? xi.count : xi.count / (along.outer * along.stride);
  const double* xs = haveX ? x.re : nullptr;
  for (int64_t o = 0; o < along.outer; ++o) {
    for (int64_t r = 0; r < along.stride; ++r) {
      // Input and output lines differ in length, so each needs its own base. For a 10 by 3 y and 5
      // queries, the third column starts at element 20 of y and at element 10 of the result.
      const int64_t ybase = o * nodes * along.stride + r;
      const int64_t obase = o * queries * along.stride + r;
      const Column re{xs, nodes, y.re + ybase, along.stride};
      const Column im{xs, nodes, y.im != nullptr ? y.im + ybase : nullptr, along.stride};
      for (int64_t q = 0; q < queries; ++q) {
        const double v = shared ? xi.re[q] : xi.re[obase + q * along.stride];
        const int64_t at = obase + q * along.stride;
        const int64_t k = IntervalSearch(xs, nodes, v);
        if (k < 0) {
          ore[at] = p.extrap_re;
          if (oim != nullptr) oim[at] = p.extrap_im;
          continue;
        }
        ore[at] = Interpolate(re, p.method, k, v);
        // A real y still has an imaginary output when the extrapolation value is complex; it is 0
        // for queries inside.
        if (oim != nullptr) oim[at] = im.y != nullptr ? Interpolate(im, p.method, k, v) : 0;
      }
    }
  }
  DropValues(ctx, 1, n);
  return kOk;
}

// Expects n coordinate vectors, V and n query arrays, 2n + 1 values in all. With n = 2 the
// coordinates lie at depths 4 and 3, V at 2 and the queries at 1 and 0. The cubic methods are
// refused, as the loop below handles linear weights and single nodes.
int BuiltinInterpn(EngineContext* ctx, int nargin, int, uintptr_t) {
  Peeled p;
  if (int rc = PeelMethodAndExtrap(ctx, nargin, &p)) return rc;
  if (p.method == Method::kCubic || p.method == Method::kMonotone) return kErrUnknownOpt;
  const int32_t total = p.remaining;
  const int32_t n = total / 2;
  // This check must come before the fixed arrays of kMaxArrayDims entries are filled.
  if (n > kMaxArrayDims) return kErrBadDim;
  if (n < 1 || total != 2 * n + 1) return kErrTooFewArgin;
  if (int rc = ConvertToDoubleOrSingle(ctx, -total, false, nullptr)) return rc;

  Array v;
  if (int rc = ReadArray(ctx, n, &v)) return rc;
  const double* xs[kMaxArrayDims];
  int32_t lengths[kMaxArrayDims];
  for (int32_t d = 0; d < n; ++d) {
    Array x;
    if (int rc = ReadArray(ctx, total - 1 - d, &x)) return rc;
    if (x.im != nullptr) return kErrWrongType;
    xs[d] = x.re;
    lengths[d] = static_cast<int32_t>(x.count);
  }
  if (v.ndims > 2 && v.ndims > n) return kErrBadDim;
  if (n == 1) {
    // In one dimension the element count is enough, so V may be a row or a column.
    if (v.count != lengths[0]) return kErrBadSize;
  } else {
    for (int32_t d = 0; d < n; ++d) {
      // Dimensions that V lacks count as 1.
      if (d < v.ndims ? v.dims[d] != lengths[d] : lengths[d] != 1) return kErrBadSize;
    }
  }
  for (int32_t d = 0; d < n; ++d) {
    const double* x = xs[d];
    const int64_t len = lengths[d];
    bool up = true, down = true;
    for (int64_t k = 1; k < len; ++k) {
      if (x[k] < x[k - 1]) up = false;
      if (x[k] > x[k - 1]) down = false;
    }
    // Each grid may rise or fall, independently of the others; IntervalSearch relies on this
    // order.
    if (!up && !down) return Unsorted(ctx);
  }
  Array q[kMaxArrayDims];
  for (int32_t d = 0; d < n; ++d) {
    if (int rc = ReadArray(ctx, n - 1 - d, &q[d])) return rc;
    if (q[d].im != nullptr) return kErrWrongType;
    // The queries are read in step by one index, so their shapes must agree; the dimension counts
    // are compared first because memcmp uses the count of q[0].
    if (q[d].ndims != q[0].ndims ||
        std::memcmp(q[d].dims, q[0].dims, sizeof(int32_t) * static_cast<size_t>(q[0].ndims)) != 0)
      return kErrBadSize;
  }
  // Element steps of V along each dimension (a single dimension: linear).
  int64_t step[kMaxArrayDims];
  if (n == 1) {
    step[0] = 1;
  } else {
    for (int32_t d = 0; d < n; ++d) {
      int32_t subs[kMaxArrayDims] = {};
      subs[d] = 1;
      // The offset of the subscript that is 1 in dimension d and 0 elsewhere is the distance
      // between neighbours along d. For a 4 by 3 grid the steps are 1 and 4.
      step[d] = ComputeLinearOffset(n, lengths, n, subs);
    }
  }
  const bool complex = v.im != nullptr || p.extrap_im != 0;
  double *ore = nullptr, *oim = nullptr;
  if (int rc = PushNDArray(ctx, q[0].ndims, q[0].dims, &ore, complex ? &oim : nullptr)) return rc;
  for (int64_t i = 0; i < q[0].count; ++i) {
    int64_t k[kMaxArrayDims];
    double value[kMaxArrayDims];
    bool outside = false;
    // The loop stops at the first dimension that is outside, leaving later entries of k and value
    // unset; the branch below skips their use.
    for (int32_t d = 0; d < n && !outside; ++d) {
      value[d] = q[d].re[i];
      k[d] = IntervalSearch(xs[d], lengths[d], value[d]);
      outside = k[d] < 0;
    }
    if (outside) {
      ore[i] = p.extrap_re;
      if (oim != nullptr) oim[i] = p.extrap_im;
      continue;
    }
    double re = 0, im = 0;
    if (p.method == Method::kLinear) {
      // Bit d of corner picks the upper node in dimension d, so the 2^n corners of the cell are
      // each visited once. With n = 2 and fractions 0.25 and 0.5, corner 2 takes the lower node
      // first and the upper node second, with weight 0.75 * 0.5 = 0.375.
      for (uint32_t corner = 0; corner < (1u << n); ++corner) {
        double w = 1;
        int64_t at = 0;
        for (int32_t d = 0; d < n; ++d) {
          const double lo = xs[d][k[d]], hi = xs[d][k[d] + 1];
          const bool upper = (corner >> d) & 1u;
          w *= upper ? (value[d] - lo) / (hi - lo) : (hi - value[d]) / (hi - lo);
          at += (k[d] + (upper ? 1 : 0)) * step[d];
        }
        re += w * v.re[at];
        if (v.im != nullptr) im += w * v.im[at];
      }
    } else {
      int64_t at = 0;
      for (int32_t d = 0; d < n; ++d) {
        const double lo = xs[d][k[d]], hi = xs[d][k[d] + 1];
        // On a falling grid the next node has the smaller coordinate, so the comparison turns
        // round. A query exactly on node k stays there.
        const bool up = xs[d][0] <= xs[d][lengths[d] - 1];
        int64_t node = k[d];
        if (p.method == Method::kNearest && std::fabs(hi - value[d]) < std::fabs(value[d] - lo))
          node = k[d] + 1;
        if (p.method == Method::kNext && (up ? value[d] > lo : value[d] < lo)) node = k[d] + 1;
        at += node * step[d];
      }
      re = v.re[at];
      if (v.im != nullptr) im = v.im[at];
    }
    ore[i] = re;
    if (oim != nullptr) oim[i] = im;
  }
  DropValues(ctx, 1, total);
  return kOk;
}

// Corrects the array in its own storage and leaves it on the stack as the result. The optional
// arguments are therefore read first and dropped before the array is reached at depth 0.
int BuiltinUnwrap(EngineContext* ctx, int nargin, int, uintptr_t) {
  if (nargin < 1) return kErrTooFewArgin;
  int32_t dim = -1;
  if (nargin >= 3) {
    double d = 0;
    if (int rc = GetRealScalar(ctx, 0, &d)) return rc;
    // Written so that NaN is refused too. The argument counts dimensions from 1; the -1 kept
    // without it leaves the choice to OperatingDimension.
    if (!(d - 1 >= 0) || d > 2147483647.0) return kErrBadDim;
    dim = static_cast<int32_t>(d) - 1;
  }
  double tol = kPi;
  if (nargin >= 2) {
    const int32_t at = nargin - 2;
    Array t;
    if (int rc = ReadArray(ctx, at, &t)) return rc;
    if (t.count > 1) return kErrBadSize;
    // An empty tolerance, or one not above pi, leaves pi in force.
    if (t.count == 1 && t.re[0] > kPi) tol = t.re[0];
  }
  DropValues(ctx, 0, nargin - 1);
  Array a;
  if (int rc = ReadArray(ctx, 0, &a)) return rc;
  if (a.im != nullptr) return kErrWrongType;
  uint32_t dims[kMaxReadDims];
  for (int32_t k = 0; k < a.ndims; ++k) dims[k] = static_cast<uint32_t>(a.dims[k]);
  const DimensionCounts c = OperatingDimension(a.ndims, dims, &dim);
  for (int64_t o = 0; o < c.outer; ++o) {
    for (int64_t r = 0; r < c.stride; ++r) {
      double* line = a.re + o * c.length * c.stride + r;
      for (int64_t q = 1; q < c.length; ++q) {
        const double prev = line[(q - 1) * c.stride];
        double& cur = line[q * c.stride];
        // Adds the whole number of turns that brings cur nearest to prev: for prev = 3 and cur =
        // -3, floor(6 / 6.283 + 0.5) = 1 turn gives about 3.283. The line must be walked forwards,
        // since prev is already corrected and so carries earlier turns along.
        if (std::fabs(cur - prev) > tol) cur += kTwoPi * std::floor((prev - cur) / kTwoPi + 0.5);
      }
    }
  }
  return kOk;
}

}  // namespace kvx
