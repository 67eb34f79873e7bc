/*
 * Pushes, reads and pops typed values on the engine's value stack. A plain value holds real or
 * complex doubles, its shape given by the descriptor: size counts data words and aux the columns.
 * Other arrays are blocks whose header of class and dims precedes the elements. Pushers normalise
 * the dims, check for room and then append; getters test kind and class and hand out pointers into
 * the value itself. The pop functions run the matching getter and remove the value only when it
 * succeeds, so a failed pop leaves the stack as it was.
 */
#include "engine/core/value_access.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "engine/core/values.h"

namespace kvx {

namespace {

// Copying the bytes makes no demand on the alignment or declared type of what p points to;
// LoadFloat and LoadInt work the same way.
double LoadDouble(const uint8_t* p) {
  double x;
  std::memcpy(&x, p, sizeof x);
  return x;
}
float LoadFloat(const uint8_t* p) {
  float x;
  std::memcpy(&x, p, sizeof x);
  return x;
}
// An integer element of `bytes` bytes, extended by its class's signedness.
int64_t LoadInt(const uint8_t* p, int bytes, bool is_unsigned) {
  switch (bytes) {
    // The byte 0xFF becomes 255 when unsigned and -1 when signed.
    case 1: return is_unsigned ? int64_t{*p} : int64_t{static_cast<int8_t>(*p)};
    case 2: {
      uint16_t v;
      std::memcpy(&v, p, 2);
      return is_unsigned ? int64_t{v} : int64_t{static_cast<int16_t>(v)};
    }
    case 4: {
      uint32_t v;
      std::memcpy(&v, p, 4);
      return is_unsigned ? int64_t{v} : int64_t{static_cast<int32_t>(v)};
    }
    // Eight-byte elements keep their bits whatever the signedness, so an unsigned one of 2^63 or
    // more comes back negative.
    default: {
      int64_t v;
      std::memcpy(&v, p, 8);
      return v;
    }
  }
}
// Suits integers of different widths and signs, but not floating-point elements: -0.0 has its sign
// bit set and would count as nonzero.
bool AnyBitSet(const uint8_t* p, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    if (p[i]) return true;
  }
  return false;
}

// Trailing dimensions equal to 1 removed down to two.
int32_t TrimmedDims(int32_t ndims, const int32_t* dims) {
  // A negative count is taken as no dims. Dims 3, 1, 1 trim to two, while a single dim stays
  // single and is completed later by the pusher.
  int32_t k = ndims < 0 ? 0 : ndims;
  while (k > 2 && dims[k - 1] == 1) --k;
  return k;
}

// Product of the first k dims, -1 when it passes limit; a dim below 1 gives 0.
int64_t DimsProduct(int32_t k, const int32_t* dims, int64_t limit) {
  int64_t count = 1;
  // Zeros are looked for before multiplying, so that an empty array with other huge dims gives 0
  // and not the over-limit result.
  for (int32_t i = 0; i < k; ++i) {
    if (dims[i] < 1) return 0;
  }
  for (int32_t i = 0; i < k; ++i) {
    count *= dims[i];
    // Testing after each factor stops the product as soon as it passes the limit, before further
    // factors can enlarge it.
    if (count > limit) return -1;
  }
  return count;
}

// Pushes a block array whose dims are the first k of dims (already trimmed),
// 0 x 0 when count is 0, n x 1 or 1 x 1 for fewer than two.
int PushShaped(EngineContext* ctx, uint32_t kind, uint32_t cls, int32_t k, const int32_t* dims,
               int64_t count, int64_t element_bytes, uint8_t** out) {
  uint32_t small[2];
  // Shapes that need rewriting are put in small; a null header_dims marks that the caller's own
  // dims are copied as they stand.
  const uint32_t* header_dims = small;
  uint32_t nd = 2;
  if (count == 0) {
    // An empty array loses its original shape here: 0 x 5 is stored as 0 x 0.
    small[0] = small[1] = 0;
  } else if (k < 2) {
    // A single dim of 7 becomes 7 x 1 and no dims at all become 1 x 1. With k at 0, dims is not
    // read, so it may be null.
    small[0] = k == 0 ? 1u : static_cast<uint32_t>(dims[0]);
    small[1] = 1;
  } else {
    nd = static_cast<uint32_t>(k);
    header_dims = nullptr;
  }
  uint8_t* data = nullptr;
  if (int rc = PushBlock(ctx, kind, ArrayHeaderBytes(nd) + element_bytes, &data)) return rc;
  if (header_dims) {
    WriteArrayHeader(data, cls, nd, header_dims);
  } else {
    std::memcpy(data, &cls, 4);
    std::memcpy(data + 4, &nd, 4);
    std::memcpy(data + 8, dims, 4 * size_t{nd});  // all positive: same bits as u32
    // Three dims make a header of 8 + 12 = 20 bytes; this zero word pads it to 24, so the elements
    // start at a multiple of 8.
    if (nd % 2 == 1) std::memset(data + 8 + 4 * size_t{nd}, 0, 4);
  }
  if (out) *out = data + ArrayHeaderBytes(nd);
  return kOk;
}

int PushIntLike(EngineContext* ctx, uint32_t kind, int32_t ndims, const int32_t* dims,
                int32_t element_size, bool is_unsigned, uint8_t** out) {
  if (element_size != 1 && element_size != 2 && element_size != 4 && element_size != 8) {
    return kErrWrongType;
  }
  const int32_t k = TrimmedDims(ndims, dims);
  // The count is bounded before it is multiplied by the element size below.
  const int64_t count = DimsProduct(k, dims, kMaxIntArrayElements);
  if (count < 0) return kErrDataOverflow;
  // The class code is the element size plus 128 for unsigned: int32 gives 4, while uint16 and char
  // both give 130.
  const uint32_t cls = static_cast<uint32_t>(element_size) + (is_unsigned ? 128u : 0u);
  return PushShaped(ctx, kind, cls, k, dims, count, count * element_size, out);
}

void WriteDimsOut(const DimsOut& out, int32_t ndims, const uint32_t* dims, int32_t listed,
                  int64_t count) {
  // ndims and listed are separate because a list or struct reports one dimension but fills in two
  // dims. Null fields of DimsOut are skipped.
  if (out.ndims) *out.ndims = ndims;
  if (out.dims) {
    for (int32_t i = 0; i < listed && i < out.dims_capacity; ++i) out.dims[i] = dims[i];
  }
  if (out.count) *out.count = count;
}

void WriteBlockDimsOut(const DimsOut& out, const ArrayBlockView& v) {
  // The full number of dims is reported even when fewer fit in the caller's array, so the caller
  // can tell that the list was cut.
  if (out.ndims) *out.ndims = static_cast<int32_t>(v.ndims);
  if (out.dims) {
    for (uint32_t i = 0; i < v.ndims && static_cast<int32_t>(i) < out.dims_capacity; ++i) {
      out.dims[i] = ArrayDim(v, i);
    }
  }
  if (out.count) *out.count = v.count;
}

// 32-bit result of a double or single scalar x; 102 unless an integer in range.
int ScalarToInt32(double x, bool unsigned_range, int32_t* out) {
  const double lo = unsigned_range ? 0.0 : -2147483648.0;
  const double hi = unsigned_range ? 4294967295.0 : 2147483647.0;
  // Written as a negated range test so that NaN, which fails both comparisons, is refused; 2.5
  // fails the trunc test. The conversion then goes through int64 because 4294967295 does not fit a
  // signed 32-bit value: it is stored as -1, with the same bits.
  if (!(x >= lo && x <= hi) || x != std::trunc(x)) return kErrNonIntArg;
  *out = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(x)));
  return kOk;
}

}  // namespace

