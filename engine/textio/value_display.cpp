// Values shown as text (value_display.h): the display of a statement's result
// (DisplayNamedResult), disp (BuiltinDisp), ValuePrint and the printers of
// each element class (Display*Matrix), and the one-line ValueSummary.
// Callers: the core dispatch and its display rows (engine/interp
// core_dispatch*.cpp), method dispatch for objects, and the framework's
// command prompt (app/handlers).
#include "engine/textio/value_display.h"

#include <cmath>
#include <cstring>

#include "engine/core/registry.h"
#include "engine/core/arg_signature.h"
#include "engine/core/call_frame.h"
#include "engine/core/containers.h"
#include "engine/core/context.h"
#include "engine/core/interruption.h"
#include "engine/core/name_table.h"
#include "engine/core/named_args.h"
#include "engine/core/number_format.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "engine/textio/number_format_builtins.h"
#include "engine/core/stream.h"

namespace kvx {
namespace {

// Largest line buffer used, however much of the data stack is free.
constexpr int64_t kMaxLineBuffer = int64_t{1} << 30;
// Room asked for one element beyond its field: sign, up to 19 integer
// digits, point, exponent and prefixes.
constexpr int kElementSlack = 48;
// Bound of integer-valued elements shown without decimals.
constexpr double kIntegerBoundDouble = 1e7;
// Singles below 100000 count as integers, so a page holding 99999 can still drop its decimals,
// while one holding 100000 cannot.
constexpr double kIntegerBoundSingle = 1e5;
// Field widths of integer elements, by element size, signed / unsigned.
constexpr int kIntWidthSigned[9] = {0, 5, 7, 0, 12, 0, 0, 0, 22};
// Each width is the longest decimal of that size plus one blank: 255 needs 4, 65535 needs 6,
// 4294967295 needs 11. IntRows puts no separator of its own, so that blank is what keeps
// neighbours apart. The zero entries belong to sizes that ValidIntSize rejects before the lookup.
constexpr int kIntWidthUnsigned[9] = {0, 4, 6, 0, 11, 0, 0, 0, 21};

// The line buffer: text is appended and written out at the end of a row, or
// in pieces when a row would overrun it.
struct Line {
  EngineContext* ctx;
  int32_t fd;
  // Borrowed memory: Line neither allocates nor frees it, and nothing is written out on
  // destruction, so text still held must be sent with Write, Flush or EndRow.
  char* buf;
  // The Put methods fill at most cap - 1 bytes. A cap of 0 makes them drop everything.
  int cap;
  int len = 0;
  int refused = kOk;  // a write the sandbox refused: it ends the display

