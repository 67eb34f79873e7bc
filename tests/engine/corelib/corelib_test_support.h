// Pushing inputs and reading results of the core array handlers.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/context.h"
#include "engine/core/error_codes.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "tests/support/builtin_cases.h"
#include "tests/support/context_fixture.h"

namespace kvx {

using Doubles = std::vector<double>;
using Dims = std::vector<uint32_t>;

// A context with stacks large enough for the handler tests.
class CorelibFixture : public ContextFixture {
 public:
  CorelibFixture() : ContextFixture(size_t{1} << 20) {}
};

// A real (or complex, with im) double matrix; values in storage order
// (row by row).
inline void PushM(EngineContext* c, int32_t rows, int32_t cols, const Doubles& re,
                  const Doubles& im = {}) {
  double* r = nullptr;
  double* i = nullptr;
  ASSERT_EQ(PushMatrix(c, rows, cols, &r, im.empty() ? nullptr : &i), kOk);
  for (size_t k = 0; k < re.size(); ++k) r[k] = re[k];
  for (size_t k = 0; k < im.size(); ++k) i[k] = im[k];
}
inline void PushS(EngineContext* c, double x) { ASSERT_EQ(PushReal(c, x), kOk); }

inline void PushND(EngineContext* c, const std::vector<int32_t>& dims, const Doubles& re) {
  double* r = nullptr;
  ASSERT_EQ(PushNDArray(c, static_cast<int32_t>(dims.size()), dims.data(), &r, nullptr), kOk);
  for (size_t k = 0; k < re.size(); ++k) r[k] = re[k];
}

inline void PushSingle(EngineContext* c, int32_t rows, int32_t cols, const Doubles& re,
                       const Doubles& im = {}) {
  const int32_t dims[2] = {rows, cols};
  float* r = nullptr;
  float* i = nullptr;
  ASSERT_EQ(PushSingleArray(c, 2, dims, &r, im.empty() ? nullptr : &i), kOk);
  for (size_t k = 0; k < re.size(); ++k) r[k] = static_cast<float>(re[k]);
  for (size_t k = 0; k < im.size(); ++k) i[k] = static_cast<float>(im[k]);
}

// An integer array of `size` bytes; values are stored with wrap-around.
inline void PushInt(EngineContext* c, int32_t rows, int32_t cols, int size, bool is_unsigned,
                    const std::vector<int64_t>& v) {
  const int32_t dims[2] = {rows, cols};
  uint8_t* d = nullptr;
  ASSERT_EQ(PushIntArray(c, 2, dims, size, is_unsigned, &d), kOk);
  for (size_t k = 0; k < v.size(); ++k) {
    const uint64_t bits = static_cast<uint64_t>(v[k]);
    std::memcpy(d + k * size, &bits, static_cast<size_t>(size));
  }
}

inline void PushStr(EngineContext* c, const char* s) {
  ASSERT_EQ(PushText(c, static_cast<int>(std::strlen(s)), s), kOk);
}

inline void PushBools(EngineContext* c, int32_t rows, int32_t cols, const std::vector<int>& v) {
  const int32_t dims[2] = {rows, cols};
  uint8_t* d = nullptr;
  ASSERT_EQ(PushLogicalArray(c, 2, dims, &d), kOk);
  for (size_t k = 0; k < v.size(); ++k) d[k] = static_cast<uint8_t>(v[k]);
}

// The value at depth read as doubles, with its class.
struct ResultRead {
  const char* cls = "?";  // "double", "single", "int8" ... "uint64", "char", "logical"
  Dims dims = {};
  Doubles re = {};
  Doubles im;  // empty when real
  bool complex = false;
};

inline ResultRead ReadResult(EngineContext* c, int32_t depth = 0) {
  ResultRead out;
  int32_t ndims = 0;
  uint32_t dims[32];
  int64_t count = 0;
  const DimsOut d{&ndims, dims, 32, &count};
  double* re = nullptr;
  double* im = nullptr;
  float* fre = nullptr;
  float* fim = nullptr;
  uint8_t* data = nullptr;
  int32_t size = 0;
  bool uns = false;
  if (GetRealArray(c, depth, d, &re, &im) == kOk) {
    out.cls = "double";
    for (int64_t k = 0; k < count; ++k) out.re.push_back(re[k]);
    if (im) {
      out.complex = true;
      for (int64_t k = 0; k < count; ++k) out.im.push_back(im[k]);
    }
  } else if (GetSingleArray(c, depth, d, &fre, &fim) == kOk) {
    out.cls = "single";
    for (int64_t k = 0; k < count; ++k) out.re.push_back(fre[k]);
    if (fim) {
      out.complex = true;
      for (int64_t k = 0; k < count; ++k) out.im.push_back(fim[k]);
    }
  } else if (GetIntArray(c, depth, d, &size, &uns, &data) == kOk) {
    static const char* const kSigned[9] = {"", "int8", "int16", "", "int32", "", "", "", "int64"};
    static const char* const kUnsigned[9] = {"", "uint8", "uint16", "", "uint32", "", "", "", "uint64"};
    out.cls = IsChar(c, depth)      ? "char"
              : IsLogical(c, depth) ? "logical"
              : uns                 ? kUnsigned[size]
                                    : kSigned[size];
    for (int64_t k = 0; k < count; ++k) {
      uint64_t bits = 0;
      std::memcpy(&bits, data + k * size, static_cast<size_t>(size));
      if (!uns && size < 8 && (bits >> (8 * size - 1)) & 1) bits |= ~uint64_t{0} << (8 * size);
      out.re.push_back(uns ? static_cast<double>(bits)
                           : static_cast<double>(static_cast<int64_t>(bits)));
    }
  } else {
    return out;
  }
  out.dims.assign(dims, dims + ndims);
  return out;
}

// Element-wise equality that treats NaN as equal to NaN.
inline bool SameDoubles(const Doubles& a, const Doubles& b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k) {
    if (!(a[k] == b[k] || (std::isnan(a[k]) && std::isnan(b[k])))) return false;
  }
  return true;
}

