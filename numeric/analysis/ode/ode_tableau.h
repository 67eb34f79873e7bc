// The coefficient records of the embedded Runge-Kutta pairs: ode45's
// Dormand-Prince 5(4) and ode23's Bogacki-Shampine 3(2), with their
// dense-output rows. A library entry names its record by a small id (its
// selector), never by address, since tables may be copied into the block.
#pragma once

#include <cstdint>

namespace kvx {

inline constexpr uintptr_t kOdeDormandPrince = 1;
inline constexpr uintptr_t kOdeBogackiShampine = 2;

// A view of one record: m + 2 stages, q interpolation powers.
struct OdeTableau {
  const double* record;
  int32_t m, q;
  double expo, default_refine;

  double c(int32_t i) const { return record[4 + (i - 1)]; }             // node of stage i + 1
  double b(int32_t j) const { return record[4 + m + (j - 1)]; }         // j = 1 .. m + 1
  double e(int32_t j) const { return record[5 + 2 * m + (j - 1)]; }     // j = 1 .. m + 2
  // a(i, j): stage i + 1 (row i = 1 .. m), stage j (column j = 1 .. m).
  double a(int32_t i, int32_t j) const { return record[7 + 3 * m + (j - 1) * m + (i - 1)]; }
  // BI(s, p): stage s = 1 .. m + 2, power theta^p, p = 1 .. q.
  double bi(int32_t s, int32_t p) const {
    return record[7 + 3 * m + m * m + (s - 1) * q + (p - 1)];
  }
};

// The record with that id; false for an unknown id.
bool FindOdeTableau(uintptr_t id, OdeTableau* out);

}  // namespace kvx
