// Matrix products, divisions, inv, det and mpower through the built-ins on
// the value stack, and the product kernels against the plain triple loop.
#include "engine/corelib/matrix_ops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>

#include "engine/core/registry.h"
#include "engine/core/containers.h"
#include "engine/core/stack_ops.h"
#include "engine/core/values.h"
#include "engine/interp/core_dispatch.h"
#include "tests/support/builtin_cases.h"
#include "tests/support/context_fixture.h"
#include "tests/support/full_run.h"
#include "tests/support/stack_snapshot.h"
#include "tests/support/value_builders.h"

namespace kvx {
namespace matrix_ops_test {
namespace {

using Push = std::function<void(EngineContext*)>;
using Op = int (*)(EngineContext*);

constexpr double kNaN = NAN;
constexpr double kInf = INFINITY;
constexpr size_t kBlock = 1 << 20;

// A rows x cols double matrix given row by row (complex when im is given).
Push M(int32_t rows, int32_t cols, std::vector<double> re, std::vector<double> im = {}) {
  // The lambda copies the element lists because it runs later, when a context exists to push into.
  // It returns void because ASSERT_EQ can only be used in a void function.
  return [=](EngineContext* c) {
    double *r = nullptr, *i = nullptr;
    ASSERT_EQ(PushMatrix(c, rows, cols, &r, im.empty() ? nullptr : &i), kOk);
    std::copy(re.begin(), re.end(), r);
    std::copy(im.begin(), im.end(), i);
  };
}
Push Real(double x) { return M(1, 1, {x}); }
Push Cplx(double re, double im) { return M(1, 1, {re}, {im}); }
Push Empty() {
  return [](EngineContext* c) { ASSERT_EQ(PushEmpty(c), kOk); };
}
Push Int8(int32_t rows, int32_t cols, std::vector<int64_t> v) {
  return [=](EngineContext* c) {
    uint8_t* d = nullptr;
    const int32_t dims[2] = {rows, cols};
    ASSERT_EQ(PushIntArray(c, 2, dims, 1, false, &d), kOk);
    for (size_t k = 0; k < v.size(); ++k) d[k] = static_cast<uint8_t>(v[k]);
  };
}
Push Single(int32_t rows, int32_t cols, std::vector<float> v) {
  return [=](EngineContext* c) {
    float* d = nullptr;
    const int32_t dims[2] = {rows, cols};
    ASSERT_EQ(PushSingleArray(c, 2, dims, &d, nullptr), kOk);
    std::copy(v.begin(), v.end(), d);
  };
}
Push Cell() {
  return [](EngineContext* c) {
    const int32_t one = 1;
    ASSERT_EQ(PushCellArray(c, 1, &one), kOk);
  };
}

// Expected results: a real or complex double matrix, each element the same
// (NaN matching NaN, the sign of a zero counting) or within tol when given.
ExpectedValue D(uint32_t r, uint32_t c, std::vector<double> re, double tol = -1.0) {
  // A negative tol asks for an exact match. Zero is a looser request: it compares by distance, so
  // 0 and -0 both pass, which the singular determinant row relies on.
  return {.cls = "double", .re = re, .dims = {r, c}, .tol = tol};
}
ExpectedValue Z(uint32_t r, uint32_t c, std::vector<double> re, std::vector<double> im,
                double tol = -1.0) {
  // Giving im, even all zeros, asks for a complex result: (1+i)(1-i) is expected as 2 with
  // imaginary part 0, not as a plain real 2.
  return {.cls = "double", .re = re, .im = im, .dims = {r, c}, .tol = tol};
}
ExpectedValue EmptyResult() { return {.cls = "double", .dims = {0, 0}}; }
// Only asks for a non-finite element somewhere.
ExpectedValue NonFinite(uint32_t r, uint32_t c) {
  return {.cls = "double", .dims = {r, c}, .any_nonfinite = true};
}

// A row: the built-in op on the operands pushed in order.
struct Case : BuiltinCase {
  // Operands are pushed left to right, so the last one ends on top of the stack, where the
  // built-ins expect the right operand. The list is captured by value and so outlives the
  // constructor. Rows that expect an error leave want empty.
  Case(const char* what, Op op, std::vector<Push> args, int code, ExpectedValue want = {})
      : BuiltinCase{what, [args](EngineContext* c) { for (const Push& p : args) p(c); }, op,
                    code, want} {}
};

void RunCases(const std::vector<Case>& cases, const LibraryEntry* table = nullptr) {
  // The optional table supplies library functions that a built-in may look up, such as pinv. For a
  // failing call the check is on the number of values left on the stack, not on their contents.
  RunBuiltinCases(cases, {.block_bytes = kBlock,
                          .library = table,
                          .failed_call_leaves = FailedCallLeaves::kValueCountUnchanged});
}

TEST(Mtimes, ProductsAndScalarCases) {
  // An empty operand is settled before the inner sizes are compared: 0x0 by 2x2 gives an empty
  // result, not kErrIncompSize. In these rows int8 succeeds only with a scalar operand; two int8
  // matrices and an int8 row by column fail with different codes. The complex matrix row works out
  // as (1+i)*1 + 2*i = 1+3i and 0*1 + i*i = -1, which catches swapped or conjugated parts.
  RunCases({
      {"matrix by column", BuiltinMtimes, {M(2, 2, {1, 2, 3, 4}), M(2, 1, {5, 6})}, kOk,
       D(2, 1, {17, 39})},
      {"inner sizes differ", BuiltinMtimes, {M(1, 2, {1, 2}), M(1, 2, {3, 4})}, kErrIncompSize},
      {"empty left", BuiltinMtimes, {Empty(), M(2, 2, {1, 2, 3, 4})}, kOk, EmptyResult()},
      {"empty right", BuiltinMtimes, {M(2, 2, {1, 2, 3, 4}), Empty()}, kOk, EmptyResult()},
      {"scalar times row", BuiltinMtimes, {Real(2), M(1, 2, {1, 2})}, kOk, D(1, 2, {2, 4})},
      {"real scalars", BuiltinMtimes, {Real(3), Real(-0.5)}, kOk, D(1, 1, {-1.5})},
      {"complex scalars", BuiltinMtimes, {Cplx(1, 2), Cplx(3, -1)}, kOk, Z(1, 1, {5}, {5})},
      {"complex with zero imaginary part stays complex", BuiltinMtimes,
       {Cplx(1, 1), Cplx(1, -1)}, kOk, Z(1, 1, {2}, {0})},
      {"real scalar by complex scalar", BuiltinMtimes, {Real(2), Cplx(1, 3)}, kOk,
       Z(1, 1, {2}, {6})},
      {"complex by complex matrices", BuiltinMtimes,
       {M(2, 2, {1, 2, 0, 0}, {1, 0, 0, 1}), M(2, 1, {1, 0}, {0, 1})}, kOk,
       Z(2, 1, {1, -1}, {3, 0})},
      {"real row by complex column", BuiltinMtimes, {M(1, 2, {1, 2}), M(2, 1, {0, 1}, {1, 0})},
       kOk, Z(1, 1, {2}, {1})},
      {"complex by real matrix", BuiltinMtimes,
       {M(1, 2, {1, 2}, {3, 4}), M(2, 2, {1, 0, 0, 1})}, kOk, Z(1, 2, {1, 2}, {3, 4})},
      {"int8 scalar times int8 row", BuiltinMtimes, {Int8(1, 1, {2}), Int8(1, 2, {1, 2})}, kOk,
       {.cls = "int8", .ints = {2, 4}, .dims = {1, 2}}},
      {"int8 matrices", BuiltinMtimes, {Int8(2, 2, {1, 2, 3, 4}), Int8(2, 2, {1, 2, 3, 4})},
       kErrBadSize},
      {"int8 row by int8 column", BuiltinMtimes, {Int8(1, 2, {1, 2}), Int8(2, 1, {1, 2})},
       kErrWrongType46},
      {"cell operand", BuiltinMtimes, {Cell(), Real(1)}, kErrWrongType46},
  });
}

// A pseudo-inverse of a vector v: v' / (v·v'), enough for the division tests.
int VectorPinv(EngineContext* ctx, int, int, uintptr_t selector) {
  // The selector must be the one given in kPinvTable, which shows that the entry's own value
  // reaches the function.
  if (selector != 7) return kErrInit;
  int32_t rows = 0, cols = 0;
  double* v = nullptr;
  if (int rc = GetMatrix(ctx, 0, &rows, &cols, &v, nullptr)) return rc;
  double s = 0;
  for (int32_t i = 0; i < rows * cols; ++i) s += v[i] * v[i];
  // For [1 2 3] s is 14 and the elements become 1/14, 2/14 and 3/14, written over the operand on
  // the stack. At least one element must be nonzero, because s is the divisor.
  for (int32_t i = 0; i < rows * cols; ++i) v[i] /= s;
  ValueDescriptor d = ReadDescriptor(ctx, 0);
  // The old row count becomes the column count: a 1x3 row ends as one column of three, a 3x1
  // column as one row of three.
  d.aux = static_cast<uint32_t>(rows);  // the transpose of a vector keeps its data
  WriteDescriptor(ctx, 0, d);
  return kOk;
}
const LibraryEntry kPinvTable[] = {
    {VectorPinv, 7, 0, "pinv", 1, 1, 1, 1},
    {},
};

TEST(Mrdivide, Divisions) {
  // Solves x*B = A with the dividend A pushed first. For the general system x is [1 2], since 1*1
  // + 2*2 = 5 and 1*3 + 2*4 = 11. An empty dividend gives an empty result, but an empty divisor is
  // a size error. A singular matrix is not an error: the call returns kOk with non-finite
  // elements. Dividing by complex zero yields NaN in both parts, as the formula ends in 0/0.
  RunCases({
      {"diagonal divisor", BuiltinMrdivide, {M(1, 2, {2, 4}), M(2, 2, {2, 0, 0, 4})}, kOk,
       D(1, 2, {1, 1})},
      {"complex dividend, real divisor", BuiltinMrdivide,
       {M(1, 2, {1, 2}, {1, 0}), M(2, 2, {2, 0, 0, 4})}, kOk, Z(1, 2, {0.5, 0.5}, {0.5, 0})},
      {"real dividend, complex divisor", BuiltinMrdivide,
       {M(1, 2, {1, 1}), M(2, 2, {0, 0, 0, 2}, {1, 0, 0, 0})}, kOk,
       Z(1, 2, {0, 0.5}, {-1, 0}, 1e-15)},
      {"general system", BuiltinMrdivide, {M(1, 2, {5, 11}), M(2, 2, {1, 3, 2, 4})}, kOk,
       D(1, 2, {1, 2}, 1e-14)},
      {"scalars", BuiltinMrdivide, {Real(6), Real(3)}, kOk, D(1, 1, {2})},
      {"complex by real scalar", BuiltinMrdivide, {Cplx(1, 1), Real(2)}, kOk,
       Z(1, 1, {0.5}, {0.5})},
      {"real by complex scalar", BuiltinMrdivide, {Real(2), Cplx(0, 1)}, kOk,
       Z(1, 1, {0}, {-2})},
      {"complex by complex scalar", BuiltinMrdivide, {Cplx(1, 1), Cplx(1, 1)}, kOk,
       Z(1, 1, {1}, {0})},
      {"by complex zero: plain formula", BuiltinMrdivide, {Real(1), Cplx(0, 0)}, kOk,
       Z(1, 1, {kNaN}, {kNaN})},
      {"matrix by scalar", BuiltinMrdivide, {M(1, 2, {2, 4}), Real(2)}, kOk, D(1, 2, {1, 2})},
      {"empty dividend", BuiltinMrdivide, {Empty(), M(2, 2, {1, 2, 3, 4})}, kOk, EmptyResult()},
      {"empty divisor", BuiltinMrdivide, {M(1, 2, {1, 2}), Empty()}, kErrIncompSize},
      {"inner sizes differ", BuiltinMrdivide, {M(1, 3, {1, 2, 3}), M(2, 2, {1, 0, 0, 1})},
       kErrIncompSize},
      {"non-square without pinv", BuiltinMrdivide, {M(1, 3, {1, 2, 3}), M(1, 3, {1, 2, 3})},
       kErrNonSquareSize},
      {"int8 divisor matrix", BuiltinMrdivide, {Int8(2, 2, {1, 0, 0, 1}), Int8(2, 2, {1, 0, 0, 1})},
       kErrBadSize},
      {"singular", BuiltinMrdivide, {M(1, 2, {1, 1}), M(2, 2, {1, 2, 2, 4})}, kOk,
       NonFinite(1, 2)},
  });
  // The row that failed above with kErrNonSquareSize succeeds once pinv is registered. The divisor
  // becomes a 3x1 column and the product is (1 + 4 + 9)/14 = 1, up to rounding.
  RunCases({{"non-square through pinv", BuiltinMrdivide,
             {M(1, 3, {1, 2, 3}), M(1, 3, {1, 2, 3})}, kOk, D(1, 1, {1}, 1e-15)}},
           kPinvTable);
}

TEST(Mldivide, Divisions) {
  // Here the divisor is pushed first, so operands 4 and 2 give 0.5, and i and 2 give -2i. Row
  // counts must agree, where mrdivide compares columns. A scalar on the left skips that check and
  // divides each element: 2 into [2 4] is [1 2].
  RunCases({
      {"diagonal", BuiltinMldivide, {M(2, 2, {2, 0, 0, 4}), M(2, 1, {2, 4})}, kOk,
       D(2, 1, {1, 1})},
      {"singular gives non-finite without error", BuiltinMldivide,
       {M(2, 2, {1, 2, 2, 4}), M(2, 1, {1, 1})}, kOk, NonFinite(2, 1)},
      {"complex matrix, real right side", BuiltinMldivide,
       {M(2, 2, {0, 0, 0, 2}, {1, 0, 0, 0}), M(2, 1, {1, 2})}, kOk,
       Z(2, 1, {0, 1}, {-1, 0}, 1e-15)},
      {"real matrix, complex right side", BuiltinMldivide,
       {M(2, 2, {2, 0, 0, 4}), M(2, 1, {2, 4}, {4, 8})}, kOk, Z(2, 1, {1, 1}, {2, 2})},
      {"scalars", BuiltinMldivide, {Real(4), Real(2)}, kOk, D(1, 1, {0.5})},
      {"complex by real scalar", BuiltinMldivide, {Cplx(0, 1), Real(2)}, kOk,
       Z(1, 1, {0}, {-2})},
      {"real by complex scalar", BuiltinMldivide, {Real(2), Cplx(2, 4)}, kOk,
       Z(1, 1, {1}, {2})},
      {"complex by complex scalar", BuiltinMldivide, {Cplx(1, 1), Cplx(2, 2)}, kOk,
       Z(1, 1, {2}, {0})},
      {"scalar divides matrix", BuiltinMldivide, {Real(2), M(1, 2, {2, 4})}, kOk,
       D(1, 2, {1, 2})},
      {"empty right side", BuiltinMldivide, {M(2, 2, {1, 0, 0, 1}), Empty()}, kOk,
       EmptyResult()},
      {"rows differ", BuiltinMldivide, {M(2, 2, {1, 0, 0, 1}), M(1, 2, {1, 2})}, kErrIncompSize},
      {"non-square without pinv", BuiltinMldivide, {M(3, 1, {1, 2, 3}), M(3, 1, {1, 2, 3})},
       kErrNonSquareSize},
  });
  // The mirror of the mrdivide case: pinv of the 3x1 divisor is 1x3, and multiplying it by the
  // right side gives 14/14 = 1.
  RunCases({{"non-square through pinv", BuiltinMldivide,
             {M(3, 1, {1, 2, 3}), M(3, 1, {1, 2, 3})}, kOk, D(1, 1, {1}, 1e-15)}},
           kPinvTable);
}

TEST(InvDet, KnownResultsAndErrors) {
  // Non-square input gets a different code from each function: kErrNonSquareSize from inv,
  // kErrIncompSize from det. inv of 0 is Inf without an error, and det of an empty matrix is 1,
  // the empty product. A complex scalar keeps its complex form through det, even 0+0i, while a
  // complex matrix whose determinant comes out real, i*i = -1, gives a real result.
  RunCases({
      {"inv diagonal", BuiltinInv, {M(2, 2, {2, 0, 0, 4})}, kOk, D(2, 2, {0.5, 0, 0, 0.25})},
      {"inv general", BuiltinInv, {M(2, 2, {1, 2, 3, 4})}, kOk,
       D(2, 2, {-2, 1, 1.5, -0.5}, 1e-15)},
      {"inv complex", BuiltinInv, {M(2, 2, {0, 0, 0, 2}, {1, 0, 0, 0})}, kOk,
       Z(2, 2, {0, 0, 0, 0.5}, {-1, 0, 0, 0}, 1e-15)},
      {"inv zero", BuiltinInv, {Real(0)}, kOk, D(1, 1, {kInf})},
      {"inv 2i", BuiltinInv, {Cplx(0, 2)}, kOk, Z(1, 1, {0}, {-0.5})},
      {"inv empty", BuiltinInv, {Empty()}, kOk, EmptyResult()},
      {"inv non-square", BuiltinInv, {M(2, 3, {1, 1, 1, 1, 1, 1})}, kErrNonSquareSize},
      {"inv singular", BuiltinInv, {M(2, 2, {1, 2, 2, 4})}, kOk, NonFinite(2, 2)},
      {"inv int8", BuiltinInv, {Int8(1, 1, {2})}, kErrWrongType46},
      {"inv single", BuiltinInv, {Single(1, 1, {2})}, kErrWrongType46},
      {"det 2x2", BuiltinDet, {M(2, 2, {1, 2, 3, 4})}, kOk, D(1, 1, {-2}, 1e-15)},
      {"det empty", BuiltinDet, {Empty()}, kOk, D(1, 1, {1})},
      {"det scalar", BuiltinDet, {Real(5)}, kOk, D(1, 1, {5})},
      {"det complex scalar stays complex", BuiltinDet, {Cplx(0, 0)}, kOk, Z(1, 1, {0}, {0})},
      {"det non-square", BuiltinDet, {M(2, 3, {1, 1, 1, 1, 1, 1})}, kErrIncompSize},
      {"det complex with real value", BuiltinDet, {M(2, 2, {0, 0, 0, 0}, {1, 0, 0, 1})}, kOk,
       D(1, 1, {-1})},
      {"det complex", BuiltinDet, {M(2, 2, {1, 0, 0, 1}, {1, 0, 0, 0})}, kOk,
       Z(1, 1, {1}, {1})},
      {"det singular", BuiltinDet, {M(2, 2, {1, 2, 2, 4})}, kOk, D(1, 1, {0}, 0)},  // either zero
      {"det int8", BuiltinDet, {Int8(2, 2, {1, 0, 0, 1})}, kErrWrongType46},
  });
}

TEST(Mpower, ScalarAndMatrixPowers) {
  // 2^N is exp(N ln 2). For the nilpotent N = [0 1; 0 0] the series stops after the linear term,
  // leaving I + N ln 2, so ln2 stands in the upper right corner.
  const double ln2 = std::log(2.0);
  // The operand shapes choose the meaning. Two scalars use scalar power, which turns complex for a
  // negative base with a fractional exponent: (-8)^(1/3) is 1 + sqrt(3)i. For a matrix base the
  // integer exponent 1023 is still computed and 1024 is refused. [1 2; 3 4] has the eigenvalues
  // 5.37 and -0.37, so its square root is complex. The single matrix is raised element by element,
  // giving 1, 4, 9, 16 where a matrix square would give 7, 10, 15, 22.
  RunCases({
      {"2^3", BuiltinMpower, {Real(2), Real(3)}, kOk, D(1, 1, {8})},
      {"(-2)^3", BuiltinMpower, {Real(-2), Real(3)}, kOk, D(1, 1, {-8})},
      {"(-2)^2", BuiltinMpower, {Real(-2), Real(2)}, kOk, D(1, 1, {4})},
      {"(-8)^(1/3) is complex", BuiltinMpower, {Real(-8), Real(1.0 / 3)}, kOk,
       Z(1, 1, {1}, {std::sqrt(3.0)}, 1e-14)},
      {"1i^2", BuiltinMpower, {Cplx(0, 1), Real(2)}, kOk, Z(1, 1, {-1}, {0}, 1e-15)},
      {"[1 1;0 1]^3", BuiltinMpower, {M(2, 2, {1, 1, 0, 1}), Real(3)}, kOk,
       D(2, 2, {1, 3, 0, 1})},
      {"^0 is the identity", BuiltinMpower, {M(2, 2, {1, 2, 3, 4}), Real(0)}, kOk,
       D(2, 2, {1, 0, 0, 1})},
      {"complex ^0 is the real identity", BuiltinMpower,
       {M(2, 2, {1, 2, 3, 4}, {1, 1, 1, 1}), Real(0)}, kOk, D(2, 2, {1, 0, 0, 1})},
      {"^-1 is the inverse", BuiltinMpower, {M(2, 2, {1, 2, 3, 4}), Real(-1)}, kOk,
       D(2, 2, {-2, 1, 1.5, -0.5}, 1e-15)},
      {"^-2", BuiltinMpower, {M(2, 2, {2, 0, 0, 4}), Real(-2)}, kOk,
       D(2, 2, {0.25, 0, 0, 0.0625})},
      {"^1023 is computed", BuiltinMpower, {M(2, 2, {1, 1, 0, 1}), Real(1023)}, kOk,
       D(2, 2, {1, 1023, 0, 1})},
      {"complex matrix squared", BuiltinMpower, {M(2, 2, {0, 0, 0, 1}, {1, 0, 0, 0}), Real(2)},
       kOk, Z(2, 2, {-1, 0, 0, 1}, {0, 0, 0, 0})},
      {"^1024 refused", BuiltinMpower, {M(2, 2, {1, 2, 3, 4}), Real(1024)}, kErrNotSupported},
      // Other exponents through the Schur form: complex when an eigenvalue
      // is negative, real when the imaginary part is rounding only.
      {"^0.5 by the Schur form", BuiltinMpower, {M(2, 2, {1, 2, 3, 4}), Real(0.5)}, kOk,
       Z(2, 2, {0.55368856714591108, 0.80696072701321619, 1.21044109051982396, 1.76412965766573504},
         {0.46439416283907065, -0.21242647876640205, -0.31863971814960296, 0.14575444468946766},
         1e-14)},
      {"diagonal ^0.5", BuiltinMpower, {M(2, 2, {4, 0, 0, 9}), Real(0.5)}, kOk,
       D(2, 2, {2, 0, 0, 3}, 1e-15)},
      {"complex exponent", BuiltinMpower, {M(2, 2, {1, 2, 3, 4}), Cplx(2, 0)}, kOk,
       D(2, 2, {7, 10, 15, 22}, 1e-12)},
      {"Jordan block ^0.5 unresolved", BuiltinMpower, {M(2, 2, {1, 1, 0, 1}), Real(0.5)},
       kErrNoConvergence},
      {"matrix exponent refused", BuiltinMpower,
       {M(2, 2, {1, 2, 3, 4}), M(2, 2, {1, 2, 3, 4})}, kErrNotSupported},
      {"non-square base", BuiltinMpower, {M(2, 3, {1, 1, 1, 1, 1, 1}), Real(2)},
       kErrNonSquareSize},
      {"empty base", BuiltinMpower, {Empty(), Real(2)}, kOk, EmptyResult()},
      {"2^I", BuiltinMpower, {Real(2), M(2, 2, {1, 0, 0, 1})}, kOk,
       D(2, 2, {2, 0, 0, 2}, 1e-14)},
      {"2^nilpotent", BuiltinMpower, {Real(2), M(2, 2, {0, 1, 0, 0})}, kOk,
       D(2, 2, {1, ln2, 0, 1}, 1e-15)},
      {"2^non-square", BuiltinMpower, {Real(2), M(2, 3, {1, 1, 1, 1, 1, 1})},
       kErrNonSquareSize},
      {"(-2)^I is NaN", BuiltinMpower, {Real(-2), M(2, 2, {1, 0, 0, 1})}, kOk,
       D(2, 2, {kNaN, kNaN, kNaN, kNaN})},
      {"1i^I", BuiltinMpower, {Cplx(0, 1), M(2, 2, {1, 0, 0, 1})}, kOk,
       Z(2, 2, {0, 0, 0, 0}, {1, 0, 0, 1}, 1e-15)},
      {"2^complex matrix", BuiltinMpower, {Real(2), M(2, 2, {0, 0, 0, 0}, {0, 0, 0, 0})}, kOk,
       Z(2, 2, {1, 0, 0, 1}, {0, 0, 0, 0})},
      {"2^[]", BuiltinMpower, {Real(2), Empty()}, kOk, EmptyResult()},
      {"single matrix squared element-wise", BuiltinMpower,
       {Single(2, 2, {1, 2, 3, 4}), Single(1, 1, {2})}, kOk,
       {.cls = "single", .re = {1, 4, 9, 16}, .dims = {2, 2}}},
      {"int8^int8 from power", BuiltinMpower, {Int8(1, 1, {2}), Int8(1, 1, {3})}, 107},
      {"int8 rows", BuiltinMpower, {Int8(1, 2, {1, 2}), Int8(1, 2, {1, 2})}, kErrBadSize},
  });
}

TEST(Mpower, LargePowerOverflowsWithoutError) {
  // The larger eigenvalue is about 5.37, and its 1023rd power is near 10^747, far over the double
  // limit of about 1.8*10^308. The exponent itself is accepted, so the overflow shows in the
  // elements and not as an error code.
  RunCases({{"[1 2;3 4]^1023", BuiltinMpower, {M(2, 2, {1, 2, 3, 4}), Real(1023)}, kOk,
             NonFinite(2, 2)}});
}

TEST(MatrixOps, ScratchRoomIsChecked) {
  ContextFixture f(kBlock);
  EngineContext* ctx = f.ctx;
  // Fill the data stack so that x and y fit but twice x's data does not.
  const int32_t free_words = ctx->data_capacity - ctx->data_top;
  // Leaves nine words of free_words unfilled. The 2x2 base takes four and the exponent one, so at
  // most four remain, less than the eight that two copies of the base need. The filler goes in
  // first so that x and y end up as the top two values.
  M(1, free_words - 4 - 1 - 3 - 1, std::vector<double>(free_words - 9, 0.0))(ctx);
  M(2, 2, {1, 2, 3, 4})(ctx);
  Real(2)(ctx);
  StackSnapshot before(ctx);
  EXPECT_EQ(BuiltinMpower(ctx), kErrDataOverflow);
  EXPECT_EQ(ctx->descriptor_top, static_cast<int32_t>(before.desc.size()) - 3);
}

TEST(MatrixOps, CoreOpcodesReachTheOperators) {
  // Each opcode must have a table row with a function behind it. Just one, 248, is also run below,
  // as a matrix product: 1*3 + 2*4 = 11.
  for (int opcode : {186, 248, 249, 250, 261, 264}) {
    const CoreDispatchRow* row = FindCoreDispatchRow(opcode);
    ASSERT_NE(row, nullptr) << opcode;
    EXPECT_NE(row->call, nullptr) << opcode;
  }
  ContextFixture f(kBlock);
  M(1, 2, {1, 2})(f.ctx);
  M(2, 1, {3, 4})(f.ctx);
  const int16_t operands[4] = {};
  ASSERT_EQ(DispatchCoreFunction(f.ctx, 248, operands), kOk);
  double r = 0;
  ASSERT_EQ(GetRealScalar(f.ctx, 0, &r), kOk);
  EXPECT_EQ(r, 11.0);
}

// Same bits, or both NaN (the payload of a NaN is not part of the result).
bool SameBits(const double* got, const double* want, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    // NaN has to be handled first, because two NaNs with different payloads fail the memcmp.
    // Comparing bytes rather than values is what tells -0.0 from 0.0, which == treats as equal.
    if (std::isnan(got[i]) && std::isnan(want[i])) continue;
    if (std::memcmp(&got[i], &want[i], sizeof(double)) != 0) return false;
  }
  return true;
}

// The vectorised kernels agree bit for bit with the plain triple loop, on
// sizes around the tile and block edges and on signed zeros, NaN and Inf.
class ProductKernels : public ::testing::Test {
 protected:
  std::vector<double> Random(size_t n) {
    std::vector<double> v(n);
    for (double& x : v) {
      // One draw in 64 each gives -0.0, Inf and NaN on average; the rest lie in [-2, 2). Long sums
      // nearly always meet an Inf or NaN, so finite results come mainly from the short inner
      // sizes.
      const uint64_t pick = rng() % 64;
      x = pick == 0 ? -0.0 : pick == 1 ? kInf : pick == 2 ? kNaN : dist(rng);
    }
    return v;
  }
  // The fixed seed repeats the same draws in each run, and since the fixture is built anew for
  // each test, no test depends on what another one drew.
  std::mt19937_64 rng{7};
  std::uniform_real_distribution<double> dist{-2.0, 2.0};
};

// Inner sizes on both sides of the 256-step block and outer ones past the
// 192-column block; the second block boundaries (513, 200) in a full run only.
TEST_F(ProductKernels, EqualThePlainLoop) {
  const int sizes_m[] = {1, 3, 8, 9, 17};
  // Inner size 0 is a valid call: each sum is empty and the result must be written as 0.0.
  std::vector<int> sizes_n = {0, 1, 5, 255, 257};
  std::vector<int> sizes_p = {1, 3, 7, 8, 23, 25, 193};
  if (testing::FullTestRun()) {
    sizes_n.push_back(513);
    sizes_p.push_back(200);
  }
  for (int m : sizes_m)
    for (int n : sizes_n)
      for (int p : sizes_p) {
        const std::vector<double> a = Random(2 * size_t(m) * n), b = Random(2 * size_t(n) * p);
        // The 99.0 fill would show an element the kernel leaves unwritten or adds to instead of
        // setting. The buffers have room for two matrices, since complex data keeps the real parts
        // first and the imaginary parts after them; the real product uses just the first half.
        std::vector<double> c(2 * size_t(m) * p, 99.0), want(c.size());
        RealMatrixProduct(m, n, p, a.data(), b.data(), c.data());
        for (int i = 0; i < m; ++i)
          for (int j = 0; j < p; ++j) {
            // Starting at +0.0 matters for signed zeros: 0.0 + -0.0 is +0.0, so a kernel that
            // began with the first product could return -0.0 and fail. The order of k counts as
            // well, as adding in another order can round differently.
            double s = 0.0;
            for (int k = 0; k < n; ++k) s += a[i * n + k] * b[k * p + j];
            want[i * p + j] = s;
          }
        ASSERT_TRUE(SameBits(c.data(), want.data(), size_t(m) * p))
            << "real " << m << "x" << n << "x" << p;
        ComplexMatrixProduct(m, n, p, a.data(), b.data(), c.data());
        // Element counts of one part, which are also the offsets of the imaginary parts. For 3x5x7
        // they are 15, 35 and 21.
        const size_t ai = size_t(m) * n, bi = size_t(n) * p, ci = size_t(m) * p;
        for (int i = 0; i < m; ++i)
          for (int j = 0; j < p; ++j) {
            double re = 0.0, im = 0.0;
            for (int k = 0; k < n; ++k) {
              const double xr = a[i * n + k], xi = a[ai + i * n + k];
              const double yr = b[k * p + j], yi = b[bi + k * p + j];
              // Both products are combined before they join the running sum. Adding them one at a
              // time could round differently and break the bitwise match.
              re += xr * yr - xi * yi;
              im += xi * yr + xr * yi;
            }
            want[i * p + j] = re;
            want[ci + i * p + j] = im;
          }
        ASSERT_TRUE(SameBits(c.data(), want.data(), 2 * size_t(m) * p))
            << "complex " << m << "x" << n << "x" << p;
      }
}

// Large real products read B from packed panels: finite values (a NaN in a
// long sum would hide a misplaced element), shapes with strips of every
// width (12 + 4 + singles, and 8 lanes' 24 + 8 + singles), a row past the
// last full group, a second k-block and a second column block.
TEST_F(ProductKernels, PackedPanelsEqualThePlainLoop) {
  struct Shape {
    int m, n, p;
  };
  // Each m is one more than a multiple of 4. p = 31 splits into 12 + 12 + 4 + 3 or 24 + 7, and 209
  // leaves 17 = 12 + 4 + 1 columns after a 192-column block. The inner sizes 300, 257 and 270
  // cross step 256, while 64 stays within one block.
  const Shape shapes[] = {{9, 300, 31}, {17, 257, 23}, {5, 64, 64}, {13, 270, 209}};
  std::uniform_real_distribution<double> finite(-2.0, 2.0);
  for (const Shape& s : shapes) {
    std::vector<double> a(size_t(s.m) * s.n), b(size_t(s.n) * s.p);
    for (double& x : a) x = finite(rng);
    for (double& x : b) x = rng() % 16 == 0 ? -0.0 : finite(rng);
    std::vector<double> c(size_t(s.m) * s.p, 99.0), want(c.size());
    RealMatrixProduct(s.m, s.n, s.p, a.data(), b.data(), c.data());
    for (int i = 0; i < s.m; ++i)
      for (int j = 0; j < s.p; ++j) {
        double sum = 0.0;
        for (int k = 0; k < s.n; ++k) sum += a[i * s.n + k] * b[k * s.p + j];
        want[i * s.p + j] = sum;
      }
    EXPECT_TRUE(SameBits(c.data(), want.data(), c.size())) << s.m << "x" << s.n << "x" << s.p;
  }
}

TEST_F(ProductKernels, MtimesOnTheStackEqualsThePlainLoop) {
  ContextFixture f(kBlock);
  // The three sizes differ, which makes swapped dimensions visible. The built-in finds operands
  // and result space on the value stack itself, so this also covers pointers and sizes that a
  // direct kernel call is simply handed.
  const int m = 13, n = 37, p = 29;
  const std::vector<double> a = Random(size_t(m) * n), b = Random(size_t(n) * p);
  M(m, n, a)(f.ctx);
  M(n, p, b)(f.ctx);
  ASSERT_EQ(BuiltinMtimes(f.ctx), kOk);
  const ValueRead v = ReadValue(f.ctx);
  ASSERT_EQ(v.dims, (std::vector<uint32_t>{uint32_t(m), uint32_t(p)}));
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < p; ++j) {
      double s = 0.0;
      for (int k = 0; k < n; ++k) s += a[i * n + k] * b[k * p + j];
      ASSERT_TRUE(SameBits(&v.re[i * p + j], &s, 1)) << i << "," << j;
    }
}

}  // namespace
}  // namespace matrix_ops_test
}  // namespace kvx
