// Scalar quaternion arithmetic shared by the operators, the element-wise
// functions and the rotations: the Hamilton product, the inverse and the
// elementary functions of one quaternion.
#pragma once

#include <cmath>

namespace kvx {

struct Quat {
  double w = 0, x = 0, y = 0, z = 0;
};

// A zero test that counts a NaN as zero.
inline bool IsZeroOrNaN(double v) { return v == 0 || std::isnan(v); }

inline Quat HamiltonProduct(const Quat& a, const Quat& b) {
  return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z,
          a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
          a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
          a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x};
}

inline Quat Scale(const Quat& q, double s) { return {q.w * s, q.x * s, q.y * s, q.z * s}; }

inline double SquaredNorm(const Quat& q) { return q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z; }

inline Quat Inverse(const Quat& q) {
  const double n2 = SquaredNorm(q);
  return {q.w / n2, -q.x / n2, -q.y / n2, -q.z / n2};
}

Quat QuatExp(const Quat& q);
Quat QuatLog(const Quat& q);
Quat QuatSqrt(const Quat& q);
Quat QuatSin(const Quat& q);
Quat QuatCos(const Quat& q);

}  // namespace kvx
