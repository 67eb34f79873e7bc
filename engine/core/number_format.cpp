#include "engine/core/number_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "engine/core/unicode.h"

namespace kvx {

namespace {

constexpr double kPow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                               1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                               1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
// Powers of ten that are exact in the 64-bit mantissa of long double.
constexpr long double kPow10Long[28] = {
    1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,
    1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L,
    1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};

// Precision beyond which a double has no meaningful digits left to show.
constexpr int kMaxPrecision = 340;
// Integer digits of the largest double plus the fraction digits.
constexpr int kDigitsSize = 310 + kMaxPrecision + 32;

// 10^n from exact powers, the same on every machine.
double Pow10(int n) {
  if (n < 0) return 1.0 / Pow10(-n);
  double r = 1.0;
  while (n > 22) {
    r *= kPow10[22];
    n -= 22;
    if (std::isinf(r)) return r;
  }
  return r * kPow10[n];
}

long double Pow10Long(int n) {
  long double r = 1.0L;
  while (n > 27) {
    r *= kPow10Long[27];
    n -= 27;
  }
  return r * kPow10Long[n];
}

// a / 10^exp, in two steps when one would overflow; 0 when still not finite.
double ScaleMantissa(double a, int exp) {
  auto scale = [](double x, int e) { return e >= 0 ? x / Pow10(e) : x * Pow10(-e); };
  double m = scale(a, exp);
  if (!std::isfinite(m)) m = scale(scale(a, exp / 2), exp - exp / 2);
  if (!std::isfinite(m)) m = 0;
  return m;
}

// floor(log10(a)) up to one unit too low (corrected by the caller).
int EstimateExponent(double a) {
  int e2 = 0;
  std::frexp(a, &e2);
  return static_cast<int>(std::floor((e2 - 1) * 0.30102999566398120));
}

// From this precision on, the digits asked for are the correctly rounded
// digits of the value: a double needs 17 significant digits to come back
// from text unchanged, and the shortcuts below are only good to about 1e-6
// or 19 digits.
constexpr int kExactPrecision = 16;

// Number of fraction digits: a fixed count for f, e, n and P; for g, k and
// K digits stop once the rest of the fraction is all zeros or all nines
// (except at exact precisions, where the trailing zeros of the correctly
// rounded digits are removed afterwards instead).
int FractionDigitCount(double m, int precision, char conversion) {
  bool fixedCount = conversion == 'f' || conversion == 'e' || conversion == 'n' ||
                    conversion == 'P' || precision >= kExactPrecision;
  double f = m - std::floor(m);
  int d = 0;
  while (d < precision && (fixedCount || (f > 1e-6 && f < 0.999999))) {
    ++d;
    double t = 10 * f;
    f = t - std::floor(t);
  }
  return d;
}

// Decimal digits of floor(a * 10^k + 0.5), computed in extended precision;
// returns their number ("0" for zero).
int RoundedDigits(double a, int k, char* out) {
  long double t = k >= 0 ? a * Pow10Long(k) : a / Pow10Long(-k);
  t = std::floor(t + 0.5L);
  int zeros = 0;
  if (t >= 1e19L) {
    // Beyond 19 digits the value carries no further precision.
    while (t / Pow10Long(zeros) >= 1e19L) ++zeros;
    t = std::floor(t / Pow10Long(zeros));
  }
  uint64_t v = static_cast<uint64_t>(t);
  char tmp[24];
  int n = 0;
  do {
    tmp[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  int len = 0;
  while (n > 0) out[len++] = tmp[--n];
  for (int i = 0; i < zeros && len < kDigitsSize; ++i) out[len++] = '0';
  return len;
}

// Decimal digits of a * 10^k rounded to the nearest integer, exactly (the
// binary value converted digit for digit); returns their number ("0" for
// zero). For k < 0 a fraction of exactly one half rounds up.
int ExactRoundedDigits(double a, int k, char* out) {
  char text[kDigitsSize + 400];
  const std::to_chars_result r =
      std::to_chars(text, text + sizeof text, a, std::chars_format::fixed, k >= 0 ? k : 0);
  if (r.ec != std::errc()) return RoundedDigits(a, k, out);
  const int n = static_cast<int>(r.ptr - text);
  int len = 0;
  for (int i = 0; i < n; ++i)
    if (text[i] != '.' && (len > 0 || text[i] != '0')) out[len++] = text[i];
  if (k < 0 && len > 0) {
    // Keep len + k digits of the exact integer part, rounding half up.
    const int keep = len + k;
    const bool up = keep >= 0 && out[keep > 0 ? keep : 0] >= '5';
    len = keep > 0 ? keep : 0;
    if (up) {
      int i = len - 1;
      while (i >= 0 && out[i] == '9') out[i--] = '0';
      if (i >= 0) {
        ++out[i];
      } else {
        std::memmove(out + 1, out, static_cast<size_t>(len));
        out[0] = '1';
        ++len;
      }
    }
  }
  if (len == 0) out[len++] = '0';
  return len;
}

// floor(log10(a)) for a > 0, exactly: the exponent of the value's decimal
// expansion (an estimate from the binary exponent can be one off next to a
// power of ten).
int ExactDecimalExponent(double a) {
  char text[64];
  const std::to_chars_result r =
      std::to_chars(text, text + sizeof text, a, std::chars_format::scientific, 40);
  if (r.ec != std::errc()) return EstimateExponent(a);
  const char* e = r.ptr;
  while (e > text && *(e - 1) != 'e') --e;
  int exp = 0;
  std::from_chars(*e == '+' ? e + 1 : e, r.ptr, exp);
  return exp;
}

// Pads the digit string with leading zeros to at least min_length digits.
int PadDigits(char* digits, int len, int min_length) {
  if (len >= min_length) return len;
  int gap = min_length - len;
  std::memmove(digits + gap, digits, static_cast<size_t>(len));
  std::memset(digits, '0', static_cast<size_t>(gap));
  return min_length;
}

// Writes one byte while position + 2 < capacity.
void PutChar(char* buffer, int* position, char c, int capacity) {
  if (*position + 2 < capacity) buffer[(*position)++] = c;
}

void FormatNonFinite(char* buffer, int* position, double value, int width, bool left_align,
                     bool upper_case, bool plus_flag, bool space_flag, int capacity) {
  const char* text;
  if (std::isnan(value)) {
    text = upper_case ? "NaN" : "nan";
  } else if (value < 0) {
    text = upper_case ? "-Inf" : "-inf";
  } else if (plus_flag) {
    text = upper_case ? "+Inf" : "+inf";
  } else if (space_flag) {
    text = upper_case ? " Inf" : " inf";
  } else {
    text = upper_case ? "Inf" : "inf";
  }
  const int pad = static_cast<int>(std::max<int64_t>(int64_t{width} - TextLength(text), 0));
  if (!left_align) AppendRepeatedChar(buffer, position, ' ', pad, capacity);
  AppendText(buffer, position, text, capacity);
  if (left_align) AppendRepeatedChar(buffer, position, ' ', pad, capacity);
}

bool IsConversion(char c) {
  return c == 'e' || c == 'f' || c == 'g' || c == 'n' || c == 'P' || c == 'k' || c == 'K';
}

}  // namespace

void FormatDouble(char* buffer, int* position, double value, int precision, char conversion,
                  int width, bool left_align, bool upper_case, bool plus_flag, bool space_flag,
                  bool zero_pad, bool alternate, int capacity) {
  const int start = *position;
  if (start < 0 || start >= capacity) return;
  if (!std::isfinite(value)) {
    FormatNonFinite(buffer, position, value, width, left_align, upper_case, plus_flag, space_flag,
                    capacity);
    return;
  }
  char conv = IsConversion(conversion) ? conversion : 'g';
  precision = std::clamp(precision, 0, kMaxPrecision);
  const double a = std::fabs(value);
  const char sign = value < 0 ? '-' : plus_flag ? '+' : space_flag ? ' ' : '\0';

  // Choice of form.
  bool expForm = conv == 'e' || conv == 'n' || conv == 'k' || conv == 'K' || conv == 'P' ||
                 (conv != 'f' && a >= 2e9) || a > 1e18 || (conv != 'f' && a > 0 && a < 0.1);
  const bool engineering = conv == 'n' || conv == 'P';
  const int step = engineering ? 3 : 1;
  const double mantissaLimit = engineering ? 1000.0 : 10.0;
  int exp = 0;
  double m = a;
  if (expForm && a > 0 && precision >= kExactPrecision) {
    exp = ExactDecimalExponent(a);
    if (engineering) exp -= (exp + 9999) % 3;
    m = ScaleMantissa(a, exp);
  } else if (expForm && a > 0) {
    exp = EstimateExponent(a);
    if (engineering) exp -= (exp + 9999) % 3;
    m = ScaleMantissa(a, exp);
    if (m >= mantissaLimit) {
      exp += step;
      m = ScaleMantissa(a, exp);
    } else if (m < 1 && m > 0) {
      exp -= step;
      m = ScaleMantissa(a, exp);
    }
  }

  // Fraction digits and rounding; a carry into a new leading digit moves the
  // exponent on, so the mantissa stays below 10 (1000 for n and P).
  char digits[kDigitsSize];
  auto rounded = precision >= kExactPrecision ? &ExactRoundedDigits : &RoundedDigits;
  int d = FractionDigitCount(m, precision, conv);
  int len = rounded(a, d - exp, digits);
  if (expForm && a > 0 && len > d + (engineering ? 3 : 1)) {
    exp += step;
    m = ScaleMantissa(a, exp);
    d = FractionDigitCount(m, precision, conv);
    len = rounded(a, d - exp, digits);
  }
  if (conv == 'P' && (exp < -24 || exp > 24)) {
    conv = 'n';
    upper_case = false;
  }
  len = PadDigits(digits, len, d + 1);
  int roundedFraction = d;

  // Trailing zeros go for g, k and K; d may reach -1 (no fraction).
  if (conv == 'g' || conv == 'k' || conv == 'K') {
    while (d > 0 && digits[len - roundedFraction + d - 1] == '0') --d;
    if (d == 0 && digits[len - roundedFraction - 1] == '0') d = -1;
  }

  int intLength = len - roundedFraction;
  if (conv == 'k' || conv == 'K') {
    int absExp = exp < 0 ? -exp : exp;
    int fixedLen = (exp < d && exp < 0) ? d + 1 - exp : (exp < d) ? d + 1 : exp;
    int e1 = d + 2 + (absExp >= 10 ? 2 : 1) + (exp < 0 ? 1 : 0);
    int e2Exp = exp - d;
    int e2 = d + 1 + ((e2Exp >= 10 || e2Exp <= -10) ? 2 : 1) + (e2Exp < 0 ? 1 : 0);
    int limit = conv == 'K' ? fixedLen - 1 : fixedLen;
    if (!(e1 < limit) && !(e2 < limit)) {
      d = d < exp ? 0 : d - exp;
      d = std::min(d, kMaxPrecision);
      expForm = false;
      exp = 0;
      len = PadDigits(digits, rounded(a, d, digits), d + 1);
      roundedFraction = d;
      intLength = len - d;
    } else if (e2 < e1 && d > 0) {
      exp -= d;
      intLength += d;
      d = 0;
    }
  }

  // Sign, integer digits, fraction.
  if (sign != '\0') PutChar(buffer, position, sign, capacity);
  for (int i = 0; i < intLength; ++i) PutChar(buffer, position, digits[i], capacity);
  int dotAt = -1;
  if (d > 0 || alternate) {
    if (*position + 2 < capacity) dotAt = *position;
    PutChar(buffer, position, '.', capacity);
    for (int i = 0; i < d; ++i) PutChar(buffer, position, digits[intLength + i], capacity);
  }

  // Exponent or prefix; when it does not fit, the fraction is cut for it,
  // and when that is not possible the number becomes "x".
  if (expForm) {
    char text[8];
    int n = 0;
    if (conv == 'P') {
      text[n++] = ' ';
      if (exp != 0) text[n++] = exp > 0 ? "kMGTPEZY"[exp / 3 - 1] : "munpfazy"[-exp / 3 - 1];
    } else {
      text[n++] = upper_case ? 'E' : 'e';
      if (exp < 0) text[n++] = '-';
      int absExp = exp < 0 ? -exp : exp;
      char rev[6];
      int r = 0;
      do {
        rev[r++] = static_cast<char>('0' + absExp % 10);
        absExp /= 10;
      } while (absExp != 0);
      while (r > 0) text[n++] = rev[--r];
    }
    if (*position + n + 2 > capacity) {
      int cut = capacity - n - 2;
      if (dotAt >= 0 && dotAt < cut) {
        *position = std::min(*position, cut);
      } else {
        *position = start;
        if (start < capacity) buffer[(*position)++] = 'x';
        return;
      }
    }
    for (int i = 0; i < n; ++i) PutChar(buffer, position, text[i], capacity);
  }

  // Width.
  // In 64 bits: a width near the top of the int range must not overflow.
  int written = *position - start;
  if (width > written) {
    int gap = width - written;
    if (left_align) {
      AppendRepeatedChar(buffer, position, ' ', gap, capacity);
    } else if (int64_t{start} + width + 2 <= capacity) {
      std::memmove(buffer + start + gap, buffer + start, static_cast<size_t>(written));
      if (zero_pad && sign != '\0') {
        buffer[start] = sign;
        std::memset(buffer + start + 1, '0', static_cast<size_t>(gap));
      } else {
        std::memset(buffer + start, zero_pad ? '0' : ' ', static_cast<size_t>(gap));
      }
      *position = start + width;
    }
  }
}

void FormatComplex(char* buffer, int* position, double re, double im, int width, int precision,
                   char conversion, bool left_align, bool upper_case, char imaginary_unit,
                   bool plus_flag, bool space_flag, bool alternate, int capacity) {
  const int start = *position;
  const int partWidth = left_align ? 0 : static_cast<int>((int64_t{width} - 2) / 2);
  FormatDouble(buffer, position, re, precision, conversion, partWidth, left_align, upper_case,
               plus_flag, space_flag, false, alternate, capacity);
  double sum = re + im;
  if (sum != re && (im != 0 || std::isnan(im)) && capacity - *position > 3) {
    if (!left_align) buffer[(*position)++] = ' ';
    buffer[(*position)++] = (im > 0 || std::isnan(im)) ? '+' : '-';
    if (!left_align && width % 2 != 0) buffer[(*position)++] = ' ';
    FormatDouble(buffer, position, std::fabs(im), precision, conversion, partWidth, left_align,
                 upper_case, false, false, false, alternate, capacity - 1);
    char unit = imaginary_unit;
    if (upper_case && unit >= 'a' && unit <= 'z') unit = static_cast<char>(unit - 32);
    if (*position < capacity) buffer[(*position)++] = unit;
  } else {
    AppendRepeatedChar(buffer, position, ' ', width - (*position - start), capacity);
  }
}

namespace {

// Lead text (sign or prefix), then `places` digits of the magnitude written
// from the least significant end, padded with blanks to the width.
void FormatInteger(char* buffer, int* position, const char* lead, uint64_t magnitude,
                   unsigned base, bool upper_case, int places, int width, bool left_align,
                   int capacity) {
  const char* digitChars = upper_case ? "0123456789ABCDEF" : "0123456789abcdef";
  // Counts in 64 bits: places and width may each be near the top of the
  // int range. Only the digits that fall inside the capacity are written.
  const int64_t total = int64_t{TextLength(lead)} + places;
  const int pad = static_cast<int>(std::clamp<int64_t>(width - total, 0, INT32_MAX));
  if (!left_align) AppendRepeatedChar(buffer, position, ' ', pad, capacity);
  AppendText(buffer, position, lead, capacity);
  const int first = *position;
  const int shown = static_cast<int>(std::clamp<int64_t>(int64_t{capacity} - first, 0, places));
  // The places are leading zeros and then the magnitude's own digits (at
  // most 64); the places past the capacity are cut.
  char own[64];
  int count = 0;
  do {
    own[count++] = digitChars[magnitude % base];
    magnitude /= base;
  } while (magnitude != 0 && count < 64);
  if (places < count) count = places;
  const int64_t zeros = int64_t{places} - count;
  for (int i = 0; i < shown; ++i) buffer[first + i] = i < zeros ? '0' : own[places - 1 - i];
  *position = first + shown;
  if (left_align) AppendRepeatedChar(buffer, position, ' ', pad, capacity);
}

int DigitCount(uint64_t value, unsigned base) {
  int n = 0;
  for (; value != 0; value /= base) ++n;
  return n;
}

void FormatDecimalAny(char* buffer, int* position, bool negative, uint64_t magnitude, int width,
                      bool left_align, bool plus_flag, bool space_flag, int min_digits,
                      int capacity) {
  const char* lead = negative ? "-" : plus_flag ? "+" : space_flag ? " " : "";
  int places = std::max(DigitCount(magnitude, 10), min_digits);
  FormatInteger(buffer, position, lead, magnitude, 10, false, places, width, left_align,
                capacity);
}

void FormatHexAny(char* buffer, int* position, uint64_t value, int width, bool left_align,
                  bool upper_case, bool alternate, int min_digits, int capacity) {
  const char* lead = (alternate && value != 0) ? "0x" : "";
  int places = std::max(DigitCount(value, 16), min_digits);
  FormatInteger(buffer, position, lead, value, 16, upper_case, places, width, left_align,
                capacity);
}

void FormatOctalAny(char* buffer, int* position, uint64_t value, int width, bool left_align,
                    bool alternate, int min_digits, int capacity) {
  int places = std::max(DigitCount(value, 8), min_digits);
  if (alternate && min_digits < 1 && value != 0) ++places;
  const char* lead = (alternate && value >= 8) ? "0" : "";
  FormatInteger(buffer, position, lead, value, 8, false, places, width, left_align, capacity);
}

void FormatBinaryAny(char* buffer, int* position, uint64_t value, int width, bool left_align,
                     bool alternate, int min_digits, int capacity) {
  int places = std::max(DigitCount(value, 2), min_digits);
  if (alternate && min_digits < 1 && value != 0) ++places;
  const char* lead = (alternate && value != 0) ? "0b" : "";
  FormatInteger(buffer, position, lead, value, 2, false, places, width, left_align, capacity);
}

}  // namespace

void FormatDecimal(char* buffer, int* position, int32_t value, bool is_unsigned, int width,
                   bool left_align, bool plus_flag, bool space_flag, int min_digits, int capacity) {
  uint32_t bits = static_cast<uint32_t>(value);
  bool negative = !is_unsigned && value < 0;
  uint32_t magnitude = negative ? 0u - bits : bits;
  FormatDecimalAny(buffer, position, negative, magnitude, width, left_align, plus_flag, space_flag,
                   min_digits, capacity);
}

void FormatDecimal64(char* buffer, int* position, int64_t value, bool is_unsigned, int width,
                     bool left_align, bool plus_flag, bool space_flag, int min_digits, int capacity) {
  uint64_t bits = static_cast<uint64_t>(value);
  bool negative = !is_unsigned && value < 0;
  uint64_t magnitude = negative ? 0u - bits : bits;
  FormatDecimalAny(buffer, position, negative, magnitude, width, left_align, plus_flag, space_flag,
                   min_digits, capacity);
}

void FormatHex(char* buffer, int* position, uint32_t value, int width, bool left_align,
               bool upper_case, bool alternate, int min_digits, int capacity) {
  FormatHexAny(buffer, position, value, width, left_align, upper_case, alternate, min_digits,
               capacity);
}

void FormatHex64(char* buffer, int* position, uint64_t value, int width, bool left_align,
                 bool upper_case, bool alternate, int min_digits, int capacity) {
  FormatHexAny(buffer, position, value, width, left_align, upper_case, alternate, min_digits,
               capacity);
}

void FormatOctal(char* buffer, int* position, uint32_t value, int width, bool left_align,
                 bool alternate, int min_digits, int capacity) {
  FormatOctalAny(buffer, position, value, width, left_align, alternate, min_digits, capacity);
}

void FormatOctal64(char* buffer, int* position, uint64_t value, int width, bool left_align,
                   bool alternate, int min_digits, int capacity) {
  FormatOctalAny(buffer, position, value, width, left_align, alternate, min_digits, capacity);
}

void FormatBinary(char* buffer, int* position, uint32_t value, int width, bool left_align,
                  bool alternate, int min_digits, int capacity) {
  FormatBinaryAny(buffer, position, value, width, left_align, alternate, min_digits, capacity);
}

void FormatBinary64(char* buffer, int* position, uint64_t value, int width, bool left_align,
                    bool alternate, int min_digits, int capacity) {
  FormatBinaryAny(buffer, position, value, width, left_align, alternate, min_digits, capacity);
}

namespace {

// mantissa * 10^exp10, correctly rounded when both are small enough to be
// exact, otherwise through the 64-bit mantissa of long double.
double ComposeDecimal(uint64_t mantissa, int exp10) {
  if (mantissa == 0) return 0.0;
  if (mantissa <= (uint64_t{1} << 53) && exp10 >= -22 && exp10 <= 22) {
    double m = static_cast<double>(mantissa);
    return exp10 >= 0 ? m * kPow10[exp10] : m / kPow10[-exp10];
  }
  if (exp10 > 400) return HUGE_VAL;
  if (exp10 < -400 - 20) return 0.0;
  long double m = static_cast<long double>(mantissa);
  long double r = exp10 >= 0 ? m * Pow10Long(exp10) : m / Pow10Long(-exp10);
  return static_cast<double>(r);
}

}  // namespace

bool ParseNumber(const char* text, int length, int* position, double* value) {
  int zero = 0;
  int* pos = position ? position : &zero;
  const int end = length < 0 ? TextLength(text) : length;
  int p = *pos;
  auto isDigit = [&](int i) { return i < end && text[i] >= '0' && text[i] <= '9'; };
  while (p < end && (text[p] == ' ' || text[p] == '\t')) ++p;
  bool negative = false;
  if (p < end && (text[p] == '-' || text[p] == '+')) negative = text[p++] == '-';
  if (!(isDigit(p) || (p < end && text[p] == '.'))) {
    *pos = p;
    return false;
  }
  // Up to 19 significant digits are kept exactly; further integer digits
  // only raise the exponent, further fraction digits are dropped.
  constexpr uint64_t kMantissaLimit = (UINT64_MAX - 9) / 10;
  uint64_t mantissa = 0;
  int exp10 = 0;
  for (; isDigit(p); ++p) {
    if (mantissa <= kMantissaLimit) {
      mantissa = mantissa * 10 + static_cast<uint64_t>(text[p] - '0');
    } else {
      ++exp10;
    }
  }
  if (p < end && text[p] == '.') {
    for (++p; isDigit(p); ++p) {
      if (mantissa <= kMantissaLimit) {
        mantissa = mantissa * 10 + static_cast<uint64_t>(text[p] - '0');
        --exp10;
      }
    }
  }
  if (p + 1 < end && (text[p] == 'e' || text[p] == 'E')) {
    ++p;
    bool expNegative = false;
    if (text[p] == '-' || text[p] == '+') expNegative = text[p++] == '-';
    int e = 0;
    for (; isDigit(p); ++p) e = std::min(e * 10 + (text[p] - '0'), 100000);
    exp10 += expNegative ? -e : e;
  }
  double v = ComposeDecimal(mantissa, exp10);
  *value = negative ? -v : v;
  *pos = p;
  return true;
}

}  // namespace kvx
