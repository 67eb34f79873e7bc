#include "engine/textio/printf_engine.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "engine/core/context.h"
#include "engine/core/error_codes.h"
#include "engine/core/number_format.h"
#include "engine/core/stack_ops.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/stream.h"

namespace kvx {
namespace {

inline constexpr int32_t kDefaultPrecision = 4;
inline constexpr int32_t kUnlimitedPrecision = INT32_MAX;
inline constexpr double kTwo32 = 4294967296.0;
inline constexpr double kTwo63 = 9223372036854775808.0;

// ---- Argument cursor ---------------------------------------------------------

struct ArgCursor {
  EngineContext* ctx;
  int next_depth;        // depth of the next argument not yet started
  int not_started;       // arguments not yet started
  uint32_t class_code;   // of the current argument
  int64_t count;         // elements of the current argument
  int64_t index;         // next element of the current argument
  const uint8_t* data;   // elements of the current argument (real parts)
  bool consumed;         // an element was consumed in this pass over the format
};

// One element read from the cursor.
struct ArgElement {
  double value;       // as a double
  int32_t integer;    // as a 32-bit integer
  bool exact64;       // int64 or uint64 element: bits64 holds its exact value
  bool is_unsigned;   // of the 64-bit value
  uint64_t bits64;
};

// Class, element count and data of the argument at depth; 45 for values that
// are not plain double matrices or numeric, char or logical arrays.
int ReadArgument(EngineContext* ctx, int depth, uint32_t* class_code, int64_t* count,
                 const uint8_t** data) {
  DimsOut dims;
  dims.count = count;
  double* re = nullptr;
  double* im = nullptr;
  if (GetRealArray(ctx, depth, dims, &re, &im) == kOk) {
    *class_code = kClassDouble;
    *data = reinterpret_cast<const uint8_t*>(re);
    return kOk;
  }
  float* fre = nullptr;
  float* fim = nullptr;
  if (GetSingleArray(ctx, depth, dims, &fre, &fim) == kOk) {
    *class_code = kClassSingle;
    *data = reinterpret_cast<const uint8_t*>(fre);
    return kOk;
  }
  int32_t size = 0;
  bool is_unsigned = false;
  uint8_t* bytes = nullptr;
  int r = GetIntArray(ctx, depth, dims, &size, &is_unsigned, &bytes);
  if (r != kOk) return r;
  *class_code = static_cast<uint32_t>(size) | (is_unsigned ? kClassUnsignedBit : 0u);
  *data = bytes;
  return kOk;
}

// Starts the next argument that has elements; 29 when none is left.
int AdvanceFormatArgument(ArgCursor* cur) {
  while (cur->not_started > 0) {
    int depth = cur->next_depth--;
    --cur->not_started;
    int r = ReadArgument(cur->ctx, depth, &cur->class_code, &cur->count, &cur->data);
    if (r != kOk) return r;
    cur->index = 0;
    if (cur->count > 0) return kOk;
  }
  cur->count = 0;
  cur->index = 0;
  return kErrIndexOutOfRange;
}

// True when an element remains in the current argument or a later one. An
// argument of a kind that cannot be read counts as having elements, so the
// conversion that reaches it ends the output.
bool RemainingArgElements(const ArgCursor* cur) {
  if (cur->index < cur->count) return true;
  for (int k = 0; k < cur->not_started; ++k) {
    uint32_t cls;
    int64_t n;
    const uint8_t* data;
    if (ReadArgument(cur->ctx, cur->next_depth - k, &cls, &n, &data) != kOk) return true;
    if (n > 0) return true;
  }
  return false;
}

// Truncation toward zero to 32 bits: the low bits of the 64-bit value; NaN
// and values beyond the 64-bit range give the most negative 64-bit value.
int32_t TruncateToInt32(double x) {
  int64_t t = (x >= -kTwo63 && x < kTwo63) ? static_cast<int64_t>(x) : INT64_MIN;
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(t)));
}

template <typename T>
T LoadElement(const uint8_t* data, int64_t index) {
  T v;
  std::memcpy(&v, data + index * static_cast<int64_t>(sizeof(T)), sizeof v);
  return v;
}