int32_t PlainRows(const ValueDescriptor& d) {
  // Rows are not stored but derived from the words: 6 words in 3 columns are 2 rows, and so are 12
  // complex words, as a complex element takes two. Without columns the division must be avoided.
  if (d.aux == 0) return 0;
  return static_cast<int32_t>(d.size / (IsComplexValue(d) ? 2 * d.aux : d.aux));
}

int64_t PlainDims(const ValueDescriptor& d, uint32_t* dims) {
  // An empty value has aux 0, so it comes out as 0 x 0 with count 0.
  dims[0] = static_cast<uint32_t>(PlainRows(d));
  dims[1] = d.aux;
  return int64_t{dims[0]} * dims[1];
}

int64_t TruncateToInt64(double x) {
  // The upper bound is exclusive because 2^63 itself does not fit. NaN fails the test too, so it
  // shares the INT64_MIN result with values out of range.
  if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0)) return INT64_MIN;
  return static_cast<int64_t>(x);
}

// ---- Pushing ---------------------------------------------------------------------

int PushEmpty(EngineContext* ctx) {
  // Room is checked before AppendValue, here and in the other pushers that call it, because its
  // result is used without a test.
  if (int rc = CheckDescriptorRoom(ctx, kDescriptorWords, true)) return rc;
  AppendValue(ctx, 0, 0, 0);
  return kOk;
}

