/*
 * Implements the quaternion built-ins as operations on the context's value stack, where the last
 * argument is on top at depth 0. A handler reads its arguments through views, and array results
 * are pushed while the sources are still on the stack, because the views are read during the copy;
 * DropValues or PopValue then removes the arguments. A quaternion is handled as four component
 * arrays w, x, y, z of equal size, and QuaternionConstruct is the common way in, also for
 * ConvertToQuaternion. Handlers return kOk or an error code, and an error returns at once without
 * clearing the arguments.
 */
#include "numeric/analysis/quaternion/quaternion_values.h"

#include <cmath>
#include <cstring>

#include "engine/core/arg_signature.h"
#include "engine/core/engine_services.h"
#include "engine/core/error_codes.h"
#include "engine/core/number_format.h"
#include "engine/core/stack_ops.h"
#include "engine/core/text_value.h"
#include "engine/core/unicode.h"
#include "engine/core/value_access.h"
#include "engine/core/value_convert.h"
#include "engine/core/values.h"
#include "engine/core/stream.h"
#include "engine/textio/value_source.h"
#include "numeric/analysis/quaternion/quaternion_block.h"
#include "numeric/analysis/quaternion/quaternion_math.h"

namespace kvx {

namespace {

constexpr int32_t kOutputChannel = 1;
constexpr int32_t kDumpDigits = 15;
// Dimensions from which double(q) has no room for its extra dimension.
constexpr int32_t kMaxDoubleDims = 16;

// Copies n doubles, or writes n zeros when from is null, which is how callers express an absent
// component.
void CopyOrZero(double* to, const double* from, int64_t n) {
  if (from != nullptr)
    std::memcpy(to, from, 8 * static_cast<size_t>(n));
  else
    std::memset(to, 0, 8 * static_cast<size_t>(n));
}

// quaternion(w, v): v as x, y, z blocks of count(w) doubles each.
int ConstructFromVector(EngineContext* ctx) {
  DoubleArrayView w, v;
  if (GetDoubleArray(ctx, 1, &w) != kOk || GetDoubleArray(ctx, 0, &v) != kOk)
    return kErrWrongType;
  bool transpose = false;
  // In the matrix case w must be a column or a scalar. A 2 x 1 w needs a 2 x 3 v, while a scalar w
  // takes three values in either orientation, hence the exemption for w.dims[0] == 1.
  if (v.ndims <= 2) {
    if (w.ndims > 2 || w.dims[1] > 1) return kErrIncompSize;
    if (v.count != 3 * w.count) return kErrIncompSize;
    if (w.dims[0] != v.dims[0] && w.dims[0] != 1) return kErrIncompSize;
    // Row n of an n x 3 v holds element n; a 3 x 1 v with a scalar w is
    // already the three blocks x, y, z.
    transpose = v.dims[1] == 3;
  } else {
    // With more dimensions v must have the dims of w plus a last one of 3, such as 2 x 2 x 3 for a
    // 2 x 2 w. The components are then already separate blocks, so transpose stays false.
    if (v.ndims != w.ndims + 1) return kErrIncompSize;
    if (v.dims[v.ndims - 1] != 3) return kErrBadSize;
    if (!SameDims(w.ndims, w.dims, v.ndims - 1, v.dims)) return kErrIncompSize;
  }
  QuaternionView q;
  if (int e = AllocQuaternion(ctx, w.ndims, w.dims, &q)) return e;
  std::memcpy(q.w, w.re, 8 * static_cast<size_t>(q.count));
  double* xyz[3] = {q.x, q.y, q.z};
  // Matrix rows are contiguous, so for v = [1 2 3; 4 5 6] element 1 reads v.re[3], v.re[4] and
  // v.re[5], giving x = 4, y = 5, z = 6.
  for (int c = 0; c < 3; ++c)
    for (int64_t i = 0; i < q.count; ++i)
      xyz[c][i] = transpose ? v.re[3 * i + c] : v.re[c * q.count + i];
  DropValues(ctx, 1, 2);
  return kOk;
}

// quaternion(x, y, z) and quaternion(w, x, y, z): equal dims, no expansion.
int ConstructFromComponents(EngineContext* ctx, int n) {
  DoubleArrayView a[4];
  // The first argument lies deepest, so a[k] is read at depth n - 1 - k and a ends up in argument
  // order.
  for (int k = 0; k < n; ++k)
    if (GetDoubleArray(ctx, n - 1 - k, &a[k]) != kOk) return kErrWrongType;
  for (int k = 1; k < n; ++k)
    if (!SameDims(a[0].ndims, a[0].dims, a[k].ndims, a[k].dims)) return kErrIncompSize;
  QuaternionView q;
  if (int e = AllocQuaternion(ctx, a[0].ndims, a[0].dims, &q)) return e;
  double* parts[4] = {q.w, q.x, q.y, q.z};
  const int first = 4 - n;  // the three-argument form has no w
  // With n = 3, first is 1: w is filled with zeros and x, y, z come from a[0], a[1], a[2]. With n
  // = 4 the indices coincide.
  for (int c = 0; c < 4; ++c)
    CopyOrZero(parts[c], c < first ? nullptr : a[c - first].re, q.count);
  DropValues(ctx, 1, n);
  return kOk;
}

// The display text of q into buffer; the length written.
int WriteText(EngineContext* ctx, const QuaternionView& q, char* buffer, int capacity) {
  int pos = 0;
  if (q.count == 0) {
    AppendText(buffer, &pos, "empty quaternion array", capacity);
    return pos;
  }
  // Only a single element is shown by value; a 2 x 3 array reads "2x3 quaternion array".
  if (q.count > 1) {
    for (int32_t k = 0; k < q.ndims; ++k) {
      if (k > 0) AppendText(buffer, &pos, "x", capacity);
      FormatDecimal(buffer, &pos, q.dims[k], false, 0, false, false, false, 1, capacity);
    }
    AppendText(buffer, &pos, " quaternion array", capacity);
    return pos;
  }
  uint8_t letter = 'g';
  int32_t digits = 4;
  GetDisplayFormat(ctx, &letter, &digits, nullptr, nullptr, nullptr, nullptr);
  const double v[4] = {q.w[0], q.x[0], q.y[0], q.z[0]};
  const bool vector_zero = IsZeroOrNaN(v[1]) && IsZeroOrNaN(v[2]) && IsZeroOrNaN(v[3]);
  static constexpr char kUnits[4] = {0, 'i', 'j', 'k'};
  // Zero components are skipped, so (0, 1, 0, -2) gives only an i term and a k term. The pos > 0
  // argument tells FormatDouble whether another term already stands before this one.
  for (int c = 0; c < 4; ++c) {
    // w stays when the whole quaternion is zero, so that it reads "0".
    if (IsZeroOrNaN(v[c]) && (c > 0 || !vector_zero)) continue;
    FormatDouble(buffer, &pos, v[c], digits, static_cast<char>(letter), 0, false, false,
                 pos > 0, false, false, false, capacity);
    if (kUnits[c] != 0 && pos + 1 < capacity) buffer[pos++] = kUnits[c];
  }
  return pos;
}

}  // namespace

int ConvertToQuaternion(EngineContext* ctx, int32_t depth) {
  if (GetQuaternion(ctx, depth, nullptr) == kOk) return kOk;
  DoubleArrayView a;
  if (int e = GetDoubleArray(ctx, depth, &a)) return e;
  // Brings the value to the top, where the constructor expects its argument. The second rotation
  // by depth completes the full turn of depth + 1 places, so the new quaternion lands at the old
  // depth and the values above it keep their order.
  RotateValues(ctx, depth + 1, 1);
  if (int e = QuaternionConstruct(ctx, 1, 1, 0)) return e;
  RotateValues(ctx, depth + 1, depth);
  return kOk;
}

int QuaternionConstruct(EngineContext* ctx, int nargin, int, uintptr_t) {
  // Tested before the argument check because the one-argument case below accepts only double
  // arrays, whereas a quaternion has to pass through untouched.
  if (nargin == 1 && GetQuaternion(ctx, 0, nullptr) == kOk) return kOk;
  if (int e = CheckArgs(ctx, nargin, "[AAAA")) return e;
  switch (nargin) {
    case 0: {
      QuaternionView q;
      if (int e = AllocQuaternion(ctx, 0, nullptr, &q)) return e;
      // Clears all four components of the single element in one call, which relies on w, x, y, z
      // lying consecutively in memory.
      CopyOrZero(q.w, nullptr, 4);
      return kOk;
    }
    case 1: {
      DoubleArrayView a;
      if (GetDoubleArray(ctx, 0, &a) != kOk) return kErrWrongType;
      QuaternionView q;
      if (int e = AllocQuaternion(ctx, a.ndims, a.dims, &q)) return e;
      // A complex value fills w and x: 3+4i becomes w = 3, x = 4, y = z = 0. A null imaginary part
      // leaves x zero. The last call clears y and z together, so z must directly follow y.
      CopyOrZero(q.w, a.re, q.count);
      CopyOrZero(q.x, a.im, q.count);
      CopyOrZero(q.y, nullptr, 2 * q.count);
      DropValues(ctx, 1, 1);
      return kOk;
    }
    case 2: return ConstructFromVector(ctx);
    case 3:
    case 4: return ConstructFromComponents(ctx, nargin);
    default: return kErrWrongType46;
  }
}

int QuaternionIsQuaternion(EngineContext* ctx, int, int, uintptr_t) {
  // The status of GetQuaternion serves as the type test, so a value of another type yields 0 here
  // and not an error.
  const bool is = GetQuaternion(ctx, 0, nullptr) == kOk;
  PopValue(ctx);
  return PushLogical(ctx, is ? 1 : 0);
}

int QuaternionText(EngineContext* ctx, int, int nargout, uintptr_t) {
  QuaternionView q;
  if (GetQuaternion(ctx, 0, &q) != kOk) return kErrWrongType46;
  // The text is built in a buffer reserved above the quaternion, with capacity set by the
  // reservation. With an output the buffer becomes the result and the quaternion below it is
  // dropped; without one, both are popped after writing.
  int capacity = kReserveAllFree;
  char* buffer = nullptr;
  if (int e = ReserveTextBuffer(ctx, &capacity, &buffer)) return e;
  const int length = WriteText(ctx, q, buffer, capacity);
  if (nargout > 0) {
    if (int e = FinishTextBuffer(ctx, length)) return e;
    DropValues(ctx, 1, 1);
    return kOk;
  }
  int e = StreamWrite(ctx, kOutputChannel, buffer, length);
  if (e == kOk) e = StreamWriteEol(ctx, kOutputChannel);
  if (e != kOk) return e;
  PopValue(ctx);
  PopValue(ctx);
  return kOk;
}

int QuaternionDouble(EngineContext* ctx, int, int, uintptr_t) {
  QuaternionView q;
  if (GetQuaternion(ctx, 0, &q) != kOk) return kErrWrongType46;
  // The general case below adds one dimension, so 15 is the largest number of dimensions accepted.
  if (q.ndims >= kMaxDoubleDims) return kErrObjTooLarge;
  const double* parts[4] = {q.w, q.x, q.y, q.z};
  double* out = nullptr;
  // A column of n elements becomes n x 4 with one quaternion per row: y of element 1 goes to out[4
  // * 1 + 2] = out[6]. A single element becomes a 4 x 1 column instead. Empty columns take the
  // other branch.
  if (q.ndims == 2 && q.dims[1] <= 1 && q.count > 0) {
    const int32_t n = q.dims[0];
    if (int e = n == 1 ? PushMatrix(ctx, 4, 1, &out, nullptr) : PushMatrix(ctx, n, 4, &out, nullptr))
      return e;
    for (int32_t i = 0; i < n; ++i)
      for (int c = 0; c < 4; ++c) out[4 * i + c] = parts[c][i];
  } else {
    int32_t dims[kMaxQuaternionDims + 1];
    std::memcpy(dims, q.dims, sizeof(int32_t) * static_cast<size_t>(q.ndims));
    dims[q.ndims] = 4;
    if (int e = PushNDArray(ctx, q.ndims + 1, dims, &out, nullptr)) return e;
    // Each component is copied as one block: a 2 x 3 quaternion gives a 2 x 3 x 4 array with w at
    // out[0..5] and x at out[6..11].
    if (q.count > 0)
      for (int c = 0; c < 4; ++c)
        std::memcpy(out + c * q.count, parts[c], 8 * static_cast<size_t>(q.count));
  }
  DropValues(ctx, 1, 1);
  return kOk;
}

int QuaternionIsEmpty(EngineContext* ctx, int, int, uintptr_t) {
  QuaternionView q;
  if (GetQuaternion(ctx, 0, &q) != kOk) return kErrWrongType46;
  PopValue(ctx);
  return PushLogical(ctx, q.count == 0 ? 1 : 0);
}

int QuaternionSizeQuery(EngineContext* ctx, int, int, uintptr_t selector) {
  QuaternionView q;
  if (GetQuaternion(ctx, 0, &q) != kOk) return kErrWrongType46;
  double result = 0;
  switch (selector) {
    case 'l':
      // The length is the largest dimension, so a 2 x 5 x 3 array gives 5.
      for (int32_t k = 0; k < q.ndims; ++k) result = std::fmax(result, q.dims[k]);
      break;
    case 'd': result = q.ndims; break;
    case 'e': result = static_cast<double>(q.count); break;
    default: return kErrIllegal;
  }
  PopValue(ctx);
  return PushReal(ctx, result);
}

int QuaternionSize(EngineContext* ctx, int nargin, int nargout, uintptr_t) {
  QuaternionView q;
  // With size(q, d) the dimension is on top and q is at depth 1; with size(q) q itself is on top.
  if (GetQuaternion(ctx, nargin - 1, &q) != kOk) return kErrWrongType46;
  if (nargin == 2) {
    int32_t d = 0;
    if (int e = GetIntScalar(ctx, 0, false, &d)) return e;
    if (d < 1) return kErrBadDim;
    const double size = d <= q.ndims ? q.dims[d - 1] : q.dims[0] != 0 ? 1 : 0;
    DropValues(ctx, 0, 2);
    return PushReal(ctx, size);
  }
  if (nargout >= 2) {
    DropValues(ctx, 0, 1);
    // The column count is pushed first so that the row count, the first output, ends up on top.
    if (int e = PushReal(ctx, q.dims[1])) return e;
    return PushReal(ctx, q.dims[0]);
  }
  DropValues(ctx, 0, 1);
  double* row = nullptr;
  if (int e = PushMatrix(ctx, 1, q.ndims, &row, nullptr)) return e;
  for (int32_t k = 0; k < q.ndims; ++k) row[k] = q.dims[k];
  return kOk;
}

int QuaternionIndexBound(EngineContext* ctx, int, int, uintptr_t selector) {
  QuaternionView q;
  if (GetQuaternion(ctx, 2, &q) != kOk) return kErrWrongType46;
  double result = 1;
  if (selector == 'e') {
    double k = 0, n = 0;
    if (int e = GetRealScalar(ctx, 1, &k)) return e;
    if (int e = GetRealScalar(ctx, 0, &n)) return e;
    // With one subscript the end is the element count: for a 2 x 3 array q(end) gives 6, while the
    // end in q(2, end), with k = 2 and n = 2, gives 3.
    if (n == 1) {
      result = static_cast<double>(q.count);
    } else {
      // Written as a negated comparison so that NaN is rejected as well, before k is cast to an
      // index.
      if (!(k >= 1)) return kErrBadDim;
      result = k <= q.ndims ? q.dims[static_cast<int32_t>(k) - 1] : q.count != 0 ? 1 : 0;
    }
  } else if (selector != 'b') {
    return kErrIllegal;
  }
  DropValues(ctx, 0, 3);
  return PushReal(ctx, result);
}

int QuaternionDump(EngineContext* ctx, void* output, int32_t capacity, int32_t* written,
                   uintptr_t) {
  QuaternionView q;
  if (GetQuaternion(ctx, 0, &q) != kOk) return kErrWrongType46;
  char* out = static_cast<char*>(output);
  int pos = 0;
  // Each component is written as a flat 1 x count row (0 x 0 when empty), so the shape is lost
  // unless count is 1. The reshape wrapper restores it: a 2 x 2 array is written as
  // reshape(quaternion(w,x,y,z),[2,2]).
  const bool reshaped = q.count != 1;
  if (reshaped) AppendText(out, &pos, "reshape(", capacity);
  AppendText(out, &pos, "quaternion(", capacity);
  const double* parts[4] = {q.w, q.x, q.y, q.z};
  const int32_t columns = q.count == 0 ? 0 : static_cast<int32_t>(q.count);
  const int32_t rows = q.count == 0 ? 0 : 1;
  for (int c = 0; c < 4; ++c) {
    if (c > 0) AppendText(out, &pos, ",", capacity);
    // The array writer's 16-bit text goes into the unused tail of the
    // buffer and is narrowed into place.
    const int32_t tail_start = (pos + (capacity - pos) / 2 + 1) & ~1;
    // The start is rounded to an even offset for the 16-bit units. With pos = 11 and capacity =
    // 1000 the tail starts at 506 and holds 247 units.
    const int32_t tail_units = (capacity - tail_start) / 2;
    if (tail_units < 1) return kErrDataOverflow;
    auto* tail = reinterpret_cast<char16_t*>(out + tail_start);
    int32_t length = 0;
    DumpArrayData array;
    array.re = parts[c];
    array.rows = rows;
    array.columns = columns;
    array.is_double = true;
    if (int e = DumpArray(ctx, {tail, tail_units, &length, -1}, nullptr, 0, array, true,
                          kDumpDigits))
      return e;
    if (pos + length + 1 >= capacity) return kErrDataOverflow;
    // Copying forwards is required because the regions may overlap: the write position pos + i
    // never passes the unit being read at tail_start + 2 * i, so units still to be read stay
    // intact.
    for (int32_t i = 0; i < length; ++i) out[pos + i] = static_cast<char>(tail[i]);
    pos += length;
  }
  AppendText(out, &pos, ")", capacity);
  if (reshaped) {
    AppendText(out, &pos, ",[", capacity);
    for (int32_t k = 0; k < q.ndims; ++k) {
      if (k > 0) AppendText(out, &pos, ",", capacity);
      FormatDecimal(out, &pos, q.dims[k], false, 0, false, false, false, 1, capacity);
    }
    AppendText(out, &pos, "])", capacity);
  }
  // Text that reaches the last byte of the buffer counts as overflow. In that case written is not
  // set and the quaternion stays on the stack.
  if (pos + 1 >= capacity) return kErrDataOverflow;
  *written = pos;
  PopValue(ctx);
  return kOk;
}

}  // namespace kvx
