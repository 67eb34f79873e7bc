// What every LAPACK built-in shares: the record of LAPACK's error reports
// (the program's own XERBLA replaces the library's), the size arithmetic of
// the workspace checks, and the carving of buffers from the free part of the
// data stack.
#pragma once

#include <cstdint>
#include <limits>

#include "engine/core/context.h"
#include "numeric/linalg/lapack/lapack_routines.h"

namespace kvx {

inline constexpr double kLapackEps = 2.220446049250313e-16;

// True once when LAPACK or BLAS reported an illegal argument since the last
// call; the record is cleared.
bool TakeLapackReport();

// 0 after a clean call; 107 when the routine reported an illegal argument
// (through XERBLA or a negative INFO).
[[nodiscard]] int CheckLapackCall(LapackInt info = 0);

// A non-negative count whose sums and products saturate instead of
// overflowing, so that a size check on huge dimensions fails cleanly.
struct Count {
  int64_t v = 0;
  constexpr Count(int64_t x) : v(x) {}  // implicit: counts mix freely with integers
  friend constexpr Count operator+(Count a, Count b) {
    int64_t r = 0;
    return __builtin_add_overflow(a.v, b.v, &r) ? Count(std::numeric_limits<int64_t>::max())
                                                : Count(r);
  }
  friend constexpr Count operator-(Count a, Count b) { return Count(a.v - b.v); }
  friend constexpr Count operator*(Count a, Count b) {
    int64_t r = 0;
    return __builtin_mul_overflow(a.v, b.v, &r) ? Count(std::numeric_limits<int64_t>::max())
                                                : Count(r);
  }
};
constexpr Count Max(Count a, Count b) { return a.v > b.v ? a : b; }

// Buffers carved one after the other from the start of the free part of the
// data stack; the last (WORK) takes the rest. Nothing is pushed: later
// pushes overwrite the buffers.
class Workspace {
 public:
  // Takes the free part; 3 when it holds fewer than `total` bytes.
  [[nodiscard]] int Begin(EngineContext* ctx, Count total);
  double* Doubles(int64_t n) { return static_cast<double*>(Take(8 * n)); }
  LapackComplex* Complex(int64_t n) { return static_cast<LapackComplex*>(Take(16 * n)); }
  // Integers, the room rounded up to whole 8-byte words.
  LapackInt* Ints(int64_t n) { return static_cast<LapackInt*>(Take(8 * ((n + 1) / 2))); }
  // n doubles at the very end of the free part (before WORK is carved).
  double* TailDoubles(int64_t n);
  // WORK: all that is left, as LWORK elements (at most the largest LAPACK integer).
  double* RestDoubles(LapackInt* lwork);
  LapackComplex* RestComplex(LapackInt* lwork);

 private:
  void* Take(int64_t bytes);
  char* next_ = nullptr;
  char* end_ = nullptr;
};

// A plain double matrix on the value stack: m x n (m = 0 for every empty
// matrix), its real block and its imaginary block (null when real).
struct MatrixOperand {
  int32_t m = 0;
  int32_t n = 0;
  double* re = nullptr;
  double* im = nullptr;
  bool is_complex() const { return im != nullptr; }
  int64_t words() const { return int64_t{m} * n * (im != nullptr ? 2 : 1); }
};
[[nodiscard]] int ReadMatrix(EngineContext* ctx, int32_t depth, MatrixOperand* out);

// A result of `result_words` pushed after inputs of `input_words` are
// dropped would reach into buffers carved above them: pushes a placeholder
// that raises the stack top by the difference first (*pushed tells).
[[nodiscard]] int RaiseTopForResult(EngineContext* ctx, Count result_words, Count input_words,
                                    bool* pushed);

// Hands the two operands on top to the element-wise function `name` (one
// result); the interpreter runs it and its result becomes the built-in's.
[[nodiscard]] int DelegateToElementwise(EngineContext* ctx, const char* name);

// The start of svd and qr: checks "C[i", takes the optional second input off
// the stack (the economy form is asked for when it is false) and reads the
// matrix; an empty one is its own first result, with [] for the others
// (*done).
[[nodiscard]] int StartEconomyForm(EngineContext* ctx, int nargin, int outputs, bool* economy,
                                   MatrixOperand* a, bool* done);

// Results a call asks for: a call whose result is not assigned counts as one.
constexpr int ResultCount(int nargout) { return nargout < 1 ? 1 : nargout; }

// Pushes n further empty matrices (results of an empty argument).
[[nodiscard]] int PushEmpties(EngineContext* ctx, int n);

}  // namespace kvx