  // A refused write is reported before the interrupt is polled, so the refusal code is what ends
  // the display even when a stop is pending as well.
  int Poll() const {
    if (refused != kOk) return refused;
    return PollInterrupt(ctx) ? kErrHalted : kOk;
  }
  // Writes out the text so far (other write errors do not stop the display).
  void Write() {
    if (len > 0 && StreamWrite(ctx, fd, buf, len) == kErrSecViolation) refused = kErrSecViolation;
    // The text is dropped whether or not the write worked, so a failed write is not repeated and
    // the buffer has room again.
    len = 0;
  }
  // A partial write of a long row, followed by the stop poll.
  int Flush() {
    Write();
    return Poll();
  }
  // Writes the text out when it comes near the end of the buffer or when
  // `need` more bytes might not fit.
  int Room(int need) {
    // An empty buffer is never flushed, even when `need` exceeds cap; the element is then cut by
    // the bounds of the Put methods and formatters. The sum is taken in 64 bits so that a large
    // `need` cannot overflow. A flush adds no line break, so the row continues on the same output
    // line. Call this before recording an offset into buf, because a flush resets len to 0.
    if (len > 0 && (len >= cap - kDisplayFlushMargin || int64_t{len} + need >= cap)) {
      return Flush();
    }
    return kOk;
  }
  // The line end goes straight to the stream, so the buffered text must be written first. A
  // refusal from either write is picked up by the final Poll.
  int EndRow() {
    Write();
    if (StreamWriteEol(ctx, fd) == kErrSecViolation) refused = kErrSecViolation;
    return Poll();
  }
  // Text that does not fit is cut without an error, so callers ask Room beforehand when the whole
  // text matters.
  void Put(const char* text) {
    for (; *text != '\0' && len + 1 < cap; ++text) buf[len++] = *text;
  }
  void PutN(const char* text, int n) {
    for (int i = 0; i < n && len + 1 < cap; ++i) buf[len++] = text[i];
  }
  void PutChar(char c) {
    if (len + 1 < cap) buf[len++] = c;
  }
  // Right-aligns what was appended since `start` in a field of `width`.
  void AlignFrom(int start, int width) {
    // With start 10, len 13 and width 8, the 3 characters move 5 places right, the gap is filled
    // with blanks and len becomes 18.
    const int n = len - start;
    // Text wider than the field is kept whole, and a field that would pass the end of the buffer
    // is left unaligned.
    if (n >= width || start + width >= cap) return;
    const int shift = width - n;
    // Source and target overlap whenever the shift is smaller than the text, which memmove allows
    // and memcpy does not.
    std::memmove(buf + start + shift, buf + start, n);
    std::memset(buf + start, ' ', shift);
    len += shift;
  }
};

Line MakeLine(EngineContext* ctx, int32_t fd, int free, char* buffer) {
  // A negative amount of free space becomes a capacity of 0, so the size comparisons in Line never
  // see a negative cap. len and refused take their default values.
  return Line{ctx, fd, buffer, free < 0 ? 0 : free};
}

bool IsIntegerValued(double x, double bound) {
  // NaN fails the equality and infinity fails the bound, so neither counts as an integer. For -3,
  // floor(-2.5) gives -3 and the test holds.
  return std::floor(x + 0.5) == x && std::fabs(x) < bound;
}

char Letter(EngineContext* ctx) { return static_cast<char>(ctx->display.letter); }
char Unit(EngineContext* ctx) { return static_cast<char>(ctx->display.imaginary); }
bool IsLoose(EngineContext* ctx) { return ctx->display.loose == 0; }
// strchr also finds the terminating zero of its string, so without the first test an unset letter
// would count as an integer letter.
bool IsIntLetter(char c) { return c != '\0' && std::strchr("duoxb", c) != nullptr; }

// An element truncated toward zero to a 64-bit integer, in decimal, unsigned
// decimal, octal, hexadecimal or binary, right-aligned in width.
void PutTruncated(Line& line, double x, char letter, int width) {
  const int64_t t = TruncateToInt64(x);
  // Octal, hexadecimal and binary show the two's complement pattern: -1 is passed on as 64 set
  // bits, not as a sign and a 1.
  const uint64_t bits = static_cast<uint64_t>(t);
  switch (letter) {
    case 'u':
      FormatDecimal64(line.buf, &line.len, t, true, width, false, false, false, 1, line.cap);
      break;
    case 'o':
      FormatOctal64(line.buf, &line.len, bits, width, false, true, 1, line.cap);
      break;
    case 'x':
      FormatHex64(line.buf, &line.len, bits, width, false, false, true, 1, line.cap);
      break;
    case 'b':
      FormatBinary64(line.buf, &line.len, bits, width, false, true, 1, line.cap);
      break;
    default:
      FormatDecimal64(line.buf, &line.len, t, false, width, false, false, false, 1, line.cap);
      break;
  }
}

char SignChar(double re, double im) {
  // The real part decides when it is non-zero. 'I' marks a value with only an imaginary part; a
  // NaN real part fails both comparisons and is treated like zero here.
  if (re > 0) return '+';
  if (re < 0) return '-';
  return im != 0 ? 'I' : ' ';
}

// Digits of a page of doubles: 0 for the letter f when every part is an
// integer below the bound; F is f with the digit count.
int PageDigits(EngineContext* ctx, const double* re, const double* im, int64_t count) {
  const int digits = ctx->display.digits;
  // The choice is made for the page as a whole so that its columns line up: 1, 2, 3 gives 0
  // digits, while 1, 2.5, 3 gives the full count to all three. A single NaN, infinity or value of
  // 1e7 and above has the same effect.
  if (Letter(ctx) != 'f') return digits;
  for (int64_t i = 0; i < count; ++i) {
    if (!IsIntegerValued(re[i], kIntegerBoundDouble)) return digits;
    if (im != nullptr && !IsIntegerValued(im[i], kIntegerBoundDouble)) return digits;
  }
  return 0;
}

// F and f use the same number formatting; they differ only in how PageDigits and SingleDigits
// choose the digit count.
char NotationOf(char letter) { return letter == 'F' ? 'f' : letter; }

// A double element in a field of `width` (0: no field).
void PutDouble(Line& line, double re, const double* im, char letter, int digits, int width) {
  if (im == nullptr) {
    FormatDouble(line.buf, &line.len, re, digits, NotationOf(letter), width, false, false,
                 false, false, false, false, line.cap);
  } else {
    // Without a field the parts are joined without blanks ("1+2j").
    FormatComplex(line.buf, &line.len, re, *im, width, digits, NotationOf(letter), width == 0,
                  false, Unit(line.ctx), false, false, false, line.cap);
  }
}

// A single element: the real part always, then the imaginary part when it
// is not zero, right-aligned in width.
void PutSingle(Line& line, float re, const float* im, char letter, int digits, int width) {
  // The parts are appended without a field and the joined text is aligned afterwards, since its
  // length is known only then. The caller must have asked Room already, as a flush in between
  // would make this offset stale.
  const int start = line.len;
  FormatDouble(line.buf, &line.len, re, digits, NotationOf(letter), 0, false, false, false,
               false, false, false, line.cap);
  // A NaN imaginary part passes this test and is shown after a '+'.
  if (im != nullptr && *im != 0) {
    line.PutChar(*im < 0 ? '-' : '+');
    // The sign was put by the line above, so the magnitude is formatted; otherwise 1-2i would get
    // its minus twice.
    FormatDouble(line.buf, &line.len, std::fabs(static_cast<double>(*im)), digits,
                 NotationOf(letter), 0, false, false, false, false, false, false, line.cap);
    line.PutChar(Unit(line.ctx));
  }
  line.AlignFrom(start, width);
}

int SingleDigits(EngineContext* ctx, const float* re, const float* im, int64_t count) {
  int digits = ctx->display.digits;
  // A single carries about 7 significant decimal digits, so more would show only rounding noise.
  if (digits > 7) digits = 7;
  // Every letter but F may drop to 0 digits here, so integer-valued singles lose their decimals
  // under e and g too. PageDigits does this for f alone.
  if (Letter(ctx) == 'F') return digits;
  for (int64_t i = 0; i < count; ++i) {
    if (!IsIntegerValued(re[i], kIntegerBoundSingle)) return digits;
    if (im != nullptr && !IsIntegerValued(im[i], kIntegerBoundSingle)) return digits;
  }
  return 0;
}

// Rows of sign characters of a double or single page.
template <typename T>
int PutSignRows(Line& line, int32_t rows, int32_t columns, const T* re, const T* im) {
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < columns; ++c) {
      // Elements are stored row after row: in a 2x3 page, row 1 column 2 is element 5. The product
      // is widened first so that a large page cannot overflow 32 bits.
      const int64_t i = int64_t{r} * columns + c;
      if (int err = line.Room(1)) return err;
      line.PutChar(SignChar(re[i], im != nullptr ? im[i] : 0));
    }
    if (int err = line.EndRow()) return err;
  }
  return kOk;
}

// Rows of rational approximations, each element followed by a blank.
template <typename T>
int PutRationalRows(Line& line, int32_t rows, int32_t columns, const T* re, const T* im,
                    int terms) {
  // A first pass over the page adds up all magnitudes, because the tolerance has to be known
  // before the first element is formatted.
  const int64_t count = int64_t{rows} * columns;
  double sum = 0;
  for (int64_t i = 0; i < count; ++i) {
    sum += std::fabs(static_cast<double>(re[i]));
    if (im != nullptr) sum += std::fabs(static_cast<double>(im[i]));
  }
  // One tolerance serves the whole page and grows with it: for 1, 2 and 3 the sum is 6 and the
  // tolerance 6e-6. Small elements beside large ones are therefore approximated more coarsely.
  const double tol = 1e-6 * sum;
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < columns; ++c) {
      const int64_t i = int64_t{r} * columns + c;
      // Two slacks, 96 bytes, cover a real and an imaginary fraction.
      if (int err = line.Room(2 * kElementSlack)) return err;
      FormatRationalTerms(line.ctx, line.buf, &line.len, re[i], im != nullptr ? im[i] : 0, tol,
                          true, terms, line.cap);
      line.PutChar(' ');
    }
    if (int err = line.EndRow()) return err;
  }
  return kOk;
}

