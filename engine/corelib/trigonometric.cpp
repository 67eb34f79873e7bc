/*
 * Evaluates trigonometric and hyperbolic functions and their inverses element by element, writing
 * over the array on top of the stack, and atan2 into a new array. A letter picks the function,
 * upper case meaning the inverse, and RunFamily adds a reciprocal step before or after it, so
 * secant, cotangent and the like need no rules of their own. Real arrays use real rules; for
 * inverses with a limited real domain, MapRealWithDomain also receives a rule giving complex
 * results outside it.
 */
#include "engine/corelib/trigonometric.h"

#include <cmath>
#include <cstdint>

#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/value_convert.h"
#include "engine/corelib/complex_helpers.h"

namespace kvx {

namespace {

// For functions that are real on the whole real line; the array is overwritten and stays real.
template <class F>
inline void MapTrigReal(double* p, int64_t n, F f) {
  for (int64_t i = 0; i < n; ++i) p[i] = f(p[i]);
}

// log|t| + atan2(im t, re t) i, the logarithm used by the inverse functions.
inline void ComplexLog(double tr, double ti, double* r, double* i) {
  const double m = ScaledModulus(tr, ti);
  *i = std::atan2(ti, tr);
  *r = std::log(m);
}

// ---- Complex rules -------------------------------------------------------------

inline void CSin(double a, double b, double* r, double* i) {
  // sin(a + bi) = sin a cosh b + i cos a sinh b; one exponential and its reciprocal give both cosh
  // b and sinh b.
  const double e = std::exp(b);
  const double ie = 1.0 / e;
  *r = std::sin(a) * (e + ie) / 2.0;
  *i = std::cos(a) * (e - ie) / 2.0;
}

// cos(a + bi) = cos a cosh b - i sin a sinh b; the minus sign is in the order ie - e.
inline void CCos(double a, double b, double* r, double* i) {
  const double e = std::exp(b);
  const double ie = 1.0 / e;
  *r = std::cos(a) * (ie + e) / 2.0;
  *i = std::sin(a) * (ie - e) / 2.0;
}

inline void CTan(double a, double b, double* r, double* i) {
  const double e = std::exp(b);
  const double ie = 1.0 / e;
  const double sa = std::sin(a);
  const double ca = std::cos(a);
  // Sine over cosine with both halvings left out, since they cancel. The numerator is s - pi and
  // the denominator d - qi; for b = 0 this is 2 sin a over 2 cos a.
  const double s = (ie + e) * sa;
  const double p = (ie - e) * ca;
  const double d = (ie + e) * ca;
  const double q = (e - ie) * sa;
  SmithDivide(s, -p, d, -q, r, i);
}

inline void CSinc(double a, double b, double* r, double* i) {
  const double pa = kPiValue * a;
  const double pb = kPiValue * b;
  const double m = pa * pa + pb * pb;
  // The limit at zero is 1, where the formula would give 0/0. Arguments so small that their
  // squares underflow, such as 1e-200, also land here and have the same value in double precision.
  if (m == 0.0) {
    *r = 1.0;
    *i = 0.0;
    return;
  }
  double sr, si;
  CSin(pa, pb, &sr, &si);
  // sin(z') * conj(z') / m
  *r = (sr * pa + si * pb) / m;
  *i = (si * pa - sr * pb) / m;
}

// asin and acos share w = 1 - z^2 and its principal root.
inline void CAsin(double a, double b, double* r, double* i) {
  double sr, si;
  // asin z = -i log(iz + w). The sum t = iz + w is (sr - b) + (si + a)i, and multiplying its
  // logarithm by -i makes arg t the real part and -log|t| the imaginary part.
  PrincipalSqrt(1.0 - a * a + b * b, -2.0 * a * b, &sr, &si);
  const double tr = sr - b;
  const double ti = si + a;
  *r = std::atan2(ti, tr);
  *i = -std::log(ScaledModulus(tr, ti));
}

inline void CAcos(double a, double b, double* r, double* i) {
  double sr, si;
  // acos z = -i log(z + iw), so here w is turned by i and t is (a - si) + (b + sr)i. For z = 0, w
  // = 1 and t = i, giving pi/2.
  PrincipalSqrt(1.0 - a * a + b * b, -2.0 * a * b, &sr, &si);
  const double tr = a - si;
  const double ti = b + sr;
  *r = std::atan2(ti, tr);
  *i = -std::log(ScaledModulus(tr, ti));
}

inline void CAtan(double a, double b, double* r, double* i) {
  // The real part is half the angle of (q, 2a), which stays correct when |z| > 1: for z = 2, q =
  // -3 and atan2(4, -3) / 2 = 1.107. In the imaginary part, q^2 + 4a^2 equals ((1+b)^2 +
  // a^2)((1-b)^2 + a^2), so the logarithms combine to a quarter of the log of the ratio of those
  // factors.
  const double q = 1.0 - a * a - b * b;
  *r = std::atan2(2.0 * a, q) / 2.0;
  *i = (std::log((1.0 + b) * (1.0 + b) + a * a) - std::log(q * q + (2.0 * a) * (2.0 * a)) / 2.0) /
       2.0;
}

inline void CSinh(double a, double b, double* r, double* i) {
  // sinh(a + bi) = sinh a cos b + i cosh a sin b: compared with CSin, the exponential takes the
  // real part and the angle the imaginary part.
  const double e = std::exp(a);
  const double ie = 1.0 / e;
  *r = std::cos(b) * (e - ie) / 2.0;
  *i = std::sin(b) * (ie + e) / 2.0;
}

inline void CCosh(double a, double b, double* r, double* i) {
  const double e = std::exp(a);
  const double ie = 1.0 / e;
  *r = std::cos(b) * (ie + e) / 2.0;
  *i = std::sin(b) * (e - ie) / 2.0;
}

inline void CTanh(double a, double b, double* r, double* i) {
  const double e = std::exp(a);
  const double ie = 1.0 / e;
  const double cb = std::cos(b);
  const double sb = std::sin(b);
  // sinh z over cosh z, again without the common factor 1/2.
  SmithDivide((e - ie) * cb, (ie + e) * sb, (ie + e) * cb, (e - ie) * sb, r, i);
}

inline void CAsinh(double a, double b, double* r, double* i) {
  double sr, si;
  // asinh z = log(z + sqrt(z^2 + 1)); the arguments are the real and imaginary parts of z^2 + 1.
  PrincipalSqrt(a * a + 1.0 - b * b, 2.0 * a * b, &sr, &si);
  ComplexLog(a + sr, b + si, r, i);
}

inline void CAcosh(double a, double b, double* r, double* i) {
  double sr, si;
  // Uses a single root of z^2 - 1, the same form as RealAcoshBelowOne.
  PrincipalSqrt(a * a - b * b - 1.0, 2.0 * a * b, &sr, &si);
  ComplexLog(a + sr, b + si, r, i);
}

inline void CAtanh(double a, double b, double* r, double* i) {
  // CAtan with the roles of a and b exchanged. For z = 0.5, q = 0.75 and the real part is (log
  // 0.75 - log 0.25) / 2 = 0.549.
  const double q = 1.0 - a * a - b * b;
  *r = (std::log(q * q + (2.0 * b) * (2.0 * b)) / 2.0 - std::log((1.0 - a) * (1.0 - a) + b * b)) /
       2.0;
  *i = std::atan2(2.0 * b, q) / 2.0;
}

// ---- Real rules ----------------------------------------------------------------

inline bool InUnitRange(double x) { return x >= -1.0 && x <= 1.0; }

inline double RSinh(double x) {
  const double e = std::exp(x);
  return (e - 1.0 / e) / 2.0;
}
inline double RCosh(double x) {
  const double e = std::exp(x);
  return (1.0 / e + e) / 2.0;
}
// Once exp(|x|) overflows the quotient is Inf/Inf; the limit is +-1 there.
inline double RTanh(double x) {
  const double e = std::exp(x);
  const double ie = 1.0 / e;
  const double t = (e - ie) / (ie + e);
  // t != t detects the NaN quotient and x == x keeps a NaN input as NaN. For x = 800 the result is
  // 1, for -800 it is -1.
  return (t != t && x == x) ? std::copysign(1.0, x) : t;
}

// Applies the complex rule g or, for a real array, the real rule f (which
// may leave the real domain as described by MapRealWithDomain).
template <class G>
void ApplyComplex(double* re, double* im, int64_t n, G g) {
  MapComplex(re, im, n, [=](double a, double b, double* r, double* i) { g(a, b, r, i); });
}

// A null im means a real array. The return code matters even for known letters, because the
// limited-domain inverses pass on what MapRealWithDomain reports.
int ApplyTrig(EngineContext* ctx, char letter, double* re, double* im, int64_t n) {
  switch (letter) {
    case 's':
      if (im) ApplyComplex(re, im, n, CSin);
      else MapTrigReal(re, n, [](double x) { return std::sin(x); });
      return kOk;
    case 'c':
      if (im) ApplyComplex(re, im, n, CCos);
      else MapTrigReal(re, n, [](double x) { return std::cos(x); });
      return kOk;
    case 't':
      if (im) ApplyComplex(re, im, n, CTan);
      else MapTrigReal(re, n, [](double x) { return std::tan(x); });
      return kOk;
    case 'n':
      if (im) {
        ApplyComplex(re, im, n, CSinc);
      } else {
        MapTrigReal(re, n, [](double x) {
          // Avoids 0/0; elsewhere the argument is scaled by pi, so 0.5 gives sin(pi/2) / (pi/2) =
          // 0.637.
          if (x == 0.0) return 1.0;
          const double px = kPiValue * x;
          return std::sin(px) / px;
        });
      }
      return kOk;
    case 'S':
      if (im) {
        ApplyComplex(re, im, n, CAsin);
        return kOk;
      }
      // Beyond the unit range the real part stays at plus or minus pi/2: 2 gives pi/2 - 1.317i and
      // -2 gives -pi/2 + 1.317i.
      return MapRealWithDomain(
          ctx, re, n, InUnitRange, [](double x) { return std::asin(x); },
          [](double x, double* r, double* i) {
            *r = x > 0.0 ? kHalfPi : -kHalfPi;
            *i = -std::log(std::fabs(x + std::sqrt(x * x - 1.0)));
          });
    case 'C':
      if (im) {
        ApplyComplex(re, im, n, CAcos);
        return kOk;
      }
      // Signs fit the asin rule, so that asin x + acos x is pi/2 outside the range too: 2 gives
      // 1.317i here.
      return MapRealWithDomain(
          ctx, re, n, InUnitRange, [](double x) { return std::acos(x); },
          [](double x, double* r, double* i) {
            *r = x >= 0.0 ? 0.0 : kPiValue;
            *i = -std::log(std::fabs(x - std::sqrt(x * x - 1.0)));
          });
    case 'T':
      if (im) ApplyComplex(re, im, n, CAtan);
      else MapTrigReal(re, n, [](double x) { return std::atan(x); });
      return kOk;
    // No element has been changed here, but RunFamily may already have inverted the array for an
    // upper-case letter.
    default:
      return kErrNotSupported;
  }
}

// Real acosh below 1: log|t| + arg(t) i with t = x + sqrt(x^2 - 1).
inline void RealAcoshBelowOne(double x, double* r, double* i) {
  const double w = x * x - 1.0;
  double sr = 0.0, si = 0.0;
  // At x = -1 both roots stay 0 and the result is log 1 + pi i. For x = 0, w = -1 gives t = i and
  // so (pi/2)i.
  if (w == 0.0) {
  } else if (w < 0.0) {
    si = std::sqrt(-w);
  } else {
    sr = std::sqrt(w);
  }
  ComplexLog(x + sr, si, r, i);
}

int ApplyHyperbolic(EngineContext* ctx, char letter, double* re, double* im, int64_t n) {
  switch (letter) {
    case 's':
      if (im) ApplyComplex(re, im, n, CSinh);
      else MapTrigReal(re, n, RSinh);
      return kOk;
    case 'c':
      if (im) ApplyComplex(re, im, n, CCosh);
      else MapTrigReal(re, n, RCosh);
      return kOk;
    case 't':
      if (im) ApplyComplex(re, im, n, CTanh);
      else MapTrigReal(re, n, RTanh);
      return kOk;
    case 'S':
      if (im) {
        ApplyComplex(re, im, n, CAsinh);
      } else {
        // Uses that asinh is odd. For x = -1e9 the direct sum x + sqrt(x^2 + 1) would round to 0
        // and its logarithm to -Inf.
        MapTrigReal(re, n, [](double x) {
          return x >= 0.0 ? std::log(x + std::sqrt(x * x + 1.0))
                          : -std::log(-x + std::sqrt(x * x + 1.0));
        });
      }
      return kOk;
    case 'C':
      if (im) {
        ApplyComplex(re, im, n, CAcosh);
        return kOk;
      }
      return MapRealWithDomain(
          ctx, re, n, [](double x) { return x >= 1.0; },
          [](double x) { return std::log(x + std::sqrt(x * x - 1.0)); }, RealAcoshBelowOne);
    case 'T':
      if (im) {
        ApplyComplex(re, im, n, CAtanh);
        return kOk;
      }
      // The ends -1 and 1 count as real and give -Inf and Inf. Outside, the quotient is rearranged
      // to stay positive: 2 gives log(3) / 2 = 0.549, with pi/2 as imaginary part on both sides.
      return MapRealWithDomain(
          ctx, re, n, InUnitRange,
          [](double x) { return std::log((1.0 + x) / (1.0 - x)) / 2.0; },
          [](double x, double* r, double* i) {
            *r = std::log((x + 1.0) / (x - 1.0)) / 2.0;
            *i = kHalfPi;
          });
    default:
      return kErrNotSupported;
  }
}

using FamilyApply = int (*)(EngineContext*, char, double*, double*, int64_t);

// Reads the top value, inverts the argument (inverse reciprocal functions),
// applies the function and inverts the result (direct reciprocal functions).
int RunFamily(EngineContext* ctx, char letter, int reciprocal, FamilyApply apply) {
  double* re = nullptr;
  double* im = nullptr;
  int64_t n = 0;
  DimsOut out;
  out.count = &n;
  if (GetRealArray(ctx, 0, out, &re, &im)) return kErrWrongType46;
  const bool inverse = letter >= 'A' && letter <= 'Z';
  // An inverse reciprocal function is the plain inverse of 1/x: arcsecant of 2 is acos(0.5) =
  // 1.047, so this must precede apply.
  if (reciprocal && inverse) {
    if (im) ReciprocalInPlace(re, im, n);
    else ReciprocalInPlace(re, n);
  }
  if (int rc = apply(ctx, letter, re, im, n)) return rc;
  // The parts fetched above still describe the array, since no lower-case letter goes through
  // MapRealWithDomain, which can turn a real array complex.
  if (reciprocal && !inverse) {
    if (im) ReciprocalInPlace(re, im, n);
    else ReciprocalInPlace(re, n);
  }
  return kOk;
}

}  // namespace

int BuiltinTrig(EngineContext* ctx, char letter, int reciprocal) {
  return RunFamily(ctx, letter, reciprocal, ApplyTrig);
}

int BuiltinHyperbolic(EngineContext* ctx, char letter, int reciprocal) {
  // Turned away before the operand is read, so this error comes first even for an operand of the
  // wrong type.
  if (letter == 'n') return kErrNotSupported;
  return RunFamily(ctx, letter, reciprocal, ApplyHyperbolic);
}

int BuiltinAtan2(EngineContext* ctx) {
  CommonSizeRequest request;
  request.want_double = true;
  CommonSizeArg args[2];
  int32_t ndims = 0;
  uint32_t dims[32];
  int64_t count = 0;
  DimsOut out;
  out.ndims = &ndims;
  out.dims = dims;
  out.dims_capacity = 32;
  out.count = &count;
  if (int rc = GetCommonSize(ctx, 2, request, args, out)) {
    // Reports a wrong operand type with the same code as RunFamily.
    return rc == kErrWrongType ? kErrWrongType46 : rc;
  }
  int32_t idims[32];
  for (int32_t k = 0; k < ndims && k < 32; ++k) idims[k] = static_cast<int32_t>(dims[k]);
  double* r = nullptr;
  if (int rc = PushNDArray(ctx, ndims, idims, &r, nullptr)) return rc;
  // The operands lie below the result now; their data has not moved.
  const double* x = args[0].re;
  const double* y = args[1].re;
  // A step of 0 makes a scalar operand supply its single element for every i, while an array
  // advances by one.
  const int64_t sx = args[0].non_scalar ? 1 : 0;
  const int64_t sy = args[1].non_scalar ? 1 : 0;
  for (int64_t i = 0; i < count; ++i) r[i] = std::atan2(y[i * sy], x[i * sx]);
  // The result is at depth 0, so the two operands are removed from depth 1 down.
  DropValues(ctx, 1, 2);
  return kOk;
}

}  // namespace kvx
