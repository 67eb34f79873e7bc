/*
 * Turns polynomial roots and root-locus branches into elements of the display list; the locus can
 * instead push its branches as values. Both functions build in the free cells behind *list.used
 * and use the rest as scratch, so nothing counts as appended until *list.used moves at the end.
 * The locus first lets poles and zeros widen automatic limits, then reads the visible region back
 * from the canvas and traces within it, and that order must stay.
 */
#include "numeric/control/responses/root_display.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/containers.h"
#include "engine/core/error_codes.h"
#include "engine/core/value_access.h"
#include "engine/kernels/polynomial_kernels.h"
#include "numeric/control/loci/root_locus.h"
#include "numeric/control/responses/curve_cells.h"

namespace kvx {

namespace {

constexpr int32_t kRootPlotOverflow = curve_cells::kPlotOverflow;
constexpr int64_t kLeadCells = curve_cells::kLeadCells;
constexpr int32_t kLocusKind = 9;
constexpr double kDefaultRegion = 2;

// The Laguerre roots of p (degree n) into re and im, through a copy at copy.
void LaguerreRoots(const double* p, int32_t n, double* copy, double* re, double* im) {
  if (n <= 0) return;
  std::memcpy(copy, p, static_cast<size_t>(n + 1) * 8);
  (void)FindPolyRootsLaguerre(copy, n, re, im);
}

// One axis of the traced region: [-2, 2] without limits, else the visible
// range widened by 5 % each side; the tolerance grows by ten pixels.
void RegionAxis(bool has, double lo, double hi, double factor, double* out_lo, double* out_hi,
                double* tol) {
  if (!has) {
    *out_lo = -kDefaultRegion;
    *out_hi = kDefaultRegion;
    return;
  }
  // lo is moved with the widened hi, so [0, 100] becomes [-5.25, 105].
  hi += 0.05 * (hi - lo);
  lo -= 0.05 * (hi - lo);
  *out_lo = lo;
  *out_hi = hi;
  // A factor of 100 pixels per unit adds 10 / 100 = 0.1 to the tolerance; a zero or infinite
  // factor adds nothing.
  if (factor != 0 && std::isfinite(factor)) *tol += 10 / std::fabs(factor);
}

}  // namespace

int AppendRootsObject(const ResponseList& list, const double* re, const double* im, int32_t n,
                      const ResponseRequest& request) {
  const int64_t used = *list.used;
  const int64_t nn = n;
  const bool complex = im != nullptr;
  // The finders get a writable copy of the n + 1 coefficients, placed behind the roots, while
  // their work area sits at the very end of the list; the capacity test below keeps the two apart.
  const int64_t copy = complex ? 2 * (nn + 1) : nn + 1;
  const int64_t work = complex ? 2 * nn * nn + 2 * nn : nn * nn + nn;
  if (used + 2 * nn + kLeadCells + copy + work > list.capacity) return kRootPlotOverflow;
  double* e = list.cells + used;
  double* roots_re = e + kLeadCells;
  double* roots_im = roots_re + nn;
  double* c_re = roots_im + nn;
  double* c_im = c_re + nn + 1;
  double* w = list.cells + list.capacity - work;
  std::memcpy(c_re, re, static_cast<size_t>(nn + 1) * 8);
  if (n > 0) {
    if (complex) {
      std::memcpy(c_im, im, static_cast<size_t>(nn + 1) * 8);
      (void)FindComplexPolyRoots(c_re, c_im, n, roots_re, roots_im, w);
    } else {
      (void)FindPolyRoots(c_re, n, roots_re, roots_im, w);
    }
  }
  e[0] = 1;
  e[1] = request.id;
  e[2] = request.index;
  // Cells after the four header cells: 8 of style, the count, and 2n of data, so 15 for a cubic.
  e[3] = static_cast<double>(2 * nn + 9);
  e[12] = static_cast<double>(nn);
  if (request.canvas != nullptr) {
    request.canvas->StoreStyle(e, 0);
    request.canvas->ExtendLimits(roots_re, roots_im, n);
    if (request.canvas->Stems(0)) request.canvas->IncludeOriginY();
  } else {
    std::fill(e + 4, e + 12, 0.0);
  }
  *list.used = static_cast<int32_t>(used + 2 * nn + kLeadCells);
  return kOk;
}

int ComputeRootLocusCurves(EngineContext* ctx, int nargout, const ResponseList& list,
                           const ResponseModel& model, const ResponseRequest& request) {
  const int32_t n = model.den_degree, m = model.num_degree;
  const int64_t used = *list.used;
  const int64_t big = std::max(n, m);
  // Also covers the pole and zero pass below, which takes 8 + 3 * degree + 1 cells: 21 of the 27
  // tested for at degree 4.
  if (used + 11 + 4 * big >= list.capacity) return kRootPlotOverflow;
  double* e = list.cells + used;
  ResponseCanvas* canvas = request.canvas;
  double lo = 0, hi = 0, ylo = 0, yhi = 0;
  const bool fixed = canvas != nullptr && canvas->FixedXRange(&lo, &hi) &&
                     canvas->FixedYRange(&ylo, &yhi);
  if (!fixed && canvas != nullptr && nargout < 1) {
    // The poles, then the zeros, enter the automatic limits first.
    const struct {
      const double* p;
      int32_t degree;
    } polys[2] = {{model.den, n}, {model.num, m}};
    for (const auto& poly : polys) {
      if (poly.degree <= 0) continue;
      double* re = e + 8;
      double* im = re + poly.degree;
      LaguerreRoots(poly.p, poly.degree, im + poly.degree, re, im);
      canvas->ExtendLimits(re, im, poly.degree);
      if (canvas->Stems(0)) canvas->IncludeOriginY();
    }
  }
  double tol = 0.1;
  double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  const bool has_x = canvas != nullptr && canvas->VisibleXRange(&lo, &hi);
  RegionAxis(has_x, lo, hi, has_x ? canvas->XPixelFactor() : 0, &x0, &x1, &tol);
  const bool has_y = canvas != nullptr && canvas->VisibleYRange(&ylo, &yhi);
  RegionAxis(has_y, ylo, yhi, has_y ? canvas->YPixelFactor() : 0, &y0, &y1, &tol);
  // Without a canvas tol is 0.1 * 0.2 = 0.02; with 100 pixels per unit on both axes it is (0.1 +
  // 0.1 + 0.1) * 0.2 = 0.06.
  tol *= 0.2;
  const int64_t free = list.capacity - used - 8;
  // At most half the free cells: with big = 3, 10000 free cells give 1500 and 2000 give 1000.
  const int64_t budget = 1000 * big <= free ? 500 * big : free / 2;
  const int64_t result =
      ComputeRootLocus(model.den, n, model.num, m, tol, x0, x1, y0, y1, e + 8, free, budget,
                       request.work);
  if (nargout >= 1) {
    if (int rc = PushEmptyList(ctx); rc != kOk) return rc;
    // A branch is a count c, then c real and c imaginary parts, so c = 3 at position 8 puts the
    // next count at 15; a negative count ends the walk. *list.used stays put, which leaves the
    // trace as scratch.
    for (int64_t pos = 8;;) {
      const int64_t c = static_cast<int64_t>(e[pos]);
      if (c < 0) break;
      double *re = nullptr, *im = nullptr;
      if (int rc = PushMatrix(ctx, 1, static_cast<int32_t>(c), &re, &im); rc != kOk) return rc;
      if (c > 0) {
        std::memcpy(re, e + pos + 1, static_cast<size_t>(c) * 8);
        std::memcpy(im, e + pos + 1 + c, static_cast<size_t>(c) * 8);
      }
      if (int rc = PackList(ctx, 1, true, nullptr, 0); rc != kOk) return rc;
      pos += 1 + 2 * c;
    }
    return kOk;
  }
  e[0] = kLocusKind;
  e[1] = request.id;
  e[2] = request.index;
  e[3] = static_cast<double>(result + 4);
  if (canvas != nullptr)
    canvas->StoreShortStyle(e, 0);
  else
    std::fill(e + 4, e + 8, 0.0);
  *list.used = static_cast<int32_t>(used + 8 + result);
  return nargout < 0 ? PushVoid(ctx) : kOk;
}

}  // namespace kvx