int DoubleRows(Line& line, int32_t rows, int32_t columns, const double* re, const double* im) {
  EngineContext* ctx = line.ctx;
  // Handled before the format letter is looked at, so an empty matrix reads the same in every
  // format and its element pointers are not touched.
  if (rows <= 0 || columns <= 0) {
    line.Put(" []");
    return line.EndRow();
  }
  const char letter = Letter(ctx);
  if (letter == '+') return PutSignRows(line, rows, columns, re, im);
  if (letter == '/') return PutRationalRows(line, rows, columns, re, im, kRatDisplayTermsDouble);
  const int64_t count = int64_t{rows} * columns;
  const bool truncated = IsIntLetter(letter);
  const int digits = truncated ? ctx->display.digits : PageDigits(ctx, re, im, count);
  // With 5 digits a real field is 10 wide and a complex one 18; with 0 digits they are 5 and 8.
  // The integer letters show the real part alone, so they keep the real width for complex data.
  const int width = (truncated || im == nullptr) ? digits + 5 : 2 * digits + 8;
  // An element may outgrow its field, so the request adds the digits and one slack for each part:
  // 63 bytes for a real element at 5 digits, 119 for a complex one.
  const int need = width + digits + kElementSlack * (im != nullptr ? 2 : 1);
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < columns; ++c) {
      const int64_t i = int64_t{r} * columns + c;
      if (int err = line.Room(need)) return err;
      // This blank stands outside the field, so elements that fill or outgrow their fields still
      // do not touch.
      line.PutChar(' ');
      if (truncated) {
        PutTruncated(line, re[i], letter, width);
      } else {
        PutDouble(line, re[i], im != nullptr ? &im[i] : nullptr, letter, digits, width);
      }
    }
    if (int err = line.EndRow()) return err;
  }
  return kOk;
}

// The one-line form of a single scalar: "3single", "1+2j (single)".
void PutSingleScalar(Line& line, float re, const float* im) {
  EngineContext* ctx = line.ctx;
  const char letter = Letter(ctx);
  // A complex single whose imaginary part is zero is treated as real throughout, including the
  // tag: it reads "3single".
  const bool complex = im != nullptr && *im != 0;
  if (letter == '+') {
    line.PutChar(SignChar(re, complex ? *im : 0));
  } else if (letter == '/') {
    FormatRationalTerms(ctx, line.buf, &line.len, re, complex ? *im : 0, -1, false,
                        kRatDisplayTermsSingle, line.cap);
  } else if (IsIntLetter(letter)) {
    PutTruncated(line, re, letter, 0);
  } else {
    // The digit count is chosen from this one element, and the width of 0 leaves the text
    // unpadded. PutSingle drops a zero imaginary part by itself.
    PutSingle(line, re, im, letter, SingleDigits(ctx, &re, complex ? im : nullptr, 1), 0);
  }
  line.Put(complex ? " (single)" : "single");
}

int SingleRows(Line& line, int32_t rows, int32_t columns, const float* re, const float* im,
               bool scalar) {
  EngineContext* ctx = line.ctx;
  if (rows <= 0 || columns <= 0) {
    // The scalar form leaves its text in the buffer without a line end, here and below. The caller
    // has to finish it: DisplayPage with EndRow, DisplaySingleMatrix with Write.
    if (scalar) {
      line.Put("[]");
      return kOk;
    }
    line.Put(" []");
    return line.EndRow();
  }
  if (scalar) {
    if (int err = line.Room(4 * kElementSlack)) return err;
    // Only the first element is shown, whatever rows and columns say.
    PutSingleScalar(line, re[0], im);
    return kOk;
  }
  const char letter = Letter(ctx);
  if (letter == '+') return PutSignRows(line, rows, columns, re, im);
  if (letter == '/') return PutRationalRows(line, rows, columns, re, im, kRatDisplayTermsSingle);
  const int64_t count = int64_t{rows} * columns;
  const bool truncated = IsIntLetter(letter);
  const int digits = truncated ? ctx->display.digits : SingleDigits(ctx, re, im, count);
  const int width = (truncated || im == nullptr) ? digits + 5 : 2 * digits + 8;
  // Both slacks are requested even for real data; with 5 digits and no imaginary part this is 10 +
  // 5 + 96 = 111 bytes.
  const int need = width + digits + 2 * kElementSlack;
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < columns; ++c) {
      const int64_t i = int64_t{r} * columns + c;
      if (int err = line.Room(need)) return err;
      line.PutChar(' ');
      if (truncated) {
        PutTruncated(line, re[i], letter, width);
      } else {
        PutSingle(line, re[i], im != nullptr ? &im[i] : nullptr, letter, digits, width);
      }
    }
    if (int err = line.EndRow()) return err;
  }
  return kOk;
}

// Integer element i as a 64-bit pattern, sign-extended when signed.
uint64_t IntBits(const uint8_t* data, int size, bool is_unsigned, int64_t i) {
  uint64_t v = 0;
  switch (size) {
    case 1: {
      uint8_t x;
      std::memcpy(&x, data + i, 1);
      // The byte 0xFF becomes 255 when unsigned. When signed it becomes -1 with all 64 bits set,
      // so later code can test the sign and print decimals without knowing the size.
      v = is_unsigned ? x : static_cast<uint64_t>(static_cast<int64_t>(static_cast<int8_t>(x)));
      break;
    }
    case 2: {
      uint16_t x;
      std::memcpy(&x, data + 2 * i, 2);
      v = is_unsigned ? x : static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(x)));
      break;
    }
    case 4: {
      uint32_t x;
      std::memcpy(&x, data + 4 * i, 4);
      v = is_unsigned ? x : static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(x)));
      break;
    }
    default:
      std::memcpy(&v, data + 8 * i, 8);
      break;
  }
  return v;
}

void PutIntElement(Line& line, int size, bool is_unsigned, uint64_t v, int width, bool tag) {
  // Sign extension is cut back to the element's own bits for the bit formats: an int8 of -1 shows
  // as ff, not as sixteen f digits. Size 8 is a separate case because shifting a 64-bit value by
  // 64 is undefined.
  const uint64_t mask = size >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * size)) - 1;
  switch (Letter(line.ctx)) {
    case 'b':
      FormatBinary64(line.buf, &line.len, v & mask, width, false, true, 1, line.cap);
      break;
    case 'o':
      FormatOctal64(line.buf, &line.len, v & mask, width, false, true, 1, line.cap);
      break;
    case 'x':
      FormatHex64(line.buf, &line.len, v & mask, width, false, false, true, 1, line.cap);
      break;
    default:
      // Decimal uses the unmasked value, since masking would turn an int8 of -1 into 255.
      FormatDecimal64(line.buf, &line.len, static_cast<int64_t>(v), is_unsigned, width, false,
                      false, false, 1, line.cap);
      break;
  }
  // The tag is the class name built from the byte size, so 5 in an int8 reads "5int8".
  if (tag) {
    line.Put(is_unsigned ? "uint" : "int");
    FormatDecimal(line.buf, &line.len, 8 * size, false, 0, false, false, false, 1, line.cap);
  }
}

bool ValidIntSize(int size) { return size == 1 || size == 2 || size == 4 || size == 8; }

