#include "numeric/analysis/special/distributions.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/value_convert.h"
#include "engine/corelib/random.h"
#include "numeric/analysis/special/elementwise_args.h"
#include "numeric/analysis/special/special_kernels.h"

namespace kvx {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = 3.141592653589793;
constexpr double kSqrtTwo = 1.4142135623730951;
constexpr double kSqrtTwoPi = 2.5066282746310007;
constexpr double kInvSqrtPi = 0.5641895835477563;
constexpr double kNewtonStop = 5.684341886080802e-14;  // 2^-44

double Gamma(double x) { return GammaKernel(x, false); }
double Erf(double x) { return ErrorFunctionKernel(x, kErfMode); }
// Phi(z) through erfc, which keeps its relative accuracy in the lower tail.
double StandardNormalCdf(double z) { return 0.5 * ErrorFunctionKernel(-z / kSqrtTwo, kErfcMode); }
// z with Phi(z) = p: erfinv(2p - 1) = -erfcinv(2p), without forming 2p - 1.
double StandardNormalInverse(double p) {
  return -InverseComplementaryErrorFunction(2.0 * p) * kSqrtTwo;
}

// A kernel: x (p for icdf), the one or two parameters, the value; false on
// failure.
using DistributionKernel = bool (*)(double x, double p1, double p2, double* out);

bool Done(double* out, double v) {
  *out = v;
  return true;
}

// Normal (mu, sigma).
bool NormPdf(double x, double mu, double s, double* o) {
  return Done(o, std::exp(-(x - mu) * (x - mu) / (2.0 * s * s)) / (s * kSqrtTwoPi));
}
bool NormCdf(double x, double mu, double s, double* o) {
  return Done(o, StandardNormalCdf((x - mu) / s));
}
bool NormIcdf(double p, double mu, double s, double* o) {
  return Done(o, StandardNormalInverse(p) * s + mu);
}

// Uniform (a, b): the value is stored, then b < a or a NaN bound fails.
bool UnifValid(double a, double b) { return !(b < a) && !std::isnan(a) && !std::isnan(b); }
bool UnifPdf(double x, double a, double b, double* o) {
  *o = (a <= x && x < b) ? 1.0 / (b - a) : 0.0;
  return UnifValid(a, b);
}
bool UnifCdf(double x, double a, double b, double* o) {
  *o = x < a ? 0.0 : (x >= b ? 1.0 : (x - a) / (b - a));
  return UnifValid(a, b);
}
bool UnifIcdf(double p, double a, double b, double* o) {
  if (p < 0.0 || p > 1.0) *o = kNaN;
  else if (p == 0.0) *o = a;
  else if (p == 1.0) *o = b;
  else *o = a + p * (b - a);
  return UnifValid(a, b);
}

// Chi-square (nu).
bool Chi2Pdf(double x, double nu, double, double* o) {
  if (x <= 0.0) return Done(o, 0.0);
  return Done(o, std::exp((nu * std::log(x / 2.0) - x) / 2.0) / (x * Gamma(nu / 2.0)));
}
bool Chi2Cdf(double x, double nu, double, double* o) {
  return RegularizedGammaP(nu / 2.0, x / 2.0, o);
}
bool Chi2Icdf(double p, double nu, double, double* o) {
  if (!InverseGammaCdf(p, nu / 2.0, 1.0, o)) return false;
  *o = 2.0 * *o;
  return true;
}

// Student t (nu), defined for every real nu > 0.
bool TPdf(double x, double nu, double, double* o) {
  if (!(nu > 0.0)) return Done(o, kNaN);
  const double h = (nu + 1.0) / 2.0;
  const double c = std::exp(LogGamma(h) - LogGamma(nu / 2.0)) / std::sqrt(nu * kPi);
  return Done(o, c * std::pow(1.0 + x * x / nu, -h));
}
bool TCdf(double x, double nu, double, double* o) {
  if (!(nu > 0.0)) return Done(o, kNaN);
  if (nu == 1.0) return Done(o, std::atan(x) / kPi + 0.5);
  if (x == 0.0) return Done(o, 0.5);
  double I;
  if (!RegularizedBeta(nu / (x * x + nu), nu / 2.0, 0.5, &I)) return false;
  // 0.5 + (1 - I) s with s = +-0.5, written so that the lower tail keeps
  // its relative accuracy.
  return Done(o, x > 0.0 ? 1.0 - 0.5 * I : 0.5 * I);
}
bool TIcdf(double p, double nu, double, double* o) {
  const double q = p < 0.5 ? 1.0 - p : p;
  double y;
  if (!InverseRegularizedBeta(2.0 * q - 1.0, 0.5, nu / 2.0, &y)) return false;
  const double t = std::sqrt(nu * y / (1.0 - y));
  return Done(o, p < 0.5 ? -t : t);
}

// F (d1, d2).
bool FPdf(double x, double d1, double d2, double* o) {
  if (x < 0.0) return Done(o, 0.0);
  const double B = std::exp(LogGamma(d1 / 2.0) + LogGamma(d2 / 2.0) - LogGamma((d1 + d2) / 2.0));
  const double s = d1 * x + d2;
  return Done(o, std::pow(d1 * x / s, d1 / 2.0) * std::pow(d2 / s, d2 / 2.0) / (x * B));
}
bool FCdf(double x, double d1, double d2, double* o) {
  double I;
  if (!RegularizedBeta(d2 / (d1 * x + d2), d2 / 2.0, d1 / 2.0, &I)) return false;
  return Done(o, 1.0 - I);
}
bool FIcdf(double p, double d1, double d2, double* o) {
  double y;
  if (!InverseRegularizedBeta(p, d1 / 2.0, d2 / 2.0, &y)) return false;
  return Done(o, d2 * y / ((1.0 - y) * d1));
}

// Exponential (mu).
bool ExpPdf(double x, double mu, double, double* o) {
  return Done(o, x < 0.0 ? 0.0 : std::exp(-x / mu) / mu);
}
bool ExpCdf(double x, double mu, double, double* o) {
  return Done(o, x <= 0.0 ? 0.0 : 1.0 - std::exp(-x / mu));
}

// Beta (a, b).
bool BetaPdf(double x, double a, double b, double* o) {
  if (x <= 0.0 || x >= 1.0) return Done(o, 0.0);
  return Done(o, std::pow(x, a - 1.0) * std::pow(1.0 - x, b - 1.0) / BetaFunction(a, b));
}
bool BetaCdf(double x, double a, double b, double* o) {
  if (x <= 0.0) return Done(o, 0.0);
  if (x >= 1.0) return Done(o, 1.0);
  return RegularizedBeta(x, a, b, o);
}
bool BetaIcdf(double p, double a, double b, double* o) { return InverseRegularizedBeta(p, a, b, o); }

// Rayleigh (sigma).
bool RaylPdf(double x, double s, double, double* o) {
  if (x <= 0.0) return Done(o, 0.0);
  return Done(o, x / (s * s) * std::exp(-x * x / (2.0 * s * s)));
}
bool RaylCdf(double x, double s, double, double* o) {
  if (x <= 0.0) return Done(o, 0.0);
  return Done(o, 1.0 - std::exp(-x * x / (2.0 * s * s)));
}

// Cauchy (x0, g).
bool CauchyPdf(double x, double x0, double g, double* o) {
  const double u = (x - x0) / g;
  return Done(o, 1.0 / ((u * u + 1.0) * g * kPi));
}
bool CauchyCdf(double x, double x0, double g, double* o) {
  return Done(o, std::atan((x - x0) / g) / kPi + 0.5);
}

// Chi (nu).
bool ChiPdf(double x, double nu, double, double* o) {
  return Done(o, std::pow(x, nu - 1.0) * std::exp(-x * x / 2.0) /
                     (std::pow(2.0, nu / 2.0 - 1.0) * Gamma(nu / 2.0)));
}
bool ChiCdf(double x, double nu, double, double* o) {
  return RegularizedGammaP(nu / 2.0, x * x / 2.0, o);
}

// Gamma (shape a, scale b).
bool GammaPdf(double x, double a, double b, double* o) {
  return Done(o, std::pow(x, a - 1.0) * std::exp(-x / b) / (std::pow(b, a) * Gamma(a)));
}
bool GammaCdf(double x, double a, double b, double* o) { return RegularizedGammaP(a, x / b, o); }
bool GammaIcdf(double p, double a, double b, double* o) { return InverseGammaCdf(p, a, b, o); }

// Half-normal (theta).
bool HalfNormPdf(double x, double t, double, double* o) {
  return Done(o, 2.0 * t / kPi * std::exp(-t * t * x * x / kPi));
}
bool HalfNormCdf(double x, double t, double, double* o) { return Done(o, Erf(t * x * kInvSqrtPi)); }

// Laplace (mu, b).
bool LaplacePdf(double x, double mu, double b, double* o) {
  return Done(o, std::exp(-std::fabs(x - mu) / b) / (2.0 * b));
}
bool LaplaceCdf(double x, double mu, double b, double* o) {
  const double s = x <= mu ? -1.0 : 1.0;
  return Done(o, ((1.0 - std::exp((mu - x) * s / b)) * s + 1.0) / 2.0);
}

// Lognormal (mu, sigma of the logarithm).
bool LognPdf(double x, double mu, double s, double* o) {
  const double u = std::log(x) - mu;
  return Done(o, std::exp(-u * u / (2.0 * s * s)) / (kSqrtTwoPi * s * x));
}
bool LognCdf(double x, double mu, double s, double* o) {
  return Done(o, StandardNormalCdf((std::log(x) - mu) / s));
}
bool LognIcdf(double p, double mu, double s, double* o) {
  if (p < 0.0 || p > 1.0) return Done(o, kNaN);
  if (p == 1.0) return Done(o, kInf);
  return Done(o, std::exp(StandardNormalInverse(p) * s + mu));
}

// Weibull (shape k, scale lambda).
bool WeibPdf(double x, double k, double l, double* o) {
  return Done(o, k * std::pow(x, k - 1.0) * std::exp(-std::pow(x / l, k)) / std::pow(l, k));
}
bool WeibCdf(double x, double k, double l, double* o) {
  return Done(o, 1.0 - std::exp(-std::pow(x / l, k)));
}

struct DistributionRow {
  const char* name;
  const char* alias;  // null when none
  int32_t params;
  bool has_defaults;  // missing parameters come from the defaults
  double defaults[2];
  DistributionKernel pdf, cdf, icdf;
};

// In the order in which names are matched (exactly, case-sensitive).
constexpr DistributionRow kDistributionTable[] = {
    {"norm", "normal", 2, true, {0.0, 1.0}, &NormPdf, &NormCdf, &NormIcdf},
    {"unif", "uniform", 2, true, {0.0, 1.0}, &UnifPdf, &UnifCdf, &UnifIcdf},
    {"chi2", "chisquare", 1, false, {}, &Chi2Pdf, &Chi2Cdf, &Chi2Icdf},
    {"student", "t", 1, false, {}, &TPdf, &TCdf, &TIcdf},
    {"f", nullptr, 2, false, {}, &FPdf, &FCdf, &FIcdf},
    {"exp", "exponential", 1, false, {}, &ExpPdf, &ExpCdf, nullptr},
    {"beta", nullptr, 2, false, {}, &BetaPdf, &BetaCdf, &BetaIcdf},
    {"rayl", "rayleigh", 1, false, {}, &RaylPdf, &RaylCdf, nullptr},
    {"cauchy", nullptr, 2, false, {}, &CauchyPdf, &CauchyCdf, nullptr},
    {"chi", nullptr, 1, false, {}, &ChiPdf, &ChiCdf, nullptr},
    {"gamma", nullptr, 2, false, {}, &GammaPdf, &GammaCdf, &GammaIcdf},
    {"half-normal", nullptr, 1, false, {}, &HalfNormPdf, &HalfNormCdf, nullptr},
    {"laplace", nullptr, 2, false, {}, &LaplacePdf, &LaplaceCdf, nullptr},
    {"logn", "lognormal", 2, true, {0.0, 1.0}, &LognPdf, &LognCdf, &LognIcdf},
    {"weib", "weibull", 2, false, {}, &WeibPdf, &WeibCdf, nullptr},
};
static_assert(std::size(kDistributionTable) == 15);

const DistributionRow* FindDistribution(const char* name) {
  for (const DistributionRow& row : kDistributionTable) {
    if (std::strcmp(row.name, name) == 0) return &row;
    if (row.alias != nullptr && std::strcmp(row.alias, name) == 0) return &row;
  }
  return nullptr;
}

// A gamma sample of shape a and scale b from uniform draws (Best's
// rejection method above 1, Johnk's below); false after 100 rejections.
bool SampleGamma(EngineContext* ctx, double a, double b, double* out) {
  if (a < 0.0 || b < 0.0) return Done(out, kNaN);
  auto U = [ctx] { return DrawRandomSample(ctx, 'r'); };
  if (a == 1.0) return Done(out, -std::log(U()) * b);
  if (a > 1.0) {
    const double b1 = a - 1.0, c = 3.0 * a - 0.75;
    for (int t = 0; t < 100; ++t) {
      const double u = U(), v = U();
      const double w = u * (1.0 - u);
      const double y = std::sqrt(c / w) * (u - 0.5);
      const double x = b1 + y;
      if (x < 0.0) continue;
      const double z = 64.0 * w * w * w * v * v;
      if (z <= 1.0 - 2.0 * y * y / x || std::log(z) <= 2.0 * (b1 * std::log(x / b1) - y))
        return Done(out, x * b);
    }
    return false;
  }
  for (int t = 0; t < 100; ++t) {
    const double X = std::pow(U(), 1.0 / a), Y = std::pow(U(), 1.0 / (1.0 - a));
    if (X + Y <= 1.0) return Done(out, -std::log(U()) * X / (X + Y) * b);
  }
  return false;
}

// Longest distribution name plus its NUL.
constexpr int kNameBuffer = 16;

}  // namespace

