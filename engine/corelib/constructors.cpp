/*
 * Builds arrays on the value stack from sizes, constants or existing parts. The array makers keep
 * one order: an optional class name is popped from the top first, ParseSizes then turns the
 * remaining inputs into a SizeSpec and removes them, and the result is pushed and filled last.
 * BuiltinRandi reuses the uniform path of BuiltinMakeArray and rescales its output. BuiltinImag
 * and the array form of BuiltinEps overwrite their input in place, while BuiltinComplex pushes a
 * new array and drops its inputs from beneath it.
 */
#include "engine/corelib/constructors.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>

#include "engine/core/arg_signature.h"
#include "engine/core/containers.h"
#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/value_convert.h"
#include "engine/core/values.h"
#include "engine/corelib/random.h"

namespace kvx {

namespace {

// Limit for a lone size, which serves for both dimensions: 16383 * 16383 = 268402689 elements,
// well under kMaxElementCount, so an accepted lone size cannot fail the later product check.
constexpr double kMaxScalarSize = 16383;
constexpr double kMaxElementCount = 2147483647.0;

// Dimensions parsed from size inputs; `empty` when a size asked for none.
struct SizeSpec {
  int32_t ndims = 2;
  int32_t dims[kMaxArrayDims] = {1, 1};
  bool empty = false;
};

// Truncation toward zero to a 32-bit size; 2^31 and more, NaN and values
// below 1 count as 0.
int32_t TruncateSize(double x) {
  // Written as a negated >= so that NaN, for which x >= 1.0 is false, also gives 0; the upper
  // bound keeps the cast below within int32_t.
  if (!(x >= 1.0) || x >= 2147483648.0) return 0;
  return static_cast<int32_t>(x);
}

// Reads the top n inputs as sizes and removes them. `logical_rules` selects
// the rules of true/false and the constants: a vector longer than 16 is
// refused before its elements are looked at.
int ParseSizes(EngineContext* ctx, int n, bool logical_rules, SizeSpec* out) {
  // The types of all inputs are checked before the first is removed, so a wrong type is reported
  // with the sizes still on the stack.
  for (int depth = 0; depth < n; ++depth) {
    if (!IsPlainMatrix(ctx, depth)) return kErrWrongType46;
  }
  if (n == 0) return kOk;
  if (n == 1) {
    int32_t rows = 0, cols = 0;
    double* re = nullptr;
    if (int e = GetMatrix(ctx, 0, &rows, &cols, &re, nullptr)) return e;
    const int64_t count = int64_t{rows} * cols;
    if (count == 1) {
      const double v = re[0];
      if (v > kMaxScalarSize) return kErrObjTooLarge;
      // Zero, negative and NaN sizes ask for an empty array. A fraction such as 0.5 passes here,
      // truncates to 0 and is caught by the zero-dimension loop at the end; 3.7 gives 3 x 3.
      if (!(v > 0)) {
        out->empty = true;
      } else {
        out->dims[0] = out->dims[1] = static_cast<int32_t>(v);
      }
    } else {
      if (logical_rules && count > kMaxArrayDims) return kErrObjTooLarge;
      // Without logical_rules a size that truncates to 0 wins over the length limit: such a vector
      // gives an empty array even when it has more than kMaxArrayDims elements.
      for (int64_t k = 0; k < count && !out->empty; ++k) out->empty = TruncateSize(re[k]) <= 0;
      if (!out->empty) {
        if (count > kMaxArrayDims) return kErrObjTooLarge;
        out->ndims = static_cast<int32_t>(count);
        for (int64_t k = 0; k < count; ++k) out->dims[k] = TruncateSize(re[k]);
      }
    }
    PopValue(ctx);
  } else {
    // More sizes than an array has dimensions (inf and its kin take one
    // input more, for the class name).
    if (n > kMaxArrayDims) return kErrObjTooLarge;
    out->ndims = n;
    // The top of the stack is the last size, so the dimensions are filled from the end: for inputs
    // (2, 3, 4) the first pop yields dims[2] = 4.
    for (int k = n - 1; k >= 0; --k) {
      double v = 0;
      if (int e = PopRealScalar(ctx, &v)) return e;
      const int32_t d = TruncateSize(v);
      if (!(v > 0) || (v >= 1.0 && d <= 0)) {
        // k inputs are still unread below the one just popped; they are removed so that the stack
        // ends up as after a complete parse.
        DropValues(ctx, 0, k);
        out->empty = true;
        break;
      }
      out->dims[k] = d;
    }
  }
  if (out->empty) return kOk;
  // Formed in double because up to kMaxArrayDims factors near 2^31 would overflow int64_t. Once
  // this check passes for a spec without zero dimensions, the partial products in CountOf fit too.
  double total = 1;
  for (int k = 0; k < out->ndims; ++k) total *= out->dims[k];
  if (total > kMaxElementCount) return kErrObjTooLarge;
  for (int k = 0; k < out->ndims; ++k) out->empty = out->empty || out->dims[k] == 0;
  return kOk;
}

int64_t CountOf(const SizeSpec& s) {
  int64_t c = 1;
  for (int k = 0; k < s.ndims; ++k) c *= s.dims[k];
  return c;
}

// An entry of the class names that zeros, ones and eye accept.
struct NumericClassName {
  const char* name;
  // Positive values are integer widths, while 0 and -1 only tag the floating types. FillConstant
  // and WriteOne branch on the tags first, because the field is no byte count until they are ruled
  // out.
  int size;  // bytes; 0 double, -1 single
  bool is_unsigned;
};
constexpr NumericClassName kNumericClassTable[] = {
    {"int8", 1, false},  {"int16", 2, false},  {"int32", 4, false},  {"uint8", 1, true},
    {"uint16", 2, true}, {"uint32", 4, true},  {"int64", 8, false},  {"uint64", 8, true},
    {"double", 0, false}, {"single", -1, false},
};

// Pops the class-name text on top into buf (NUL-terminated); an over-long
// name is not a class name.
int PopClassName(EngineContext* ctx, char* buf, int capacity) {
  int length = 0;
  const int e = PopTextToBuffer(ctx, buf, capacity - 1, &length);
  if (e == kErrObjTooLarge) return kErrUnknownOpt;
  if (e != kOk) return e;
  buf[length] = '\0';
  return kOk;
}

// Writes `one` into the k-th element of `count` elements of `bytes` bytes.
void WriteOne(uint8_t* data, int64_t k, int size) {
  switch (size) {
    case 0: { const double v = 1.0; std::memcpy(data + 8 * k, &v, 8); break; }
    case -1: { const float v = 1.0f; std::memcpy(data + 4 * k, &v, 4); break; }
    default: {
      const uint64_t v = 1;  // little-endian: the low bytes hold 1
      std::memcpy(data + static_cast<int64_t>(size) * k, &v, static_cast<size_t>(size));
    }
  }
}

// zeros, ones and eye with an optional class name already resolved.
int FillConstant(EngineContext* ctx, int selector, const SizeSpec& s, int size, bool is_unsigned) {
  if (s.empty) return PushEmpty(ctx);
  uint8_t* data = nullptr;
  int bytes = 8;
  if (size == 0) {
    double* re = nullptr;
    if (int e = PushNDArray(ctx, s.ndims, s.dims, &re, nullptr)) return e;
    data = reinterpret_cast<uint8_t*>(re);
  } else if (size < 0) {
    float* re = nullptr;
    if (int e = PushSingleArray(ctx, s.ndims, s.dims, &re, nullptr)) return e;
    data = reinterpret_cast<uint8_t*>(re);
    bytes = 4;
  } else {
    if (int e = PushIntArray(ctx, s.ndims, s.dims, size, is_unsigned, &data)) return e;
    bytes = size;
  }
  const int64_t count = CountOf(s);
  if (selector == 'o') {
    for (int64_t k = 0; k < count; ++k) WriteOne(data, k, size);
    return kOk;
  }
  std::memset(data, 0, static_cast<size_t>(count * bytes));
  if (selector == 'e') {
    // Row-major storage puts diagonal element k at k * cols + k: for 2 x 3 the ones go to elements
    // 0 and 4. BuiltinMakeArray has already refused more than two sizes for eye.
    const int32_t rows = s.dims[0], cols = s.ndims > 1 ? s.dims[1] : 1;
    for (int32_t k = 0; k < rows && k < cols; ++k) WriteOne(data, int64_t{k} * cols + k, size);
  }
  return kOk;
}

// The state forms of rand and randn: the first input is a char array.
int RandomStateForm(EngineContext* ctx, bool normal, int n) {
  if (n > 2) return kErrTooManyArgin;
  if (n == 1) {
    PopValue(ctx);
    const RandomGeneratorState s = LoadRandomState(ctx, normal);
    double* re = nullptr;
    if (int e = PushMatrix(ctx, 2, 1, &re, nullptr)) return e;
    re[0] = s.s0;
    re[1] = s.s1;
    return kOk;
  }
  int32_t rows = 0, cols = 0;
  double* re = nullptr;
  if (int e = PopMatrix(ctx, &rows, &cols, &re, nullptr)) return e;
  const int64_t count = int64_t{rows} * cols;
  if (count != 1 && count != 2) return kErrBadSize;
  // Values beyond the 32-bit range keep their low 32 bits, so every state
  // that rand('state') returns can be set again.
  RandomGeneratorState s;
  // The detour through int64_t and uint64_t makes negative values wrap: -1 becomes 4294967295. The
  // popped data is read here before anything new is pushed.
  s.s0 = static_cast<uint32_t>(static_cast<uint64_t>(TruncateToInt64(re[0])));
  // A single number sets only the first word; the second then becomes 2 for randn and 1 for rand.
  s.s1 = count == 2 ? static_cast<uint32_t>(static_cast<uint64_t>(TruncateToInt64(re[1])))
                    : (normal ? 2u : 1u);
  StoreRandomState(ctx, normal, s);
  PopValue(ctx);
  return PushEmpty(ctx);
}

// The array is pushed before the state is loaded, so a failed push leaves the generator where it
// was. The samples advance a local copy, which must be stored afterwards or the next call would
// repeat the same numbers.
int FillRandom(EngineContext* ctx, bool normal, const SizeSpec& s) {
  if (s.empty) return PushEmpty(ctx);
  double* re = nullptr;
  if (int e = PushNDArray(ctx, s.ndims, s.dims, &re, nullptr)) return e;
  const int64_t count = CountOf(s);
  RandomGeneratorState state = LoadRandomState(ctx, normal);
  if (normal) {
    for (int64_t k = 0; k < count; ++k) re[k] = NormalSample(&state);
  } else {
    for (int64_t k = 0; k < count; ++k) re[k] = RandNext(&state);
  }
  StoreRandomState(ctx, normal, state);
  return kOk;
}

// Counts the leading size values of the eye inputs (before the class name
// was removed): a vector counts its elements.
int EyeSizeCount(EngineContext* ctx, int n) {
  if (n != 1) return n;
  int64_t count = 0;
  const DimsOut out{nullptr, nullptr, 0, &count};
  // An input whose dimensions cannot be read counts as one size, which leaves the error to
  // ParseSizes.
  if (GetDims(ctx, 0, out) != kOk) return 1;
  return count == 1 ? 1 : static_cast<int>(count);
}

}  // namespace

int BuiltinMakeArray(EngineContext* ctx, int selector, int n_inputs) {
  int n = n_inputs;
  switch (selector) {
    case 'z': case 'o': case 'e': case 'r': case 'n': case 'c': break;
    default: return kErrIllegal;
  }
  const bool random = selector == 'r' || selector == 'n';
  // Depth n - 1 is the first input. A text there is a request about the generator state and not a
  // size, so this test has to come before any parsing.
  if (random && n >= 1 && IsChar(ctx, n - 1)) return RandomStateForm(ctx, selector == 'n', n);
  int size = 0;
  bool is_unsigned = false;
  // The class name is the last input and thus on top; it has to be gone before the sizes can be
  // counted or parsed.
  if ((selector == 'z' || selector == 'o' || selector == 'e') && n >= 1 && IsChar(ctx, 0)) {
    char name[32];
    if (int e = PopClassName(ctx, name, sizeof name)) return e;
    --n;
    const NumericClassName* found = nullptr;
    for (const NumericClassName& c : kNumericClassTable) {
      if (std::strcmp(c.name, name) == 0) {
        found = &c;
        break;
      }
    }
    if (found == nullptr) return kErrUnknownOpt;
    size = found->size;
    is_unsigned = found->is_unsigned;
  }
  if (selector == 'e' && EyeSizeCount(ctx, n) > 2) return kErrBadSize;
  SizeSpec s;
  if (int e = ParseSizes(ctx, n, false, &s)) return e;
  if (random) return FillRandom(ctx, selector == 'n', s);
  if (selector == 'c') return s.empty ? PushCellArray(ctx, 0, nullptr) : PushCellArray(ctx, s.ndims, s.dims);
  return FillConstant(ctx, selector, s, size, is_unsigned);
}

// Draws uniform samples through BuiltinMakeArray from the size inputs, then maps them in place to
// integers in the range given by the first input. The class name comes off first and the class
// conversion comes last, so the arithmetic is done in double.
int BuiltinRandi(EngineContext* ctx, int n_inputs) {
  if (int e = CheckArgs(ctx, n_inputs, "R*")) return e;
  int n = n_inputs;
  int size = 0;  // 0 double, -1 single, else integer bytes
  bool is_unsigned = false;
  if (n >= 2 && IsChar(ctx, 0)) {
    char buf[32];
    if (int e = PopClassName(ctx, buf, sizeof buf)) return e;
    --n;
    const char* name = buf;
    if (std::strcmp(name, "double") == 0 || name[0] == '\0') {
      size = 0;
    } else if (std::strcmp(name, "single") == 0) {
      size = -1;
    } else {
      if (name[0] == 'u') {
        is_unsigned = true;
        ++name;
      }
      if (std::strcmp(name, "int8") == 0) size = 1;
      else if (std::strcmp(name, "int16") == 0) size = 2;
      else if (std::strcmp(name, "int32") == 0) size = 4;
      else if (std::strcmp(name, "int64") == 0) size = 8;
      else return kErrUnknownOpt;
    }
  }
  // A text among the sizes must not be taken for rand's state form.
  if (n >= 2 && IsChar(ctx, n - 2)) return kErrWrongType46;
  // The n - 1 sizes are replaced by one uniform array on top, so the range is at depth 1 from here
  // on.
  if (int e = BuiltinMakeArray(ctx, 'r', n - 1)) return e;
  int32_t rows = 0, cols = 0;
  double* r = nullptr;
  if (int e = GetMatrix(ctx, 1, &rows, &cols, &r, nullptr)) return e;
  const int64_t rcount = int64_t{rows} * cols;
  if (rcount != 1 && rcount != 2) return kErrBadSize;
  for (int64_t k = 0; k < rcount; ++k) {
    // NaN is refused here as well, because it compares unequal to itself.
    if (r[k] != std::trunc(r[k])) return kErrNonIntArg;
  }
  const double lo = rcount == 2 ? r[0] : 1.0;
  // A sample u with 0 <= u < 1 lands in lo .. lo + span - 1: [3 7] gives lo 3 and span 5, so u =
  // 0.5 becomes floor(2.5) + 3 = 5. A single number 6 means 1 .. 6.
  const double span = rcount == 2 ? r[1] - r[0] + 1.0 : r[0];
  int64_t count = 0;
  double* u = nullptr;
  if (int e = GetRealArray(ctx, 0, DimsOut{nullptr, nullptr, 0, &count}, &u, nullptr)) return e;
  for (int64_t k = 0; k < count; ++k) u[k] = std::floor(span * u[k]) + lo;
  DropValues(ctx, 1, 1);
  if (size < 0) return ConvertToDoubleOrSingle(ctx, 0, true, nullptr);
  if (size > 0) return ConvertToIntClass(ctx, 0, size, is_unsigned, false);
  return kOk;
}

int BuiltinTrueFalse(EngineContext* ctx, int selector, int n_inputs) {
  if (selector != 't' && selector != 'f') return kErrIllegal;
  SizeSpec s;
  if (int e = ParseSizes(ctx, n_inputs, true, &s)) return e;
  static constexpr int32_t kEmpty[2] = {0, 0};
  uint8_t* data = nullptr;
  // An empty spec still pushes a logical array, of size 0 x 0, so the class of the result does not
  // depend on the sizes.
  if (int e = PushLogicalArray(ctx, s.empty ? 2 : s.ndims, s.empty ? kEmpty : s.dims, &data))
    return e;
  if (!s.empty) std::memset(data, selector == 't' ? 1 : 0, static_cast<size_t>(CountOf(s)));
  return kOk;
}

int BuiltinInfNan(EngineContext* ctx, int selector, int n_inputs) {
  double dv = 0;
  float fv = 0;
  switch (selector) {
    case 'i': dv = HUGE_VAL; fv = HUGE_VALF; break;
    case 'n': dv = std::bit_cast<double>(kQuietNaNBits); fv = std::bit_cast<float>(0xFFC00000u); break;
    case 'm': dv = 2.2250738585072014e-308; fv = 1.1754943508222875e-38f; break;
    case 'M': dv = 1.7976931348623157e308; fv = 3.4028234663852886e38f; break;
    default: return kErrIllegal;
  }
  if (n_inputs == 0) {
    double* re = nullptr;
    if (int e = PushMatrix(ctx, 1, 1, &re, nullptr)) return e;
    *re = dv;
    return kOk;
  }
  int n = n_inputs;
  bool single = false;
  if (IsChar(ctx, 0)) {
    char name[32];
    if (int e = PopClassName(ctx, name, sizeof name)) return e;
    --n;
    if (std::strcmp(name, "single") == 0) single = true;
    else if (std::strcmp(name, "double") != 0) return kErrUnknownOpt;
  }
  SizeSpec s;
  if (int e = ParseSizes(ctx, n, true, &s)) return e;
  static constexpr int32_t kEmpty[2] = {0, 0};
  const int32_t ndims = s.empty ? 2 : s.ndims;
  // An empty spec may hold dimensions that were only partly filled in, so 0 x 0 is used in their
  // place and the chosen class is kept.
  const int32_t* dims = s.empty ? kEmpty : s.dims;
  const int64_t count = s.empty ? 0 : CountOf(s);
  if (single) {
    float* re = nullptr;
    if (int e = PushSingleArray(ctx, ndims, dims, &re, nullptr)) return e;
    for (int64_t k = 0; k < count; ++k) re[k] = fv;
    return kOk;
  }
  double* re = nullptr;
  if (int e = PushNDArray(ctx, ndims, dims, &re, nullptr)) return e;
  for (int64_t k = 0; k < count; ++k) re[k] = dv;
  return kOk;
}

int BuiltinEps(EngineContext* ctx, int n_inputs) {
  constexpr double kDoubleEps = 2.220446049250313e-16;
  if (n_inputs == 0) return PushReal(ctx, kDoubleEps);
  if (IsChar(ctx, 0)) {
    char name[32];
    if (int e = PopClassName(ctx, name, sizeof name)) return e;
    if (std::strcmp(name, "double") == 0) return PushReal(ctx, kDoubleEps);
    if (std::strcmp(name, "single") != 0) return kErrUnknownOpt;
    static constexpr int32_t kOne[2] = {1, 1};
    float* re = nullptr;
    if (int e = PushSingleArray(ctx, 2, kOne, &re, nullptr)) return e;
    *re = 1.1920928955078125e-7f;
    return kOk;
  }
  int64_t count = 0;
  const DimsOut out{nullptr, nullptr, 0, &count};
  double* re = nullptr;
  double* im = nullptr;
  // Double arrays are tried first; a failure falls through to the single path, whose error code is
  // then the one reported.
  if (GetRealArray(ctx, 0, out, &re, &im) == kOk) {
    for (int64_t k = 0; k < count; ++k) {
      // The mask keeps sign, exponent and the top four fraction bits, so bit 0 is clear and
      // setting it moves a finite value by one unit in the last place; with the raw bits an odd
      // pattern would give 0. For 8.0 the result is 2^-49, for 0 it is 2^-1074.
      const uint64_t z = std::bit_cast<uint64_t>(re[k]) & 0xFFFF000000000000ULL;
      re[k] = std::bit_cast<double>(z | 1u) - std::bit_cast<double>(z);
    }
    return im != nullptr ? DropImaginaryPart(ctx) : kOk;
  }
  float* fre = nullptr;
  float* fim = nullptr;
  if (int e = GetSingleArray(ctx, 0, out, &fre, &fim)) return e;
  for (int64_t k = 0; k < count; ++k) {
    // Same scheme in 32 bits: the low 16 fraction bits are cleared, and 1.0f yields 2^-23.
    const uint32_t z = std::bit_cast<uint32_t>(fre[k]) & 0xFFFF0000u;
    const double spacing = static_cast<double>(std::bit_cast<float>(z | 1u)) -
                           static_cast<double>(std::bit_cast<float>(z));
    fre[k] = static_cast<float>(spacing);
  }
  return fim != nullptr ? DropImaginaryPart(ctx) : kOk;
}

int BuiltinComplex(EngineContext* ctx) {
  for (int depth = 0; depth < 2; ++depth) {
    if (GetRealArray(ctx, depth, DimsOut{}, nullptr, nullptr) != kOk) return kErrWrongType46;
  }
  CommonSizeRequest req;
  req.want_double = true;
  CommonSizeArg args[2];
  int32_t ndims = 0;
  uint32_t udims[kMaxArrayDims + 16];
  int64_t count = 0;
  const DimsOut out{&ndims, udims, static_cast<int32_t>(std::size(udims)), &count};
  if (int e = GetCommonSize(ctx, 2, req, args, out)) return e;
  int32_t dims[std::size(udims)];
  for (int32_t k = 0; k < ndims; ++k) dims[k] = static_cast<int32_t>(udims[k]);
  double* re = nullptr;
  double* im = nullptr;
  if (int e = PushNDArray(ctx, ndims, dims, &re, &im)) return e;
  // args[1] is the first input (a), args[0] the second (b); the pushed
  // array lies above both, so their data is still intact.
  for (int64_t k = 0; k < count; ++k) {
    // A scalar operand is read at index 0 for each k, so complex([1 2 3], 5) pairs every real part
    // with 5.
    re[k] = args[1].re[args[1].non_scalar ? k : 0];
    im[k] = args[0].re[args[0].non_scalar ? k : 0];
  }
  DropValues(ctx, 1, 2);
  return kOk;
}

int BuiltinImag(EngineContext* ctx) {
  int64_t count = 0;
  double* re = nullptr;
  double* im = nullptr;
  if (GetRealArray(ctx, 0, DimsOut{nullptr, nullptr, 0, &count}, &re, &im) != kOk)
    return kErrWrongType46;
  if (im == nullptr) {
    if (count > 0) std::memset(re, 0, static_cast<size_t>(count) * sizeof(double));
    return kOk;
  }
  // The imaginary values have to reach the real block first, since DropImaginaryPart takes away
  // the block they come from.
  std::memmove(re, im, static_cast<size_t>(count) * sizeof(double));
  return DropImaginaryPart(ctx);
}

int PushIntegerLiteral(EngineContext* ctx, int element_size, bool is_unsigned, int32_t value) {
  static constexpr int32_t kOne[2] = {1, 1};
  uint8_t* data = nullptr;
  if (int e = PushIntArray(ctx, 2, kOne, element_size, is_unsigned, &data)) return e;
  // The value is widened with its sign and only the low element_size bytes are copied, without
  // saturation: -1 in two bytes is FF FF, and 300 in one byte is 2C, that is 44. Copying from the
  // start of `bits` relies on little-endian order.
  const uint64_t bits = static_cast<uint64_t>(static_cast<int64_t>(value));
  std::memcpy(data, &bits, static_cast<size_t>(element_size));
  return kOk;
}

}  // namespace kvx
