// Small operations on 3-vectors stored as three doubles, for the camera and
// the record's camera defaults.
#pragma once

#include <cmath>

namespace kvx {

inline void Set3(double* v, double x, double y, double z) {
  v[0] = x;
  v[1] = y;
  v[2] = z;
}

inline void Copy3(const double* src, double* dst) { Set3(dst, src[0], src[1], src[2]); }

inline double Dot3(const double* a, const double* b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

inline double Length3(const double* a) { return std::sqrt(Dot3(a, a)); }

// out = a x b; out may be a or b.
inline void Cross3(const double* a, const double* b, double* out) {
  Set3(out, a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]);
}

inline void Normalize3(double* a) {
  const double n = Length3(a);
  Set3(a, a[0] / n, a[1] / n, a[2] / n);
}

// out = a - b.
inline void Difference3(const double* a, const double* b, double* out) {
  Set3(out, a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

}  // namespace kvx
