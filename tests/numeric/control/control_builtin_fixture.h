// Calls a control built-in on real matrices (or text) pushed on a fresh
// engine, and reads back its results, the first output first.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/registry.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "engine/api/engine_setup.h"

namespace kvx::control_test {

struct Mat {
  int32_t rows = 0, cols = 0;
  std::vector<double> e;   // row by row
  std::vector<double> im;  // imaginary parts; empty for a real matrix
};

inline Mat Row(std::vector<double> v) {
  const int32_t n = static_cast<int32_t>(v.size());
  return {n == 0 ? 0 : 1, n, std::move(v), {}};
}
inline Mat M(int32_t rows, int32_t cols, std::vector<double> v) {
  return {rows, cols, std::move(v), {}};
}
inline Mat Scalar(double x) { return {1, 1, {x}, {}}; }

using Arg = std::variant<Mat, std::string>;

struct Result {
  int rc = 0;
  std::vector<Mat> out;
  std::string message;  // the current error's text after a failure
  int32_t depth = 0;    // values left on the stack
};

inline Result Call(BuiltinFunction fn, const std::vector<Arg>& args, int nargout) {
  // A whole engine, so that error identifiers resolve through its tables.
  struct {
    std::vector<uint64_t> words = std::vector<uint64_t>(size_t{1} << 19);
    EngineContext* ctx = nullptr;
  } f;
  EXPECT_EQ(CreateEngine({f.words.data(), f.words.size() * 8}, &f.ctx), kOk);
  const int32_t base = f.ctx->descriptor_top;
  for (const Arg& a : args) {
    if (const Mat* m = std::get_if<Mat>(&a)) {
      double *re = nullptr, *im = nullptr;
      EXPECT_EQ(PushMatrix(f.ctx, m->rows, m->cols, &re, m->im.empty() ? nullptr : &im), kOk);
      if (!m->e.empty()) std::memcpy(re, m->e.data(), sizeof(double) * m->e.size());
      if (!m->im.empty()) std::memcpy(im, m->im.data(), sizeof(double) * m->im.size());
    } else {
      const std::string& t = std::get<std::string>(a);
      EXPECT_EQ(PushText(f.ctx, static_cast<int>(t.size()), t.c_str()), kOk);
    }
  }
  Result r;
  r.rc = fn(f.ctx, static_cast<int>(args.size()), nargout, 0);
  if (r.rc != kOk) {
    char buf[200];
    size_t len = 0;
    GetErrorText(f.ctx, r.rc, true, buf, sizeof buf, &len);
    r.message.assign(buf, len);
    return r;
  }
  r.depth = ValuesAbove(f.ctx, base);
  for (int32_t k = 0; k < r.depth; ++k) {
    Mat m;
    double *re = nullptr, *im = nullptr;
    EXPECT_EQ(GetMatrix(f.ctx, k, &m.rows, &m.cols, &re, &im), kOk);
    m.e.assign(re, re + int64_t{m.rows} * m.cols);
    r.out.push_back(m);
  }
  return r;
}

inline void ExpectMat(const Mat& got, const Mat& want, double tol) {
  ASSERT_EQ(got.rows, want.rows);
  ASSERT_EQ(got.cols, want.cols);
  for (size_t k = 0; k < want.e.size(); ++k) EXPECT_NEAR(got.e[k], want.e[k], tol) << "entry " << k;
}

}  // namespace kvx::control_test
