// Gain and phase margins of a loop transfer function num/den under unity
// negative feedback, found by one sweep of the unit circle: a discrete-time
// loop directly, a continuous-time one after the bilinear substitution
// s = (z - 1)/(z + 1). Polynomials hold the highest power first.
#pragma once

#include <cstdint>

namespace kvx {

// What a search found. Angles are in radians per sample (0 .. pi) for the
// discrete search and frequencies for the continuous one; gains are factors
// by which the loop gain may be multiplied. A phase margin of 5 or more
// means that no gain crossover was found (the search starts at 10).
struct MarginResult {
  double phase_margin = 10;
  double phase_crossover = 0;
  double gain_margin[2] = {0, 0};  // lower, upper
  double gain_crossover[2] = {0, 0};
};

// The phase margin at or above which a search found no gain crossover.
inline constexpr double kNoPhaseMargin = 5;

// Doubles of work of the two searches.
constexpr int64_t DiscreteMarginWork(int64_t n_den) { return n_den + 1; }
constexpr int64_t ContinuousMarginWork(int64_t n_den) { return 3 * n_den + 3; }

// True when every root of p (degree n) lies inside the unit circle, by the
// Schur-Cohn recursion; leading zeros are passed over and an all-zero
// polynomial counts as stable. p is destroyed.
[[nodiscard]] bool IsSchurStable(double* p, int32_t n);

// The margins of the loop num/den (n_num <= n_den); false, with *out
// untouched, when the closed loop is not stable.
[[nodiscard]] bool SearchDiscreteMargins(const double* den, int32_t n_den, const double* num,
                                         int32_t n_num, MarginResult* out, double* work);
[[nodiscard]] bool SearchContinuousMargins(const double* den, int32_t n_den, const double* num,
                                           int32_t n_num, MarginResult* out, double* work);

}  // namespace kvx