// Reads the next element, starting the next argument when the current one is
// used up.
int NextArgElement(ArgCursor* cur, ArgElement* el) {
  if (cur->index >= cur->count) {
    int r = AdvanceFormatArgument(cur);
    if (r != kOk) return r;
  }
  int64_t i = cur->index++;
  cur->consumed = true;
  *el = ArgElement{};
  switch (cur->class_code) {
    case kClassInt8: el->integer = LoadElement<int8_t>(cur->data, i); break;
    case kClassInt16: el->integer = LoadElement<int16_t>(cur->data, i); break;
    case kClassInt32: el->integer = LoadElement<int32_t>(cur->data, i); break;
    case kClassUint8: el->integer = LoadElement<uint8_t>(cur->data, i); break;
    case kClassUint16: el->integer = LoadElement<uint16_t>(cur->data, i); break;
    case kClassUint32: {
      uint32_t v = LoadElement<uint32_t>(cur->data, i);
      el->integer = static_cast<int32_t>(v);
      el->value = v;
      return kOk;
    }
    case kClassInt64:
    case kClassUint64: {
      uint64_t v = LoadElement<uint64_t>(cur->data, i);
      el->exact64 = true;
      el->is_unsigned = cur->class_code == kClassUint64;
      el->bits64 = v;
      el->integer = static_cast<int32_t>(static_cast<uint32_t>(v));
      el->value = el->is_unsigned ? static_cast<double>(v >> 32) * kTwo32 +
                                        static_cast<double>(v & 0xFFFFFFFFu)
                                  : static_cast<double>(static_cast<int64_t>(v));
      return kOk;
    }
    case kClassDouble:
    case kClassDoubleComplex:
      el->value = LoadElement<double>(cur->data, i);
      el->integer = TruncateToInt32(el->value);
      return kOk;
    case kClassSingle:
    case kClassSingleComplex:
      el->value = LoadElement<float>(cur->data, i);
      el->integer = TruncateToInt32(el->value);
      return kOk;
    default: return kErrWrongType;
  }
  el->value = el->integer;
  return kOk;
}

// ---- Output ------------------------------------------------------------------

struct Output {
  char16_t* units;
  int32_t length;
  int32_t capacity;
  char eol[3];        // end-of-line sequence in stream mode, else LF
  int32_t eol_length;
};

int PutUnit(Output* out, char16_t u) {
  if (out->length >= out->capacity) return kErrDataOverflow;
  out->units[out->length++] = u;
  return kOk;
}

// Writes a character of the text; in stream mode an LF becomes the
// end-of-line sequence.
int PutText(Output* out, char16_t u) {
  if (u != u'\n' || out->eol_length == 1) {
    return PutUnit(out, u == u'\n' ? static_cast<char16_t>(out->eol[0]) : u);
  }
  for (int32_t k = 0; k < out->eol_length; ++k) {
    int r = PutUnit(out, static_cast<char16_t>(static_cast<unsigned char>(out->eol[k])));
    if (r != kOk) return r;
  }
  return kOk;
}

int PutSpaces(Output* out, int64_t n) {
  for (int64_t k = 0; k < n; ++k) {
    int r = PutUnit(out, u' ');
    if (r != kOk) return r;
  }
  return kOk;
}

// Formats 8-bit text in place at the end of the output with `format`, then
// widens it to 16-bit units from its end. A formatter that came within two
// bytes of the room may have cut its text: that is a full output.
template <typename Format>
int PutFormatted(Output* out, Format format) {
  int32_t room = out->capacity - out->length;
  char* bytes = reinterpret_cast<char*>(out->units + out->length);
  int32_t pos = 0;
  format(bytes, &pos, room);
  if (pos + 2 >= room) return kErrDataOverflow;
  for (int32_t k = pos - 1; k >= 0; --k) {
    out->units[out->length + k] = static_cast<char16_t>(static_cast<unsigned char>(bytes[k]));
  }
  out->length += pos;
  return kOk;
}

// ---- Conversions -------------------------------------------------------------

struct Spec {
  bool left = false, plus = false, alternate = false, space = false, zero = false;
  int32_t width = 0;
  int32_t precision = kDefaultPrecision;
};

// A precision beyond the room left cannot be written; it is cut to the room
// so that no digit loop runs longer than the output can hold.
int PutDouble(Output* out, const Spec& s, double x, char conversion, bool upper, bool zero) {
  int32_t room = out->capacity - out->length;
  int32_t precision = s.precision > room ? room : s.precision;
  return PutFormatted(out, [&](char* b, int32_t* pos, int32_t cap) {
    FormatDouble(b, pos, x, precision, conversion, s.width, s.left, upper, s.plus, s.space,
                 zero, s.alternate, cap);
  });
}

// As %g (upper: %G), for elements an integer conversion cannot show.
int PutAsGeneral(Output* out, const Spec& s, double x, bool upper) {
  return PutDouble(out, s, x, 'g', upper, false);
}

int32_t MinDigits(const Spec& s) { return s.zero ? s.precision : 1; }

