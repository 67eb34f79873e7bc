/*
 * Implements integer and root built-ins together with their scalar kernels for factoring, the
 * dilogarithm and accurate exp and log near 0. Most built-ins read operands through the
 * element-wise helpers and overwrite one of them, whereas hypot, factor and isprime push a new
 * result and then drop the inputs beneath it. Factoring and primality share PrimeFactors, which
 * can store the factors or merely count them.
 */
#include "numeric/analysis/special/integer_functions.h"

#include <cmath>
#include <limits>

#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/value_convert.h"
#include "numeric/analysis/special/elementwise_args.h"
#include "numeric/analysis/special/special_kernels.h"

namespace kvx {

namespace {

constexpr double kIntegerInf = std::numeric_limits<double>::infinity();
constexpr double kIntegerNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPiSquaredOverSix = 1.6449340668482264;
// Binomial coefficients up to this n are formed by exact products.
constexpr double kNchoosekProductLimit = 33.0;
// Integers below 2^63 take part in gcd and lcm exactly.
constexpr double kGcdLimit = 9223372036854775808.0;
// Terms of the dilogarithm series in u = 1 - x <= 1/2: u^k / k^2 < 2^-62.
constexpr int kDilogTerms = 56;

// Infinity passes this test and NaN fails it.
bool IsInteger(double v) { return std::floor(v) == v; }

// Euclid's algorithm: (12, 18) becomes (18, 12), (12, 6), (6, 0) and returns 6. A zero argument
// returns the other one, so (0, 0) gives 0.
uint64_t Gcd(uint64_t x, uint64_t y) {
  while (y != 0) {
    const uint64_t r = x % y;
    x = y;
    y = r;
  }
  return x;
}

}  // namespace

int PrimeFactors(uint32_t n, uint32_t* out) {
  int count = 0;
  if (n <= 1) return 0;
  uint32_t d = 2;
  // The square is formed in 64 bits because for n near 2^32 the divisor can reach 65537, whose
  // square would wrap in 32 bits.
  while (uint64_t{d} * d <= n) {
    while (n % d == 0 && count < kMaxPrimeFactors) {
      if (out) out[count] = d;
      ++count;
      n /= d;
    }
    if (count >= kMaxPrimeFactors) return count;
    // After 2 and 3 the steps alternate between 2 and 4, giving 5, 7, 11, 13, 17, and so skip the
    // multiples of 2 and 3.
    if (d == 2) d = 3;
    else if (d == 3) d = 5;
    else d += (d + 2) % 3 == 0 ? 4 : 2;
  }
  // What remains has no divisor up to its square root, so it is prime: 12 gives 2, 2 and leaves 3.
  if (n > 1 && count < kMaxPrimeFactors) {
    if (out) out[count] = n;
    ++count;
  }
  return count;
}

// Inversion maps x > 1 to 1/x, and reflection maps x < 1/2 to 1 - x, which leaves the series
// argument u at most 1/2. Both can apply: x = 4 becomes 0.25 and is then reflected, with u = 0.25.
// s collects the closed-form terms and sign tracks how the series enters.
double DilogKernel(double x) {
  double s = 0.0, sign = 1.0;
  double u = 1.0 - x;  // the series runs in u = 1 - x, formed without cancellation
  if (x > 1.0) {
    const double l = std::log(x);
    s = -l * l / 2.0;
    sign = -1.0;
    u = (x - 1.0) / x;
    x = 1.0 / x;
  }
  if (x < 0.5) {
    // Uses x and sign as they were before the reflection, so it must come before the updates
    // below.
    s = s + sign * (kPiSquaredOverSix - std::log(x) * std::log1p(-x));
    sign = -sign;
    u = x;
    x = 1.0 - x;
  }
  if (std::isnan(x)) return kIntegerNaN;
  double t = 0.0;
  // Horner evaluation from the highest term down, so the smallest terms are added first.
  for (int k = kDilogTerms; k >= 1; --k) t = u * (1.0 / (double(k) * k) + t);
  return -s - sign * t;
}

// log(u) recovers the exponent that the rounded u really stands for, so the rounding error of u
// largely cancels in the quotient. The early returns avoid log(0) and, for tiny x such as 1e-20, 0
// / 0.
double ExpMinusOne(double x) {
  const double u = std::exp(x);
  if (u - 1.0 == -1.0) return -1.0;
  if (u == 1.0) return x;
  return (u - 1.0) * x / std::log(u);
}

// Same idea as ExpMinusOne: dividing by u - 1 rather than x compensates for the rounding of 1 + x.
double LogOnePlus(double x) {
  const double u = 1.0 + x;
  if (u == 1.0) return x;
  return std::log(u) * x / (u - 1.0);
}

int BuiltinHypot(EngineContext* ctx, int, int, uintptr_t) {
  ElementwiseOperands ops;
  if (const int rc = ReadElementwiseOperands(ctx, 2, &ops)) return rc;
  // Components in order: re(a), re(b), then im(a) and im(b) when complex.
  const double* comp[4];
  bool varies[4];
  int nc = 0;
  for (int j = 0; j < 2; ++j) comp[nc] = ops.re[j], varies[nc++] = ops.non_scalar[j];
  for (int j = 0; j < 2; ++j)
    if (ops.im[j]) comp[nc] = ops.im[j], varies[nc++] = ops.non_scalar[j];
  double* out = nullptr;
  if (const int rc = PushNDArray(ctx, ops.ndims, ops.dims, &out, nullptr)) return rc;
  for (int64_t i = 0; i < ops.count; ++i) {
    double c[4];
    for (int k = 0; k < nc; ++k) c[k] = std::fabs(comp[k][varies[k] ? i : 0]);
    // Scaling by the largest component keeps the squares from overflowing: 3e200 and 4e200 give
    // 0.5625 + 1, whose root 1.25 times 4e200 is 5e200. Infinity and all zeros are handled apart
    // because the division would yield NaN.
    double m = c[0];
    bool all_zero = c[0] == 0.0;
    for (int k = 1; k < nc; ++k) {
      if (c[k] > m) m = c[k];
      all_zero = all_zero && c[k] == 0.0;
    }
    if (m == kIntegerInf) out[i] = kIntegerInf;
    else if (all_zero) out[i] = 0.0;
    else {
      double sum = 0.0;
      for (int k = 0; k < nc; ++k) sum += (c[k] / m) * (c[k] / m);
      out[i] = m * std::sqrt(sum);
    }
  }
  DropValues(ctx, 1, 2);
  return kOk;
}

int BuiltinNthroot(EngineContext* ctx, int, int, uintptr_t) {
  return MapBinaryInPlace(ctx, [](double x, double n) {
    const double r = 1.0 / n;
    // pow returns NaN for a negative base with a fractional exponent, so odd roots take the root
    // of -x and negate it: x = -8, n = 3 gives about -2.
    if (x < 0.0 && std::trunc(n) == n && std::fmod(n, 2.0) != 0.0) return -std::pow(-x, r);
    return std::pow(x, r);
  });
}

int BuiltinNchoosek(EngineContext* ctx, int, int, uintptr_t) {
  ElementwiseOperands ops;
  if (const int rc = ReadElementwiseOperands(ctx, 2, &ops)) return rc;
  double* out = ops.Result();
  for (int64_t i = 0; i < ops.count; ++i) {
    const double n = ops.At(0, i), k = ops.At(1, i);
    if (!(n >= 0.0 && k >= 0.0 && IsInteger(n) && IsInteger(k) && k <= n)) return kErrBadArg;
    if (n <= kNchoosekProductLimit) {
      const int ni = static_cast<int>(n);
      double r = 1.0;
      // Intermediate values can be fractional, hence the final rounding: n = 6, k = 4 runs through
      // 0.75, 1, 2.5 and 15.
      for (int j = static_cast<int>(k); j >= 1; --j) r = r * (ni + 1 - j) / j;
      out[i] = std::floor(r + 0.5);
    } else {
      out[i] = std::floor(std::exp(LogGamma(n + 1.0) - LogGamma(k + 1.0) - LogGamma(n - k + 1.0)) +
                          0.5);
    }
  }
  return KeepResultOperand(ctx, ops);
}

int BuiltinFactor(EngineContext* ctx, int, int, uintptr_t) {
  int32_t bits = 0;
  int64_t elements = 0;
  DimsOut dims;
  dims.count = &elements;
  if (IsPlainMatrix(ctx, 0) && GetDims(ctx, 0, dims) == kOk && elements != 1)
    return kErrNonScalarArg;
  if (const int rc = GetIntScalar(ctx, 0, true, &bits))
    return rc == kErrWrongType ? kErrWrongType46 : rc;
  const uint32_t n = static_cast<uint32_t>(bits);
  if (n == 0) return kErrBadArg;
  uint32_t factors[kMaxPrimeFactors];
  const int count = PrimeFactors(n, factors);
  double* out = nullptr;
  // n = 1 has no factors and yields a 0-by-0 matrix; 12 yields the row 2, 2, 3.
  if (const int rc = PushMatrix(ctx, count == 0 ? 0 : 1, count, &out, nullptr)) return rc;
  for (int i = 0; i < count; ++i) out[i] = factors[i];
  DropValues(ctx, 1, 1);
  return kOk;
}

int BuiltinIsprime(EngineContext* ctx, int, int, uintptr_t) {
  if (const int rc = ConvertToIntClass(ctx, 0, 4, true, true))
    return rc == kErrWrongType ? kErrWrongType46 : rc;
  uint32_t udims[kMaxReadDims];
  int32_t ndims = 0;
  int64_t count = 0;
  DimsOut dout;
  dout.ndims = &ndims;
  dout.dims = udims;
  dout.dims_capacity = kMaxReadDims;
  dout.count = &count;
  int32_t size = 0;
  bool is_unsigned = false;
  uint8_t* data = nullptr;
  if (const int rc = GetIntArray(ctx, 0, dout, &size, &is_unsigned, &data)) return rc;
  if (ndims > kMaxReadDims) return kErrObjTooLarge;
  int32_t dims[kMaxReadDims];
  for (int32_t d = 0; d < ndims; ++d) dims[d] = static_cast<int32_t>(udims[d]);
  uint8_t* flags = nullptr;
  if (const int rc = PushLogicalArray(ctx, ndims, dims, &flags)) return rc;
  const auto* values = reinterpret_cast<const uint32_t*>(data);
  // Factors count with multiplicity, so 4 gives two and 0 and 1 give none; only a prime gives
  // exactly one.
  for (int64_t i = 0; i < count; ++i) flags[i] = PrimeFactors(values[i], nullptr) == 1 ? 1 : 0;
  DropValues(ctx, 1, 1);
  return kOk;
}

int BuiltinGcdLcm(EngineContext* ctx, int, int, uintptr_t selector) {
  ElementwiseOperands ops;
  if (const int rc = ReadElementwiseOperands(ctx, 2, &ops)) return rc;
  double* out = ops.Result();
  for (int64_t i = 0; i < ops.count; ++i) {
    const double a = ops.At(0, i), b = ops.At(1, i);
    if (!IsInteger(a) || !IsInteger(b)) return kErrBadArg;
    // Keeps the casts to uint64_t in range and also catches infinities, which IsInteger lets
    // through.
    if (!(std::fabs(a) < kGcdLimit && std::fabs(b) < kGcdLimit)) {
      out[i] = kIntegerNaN;
      continue;
    }
    const uint64_t g = Gcd(static_cast<uint64_t>(std::fabs(a)), static_cast<uint64_t>(std::fabs(b)));
    if (selector == kSelectGcd) out[i] = static_cast<double>(g);
    else out[i] = g == 0 ? 0.0 : a / static_cast<double>(g) * b;
  }
  return KeepResultOperand(ctx, ops);
}

int BuiltinDiln(EngineContext* ctx, int, int, uintptr_t) {
  return MapUnaryInPlace(ctx, &DilogKernel);
}

}  // namespace kvx