int PushVoid(EngineContext* ctx) {
  if (int rc = CheckDescriptorRoom(ctx, kDescriptorWords, true)) return rc;
  AppendValue(ctx, kFlagVoid, 0, 0);
  return kOk;
}

int PushPayloadMarker(EngineContext* ctx, uint32_t word) {
  if (int rc = CheckDescriptorRoom(ctx, kDescriptorWords, true)) return rc;
  // The word travels in aux and the value has no data; GetPayloadMarker reads it back from there.
  AppendValue(ctx, kFlagPayload, 0, word);
  return kOk;
}

int PushReal(EngineContext* ctx, double x) {
  if (int rc = CheckPushRoom(ctx, kDescriptorWords, 1, true)) return rc;
  std::memcpy(AppendValue(ctx, 0, 1, 1), &x, sizeof x);
  return kOk;
}

int PushInf(EngineContext* ctx) { return PushReal(ctx, INFINITY); }

int PushNaN(EngineContext* ctx) { return PushReal(ctx, std::bit_cast<double>(kQuietNaNBits)); }

int PushComplex(EngineContext* ctx, double re, double im) {
  // Room for two words is required before im is looked at, so a number that turns out real needs
  // it as well.
  if (int rc = CheckPushRoom(ctx, kDescriptorWords, 2, true)) return rc;
  // A zero imaginary part, -0.0 included, is dropped and the value stored as real. A NaN imaginary
  // part differs from 0 and keeps the value complex.
  if (im == 0) {
    std::memcpy(AppendValue(ctx, 0, 1, 1), &re, sizeof re);
  } else {
    uint64_t* data = AppendValue(ctx, kFlagComplex, 2, 1);
    std::memcpy(data, &re, sizeof re);
    std::memcpy(data + 1, &im, sizeof im);
  }
  return kOk;
}

int PushLogical(EngineContext* ctx, uint8_t b) {
  uint8_t* data = nullptr;
  // With no dims the product is 1, so the null pointer is not read and a 1 x 1 array results. The
  // byte is stored as given, not reduced to 0 or 1.
  if (int rc = PushLogicalArray(ctx, 0, nullptr, &data)) return rc;
  *data = b;
  return kOk;
}

int PushZeroMatrix(EngineContext* ctx, int32_t m, int32_t n, bool complex) {
  if (m < 1 || n < 1) return PushEmpty(ctx);
  // Widened before multiplying: 100000 x 100000 would overflow 32 bits.
  const int64_t words = int64_t{m} * n * (complex ? 2 : 1);
  if (int rc = CheckDescriptorRoom(ctx, kDescriptorWords, true)) return rc;
  if (int rc = CheckDataRoom(ctx, words, true)) return rc;
  uint64_t* data = AppendValue(ctx, complex ? kFlagComplex : 0, static_cast<uint32_t>(words),
                               static_cast<uint32_t>(n));
  // Zero bytes are the double 0.0, so one fill clears both the real and the imaginary part.
  std::memset(data, 0, static_cast<size_t>(words) * 8);
  return kOk;
}

int PushMatrix(EngineContext* ctx, int32_t m, int32_t n, double** out_re, double** out_im) {
  if (m < 1 || n < 1) {
    if (int rc = PushEmpty(ctx)) return rc;
    // For an empty matrix the pointer marks the top of the data stack: it is set, but there is no
    // element behind it to write.
    if (out_re) *out_re = reinterpret_cast<double*>(DataStackBase(ctx) + ctx->data_top);
    if (out_im) *out_im = nullptr;
    return kOk;
  }
  // Asking for the imaginary pointer is what makes the matrix complex; a null out_im pushes a real
  // one.
  const bool complex = out_im != nullptr;
  const int64_t words = int64_t{m} * n * (complex ? 2 : 1);
  // Refused before the count is narrowed to the 32-bit size field of the descriptor.
  if (words >= 2147483647) return kErrDataOverflow;
  if (int rc = CheckDescriptorRoom(ctx, kDescriptorWords, true)) return rc;
  if (int rc = CheckDataRoom(ctx, words, false)) return rc;
  uint64_t* data = AppendValue(ctx, complex ? kFlagComplex : 0, static_cast<uint32_t>(words),
                               static_cast<uint32_t>(n));
  if (out_re) *out_re = reinterpret_cast<double*>(data);
  // The imaginary parts follow the whole real part: in a 2 x 3 matrix they start at word 6.
  if (out_im) *out_im = reinterpret_cast<double*>(data + int64_t{m} * n);
  return kOk;
}

