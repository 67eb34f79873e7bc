// Building operand values on the stacks and reading results back, for tests
// of element-wise operators and built-ins.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/error_codes.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"

namespace kvx {

// A 1 x n double row (1 x 1 for one element, empty for none).
inline void PushRow(EngineContext* c, const std::vector<double>& re,
                    const std::vector<double>& im = {}) {
  double *r = nullptr, *i = nullptr;
  const int32_t n = static_cast<int32_t>(re.size());
  // No elements gives 0 x 0, not 1 x 0; an imaginary part is requested only when im has elements,
  // so otherwise i stays null.
  ASSERT_EQ(PushMatrix(c, n ? 1 : 0, n, &r, im.empty() ? nullptr : &i), kOk);
  for (int32_t k = 0; k < n; ++k) r[k] = re[k];
  // The length of im bounds this loop, so im must not be longer than re.
  for (size_t k = 0; k < im.size(); ++k) i[k] = im[k];
}

// A double array of the given dims (row-major pages as stored).
inline void PushDoubleArray(EngineContext* c, const std::vector<int32_t>& dims,
                            const std::vector<double>& re) {
  double* r = nullptr;
  ASSERT_EQ(PushNDArray(c, static_cast<int32_t>(dims.size()), dims.data(), &r, nullptr), kOk);
  // The dims alone size the array, so re may hold at most their product: 6 values for {2, 3}.
  for (size_t k = 0; k < re.size(); ++k) r[k] = re[k];
}

// A 1 x n integer row of element size `bytes`.
inline void PushInts(EngineContext* c, int bytes, bool is_unsigned,
                     const std::vector<int64_t>& v) {
  uint8_t* d = nullptr;
  const int32_t dims[2] = {1, static_cast<int32_t>(v.size())};
  ASSERT_EQ(PushIntArray(c, 2, dims, bytes, is_unsigned, &d), kOk);
  // Keeps the first `bytes` bytes of each int64_t, the low ones on a little-endian host: 300
  // stored with bytes = 1 becomes 44.
  for (size_t k = 0; k < v.size(); ++k) std::memcpy(d + bytes * k, &v[k], static_cast<size_t>(bytes));
}

// Unlike PushRow, an empty re asks for dims 1 x 0 here.
inline void PushSingles(EngineContext* c, const std::vector<float>& re,
                        const std::vector<float>& im = {}) {
  float *r = nullptr, *i = nullptr;
  const int32_t dims[2] = {1, static_cast<int32_t>(re.size())};
  ASSERT_EQ(PushSingleArray(c, 2, dims, &r, im.empty() ? nullptr : &i), kOk);
  for (size_t k = 0; k < re.size(); ++k) r[k] = re[k];
  for (size_t k = 0; k < im.size(); ++k) i[k] = im[k];
}

inline void PushChars(EngineContext* c, const std::string& s) {
  ASSERT_EQ(PushText(c, static_cast<int>(s.size()), s.c_str()), kOk);
}

inline void PushBools(EngineContext* c, const std::vector<uint8_t>& v) {
  uint8_t* d = nullptr;
  const int32_t dims[2] = {1, static_cast<int32_t>(v.size())};
  ASSERT_EQ(PushLogicalArray(c, 2, dims, &d), kOk);
  // Bytes are stored as given, so a 2 is not turned into 1.
  for (size_t k = 0; k < v.size(); ++k) d[k] = v[k];
}

// The top value read back as a class tag, dims and elements.
struct ValueRead {
  // "double", "single", "int8" ... "uint64", "char", "logical", or "other".
  std::string cls;
  // Set for floating classes only.
  bool complex = false;
  std::vector<uint32_t> dims;
  std::vector<double> re, im;  // floating elements
  // A uint64 above 2^63 - 1 shows up negative here.
  std::vector<int64_t> ints;   // integer, char and logical elements
};

// Tries the double, single and integer accessors in turn, and the first to return kOk decides the
// class.
inline ValueRead ReadValue(EngineContext* c, int32_t depth = 0) {
  ValueRead out;
  int32_t nd = 0;
  uint32_t dims[32] = {};
  int64_t count = 0;
  const DimsOut d{&nd, dims, 32, &count};
  double *re = nullptr, *im = nullptr;
  float *fre = nullptr, *fim = nullptr;
  int32_t size = 0;
  bool is_unsigned = false;
  uint8_t* data = nullptr;
  if (GetRealArray(c, depth, d, &re, &im) == kOk) {
    out.cls = "double";
    out.complex = im != nullptr;
    for (int64_t k = 0; k < count; ++k) out.re.push_back(re[k]);
    // A null im ends the loop at once, leaving out.im empty for a real value.
    for (int64_t k = 0; im && k < count; ++k) out.im.push_back(im[k]);
  } else if (GetSingleArray(c, depth, d, &fre, &fim) == kOk) {
    out.cls = "single";
    out.complex = fim != nullptr;
    for (int64_t k = 0; k < count; ++k) out.re.push_back(fre[k]);
    for (int64_t k = 0; fim && k < count; ++k) out.im.push_back(fim[k]);
  } else if (GetIntArray(c, depth, d, &size, &is_unsigned, &data) == kOk) {
    // Char and logical values also come through the integer accessor, so they are told apart
    // before a name is built from the size.
    if (IsChar(c, depth)) {
      out.cls = "char";
    } else if (IsLogical(c, depth)) {
      out.cls = "logical";
    } else {
      // The size is in bytes: 2 gives "int16" or "uint16".
      out.cls = std::string(is_unsigned ? "uint" : "int") + std::to_string(8 * size);
    }
    for (int64_t k = 0; k < count; ++k) {
      // Starting from zero leaves the bytes above the element clear, which is all an unsigned one
      // needs.
      uint64_t bits = 0;
      std::memcpy(&bits, data + size * k, static_cast<size_t>(size));
      if (!is_unsigned && size < 8) {
        // Moves the element's sign bit to bit 63 and back to extend it: for int8 -1, bits is 255,
        // shift is 56 and the result is -1.
        const int shift = 64 - 8 * size;
        out.ints.push_back(static_cast<int64_t>(bits << shift) >> shift);
      } else {
        out.ints.push_back(static_cast<int64_t>(bits));
      }
    }
  } else {
    // Returns before dims are copied, so "other" carries neither dims nor elements.
    out.cls = "other";
    return out;
  }
  out.dims.assign(dims, dims + nd);
  return out;
}

}  // namespace kvx
