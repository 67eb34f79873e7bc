/*
 * Interleaves two real arrays into rows of x and y, checking the counts before anything is pushed.
 */
#include "numeric/analysis/geometry/pair_coordinates.h"

#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"

namespace kvx {

int PairCoordinates(EngineContext* ctx) {
  double *x = nullptr, *y = nullptr, *im = nullptr;
  int64_t nx = 0, ny = 0;
  DimsOut ox, oy;
  ox.count = &nx;
  oy.count = &ny;
  if (GetRealArray(ctx, 1, ox, &x, &im) != kOk || GetRealArray(ctx, 0, oy, &y, &im) != kOk)
    return kErrWrongType46;
  if (nx != ny) return kErrIncompSize;
  if (nx > INT32_MAX) return kErrObjTooLarge;
  double* p = nullptr;
  if (const int rc = PushMatrix(ctx, static_cast<int32_t>(nx), 2, &p, nullptr)) return rc;
  for (int64_t i = 0; i < nx; ++i) {
    p[2 * i] = x[i];
    p[2 * i + 1] = y[i];
  }
  // x and y are dropped from under the new matrix only now, since the loop still reads their data.
  DropValues(ctx, 1, 2);
  return kOk;
}

}  // namespace kvx
