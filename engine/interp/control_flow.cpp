/*
 * Runs the slower half of control flow on the context's value stack: general switch case tests,
 * loop steps and packed ranges. A case test reduces the switch value to a small record, then
 * compares it with the case value by kind. A loop step pushes the next column, element or number
 * above the loop value and keeps its progress inside that value: in the descriptor's flags word
 * for containers and matrices, in the data words for ranges. PackRange therefore has to build a
 * range before StepRangeForLoop advances it or ReplaceRangeByLast reduces it to its final value.
 * kErrIndexOutOfRange is how a step reports that the loop is over.
 */
#include "engine/interp/control_flow.h"

#include <cmath>
#include <cstring>

#include "engine/core/containers.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "engine/corelib/ranges.h"

namespace kvx {

namespace {

// Element i of an array block's elements as a double (real part).
double ElementAsDouble(const uint8_t* elements, uint32_t cls, int64_t i) {
  // A complex block holds all its real parts before its imaginary parts, and the class size is
  // that of one part, so index i lands on a real part.
  const size_t b = static_cast<size_t>(ClassElementBytes(cls));
  const uint8_t* p = elements + b * static_cast<size_t>(i);
  switch (cls) {
    case kClassInt8: { int8_t v; std::memcpy(&v, p, 1); return v; }
    case kClassInt16: { int16_t v; std::memcpy(&v, p, 2); return v; }
    case kClassInt32: { int32_t v; std::memcpy(&v, p, 4); return v; }
    // Integers beyond 2^53 may be rounded by this conversion; code that needs exact 64-bit values
    // reads them through ReadInt.
    case kClassInt64: { int64_t v; std::memcpy(&v, p, 8); return static_cast<double>(v); }
    case kClassUint8: { uint8_t v; std::memcpy(&v, p, 1); return v; }
    case kClassUint16: { uint16_t v; std::memcpy(&v, p, 2); return v; }
    case kClassUint32: { uint32_t v; std::memcpy(&v, p, 4); return v; }
    case kClassUint64: {
      uint32_t w[2];
      std::memcpy(w, p, 8);
      // The second word is the high half: words {5, 1} give 4294967296 + 5 = 4294967301. Both
      // halves are exact as doubles, so the addition is the one step that can round.
      return w[1] * 4294967296.0 + w[0];
    }
    case kClassSingle: case kClassSingleComplex: { float v; std::memcpy(&v, p, 4); return v; }
    // Classes not named above are read as eight-byte doubles, so a narrower new class needs a case
    // of its own.
    default: { double v; std::memcpy(&v, p, 8); return v; }
  }
}

// The switch value of a case test.
struct SwitchValue {
  // Set for a numeric or logical value without elements, which then matches no case. An empty char
  // array does not set it: that stays a text of count 0 and equals an empty case text.
  bool empty = false;
  bool is_text = false;
  // Meaningful only while both flags are false.
  double number = 0;
  // Points into the value on the stack, not at a copy, so it holds only while that value stays in
  // place.
  const char16_t* chars = nullptr;
  int64_t count = 0;
};

// Sorts the value at the given depth into empty, text or one number, and fails for everything
// else. The fields it does not set keep their defaults, so out must be freshly constructed.
int ReadSwitchValue(EngineContext* ctx, int32_t depth, SwitchValue* out) {
  const ValueDescriptor d = ReadDescriptor(ctx, depth);
  if (IsPlainValue(d)) {
    if (d.size == 0) {
      out->empty = true;
      return 0;
    }
    if (d.size != 1 || IsComplexValue(d)) return kErrWrongType;
    std::memcpy(&out->number, ValueData(ctx, depth), sizeof out->number);
    return 0;
  }
  ArrayBlockView v;
  if (!IsBlockValue(d) || !ReadArrayBlock(ctx, depth, &v)) return kErrWrongType;
  // Text is recognised before the shape tests below, so char arrays of any shape, empty ones
  // included, are accepted.
  if (v.kind == kBlockCharArray) {
    out->is_text = true;
    out->chars = reinterpret_cast<const char16_t*>(v.elements);
    out->count = v.count;
    return 0;
  }
  if (v.ndims != 2) return kErrBadSize;
  // Emptiness is tested before the 1 x 1 rule; otherwise a 0 x 3 array would be refused with
  // kErrBadSize instead of matching nothing.
  if (ArrayDim(v, 0) == 0 || ArrayDim(v, 1) == 0) {
    out->empty = true;
    return 0;
  }
  if (ArrayDim(v, 0) != 1 || ArrayDim(v, 1) != 1) return kErrBadSize;
  out->number = ElementAsDouble(v.elements, v.cls, 0);
  return 0;
}

// Compares length and stored characters, not shape: a 2 x 3 and a 1 x 6 char array with the same
// six units in storage order are equal. Testing the counts first keeps memcmp inside the shorter
// text.
bool SameText(const SwitchValue& s, const char16_t* chars, int64_t count) {
  return s.count == count &&
         std::memcmp(s.chars, chars, 2 * static_cast<size_t>(count)) == 0;
}

// Walks a list's elements against the switch value.
int MatchCaseList(const SwitchValue& s, const uint64_t* data, uint32_t words, bool* match) {
  // The walk stops at the first hit, so an element of a wrong type is reported only if no earlier
  // element matched. *match is written on a hit alone; CaseOutcome has cleared it before.
  const uint64_t* p = data;
  const uint64_t* end = data + words;
  while (p < end) {
    ElementHeader h;
    std::memcpy(&h, p, sizeof h);
    const uint64_t* value = p + kElementHeaderWords;
    // Moving on to the next element here lets the branches below use a plain continue; value still
    // addresses the current one.
    p = value + h.size;
    if (s.is_text) {
      if (!IsBlockValue(h) || h.aux != kBlockCharArray) return kErrWrongType;
      // The second header word is the number of dimensions, whose 32-bit sizes start at byte 8.
      // Their product is the character count: dimensions 1 and 5 give 5.
      uint32_t head[2];
      std::memcpy(head, value, sizeof head);
      const uint8_t* bytes = reinterpret_cast<const uint8_t*>(value);
      int64_t count = 1;
      for (uint32_t i = 0; i < head[1]; ++i) {
        uint32_t dim;
        std::memcpy(&dim, bytes + 8 + 4 * i, 4);
        count *= dim;
      }
      const char16_t* chars = reinterpret_cast<const char16_t*>(bytes + ArrayHeaderBytes(head[1]));
      if (SameText(s, chars, count)) {
        *match = true;
        return 0;
      }
      continue;
    }
    if (IsPlainValue(h)) {
      // One word means one real double. An empty, a matrix or a complex element inside the list is
      // an error, not a mismatch.
      if (h.size != 1) return kErrBadSize;
      double x;
      std::memcpy(&x, value, sizeof x);
      if (x == s.number) {
        *match = true;
        return 0;
      }
      continue;
    }
    if (IsBlockValue(h) && (h.aux == kBlockNumericArray || h.aux == kBlockLogicalArray))
      return kErrNotSupported;
    return kErrWrongType;
  }
  return 0;
}

// Expects the switch value at depth 1 and the case value on top, and pops neither. *match is left
// unwritten when the switch value itself is refused.
int CaseOutcome(EngineContext* ctx, bool* match) {
  SwitchValue s;
  int e = ReadSwitchValue(ctx, 1, &s);
  if (e != 0) return e;
  const ValueDescriptor c = ReadDescriptor(ctx, 0);
  *match = false;
  if (IsContainerValue(c)) {
    if (c.aux != kContainerList) return kErrWrongType;
    // An empty switch value ends the test before the walk, so the list's elements are not checked
    // for type.
    if (s.empty) return 0;
    return MatchCaseList(s, ValueData(ctx, 0), c.size, match);
  }
  if (IsPlainValue(c)) {
    // A text switch value against a numeric case is a plain mismatch, while a number against a
    // text case is an error further down.
    if (s.empty || s.is_text) return 0;
    // The size of a complex value counts both parts: size 6 gives n = 3, and the loop looks at the
    // three real parts stored first.
    const int64_t n = IsComplexValue(c) ? c.size / 2 : c.size;
    const double* re = reinterpret_cast<const double*>(ValueData(ctx, 0));
    for (int64_t i = 0; i < n && !*match; ++i) *match = re[i] == s.number;
    return 0;
  }
  ArrayBlockView v;
  if (!IsBlockValue(c) || !ReadArrayBlock(ctx, 0, &v)) return kErrWrongType;
  if (v.kind == kBlockCharArray) {
    if (!s.is_text && !s.empty) return kErrWrongType;
    *match = !s.empty && SameText(s, reinterpret_cast<const char16_t*>(v.elements), v.count);
    return 0;
  }
  if (s.empty || s.is_text) return 0;
  for (int64_t i = 0; i < v.count && !*match; ++i)
    *match = ElementAsDouble(v.elements, v.cls, i) == s.number;
  return 0;
}

// Pushes a copy of raw value words under a new descriptor.
int PushCopyOf(EngineContext* ctx, uint32_t flags, uint32_t aux, const uint64_t* data,
               uint32_t words) {
  // AppendValue's result is used untested, so room for the descriptor and the data words has to be
  // confirmed before it.
  int e = CheckPushRoom(ctx, kDescriptorWords, words, true);
  if (e != 0) return e;
  uint64_t* out = AppendValue(ctx, flags, words, aux);
  if (words != 0) std::memcpy(out, data, 8 * static_cast<size_t>(words));
  return 0;
}

// Elements differ in length, so pass k starts at the front and hops over k - 1 headers to reach
// its element. Running off the end, at once for an empty list, ends the loop.
int StepList(EngineContext* ctx, uint32_t words, uint32_t k) {
  const uint64_t* p = ValueData(ctx, 0);
  const uint64_t* end = p + words;
  for (uint32_t i = 1; p < end; ++i) {
    ElementHeader h;
    std::memcpy(&h, p, sizeof h);
    if (i == k) return PushCopyOf(ctx, h.flags, h.aux, p + kElementHeaderWords, h.size);
    p += kElementHeaderWords + h.size;
  }
  return kErrIndexOutOfRange;
}

// Column k (from 1) of a two-dimensional cell array, as an r x 1 cell array.
int StepCellArray(EngineContext* ctx, const ValueDescriptor& real, uint32_t k) {
  // real carries the value's own flags, without the step counter that StepForLoop keeps in the
  // descriptor on the stack.
  int32_t ndims = 0;
  int32_t dims[kMaxContainerDims + 1] = {};
  int32_t count = 0;
  int32_t fields = 0;
  ElementHeader* first = nullptr;
  const int e = GetContainerShape(ctx, &real, ValueData(ctx, 0), 'c', &ndims, dims, &count,
                                  &fields, &first);
  if (e != 0) return e;
  if (ndims != 2) return kErrNotSupported;  // more dimensions step by indexing
  const uint32_t rows = static_cast<uint32_t>(dims[0]);
  const uint32_t cols = static_cast<uint32_t>(dims[1]);
  // This is the normal end of the loop, and it comes at the first pass when there are no columns.
  if (k > cols) return kErrIndexOutOfRange;
  // The cells lie row by row; the column's cells come in increasing order.
  const uint64_t* p = reinterpret_cast<const uint64_t*>(first);
  // at is the index of the cell p stands on. Cells vary in length and cannot be addressed
  // directly, so p only moves forward: in a 2 x 3 array with k = 2 the wanted cells are 1 and 4,
  // reached by hops of one and three.
  uint64_t at = 0;
  for (uint32_t i = 0; i < rows; ++i) {
    const uint64_t want = uint64_t{i} * cols + (k - 1);
    ElementHeader h;
    std::memcpy(&h, p, sizeof h);
    for (; at < want; ++at) {
      p += kElementHeaderWords + h.size;
      std::memcpy(&h, p, sizeof h);
    }
    const int pe = PushCopyOf(ctx, h.flags, h.aux, p + kElementHeaderWords, h.size);
    if (pe != 0) {
      // Removes the i cells already pushed, so that the loop value is on top again when the error
      // is returned.
      DropValues(ctx, 0, static_cast<int32_t>(i));
      return pe;
    }
  }
  // The column's cells lie on the stack as separate values; they are gathered into one list and
  // then given the shape rows x 1.
  int pe = PackList(ctx, static_cast<int>(rows), false, nullptr, 0);
  const int32_t shape[2] = {static_cast<int32_t>(rows), 1};
  if (pe == 0) pe = ReshapeList(ctx, 2, shape);
  return pe;
}

// Column k of a struct (one record) or of a two-dimensional struct array,
// as an r x 1 struct array.
int StepStructArray(EngineContext* ctx, const ValueDescriptor& real, uint32_t k) {
  if (real.aux == kContainerStruct) {
    // A single struct counts as one column, so its loop makes exactly one pass.
    if (k > 1) return kErrIndexOutOfRange;
    return PushCopyOf(ctx, kFlagContainer, kContainerStruct, ValueData(ctx, 0), real.size);
  }
  int32_t ndims = 0;
  int32_t dims[kMaxContainerDims + 1] = {};
  int32_t count = 0;
  int32_t fields = 0;
  ElementHeader* first = nullptr;
  const int e = GetContainerShape(ctx, &real, ValueData(ctx, 0), 's', &ndims, dims, &count,
                                  &fields, &first);
  if (e != 0) return e;
  if (ndims != 2 || fields < 0) return kErrNotSupported;
  const uint32_t rows = static_cast<uint32_t>(dims[0]);
  const uint32_t cols = static_cast<uint32_t>(dims[1]);
  if (k > cols) return kErrIndexOutOfRange;
  // A record has no header of its own: it is a run of fields elements, one per field, and its end
  // is found by hopping over each of them.
  auto skip_record = [fields](const uint64_t* q) {
    for (int32_t f = 0; f < fields; ++f) {
      ElementHeader h;
      std::memcpy(&h, q, sizeof h);
      q += kElementHeaderWords + h.size;
    }
    return q;
  };
  const uint64_t* p = reinterpret_cast<const uint64_t*>(first);
  uint64_t at = 0;
  for (uint32_t i = 0; i < rows; ++i) {
    for (const uint64_t want = uint64_t{i} * cols + (k - 1); at < want; ++at) p = skip_record(p);
    // The words from p to the end of the record become the data of an ordinary struct value.
    const uint64_t* end = skip_record(p);
    const int pe = PushCopyOf(ctx, kFlagContainer, kContainerStruct, p,
                              static_cast<uint32_t>(end - p));
    if (pe != 0) {
      DropValues(ctx, 0, static_cast<int32_t>(i));
      return pe;
    }
  }
  int pe = PackList(ctx, static_cast<int>(rows), false, nullptr, 0);
  if (pe == 0) pe = ListToStructArray(ctx);
  return pe;
}

// v(:, k, :, ...) of an array block: for each page (the dimensions from the
// third on) the k-th column, giving dims d0 x 1 x d2 x ...
int StepArrayBlock(EngineContext* ctx, uint32_t k) {
  ArrayBlockView v;
  // The upper limit on ndims protects the fixed dims array filled below.
  if (!ReadArrayBlock(ctx, 0, &v) || v.ndims < 2 || v.ndims > kMaxContainerDims)
    return kErrNotSupported;
  const uint32_t rows = ArrayDim(v, 0);
  const uint32_t cols = ArrayDim(v, 1);
  if (k > cols) return kErrIndexOutOfRange;
  uint32_t dims[kMaxContainerDims];
  uint64_t pages = 1;
  for (uint32_t i = 0; i < v.ndims; ++i) {
    // Only the second dimension shrinks: 2 x 3 x 4 x 5 gives 2 x 1 x 4 x 5 and 20 pages.
    dims[i] = i == 1 ? 1 : ArrayDim(v, i);
    if (i >= 2) pages *= dims[i];
  }
  const int parts = (v.cls == kClassDoubleComplex || v.cls == kClassSingleComplex) ? 2 : 1;
  // The class gives the element size of numeric arrays only; characters take two bytes and
  // logicals one.
  const size_t eb = static_cast<size_t>(v.kind == kBlockCharArray ? 2
                                        : v.kind == kBlockLogicalArray ? 1
                                                                      : ClassElementBytes(v.cls));
  const uint64_t out_count = uint64_t{rows} * pages;
  uint8_t* out = nullptr;
  const int e = PushArrayBlock(ctx, v.kind, v.cls, v.ndims, dims,
                               static_cast<int64_t>(eb * out_count * parts), &out);
  if (e != 0) return e;
  // The source lies below the new value, so its view is still valid.
  const uint64_t page_size = uint64_t{rows} * cols;
  for (int part = 0; part < parts; ++part) {
    // The imaginary parts follow v.count real ones in the source but only out_count in the result,
    // so the two offsets differ.
    const uint8_t* src = v.elements + eb * static_cast<size_t>(v.count) * part;
    uint8_t* dst = out + eb * out_count * part;
    for (uint64_t pg = 0; pg < pages; ++pg) {
      for (uint32_t i = 0; i < rows; ++i) {
        // Rows are contiguous within a page. For 2 x 3 x 2 with k = 2, row 1 of page 1 comes from
        // 6 + 3 + 1 = 10 and goes to 1 * 2 + 1 = 3.
        const uint64_t from = pg * page_size + uint64_t{i} * cols + (k - 1);
        std::memcpy(dst + eb * (pg * rows + i), src + eb * from, eb);
      }
    }
  }
  return 0;
}

int StepPlainMatrix(EngineContext* ctx, const ValueDescriptor& d, uint32_t k) {
  const uint32_t cols = d.aux;
  // Since k starts at 1, a matrix without columns leaves here, before the division by cols below.
  if (k > cols) return kErrIndexOutOfRange;
  const bool complex = IsComplexValue(d);
  // The size counts both parts of a complex matrix: 12 words with 3 columns are 12 / 6 = 2 rows.
  const uint32_t rows = d.size / (complex ? 2 * cols : cols);
  double* re = nullptr;
  double* im = nullptr;
  const int e = PushMatrix(ctx, static_cast<int32_t>(rows), 1, &re, complex ? &im : nullptr);
  if (e != 0) return e;
  // The push has moved the matrix from depth 0 to depth 1.
  const double* src = reinterpret_cast<const double*>(ValueData(ctx, 1));
  for (uint32_t i = 0; i < rows; ++i) {
    re[i] = src[static_cast<size_t>(i) * cols + (k - 1)];
    // The imaginary block starts after rows * cols real values: for 2 x 3, k = 2 and i = 1 the
    // parts are words 4 and 10.
    if (complex) im[i] = src[static_cast<size_t>(rows) * cols + static_cast<size_t>(i) * cols + (k - 1)];
  }
  return 0;
}

// ---- Integer ranges ----

// An integer class's value held in 64 bits: sign-extended for signed classes.
struct IntClass {
  uint32_t cls;
  int bytes;
  bool is_unsigned;
};

IntClass IntClassOf(uint32_t cls) {
  return {cls, ClassElementBytes(cls), (cls & kClassUnsignedBit) != 0};
}

// Wraps an arithmetic result to the class's width and restores the sign extension. For int8, 127 +
// 1 = 128 has its top bit set and becomes -128; for uint8, 255 + 1 becomes 0. Eight-byte classes
// return early because a shift by 64 is undefined.
uint64_t Truncate(const IntClass& c, uint64_t v) {
  if (c.bytes == 8) return v;
  const uint64_t mask = (uint64_t{1} << (8 * c.bytes)) - 1;
  v &= mask;
  if (!c.is_unsigned && (v >> (8 * c.bytes - 1)) != 0) v |= ~mask;
  return v;
}

// Copies the element into the low bytes of a zeroed word, which relies on little-endian order,
// then extends it: the int8 byte 0xFF reads as 64-bit -1.
uint64_t ReadInt(const IntClass& c, const uint8_t* elements, int i) {
  uint64_t v = 0;
  std::memcpy(&v, elements + static_cast<size_t>(c.bytes) * i, static_cast<size_t>(c.bytes));
  return Truncate(c, v);
}

void WriteInt(const IntClass& c, uint8_t* elements, int i, uint64_t v) {
  std::memcpy(elements + static_cast<size_t>(c.bytes) * i, &v, static_cast<size_t>(c.bytes));
}

// a < b in the class's order.
bool IntLess(const IntClass& c, uint64_t a, uint64_t b) {
  // The signed comparison is right only for sign-extended values, as ReadInt and Truncate deliver
  // them.
  return c.is_unsigned ? a < b : static_cast<int64_t>(a) < static_cast<int64_t>(b);
}

int PushIntScalarOf(EngineContext* ctx, const IntClass& c, uint64_t v) {
  static constexpr int32_t kDims[2] = {1, 1};
  uint8_t* data = nullptr;
  const int e = PushIntArray(ctx, 2, kDims, c.bytes, c.is_unsigned, &data);
  if (e != 0) return e;
  WriteInt(c, data, 0, v);
  return 0;
}

// Two elements are [start, end], three are [start, step, end], and a fourth marks a negative step
// of an unsigned class. So uint8 10:-3:1 is stored as [10, 253, 1, 0], and 10 + 253 = 263 wraps to
// 7.
int StepIntegerRange(EngineContext* ctx, const ArrayBlockView& v) {
  const IntClass c = IntClassOf(v.cls);
  const int n = static_cast<int>(v.count);
  const uint64_t start = ReadInt(c, v.elements, 0);
  const uint64_t step = n == 2 ? 1 : ReadInt(c, v.elements, 1);
  const uint64_t end = ReadInt(c, v.elements, n == 2 ? 1 : 2);
  const bool decreasing = n == 4 || (!c.is_unsigned && static_cast<int64_t>(step) < 0);
  if (step == 0) return kErrIndexOutOfRange;
  if (decreasing ? IntLess(c, start, end) : IntLess(c, end, start)) return kErrIndexOutOfRange;
  uint8_t* elements = v.elements;
  // The current value is pushed before the range is changed, so a failed push leaves the range
  // where it was.
  const int e = PushIntScalarOf(ctx, c, start);
  if (e != 0) return e;
  const uint64_t next = Truncate(c, start + step);
  // A step that does not move in the loop's direction has left the class: uint8 250 + 10 wraps to
  // 4, which is not above 250.
  const bool wrapped = decreasing ? !IntLess(c, next, start) : !IntLess(c, start, next);
  if (!wrapped) {
    WriteInt(c, elements, 0, next);
    return 0;
  }
  // Past the class's range: the next step ends the loop.
  if (n == 4) {
    // With start 0 and end 1 a decreasing range is already past its end, so the next call reports
    // the loop as done.
    WriteInt(c, elements, 0, 0);
    WriteInt(c, elements, 2, 1);
    return 0;
  }
  // Start 2, step 1 and end 1 make a finished increasing range. The step must be replaced too:
  // with a negative one, 2 down to 1 would go on.
  WriteInt(c, elements, 0, 2);
  if (n == 3) WriteInt(c, elements, 1, 1);
  WriteInt(c, elements, n - 1, 1);
  return 0;
}

// A bound of a range: a one-element value as a double, with its integer
// class (0 for doubles).
struct RangeBound {
  double value = 0;
  double imag = 0;
  uint32_t int_class = 0;
  // The exact value in 64 bits, kept beside the double because large int64 and uint64 bounds would
  // lose digits there.
  uint64_t bits = 0;
};

int ReadRangeBound(EngineContext* ctx, int32_t depth, RangeBound* out) {
  const ValueDescriptor d = ReadDescriptor(ctx, depth);
  if (IsPlainValue(d)) {
    const bool complex = IsComplexValue(d);
    if (d.size != (complex ? 2u : 1u)) return kErrNonScalarArg;
    const double* x = reinterpret_cast<const double*>(ValueData(ctx, depth));
    out->value = x[0];
    if (complex) out->imag = x[1];
    return 0;
  }
  ArrayBlockView v;
  if (!IsBlockValue(d) || !ReadArrayBlock(ctx, depth, &v) || v.count != 1)
    return kErrNonScalarArg;
  if (v.kind == kBlockNumericArray && IsIntegerClass(v.cls)) {
    out->int_class = v.cls;
    out->bits = ReadInt(IntClassOf(v.cls), v.elements, 0);
    out->value = ElementAsDouble(v.elements, v.cls, 0);
    return 0;
  }
  if (v.kind == kBlockNumericArray && IsDoubleClass(v.cls)) {
    out->value = ElementAsDouble(v.elements, v.cls, 0);
    return 0;
  }
  return kErrNonScalarArg;
}

// A double converted to an integer class: rounded half away from zero and
// saturated; NaN gives 0.
uint64_t DoubleToInt(const IntClass& c, double x) {
  // NaN has to leave first: it fails all the comparisons below and would reach an undefined cast.
  if (std::isnan(x)) return 0;
  x = std::round(x);
  if (c.is_unsigned) {
    // As a double the eight-byte limit is 2^64 itself, so each x below it can be cast. For uint8
    // the limit is 255, and 300 gives 255.
    const double hi = c.bytes == 8 ? 18446744073709551615.0 : std::ldexp(1.0, 8 * c.bytes) - 1;
    if (x <= 0) return 0;
    if (x >= hi) return c.bytes == 8 ? ~uint64_t{0} : static_cast<uint64_t>(hi);
    return static_cast<uint64_t>(x);
  }
  const int shift = 8 * c.bytes - 1;
  const double lim = std::ldexp(1.0, shift);
  // For int8, lim is 128 and max_bits 127: 127.6 rounds to 128 and gives 127, while -200 takes
  // ~127, which is -128.
  const uint64_t max_bits = (uint64_t{1} << shift) - 1;
  if (x <= -lim) return Truncate(c, ~max_bits);
  if (x >= lim) return max_bits;
  return Truncate(c, static_cast<uint64_t>(static_cast<int64_t>(x)));
}

// Rewrites the n (2 or 3) real bounds that end at the data top, whose one
// descriptor is on top, as the packed row [a, s, count]; the data stack has
// room for the third word.
int PackDoubleRange(EngineContext* ctx, int n) {
  uint64_t* r = DataStackBase(ctx) + ctx->data_top - n;
  // The 1 is the step of a two-bound range. The bounds are copied out first because the packed row
  // overwrites them: 1:2:7 becomes [1, 2, 4].
  double v[3] = {0, 1, 0};
  std::memcpy(&v[0], r, sizeof(double));
  std::memcpy(&v[2], r + n - 1, sizeof(double));
  if (n == 3) std::memcpy(&v[1], r + 1, sizeof(double));
  v[2] = RangeElementCount(v[0], v[1], v[2]);
  std::memcpy(r, v, sizeof v);
  ctx->data_top += static_cast<int32_t>(kPackedRangeWords) - n;
  WriteDescriptor(ctx, 0, ValueDescriptor{0, kPackedRangeWords, kPackedRangeWords});
  return 0;
}

int PackRangeGeneric(EngineContext* ctx, int n) {
  RangeBound b[3];
  uint32_t cls = 0;
  for (int i = 0; i < n; ++i) {
    // The start lies deepest, at depth n - 1, so b runs in source order: start, step, end.
    const int e = ReadRangeBound(ctx, n - 1 - i, &b[i]);
    if (e != 0) return e;
  }
  for (int i = 0; i < n; ++i) {
    if (b[i].int_class == 0) continue;
    // The first integer class met is the range's class; the other bounds must be doubles or fit it
    // by the rules below.
    if (cls == 0) cls = b[i].int_class;
  }
  if (cls == 0) {
    DropValues(ctx, 0, n);
    double* re = nullptr;
    const int e = PushMatrix(ctx, 1, kPackedRangeWords, &re, nullptr);
    if (e != 0) return e;
    // The push secured room for three words; taking the top back to n words gives PackDoubleRange
    // the layout it expects, and it raises the top again.
    ctx->data_top -= static_cast<int32_t>(kPackedRangeWords) - n;
    for (int i = 0; i < n; ++i) re[i] = b[i].value;
    return PackDoubleRange(ctx, n);
  }
  const IntClass c = IntClassOf(cls);
  uint64_t vals[4] = {0, 0, 0, 0};
  bool negative_step = false;
  for (int i = 0; i < n; ++i) {
    if (b[i].int_class == 0) {
      vals[i] = DoubleToInt(c, b[i].value);
    } else if (b[i].int_class == cls) {
      vals[i] = b[i].bits;
    } else if (n == 3 && i == 1 && c.is_unsigned && (b[i].int_class & kClassUnsignedBit) == 0) {
      // A signed step of an unsigned range keeps its two's-complement bits.
      vals[i] = Truncate(c, b[i].bits);
      // An int8 step of -3 in a uint8 range is kept as 253, and the flag adds the fourth element
      // that records the sign.
      negative_step = static_cast<int64_t>(b[i].bits) < 0;
    } else {
      return kErrWrongType46;
    }
  }
  const int count = negative_step ? 4 : n;
  DropValues(ctx, 0, n);
  const int32_t dims[2] = {1, count};
  uint8_t* data = nullptr;
  const int e = PushIntArray(ctx, 2, dims, c.bytes, c.is_unsigned, &data);
  if (e != 0) return e;
  for (int i = 0; i < count; ++i) WriteInt(c, data, i, vals[i]);
  return 0;
}

// Whether every sum a + k s of `passes` passes is exact: a and s are whole
// multiples of one power of two, and the sums stay within 2^53 of it.
bool RangeSumsExact(double a, double s, double passes) {
  for (int m = 0; m <= 1074; ++m) {
    // Scaling by 2^m looks for the first power at which both numbers are whole: 0.5 and 0.25
    // become 2 and 1 at m = 2. The bound 1074 suffices since the smallest double is 2^-1074.
    const double ua = std::ldexp(a, m), us = std::ldexp(s, m);
    if (ua == std::floor(ua) && us == std::floor(us))
      return std::fabs(ua) + passes * std::fabs(us) <= kCountablePasses;
  }
  return false;
}

// The value of the last of `passes` passes from a by step s, each the
// previous one plus s, as a loop over the range leaves it: computed at once
// when the sums are exact or too many to count, else added up pass by pass.
double LastRangeValue(double a, double s, double passes) {
  if (!(passes >= 1)) return a;
  const double steps = passes - 1;
  // Exact sums allow the product: 1:2:7 has 4 passes and gives 1 + 3 * 2 = 7.
  if (passes > kCountablePasses || RangeSumsExact(a, s, passes)) return a + steps * s;
  // Repeated addition reproduces the rounding of the loop itself: eleven passes from 0 by 0.1 end
  // at 0.9999999999999999, where 10 * 0.1 would give 1.
  double x = a;
  for (double k = 0; k < steps; ++k) x += s;
  return x;
}

}  // namespace

int CaseMatchesOfAnyValues(EngineContext* ctx, bool* match) {
  // On an error both values stay on the stack; the case value is popped only after a successful
  // comparison.
  const int e = CaseOutcome(ctx, match);
  if (e != 0) return e;
  PopValue(ctx);
  return 0;
}

int StepForLoop(EngineContext* ctx) {
  uint32_t* words = DescriptorWordsAt(ctx, 0);
  ValueDescriptor d = ReadDescriptor(ctx, 0);
  const uint32_t real_flags = d.flags & kRealFlagsMask;
  const bool plain = IsPlainValue(real_flags);
  const bool array_block =
      IsBlockValue(real_flags) &&
      (d.aux == kBlockNumericArray || d.aux == kBlockCharArray || d.aux == kBlockLogicalArray);
  const bool container = IsContainerValue(real_flags);
  if (!plain && !array_block && !container) return kErrWrongType46;
  // The counter sits above the real flags in the same word. It starts at 0 and is raised before
  // use, so the division below yields 1 on the first pass and drops the flags.
  words[kFlagsWord] = d.flags + kStepCounterUnit;
  const uint32_t k = words[kFlagsWord] / kStepCounterUnit;
  // The helpers test this copy for kind and complexity, so it must not contain the counter.
  d.flags = real_flags;
  if (container) {
    if (d.aux == kContainerList) return StepList(ctx, d.size, k);
    if (d.aux == kContainerCell) return StepCellArray(ctx, d, k);
    if (d.aux == kContainerStruct || d.aux == kContainerStructArray)
      return StepStructArray(ctx, d, k);
    return kErrNotSupported;  // objects step by their indexing methods
  }
  if (array_block) {
    // ReadArrayBlock looks at the flags word: show it the value's own flags.
    words[kFlagsWord] = real_flags;
    const int e = StepArrayBlock(ctx, k);
    // After a successful push the loop value lies at depth 1, otherwise still at 0. Writing the
    // counter back is what lets the next call go on with column k + 1.
    DescriptorWordsAt(ctx, e == 0 ? 1 : 0)[0] = real_flags + k * kStepCounterUnit;
    return e;
  }
  return StepPlainMatrix(ctx, d, k);
}

int StepRangeForLoop(EngineContext* ctx) {
  const ValueDescriptor d = ReadDescriptor(ctx, 0);
  if (IsPlainValue(d)) {
    if (!IsRealPlainValue(d) || d.size != kPackedRangeWords) return kErrWrongType46;
    // The range is the top value: its data ends at the data top. A zero or
    // NaN step, or a NaN bound, counted no pass.
    uint64_t* r = DataStackBase(ctx) + ctx->data_top - kPackedRangeWords;
    if (DoubleRangeDone(r)) return kErrIndexOutOfRange;
    // Room is checked before the range advances, because the advance changes it in place and a
    // later failure would lose a value.
    if (ctx->descriptor_top + kDescriptorWords >= ctx->descriptor_capacity) return kErrStackOverflow;
    if (ctx->data_top + 1 >= ctx->data_capacity) return kErrDataOverflow;
    const double a = AdvanceDoubleRange(r);
    std::memcpy(AppendValue(ctx, 0, 1, 1), &a, sizeof a);
    return 0;
  }
  ArrayBlockView v;
  if (!ReadArrayBlock(ctx, 0, &v) || v.kind != kBlockNumericArray || !IsIntegerClass(v.cls) ||
      v.count < 2 || v.count > 4)
    return kErrWrongType46;
  return StepIntegerRange(ctx, v);
}

int PackRange(EngineContext* ctx, int n) {
  if (n < 2 || n > 3 || ctx->descriptor_top < kDescriptorWords * n) return kErrIllegal;
  const ValueDescriptor end = ReadDescriptor(ctx, 0);
  // Only the end may be complex on the fast path, and its imaginary part is dropped below; start
  // and step must be real scalars.
  bool fast = IsPlainValue(end) && end.size == (IsComplexValue(end) ? 2u : 1u);
  for (int i = 1; fast && i < n; ++i) {
    const ValueDescriptor d = ReadDescriptor(ctx, i);
    fast = IsRealPlainValue(d) && d.size == 1;
  }
  if (!fast) {
    const int e = PackRangeGeneric(ctx, n);
    return e == kErrWrongType ? kErrWrongType46 : e;
  }
  // The packed row [a, s, count] takes the place of the scalars: one more
  // data word for a:b, unless the end's imaginary part makes room.
  const bool complex_end = IsComplexValue(end);
  if (n == 2 && !complex_end && ctx->data_top + 1 >= ctx->data_capacity) return kErrDataOverflow;
  // The imaginary part is the last data word, so lowering the top by one removes it.
  if (complex_end) ctx->data_top -= 1;
  // The n descriptors shrink to the single one that PackDoubleRange rewrites.
  ctx->descriptor_top -= kDescriptorWords * (n - 1);
  return PackDoubleRange(ctx, n);
}

// The result is pushed above the range and the range is removed from under it, so a failed push
// leaves the range intact. An empty double range yields its start: 5:1 gives 5.
int ReplaceRangeByLast(EngineContext* ctx) {
  const ValueDescriptor d = ReadDescriptor(ctx, 0);
  if (IsPlainValue(d) && IsRealPlainValue(d) && d.size == kPackedRangeWords) {
    double r[3];
    std::memcpy(r, ValueData(ctx, 0), sizeof r);
    const int e = PushReal(ctx, LastRangeValue(r[0], r[1], r[2]));
    if (e == 0) DropValues(ctx, 1, 1);
    return e;
  }
  ArrayBlockView v;
  if (!ReadArrayBlock(ctx, 0, &v) || v.kind != kBlockNumericArray || !IsIntegerClass(v.cls) ||
      v.count < 2 || v.count > 4)
    return kErrWrongType46;
  // The last value in the range's own class.
  const IntClass c = IntClassOf(v.cls);
  const int n = static_cast<int>(v.count);
  auto as_signed = [&](uint64_t x) {
    return c.is_unsigned ? static_cast<double>(x) : static_cast<double>(static_cast<int64_t>(x));
  };
  const double a = as_signed(ReadInt(c, v.elements, 0));
  const double b = as_signed(ReadInt(c, v.elements, n == 2 ? 1 : 2));
  double s = n == 2 ? 1 : as_signed(ReadInt(c, v.elements, 1));
  // Recovers the negative step from its wrapped bits: for uint8, 253 - 256 = -3.
  if (n == 4) s -= std::ldexp(1.0, 8 * c.bytes);
  // Counts whole steps from the start: 1:3:9 has floor(8 / 3) = 2 of them and ends at 7.
  const double last = std::floor((b - a) / s) * s + a;
  const int e = PushIntScalarOf(ctx, c, DoubleToInt(c, last));
  if (e == 0) DropValues(ctx, 1, 1);
  return e;
}

}  // namespace kvx