int PushNDArrayAny(EngineContext* ctx, int32_t ndims, const int32_t* dims, double** out_re,
                   double** out_im) {
  const int32_t k = TrimmedDims(ndims, dims);
  const int64_t count = DimsProduct(k, dims, kMaxFloatArrayElements);
  if (count < 0) return kErrObjTooLarge;
  // Empty arrays become the plain 0 x 0 value and not a block, however many dims were given.
  if (count == 0) return PushMatrix(ctx, 0, 0, out_re, out_im);
  // Up to two dims are stored as a plain matrix, so 4 x 5 x 1 is pushed as 4 x 5. The block form
  // below is left for arrays that really have three or more dims.
  if (k <= 2) {
    return PushMatrix(ctx, k == 0 ? 1 : dims[0], k < 2 ? 1 : dims[1], out_re, out_im);
  }
  const bool complex = out_im != nullptr;
  uint8_t* data = nullptr;
  if (int rc = PushShaped(ctx, kBlockNumericArray, complex ? kClassDoubleComplex : kClassDouble,
                          k, dims, count, count * 8 * (complex ? 2 : 1), &data)) {
    return rc;
  }
  if (out_re) *out_re = reinterpret_cast<double*>(data);
  if (out_im) *out_im = reinterpret_cast<double*>(data + count * 8);
  return kOk;
}

int PushSingleArray(EngineContext* ctx, int32_t ndims, const int32_t* dims, float** out_re,
                    float** out_im) {
  const int32_t k = TrimmedDims(ndims, dims);
  const int64_t count = DimsProduct(k, dims, kMaxFloatArrayElements);
  if (count < 0) return kErrObjTooLarge;
  // An empty array is stored with the real class even when complex was asked for, and *out_im is
  // then null, so the caller must not assume that it is set.
  const bool complex = out_im != nullptr && count > 0;
  uint8_t* data = nullptr;
  if (int rc = PushShaped(ctx, kBlockNumericArray, complex ? kClassSingleComplex : kClassSingle,
                          k, dims, count, count * 4 * (complex ? 2 : 1), &data)) {
    return rc;
  }
  if (out_re) *out_re = reinterpret_cast<float*>(data);
  if (out_im) *out_im = complex ? reinterpret_cast<float*>(data + count * 4) : nullptr;
  return kOk;
}

int PushIntArray(EngineContext* ctx, int32_t ndims, const int32_t* dims, int32_t element_size,
                 bool is_unsigned, uint8_t** out_data) {
  return PushIntLike(ctx, kBlockNumericArray, ndims, dims, element_size, is_unsigned, out_data);
}

int PushCharArray(EngineContext* ctx, int32_t ndims, const int32_t* dims, char16_t** out_data) {
  uint8_t* data = nullptr;
  // Char shares its class code with uint16, and logical below shares one with uint8. The block
  // kind alone tells them apart, so it must be passed correctly.
  if (int rc = PushIntLike(ctx, kBlockCharArray, ndims, dims, 2, true, &data)) return rc;
  if (out_data) *out_data = reinterpret_cast<char16_t*>(data);
  return kOk;
}

int PushLogicalArray(EngineContext* ctx, int32_t ndims, const int32_t* dims, uint8_t** out_data) {
  return PushIntLike(ctx, kBlockLogicalArray, ndims, dims, 1, true, out_data);
}

// ---- Reading -----------------------------------------------------------------------

int GetMatrix(EngineContext* ctx, int32_t depth, int32_t* out_rows, int32_t* out_cols,
              double** out_re, double** out_im) {
  const ValueDescriptor d = ReadDescriptor(ctx, depth);
  if (!IsPlainValue(d)) return kErrWrongType;
  return GetMatrixAt(d, ValueData(ctx, depth), out_rows, out_cols, out_re, out_im);
}

