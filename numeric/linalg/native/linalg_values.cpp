/*
 * Wraps the engine's stack calls so that the linear-algebra built-ins see matrices as StackMatrix
 * views and scratch memory as doubles. Readers fill a view from a given depth, and pushers create
 * a result and read it back the same way. A view holds raw pointers and depths shift with a push,
 * so a built-in that pushes a result reads its inputs again before using them.
 */
#include "numeric/linalg/native/linalg_values.h"

#include <cstring>
#include <initializer_list>

#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"

namespace kvx {

int ReadMatrix(EngineContext* ctx, int32_t depth, StackMatrix* out) {
  return GetMatrix(ctx, depth, &out->rows, &out->cols, &out->re, &out->im);
}

int ReadMatrix46(EngineContext* ctx, int32_t depth, StackMatrix* out) {
  const int rc = ReadMatrix(ctx, depth, out);
  return rc == kErrWrongType ? kErrWrongType46 : rc;
}

int PopEconomyFlag(EngineContext* ctx, int nargin, bool* economy) {
  *economy = false;
  // Without a second input nothing is popped, so in both cases A is on top afterwards.
  if (nargin != 2) return kOk;
  uint8_t full = 1;
  if (int rc = PopBool(ctx, &full)) return rc;
  *economy = full == 0;
  return kOk;
}

int PushStackMatrix(EngineContext* ctx, int32_t rows, int32_t cols, bool complex,
                    StackMatrix* out) {
  double* im = nullptr;
  if (int rc = PushMatrix(ctx, rows, cols, &out->re, complex ? &im : nullptr)) return rc;
  return ReadMatrix(ctx, 0, out);
}

int PushZeroStackMatrix(EngineContext* ctx, int32_t rows, int32_t cols, bool complex,
                        StackMatrix* out) {
  if (int rc = PushStackMatrix(ctx, rows, cols, complex, out)) return rc;
  const size_t bytes = sizeof(double) * static_cast<size_t>(out->count());
  if (bytes == 0) return kOk;
  std::memset(out->re, 0, bytes);
  if (out->complex()) std::memset(out->im, 0, bytes);
  return kOk;
}

int ReserveDoubles(EngineContext* ctx, int64_t count, double** out) {
  // The range is checked in 64 bits, before the cast to int32_t could wrap a large count.
  if (count < 0 || count >= INT32_MAX) return kErrDataOverflow;
  uint64_t* words = nullptr;
  if (int rc = ReserveScratch(ctx, static_cast<int32_t>(count), &words)) return rc;
  *out = reinterpret_cast<double*>(words);
  return kOk;
}

void ExpandDiagonal(const StackMatrix& d) {
  const int64_t n = d.rows;
  for (double* block : {d.re, d.im}) {
    if (block == nullptr) continue;
    // For n = 3 the last row reads entry 2 and writes entries 6 to 8, then row 1 reads entry 1 and
    // writes 3 to 5. Going upwards, row 0 would zero entries 1 and 2 before they were read.
    for (int64_t i = n - 1; i >= 0; --i) {
      const double v = block[i];
      for (int64_t j = 0; j < n; ++j) block[i * n + j] = i == j ? v : 0.0;
    }
  }
}

}  // namespace kvx
