#include "engine/corelib/sorting.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "engine/core/arg_signature.h"
#include "engine/core/containers.h"
#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "engine/kernels/shell_sort.h"

namespace kvx {

namespace {


template <typename T>
inline T Load(const uint8_t* p, int64_t k) {
  T v;
  std::memcpy(&v, p + k * static_cast<int64_t>(sizeof(T)), sizeof(T));
  return v;
}

// Stable merge sort of a[0..n) with buf[0..n) as the second buffer: runs of
// insertion sort, then bottom-up merges that take the right element only
// when it is strictly less.
template <typename T, typename Less>
void MergeSort(T* a, T* buf, int64_t n, Less less) {
  constexpr int64_t kRun = 24;
  for (int64_t lo = 0; lo < n; lo += kRun) {
    const int64_t hi = std::min(lo + kRun, n);
    for (int64_t i = lo + 1; i < hi; ++i) {
      T t = a[i];
      int64_t j = i;
      while (j > lo && less(t, a[j - 1])) {
        a[j] = a[j - 1];
        --j;
      }
      a[j] = t;
    }
  }
  T* src = a;
  T* dst = buf;
  for (int64_t w = kRun; w < n; w *= 2) {
    for (int64_t lo = 0; lo < n; lo += 2 * w) {
      const int64_t mid = std::min(lo + w, n), hi = std::min(lo + 2 * w, n);
      int64_t i = lo, j = mid, k = lo;
      if (mid >= hi || !less(src[mid], src[mid - 1])) {
        std::copy(src + lo, src + hi, dst + lo);  // already in order
        continue;
      }
      while (i < mid && j < hi) dst[k++] = less(src[j], src[i]) ? src[j++] : src[i++];
      while (i < mid) dst[k++] = src[i++];
      while (j < hi) dst[k++] = src[j++];
    }
    std::swap(src, dst);
  }
  if (src != a) std::copy(src, src + n, a);
}

// -1, 0 or 1 for a before, with or after b; NaN last in either direction.
inline int CompareFloat(double a, double b, bool desc) {
  const bool an = std::isnan(a), bn = std::isnan(b);
  if (an || bn) return an == bn ? 0 : (an ? 1 : -1);
  if (a == b) return 0;
  return (a < b) != desc ? -1 : 1;
}

// Single complex: squared modulus computed in double and rounded to single,
// then |re|, im and re; NaN last.
inline int CompareSingleComplex(float ar, float ai, float br, float bi, bool desc) {
  const bool an = std::isnan(ar) || std::isnan(ai), bn = std::isnan(br) || std::isnan(bi);
  if (an || bn) return an == bn ? 0 : (an ? 1 : -1);
  const float qa = static_cast<float>(double{ar} * ar + double{ai} * ai);
  const float qb = static_cast<float>(double{br} * br + double{bi} * bi);
  const float keys[4][2] = {{qa, qb}, {std::fabs(ar), std::fabs(br)}, {ai, bi}, {ar, br}};
  for (const auto& k : keys) {
    if (k[0] != k[1]) return (k[0] < k[1]) != desc ? -1 : 1;
  }
  return 0;
}

inline int CompareDoubleComplex(double ar, double ai, double br, double bi, bool desc) {
  const bool an = std::isnan(ar) || std::isnan(ai), bn = std::isnan(br) || std::isnan(bi);
  if (an || bn) return an == bn ? 0 : (an ? 1 : -1);
  const double qa = ar * ar + ai * ai, qb = br * br + bi * bi;
  const double keys[4][2] = {{qa, qb}, {std::fabs(ar), std::fabs(br)}, {ai, bi}, {ar, br}};
  for (const auto& k : keys) {
    if (k[0] != k[1]) return (k[0] < k[1]) != desc ? -1 : 1;
  }
  return 0;
}

// Orders offsets of one vector by a three-way comparison of elements.
template <typename Cmp>
void OrderBy(int64_t n, int32_t* idx, int32_t* buf, Cmp cmp) {
  for (int64_t i = 0; i < n; ++i) idx[i] = static_cast<int32_t>(i);
  MergeSort(idx, buf, n, [&](int32_t a, int32_t b) { return cmp(a, b) < 0; });
}

template <typename T>
void OrderInts(const uint8_t* d, int64_t start, int64_t stride, int64_t n, bool desc,
               int32_t* idx, int32_t* buf) {
  OrderBy(n, idx, buf, [&](int32_t a, int32_t b) {
    const T x = Load<T>(d, start + a * stride), y = Load<T>(d, start + b * stride);
    return x == y ? 0 : ((x < y) != desc ? -1 : 1);
  });
}

struct KeyPos {
  double key;
  double pos;
};

// True when an unstable sort of these values could place equal-comparing
// but different bit patterns (NaNs, zeros of both signs) differently.
bool HasAmbiguousEquals(const double* x, int64_t n, int64_t stride) {
  bool pos_zero = false, neg_zero = false;
  for (int64_t k = 0; k < n; ++k) {
    const double v = x[k * stride];
    if (std::isnan(v)) return true;
    if (v == 0) (std::signbit(v) ? neg_zero : pos_zero) = true;
  }
  return pos_zero && neg_zero;
}

// A key whose unsigned order is the order of the doubles, one to one with
// their bit patterns (so -0 comes before +0); descending order inverts it.
inline uint64_t BitOrderKey(double v, bool desc) {
  uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  const uint64_t key = (bits >> 63) != 0 ? ~bits : bits | (uint64_t{1} << 63);
  return desc ? ~key : key;
}

inline double FromBitOrderKey(uint64_t key, bool desc) {
  if (desc) key = ~key;
  const uint64_t bits = (key >> 63) != 0 ? key & ~(uint64_t{1} << 63) : ~key;
  double v = 0;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// Stable least significant digit first radix sort of n keys (and, when
// given, the positions that go with them), 8 bits a pass; a digit that is
// the same in every key costs no pass. The result ends in keys (and pos);
// key_buf and pos_buf hold n entries each. Returns its steps: n for the
// counting and n for each pass.
int64_t RadixSortKeys(uint64_t* keys, uint64_t* key_buf, double* pos, double* pos_buf, int64_t n) {
  constexpr int kDigitBits = 8, kDigits = 64 / kDigitBits, kBuckets = 1 << kDigitBits;
  int64_t counts[kDigits][kBuckets] = {};
  for (int64_t i = 0; i < n; ++i)
    for (int g = 0; g < kDigits; ++g) ++counts[g][(keys[i] >> (g * kDigitBits)) & (kBuckets - 1)];
  uint64_t *key_from = keys, *key_to = key_buf;
  double *pos_from = pos, *pos_to = pos_buf;
  int64_t steps = n;
  for (int g = 0; g < kDigits; ++g) {
    const int shift = g * kDigitBits;
    if (n == 0 || counts[g][(key_from[0] >> shift) & (kBuckets - 1)] == n) continue;
    steps += n;
    int64_t next[kBuckets];
    int64_t sum = 0;
    for (int b = 0; b < kBuckets; ++b) {
      next[b] = sum;
      sum += counts[g][b];
    }
    for (int64_t i = 0; i < n; ++i) {
      const int64_t at = next[(key_from[i] >> shift) & (kBuckets - 1)]++;
      key_to[at] = key_from[i];
      if (pos != nullptr) pos_to[at] = pos_from[i];
    }
    std::swap(key_from, key_to);
    std::swap(pos_from, pos_to);
  }
  if (key_from != keys) {
    std::copy(key_from, key_from + n, keys);
    if (pos != nullptr) std::copy(pos_from, pos_from + n, pos);
  }
  return steps;
}

// Sorts one real double vector without positions: the Shell sort's result,
// computed by a radix sort of the values' bit keys when that gives the same
// bits (no NaN, not both zeros: equal keys are then equal bits). Returns
// the sort's steps.
int64_t SortDoublesOnly(double* x, int64_t n, int64_t stride, bool desc, uint64_t* scratch) {
  if (scratch == nullptr || n < 64 || HasAmbiguousEquals(x, n, stride))
    return ShellSortDoubles(x, n, stride, desc);
  uint64_t* a = scratch;
  uint64_t* b = a + n;
  for (int64_t k = 0; k < n; ++k) a[k] = BitOrderKey(x[k * stride], desc);
  const int64_t steps = RadixSortKeys(a, b, nullptr, nullptr, n);
  for (int64_t k = 0; k < n; ++k) x[k * stride] = FromBitOrderKey(a[k], desc);
  return steps;
}

// The first operating dimension: dims in dimension order, storage strides.
struct VectorWalk {
  int64_t n = 1, stride = 1, inner = 1, outer = 1;
  int64_t Start(int64_t v) const { return (v / inner) * inner * n + v % inner; }
  int64_t Count() const { return inner * outer; }
};

VectorWalk WalkAlong(const uint32_t* dims, int32_t nd, int32_t dim, int64_t count) {
  VectorWalk w;
  if (count == 0) {
    w.n = 0;
    w.outer = 0;
    return w;
  }
  if (dim >= nd) {
    w.n = 1;
    w.inner = count;
    return w;
  }
  w.n = dims[dim];
  if (dim == 1) {
    w.stride = 1;
  } else if (dim == 0) {
    w.stride = nd > 1 ? dims[1] : 1;
  } else {
    w.stride = 1;
    for (int32_t k = 0; k < dim; ++k) w.stride *= dims[k];
  }
  w.inner = w.stride;
  w.outer = count / (w.inner * w.n);
  return w;
}

// Sorts the list or cell array of strings at the top (the only input).
int SortStrings(EngineContext* ctx, int outputs, bool desc) {
  int32_t n = 0;
  int e = UnpackList(ctx, &n);
  if (e != kOk) return e;
  for (int32_t k = 0; k < n; ++k) {
    if (!IsChar(ctx, k)) {
      DropValues(ctx, 0, n);
      return kErrWrongType;
    }
  }
  const int64_t scratch_words = 2 * int64_t{n} + int64_t{n} + 4;
  const int64_t push_words = DataWordsOfTop(ctx, n) + 3 * int64_t{n} + 16;
  uint64_t* scratch = nullptr;
  if (CheckDataRoom(ctx, push_words + scratch_words, false) != kOk ||
      ReserveScratch(ctx, static_cast<int32_t>(scratch_words), &scratch) != kOk) {
    DropValues(ctx, 0, n);
    return kErrDataOverflow;
  }
  const char16_t** strs = reinterpret_cast<const char16_t**>(scratch);
  int32_t* lens = reinterpret_cast<int32_t*>(scratch + n);
  int32_t* idx = lens + n;
  int32_t* buf = idx + n;
  for (int32_t k = 0; k < n; ++k) {
    int64_t count = 0;
    int32_t size = 0;
    bool uns = false;
    uint8_t* data = nullptr;
    if (GetIntArray(ctx, n - 1 - k, DimsOut{nullptr, nullptr, 0, &count}, &size, &uns, &data) !=
        kOk) {
      DropValues(ctx, 0, n);
      return kErrWrongType;
    }
    strs[k] = reinterpret_cast<const char16_t*>(data);
    lens[k] = static_cast<int32_t>(count);
  }
  OrderBy(n, idx, buf, [&](int32_t a, int32_t b) {
    const int c = CompareStrings(strs[a], lens[a], strs[b], lens[b]);
    return desc ? -c : c;
  });
  const int extra = outputs >= 2 ? 1 : 0;
  if (extra) {
    double* re = nullptr;
    e = n == 0 ? PushEmpty(ctx) : PushMatrix(ctx, 1, n, &re, nullptr);
    if (e != kOk) {
      DropValues(ctx, 0, n);
      return e;
    }
    for (int32_t k = 0; k < n; ++k) re[k] = idx[k] + 1.0;
  }
  for (int32_t m = 0; m < n; ++m) {
    e = CopyValues(ctx, (n - 1 - idx[m]) + m + extra, 1);
    if (e != kOk) {
      DropValues(ctx, 0, n + m + extra);
      return e;
    }
  }
  e = PackList(ctx, n, false, nullptr, 0);
  if (e != kOk) {
    DropValues(ctx, 0, 2 * n + extra);
    return e;
  }
  DropValues(ctx, 1 + extra, n);
  return kOk;
}

// Mode text on top: 'a' (or empty) ascending, 'd' descending, else 108.
int ReadMode(EngineContext* ctx, bool* desc) {
  int64_t count = 0;
  int32_t size = 0;
  bool uns = false;
  uint8_t* data = nullptr;
  if (GetIntArray(ctx, 0, DimsOut{nullptr, nullptr, 0, &count}, &size, &uns, &data) != kOk) {
    return kErrWrongType;
  }
  const char16_t first = count > 0 ? Load<char16_t>(data, 0) : u'a';
  if (first != u'a' && first != u'd') return kErrUnknownOpt;
  *desc = first == u'd';
  return kOk;
}

}  // namespace

int CompareStrings(const char16_t* a, int32_t la, const char16_t* b, int32_t lb) {
  const int32_t m = std::min(la, lb);
  for (int32_t k = 0; k < m; ++k) {
    if (a[k] != b[k]) return static_cast<uint16_t>(a[k]) < static_cast<uint16_t>(b[k]) ? -1 : 1;
  }
  return la == lb ? 0 : (la < lb ? -1 : 1);
}

int ReadSortElements(EngineContext* ctx, int32_t depth, SortElements* out, int64_t* out_count) {
  const DimsOut d{nullptr, nullptr, 0, out_count};
  double *re = nullptr, *im = nullptr;
  float *fre = nullptr, *fim = nullptr;
  uint8_t* data = nullptr;
  int32_t size = 0;
  bool uns = false;
  if (GetRealArray(ctx, depth, d, &re, &im) == kOk) {
    out->kind = im ? SortElements::kDoubleComplex : SortElements::kDouble;
    out->data = reinterpret_cast<const uint8_t*>(re);
    out->im = reinterpret_cast<const uint8_t*>(im);
    out->size = 8;
  } else if (GetSingleArray(ctx, depth, d, &fre, &fim) == kOk) {
    out->kind = fim ? SortElements::kSingleComplex : SortElements::kSingle;
    out->data = reinterpret_cast<const uint8_t*>(fre);
    out->im = reinterpret_cast<const uint8_t*>(fim);
    out->size = 4;
  } else if (GetIntArray(ctx, depth, d, &size, &uns, &data) == kOk) {
    out->kind = uns ? SortElements::kUint : SortElements::kInt;
    out->data = data;
    out->im = nullptr;
    out->size = size;
  } else {
    return kErrWrongType;
  }
  return kOk;
}

namespace {

// An unsigned key that orders doubles as CompareFloat does (NaN excluded):
// -0 and +0 share one key; descending order inverts it.
inline uint64_t DoubleOrderKey(double v, bool desc) {
  uint64_t bits = 0;
  if (v != 0) std::memcpy(&bits, &v, sizeof bits);
  const uint64_t key = (bits >> 63) != 0 ? ~bits : bits | (uint64_t{1} << 63);
  return desc ? ~key : key;
}

// The stable order of n real doubles: the numbers by a least significant
// digit first radix sort on their keys (stable, so equal values keep their
// positions' order), then the NaNs in their order. Digits that are the same
// in every key cost no pass. keys: 2n words, the first ones left holding the
// numbers' keys in their order.
void StableOrderOfDoubles(const uint8_t* d, int64_t start, int64_t stride, int64_t n, bool desc,
                          int32_t* idx, int32_t* buf, uint64_t* keys) {
  constexpr int kDigitBits = 8, kDigits = 64 / kDigitBits, kBuckets = 1 << kDigitBits;
  uint64_t* other = keys + n;
  int64_t m = 0;
  for (int64_t i = 0; i < n; ++i) {
    const double v = Load<double>(d, start + i * stride);
    if (std::isnan(v)) continue;
    keys[m] = DoubleOrderKey(v, desc);
    idx[m++] = static_cast<int32_t>(i);
  }
  for (int64_t i = 0, k = m; k < n; ++i)
    if (std::isnan(Load<double>(d, start + i * stride))) idx[k++] = static_cast<int32_t>(i);
  int64_t counts[kDigits][kBuckets] = {};
  for (int64_t i = 0; i < m; ++i)
    for (int g = 0; g < kDigits; ++g) ++counts[g][(keys[i] >> (g * kDigitBits)) & (kBuckets - 1)];
  uint64_t* key_from = keys;
  int32_t* idx_from = idx;
  uint64_t* key_to = other;
  int32_t* idx_to = buf;
  for (int g = 0; g < kDigits; ++g) {
    const int shift = g * kDigitBits;
    if (m == 0 || counts[g][(key_from[0] >> shift) & (kBuckets - 1)] == m) continue;
    int64_t next[kBuckets];
    int64_t sum = 0;
    for (int b = 0; b < kBuckets; ++b) {
      next[b] = sum;
      sum += counts[g][b];
    }
    for (int64_t i = 0; i < m; ++i) {
      const int64_t at = next[(key_from[i] >> shift) & (kBuckets - 1)]++;
      key_to[at] = key_from[i];
      idx_to[at] = idx_from[i];
    }
    std::swap(key_from, key_to);
    std::swap(idx_from, idx_to);
  }
  if (idx_from != idx) {
    std::copy(idx_from, idx_from + m, idx);
    std::copy(key_from, key_from + m, keys);
  }
}

}  // namespace

void StableOrder(const SortElements& e, int64_t start, int64_t stride, int64_t n,
                 bool desc, int32_t* idx, int32_t* buf, uint64_t* keys) {
  const uint8_t* d = e.data;
  if (e.kind == SortElements::kDouble && keys != nullptr) {
    StableOrderOfDoubles(d, start, stride, n, desc, idx, buf, keys);
    return;
  }
  switch (e.kind) {
    case SortElements::kDouble:
      OrderBy(n, idx, buf, [&](int32_t a, int32_t b) {
        return CompareFloat(Load<double>(d, start + a * stride),
                            Load<double>(d, start + b * stride), desc);
      });
      return;
    case SortElements::kDoubleComplex:
      OrderBy(n, idx, buf, [&](int32_t a, int32_t b) {
        const int64_t p = start + a * stride, q = start + b * stride;
        return CompareDoubleComplex(Load<double>(d, p), Load<double>(e.im, p),
                                    Load<double>(d, q), Load<double>(e.im, q), desc);
      });
      return;
    case SortElements::kSingle:
      OrderBy(n, idx, buf, [&](int32_t a, int32_t b) {
        return CompareFloat(Load<float>(d, start + a * stride),
                            Load<float>(d, start + b * stride), desc);
      });
      return;
    case SortElements::kSingleComplex:
      OrderBy(n, idx, buf, [&](int32_t a, int32_t b) {
        const int64_t p = start + a * stride, q = start + b * stride;
        return CompareSingleComplex(Load<float>(d, p), Load<float>(e.im, p), Load<float>(d, q),
                                    Load<float>(e.im, q), desc);
      });
      return;
    case SortElements::kString:
      OrderBy(n, idx, buf, [&](int32_t a, int32_t b) {
        const int64_t p = start + a * stride, q = start + b * stride;
        const int c = CompareStrings(e.strings[p], e.lengths[p], e.strings[q], e.lengths[q]);
        return desc ? -c : c;
      });
      return;
    case SortElements::kInt:
    case SortElements::kUint: {
      const bool u = e.kind == SortElements::kUint;
      switch (e.size) {
        case 1: u ? OrderInts<uint8_t>(d, start, stride, n, desc, idx, buf)
                  : OrderInts<int8_t>(d, start, stride, n, desc, idx, buf); return;
        case 2: u ? OrderInts<uint16_t>(d, start, stride, n, desc, idx, buf)
                  : OrderInts<int16_t>(d, start, stride, n, desc, idx, buf); return;
        case 4: u ? OrderInts<uint32_t>(d, start, stride, n, desc, idx, buf)
                  : OrderInts<int32_t>(d, start, stride, n, desc, idx, buf); return;
        default: u ? OrderInts<uint64_t>(d, start, stride, n, desc, idx, buf)
                   : OrderInts<int64_t>(d, start, stride, n, desc, idx, buf); return;
      }
    }
  }
}

bool SameElement(const SortElements& e, int64_t i, int64_t j) {
  switch (e.kind) {
    case SortElements::kDouble:
      return Load<double>(e.data, i) == Load<double>(e.data, j);
    case SortElements::kDoubleComplex:
      return Load<double>(e.data, i) == Load<double>(e.data, j) &&
             Load<double>(e.im, i) == Load<double>(e.im, j);
    case SortElements::kSingle:
      return Load<float>(e.data, i) == Load<float>(e.data, j);
    case SortElements::kSingleComplex:
      return Load<float>(e.data, i) == Load<float>(e.data, j) &&
             Load<float>(e.im, i) == Load<float>(e.im, j);
    case SortElements::kString:
      return CompareStrings(e.strings[i], e.lengths[i], e.strings[j], e.lengths[j]) == 0;
    default:
      return std::memcmp(e.data + i * e.size, e.data + j * e.size,
                         static_cast<size_t>(e.size)) == 0;
  }
}

int64_t SortDoublesWithPositions(double* keys, double* pos, int64_t n, int64_t stride,
                                 bool desc, uint64_t* scratch) {
  if (scratch == nullptr || n < 64) return ShellSortDoublePairs(keys, pos, n, stride, desc);
  if (!HasAmbiguousEquals(keys, n, stride)) {
    // Equal keys are equal values: the stable radix sort keeps their
    // positions in order, as the merge below does.
    uint64_t* a = scratch;
    uint64_t* b = a + n;
    double* p = reinterpret_cast<double*>(b + n);
    double* q = p + n;
    for (int64_t k = 0; k < n; ++k) {
      a[k] = BitOrderKey(keys[k * stride], desc);
      p[k] = pos[k * stride];
    }
    const int64_t steps = RadixSortKeys(a, b, p, q, n);
    for (int64_t k = 0; k < n; ++k) {
      keys[k * stride] = FromBitOrderKey(a[k], desc);
      pos[k * stride] = p[k];
    }
    return steps;
  }
  KeyPos* a = reinterpret_cast<KeyPos*>(scratch);
  KeyPos* b = a + n;
  for (int64_t k = 0; k < n; ++k) a[k] = KeyPos{keys[k * stride], pos[k * stride]};
  int64_t steps = 0;
  auto less = [desc, &steps](const KeyPos& p, const KeyPos& q) {
    ++steps;
    const int c = CompareFloat(p.key, q.key, desc);
    return c < 0 || (c == 0 && p.pos < q.pos);
  };
  MergeSort(a, b, n, less);
  for (int64_t k = 0; k < n; ++k) {
    keys[k * stride] = a[k].key;
    pos[k * stride] = a[k].pos;
  }
  return steps;
}

// Vectors up to this length may be sorted by the Shell sort when there is
// no scratch space for the faster kernels.
constexpr int64_t kLongestShellSorted = 65536;

int BuiltinSort(EngineContext* ctx, int inputs, int outputs) {
  if (inputs < 1) return kErrTooManyArgin;
  int e = CheckArgs(ctx, inputs, nullptr);
  if (e != kOk) return e;
  bool desc = false;
  int rest = inputs;
  if (rest >= 2 && IsChar(ctx, 0)) {
    e = ReadMode(ctx, &desc);
    if (e != kOk) return e;
    PopValue(ctx);
    --rest;
  }
  if (IsList(ctx, rest - 1)) {
    if (rest >= 3) return kErrTooManyArgin;
    if (rest == 2) return kErrWrongType;
    if (outputs == 0) {
      PopValue(ctx);
      return kOk;
    }
    return SortStrings(ctx, outputs, desc);
  }
  int32_t dim = -1;
  if (rest >= 2) {
    int32_t d = 0;
    e = GetIntScalar(ctx, 0, false, &d);
    if (e != kOk) return e;
    if (d < 1) return kErrBadDim;
    dim = d - 1;
    PopValue(ctx);
    --rest;
  }
  if (rest != 1) return kErrTooManyArgin;
  if (outputs == 0) {
    PopValue(ctx);
    return kOk;
  }
  int32_t nd = 0;
  uint32_t dims[kMaxReadDims] = {};
  int64_t count = 0;
  e = GetDims(ctx, 0, DimsOut{&nd, dims, kMaxReadDims, &count});
  if (e != kOk) return e;
  SortElements el;
  int64_t n_all = 0;
  e = ReadSortElements(ctx, 0, &el, &n_all);
  if (e != kOk) return e;
  if (el.kind != SortElements::kDouble && el.kind != SortElements::kDoubleComplex &&
      el.kind != SortElements::kSingle && el.kind != SortElements::kSingleComplex &&
      el.size != 1 && el.size != 2 && el.size != 4 && el.size != 8) {
    return kErrIllegal;
  }
  if (dim < 0) {
    dim = 0;
    while (dim < nd && dims[dim] <= 1) ++dim;
    if (dim == nd) dim = 0;
  }
  const VectorWalk w = WalkAlong(dims, nd, dim, count);
  const bool want_index = outputs >= 2;
  double* index = nullptr;
  if (want_index) {
    int32_t idims[kMaxReadDims];
    for (int32_t k = 0; k < nd; ++k) idims[k] = static_cast<int32_t>(dims[k]);
    e = count == 0 ? PushEmpty(ctx) : PushNDArray(ctx, nd, idims, &index, nullptr);
    if (e != kOk) return e;
    for (int64_t v = 0; v < w.Count(); ++v) {
      const int64_t s = w.Start(v);
      for (int64_t k = 0; k < w.n; ++k) index[s + k * w.stride] = static_cast<double>(k + 1);
    }
  }
  // Scratch: two words per element for the radix sort of values, four for
  // values with positions and for the merging kernels. A long vector without
  // it is refused as a full data stack (the host may grow it) rather than
  // sorted by the Shell sort, whose time grows much faster.
  const bool values_only = (el.kind == SortElements::kDouble) && !want_index;
  uint64_t* scratch = nullptr;
  const int64_t need = (values_only ? 2 : 4) * w.n + 8;
  const bool has_scratch =
      w.n > 1 && need < INT32_MAX && ReserveScratch(ctx, static_cast<int32_t>(need), &scratch) == kOk;
  if (!has_scratch) scratch = nullptr;
  if (!has_scratch && w.n >= kLongestShellSorted) {
    if (want_index) DropValues(ctx, 0, 1);
    return kErrDataOverflow;
  }
  uint8_t* data = const_cast<uint8_t*>(el.data);
  uint8_t* imag = const_cast<uint8_t*>(el.im);
  if (el.kind == SortElements::kDouble || el.kind == SortElements::kDoubleComplex) {
    double* re = reinterpret_cast<double*>(data);
    double* im = reinterpret_cast<double*>(imag);
    for (int64_t v = 0; v < w.Count() && w.n > 1; ++v) {
      const int64_t s = w.Start(v);
      // The kernels' steps count as the sort's work.
      if (im) {
        CountWorkSteps(ctx, ShellSortComplex(re + s, im + s, index ? index + s : nullptr, w.n,
                                             w.stride, desc));
      } else if (index) {
        CountWorkSteps(ctx,
                       SortDoublesWithPositions(re + s, index + s, w.n, w.stride, desc, scratch));
      } else {
        CountWorkSteps(ctx, SortDoublesOnly(re + s, w.n, w.stride, desc, scratch));
      }
    }
  } else if (w.n > 1) {
    if (!has_scratch) {
      if (want_index) DropValues(ctx, 0, 1);
      return kErrDataOverflow;
    }
    int32_t* idx = reinterpret_cast<int32_t*>(scratch);
    int32_t* buf = idx + w.n;
    uint8_t* copy = reinterpret_cast<uint8_t*>(scratch + w.n + 1);
    const int size = el.size;
    for (int64_t v = 0; v < w.Count(); ++v) {
      const int64_t s = w.Start(v);
      StableOrder(el, s, w.stride, w.n, desc, idx, buf);
      for (uint8_t* part : {data, imag}) {
        if (part == nullptr) continue;
        for (int64_t k = 0; k < w.n; ++k) {
          std::memcpy(copy + k * size, part + (s + k * w.stride) * size, size_t(size));
        }
        for (int64_t k = 0; k < w.n; ++k) {
          std::memcpy(part + (s + k * w.stride) * size, copy + int64_t{idx[k]} * size,
                      size_t(size));
        }
      }
      if (index) {
        for (int64_t k = 0; k < w.n; ++k) index[s + k * w.stride] = idx[k] + 1.0;
      }
    }
  }
  if (want_index) RotateValues(ctx, 2, 1);
  return kOk;
}

}  // namespace kvx