// %d and %i. A value whose rounding lies outside the signed 32-bit range is
// written as its exact integer when it is integer-valued and within 64 bits,
// else as %g.
int PutDecimal(Output* out, const Spec& s, const ArgElement& el) {
  if (el.exact64) {
    return PutFormatted(out, [&](char* b, int32_t* pos, int32_t cap) {
      FormatDecimal64(b, pos, static_cast<int64_t>(el.bits64), el.is_unsigned, s.width, s.left, s.plus, s.space,
                      MinDigits(s), cap);
    });
  }
  double x = el.value;
  if (!std::isfinite(x)) return PutAsGeneral(out, s, x, false);
  double r = std::floor(x + 0.5);
  if (r >= -2147483648.0 && r <= 2147483647.0) {
    int32_t v = static_cast<int32_t>(r);
    return PutFormatted(out, [&](char* b, int32_t* pos, int32_t cap) {
      FormatDecimal(b, pos, v, false, s.width, s.left, s.plus, s.space, MinDigits(s), cap);
    });
  }
  if (x == std::floor(x) && x >= -kTwo63 && x < kTwo63) {
    int64_t v = static_cast<int64_t>(x);
    return PutFormatted(out, [&](char* b, int32_t* pos, int32_t cap) {
      FormatDecimal64(b, pos, v, false, s.width, s.left, s.plus, s.space, MinDigits(s), cap);
    });
  }
  return PutAsGeneral(out, s, x, false);
}

// %x, %X and %o: the integer part modulo 2^32 (exact 64-bit values for int64
// and uint64); negative and non-finite values as %g.
int PutUnsignedBase(Output* out, const Spec& s, const ArgElement& el, char conversion) {
  bool upper = conversion == 'X';
  bool octal = conversion == 'o';
  bool negative = el.exact64 ? (!el.is_unsigned && static_cast<int64_t>(el.bits64) < 0)
                             : !(el.value >= 0.0);
  if (negative || (!el.exact64 && !std::isfinite(el.value))) {
    return PutAsGeneral(out, s, el.value, upper);
  }
  if (el.exact64) {
    return PutFormatted(out, [&](char* b, int32_t* pos, int32_t cap) {
      if (octal) {
        FormatOctal64(b, pos, el.bits64, s.width, s.left, s.alternate, MinDigits(s), cap);
      } else {
        FormatHex64(b, pos, el.bits64, s.width, s.left, upper, s.alternate, MinDigits(s), cap);
      }
    });
  }
  uint32_t v = static_cast<uint32_t>(std::fmod(std::trunc(el.value), kTwo32));
  return PutFormatted(out, [&](char* b, int32_t* pos, int32_t cap) {
    if (octal) {
      FormatOctal(b, pos, v, s.width, s.left, s.alternate, MinDigits(s), cap);
    } else {
      FormatHex(b, pos, v, s.width, s.left, upper, s.alternate, MinDigits(s), cap);
    }
  });
}

bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsFloatLetter(char16_t c) {
  return c != 0 && c < 128 && std::strchr("fFeEnNgGkKP", static_cast<char>(c)) != nullptr;
}
bool IsIntegerLetter(char16_t c) {
  return c != 0 && c < 128 && std::strchr("dioxX", static_cast<char>(c)) != nullptr;
}

// Decimal digits at *i, saturating at INT32_MAX.
int32_t ReadDigits(const char16_t* f, int32_t flen, int32_t* i) {
  int64_t v = 0;
  while (*i < flen && IsDigit(f[*i])) {
    v = v * 10 + (f[*i] - u'0');
    if (v > INT32_MAX) v = INT32_MAX;
    ++*i;
  }
  return static_cast<int32_t>(v);
}

// Result of one conversion: go on, end the output, or fail.
enum class Step { kContinue, kFinish };