int GetMatrixAt(const ValueDescriptor& d, uint64_t* data, int32_t* out_rows, int32_t* out_cols,
                double** out_re, double** out_im) {
  // Tested again because this function can also be called directly with a descriptor that
  // GetMatrix has not seen.
  if (!IsPlainValue(d)) return kErrWrongType;
  const int32_t rows = PlainRows(d);
  if (out_rows) *out_rows = rows;
  if (out_cols) *out_cols = static_cast<int32_t>(d.aux);
  auto* re = reinterpret_cast<double*>(data);
  if (out_re) *out_re = re;
  // A null imaginary pointer is how the caller learns that the matrix is real.
  if (out_im) *out_im = IsComplexValue(d) ? re + int64_t{rows} * d.aux : nullptr;
  return kOk;
}

int PopMatrix(EngineContext* ctx, int32_t* out_rows, int32_t* out_cols, double** out_re,
              double** out_im) {
  if (int rc = GetMatrix(ctx, 0, out_rows, out_cols, out_re, out_im)) return rc;
  // The pointers already handed out still address the removed value's words, so use them before
  // something else is pushed there.
  PopValue(ctx);
  return kOk;
}

int GetComplexScalar(EngineContext* ctx, int32_t depth, double* out_re, double* out_im) {
  const ValueDescriptor d = ReadDescriptor(ctx, depth);
  if (!IsPlainValue(d)) return kErrWrongType;
  const bool complex = IsComplexValue(d);
  // One column with one element's words is a scalar. A real 2 x 1 column also has size 2, but a
  // real scalar must have size 1, so it is not taken for a complex number.
  if (d.aux != 1 || d.size != (complex ? 2u : 1u)) return kErrNonScalarArg;
  const auto* data = reinterpret_cast<const uint8_t*>(ValueData(ctx, depth));
  if (out_re) *out_re = LoadDouble(data);
  if (out_im) *out_im = complex ? LoadDouble(data + 8) : 0.0;
  return kOk;
}

int PopComplexScalar(EngineContext* ctx, double* out_re, double* out_im) {
  if (int rc = GetComplexScalar(ctx, 0, out_re, out_im)) return rc;
  PopValue(ctx);
  return kOk;
}

int GetRealScalar(EngineContext* ctx, int32_t depth, double* out) {
  double re = 0, im = 0;
  if (int rc = GetComplexScalar(ctx, depth, &re, &im)) return rc;
  // The negated comparison refuses a NaN imaginary part too. A value stored as complex passes when
  // its imaginary part is zero, and *out is written only on success.
  if (!(im == 0)) return kErrWrongType;
  if (out) *out = re;
  return kOk;
}

int PopRealScalar(EngineContext* ctx, double* out) {
  if (int rc = GetRealScalar(ctx, 0, out)) return rc;
  PopValue(ctx);
  return kOk;
}

int GetIntScalar(EngineContext* ctx, int32_t depth, bool unsigned_range, int32_t* out) {
  const ValueDescriptor d = ReadDescriptor(ctx, depth);
  int32_t result = 0;
  if (IsPlainValue(d)) {
    double re = 0, im = 0;
    // Failures of the inner read are all reported as a wrong type, so a double matrix gives that
    // code, while single and integer arrays with several elements give kErrNonScalarArg.
    if (GetComplexScalar(ctx, depth, &re, &im) != kOk || !(im == 0)) return kErrWrongType;
    if (int rc = ScalarToInt32(re, unsigned_range, &result)) return rc;
  } else {
    ArrayBlockView v;
    // Double blocks can be refused outright: PushNDArrayAny makes them only for three or more dims
    // with the last above 1, so they hold at least two elements.
    if (!ReadArrayBlock(ctx, depth, &v) || IsDoubleClass(v.cls)) return kErrWrongType;
    if (IsSingleClass(v.cls)) {
      if (v.count != 1) return kErrNonScalarArg;
      // With a count of 1 the imaginary part lies 4 bytes after the real one.
      if (v.cls == kClassSingleComplex && !(LoadFloat(v.elements + 4) == 0)) return kErrWrongType;
      if (int rc = ScalarToInt32(LoadFloat(v.elements), unsigned_range, &result)) return rc;
    } else if (IsIntegerClass(v.cls)) {
      if (v.count != 1) return kErrNonScalarArg;
      const int bytes = ClassElementBytes(v.cls);
      const int64_t x = LoadInt(v.elements, bytes, (v.cls & kClassUnsignedBit) != 0);
      // Integer elements skip the range test and keep their low 32 bits: an int64 of 4294967301
      // gives 5. The unsigned_range argument matters only for double and single input.
      result = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(x)));
    } else {
      return kErrWrongType;
    }
  }
  if (out) *out = result;
  return kOk;
}

