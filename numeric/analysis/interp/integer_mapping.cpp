/*
 * Answers the limits of an integer class, maps a real range linearly onto such a class, and counts
 * small integers. Class names go through ParseIntegerClass, which turns them into a byte width and
 * a signedness; intmax, intmin and map2int then write raw little-endian values of that width into
 * an array pushed on the stack. The last argument lies at depth 0, so the depth of the others
 * depends on nargin.
 */
#include "numeric/analysis/interp/integer_mapping.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "engine/core/arg_signature.h"
#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"

namespace kvx {
namespace {

constexpr int kClassNameCapacity = 16;

// The class named by the text on top ("int32" when there is none).
int ReadClassName(EngineContext* ctx, int nargin, const char* fallback, IntegerClass* out) {
  char text[kClassNameCapacity];
  int32_t length = -1;
  const char* name = fallback;
  if (nargin >= 1) {
    if (!IsChar(ctx, 0)) return kErrWrongType46;
    int len = 0;
    const int rc = CopyTextToBuffer(ctx, 0, text, kClassNameCapacity, &len);
    // Text that overflows the buffer cannot be a class name, so it is reported as an unknown
    // option.
    if (rc == kErrObjTooLarge) return kErrUnknownOpt;
    if (rc != kOk) return rc;
    name = text;
    length = len;
  }
  if (length < 0) length = static_cast<int32_t>(std::strlen(name));
  return ParseIntegerClass(name, length, out) ? kOk : kErrUnknownOpt;
}

}  // namespace

// Takes an optional 'u', then "int", then an exact bit count: "uint16" leaves "16" and gives 2
// bytes, while "int" and "int12" fail. On failure *out may already be changed, so its content must
// not be used.
bool ParseIntegerClass(const char* text, int32_t length, IntegerClass* out) {
  *out = IntegerClass{};
  if (length == 0) return true;
  int32_t at = 0;
  if (text[0] == 'u') {
    out->is_unsigned = true;
    at = 1;
  }
  if (length - at < 4 || std::strncmp(text + at, "int", 3) != 0) return false;
  const char* bits = text + at + 3;
  const int32_t n = length - at - 3;
  struct Size {
    const char* bits;
    int32_t bytes;
  };
  for (const Size& s : {Size{"8", 1}, Size{"16", 2}, Size{"32", 4}, Size{"64", 8}}) {
    // The lengths are compared first, since "int1" would otherwise match as a prefix of "16".
    if (static_cast<size_t>(n) == std::strlen(s.bits) && std::strncmp(bits, s.bits, n) == 0) {
      out->size = s.bytes;
      return true;
    }
  }
  return false;
}

int BuiltinIntLimit(EngineContext* ctx, int nargin, int, uintptr_t selector) {
  IntegerClass cls;
  if (int rc = ReadClassName(ctx, nargin, "int32", &cls)) return rc;
  if (nargin >= 1) PopValue(ctx);
  const bool max = selector == 'a';
  const int32_t dims[2] = {1, 1};
  uint8_t* data = nullptr;
  if (int rc = PushIntArray(ctx, 2, dims, cls.size, cls.is_unsigned, &data)) return rc;
  // The fill sets all bytes and the next line corrects the most significant one, which comes last:
  // int16 gets FF 7F, or 32767, as its maximum and 00 80, or -32768, as its minimum.
  std::memset(data, max ? 0xFF : 0, static_cast<size_t>(cls.size));
  if (!cls.is_unsigned) data[cls.size - 1] = max ? 0x7F : 0x80;
  return kOk;
}

namespace {

// The value of u in [0, 1] in the class; `top` is whether x equals xmax.
void StoreMapped(const IntegerClass& c, double u, bool top, uint8_t* at) {
  // Infinite limits can make u NaN; the conversions below need [0, 1].
  if (!(u >= 0)) u = 0;
  if (u > 1) u = 1;
  switch (c.size) {
    case 1: {
      // A factor just below 256 gives the 256 results nearly equal shares of [0, 1] and keeps u =
      // 1 at 255. For u = 0.5 the unsigned result is trunc(127.9995) = 127 and the signed one
      // floor(-0.0005) = -1.
      const double v = c.is_unsigned ? std::trunc(u * 255.999) : std::floor(u * 255.999 - 128);
      const int32_t i = static_cast<int32_t>(v);
      *at = static_cast<uint8_t>(i);
      return;
    }
    case 2: {
      const double v = c.is_unsigned ? std::trunc(u * 65535.999) : std::floor(u * 65535.999 - 32768);
      const uint16_t w = static_cast<uint16_t>(static_cast<int32_t>(v));
      std::memcpy(at, &w, 2);
      return;
    }
    case 4: {
      const double v = c.is_unsigned ? std::trunc(u * 4294967295.999)
                                     : std::floor(u * 4294967295.999 - 2147483648.0);
      const uint32_t w = c.is_unsigned ? static_cast<uint32_t>(v)
                                       : static_cast<uint32_t>(static_cast<int64_t>(v));
      std::memcpy(at, &w, 4);
      return;
    }
    default: {
      // The whole range 0 .. 2^64 in unsigned arithmetic; the signed class
      // is that value shifted down by 2^63.
      uint64_t w = ~uint64_t{0};
      if (!top) {
        // A product that reaches 2^64 does not fit in 64 bits and is capped. For u = 0.5, w is
        // 2^63, which the shift below turns into 0 for the signed class.
        const double v = std::trunc(u * 18446744073709551616.0);
        w = v >= 18446744073709551616.0 ? ~uint64_t{0} : static_cast<uint64_t>(v);
      }
      if (!c.is_unsigned) w = top ? (uint64_t{1} << 63) - 1 : w - (uint64_t{1} << 63);
      std::memcpy(at, &w, 8);
      return;
    }
  }
}

}  // namespace

int BuiltinMap2int(EngineContext* ctx, int nargin, int, uintptr_t) {
  if (nargin == 2) return kErrTooFewArgin;
  if (int rc = CheckArgs(ctx, nargin, "a[rrS")) return rc;
  IntegerClass cls{1, true};
  if (nargin >= 4) {
    char text[kClassNameCapacity];
    int len = 0;
    const int rc = CopyTextToBuffer(ctx, 0, text, kClassNameCapacity, &len);
    if (rc == kErrObjTooLarge) return kErrUnknownOpt;
    if (rc != kOk) return rc;
    // ParseIntegerClass would read an empty name as int32, so it is refused here; leaving the
    // argument out gives uint8.
    if (len == 0 || !ParseIntegerClass(text, len, &cls)) return kErrUnknownOpt;
  }
  double xmin = 0, xmax = 1;
  if (nargin >= 3) {
    // With four arguments xmin and xmax lie at depths 2 and 1, with three at 1 and 0.
    const int32_t d = nargin - 2;
    if (int rc = GetRealScalar(ctx, d, &xmin)) return rc;
    if (int rc = GetRealScalar(ctx, d - 1, &xmax)) return rc;
  }
  const int32_t xd = nargin - 1;
  int32_t ndims = 0;
  uint32_t udims[kMaxReadDims];
  int64_t count = 0;
  DimsOut dims;
  dims.ndims = &ndims;
  dims.dims = udims;
  dims.dims_capacity = kMaxReadDims;
  dims.count = &count;
  double *x = nullptr, *im = nullptr;
  if (int rc = GetRealArray(ctx, xd, dims, &x, &im)) return rc;
  if (ndims > kMaxReadDims) return kErrObjTooLarge;
  int32_t idims[kMaxReadDims];
  for (int32_t k = 0; k < ndims; ++k) idims[k] = static_cast<int32_t>(udims[k]);
  uint8_t* out = nullptr;
  if (int rc = PushIntArray(ctx, ndims, idims, cls.size, cls.is_unsigned, &out)) return rc;
  // xmin = xmax: every value maps to the class's lowest value (s would be
  // infinite; u is taken as 0).
  const double s = xmax > xmin ? 1 / (xmax - xmin) : 0;
  for (int64_t i = 0; i < count; ++i) {
    double v = x[i];
    // The negated test also catches NaN, which is therefore mapped like xmin.
    if (!(v >= xmin)) v = xmin;
    if (v > xmax) v = xmax;
    x[i] = v;
    StoreMapped(cls, (v - xmin) * s, v == xmax && xmax > xmin, out + i * cls.size);
  }
  DropValues(ctx, 1, nargin);
  return kOk;
}

int BuiltinInthist(EngineContext* ctx, int nargin, int, uintptr_t) {
  if (nargin != 2) return kErrTooFewArgin;
  int32_t n = 0;
  if (int rc = GetIntScalar(ctx, 0, false, &n)) return rc;
  if (n < 0) n = 0;
  int64_t count = 0;
  DimsOut dims;
  dims.count = &count;
  int32_t size = 0;
  bool isUnsigned = false;
  uint8_t* a = nullptr;
  if (int rc = GetIntArray(ctx, 1, dims, &size, &isUnsigned, &a)) return rc;
  double* bins = nullptr;
  if (int rc = PushZeroMatrix(ctx, 1, n, false)) return rc;
  if (n > 0) {
    if (int rc = GetMatrix(ctx, 0, nullptr, nullptr, &bins, nullptr)) return rc;
  }
  for (int64_t i = 0; i < count; ++i) {
    uint64_t v = 0;
    std::memcpy(&v, a + i * size, static_cast<size_t>(size));  // little-endian
    // The test keeps the write inside the n bins; with n = 0 it fails for each element, so the
    // null bins pointer is not used.
    if (v < static_cast<uint64_t>(n)) bins[v] += 1;
  }
  DropValues(ctx, 1, 2);
  return kOk;
}

}  // namespace kvx
