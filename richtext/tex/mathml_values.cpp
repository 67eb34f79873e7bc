/*
 * Turns numbers, matrices, polynomials and TeX text on the engine's value stack into a char row of
 * MathML. The two numeric built-ins first take their options off the top of the stack, then fetch
 * the data, and last reserve the free data space as an output buffer that is filled through
 * MathmlText. Single writes report nothing: an overflow is latched and comes out once, in
 * FinishOutput, which also removes the inputs. The TeX built-in instead lends the free data space
 * to the converter and passes a writer that puts the other inputs in place of the parameters.
 */
#include "richtext/tex/mathml_values.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "engine/core/arg_signature.h"
#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/name_table.h"
#include "engine/core/named_args.h"
#include "engine/core/number_format.h"
#include "engine/core/stack_ops.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "richtext/tex/mathml_writer.h"
#include "richtext/tex/tex_converter.h"

namespace kvx {
namespace {

// The number format: a conversion letter and a number of digits.
struct NumberFormat {
  // TakeNumberFormat stores the letter in lower case, and WriteRealMathML finds the exponent by
  // searching for a lower-case "e".
  char conversion = 'g';
  int32_t digits = 4;
};

// Bytes appended to the reserved UTF-8 buffer while they fit.
class MathmlText {
 public:
  MathmlText(char* buffer, int capacity) : buf_(buffer), cap_(capacity) {}
  void Put(const char* s) { PutBytes(s, std::strlen(s)); }
  void PutBytes(const char* s, size_t n) {
    // Once a piece has not fitted, later ones are dropped even if they would fit, so the text
    // can't go on after a gap.
    if (full_ || n > static_cast<size_t>(cap_ - n_)) {
      full_ = true;
      return;
    }
    std::memcpy(buf_ + n_, s, n);
    n_ += static_cast<int>(n);
  }
  int size() const { return n_; }
  // Goes back to a size() taken earlier. The full flag stays set, so an overflow inside the
  // withdrawn text still fails the call.
  void TakeBack(int size) { n_ = size; }
  bool full() const { return full_; }