int IntRows(Line& line, int size, bool is_unsigned, int32_t rows, int32_t columns,
            const uint8_t* data, bool tag, bool matrix_form, bool plus_format) {
  // This check has to precede the width lookup and IntBits, as both depend on the size.
  if (!ValidIntSize(size)) return kErrWrongType;
  if (rows <= 0 || columns <= 0) {
    if (!matrix_form) {
      line.Put("[]");
      return kOk;
    }
    line.Put(" []");
    return line.EndRow();
  }
  // A width of 0 means no padding, for the form that becomes part of a longer line.
  const int width = matrix_form ? (is_unsigned ? kIntWidthUnsigned : kIntWidthSigned)[size] : 0;
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < columns; ++c) {
      const int64_t i = int64_t{r} * columns + c;
      const uint64_t v = IntBits(data, size, is_unsigned, i);
      // The extra 64 bytes are for the binary format, which can give an 8-byte element 64 digits.
      if (int err = line.Room(width + 2 * kElementSlack + 64)) return err;
      if (plus_format) {
        // IntBits has sign-extended the value, so one 64-bit comparison finds the sign for every
        // element size.
        const bool negative = !is_unsigned && static_cast<int64_t>(v) < 0;
        line.PutChar(negative ? '-' : v != 0 ? '+' : ' ');
      } else {
        PutIntElement(line, size, is_unsigned, v, width, tag);
      }
    }
    // Outside the matrix form output stops after the first row and stays in the buffer without a
    // line end, so the caller must write it.
    if (!matrix_form) return kOk;
    if (int err = line.EndRow()) return err;
  }
  return kOk;
}

// One 16-bit unit as bytes: below 128 (or without an encoder) its low byte,
// else through the context's encoder.
void PutUnit(Line& line, char16_t u) {
  EngineContext* ctx = line.ctx;
  // Each 16-bit unit is encoded by itself; no surrogate pairs are joined here.
  if (u < 128 || ctx->codec_encode == nullptr) {
    line.PutChar(static_cast<char>(u & 0xFF));
    return;
  }
  // The encoder advances a copy of the position, taken over only on success, so a unit it rejects
  // adds nothing to the line. It is given cap - 1 as its limit, which keeps the same spare byte as
  // PutChar.
  int32_t pos = line.len;
  if (ctx->codec_encode(u, reinterpret_cast<uint8_t*>(line.buf), &pos, line.cap - 1)) {
    line.len = pos;
  }
}

char16_t ReadUnit(const char16_t* data, int64_t i) {
  char16_t u;
  std::memcpy(&u, data + i, sizeof u);
  return u;
}

int CharRows(Line& line, int32_t rows, int32_t columns, const char16_t* data) {
  if (rows <= 0 || columns <= 0) {
    line.Put(" ''");
    return line.EndRow();
  }
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < columns; ++c) {
      const char16_t u = ReadUnit(data, int64_t{r} * columns + c);
      // A stored newline ends the output line at once, and the end of the row adds its own: a row
      // "ab", newline, "cd" takes two lines, and a row ending in a newline is followed by an empty
      // one.
      if (u == u'\n') {
        if (int err = line.EndRow()) return err;
        continue;
      }
      if (int err = line.Room(4)) return err;
      PutUnit(line, u);
    }
    if (int err = line.EndRow()) return err;
  }
  return kOk;
}

int LogicalRows(Line& line, int32_t rows, int32_t columns, const uint8_t* data) {
  if (rows <= 0 || columns <= 0) {
    line.Put(" []");
    return line.EndRow();
  }
  // Tested before the letter, so a single logical reads true or false even in the + format.
  if (rows == 1 && columns == 1) {
    line.Put(data[0] != 0 ? "true" : "false");
    return line.EndRow();
  }
  const bool plus = Letter(line.ctx) == '+';
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < columns; ++c) {
      const bool b = data[int64_t{r} * columns + c] != 0;
      if (int err = line.Room(2)) return err;
      if (plus) {
        line.PutChar(b ? '+' : ' ');
      } else {
        line.Put(b ? " T" : " F");
      }
    }
    if (int err = line.EndRow()) return err;
  }
  return kOk;
}

}  // namespace

// ---- Printers ----------------------------------------------------------------

int DisplayDoubleMatrix(EngineContext* ctx, int32_t fd, int32_t rows, int32_t columns,
                        const double* re, const double* im, int free, char* buffer) {
  Line line = MakeLine(ctx, fd, free, buffer);
  // No final Write is needed here, because every path of DoubleRows that succeeds ends with EndRow
  // and leaves the buffer empty. The same holds for the char and logical printers.
  return DoubleRows(line, rows, columns, re, im);
}

int DisplaySingleMatrix(EngineContext* ctx, int32_t fd, int32_t rows, int32_t columns,
                        const float* re, const float* im, bool scalar, int free, char* buffer) {
  Line line = MakeLine(ctx, fd, free, buffer);
  const int err = SingleRows(line, rows, columns, re, im, scalar);
  // The scalar form leaves its text in the buffer, and without this it would be lost with the
  // Line. After finished rows the buffer is empty and nothing is sent.
  line.Write();
  return err;
}

int DisplayIntMatrix(EngineContext* ctx, int32_t fd, int element_size, bool is_unsigned,
                     int32_t rows, int32_t columns, const uint8_t* data, bool tag,
                     bool matrix_form, bool plus_format, int free, char* buffer) {
  Line line = MakeLine(ctx, fd, free, buffer);
  const int err = IntRows(line, element_size, is_unsigned, rows, columns, data, tag,
                          matrix_form, plus_format);
  // Sends what IntRows leaves behind outside the matrix form.
  line.Write();
  return err;
}

int DisplayCharMatrix(EngineContext* ctx, int32_t fd, int32_t rows, int32_t columns,
                      const char16_t* data, int free, char* buffer) {
  Line line = MakeLine(ctx, fd, free, buffer);
  return CharRows(line, rows, columns, data);
}

int DisplayLogicalMatrix(EngineContext* ctx, int32_t fd, int32_t rows, int32_t columns,
                         const uint8_t* data, int free, char* buffer) {
  Line line = MakeLine(ctx, fd, free, buffer);
  return LogicalRows(line, rows, columns, data);
}

// ---- Summary -------------------------------------------------------------------

namespace {

void AppendTo(char* buffer, int capacity, int* position, const char* text) {
  // The same limit as Line::Put: one byte stays free, text that does not fit is cut and no
  // terminating zero is added. The length is known only through *position.
  for (; *text != '\0' && *position + 1 < capacity; ++text) buffer[(*position)++] = *text;
}

}  // namespace

