/*
 * Text built-ins that work on the value stack, where depth 0 is the last input. Each reads its
 * operands as Chars views instead of copying them, works out a result and, on success, leaves that
 * in their place. Scalar answers are pushed once the operands are dropped. Texts and index rows
 * are pushed above the operands first, because they are still filled from them, and the operands
 * are then removed from underneath.
 */
#include "engine/corelib/string_functions.h"

#include <cmath>
#include <cstring>

#include "engine/core/arg_signature.h"
#include "engine/core/containers.h"
#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/stream.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"

namespace kvx {

namespace {

// The characters of the char array at depth in storage order.
struct Chars {
  // Borrowed from the array's data and not freed here, so the view must not be read after the
  // array is dropped.
  const char16_t* p = nullptr;
  int64_t n = 0;
  char16_t operator[](int64_t k) const {
    char16_t c;
    // Copying bytes puts no alignment demand on p; k is not checked against n.
    std::memcpy(&c, p + k, sizeof c);
    return c;
  }
};

bool ReadChars(EngineContext* ctx, int32_t depth, Chars* out) {
  if (!IsChar(ctx, depth)) return false;
  int32_t size = 0;
  bool uns = false;
  uint8_t* data = nullptr;
  if (GetIntArray(ctx, depth, DimsOut{nullptr, nullptr, 0, &out->n}, &size, &uns, &data) != kOk) {
    return false;
  }
  // Set only on success, so after a false return p is as it was before the call.
  out->p = reinterpret_cast<const char16_t*>(data);
  return true;
}

// Characters a[from] .. a[from + len - 1] equal b[0] .. b[len - 1].
bool SameRun(const Chars& a, int64_t from, const Chars& b, int64_t len) {
  // The caller guarantees from + len <= a.n and len <= b.n. A len of 0 matches everywhere, which
  // is why strfind and strrep exclude an empty pattern themselves.
  for (int64_t k = 0; k < len; ++k) {
    if (a[from + k] != b[k]) return false;
  }
  return true;
}

// Folds only a to z: 97 becomes 65, while an accented letter such as 233 stays as it is.
inline char16_t FoldAscii(char16_t c) { return c >= 97 && c <= 122 ? char16_t(c - 32) : c; }

inline bool IsTrimSpace(char16_t c) { return c == 0 || c == 32 || c == 9 || c == 10 || c == 13; }

constexpr char16_t kDefaultDelimiters[4] = {32, 9, 13, 10};

// A non-null chars takes the place of set. With n = 0 nothing is a delimiter, so strtok with empty
// delimiters returns the whole text as its token.
bool IsDelimiter(char16_t c, const char16_t* set, int64_t n, const Chars* chars) {
  for (int64_t k = 0; k < n; ++k) {
    if ((chars ? (*chars)[k] : set[k]) == c) return true;
  }
  return false;
}

// Pushes the characters s[from .. from + len) as a char row.
int PushPart(EngineContext* ctx, const Chars& s, int64_t from, int64_t len) {
  char16_t* out = nullptr;
  const int e = PushCharRow(ctx, static_cast<int32_t>(len), &out);
  if (e != kOk) return e;
  // The source is read after the push, so s has to be still on the stack here.
  if (len > 0) std::memcpy(out, s.p + from, size_t(len) * sizeof(char16_t));
  return kOk;
}

// The characters of the char array at depth as one read of its block, or
// false for other values.
bool ReadCharBlock(EngineContext* ctx, int32_t depth, Chars* out) {
  ArrayBlockView b;
  if (!ReadArrayBlock(ctx, depth, &b) || b.kind != kBlockCharArray) return false;
  out->p = reinterpret_cast<const char16_t*>(b.elements);
  out->n = b.count;
  return true;
}

// strcmp's comparison: equal texts, or with n > 0 equal first n characters
// of two texts that both have that many; case_flag folds ASCII case.
bool CharsEqual(const Chars& a, const Chars& b, int64_t n, int case_flag) {
  // Equal lengths pass even when both are shorter than n: "ab" and "ab" with n = 5 compare equal
  // over 2 characters, but "ab" and "abc" with n = 3 fail here.
  if (a.n != b.n && (n == 0 || a.n < n || b.n < n)) return false;
  const int64_t m = n > 0 && n < b.n ? n : b.n;
  for (int64_t k = 0; k < m; ++k) {
    const char16_t x = case_flag ? FoldAscii(a[k]) : a[k];
    const char16_t y = case_flag ? FoldAscii(b[k]) : b[k];
    if (x != y) return false;
  }
  return true;
}

}  // namespace

int BuiltinStrcmp(EngineContext* ctx, int case_flag, int inputs) {
  // Two char arrays, the commonest call, need no argument check.
  if (Chars a, b; inputs == 2 && ReadCharBlock(ctx, 1, &a) && ReadCharBlock(ctx, 0, &b)) {
    const bool equal = CharsEqual(a, b, 0, case_flag);
    DropValues(ctx, 0, 2);
    return PushLogical(ctx, equal ? 1 : 0);
  }
  int e = CheckArgs(ctx, inputs, "SS[i");
  if (e != kOk) return e;
  int64_t n = 0;
  if (inputs == 3) {
    double limit = 0;
    e = PopRealScalar(ctx, &limit);
    if (e != kOk) return e;
    // A limit of 2.9 counts as 2. Anything that truncates below 1 answers true without looking at
    // the texts.
    n = static_cast<int64_t>(std::trunc(limit));
    if (n < 1) {
      DropValues(ctx, 0, 2);
      return PushLogical(ctx, 1);
    }
  }
  // The limit, if there was one, has been popped, so the texts are at depths 1 and 0 for either
  // input count.
  Chars a, b;
  if (!ReadChars(ctx, 1, &a) || !ReadChars(ctx, 0, &b)) return kErrWrongType46;
  const bool equal = CharsEqual(a, b, n, case_flag);
  DropValues(ctx, 0, 2);
  return PushLogical(ctx, equal ? 1 : 0);
}

int BuiltinStrfind(EngineContext* ctx) {
  int e = CheckArgs(ctx, 2, "SS");
  if (e != kOk) return e;
  Chars text, pat;
  if (!ReadChars(ctx, 1, &text) || !ReadChars(ctx, 0, &pat)) return kErrWrongType46;
  int64_t k = 0;
  // The first pass only counts, so that the row can be pushed at its exact size; the second
  // repeats the same tests and writes. The step is one character, so matches may overlap: "aa" in
  // "aaa" gives 1 and 2.
  if (text.n > 0 && pat.n > 0) {
    for (int64_t i = 0; i + pat.n <= text.n; ++i) k += SameRun(text, i, pat, pat.n);
  }
  if (k == 0) {
    DropValues(ctx, 0, 2);
    return PushEmpty(ctx);
  }
  double* out = nullptr;
  e = PushMatrix(ctx, 1, static_cast<int32_t>(k), &out, nullptr);
  if (e != kOk) return e;
  int64_t m = 0;
  for (int64_t i = 0; i + pat.n <= text.n; ++i) {
    if (SameRun(text, i, pat, pat.n)) out[m++] = static_cast<double>(i + 1);
  }
  DropValues(ctx, 1, 2);
  return kOk;
}

int BuiltinStrrep(EngineContext* ctx) {
  int e = CheckArgs(ctx, 3, "SSS");
  if (e != kOk) return e;
  Chars s, from, to;
  if (!ReadChars(ctx, 2, &s) || !ReadChars(ctx, 1, &from) || !ReadChars(ctx, 0, &to)) {
    return kErrWrongType46;
  }
  if (s.n == 0 || from.n == 0) {
    // Nothing can be replaced, so dropping the two upper operands leaves s itself as the result.
    DropValues(ctx, 0, 2);
    return kOk;
  }
  // The final length is unknown before the scan, so all free space is reserved and
  // FinishWideTextBuffer is told the used length at the end.
  int cap = kReserveAllFree;
  char16_t* out = nullptr;
  e = ReserveWideTextBuffer(ctx, &cap, &out);
  if (e != kOk) return e;
  // Establishes the rule that len plus the unread rest of s fits in cap. Copying one character
  // keeps that sum unchanged, so only a replacement has to check again.
  if (cap < s.n) {
    PopValue(ctx);
    return kErrDataOverflow;
  }
  int64_t len = 0, i = 0;
  while (i <= s.n - from.n) {
    if (SameRun(s, i, from, from.n)) {
      const int64_t rest = s.n - (i + from.n);
      // For "aXbXc" with a three-character replacement, the first match has len 1 and rest 3, so 1
      // + 3 + 3 = 7 must fit.
      if (len + to.n + rest > cap) {
        PopValue(ctx);
        return kErrDataOverflow;
      }
      if (to.n > 0) std::memcpy(out + len, to.p, size_t(to.n) * sizeof(char16_t));
      len += to.n;
      // Continues behind the match and never rescans inserted text: "aaa" with "aa" replaced by
      // "b" gives "ba".
      i += from.n;
    } else {
      out[len++] = s[i++];
    }
  }
  while (i < s.n) out[len++] = s[i++];
  e = FinishWideTextBuffer(ctx, static_cast<int>(len));
  if (e != kOk) return e;
  DropValues(ctx, 1, 3);
  return kOk;
}

int BuiltinStrmatch(EngineContext* ctx, int inputs) {
  if (inputs < 2 || inputs > 3) return kErrTooManyArgin;
  const int32_t strs_depth = inputs - 2;
  const ValueDescriptor sd = ReadDescriptor(ctx, strs_depth);
  const bool is_list = IsContainerValue(sd) && sd.aux == kContainerList;
  if (!IsChar(ctx, inputs - 1) || !(is_list || IsChar(ctx, strs_depth))) return kErrWrongType46;
  bool exact = false;
  if (inputs == 3) {
    Chars opt;
    if (!ReadChars(ctx, 0, &opt)) return kErrWrongType;
    if (opt.n > 0) {
      // Only the first character of the option counts; an empty option keeps prefix matching.
      if (opt[0] != u'e') return kErrUnknownOpt;
      exact = true;
    }
    // With the option gone, str is at depth 1 and strs at depth 0 for both input counts.
    PopValue(ctx);
  }
  Chars str;
  (void)ReadChars(ctx, 1, &str);
  double found = 0;
  if (is_list) {
    int32_t count = 0;
    ElementHeader* first = nullptr;
    int e = GetListElements(ctx, 0, &count, &first);
    if (e != kOk) return e;
    for (int32_t k = 1; k <= count && found == 0; ++k) {
      // The pushed element shifts the list to depth 1 and str to depth 2 until it is popped again,
      // which each way out of the loop body must do.
      e = PushListElement(ctx, 0, k);
      if (e != kOk) return e;
      Chars el;
      if (!ReadChars(ctx, 0, &el)) {
        PopValue(ctx);
        return kErrWrongType;
      }
      (void)ReadChars(ctx, 2, &str);
      if ((exact ? str.n == el.n : str.n <= el.n) && SameRun(el, 0, str, str.n)) found = k;
      PopValue(ctx);
    }
  } else {
    Chars rows;
    (void)ReadChars(ctx, 0, &rows);
    int32_t nd = 0;
    uint32_t dims[32] = {};
    int e = GetDims(ctx, 0, DimsOut{&nd, dims, 32, nullptr});
    if (e != kOk) return e;
    // An empty array has no rows, so the answer is 0 even for an empty str, and the division below
    // never sees r = 0.
    const int64_t r = rows.n == 0 ? 0 : dims[0];
    const int64_t c = r == 0 ? 0 : rows.n / r;
    // An exact match must fill the whole row, padding included: "ab" does not match a row holding
    // "ab" and two blanks.
    if (exact ? str.n == c : str.n <= c) {
      for (int64_t k = 0; k < r && found == 0; ++k) {
        // Row k is taken as c consecutive characters: with c = 4, row index 2 starts at character
        // 8.
        if (SameRun(rows, k * c, str, str.n)) found = double(k + 1);
      }
    }
  }
  DropValues(ctx, 0, 2);
  return PushReal(ctx, found);
}

int BuiltinStrtok(EngineContext* ctx, int inputs, int outputs) {
  int e = CheckArgs(ctx, inputs, "S[S");
  if (e != kOk) return e;
  Chars s, delims;
  if (!ReadChars(ctx, inputs - 1, &s)) return kErrWrongType46;
  const bool custom = inputs == 2 && ReadChars(ctx, 0, &delims);
  auto is_delim = [&](char16_t c) {
    return custom ? IsDelimiter(c, nullptr, delims.n, &delims)
                  : IsDelimiter(c, kDefaultDelimiters, 4, nullptr);
  };
  int64_t start = 0;
  while (start < s.n && is_delim(s[start])) ++start;
  int64_t end = 0;
  if (start >= s.n) {
    // Without a token both ends are 0, so the token is empty and the remainder is the whole text.
    start = 0;
  } else {
    end = start;
    while (end < s.n && !is_delim(s[end])) ++end;
  }
  int32_t pushed = 0;
  // The remainder goes first so that the token ends up on top. It keeps its leading delimiter: "ab
  // cd" splits into "ab" and " cd".
  if (outputs >= 2) {
    e = PushPart(ctx, s, end, s.n - end);
    if (e != kOk) return e;
    ++pushed;
  }
  e = PushPart(ctx, s, start, end - start);
  if (e != kOk) {
    // Takes the remainder off again, so a failure leaves just the inputs.
    DropValues(ctx, 0, pushed);
    return e;
  }
  ++pushed;
  DropValues(ctx, pushed, inputs);
  return kOk;
}

int BuiltinStrtrim(EngineContext* ctx, int flag) {
  Chars s;
  if (!ReadChars(ctx, 0, &s)) return kErrWrongType46;
  // The end is trimmed first and then bounds the front scan, so an all-blank text gives length 0
  // and not a negative one.
  int64_t end = s.n;
  while (end > 0 && IsTrimSpace(s[end - 1])) --end;
  int64_t start = 0;
  if (flag) {
    while (start < end && IsTrimSpace(s[start])) ++start;
  }
  const int e = PushPart(ctx, s, start, end - start);
  if (e != kOk) return e;
  DropValues(ctx, 1, 1);
  return kOk;
}

int BuiltinFindstr(EngineContext* ctx, int, int, uintptr_t) {
  static constexpr char kWarning[] = "Warning: call to obsolete function findstr, replaced by strfind";
  (void)StreamWrite(ctx, 2, kWarning, static_cast<int32_t>(sizeof kWarning - 1));
  (void)StreamWriteEol(ctx, 2);
  return BuiltinStrfind(ctx);
}

}  // namespace kvx
