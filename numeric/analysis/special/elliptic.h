// Jacobi elliptic functions and elliptic integrals in the parameter
// convention (m = k^2), by the arithmetic-geometric mean and descending
// Landen steps.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

inline constexpr double kEllipticTolerance = 2.220446049250313e-16;  // 2^-52

// Places of JacobiEllipticKernel's results; an absent place is not written.
struct JacobiPlaces {
  double* am = nullptr;
  double* sn = nullptr;
  double* cn = nullptr;
  double* dn = nullptr;
};

// am, sn, cn, dn of (u | m); the AGM sequences live in four arrays of
// scratch_words / 4 doubles each. False for m outside [0, 1] and when the
// AGM needs more steps than the scratch holds.
[[nodiscard]] bool JacobiEllipticKernel(double u, double m, double tol, const JacobiPlaces& out,
                                        double* scratch, int64_t scratch_words);

// F(phi | m) and E(phi | m); parameters above 1 and below 0 are transformed
// into [0, 1). False when the Landen iteration does not stop.
[[nodiscard]] bool EllipticFKernel(double phi, double m, double* out);
[[nodiscard]] bool EllipticEKernel(double phi, double m, double* out);

// K(m) and E(m) (either place may be null); false for m outside [0, 1] and
// when the AGM does not reach the tolerance.
[[nodiscard]] bool CompleteEllipticKernel(double m, double tol, double* k_out, double* e_out);

// Selectors of BuiltinElliptic.
inline constexpr uintptr_t kSelectEllipam = 'a';
inline constexpr uintptr_t kSelectEllipj = 'j';
inline constexpr uintptr_t kSelectEllipe = 'e';
inline constexpr uintptr_t kSelectEllipf = 'f';
inline constexpr uintptr_t kSelectEllipke = 'k';

// ellipam, ellipj, ellipe, ellipf and ellipke by the selector.
[[nodiscard]] int BuiltinElliptic(EngineContext* ctx, int nargin, int nargout,
                                  uintptr_t selector);
// ellipke, whose entry has no selector of its own.
[[nodiscard]] int BuiltinEllipke(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);

}  // namespace kvx