inline int32_t Values(EngineContext* c) { return c->descriptor_top / kDescriptorWords; }

// One handler call: inputs pushed, the handler run, and the expected code
// and value (class, dims, real and imaginary parts, integer, char and
// logical elements as doubles), the one value a successful call leaves.
struct HandlerCase {
  const char* name;
  std::function<void(EngineContext*)> push;
  std::function<int(EngineContext*)> call;
  int error = kOk;
  std::string cls = "double";
  Dims dims = {};
  Doubles re = {};
  Doubles im = {};
};

// The case as the shared runner's (tests/support/builtin_cases.h): the
// elements of an integer, char or logical result go to its ints, which must
// hold them exactly (int64 values past 2^53 need a table of BuiltinCase).
inline BuiltinCase AsBuiltinCase(const HandlerCase& t) {
  ExpectedValue want{.cls = t.cls, .dims = t.dims};
  if (t.cls == "double" || t.cls == "single") {
    want.re = t.re;
    want.im = t.im;
  } else {
    for (double x : t.re) {
      if (t.cls == "uint64" && x >= 0x1p63 && x < 0x1p64) {
        want.ints.push_back(static_cast<int64_t>(static_cast<uint64_t>(x)));
      } else if (x >= -0x1p63 && x < 0x1p63 && x == std::trunc(x)) {
        want.ints.push_back(static_cast<int64_t>(x));
      } else {
        ADD_FAILURE() << t.name << ": " << x << " is no " << t.cls << " element";
      }
    }
  }
  return {t.name, t.push, t.call, t.error, want};
}

// Runs each case through the shared runner, in a context large enough for
// the handler tests.
inline void RunCases(const std::vector<HandlerCase>& cases) {
  const BuiltinRunOptions options{.block_bytes = size_t{1} << 20,
                                  .failed_call_leaves = FailedCallLeaves::kAnything};
  for (const HandlerCase& t : cases) RunBuiltinCase(AsBuiltinCase(t), options);
}

}  // namespace kvx