// Builds size, class word and noun in that order: dims {2, 3} with kind 2 gives "2x3 int16 array",
// a lone double gives "number". For integers, kind is the element size in bytes and indexes the
// word tables. A negative `fields` leaves the field count out.
void ValueSummary(char* buffer, int capacity, int* position, int kind, bool is_unsigned,
                  bool complex, bool logical, bool is_char, int ndims, const uint32_t* dims,
                  int fields) {
  // With too little room nothing is appended, rather than a fragment of a summary.
  if (capacity - *position < kSummaryMinRoom) return;
  const bool container = kind == kSummaryCell || kind == kSummaryStructArray;
  bool one = ndims <= 2;
  for (int i = 0; i < ndims && one; ++i) one = dims[i] == 1;
  // Values with no dimensions count as scalar, as do those whose one or two dimensions are all 1.
  // Containers never do, so a 1x1 cell still reads "1x1 cell array".
  const bool scalar = one && !container;
  if (!scalar) {
    for (int i = 0; i < ndims; ++i) {
      if (i > 0) {
        // A 32-bit dimension takes up to 10 digits, so with less room than that the list ends in
        // "x..." instead of showing a cut and misleading number.
        if (capacity - *position < 10) {
          AppendTo(buffer, capacity, position, "x...");
          break;
        }
        AppendTo(buffer, capacity, position, "x");
      }
      FormatDecimal64(buffer, position, dims[i], true, 0, false, false, false, 1, capacity);
    }
    AppendTo(buffer, capacity, position, " ");
  }
  const char* word = "";
  // Char and logical are tested before kind because PutArraySummary passes kSummaryDouble for
  // them; in the other order they would be described as doubles.
  if (is_char) {
    word = "char ";
  } else if (logical) {
    word = "logical ";
  } else if (kind == kSummarySingle) {
    word = complex ? "complex single " : "single ";
  } else if (kind == kSummaryCell) {
    word = "cell ";
  } else if (kind == kSummaryStructArray) {
    word = "struct ";
  } else if (kind == kSummaryDouble) {
    word = complex ? "complex " : "";
  } else {
    static constexpr const char* kSigned[9] = {"", "int8 ", "int16 ", "", "int32 ",
                                               "",  "",      "",       "int64 "};
    static constexpr const char* kUnsigned[9] = {"", "uint8 ", "uint16 ", "", "uint32 ",
                                                 "",  "",       "",        "uint64 "};
    // The range check protects the table lookup. Sizes such as 3 or 5 have empty entries and add
    // no word.
    if (kind > 0 && kind <= 8) word = (is_unsigned ? kUnsigned : kSigned)[kind];
  }
  AppendTo(buffer, capacity, position, word);
  AppendTo(buffer, capacity, position, scalar ? (logical ? "value" : "number") : "array");
  // 0 is a real count and gives " (0 fields)"; only a negative value suppresses the part.
  if (fields >= 0) {
    AppendTo(buffer, capacity, position, " (");
    FormatDecimal(buffer, position, fields, false, 0, false, false, false, 1, capacity);
    AppendTo(buffer, capacity, position, fields == 1 ? " field)" : " fields)");
  }
}

// ---- Values ------------------------------------------------------------------------

