#include "plotting/builtins/move_zero.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <string>
#include <vector>

#include "engine/core/error_codes.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "graphics_fixture.h"
#include "engine/kernels/polynomial_kernels.h"

namespace kvx {
namespace {

using testing::GraphicsFixture;
using Zero = std::complex<double>;

// The real coefficients of the polynomial with these zeros (conjugates
// listed both), leading coefficient k.
std::vector<double> FromZeros(const std::vector<Zero>& zeros, double k) {
  std::vector<Zero> c{k};
  for (const Zero& z : zeros) {
    c.push_back(0);
    for (size_t i = c.size() - 1; i >= 1; --i) c[i] -= z * c[i - 1];
  }
  std::vector<double> out;
  for (const Zero& v : c) out.push_back(v.real());
  return out;
}

std::vector<Zero> ZerosOf(std::vector<double> p) {
  const int32_t n = static_cast<int32_t>(p.size()) - 1;
  std::vector<double> re(n), im(n), work(n * n + n);
  EXPECT_NE(FindPolyRoots(p.data(), n, re.data(), im.data(), work.data()), PolyStatus::kNoConvergence);
  std::vector<Zero> z;
  for (int32_t k = 0; k < n; ++k) z.emplace_back(re[k], im[k]);
  std::sort(z.begin(), z.end(), [](Zero a, Zero b) {
    return a.real() != b.real() ? a.real() < b.real() : a.imag() < b.imag();
  });
  return z;
}

void ExpectZeros(const std::vector<double>& p, std::vector<Zero> want, const std::string& what) {
  std::sort(want.begin(), want.end(), [](Zero a, Zero b) {
    return a.real() != b.real() ? a.real() < b.real() : a.imag() < b.imag();
  });
  const std::vector<Zero> got = ZerosOf(p);
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t k = 0; k < got.size(); ++k) EXPECT_LT(std::abs(got[k] - want[k]), 1e-7) << what << " " << k;
}

// The zeros of a polynomial before and after a move, and what is placed.
struct MoveCase {
  const char* what;
  std::vector<Zero> zeros;
  Zero old_zero, new_zero;
  std::vector<Zero> after;
  Zero placed;
};

TEST(MoveZero, OtherZerosStay) {
  const MoveCase cases[] = {
      {"a real zero along the axis", {-3, 0.5, 2, 4}, 2, 2.5, {-3, 0.5, 2.5, 4}, 2.5},
      {"a pair to another pair",
       {-1, {1, 2}, {1, -2}, 3},
       {1, 2},
       {-0.5, 1},
       {-1, {-0.5, 1}, {-0.5, -1}, 3},
       {-0.5, 1}},
      // Naming the lower zero of the pair moves it just the same.
      {"a pair named by its lower zero",
       {-1, {1, 2}, {1, -2}, 3},
       {1, -2},
       {2, -1},
       {-1, {2, 1}, {2, -1}, 3},
       {2, -1}},
      {"a pair across the real axis",
       {-4, {1, 2}, {1, -2}},
       {1, 2},
       {3, -1},
       {-4, 1, 3},
       3},
      {"a real zero with its nearest real neighbour into a pair",
       {-5, 0.9, 1.2, 6},
       1.2,
       {2, 1},
       {-5, {2, 1}, {2, -1}, 6},
       {2, 1}},
      {"a real zero below the axis stays real", {-2, 1, 3}, 1, {5, -1}, {-2, 3, 5}, 5},
  };
  for (const MoveCase& c : cases) {
    std::vector<double> p = FromZeros(c.zeros, 2);
    std::vector<double> work(static_cast<size_t>(MoveZeroWorkSize(static_cast<int32_t>(p.size()))));
    double re = 0, im = 0;
    ASSERT_TRUE(MoveZero(p.data(), static_cast<int32_t>(p.size()), c.old_zero.real(), c.old_zero.imag(),
                         c.new_zero.real(), c.new_zero.imag(), work.data(), &re, &im))
        << c.what;
    EXPECT_EQ(p[0], 2) << c.what;  // the leading coefficient stays
    ExpectZeros(p, c.after, c.what);
    EXPECT_EQ(Zero(re, im), c.placed) << c.what;
  }
}

TEST(MoveZero, WithoutARealPartnerTheNewZeroIsReal) {
  // The only real zero: new lands on the axis at its real part.
  std::vector<double> p = FromZeros({{0, 1}, {0, -1}, 2}, 1);
  std::vector<double> work(static_cast<size_t>(MoveZeroWorkSize(4)));
  double re = 0, im = 0;
  ASSERT_TRUE(MoveZero(p.data(), 4, 2, 0, 3, 1, work.data(), &re, &im));
  ExpectZeros(p, {{0, 1}, {0, -1}, 3}, "no partner");
  EXPECT_EQ(Zero(re, im), Zero(3, 0));
}

TEST(MoveZero, TooShortForTheFactorIsLeftAlone) {
  double linear[] = {1, -2};
  double re = 0, im = 0;
  EXPECT_FALSE(MoveZero(linear, 2, 0, 1, 0, 2, nullptr, &re, &im));
  EXPECT_EQ(linear[0], 1);
  EXPECT_EQ(linear[1], -2);
  double constant[] = {5};
  double work[1];
  EXPECT_FALSE(MoveZero(constant, 1, 2, 0, 3, 1, work, &re, &im));
  EXPECT_FALSE(MoveZero(constant, 1, 2, 0, 3, 0, nullptr, &re, &im));
  EXPECT_EQ(constant[0], 5);
}

TEST(MoveZero, Builtin) {
  GraphicsFixture f;
  const char* checks[] = {
      "[q, z] = movezero([1 -3 2], 1, 3); assert(isequal(q, [1 -5 6])); assert(z == 3)",
      "[q, z] = movezero([1 0 1], 1i, 2i); assert(isequal(q, [1 0 4])); assert(isequal(z, 2i))",
      "[q, z] = movezero([1 0 1], 1i, -2i); assert(isequal(q, [1 0 0])); assert(isequal(z, 0))",
      // One output; the shape of p is kept.
      "q = movezero([1; -3; 2], 2, -1); assert(isequal(q, [1; 0; -1]))",
      // Negligible imaginary parts are dropped.
      "q = movezero([1 -3 2] + 1e-9i, 1, 3); assert(isequal(q, [1 -5 6]))",
      // p is an input, not a variable changed in place.
      "p = [1 -3 2]; q = movezero(p, 1, 3); assert(isequal(p, [1 -3 2]))",
  };
  for (const char* c : checks) EXPECT_EQ(f.Run(c), 0) << c;
}

// The built-in on the stack itself: what it leaves there.
struct StackCall {
  GraphicsFixture f;
  EngineContext* ctx = f.ctx();
  int32_t depth_before = 0;

