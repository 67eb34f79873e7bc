// Index kernels over the engine's linear order: conversion, resolution,
// gather, store and deletion planning.
#include "engine/core/index_kernels.h"

#include <algorithm>
#include <cstring>

#include "engine/core/containers.h"
#include "engine/core/errors.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/value_convert.h"
#include "engine/core/values.h"
#include "engine/core/variables.h"

namespace kvx {

namespace {

// Dimension walked at internal position j: columns first, then rows, then pages.
inline int32_t DimAtPosition(int32_t j) { return j < 2 ? 1 - j : j; }

// True when every element of an array of dims `from` keeps its storage
// offset in the array of dims `to` (no dimension smaller): the dims agree at
// each storage position before the slowest one along which `from` has more
// than one element.
bool KeepsStorageOffsets(int32_t nf, const int32_t* from, int32_t nt, const int32_t* to) {
  // A false answer costs speed only: the store then moves the old elements one at a time instead
  // of in one block.
  if (nf < 2 || nt < nf) return false;
  int32_t last = 0;
  // The slowest position with extent above 1 may itself grow, since the added elements come after
  // the old ones. 2 x 3 into 4 x 3 passes because the columns agree; 2 x 3 into 2 x 4 fails
  // because the second row would start at offset 4 instead of 3.
  for (int32_t p = 0; p < nf; ++p)
    if (from[DimAtPosition(p)] > 1) last = p;
  for (int32_t p = 0; p < last; ++p)
    if (from[DimAtPosition(p)] != to[DimAtPosition(p)]) return false;
  return true;
}

int32_t CountNonColons(int32_t n, uint32_t colon_mask) {
  // The result is also the number of stack values the indices occupy, because a colon lives in the
  // mask alone. Stack depths and drop counts in the functions below are built on it.
  int32_t k = 0;
  for (int32_t j = 0; j < n; ++j)
    if (!IsColonIndex(colon_mask, j)) ++k;
  return k;
}

// Above any element count an array can have; products saturate there, so
// that sizes from hostile subscripts never overflow when they multiply.
constexpr int64_t kSaturatedCount = int64_t{1} << 40;

int64_t Product(int32_t ndims, const int32_t* dims) {
  int64_t p = 1;
  // Zero and negative dims are handled before any multiplication, so a product that has already
  // saturated still becomes 0, and the division below never has a zero divisor.
  for (int32_t i = 0; i < ndims; ++i) {
    if (dims[i] <= 0) return 0;
  }
  for (int32_t i = 0; i < ndims; ++i) {
    // The limit is tested by division before multiplying, so p never passes 2^40. With dims 2^20,
    // 2^20 and 2, p goes 2^20, 2^40, and then stays at 2^40 because it exceeds 2^40 / 2.
    p = p > kSaturatedCount / dims[i] ? kSaturatedCount : p * dims[i];
  }
  return p;
}

// Offset in the target (ndims, dims) of the subscripts of n indices; with
// `folded` the last subscript counts through dims n-1 ... ndims-1.
int64_t TargetOffset(int32_t ndims, const int32_t* dims, int32_t n, bool folded,
                     const int32_t* subs) {
  if (n == 1) return subs[0];
  if (!folded) return ComputeLinearOffset(ndims, dims, n, subs);
  int32_t full[kMaxIndices];
  for (int32_t j = 0; j < n - 1; ++j) full[j] = subs[j];
  int64_t f = subs[n - 1];
  // Splits the folded subscript into one per trailing dimension, the earliest varying fastest. For
  // dims 2 x 3 x 4 and subs {1, 7}, 7 gives 7 % 3 = 1 and then 2 % 4 = 2, so full is {1, 1, 2} and
  // the offset is (2 * 2 + 1) * 3 + 1 = 16.
  for (int32_t j = n - 1; j < ndims; ++j) {
    full[j] = static_cast<int32_t>(f % dims[j]);
    f /= dims[j];
  }
  return ComputeLinearOffset(ndims, dims, ndims, full);
}

// Walks the selected positions in the selection's linear order (internal
// position 0 fastest) and calls fn(ordinal, offset in the target).
template <typename Fn>
void ForEachSelected(const ResolvedIndices& r, int32_t ndims, const int32_t* dims, Fn fn) {
  // This test also protects the mask scans below, which have no bound of their own: a mask without
  // a set element makes its count, and therefore the total, 0 and must not reach first().
  if (r.total <= 0) return;
  const int32_t n = r.n;
  int32_t cnt[kMaxIndices] = {};
  int32_t pos[kMaxIndices] = {};  // mask positions
  int32_t subs[kMaxIndices] = {};
  // Puts index j on its first selected position. A list takes priority, then a mask, and with
  // neither the index counts through all positions from 0.
  auto first = [&](int32_t j) {
    cnt[j] = 0;
    if (r.list[j]) {
      subs[j] = r.list[j][0];
    } else if (r.mask[j]) {
      int32_t p = 0;
      while (r.mask[j][p] == 0) ++p;
      pos[j] = p;
      subs[j] = p;
    } else {
      subs[j] = 0;
    }
  };
  // Advances index j and returns false once its selection is used up. The count is tested before
  // the mask is scanned, so another set element is sure to exist when the scan starts.
  auto next = [&](int32_t j) {
    ++cnt[j];
    if (cnt[j] >= r.count[j]) return false;
    if (r.list[j]) {
      subs[j] = r.list[j][cnt[j]];
    } else if (r.mask[j]) {
      int32_t p = pos[j] + 1;
      while (r.mask[j][p] == 0) ++p;
      pos[j] = p;
      subs[j] = p;
    } else {
      subs[j] = cnt[j];
    }
    return true;
  };
  for (int32_t j = 0; j < n; ++j) first(j);
  // Works like an odometer: the fastest index advances, and each one that runs out is reset and
  // carries into the next. The loop ends by total, so the full wrap after the last element does no
  // harm.
  for (int64_t i = 0; i < r.total; ++i) {
    fn(i, TargetOffset(ndims, dims, n, r.folded, subs));
    for (int32_t p = 0; p < n; ++p) {
      // A single index is stored at slot 0, while DimAtPosition(0) would give slot 1, which is not
      // in use then.
      const int32_t j = n == 1 ? 0 : DimAtPosition(p);
      if (next(j)) break;
      first(j);
    }
  }
}

// Pushes an array shaped ndims x dims of the class of `like`, complex on
// request, filled with zeros; gives its view.
int PushZeroArrayLike(EngineContext* ctx, const NumericArray& like, int32_t ndims,
                      const int32_t* dims, bool complex, NumericArray* out) {
  const int64_t count = Product(ndims, dims);
  // An empty result is made real even when complex was requested, so callers must test out->im
  // rather than rely on what they asked for.
  if (count == 0) complex = false;
  int rc = kOk;
  switch (like.kind) {
    case NumericArray::kDouble: {
      double* re = nullptr;
      double* im = nullptr;
      rc = PushNDArray(ctx, ndims, dims, &re, complex ? &im : nullptr);
      break;
    }
    case NumericArray::kSingle: {
      float* re = nullptr;
      float* im = nullptr;
      rc = PushSingleArray(ctx, ndims, dims, &re, complex ? &im : nullptr);
      break;
    }
    case NumericArray::kInteger: {
      // Char and logical arrays share kInteger with the true integer classes, so only block_kind
      // tells them apart here.
      if (like.block_kind == kBlockCharArray) {
        char16_t* d = nullptr;
        rc = PushCharArray(ctx, ndims, dims, &d);
      } else if (like.block_kind == kBlockLogicalArray) {
        uint8_t* d = nullptr;
        rc = PushLogicalArray(ctx, ndims, dims, &d);
      } else {
        uint8_t* d = nullptr;
        rc = PushIntArray(ctx, ndims, dims, like.element_size, like.is_unsigned, &d);
      }
      break;
    }
  }
  if (rc != kOk) return rc;
  // Reading the pushed value back gives one byte-based view whatever the element type, with the
  // same dimension rules that apply to other arrays.
  if (!ReadNumericArrayAt(ctx, 0, out)) return kErrIllegal;
  // One memset covers both parts because the imaginary part directly follows the real one.
  std::memset(out->re, 0, static_cast<size_t>(out->count * out->element_size * (out->im ? 2 : 1)));
  return kOk;
}

inline void CopyElement(uint8_t* dst, int64_t di, const uint8_t* src, int64_t si, int32_t size) {
  std::memcpy(dst + di * size, src + si * size, static_cast<size_t>(size));
}

}  // namespace

int64_t ComputeLinearOffset(int32_t ndims, const int32_t* dims, int32_t m, const int32_t* subs) {
  if (m <= 0) return 0;
  if (m == 1) return subs[0];
  // Evaluates from the slowest dimension inwards: pages, then rows, then columns. For dims 2 x 3 x
  // 4 and subs {1, 2, 3}, page is 3 and the offset is (3 * 2 + 1) * 3 + 2 = 23, the last of 24
  // elements.
  auto dim = [&](int32_t j) -> int64_t { return j < ndims ? dims[j] : 1; };
  int64_t page = 0;
  for (int32_t j = m - 1; j >= 2; --j) page = page * dim(j) + subs[j];
  return (page * dim(0) + subs[0]) * dim(1) + subs[1];
}

void ComputeSubscripts(int32_t ndims, const int32_t* dims, int64_t offset, int32_t* subs) {
  if (ndims <= 1) {
    subs[0] = static_cast<int32_t>(offset);
    return;
  }
  // Peels off columns, rows and then pages, the reverse of ComputeLinearOffset: 23 in 2 x 3 x 4
  // gives column 2 leaving 7, row 1 leaving 3, page 3. The dims must be nonzero because they are
  // divisors; the store meets this by passing only offsets below the element count.
  subs[1] = static_cast<int32_t>(offset % dims[1]);
  offset /= dims[1];
  subs[0] = static_cast<int32_t>(offset % dims[0]);
  offset /= dims[0];
  for (int32_t j = 2; j < ndims; ++j) {
    subs[j] = static_cast<int32_t>(offset % dims[j]);
    offset /= dims[j];
  }
}

bool ReadNumericArray(uint32_t flags, uint32_t size, uint32_t aux, uint8_t* data,
                      NumericArray* out) {
  NumericArray a;
  if (IsPlainValue(flags)) {
    const bool complex = IsComplexValue(flags);
    const int64_t cols = aux;
    // A plain matrix stores no row count, so it is derived from size, which covers both parts when
    // complex. Size 12 with 3 complex columns gives 2 rows and 6 elements. With 0 columns the rows
    // are taken as 0, which also avoids dividing by zero.
    const int64_t rows = cols == 0 ? 0 : size / (complex ? 2 * cols : cols);
    a.kind = NumericArray::kDouble;
    a.element_size = 8;
    a.cls = complex ? kClassDoubleComplex : kClassDouble;
    a.ndims = 2;
    a.dims[0] = static_cast<int32_t>(rows);
    a.dims[1] = static_cast<int32_t>(cols);
    a.count = rows * cols;
    a.re = data;
    a.im = complex ? data + 8 * a.count : nullptr;
    *out = a;
    return true;
  }
  if (!IsBlockValue(flags) || aux < kBlockNumericArray || aux > kBlockLogicalArray || size < 1)
    return false;
  uint32_t hdr[2];
  std::memcpy(hdr, data, sizeof hdr);
  const uint32_t cls = hdr[0], nd = hdr[1];
  // The dimension count must be checked before the copy below, since a.dims has room for
  // kMaxIndices entries only.
  if (nd > kMaxIndices || ArrayHeaderWords32(nd) / 2 > size) return false;
  const int bytes = ClassElementBytes(cls);
  if (bytes == 0) return false;
  a.block_kind = aux;
  a.cls = cls;
  a.element_size = bytes;
  a.kind = IsDoubleClass(cls) ? NumericArray::kDouble
           : IsSingleClass(cls) ? NumericArray::kSingle
                                : NumericArray::kInteger;
  a.is_unsigned = (cls & kClassUnsignedBit) != 0 && a.kind == NumericArray::kInteger;
  a.ndims = static_cast<int32_t>(nd);
  std::memcpy(a.dims, data + 8, 4 * nd);
  // The count is taken from the header's own dims, before they are rewritten as a row. A header
  // without dims has the empty product 1 and so becomes 1 x 1; a single dim of 5 becomes 1 x 5.
  a.count = Product(a.ndims, a.dims);
  if (nd < 2) {  // a one-dimensional header counts as a row
    a.dims[1] = nd == 1 ? a.dims[0] : 1;
    a.dims[0] = 1;
    a.ndims = 2;
  }
  a.re = data + ArrayHeaderBytes(nd);
  a.im = (cls == kClassDoubleComplex || cls == kClassSingleComplex)
             ? a.re + a.count * bytes
             : nullptr;
  *out = a;
  return true;
}

bool ReadNumericArrayAt(EngineContext* ctx, int32_t depth, NumericArray* out) {
  const ValueDescriptor d = ReadDescriptor(ctx, depth);
  return ReadNumericArray(d.flags, d.size, d.aux, ValueBytes(ctx, depth), out);
}

int ConvertIndicesToInt32(EngineContext* ctx, int32_t n, uint32_t colon_mask, bool check,
                          int32_t* out_k) {
  // The values lie at depths 0 to k - 1, so depth k is the value being indexed, which is the one
  // that check looks at.
  const int32_t k = CountNonColons(n, colon_mask);
  *out_k = k;
  if (check) {
    ValueDescriptor d = ReadDescriptor(ctx, k);
    // A variable reference says nothing about the class of what it refers to, so the header of the
    // referenced element is read from the heap and tested in its place.
    if (IsVarRefValue(d)) {
      uint32_t ref[2 * kVarRefDataWords];
      std::memcpy(ref, ValueData(ctx, k), sizeof ref);
      ElementHeader h;
      std::memcpy(&h, HeapBase(ctx) + ref[kRefBlock] + ref[kRefOffset], sizeof h);
      d = {h.flags, h.size, h.aux};
    }
    if (IsContainerValue(d) && IsObjectAux(d.aux)) return kOk;
    if (IsBlockValue(d) && (d.aux == kBlockInlineFunction || d.aux == kBlockFunctionRef))
      return kOk;
  }
  // Conversion runs from the top down and stops at the first failure, so the values above the
  // failing one are already converted by then. General conversion errors are translated into index
  // errors.
  for (int32_t depth = 0; depth < k; ++depth) {
    if (IsLogical(ctx, depth)) continue;
    const int e = ConvertToIntClass(ctx, depth, 4, false, true);
    if (e == kErrWrongType) return kErrBadIndexType;
    if (e == kErrNonIntArg) return kErrNonIntegerIndex;
    if (e == kErrOutOfRangeArg) return kErrIndexOutOfRange;
    if (e != kOk) return e;
  }
  return kOk;
}

int ResolveIndices(EngineContext* ctx, int32_t ndims, const int32_t* dims, int32_t rhs_ndims,
                   const int32_t* rhs_dims, int32_t n, uint32_t colon_mask, bool sort,
                   ResolvedIndices* out) {
  ResolvedIndices& r = *out;
  // The index values must already be int32 or logical, as ConvertIndicesToInt32 leaves them. Lists
  // are made zero-based in place, so the same values must not be resolved a second time, and even
  // a failed call may have changed some of them.
  r = ResolvedIndices{};
  const bool assign = rhs_ndims >= 0;
  int32_t D[kMaxIndices] = {0, 0};
  int32_t N = 2;
  if (ndims > 0) {
    N = ndims;
    for (int32_t j = 0; j < N; ++j) D[j] = dims[j];
  }
  if (n > kMaxIndices) return kErrOutOfRangeArg;
  const bool last_colon = n >= 1 && IsColonIndex(colon_mask, n - 1);
  // With dims 2 x 3 x 4, a(1, :) is handled as a(1, :, :), so the selection keeps its pages
  // instead of being folded into a single dimension.
  if (n >= 2 && last_colon && N > n) {
    for (int32_t j = n; j < N && j < 32; ++j) colon_mask |= 1u << j;
    n = N;
  }
  // Fewer indices than dimensions: the last one spans the trailing ones.
  if (n >= 2 && n < N) r.folded = true;
  r.n = n;
  const int32_t k = CountNonColons(n, colon_mask);
  r.k = k;
  int64_t T = Product(N, D);
  const bool empty = T == 0;
  auto rhs_dim = [&](int32_t j) { return j < rhs_ndims ? rhs_dims[j] : 1; };
  int64_t rhs_count = 1;
  for (int32_t j = 0; j < rhs_ndims; ++j) rhs_count *= rhs_dims[j];
  // This returns before any index value is read, so a subscript beside the colon is not
  // range-checked. The lists and masks stay null and the total stays 0.
  if (!assign && empty && k < n) {
    r.ndims = 2;
    r.total = 0;
    r.empty_read = true;
    return kOk;
  }
  if (assign) {
    r.new_ndims = std::max({N, n, 2});
    for (int32_t j = 0; j < r.new_ndims; ++j) r.new_dims[j] = j < N ? D[j] : 1;
  }
  // Indices are pushed in order, so the first non-colon one lies deepest. In a(i, :, j), i is at
  // depth 1, the colon gets -1 and j is at depth 0.
  int32_t depth = k - 1;
  for (int32_t j = 0; j < n; ++j) {
    const bool colon = IsColonIndex(colon_mask, j);
    r.index_depth[j] = colon ? -1 : depth--;
    // S is the number of positions index j may address: the whole array for a single index, the
    // product of the trailing dims for a folded one, otherwise its own dim or 1 past the last.
    // With 2 x 3 x 4 and two indices, the second has S = 12.
    int64_t S = 0;
    if (n == 1) {
      S = T;
    } else if (r.folded && j == n - 1) {
      S = 1;
      for (int32_t t = j; t < N; ++t) S *= D[t];
    } else {
      S = j < N ? D[j] : 1;
    }
    r.size[j] = static_cast<int32_t>(S);
    if (colon) {
      r.count[j] = static_cast<int32_t>(S);
      // A colon has no extent in an empty target, so it takes one from the right-hand side.
      // Assigning a 3 x 1 value to a(:, 1) of a 0 x 0 array gives 3 rows, and a(:) = v makes a row
      // of all elements of v.
      if (assign && empty) {
        if (n == 1) {
          r.count[j] = static_cast<int32_t>(rhs_count);
          r.new_ndims = 2;
          r.new_dims[0] = 1;
          r.new_dims[1] = static_cast<int32_t>(rhs_count);
        } else {
          r.count[j] = rhs_dim(j);
          r.new_dims[j] = rhs_dim(j);
        }
      }
      continue;
    }
    NumericArray iv;
    if (!ReadNumericArrayAt(ctx, r.index_depth[j], &iv)) return kErrBadIndexType;
    if (iv.block_kind == kBlockLogicalArray) {
      bool ok = iv.count == S;
      // A single mask that is not a vector must match the array in shape, not just in element
      // count: a 2 x 3 mask is refused for a 3 x 2 array. Missing trailing dims count as 1. A mask
      // never makes the array grow.
      if (n == 1 && !(iv.ndims <= 2 && (iv.dims[0] <= 1 || iv.dims[1] <= 1))) {
        ok = true;
        for (int32_t t = 0; t < std::max(iv.ndims, N); ++t) {
          const int32_t a = t < iv.ndims ? iv.dims[t] : 1;
          const int32_t b = t < N ? D[t] : 1;
          if (a != b) ok = false;
        }
      }
      if (!ok) return kErrIncompSize33;
      int32_t trues = 0;
      for (int64_t i = 0; i < iv.count; ++i) trues += iv.re[i] != 0;
      r.mask[j] = iv.re;
      r.count[j] = trues;
      continue;
    }
    if (iv.cls != kClassInt32) return kErrBadIndexType;
    auto* list = reinterpret_cast<int32_t*>(iv.re);
    int64_t m = 0;
    for (int64_t i = 0; i < iv.count; ++i) {
      int32_t s;
      std::memcpy(&s, list + i, 4);
      // Subscripts are still one-based here, so 0 and negative values are rejected whether reading
      // or assigning.
      if (s < 1) {
        r.bad_index = s;
        return kErrIndexOutOfRange;
      }
      m = std::max<int64_t>(m, s);
    }
    if (m > S) {
      r.bad_index = static_cast<int32_t>(m);
      // Only an assignment may go past the extent, and not through a folded index, where it would
      // be unclear which of the trailing dims should grow.
      if (!assign || (r.folded && j == n - 1)) return kErrIndexOutOfRange;
      if (n == 1) {
        // A single index can extend only a vector or an empty array, along its own direction: a(5)
        // = v turns 1 x 3 into 1 x 5 and 3 x 1 into 5 x 1. For a 2 x 3 array, a(7) = v is an
        // error, as no new shape follows from it.
        const bool vector = N <= 1 || (N == 2 && (D[0] <= 1 || D[1] <= 1));
        if (!vector) return kErrIndexOutOfRange;
        r.new_ndims = 2;
        if (N == 0 || D[0] < 2) {
          r.new_dims[0] = 1;
          r.new_dims[1] = static_cast<int32_t>(m);
        } else {
          r.new_dims[0] = static_cast<int32_t>(m);
          r.new_dims[1] = 1;
        }
      } else {
        r.new_dims[j] = static_cast<int32_t>(m);
      }
      // The subscript was recorded in case of an error; growing is legitimate, so it is cleared
      // again.
      r.bad_index = 0;
    }
    int64_t c = iv.count;
    // Deletion needs distinct subscripts so that the count equals the number of elements removed:
    // [3 1 3] becomes [1 3] with count 2. Reads and stores keep order and duplicates.
    if (sort && c > 0) {
      std::sort(list, list + c);
      c = std::unique(list, list + c) - list;
    }
    for (int64_t i = 0; i < c; ++i) list[i] -= 1;
    // The list pointer must be set even for count 0, because a null list together with a null mask
    // means a colon.
    r.list[j] = c > 0 ? list : nullptr;
    if (c == 0) r.list[j] = list;  // an empty list selects nothing
    r.count[j] = static_cast<int32_t>(c);
  }
  r.ndims = n == 1 ? 1 : n;
  r.total = Product(n, r.count);
  if (assign) {
    // More indices than dims counts as growth even if the extra subscripts are 1, so a(1, 1, 1) =
    // v on a matrix goes through a new array.
    r.grows = r.new_ndims > N;
    for (int32_t j = 0; j < r.new_ndims && !r.grows; ++j)
      if (r.new_dims[j] > (j < N ? D[j] : 1)) r.grows = true;
  }
  return kOk;
}

int GatherIndexedElements(EngineContext* ctx, const NumericArray& src, int32_t n,
                          uint32_t colon_mask, int32_t* out_bad_index) {
  if (n > kMaxIndices) return kErrBadDim;
  ResolvedIndices r;
  int e = ResolveIndices(ctx, src.ndims, src.dims, -1, nullptr, n, colon_mask, false, &r);
  if (out_bad_index) *out_bad_index = r.bad_index;
  if (e != kOk) return e;
  int32_t rnd = 2;
  int32_t rdims[kMaxIndices] = {0, 0};
  const bool row_source = src.ndims == 2 && src.dims[0] == 1;
  const bool col_source = src.ndims == 2 && src.dims[1] == 1;
  if (r.empty_read) {
    // An empty read with a colon: 0 x 0.
  } else if (r.n == 1 && r.list[0] != nullptr) {
    NumericArray iv;
    if (!ReadNumericArrayAt(ctx, r.index_depth[0], &iv)) return kErrBadIndexType;
    // A list index passes its own shape on, so a 2 x 2 index into a 3 x 4 array gives a 2 x 2
    // result. The second read is for the dims only; the subscripts in it are zero-based by now.
    rnd = iv.ndims;
    for (int32_t j = 0; j < rnd; ++j) rdims[j] = iv.dims[j];
    if (col_source && rnd == 2 && rdims[0] == 1) std::swap(rdims[0], rdims[1]);
    else if (row_source && rnd == 2 && rdims[1] == 1) std::swap(rdims[0], rdims[1]);
  } else if (r.n == 1 && r.mask[0] != nullptr && row_source) {
    rdims[0] = 1;
    rdims[1] = r.count[0];
  } else if (r.n == 1) {
    // A lone colon, or a mask on a source that is not a row, gives a column: a(:) of a 2 x 3 array
    // is 6 x 1, filled in linear order.
    rdims[0] = r.count[0];
    rdims[1] = 1;
  } else {
    rnd = r.n;
    for (int32_t j = 0; j < rnd; ++j) rdims[j] = r.count[j];
  }
  const int32_t k = r.k;
  NumericArray dst;
  // The result goes on top of the index values, which must stay until the walk is done because
  // r.list and r.mask point into them. They are dropped from beneath it at the end.
  if (int rc = PushZeroArrayLike(ctx, src, rnd, rdims, src.im != nullptr, &dst)) return rc;
  const int32_t size = src.element_size;
  const bool complex = dst.im != nullptr;
  ForEachSelected(r, src.ndims, src.dims, [&](int64_t i, int64_t off) {
    CopyElement(dst.re, i, src.re, off, size);
    if (complex) CopyElement(dst.im, i, src.im, off, size);
  });
  DropValues(ctx, 1, k);
  return kOk;
}

int StoreIndexedElements(EngineContext* ctx, const NumericArray* target, int32_t n,
                         uint32_t colon_mask, bool* out_new, int32_t* out_bad_index) {
  *out_new = false;
  const int32_t k = CountNonColons(n, colon_mask);
  // From the top the stack holds k index values, the target's slot at depth k, and v at k + 1. The
  // slot is counted even when target is null.
  const int32_t vd = k + 1;
  // v is converted to the target's class in place first, so that afterwards one element size
  // serves both sides of the copies. It is then read again, since its class and data may have
  // changed.
  if (target != nullptr) {
    NumericArray v;
    if (!ReadNumericArrayAt(ctx, vd, &v)) return kErrWrongType46;
    int e = kOk;
    if (target->kind == NumericArray::kDouble && v.kind != NumericArray::kDouble) {
      e = ConvertToDoubleOrSingle(ctx, vd, false, nullptr);
    } else if (target->kind == NumericArray::kSingle && v.kind != NumericArray::kSingle) {
      e = ConvertToDoubleOrSingle(ctx, vd, true, nullptr);
    } else if (target->block_kind == kBlockLogicalArray) {
      // Logical targets hold normalised truth values, never truncated bytes.
      if (v.block_kind != kBlockLogicalArray) {
        if (v.kind == NumericArray::kSingle) e = ConvertToDoubleOrSingle(ctx, vd, false, nullptr);
        if (e == kOk) e = ConvertToLogical(ctx, vd);
      }
    } else if (target->kind == NumericArray::kInteger &&
               (v.kind != NumericArray::kInteger || v.element_size != target->element_size ||
                v.is_unsigned != target->is_unsigned)) {
      e = ConvertToIntClass(ctx, vd, target->element_size, target->is_unsigned, false);
    }
    if (e != kOk) return e;
  }
  NumericArray v;
  if (!ReadNumericArrayAt(ctx, vd, &v)) return kErrWrongType46;
  ResolvedIndices r;
  const int32_t tnd = target ? target->ndims : 0;
  int e = ResolveIndices(ctx, tnd, target ? target->dims : nullptr, v.ndims, v.dims, n,
                         colon_mask, false, &r);
  if (out_bad_index) *out_bad_index = r.bad_index;
  if (e != kOk) return e;
  // A single element is spread over the whole selection. Otherwise only the counts must agree, not
  // the shapes, so a 1 x 6 value fits a 2 x 3 selection.
  if (v.count != 1 && v.count != r.total) return kErrIncompAsgnSize;
  // Storing in place works only if the target keeps its dims and already has an imaginary part
  // when v brings one.
  const bool make_new = target == nullptr || r.grows ||
                        (target->im == nullptr && v.im != nullptr &&
                         target->kind != NumericArray::kInteger);
  NumericArray dst;
  const int32_t size = v.element_size;
  int32_t dnd = tnd;
  const int32_t* ddims = target ? target->dims : nullptr;
  if (make_new) {
    const NumericArray& like = target ? *target : v;
    const bool complex = v.im != nullptr || (target && target->im != nullptr);
    if (int rc = PushZeroArrayLike(ctx, like, r.new_ndims, r.new_dims, complex, &dst)) return rc;
    if (target != nullptr && KeepsStorageOffsets(target->ndims, target->dims, r.new_ndims,
                                                 r.new_dims)) {
      // The old elements form the start of the new storage: one block copy.
      const size_t bytes = static_cast<size_t>(target->count) * static_cast<size_t>(size);
      // If a real target becomes complex, only the real part is copied; the new imaginary part
      // keeps the zeros it was created with.
      if (bytes > 0) {
        std::memcpy(dst.re, target->re, bytes);
        if (target->im) std::memcpy(dst.im, target->im, bytes);
      }
    } else if (target != nullptr) {
      int32_t subs[kMaxIndices];
      // Here old elements change offset, so each goes by way of its subscripts. Growing 2 x 3 to 2
      // x 4 moves offset 3, which is row 1, column 0, to offset 4.
      for (int64_t o = 0; o < target->count; ++o) {
        ComputeSubscripts(target->ndims, target->dims, o, subs);
        const int64_t no = ComputeLinearOffset(r.new_ndims, r.new_dims, target->ndims, subs);
        CopyElement(dst.re, no, target->re, o, size);
        if (target->im) CopyElement(dst.im, no, target->im, o, size);
      }
    }
    dnd = r.new_ndims;
    ddims = r.new_dims;
  } else {
    dst = *target;
  }
  if (dst.count > 0) {
    const bool scalar = v.count == 1;
    // Offsets are computed with the dims of the array being written, the grown ones if it is new.
    // With duplicate subscripts the last value wins: a([2 2]) = [7 8] leaves 8. A real v clears
    // the imaginary part of the elements it overwrites.
    ForEachSelected(r, dnd, ddims, [&](int64_t i, int64_t off) {
      const int64_t vi = scalar ? 0 : i;
      CopyElement(dst.re, off, v.re, vi, size);
      if (dst.im) {
        if (v.im) CopyElement(dst.im, off, v.im, vi, size);
        else std::memset(dst.im + off * size, 0, static_cast<size_t>(size));
      }
    });
  }
  if (make_new) {
    DropValues(ctx, 1, k + 2);
    *out_new = true;
  } else {
    DropValues(ctx, 0, k + 2);
  }
  return kOk;
}

int PlanElementDeletion(EngineContext* ctx, int32_t* ndims, int32_t* dims, int32_t n,
                        uint32_t colon_mask, DeletionPlan* out, int32_t* out_bad_index) {
  *out = DeletionPlan{};
  const int32_t k = CountNonColons(n, colon_mask);
  int64_t vcount = 0;
  // A non-empty v is not an error but an ordinary assignment. Callers must look at out->active,
  // because kOk alone does not mean that a deletion was planned.
  if (GetDims(ctx, k + 1, DimsOut{nullptr, nullptr, 0, &vcount}) != kOk || vcount > 0)
    return kOk;
  // With colons only there are no index values to remove, so the target is the one value dropped.
  if (k == 0) {
    *ndims = 2;
    dims[0] = dims[1] = 0;
    out->all = true;
    out->active = true;
    DropValues(ctx, 0, 1);
    return kOk;
  }
  // An index that selects nothing deletes nothing.
  for (int32_t depth = 0; depth < k; ++depth) {
    NumericArray iv;
    if (!ReadNumericArrayAt(ctx, depth, &iv)) continue;
    // Tested before the limit of one non-colon index, so that an empty selection among several
    // indices is accepted as doing nothing.
    if (iv.count == 0) return kOk;
    if (iv.block_kind == kBlockLogicalArray) {
      bool any = false;
      for (int64_t i = 0; i < iv.count && !any; ++i) any = iv.re[i] != 0;
      if (!any) return kOk;
    }
  }
  if (k > 1) return kErrDelMultipleDim;
  ResolvedIndices r;
  // Resolved as a read, so a subscript past the end is an error rather than a request to grow.
  int e = ResolveIndices(ctx, *ndims, dims, -1, nullptr, n, colon_mask, true, &r);
  if (out_bad_index) *out_bad_index = r.bad_index;
  if (e != kOk) return e;
  if (r.folded) return kErrWrongNumInd;
  int32_t j = 0;
  while (r.index_depth[j] < 0) ++j;
  const int64_t total = Product(*ndims, dims);
  DeletionPlan& p = *out;
  // The plan borrows the index value's own data here; nothing is copied.
  p.list = r.list[j];
  p.mask = r.mask[j];
  p.deleted = r.count[j];
  if (r.n == 1) {
    p.length = total;
    p.stride = 1;
    p.outer = 1;
    // A column stays a column, and any other shape is flattened to a row: 4 x 1 less one element
    // is 3 x 1, 2 x 3 less two is 1 x 4.
    const bool column = *ndims == 2 && dims[1] == 1 && dims[0] != 1;
    const int32_t left = static_cast<int32_t>(total - p.deleted);
    *ndims = 2;
    dims[0] = column ? left : 1;
    dims[1] = column ? 1 : left;
    if (left == 0) dims[0] = dims[1] = 0;
  } else {
    // The stride is the product of the extents that vary faster than dimension j in storage.
    // Deleting rows of a 2 x 3 x 4 array gives stride 3, length 2 and outer 24 / 6 = 4; deleting
    // columns gives stride 1, length 3 and outer 8.
    const int32_t pj = j < 2 ? 1 - j : j;
    p.stride = 1;
    for (int32_t q = 0; q < pj; ++q) p.stride *= r.size[DimAtPosition(q)];
    p.length = r.size[j];
    p.outer = p.length * p.stride == 0 ? 0 : total / (p.length * p.stride);
    int32_t nd = std::max(*ndims, r.n);
    // Extra indices add dims of 1, so the caller's array needs room for as many entries as there
    // are indices.
    for (int32_t t = *ndims; t < nd; ++t) dims[t] = 1;
    dims[j] -= static_cast<int32_t>(p.deleted);
    // Removing the whole extent empties the array to 0 x 0, so deleting both rows of a 2 x 3 array
    // does not leave 0 x 3.
    if (dims[j] == 0) {
      nd = 2;
      dims[0] = dims[1] = 0;
    }
    while (nd > 2 && dims[nd - 1] == 1) --nd;
    *ndims = nd;
  }
  p.active = true;
  DropValues(ctx, 0, k + 1);
  return kOk;
}

void ListSelectedOffsets(const ResolvedIndices& r, int32_t ndims, const int32_t* dims,
                         int32_t* out) {
  // The caller provides room for r.total entries, and the offsets must fit in 32 bits.
  ForEachSelected(r, ndims, dims, [&](int64_t i, int64_t off) {
    const int32_t o = static_cast<int32_t>(off);
    std::memcpy(out + i, &o, 4);
  });
}

int64_t SaturatedProduct(int32_t ndims, const int32_t* dims) { return Product(ndims, dims); }

}  // namespace kvx
