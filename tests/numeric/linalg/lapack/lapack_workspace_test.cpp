// The LAPACK built-ins' workspace checks: with the free data stack at a
// built-in's stated total each one succeeds (LAPACK never reports an illegal
// workspace), one word less gives 3 "Data stack overflow" before LAPACK is
// called. Also the stack balance of every call, and the error reporter.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/context.h"
#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "engine/core/workspace.h"
#include "numeric/linalg/lapack/lapack_calls.h"
#include "numeric/linalg/lapack/lapack_library.h"
#include "numeric/linalg/lapack/lapack_routines.h"
#include "tests/support/context_fixture.h"

namespace kvx {
namespace {

constexpr size_t kBlockBytes = size_t{8} << 20;

struct Operand {
  int32_t m;
  int32_t n;
  bool complex;
};

struct WorkspaceCase {
  const char* name;
  BuiltinFunction fn;
  uintptr_t selector;
  int nargout;
  std::vector<Operand> inputs;
  int64_t total;      // bytes the built-in's size check asks for
  int64_t pre_words;  // words the built-in pushes (or adds) before the check
};

// Well-conditioned, symmetric positive definite (Hermitian when complex)
// for square shapes, full rank for the others.
void Fill(double* re, double* im, int32_t m, int32_t n) {
  for (int32_t i = 0; i < m; ++i)
    for (int32_t j = 0; j < n; ++j) {
      re[i * n + j] = 1.0 / (i + j + 1) + (i == j ? 2.0 * (m > n ? m : n) : 0.0);
      if (im != nullptr) im[i * n + j] = i == j ? 0.0 : 0.1 * (i - j);
    }
}

class LapackWorkspaceTest : public ::testing::TestWithParam<WorkspaceCase> {
 protected:
  LapackWorkspaceTest() : engine_(kBlockBytes) {
    ctx = engine_.ctx;
    ResetWorkspace(ctx);
  }

  int64_t FreeBytes() {
    int64_t bytes = 0;
    GetFreeDataSpace(ctx, &bytes, nullptr);
    return bytes;
  }

  // Pushes a filler and the inputs so that `free_bytes` remain free.
  void SetUp(const WorkspaceCase& c, int64_t free_bytes) {
    int64_t input_words = 0;
    for (const Operand& o : c.inputs) input_words += int64_t{o.m} * o.n * (o.complex ? 2 : 1);
    const int64_t filler = (FreeBytes() - free_bytes) / 8 - input_words;
    ASSERT_GE(filler, 0);
    ASSERT_EQ(PushMatrix(ctx, 1, static_cast<int32_t>(filler), nullptr, nullptr), kOk);
    for (const Operand& o : c.inputs) {
      double* re = nullptr;
      double* im = nullptr;
      ASSERT_EQ(PushMatrix(ctx, o.m, o.n, &re, o.complex ? &im : nullptr), kOk);
      Fill(re, im, o.m, o.n);
    }
    ASSERT_EQ(FreeBytes(), free_bytes);
  }

  EngineContext* ctx = nullptr;

