// The built-ins that call a function value over data: apply (the elements of
// a list as arguments), arrayfun, cellfun and map (one call per element,
// resumed after each call returns) and fevalx (arguments expanded to one size).
// Entry points: BuiltinApply, BuiltinArrayfun, BuiltinMap, BuiltinFevalx
// (apply_builtins.h), rows of the engine's library table (engine_library.cpp);
// a one-statement scalar function runs without frames through scalar_calls.
#include "engine/interp/apply_builtins.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/compiler/function_table.h"
#include "engine/core/containers.h"
#include "engine/core/error_codes.h"
#include "engine/core/named_args.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/value_convert.h"
#include "engine/core/values.h"
#include "engine/core/call_frame.h"
#include "engine/core/interruption.h"
#include "engine/interp/name_resolution.h"
#include "engine/interp/sandbox.h"
#include "engine/interp/scalar_calls.h"

namespace kvx {

namespace {

constexpr int kMaxApplyResults = 256;
constexpr int kMaxApplyCount = 65536;

// ---- Element access shared by arrayfun, cellfun and fevalx ----------------

// The elements of a numeric, char or logical array: double (plain or block),
// single, or a 1-, 2-, 4- or 8-byte integer class of block kind 3, 4 or 5.
struct ElementView {
  bool is_double = false;
  bool is_single = false;
  uint32_t block_kind = kBlockNumericArray;  // integer classes: 3, 4 (char), 5 (logical)
  int32_t element_bytes = 0;                 // of one part
  bool is_unsigned = false;
  uint8_t* re = nullptr;
  uint8_t* im = nullptr;                     // null when real
  int64_t count = 0;
};

// 45 for values that hold no such elements.
int ReadElements(EngineContext* ctx, int32_t depth, ElementView* v) {
  *v = ElementView{};
  if (IsPlainMatrix(ctx, depth)) {
    int32_t rows = 0, cols = 0;
    double *re = nullptr, *im = nullptr;
    if (int rc = GetMatrix(ctx, depth, &rows, &cols, &re, &im)) return rc;
    v->is_double = true;
    v->element_bytes = 8;
    v->re = reinterpret_cast<uint8_t*>(re);
    v->im = reinterpret_cast<uint8_t*>(im);
    v->count = int64_t{rows} * cols;
    return kOk;
  }
  ArrayBlockView b;
  if (!ReadArrayBlock(ctx, depth, &b)) return kErrWrongType;
  v->count = b.count;
  v->re = b.elements;
  v->block_kind = b.kind;
  if (IsDoubleClass(b.cls) || IsSingleClass(b.cls)) {
    if (b.kind != kBlockNumericArray) return kErrWrongType;
    v->is_double = IsDoubleClass(b.cls);
    v->is_single = !v->is_double;
    v->element_bytes = v->is_double ? 8 : 4;
    if (b.cls == kClassDoubleComplex || b.cls == kClassSingleComplex)
      v->im = b.elements + v->element_bytes * b.count;
    return kOk;
  }
  if (!IsIntegerClass(b.cls)) return kErrWrongType;
  v->element_bytes = ClassElementBytes(b.cls);
  v->is_unsigned = (b.cls & kClassUnsignedBit) != 0;
  return kOk;
}

bool SameClass(const ElementView& a, const ElementView& b) {
  if (a.is_double || b.is_double) return a.is_double && b.is_double;
  if (a.is_single || b.is_single) return a.is_single && b.is_single;
  return a.block_kind == b.block_kind && a.element_bytes == b.element_bytes &&
         a.is_unsigned == b.is_unsigned;
}

// Pushes an uninitialised array of v's class with the given dims; double and
// single arrays are complex when `complex` is set.
int PushArrayLike(EngineContext* ctx, const ElementView& v, bool complex, int32_t ndims,
                  const int32_t* dims) {
  if (v.is_double) {
    double* re = nullptr;
    double* im = nullptr;
    return PushNDArray(ctx, ndims, dims, &re, complex ? &im : nullptr);
  }
  if (v.is_single) {
    float* re = nullptr;
    float* im = nullptr;
    return PushSingleArray(ctx, ndims, dims, &re, complex ? &im : nullptr);
  }
  uint8_t* data = nullptr;
  if (v.block_kind == kBlockCharArray) {
    char16_t* text = nullptr;
    return PushCharArray(ctx, ndims, dims, &text);
  }
  if (v.block_kind == kBlockLogicalArray) return PushLogicalArray(ctx, ndims, dims, &data);
  return PushIntArray(ctx, ndims, dims, v.element_bytes, v.is_unsigned, &data);
}

// Pushes element i of the array at depth as a 1 x 1 value of its class.
int PushElementScalar(EngineContext* ctx, int32_t depth, int64_t i) {
  // A real double matrix's element, the commonest, without the views.
  if (IsRealPlainValue(ReadDescriptor(ctx, depth)) && IsPlainMatrix(ctx, depth)) {
    double x = 0;
    std::memcpy(&x, ValueData(ctx, depth) + i, sizeof x);
    return PushReal(ctx, x);
  }
  ElementView v;
  if (int rc = ReadElements(ctx, depth, &v)) return rc;
  uint8_t re[8] = {};
  uint8_t im[8] = {};
  const size_t bytes = static_cast<size_t>(v.element_bytes);
  std::memcpy(re, v.re + bytes * static_cast<size_t>(i), bytes);
  if (v.im != nullptr) std::memcpy(im, v.im + bytes * static_cast<size_t>(i), bytes);
  const int32_t one[2] = {1, 1};
  if (int rc = PushArrayLike(ctx, v, v.im != nullptr, 2, one)) return rc;
  ElementView out;
  if (int rc = ReadElements(ctx, 0, &out)) return rc;
  std::memcpy(out.re, re, bytes);
  if (out.im != nullptr) std::memcpy(out.im, im, bytes);
  return kOk;
}

// Reads the value at depth, which must have exactly one element: 21 for
// another number of elements, 45 for a value without elements to read.
int ReadOneElement(EngineContext* ctx, int32_t depth, ElementView* v) {
  const int rc = ReadElements(ctx, depth, v);
  if (rc != kOk) {
    int64_t count = 0;
    DimsOut dims;
    dims.count = &count;
    if (GetDims(ctx, depth, dims) == kOk && count != 1) return kErrBadSize;
    return rc;
  }
  return v->count == 1 ? kOk : kErrBadSize;
}

// Stores the one element of the value at depth `from` as element i of the
// array at depth `to` (double and single outputs are complex): 21 when the
// value has another number of elements, 45 when its class differs.
int StoreElement(EngineContext* ctx, int32_t from, int32_t to, int64_t i) {
  // A real double scalar into a double matrix, the commonest, without the views.
  if (IsRealScalarValue(ReadDescriptor(ctx, from)) && IsPlainMatrix(ctx, to)) {
    int32_t rows = 0, cols = 0;
    double* re = nullptr;
    double* im = nullptr;
    if (GetMatrix(ctx, to, &rows, &cols, &re, &im) != kOk) return kErrWrongType;
    std::memcpy(re + i, ValueData(ctx, from), sizeof(double));
    if (im != nullptr) im[i] = 0;
    return kOk;
  }
  ElementView src, dst;
  int32_t rc = ReadOneElement(ctx, from, &src);
  if (rc != kOk) return rc;
  if ((rc = ReadElements(ctx, to, &dst)) != kOk) return rc;
  if (!SameClass(src, dst)) return kErrWrongType;
  const size_t bytes = static_cast<size_t>(dst.element_bytes);
  std::memcpy(dst.re + bytes * static_cast<size_t>(i), src.re, bytes);
  if (dst.im != nullptr) {
    if (src.im != nullptr)
      std::memcpy(dst.im + bytes * static_cast<size_t>(i), src.im, bytes);
    else
      std::memset(dst.im + bytes * static_cast<size_t>(i), 0, bytes);
  }
  return kOk;
}

// Replaces the one-element value at depth by an array of its class and the
// given dims whose element 0 it becomes (complex at first for double and
// single): 21 for another number of elements, 45 for other values.
int ReplaceByOutputArray(EngineContext* ctx, int32_t depth, int32_t ndims, const int32_t* dims) {
  ElementView v;
  int rc = ReadOneElement(ctx, depth, &v);
  if (rc != kOk) return rc;
  if ((rc = PushArrayLike(ctx, v, true, ndims, dims)) != kOk) return rc;
  if ((rc = StoreElement(ctx, depth + 1, 0, 0)) != kOk) {
    PopValue(ctx);
    return rc;
  }
  // The new array takes the value's place.
  RotateValues(ctx, depth + 1, depth);
  DropValues(ctx, depth + 1, 1);
  return kOk;
}

// Makes the top double or single value real when its imaginary part is zero
// everywhere.
int DropZeroImaginary(EngineContext* ctx) {
  ElementView v;
  if (ReadElements(ctx, 0, &v) != kOk || v.im == nullptr) return kOk;
  for (int64_t i = 0; i < v.count; ++i) {
    if (v.is_double) {
      double x;
      std::memcpy(&x, v.im + 8 * i, 8);
      if (x != 0) return kOk;
    } else {
      float x;
      std::memcpy(&x, v.im + 4 * i, 4);
      if (x != 0) return kOk;
    }
  }
  return DropImaginaryPart(ctx);
}

// Applies DropZeroImaginary to each of the top n values, keeping their order.
int DropZeroImaginaryOfTop(EngineContext* ctx, int32_t n) {
  for (int32_t k = 0; k < n; ++k) {
    RotateValues(ctx, n, 1);
    if (int rc = DropZeroImaginary(ctx)) return rc;
  }
  return kOk;
}

double ReadReal(EngineContext* ctx, int32_t depth) {
  double x = 0;
  if (GetRealScalar(ctx, depth, &x) != kOk) return 0;
  return x;
}

// Dimensions of the value at depth as int32 values; 103 beyond the capacity.
int ReadDims(EngineContext* ctx, int32_t depth, int32_t* ndims, int32_t* dims, int64_t* count) {
  uint32_t raw[kMaxReadDims];
  DimsOut out;
  out.ndims = ndims;
  out.dims = raw;
  out.dims_capacity = kMaxReadDims;
  out.count = count;
  if (int rc = GetDims(ctx, depth, out)) return rc;
  if (*ndims > kMaxReadDims) return kErrOutOfRangeArg;
  for (int32_t i = 0; i < *ndims; ++i) dims[i] = static_cast<int32_t>(raw[i]);
  return kOk;
}

bool IsVoidAt(EngineContext* ctx, int32_t depth) {
  return IsVoidValue(ReadDescriptor(ctx, depth));
}

// ---- Calls computed without their frames ---------------------------------------
// arrayfun, cellfun and map of an inline function whose body is one scalar
// statement (y = 2*v + 1) over real double scalars: each call's result is
// computed here, bit for bit what the call's instructions give, without the
// frame, the element's push and the result's store of each call.

// The statement of the function value at depth in *e, when it is an inline
// function without captured values whose body is one scalar statement of
// one input (ReadScalarFunctionBody), and a call of it from the current
// frame would run as computed here: nothing watches lines, the caller is
// not debugged, a frame more stays within the call depth, a sandbox would
// not refuse its library operators, and the stacks have room for its frame
// and for an output of `count` complex elements, as the general calls need.
bool ReadScalarInlineFunction(EngineContext* ctx, int32_t depth, int64_t count,
                              ScalarCallCache::Entry* e) {
  const ValueDescriptor d = ReadDescriptor(ctx, depth);
  if (!IsBlockValue(d) || d.aux != kBlockInlineFunction) return false;
  const int32_t* caller = CurrentFrame(ctx);
  if (ctx->line_watched != 0 || caller == nullptr || caller[kFrameDebug] != 0 ||
      FrameCallDepth(caller) >= ctx->max_call_depth)
    return false;
  const uint8_t* data = ValueBytes(ctx, depth);
  const uint8_t* captured = nullptr;
  const int16_t* block = reinterpret_cast<const int16_t*>(InlineBlockOf(data, d.size, &captured));
  if (captured != nullptr ||
      !ReadScalarFunctionBody(ctx, block, reinterpret_cast<const int16_t*>(data + 8 * d.size), e) ||
      e->nargin != 1 || RefusesLibraryOperators(*e, caller))
    return false;
  return int64_t{ctx->descriptor_top} + kFrameHeaderWords + e->variables +
                 kDescriptorWords * (e->depth + 8) < ctx->descriptor_capacity &&
         int64_t{ctx->data_top} + 2 * count + e->depth + 16 < ctx->data_capacity;
}

// The statement e on x, after the poll of the stop request that the call
// makes before its frame is pushed: false when a stop is due.
inline bool ScalarCall(EngineContext* ctx, const ScalarCallCache::Entry& e, uint64_t x,
                       double* result) {
  if (PollInterrupt(ctx)) return false;
  *result = EvaluateScalarBody(e, &x);
  return true;
}

// arrayfun(f, x) with one output, f such a function and x a real double
// matrix: the result, a real double matrix of x's size, replaces f and x.
// kErrNotSupported, nothing changed, leaves the call to the general path,
// as do the fast paths off.
int ScalarArrayfun(EngineContext* ctx) {
  ScalarCallCache::Entry e;
  int32_t rows = 0, cols = 0;
  double* re = nullptr;
  double* im = nullptr;
  if (ctx->fast_paths_off != 0) return kErrNotSupported;
  if (!IsPlainMatrix(ctx, 0) || GetMatrix(ctx, 0, &rows, &cols, &re, &im) != kOk ||
      im != nullptr || !ReadScalarInlineFunction(ctx, 1, int64_t{rows} * cols, &e))
    return kErrNotSupported;
  double* out = nullptr;
  if (PushMatrix(ctx, rows, cols, &out, nullptr) != kOk) return kErrNotSupported;
  if (GetMatrix(ctx, 1, &rows, &cols, &re, &im) != kOk) return kErrNotSupported;
  CountFastPath(ctx, kPathScalarArrayfun);
  const int64_t n = int64_t{rows} * cols;
  for (int64_t i = 0; i < n; ++i) {
    uint64_t x;
    std::memcpy(&x, re + i, sizeof x);
    if (!ScalarCall(ctx, e, x, out + i)) {
      PopValue(ctx);
      return kErrHalted;
    }
  }
  DropValues(ctx, 1, 2);
  return kOk;
}

// The first element of the list or cell array at depth, with its count,
// when every element is a real double scalar; null otherwise.
const uint64_t* ScalarElements(EngineContext* ctx, int32_t depth, int32_t count) {
  uint32_t cursor = 0;
  if (FirstElementCursor(ctx, depth, &cursor) != kOk) return nullptr;
  const ValueDescriptor d = ReadDescriptor(ctx, depth);
  const uint64_t* first = ValueData(ctx, depth) + cursor;
  if (int64_t{cursor} + int64_t{count} * (kElementHeaderWords + 1) != d.size) return nullptr;
  CountWorkSteps(ctx, count);  // each element read is a step
  for (const uint64_t* p = first; p < first + int64_t{count} * (kElementHeaderWords + 1);
       p += kElementHeaderWords + 1) {
    const ElementHeader h = ReadHeader(p);
    if (!IsRealScalarValue(h)) return nullptr;
  }
  return first;
}

}  // namespace

// ---- arrayfun -----------------------------------------------------------------
// Resume state, deepest first: fun, A1..An, the r outputs (first on top, once
// the first call has returned), n and the index (int32 scalars), the call's
// arguments.

namespace {

// Pushes the counters and element i of each array and sets up the call.
int ArrayfunNextCall(EngineContext* ctx, int32_t n, int32_t outputs, int32_t i, int r) {
  if (int rc = PushReal(ctx, n)) return rc;
  if (int rc = PushReal(ctx, i)) return rc;
  // A1 lies below An, the outputs and the two counters; each push brings the
  // next array to the same depth.
  const int32_t a1 = 2 + outputs + n - 1;
  for (int32_t k = 0; k < n; ++k) {
    if (int rc = PushElementScalar(ctx, a1, i)) return rc;
  }
  return CallFunctionValue(ctx, a1 + n + 1, n, r, true);
}

}  // namespace

int BuiltinArrayfun(EngineContext* ctx, int nargin, int nargout, uintptr_t) {
  int32_t ndims = 0, dims[kMaxReadDims];
  int64_t count = 0;
  if (nargin >= 0) {
    if (nargin < 2) return kErrBadArg;
    const int32_t n = nargin - 1;
    if (int rc = ReadDims(ctx, 0, &ndims, dims, &count)) return rc;
    for (int32_t k = 1; k < n; ++k) {
      int32_t nd = 0, d[kMaxReadDims];
      int64_t c = 0;
      if (int rc = ReadDims(ctx, k, &nd, d, &c)) return rc;
      if (nd != ndims || !std::equal(d, d + nd, dims)) return kErrIncompSize;
    }
    if (count == 0) {
      DropValues(ctx, 0, nargin);
      if (nargout < 0) return PushVoid(ctx);
      for (int k = 0; k < nargout; ++k) {
        if (int rc = PushEmpty(ctx)) return rc;
      }
      return kOk;
    }
    if (n == 1 && nargout == 1)
      if (const int rc = ScalarArrayfun(ctx); rc != kErrNotSupported) return rc;
    return ArrayfunNextCall(ctx, n, 0, 0, std::max(nargout, -1));
  }
  const int r0 = ~nargin;
  // A statement keeps no outputs: each call is asked for its value when it
  // has one, so that a result of several elements is refused there too, and
  // the value is dropped.
  if (nargout < 0) {
    for (int k = 0; k < r0; ++k) {
      ElementView v;
      if (!IsVoidAt(ctx, 0))
        if (int rc = ReadOneElement(ctx, 0, &v)) return rc;
      PopValue(ctx);
    }
  }
  const int r = nargout < 0 ? 0 : r0;
  int32_t index = static_cast<int32_t>(ReadReal(ctx, r));
  const int32_t n = static_cast<int32_t>(ReadReal(ctx, r + 1));
  if (index == 0) {
    if (int rc = ReadDims(ctx, r + 2, &ndims, dims, &count)) return rc;
    for (int k = 0; k < r; ++k) {
      if (int rc = ReplaceByOutputArray(ctx, k, ndims, dims)) return rc;
    }
    DropValues(ctx, r, 2);
  } else {
    for (int k = 0; k < r; ++k) {
      if (int rc = StoreElement(ctx, k, r + 2 + k, index)) return rc;
    }
    DropValues(ctx, 0, r + 2);
    if (int rc = ReadDims(ctx, r, &ndims, dims, &count)) return rc;
  }
  ++index;
  if (index < count) return ArrayfunNextCall(ctx, n, r, index, nargout < 0 ? -1 : r);
  DropValues(ctx, r, n + 1);
  if (nargout < 0) return PushVoid(ctx);
  return DropZeroImaginaryOfTop(ctx, r);
}

// ---- map and cellfun ------------------------------------------------------------

namespace {

// Element count of the list or cell array at depth; 46 for other values.
int ContainerCount(EngineContext* ctx, int32_t depth, int32_t* count) {
  if (!IsList(ctx, depth)) return kErrWrongType46;
  int32_t ndims = 0;
  int32_t dims[kMaxContainerDims + 1];
  return GetContainerDims(ctx, depth, 'c', &ndims, dims, count, nullptr, nullptr);
}

// map resume state, deepest first: fun, C1..Cn, its progress (MapProgress),
// the results so far, the call's arguments. The results are one list that
// holds each call's outputs in turn (nargout of them, at least one), or an
// empty matrix where none are kept: for nargout 0, and in a statement once
// a call gave no value.

// map's progress, an int64 row: n, the element count, the calls done, then
// for each container the cursor of its next element and whether the cursor
// moves (a container of one element gives it to every call).
class MapProgress {
 public:
  static constexpr int32_t kFixed = 3;
  // Pushes the progress of the n containers below it, at their first
  // elements, no call done.
  [[nodiscard]] static int Push(EngineContext* ctx, int32_t n, int32_t count) {
    const int32_t dims[2] = {1, kFixed + 2 * n};
    uint8_t* data = nullptr;
    if (int rc = PushIntArray(ctx, 2, dims, 8, false, &data)) return rc;
    MapProgress p(data);
    p.Set(0, n);
    p.Set(1, count);
    p.Set(2, 0);
    // Container k (from 0) lies at depth n - k, under the progress and the
    // later containers.
    for (int32_t k = 0; k < n; ++k) {
      uint32_t cursor = 0;
      int32_t c = 0;
      if (int rc = FirstElementCursor(ctx, n - k, &cursor)) return rc;
      if (int rc = ContainerCount(ctx, n - k, &c)) return rc;
      p.Set(kFixed + 2 * k, cursor);
      p.Set(kFixed + 2 * k + 1, c != 1);
    }
    return kOk;
  }
  // The progress at depth.
  static MapProgress At(EngineContext* ctx, int32_t depth) {
    ArrayBlockView b;
    return MapProgress(ReadArrayBlock(ctx, depth, &b) ? b.elements : nullptr);
  }
  int32_t n() const { return static_cast<int32_t>(Get(0)); }
  int32_t count() const { return static_cast<int32_t>(Get(1)); }
  int32_t done() const { return static_cast<int32_t>(Get(2)); }
  uint32_t cursor(int32_t k) const { return static_cast<uint32_t>(Get(kFixed + 2 * k)); }
  // One call more done; the moving cursors step on in the containers, the
  // one of container k at depth first_depth - k.
  [[nodiscard]] int Advance(EngineContext* ctx, int32_t first_depth) {
    Set(2, done() + 1);
    if (done() >= count()) return kOk;
    for (int32_t k = 0; k < n(); ++k) {
      if (Get(kFixed + 2 * k + 1) == 0) continue;
      uint32_t c = cursor(k);
      if (int rc = NextElementCursor(ctx, first_depth - k, &c)) return rc;
      Set(kFixed + 2 * k, c);
    }
    return kOk;
  }

