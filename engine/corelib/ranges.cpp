/*
 * Builds ranges and answers small matrix functions on the engine's value stack, where depth 0 is
 * the top and holds the last argument. BuiltinColon brings its operands to one class and passes
 * integers to PushIntegerRange, and doubles or singles to PushRange, or to PushComplexRange when
 * the start or step has an imaginary part. A range is counted first, so that its array can be
 * pushed at full size and then filled by repeated addition. The page transpose and cross rewrite
 * an operand in place, while dot pushes its result above both operands and then drops them.
 */
#include "engine/corelib/ranges.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "engine/core/arg_signature.h"
#include "engine/core/containers.h"
#include "engine/core/error_codes.h"
#include "engine/core/operating_dimension.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/value_convert.h"
#include "engine/core/values.h"
#include "engine/corelib/reductions.h"
#include "engine/corelib/unary_ops.h"
#include "engine/kernels/magic.h"

namespace kvx {

namespace {

constexpr int64_t kMaxComplexRange = 1073741824;  // 2^30 elements

// 1.0 with 1000 added to its mantissa: absorbs the rounding of (b - a + s)/s.
const double kRangeSlack = std::bit_cast<double>(std::bit_cast<uint64_t>(1.0) + 1000);

// True for any value whose dimensions can be read and multiply to 1, however many there are; a
// failed read gives false rather than an error.
bool HasOneElement(EngineContext* ctx, int32_t depth) {
  int64_t count = 0;
  return GetDims(ctx, depth, DimsOut{nullptr, nullptr, 0, &count}) == kOk && count == 1;
}

bool IsDoubleScalar(EngineContext* ctx, int32_t depth) {
  return IsPlainMatrix(ctx, depth) && HasOneElement(ctx, depth);
}

// A signed integer array (not char, not logical, not unsigned).
bool IsSignedIntArray(EngineContext* ctx, int32_t depth) {
  ArrayBlockView v;
  return ReadArrayBlock(ctx, depth, &v) && v.kind == kBlockNumericArray &&
         IsIntegerClass(v.cls) && (v.cls & kClassUnsignedBit) == 0;
}

// The bytes above size stay zero, so an int8 of -2 loads as 0xFE and has to be sign-extended
// before it can be compared.
uint64_t LoadRaw(const uint8_t* p, int32_t size) {
  uint64_t v = 0;
  std::memcpy(&v, p, static_cast<size_t>(size));
  return v;
}

// The integer range a:s:b of one integer class (operands already promoted).
int PushIntegerRange(EngineContext* ctx, int n_inputs, bool step_signed) {
  const int32_t end_depth = 0, start_depth = n_inputs - 1;
  // The step keeps its default of 1 for a:b, where start is at depth 1 and no depth maps to slot
  // 2.
  uint64_t raw[3] = {0, 0, 1};  // start, end, step
  int32_t size = 0;
  bool is_unsigned = false;
  for (int32_t depth = 0; depth < n_inputs; ++depth) {
    if (!HasOneElement(ctx, depth)) return kErrNonScalarArg;
    uint8_t* data = nullptr;
    if (int e = GetIntArray(ctx, depth, DimsOut{}, &size, &is_unsigned, &data)) return e;
    const int slot = depth == start_depth ? 0 : depth == end_depth ? 1 : 2;
    raw[slot] = LoadRaw(data, size);
  }
  const int bits = 8 * size;
  // A shift by 64 is undefined, so the 64-bit mask is a case of its own. For one byte the mask is
  // 0xFF and the sign bit 0x80.
  const uint64_t mask = bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
  const uint64_t sign = uint64_t{1} << (bits - 1);
  auto extend = [&](uint64_t v) -> int64_t {  // sign extension of a class value
    return static_cast<int64_t>((v & sign) ? (v | ~mask) : v);
  };
  const uint64_t a = raw[0], b = raw[1], s = raw[2];
  // A zero step would never reach the end: refuse it plainly.
  if ((s & mask) == 0) return kErrOutOfRangeArg;
  // Both branches reduce the range to a direction, a positive step size and an unsigned distance.
  // The signed case subtracts in uint64_t because the distance between two int64 values can exceed
  // the signed range.
  bool down = false;
  uint64_t step_size = s;
  bool ordered = false;  // the end lies in the direction of the step
  uint64_t distance = 0;
  if (!is_unsigned) {
    const int64_t sa = extend(a), sb = extend(b), ss = extend(s);
    down = ss < 0;
    step_size = down ? 0 - static_cast<uint64_t>(ss) : static_cast<uint64_t>(ss);
    ordered = down ? sa >= sb : sb >= sa;
    distance = down ? static_cast<uint64_t>(sa) - static_cast<uint64_t>(sb)
                    : static_cast<uint64_t>(sb) - static_cast<uint64_t>(sa);
  } else {
    // An unsigned class cannot show a negative step, so step_signed, found before promotion, tells
    // that the top bit is a sign. For uint8 10:-2:5 the step bits are 0xFE, the step size becomes
    // 2 and the distance 5, which gives 5 / 2 + 1 = 3 elements: 10, 8, 6.
    down = step_signed && (s & sign) != 0;
    step_size = down ? (0 - s) & mask : s;
    ordered = down ? a >= b : b >= a;
    distance = down ? a - b : b - a;
  }
  const uint64_t count = ordered ? distance / step_size + 1 : 0;
  if (count > static_cast<uint64_t>(kMaxIntArrayElements)) return kErrDataOverflow;
  const int32_t n = static_cast<int32_t>(count);
  // The operands' bits are already in raw, so their stack room can be given up before the result
  // is pushed.
  DropValues(ctx, 0, n_inputs);
  const int32_t dims[2] = {n == 0 ? 0 : 1, n};
  uint8_t* out = nullptr;
  if (int e = PushIntArray(ctx, 2, dims, size, is_unsigned, &out)) return e;
  uint64_t x = a;
  // Only the low size bytes of x are stored, so the raw step also serves downward ranges: 10 +
  // 0xFE = 0x108 stores 8.
  for (int32_t k = 0; k < n; ++k, x += s) std::memcpy(out + int64_t{k} * size, &x, static_cast<size_t>(size));
  return kOk;
}

}  // namespace

double RangeElementCount(double a, double s, double b) {
  if (s == 0) return 0;
  // For 1:2:6 the quotient is (6 - 1 + 2) / 2 = 3.5, so 3 elements: 1, 3, 5. A quotient that
  // rounding left at 3.9999999999999996 is lifted past 4 by the slack and keeps its last element.
  const double f = std::floor((b - a + s) / s * kRangeSlack);
  return f >= 1 ? f : 0;  // NaN gives 0
}

int PushRange(EngineContext* ctx, double a, double s, double b, bool single) {
  const double q = (b - a + s) / s;
  // Tested before the cast, which is undefined for values beyond int32_t. An infinite quotient is
  // refused here, while a NaN passes the test and ends as an empty range.
  if (q > 2147483647.0) return kErrObjTooLarge;
  const double f = RangeElementCount(a, s, b);
  const int32_t n = f >= 1 ? static_cast<int32_t>(f) : 0;
  if (n <= 0) return PushEmpty(ctx);
  if (single) {
    const int32_t dims[2] = {1, n};
    float* re = nullptr;
    if (int e = PushSingleArray(ctx, 2, dims, &re, nullptr)) return e;
    // The running value stays a double for single results too, so each element is rounded once
    // when stored and float rounding does not build up along the row.
    double x = a;
    for (int32_t k = 0; k < n; ++k, x += s) re[k] = static_cast<float>(x);
    return kOk;
  }
  if (int e = CheckDescriptorRoom(ctx, kDescriptorWords, false)) return e;
  if (int e = CheckDataRoom(ctx, n, false)) return e;
  double* re = nullptr;
  if (int e = PushMatrix(ctx, 1, n, &re, nullptr)) return e;
  double x = a;
  for (int32_t k = 0; k < n; ++k, x += s) re[k] = x;
  return kOk;
}

int PushComplexRange(EngineContext* ctx, std::complex<double> a, std::complex<double> s,
                     std::complex<double> b, bool single) {
  const double ar = a.real(), ai = a.imag(), sr = s.real(), si = s.imag();
  int64_t n = 0;
  // Equal ends give the start alone whatever the step is. This case must come first, since the
  // direction below would divide by a zero length.
  if (ar == b.real() && ai == b.imag()) {
    n = -1;  // the scalar a
  } else {
    // (ur, ui) is the conjugate of end - start over its squared length, so the real part of (z -
    // start) * u is 0 at the start and 1 at the end. p is how far one step moves on that scale; a
    // negative or NaN p leaves n at 0, an empty range.
    const double dr = b.real() - ar, di = b.imag() - ai;
    const double mod2 = dr * dr + di * di;
    const double ur = dr / mod2, ui = -di / mod2;
    const double p = sr * ur - si * ui;
    if (p == 0) {
      // The step is at right angles to the direction and never gets nearer to the end, so just the
      // start is kept.
      n = 1;
    } else if (p > 0) {
      double zr = ar, zi = ai;
      // Counts by walking with the same additions that fill the array later. For 0:(1+i):2, u is
      // 0.5 and the points 0, 1+i and 2+2i lie at 0, 0.5 and 1, so n = 3. The capacity test, two
      // doubles per element, ends the walk when the range could not be stored anyway.
      while ((zr - ar) * ur - (zi - ai) * ui <= 1 && 2 * (n + 1) <= ctx->data_capacity) {
        ++n;
        zr += sr;
        zi += si;
      }
    }
  }
  if (n == -1) {
    if (!single) return PushComplex(ctx, ar, ai);
    const int32_t dims[2] = {1, 1};
    float* re = nullptr;
    float* im = nullptr;
    // The imaginary part is requested only when it is nonzero, so a start without one gives a real
    // single.
    if (int e = PushSingleArray(ctx, 2, dims, &re, ai != 0 ? &im : nullptr)) return e;
    re[0] = static_cast<float>(ar);
    if (im) im[0] = static_cast<float>(ai);
    return kOk;
  }
  if (n < 1) return PushEmpty(ctx);
  if (int e = CheckDescriptorRoom(ctx, kDescriptorWords, false)) return e;
  // Keeps the cast to int32_t below in range, as well as the doubled element count.
  if (n >= kMaxComplexRange) return kErrObjTooLarge;
  if (int e = CheckDataRoom(ctx, 2 * n, false)) return e;
  const int32_t count = static_cast<int32_t>(n);
  double zr = ar, zi = ai;
  if (single) {
    const int32_t dims[2] = {1, count};
    float* re = nullptr;
    float* im = nullptr;
    if (int e = PushSingleArray(ctx, 2, dims, &re, &im)) return e;
    for (int32_t k = 0; k < count; ++k, zr += sr, zi += si) {
      re[k] = static_cast<float>(zr);
      im[k] = static_cast<float>(zi);
    }
    return kOk;
  }
  double* re = nullptr;
  double* im = nullptr;
  if (int e = PushMatrix(ctx, 1, count, &re, &im)) return e;
  for (int32_t k = 0; k < count; ++k, zr += sr, zi += si) {
    re[k] = zr;
    im[k] = zi;
  }
  return kOk;
}

int BuiltinColon(EngineContext* ctx, int n_inputs) {
  if (n_inputs != 2 && n_inputs != 3) return kErrIllegal;
  // Has to be read before the promotion, which may turn a signed step into an unsigned class and
  // hide its sign from PushIntegerRange.
  const bool step_signed = n_inputs == 3 && IsSignedIntArray(ctx, 1);
  if (int e = PromoteToCommonClass(ctx, n_inputs)) return e == kErrWrongType ? kErrWrongType46 : e;
  const int32_t start = n_inputs - 1;
  bool all_double = true;
  for (int32_t depth = 0; depth < n_inputs; ++depth) all_double = all_double && IsDoubleScalar(ctx, depth);
  if (all_double) {
    // Slots are start, end, step, while the stack has the end on top, the start deepest and the
    // step between them at depth 1. The step stays 1 + 0i when it is not given.
    double v[3][2] = {{0, 0}, {0, 0}, {1, 0}};  // start, end, step
    for (int32_t depth = 0; depth < n_inputs; ++depth) {
      const int slot = depth == start ? 0 : depth == 0 ? 1 : 2;
      if (int e = GetComplexScalar(ctx, depth, &v[slot][0], &v[slot][1])) return e;
    }
    DropValues(ctx, 0, n_inputs);
    // The imaginary part of the end does not count here: 1:(3+2i) takes the real path and gives 1,
    // 2, 3.
    if (v[0][1] == 0 && v[2][1] == 0) return PushRange(ctx, v[0][0], v[2][0], v[1][0], false);
    return PushComplexRange(ctx, {v[0][0], v[0][1]}, {v[2][0], v[2][1]}, {v[1][0], v[1][1]}, false);
  }
  // After the promotion the start's class stands for all operands, so testing this one value is
  // enough to choose the path.
  if (GetIntArray(ctx, start, DimsOut{}, nullptr, nullptr, nullptr) == kOk) {
    return PushIntegerRange(ctx, n_inputs, step_signed);
  }
  float* re = nullptr;
  if (int e = GetSingleArray(ctx, start, DimsOut{}, &re, nullptr)) return e;
  double v[3][2] = {{0, 0}, {0, 0}, {1, 0}};
  for (int32_t depth = 0; depth < n_inputs; ++depth) {
    if (!HasOneElement(ctx, depth)) return kErrNonScalarArg;
    float* r = nullptr;
    float* i = nullptr;
    if (int e = GetSingleArray(ctx, depth, DimsOut{}, &r, &i)) return e;
    const int slot = depth == start ? 0 : depth == 0 ? 1 : 2;
    v[slot][0] = r[0];
    v[slot][1] = i ? i[0] : 0;
  }
  int e = (v[0][1] == 0 && v[2][1] == 0)
              ? PushRange(ctx, v[0][0], v[2][0], v[1][0], true)
              : PushComplexRange(ctx, {v[0][0], v[0][1]}, {v[2][0], v[2][1]}, {v[1][0], v[1][1]}, true);
  if (e != kOk) return e;
  // Here the operands are still on the stack under the result, unlike in the double path, so they
  // are removed from depth 1 down.
  DropValues(ctx, 1, n_inputs);
  return kOk;
}

namespace {

// Exchanges the first two dimensions of the N-d array on top, page by page,
// through scratch space above the top.
int TransposePages(EngineContext* ctx) {
  ArrayBlockView v;
  if (!ReadArrayBlock(ctx, 0, &v)) return kErrWrongType46;
  // Elements are moved as raw bytes, so just their width matters: by class for numeric blocks, 2
  // for char and 1 for logical.
  const int bytes = v.kind == kBlockNumericArray ? ClassElementBytes(v.cls) : v.kind == kBlockCharArray ? 2 : 1;
  const bool complex = v.cls == kClassDoubleComplex || v.cls == kClassSingleComplex;
  const int64_t rows = ArrayDim(v, 0), cols = ArrayDim(v, 1);
  const int64_t page = rows * cols;
  int64_t free_bytes = 0;
  uint64_t* scratch_words = nullptr;
  GetFreeDataSpace(ctx, &free_bytes, &scratch_words);
  // One page of scratch is enough, as each page is copied out and written back before the next.
  // The space is not reserved, so nothing may be pushed while it is in use.
  if (free_bytes < page * bytes) return kErrDataOverflow;
  auto* scratch = reinterpret_cast<uint8_t*>(scratch_words);
  // The imaginary pages follow the real ones and are handled as further pages. An empty page is
  // replaced by 1 in the divisor to avoid dividing by zero, and the loop then moves nothing.
  const int64_t pages = (complex ? 2 : 1) * v.count / (page == 0 ? 1 : page);
  for (int64_t p = 0; p < pages && page > 0; ++p) {
    uint8_t* base = v.elements + p * page * bytes;
    std::memcpy(scratch, base, static_cast<size_t>(page * bytes));
    for (int64_t r = 0; r < rows; ++r) {
      for (int64_t c = 0; c < cols; ++c) {
        // Pages are stored row by row. In a 2x3 page, element (1, 0) at index 1 * 3 + 0 = 3 moves
        // to index 0 * 2 + 1 = 1.
        std::memcpy(base + (c * rows + r) * bytes, scratch + (r * cols + c) * bytes,
                    static_cast<size_t>(bytes));
      }
    }
  }
  SetArrayDim(v, 0, static_cast<uint32_t>(cols));
  SetArrayDim(v, 1, static_cast<uint32_t>(rows));
  return kOk;
}

}  // namespace

int BuiltinTranspose(EngineContext* ctx) {
  if (int e = CheckArgs(ctx, 1, nullptr)) return e;
  // The error code of this first try picks the next step: kErrNonMatrix means an array that has to
  // be turned page by page, and other failures are only mapped to the error to report.
  const int e = TransposeTop(ctx);
  if (e == kOk) return kOk;
  if (e == kErrNonMatrix) return TransposePages(ctx);
  // Containers exchange their dimensions through permute.
  const ValueDescriptor d = ReadDescriptor(ctx, 0);
  if (IsContainerValue(d)) return kErrNotSupported;
  return e == kErrWrongType ? kErrWrongType46 : e;
}

int BuiltinCTranspose(EngineContext* ctx) {
  if (int e = BuiltinTranspose(ctx)) return e;
  // Complex plain matrices and numeric blocks are conjugated; char and
  // logical results stay as they are.
  const ValueDescriptor d = ReadDescriptor(ctx, 0);
  ArrayBlockView v;
  if (IsComplexValue(d) ||
      (ReadArrayBlock(ctx, 0, &v) && v.kind == kBlockNumericArray &&
       (v.cls == kClassDoubleComplex || v.cls == kClassSingleComplex))) {
    return BuiltinConj(ctx);
  }
  return kOk;
}

// Each kind of value keeps its size elsewhere: plain values, lists and structs in the descriptor,
// array blocks in their element count, cells in the product of their dimensions. One zero
// dimension is enough, so a 0x5 cell is empty.
int BuiltinIsEmpty(EngineContext* ctx) {
  const ValueDescriptor d = ReadDescriptor(ctx, 0);
  bool empty = false;
  ArrayBlockView v;
  if (IsPlainValue(d)) {
    empty = d.size == 0;
  } else if (ReadArrayBlock(ctx, 0, &v)) {
    empty = v.count == 0;
  } else if (IsContainerValue(d) && d.aux == kContainerCell) {
    int64_t count = 0;
    if (int e = GetDims(ctx, 0, DimsOut{nullptr, nullptr, 0, &count})) return e;
    empty = count == 0;
  } else if (IsContainerValue(d) && (d.aux == kContainerList || d.aux == kContainerStruct ||
                                           d.aux == kContainerStructArray)) {
    empty = d.size == 0;
  } else {
    return kErrWrongType46;
  }
  PopValue(ctx);
  return PushLogical(ctx, empty ? 1 : 0);
}

int BuiltinMagic(EngineContext* ctx) {
  int32_t rows = 0, cols = 0;
  double* re = nullptr;
  if (GetMatrix(ctx, 0, &rows, &cols, &re, nullptr) != kOk || int64_t{rows} * cols != 1)
    return kErrWrongType46;
  const double v = re[0];
  PopValue(ctx);
  // Written as a negated test so that NaN gives an empty result too. The order is then truncated,
  // so 4.7 makes a 4x4 square.
  if (!(v > 0)) return PushEmpty(ctx);
  if (v >= 16384) return kErrObjTooLarge;
  const int32_t n = static_cast<int32_t>(v);
  double* m = nullptr;
  if (int e = PushMatrix(ctx, n, n, &m, nullptr)) return e;
  FillMagicSquare(m, n);
  return kOk;
}

namespace {

// The pointer leads into the operand on the stack, so writing through re changes that operand;
// cross builds its result this way.
struct RealArg {
  int32_t ndims = 0;
  uint32_t dims[kMaxReadDims] = {};
  int64_t count = 0;
  double* re = nullptr;
};

int ReadArg(EngineContext* ctx, int32_t depth, RealArg* a) {
  double* im = nullptr;
  const DimsOut out{&a->ndims, a->dims, kMaxReadDims, &a->count};
  if (GetRealArray(ctx, depth, out, &a->re, &im) != kOk || im != nullptr) return kErrWrongType46;
  return kOk;
}

bool SameShape(const RealArg& x, const RealArg& y) {
  if (x.ndims != y.ndims) return false;
  for (int32_t k = 0; k < x.ndims; ++k) {
    if (x.dims[k] != y.dims[k]) return false;
  }
  return true;
}

// Every dimension is 1 or holds all the elements: 1x5 passes, 2x3 fails because neither 2 nor 3
// equals 6.
bool IsVectorShape(const RealArg& a) {
  for (int32_t k = 0; k < a.ndims; ++k) {
    if (a.dims[k] != 1 && a.dims[k] != a.count) return false;
  }
  return true;
}

// The optional dimension argument of cross and dot, popped from the top.
int PopDimArg(EngineContext* ctx, int n_inputs, int32_t* dim) {
  *dim = -1;
  // A dim of -1 tells the caller to choose. Once this returns kOk the two operands are at depths 1
  // and 0, whether or not a dimension was given.
  if (n_inputs != 3) return kOk;
  int32_t d = 0;
  if (int e = PopIntScalar(ctx, false, &d)) return e;
  if (d < 1) return kErrBadDim;
  *dim = d - 1;
  return kOk;
}

}  // namespace

int BuiltinCross(EngineContext* ctx, int n_inputs) {
  if (int e = CheckArgs(ctx, n_inputs, "aa[i")) return e;
  int32_t dim = -1;
  if (int e = PopDimArg(ctx, n_inputs, &dim)) return e;
  RealArg x, y;
  if (int e = ReadArg(ctx, 1, &x)) return e;
  if (int e = ReadArg(ctx, 0, &y)) return e;
  if (dim >= 0) {
    if (!SameShape(x, y)) return kErrIncompSize;
    if (dim >= x.ndims || x.dims[dim] != 3) return kErrBadSize;
  } else if (!(x.count == 3 && y.count == 3)) {
    // Two operands of three elements each skip this test, so a 1x3 row can be crossed with a 3x1
    // column; the result then has the shape of the first.
    if (!SameShape(x, y)) return kErrIncompSize;
    // The first dimension of length 3 is taken, so 3x3 operands are crossed along dimension 0.
    for (int32_t k = 0; k < x.ndims && dim < 0; ++k) {
      if (x.dims[k] == 3) dim = k;
    }
    if (dim < 0) return kErrBadSize;
  }
  const DimensionCounts c = OperatingDimension(x.ndims, x.dims, &dim);
  for (int64_t o = 0; o < c.outer; ++o) {
    for (int64_t r = 0; r < c.stride; ++r) {
      // The three components of one vector lie c.stride apart, and each outer block spans c.length
      // * c.stride elements.
      const int64_t p0 = o * c.length * c.stride + r, p1 = p0 + c.stride, p2 = p1 + c.stride;
      // All six components are read before the first write, because the result replaces x and a
      // later line still needs the old values.
      const double a0 = x.re[p0], a1 = x.re[p1], a2 = x.re[p2];
      const double b0 = y.re[p0], b1 = y.re[p1], b2 = y.re[p2];
      x.re[p0] = a1 * b2 - a2 * b1;
      x.re[p1] = a2 * b0 - a0 * b2;
      x.re[p2] = a0 * b1 - a1 * b0;
    }
  }
  // Dropping the second operand leaves the overwritten first one on top as the result.
  PopValue(ctx);
  return kOk;
}

int BuiltinDot(EngineContext* ctx, int n_inputs) {
  if (int e = CheckArgs(ctx, n_inputs, "aa[i")) return e;
  int32_t dim = -1;
  if (int e = PopDimArg(ctx, n_inputs, &dim)) return e;
  RealArg x, y;
  if (int e = ReadArg(ctx, 1, &x)) return e;
  if (int e = ReadArg(ctx, 0, &y)) return e;
  if (dim >= 0) {
    if (!SameShape(x, y)) return kErrIncompSize;
  } else if (!(x.count == y.count && IsVectorShape(x) && IsVectorShape(y))) {
    // Vectors with equal counts skip this and may differ in orientation, since their elements lie
    // one after another either way. Other operands need equal shapes, and the last dimension that
    // is not 1 is picked below.
    if (!SameShape(x, y)) return kErrIncompSize;
    dim = 0;
    for (int32_t k = x.ndims - 1; k >= 0; --k) {
      if (x.dims[k] != 1) {
        dim = k;
        break;
      }
    }
    // Dimensions 0 and 1 change places: for 3x4 operands the search stops at 1, which becomes 0
    // and gives four products, one per column. For 2x3x4 it stops at 2, which stays.
    if (dim < 2) dim = 1 - dim;
  }
  // rdims has room for kMaxArrayDims entries, fewer dimensions than this may have been read.
  if (x.ndims > kMaxArrayDims) return kErrOutOfRangeArg;
  const DimensionCounts c = OperatingDimension(x.ndims, x.dims, &dim);
  int32_t rdims[kMaxArrayDims];
  ReducedDims(x.ndims, x.dims, dim, rdims);
  double* out = nullptr;
  if (int e = PushNDArray(ctx, x.ndims, rdims, &out, nullptr)) return e;
  for (int64_t o = 0; o < c.outer; ++o) {
    for (int64_t r = 0; r < c.stride; ++r) {
      const int64_t first = o * c.length * c.stride + r;
      double s = 0;
      for (int64_t t = 0; t < c.length; ++t) s += x.re[first + t * c.stride] * y.re[first + t * c.stride];
      out[o * c.stride + r] = s;
    }
  }
  DropValues(ctx, 1, 2);
  return kOk;
}

}  // namespace kvx
