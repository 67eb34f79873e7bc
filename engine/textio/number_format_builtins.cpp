/*
 * Turns numbers into fractions by continued-fraction expansion, writes such fractions as text, and
 * sets the display format kept in the context. The rat built-in and the text formatter both rely
 * on ContinuedFraction, with work space for the terms supplied by the caller. The text functions
 * append at a shared position in a buffer of fixed capacity. The format built-in reads its words
 * first and changes the context's display fields only once the whole option is recognized; the
 * imaginary letter it sets is the one the fraction text uses.
 */
#include "engine/textio/number_format_builtins.h"

#include <cmath>
#include <cstring>

#include "engine/core/call_frame.h"
#include "engine/core/context.h"
#include "engine/core/named_args.h"
#include "engine/core/number_format.h"
#include "engine/core/stack_ops.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/value_convert.h"

namespace kvx {

void ContinuedFraction(double x, double tol, double* num, double* den, double* terms,
                       int max_terms) {
  // Zero is settled before the loop, and with no terms allowed x itself is returned over 1.
  if (x == 0 || max_terms < 1) {
    *num = x == 0 ? 0 : x;
    *den = 1;
    return;
  }
  if (std::isnan(x)) {
    *num = 0;
    *den = 0;
    return;
  }
  if (std::isinf(x)) {
    *num = x > 0 ? 1 : -1;
    *den = 0;
    return;
  }
  // The expansion works on the magnitude, so the floors and terms are never negative; the sign is
  // put back on the numerator at the end.
  const double ax = std::fabs(x);
  double y = ax;
  int k = 0;
  while (k < max_terms) {
    const double a = std::floor(y);
    terms[k++] = a;
    const double rest = y - a;
    double v = terms[k - 1];
    // The convergent is rebuilt from the innermost term outward. The terms after the first are at
    // least 1, because each is the floor of the reciprocal of a fraction below 1, so the division
    // never meets zero.
    for (int j = k - 2; j >= 0; --j) v = terms[j] + 1 / v;
    // The comparison is strict, so a tolerance of 0 never ends the loop here; an exact expansion
    // or max_terms does.
    if (std::fabs(v - ax) < tol) break;
    // An exact expansion has no further terms (with tol 0 it would go on
    // with infinite and NaN terms).
    if (rest == 0) break;
    y = 1 / rest;
  }
  // The same terms are folded into a whole numerator and denominator. For 2.5 the terms are 2 and
  // 2: n starts at 2 over 1, then t is 2 * 2 + 1 = 5 and d takes the old n, giving 5/2.
  double n = terms[k - 1];
  double d = 1;
  for (int j = k - 2; j >= 0; --j) {
    const double t = terms[j] * n + d;
    d = n;
    n = t;
  }
  *num = x < 0 ? -n : n;
  *den = d;
}

namespace {

void AppendRaw(char* buffer, int* position, const char* text, int capacity) {
  // One place is kept for the terminator and text that does not fit is cut off silently. With
  // capacity 4 and position 2, "abc" adds only 'a', and the terminator goes to index 3.
  for (; *text != '\0' && *position + 1 < capacity; ++text) buffer[(*position)++] = *text;
  if (*position < capacity) buffer[*position] = '\0';
}

void AppendChar(char* buffer, int* position, char c, int capacity) {
  const char text[2] = {c, '\0'};
  AppendRaw(buffer, position, text, capacity);
}

// One part of a rational text: numerator, unit letter when imaginary, then
// "/" and the denominator unless it is 1. Non-finite parts are written as
// numbers (Inf, NaN), which no fraction represents.
void AppendRationalPart(char* buffer, int* position, double value, double num, double den,
                        char unit, bool space_flag, int capacity) {
  if (!std::isfinite(value)) {
    FormatDouble(buffer, position, value, 0, 'g', 0, false, true, false, space_flag, false,
                 false, capacity);
  } else {
    FormatDecimal64(buffer, position, TruncateToInt64(num), false, 0, false, false, space_flag,
                    1, capacity);
  }
  // The unit letter stands between numerator and denominator, so half an imaginary unit reads 1j/2
  // when the letter is j.
  if (unit != '\0') AppendChar(buffer, position, unit, capacity);
  if (std::isfinite(value) && den != 1) {
    AppendChar(buffer, position, '/', capacity);
    FormatDecimal64(buffer, position, TruncateToInt64(den), false, 0, false, false, false, 1,
                    capacity);
  }
}

}  // namespace

void FormatRationalTerms(EngineContext* ctx, char* buffer, int* position, double re, double im,
                         double tol, bool space_flag, int max_terms, int capacity) {
  double terms[kRatTerms];
  // The local array holds kRatTerms terms, so a larger request is cut to that.
  if (max_terms > kRatTerms) max_terms = kRatTerms;
  // The default scales with the number: for pi alone it is about 3.1e-6, which 333/106 misses by
  // 8.3e-5 and 355/113 meets.
  if (tol < 0) tol = 1e-6 * (std::fabs(re) + std::fabs(im));
  const char unit = static_cast<char>(ctx->display.imaginary);
  double rn, rd, in, id;
  ContinuedFraction(re, tol, &rn, &rd, terms, max_terms);
  // A real part that is zero or approximated by zero is left out, so a purely imaginary number
  // shows no leading "0+". If the imaginary part vanishes as well, a single "0" is written.
  if (std::isfinite(re) && rn == 0) {
    ContinuedFraction(im, tol, &in, &id, terms, max_terms);
    if (std::isfinite(im) && in == 0) {
      AppendRaw(buffer, position, "0", capacity);
    } else {
      AppendRationalPart(buffer, position, im, in, id, unit, false, capacity);
    }
    return;
  }
  AppendRationalPart(buffer, position, re, rn, rd, '\0', space_flag, capacity);
  if (im == 0) return;
  ContinuedFraction(im, tol, &in, &id, terms, max_terms);
  // Only the plus sign is written here; a negative imaginary part brings its minus with the
  // numerator.
  if (im >= 0) AppendChar(buffer, position, '+', capacity);
  AppendRationalPart(buffer, position, im, in, id, unit, false, capacity);
}

void FormatRational(EngineContext* ctx, char* buffer, int* position, double re, double im,
                    double tol, bool space_flag, int capacity) {
  FormatRationalTerms(ctx, buffer, position, re, im, tol, space_flag, kRatDisplayTermsDouble,
                      capacity);
}

// ---- format ------------------------------------------------------------------

namespace {

// The longest word known here, "compact", has 7 letters.
constexpr int kFormatWordCapacity = 8;

struct FormatWord {
  char text[kFormatWordCapacity];
  int length = 0;
  bool Is(const char* w) const {
    // The length is compared first, so that memcmp looks only at characters that were copied and a
    // prefix does not count as a match.
    return static_cast<size_t>(length) == std::strlen(w) && std::memcmp(text, w, length) == 0;
  }
};

void SetLetter(EngineContext* ctx, char letter, int32_t digits) {
  ctx->display.letter = static_cast<uint8_t>(letter);
  ctx->display.digits = digits;
}

// The letter a second word selects after short, long or bank; 0 for others.
char NotationLetter(const FormatWord& w, bool bank) {
  if (w.Is("e")) return 'e';
  if (w.Is("g")) return 'g';
  // After bank, "eng" selects the same letter as "e"; after short and long it has a letter of its
  // own.
  if (w.Is("eng")) return bank ? 'e' : 'n';
  return 0;
}

int ApplyFormatWords(EngineContext* ctx, const FormatWord* w, int n) {
  if (n == 0) {
    // Without words the letter and digits go back to those of "short"; line spacing and the
    // imaginary letter stay as they are.
    SetLetter(ctx, 'f', 4);
    return kOk;
  }
  if (n > 2) return kErrUnknownOpt;
  const FormatWord& first = w[0];
  if (n == 1) {
    if (first.Is("short")) SetLetter(ctx, 'f', 4);
    else if (first.Is("long")) SetLetter(ctx, 'f', 15);
    else if (first.Is("int")) SetLetter(ctx, 'd', 0);
    else if (first.Is("bank")) SetLetter(ctx, 'F', 2);
    else if (first.Is("rat")) SetLetter(ctx, '/', 4);
    else if (first.Is("+")) SetLetter(ctx, '+', 4);
    else if (first.Is("compact")) ctx->display.loose = -1;
    else if (first.Is("loose")) ctx->display.loose = 0;
    else if (first.Is("i")) ctx->display.imaginary = 'i';
    else if (first.Is("j")) ctx->display.imaginary = 'j';
    else return kErrUnknownOpt;
    return kOk;
  }
  const FormatWord& second = w[1];
  if (first.Is("int")) {
    // The length test is needed besides strchr, which also finds the terminating zero of its
    // string and would accept a zero character.
    if (second.length != 1 || std::strchr("duoxb", second.text[0]) == nullptr) {
      return kErrUnknownOpt;
    }
    SetLetter(ctx, second.text[0], 0);
    return kOk;
  }
  int32_t digits;
  if (first.Is("short")) digits = 4;
  else if (first.Is("long")) digits = 15;
  else if (first.Is("bank")) digits = 2;
  else return kErrUnknownOpt;
  const char letter = NotationLetter(second, first.Is("bank"));
  if (letter == 0) return kErrUnknownOpt;
  SetLetter(ctx, letter, digits);
  return kOk;
}

}  // namespace

int BuiltinFormat(EngineContext* ctx, int nargin, int, uintptr_t) {
  // The display format is the caller's too: sandboxed code may not change it.
  if (int e = CheckNotSandboxed(ctx)) return e;
  if (nargin > 2) return kErrUnknownOpt;
  FormatWord words[2];
  for (int i = 0; i < nargin; ++i) {
    FormatWord& w = words[i];
    // The first word lies deepest, so words[0] comes from depth nargin - 1.
    const int err = CopyTextToBuffer(ctx, nargin - 1 - i, w.text, kFormatWordCapacity, &w.length);
    // A word too long for the buffer cannot be a known one, so it is reported as an unknown
    // option.
    if (err == kErrObjTooLarge) return kErrUnknownOpt;
    if (err != kOk) return err;
  }
  // The words are dropped only after success; an unknown option leaves both the stack and the
  // display settings as they were.
  if (int err = ApplyFormatWords(ctx, words, nargin)) return err;
  DropValues(ctx, 0, nargin);
  return kOk;
}

// ---- rat ---------------------------------------------------------------------

namespace {
}  // namespace

int BuiltinRat(EngineContext* ctx, int nargin, int nargout, uintptr_t) {
  int n = nargin;
  double tol = 0;
  bool has_tol = false;
  bool named_tol = false;
  if (n > 1 && HasNamedArgs(ctx, n)) {
    // A missing tolerance name is no error yet; if named arguments still remain afterwards, they
    // carry some other name and the call is refused.
    const int err = TakeNamedArgReal(ctx, n, ctx->standard_name_ids[kStdNameTol], &tol);
    if (err == kOk) {
      n -= 2;
      has_tol = named_tol = true;
    } else if (err != kErrUnknownNamedArg) {
      return err;
    }
    if (HasNamedArgs(ctx, n)) return kErrUnknownNamedArg;
  }
  if (n < 1) return kErrTooFewArgin;
  // A named tolerance counts as the second input, so giving it both by position and by name makes
  // three and is refused.
  if (n + (named_tol ? 1 : 0) > 2) return kErrTooManyArgin;
  if (n == 2) {
    if (int err = PopRealScalar(ctx, &tol)) return err;
    has_tol = true;
  }
  if (int err = ConvertToDoubleOrSingle(ctx, 0, false, nullptr)) return err;
  double* re = nullptr;
  double* im = nullptr;
  if (int err = GetRealArray(ctx, 0, DimsOut{}, &re, &im)) return err;
  // Only the real part is approximated; the result is real.
  if (im != nullptr) {
    if (int err = DropImaginaryPart(ctx)) return err;
  }
  int32_t ndims = 0;
  uint32_t dims[kMaxReadDims];
  int64_t count = 0;
  // The array is read again because dropping the imaginary part may have changed the value, and
  // the earlier pointer must not be relied on.
  if (int err = GetRealArray(ctx, 0, DimsOut{&ndims, dims, kMaxReadDims, &count}, &re,
                             nullptr)) {
    return err;
  }
  if (ndims > kMaxReadDims) return kErrObjTooLarge;
  if (!has_tol) {
    double sum = 0;
    for (int64_t i = 0; i < count; ++i) sum += std::fabs(re[i]);
    // One default tolerance, from the sum of all magnitudes, serves every element: for [1 2 3] it
    // is 6e-6.
    tol = 1e-6 * sum;
  }
  double terms[kRatTerms];
  if (nargout < 2) {
    for (int64_t i = 0; i < count; ++i) {
      double num, den;
      ContinuedFraction(re[i], tol, &num, &den, terms, kRatTerms);
      // The quotient replaces the element in place. The zero denominators for Inf and NaN turn
      // back into Inf and NaN here.
      re[i] = num / den;
    }
    return kOk;
  }
  int32_t idims[kMaxReadDims];
  for (int32_t i = 0; i < ndims; ++i) idims[i] = static_cast<int32_t>(dims[i]);
  double* nums = nullptr;
  if (int err = PushNDArray(ctx, ndims, idims, &nums, nullptr)) return err;
  for (int64_t i = 0; i < count; ++i) {
    double num, den;
    ContinuedFraction(re[i], tol, &num, &den, terms, kRatTerms);
    // The first output belongs on top, so the numerators go into the new array while the
    // denominators overwrite x beneath it. Each element is expanded before it is overwritten, and
    // no input is left to drop.
    nums[i] = num;
    re[i] = den;
  }
  return kOk;
}

}  // namespace kvx
