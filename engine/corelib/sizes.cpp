/*
 * Answers size queries on the value stack and joins lists in place on the data stack. Each query
 * reads the operand into a ValueShape, derives its numbers from that and drops the operand only
 * after the result has been pushed. Values with one dimension are treated by size as a row of
 * count elements. Putting values in front of a list packs them into a list of their own and then
 * uses the join.
 */
#include "engine/corelib/sizes.h"

#include <algorithm>
#include <cstring>

#include "engine/core/containers.h"
#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"

namespace kvx {

namespace {

constexpr int kMaxSizeOutputs = 16;

// Shape of the value at depth; false for values without a size (function
// values, objects, markers, value sequences).
struct ValueShape {
  int32_t ndims = 0;
  uint32_t dims[kMaxReadDims] = {};
  int64_t count = 0;
  bool one_dim() const { return ndims == 1; }
};

bool ReadShape(EngineContext* ctx, int32_t depth, ValueShape* s) {
  const ValueDescriptor d = ReadDescriptor(ctx, depth);
  if (IsContainerValue(d) && d.aux == kContainerFreeList) return false;
  if (GetDims(ctx, depth, DimsOut{&s->ndims, s->dims, kMaxReadDims, &s->count}) != kOk) {
    return false;
  }
  // A value with more dimensions than dims can hold is refused, so loops up to ndims stay inside
  // the array.
  return s->ndims <= kMaxReadDims;
}

bool IsListOrCell(const ValueDescriptor& d) {
  return IsContainerValue(d) && (d.aux == kContainerList || d.aux == kContainerCell);
}

// Output i of size for a value of the given shape.
double SizeOutput(const ValueShape& s, int i) {
  // Stands in for dimensions past the stored ones: a 2 x 3 array gives 2, 3, 1, 1, but an empty 0
  // x 3 array gives 0, 3, 0.
  const double some = s.count > 0 ? 1 : 0;
  // A one-dimensional value of 4 elements gives 1, 4, 1; an empty one gives 0 throughout.
  if (s.one_dim()) return i == 1 ? static_cast<double>(s.count) : some;
  return i < s.ndims ? s.dims[i] : some;
}

// numel (1) or length (0) of a value of shape s.
double NumelOf(const ValueShape& s, int selector) {
  double n = static_cast<double>(s.count);
  if (selector == 0 && !s.one_dim()) {
    uint32_t largest = 0;
    for (int32_t i = 0; i < s.ndims; ++i) largest = std::max(largest, s.dims[i]);
    // The length of an empty array is 0 even when a dimension is not: 0 x 3 gives 0, not 3.
    n = s.count == 0 ? 0 : largest;
  }
  return n;
}

// The row vector that size gives with one output.
int PushSizeRow(EngineContext* ctx, const ValueShape& s) {
  const int32_t n = s.one_dim() ? 2 : s.ndims;
  double* row = nullptr;
  if (int rc = PushMatrix(ctx, 1, n, &row, nullptr)) return rc;
  for (int32_t i = 0; i < n; ++i) {
    row[i] = s.one_dim() ? (i == 0 ? (s.count > 0 ? 1 : 0) : static_cast<double>(s.count))
                         : s.dims[i];
  }
  return kOk;
}

}  // namespace

int BuiltinNdims(EngineContext* ctx) {
  ValueShape s;
  if (ValuesAbove(ctx, 0) < 1 || !ReadShape(ctx, 0, &s)) return kErrWrongType46;
  // One-dimensional values give 1 here, although size reports two dimensions for them.
  if (int rc = PushReal(ctx, s.ndims)) return rc;
  DropValues(ctx, 1, 1);
  return kOk;
}

int BuiltinSize(EngineContext* ctx, int inputs, int results) {
  if (inputs == 2) {
    if (results > 1) return kErrTooManyArgout;
    if (ValuesAbove(ctx, 0) < 2) return kErrWrongType46;
    const ValueDescriptor d = ReadDescriptor(ctx, 1);
    const bool plain = IsPlainValue(d);
    ArrayBlockView v;
    // The type of x is tested while dim is still on top, so a wrong type is reported before
    // anything is popped.
    const bool sized = plain || (IsBlockValue(d) && ReadArrayBlock(ctx, 1, &v)) ||
                       (IsContainerValue(d) && d.aux <= kContainerStructArray);
    if (!sized) return kErrWrongType46;
    int32_t dim = 0;
    if (int rc = PopIntScalar(ctx, false, &dim)) return rc;
    if (dim < 1) return kErrBadDim;
    ValueShape s;
    // With dim popped, x has moved from depth 1 to the top.
    if (!ReadShape(ctx, 0, &s)) return kErrWrongType46;
    if (int rc = PushReal(ctx, SizeOutput(s, dim - 1))) return rc;
    DropValues(ctx, 1, 1);
    return kOk;
  }
  if (inputs != 1) return kErrTooManyArgin;
  ValueShape s;
  if (ValuesAbove(ctx, 0) < 1 || !ReadShape(ctx, 0, &s)) return kErrWrongType46;
  if (results > kMaxSizeOutputs) return kErrTooManyArgout;
  if (results <= 1) {
    if (int rc = PushSizeRow(ctx, s)) return rc;
    DropValues(ctx, 1, 1);
    return kOk;
  }
  // Pushed from the last output to the first, which leaves the first on top.
  for (int i = results - 1; i >= 0; --i) {
    if (int rc = PushReal(ctx, SizeOutput(s, i))) {
      // Removes the outputs already pushed: with 3 results and a failure at i = 1, that is one
      // value.
      DropValues(ctx, 0, results - 1 - i);
      return rc;
    }
  }
  DropValues(ctx, results, 1);
  return kOk;
}

int BuiltinNumel(EngineContext* ctx, int selector) {
  ValueShape s;
  if (ValuesAbove(ctx, 0) < 1 || !ReadShape(ctx, 0, &s)) return kErrWrongType46;
  if (int rc = PushReal(ctx, NumelOf(s, selector))) return rc;
  DropValues(ctx, 1, 1);
  return kOk;
}

int BuiltinJoin(EngineContext* ctx, int n) {
  if (n == 0) return PushEmptyList(ctx);
  if (n < 0 || ValuesAbove(ctx, 0) < n) return kErrWrongType46;
  for (int32_t depth = 0; depth < n; ++depth) {
    if (!IsListOrCell(ReadDescriptor(ctx, depth))) return kErrWrongType46;
  }
  // The inputs' data lie one after another: close the gaps that the dims
  // elements of cell arrays leave and cover everything with one list.
  uint64_t* base = DataStackBase(ctx);
  // The deepest input comes first in the data, so the joined list starts where its data starts.
  const int32_t start = ValueDataIndex(ctx, n - 1);
  int32_t write = start;
  for (int32_t depth = n - 1; depth >= 0; --depth) {
    const ValueDescriptor d = ReadDescriptor(ctx, depth);
    int32_t read = ValueDataIndex(ctx, depth);
    int32_t words = static_cast<int32_t>(d.size);
    // The size test keeps a header from being read out of a cell array too small to hold one.
    if (d.aux == kContainerCell && words >= kElementHeaderWords) {
      const ElementHeader h = ReadElementHeader(reinterpret_cast<uint8_t*>(base + read));
      const int32_t skip = kElementHeaderWords + static_cast<int32_t>(h.size);
      read += skip;
      words -= skip;
    }
    // write never passes read, so going from the deepest input up overwrites no unread data; the
    // ranges may overlap, hence memmove. If a 10-word cell array has a 3-word dims element and a
    // 5-word list follows, 7 words move down by 3, then 5 words do, giving 12.
    if (write != read) std::memmove(base + write, base + read, 8 * size_t(words));
    write += words;
  }
  // The input descriptors go only now, since the loop still read sizes and positions through them.
  ctx->descriptor_top -= kDescriptorWords * n;
  ctx->data_top = start;
  AppendValue(ctx, kFlagContainer, static_cast<uint32_t>(write - start), kContainerList);
  return kOk;
}

int AppendValuesToList(EngineContext* ctx, int n) {
  if (n < 1 || ValuesAbove(ctx, 0) < n || !IsListOrCell(ReadDescriptor(ctx, 0))) {
    return kErrWrongType46;
  }
  // Moves the list below the n - 1 values, so that these are on top for packing.
  RotateValues(ctx, n, n - 1);
  if (int rc = PackList(ctx, n - 1, false, nullptr, 0)) return rc;
  // Puts the packed values below the original list, because the join takes the deeper input first.
  RotateValues(ctx, 2, 1);
  return BuiltinJoin(ctx, 2);
}

}  // namespace kvx