bool InverseRegularizedBeta(double p, double a, double b, double* out) {
  if (a < 0.0 || b < 0.0 || p < 0.0 || p > 1.0) return Done(out, kNaN);
  // The ends are exact; the Newton steps' absolute stop would leave them
  // about 2^-44 inside.
  if (p == 0.0) return Done(out, 0.0);
  if (p == 1.0) return Done(out, 1.0);
  double x = a / (a + b);
  if (x < 1.4901e-08) x = 1.4901e-08;
  if (x > 0.999999985099) x = 0.999999985099;
  double dx = 1.0;
  for (int pass = 0; pass < 100; ++pass) {
    if (std::fabs(dx) <= kNewtonStop * std::fmax(1.0, x)) return Done(out, x);
    double I;
    if (!RegularizedBeta(x, a, b, &I)) return false;
    dx = (I - p) * BetaFunction(a, b) / (std::pow(1.0 - x, b - 1.0) * std::pow(x, a - 1.0));
    if (dx > x) x = x / 8.0;
    else if (x - dx > 1.0) x = 1.0 - (1.0 - x) / 8.0;
    else x = x - dx;
  }
  return false;
}

bool InverseGammaCdf(double p, double a, double b, double* out) {
  if (a < 0.0 || b < 0.0 || p < 0.0 || p > 1.0) return Done(out, kNaN);
  if (p == 0.0) return Done(out, 0.0);
  if (p == 1.0) return Done(out, kInf);
  // Start at the mode (a − 1)·b, or at 0.1 for small a; in the lower tail,
  // where P(a, x/b) is close to its leading term (x/b)^a / Gamma(a + 1),
  // start at that term's inverse, which halving from above could reach
  // only after hundreds of passes.
  double x = a <= 1.1 ? 0.1 : (a - 1.0) * b;
  const double tail = b * std::exp((std::log(p) + LogGamma(a + 1.0)) / a);
  if (tail < (a <= 1.1 ? x : 1e-3 * x)) x = tail;
  double dx = 1.0;
  for (int pass = 0; pass < 100; ++pass) {
    // The step is measured against x itself: against max(1, x) a quantile
    // far below 1 would stop before it has a single correct digit.
    if (std::fabs(dx) <= kNewtonStop * x) return Done(out, x);
    double P;
    if (!RegularizedGammaP(a, x / b, &P)) return false;
    // The density x^(a-1) e^(-x/b) / (Gamma(a) b^a) through its logarithm:
    // its factors overflow for large a.
    const double f = std::exp(LogGammaPrefactor(a, x / b)) / x;
    dx = (P - p) / f;
    x = x - dx < 0.0 ? x / 2.0 : x - dx;
  }
  return false;
}