namespace {


// What a printer needs of an array block.
struct ArrayParts {
  uint32_t kind;  // BlockKind 3, 4 or 5
  // Element class; for integer classes the low 7 bits are the element size in bytes and
  // kClassUnsignedBit marks the unsigned ones.
  uint32_t cls;
  int ndims;
  uint32_t dims[kMaxReadDims];
  // Product of all dimensions: 1 when there are none, 0 when one of them is zero. Complex arrays
  // count a real and imaginary pair as one element.
  int64_t count;
  // Points into the block itself, so it is valid only while the value stays where it is.
  const uint8_t* elements;
};

uint32_t ReadU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Reads the ArrayBlockHeader of block data of `bytes` bytes; false when it is
// malformed or has more dimensions than ArrayParts keeps.
bool ParseArray(uint32_t kind, const uint8_t* data, int64_t bytes, ArrayParts* out) {
  // The class word and the dimension count take the first 8 bytes, and both are read before the
  // header's full length is known.
  if (bytes < 8) return false;
  out->kind = kind;
  out->cls = ReadU32(data);
  const uint32_t nd = ReadU32(data + 4);
  // The dimension count is limited first, which keeps the header length small and the dims array
  // within bounds; then the whole header must fit in the block.
  if (nd > static_cast<uint32_t>(kMaxReadDims) || ArrayHeaderBytes(nd) > bytes) return false;
  out->ndims = static_cast<int>(nd);
  out->count = 1;
  for (uint32_t i = 0; i < nd; ++i) {
    out->dims[i] = ReadU32(data + 8 + 4 * i);
    out->count *= out->dims[i];
  }
  out->elements = data + ArrayHeaderBytes(nd);
  return true;
}

bool IsScalar2D(const ArrayParts& a) { return a.ndims <= 2 && a.count == 1; }

int SummaryKindOf(const ArrayParts& a) {
  if (a.kind == kBlockNumericArray) {
    if (IsSingleClass(a.cls)) return kSummarySingle;
    // The byte size doubles as the summary kind, so an int16 array yields 2 and ValueSummary finds
    // "int16 " at that index.
    if (IsIntegerClass(a.cls)) return static_cast<int>(a.cls & 127u);
  }
  // Also returned for char and logical blocks, which ValueSummary recognises by their flags
  // instead.
  return kSummaryDouble;
}

void PutArraySummary(Line& line, const ArrayParts& a) {
  const bool complex = a.cls == kClassDoubleComplex || a.cls == kClassSingleComplex;
  ValueSummary(line.buf, line.cap, &line.len, SummaryKindOf(a),
               (a.cls & kClassUnsignedBit) != 0, complex, a.kind == kBlockLogicalArray,
               a.kind == kBlockCharArray, a.ndims, a.dims, -1);
}

// "@" and the name stored in a function-reference block: its length is the
// first 16-bit word, the name starts 4 bytes in.
void PutFunctionReference(Line& line, const uint8_t* data, int64_t bytes) {
  line.PutChar('@');
  if (bytes < 4) return;
  uint16_t n;
  std::memcpy(&n, data, sizeof n);
  const int64_t room = bytes - 4;
  // The stored length is limited to the bytes that follow the 4-byte prefix: a length of 20 in a
  // 16-byte block copies 12 characters.
  line.PutN(reinterpret_cast<const char*>(data + 4), static_cast<int>(n < room ? n : room));
}

void PutClassName(Line& line, uint32_t class_id) {
  const char* text = nullptr;
  int32_t n = 0;
  // If the name cannot be found nothing is put, so an object line may read just " object".
  if (NameText(line.ctx, static_cast<int32_t>(class_id), &text, &n) == kOk) line.PutN(text, n);
}

void PutOneLineDouble(Line& line, double re, const double* im) {
  EngineContext* ctx = line.ctx;
  const char letter = Letter(ctx);
  const double imv = im != nullptr ? *im : 0;
  if (letter == '+') {
    // In this form '+' marks any non-zero value, real or imaginary, and does not show the sign.
    line.PutChar(re != 0 || imv != 0 ? '+' : ' ');
  } else if (letter == '/') {
    FormatRational(ctx, line.buf, &line.len, re, imv, -1, false, line.cap);
  } else if (IsIntLetter(letter)) {
    PutTruncated(line, re, letter, 0);
  } else {
    const int digits = PageDigits(ctx, &re, im, 1);
    // A width of 0 gives the unpadded form, in which complex parts are joined without blanks.
    PutDouble(line, re, im, letter, digits, 0);
  }
}

void PutOneLineArray(Line& line, const ArrayParts& a) {
  if (a.kind == kBlockCharArray) {
    // Only short text of a single row, or empty text, is quoted. Longer or many-rowed char arrays
    // skip the scalar branch as well and end at the summary below.
    if (a.ndims <= 2 && (a.count == 0 || a.dims[0] == 1) && a.count <= kOneLineMaxChars) {
      line.PutChar('\'');
      const char16_t* units = reinterpret_cast<const char16_t*>(a.elements);
      for (int64_t i = 0; i < a.count; ++i) {
        const char16_t u = ReadUnit(units, i);
        // Control characters are masked because a newline here would break the one-line form.
        if (u < 32) {
          line.PutChar('?');
        } else {
          PutUnit(line, u);
        }
      }
      line.PutChar('\'');
      return;
    }
  } else if (IsScalar2D(a)) {
    if (a.kind == kBlockLogicalArray) {
      line.Put(a.elements[0] != 0 ? "true" : "false");
      return;
    }
    if (IsIntegerClass(a.cls)) {
      const int size = static_cast<int>(a.cls & 127u);
      const bool is_unsigned = (a.cls & kClassUnsignedBit) != 0;
      PutIntElement(line, size, is_unsigned, IntBits(a.elements, size, is_unsigned, 0), 0, true);
      return;
    }
    if (IsSingleClass(a.cls)) {
      float re, im;
      std::memcpy(&re, a.elements, sizeof re);
      // The imaginary part is read only for the complex class, and the pointer passed on is null
      // otherwise, so the unset variable is never used. With a single element it lies directly
      // after the real part.
      if (a.cls == kClassSingleComplex) std::memcpy(&im, a.elements + 4, sizeof im);
      PutSingleScalar(line, re, a.cls == kClassSingleComplex ? &im : nullptr);
      return;
    }
    if (IsDoubleClass(a.cls)) {
      double re, im;
      std::memcpy(&re, a.elements, sizeof re);
      if (a.cls == kClassDoubleComplex) std::memcpy(&im, a.elements + 8, sizeof im);
      PutOneLineDouble(line, re, a.cls == kClassDoubleComplex ? &im : nullptr);
      return;
    }
  }
  // Everything without a short form arrives here: arrays of several elements, more than two
  // dimensions, or char data that was not quoted.
  PutArraySummary(line, a);
}

void PutContainerSummary(Line& line, const ValueDescriptor& d, void* data) {
  int32_t ndims = 0;
  int32_t dims[kMaxContainerDims + 1];
  int32_t fields = -1;
  // When the shape cannot be read the element is left blank and the display goes on.
  if (GetContainerShape(line.ctx, &d, data, 0, &ndims, dims, nullptr, &fields, nullptr) != kOk) {
    return;
  }
  uint32_t udims[kMaxContainerDims + 1];
  for (int32_t i = 0; i < ndims; ++i) udims[i] = static_cast<uint32_t>(dims[i]);
  // Cells pass -1 to leave out the field count, which only struct arrays show.
  ValueSummary(line.buf, line.cap, &line.len,
               d.aux == kContainerCell ? kSummaryCell : kSummaryStructArray, false, false, false,
               false, ndims, udims, d.aux == kContainerCell ? -1 : fields);
}

// The one-line form of a container element.
void PutOneLine(Line& line, const ElementHeader& h, uint8_t* data) {
  // Sizes in element headers count 8-byte units.
  const int64_t bytes = int64_t{h.size} * 8;
  if (IsPlainValue(h)) {
    const bool complex = IsComplexValue(h);
    // A complex matrix stores two doubles per element, so its unit count is halved.
    const int64_t elements = complex ? h.size / 2 : h.size;
    // For plain matrices aux is the column count. Testing it here also protects the division below
    // from a zero.
    if (h.aux == 0 || elements == 0) {
      line.Put("[]");
      return;
    }
    // A complex matrix of 12 units and 3 columns has 6 elements, hence 2 rows, and reads "complex
    // 2x3".
    const int64_t rows = elements / h.aux;
    double re, im;
    std::memcpy(&re, data, sizeof re);
    if (elements == 1) {
      if (complex) std::memcpy(&im, data + 8, sizeof im);
      PutOneLineDouble(line, re, complex ? &im : nullptr);
      return;
    }
    line.Put(complex ? "complex " : "real ");
    FormatDecimal64(line.buf, &line.len, rows, false, 0, false, false, false, 1, line.cap);
    line.PutChar('x');
    FormatDecimal64(line.buf, &line.len, h.aux, true, 0, false, false, false, 1, line.cap);
    return;
  }
  if (IsBlockValue(h)) {
    ArrayParts a;
    if (h.aux == kBlockInlineFunction) {
      line.Put("inline");
    } else if (h.aux == kBlockFunctionRef) {
      PutFunctionReference(line, data, bytes);
    } else if (h.aux >= kBlockNumericArray && h.aux <= kBlockLogicalArray) {
      // A block whose header cannot be parsed puts no text, so one bad element does not stop the
      // rest of the container.
      if (ParseArray(h.aux, data, bytes, &a)) PutOneLineArray(line, a);
    } else if (h.aux >= kBlockFirstLibraryType) {
      const char* name = GetLibraryTypeName(line.ctx, static_cast<int32_t>(h.aux));
      if (name != nullptr) line.Put(name);
    }
    return;
  }
  if (IsContainerValue(h)) {
    const ValueDescriptor d{h.flags, h.size, h.aux};
    switch (h.aux) {
      case kContainerList:
      case kContainerFreeList:
        line.Put(CountContainerElements(data, h.size) == 0 ? "{}" : "list");
        return;
      case kContainerStruct:
        line.Put("struct");
        return;
      case kContainerCell:
      case kContainerStructArray:
        PutContainerSummary(line, d, data);
        return;
      // Any other aux is a class id, which PutClassName turns into a name.
      default:
        PutClassName(line, h.aux);
        line.Put(" object");
        return;
    }
  }
}

ElementHeader* NextElement(ElementHeader* e) {
  ElementHeader h = ReadElementHeader(reinterpret_cast<uint8_t*>(e));
  // An element is a 16-byte header followed by its data: one of size 3 takes 16 + 24 = 40 bytes.
  // After the last element the result points past the end, so callers stop by count and must not
  // read it.
  return reinterpret_cast<ElementHeader*>(reinterpret_cast<uint8_t*>(e) + 16 +
                                          int64_t{h.size} * 8);
}

uint8_t* ElementData(ElementHeader* e) { return reinterpret_cast<uint8_t*>(e) + 16; }

// Fields one per line as name ": " element.
int PutFields(Line& line, ElementHeader* e, int32_t count) {
  for (int32_t i = 0; i < count; ++i, e = NextElement(e)) {
    const ElementHeader h = ReadElementHeader(reinterpret_cast<uint8_t*>(e));
    const char* name = nullptr;
    int32_t n = 0;
    // A name id of 0 means the field has no name, and its line then begins with the colon.
    if (h.name_id != 0 && NameText(line.ctx, h.name_id, &name, &n) == kOk) line.PutN(name, n);
    line.Put(": ");
    // Asked after the name has been put, so a long name is written out first and the value follows
    // on the same output line.
    if (int err = line.Room(4 * kElementSlack)) return err;
    PutOneLine(line, h, ElementData(e));
    if (int err = line.EndRow()) return err;
  }
  return kOk;
}

int DisplayContainer(Line& line, int64_t free) {
  EngineContext* ctx = line.ctx;
  const ValueDescriptor d = ReadDescriptor(ctx, 0);
  uint8_t* data = ValueBytes(ctx, 0);
  const uint32_t kind = d.aux;
  const bool object = IsObjectAux(kind);
  if (object) {
    line.PutChar(' ');
    PutClassName(line, kind);
    line.Put(" object");
    if (int err = line.EndRow()) return err;
  }
  // Cells and struct arrays are not counted and get -1, which passes the empty test below and
  // leads to their summary.
  const bool counted = object || kind == kContainerList || kind == kContainerStruct ||
                       kind == kContainerFreeList;
  const int32_t count = counted ? CountContainerElements(data, d.size) : -1;
  if (count == 0) {
    if (kind == kContainerStruct) line.Put(" (empty struct)");
    if (kind == kContainerList) line.Put(" {}");
    // An empty object has already had its title line and adds nothing; an empty free list shows
    // nothing at all.
    return kind == kContainerStruct || kind == kContainerList ? line.EndRow() : kOk;
  }
  if (free < kDisplayContainerMinFree) {
    static constexpr const char* kShort[5] = {" list", " struct", " cell", " struct array",
                                              " free list"};
    // The table is indexed by container kind, so its order must match the kind values. For an
    // object the kind is a class id that would run past the table, which is why objects are
    // excluded.
    if (!object) line.Put(kShort[kind]);
    return object ? kOk : line.EndRow();
  }
  if (kind == kContainerCell || kind == kContainerStructArray) {
    PutContainerSummary(line, d, data);
    return line.EndRow();
  }
  ElementHeader* e = reinterpret_cast<ElementHeader*>(data);
  // Objects and structs show their elements as named fields; only lists and free lists go on to
  // the comma-separated form.
  if (object || kind == kContainerStruct) return PutFields(line, e, count);
  const bool list = kind == kContainerList;
  if (list) line.Put(" {");
  for (int32_t i = 0; i < count; ++i, e = NextElement(e)) {
    if (i > 0) line.PutChar(',');
    // Keeps 192 bytes clear below the flush margin for the next element, since PutOneLine does not
    // ask for room itself.
    if (line.len > 0 && line.len + 4 * kElementSlack >= line.cap - kDisplayFlushMargin) {
      // A list goes on without a line break; a free list breaks the line.
      if (int err = list ? line.Flush() : line.EndRow()) return err;
    }
    PutOneLine(line, ReadElementHeader(reinterpret_cast<uint8_t*>(e)), ElementData(e));
  }
  // A list of 1 and 2 comes out as " {1,2}", while a free list has commas but no braces.
  if (list) line.PutChar('}');
  return line.EndRow();
}

// Writes directly to the stream, past the line buffer, so the buffer must be empty at this point.
// DisplayArray ensures that by ending each row before the next title. Page 2 gives "(:,:,2) =".
int WritePageTitle(EngineContext* ctx, int32_t fd, uint32_t k) {
  (void)StreamWrite(ctx, fd, "(:,:,", -1);
  (void)StreamWriteNumber(ctx, fd, k);
  (void)StreamWrite(ctx, fd, ") =", -1);
  (void)StreamWriteEol(ctx, fd);
  return kOk;
}

// One 2-D page of an array block, starting at element `first`.
int DisplayPage(Line& line, const ArrayParts& a, int32_t rows, int32_t columns, int64_t first,
                bool scalar) {
  EngineContext* ctx = line.ctx;
  if (a.kind == kBlockCharArray) {
    return CharRows(line, rows, columns, reinterpret_cast<const char16_t*>(a.elements) + first);
  }
  if (a.kind == kBlockLogicalArray) return LogicalRows(line, rows, columns, a.elements + first);
  if (IsDoubleClass(a.cls)) {
    const double* re = reinterpret_cast<const double*>(a.elements) + first;
    // Complex arrays hold all real parts first and then all imaginary parts, so the second pointer
    // lies a.count elements on, counted over all pages. In a 2x2x3 array the second page has its
    // real parts from 4 and its imaginary parts from 16.
    const double* im = a.cls == kClassDoubleComplex
                           ? reinterpret_cast<const double*>(a.elements) + a.count + first
                           : nullptr;
    return DoubleRows(line, rows, columns, re, im);
  }
  if (IsSingleClass(a.cls)) {
    const float* re = reinterpret_cast<const float*>(a.elements) + first;
    const float* im = a.cls == kClassSingleComplex
                          ? reinterpret_cast<const float*>(a.elements) + a.count + first
                          : nullptr;
    const int err = SingleRows(line, rows, columns, re, im, scalar);
    if (err != kOk || !scalar) return err;
    // The scalar form of SingleRows left the text in the buffer, so the row is ended here.
    return line.EndRow();
  }
  if (IsIntegerClass(a.cls)) {
    const int size = static_cast<int>(a.cls & 127u);
    // A single integer keeps its number in the + format; only arrays of two or more elements show
    // signs.
    const bool plus = Letter(ctx) == '+' && a.count >= 2;
    // A scalar gets its class tag but still uses the matrix form, so it is padded and its row is
    // ended. `first` counts elements and becomes a byte offset here.
    return IntRows(line, size, (a.cls & kClassUnsignedBit) != 0, rows, columns,
                   a.elements + first * size, scalar, true, plus);
  }
  return kErrWrongType46;
}

int DisplayArray(Line& line, const ArrayParts& a) {
  EngineContext* ctx = line.ctx;
  const bool numeric_class = a.kind == kBlockNumericArray &&
                             (IsIntegerClass(a.cls) || IsSingleClass(a.cls));
  // An unknown class is refused before anything is written, so the caller gets the error without
  // half a display.
  if (a.kind == kBlockNumericArray && !numeric_class && !IsDoubleClass(a.cls)) {
    return kErrWrongType46;
  }
  // The size line appears where the elements alone would not tell the class or shape. Ordinary
  // double and char matrices of two dimensions or fewer go without it.
  const bool header = a.ndims > 2 || (numeric_class && !IsScalar2D(a)) ||
                      (a.kind == kBlockLogicalArray && a.count == 0);
  if (header) {
    PutArraySummary(line, a);
    if (int err = line.EndRow()) return err;
  }
  // From four dimensions on the summary is the whole display.
  if (a.ndims >= 4) return kOk;
  // Missing dimensions count as 1, so an array with one dimension is shown as a column.
  const int32_t rows = a.ndims >= 1 ? static_cast<int32_t>(a.dims[0]) : 1;
  const int32_t columns = a.ndims >= 2 ? static_cast<int32_t>(a.dims[1]) : 1;
  if (a.ndims <= 2) return DisplayPage(line, a, rows, columns, 0, IsScalar2D(a));
  const int64_t page = int64_t{rows} * columns;
  // In a 2x3x4 array a page holds 6 elements, so k = 2 starts at element 12 and is titled (:,:,3).
  // The title counts from 1. With no pages only the summary line appears.
  for (uint32_t k = 0; k < a.dims[2]; ++k) {
    if (k > 0 && IsLoose(ctx)) (void)StreamWriteEol(ctx, line.fd);
    (void)WritePageTitle(ctx, line.fd, k + 1);
    // Pages never use the scalar form, even when each is 1x1.
    if (int err = DisplayPage(line, a, rows, columns, k * page, false)) return err;
  }
  return kOk;
}

int DisplayTop(EngineContext* ctx, Line& line, int64_t free) {
  const ValueDescriptor d = ReadDescriptor(ctx, 0);
  if (IsPlainValue(d)) {
    int32_t rows = 0;
    int32_t columns = 0;
    double* re = nullptr;
    double* im = nullptr;
    // The buffer is still empty here, so an error leaves no partial text behind.
    if (int err = GetMatrix(ctx, 0, &rows, &columns, &re, &im)) return err;
    return DoubleRows(line, rows, columns, re, im);
  }
  if (IsBlockValue(d)) {
    const uint8_t* data = ValueBytes(ctx, 0);
    const int64_t bytes = int64_t{d.size} * 8;
    if (d.aux == kBlockInlineFunction) {
      line.Put("<inline function>");
      return line.EndRow();
    }
    if (d.aux == kBlockFunctionRef) {
      PutFunctionReference(line, data, bytes);
      return line.EndRow();
    }
    ArrayParts a;
    // A header that ParseArray rejects falls through to the same error as a block kind with no
    // printer.
    if (d.aux >= kBlockNumericArray && d.aux <= kBlockLogicalArray &&
        ParseArray(d.aux, data, bytes, &a)) {
      return DisplayArray(line, a);
    }
    return kErrWrongType46;
  }
  if (IsContainerValue(d)) return DisplayContainer(line, free);
  return kErrWrongType46;
}

}  // namespace