// Formats the conversion starting after the "%" at *i. *i is left after it.
int Convert(ArgCursor* cur, Output* out, const char16_t* f, int32_t flen, int32_t* i,
            Step* step) {
  *step = Step::kContinue;
  int32_t j = *i;
  while (j < flen && !IsAsciiLetter(f[j]) && f[j] != u'_') ++j;
  char16_t letter = j < flen ? f[j] : 0;
  Spec s;
  if (letter == u's') s.precision = kUnlimitedPrecision;

  int32_t k = *i;
  // Copies the last character read when the format ends inside a conversion.
  auto ended = [&]() {
    *i = flen;
    return PutText(out, f[k - 1]);
  };
  for (; k < flen; ++k) {
    char16_t c = f[k];
    if (c == u'-') s.left = true;
    else if (c == u'+') s.plus = true;
    else if (c == u'#') s.alternate = true;
    else if (c == u' ') s.space = true;
    else break;
  }
  if (k >= flen) return ended();

  ArgElement el;
  if (f[k] == u'*') {
    ++k;
    int r = NextArgElement(cur, &el);
    if (r == kErrIndexOutOfRange) {
      *step = Step::kFinish;
      return kOk;
    }
    if (r != kOk) return r;
    s.width = el.integer;
  } else {
    if (f[k] == u'0' && IsFloatLetter(letter)) s.zero = true;
    s.width = ReadDigits(f, flen, &k);
  }
  if (k >= flen) return ended();

  if (f[k] == u'.') {
    ++k;
    if (IsIntegerLetter(letter)) s.zero = true;
    if (k < flen && f[k] == u'*') {
      ++k;
      int r = NextArgElement(cur, &el);
      if (r == kErrIndexOutOfRange) {
        *step = Step::kFinish;
        return kOk;
      }
      if (r != kOk) return r;
      s.precision = el.integer;
    } else {
      s.precision = ReadDigits(f, flen, &k);
    }
    if (k >= flen) return ended();
  }

  char16_t conv = f[k++];
  *i = k;
  if (conv == u'%') return PutUnit(out, u'%');
  // A field wider than the room left, or more digits than it holds, cannot
  // be written: refused before any of it is.
  const int64_t room = int64_t{out->capacity} - out->length;
  if (s.width > room || (IsIntegerLetter(conv) && s.zero && s.precision > room)) {
    return kErrDataOverflow;
  }

  if (conv == u's') {
    if (cur->index >= cur->count) {
      int r = AdvanceFormatArgument(cur);
      if (r != kOk) {
        *step = Step::kFinish;
        return kOk;
      }
    }
    cur->consumed = true;
    int64_t avail = cur->count - cur->index;
    int64_t n = s.precision < 0 ? 0 : (avail < s.precision ? avail : s.precision);
    int64_t pad = s.width > n ? s.width - n : 0;
    if (!s.left) {
      int r = PutSpaces(out, pad);
      if (r != kOk) return r;
    }
    for (int64_t m = 0; m < n; ++m) {
      int r = NextArgElement(cur, &el);
      if (r != kOk) return r;
      r = PutText(out, static_cast<char16_t>(el.integer & 0xFFFF));
      if (r != kOk) return r;
    }
    cur->index = cur->count;
    return s.left ? PutSpaces(out, pad) : kOk;
  }

  bool numeric = conv == u'c' || IsIntegerLetter(conv) || IsFloatLetter(conv);
  if (!numeric) {
    *i = k - 1;  // the text continues at the unknown conversion character
    return PutUnit(out, u'%');
  }
  int r = NextArgElement(cur, &el);
  if (r == kErrIndexOutOfRange || r == kErrWrongType) {
    *step = Step::kFinish;
    return kOk;
  }
  if (r != kOk) return r;

  switch (conv) {
    case u'c': {
      int64_t pad = s.width > 1 ? s.width - 1 : 0;
      if (!s.left && (r = PutSpaces(out, pad)) != kOk) return r;
      if ((r = PutText(out, static_cast<char16_t>(el.integer & 0xFFFF))) != kOk) return r;
      return s.left ? PutSpaces(out, pad) : kOk;
    }
    case u'd':
    case u'i': return PutDecimal(out, s, el);
    case u'x':
    case u'X':
    case u'o': return PutUnsignedBase(out, s, el, static_cast<char>(conv));
    case u'P': return PutDouble(out, s, el.value, 'P', true, s.zero);
    default: {
      char lower = static_cast<char>(conv >= u'A' && conv <= u'Z' ? conv + 32 : conv);
      bool upper = conv >= u'A' && conv <= u'Z';
      return PutDouble(out, s, el.value, lower, upper, s.zero);
    }
  }
}

// Runs the format over the arguments, recycling it while elements remain and
// the last pass consumed one.
int RunFormat(ArgCursor* cur, Output* out, const char16_t* f, int32_t flen) {
  int32_t i = 0;
  for (;;) {
    if (i >= flen) {
      if (!RemainingArgElements(cur) || !cur->consumed) return kOk;
      cur->consumed = false;
      i = 0;
      if (flen == 0) return kOk;
    }
    char16_t c = f[i];
    if (c != u'%' || i + 1 >= flen) {
      int r = PutText(out, c);
      if (r != kOk) return r;
      ++i;
      continue;
    }
    ++i;
    Step step;
    int r = Convert(cur, out, f, flen, &i, &step);
    if (r != kOk) return r;
    if (step == Step::kFinish) return kOk;
  }
}

}  // namespace

