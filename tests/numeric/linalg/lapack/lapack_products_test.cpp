// mtimes reads its operands where they lie and converts only its result:
// every block of the product has the bits of xGEMM on column-major copies
// of the operands (the real blocks of a mixed product each by DGEMM, two
// complex operands by ZGEMM on interleaved copies), and the result replaces
// the two operands on the stack.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/core/context.h"
#include "engine/core/error_codes.h"
#include "engine/core/value_access.h"
#include "engine/core/workspace.h"
#include "numeric/linalg/lapack/lapack_layout.h"
#include "numeric/linalg/lapack/lapack_library.h"
#include "numeric/linalg/lapack/lapack_routines.h"
#include "tests/support/context_fixture.h"

namespace kvx {
namespace {

// A row-by-row matrix with its blocks (im empty when real).
struct Matrix {
  int32_t m = 0;
  int32_t n = 0;
  std::vector<double> re;
  std::vector<double> im;
};

Matrix Random(std::mt19937_64* rng, int32_t m, int32_t n, bool complex) {
  std::uniform_real_distribution<double> d(-1.0, 1.0);
  Matrix x{m, n, std::vector<double>(size_t(m) * n), {}};
  for (double& v : x.re) v = d(*rng);
  if (complex) {
    x.im.resize(x.re.size());
    for (double& v : x.im) v = d(*rng);
  }
  return x;
}

// DGEMM("N", "N") of column-major copies of a and b, back to rows.
std::vector<double> RealProduct(const double* a, const double* b, int32_t m, int32_t k,
                                int32_t n) {
  std::vector<double> ac(size_t(m) * k), bc(size_t(k) * n), cc(size_t(m) * n), c(cc.size());
  CopyRealToColMajor(a, ac.data(), m, k);
  CopyRealToColMajor(b, bc.data(), k, n);
  const double one = 1.0, zero = 0.0;
  dgemm_("N", "N", &m, &n, &k, &one, ac.data(), &m, bc.data(), &k, &zero, cc.data(), &m, 1, 1);
  CopyColMajorToReal(cc.data(), c.data(), m, n);
  return c;
}

// The product's blocks as the column-major copies give them.
Matrix Reference(const Matrix& a, const Matrix& b) {
  Matrix c{a.m, b.n, {}, {}};
  if (!a.im.empty() && !b.im.empty()) {
    const int32_t m = a.m, k = a.n, n = b.n;
    std::vector<LapackComplex> ac(size_t(m) * k), bc(size_t(k) * n), cc(size_t(m) * n);
    CopySplitToInterleaved(a.re.data(), a.im.data(), ac.data(), m, k);
    CopySplitToInterleaved(b.re.data(), b.im.data(), bc.data(), k, n);
    const LapackComplex one{1.0, 0.0}, zero{0.0, 0.0};
    zgemm_("N", "N", &m, &n, &k, &one, ac.data(), &m, bc.data(), &k, &zero, cc.data(), &m, 1,
           1);
    c.re.resize(cc.size());
    c.im.resize(cc.size());
    CopyInterleavedToSplit(cc.data(), c.re.data(), c.im.data(), m, n);
    return c;
  }
  c.re = RealProduct(a.re.data(), b.re.data(), a.m, a.n, b.n);
  if (!a.im.empty()) c.im = RealProduct(a.im.data(), b.re.data(), a.m, a.n, b.n);
  if (!b.im.empty()) c.im = RealProduct(a.re.data(), b.im.data(), a.m, a.n, b.n);
  return c;
}

void Push(EngineContext* ctx, const Matrix& x) {
  double* re = nullptr;
  double* im = nullptr;
  ASSERT_EQ(PushMatrix(ctx, x.m, x.n, &re, x.im.empty() ? nullptr : &im), kOk);
  std::memcpy(re, x.re.data(), 8 * x.re.size());
  if (im != nullptr) std::memcpy(im, x.im.data(), 8 * x.im.size());
}

TEST(LapackMtimes, ProductHasTheBitsOfXgemmOnColumnMajorCopies) {
  struct Case {
    int32_t m, k, n;
    bool a_complex, b_complex;
  };
  // Shapes whose row-major product computed as B'A' by xGEMM would differ
  // in its last bits (64 x 100 x 127), vectors, and odd edges.
  const Case cases[] = {
      {3, 4, 5, false, false},   {64, 100, 127, false, false}, {1, 17, 1, false, false},
      {17, 1, 13, false, false}, {1, 31, 8, false, false},     {8, 13, 17, true, false},
      {8, 13, 17, false, true},  {13, 17, 5, true, true},      {64, 100, 31, true, true},
      {1, 9, 7, true, true},
  };
  ContextFixture engine(size_t{16} << 20);
  EngineContext* ctx = engine.ctx;
  std::mt19937_64 rng(5);
  for (const Case& t : cases) {
    SCOPED_TRACE(std::to_string(t.m) + " x " + std::to_string(t.k) + " x " + std::to_string(t.n) +
                 (t.a_complex ? " complex" : " real") + (t.b_complex ? " complex" : " real"));
    ResetWorkspace(ctx);
    const Matrix a = Random(&rng, t.m, t.k, t.a_complex);
    const Matrix b = Random(&rng, t.k, t.n, t.b_complex);
    const Matrix want = Reference(a, b);
    const int32_t mark = ctx->descriptor_top;
    const int32_t data_mark = ctx->data_top;
    Push(ctx, a);
    Push(ctx, b);
    ASSERT_EQ(LapackMtimes(ctx, 2, 1, 0), kOk);
    EXPECT_EQ(ctx->descriptor_top, mark + 3);
    EXPECT_EQ(ctx->data_top, data_mark + static_cast<int32_t>(want.re.size() + want.im.size()));
    int32_t m = 0, n = 0;
    double* re = nullptr;
    double* im = nullptr;
    ASSERT_EQ(GetMatrix(ctx, 0, &m, &n, &re, &im), kOk);
    EXPECT_EQ(m, t.m);
    EXPECT_EQ(n, t.n);
    ASSERT_EQ(im != nullptr, !want.im.empty());
    EXPECT_EQ(std::memcmp(re, want.re.data(), 8 * want.re.size()), 0);
    if (im != nullptr) {
      EXPECT_EQ(std::memcmp(im, want.im.data(), 8 * want.im.size()), 0);
    }
  }
}

}  // namespace
}  // namespace kvx
