// The root locus: the branches traced by the roots of A(s) + k B(s) as the
// gain k grows from 0 to infinity, parametrised by t in [0, 1] as the
// roots of (1 - t) A + (t / |B0|) B. The parameter advances by 0.02,
// halved up to nine times where roots move too far; the roots of
// consecutive steps are paired to branches by a bounded search for the
// least total (L1) displacement. The roots come from the Laguerre finder
// with deflation, which needs no work area.
#pragma once

#include <cstdint>

namespace kvx {

// Cells of the work area ComputeRootLocus keeps at the end of its area.
constexpr int64_t RootLocusWorkCells(int64_t n) { return 27 * n + 21; }

// Writes, over the area of cap cells, for each branch its point count c,
// c real parts and c imaginary parts, then -1; returns the cells written.
// An area without room for five cells a branch gives the terminator alone.
// [x0, x1] x [y0, y1] is the plotted region, tolerance the largest
// displacement of a complex root per step, budget the cells of points.
// *solves (when given) gains the polynomials whose roots were found.
int64_t ComputeRootLocus(const double* a, int32_t na, const double* b, int32_t nb,
                         double tolerance, double x0, double x1, double y0, double y1,
                         double* area, int64_t cap, int64_t budget, int64_t* solves = nullptr);

// out[i] = (1 - t) A[i], plus (t / |B[0]|) B aligned on the constant terms.
void MixLocusPolynomial(const double* a, int32_t na, const double* b, int32_t nb, double t,
                        double* out);

// Pairs the nr new roots with the np previous points (pairing[i] is the
// branch of new root i): greedily, or by a depth-first search bounded by the
// greedy total and 10000 trials that keeps conjugate pairs together. Both
// return the total L1 displacement (NaN, with the identity pairing, for a
// NaN coordinate) and give in *largest the largest displacement of a pair
// not real at both ends. Greedy work: np flags and kNearest nr ints;
// optimal work: (2 + kNearest) np ints, with nr at most np.
constexpr int32_t kNearest = 3;
double MatchRootsGreedy(const double* p_re, const double* p_im, int32_t np, const double* r_re,
                        const double* r_im, int32_t nr, int32_t* pairing, uint8_t* used,
                        int32_t* nearest, double* largest);
double MatchRootsOptimal(const double* p_re, const double* p_im, int32_t np, const double* r_re,
                         const double* r_im, int32_t nr, int32_t* pairing, int32_t* work,
                         double* running, double* largest);

}  // namespace kvx
