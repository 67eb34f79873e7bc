// Plain double matrices on the engine's value stack as the linear-algebra
// built-ins see them, and the scratch space their kernels work in.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// A plain double matrix on the stacks; im is null when it is real.
struct StackMatrix {
  int32_t rows = 0;
  int32_t cols = 0;
  double* re = nullptr;
  double* im = nullptr;
  bool complex() const { return im != nullptr; }
  int64_t count() const { return int64_t{rows} * cols; }
  bool empty() const { return rows == 0 || cols == 0; }
  double& r(int64_t i, int64_t j) const { return re[i * cols + j]; }
  double& i(int64_t i, int64_t j) const { return im[i * cols + j]; }
};

// The plain matrix at depth (GetMatrix's codes: 45 for other values).
[[nodiscard]] int ReadMatrix(EngineContext* ctx, int32_t depth, StackMatrix* out);
// ReadMatrix with 45 turned into 46.
[[nodiscard]] int ReadMatrix46(EngineContext* ctx, int32_t depth, StackMatrix* out);

// With two inputs, pops the second as a boolean: false asks for the economy
// form, as in qr(A, 0) and svd(A, 0).
[[nodiscard]] int PopEconomyFlag(EngineContext* ctx, int nargin, bool* economy);

// Pushes an uninitialised rows x cols matrix (complex when asked) and reads
// it back; a zero dimension gives the 0 x 0 matrix.
[[nodiscard]] int PushStackMatrix(EngineContext* ctx, int32_t rows, int32_t cols, bool complex,
                                  StackMatrix* out);
// The same, all elements zero.
[[nodiscard]] int PushZeroStackMatrix(EngineContext* ctx, int32_t rows, int32_t cols,
                                      bool complex, StackMatrix* out);

// count doubles at the far end of the free data stack (3 when they do not
// fit); push every result before reserving.
[[nodiscard]] int ReserveDoubles(EngineContext* ctx, int64_t count, double** out);

// Sets the n x n matrix (both blocks when complex) to the diagonal matrix of
// its first n entries, from the last row backwards so that unread entries
// survive.
void ExpandDiagonal(const StackMatrix& d);

}  // namespace kvx
