// An engine with room for numeric test values, and helpers that push plain
// matrices and read the value on top.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/context.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "tests/support/context_fixture.h"

namespace kvx {

// Holds copies of an array's dimensions and elements, so it stays usable after the engine's own
// storage changes. The complex flag matters for empty input: a complex array with no elements
// leaves im empty too, so an empty im alone doesn't prove the value real.
struct NumericValue {
  int32_t ndims = 0;
  std::vector<uint32_t> dims;
  std::vector<double> re;
  std::vector<double> im;  // empty when real
  bool complex = false;
  bool plain = false;
};

class NumericFixture : public ::testing::Test {
 protected:
  static constexpr size_t kBlockBytes = 1 << 20;
  // Members are initialized in declaration order, and ctx is declared before engine_. The pointer
  // is therefore fetched in the constructor body, once engine_ exists; fetching it in ctx's own
  // initializer would read an unconstructed object.
  NumericFixture() : engine_(kBlockBytes) {
    ctx = engine_.ctx;
  }

  // Pushes a rows x cols matrix from row-major data; complex when im is given.
  void Push(int32_t rows, int32_t cols, std::vector<double> re, std::vector<double> im = {}) {
    double* r = nullptr;
    double* i = nullptr;
    // A null imaginary slot asks for a real matrix. ASSERT_EQ returns from this helper only, so a
    // failed push skips the copies but the calling test carries on.
    ASSERT_EQ(PushMatrix(ctx, rows, cols, &r, im.empty() ? nullptr : &i), kOk);
    if (!re.empty()) std::memcpy(r, re.data(), re.size() * 8);
    if (!im.empty()) std::memcpy(i, im.data(), im.size() * 8);
  }
  void PushRowVec(std::vector<double> re, std::vector<double> im = {}) {
    // The length is taken before re is moved from. An empty vector becomes 0 x 0 rather than 1 x
    // 0.
    const auto n = static_cast<int32_t>(re.size());
    Push(n == 0 ? 0 : 1, n, std::move(re), std::move(im));
  }
  void PushScalar(double re) { ASSERT_EQ(PushReal(ctx, re), kOk); }
  void PushText(const char* s) {
    char16_t* p = nullptr;
    const auto n = static_cast<int32_t>(std::strlen(s));
    ASSERT_EQ(PushCharRow(ctx, n, &p), kOk);
    for (int32_t k = 0; k < n; ++k) p[k] = static_cast<char16_t>(s[k]);
  }
  void PushSingleRow(std::vector<float> v) {
    float* r = nullptr;
    const int32_t dims[2] = {1, static_cast<int32_t>(v.size())};
    ASSERT_EQ(PushSingleArray(ctx, 2, dims, &r, nullptr), kOk);
    std::memcpy(r, v.data(), v.size() * 4);
  }
  void PushInt8Row(std::vector<int8_t> v) {
    uint8_t* d = nullptr;
    const int32_t dims[2] = {1, static_cast<int32_t>(v.size())};
    ASSERT_EQ(PushIntArray(ctx, 2, dims, 1, false, &d), kOk);
    std::memcpy(d, v.data(), v.size());
  }

  // The double value at depth.
  NumericValue Read(int32_t depth = 0) {
    NumericValue v;
    uint32_t dims[16] = {};
    int64_t count = 0;
    DimsOut out;
    out.ndims = &v.ndims;
    out.dims = dims;
    out.dims_capacity = 16;
    out.count = &count;
    double* re = nullptr;
    double* im = nullptr;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and can't be
    // used in a function that returns one.
    EXPECT_EQ(GetRealArray(ctx, depth, out, &re, &im), kOk);
    v.dims.assign(dims, dims + v.ndims);
    v.re.assign(re, re + count);
    if (im) v.im.assign(im, im + count);
    v.complex = im != nullptr;
    v.plain = IsPlainMatrix(ctx, depth);
    return v;
  }

  int32_t Depth() const { return ctx->descriptor_top / kDescriptorWords; }

  EngineContext* ctx = nullptr;

 private:
  ContextFixture engine_;
};

// Equal within a few units in the last place (NaN equals NaN, infinities
// must match exactly).
inline bool Near(double got, double want, double ulps = 4) {
  // NaN needs its own test, since a comparison with it is false.
  if (std::isnan(want)) return std::isnan(got);
  // Around zero a relative tolerance shrinks to nothing, so a tiny absolute one stands in for it.
  if (std::isinf(want) || want == 0.0) return got == want || std::fabs(got - want) < 1e-300;
  // The constant is the double epsilon: with want 1 and ulps 4 the allowed gap is about 8.9e-16.
  return std::fabs(got - want) <= ulps * 2.220446049250313e-16 * std::fabs(want);
}

inline void ExpectNear(const std::vector<double>& got, const std::vector<double>& want,
                       double ulps, const char* what) {
  // Ends the helper on a length mismatch, which keeps the loop from indexing past the end of want.
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t k = 0; k < got.size(); ++k) {
    EXPECT_TRUE(Near(got[k], want[k], ulps))
        << what << " [" << k << "]: got " << got[k] << " want " << want[k];
  }
}

}  // namespace kvx