 private:
  ContextFixture engine_;
};

TEST_P(LapackWorkspaceTest, StatedTotalSufficesAndOneWordLessIsRefused) {
  const WorkspaceCase& c = GetParam();
  const int64_t needed = (c.total + 7) / 8 * 8 + 8 * c.pre_words;
  const int nargin = static_cast<int>(c.inputs.size());
  {
    SetUp(c, needed);
    const int32_t mark = ctx->descriptor_top;
    EXPECT_EQ(c.fn(ctx, nargin, c.nargout, c.selector), kOk) << c.name;
    EXPECT_FALSE(TakeLapackReport()) << c.name;
    // The inputs are replaced by exactly the results asked for.
    EXPECT_EQ(ValuesAbove(ctx, mark), c.nargout - nargin) << c.name;
  }
  ResetWorkspace(ctx);
  {
    SetUp(c, needed - 8);
    EXPECT_EQ(c.fn(ctx, nargin, c.nargout, c.selector), kErrDataOverflow) << c.name;
    EXPECT_FALSE(TakeLapackReport()) << c.name;
  }
}

constexpr int32_t n = 5;  // odd, so that integer arrays end mid-word
constexpr int64_t nn = int64_t{n} * n;
constexpr Operand R{n, n, false};
constexpr Operand Z{n, n, true};
constexpr int64_t Max(int64_t a, int64_t b) { return a > b ? a : b; }

// DGESVD/ZGESVD minima for an m x n matrix.
constexpr int64_t SvdLw(int64_t m, int64_t c, bool complex) {
  const int64_t k = m < c ? m : c;
  return complex ? 2 * k + Max(m, c) : Max(3 * k + Max(m, c), 5 * k);
}

const WorkspaceCase kCases[] = {
    // The product reads its operands in place and pushes its result where
    // they lay, below the column-major product at the far end: the room is
    // what an outer product's result and that copy of it take beyond its
    // operands (and, complex, beyond the interleaved operands as well).
    {"mtimes real", &LapackMtimes, 0, 1, {{n, 1, false}, {1, n, false}}, 8 * (2 * nn - 2 * n), 0},
    {"mtimes real times complex", &LapackMtimes, 0, 1, {{n, 1, false}, {1, n, true}},
     8 * (4 * nn - 3 * n), 0},
    {"mtimes complex", &LapackMtimes, 0, 1, {{n, 1, true}, {1, n, true}}, 16 * (2 * nn), 0},
    {"mldivide square real", &LapackMldivide, 0, 1, {R, {n, 2, true}}, 4 * n + 8 * n * (n + 2 * 4), 0},
    {"mldivide square complex", &LapackMldivide, 0, 1, {Z, {n, 2, true}}, 4 * n + 16 * n * (n + 2), 0},
    {"mldivide least squares real", &LapackMldivide, 0, 1, {{6, 3, false}, {6, 1, false}},
     8 * (6 * 1 + 6 + 18 + 12), 0},
    {"mldivide least squares complex", &LapackMldivide, 0, 1, {{6, 3, true}, {6, 2, false}},
     16 * (6 * 2 + 6 + 18 + 6) + 48 * 3, 0},
    {"mrdivide square real", &LapackMrdivide, 0, 1, {{3, n, true}, R}, 4 * n + 8 * n * (n + 6), 0},
    {"mrdivide square complex divisor", &LapackMrdivide, 0, 1, {{3, n, false}, Z},
     4 * n + 16 * n * (n + 3), 3 * n},
    {"mrdivide least squares real", &LapackMrdivide, 0, 1, {{2, 3, false}, {6, 3, false}},
     8 * (6 * 2 + 6 + 18 + 12), 0},
    {"mrdivide least squares complex", &LapackMrdivide, 0, 1, {{2, 3, true}, {6, 3, true}},
     16 * (6 * 2 + 6 + 18 + 6) + 48 * 3, 0},
    {"inv real", &LapackInv, 0, 1, {R}, 16 * nn + 4 * n, 0},
    {"inv complex", &LapackInv, 0, 1, {Z}, 32 * nn + 4 * n, 0},
    {"det real", &LapackDet, 0, 1, {R}, 8 * nn + 4 * n, 0},
    {"det complex", &LapackDet, 0, 1, {Z}, 16 * nn + 4 * n, 0},
    {"rcond real", &LapackRcond, 0, 1, {R}, 8 * nn + 36 * n, 0},
    {"rcond complex", &LapackRcond, 0, 1, {Z}, 16 * nn + 52 * n, 0},
    {"lu real, three results", &LapackLu, 0, 3, {R}, 8 * (n + n) + 8 * nn, 2 * nn},
    {"lu complex, one result", &LapackLu, 0, 1, {Z}, 8 * (n + n) + 16 * nn, 2 * nn},
    {"chol real", &LapackChol, 0, 1, {R}, 8 * nn, 0},
    {"chol complex", &LapackChol, 0, 1, {Z}, 16 * nn, 0},
    {"qr real packed", &LapackQr, 0, 1, {{6, 3, false}}, 8 * (36 + 3 + 6), 0},
    {"qr real pivoted", &LapackQr, 0, 3, {{6, 3, false}},
     8 * (36 + 3 + 9 + (kLapackHasDgeqpf ? 0 : 1)) + 8 * 2, 36 + 9},
    {"qr complex pivoted", &LapackQr, 0, 3, {{6, 3, true}}, 16 * (36 + 3 + 12) + 8 * 2 + 16 * 3,
     72 + 9},
    {"hess real, two results", &LapackHess, 0, 2, {R}, 8 * (nn + n - 1 + n), nn},
    {"hess complex", &LapackHess, 0, 1, {Z}, 16 * nn + 24 * n + 16 * 2 * n, 0},
    {"balance real, two results", &LapackBalance, 0, 2, {R}, 8 * (nn + n), nn},
    {"balance complex", &LapackBalance, 0, 1, {Z}, 16 * nn + 8 * n, 0},
    {"schur real", &LapackSchur, 0, 1, {R}, 8 * (3 * n + nn + 2 * n), 0},
    {"schur complex, two results", &LapackSchur, 0, 2, {Z}, 16 * 2 * nn + 24 * n + 16 * 2 * n,
     2 * nn},
    {"qz real, four results", &LapackQz, 0, 4, {R, R}, 8 * (4 * nn + 11 * n + 16), 2 * nn},
    {"qz complex", &LapackQz, 0, 1, {R, Z}, 8 * (4 * nn + 12 * n + 2 * 2 * n), nn},
    {"svd real", &LapackSvd, 0, 1, {{n, 3, false}},
     8 * (3 * n + 3 + nn + 9 + SvdLw(n, 3, false)), 0},
    {"svd complex, three results", &LapackSvd, 0, 3, {{n, 3, true}},
     16 * (9 + nn + SvdLw(n, 3, true) + 3 * n) + 8 * (3 + 15), 18 + 3 * n + 2 * nn},
    {"cond real", &LapackCondRank, 'c', 1, {{n, 3, false}}, 4 * 3 + 8 * (3 * n + 3 + SvdLw(n, 3, false)), 0},
    {"rank complex", &LapackCondRank, 'r', 1, {{3, n, true}},
     16 * (nn + 9 + SvdLw(3, n, true) + 3 * n) + 8 * (3 + 15), 0},
    {"pinv real", &LapackPinv, 0, 1, {{n, 3, false}}, 8 * (nn + Max(n, 6) + 3 * n + 12), 0},
    {"pinv complex wide", &LapackPinv, 0, 1, {{3, n, true}}, 16 * (nn + n + 3 * n + 6) + 48 * 3, 0},
    {"orth real", &LapackOrth, 0, 1, {{n, 3, false}}, 8 * (3 * n + SvdLw(n, 3, false) + 3 * n + 3), 0},
    {"null complex", &LapackNull, 0, 1, {{n, 3, true}},
     16 * (9 + SvdLw(n, 3, true) + 3 * n) + 8 * (3 + 15), 0},
    {"null real wide", &LapackNull, 0, 1, {{3, n, false}}, 8 * (nn + SvdLw(3, n, false) + 3 * n + 3),
     nn - 3 * n},
    {"eig real", &LapackEig, 0, 1, {R}, 8 * (3 * n + nn + 2 * n), nn},
    {"eig real, two results", &LapackEig, 0, 2, {R}, 8 * (4 * n + 2 * nn + 2 * n), 3 * nn},
    {"eig complex, two results", &LapackEig, 0, 2, {Z}, 16 * 2 * nn + 32 * n + 16 * 2 * n, 2 * nn},
    {"eig pencil real", &LapackEig, 0, 1, {R, R}, 16 * (3 * n + 8 * n + 2 * nn), 0},
    {"eig pencil complex, two results", &LapackEig, 0, 2, {R, Z},
     16 * (2 * n + 3 * nn) + 96 * n, 2 * nn},
    {"logm, two results", &LapackLogmSqrtm, 'l', 2, {R}, 80 * nn + 72 * n, nn + 1},
    {"sqrtm complex", &LapackLogmSqrtm, 's', 1, {Z}, 48 * nn + 56 * n, 0},
};

INSTANTIATE_TEST_SUITE_P(Builtins, LapackWorkspaceTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<WorkspaceCase>& info) {
                           std::string s = info.param.name;
                           for (char& ch : s)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return s;
                         });

// qr of a tall matrix needs an m x m work matrix even for the packed result:
// where it does not fit, 3 before anything is written.
TEST(LapackWorkspace, TallQrNeedsRoomForTheSquareWorkMatrix) {
  std::vector<uint64_t> block(kBlockBytes / 8);
  EngineContext* ctx = nullptr;
  ASSERT_EQ(CreateEngineContext(block.data(), kBlockBytes, &ctx), kOk);
  ResetWorkspace(ctx);
  double* re = nullptr;
  ASSERT_EQ(PushMatrix(ctx, 2000, 2, &re, nullptr), kOk);  // 2000^2 doubles are 32 MB
  for (int k = 0; k < 4000; ++k) re[k] = k;
  EXPECT_EQ(LapackQr(ctx, 1, 1, 0), kErrDataOverflow);
  EXPECT_EQ(LapackQr(ctx, 1, 2, 0), kErrDataOverflow);
  EXPECT_EQ(re[3999], 3999);
  EXPECT_EQ(LapackCondRank(ctx, 1, 1, 'r'), kOk);  // rank needs no such room
}

// A routine reached with an illegal argument reports through the program's
// reporter: nothing is printed, the call returns, the built-in ends with 107
// and the record is gone afterwards.
TEST(LapackErrorReport, IllegalArgumentGivesBadArgumentAndIsCleared) {
  const LapackInt bad = -1, one = 1;
  LapackInt ipiv[1] = {0};
  LapackInt info = 0;
  double a[1] = {1}, b[1] = {1};
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  dgesv_(&bad, &one, a, &one, ipiv, b, &one, &info);
  const char trans = 'X';
  const double alpha = 1, beta = 0;
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
  EXPECT_EQ(info, -1);
  EXPECT_EQ(CheckLapackCall(info), kErrBadArg);
  EXPECT_EQ(CheckLapackCall(0), kOk);
  // The products have no INFO: only the record tells.
  dgemm_(&trans, "N", &one, &one, &one, &alpha, a, &one, b, &one, &beta, a, &one, 1, 1);
  EXPECT_EQ(CheckLapackCall(), kErrBadArg);
  EXPECT_EQ(CheckLapackCall(), kOk);
}

// The eigenvalue routine without the empty-matrix case: LAPACK refuses the
// leading dimension 0, the built-in gives 107 and the engine goes on.
TEST(LapackErrorReport, BuiltinEndsWithBadArgumentAndTheEngineGoesOn) {
  std::vector<uint64_t> block(kBlockBytes / 8);
  EngineContext* ctx = nullptr;
  ASSERT_EQ(CreateEngineContext(block.data(), kBlockBytes, &ctx), kOk);
  ResetWorkspace(ctx);
  ASSERT_EQ(PushEmpty(ctx), kOk);
  EXPECT_EQ(LapackEigValuesOnly(ctx, 1, 1, 0), kErrBadArg);
  DropValues(ctx, 0, 1);
  double* re = nullptr;
  ASSERT_EQ(PushMatrix(ctx, 1, 1, &re, nullptr), kOk);
  re[0] = 4;
  EXPECT_EQ(LapackEigValuesOnly(ctx, 1, 1, 0), kOk);
  double* im = nullptr;
  int32_t m = 0, c = 0;
  ASSERT_EQ(GetMatrix(ctx, 0, &m, &c, &re, &im), kOk);
  EXPECT_EQ(m, 1);
  EXPECT_EQ(re[0], 4);
}

}  // namespace
}  // namespace kvx
