/*
 * Applies rounding, exponentials, logarithms and square roots to each element of the double array
 * on top of the value stack, overwriting it in place. Every entry point gets raw pointers to the
 * parts and the element count through ReadTop and picks a formula by its selector character. A
 * null imaginary pointer means a real array and chooses the real loop. LogFamily and Sqrt may have
 * to turn a real array complex, so they are given the context as well; the other formulas work on
 * the pointers alone.
 */
#include "engine/corelib/elementary.h"

#include <cmath>
#include <cstdint>

#include "engine/core/error_codes.h"
#include "engine/core/value_access.h"
#include "engine/core/value_convert.h"
#include "engine/corelib/complex_helpers.h"

namespace kvx {

namespace {

// Factors LogFamily takes for bases 10 and 2: 1/ln(base) scales a natural logarithm, pi/ln(base)
// is the imaginary part for a negative number, and half of 1/ln(base) also covers the square root
// left out of the modulus, as log(sqrt(s)) = log(s) / 2.
constexpr double kInvLn10 = 0.4342944819032518;
constexpr double kInvLn2 = 1.4426950408889634;
constexpr double kPiOverLn10 = 1.3643763538418412;
constexpr double kPiOverLn2 = 4.532360141827194;
constexpr double kHalfInvLn10 = 0.2171472409516259;
constexpr double kHalfInvLn2 = 0.7213475204444817;

template <class F>
inline void MapReal(double* p, int64_t n, F f) {
  for (int64_t i = 0; i < n; ++i) p[i] = f(p[i]);
}

// The double array on top: its parts and element count; 46 otherwise.
int ReadTop(EngineContext* ctx, double** re, double** im, int64_t* n) {
  DimsOut out;
  out.count = n;
  return GetRealArray(ctx, 0, out, re, im) ? kErrWrongType46 : kOk;
}

template <class F>
void RoundParts(double* re, double* im, int64_t n, F f) {
  MapReal(re, n, f);
  if (im) MapReal(im, n, f);
}

// log, log10 and log2: k scales the logarithm, c is the imaginary part of
// the logarithm of a negative number, h halves and scales log(a^2 + b^2).
int LogFamily(EngineContext* ctx, double* re, double* im, int64_t n, double k, double c,
              double h) {
  if (im) {
    MapComplex(re, im, n, [=](double a, double b, double* r, double* i) {
      *i = k * std::atan2(b, a);
      *r = std::log(a * a + b * b) * h;
    });
    return kOk;
  }
  // Zero passes the domain test and gives -Inf as a real result. For log10 of -100 the second
  // function gives k * log(100) = 2 with the imaginary part 1.364.
  return MapRealWithDomain(
      ctx, re, n, [](double x) { return x >= 0.0; }, [=](double x) { return k * std::log(x); },
      [=](double x, double* r, double* i) {
        *r = k * std::log(-x);
        *i = c;
      });
}

int Sqrt(EngineContext* ctx, double* re, double* im, int64_t n) {
  if (im) {
    MapComplex(re, im, n,
               [](double a, double b, double* r, double* i) { PrincipalSqrt(a, b, r, i); });
    return kOk;
  }
  return MapRealWithDomain(
      ctx, re, n, [](double x) { return x >= 0.0; }, [](double x) { return std::sqrt(x); },
      [](double x, double* r, double* i) {
        *r = 0.0;
        *i = std::sqrt(-x);
      });
}

void Exp(double* re, double* im, int64_t n) {
  if (im) {
    MapComplex(re, im, n, [](double a, double b, double* r, double* i) {
      const double e = std::exp(a);
      *r = e * std::cos(b);
      *i = e * std::sin(b);
    });
    return;
  }
  MapReal(re, n, [](double x) { return std::exp(x); });
}

// log(1 + x) without the loss of the low bits of x.
void Log1p(double* re, double* im, int64_t n) {
  if (!im) {
    MapReal(re, n, [](double x) {
      // y is 1 + x after rounding, so log(y) belongs to y - 1 rather than to x; the factor x / (y
      // - 1) corrects for that. For x = 3e-16 both y - 1 and log(y) are about 2.2e-16, which
      // leaves 3e-16. When y is exactly 1 the quotient would be 0 / 0, so x itself is returned.
      const double y = 1.0 + x;
      return y == 1.0 ? x : std::log(y) * x / (y - 1.0);
    });
    return;
  }
  MapComplex(re, im, n, [](double a, double b, double* r, double* i) {
    const double ya = 1.0 + a;
    if (ya == 1.0 && b == 0.0) {
      *r = a;
      *i = b;
      return;
    }
    const double lr = std::log(ya * ya + b * b) / 2.0;
    const double li = std::atan2(b, ya);
    // w is (1 + z) - 1 as rounded. The product p = log(1 + z) * z is divided by w by multiplying
    // with w's conjugate over m = |w|^2; the early return above takes the case where w is exactly
    // 0.
    const double wr = ya - 1.0;
    const double wi = b;
    const double pr = lr * a - li * b;
    const double pi = lr * b + li * a;
    const double m = wr * wr + wi * wi;
    *r = (pr * wr + pi * wi) / m;
    *i = (pi * wr - pr * wi) / m;
  });
}

// exp(x) - 1 without the loss of the low bits of x; expm1(+Inf) is +Inf.
void Expm1(double* re, double* im, int64_t n) {
  if (!im) {
    MapReal(re, n, [](double x) {
      if (x == INFINITY) return x;
      const double u = std::exp(x);
      // exp(-800) is 0, and its logarithm -Inf would turn the quotient below into 0 instead of -1.
      if (u - 1.0 == -1.0) return -1.0;
      if (u == 1.0) return x;
      return (u - 1.0) * x / std::log(u);
    });
    return;
  }
  MapComplex(re, im, n, [](double a, double b, double* r, double* i) {
    const double e = std::exp(a);
    const double ur = e * std::cos(b);
    const double ui = e * std::sin(b);
    if (ur - 1.0 == -1.0 && ui == 0.0) {
      *r = -1.0;
      *i = 0.0;
      return;
    }
    if (ur == 1.0 && ui == 0.0) {
      *r = a;
      *i = b;
      return;
    }
    const double wr = ur - 1.0;
    const double wi = ui;
    const double lr = std::log(ur * ur + ui * ui) / 2.0;
    const double li = std::atan2(ui, ur);
    const double pr = wr * a - wi * b;
    const double pi = wr * b + wi * a;
    const double m = lr * lr + li * li;
    *r = (pr * lr + pi * li) / m;
    *i = (pi * lr - pr * li) / m;
  });
}

}  // namespace

int BuiltinRound(EngineContext* ctx, char selector) {
  double* re = nullptr;
  double* im = nullptr;
  int64_t n = 0;
  if (int rc = ReadTop(ctx, &re, &im, &n)) return rc;
  switch (selector) {
    case 't':
      RoundParts(re, im, n, [](double x) { return std::trunc(x); });
      return kOk;
    case 'f':
      RoundParts(re, im, n, [](double x) { return std::floor(x); });
      return kOk;
    case 'c':
      RoundParts(re, im, n, [](double x) { return std::ceil(x); });
      return kOk;
    case 'r':
      RoundParts(re, im, n, [](double x) { return RoundHalfUp(x); });
      return kOk;
    default:
      return kErrNotSupported;
  }
}

int BuiltinExpLog(EngineContext* ctx, char selector) {
  double* re = nullptr;
  double* im = nullptr;
  int64_t n = 0;
  if (int rc = ReadTop(ctx, &re, &im, &n)) return rc;
  switch (selector) {
    case 'e':
      Exp(re, im, n);
      return kOk;
    case 'E':
      Expm1(re, im, n);
      return kOk;
    case 'l':
      return LogFamily(ctx, re, im, n, 1.0, kPiValue, 0.5);
    case '1':
      return LogFamily(ctx, re, im, n, kInvLn10, kPiOverLn10, kHalfInvLn10);
    case '2':
      return LogFamily(ctx, re, im, n, kInvLn2, kPiOverLn2, kHalfInvLn2);
    case 'L':
      Log1p(re, im, n);
      return kOk;
    case 's':
      return Sqrt(ctx, re, im, n);
    default:
      return kErrNotSupported;
  }
}

int BuiltinRealSqrtLog(EngineContext* ctx, char selector) {
  // Unlike in the two functions above, the selector is tested before the stack is read, so an
  // unknown one is reported even when the top value is not a double array.
  if (selector != 'l' && selector != 's') return kErrNotSupported;
  double* re = nullptr;
  double* im = nullptr;
  int64_t n = 0;
  if (int rc = ReadTop(ctx, &re, &im, &n)) return rc;
  if (im) {
    // re and n were read before this call and are used after it, so the real part must stay at the
    // same address.
    if (DropImaginaryPart(ctx)) return kErrWrongType46;
  }
  if (selector == 'l') {
    MapReal(re, n, [](double x) { return std::log(x); });
  } else {
    MapReal(re, n, [](double x) { return std::sqrt(x); });
  }
  return kOk;
}

}  // namespace kvx
