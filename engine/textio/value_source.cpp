// Values written as KVX source that builds them again (value_source.h): one
// array (DumpArray), any value, containers walked without recursion
// (DumpValue), a scope's variables (DumpVariables), and the dumpvar and
// variables built-ins. Callers: the engine's library table and core dispatch
// (engine/interp), the framework's handlers, dialogs and data files (app/),
// quaternion values (numeric/) and zvrun's variables and images (tools/).
#include "engine/textio/value_source.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <initializer_list>
#include <cmath>
#include <cstring>

#include "engine/compiler/function_table.h"
#include "engine/core/registry.h"
#include "engine/core/blocks.h"
#include "engine/core/call_frame.h"
#include "engine/core/containers.h"
#include "engine/core/interruption.h"
#include "engine/core/name_table.h"
#include "engine/core/named_args.h"
#include "engine/core/number_format.h"
#include "engine/core/stack_ops.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/value_format.h"
#include "engine/core/values.h"
#include "engine/core/variables.h"
#include "engine/core/stream.h"

namespace kvx {

namespace {

// Buffering is advice: a stream none of whose providers buffers answers 301.
int SetBuffering(EngineContext* ctx, int32_t fd, int on) {
  const int e = StreamSetBuffering(ctx, fd, on);
  // A descriptor that is itself invalid may answer with the same code, so this call does not serve
  // as a check of fd.
  return e == kErrBadFileID ? kOk : e;
}

// Room an element text may take: the longest is a 64-bit integer written in
// two halves followed by a run.
constexpr int32_t kElementRoom = 128;
constexpr int32_t kCharRoom = 10;
// Counted in characters with the commas and tested after an element is written, so a line can run
// past this by one element text.
constexpr int32_t kLineBreakAt = 60;
// Local scratch of DumpValue's own pieces in stream mode.
constexpr int32_t kPieceScratch = 256;

// Where the text goes: a caller's buffer (overflow is an error), or a
// scratch that is written out to a stream whenever it fills.
class Sink {
 public:
  // For a stream the count lives in own_ and the `length` argument is ignored. len_ then points
  // into this same object, so a Sink has to stay where it was built: a copy would go on counting
  // in the original.
  Sink(EngineContext* ctx, char16_t* buffer, int32_t capacity, int32_t* length, int32_t fd)
      : ctx_(ctx), buf_(buffer), cap_(capacity), len_(fd >= 0 ? &own_ : length), fd_(fd) {}

  bool stream() const { return fd_ >= 0; }
  // With a caller's buffer this counts from the length the caller already had, so new text is
  // appended behind the old.
  int32_t room() const { return cap_ - *len_; }
  char16_t* buffer() const { return buf_; }
  int32_t* length() const { return len_; }

  // Room for n characters: a stream first writes out what it holds.
  int Need(int32_t n) {
    // One piece has to fit the whole buffer at once. A text of 300 characters fails with a
    // 256-unit scratch even on a stream, which is why text of unknown length is better put unit by
    // unit, as PutQuoted8 does.
    if (room() >= n) return kOk;
    if (stream()) {
      if (int e = Flush()) return e;
      if (room() >= n) return kOk;
    }
    return kErrDataOverflow;
  }
  int Put(const char* text, int32_t n) {
    if (int e = Need(n)) return e;
    // Without the cast to unsigned char, a byte above 127 could be sign-extended and become a unit
    // such as 0xFFE9 instead of 0x00E9.
    for (int32_t i = 0; i < n; ++i) buf_[(*len_)++] = static_cast<unsigned char>(text[i]);
    return kOk;
  }
  int Put(const char* text) { return Put(text, static_cast<int32_t>(std::strlen(text))); }
  int PutUnit(char16_t c) {
    if (int e = Need(1)) return e;
    buf_[(*len_)++] = c;
    return kOk;
  }
  int PutNumber(int64_t v) {
    // The longest decimal is that of the smallest int64, 20 characters with its sign.
    char t[24];
    int pos = 0;
    FormatDecimal64(t, &pos, v, false, 0, false, false, false, 1, sizeof t);
    return Put(t, pos);
  }
  int Eol() {
    // A buffer gets a plain newline unit, while a stream writes its own end of line. The held text
    // goes out first, or the line end would overtake it.
    if (!stream()) return PutUnit(u'\n');
    if (int e = Flush()) return e;
    return StreamWriteEol(ctx_, fd_);
  }
  int Flush() {
    if (!stream() || own_ == 0) return kOk;
    const int e = WriteWideText(ctx_, fd_, buf_, own_);
    // The count is reset even when the write failed, so that a later Flush, such as the last one
    // in DumpValue, does not send the same text again.
    own_ = 0;
    return e;
  }

