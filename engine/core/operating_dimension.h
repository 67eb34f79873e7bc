// The counts of an operation along one dimension of an array in the engine's
// linear order (columns vary fastest, then rows, then further dimensions).
#pragma once

#include <cstdint>

namespace kvx {

struct DimensionCounts {
  int64_t outer;   // blocks of dimensions stored after the working one
  int64_t stride;  // elements between neighbours along the working dimension
  int64_t length;  // elements along the working dimension (1 beyond ndims)
};

// *dim < 0 selects the first dimension (rows, columns, third, ...) longer
// than 1, or 0 when there is none, and is written back. Element q of line r
// in block o lies at (o * length + q) * stride + r.
DimensionCounts OperatingDimension(int32_t ndims, const uint32_t* dims, int32_t* dim);

}  // namespace kvx
