/*
 * Runs one table row in its own context: sentinel, operands, snapshot, call. A failing call is
 * then judged by what it left on the stacks, a successful one by its single result, read back and
 * compared part by part.
 */
#include "tests/support/builtin_cases.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/values.h"
#include "tests/support/context_fixture.h"
#include "tests/support/stack_snapshot.h"
#include "tests/support/value_builders.h"

namespace kvx {
namespace {

constexpr double kSentinel = 42;

// With tol 0, 0.0 matches -0.0, while a negative tol tells them apart by sign bit. An expected NaN
// or infinity needs a negative tol, because the difference is then NaN and fails any <= test.
bool Matches(double got, double want, double tol) {
  if (tol >= 0) return std::fabs(got - want) <= tol;
  return (std::isnan(got) && std::isnan(want)) ||
         (got == want && std::signbit(got) == std::signbit(want));
}

void ExpectElements(const char* part, const std::vector<double>& got,
                    const std::vector<double>& want, double tol) {
  // The assertion leaves this helper on a size mismatch, which keeps the loop below within both
  // vectors.
  ASSERT_EQ(got.size(), want.size()) << part;
  for (size_t i = 0; i < want.size(); ++i)
    EXPECT_TRUE(Matches(got[i], want[i], tol)) << part << "[" << i << "] " << got[i];
}

void ExpectValue(EngineContext* ctx, const ExpectedValue& want) {
  const ValueRead got = ReadValue(ctx);
  EXPECT_EQ(got.cls, want.cls);
  EXPECT_EQ(got.complex, !want.im.empty());
  if (!want.dims.empty()) {
    EXPECT_EQ(got.dims, want.dims);
  }
  EXPECT_EQ(got.ints, want.ints);
  if (want.any_nonfinite) {
    bool found = false;
    for (double x : got.re) found = found || !std::isfinite(x);
    EXPECT_TRUE(found) << "no non-finite element";
    // The elements are not compared here, since want.re and want.im say nothing about them in this
    // mode.
    return;
  }
  ExpectElements("re", got.re, want.re, want.tol);
  ExpectElements("im", got.im, want.im, want.tol);
}

}  // namespace

void RunBuiltinCase(const BuiltinCase& k, const BuiltinRunOptions& options) {
  SCOPED_TRACE(k.what);
  ContextFixture f(options.block_bytes);
  if (options.library != nullptr) {
    ASSERT_EQ(RegisterLibrary(f.ctx, options.library, true), kOk);
  }
  ASSERT_EQ(PushReal(f.ctx, kSentinel), kOk);
  k.push(f.ctx);
  // Taken after the operands are pushed, so an unchanged stack still holds them.
  const StackSnapshot before(f.ctx);
  const int32_t values_before = ValuesAbove(f.ctx, 0);
  ASSERT_EQ(k.call(f.ctx), k.code);
  if (k.code != kOk) {
    if (options.failed_call_leaves == FailedCallLeaves::kStacksUnchanged) {
      EXPECT_TRUE(before.Unchanged()) << "a failed call changed the stacks";
    } else if (options.failed_call_leaves == FailedCallLeaves::kValueCountUnchanged) {
      EXPECT_EQ(ValuesAbove(f.ctx, 0), values_before) << "a failed call took or left values";
    }
    return;
  }
  // The two values are the sentinel and the result; this count makes depth 1 below the sentinel's
  // place.
  ASSERT_EQ(ValuesAbove(f.ctx, 0), 2) << "not one result above the sentinel";
  ExpectValue(f.ctx, k.want);
  double below = 0;
  ASSERT_EQ(GetRealScalar(f.ctx, 1, &below), kOk);
  EXPECT_EQ(below, kSentinel) << "the sentinel below the operands changed";
}

}  // namespace kvx