 private:
  char* buf_;
  int cap_;
  int n_ = 0;
  bool full_ = false;
};

constexpr const char* kImaginaryUnit = "<mi>&ImaginaryI;</mi>";
constexpr const char* kInvisibleTimes = "<mo>&it;</mo>";

// A real number; true when its text was exactly "1" or "-1".
bool WriteRealMathML(MathmlText& out, double x, const NumberFormat& f) {
  // Infinity has no mantissa and exponent to take apart, so it is written before any formatting.
  if (std::isinf(x)) {
    out.Put(x > 0 ? "<mn>&#x221E;</mn>" : "<mrow><mo>-</mo><mn>&#x221E;</mn></mrow>");
    return false;
  }
  char t[24];
  int n = 0;
  FormatDouble(t, &n, x, f.digits, f.conversion, 0, false, false, false, false, false, false, 21);
  // The string searches below rely on this terminator; FormatDouble reports a length.
  t[n] = '\0';
  const char* e = std::strchr(t, 'e');
  const bool negative = t[0] == '-';
  const char* mantissa = negative ? t + 1 : t;
  // The length leaves out sign and exponent: "-2.5e-7" gives the mantissa "2.5" and the exponent
  // text "-7".
  const size_t mantissa_length = static_cast<size_t>((e != nullptr ? e : t + n) - mantissa);
  // An exponent of exactly "0" is dropped, and the mantissa is then written like a plain number.
  if (e != nullptr && std::strcmp(e + 1, "0") != 0) {
    const char* x_text = e + 1;
    const bool negative_exponent = x_text[0] == '-';
    auto put_exponent = [&] {
      if (negative_exponent) {
        out.Put("<mrow><mo>-</mo><mn>");
        out.Put(x_text + 1);
        out.Put("</mn></mrow>");
      } else {
        out.Put("<mn>");
        out.Put(x_text);
        out.Put("</mn>");
      }
    };
    // A mantissa of "1" is left out: "1e5" becomes just 10 to the power 5, while "2e5" becomes 2,
    // a centred dot and the power.
    const bool unit = mantissa_length == 1 && mantissa[0] == '1';
    if (unit) {
      out.Put(negative ? "<mrow><mo>-</mo><msup><mn>10</mn>" : "<msup><mn>10</mn>");
      put_exponent();
      out.Put(negative ? "</msup></mrow>" : "</msup>");
    } else {
      out.Put(negative ? "<mrow><mo>-</mo><mn>" : "<mrow><mn>");
      out.PutBytes(mantissa, mantissa_length);
      out.Put("</mn><mo>&CenterDot;</mo><msup><mn>10</mn>");
      put_exponent();
      out.Put("</msup></mrow>");
    }
    // False for a unit mantissa too: the caller drops a coefficient that gives true, and 1e5 must
    // stay.
    return false;
  }
  out.Put(negative ? "<mrow><mo>-</mo><mn>" : "<mn>");
  out.PutBytes(mantissa, mantissa_length);
  out.Put(negative ? "</mn></mrow>" : "</mn>");
  // The test reads the text, not x, so a value that rounds to "1" at the chosen digits counts as
  // one, while "1e0" does not.
  return e == nullptr && mantissa_length == 1 && mantissa[0] == '1';
}

// The sign operator of a term that follows another.
void PutSign(MathmlText& out, bool negative) { out.Put(negative ? "<mo>-</mo>" : "<mo>+</mo>"); }

// A complex number; with `sign` it follows another term of a sum and leads
// with its sign operator. True when the last real written was "1" or "-1".
bool WriteComplexMathML(MathmlText& out, double re, double im, bool sign, const NumberFormat& f) {
  if (im == 0) {
    if (!sign) return WriteRealMathML(out, re, f);
    // Within a sum a zero term writes nothing, not even its sign.
    if (re == 0) return false;
    // The operator carries the sign, so the number follows as a magnitude; otherwise the minus
    // would appear twice.
    PutSign(out, re < 0);
    return WriteRealMathML(out, std::fabs(re), f);
  }
  if (re == 0) {
    // For plus or minus one times the imaginary unit the 1 is left out, leaving the sign and the
    // unit.
    if (im == 1) {
      if (sign) out.Put("<mo>+</mo>");
      out.Put(kImaginaryUnit);
    } else if (im == -1) {
      out.Put(sign ? "<mo>-</mo><mi>&ImaginaryI;</mi>" : "<mrow><mo>-</mo><mi>&ImaginaryI;</mi></mrow>");
    } else if (sign) {
      PutSign(out, im < 0);
      WriteRealMathML(out, std::fabs(im), f);
      out.Put(kInvisibleTimes);
      out.Put(kImaginaryUnit);
    } else {
      out.Put("<mrow>");
      WriteRealMathML(out, im, f);
      out.Put(kInvisibleTimes);
      out.Put(kImaginaryUnit);
      out.Put("</mrow>");
    }
    return false;
  }
  // Standing alone, both parts are wrapped in one mrow and count as a single element; within a sum
  // they join the caller's row directly.
  if (sign) {
    PutSign(out, re < 0);
    WriteRealMathML(out, std::fabs(re), f);
  } else {
    out.Put("<mrow>");
    WriteRealMathML(out, re, f);
  }
  PutSign(out, im < 0);
  // For 2 - i the real part gives "2", the operator the minus, and the magnitude 1 is skipped so
  // that only the unit follows.
  if (std::fabs(im) != 1) {
    WriteRealMathML(out, std::fabs(im), f);
    out.Put(kInvisibleTimes);
  }
  out.Put(kImaginaryUnit);
  if (!sign) out.Put("</mrow>");
  // False even when a part was written as "1", so a complex value is never taken for a coefficient
  // that can be dropped.
  return false;
}

void PutDecimal(MathmlText& out, int32_t v) {
  char t[16];
  int n = 0;
  FormatDecimal(t, &n, v, false, 0, false, false, false, 0, 15);
  out.PutBytes(t, static_cast<size_t>(n));
}

// Takes the named arguments "Format" and "NPrec" out of the top *n inputs;
// 45 for a "Format" other than one character, 102 for a non-integer
// "NPrec", 130 for any other named argument.
int TakeNumberFormat(EngineContext* ctx, int* n, NumberFormat* f) {
  if (!HasNamedArgs(ctx, *n)) return kOk;
  const int32_t format_id = FindName(ctx, "Format", -1);
  if (const int depth = FindNamedArg(ctx, *n, format_id); depth >= 0) {
    char text[4];
    int length = 0;
    // A copy that fails and a text that is not exactly one character long end in the same code.
    if (CopyTextToBuffer(ctx, depth, text, sizeof text, &length) != kOk || length != 1)
      return kErrWrongType;
    // The cast keeps a negative char away from tolower, whose behaviour is undefined for it.
    f->conversion = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    // A named argument takes two stack entries, the marker and its value, so the input count falls
    // by two.
    DropValues(ctx, depth, 2);
    *n -= 2;
  }
  const int32_t precision_id = FindName(ctx, "NPrec", -1);
  if (precision_id != 0 && FindNamedArg(ctx, *n, precision_id) >= 0) {
    if (const int rc = TakeNamedArgInt(ctx, *n, precision_id, false, &f->digits)) return rc;
    *n -= 2;
  }
  // The names known here have been taken out above, so a marker still found belongs to no option.
  for (int d = 0; d < *n; ++d)
    if (IsNamedArgMarker(ctx, d)) return kErrUnknownNamedArg;
  return kOk;
}

// A logical last input (with two or more inputs) is the wrap flag, removed.
int TakeWrapFlag(EngineContext* ctx, int* n, bool* wrap) {
  *wrap = true;
  // The flag is known by its type alone, so a single logical input stays in place as the value to
  // be written.
  if (*n < 2 || !IsLogical(ctx, 0)) return kOk;
  uint8_t b = 1;
  if (const int rc = PopBool(ctx, &b)) return rc;
  *wrap = b != 0;
  --*n;
  return kOk;
}

// Reserves the whole free data space as the output buffer on top.
int ReserveOutput(EngineContext* ctx, char** buffer, int* capacity) {
  *capacity = kReserveAllFree;
  // The capacity goes in as the request and comes back as the number of bytes obtained.
  return ReserveUtf8Buffer(ctx, capacity, buffer);
}

// Turns the buffer on top into the char row of the result, the n inputs
// below it removed; a full buffer removes it and gives 3.
int FinishOutput(EngineContext* ctx, const MathmlText& out, int n) {
  // On both error paths only the buffer is popped; the inputs stay on the stack.
  if (out.full()) {
    PopValue(ctx);
    return kErrDataOverflow;
  }
  if (const int rc = FinishUtf8Buffer(ctx, out.size())) {
    PopValue(ctx);
    return rc;
  }
  // The result now lies on top, so the inputs begin at depth 1.
  DropValues(ctx, 1, n);
  return kOk;
}

void WriteMatrixMathML(MathmlText& out, int32_t rows, int32_t cols, const double* re,
                       const double* im, int32_t max_size, const NumberFormat& f) {
  // The product is formed in 64 bits because two 32-bit dimensions can overflow an int32_t.
  const int64_t count = int64_t{rows} * cols;
  if (count == 0) {
    out.Put("<mrow>\n <mo>[</mo>\n <mo>]</mo>\n </mrow>");
    return;
  }
  if (count == 1) {
    WriteComplexMathML(out, re[0], im != nullptr ? im[0] : 0, false, f);
    return;
  }
  // This comes after the two cases above, so a single number is written in full whatever the
  // limit. With the limit 100, a 100 by 100 matrix is written out and a 101 by 2 one becomes the
  // note "101x2 matrix".
  if (rows > max_size || cols > max_size) {
    out.Put("<mrow>\n <mo>[</mo>\n <mtext>");
    PutDecimal(out, rows);
    out.Put("x");
    PutDecimal(out, cols);
    out.Put(" matrix</mtext>\n <mo>]</mo>\n</mrow>");
    return;
  }
  out.Put("<mfenced open=\"[\" close=\"]\">\n <mtable>\n");
  for (int32_t r = 0; r < rows; ++r) {
    out.Put("  <mtr>\n");
    for (int32_t c = 0; c < cols; ++c) {
      // Row by row: element (r, c) is at r * cols + c.
      const int64_t k = int64_t{r} * cols + c;
      out.Put("   <mtd>");
      WriteComplexMathML(out, re[k], im != nullptr ? im[k] : 0, false, f);
      out.Put("</mtd>\n");
    }
    out.Put("  </mtr>\n");
  }
  out.Put(" </mtable>\n</mfenced>");
}

}  // namespace

// Options leave the stack from the top down: named arguments, wrap flag, size limit. Each step
// relies on the one before having uncovered its input, so the order can't change.
int BuiltinMathml(EngineContext* ctx, int nargin, int, uintptr_t) {
  int n = nargin;
  if (const int rc = CheckArgs(ctx, n, "C*")) return rc;
  NumberFormat f;
  if (const int rc = TakeNumberFormat(ctx, &n, &f)) return rc;
  bool wrap = true;
  if (const int rc = TakeWrapFlag(ctx, &n, &wrap)) return rc;
  int32_t max_size = 100;
  if (n >= 2) {
    if (const int rc = GetIntScalar(ctx, 0, true, &max_size)) return rc;
    PopValue(ctx);
    --n;
  }
  int32_t rows = 0, cols = 0;
  double *re = nullptr, *im = nullptr;
  // The value is the first input and therefore the deepest, at depth n - 1. The reader's own type
  // code is mapped to the general one.
  if (const int rc = GetMatrix(ctx, n - 1, &rows, &cols, &re, &im))
    return rc == kErrWrongType46 ? kErrWrongType : rc;
  char* buffer = nullptr;
  int capacity = 0;
  // This follows the reading of the inputs, because the buffer lands on top and moves each of them
  // one deeper.
  if (const int rc = ReserveOutput(ctx, &buffer, &capacity)) return rc;
  MathmlText out(buffer, capacity);
  if (wrap) out.Put("<math>\n");
  WriteMatrixMathML(out, rows, cols, re, im, max_size, f);
  if (wrap) out.Put("\n</math>");
  return FinishOutput(ctx, out, n);
}

// Writes the sum term by term in input order and skips zero coefficients. The coefficients come
// first, then an optional variable name, then optional powers.
int BuiltinMathmlpoly(EngineContext* ctx, int nargin, int, uintptr_t) {
  int n = nargin;
  if (const int rc = CheckArgs(ctx, n, nullptr)) return rc;
  NumberFormat f;
  if (const int rc = TakeNumberFormat(ctx, &n, &f)) return rc;
  bool wrap = true;
  if (const int rc = TakeWrapFlag(ctx, &n, &wrap)) return rc;
  // A plain matrix on top can only be the powers, and that decides whether a name is present:
  // coefficients and powers make two inputs, so a name needs a third, while without powers two
  // inputs already include it.
  const bool with_powers = n >= 2 && IsPlainMatrix(ctx, 0);
  const char* name = "x";
  int name_length = 1;
  if (n >= (with_powers ? 3 : 2)) {
    char* text = nullptr;
    if (const int rc = GetNativeText(ctx, n - 2, false, &text, &name_length)) return rc;
    name = text;
  }
  int64_t count = 0;
  double *re = nullptr, *im = nullptr;
  if (const int rc = GetRealArray(ctx, n - 1, DimsOut{.count = &count}, &re, &im)) return rc;
  double* powers = nullptr;
  if (with_powers) {
    int32_t rows = 0, cols = 0;
    double* unused_im = nullptr;
    if (const int rc = GetMatrix(ctx, 0, &rows, &cols, &powers, &unused_im)) return rc;
    // Each coefficient needs a power. Only the totals are compared, so a row can be paired with a
    // column.
    if (int64_t{rows} * cols != count) return kErrIncompSize;
  }
  char* buffer = nullptr;
  int capacity = 0;
  if (const int rc = ReserveOutput(ctx, &buffer, &capacity)) return rc;
  MathmlText out(buffer, capacity);
  if (wrap) out.Put("<math>\n");
  NumberFormat power_format{'g', with_powers ? 9 : 0};
  bool first = true;
  for (int64_t i = 0; i < count; ++i) {
    const double cr = re[i], ci = im != nullptr ? im[i] : 0;
    if (cr == 0 && ci == 0) continue;
    // The row opens with the first term that is written, not before the loop, since all
    // coefficients may be zero.
    if (first) out.Put("<mrow>");
    // Without given powers the coefficients run from the highest down: three of them get the
    // powers 2, 1 and 0.
    const double power = with_powers ? powers[i] : static_cast<double>(count - 1 - i);
    // A constant term has no variable, so its coefficient is written even when it is 1.
    if (power == 0) {
      WriteComplexMathML(out, cr, ci, !first, f);
      first = false;
      continue;
    }
    if (ci != 0 && cr == 0) {
      WriteComplexMathML(out, cr, ci, !first, f);
      out.Put(kInvisibleTimes);
    } else if (ci != 0) {
      // With both parts set, the signs stay inside the parentheses and the term always joins the
      // sum with a plus.
      if (!first) out.Put("<mo>+</mo>");
      out.Put("<mrow><mo>(</mo>");
      WriteComplexMathML(out, cr, ci, false, f);
      out.Put("<mo>)</mo></mrow>");
      out.Put(kInvisibleTimes);
    } else {
      // The coefficient is written first and withdrawn if its text came out as 1, because the
      // number format decides that and not the value alone.
      const int mark = out.size();
      if (WriteComplexMathML(out, cr, 0, !first, f)) {
        // A coefficient of one shows only its sign.
        out.TakeBack(mark);
        if (cr < 0) out.Put("<mo>-</mo>");
        else if (!first) out.Put("<mo>+</mo>");
      } else {
        out.Put(kInvisibleTimes);
      }
    }
    if (power != 1) out.Put("<msup>");
    // A name that begins with "<" is taken as ready MathML and copied as it is; other names become
    // an identifier element.
    if (name_length > 0 && name[0] == '<') {
      out.PutBytes(name, static_cast<size_t>(name_length));
    } else {
      out.Put("<mi>");
      out.PutBytes(name, static_cast<size_t>(name_length));
      out.Put("</mi>");
    }
    if (power != 1) {
      WriteRealMathML(out, power, power_format);
      out.Put("</msup>");
    }
    first = false;
  }
  // If no term was written there is no open row to close, and the polynomial is shown as 0.
  out.Put(first ? "<mn>0</mn>" : "</mrow>");
  if (wrap) out.Put("\n</math>");
  return FinishOutput(ctx, out, n);
}

namespace {

// The writer of latex2mathml: parameters become the text of the inputs
// they name, every other node goes to the default writer.
struct ParameterWriterData {
  EngineContext* ctx;
  int nargin;
  // Keeps the real cause, since a writer can only return 0 and the converter then reports a
  // general write error.
  int error;
};

int WriteWithParameters(const TexWriteCall& call, int32_t* written, void* data) {
  // Type 13 is the low digit of the converter's kParameter (0x010D).
  if (call.type != 13) return WriteMathML(call, written, nullptr);
  auto* w = static_cast<ParameterWriterData*>(data);
  *written = 0;
  // A parameter has no children, so its whole text is written in the opening phase.
  if (call.phase != 0) return 1;
  // The digit must name an existing input after the TeX text: "#2" needs at least three inputs.
  const int digit = call.data_count == 1 ? call.data[0] - u'0' : -1;
  if (digit < 1 || digit > w->nargin - 1) {
    w->error = RaiseErrorById(w->ctx, "tex:param", -1, "TeX parameter out of range", -1);
    return 0;
  }
  // Input d + 1 (the first input is the TeX text) lies at depth nargin - 1 - d.
  int64_t count = 0;
  int32_t element_size = 0;
  bool is_unsigned = false;
  uint8_t* chars = nullptr;
  // With three inputs "#1" reads depth 1 and "#2" reads depth 0, the top.
  if (const int rc = GetIntArray(w->ctx, w->nargin - 1 - digit, DimsOut{.count = &count},
                                 &element_size, &is_unsigned, &chars)) {
    w->error = rc;
    return 0;
  }
  // Both numbers count 16-bit units, so they compare directly.
  if (count > call.room) {
    w->error = kErrDataOverflow;
    return 0;
  }
  // The fragment is copied without escaping so that its markup survives. The elements are 16-bit
  // units because the built-in has checked that every input is char.
  std::memcpy(call.out, chars, static_cast<size_t>(count) * sizeof(char16_t));
  *written = static_cast<int32_t>(count);
  return 1;
}

}  // namespace

// The converter works in free space that is not reserved, so nothing may be pushed until its
// output has been turned into the result.
int BuiltinLatex2mathml(EngineContext* ctx, int nargin, int, uintptr_t) {
  for (int d = 0; d < nargin; ++d)
    if (!IsChar(ctx, d)) return kErrWrongType46;
  int64_t length = 0;
  int32_t element_size = 0;
  bool is_unsigned = false;
  uint8_t* tex = nullptr;
  if (const int rc = GetIntArray(ctx, nargin - 1, DimsOut{.count = &length}, &element_size,
                                 &is_unsigned, &tex))
    return rc;
  int64_t free_bytes = 0;
  uint64_t* free_top = nullptr;
  GetFreeDataSpace(ctx, &free_bytes, &free_top);
  auto* work = reinterpret_cast<char16_t*>(free_top);
  // Converts bytes to 16-bit units and caps them at what the converter's int32_t count can hold.
  const int32_t units = static_cast<int32_t>(std::min<int64_t>(free_bytes / 2, INT32_MAX));
  ParameterWriterData data{ctx, nargin, 0};
  const int rc = ConvertTexToMathML(tex, static_cast<int32_t>(length), &ReadTex16,
                                    &WriteWithParameters, &data, kTexDefaultFlags, work, units);
  if (rc != kTexOk) {
    // An error kept by the writer comes first, because the converter's own code says only that
    // writing failed.
    if (data.error != 0) return data.error;
    return RaiseErrorById(ctx, "tex:convert", -1, MathErrorText(rc), -1);
  }
  const char* utf8 = nullptr;
  int32_t utf8_length = 0;
  if (const int u = GetMathMLOutputUtf8(work, &utf8, &utf8_length))
    return RaiseErrorById(ctx, "tex:output", -1, MathErrorText(u), -1);
  // The row is written from the start of the free space, below the UTF-8
  // text, which lies behind the tree and the 16-bit output.
  if (const int p = PushUtf8Text(ctx, utf8_length, utf8)) return p;
  // The new row is on top; the TeX text and the parameters below it are no longer needed.
  DropValues(ctx, 1, nargin);
  return kOk;
}

}  // namespace kvx