int PopIntScalar(EngineContext* ctx, bool unsigned_range, int32_t* out) {
  if (int rc = GetIntScalar(ctx, 0, unsigned_range, out)) return rc;
  PopValue(ctx);
  return kOk;
}

int GetBool(EngineContext* ctx, int32_t depth, uint8_t* out) {
  const ValueDescriptor d = ReadDescriptor(ctx, depth);
  bool truth = false;
  if (IsPlainValue(d)) {
    // A size of 1 means one real element, so empty and complex doubles are refused here. A complex
    // single is accepted below and is true when either part is nonzero.
    if (!IsRealPlainValue(d) || d.size != 1) return kErrWrongType;
    // NaN differs from 0 and so counts as true.
    truth = LoadDouble(reinterpret_cast<const uint8_t*>(ValueData(ctx, depth))) != 0;
  } else {
    ArrayBlockView v;
    if (!ReadArrayBlock(ctx, depth, &v) || IsDoubleClass(v.cls)) return kErrWrongType;
    if (v.count != 1) return kErrWrongType;
    if (IsSingleClass(v.cls)) {
      truth = LoadFloat(v.elements) != 0 ||
              (v.cls == kClassSingleComplex && LoadFloat(v.elements + 4) != 0);
    } else {
      const int bytes = ClassElementBytes(v.cls);
      // An element size of 0 means the class has no elements that could be tested as bytes.
      if (bytes == 0) return kErrNotSupported;
      truth = AnyBitSet(v.elements, bytes);
    }
  }
  if (out) *out = truth ? 1 : 0;
  return kOk;
}

int PopBool(EngineContext* ctx, uint8_t* out) {
  if (int rc = GetBool(ctx, 0, out)) return rc;
  PopValue(ctx);
  return kOk;
}

int GetCondition(EngineContext* ctx, int32_t depth, uint8_t* out) {
  const ValueDescriptor d = ReadDescriptor(ctx, depth);
  bool truth = true;
  if (IsPlainValue(d)) {
    const bool complex = IsComplexValue(d);
    const int64_t count = complex ? d.size / 2 : d.size;
    const auto* re = reinterpret_cast<const uint8_t*>(ValueData(ctx, depth));
    // An empty value is false. Otherwise the result stays true until an element is found that is
    // zero, which also ends the loop.
    truth = count > 0;
    for (int64_t i = 0; truth && i < count; ++i) {
      // A complex element counts as nonzero when either part is. Its imaginary part lies count
      // elements further on: with 3 elements, element 1 pairs words 1 and 4.
      truth = LoadDouble(re + 8 * i) != 0 || (complex && LoadDouble(re + 8 * (count + i)) != 0);
    }
  } else {
    ArrayBlockView v;
    if (!ReadArrayBlock(ctx, depth, &v)) return kErrWrongBoolType;
    truth = v.count > 0;
    if (IsDoubleClass(v.cls) || IsSingleClass(v.cls)) {
      const bool complex = v.cls == kClassDoubleComplex || v.cls == kClassSingleComplex;
      const int bytes = ClassElementBytes(v.cls);
      // Reads one part by index, so the loop reaches imaginary parts with the same call by adding
      // the count.
      auto part = [&](int64_t i) {
        return bytes == 8 ? LoadDouble(v.elements + 8 * i) != 0
                          : LoadFloat(v.elements + 4 * i) != 0;
      };
      for (int64_t i = 0; truth && i < v.count; ++i) {
        truth = part(i) || (complex && part(v.count + i));
      }
    } else if (IsIntegerClass(v.cls)) {
      const int bytes = ClassElementBytes(v.cls);
      for (int64_t i = 0; truth && i < v.count; ++i) truth = AnyBitSet(v.elements + bytes * i, bytes);
    } else {
      // A block of another class is false and not an error, even when it has elements.
      truth = false;
    }
  }
  if (out) *out = truth ? 1 : 0;
  return kOk;
}

