// The context's number format as set by the format built-in, and rational
// approximation by continued fractions, shared by rat and the rat display.
#pragma once

#include <cstdint>

namespace kvx {

struct EngineContext;

// Terms of the continued fraction taken by rat and by the displays.
inline constexpr int kRatTerms = 21;
inline constexpr int kRatDisplayTermsDouble = 9;
inline constexpr int kRatDisplayTermsSingle = 7;

// Approximates x by num/den: continued-fraction terms of |x| are taken (into
// `terms`, which holds max_terms) until the convergent lies within tol of
// |x|; the sign goes to the numerator. 0 gives 0/1, Inf ±1/0, NaN 0/0.
void ContinuedFraction(double x, double tol, double* num, double* den, double* terms,
                       int max_terms);

// Appends re + im j as rationals ("3/4+1j/2"); a negative tol means 1e-6 times
// (|re| + |im|). With space_flag a non-negative real numerator gets a blank.
void FormatRational(EngineContext* ctx, char* buffer, int* position, double re, double im,
                    double tol, bool space_flag, int capacity);
// The same with a chosen number of terms (at most kRatTerms).
void FormatRationalTerms(EngineContext* ctx, char* buffer, int* position, double re, double im,
                         double tol, bool space_flag, int max_terms, int capacity);

// format, format short|long [e|g|eng], format int [d|u|o|x|b], format bank
// [e|g|eng], format rat, format +, format compact|loose|i|j.
[[nodiscard]] int BuiltinFormat(EngineContext* ctx, int nargin, int nargout,
                                uintptr_t selector);

// rat(x), rat(x, tol), rat(x, tol=value); [num, den] = rat(...).
[[nodiscard]] int BuiltinRat(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);

}  // namespace kvx
