/*
 * Compares, combines and tests values on the engine's value stack, where depth 0 is the top value
 * and depth 1, just below it, is the left operand. The element-wise operators bring both operands
 * to one class, work out a common shape, push a logical array, fill it, and only then drop the
 * operands from beneath it. Character and floating-point tests follow the same push, fill and drop
 * order with a single operand, while case conversion rewrites its operand in place. Recursive
 * equality runs through PairEqual, which picks a comparison by the kind of the top value and is
 * entered again for the struct fields and list elements pushed on top.
 */
#include "engine/corelib/relational.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "engine/core/arg_signature.h"
#include "engine/core/containers.h"
#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/value_convert.h"
#include "engine/core/values.h"
#include "engine/corelib/elementwise_kernels.h"
#include "engine/corelib/elementwise_ops.h"

namespace kvx {

namespace {


// Common shape of the top two values, with dims converted for the pushes.
struct Shape2 {
  CommonSizeArg args[2];  // [0] the top value, [1] the one below
  int32_t ndims = 0;
  int32_t dims[kMaxReadDims] = {};
  // Number of elements in the common shape, and so the length of the result; at 0 the comparison
  // loops do nothing and the result stays empty.
  int64_t count = 0;
};

// Fills s from the top two values. The request chooses which element classes are accepted, and so
// which pointers in s->args the caller may read afterwards.
int CommonShape(EngineContext* ctx, const CommonSizeRequest& request, Shape2* s) {
  uint32_t udims[kMaxReadDims];
  if (int rc = GetCommonSize(ctx, 2, request, s->args,
                             DimsOut{&s->ndims, udims, kMaxReadDims, &s->count})) {
    return rc;
  }
  // Must come before the copy loop: udims and s->dims hold kMaxReadDims entries, and a larger
  // ndims would run past both.
  if (s->ndims > kMaxReadDims) return kErrObjTooLarge;
  for (int32_t k = 0; k < s->ndims; ++k) s->dims[k] = static_cast<int32_t>(udims[k]);
  return kOk;
}

// Comparison of two floating operands; a missing imaginary part counts as 0.
template <class T>
void CompareFloating(int sel, uint8_t* r, const T* ar, const T* ai, bool as, const T* br,
                     const T* bi, bool bs, int64_t n) {
  // Ordering looks at the real parts only; imaginary parts matter just for '=' and '~' below.
  // There is no case for '>' or 'G', because BuiltinCompare swaps the operands and turns them into
  // '<' and 'L' first.
  switch (sel) {
    case '<': ApplyBinary(r, ar, as, br, bs, n, [](T a, T b) -> uint8_t { return a < b; }); return;
    case 'L': ApplyBinary(r, ar, as, br, bs, n, [](T a, T b) -> uint8_t { return a <= b; }); return;
    default: break;
  }
  const bool ne = sel == '~';
  // With both operands real, the shared kernel is enough; the loop further down is needed only
  // when at least one side has an imaginary part.
  if (!ai && !bi) {
    if (ne) {
      // A NaN on either side makes a == b false, so '~' gives 1 for it, even for NaN against NaN.
      ApplyBinary(r, ar, as, br, bs, n, [](T a, T b) -> uint8_t { return !(a == b); });
    } else {
      ApplyBinary(r, ar, as, br, bs, n, [](T a, T b) -> uint8_t { return a == b; });
    }
    return;
  }
  for (int64_t i = 0; i < n; ++i) {
    // A scalar operand stays at index 0 while the other advances, which stretches it over the
    // whole result.
    const int64_t p = as ? 0 : i, q = bs ? 0 : i;
    const T xi = ai ? ai[p] : T{0}, yi = bi ? bi[q] : T{0};
    const bool eq = ar[p] == br[q] && xi == yi;  // false with any NaN
    r[i] = ne ? !eq : eq;
  }
}

// Both buffers are read as the same type S, so the operands must already have been promoted to a
// common class. Any selector other than '<', 'L' and '=' is taken as '~'.
template <class S>
void CompareInts(int sel, uint8_t* r, const uint8_t* a, bool as, const uint8_t* b, bool bs,
                 int64_t n) {
  auto* x = reinterpret_cast<const S*>(a);
  auto* y = reinterpret_cast<const S*>(b);
  switch (sel) {
    case '<': ApplyBinary(r, x, as, y, bs, n, [](S p, S q) -> uint8_t { return p < q; }); break;
    case 'L': ApplyBinary(r, x, as, y, bs, n, [](S p, S q) -> uint8_t { return p <= q; }); break;
    case '=': ApplyBinary(r, x, as, y, bs, n, [](S p, S q) -> uint8_t { return p == q; }); break;
    default: ApplyBinary(r, x, as, y, bs, n, [](S p, S q) -> uint8_t { return p != q; }); break;
  }
}

void CompareIntClass(int sel, int size, bool is_unsigned, uint8_t* r, const uint8_t* a, bool as,
                     const uint8_t* b, bool bs, int64_t n) {
  // Folds width and signedness into one key: a signed 4-byte class gives 4, an unsigned one gives
  // -4. The unsigned 8-byte class, -8, is handled by the default branch.
  switch (size * (is_unsigned ? -1 : 1)) {
    case 1: CompareInts<int8_t>(sel, r, a, as, b, bs, n); break;
    case 2: CompareInts<int16_t>(sel, r, a, as, b, bs, n); break;
    case 4: CompareInts<int32_t>(sel, r, a, as, b, bs, n); break;
    case 8: CompareInts<int64_t>(sel, r, a, as, b, bs, n); break;
    case -1: CompareInts<uint8_t>(sel, r, a, as, b, bs, n); break;
    case -2: CompareInts<uint16_t>(sel, r, a, as, b, bs, n); break;
    case -4: CompareInts<uint32_t>(sel, r, a, as, b, bs, n); break;
    default: CompareInts<uint64_t>(sel, r, a, as, b, bs, n); break;
  }
}

enum class NumClass { kDouble, kSingle, kInt };

// Finds the class by trying the double reader, then the single reader, and takes whatever both
// refuse as an integer class. That conclusion holds only for a value already known to be numeric.
// After promotion the answer covers both operands.
NumClass ClassOfTop(EngineContext* ctx) {
  if (GetRealArray(ctx, 0, DimsOut{}, nullptr, nullptr) == kOk) return NumClass::kDouble;
  if (GetSingleArray(ctx, 0, DimsOut{}, nullptr, nullptr) == kOk) return NumClass::kSingle;
  return NumClass::kInt;
}

// Tests plain ASCII ranges without any locale, so accented and other non-ASCII letters or digits
// are not matched. Whitespace means exactly the four characters listed.
bool InCharClass(int sel, char16_t c) {
  switch (sel) {
    case 'd': return c >= '0' && c <= '9';
    case 'l': return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    default: return c == ' ' || c == '\t' || c == '\n' || c == '\r';
  }
}

// Equality of two numeric values after promotion: same dims, equal elements.
int NumericEqual(EngineContext* ctx, bool* eq) {
  if (!IsNumericOperand(ctx, 0) || !IsNumericOperand(ctx, 1)) return kErrWrongType;
  // Promotion may convert the operands where they lie, so dims and data pointers have to be
  // fetched after it.
  if (int rc = PromoteToCommonClass(ctx, 2)) return rc;
  int32_t nd[2] = {0, 0};
  uint32_t dims[2][kMaxReadDims];
  int64_t count[2] = {0, 0};
  for (int d = 0; d < 2; ++d) {
    if (int rc = GetDims(ctx, d, DimsOut{&nd[d], dims[d], kMaxReadDims, &count[d]})) return rc;
  }
  *eq = false;
  if (nd[0] != nd[1] || nd[0] > kMaxReadDims) return kOk;
  for (int32_t k = 0; k < nd[0]; ++k) {
    if (dims[0][k] != dims[1][k]) return kOk;
  }
  const int64_t n = count[0];
  const NumClass cls = ClassOfTop(ctx);
  // Written with auto parameters so that one body serves both double and single. Elements are
  // tested with ==, so NaN equals nothing, itself included, and 0.0 equals -0.0.
  auto compare = [&](auto* xr, auto* xi, auto* yr, auto* yi) {
    for (int64_t i = 0; i < n; ++i) {
      if (!(xr[i] == yr[i])) return false;
    }
    if (xi && yi) {
      for (int64_t i = 0; i < n; ++i) {
        if (!(xi[i] == yi[i])) return false;
      }
    } else if (xi || yi) {
      // Only one side is complex here: the two are equal only if its imaginary part is zero
      // throughout, so 3+0i equals a real 3 but 3+1i does not.
      const auto* im = xi ? xi : yi;
      for (int64_t i = 0; i < n; ++i) {
        if (!(im[i] == 0)) return false;
      }
    }
    return true;
  };
  if (cls == NumClass::kDouble) {
    double *xr, *xi, *yr, *yi;
    (void)GetRealArray(ctx, 1, DimsOut{}, &xr, &xi);
    (void)GetRealArray(ctx, 0, DimsOut{}, &yr, &yi);
    *eq = compare(xr, xi, yr, yi);
  } else if (cls == NumClass::kSingle) {
    float *xr, *xi, *yr, *yi;
    (void)GetSingleArray(ctx, 1, DimsOut{}, &xr, &xi);
    (void)GetSingleArray(ctx, 0, DimsOut{}, &yr, &yi);
    *eq = compare(xr, xi, yr, yi);
  } else {
    // Integers have no NaN or signed zero, so comparing the raw bytes of n elements of the common
    // width gives the same answer as comparing values.
    int32_t size = 0;
    bool u = false;
    uint8_t *x, *y;
    (void)GetIntArray(ctx, 1, DimsOut{}, &size, &u, &x);
    (void)GetIntArray(ctx, 0, DimsOut{}, &size, &u, &y);
    *eq = std::memcmp(x, y, static_cast<size_t>(n * size)) == 0;
  }
  return kOk;
}

// Declared ahead because the struct and list comparisons below call it through CompareTopCopies,
// and it calls them in turn.
int PairEqual(EngineContext* ctx, bool* eq);

// Compares the two values just pushed on top, then removes them.
int CompareTopCopies(EngineContext* ctx, bool* eq) {
  // The two values are dropped even when the comparison fails, so callers can return the code at
  // once without cleaning up.
  const int rc = PairEqual(ctx, eq);
  DropValues(ctx, 0, 2);
  return rc;
}

// Equality by field name, not by field order. Since the field counts must match, finding each
// field of the top struct in the other one with an equal value is enough; the reverse direction
// needs no second pass.
int StructEqual(EngineContext* ctx, bool* eq) {
  *eq = false;
  if (!IsStruct(ctx, 1)) return kOk;
  int32_t fx = 0, fy = 0;
  if (int rc = GetContainerDims(ctx, 1, 's', nullptr, nullptr, nullptr, &fx, nullptr)) return rc;
  if (int rc = GetContainerDims(ctx, 0, 's', nullptr, nullptr, nullptr, &fy, nullptr)) return rc;
  if (fx != fy) return kOk;
  const bool any_array = ReadDescriptor(ctx, 0).aux == kContainerStructArray ||
                         ReadDescriptor(ctx, 1).aux == kContainerStructArray;
  // Field-by-field comparison works on scalar structs only, so a struct array with fields is
  // reported as a wrong type instead of as unequal.
  if (any_array && fy > 0) return kErrWrongType;
  for (int32_t i = 1; i <= fy; ++i) {
    int32_t id = 0;
    if (int rc = GetFieldNameId(ctx, 0, i, &id)) return rc;
    int rc = PushStructField(ctx, 1, id);
    // A name missing from the other struct is an answer, not an error: *eq is still false and the
    // call succeeds.
    if (rc == kErrUndefField) return kOk;
    if (rc) return rc;
    // Depth 1 means a different struct than in the call above: that push moved both structs one
    // deeper, so the top struct now sits at depth 1 and the other at depth 2.
    if ((rc = PushStructField(ctx, 1, id))) {
      // Removes the first field value, which would otherwise be left on top of the caller's
      // operands.
      PopValue(ctx);
      return rc;
    }
    bool same = false;
    if ((rc = CompareTopCopies(ctx, &same))) return rc;
    if (!same) return kOk;
  }
  *eq = true;
  return kOk;
}

// Pushes a copy of the element whose header starts at word `at` of the data stack.
void PushElementCopy(EngineContext* ctx, int32_t at) {
  const ElementHeader h = ReadElementHeader(reinterpret_cast<uint8_t*>(DataStackBase(ctx) + at));
  uint64_t* dst = AppendValue(ctx, h.flags, h.size, h.aux);
  std::memcpy(dst, DataStackBase(ctx) + at + kElementHeaderWords, 8 * size_t{h.size});
}

// Walks two containers of the same kind in step, pushing each pair of elements as ordinary values
// so that PairEqual can recurse into them. Differing kinds or lengths give false without an error.
int ListEqual(EngineContext* ctx, bool* eq) {
  *eq = false;
  const ValueDescriptor dx = ReadDescriptor(ctx, 1), dy = ReadDescriptor(ctx, 0);
  if (!IsContainerValue(dx) || dx.aux != dy.aux) return kOk;
  int32_t nx = 0, ny = 0;
  if (int rc = GetListElements(ctx, 1, &nx, nullptr)) return rc;
  if (int rc = GetListElements(ctx, 0, &ny, nullptr)) return rc;
  if (nx != ny) return kOk;
  // Word positions of the current elements; the containers do not move.
  int32_t px = ValueDataIndex(ctx, 1), py = ValueDataIndex(ctx, 0);
  for (int32_t i = 0; i < nx; ++i) {
    const auto* base = reinterpret_cast<uint8_t*>(DataStackBase(ctx));
    const ElementHeader hx = ReadElementHeader(base + 8 * int64_t{px});
    const ElementHeader hy = ReadElementHeader(base + 8 * int64_t{py});
    // Room is checked for both copies before either is pushed, since PushElementCopy has no way to
    // report failure. The check is repeated for each pair because element sizes vary.
    if (ctx->descriptor_capacity - ctx->descriptor_top < 2 * kDescriptorWords) {
      return kErrStackOverflow2;
    }
    if (int64_t{ctx->data_capacity} - ctx->data_top < int64_t{hx.size} + hy.size) {
      return kErrDataOverflow4;
    }
    PushElementCopy(ctx, px);
    PushElementCopy(ctx, py);
    bool same = false;
    if (int rc = CompareTopCopies(ctx, &same)) return rc;
    if (!same) return kOk;
    // The next header follows directly after this element's data: with a size of 5, the position
    // advances by kElementHeaderWords + 5 words. The two positions move separately, as equal
    // elements may be stored in different sizes.
    px += kElementHeaderWords + static_cast<int32_t>(hx.size);
    py += kElementHeaderWords + static_cast<int32_t>(hy.size);
  }
  *eq = true;
  return kOk;
}

// Whether the value at depth 1 equals the one on top; both stay in place
// (numeric ones may be converted to their common class).
int PairEqual(EngineContext* ctx, bool* eq) {
  if (IsStruct(ctx, 0)) return StructEqual(ctx, eq);
  if (IsList(ctx, 0)) return ListEqual(ctx, eq);
  return NumericEqual(ctx, eq);
}

}  // namespace

int BuiltinCompare(EngineContext* ctx, int selector) {
  int sel = selector;
  if (sel != '=' && sel != '~' && sel != '<' && sel != '>' && sel != 'L' && sel != 'G') {
    return kErrIllegal;
  }
  if (ValuesAbove(ctx, 0) < 2 || !IsNumericOperand(ctx, 0) || !IsNumericOperand(ctx, 1)) {
    return kErrWrongType46;
  }
  // Promotion and the shape step may report the general wrong-type code; it is mapped to 46 so
  // that callers see one code for unsuitable operands. Other codes pass through unchanged.
  if (int rc = PromoteToCommonClass(ctx, 2)) return rc == kErrWrongType ? kErrWrongType46 : rc;
  const NumClass cls = ClassOfTop(ctx);
  CommonSizeRequest request;
  request.want_double = cls == NumClass::kDouble;
  request.want_single = cls == NumClass::kSingle;
  request.want_int = cls == NumClass::kInt;
  Shape2 s;
  if (int rc = CommonShape(ctx, request, &s)) return rc == kErrWrongType ? kErrWrongType46 : rc;
  uint8_t* r = nullptr;
  // The operand pointers in s were taken before this push and are read after it, so the operands
  // must stay on the stack, unmoved, until the result is filled.
  if (int rc = PushLogicalArray(ctx, s.ndims, s.dims, &r)) return rc;
  const CommonSizeArg* a = &s.args[1];
  const CommonSizeArg* b = &s.args[0];
  // a > b is computed as b < a. With 3 pushed before 5, '>' becomes 5 < 3 and gives 0. Swapping
  // the whole argument records keeps each scalar flag with its data.
  if (sel == '>' || sel == 'G') {
    std::swap(a, b);
    sel = sel == '>' ? '<' : 'L';
  }
  switch (cls) {
    case NumClass::kDouble:
      CompareFloating(sel, r, a->re, a->im, !a->non_scalar, b->re, b->im, !b->non_scalar, s.count);
      break;
    case NumClass::kSingle:
      CompareFloating(sel, r, a->single_re, a->single_im, !a->non_scalar, b->single_re,
                      b->single_im, !b->non_scalar, s.count);
      break;
    case NumClass::kInt:
      CompareIntClass(sel, a->element_size, a->is_unsigned, r, a->data, !a->non_scalar, b->data,
                      !b->non_scalar, s.count);
      break;
  }
  // Drops the two operands at depths 1 and 2, leaving the result on top.
  DropValues(ctx, 1, 2);
  return kOk;
}

int BuiltinLogicalOp(EngineContext* ctx, int selector) {
  if (selector != '&' && selector != '|' && selector != '^') return kErrIllegal;
  if (ValuesAbove(ctx, 0) < 2) return kErrWrongType46;
  if (int rc = CheckArgs(ctx, 2, nullptr)) return rc;
  // Both operands are converted before any data pointer is taken, the lower one first, so its
  // error is the one returned if both would fail.
  for (int32_t depth = 1; depth >= 0; --depth) {
    if (int rc = ConvertToLogical(ctx, depth)) return rc;
  }
  CommonSizeRequest request;
  // The converted logicals are read as integer data, one byte per element.
  request.want_int = true;
  Shape2 s;
  if (int rc = CommonShape(ctx, request, &s)) return rc;
  uint8_t* r = nullptr;
  if (int rc = PushLogicalArray(ctx, s.ndims, s.dims, &r)) return rc;
  const uint8_t* x = s.args[1].data;
  const uint8_t* y = s.args[0].data;
  const bool xs = !s.args[1].non_scalar, ys = !s.args[0].non_scalar;
  switch (selector) {
    // Bitwise operators stand in for logical ones, which relies on the bytes being exactly 0 or 1:
    // 2 & 1 would be 0 although both are nonzero.
    case '&': ApplyBinary(r, x, xs, y, ys, s.count, [](uint8_t p, uint8_t q) -> uint8_t { return p & q; }); break;
    case '|': ApplyBinary(r, x, xs, y, ys, s.count, [](uint8_t p, uint8_t q) -> uint8_t { return p | q; }); break;
    default: ApplyBinary(r, x, xs, y, ys, s.count, [](uint8_t p, uint8_t q) -> uint8_t { return p ^ q; }); break;
  }
  DropValues(ctx, 1, 2);
  return kOk;
}

int BuiltinIsNanInf(EngineContext* ctx, int selector) {
  if (selector != 'f' && selector != 'i' && selector != 'n') return kErrIllegal;
  if (ValuesAbove(ctx, 0) < 1) return kErrWrongType46;
  int32_t nd = 0;
  uint32_t udims[kMaxReadDims];
  int64_t count = 0;
  double *re = nullptr, *im = nullptr;
  if (GetRealArray(ctx, 0, DimsOut{&nd, udims, kMaxReadDims, &count}, &re, &im) != kOk) {
    return kErrWrongType46;
  }
  if (nd > kMaxReadDims) return kErrObjTooLarge;
  int32_t dims[kMaxReadDims];
  for (int32_t k = 0; k < nd; ++k) dims[k] = static_cast<int32_t>(udims[k]);
  uint8_t* r = nullptr;
  if (int rc = PushLogicalArray(ctx, nd, dims, &r)) return rc;
  for (int64_t i = 0; i < count; ++i) {
    // A real array has no imaginary buffer; taking 0.0 for it leaves all three tests to the real
    // part.
    const double a = re[i], b = im ? im[i] : 0.0;
    switch (selector) {
      // A complex element is finite only if both parts are, but one infinite or NaN part suffices
      // for the other two tests. An element with one infinite and one NaN part therefore counts as
      // both.
      case 'f': r[i] = std::isfinite(a) && std::isfinite(b); break;
      case 'i': r[i] = std::isinf(a) || std::isinf(b); break;
      default: r[i] = std::isnan(a) || std::isnan(b); break;
    }
  }
  DropValues(ctx, 1, 1);
  return kOk;
}

int BuiltinCharClass(EngineContext* ctx, int selector) {
  if (selector != 'l' && selector != 'd' && selector != 's') return kErrIllegal;
  if (ValuesAbove(ctx, 0) < 1 || !IsChar(ctx, 0)) return kErrWrongType46;
  int32_t nd = 0;
  uint32_t udims[kMaxReadDims];
  int64_t count = 0;
  uint8_t* data = nullptr;
  if (GetIntArray(ctx, 0, DimsOut{&nd, udims, kMaxReadDims, &count}, nullptr, nullptr, &data) ||
      nd > kMaxReadDims) {
    return kErrWrongType46;
  }
  int32_t dims[kMaxReadDims];
  for (int32_t k = 0; k < nd; ++k) dims[k] = static_cast<int32_t>(udims[k]);
  uint8_t* r = nullptr;
  if (int rc = PushLogicalArray(ctx, nd, dims, &r)) return rc;
  for (int64_t i = 0; i < count; ++i) {
    char16_t c;
    // Characters are 2 bytes wide and the buffer is a byte pointer; memcpy reads them without
    // assuming alignment.
    std::memcpy(&c, data + 2 * i, 2);
    r[i] = InCharClass(selector, c);
  }
  DropValues(ctx, 1, 1);
  return kOk;
}

int BuiltinUpperLower(EngineContext* ctx, int selector) {
  if (selector != 'u' && selector != 'l') return kErrIllegal;
  if (ValuesAbove(ctx, 0) < 1 || !IsChar(ctx, 0)) return kErrWrongType46;
  int64_t count = 0;
  uint8_t* data = nullptr;
  if (GetIntArray(ctx, 0, DimsOut{nullptr, nullptr, 0, &count}, nullptr, nullptr, &data)) {
    return kErrWrongType46;
  }
  // First letter of the case to be converted; the range lo to lo + 25 covers the 26 ASCII letters.
  // For 'u', 'q' (113) lies within 97 to 122 and becomes 81, 'Q'. Other characters are left
  // untouched.
  const char16_t lo = selector == 'u' ? u'a' : u'A';
  for (int64_t i = 0; i < count; ++i) {
    char16_t c;
    std::memcpy(&c, data + 2 * i, 2);
    if (c >= lo && c <= lo + 25) {
      c = static_cast<char16_t>(selector == 'u' ? c - 32 : c + 32);
      std::memcpy(data + 2 * i, &c, 2);
    }
  }
  return kOk;
}

int BuiltinSame(EngineContext* ctx, int flag) {
  if (ValuesAbove(ctx, 0) < 2) return kErrWrongType46;
  const ValueDescriptor a = ReadDescriptor(ctx, 1), b = ReadDescriptor(ctx, 0);
  // The sizes are compared before memcmp runs, so its length, in 8-byte words, fits both values.
  // Comparing bits differs from isequal: identical NaNs match, while 0.0 and -0.0 do not, and no
  // class conversion takes place.
  const bool same = a.flags == b.flags && a.size == b.size && a.aux == b.aux &&
                    std::memcmp(ValueData(ctx, 1), ValueData(ctx, 0), 8 * size_t{a.size}) == 0;
  if (int rc = PushLogical(ctx, (flag ? !same : same) ? 1 : 0)) return rc;
  DropValues(ctx, 1, 2);
  return kOk;
}

int BuiltinIsEqual(EngineContext* ctx, int n) {
  if (n < 1 || ValuesAbove(ctx, 0) < n) return kErrWrongType46;
  if (int rc = CheckArgs(ctx, n, nullptr)) return rc;
  // Compares neighbours from the top down and drops the top one after each match, so n always
  // counts the values still on the stack. For 4, 4, 4 it falls from 3 to 1; for 4, 4, 5 the first
  // pair differs and it stays at 3. A single value skips the loop and counts as equal.
  while (n > 1) {
    bool eq = false;
    if (int rc = PairEqual(ctx, &eq)) return rc;
    if (!eq) break;
    DropValues(ctx, 0, 1);
    --n;
  }
  DropValues(ctx, 0, n);
  // n reaches 1 only if no pair differed, so it doubles as the result.
  return PushLogical(ctx, n == 1 ? 1 : 0);
}

}  // namespace kvx