  // Pushes p (complex when im is given), old and new, then calls.
  int Call(const std::vector<double>& re, const std::vector<double>& im, Zero old_zero,
           Zero new_zero, int nargout) {
    double* r = nullptr;
    double* i = nullptr;
    EXPECT_EQ(PushMatrix(ctx, re.empty() ? 0 : 1, static_cast<int32_t>(re.size()), &r,
                         im.empty() ? nullptr : &i),
              kOk);
    for (size_t k = 0; k < re.size(); ++k) r[k] = re[k];
    for (size_t k = 0; k < im.size(); ++k) i[k] = im[k];
    EXPECT_EQ(PushComplex(ctx, old_zero.real(), old_zero.imag()), kOk);
    EXPECT_EQ(PushComplex(ctx, new_zero.real(), new_zero.imag()), kOk);
    depth_before = ctx->descriptor_top;
    return BuiltinMoveZero(ctx, 3, nargout, 0);
  }
  // The real row at depth; im_out tells whether it had an imaginary part.
  std::vector<double> Row(int32_t depth, bool* complex) {
    int32_t rows = 0, cols = 0;
    double* re = nullptr;
    double* im = nullptr;
    EXPECT_EQ(GetMatrix(ctx, depth, &rows, &cols, &re, &im), kOk);
    *complex = im != nullptr;
    return std::vector<double>(re, re + int64_t{rows} * cols);
  }
};

TEST(MoveZero, BuiltinOnTheStack) {
  {
    // Two outputs: p on top, the placed zero below it; the result is real.
    StackCall s;
    ASSERT_EQ(s.Call({1, -3, 2}, {1e-9, 0, 0}, 1, {3, 1}, 2), kOk);
    EXPECT_EQ(s.ctx->descriptor_top, s.depth_before - kDescriptorWords);
    bool complex = true;
    const std::vector<double> q = s.Row(0, &complex);
    EXPECT_FALSE(complex);
    EXPECT_EQ(q[0], 1);
    ExpectZeros(q, {{3, 1}, {3, -1}}, "a real pair into a complex one");
    double re = 0, im = 0;
    ASSERT_EQ(GetComplexScalar(s.ctx, 1, &re, &im), kOk);
    EXPECT_EQ(Zero(re, im), Zero(3, 1));
  }
  {
    // Nothing placed in an empty p: it comes back with an empty zero.
    StackCall s;
    ASSERT_EQ(s.Call({}, {}, 1, 2, 2), kOk);
    bool complex = true;
    EXPECT_TRUE(s.Row(0, &complex).empty());
    EXPECT_TRUE(s.Row(1, &complex).empty());
  }
  {
    // Errors leave the three inputs in place.
    StackCall s;
    ASSERT_EQ(s.Call({1, -3, 2}, {0.5, 0, 0}, 1, 3, 1), kErrWrongType);
    EXPECT_EQ(s.ctx->descriptor_top, s.depth_before);
    bool complex = false;
    EXPECT_EQ(s.Row(2, &complex), (std::vector<double>{1, -3, 2}));
    EXPECT_TRUE(complex);
  }
}

TEST(MoveZero, Errors) {
  struct Error {
    const char* command;
    int code;
  } cases[] = {
      {"movezero([1 -3 2], [1 2], 3)", 107},
      {"movezero([1 -3 2], 1, [])", 107},
      {"movezero([1 -3 2], 'a', 3)", 107},
      {"movezero([1 2; 3 4], 1, 3)", 22},
      {"movezero([1 -3 2] + 0.1i, 1, 3)", 45},
      {"movezero('abc', 1, 3)", 45},
  };
  GraphicsFixture f;
  for (const Error& e : cases) EXPECT_EQ(f.Run(e.command), e.code) << e.command;
  // A complex p whose imaginary parts are small against the real parts but
  // large per coefficient is refused only when both measures are exceeded.
  EXPECT_EQ(f.Run("q = movezero([1e6 -3e6 2e6] + 0.5i, 1, 3);"), 0);
  EXPECT_EQ(f.Run("q = movezero([1e-3 -3e-3 2e-3] + 1e-4i, 1, 3);"), 0);
}

}  // namespace
}  // namespace kvx
