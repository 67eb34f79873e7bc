#include "engine/corelib/set_ops.h"

#include <cmath>
#include <cstring>

#include "engine/core/arg_signature.h"
#include "engine/core/containers.h"
#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/value_convert.h"
#include "engine/core/values.h"
#include "engine/corelib/build_arrays.h"
#include "engine/corelib/reorder.h"
#include "engine/corelib/sizes.h"
#include "engine/corelib/sorting.h"

namespace kvx {

namespace {


// Shape of the value at depth: element count and whether it has one row.
struct SetShape {
  int32_t nd = 0;
  uint32_t dims[kMaxReadDims] = {};
  int64_t count = 0;
  bool one_row() const { return nd == 2 && dims[0] == 1; }
};

int ReadShape(EngineContext* ctx, int32_t depth, SetShape* s) {
  return GetDims(ctx, depth, DimsOut{&s->nd, s->dims, kMaxReadDims, &s->count});
}

// Room for `push` words of results while `scratch` words at the far end
// are in use.
int CheckRoomBesideScratch(EngineContext* ctx, int64_t push, int64_t scratch) {
  return CheckDataRoom(ctx, push + scratch + 16, false);
}

// Pushes an uninitialised array of the class of the array at depth, as a
// 1 x k row or k x 1 column (0 x 0 when k is 0), complex when `complex`.
int PushLike(EngineContext* ctx, int32_t depth, int64_t k, bool row, bool complex,
             uint8_t** out_re, uint8_t** out_im, int* out_size) {
  const int32_t dims[2] = {k == 0 ? 0 : (row ? 1 : static_cast<int32_t>(k)),
                           k == 0 ? 0 : (row ? static_cast<int32_t>(k) : 1)};
  const DimsOut none{};
  double *re = nullptr, *im = nullptr;
  float *fre = nullptr, *fim = nullptr;
  uint8_t* data = nullptr;
  int32_t size = 0;
  bool uns = false;
  *out_im = nullptr;
  if (GetRealArray(ctx, depth, none, &re, &im) == kOk) {
    *out_size = 8;
    int e = PushMatrix(ctx, dims[0], dims[1], &re, complex && k > 0 ? &im : nullptr);
    *out_re = reinterpret_cast<uint8_t*>(re);
    if (complex && k > 0) *out_im = reinterpret_cast<uint8_t*>(im);
    return e;
  }
  if (GetSingleArray(ctx, depth, none, &fre, &fim) == kOk) {
    *out_size = 4;
    int e = PushSingleArray(ctx, 2, dims, &fre, complex ? &fim : nullptr);
    *out_re = reinterpret_cast<uint8_t*>(fre);
    if (complex) *out_im = reinterpret_cast<uint8_t*>(fim);
    return e;
  }
  if (GetIntArray(ctx, depth, none, &size, &uns, &data) != kOk) return kErrWrongType46;
  *out_size = size;
  if (IsChar(ctx, depth)) {
    char16_t* c = nullptr;
    int e = PushCharArray(ctx, 2, dims, &c);
    *out_re = reinterpret_cast<uint8_t*>(c);
    return e;
  }
  if (IsLogical(ctx, depth)) return PushLogicalArray(ctx, 2, dims, out_re);
  return PushIntArray(ctx, 2, dims, size, uns, out_re);
}

// Pushes the elements pos(0) .. pos(k-1) (zero-based) of the value at
// depth: a list for a list or cell array, else an array of its class with
// the shape of a row when the source has one row, else of a column.
template <typename Pos>
int PushSelected(EngineContext* ctx, int32_t depth, int64_t k, Pos pos) {
  if (IsList(ctx, depth)) {
    for (int64_t m = 0; m < k; ++m) {
      const int e = PushListElement(ctx, depth + static_cast<int32_t>(m),
                                    static_cast<int>(pos(m)) + 1);
      if (e != kOk) {
        DropValues(ctx, 0, static_cast<int32_t>(m));
        return e;
      }
    }
    return PackList(ctx, static_cast<int>(k), false, nullptr, 0);
  }
  SetShape s;
  SortElements el;
  int64_t n = 0;
  int e = ReadShape(ctx, depth, &s);
  if (e == kOk) e = ReadSortElements(ctx, depth, &el, &n);
  if (e != kOk) return kErrWrongType46;
  uint8_t *re = nullptr, *im = nullptr;
  int size = 0;
  e = PushLike(ctx, depth, k, s.one_row(), el.im != nullptr, &re, &im, &size);
  if (e != kOk) return e;
  for (int64_t m = 0; m < k; ++m) {
    const int64_t p = pos(m);
    std::memcpy(re + m * size, el.data + p * size, size_t(size));
    if (im) std::memcpy(im + m * size, el.im + p * size, size_t(size));
  }
  return kOk;
}

// Pushes a 1 x k double row with elements f(0) .. f(k-1) (0 x 0 when empty).
template <typename F>
int PushRowOf(EngineContext* ctx, int64_t k, F f) {
  if (k == 0) return PushEmpty(ctx);
  double* re = nullptr;
  const int e = PushMatrix(ctx, 1, static_cast<int32_t>(k), &re, nullptr);
  if (e != kOk) return e;
  for (int64_t m = 0; m < k; ++m) re[m] = f(m);
  return kOk;
}

// Double data of the double array at depth (an index output).
double* IndexData(EngineContext* ctx, int32_t depth, int64_t* count) {
  double *re = nullptr, *im = nullptr;
  if (GetRealArray(ctx, depth, DimsOut{nullptr, nullptr, 0, count}, &re, &im) != kOk) {
    *count = 0;
    return nullptr;
  }
  return re;
}

// Joins a (below) and b (top) into one column as a program would: two
// lists with join, otherwise both reshaped to columns and concatenated, so
// the class of a decides (a list beside an array gives cat's 46).
int JoinColumn(EngineContext* ctx) {
  if (IsList(ctx, 1) && IsList(ctx, 0)) return BuiltinJoin(ctx, 2);
  int e = kOk;
  for (int k = 0; k < 2 && e == kOk; ++k) {
    if (!IsList(ctx, 0)) e = ReshapeTop(ctx, 0, nullptr);
    RotateValues(ctx, 2, 1);
  }
  return e == kOk ? BuiltinCat(ctx, 2, 1) : e;
}

// Element k of an array as a number: floating (re, im) or an integer as
// sign and magnitude, so that values of any two classes compare exactly.
struct ExactNumber {
  bool fp = false;
  double re = 0, im = 0;
  bool neg = false;
  uint64_t mag = 0;
};

template <typename T>
T LoadAt(const uint8_t* p, int64_t k) {
  T v;
  std::memcpy(&v, p + k * static_cast<int64_t>(sizeof(T)), sizeof(T));
  return v;
}

ExactNumber NumberAt(const ElementArray& a, int64_t k) {
  ExactNumber n;
  if (a.kind == 'd' || a.kind == 's') {
    n.fp = true;
    const bool d = a.kind == 'd';
    n.re = d ? LoadAt<double>(a.re, k) : LoadAt<float>(a.re, k);
    if (a.im) n.im = d ? LoadAt<double>(a.im, k) : LoadAt<float>(a.im, k);
    return n;
  }
  int64_t s = 0;
  uint64_t u = 0;
  switch (a.element_size) {
    case 1: a.is_unsigned ? u = LoadAt<uint8_t>(a.re, k) : s = LoadAt<int8_t>(a.re, k); break;
    case 2: a.is_unsigned ? u = LoadAt<uint16_t>(a.re, k) : s = LoadAt<int16_t>(a.re, k); break;
    case 4: a.is_unsigned ? u = LoadAt<uint32_t>(a.re, k) : s = LoadAt<int32_t>(a.re, k); break;
    default: a.is_unsigned ? u = LoadAt<uint64_t>(a.re, k) : s = LoadAt<int64_t>(a.re, k); break;
  }
  if (a.is_unsigned) {
    n.mag = u;
  } else {
    n.neg = s < 0;
    n.mag = n.neg ? uint64_t{0} - static_cast<uint64_t>(s) : static_cast<uint64_t>(s);
  }
  return n;
}

// True when x and y are the same number (a NaN equals nothing).
bool SameNumber(const ExactNumber& x, const ExactNumber& y) {
  if (x.fp && y.fp) return x.re == y.re && x.im == y.im;
  if (!x.fp && !y.fp) return x.neg == y.neg && x.mag == y.mag;
  const ExactNumber& f = x.fp ? x : y;
  const ExactNumber& i = x.fp ? y : x;
  if (f.im != 0 || !(std::trunc(f.re) == f.re)) return false;  // also NaN, inf
  constexpr double kTwo64 = 18446744073709551616.0;
  const double m = std::fabs(f.re);
  if (m >= kTwo64) return false;
  return static_cast<uint64_t>(m) == i.mag && (i.mag == 0 || (f.re < 0) == i.neg);
}

// ub (top) and ib (depth 3) beside ua (depth 1): keeps only the values of
// ub that the concatenation converts to the class of ua without change, so
// a value of b matches a value of a only when the two are equal (int8 1
// never matches 1.5, uint8 1 never 257). ub becomes a column of ua's class.
int KeepExactlyConvertible(EngineContext* ctx) {
  ElementArray like, v;
  if (IsList(ctx, 0) || IsList(ctx, 1) || ReadElementArray(ctx, 1, &like) != kOk ||
      ReadElementArray(ctx, 0, &v) != kOk) {
    return kOk;  // the join reports what it refuses
  }
  if (like.kind == v.kind && like.element_size == v.element_size &&
      like.is_unsigned == v.is_unsigned) {
    return kOk;
  }
  int e = CopyValues(ctx, 0, 1);
  if (e != kOk) return e;
  if (like.kind == 'd' || like.kind == 's') {
    e = ConvertToDoubleOrSingle(ctx, 0, like.kind == 's', nullptr);
  } else {
    e = ConvertToIntClass(ctx, 0, like.element_size, like.is_unsigned, false);
  }
  ElementArray conv;
  if (e == kOk) e = ReadElementArray(ctx, 0, &conv);
  if (e == kOk) e = ReadElementArray(ctx, 1, &v);
  if (e != kOk) {
    PopValue(ctx);
    return e == kErrWrongType ? kErrWrongType46 : e;
  }
  const bool to_logical = like.kind == 'l';
  auto exact = [&](int64_t k) {
    const ExactNumber c = NumberAt(conv, k);
    return SameNumber(NumberAt(v, k), c) && (!to_logical || c.mag <= 1);
  };
  int64_t kept = 0;
  for (int64_t k = 0; k < v.count; ++k) kept += exact(k);
  if (kept == v.count) {
    PopValue(ctx);  // the join converts ub the same way
    return kOk;
  }
  const int32_t dims[2] = {static_cast<int32_t>(kept), 1};
  uint8_t *re = nullptr, *im = nullptr;
  e = PushArrayLike(ctx, like, 2, dims, conv.im != nullptr, &re, &im);
  if (e != kOk) {
    PopValue(ctx);
    return e;
  }
  // ib, ia, ua, ub, conv, ub'
  const int64_t size = like.element_size;
  if (ReadElementArray(ctx, 1, &conv) != kOk || ReadElementArray(ctx, 2, &v) != kOk) {
    DropValues(ctx, 0, 2);
    return kErrWrongType46;
  }
  for (int64_t k = 0, m = 0; k < v.count; ++k) {
    if (!exact(k)) continue;
    std::memcpy(re + m * size, conv.re + k * size, size_t(size));
    if (im) std::memcpy(im + m * size, conv.im + k * size, size_t(size));
    ++m;
  }
  int64_t nib = 0;
  const double* ib = IndexData(ctx, 5, &nib);
  int64_t m = 0;
  e = PushRowOf(ctx, kept, [&](int64_t) {
    while (!exact(m)) ++m;
    return ib[m++];
  });
  if (e != kOk) {
    DropValues(ctx, 0, 2);
    return e;
  }
  // ib, ia, ua, ub, conv, ub', ib' -> ib', ia, ua, ub'
  DropValues(ctx, 2, 2);
  RotateValues(ctx, 5, 4);
  DropValues(ctx, 3, 1);
  return kOk;
}

// Strings of the list at the top unpacked above it: their pointers and
// lengths in scratch (the unpacked copies stay on the stack).
int UnpackStrings(EngineContext* ctx, int32_t* out_n) {
  int e = CopyValues(ctx, 0, 1);
  if (e != kOk) return e;
  e = UnpackList(ctx, out_n);
  if (e != kOk) {
    PopValue(ctx);
    return e;
  }
  for (int32_t k = 0; k < *out_n; ++k) {
    if (!IsChar(ctx, k)) {
      DropValues(ctx, 0, *out_n);
      return kErrWrongType;
    }
  }
  return kOk;
}

}  // namespace

int BuiltinUnique(EngineContext* ctx, int outputs) {
  int e = CheckArgs(ctx, 1, nullptr);
  if (e != kOk) return e;
  const bool is_list = IsList(ctx, 0);
  SetShape shape;
  SortElements el;
  int64_t n = 0;
  int32_t unpacked = 0;
  if (is_list) {
    e = UnpackStrings(ctx, &unpacked);
    if (e != kOk) return e;
    n = unpacked;
  } else {
    if (ReadShape(ctx, 0, &shape) != kOk || ReadSortElements(ctx, 0, &el, &n) != kOk) {
      return kErrWrongType46;
    }
  }
  // Scratch: the order, the run heads, the run number of every element;
  // for strings also their pointers and lengths, for real doubles their
  // sort keys.
  const bool doubles = !is_list && el.kind == SortElements::kDouble;
  const int64_t words = 2 * n + 8 + (is_list || doubles ? 2 * n : 0);
  uint64_t* scratch = nullptr;
  if (words >= INT32_MAX || ReserveScratch(ctx, static_cast<int32_t>(words), &scratch) != kOk) {
    if (unpacked) DropValues(ctx, 0, unpacked);
    return kErrDataOverflow;
  }
  int32_t* idx = reinterpret_cast<int32_t*>(scratch);
  int32_t* heads = idx + n;
  int32_t* run = heads + n;
  if (is_list) {
    const char16_t** strs = reinterpret_cast<const char16_t**>(scratch + 2 * n + 4);
    int32_t* lens = reinterpret_cast<int32_t*>(scratch + 3 * n + 4);
    for (int64_t k = 0; k < n; ++k) {
      int64_t count = 0;
      int32_t size = 0;
      bool uns = false;
      uint8_t* data = nullptr;
      (void)GetIntArray(ctx, static_cast<int32_t>(n - 1 - k),
                        DimsOut{nullptr, nullptr, 0, &count}, &size, &uns, &data);
      strs[k] = reinterpret_cast<const char16_t*>(data);
      lens[k] = static_cast<int32_t>(count);
    }
    el.kind = SortElements::kString;
    el.strings = strs;
    el.lengths = lens;
  }
  uint64_t* const keys = doubles ? scratch + 2 * n + 8 : nullptr;
  StableOrder(el, 0, 1, n, false, idx, heads, keys);
  // A value starts a new run when it differs from the last kept one, so no
  // NaN merges with another; the stable order makes heads first occurrences.
  // Real doubles compare by their sort keys, which the numbers (ahead of
  // the NaNs) have.
  int64_t numbers = 0;
  if (doubles) {
    const double* x = reinterpret_cast<const double*>(el.data);
    for (int64_t k = 0; k < n; ++k) numbers += std::isnan(x[k]) ? 0 : 1;
  }
  int64_t r = 0;
  int32_t kept = -1;
  for (int64_t k = 0; k < n; ++k) {
    const bool same = kept >= 0 && (k < numbers ? keys[k] == keys[k - 1]
                                                : !doubles && SameElement(el, idx[k], kept));
    if (!same) {
      kept = idx[k];
      heads[r++] = kept;
    }
    run[idx[k]] = static_cast<int32_t>(r);
  }
  if (unpacked) DropValues(ctx, 0, unpacked);
  const int64_t push = n + 4 * r + 32 + (is_list ? DataWordsOfTop(ctx, 1) + 2 * n : 0);
  if (CheckRoomBesideScratch(ctx, push, words) != kOk) return kErrDataOverflow;
  int32_t pushed = 0;
  if (outputs >= 3) {
    e = PushRowOf(ctx, n, [&](int64_t m) { return static_cast<double>(run[m]); });
    if (e != kOk) return e;
    ++pushed;
  }
  if (outputs >= 2) {
    e = PushRowOf(ctx, r, [&](int64_t m) { return heads[m] + 1.0; });
    if (e != kOk) {
      DropValues(ctx, 0, pushed);
      return e;
    }
    ++pushed;
  }
  e = PushSelected(ctx, pushed, r, [&](int64_t m) { return int64_t{heads[m]}; });
  if (e != kOk) {
    DropValues(ctx, 0, pushed);
    return e;
  }
  DropValues(ctx, pushed + 1, 1);
  return kOk;
}

int BuiltinUnion(EngineContext* ctx, int outputs) {
  int e = CheckArgs(ctx, 2, nullptr);
  if (e != kOk) return e;
  SetShape sa;
  e = ReadShape(ctx, 1, &sa);
  if (e != kOk) return kErrWrongType46;
  const int64_t na = sa.count;
  e = JoinColumn(ctx);
  if (e != kOk) return e;
  e = BuiltinUnique(ctx, outputs >= 2 ? 2 : 1);
  if (e != kOk) return e;
  if (outputs < 2) return kOk;
  int64_t k = 0;
  const double* i = IndexData(ctx, 1, &k);
  int64_t in_a = 0;
  for (int64_t m = 0; m < k; ++m) in_a += i[m] <= double(na);
  int32_t pushed = 0;
  if (outputs >= 3) {
    // The rows are filled by walking i in order and taking the wanted half.
    int64_t at = 0;
    e = PushRowOf(ctx, k - in_a, [&](int64_t) {
      while (i[at] <= double(na)) ++at;
      return i[at++] - double(na);
    });
    if (e != kOk) return e;
    ++pushed;
  }
  i = IndexData(ctx, 1 + pushed, &k);
  int64_t at = 0;
  e = PushRowOf(ctx, in_a, [&](int64_t) {
    while (i[at] > double(na)) ++at;
    return i[at++];
  });
  if (e != kOk) {
    DropValues(ctx, 0, pushed);
    return e;
  }
  ++pushed;
  RotateValues(ctx, pushed + 1, 1);
  DropValues(ctx, pushed + 1, 1);
  return kOk;
}

int BuiltinIntersect(EngineContext* ctx, int outputs) {
  int e = CheckArgs(ctx, 2, nullptr);
  if (e != kOk) return e;
  // a, b -> ib, ub, ia, ua -> ib, ia, ua, ub
  e = BuiltinUnique(ctx, 2);
  if (e != kOk) return e;
  RotateValues(ctx, 3, 1);
  e = BuiltinUnique(ctx, 2);
  if (e != kOk) {
    DropValues(ctx, 0, 2);
    return e;
  }
  RotateValues(ctx, 3, 1);
  SetShape su;
  e = ReadShape(ctx, 1, &su);
  const int64_t nua = su.count;
  if (e == kOk) e = KeepExactlyConvertible(ctx);
  if (e == kOk) e = JoinColumn(ctx);  // ib, ia, c
  if (e != kOk) {
    DropValues(ctx, 0, 4);
    return e;
  }
  e = BuiltinSort(ctx, 1, 2);  // ib, ia, si, s
  if (e != kOk) {
    DropValues(ctx, 0, 3);
    return e;
  }
  e = CopyValues(ctx, 0, 1);
  if (e == kOk) e = BuiltinUnique(ctx, 2);  // ib, ia, si, s, vi, v
  if (e != kOk) {
    DropValues(ctx, 0, 4);
    return e;
  }
  PopValue(ctx);
  // A value occurs in both exactly when its run in s is longer than one;
  // the first positions of such runs overwrite vi in place.
  int64_t nv = 0, ns = 0;
  double* vi = IndexData(ctx, 0, &nv);
  (void)IndexData(ctx, 2, &ns);
  int64_t kp = 0;
  for (int64_t k = 0; k < nv; ++k) {
    const bool twice = k + 1 < nv ? vi[k] + 1 != vi[k + 1] : vi[k] < double(ns);
    if (twice) vi[kp++] = vi[k];
  }
  int64_t ni = 0;
  const double* si = IndexData(ctx, 2, &ni);
  const double* ia = IndexData(ctx, 3, &ni);
  const double* ib = IndexData(ctx, 4, &ni);
  auto at = [](double p) { return static_cast<int64_t>(p) - 1; };
  int32_t pushed = 0;
  if (outputs >= 3) {
    e = PushRowOf(ctx, kp, [&](int64_t m) { return ib[at(si[at(vi[m]) + 1]) - nua]; });
    if (e != kOk) { DropValues(ctx, 0, 5); return e; }
    ++pushed;
  }
  if (outputs >= 2) {
    e = PushRowOf(ctx, kp, [&](int64_t m) { return ia[at(si[at(vi[m])])]; });
    if (e != kOk) { DropValues(ctx, 0, 5 + pushed); return e; }
    ++pushed;
  }
  e = PushSelected(ctx, 1 + pushed, kp, [&](int64_t m) { return at(vi[m]); });
  if (e != kOk) { DropValues(ctx, 0, 5 + pushed); return e; }
  ++pushed;
  DropValues(ctx, pushed, 5);
  return kOk;
}

// Pushes the positions (zero-based) in ua of the values not marked by the
// one-based positions in pa, as run over a mask in scratch; *out_k counts them.
namespace {
int MaskOut(EngineContext* ctx, int64_t nua, const double* pa, int64_t npa, int32_t** out_keep,
            int64_t* out_k, int64_t* out_words) {
  const int64_t words = nua / 2 + 4;
  uint64_t* scratch = nullptr;
  if (words >= INT32_MAX || ReserveScratch(ctx, static_cast<int32_t>(words), &scratch) != kOk) {
    return kErrDataOverflow;
  }
  int32_t* keep = reinterpret_cast<int32_t*>(scratch);
  for (int64_t k = 0; k < nua; ++k) keep[k] = 1;
  for (int64_t k = 0; k < npa; ++k) keep[static_cast<int64_t>(pa[k]) - 1] = 0;
  int64_t kk = 0;
  for (int64_t k = 0; k < nua; ++k) {
    if (keep[k]) keep[kk++] = static_cast<int32_t>(k);
  }
  *out_keep = keep;
  *out_k = kk;
  *out_words = words;
  return kOk;
}
}  // namespace

int BuiltinSetDiff(EngineContext* ctx, int outputs) {
  int e = CheckArgs(ctx, 2, nullptr);
  if (e != kOk) return e;
  RotateValues(ctx, 2, 1);  // b, a
  e = BuiltinUnique(ctx, 2);  // b, ia, ua
  // Refused inputs stay as they came: a caller may convert them and retry.
  if (e != kOk) { RotateValues(ctx, 2, 1); return e; }
  e = CopyValues(ctx, 0, 1);
  if (e == kOk) {
    e = CopyValues(ctx, 3, 1);
    if (e != kOk) PopValue(ctx);
  }
  if (e == kOk) e = BuiltinIntersect(ctx, 2);  // b, ia, ua, pa, c
  if (e != kOk) { DropValues(ctx, 0, 3); return e; }
  PopValue(ctx);
  SetShape su;
  e = ReadShape(ctx, 1, &su);
  int64_t npa = 0;
  const double* pa = IndexData(ctx, 0, &npa);
  int32_t* keep = nullptr;
  int64_t kk = 0, words = 0;
  if (e == kOk) e = MaskOut(ctx, su.count, pa, npa, &keep, &kk, &words);
  if (e == kOk) e = CheckRoomBesideScratch(ctx, 2 * kk + DataWordsOfTop(ctx, 2), words);
  if (e != kOk) { DropValues(ctx, 0, 4); return e; }
  int32_t pushed = 0;
  if (outputs >= 2) {
    int64_t ni = 0;
    const double* ia = IndexData(ctx, 2, &ni);
    e = PushRowOf(ctx, kk, [&](int64_t m) { return ia[keep[m]]; });
    if (e != kOk) { DropValues(ctx, 0, 4); return e; }
    ++pushed;
  }
  e = PushSelected(ctx, 1 + pushed, kk, [&](int64_t m) { return int64_t{keep[m]}; });
  if (e != kOk) { DropValues(ctx, 0, 4 + pushed); return e; }
  ++pushed;
  DropValues(ctx, pushed, 4);
  return kOk;
}

int BuiltinSetXor(EngineContext* ctx, int outputs) {
  int e = CheckArgs(ctx, 2, nullptr);
  if (e != kOk) return e;
  int32_t held = 2;  // values of this call on the stack
  auto fail = [&](int code) {
    DropValues(ctx, 0, held);
    return code;
  };
  if ((e = CopyValues(ctx, 0, 2)) != kOk) return fail(e);  // a, b, a, b
  if ((e = BuiltinIntersect(ctx, 1)) != kOk) return fail(e);  // a, b, c
  held = 3;
  if ((e = CopyValues(ctx, 1, 1)) != kOk) return fail(e);
  if ((e = CopyValues(ctx, 1, 1)) != kOk) { PopValue(ctx); return fail(e); }
  if ((e = BuiltinSetDiff(ctx, 2)) != kOk) return fail(e);  // a, b, c, ib, db
  held = 5;
  if ((e = CopyValues(ctx, 4, 1)) != kOk) return fail(e);
  if ((e = CopyValues(ctx, 3, 1)) != kOk) { PopValue(ctx); return fail(e); }
  if ((e = BuiltinSetDiff(ctx, 2)) != kOk) return fail(e);  // ..., ib, db, ia, da
  held = 7;
  if ((e = CopyValues(ctx, 0, 1)) != kOk) return fail(e);
  if ((e = CopyValues(ctx, 3, 1)) != kOk) { PopValue(ctx); return fail(e); }
  if ((e = BuiltinUnion(ctx, 1)) != kOk) return fail(e);  // a, b, c, ib, db, ia, da, x
  DropValues(ctx, 1, 1);  // a, b, c, ib, db, ia, x
  DropValues(ctx, 2, 1);  // a, b, c, ib, ia, x
  if (outputs >= 3) {
    DropValues(ctx, 3, 3);
  } else if (outputs == 2) {
    DropValues(ctx, 2, 4);
  } else {
    DropValues(ctx, 1, 5);
  }
  return kOk;
}

int BuiltinIsMember(EngineContext* ctx) {
  int e = CheckArgs(ctx, 2, nullptr);
  if (e != kOk) return e;
  SetShape sa;
  if (ReadShape(ctx, 1, &sa) != kOk) return kErrWrongType46;
  RotateValues(ctx, 2, 1);  // b, a
  e = BuiltinUnique(ctx, 3);  // b, j, i, ua
  if (e != kOk) { RotateValues(ctx, 2, 1); return e; }
  e = CopyValues(ctx, 0, 1);
  if (e == kOk) {
    e = CopyValues(ctx, 4, 1);
    if (e != kOk) PopValue(ctx);
  }
  if (e == kOk) e = BuiltinIntersect(ctx, 2);  // b, j, i, ua, pa, c
  if (e != kOk) { DropValues(ctx, 0, 4); return e; }
  PopValue(ctx);
  SetShape su;
  e = ReadShape(ctx, 1, &su);
  int64_t npa = 0, nj = 0;
  const double* pa = IndexData(ctx, 0, &npa);
  const double* j = IndexData(ctx, 3, &nj);
  // A mask over ua marks the values found in b.
  const int64_t words = su.count / 8 + 4;
  uint64_t* scratch = nullptr;
  if (e == kOk && (words >= INT32_MAX ||
                   ReserveScratch(ctx, static_cast<int32_t>(words), &scratch) != kOk)) {
    e = kErrDataOverflow;
  }
  if (e == kOk) e = CheckRoomBesideScratch(ctx, sa.count / 8 + 8, words);
  if (e != kOk) { DropValues(ctx, 0, 5); return e; }
  uint8_t* mask = reinterpret_cast<uint8_t*>(scratch);
  std::memset(mask, 0, size_t(su.count));
  for (int64_t k = 0; k < npa; ++k) mask[static_cast<int64_t>(pa[k]) - 1] = 1;
  int32_t dims[kMaxReadDims];
  for (int32_t k = 0; k < sa.nd; ++k) dims[k] = static_cast<int32_t>(sa.dims[k]);
  int32_t nd = sa.nd;
  if (nd < 2) {  // a list: one row
    nd = 2;
    dims[0] = nj == 0 ? 0 : 1;
    dims[1] = static_cast<int32_t>(nj);
  }
  uint8_t* out = nullptr;
  e = PushLogicalArray(ctx, nd, dims, &out);
  if (e != kOk) { DropValues(ctx, 0, 5); return e; }
  for (int64_t m = 0; m < nj; ++m) out[m] = mask[static_cast<int64_t>(j[m]) - 1];
  DropValues(ctx, 1, 5);
  return kOk;
}

}  // namespace kvx