int PopCondition(EngineContext* ctx, uint8_t* out) {
  if (int rc = GetCondition(ctx, 0, out)) return rc;
  PopValue(ctx);
  return kOk;
}

int GetArrayDimsAt(const ValueDescriptor& d, uint8_t* data, const DimsOut& out) {
  if (IsPlainValue(d)) {
    uint32_t dims[2];
    const int64_t count = PlainDims(d, dims);
    WriteDimsOut(out, 2, dims, 2, count);
    return kOk;
  }
  ArrayBlockView v;
  if (!IsBlockValue(d) || !ReadArrayBlockAt(d, data, &v)) return kErrWrongType;
  WriteBlockDimsOut(out, v);
  return kOk;
}

int GetDims(EngineContext* ctx, int32_t depth, const DimsOut& out) {
  const ValueDescriptor d = ReadDescriptor(ctx, depth);
  // Object values are turned away after this line; plain and block values share the path that also
  // serves callers holding a descriptor.
  if (IsPlainValue(d) || IsBlockValue(d)) return GetArrayDimsAt(d, ValueBytes(ctx, depth), out);
  if (!IsContainerValue(d) || IsObjectAux(d.aux)) return kErrWrongType;
  const uint8_t* data = ValueBytes(ctx, depth);
  switch (d.aux) {
    case kContainerList:
    case kContainerFreeList: {
      const int32_t n = CountContainerElements(data, d.size);
      // A list of 3 elements gives dims 1 x 3 and an empty one 0 x 0, though the number of dims is
      // reported as 1.
      const uint32_t dims[2] = {n > 0 ? 1u : 0u, static_cast<uint32_t>(n)};
      WriteDimsOut(out, 1, dims, 2, n);
      return kOk;
    }
    case kContainerStruct: {
      const uint32_t dims[2] = {1, 1};
      WriteDimsOut(out, 1, dims, 2, 1);
      return kOk;
    }
    default: {
      // Cell or struct array: the int32 values of the dims element.
      if (d.size < 4) return kErrWrongType;
      uint32_t q;
      std::memcpy(&q, data + 16 + 12, 4);
      // In a struct array the last stored value is not a dimension, so a length of 3 means two
      // dims. The test for 0 keeps the unsigned subtraction from wrapping.
      const uint32_t nd = d.aux == kContainerStructArray ? (q > 0 ? q - 1 : 0) : q;
      const uint8_t* values = data + 32;
      int64_t count = 1;
      if (out.ndims) *out.ndims = static_cast<int32_t>(nd);
      for (uint32_t i = 0; i < nd; ++i) {
        uint32_t v;
        std::memcpy(&v, values + 4 * i, 4);
        // The product runs over the full number of dims, including those that do not fit in the
        // caller's array.
        count *= v;
        if (out.dims && static_cast<int32_t>(i) < out.dims_capacity) out.dims[i] = v;
      }
      if (out.count) *out.count = count;
      return kOk;
    }
  }
}

int GetRealArrayAny(EngineContext* ctx, int32_t depth, const DimsOut& out, double** out_re,
                    double** out_im) {
  const ValueDescriptor d = ReadDescriptor(ctx, depth);
  if (!IsPlainValue(d) && !IsBlockValue(d)) return kErrWrongType;
  return GetRealArrayAt(d, ValueBytes(ctx, depth), out, out_re, out_im);
}

int GetRealArrayAt(const ValueDescriptor& d, uint8_t* data, const DimsOut& out, double** out_re,
                   double** out_im) {
  if (IsPlainValue(d)) {
    // The count from the data words; the rows (a division) only when the
    // caller asks for the dims.
    const bool complex = IsComplexValue(d);
    // Complex data has two words per element, so 12 words make a count of 6. This count is also
    // the distance to the imaginary part below.
    const int64_t count = d.aux == 0 ? 0 : (complex ? d.size / 2 : d.size);
    if (out.dims != nullptr) {
      const uint32_t dims[2] = {static_cast<uint32_t>(PlainRows(d)), d.aux};
      WriteDimsOut(out, 2, dims, 2, count);
    } else {
      if (out.ndims) *out.ndims = 2;
      if (out.count) *out.count = count;
    }
    auto* re = reinterpret_cast<double*>(data);
    if (out_re) *out_re = re;
    if (out_im) *out_im = complex ? re + count : nullptr;
    return kOk;
  }
  ArrayBlockView v;
  // Both kind and class are tested, since a double array may arrive as a plain value or as a
  // numeric block, and the class decides whether an imaginary part follows.
  if (!ReadArrayBlockAt(d, data, &v) || v.kind != kBlockNumericArray || !IsDoubleClass(v.cls)) {
    return kErrWrongType;
  }
  WriteBlockDimsOut(out, v);
  auto* re = reinterpret_cast<double*>(v.elements);
  if (out_re) *out_re = re;
  if (out_im) *out_im = v.cls == kClassDoubleComplex ? re + v.count : nullptr;
  return kOk;
}

