/*
 * Finds the stride, length and block count for a walk along one dimension, first picking that
 * dimension if the caller left it open.
 */
#include "engine/core/operating_dimension.h"

namespace kvx {

namespace {

// Internal position of a dimension: rows and columns exchange places.
constexpr int32_t PositionOf(int32_t d) { return d < 2 ? 1 - d : d; }

}  // namespace

DimensionCounts OperatingDimension(int32_t ndims, const uint32_t* dims, int32_t* dim) {
  if (*dim < 0) {
    *dim = 0;
    for (int32_t d = 0; d < ndims; ++d) {
      if (dims[d] > 1) {
        *dim = d;
        break;
      }
    }
  }
  const int32_t p = PositionOf(*dim);
  DimensionCounts c{1, 1, *dim < ndims ? int64_t{dims[*dim]} : 1};
  const int32_t positions = ndims < 2 ? 2 : ndims;
  for (int32_t q = 0; q < positions; ++q) {
    const int32_t d = PositionOf(q);
    if (d >= ndims) continue;
    // For dims {3, 4} and *dim 0, p is 1; q = 0 stands for the columns, so stride becomes 4, with
    // length 3 and outer 1.
    if (q < p) c.stride *= dims[d];
    if (q > p) c.outer *= dims[d];
  }
  return c;
}

}  // namespace kvx