 private:
  explicit MapProgress(uint8_t* words) : words_(words) {}
  int64_t Get(int32_t i) const {
    int64_t x = 0;
    if (words_ != nullptr) std::memcpy(&x, words_ + 8 * static_cast<size_t>(i), 8);
    return x;
  }
  void Set(int32_t i, int64_t x) {
    if (words_ != nullptr) std::memcpy(words_ + 8 * static_cast<size_t>(i), &x, 8);
  }
  uint8_t* words_;
};

// With the results and the progress on top: pushes the next element of
// every container and sets up the call.
int MapNextCall(EngineContext* ctx, int nargout) {
  const int32_t n = MapProgress::At(ctx, 1).n();
  // C1 lies below C2..Cn, the progress and the results; each push brings
  // the next container to the same depth, and the progress one deeper.
  for (int32_t k = 0; k < n; ++k) {
    const uint32_t cursor = MapProgress::At(ctx, 1 + k).cursor(k);
    if (int rc = PushElementAtCursor(ctx, n + 1, cursor)) return rc;
  }
  return CallFunctionValue(ctx, 2 * n + 2, n, nargout, true);
}

int MapStart(EngineContext* ctx, int nargin, int nargout) {
  const int32_t n = nargin - 1;
  int32_t count = 1;
  for (int32_t k = 0; k < n; ++k) {
    int32_t c = 0;
    if (int rc = ContainerCount(ctx, k, &c)) return rc;
    if (c == 1) continue;
    if (count != 1 && c != count) return kErrIncompSize;
    count = c;
  }
  if (count == 0) {
    DropValues(ctx, 0, nargin);
    const int32_t lists = nargout >= 1 ? nargout : nargout < 0 ? 1 : 0;
    for (int32_t k = 0; k < lists; ++k) {
      if (int rc = PushEmptyList(ctx)) return rc;
    }
    return kOk;
  }
  if (int rc = MapProgress::Push(ctx, n, count)) return rc;
  if (int rc = nargout == 0 ? PushEmpty(ctx) : PushEmptyList(ctx)) return rc;
  return MapNextCall(ctx, nargout);
}

// Replaces the list on top, which holds `a` outputs of each of `count` calls
// in turn, by one list per output, the first output's on top.
int SplitOutputs(EngineContext* ctx, int32_t a, int32_t count) {
  for (int32_t j = a - 1; j >= 0; --j) {
    // The lists of the later outputs lie above the results.
    const int32_t results = a - 1 - j;
    uint32_t cursor = 0;
    if (int rc = FirstElementCursor(ctx, results, &cursor)) return rc;
    if (int rc = PushEmptyList(ctx)) return rc;
    for (int64_t e = 0; e < int64_t{a} * count; ++e) {
      if (e % a == j) {
        if (int rc = PushElementAtCursor(ctx, results + 1, cursor)) return rc;
        if (int rc = AppendListElement(ctx, 0)) return rc;
      }
      if (int rc = NextElementCursor(ctx, results + 1, &cursor)) return rc;
    }
  }
  DropValues(ctx, a, 1);
  return kOk;
}

// Leaves map's outputs once every call is done. Lists take the dims of a
// cell-array input of the same count.
int MapFinish(EngineContext* ctx, int nargout) {
  const MapProgress p = MapProgress::At(ctx, 1);
  const int32_t n = p.n();
  const int32_t count = p.count();
  if (!IsList(ctx, 0)) {
    DropValues(ctx, 0, n + 3);
    return nargout < 0 ? PushVoid(ctx) : kOk;
  }
  const int32_t a = nargout >= 1 ? nargout : 1;
  if (a > 1) {
    if (int rc = SplitOutputs(ctx, a, count)) return rc;
  }
  for (int32_t k = 0; k < n; ++k) {
    // Container k lies below the later ones, the progress and the outputs.
    const int32_t depth = a + n - k;
    if (ReadDescriptor(ctx, depth).aux != kContainerCell) continue;
    int32_t ndims = 0, c = 0;
    int32_t dims[kMaxContainerDims + 1];
    if (GetContainerDims(ctx, depth, 'c', &ndims, dims, &c, nullptr, nullptr) != kOk ||
        c != count || ndims < 2)
      continue;
    for (int32_t j = 0; j < a; ++j) {
      RotateValues(ctx, a, 1);
      if (int rc = ReshapeList(ctx, ndims, dims)) return rc;
    }
    break;
  }
  DropValues(ctx, a, n + 2);
  return kOk;
}

int MapResume(EngineContext* ctx, int r, int nargout) {
  // The r results lie on the results so far, and those on the progress.
  const bool nothing = r == 0 || IsVoidAt(ctx, 0);
  if (nargout >= 1) {
    if (nothing || r < nargout) return kErrTooManyArgout;
    DropValues(ctx, nargout, r - nargout);
    // The first output is appended first.
    ReverseValues(ctx, nargout);
    if (int rc = PackList(ctx, nargout, true, nullptr, 0)) return rc;
  } else if (nargout < 0 && !nothing && IsList(ctx, r)) {
    DropValues(ctx, 1, r - 1);
    if (int rc = AppendListElement(ctx, 0)) return rc;
  } else {
    // Results are discarded; in a statement, a call that gave no value ends
    // the collecting.
    DropValues(ctx, 0, r);
    if (nargout < 0 && IsList(ctx, 0)) {
      PopValue(ctx);
      if (int rc = PushEmpty(ctx)) return rc;
    }
  }
  MapProgress p = MapProgress::At(ctx, 1);
  if (int rc = p.Advance(ctx, p.n() + 1)) return rc;
  if (p.done() < p.count()) return MapNextCall(ctx, nargout);
  return MapFinish(ctx, nargout);
}

// cellfun resume state, deepest first: fun, C, X2..Xn, the output (at first
// an empty matrix; the void marker once a statement call's function gave no
// value), the place (calls done and the cursor of C's next element), the
// element count, n, the arguments.

// Pushes the place: `done` calls done, C's next element at `cursor`.
int PushCellfunPlace(EngineContext* ctx, int32_t done, uint32_t cursor) {
  const int32_t dims[2] = {1, 2};
  uint8_t* data = nullptr;
  if (int rc = PushIntArray(ctx, 2, dims, 8, false, &data)) return rc;
  const int64_t words[2] = {done, cursor};
  std::memcpy(data, words, sizeof words);
  return kOk;
}

void ReadCellfunPlace(EngineContext* ctx, int32_t depth, int32_t* done, uint32_t* cursor) {
  int64_t words[2] = {0, 0};
  ArrayBlockView b;
  if (ReadArrayBlock(ctx, depth, &b)) std::memcpy(words, b.elements, sizeof words);
  *done = static_cast<int32_t>(words[0]);
  *cursor = static_cast<uint32_t>(words[1]);
}

// With the place on top: pushes the element of C at its cursor and sets up
// the call.
int CellfunNextCall(EngineContext* ctx, int32_t n, int32_t count, uint32_t cursor, int nargout) {
  if (int rc = PushReal(ctx, count)) return rc;
  if (int rc = PushReal(ctx, n)) return rc;
  // C lies below X2..Xn, the output and three counters.
  const int32_t c = 4 + n - 1;
  if (int rc = PushElementAtCursor(ctx, c, cursor)) return rc;
  if (n > 1) {
    if (int rc = CopyValues(ctx, 5, n - 1)) return rc;
  }
  // A statement call asks each call for its value when it has one, so that
  // a function with no result runs for its side effect.
  return CallFunctionValue(ctx, c + n + 1, n, nargout >= 1 ? nargout : -1, true);
}

// Stores the result on top as element done of the output below the three
// counters (creating the output at the first call); the result is removed.
int CellfunStoreResult(EngineContext* ctx, int32_t n, int32_t done) {
  if (done == 0) {
    // The output takes C's dims (at least two) and the result's class.
    int32_t ndims = 0, c = 0;
    int32_t dims[kMaxContainerDims + 1];
    if (int rc = GetContainerDims(ctx, 5 + n - 1, 'c', &ndims, dims, &c, nullptr, nullptr))
      return rc;
    if (int rc = ReplaceByOutputArray(ctx, 0, std::max(ndims, 2), dims)) return rc;
    DropValues(ctx, 4, 1);
    RotateValues(ctx, 4, 3);
    return kOk;
  }
  if (int rc = StoreElement(ctx, 0, 4, done)) return rc;
  PopValue(ctx);
  return kOk;
}

// Leaves cellfun's result: nothing for nargout 0, else the output (or the
// void marker of a statement whose calls gave no value).
int CellfunFinish(EngineContext* ctx, int32_t inputs, int nargout) {
  if (int rc = DropZeroImaginary(ctx)) return rc;
  DropValues(ctx, nargout == 0 ? 0 : 1, inputs + (nargout == 0 ? 1 : 0));
  return kOk;
}

int CellfunResume(EngineContext* ctx, int r, int nargout) {
  const bool nothing = r == 0 || IsVoidAt(ctx, 0);
  // In a statement, a call that gives no value turns the output into the
  // void marker: later values are discarded and the statement ends void.
  const bool discard = nargout <= 0 && (nothing || IsVoidAt(ctx, r + 3));
  if (nothing && !discard) return kErrBadSize;
  DropValues(ctx, discard ? 0 : 1, discard ? r : r - 1);
  const int32_t top = discard ? 0 : 1;
  const int32_t n = static_cast<int32_t>(ReadReal(ctx, top));
  const int32_t count = static_cast<int32_t>(ReadReal(ctx, top + 1));
  int32_t done = 0;
  uint32_t cursor = 0;
  ReadCellfunPlace(ctx, top + 2, &done, &cursor);
  if (discard) {
    if (!IsVoidAt(ctx, 3)) {
      DropValues(ctx, 3, 1);
      if (int rc = PushVoid(ctx)) return rc;
      RotateValues(ctx, 4, 3);
    }
  } else if (int rc = CellfunStoreResult(ctx, n, done)) {
    return rc;
  }
  DropValues(ctx, 0, 3);
  if (done + 1 < count) {
    // C lies below X2..Xn and the output.
    if (int rc = NextElementCursor(ctx, n, &cursor)) return rc;
    if (int rc = PushCellfunPlace(ctx, done + 1, cursor)) return rc;
    return CellfunNextCall(ctx, n, count, cursor, nargout);
  }
  return CellfunFinish(ctx, n + 1, nargout);
}

// cellfun(f, c) and map(f, c) with one output, f a function that
// ReadScalarInlineFunction takes and c a list or cell array of real double
// scalars: the results, a real double array of c's dims (cellfun) or a list
// of real double scalars shaped as the cell array c (map), replace f and c.
// kErrNotSupported, nothing changed, leaves the call to the general path,
// as do the fast paths off.
int ScalarCellCalls(EngineContext* ctx, bool cellfun) {
  int32_t ndims = 0, count = 0;
  int32_t dims[kMaxContainerDims + 1];
  ScalarCallCache::Entry e;
  const uint64_t* first = nullptr;
  if (ctx->fast_paths_off != 0 || !IsList(ctx, 0) ||
      GetContainerDims(ctx, 0, 'c', &ndims, dims, &count, nullptr, nullptr) != kOk ||
      count < 1 || ndims < 2 || !ReadScalarInlineFunction(ctx, 1, 2 * int64_t{count}, &e) ||
      (first = ScalarElements(ctx, 0, count)) == nullptr)
    return kErrNotSupported;
  // The elements' place in c's data, which the pushes above c leave as it is.
  const int64_t at = first - ValueData(ctx, 0);
  double* out = nullptr;
  if ((cellfun ? PushNDArray(ctx, ndims, dims, &out, nullptr) : PushEmptyList(ctx)) != kOk)
    return kErrNotSupported;
  CountFastPath(ctx, kPathScalarCellfun);
  int32_t rc = kOk;
  for (int32_t i = 0; i < count && rc == kOk; ++i) {
    const uint64_t* x = ValueData(ctx, 1) + at + int64_t{i} * (kElementHeaderWords + 1);
    double r = 0;
    if (!ScalarCall(ctx, e, x[kElementHeaderWords], &r)) {
      rc = kErrHalted;
    } else if (cellfun) {
      out[i] = r;
    } else if ((rc = PushReal(ctx, r)) == kOk) {
      rc = PackList(ctx, 1, true, nullptr, 0);
    }
  }
  if (rc == kOk && !cellfun && ReadDescriptor(ctx, 1).aux == kContainerCell)
    rc = ReshapeList(ctx, ndims, dims);
  if (rc != kOk) {
    PopValue(ctx);
    return rc == kErrHalted ? rc : kErrNotSupported;
  }
  DropValues(ctx, 1, 2);
  return kOk;
}

int CellfunStart(EngineContext* ctx, int nargin, int nargout) {
  const int32_t n = nargin - 1;
  int32_t count = 0;
  if (int rc = ContainerCount(ctx, n - 1, &count)) return rc;
  if (int rc = PushEmpty(ctx)) return rc;
  if (count == 0) return CellfunFinish(ctx, nargin, nargout);
  uint32_t cursor = 0;
  // C lies below X2..Xn and the output.
  if (int rc = FirstElementCursor(ctx, n, &cursor)) return rc;
  if (int rc = PushCellfunPlace(ctx, 0, cursor)) return rc;
  return CellfunNextCall(ctx, n, count, cursor, nargout);
}

}  // namespace

int BuiltinMap(EngineContext* ctx, int nargin, int nargout, uintptr_t selector) {
  const bool cellfun = selector == 'c';
  if (nargin >= 0 && nargin < 2) return kErrBadArg;
  if (nargin == 2 && nargout == 1)
    if (const int rc = ScalarCellCalls(ctx, cellfun); rc != kErrNotSupported) return rc;
  if (cellfun) return nargin >= 0 ? CellfunStart(ctx, nargin, nargout)
                                  : CellfunResume(ctx, ~nargin, nargout);
  return nargin >= 0 ? MapStart(ctx, nargin, nargout) : MapResume(ctx, ~nargin, nargout);
}

// ---- fevalx -----------------------------------------------------------------------

namespace {

// Replaces the array at depth by its expansion to the common dims: its
// elements repeated along each dimension where its extent is 1. Double,
// integer, char and logical arrays only (45 otherwise).
int ExpandArgument(EngineContext* ctx, int32_t depth, int32_t ndims, const int32_t* common) {
  ElementView v;
  if (ReadElements(ctx, depth, &v) != kOk || v.is_single) return kErrWrongType;
  int32_t own_ndims = 0, own[kMaxReadDims];
  int64_t own_count = 0;
  if (int rc = ReadDims(ctx, depth, &own_ndims, own, &own_count)) return rc;
  for (int32_t d = own_ndims; d < ndims; ++d) own[d] = 1;
  if (int rc = PushArrayLike(ctx, v, v.im != nullptr, ndims, common)) return rc;
  ElementView src, dst;
  if (int rc = ReadElements(ctx, depth + 1, &src)) return rc;
  if (int rc = ReadElements(ctx, 0, &dst)) return rc;
  // Elements are stored with each page row by row: the column subscript
  // varies fastest, then the row, then the third and further subscripts.
  int32_t order[kMaxArrayDims];
  int32_t k = 0;
  order[k++] = 1;
  order[k++] = 0;
  for (int32_t d = 2; d < ndims; ++d) order[k++] = d;
  int64_t stride[kMaxArrayDims];
  int64_t s = 1;
  for (int32_t j = 0; j < ndims; ++j) {
    stride[order[j]] = own[order[j]] == 1 ? 0 : s;
    s *= own[order[j]];
  }
  int32_t sub[kMaxArrayDims] = {};
  const size_t bytes = static_cast<size_t>(v.element_bytes);
  int64_t from = 0;
  for (int64_t i = 0; i < dst.count; ++i) {
    std::memcpy(dst.re + bytes * static_cast<size_t>(i), src.re + bytes * static_cast<size_t>(from),
                bytes);
    if (dst.im != nullptr)
      std::memcpy(dst.im + bytes * static_cast<size_t>(i),
                  src.im + bytes * static_cast<size_t>(from), bytes);
    for (int32_t j = 0; j < ndims; ++j) {
      const int32_t d = order[j];
      from += stride[d];
      if (++sub[d] < common[d]) break;
      from -= stride[d] * sub[d];
      sub[d] = 0;
    }
  }
  RotateValues(ctx, depth + 1, depth);
  DropValues(ctx, depth + 1, 1);
  return kOk;
}

}  // namespace

int BuiltinFevalx(EngineContext* ctx, int nargin, int nargout, uintptr_t) {
  if (nargin < 0) {
    // Resumed: the function value below the results goes.
    const int r = ~nargin;
    DropValues(ctx, r, 1);
    if (r == 0 && nargout < 0) return PushVoid(ctx);
    return kOk;
  }
  if (nargin < 1) return kErrBadArg;
  const int32_t n = nargin - 1;
  const ValueDescriptor f = ReadDescriptor(ctx, n);
  if (!IsBlockValue(f) ||
      (f.aux != kBlockInlineFunction && f.aux != kBlockFunctionRef && f.aux != kBlockCharArray))
    return kErrWrongType46;
  int32_t common[kMaxArrayDims];
  int32_t ndims = 2;
  for (int32_t d = 0; d < kMaxArrayDims; ++d) common[d] = 1;
  for (int32_t k = 0; k < n; ++k) {
    int32_t nd = 0, dims[kMaxReadDims];
    int64_t count = 0;
    if (int rc = ReadDims(ctx, k, &nd, dims, &count)) return rc;
    if (nd > kMaxArrayDims) return kErrOutOfRangeArg;
    ndims = std::max(ndims, nd);
    for (int32_t d = 0; d < nd; ++d) {
      if (dims[d] == 1) continue;
      if (common[d] != 1 && common[d] != dims[d]) return kErrIncompSize;
      common[d] = dims[d];
    }
  }
  for (int32_t k = 0; k < n; ++k) {
    int32_t nd = 0, dims[kMaxReadDims];
    int64_t count = 0;
    if (int rc = ReadDims(ctx, k, &nd, dims, &count)) return rc;
    bool same = true;
    for (int32_t d = 0; d < ndims; ++d) same = same && (d < nd ? dims[d] : 1) == common[d];
    if (same) continue;
    if (int rc = ExpandArgument(ctx, k, ndims, common)) return rc;
  }
  return CallFunctionValue(ctx, n, n, nargout, true);
}


int BuiltinApply(EngineContext* ctx, int nargin, int nargout, uintptr_t) {
  if (nargin < 0) {
    // Resumed: the results (first on top) become one list replacing the
    // function value.
    int r = ~nargin;
    // A call made as a statement leaves the void marker when it has no value.
    if (r == 1 && IsVoidAt(ctx, 0)) {
      PopValue(ctx);
      r = 0;
    }
    ReverseValues(ctx, r);
    if (int rc = PackList(ctx, r, false, nullptr, 0)) return rc;
    DropValues(ctx, 1, 1);
    return kOk;
  }
  if (nargin < 2 || nargin > 4) return kErrBadArg;
  if (!IsList(ctx, nargin - 2)) return kErrWrongType46;
  const bool named = nargin >= 3 && IsContainerValue(ReadDescriptor(ctx, 0)) &&
                     ReadDescriptor(ctx, 0).aux == kContainerStruct;
  if (nargin == 4) return kErrWrongType46;
  int wanted = -1;
  if (nargin == 3 && !named) {
    double v = 0;
    if (GetRealScalar(ctx, 0, &v) != kOk || v != std::floor(v) || v < 0 || v > kMaxApplyCount)
      return kErrOutOfRangeArg;
    wanted = static_cast<int>(v);
  }
  if (wanted < 0) {
    int in = 0, out = 0;
    int rc = GetFunctionValueArgCounts(ctx, nargin - 1, 0, GetCurrentLibrary(ctx), &in, &out);
    if (rc != kOk) return rc;
    wanted = out;
    if (wanted == 0 && nargout >= 1) wanted = 1;
    if (wanted < 0) wanted = 1;
    if (wanted > kMaxApplyResults) wanted = kMaxApplyResults;
  }
  // Named fields of the struct become marker and value pairs.
  int32_t pairs = 0;
  if (named) {
    int32_t ndims = 0, fields = 0;
    int32_t dims[kMaxContainerDims + 1];
    if (int rc = GetContainerDims(ctx, 0, 's', &ndims, dims, nullptr, &fields, nullptr)) return rc;
    for (int32_t i = 1; i <= fields; ++i) {
      int32_t id = 0;
      if (int rc = GetFieldNameId(ctx, 2 * pairs, i, &id)) return rc;
      if (id == 0) continue;
      if (int rc = PushNamedArgMarker(ctx, id)) return rc;
      if (int rc = PushStructField(ctx, 2 * pairs + 1, id)) return rc;
      ++pairs;
    }
    DropValues(ctx, 2 * pairs, 1);
  } else if (nargin == 3) {
    PopValue(ctx);
  }
  // The list's elements come before the named arguments.
  RotateValues(ctx, 2 * pairs + 1, 1);
  int32_t count = 0;
  if (int rc = UnpackList(ctx, &count)) return rc;
  RotateValues(ctx, count + 2 * pairs, 2 * pairs);
  count += 2 * pairs;
  // The body of an anonymous function of one call passes its nargout on,
  // which reads 0 when the function is called as a statement: the call is
  // then made as a statement too, giving its value when it has one.
  if (wanted == 0 && nargin == 3 && !named) {
    const int32_t* frame = CurrentFrame(ctx);
    if (frame != nullptr && frame[kFrameFunction] == -2 && frame[kFrameNargout] < 0) wanted = -1;
  }
  for (int r = wanted;; --r) {
    const int rc = CallFunctionValue(ctx, count, count, r, true);
    if (rc == kOk) return kOk;
    if ((rc != kErrIncorrectNargin && rc != kErrIncorrectNargout) || r <= 0) return rc;
  }
}

}  // namespace kvx