int FormatEngine(EngineContext* ctx, int n, int stream_mode, const char** text,
                 int32_t* length) {
  if (n < 1) return kErrTooFewArgin;
  if (!IsChar(ctx, n - 1)) return kErrBadArg;

  Output out{};
  out.eol[0] = '\n';
  out.eol_length = 1;
  if (stream_mode) {
    GetHostEolSequence(ctx, out.eol);
    out.eol_length = out.eol[1] != 0 ? 2 : 1;
  }
  // The output grows in the free data stack just above an empty char row;
  // a char row of the output's length, pushed in the placeholder's place,
  // then holds the output as its data without a copy.
  char16_t* placeholder = nullptr;
  int r = PushCharRow(ctx, 0, &placeholder);
  if (r != kOk) return r;
  int64_t free_bytes = 0;
  uint64_t* free_top = nullptr;
  GetFreeDataSpace(ctx, &free_bytes, &free_top);
  out.units = reinterpret_cast<char16_t*>(free_top);
  out.capacity = static_cast<int32_t>(free_bytes / 2 > INT32_MAX ? INT32_MAX : free_bytes / 2);

  // With the output reserved on top, the format is at depth n and the
  // arguments above it at depths n - 1 down to 1.
  uint32_t fclass;
  int64_t fcount;
  const uint8_t* fdata;
  r = ReadArgument(ctx, n, &fclass, &fcount, &fdata);
  if (r != kOk) return r;
  ArgCursor cur{ctx, n - 1, n - 1, kClassDouble, 0, 0, nullptr, false};
  // The format's units are read in place: nothing is pushed while formatting.
  const char16_t* f = reinterpret_cast<const char16_t*>(fdata);
  r = RunFormat(&cur, &out, f, static_cast<int32_t>(fcount));
  if (r != kOk) return r;

  DropValues(ctx, 0, 1);
  char16_t* row = nullptr;
  r = PushCharRow(ctx, out.length, &row);
  if (r != kOk) return r;
  if (out.length > 0 && row != out.units) {
    std::memmove(row, out.units, static_cast<size_t>(out.length) * sizeof(char16_t));
  }
  if (stream_mode) {
    char* bytes = nullptr;
    int nbytes = 0;
    r = GetNativeText(ctx, 0, false, &bytes, &nbytes);
    if (r != kOk) return r;
    DropValues(ctx, 0, 1);
    if (text != nullptr) *text = bytes;
    if (length != nullptr) *length = nbytes;
  }
  return kOk;
}

namespace {

// Room the formatting built-ins need on the descriptor stack.
bool DescriptorRoomForFormat(const EngineContext* ctx) {
  return ctx->descriptor_capacity - ctx->descriptor_top > 3;
}

}  // namespace

int BuiltinSprintf(EngineContext* ctx, int nargin, int /*nargout*/, uintptr_t /*selector*/) {
  if (!DescriptorRoomForFormat(ctx)) return kErrStackOverflow;
  int r = FormatEngine(ctx, nargin, 0, nullptr, nullptr);
  if (r != kOk) return r;
  DropValues(ctx, 1, nargin);
  return kOk;
}

int BuiltinFprintf(EngineContext* ctx, int nargin, int nargout, uintptr_t /*selector*/) {
  if (nargin < 1) return kErrTooFewArgin;
  if (!DescriptorRoomForFormat(ctx)) return kErrStackOverflow;
  int32_t fd = kFdStdout;
  int nformat = nargin;
  if (!IsChar(ctx, nargin - 1)) {
    int32_t rows = 0, cols = 0;
    double* re = nullptr;
    double* im = nullptr;
    if (GetMatrix(ctx, nargin - 1, &rows, &cols, &re, &im) != kOk || rows != 1 || cols != 1 ||
        im != nullptr) {
      return kErrNonScalarArg;
    }
    double x = std::trunc(*re);
    if (!(x >= -2147483648.0 && x <= 2147483647.0)) return kErrBadFileID;
    fd = static_cast<int32_t>(x);
    nformat = nargin - 1;
  }
  const char* text = nullptr;
  int32_t length = 0;
  int r = FormatEngine(ctx, nformat, 1, &text, &length);
  if (r != kOk) return r;
  r = StreamWrite(ctx, fd, text, length);
  if (r != kOk) return r;
  DropValues(ctx, 0, nargin);
  if (nargout == 1) return PushReal(ctx, static_cast<double>(length));
  if (nargout == -1) return PushVoid(ctx);
  return kOk;
}

}  // namespace kvx
