#include "engine/textio/scan_engine.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "engine/core/arg_signature.h"
#include "engine/core/context.h"
#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "engine/corelib/type_conversion.h"

namespace kvx {
namespace {

constexpr int64_t kUnlimitedWidth = INT64_MAX;

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Digit value of c in base, -1 when it is none.
int DigitValue(char16_t c, int base) {
  int d = -1;
  if (c >= u'0' && c <= u'9') d = c - u'0';
  else if (c >= u'a' && c <= u'f') d = c - u'a' + 10;
  else if (c >= u'A' && c <= u'F') d = c - u'A' + 10;
  return d < base ? d : -1;
}

// The walk over text: position, end, and the width left to the current
// conversion.
struct TextCursor {
  const char16_t* text;
  int32_t length;
  int32_t pos;
  int64_t width;
  bool More() const { return pos < length && width > 0; }
  char16_t Peek() const { return text[pos]; }
  void Take() {
    ++pos;
    --width;
  }
  void SkipBlanks() {
    while (pos < length && IsBlank(text[pos])) ++pos;
  }
};

// Digits of base while the width lasts; false when none was read.
bool ReadDigits(TextCursor* t, int base, double* value) {
  bool any = false;
  while (t->More()) {
    const int d = DigitValue(t->Peek(), base);
    if (d < 0) break;
    *value = *value * base + d;
    t->Take();
    any = true;
  }
  return any;
}

// %d, %i, %o and %x; false when the scan ends.
bool ScanInteger(TextCursor* t, char16_t conv, double* out) {
  t->SkipBlanks();
  bool negative = false;
  if ((conv == u'd' || conv == u'i') && t->More() && (t->Peek() == u'+' || t->Peek() == u'-')) {
    negative = t->Peek() == u'-';
    t->Take();
  }
  double v = 0;
  if (conv == u'i' && t->More() && t->Peek() == u'0') {
    t->Take();
    int base = 8;
    if (t->More() && (t->Peek() == u'x' || t->Peek() == u'X')) {
      base = 16;
      t->Take();
    } else if (t->More() && (t->Peek() == u'b' || t->Peek() == u'B')) {
      base = 2;
      t->Take();
    }
    ReadDigits(t, base, &v);
  } else {
    const int base = conv == u'o' ? 8 : conv == u'x' ? 16 : 10;
    if (!ReadDigits(t, base, &v)) return false;
  }
  *out = negative ? -v : v;
  return true;
}

// Significant digits kept for the conversion: more than the 767 that can
// decide the nearest double.
constexpr int kScanDigits = 800;

// %e, %f and %g; false when the scan ends. The "." does not count against
// the width. The digits are converted as one decimal text, so that every
// number is correctly rounded (17 significant digits give a double back
// unchanged).
bool ScanFloat(TextCursor* t, double* out) {
  t->SkipBlanks();
  bool negative = false;
  if (t->More() && (t->Peek() == u'+' || t->Peek() == u'-')) {
    negative = t->Peek() == u'-';
    t->Take();
  }
  if (!t->More() || (DigitValue(t->Peek(), 10) < 0 && t->Peek() != u'.')) return false;
  char text[kScanDigits + 32];
  int n = 0, kept = 0;
  int64_t exponent = 0;
  // Leading zeros carry no digit; integer digits beyond the buffer raise the
  // exponent, fraction digits beyond it are dropped.
  while (t->More() && DigitValue(t->Peek(), 10) >= 0) {
    const char c = static_cast<char>(t->Peek());
    if (kept < kScanDigits) {
      if (kept > 0 || c != '0') {
        text[n++] = c;
        ++kept;
      }
    } else {
      ++exponent;
    }
    t->Take();
  }
  if (t->pos < t->length && t->width > 0 && t->Peek() == u'.') {
    ++t->pos;  // the "." is free of the width
    while (t->More() && DigitValue(t->Peek(), 10) >= 0) {
      const char c = static_cast<char>(t->Peek());
      if (kept < kScanDigits) {
        if (kept > 0 || c != '0') {
          text[n++] = c;
          ++kept;
        }
        --exponent;
      }
      t->Take();
    }
  }
  int64_t written_exponent = 0;
  if (t->More() && (t->Peek() == u'e' || t->Peek() == u'E')) {
    t->Take();
    bool exp_negative = false;
    if (t->More() && (t->Peek() == u'+' || t->Peek() == u'-')) {
      exp_negative = t->Peek() == u'-';
      t->Take();
    }
    while (t->More() && DigitValue(t->Peek(), 10) >= 0) {
      if (written_exponent < 100000) written_exponent = written_exponent * 10 + (t->Peek() - u'0');
      t->Take();
    }
    if (exp_negative) written_exponent = -written_exponent;
  }
  double v = 0.0;
  if (kept > 0) {
    exponent += written_exponent;
    text[n++] = 'e';
    const std::to_chars_result e = std::to_chars(text + n, text + sizeof text, exponent);
    const std::from_chars_result r = std::from_chars(text, e.ptr, v);
    // Out of range: from_chars leaves v alone; the value is 0 or infinite.
    if (r.ec == std::errc::result_out_of_range) v = exponent < 0 ? 0.0 : HUGE_VAL;
  }
  *out = negative ? -v : v;
  return true;
}

}  // namespace

int ScanEngine(EngineContext* ctx, const char16_t* text, int32_t length, int nargout) {
  ArrayBlockView fv;
  if (!ReadArrayBlock(ctx, 0, &fv) || fv.kind != kBlockCharArray) return kErrBadArg;
  const char16_t* fmt = reinterpret_cast<const char16_t*>(fv.elements);
  const int32_t flen = static_cast<int32_t>(fv.count);
  if (nargout >= 3) {
    if (int e = PushReal(ctx, 0)) return e;
  }
  if (nargout >= 2) {
    if (int e = PushReal(ctx, 0)) return e;
  }
  // Values gather in the free data stack, where the result matrix will lie.
  int64_t free_bytes = 0;
  uint64_t* top = nullptr;
  GetFreeDataSpace(ctx, &free_bytes, &top);
  double* values = reinterpret_cast<double*>(top);
  const int64_t room = free_bytes / 8;
  int64_t stored = 0;
  int64_t count = 0;
  bool numeric = false;
  TextCursor t{text, length, 0, kUnlimitedWidth};
  int32_t unknown_pos = -1;  // text position at the last unknown conversion (none yet)
  int32_t pass_start = 0;    // text position where this pass over the format began
  int32_t f = 0;
  bool ended = flen == 0;
  while (!ended && t.pos < length) {
    if (f == flen) {
      // A whole pass that consumed nothing would repeat forever.
      if (t.pos == pass_start) break;
      f = 0;
      pass_start = t.pos;
      continue;
    }
    const char16_t c = fmt[f];
    if (IsBlank(c)) {
      t.SkipBlanks();
      ++f;
      continue;
    }
    if (c != u'%' || f + 1 == flen) {
      if (t.text[t.pos] != c) break;
      ++t.pos;
      ++f;
      continue;
    }
    ++f;
    bool skip = false;
    if (fmt[f] == u'*') {
      skip = true;
      ++f;
    }
    int64_t width = kUnlimitedWidth;
    if (f < flen && fmt[f] >= u'0' && fmt[f] <= u'9') {
      width = 0;
      while (f < flen && fmt[f] >= u'0' && fmt[f] <= u'9') {
        if (width < 1000000000) width = width * 10 + (fmt[f] - u'0');
        ++f;
      }
    }
    if (f == flen) break;
    const char16_t conv = fmt[f++];
    if (conv == u'%') {
      if (t.text[t.pos] != u'%') break;
      ++t.pos;
      continue;
    }
    if (stored >= room) return kErrDataOverflow;
    t.width = width;
    double v = 0;
    switch (conv) {
      case u'c':
        v = t.text[t.pos++];
        if (!skip) values[stored++] = v;
        break;
      case u'd':
      case u'i':
      case u'o':
      case u'x':
        if (!ScanInteger(&t, conv, &v)) ended = true;
        break;
      case u'e':
      case u'f':
      case u'g':
        if (!ScanFloat(&t, &v)) ended = true;
        break;
      case u's': {
        t.SkipBlanks();
        if (!t.More()) {
          ended = true;
          break;
        }
        while (t.More() && !IsBlank(t.Peek())) {
          if (!skip) {
            if (stored >= room) return kErrDataOverflow;
            values[stored++] = t.Peek();
          }
          t.Take();
        }
        break;
      }
      default:
        // Consumes nothing and counts one; met again before any text was
        // consumed since the last one, the scan ends.
        if (t.pos == unknown_pos) {
          ended = true;
          break;
        }
        unknown_pos = t.pos;
        ++count;
        continue;
    }
    t.width = kUnlimitedWidth;
    if (ended) break;
    ++count;
    if (conv != u'c' && conv != u's' && !skip) {
      values[stored++] = v;
      numeric = true;
    }
  }
  const int32_t n = static_cast<int32_t>(stored);
  if (n == 0) {
    if (int e = PushEmpty(ctx)) return e;
  } else if (!numeric) {
    double* re = nullptr;
    if (int e = PushMatrix(ctx, 1, n, &re, nullptr)) return e;
    std::memmove(re, values, sizeof(double) * static_cast<size_t>(n));
    if (int e = BuiltinChar(ctx, 1)) return e;
  } else {
    double* re = nullptr;
    if (int e = PushMatrix(ctx, n, 1, &re, nullptr)) return e;
    std::memmove(re, values, sizeof(double) * static_cast<size_t>(n));
  }
  if (nargout >= 2) {
    const double c = static_cast<double>(count);
    std::memcpy(ValueData(ctx, 1), &c, sizeof c);
  }
  if (nargout >= 3) {
    const double p = static_cast<double>(t.pos);
    std::memcpy(ValueData(ctx, 2), &p, sizeof p);
  }
  return kOk;
}

int BuiltinSscanf(EngineContext* ctx, int nargout) {
  if (CheckArgs(ctx, 2, "SS") != kOk) return kErrWrongType46;
  ArrayBlockView tv;
  if (!ReadArrayBlock(ctx, 1, &tv) || tv.kind != kBlockCharArray) return kErrWrongType46;
  const int results = nargout < 1 ? 1 : nargout;
  if (int e = ScanEngine(ctx, reinterpret_cast<const char16_t*>(tv.elements),
                         static_cast<int32_t>(tv.count), results))
    return e;
  DropValues(ctx, results, 2);
  return kOk;
}

}  // namespace kvx