 private:
  EngineContext* ctx_;
  char16_t* buf_;
  int32_t cap_;
  int32_t own_ = 0;
  int32_t* len_;
  int32_t fd_;
};

// ---- Number texts ------------------------------------------------------------

int Append(char* out, int pos, const char* t) {
  // No terminator is written and no capacity is checked: the caller must have room for the whole
  // literal at pos.
  const size_t n = std::strlen(t);
  std::memcpy(out + pos, t, n);
  return pos + static_cast<int>(n);
}

// Equal numbers with the same sign: -0 is not 0 here.
bool SameNumber(double a, double b) { return a == b && std::signbit(a) == std::signbit(b); }

// True when the compiler reads text back as x (as a float: as the float x).
bool ReadsBack(const char* text, int n, double x, bool single) {
  double v = 0;
  const auto r = std::from_chars(text, text + n, v);
  // The whole text has to be consumed. A number that is only a prefix of the text does not count
  // as read back.
  if (r.ec != std::errc() || r.ptr != text + n) return false;
  if (single) return SameNumber(static_cast<float>(v), static_cast<float>(x));
  return SameNumber(v, x);
}

// Text of a finite or non-finite real: the 'g' form with the precision where
// it reads back exactly, else the shortest text that does.
int RealText(double x, int32_t precision, bool single, char* out, int cap) {
  // NaN is handled first because it compares unequal to everything, itself included, so ReadsBack
  // could not accept it.
  if (std::isnan(x)) {
    // "nan" reads back as the engine's quiet NaN; the other sign is negated.
    const bool negated = std::signbit(x) != std::signbit(std::bit_cast<double>(kQuietNaNBits));
    return Append(out, 0, negated ? "-nan" : "nan");
  }
  if (std::isinf(x)) {
    const char* t = x < 0 ? "-inf" : "inf";
    std::memcpy(out, t, std::strlen(t));
    return static_cast<int>(std::strlen(t));
  }
  int pos = 0;
  // With a precision of 15, 0.1 gives "0.1" and is kept. The sum 0.1 + 0.2 gives "0.3", which
  // reads back as another double, so the code below falls through to the shortest exact text,
  // 0.30000000000000004.
  FormatDouble(out, &pos, x, single ? 7 : precision, 'g', 0, true, false, false, false, false,
               false, cap);
  if (ReadsBack(out, pos, x, single)) return pos;
  std::to_chars_result r =
      single ? std::to_chars(out, out + cap, static_cast<float>(x)) : std::to_chars(out, out + cap, x);
  // The shortest float text is meant for direct conversion to float, whereas ReadsBack goes
  // through double and then narrows. The result is therefore tested again before it is used.
  if (r.ec == std::errc() && ReadsBack(out, static_cast<int>(r.ptr - out), x, single))
    return static_cast<int>(r.ptr - out);
  r = std::to_chars(out, out + cap, x);  // a float's double value is exact
  // An empty text is returned when even this form does not fit in cap.
  return r.ec == std::errc() ? static_cast<int>(r.ptr - out) : 0;
}

// A complex element "re+imj" that reads back with every bit. An infinite
// imaginary part is written as a literal that overflows to it, a NaN one,
// which has no literal, as two such infinities that cancel
// ("re+1e999j-1e999j"). A zero imaginary part is written "re+0j", which
// reads back as the real re and takes its +0 from the array's other
// elements; where no other element makes the array complex (`alone`), or
// for -0, as an imaginary unit that cancels ("re+1j-1j"). A sign that
// arithmetic cannot give, -0 imaginary or a NaN's other sign, comes from
// the conjugate ("(re+1j-1j)'"), and a -0 real part from negating the
// element whose parts have the other signs ("-(0-2j)"). The NaN of two
// cancelling infinities is the processor's, the engine's quiet NaN.
int ComplexPartsText(double re, double im, int32_t precision, bool single, bool alone, char* out,
                     int cap) {
  int pos = 0;
  const double default_nan = std::bit_cast<double>(kQuietNaNBits);
  // Two cases need the conjugate: a NaN whose sign differs from the engine's quiet NaN, and a -0
  // imaginary part. For -0, 1 - 1 gives +0 inside the parentheses and the conjugate turns it into
  // -0.
  const bool conjugate = std::isnan(im) ? std::signbit(im) != std::signbit(default_nan)
                                        : im == 0 && std::signbit(im);
  if (conjugate) out[pos++] = '(';
  pos += RealText(re, precision, single, out + pos, cap - pos);
  if (std::isnan(im)) {
    pos = Append(out, pos, "+1e999j-1e999j");
  } else if (im == 0) {
    // Under a conjugate the short "+0j" will not do: it reads back as a real number, which has no
    // imaginary zero whose sign could be turned.
    pos = Append(out, pos, alone || conjugate ? "+1j-1j" : "+0j");
  } else {
    // The sign becomes the operator between the parts and the magnitude is written without one, so
    // 2 and -3 give "2-3j" and not "2+-3j".
    out[pos++] = std::signbit(im) ? '-' : '+';
    const double a = std::fabs(im);
    if (std::isinf(a)) {
      // RealText would give "inf", and "infj" is not an imaginary literal. 1e999 is beyond the
      // range of a double and overflows to infinity.
      pos = Append(out, pos, "1e999");
    } else {
      pos += RealText(a, precision, single, out + pos, cap - pos);
    }
    out[pos++] = 'j';
  }
  if (conjugate) pos = Append(out, pos, ")'");
  return pos;
}

int ComplexText(double re, double im, int32_t precision, bool single, bool alone, char* out,
                int cap) {
  // Everything except a -0 real part goes straight on. A NaN real part takes this way too, since
  // NaN != 0 holds.
  if (re != 0 || !std::signbit(re)) return ComplexPartsText(re, im, precision, single, alone, out, cap);
  int pos = Append(out, 0, "-(");
  // The real part -0 with imaginary part 2 is passed on as 0 and -2, giving "-(0-2j)". `alone` is
  // forced to true because a zero imaginary part must stay complex inside the parentheses: only
  // then does the negation change its sign too. One byte of cap is kept back for the closing
  // parenthesis.
  pos += ComplexPartsText(0.0, -im, precision, single, true, out + pos, cap - pos - 1);
  out[pos++] = ')';
  return pos;
}

const char* IntClassName(int size, bool is_unsigned) {
  // Sizes other than 1, 2 and 4 are named as the 64-bit classes.
  switch (size) {
    case 1: return is_unsigned ? "uint8" : "int8";
    case 2: return is_unsigned ? "uint16" : "int16";
    case 4: return is_unsigned ? "uint32" : "int32";
    default: return is_unsigned ? "uint64" : "int64";
  }
}

int AppendInt(char* out, int pos, int64_t v, bool is_unsigned) {
  // The limit is set from pos and not from the real end of `out`, so the caller must have 24 free
  // bytes there. A 64-bit decimal takes at most 20.
  FormatDecimal64(out, &pos, v, is_unsigned, 0, false, false, false, 1, pos + 24);
  return pos;
}

// An integer element. Wrapped (cls null): plain decimal. Otherwise a literal
// with the class suffix where the compiler has a data-only literal for it,
// cls(decimal) where a double holds the value, else two halves of 32 bits.
// The halves are joined by ".*", never "*": the operator "*" may reach a
// matrix product that turns integers into doubles.
int IntText(int64_t v, int size, bool is_unsigned, const char* cls, char* out) {
  int pos = 0;
  if (cls == nullptr) return AppendInt(out, 0, v, is_unsigned);
  const uint64_t u = static_cast<uint64_t>(v);
  // The magnitude is formed by unsigned subtraction because negating the smallest int64 as a
  // signed value would overflow.
  const uint64_t mag = is_unsigned ? u : (v < 0 ? 0 - u : u);
  const uint64_t short_limit =
      size == 1 ? (is_unsigned ? 255 : 127) : size == 2 ? (is_unsigned ? 65535 : 32767) : 32767;
  // The suffix form stops at the positive maximum of the small classes and at 32767 for the wider
  // ones. So int16 300 gives "300int16", while int8 -128 has magnitude 128, above 127, and becomes
  // "int8(-128)"; int32 70000 becomes "int32(70000)".
  if (mag <= short_limit && (is_unsigned || v >= 0 || size <= 2 || mag <= 32767)) {
    pos = AppendInt(out, 0, v, is_unsigned);
    return Append(out, pos, cls);
  }
  // Doubles hold each integer up to 2^53 exactly, so the plain decimal inside the parentheses
  // loses nothing before it is converted.
  if (mag <= (uint64_t{1} << 53)) {
    pos = Append(out, 0, cls);
    out[pos++] = '(';
    pos = AppendInt(out, pos, v, is_unsigned);
    out[pos++] = ')';
    return pos;
  }
  // 64-bit values beyond 2^53: hi * 2^32 + lo in the class's wrapping arithmetic.
  const int64_t hi = is_unsigned ? static_cast<int64_t>(u >> 32)
                                 : (v >> 32);  // arithmetic shift: floor
  // The low half is taken unsigned and the high half is the floor, so they add up for negative
  // values too. For int64 -9007199254740993, hi is -2097153 and lo is 4294967295, and -2097153 *
  // 4294967296 + 4294967295 gives the value back. Both halves fit a double exactly.
  const int64_t lo = static_cast<int64_t>(u & 0xFFFFFFFFu);
  pos = Append(out, 0, "(");
  pos = Append(out, pos, cls);
  out[pos++] = '(';
  pos = AppendInt(out, pos, hi, false);
  pos = Append(out, pos, ").*");
  pos = Append(out, pos, cls);
  pos = Append(out, pos, "(4294967296)+");
  pos = Append(out, pos, cls);
  out[pos++] = '(';
  pos = AppendInt(out, pos, lo, false);
  return Append(out, pos, "))");
}

// Writes a one-row call such as "ones(1,7)" at pos. A factor like "3*" has to be in `out` already.
int RunText(char* out, int pos, int64_t n, const char* what) {
  pos = Append(out, pos, what);
  pos = Append(out, pos, "(1,");
  pos = AppendInt(out, pos, n, false);
  out[pos++] = ')';
  return pos;
}

// ---- Element access --------------------------------------------------------------

struct ArrayIn {
  const void* re;
  // Null for a real array. Integer and logical elements are read through `re` alone.
  const void* im;
  // When none of the three is set, the elements are integers of `size` bytes.
  bool is_double, is_single, is_logical;
  int size;
  bool is_unsigned;
};

double RealAt(const ArrayIn& a, const void* p, int64_t i) {
  if (a.is_double) {
    double d;
    std::memcpy(&d, static_cast<const double*>(p) + i, sizeof d);
    return d;
  }
  float f;
  // The float is widened to double, which is exact, so callers can compare both classes in
  // doubles.
  std::memcpy(&f, static_cast<const float*>(p) + i, sizeof f);
  return f;
}

// An unsigned 64-bit value comes back as its bit pattern and is negative from 2^63 on. Code that
// prints it must pass is_unsigned along, as IntText does.
int64_t IntAt(const ArrayIn& a, int64_t i) {
  const uint8_t* p = static_cast<const uint8_t*>(a.re) + i * a.size;
  switch (a.size) {
    case 1: return a.is_unsigned ? int64_t{*p} : int64_t{static_cast<int8_t>(*p)};
    case 2: {
      uint16_t u;
      std::memcpy(&u, p, 2);
      return a.is_unsigned ? int64_t{u} : int64_t{static_cast<int16_t>(u)};
    }
    case 4: {
      uint32_t u;
      std::memcpy(&u, p, 4);
      return a.is_unsigned ? int64_t{u} : int64_t{static_cast<int32_t>(u)};
    }
    default: {
      int64_t v;
      std::memcpy(&v, p, 8);
      return v;
    }
  }
}

// x + k with no rounding error.
bool ExactSum(double x, double k, double* s) {
  *s = x + k;
  // bb is the part of k that really went into the sum. What x and k each lost is then added up,
  // and the sum is exact when that is zero. 0.5 + 1 passes; 0.1 + 1 does not, since the low bits
  // of 0.1 fall off.
  const double bb = *s - x;
  return (x - (*s - bb)) + (k - bb) == 0 && std::isfinite(*s);
}

// Text of the element (or run) at index i of a row ending at end; *taken
// gets the number of elements it covers. A complex element `alone` must
// read back complex by itself: no other element makes the array complex.
int ElementText(const ArrayIn& a, int64_t i, int64_t end, bool wrapped, bool alone,
                int32_t precision, char* out, int64_t* taken) {
  const int64_t left = end - i;
  *taken = 1;
  if (a.is_logical) {
    const uint8_t* p = static_cast<const uint8_t*>(a.re);
    // Any nonzero byte counts as true, and runs are compared by truth value, so bytes 1 and 2
    // belong to the same run.
    const bool v = p[i] != 0;
    int64_t n = 1;
    while (i + n < end && (p[i + n] != 0) == v) ++n;
    *taken = n;
    // Logical runs are shortened from two elements on: three true values become "true(1,3)".
    int pos = Append(out, 0, v ? "true" : "false");
    if (n > 1) {
      pos = Append(out, pos, "(1,");
      pos = AppendInt(out, pos, n, false);
      out[pos++] = ')';
    }
    return pos;
  }
  if (!a.is_double && !a.is_single) {
    // Inside a wrapper such as "int8([...])" the wrapper gives the class and the elements are
    // plain decimals. Without one, each text has to carry the class itself.
    const char* cls = wrapped ? nullptr : IntClassName(a.size, a.is_unsigned);
    const int64_t v = IntAt(a, i);
    int64_t n = 1;
    while (i + n < end && IntAt(a, i + n) == v) ++n;
    const bool exact = a.size != 8 || static_cast<int64_t>(static_cast<double>(v)) == v ||
                       (a.is_unsigned && static_cast<uint64_t>(v) <= (uint64_t{1} << 53));
    // Shorter runs are written element by element. Seven 3s give "3*ones(1,7)" in a wrapped row,
    // and "int64(3*ones(1,7))" in an unwrapped int64 row.
    if (n >= 5 && (v == 0 || exact)) {
      *taken = n;
      // An unwrapped run gets its class, or the row would turn double: the
      // run is built in doubles, which hold its value exactly.
      int pos = 0;
      if (cls != nullptr) {
        pos = Append(out, 0, cls);
        out[pos++] = '(';
      }
      if (v != 0 && v != 1) {
        pos = AppendInt(out, pos, v, a.is_unsigned);
        out[pos++] = '*';
      }
      pos = RunText(out, pos, n, v == 0 ? "zeros" : "ones");
      if (cls != nullptr) out[pos++] = ')';
      return pos;
    }
    return IntText(v, a.size, a.is_unsigned, cls, out);
  }
  const bool single = a.is_single;
  const double x = RealAt(a, a.re, i);
  const bool complex = a.im != nullptr;
  // A real array takes +0 here, so the zero test below serves real and complex arrays alike.
  const double y = complex ? RealAt(a, a.im, i) : 0.0;
  // Runs and ranges take only elements that read back with their sign: a
  // run of zeros holds no -0, and a -0 starts no range.
  if (left >= 6 && !alone && SameNumber(x, 0) && SameNumber(y, 0)) {
    // Complex zeros may be written as the real text "zeros(1,n)" because another element keeps the
    // array complex. The element marked `alone` carries that duty itself and does not enter this
    // branch.
    int64_t n = 1;
    while (i + n < end && SameNumber(RealAt(a, a.re, i + n), 0) &&
           (!complex || SameNumber(RealAt(a, a.im, i + n), 0)))
      ++n;
    if (n >= 5) {
      *taken = n;
      return RunText(out, 0, n, "zeros");
    }
  }
  if (!complex && left >= 4 && SameNumber(RealAt(a, a.re, i + 1), x)) {
    // SameNumber is false for NaN, so NaN elements do not form runs and are written one by one.
    int64_t n = 2;
    while (i + n < end && SameNumber(RealAt(a, a.re, i + n), x)) ++n;
    // Ones are shortened from five elements and other values from three, as "1,1,1" is already
    // shorter than "ones(1,3)". The row 2.5,2.5,2.5,7 gives "2.5*ones(1,3)" and then "7".
    if (n >= 5 || (n >= 3 && x != 1)) {
      *taken = n;
      if (SameNumber(x, 0)) return RunText(out, 0, n, "zeros");
      if (x == 1) return RunText(out, 0, n, "ones");
      int pos = RealText(x, precision, single, out, 64);
      out[pos++] = '*';
      return RunText(out, pos, n, "ones");
    }
  }
  if (!complex && left >= 3 && std::isfinite(x) && std::fabs(x) * 0x1p-52 < 0.1 &&
      !SameNumber(x, -0.0)) {
    // The outer test keeps ranges to magnitudes below about 4.5e14, where the spacing of doubles
    // is under 0.1 and therefore well below the step of 1.
    int64_t n = 1;
    double s = 0;
    // Each element is compared with x + n, computed from the start and not from its neighbour, and
    // the sum must be exact. The row 3,4,5,9 matches up to n = 3 and gives "3:5", with 9 left for
    // the next call.
    while (i + n < end && ExactSum(x, static_cast<double>(n), &s) &&
           SameNumber(RealAt(a, a.re, i + n), s))
      ++n;
    if (n >= 3) {
      *taken = n;
      int pos = RealText(x, precision, single, out, 64);
      out[pos++] = ':';
      (void)ExactSum(x, static_cast<double>(n - 1), &s);
      // After the loop s holds the sum that no longer matched, so the last element of the range
      // was computed anew, with n - 1.
      return pos + RealText(s, precision, single, out + pos, 64);
    }
  }
  if (complex) return ComplexText(x, y, precision, single, alone, out, 128);
  return RealText(x, precision, single, out, 64);
}

int PutEscapedUnit(Sink& s, char16_t c) {
  static const char kEscapes[] = "abtnvfr";
  // The codes 7 to 13 index the letters in order: a newline is 10, index 3, and gives "\n".
  if (c >= 7 && c <= 13) {
    const char t[2] = {'\\', kEscapes[c - 7]};
    return s.Put(t, 2);
  }
  if (c == u'\'') return s.Put("\\'", 2);
  if (c == u'\\') return s.Put("\\\\", 2);
  static const char kHex[] = "0123456789abcdef";
  // Other control characters and 127 take two hex digits: code 27 becomes "\x1b".
  if (c < 32 || c == 127) {
    const char t[4] = {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
    return s.Put(t, 4);
  }
  if (c > 255) {
    // Text read back as data is narrowed to 8 bits: keep such characters as escapes.
    const char t[6] = {'\\', 'u', kHex[c >> 12], kHex[(c >> 8) & 15], kHex[(c >> 4) & 15],
                       kHex[c & 15]};
    return s.Put(t, 6);
  }
  // Codes 128 to 255 stay as they are. They fit one byte, so WriteWideText writes them without
  // loss.
  return s.PutUnit(c);
}

int WriteCharArray(EngineContext* ctx, Sink& s, const char16_t* p, int32_t rows, int32_t cols) {
  // An empty char array gives '' whatever its dimensions are; a 0 x 5 array does not keep its 5
  // columns.
  if (rows <= 0 || cols <= 0) return s.Put("''", 2);
  if (rows > 1)
    if (int e = s.Put("[", 1)) return e;
  for (int32_t r = 0; r < rows; ++r) {
    if (r > 0) {
      // Inside the brackets the end of line is what separates two rows; no semicolon is written.
      if (int e = s.Eol()) return e;
      if (s.stream() && PollInterrupt(ctx)) return kErrHalted;
    }
    if (int e = s.Put("'", 1)) return e;
    for (int32_t c = 0; c < cols; ++c) {
      char16_t u;
      std::memcpy(&u, p + int64_t{r} * cols + c, sizeof u);
      // The room is asked for before it is known how long the text will be. A caller's buffer
      // therefore counts as full with fewer than kCharRoom units left, even if the next character
      // needs just one.
      if (int e = s.Need(kCharRoom)) return e;
      if (int e = PutEscapedUnit(s, u)) return e;
    }
    if (int e = s.Put("'", 1)) return e;
    if (int e = s.Flush()) return e;
  }
  if (rows > 1) return s.Put("]", 1);
  return kOk;
}

// True for a complex array whose text would read back real: each element
// has a +0 imaginary part, written "+0j", and a real part other than -0.
bool ReadsBackReal(const ArrayIn& a, int64_t count) {
  // Only floating-point classes have an imaginary part to lose; a real array needs no help.
  if (a.im == nullptr || (!a.is_double && !a.is_single)) return false;
  for (int64_t i = 0; i < count; ++i) {
    const double re = RealAt(a, a.re, i);
    // A -0 real part is enough to keep the array complex, because ComplexText writes that element
    // with an imaginary unit in it.
    if (!SameNumber(RealAt(a, a.im, i), 0) || (re == 0 && std::signbit(re))) return false;
  }
  return true;
}

int WriteNumericArray(EngineContext* ctx, Sink& s, const ArrayIn& a, int32_t rows, int32_t cols,
                      bool single_line, int32_t precision) {
  const bool empty = rows <= 0 || cols <= 0;
  const bool scalar = rows == 1 && cols == 1;
  const bool integer = !a.is_double && !a.is_single && !a.is_logical;
  // A wrapper gives the class to the whole array: int8 1 and 2 become "int8([1,2])". Nonempty
  // 64-bit arrays get none, because plain decimals inside would pass through doubles and lose bits
  // beyond 2^53. They give "[1int64,2int64]", with the class on each element. Empty ones have no
  // element to carry it, hence "int64([])".
  const char* wrap = nullptr;
  if (a.is_single && !scalar) wrap = "single(";
  else if (integer && a.size != 8 && !scalar) wrap = a.is_unsigned ? (a.size == 1 ? "uint8(" : a.size == 2 ? "uint16(" : "uint32(")
                                                                  : (a.size == 1 ? "int8(" : a.size == 2 ? "int16(" : "int32(");
  else if (integer && empty) wrap = a.is_unsigned ? "uint64(" : "int64(";
  else if (a.is_logical && empty) wrap = "logical(";
  // A single scalar whose text takes no suffix (inf, nan, complex) is wrapped.
  bool suffix = false;
  if (a.is_single && scalar) {
    const double x = RealAt(a, a.re, 0);
    // A finite real single scalar is written as "2.5single".
    if (a.im == nullptr && std::isfinite(x)) suffix = true;
    else wrap = "single(";
  }
  if (wrap != nullptr)
    if (int e = s.Put(wrap)) return e;
  if (!scalar)
    if (int e = s.Put("[", 1)) return e;
  // If the whole text would read back real, the first element takes the long form and makes the
  // array complex for the others. Complex 1 and 2 with zero imaginary parts give "[1+1j-1j,2+0j]".
  const bool first_alone = !empty && ReadsBackReal(a, int64_t{rows} * cols);
  char t[160];
  for (int32_t r = 0; r < rows && !empty; ++r) {
    if (r > 0) {
      if (single_line) {
        if (int e = s.Put("; ", 2)) return e;
      } else if (int e = s.Eol()) {
        return e;
      }
      if (s.stream() && PollInterrupt(ctx)) return kErrHalted;
    }
    // Element texts are bounded by the row's end, so a run or range does not reach into the next
    // row.
    const int64_t row_end = int64_t{r + 1} * cols;
    int32_t counter = 0;
    for (int64_t i = int64_t{r} * cols; i < row_end;) {
      int64_t taken = 1;
      const int n =
          ElementText(a, i, row_end, wrap != nullptr, first_alone && i == 0, precision, t, &taken);
      // A full element's room is required however short the text is. On a stream this may write
      // out the scratch early; in a caller's buffer it means overflow with fewer than kElementRoom
      // units left.
      if (int e = s.Need(kElementRoom)) return e;
      if (int e = s.Put(t, n)) return e;
      i += taken;
      counter += n;
      if (i < row_end) {
        if (int e = s.Put(",", 1)) return e;
        ++counter;
        // The break comes after a comma and "..." continues the row on the next line; a bare line
        // end would start a new row. With texts of four characters plus comma, the count reaches
        // 60 after the twelfth element.
        if (!single_line && counter >= kLineBreakAt) {
          if (int e = s.Put("...", 3)) return e;
          if (int e = s.Eol()) return e;
          if (s.stream() && PollInterrupt(ctx)) return kErrHalted;
          counter = 0;
        }
      }
    }
  }
  if (!scalar)
    if (int e = s.Put("]", 1)) return e;
  if (wrap != nullptr)
    if (int e = s.Put(")", 1)) return e;
  if (suffix) return s.Put("single");
  return kOk;
}

}  // namespace

// ---- Helpers -------------------------------------------------------------------

void AppendLiteralWide(char16_t* buffer, int32_t* length, const char* literal, int32_t capacity) {
  while (*literal != 0 && *length < capacity) buffer[(*length)++] = static_cast<unsigned char>(*literal++);
}

void WidenInPlace(char16_t* buffer, int32_t* length, int32_t n, int32_t capacity) {
  // When the widened text would not fit, nothing is changed, and the unchanged length is the only
  // sign of it.
  if (n <= 0 || *length + n > capacity) return;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(buffer + *length);
  // Back to front: each unit lands at or after the byte it comes from.
  for (int32_t i = n - 1; i >= 0; --i) {
    // Three bytes at offsets 0, 1 and 2 move to offsets 0, 2 and 4. Going forward, writing the
    // first unit would already overwrite the second byte.
    const char16_t c = bytes[i];
    std::memcpy(buffer + *length + i, &c, sizeof c);
  }
  *length += n;
}

int WriteWideText(EngineContext* ctx, int32_t fd, const char16_t* text, int32_t count) {
  char area[64];
  int32_t n = 0;
  for (int32_t i = 0; i < count; ++i) {
    char16_t c;
    std::memcpy(&c, text + i, sizeof c);
    // Only the low byte of a unit is written. PutEscapedUnit has turned characters above 255 into
    // escapes by then, so quoted text loses nothing here.
    area[n++] = static_cast<char>(c & 0xFF);
    if (n == static_cast<int32_t>(sizeof area)) {
      if (int e = StreamWrite(ctx, fd, area, n)) return e;
      n = 0;
    }
  }
  return n > 0 ? StreamWrite(ctx, fd, area, n) : kOk;
}

int DumpArray(EngineContext* ctx, const DumpOutput& output, const char* name, int32_t name_length,
              const DumpArrayData& array, bool single_line, int32_t precision) {
  char16_t* buffer = output.buffer;
  int32_t capacity = output.capacity;
  int32_t* length = output.length;
  const int32_t fd = output.fd;
  const int32_t rows = array.rows, columns = array.columns;
  int32_t local_length = 0;
  if (fd < 0) {
    // With neither stream nor buffer there is nowhere to write, and this counts as success.
    if (buffer == nullptr) return kOk;
    if (length == nullptr) length = &local_length;
    // The capacity is that of the whole buffer, so what the caller has already written is taken
    // off first.
    if (capacity - *length < kMinDumpCapacity) return kErrDataOverflow;
  } else if (buffer == nullptr) {
    int64_t free_bytes = 0;
    uint64_t* top = nullptr;
    GetFreeDataSpace(ctx, &free_bytes, &top);
    if (free_bytes < kMinDumpCapacity) return kErrDataOverflow;
    // The scratch is the free data space above the top of the stack and is not reserved by a
    // block. It stays usable only while nothing is pushed there.
    buffer = reinterpret_cast<char16_t*>(top);
    // The free space is in bytes and the capacity in 16-bit units, hence the halving.
    capacity = static_cast<int32_t>(std::min<int64_t>(free_bytes / 2, INT32_MAX));
  }
  // WriteNumericArray asks for this much before each element, and a smaller stream scratch could
  // not provide it even after a flush.
  if (fd >= 0 && capacity < kElementRoom) return kErrDataOverflow;
  Sink s(ctx, buffer, capacity, length, fd);
  if (fd >= 0)
    if (int e = SetBuffering(ctx, fd, 1)) return e;
  // From here errors are kept in e instead of returned, so that the code below still switches
  // buffering off.
  int e = kOk;
  if (name != nullptr) {
    if (name_length < 0) name_length = static_cast<int32_t>(std::strlen(name));
    e = s.Put(name, name_length);
    if (e == kOk) e = s.Put(" = ", 3);
  }
  if (e == kOk) {
    if (array.is_char) {
      e = WriteCharArray(ctx, s, static_cast<const char16_t*>(array.re), rows, columns);
    } else {
      const ArrayIn a{array.re,        array.im,           array.is_double, array.is_single,
                      array.is_logical, array.element_size, array.is_unsigned};
      e = WriteNumericArray(ctx, s, a, rows, columns, single_line, precision);
    }
  }
  // The semicolon and line end belong to a named assignment. Without a name the text stays open,
  // so WriteArrayLeaf can place it inside a container's text.
  if (e == kOk && name != nullptr) {
    e = s.Put(";", 1);
    if (e == kOk) e = s.Eol();
  }
  // The held text must reach the stream before its buffering is switched off.
  if (e == kOk) e = s.Flush();
  if (fd >= 0) {
    const int off = SetBuffering(ctx, fd, 0);
    // The first error is the one reported; the result of switching off counts only if the writing
    // went well.
    if (e == kOk) e = off;
  }
  return e;
}

namespace {

// The DumpValue walk: one record for every level instead of recursion.
struct DumpWalk {
  int32_t level = 0;                    // current level, 1 for the value itself
  // Elements of each level still to be written. They lie on the stack with the next one on top.
  int32_t remaining[kMaxDumpLevels] = {};
  int32_t total[kMaxDumpLevels] = {};   // elements of the level (field names count from it)
  // In this and the following words bit 0 belongs to the current level and the enclosing levels
  // follow upward. With 32 bits per word, kMaxDumpLevels may not exceed 32.
  uint32_t closer_bits = 0;             // 1: closes with "}", 0: with ")"
  uint32_t dims_bits = 0;               // a dimensions argument follows the closer
  uint32_t fields_bits = 0;             // elements are struct fields
  uint32_t object_bits = 0;             // an object: its class name follows
  uint32_t struct_array_bits = 0;       // a struct array: its field names follow
  uint32_t container_bits = 0;          // the level's container lies below its elements
};

void EnterLevel(DumpWalk& w, int32_t count, bool brace, bool dims, bool fields, bool object,
                bool struct_array, bool container) {
  // There is no depth check here: the caller must have made sure that level is below
  // kMaxDumpLevels. Each flag word is shifted once per level, so LeaveLevel must shift the same
  // words back.
  auto shift = [](uint32_t& bits, bool b) { bits = (bits << 1) | (b ? 1u : 0u); };
  shift(w.closer_bits, brace);
  shift(w.dims_bits, dims);
  shift(w.fields_bits, fields);
  shift(w.object_bits, object);
  shift(w.struct_array_bits, struct_array);
  shift(w.container_bits, container);
  // Counters of level n are stored at index n - 1, which is why they are set before level is
  // raised.
  w.remaining[w.level] = count;
  w.total[w.level] = count;
  ++w.level;
}

void LeaveLevel(DumpWalk& w) {
  w.closer_bits >>= 1;
  w.dims_bits >>= 1;
  w.fields_bits >>= 1;
  w.object_bits >>= 1;
  w.struct_array_bits >>= 1;
  w.container_bits >>= 1;
  --w.level;
}

// Writes an array leaf on top and removes it.
int WriteArrayLeaf(EngineContext* ctx, Sink& s, char16_t* buffer, int32_t capacity,
                   int32_t fd, bool single_line, int32_t precision) {
  const ValueDescriptor d = ReadDescriptor(ctx, 0);
  int32_t ndims = 0;
  uint32_t dims[kMaxContainerDims + 2] = {};
  int64_t count = 0;
  const DimsOut out{&ndims, dims, kMaxContainerDims + 2, &count};
  const void* re = nullptr;
  const void* im = nullptr;
  bool is_double = false, is_single = false, is_char = false, is_logical = false, uns = false;
  int32_t size = 8;
  if (IsPlainValue(d)) {
    int32_t m = 0, n = 0;
    double *r = nullptr, *i = nullptr;
    if (int e = GetMatrix(ctx, 0, &m, &n, &r, &i)) return e;
    ndims = 2;
    dims[0] = static_cast<uint32_t>(m);
    dims[1] = static_cast<uint32_t>(n);
    count = int64_t{m} * n;
    re = r;
    im = i;
    is_double = true;
  } else if (IsBlockValue(d) && d.aux == kBlockNumericArray) {
    ArrayBlockView v;
    if (!ReadArrayBlock(ctx, 0, &v)) return kErrWrongType;
    if (IsDoubleClass(v.cls)) {
      double *r = nullptr, *i = nullptr;
      if (int e = GetRealArray(ctx, 0, out, &r, &i)) return e;
      re = r;
      im = i;
      is_double = true;
    } else if (IsSingleClass(v.cls)) {
      float *r = nullptr, *i = nullptr;
      if (int e = GetSingleArray(ctx, 0, out, &r, &i)) return e;
      re = r;
      im = i;
      is_single = true;
      size = 4;
    } else {
      // Integers, chars and logicals all come as raw bytes together with their element size,
      // unlike the floating-point classes with their separate imaginary parts.
      uint8_t* p = nullptr;
      if (int e = GetIntArray(ctx, 0, out, &size, &uns, &p)) return e;
      re = p;
    }
  } else if (IsBlockValue(d) && (d.aux == kBlockCharArray || d.aux == kBlockLogicalArray)) {
    uint8_t* p = nullptr;
    if (int e = GetIntArray(ctx, 0, out, &size, &uns, &p)) return e;
    re = p;
    is_char = d.aux == kBlockCharArray;
    is_logical = !is_char;
  } else {
    return kErrWrongType;
  }
  // More than two dimensions are written as one row inside a reshape. A 2 x 3 x 4 array becomes
  // "reshape([...],[2,3,4])" with its 24 elements in stored order.
  const bool nd = ndims > 2;
  if (nd)
    if (int e = s.Put("reshape(", 8)) return e;
  // DumpArray makes its own Sink on the same stream, so text still held in this one has to go out
  // first. With a buffer this does nothing, and both append through the same length.
  if (int e = s.Flush()) return e;
  int32_t rows = nd ? 1 : static_cast<int32_t>(dims[0]);
  int32_t cols = nd ? static_cast<int32_t>(count) : static_cast<int32_t>(dims[1]);
  if (count == 0) rows = cols = 0;
  const DumpArrayData array{re,        im,         rows,       cols, is_double,
                            is_single, is_char,    is_logical, size, uns};
  // For a stream no buffer is passed, so DumpArray works in the free data space instead of the
  // small scratch for pieces.
  if (int e = DumpArray(ctx, {fd >= 0 ? nullptr : buffer, capacity, s.length(), fd}, nullptr, 0,
                        array, single_line, precision))
    return e;
  if (nd) {
    if (int e = s.Put(",[", 2)) return e;
    for (int32_t k = 0; k < ndims; ++k) {
      if (k > 0)
        if (int e = s.Put(",", 1)) return e;
      if (int e = s.PutNumber(dims[k])) return e;
    }
    if (int e = s.Put("])", 2)) return e;
  }
  // The value is removed only on success. After an error it stays on the stack and DumpValue's
  // clean-up takes it.
  DropValues(ctx, 0, 1);
  return kOk;
}

// The hook "+wdump" (else "+dump") of the library that defines the value's type.
int WriteLibraryLeaf(EngineContext* ctx, Sink& s, int32_t fd, uint32_t kind) {
  // Each library owns a range of 128 type codes: kBlockFirstLibraryType + 130 belongs to record 1.
  const int32_t record = static_cast<int32_t>((kind - kBlockFirstLibraryType) / 128);
  const LibraryRecord* records = GetLibraryRecords(ctx);
  if (records == nullptr || record >= ctx->library_count) return kErrWrongType;
  const LibraryEntry* table = GetRecordTable(ctx, records[record]);
  const LibraryEntry* hook = nullptr;
  bool wide = true;
  // The whole table is searched for the wide hook before the 8-bit one is considered, so the order
  // of the entries does not matter.
  for (const char* name : {"+wdump", "+dump"}) {
    for (int32_t i = 0; i < records[record].count && hook == nullptr; ++i)
      if (std::strcmp(table[i].name, name) == 0 && table[i].function != nullptr) hook = &table[i];
    if (hook != nullptr) break;
    wide = false;
  }
  if (hook == nullptr) return kErrWrongType;
  const auto fn = reinterpret_cast<DumpHook>(reinterpret_cast<void (*)()>(hook->function));
  const uintptr_t selector = EntrySelector(ctx, *hook);
  // The hook's arguments do not carry the type, and one hook may serve several types of its
  // library, so the code is left in the context before the call.
  ctx->running_library_type = static_cast<int32_t>(kind);
  if (!s.stream()) {
    int32_t* len = s.length();
    const int32_t room = s.room();
    int32_t written = 0;
    if (int e = fn(ctx, s.buffer() + *len, room, &written, selector)) return e;
    if (written < 0 || written > room) return kErrDataOverflow;
    if (wide) *len += written;
    else WidenInPlace(s.buffer(), len, written, *len + room);
    return kOk;
  }
  // The hook's text is written directly to fd below, so what this Sink holds has to go first.
  if (int e = s.Flush()) return e;
  int64_t free_bytes = 0;
  GetFreeDataSpace(ctx, &free_bytes, nullptr);
  // A quarter of the free space, rounded down to whole 8-byte words. The rest stays free for the
  // hook.
  const int64_t bytes = (free_bytes / 4) & ~int64_t{7};
  const int32_t with_value = ctx->descriptor_top;
  uint8_t* scratch = nullptr;
  if (int e = PushBlock(ctx, kBlockRaw, bytes, &scratch)) return e;
  // Moves the scratch below the value, so that the hook finds the value on top just as in buffer
  // mode. The block's address has to be fetched again afterwards.
  SinkTopBuffer(ctx, 2);
  scratch = ValueBytes(ctx, 1);
  const int32_t capacity =
      static_cast<int32_t>(std::min<int64_t>(wide ? bytes / 2 : bytes, INT32_MAX));
  int32_t written = 0;
  int e = fn(ctx, scratch, capacity, &written, selector);
  if (e == kOk && (written < 0 || written > capacity)) e = kErrDataOverflow;
  // The hook is expected to remove the value itself. If the stack still has both entries, the
  // value is on top and the scratch second; otherwise the scratch is on top. The drop below picks
  // its depth by this.
  const bool value_left = ctx->descriptor_top == with_value + kDescriptorWords;
  if (e == kOk && !value_left) {
    scratch = ValueBytes(ctx, 0);
    e = wide ? WriteWideText(ctx, fd, reinterpret_cast<const char16_t*>(scratch), written)
             : StreamWrite(ctx, fd, reinterpret_cast<const char*>(scratch), written);
  }
  DropValues(ctx, value_left ? 1 : 0, 1);
  return e;
}

}  // namespace

namespace {

int PutSeparator(EngineContext* ctx, Sink& s, bool single_line) {
  if (int e = s.Put(", ", 2)) return e;
  // In the multi-line form every element of a container starts on a line of its own, joined to the
  // previous one by "...".
  if (!single_line) {
    if (int e = s.Put("...", 3)) return e;
    if (int e = s.Eol()) return e;
  }
  if (s.stream() && PollInterrupt(ctx)) return kErrHalted;
  return kOk;
}

// The final parenthesis closes the "reshape(" opened by the caller: dimensions 2 and 3 give
// ",[2,3])".
int PutDims(Sink& s, int32_t ndims, const int32_t* dims) {
  if (int e = s.Put(",[", 2)) return e;
  for (int32_t k = 0; k < ndims; ++k) {
    if (k > 0)
      if (int e = s.Put(",", 1)) return e;
    if (int e = s.PutNumber(dims[k])) return e;
  }
  return s.Put("])", 2);
}

int PutQuoted8(Sink& s, const char* text, int32_t n) {
  if (int e = s.Put("'", 1)) return e;
  for (int32_t i = 0; i < n; ++i) {
    if (int e = s.Need(kCharRoom)) return e;
    if (int e = PutEscapedUnit(s, static_cast<unsigned char>(text[i]))) return e;
  }
  return s.Put("'", 1);
}

// Pushes the cells of the struct array on top in the order of a cell array
// of dims [fields, dims...] (fields along the first dimension), first cell on
// top; *count gets their number. One pass over the elements notes where
// each begins, so that every cell is found without a walk.
int PushStructArrayCells(EngineContext* ctx, int32_t* count) {
  int32_t ndims = 0, records = 0, nf = 0;
  int32_t dims[kMaxContainerDims + 1] = {};
  ElementHeader* first = nullptr;
  if (int e = GetContainerDims(ctx, 0, 0, &ndims, dims, &records, &nf, &first)) return e;
  if (nf < 0) nf = 0;
  *count = 0;
  const int64_t d0 = ndims > 0 ? dims[0] : 0;
  const int64_t d1 = ndims > 1 ? dims[1] : 1;
  // Records per page are d0 * d1, so a 2 x 3 x 4 struct array with 24 records has 4 pages.
  const int64_t pages = d0 > 0 && d1 > 0 ? records / (d0 * d1) : 0;
  const int64_t elements = int64_t{records} * nf;
  // With no cells nothing is pushed. The struct array itself stays on top for CloseLevel, which
  // still needs its dimensions and field names.
  if (elements == 0 || pages == 0) return kOk;
  // The element offsets (words from the first) in a raw block above the
  // struct array, which the pushes above it leave in place.
  uint8_t* raw = nullptr;
  // Four bytes per cell hold its offset in 8-byte words from the first element.
  if (int e = PushBlock(ctx, kBlockRaw, 4 * elements, &raw)) return e;
  const auto* at = reinterpret_cast<const uint64_t*>(first);
  {
    const uint64_t* p = at;
    for (int64_t k = 0; k < elements; ++k, p = kvx::NextElement(p)) {
      const auto off = static_cast<uint32_t>(p - at);
      std::memcpy(raw + 4 * k, &off, 4);
    }
  }
  CountWorkSteps(ctx, elements);
  int32_t pushed = 0;
  for (int64_t page_c = 0; page_c < d1 * pages; ++page_c) {
    const int64_t i1 = page_c % d1, page_s = page_c / d1;
    for (int32_t f = 0; f < nf; ++f) {
      for (int64_t i0 = 0; i0 < d0; ++i0) {
        // Records are stored row by row within a page. In a 2 x 3 struct array the first column is
        // records 0 and 3, and the loops give field 1 of both, then field 2 of both, before they
        // go on to records 1 and 4.
        const int64_t rec = page_s * d0 * d1 + i0 * d1 + i1;
        uint32_t off = 0;
        std::memcpy(&off, raw + 4 * (rec * nf + f), 4);
        const ElementHeader h = ReadHeader(at + off);
        if (int e = CheckPushRoom(ctx, kDescriptorWords, h.size, false)) {
          // Takes back the cells pushed so far and the offset block, which leaves the struct array
          // on top as before the call.
          DropValues(ctx, 0, pushed + 1);
          return e;
        }
        uint64_t* dst = AppendValue(ctx, h.flags, h.size, h.aux);
        std::memcpy(dst, at + off + kElementHeaderWords, 8 * size_t{h.size});
        ++pushed;
      }
    }
  }
  // The offset block lies just below the pushed cells.
  DropValues(ctx, pushed, 1);
  // The cells were pushed first to last, so the first is at the bottom; the walk takes elements
  // from the top.
  ReverseValues(ctx, pushed);
  *count = pushed;
  return kOk;
}

// Closes the current level: its closer, class name, dimensions or field
// names; drops its container.
int CloseLevel(EngineContext* ctx, Sink& s, DumpWalk& w) {
  // The elements have been consumed by now, so the container, if the level has one, is on top and
  // can be asked for its names and dimensions. For an inline function's level the parenthesis
  // closes "inline(".
  if (int e = s.Put((w.closer_bits & 1) ? "}" : ")", 1)) return e;
  // The closer has ended "struct(...)"; the class name then completes the outer call, as in
  // "class(struct('a',1), 'name')".
  if (w.object_bits & 1) {
    const char* text = nullptr;
    int32_t n = 0;
    if (NameText(ctx, static_cast<int32_t>(ReadDescriptor(ctx, 0).aux), &text, &n) != kOk ||
        text == nullptr)
      return kErrWrongType;
    if (int e = s.Put(", '", 3)) return e;
    if (int e = s.Put(text, n)) return e;
    if (int e = s.Put("')", 2)) return e;
  } else if (w.dims_bits & 1) {
    int32_t ndims = 0, count = 0, nf = 0;
    int32_t dims[kMaxContainerDims + 2] = {};
    ElementHeader* first = nullptr;
    if (w.struct_array_bits & 1) {
      // The first place in dims is left for the field count, which is the first dimension of the
      // written cell array. A 1 x 3 struct array with 2 fields gives ",[2,1,3])".
      if (int e = GetContainerDims(ctx, 0, 0, &ndims, dims + 1, &count, &nf, &first)) return e;
      dims[0] = nf < 0 ? 0 : nf;
      ++ndims;
    } else if (int e = GetListDims(ctx, 0, &ndims, dims, &first)) {
      return e;
    }
    if (int e = PutDims(s, ndims, dims)) return e;
  }
  // The field names end the outer call: "cell2struct(reshape({...},[2,1,3]),{'a','b'})".
  if (w.struct_array_bits & 1) {
    if (int e = s.Put(",{", 2)) return e;
    for (int32_t f = 1;; ++f) {
      const char* text = nullptr;
      int n = 0;
      // Field numbers start at 1, and the first number without a name ends the list.
      if (GetFieldName(ctx, 0, f, &text, &n) != kOk) break;
      if (f > 1)
        if (int e = s.Put(",", 1)) return e;
      if (int e = PutQuoted8(s, text, n)) return e;
    }
    if (int e = s.Put("})", 2)) return e;
  }
  if (w.container_bits & 1) DropValues(ctx, 0, 1);
  LeaveLevel(w);
  return kOk;
}

// Enters the container on top as a new level.
int EnterContainer(EngineContext* ctx, Sink& s, DumpWalk& w) {
  // Checked before text is written or values are pushed, since EnterLevel does not check.
  if (w.level >= kMaxDumpLevels) return kErrTooManyNestedPar;
  const uint32_t aux = ReadDescriptor(ctx, 0).aux;
  int32_t count = 0;
  if (aux == kContainerStructArray) {
    if (int e = s.Put("cell2struct(reshape({")) return e;
    if (int e = PushStructArrayCells(ctx, &count)) return e;
    // The dimensions flag together with the fields flag marks cells of a struct array. WalkValue
    // then writes no name before each element, because the names follow once at the end.
    EnterLevel(w, count, true, true, true, false, true, true);
    return kOk;
  }
  const bool object = IsObjectAux(aux);
  // An object is written as a struct inside "class(", so it goes on through the struct branch
  // below.
  if (object)
    if (int e = s.Put("class(")) return e;
  bool brace = false, dims = false, fields = false;
  if (aux == kContainerList) {
    brace = true;
    if (int e = s.Put("{")) return e;
  } else if (aux == kContainerCell) {
    brace = dims = true;
    if (int e = s.Put("reshape({")) return e;
  } else {
    fields = true;
    if (int e = s.Put("struct(")) return e;
  }
  // A copy is unpacked and the container itself stays below its elements. Field names are read
  // from it during the walk, and dimensions and class name when the level closes.
  if (int e = CopyValues(ctx, 0, 1)) return e;
  if (int e = UnpackList(ctx, &count)) {
    DropValues(ctx, 0, 1);
    return e;
  }
  // Brings the first element to the top, where the walk takes the next one.
  ReverseValues(ctx, count);
  EnterLevel(w, count, brace, dims, fields, object, false, true);
  return kOk;
}

// Writes the leaf on top and removes it; an inline function with an
// argument part enters a level for that part instead (*entered).
int WriteLeaf(EngineContext* ctx, Sink& s, DumpWalk& w, char16_t* buffer, int32_t capacity,
              int32_t fd, bool single_line, int32_t precision, bool* entered) {
  *entered = false;
  const ValueDescriptor d = ReadDescriptor(ctx, 0);
  if (IsBlockValue(d) && d.aux == kBlockFunctionRef) {
    const uint8_t* data = ValueBytes(ctx, 0);
    uint16_t n = 0;
    std::memcpy(&n, data, 2);
    // The block starts with a 16-bit length and its text begins at byte 4. The length is checked
    // against the block's size before the text is read.
    if (int64_t{n} + 4 > int64_t{d.size} * 8 || n == 0) return kErrWrongType;
    if (int e = s.Put("@", 1)) return e;
    if (int e = s.Put(reinterpret_cast<const char*>(data + 4), n)) return e;
    DropValues(ctx, 0, 1);
    return kOk;
  }
  if (IsBlockValue(d) && d.aux == kBlockInlineFunction) {
    const int16_t* header = nullptr;
    int header_count = 0, n = 0;
    const char* text = nullptr;
    const void* rest = nullptr;
    if (int e = GetInlineFunction(ctx, 0, &header, &header_count, &text, &n, &rest)) return e;
    if (n <= 0) return kErrWrongType;
    if (int e = s.Put("inline(")) return e;
    // The function's text is put unit by unit with escapes, so quotes and backslashes inside it
    // survive and its length is not bound by the scratch.
    if (int e = PutQuoted8(s, text, n)) return e;
    if (rest == nullptr) {
      DropValues(ctx, 0, 1);
      return s.Put(")", 1);
    }
    if (w.level >= kMaxDumpLevels) return kErrTooManyNestedPar;
    if (int e = s.Put(",", 1)) return e;
    // `rest` points into the function's block, so the argument part is pushed first and the
    // function below it dropped afterwards.
    if (int e = PushSerializedValue(ctx, rest)) return e;
    DropValues(ctx, 1, 1);
    // A level of one element without a container of its own: its ")" closes "inline(" and nothing
    // is dropped at the end.
    EnterLevel(w, 1, false, false, false, false, false, false);
    *entered = true;
    return kOk;
  }
  if (IsBlockValue(d) && d.aux >= kBlockFirstLibraryType)
    return WriteLibraryLeaf(ctx, s, fd, d.aux);
  return WriteArrayLeaf(ctx, s, buffer, capacity, fd, single_line, precision);
}

int WalkValue(EngineContext* ctx, Sink& s, char16_t* buffer, int32_t capacity, int32_t fd,
              bool single_line, int32_t precision) {
  DumpWalk w;
  // The value itself is the single element of level 1. That level has no closer; the walk ends
  // when its count reaches zero.
  EnterLevel(w, 1, false, false, false, false, false, false);
  for (;;) {
    int32_t& left = w.remaining[w.level - 1];
    if (left == 0) {
      if (w.level == 1) return kOk;
      if (int e = CloseLevel(ctx, s, w)) return e;
      // A closed container counts as one element of its parent, and only now, since its text was
      // not complete before.
      if (--w.remaining[w.level - 1] > 0)
        if (int e = PutSeparator(ctx, s, single_line)) return e;
      continue;
    }
    // A caller's buffer must have this much room before each element, so the walk stops with an
    // overflow before it is quite full.
    if (!s.stream() && s.room() < kMinDumpCapacity) return kErrDataOverflow;
    if ((w.fields_bits & 1) && !(w.dims_bits & 1)) {
      const char* text = nullptr;
      int n = 0;
      // The elements still to come lie above their struct, which is therefore at depth `left`.
      // With 3 fields the first has left 3 and index 1, the last left 1 and index 3.
      const int32_t index = w.total[w.level - 1] - left + 1;
      if (int e = GetFieldName(ctx, left, index, &text, &n)) return e;
      if (int e = s.Put("'", 1)) return e;
      if (int e = s.Put(text, n)) return e;
      if (int e = s.Put("',", 2)) return e;
    }
    if (IsContainerValue(ReadDescriptor(ctx, 0))) {
      if (int e = EnterContainer(ctx, s, w)) return e;
      continue;
    }
    bool entered = false;
    if (int e = WriteLeaf(ctx, s, w, buffer, capacity, fd, single_line, precision, &entered))
      return e;
    // The function is counted when its argument level closes, like a container.
    if (entered) continue;
    if (--w.remaining[w.level - 1] > 0)
      if (int e = PutSeparator(ctx, s, single_line)) return e;
  }
}

}  // namespace

int DumpValue(EngineContext* ctx, char16_t* buffer, int32_t capacity, int32_t* length, int32_t fd,
              const char* name, int32_t name_length, bool single_line, int32_t precision) {
  // The stack height without the value. The function removes the value on success and on error,
  // and it brings the stack back to this height.
  const int32_t base = ctx->descriptor_top - kDescriptorWords;
  int32_t local_length = 0;
  char16_t pieces[kPieceScratch];
  if (fd < 0) {
    if (length == nullptr) length = &local_length;
    if (buffer == nullptr || capacity - *length < kMinDumpCapacity) {
      DropValues(ctx, 0, 1);
      return buffer == nullptr ? kOk : kErrDataOverflow;
    }
  }
  // Buffer mode appends to the caller's text. In stream mode the local scratch holds just the
  // pieces between leaves, while array leaves bring their own space.
  Sink s = fd < 0 ? Sink(ctx, buffer, capacity, length, fd)
                  : Sink(ctx, pieces, kPieceScratch, nullptr, fd);
  int e = kOk;
  if (name != nullptr) {
    if (name_length < 0) name_length = static_cast<int32_t>(std::strlen(name));
    e = s.Put(name, name_length);
    if (e == kOk) e = s.Put(" = ", 3);
  }
  if (e == kOk) e = WalkValue(ctx, s, buffer, capacity, fd, single_line, precision);
  if (e == kOk && name != nullptr) {
    e = s.Put(";", 1);
    if (e == kOk) e = s.Eol();
  }
  // Flushed after an error too, so the text written before it still reaches the stream.
  const int flushed = s.Flush();
  if (e == kOk) e = flushed;
  // Whatever the walk left (after an error) goes with the value.
  if (ctx->descriptor_top > base) DropValues(ctx, 0, ValuesAbove(ctx, base));
  return e;
}

// ---- Variables ---------------------------------------------------------------------

int DumpVariable(EngineContext* ctx, int32_t fd, int32_t block, const char* name,
                 int32_t name_length, int kind, int32_t precision) {
  if (name_length < 0) name_length = static_cast<int32_t>(std::strlen(name));
  // The declaration goes on a line of its own, "global x", before the assignment. When the
  // variables are collected in a struct there is no place for it.
  if (fd >= 0 && kind != 0) {
    if (int e = StreamWrite(ctx, fd, kind == 'g' ? "global " : "persistent ", -1)) return e;
    if (int e = StreamWrite(ctx, fd, name, name_length)) return e;
    if (int e = StreamWriteEol(ctx, fd)) return e;
  }
  // A declared variable without a value ends here, with its declaration as the only output.
  if (block <= 0) return kOk;
  if (int e = PushStoredValue(ctx, block)) return e;
  // Without a stream the value is packed as a field under its name into the struct that lies below
  // it, pushed by DumpVariables.
  if (fd < 0) return PackList(ctx, 1, true, name, name_length);
  return DumpValue(ctx, nullptr, 0, nullptr, fd, name, name_length, false, precision);
}

// With a negative fd the result is a struct left on the stack, with one field per variable;
// otherwise each variable is written as an assignment. `globals` selects the global definitions
// instead of a frame's variables.
int DumpVariables(EngineContext* ctx, int32_t fd, bool mark, bool globals, int32_t precision) {
  if (fd < 0)
    if (int e = PushEmptyStruct(ctx)) return e;
  if (globals) {
    for (int32_t i = 1; i < ctx->definition_count; ++i) {
      const DefinitionEntry def = DefinitionTable(ctx)[i];
      if (def.head != kDefHeadVariable || def.extra != -1) continue;
      const char* text = nullptr;
      int32_t n = 0;
      if (NameText(ctx, def.info, &text, &n) != kOk || text == nullptr) continue;
      char name[kFrameNameBytes + 1];
      n = std::min<int32_t>(n, kFrameNameBytes);
      // The copy has no terminator; its length is passed along instead.
      std::memcpy(name, text, static_cast<size_t>(n));
      if (int e = DumpVariable(ctx, fd, def.code, name, n, 'g', precision)) return e;
    }
    return kOk;
  }
  // The scope: the first frame outward that has variables.
  int32_t frame = ctx->current_frame;
  if (frame < 1 && ctx->descriptor_top > 0 && FrameAt(ctx, 0)[kFrameCallerRegion] == kBaseFrameRegion)
    frame = 0;
  while (frame >= 0 && FrameAt(ctx, frame)[kFrameVariables] <= 0) {
    // A link is the distance to the next frame: from frame 7 a link of 3 leads to frame 4. Values
    // below 1 end the chain.
    const int32_t link = FrameAt(ctx, frame)[kFrameLink];
    frame = link < 1 ? -1 : frame - link;
  }
  if (frame < 0) return kOk;
  const int32_t slots = FrameAt(ctx, frame)[kFrameVariables];
  for (int32_t i = 0; i < slots; ++i) {
    // Without names nothing can be written, and the struct pushed for a negative fd stays as the
    // empty result.
    const char* names = FrameNamesPointer(ctx, frame);
    if (names == nullptr) return kOk;
    const int32_t slot = FrameAt(ctx, frame)[kFrameHeaderWords + i];
    if (slot <= 0) continue;
    int kind = 0;
    if (mark && IsVarRefValue(HeapBlockWords(ctx, slot)[kFlagsWord])) {
      const int32_t def = static_cast<int32_t>(HeapBlockWords(ctx, slot)[kBindingDefinition]);
      // An `extra` of -1 marks a global, the same test as in the globals pass above; other bound
      // variables are marked persistent.
      if (def > 0 && def < ctx->definition_count)
        kind = DefinitionTable(ctx)[def].extra == -1 ? 'g' : 'p';
    }
    const int32_t block = EffectiveVariableBlock(ctx, slot);
    // Slots that have no value are passed over, so in this pass a declaration is not written on
    // its own.
    if (block <= 0) continue;
    char name[kFrameNameBytes + 1];
    // Names lie in cells of fixed width, and one that fills its cell has no terminator, so the
    // search is bounded by the cell.
    const int32_t n = static_cast<int32_t>(strnlen(names + kFrameNameBytes * i, kFrameNameBytes));
    std::memcpy(name, names + kFrameNameBytes * i, static_cast<size_t>(n));
    name[n] = 0;
    if (int e = DumpVariable(ctx, fd, block, name, n, kind, precision)) return e;
  }
  return kOk;
}

int DumpVariablesToStream(EngineContext* ctx, int32_t fd, bool mark, bool globals,
                          int32_t precision) {
  if (fd < 0) return kErrBadFileID;
  // Buffering spans the whole listing, and it is switched off again after an error as well. The
  // error of the listing comes before that of switching off.
  if (int e = SetBuffering(ctx, fd, 1)) return e;
  const int e = DumpVariables(ctx, fd, mark, globals, precision);
  const int off = SetBuffering(ctx, fd, 0);
  return e != kOk ? e : off;
}

int BuiltinVariables(EngineContext* ctx, int32_t precision) {
  return DumpVariables(ctx, -1, false, false, precision);
}

// ---- dumpvar -------------------------------------------------------------------------

int BuiltinDumpvar(EngineContext* ctx, int nargin, int nargout, uintptr_t) {
  int n = nargin;
  int32_t precision = kDefaultDumpPrecision;
  int32_t fd = kFdStdout;
  bool fd_named = false;
  if (HasNamedArgs(ctx, n) || (n > 0 && IsNamedArgMarker(ctx, n - 1))) {
    const int32_t fd_id = FindName(ctx, "fd", -1);
    const int32_t prec_id = FindName(ctx, "NPrec", -1);
    if (fd_id != 0 && FindNamedArg(ctx, n, fd_id) >= 0) {
      // A stream makes no sense when the text is returned, so fd= together with an output counts
      // as an unknown argument.
      if (nargout >= 1) return kErrUnknownNamedArg;
      if (int e = TakeNamedArgInt(ctx, n, fd_id, false, &fd)) return e;
      // A named argument takes two stack entries, its marker and its value.
      n -= 2;
      fd_named = true;
    }
    if (prec_id != 0 && FindNamedArg(ctx, n, prec_id) >= 0) {
      if (int e = TakeNamedArgInt(ctx, n, prec_id, false, &precision)) return e;
      n -= 2;
    }
    for (int d = 0; d < n; ++d)
      if (IsNamedArgMarker(ctx, d)) return kErrUnknownNamedArg;
  }
  // Nothing but named arguments leaves no value to write.
  if (n < 1) return kErrTooFewArgin;
  // A third positional argument is the stream, so it is refused where fd= has named one or where
  // the text is returned.
  if (n > ((nargout >= 1 || fd_named) ? 2 : 3)) return kErrTooManyArgin;
  if (n == 3) {
    // Of three arguments the first is the deepest: stream at depth 2, name at 1, value at 0. Text
    // in place of the stream is refused before a conversion to an integer is tried.
    ValueDescriptor d = ReadDescriptor(ctx, 2);
    if (IsBlockValue(d) && d.aux == kBlockCharArray) return kErrWrongType46;
    if (GetIntScalar(ctx, 2, false, &fd) != kOk) return kErrWrongType46;
    if (fd < 0) return kErrBadFileID;
  }
  char name[kFrameNameBytes * 4 + 1];
  int name_length = 0;
  const bool named = n >= 2;
  if (named && CopyTextToBuffer(ctx, 1, name, sizeof name, &name_length) != kOk)
    return kErrWrongType46;
  if (nargout < 1) {
    const int e = DumpValue(ctx, nullptr, 0, nullptr, fd, named ? name : nullptr, name_length,
                            false, precision);
    // DumpValue has already taken the value, so the name and the stream number remain. They are
    // dropped before the error is looked at.
    DropValues(ctx, 0, n - 1);
    if (e != kOk) return e;
    return nargout == -1 ? PushVoid(ctx) : kOk;
  }
  int64_t free_bytes = 0;
  GetFreeDataSpace(ctx, &free_bytes, nullptr);
  uint8_t* scratch = nullptr;
  if (int e = PushBlock(ctx, kBlockRaw, (free_bytes / 2) & ~int64_t{7}, &scratch)) return e;
  // The text buffer goes below the arguments, so the value is on top for DumpValue and the walk
  // can push above it.
  SinkTopBuffer(ctx, n + 1);
  // This is in 16-bit units and amounts to a quarter of the free bytes. With 8000 free the block
  // takes 4000 bytes and the text may use 1000 units, or 2000 bytes of it.
  const int32_t capacity = static_cast<int32_t>(std::min<int64_t>(free_bytes / 8, INT32_MAX));
  int32_t length = 0;
  char16_t* text = reinterpret_cast<char16_t*>(ValueBytes(ctx, n));
  const int e = DumpValue(ctx, text, capacity, &length, -1, named ? name : nullptr, name_length,
                          false, precision);
  DropValues(ctx, 0, n - 1);
  if (e != kOk) {
    DropValues(ctx, 0, 1);
    return e;
  }
  // With the arguments gone the buffer is on top, so it is looked up again at depth 0.
  text = reinterpret_cast<char16_t*>(ValueBytes(ctx, 0));
  if (int r = PushWideText(ctx, length, text)) {
    DropValues(ctx, 0, 1);
    return r;
  }
  // The finished text lies above the buffer, which is removed from beneath it.
  DropValues(ctx, 1, 1);
  return kOk;
}

}  // namespace kvx