// Prints the value on top of the stack and pops it only on success. On an error it stays there, so
// the caller can still pass it to another display or clean up.
int ValuePrint(EngineContext* ctx, int32_t fd, bool pop) {
  // Checked before any other step, so a bad descriptor leaves both the stream and the stack
  // unchanged.
  if (int err = CheckWritableFd(ctx, fd)) return err;
  const ValueDescriptor d = ReadDescriptor(ctx, 0);
  // A void value prints nothing, not even the blank lines of the loose format, and counts as
  // success.
  if (IsVoidValue(d)) {
    if (pop) PopValue(ctx);
    return kOk;
  }
  (void)StreamSetBuffering(ctx, fd, 1);
  if (IsLoose(ctx)) (void)StreamWriteEol(ctx, fd);
  int64_t free = 0;
  uint64_t* top = nullptr;
  // Text is built in the unused part of the data stack, so printing needs no allocation. The
  // amount is passed on as well, since DisplayContainer shortens its output when little is free.
  GetFreeDataSpace(ctx, &free, &top);
  Line line{ctx, fd, reinterpret_cast<char*>(top),
            static_cast<int>(free < kMaxLineBuffer ? free : kMaxLineBuffer)};
  const int err = DisplayTop(ctx, line, free);
  // Also runs after an error, so the part of a row already built is shown before the error is
  // returned.
  line.Write();
  if (err != kOk) {
    (void)StreamSetBuffering(ctx, fd, 0);
    return err;
  }
  if (pop) PopValue(ctx);
  if (IsLoose(ctx)) (void)StreamWriteEol(ctx, fd);
  (void)StreamSetBuffering(ctx, fd, 0);
  return kOk;
}