int BuiltinDistribution(EngineContext* ctx, int nargin, int, uintptr_t selector) {
  const int k = nargin - 1;  // numeric arguments
  if (k < 1 || k > 3) return k < 1 ? kErrTooFewArgin : kErrTooManyArgin;
  if (!IsChar(ctx, k)) return kErrWrongType46;
  char name[kNameBuffer];
  int length = 0;
  const bool name_fits = CopyTextToBuffer(ctx, k, name, kNameBuffer - 1, &length) == kOk;
  if (name_fits) name[length] = 0;

  ElementwiseOperands ops;
  int rc = ReadElementwiseOperands(ctx, k, &ops);
  if (rc == kErrWrongType46) {
    bool changed = false;
    if (const int crc = ConvertToDoubleOrSingle(ctx, -k, false, &changed)) return crc;
    if (!changed) return kErrWrongType46;
    rc = ReadElementwiseOperands(ctx, k, &ops);
  }
  if (rc != kOk) return rc;

  const DistributionRow* row = name_fits ? FindDistribution(name) : nullptr;
  if (row == nullptr) return kErrUnknownOpt;
  const int given = k - 1;  // parameters given
  const bool random = selector == kDistributionRandom;
  // The sampling mode draws gamma samples of shape x and scale p1 only.
  const bool sample_gamma = random && row->pdf == &GammaPdf;
  if (random && !sample_gamma) return kErrNotSupported;
  if (random) {
    if (nargin != 3) return nargin < 3 ? kErrTooFewArgin : kErrTooManyArgin;
  } else {
    if (row->has_defaults ? given < 0 : given < row->params) return kErrTooFewArgin;
    if (given > row->params) return kErrTooManyArgin;
  }
  DistributionKernel kernel = nullptr;
  if (selector == kDistributionPdf) kernel = row->pdf;
  else if (selector == kDistributionCdf) kernel = row->cdf;
  else if (selector == kDistributionIcdf) kernel = row->icdf;
  if (kernel == nullptr && !sample_gamma) return kErrNotSupported;

  // Parameters: the given arguments, then the defaults.
  double fixed[2] = {row->defaults[0], row->defaults[1]};
  const double* param[2] = {&fixed[0], &fixed[1]};
  bool param_varies[2] = {false, false};
  for (int j = 0; j < given; ++j) {
    param[j] = ops.re[1 + j];
    param_varies[j] = ops.non_scalar[1 + j];
  }
  const double* x = ops.re[0];
  const bool x_varies = ops.non_scalar[0];

  double* out = nullptr;
  if (const int prc = PushNDArray(ctx, ops.ndims, ops.dims, &out, nullptr)) return prc;
  for (int64_t i = 0; i < ops.count; ++i) {
    const double p1 = *param[0], p2 = *param[1];
    const bool ok = sample_gamma ? SampleGamma(ctx, *x, p1, &out[i])
                                 : kernel(*x, p1, p2, &out[i]);
    if (!ok) return kErrNoConvergence;
    if (x_varies) ++x;
    for (int j = 0; j < 2; ++j)
      if (param_varies[j]) ++param[j];
  }
  DropValues(ctx, 1, nargin);
  return kOk;
}

}  // namespace kvx
