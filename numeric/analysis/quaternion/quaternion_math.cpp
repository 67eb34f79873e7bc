/*
 * Extends exp, log, sqrt, sin and cos to quaternions by treating q as the complex number w + n u,
 * where n is the length of the vector part and u its direction. The complex formula gives a scalar
 * and a factor, which AlongVector puts back along u. Without a direction, when n is zero or NaN,
 * the functions use the real formula on w.
 */
#include "numeric/analysis/quaternion/quaternion_math.h"

#include <numbers>

namespace kvx {

namespace {

// exp that passes an infinite positive argument through unchanged.
double ExpOrInf(double v) { return v == HUGE_VAL ? v : std::exp(v); }

double VectorNorm(const Quat& q) { return std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z); }

// w plus the unit vector of q's vector part (of norm n) times s.
Quat AlongVector(double w, const Quat& q, double n, double s) {
  return {w, s * q.x / n, s * q.y / n, s * q.z / n};
}

// sinh and cosh of n from exponentials.
void HyperbolicParts(double n, double* sh, double* ch) {
  const double up = ExpOrInf(n);
  const double down = ExpOrInf(-n);
  *sh = (up - down) / 2;
  *ch = (up + down) / 2;
}

}  // namespace

Quat QuatExp(const Quat& q) {
  const double e = ExpOrInf(q.w);
  const double n = VectorNorm(q);
  if (IsZeroOrNaN(n)) return {e, 0, 0, 0};
  return AlongVector(e * std::cos(n), q, n, e * std::sin(n));
}

Quat QuatLog(const Quat& q) {
  const double scalar = std::log(std::sqrt(SquaredNorm(q)));
  const double n = VectorNorm(q);
  // A negative real has no direction of its own, so the angle pi goes on x: -1 gives {0, pi, 0,
  // 0}.
  if (IsZeroOrNaN(n)) return {scalar, q.w < 0 ? std::numbers::pi : 0.0, 0, 0};
  return AlongVector(scalar, q, n, std::atan2(n, q.w));
}

Quat QuatSqrt(const Quat& q) {
  const double n = VectorNorm(q);
  if (IsZeroOrNaN(n)) {
    if (q.w < 0) return {0, std::sqrt(-q.w), 0, 0};
    return {std::sqrt(q.w), 0, 0, 0};
  }
  const double m = std::sqrt(SquaredNorm(q));
  double a = 0, b = 0;
  // The larger part comes from the root and the other from 2ab = n, which avoids subtracting
  // nearly equal numbers. {3, 4, 0, 0} has m = 5, a = 2, b = 1.
  if (!(q.w < 0)) {
    a = std::sqrt((m + q.w) / 2);
    b = n / (2 * a);
  } else {
    b = std::sqrt((m - q.w) / 2);
    a = n / (2 * b);
  }
  return AlongVector(a, q, n, b);
}

Quat QuatSin(const Quat& q) {
  const double n = VectorNorm(q);
  if (IsZeroOrNaN(n)) return {std::sin(q.w), 0, 0, 0};
  double sh = 0, ch = 0;
  HyperbolicParts(n, &sh, &ch);
  return AlongVector(std::sin(q.w) * ch, q, n, std::cos(q.w) * sh);
}

Quat QuatCos(const Quat& q) {
  const double n = VectorNorm(q);
  if (IsZeroOrNaN(n)) return {std::cos(q.w), 0, 0, 0};
  double sh = 0, ch = 0;
  HyperbolicParts(n, &sh, &ch);
  return AlongVector(std::cos(q.w) * ch, q, n, -std::sin(q.w) * sh);
}

}  // namespace kvx