int ValuePrintAndPop(EngineContext* ctx, int32_t fd) { return ValuePrint(ctx, fd, true); }

int DisplayNamedResult(EngineContext* ctx, int32_t slot, bool objects_allowed, bool pop) {
  const ValueDescriptor d = ReadDescriptor(ctx, 0);
  // Refused before the name is written; otherwise the output would already hold a title when the
  // caller gets the error.
  if (!objects_allowed && IsContainerValue(d) && IsObjectAux(d.aux)) {
    return kErrWrongType46;
  }
  if (int err = CheckWritableFd(ctx, kFdStdout)) return err;
  (void)StreamSetBuffering(ctx, kFdStdout, 1);
  if (IsLoose(ctx)) (void)StreamWriteEol(ctx, kFdStdout);
  const char* name = GetVariableNamePtr(ctx, slot);
  if (name != nullptr) {
    (void)StreamWrite(ctx, kFdStdout, name, static_cast<int32_t>(strnlen(name, 32)));
  } else {
    (void)StreamWrite(ctx, kFdStdout, "???", 3);
  }
  (void)StreamWrite(ctx, kFdStdout, " =", 2);
  (void)StreamWriteEol(ctx, kFdStdout);
  // The value is popped only if this succeeds, and its error is returned after buffering has been
  // switched back.
  const int err = ValuePrint(ctx, kFdStdout, pop);
  (void)StreamSetBuffering(ctx, kFdStdout, 0);
  return err;
}

int BuiltinDisp(EngineContext* ctx, int nargin, int, uintptr_t) {
  int n = nargin;
  int32_t fd = kFdStdout;
  // A lone argument is always the value to show, so named arguments are looked for only when there
  // are at least two.
  if (n > 1 && HasNamedArgs(ctx, n)) {
    const int err = TakeNamedArgInt(ctx, n, ctx->standard_name_ids[kStdNameFd], false, &fd);
    if (err == kOk) {
      // The name and its value are two arguments: disp of a value with a named fd arrives with 3
      // and goes on with 1.
      n -= 2;
    } else if (err != kErrUnknownNamedArg) {
      return err;
    }
    if (HasNamedArgs(ctx, n)) return kErrUnknownNamedArg;
  }
  if (n != 1) return kErrBadArg;
  if (int err = CheckArgs(ctx, 1, nullptr)) return err;
  // An object is shown by its class's disp method (or as a plain value
  // when it has none), which the interpreter's dispatch runs on 46.
  const ValueDescriptor d = ReadDescriptor(ctx, 0);
  if (IsContainerValue(d) && IsObjectAux(d.aux)) return kErrWrongType46;
  return ValuePrint(ctx, fd, true);
}

}  // namespace kvx
