/*
 * Reduces arrays along one dimension: sums, products, means, medians, variances and higher
 * moments, plus running sums and products, any, all, covariance and trace. An entry point reads
 * its array from below the option arguments, pops those options and then works on the array
 * through pointers into the stack. OperatingDimension splits the data into outer blocks of length
 * rows with stride elements each, so element t of line r in block o is at (o * length + t) *
 * stride + r. Results are mostly pushed above the input, which is dropped afterwards; running sums
 * and products overwrite it instead.
 */
#include "engine/corelib/reductions.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "engine/core/arg_signature.h"
#include "engine/core/error_codes.h"
#include "engine/core/operating_dimension.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "engine/kernels/vector_support.h"

namespace kvx {

namespace {


// A double input with its shape.
struct RealInput {
  int32_t ndims = 0;
  uint32_t dims[kMaxReadDims] = {};
  int64_t count = 0;
  // Both pointers lead into the value on the stack, and im is null for real data, which is how the
  // code below tells the two apart.
  double* re = nullptr;
  double* im = nullptr;
};

int ReadReal(EngineContext* ctx, int32_t depth, RealInput* in) {
  const DimsOut out{&in->ndims, in->dims, kMaxReadDims, &in->count};
  return GetRealArray(ctx, depth, out, &in->re, &in->im);
}

// Pops a one-based dimension argument as a zero-based dimension.
int PopDimension(EngineContext* ctx, int32_t* dim) {
  int32_t d = 0;
  if (int e = PopIntScalar(ctx, false, &d)) return e;
  // Only the lower bound is tested here. A dimension beyond the array's rank is accepted, and the
  // callers decide what it means.
  if (d < 1) return kErrBadDim;
  *dim = d - 1;
  return kOk;
}

struct Complex {
  double re;
  double im;
};

Complex Mul(Complex a, Complex b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }

// Division scaled by the larger part of the divisor.
Complex Div(Complex x, Complex y) {
  // Scaling avoids c * c + d * d, which could overflow or vanish. For (1+2i) / (3+4i), r = 0.75
  // and q = 1 / 6.25 = 0.16, giving 0.44 + 0.08i.
  const double a = x.re, b = x.im, c = y.re, d = y.im;
  if (std::fabs(c) > std::fabs(d)) {
    const double r = d / c, q = 1.0 / (d * r + c);
    return {(a + b * r) * q, (b - a * r) * q};
  }
  if (d != 0) {
    const double r = c / d, q = 1.0 / (c * r + d);
    return {(a * r + b) * q, (b * r - a) * q};
  }
  // For a zero divisor, a real dividend gives an infinity, or NaN for 0 / 0, and a complex one
  // gives NaN in both parts. Skewness and kurtosis of a complex line whose deviations are all zero
  // end here with a NaN real part.
  if (b == 0) return {a / 0.0, 0};
  return {std::bit_cast<double>(kQuietNaNBits), std::bit_cast<double>(kQuietNaNBits)};
}

// Principal square root.
Complex Sqrt(Complex z) {
  const double a = z.re, b = z.im;
  const double big = std::fmax(std::fabs(a), std::fabs(b));
  const double small = std::fmin(std::fabs(a), std::fabs(b));
  // The modulus is computed from the ratio of the parts, so squaring a large part cannot overflow.
  const double m = big == 0 ? 0 : big * std::sqrt(1 + (small / big) * (small / big));
  if (m == 0) return {0, 0};
  // The part computed by the root is the one whose sum has no cancellation, and the other follows
  // by division. For 3+4i, m = 5 and the root is 2+i; for -3+4i the imaginary part is found first
  // and the root is 1+2i. Giving im the sign of b keeps the real part from being negative.
  if (a > 0) {
    const double re = std::sqrt((m + a) / 2);
    return {re, b / (2 * re)};
  }
  double im = std::sqrt((m - a) / 2);
  if (b < 0) im = -im;
  return {b / (2 * im), im};
}

// (re, im)^k in polar form.
Complex PolarPower(double re, double im, int k) {
  // Halving the logarithm of the squared modulus takes the place of a square root. A zero
  // deviation has logarithm -inf and gives 0 for positive k, but k = 0 would give NaN, so the
  // callers answer order 0 themselves.
  const double mod = std::exp(k * std::log(re * re + im * im) / 2);
  const double angle = k * std::atan2(im, re);
  return {mod * std::cos(angle), mod * std::sin(angle)};
}

// One line of a reduction: element t at p[t * stride].
struct Line {
  double* re;
  double* im;
  int64_t stride;
  int64_t n;
  // Returns a reference because Median swaps elements through it, which changes the underlying
  // array.
  double& R(int64_t t) const { return re[t * stride]; }
  double I(int64_t t) const { return im[t * stride]; }
};

double LineMean(const Line& l) {
  double s = 0;
  for (int64_t t = 0; t < l.n; ++t) s += l.R(t);
  return s / static_cast<double>(l.n);
}

// Median by selection; the line is reordered.
double Median(const Line& l) {
  const int64_t n = l.n;
  if (n == 1) return l.R(0);
  // The two middle positions, or the single one for odd n, always stay within lo..hi; everything
  // left of lo is no larger and everything right of hi no smaller than what is inside.
  int64_t lo = 0, hi = n - 1;
  for (;;) {
    // Values below the last element are gathered at the front and the pivot is put behind them at
    // i, its final place in sorted order. With 3, 1, 4, 2 the pivot 2 lands at i = 1 and the line
    // becomes 1, 2, 4, 3.
    const double pivot = l.R(hi);
    int64_t i = lo;
    for (int64_t j = lo; j < hi; ++j) {
      if (l.R(j) < pivot) {
        std::swap(l.R(i), l.R(j));
        ++i;
      }
    }
    l.R(hi) = l.R(i);
    l.R(i) = pivot;
    if (2 * i + 1 == n) return pivot;
    // The pivot is the lower of two middle values, and the upper one is the smallest value to its
    // right. In the example above that is 3, so the median is 2.5.
    if (2 * i + 2 == n) {
      double m = l.R(i + 1);
      for (int64_t j = i + 2; j <= hi; ++j) {
        if (l.R(j) < m) m = l.R(j);
      }
      return (pivot + m) / 2;
    }
    // The mirrored case: the pivot is the upper middle value and its partner is the largest value
    // on its left.
    if (2 * i == n) {
      double m = l.R(lo);
      for (int64_t j = lo + 1; j < i; ++j) {
        if (l.R(j) > m) m = l.R(j);
      }
      return (pivot + m) / 2;
    }
    // The pivot itself is left out of the next range, so the range shrinks on every pass and the
    // loop ends, even when all values are equal.
    if (n / 2 >= i) {
      lo = i + 1;
    } else {
      hi = i - 1;
    }
  }
}

// Sign rule of odd moments.
double OddSign(double x, double mean) { return x >= mean ? 1.0 : -1.0; }

double RealLine(int selector, const Line& l, int k, bool by_n) {
  const double n = static_cast<double>(l.n);
  if (selector == 'd') return Median(l);
  const double mean = LineMean(l);
  // Real sum, prod and mean go to AccumulateReal instead. A selector without a case here gets the
  // mean, so 's' and 'p' must not be sent this way.
  switch (selector) {
    case 'v':
    case 't': {
      double s = 0;
      for (int64_t t = 0; t < l.n; ++t) s += (l.R(t) - mean) * (l.R(t) - mean);
      // For 1, 2, 3, 4 the squares sum to 5, giving 5 / 3, or 5 / 4 with by_n. A single finite
      // element without by_n divides 0 by 0 and gives NaN.
      const double v = s / (by_n ? n : n - 1);
      return selector == 't' ? std::sqrt(v) : v;
    }
    case 'M': {
      // The central moments of order 0 and 1 are known exactly, so they are returned without the
      // rounding noise of a sum.
      if (k == 0) return 1;
      if (k == 1) return 0;
      double s = 0;
      for (int64_t t = 0; t < l.n; ++t) {
        // The power is taken of the absolute deviation, so odd orders need their sign put back
        // while even orders do not.
        const double sign = (k % 2 == 1) ? OddSign(l.R(t), mean) : 1.0;
        s += sign * std::pow(std::fabs(l.R(t) - mean), k);
      }
      return s / n;
    }
    case 'e': {
      double m2 = 0, m3 = 0;
      for (int64_t t = 0; t < l.n; ++t) m2 += std::pow(std::fabs(l.R(t) - mean), 2);
      m2 /= n;
      for (int64_t t = 0; t < l.n; ++t)
        m3 += OddSign(l.R(t), mean) * std::pow(std::fabs(l.R(t) - mean), 3);
      // m3 is still a sum, and the last division makes it a mean. For 0, 0, 3 the mean is 1, m2 =
      // 2 and m3 = 6, so the result is 6 / sqrt(8) / 3, about 0.707. A line without spread gives 0
      // / 0, NaN.
      return (m3 / std::sqrt(m2 * m2 * m2)) / n;
    }
    case 'k': {
      double m2 = 0, m4 = 0;
      for (int64_t t = 0; t < l.n; ++t) m2 += std::pow(std::fabs(l.R(t) - mean), 2);
      m2 /= n;
      for (int64_t t = 0; t < l.n; ++t) m4 += std::pow(std::fabs(l.R(t) - mean), 4);
      // For 0, 0, 3 the fourth powers sum to 18 and m2 is 2, giving 18 / 4 / 3 = 1.5. Nothing is
      // subtracted, so normal data comes out near 3.
      return (m4 / (m2 * m2)) / n;
    }
    default: return mean;  // 'm'
  }
}

Complex ComplexLine(int selector, const Line& l, int k, bool by_n) {
  const double n = static_cast<double>(l.n);
  // Only the real parts are reordered, so they no longer match their imaginary parts afterwards;
  // the input must not be used again.
  if (selector == 'd') return {Median(l), 0};  // the median of the real parts
  if (selector == 'p') {
    Complex p{1, 0};
    for (int64_t t = 0; t < l.n; ++t) p = Mul(p, {l.R(t), l.I(t)});
    return p;
  }
  double sr = 0, si = 0;
  for (int64_t t = 0; t < l.n; ++t) {
    sr += l.R(t);
    si += l.I(t);
  }
  if (selector == 's') return {sr, si};
  const Complex mu{sr / n, si / n};
  switch (selector) {
    case 'v':
    case 't': {
      double s = 0;
      for (int64_t t = 0; t < l.n; ++t) {
        const double dr = l.R(t) - mu.re, di = l.I(t) - mu.im;
        // Squared moduli are summed, so complex data has a real variance. PushReductionOf relies
        // on this and reserves no imaginary part for 'v' and 't'.
        s += dr * dr + di * di;
      }
      const double v = s / (by_n ? n : n - 1);
      return {selector == 't' ? std::sqrt(v) : v, 0};
    }
    case 'M': {
      if (k == 0) return {1, 0};
      if (k == 1) return {0, 0};
      Complex s{0, 0};
      for (int64_t t = 0; t < l.n; ++t) {
        // Complex powers carry their own direction, so the sign rule of the real moments is not
        // needed here.
        const Complex p = PolarPower(l.R(t) - mu.re, l.I(t) - mu.im, k);
        s.re += p.re;
        s.im += p.im;
      }
      return {s.re / n, s.im / n};
    }
    case 'e':
    case 'k': {
      const int order = selector == 'e' ? 3 : 4;
      // m2 collects the squares of the complex deviations, not their squared moduli, so it is
      // complex and can be zero even when the data varies, as for deviations 1, -1, i and -i.
      Complex m2{0, 0}, sk{0, 0};
      for (int64_t t = 0; t < l.n; ++t) {
        const double dr = l.R(t) - mu.re, di = l.I(t) - mu.im;
        const Complex p2 = PolarPower(dr, di, 2), pk = PolarPower(dr, di, order);
        m2.re += p2.re;
        m2.im += p2.im;
        sk.re += pk.re;
        sk.im += pk.im;
      }
      m2 = {m2.re / n, m2.im / n};
      Complex d;
      if (order == 3) {
        // The divisor is m2 to the power 3/2, formed as the cube of its principal root; order 4
        // just squares m2.
        const Complex w = Sqrt(m2);
        d = Mul(Mul(w, w), w);
      } else {
        d = Mul(m2, m2);
      }
      const Complex q = Div(sk, d);
      return {q.re / n, q.im / n};
    }
    default: return mu;  // 'm'
  }
}

// sum, prod and mean of real lines, accumulated with the lines innermost so
// that the data is read in storage order.
void AccumulateReal(int selector, const double* x, const DimensionCounts& c, double* out) {
  const double start = selector == 'p' ? 1.0 : 0.0;
  for (int64_t o = 0; o < c.outer; ++o) {
    double* res = out + o * c.stride;
    const double* block = x + o * c.length * c.stride;
    // With stride 1 a block is one contiguous line, which is gathered in a local variable instead
    // of through the output.
    if (c.stride == 1) {
      double acc = start;
      if (selector == 'p') {
        for (int64_t t = 0; t < c.length; ++t) acc *= block[t];
      } else {
        for (int64_t t = 0; t < c.length; ++t) acc += block[t];
      }
      res[0] = acc;
    } else {
      // All results of the block advance together, one row at a time. With length 2, stride 3 and
      // data 1 to 6, a sum goes from 0 0 0 to 1 2 3 and then 5 7 9.
      for (int64_t r = 0; r < c.stride; ++r) res[r] = start;
      for (int64_t t = 0; t < c.length; ++t) {
        const double* row = block + t * c.stride;
        if (selector == 'p') {
          for (int64_t r = 0; r < c.stride; ++r) res[r] *= row[r];
        } else {
          for (int64_t r = 0; r < c.stride; ++r) res[r] += row[r];
        }
      }
    }
    if (selector == 'm') {
      for (int64_t r = 0; r < c.stride; ++r) res[r] /= static_cast<double>(c.length);
    }
  }
}

// Unknown selectors have to be stopped here, because the line functions would answer them with the
// mean.
bool IsReductionSelector(int s) {
  switch (s) {
    case 's': case 'p': case 'm': case 'd': case 'v': case 't': case 'M': case 'e': case 'k':
      return true;
    default:
      return false;
  }
}

// The reduction of x along dim (-1: the first non-singleton one) pushed as
// a new value; x may lie below on the stack or anywhere else, as the push
// leaves it in place.
int PushReductionOf(EngineContext* ctx, int selector, const RealInput& x, int32_t dim, int32_t k,
                    bool by_n) {
  // The result's dimensions go into a fixed array of kMaxArrayDims entries, so a higher rank must
  // be refused before ReducedDims fills it.
  if (x.ndims > kMaxArrayDims) return kErrOutOfRangeArg;
  const DimensionCounts c = OperatingDimension(x.ndims, x.dims, &dim);
  int32_t rdims[kMaxArrayDims];
  ReducedDims(x.ndims, x.dims, dim, rdims);
  // Variance and deviation are real for complex data as well. Every other complex reduction gets
  // an imaginary part, even the median, where it is 0.
  const bool complex_result = x.im != nullptr && selector != 'v' && selector != 't';
  double* re = nullptr;
  double* im = nullptr;
  if (int e = PushNDArray(ctx, x.ndims, rdims, &re, complex_result ? &im : nullptr)) return e;
  if (x.im == nullptr && (selector == 's' || selector == 'p' || selector == 'm')) {
    AccumulateReal(selector, x.re, c, re);
  } else {
    for (int64_t o = 0; o < c.outer; ++o) {
      for (int64_t r = 0; r < c.stride; ++r) {
        const int64_t first = o * c.length * c.stride + r;
        const Line l{x.re + first, x.im ? x.im + first : nullptr, c.stride, c.length};
        const int64_t at = o * c.stride + r;
        if (x.im == nullptr) {
          re[at] = RealLine(selector, l, k, by_n);
        } else {
          const Complex v = ComplexLine(selector, l, k, by_n);
          re[at] = v.re;
          if (im) im[at] = v.im;
        }
      }
    }
  }
  return kOk;
}

}  // namespace

// Reducing 2x3x4 along d = 1 gives 2x1x4, and a d beyond the rank leaves the shape as it is. d
// must not be negative, so callers pass it through OperatingDimension first.
void ReducedDims(int32_t ndims, const uint32_t* dims, int32_t d, int32_t* out) {
  for (int32_t k = 0; k < ndims; ++k) out[k] = static_cast<int32_t>(dims[k]);
  if (d < ndims) out[d] = 1;
}

int BuiltinReduction(EngineContext* ctx, int selector, int n_inputs) {
  if (!IsReductionSelector(selector)) return kErrIllegal;
  RealInput x;
  // x is read while the options still lie above it. Popping them leaves its data in place, so the
  // pointers stay usable.
  if (n_inputs < 1 || ReadReal(ctx, n_inputs - 1, &x) != kOk) return kErrWrongType46;
  const bool three = selector == 'v' || selector == 't' || selector == 'M';
  int32_t dim = -1;
  bool has_dim = false;
  // For var, std and moment the second argument is the weighting flag or the order, so a dimension
  // can only be the third. It is on top and must be popped before the other option.
  if (n_inputs == (three ? 3 : 2)) {
    if (int e = PopDimension(ctx, &dim)) return e;
    has_dim = true;
  }
  int32_t k = 0;
  uint8_t by_n = 0;
  if (n_inputs >= 2 && selector == 'M') {
    if (int e = PopIntScalar(ctx, false, &k)) return e;
    if (k < 0) return kErrOutOfRangeArg;
  } else if (n_inputs >= 2 && (selector == 'v' || selector == 't')) {
    if (int e = PopBool(ctx, &by_n)) return e;
  } else if (selector == 'M' && n_inputs < 2) {
    return kErrIllegal;  // the compiler demands the order
  }
  // An empty input without a dimension gives the neutral element, 0 for a sum and 1 for a product,
  // and NaN for the rest.
  if (x.count == 0) {
    PopValue(ctx);
    if (has_dim) return PushEmpty(ctx);
    if (selector == 's') return PushReal(ctx, 0);
    if (selector == 'p') return PushReal(ctx, 1);
    return PushNaN(ctx);
  }
  // Sum, product and mean over a single element are that element, so x stays on the stack as the
  // result. The other selectors must still be computed, since a variance of one element, for
  // instance, is not the element.
  if ((selector == 's' || selector == 'p' || selector == 'm') && has_dim &&
      (dim >= x.ndims || x.dims[dim] == 1)) {
    return kOk;
  }
  if (int e = PushReductionOf(ctx, selector, x, dim, k, by_n != 0)) return e;
  DropValues(ctx, 1, 1);
  return kOk;
}

// Selector 0 makes running sums and 1 running products. x is overwritten and left on the stack, so
// no result is pushed.
int BuiltinCumulative(EngineContext* ctx, int selector, int n_inputs) {
  if (selector != 0 && selector != 1) return kErrIllegal;
  RealInput x;
  if (n_inputs < 1 || ReadReal(ctx, n_inputs - 1, &x) != kOk) return kErrWrongType46;
  int32_t dim = -1;
  if (n_inputs == 2) {
    if (int e = PopDimension(ctx, &dim)) return e;
    // Along a dimension beyond the rank each line has one element, and its running total is
    // itself.
    if (dim >= x.ndims) return kOk;
  }
  if (x.count == 0) return kOk;
  const DimensionCounts c = OperatingDimension(x.ndims, x.dims, &dim);
  // Real contiguous lines take a short path, each element adding or multiplying the finished one
  // before it: 1, 2, 3, 4 becomes 1, 3, 6, 10 as sums.
  if (c.stride == 1 && x.im == nullptr) {
    for (int64_t o = 0; o < c.outer; ++o) {
      double* p = x.re + o * c.length;
      if (selector == 0) {
        for (int64_t t = 1; t < c.length; ++t) p[t] += p[t - 1];
      } else {
        for (int64_t t = 1; t < c.length; ++t) p[t] *= p[t - 1];
      }
    }
    return kOk;
  }
  for (int64_t o = 0; o < c.outer; ++o) {
    const int64_t base = o * c.length * c.stride;
    for (int64_t t = 1; t < c.length; ++t) {
      // Rows are updated in ascending t, so the previous row already holds its running total. With
      // length 2 and stride 2, 1 2 3 4 becomes 1 2 4 6.
      const int64_t cur = base + t * c.stride, prev = cur - c.stride;
      if (selector == 0) {
        for (int64_t r = 0; r < c.stride; ++r) x.re[cur + r] += x.re[prev + r];
        if (x.im) {
          for (int64_t r = 0; r < c.stride; ++r) x.im[cur + r] += x.im[prev + r];
        }
      } else if (x.im == nullptr) {
        for (int64_t r = 0; r < c.stride; ++r) x.re[cur + r] *= x.re[prev + r];
      } else {
        for (int64_t r = 0; r < c.stride; ++r) {
          // Both parts of the product are computed before either is stored, because each depends
          // on the old real and imaginary parts.
          const Complex p = Mul({x.re[cur + r], x.im[cur + r]}, {x.re[prev + r], x.im[prev + r]});
          x.re[cur + r] = p.re;
          x.im[cur + r] = p.im;
        }
      }
    }
  }
  return kOk;
}

namespace {

// Whether any of x[t0 .. t1-1] decides the block: a zero for all, a
// nonzero (NaN included) for any. The doubles' bits without the sign are
// zero exactly for ±0; the loops run without early exit and vectorise, one
// instantiation per instruction set.
[[gnu::always_inline]] inline bool BlockDecidesBody(const double* x, int64_t n, bool all) {
  // Each start value is neutral for its operation, all ones for the minimum and 0 for the or, so a
  // block without elements decides nothing.
  uint64_t acc = all ? ~uint64_t{0} : 0;
  for (int64_t t = 0; t < n; ++t) {
    uint64_t bits;
    std::memcpy(&bits, x + t, sizeof bits);
    bits <<= 1;
    if (all)
      acc = std::min(acc, bits);
    else
      acc |= bits;
  }
  return all ? acc == 0 : acc != 0;
}
// May run only where the processor has AVX-512F, which RealAnyAll tests before choosing it. The
// body is forced inline so that it is compiled for this target and not as a shared baseline
// function.
__attribute__((target("avx512f"))) bool BlockDecidesAvx512(const double* x, int64_t n,
                                                           bool all) {
  return BlockDecidesBody(x, n, all);
}
__attribute__((target("avx2"))) bool BlockDecidesAvx2(const double* x, int64_t n, bool all) {
  return BlockDecidesBody(x, n, all);
}
bool BlockDecidesSse2(const double* x, int64_t n, bool all) { return BlockDecidesBody(x, n, all); }

// any (all = false) or all of the `stride` runs of `length` real doubles
// that start at x[0 .. stride-1], element t of run r at x[t·stride + r],
// into out[0 .. stride-1]. A NaN counts as nonzero. One run is tested in
// blocks, stopping at the first block that decides; side by side runs are
// tested a row of elements at a time.
void RealAnyAll(const double* x, int64_t length, int64_t stride, bool all, uint8_t* out) {
  constexpr int64_t kBlock = 2048;
  if (stride == 1) {
    bool (*decides)(const double*, int64_t, bool) =
        Vectors().avx512f ? &BlockDecidesAvx512
        : Vectors().avx2  ? &BlockDecidesAvx2
                          : &BlockDecidesSse2;
    // v keeps the value all until a block decides, which also ends the loop: for all, the first
    // block with a zero makes it false.
    bool v = all;
    for (int64_t t0 = 0; t0 < length && v == all; t0 += kBlock)
      if (decides(x + t0, std::min(kBlock, length - t0), all)) v = !all;
    out[0] = v ? 1 : 0;
    return;
  }
  const uint8_t start = all ? 1 : 0;
  // Each result starts at the answer for no elements, then a zero clears it for all or a nonzero
  // sets it for any.
  for (int64_t r = 0; r < stride; ++r) out[r] = start;
  for (int64_t t = 0; t < length; ++t) {
    const double* row = x + t * stride;
    if (all) {
      for (int64_t r = 0; r < stride; ++r) out[r] &= row[r] != 0.0 ? 1 : 0;
    } else {
      for (int64_t r = 0; r < stride; ++r) out[r] |= row[r] != 0.0 ? 1 : 0;
    }
  }
}

// any or all of the real doubles x along dim (-1: the first non-singleton
// one) pushed as a new logical array; x stays where it is.
int PushRealAnyAllOf(EngineContext* ctx, bool all, int32_t ndims, const uint32_t* dims,
                     const double* x, int32_t dim) {
  const DimensionCounts c = OperatingDimension(ndims, dims, &dim);
  int32_t rdims[kMaxReadDims];
  ReducedDims(ndims, dims, dim, rdims);
  uint8_t* res = nullptr;
  if (int e = PushLogicalArray(ctx, ndims, rdims, &res)) return e;
  for (int64_t o = 0; o < c.outer; ++o)
    RealAnyAll(x + o * c.length * c.stride, c.length, c.stride, all, res + o * c.stride);
  return kOk;
}

}  // namespace

namespace {

// The input of any and all: a double array (re, im) or an integer, char or
// logical one (data, size).
struct TruthInput {
  int32_t ndims = 0;
  uint32_t dims[kMaxReadDims];
  int64_t count = 0;
  double* re = nullptr;
  double* im = nullptr;
  uint8_t* data = nullptr;
  int32_t size = 0;
  bool is_unsigned = false;
  bool is_double = false;
};

bool ReadTruthInputAt(const ValueDescriptor& d, uint8_t* data, TruthInput* x) {
  // Containers and other kinds are turned away before their data is interpreted as array elements.
  if (!IsPlainValue(d) && !IsBlockValue(d)) return false;
  const DimsOut out{&x->ndims, x->dims, kMaxReadDims, &x->count};
  x->is_double = GetRealArrayAt(d, data, out, &x->re, &x->im) == kOk;
  return x->is_double ||
         GetIntArrayAt(d, data, out, &x->size, &x->is_unsigned, &x->data) == kOk;
}

// any (all false) or all of x along dim, pushed as a logical array; a
// logical scalar for an empty x.
int PushAnyAllOf(EngineContext* ctx, bool all, const TruthInput& x, int32_t dim) {
  if (x.count == 0) return PushLogical(ctx, all ? 1 : 0);
  if (x.is_double && x.im == nullptr) return PushRealAnyAllOf(ctx, all, x.ndims, x.dims, x.re, dim);
  auto truth = [&](int64_t i) -> bool {
    if (x.is_double) {
      const double a = x.re[i];
      if (a != 0) return true;  // NaN compares unequal too
      return x.im != nullptr && x.im[i] != 0;
    }
    // An integer, char or logical element is true when one of its bytes is nonzero, so neither the
    // sign nor the byte order matters.
    const uint8_t* p = x.data + i * x.size;
    for (int32_t b = 0; b < x.size; ++b) {
      if (p[b] != 0) return true;
    }
    return false;
  };
  int32_t ndim = dim;
  const DimensionCounts c = OperatingDimension(x.ndims, x.dims, &ndim);
  int32_t rdims[kMaxReadDims];
  ReducedDims(x.ndims, x.dims, ndim, rdims);
  uint8_t* res = nullptr;
  if (int e = PushLogicalArray(ctx, x.ndims, rdims, &res)) return e;
  for (int64_t o = 0; o < c.outer; ++o) {
    for (int64_t r = 0; r < c.stride; ++r) {
      bool v = all;
      const int64_t first = o * c.length * c.stride + r;
      // Stops at the first element that differs from the starting value: a false one for all, a
      // true one for any.
      for (int64_t t = 0; t < c.length && v == all; ++t) v = truth(first + t * c.stride);
      res[o * c.stride + r] = v ? 1 : 0;
    }
  }
  return kOk;
}

}  // namespace

int BuiltinAnyAll(EngineContext* ctx, int selector, int n_inputs) {
  if (selector != 0 && selector != 1) return kErrIllegal;
  if (n_inputs < 1) return kErrIllegal;
  const int32_t depth = n_inputs - 1;
  TruthInput x;
  if (!ReadTruthInputAt(ReadDescriptor(ctx, depth), ValueBytes(ctx, depth), &x))
    return kErrWrongType46;
  int32_t dim = -1;
  if (n_inputs == 2) {
    if (int e = PopDimension(ctx, &dim)) return e;
  }
  const bool all = selector == 1;
  // Handled before any dimension is resolved, so an empty input gives a logical scalar even when a
  // dimension was passed.
  if (x.count == 0) {
    PopValue(ctx);
    return PushLogical(ctx, all ? 1 : 0);
  }
  if (int e = PushAnyAllOf(ctx, all, x, dim)) return e;
  DropValues(ctx, 1, 1);
  return kOk;
}

int BuiltinCov(EngineContext* ctx, int n_inputs) {
  if (int e = CheckArgs(ctx, n_inputs, "C[r")) return e;
  double denominator_flag = 0;
  if (n_inputs == 2) {
    if (int e = PopRealScalar(ctx, &denominator_flag)) return e;
  }
  int32_t m = 0, cols = 0;
  double* re = nullptr;
  double* im = nullptr;
  if (int e = GetMatrix(ctx, 0, &m, &cols, &re, &im)) return e;
  // A zero flag divides by m - 1 and any other value by m, where the m rows are observations and
  // the columns variables.
  const double denom = denominator_flag == 0 ? m - 1 : m;
  // A single row has no spread and m - 1 would be 0, so the result is a cols x cols zero matrix
  // instead of NaN.
  if (m < 2) {
    if (int e = PushZeroMatrix(ctx, cols, cols, false)) return e;
    DropValues(ctx, 1, 1);
    return kOk;
  }
  for (int32_t j = 0; j < cols; ++j) {
    // Centres each column in place, real and imaginary parts separately. The input is spoilt by
    // this, which is acceptable because it is dropped at the end.
    for (double* part : {re, im}) {
      if (part == nullptr) continue;
      double s = 0;
      for (int32_t i = 0; i < m; ++i) s += part[int64_t{i} * cols + j];
      const double mean = s / m;
      for (int32_t i = 0; i < m; ++i) part[int64_t{i} * cols + j] -= mean;
    }
  }
  double* c = nullptr;
  if (int e = PushMatrix(ctx, cols, cols, &c, nullptr)) return e;
  for (int32_t i = 0; i < cols; ++i) {
    // The matrix is symmetric, so only the lower triangle is computed and each value is stored
    // twice. Rows (1, 2) and (3, 6) centre to (-1, -2) and (1, 2), giving 2, 4 and 8 over a
    // denominator of 1.
    for (int32_t j = 0; j <= i; ++j) {
      double s = 0;
      for (int32_t r = 0; r < m; ++r) {
        const int64_t a = int64_t{r} * cols;
        s += re[a + i] * re[a + j];
        // Adds the imaginary products to the real ones, which is the real part of one column times
        // the conjugate of the other, so the result stays real.
        if (im) s += im[a + i] * im[a + j];
      }
      c[int64_t{i} * cols + j] = c[int64_t{j} * cols + i] = s / denom;
    }
  }
  DropValues(ctx, 1, 1);
  return kOk;
}

int BuiltinTrace(EngineContext* ctx) {
  int32_t m = 0, n = 0;
  double* re = nullptr;
  double* im = nullptr;
  if (GetMatrix(ctx, 0, &m, &n, &re, &im) != kOk) return kErrWrongType46;
  double sr = 0, si = 0;
  // Stops at the shorter side, so a matrix need not be square: a 2x3 matrix adds the elements at
  // indexes 0 and 4.
  for (int32_t k = 0; k < m && k < n; ++k) {
    sr += re[int64_t{k} * n + k];
    if (im) si += im[int64_t{k} * n + k];
  }
  PopValue(ctx);
  // The sums were finished before the pop, and im is only tested for null here, not read through.
  return im ? PushComplex(ctx, sr, si) : PushReal(ctx, sr);
}

}  // namespace kvx