int GetSingleArray(EngineContext* ctx, int32_t depth, const DimsOut& out, float** out_re,
                   float** out_im) {
  const ValueDescriptor d = ReadDescriptor(ctx, depth);
  // Single arrays are pushed as blocks whatever their shape, because plain values hold doubles;
  // hence there is no plain case here.
  if (!IsBlockValue(d)) return kErrWrongType;
  return GetSingleArrayAt(d, ValueBytes(ctx, depth), out, out_re, out_im);
}

int GetSingleArrayAt(const ValueDescriptor& d, uint8_t* data, const DimsOut& out, float** out_re,
                     float** out_im) {
  ArrayBlockView v;
  if (!ReadArrayBlockAt(d, data, &v) || v.kind != kBlockNumericArray || !IsSingleClass(v.cls)) {
    return kErrWrongType;
  }
  WriteBlockDimsOut(out, v);
  auto* re = reinterpret_cast<float*>(v.elements);
  if (out_re) *out_re = re;
  if (out_im) *out_im = v.cls == kClassSingleComplex ? re + v.count : nullptr;
  return kOk;
}

int GetIntArray(EngineContext* ctx, int32_t depth, const DimsOut& out, int32_t* out_element_size,
                bool* out_unsigned, uint8_t** out_data) {
  const ValueDescriptor d = ReadDescriptor(ctx, depth);
  if (!IsBlockValue(d)) return kErrWrongType;
  return GetIntArrayAt(d, ValueBytes(ctx, depth), out, out_element_size, out_unsigned, out_data);
}

int GetIntArrayAt(const ValueDescriptor& d, uint8_t* data, const DimsOut& out,
                  int32_t* out_element_size, bool* out_unsigned, uint8_t** out_data) {
  ArrayBlockView v;
  // The block kind is not tested, so char and logical arrays pass as unsigned 2-byte and 1-byte
  // elements. BuiltinUtf8decode relies on this for logical input; a caller that wants only text
  // must use IsChar first.
  if (!ReadArrayBlockAt(d, data, &v) || !IsIntegerClass(v.cls)) return kErrWrongType;
  WriteBlockDimsOut(out, v);
  if (out_element_size) *out_element_size = ClassElementBytes(v.cls);
  if (out_unsigned) *out_unsigned = (v.cls & kClassUnsignedBit) != 0;
  if (out_data) *out_data = v.elements;
  return kOk;
}

bool GetPayloadMarker(EngineContext* ctx, int32_t depth, uint32_t* out_word) {
  const ValueDescriptor d = ReadDescriptor(ctx, depth);
  // A value of another kind is an ordinary answer here, not an error, and leaves *out_word
  // untouched.
  if (!IsPayloadValue(d)) return false;
  if (out_word) *out_word = d.aux;
  return true;
}

bool IsPlainMatrix(EngineContext* ctx, int32_t depth) {
  return IsPlainValue(ReadDescriptor(ctx, depth));
}

bool IsChar(EngineContext* ctx, int32_t depth) {
  const ValueDescriptor d = ReadDescriptor(ctx, depth);
  // For a block, aux holds the kind, so the test needs no look at the header.
  return IsBlockValue(d) && d.aux == kBlockCharArray;
}

bool IsLogical(EngineContext* ctx, int32_t depth) {
  const ValueDescriptor d = ReadDescriptor(ctx, depth);
  // A uint8 array is not logical although its class code is the same, as its kind is numeric.
  return IsBlockValue(d) && d.aux == kBlockLogicalArray;
}

}  // namespace kvx
