// Inline functions, function references and the built-ins that make,
// inspect and call them.
#include "engine/interp/function_values.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/compiler/command_text.h"
#include "engine/compiler/compile_function.h"
#include "engine/compiler/function_table.h"
#include "engine/compiler/opcodes.h"
#include "engine/core/name_table.h"
#include "engine/core/registry.h"
#include "engine/compiler/statement_codegen.h"
#include "engine/core/blocks.h"
#include "engine/core/call_frame.h"
#include "engine/core/containers.h"
#include "engine/core/errors.h"
#include "engine/core/stack_ops.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "engine/interp/name_resolution.h"

namespace kvx {

namespace {

// Field names keep this much room at the end of the source buffer.
constexpr int kFieldNameRoom = 20;

bool ReadFunctionHookPresent(EngineContext* ctx) {
  int32_t index = 0;
  return FindBuiltin(ctx, "+readfn", nullptr, 0, &index) != nullptr;
}

// A value that is no block gives ~0u, so callers can compare the result with the block kinds
// without testing the value's type first.
uint32_t BlockKindAtDepth(EngineContext* ctx, int32_t depth) {
  const ValueDescriptor d = ReadDescriptor(ctx, depth);
  return IsBlockValue(d) ? d.aux : ~0u;
}

// A bounded text builder; a part that does not fit sets the overflow flag.
struct SourceBuilder {
  char* text;
  int32_t capacity;
  int32_t length = 0;
  bool overflow = false;
  void Add(const char* s, int32_t n) {
    if (n < 0) n = static_cast<int32_t>(std::strlen(s));
    // The part that still fits is copied and the flag stays set, so a caller can chain many Add
    // calls and test overflow once before it uses the text.
    if (length + n > capacity) {
      overflow = true;
      n = std::max<int32_t>(0, capacity - length);
    }
    std::memcpy(text + length, s, static_cast<size_t>(n));
    length += n;
  }
  void Add(const char* s) { Add(s, -1); }
};

// The argument guessed from an expression: a standalone lower-case letter
// other than i and j nearest to x (the first on a tie), else x.
char GuessArgument(const char* t, int32_t n) {
  char best = 0;
  int distance = 99;
  auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
  for (int32_t k = 0; k < n; ++k) {
    const char c = t[k];
    if (!lower(c) || c == 'i' || c == 'j') continue;
    // Only lower-case neighbours count. In "sin(t)" the letters s and n are rejected as parts of a
    // word and t stands alone, while the x of "x1" still qualifies.
    if ((k > 0 && lower(t[k - 1])) || (k + 1 < n && lower(t[k + 1]))) continue;
    const int d = c > 'x' ? c - 'x' : 'x' - c;
    // The strict comparison keeps the first of equals: in "w+y" both letters are at distance 1
    // from x, and w wins.
    if (d < distance) {
      distance = d;
      best = c;
    }
  }
  return best != 0 ? best : 'x';
}

// Number of a name made of "_" and digits only, -1 for any other name.
int UnderscoreNumber(const char* s, int n) {
  if (n < 2 || s[0] != '_') return -1;
  int v = 0;
  for (int k = 1; k < n; ++k) {
    if (s[k] < '0' || s[k] > '9') return -1;
    // The cap keeps v * 10 + 9 within int however many digits follow. "_12" gives 12, and a bare
    // "_" has already returned -1 for want of a digit.
    v = std::min(v * 10 + (s[k] - '0'), 1000000);
  }
  return v;
}

// Compiles the source (length L, kept outside the free data stack) into an
// inline-function block pushed on top; captured (when not negative) is the
// depth, before the push, of the value serialised after it.
int CompileInlineBlock(EngineContext* ctx, int32_t library, const char* source, int32_t L,
                       int mode, int values, bool keep_source, int32_t captured,
                       int32_t first_line = 1) {
  if (CheckDescriptorRoom(ctx, kDescriptorWords, false) != kOk) return kErrStackOverflow;
  const int64_t freeWords = ctx->data_capacity - ctx->data_top;
  // The block first takes half of the free words, since the code's length is known only after
  // compiling. The other half stays free above it during the compile, and the surplus is handed
  // back below.
  const int64_t half = freeWords / 2;
  if (half < 4) return kErrDataOverflow;
  uint8_t* data = nullptr;
  if (int rc = PushBlock(ctx, kBlockInlineFunction, 8 * half, &data)) return rc;
  // Counted in 16-bit code words after the leading 2-byte count. The cap of 32000 lets the code
  // length fit the int16_t it is stored in; with half = 4 the room is (32 - 2) / 2 = 15 words.
  const int capacity = static_cast<int>(std::min<int64_t>((8 * half - 2) / 2, 32000));
  int16_t* block = reinterpret_cast<int16_t*>(data + 2);
  int length = 0, count = 0;
  // An expression text of an application may call functions that its
  // function block defines further down: they resolve when the code runs.
  const bool defer = mode == kModeExpressionText || ReadFunctionHookPresent(ctx);
  int rc = CompileFunction(ctx, {.library_index = library,
                                 .text = source,
                                 .length = L,
                                 .block = block,
                                 .block_capacity = capacity,
                                 .block_length = &length,
                                 .mode = mode,
                                 .first_line = first_line,
                                 .values_wanted = values,
                                 .value_count = &count,
                                 .defer_unknown = defer});
  if (rc != kOk) {
    PopValue(ctx);
    return rc;
  }
  const int32_t kept = keep_source ? L : 0;
  // Block layout: code length, code words, source length, source bytes, then zeros up to a full
  // 8-byte word. With 10 code words and 5 source bytes this is 2 + 20 + 2 + 5 = 29 bytes, so 4
  // words with 3 bytes of padding. BuiltinFun2str reads the same layout.
  const int64_t bytes = 2 + 2 * static_cast<int64_t>(length) + 2 + kept;
  const int64_t words = (bytes + 7) / 8;
  int32_t extra = 0;
  // The depth was given before the push, and the new block now lies on top of the captured value,
  // hence captured + 1.
  if (captured >= 0 && (rc = GetSerializedSize(ctx, captured + 1, &extra)) != kOk) {
    PopValue(ctx);
    return rc;
  }
  // The serialised value has to fit in the reserved half too, because it is written straight after
  // the padded code inside the same block.
  if (bytes > 0x7FFF * 2 || words + extra > half) {
    PopValue(ctx);
    return kErrDataOverflow;
  }
  const int16_t c = static_cast<int16_t>(length);
  std::memcpy(data, &c, 2);
  const int16_t l = static_cast<int16_t>(kept);
  std::memcpy(data + 2 + 2 * length, &l, 2);
  if (kept > 0) std::memcpy(data + 4 + 2 * length, source, static_cast<size_t>(kept));
  std::memset(data + bytes, 0, static_cast<size_t>(8 * words - bytes));
  SandboxNewFunctionBlock(ctx, reinterpret_cast<uint16_t*>(block));
  // The descriptor and data_top must shrink together so that the block still ends exactly at the
  // stack top. With half = 100, words = 4 and extra = 6, the size becomes 10 and data_top falls by
  // 90. The extra words are counted before SerializeValue fills them.
  ValueDescriptor d = ReadDescriptor(ctx, 0);
  d.size = static_cast<uint32_t>(words + extra);
  WriteDescriptor(ctx, 0, d);
  ctx->data_top -= static_cast<int32_t>(half - words - extra);
  if (extra > 0) {
    rc = SerializeValue(ctx, captured + 1, data + 8 * words);
    if (rc != kOk) {
      PopValue(ctx);
      return rc;
    }
  }
  return kOk;
}

}  // namespace

// Moves the text at the given depth off the stack into words cut from the end of the data area, so
// that later pushes cannot reach it. On success the value is gone and data_capacity is lower by
// out_words, which the caller must add back when done with the text. The failures after the
// rotation put the value back at its depth.
int StashTextAtDataEnd(EngineContext* ctx, int32_t depth, const char** out_text,
                       int32_t* out_length, int32_t* out_words) {
  if (!IsChar(ctx, depth)) return kErrWrongType46;
  if (depth != 0) RotateValues(ctx, depth + 1, 1);
  char* text = nullptr;
  int length = 0;
  int rc = GetNativeText(ctx, 0, false, &text, &length);
  if (rc != kOk) {
    if (depth != 0) RotateValues(ctx, depth + 1, depth);
    return rc;
  }
  // Rounded up to whole words: 13 bytes take 2, and an empty text takes none.
  const int32_t words = (length + 7) / 8;
  const int64_t top = ctx->data_top;
  if (ctx->data_capacity - words < top + 1) {
    if (depth != 0) RotateValues(ctx, depth + 1, depth);
    return kErrDataOverflow;
  }
  ctx->data_capacity -= words;
  char* at = reinterpret_cast<char*>(DataStackBase(ctx) + ctx->data_capacity);
  std::memmove(at, text, static_cast<size_t>(length));
  // Popped only after the copy, since text may point into the value itself.
  PopValue(ctx);
  *out_text = at;
  *out_length = length;
  *out_words = words;
  return kOk;
}

int PushFunctionReference(EngineContext* ctx, const char* name, int32_t n, int32_t library) {
  uint8_t* data = nullptr;
  if (n < 0 || n > 0xFFFF) return kErrBadArg;
  // A reference made by sandboxed code carries a mark byte after the name's
  // NUL, so that it stays sandboxed wherever it is called.
  const bool sandboxed = CheckNotSandboxed(ctx) != kOk;
  // Two bytes of name length, two of library index, the name and its NUL. "sin" takes 8 bytes, or
  // 9 with the mark, which then sits at offset 8.
  const int64_t bytes = 5 + static_cast<int64_t>(n) + (sandboxed ? 1 : 0);
  if (int rc = PushBlock(ctx, kBlockFunctionRef, bytes, &data)) return rc;
  const uint16_t len = static_cast<uint16_t>(n);
  const int16_t lib = static_cast<int16_t>(library);
  std::memcpy(data, &len, 2);
  std::memcpy(data + 2, &lib, 2);
  std::memcpy(data + 4, name, static_cast<size_t>(n));
  data[4 + n] = 0;
  if (sandboxed) data[5 + n] = kFunctionRefSandboxed;
  return kOk;
}

bool FunctionReferenceSandboxed(const uint8_t* data, int64_t bytes) {
  if (bytes < 4) return false;
  uint16_t n = 0;
  std::memcpy(&n, data, 2);
  // The bounds test comes first: a block that ends with the name's NUL has no mark byte to read
  // and counts as unmarked.
  return 5 + int64_t{n} < bytes && data[5 + n] == kFunctionRefSandboxed;
}

// The name is not copied, so it lasts only as long as the value stays where it is. The stored
// length is returned unchecked; BuiltinFun2str compares it with the block's size itself.
void GetFunctionReferenceName(EngineContext*, const uint8_t* data, const char** out_name,
                              int32_t* out_length) {
  uint16_t n = 0;
  std::memcpy(&n, data, 2);
  *out_name = reinterpret_cast<const char*>(data + 4);
  *out_length = n;
}

// Rewrites the expression as the text of a one-line function and compiles that. With no argument
// names, "a*t" becomes "function y=f(t);y=a*t;", t being nearer to x than a is. A text that
// already starts with function or define is compiled as it stands. The finished block replaces all
// the inputs.
int BuiltinInline(EngineContext* ctx, int32_t library, int n) {
  if (n < 1 || !IsChar(ctx, n - 1)) return kErrWrongType46;
  // The source is built at the far end of the free data stack, which is
  // lowered while the function compiles.
  const int64_t freeWords = ctx->data_capacity - ctx->data_top;
  // A quarter of the free space, at most 8192 words or 64 KiB. The raw expression takes the upper
  // half and the generated source the lower, so copying from one to the other never overlaps.
  const int32_t bufferWords = static_cast<int32_t>(std::min<int64_t>(freeWords / 4, 8192));
  if (bufferWords < 8) return kErrDataOverflow;
  char* buffer =
      reinterpret_cast<char*>(DataStackBase(ctx) + ctx->data_capacity - bufferWords);
  const int32_t bufferBytes = 8 * bufferWords;

  // The expression text goes into the second half of the buffer.
  char* t = buffer + bufferBytes / 2;
  int tl = 0;
  int rc = CopyTextToBuffer(ctx, n - 1, t, bufferBytes / 2, &tl);
  if (rc == kErrObjTooLarge) return kErrDataOverflow;
  if (rc != kOk) return rc == kErrWrongType ? kErrWrongType46 : rc;
  int32_t start = 0;
  while (start < tl && (t[start] == ' ' || t[start] == '\t' || t[start] == '\n' || t[start] == '\r'))
    ++start;
  if (start >= tl) return kErrBadArg;

  auto keyword = [&](const char* k) {
    const int32_t kl = static_cast<int32_t>(std::strlen(k));
    if (tl - start < kl || std::memcmp(t + start, k, static_cast<size_t>(kl)) != 0) return false;
    // The end of the text counts as a blank, and a name such as "functional" is not taken for the
    // keyword.
    const char c = start + kl < tl ? t[start + kl] : ' ';
    return !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_');
  };
  const bool definition = keyword("function") || keyword("define");

  int remaining = n;  // inputs still taken into account (from the first)
  int32_t captured = -1;  // depth of the captured value once prepared (it ends on top)
  SourceBuilder src{buffer, bufferBytes / 2};
  if (definition) {
    if (n > 2) return kErrTooManyArgin;
    src.Add(t + start, tl - start);
    // The second input of a definition is captured whole, whatever its type; only the expression
    // form takes a structure apart into fields.
    if (n == 2) captured = 0;
  } else {
    bool varargout = false;
    if (remaining >= 2 && IsLogical(ctx, 0)) {
      uint8_t flag = 0;
      rc = PopBool(ctx, &flag);  // a logical, which GetRealScalar refuses
      if (rc != kOk) return rc;
      varargout = flag != 0;
      // The flag has left the stack, so every depth from here on, and the final drop, must be
      // worked out from remaining and not from n.
      --remaining;
    }
    int fields = 0;
    const char* fieldNames[64];
    int fieldLengths[64];
    if (remaining > 1 && !IsChar(ctx, 0)) {
      if (!IsStruct(ctx, 0)) return kErrWrongType46;
      int32_t nd = 0, count = 0, fc = 0;
      int32_t dims[kMaxContainerDims + 1];
      ElementHeader* first = nullptr;
      rc = GetContainerDims(ctx, 0, 's', &nd, dims, &count, &fc, &first);
      if (rc != kOk) return rc;
      --remaining;
      if (fc <= 0) {
        PopValue(ctx);
      } else {
        fields = std::min<int32_t>(fc, 64);
        for (int i = 0; i < fields; ++i) {
          rc = GetFieldName(ctx, 0, i + 1, &fieldNames[i], &fieldLengths[i]);
          if (rc != kOk) return rc;
        }
        captured = 0;
      }
    }
    // Argument names: inputs at depths from remaining - 2 down to (captured? 1 : 0).
    const int names = remaining - 1;
    const int32_t nameBase = captured >= 0 ? 1 : 0;  // depth of the last name
    src.Add(varargout ? "function varargout=f(" : "function y=f(");
    // Several captured fields arrive as one list in an extra first parameter and are dealt out at
    // the start of the body. Fields a and b with argument x and expression a*x+b give "function
    // y=f(_,x);(a,b)=deal(_{:});y=a*x+b;". A single field needs no list and is itself the first
    // parameter.
    char extraName[24] = "_";
    int extraLength = 1;
    if (fields == 1) {
      src.Add(fieldNames[0], std::min(fieldLengths[0], src.capacity - src.length - kFieldNameRoom));
    } else if (fields > 1) {
      int number = -1;
      for (int k = 0; k < names; ++k) {
        char nm[kMaxCalleeNameLength + 1];
        int nl = 0;
        if (CopyTextToBuffer(ctx, nameBase + names - 1 - k, nm, kMaxCalleeNameLength, &nl) != kOk)
          continue;
        const int u = UnderscoreNumber(nm, nl);
        if (u >= 0) number = u;
      }
      if (number >= 0) extraLength = 1 + std::snprintf(extraName + 1, sizeof extraName - 1, "%d", number + 1);
      src.Add(extraName, extraLength);
    }
    if (fields > 0) src.Add(",");
    if (names == 0) {
      const char g = GuessArgument(t + start, tl - start);
      src.Add(&g, 1);
    } else {
      for (int k = 0; k < names; ++k) {
        char nm[64];
        int nl = 0;
        // The first name lies deepest. With two names above which the captured value sits,
        // nameBase is 1 and k = 0, 1 read depths 2 and 1, which keeps the order of the call.
        rc = CopyTextToBuffer(ctx, nameBase + names - 1 - k, nm, sizeof nm, &nl);
        if (rc != kOk) return rc == kErrWrongType ? kErrWrongType46 : rc;
        if (k > 0) src.Add(",");
        src.Add(nm, nl);
      }
    }
    src.Add(");");
    if (fields > 1) {
      src.Add("(");
      for (int i = 0; i < fields; ++i) {
        if (i > 0) src.Add(",");
        src.Add(fieldNames[i], std::min(fieldLengths[i], src.capacity - src.length - kFieldNameRoom));
      }
      src.Add(")=deal(");
      src.Add(extraName, extraLength);
      src.Add("{:});");
    }
    if (!varargout) {
      src.Add("y=");
      src.Add(t + start, tl - start);
      src.Add(";");
    } else {
      // The call is split at its first "(" and last ")" so that apply can pass on nargout.
      // "max(x)" has open = 3 and close = 6 and becomes "varargout=apply(@max,{x},nargout);". A
      // body without parentheses is taken as a bare name with an empty argument list.
      const char* body = t + start;
      const int32_t bl = tl - start;
      int32_t open = 0;
      while (open < bl && body[open] != '(') ++open;
      int32_t close = bl;
      while (close > open && body[close - 1] != ')') --close;
      src.Add("varargout=apply(@");
      src.Add(body, open);
      src.Add(",{");
      if (open + 1 < close) src.Add(body + open + 1, close - 1 - open - 1);
      src.Add("},nargout);");
    }
    if (src.overflow) return kErrDataOverflow;
    // The captured value: one field's value, or a list of several.
    if (captured >= 0) {
      // This waits until the source is complete, because fieldNames holds only pointers and the
      // structure is taken apart here. One value stays bare to match the single parameter; several
      // are packed again as the list that deal expands.
      int32_t count = 0;
      rc = UnpackList(ctx, &count);
      if (rc != kOk) return rc;
      if (count > 1) rc = PackList(ctx, count, false, nullptr, 0);
      if (rc != kOk) return rc;
    }
    // Lowering the capacity keeps the compiler's use of the stack out of src, which lies in those
    // words. It is restored before rc is tested, so a failed compile gives the space back too.
    ctx->data_capacity -= bufferWords;
    rc = CompileInlineBlock(ctx, library, src.text, src.length, kModeInline, 0, true, captured);
    ctx->data_capacity += bufferWords;
    if (rc != kOk) {
      // The body of a varargout function is generated around the caller's text, so a compile error
      // is reported as kErrInline with no location. Lack of space is passed on unchanged.
      if (varargout && rc != kErrDataOverflow && rc != kErrStackOverflow) {
        ClearErrorLocation(ctx);
        return kErrInline;
      }
      return rc;
    }
    // Below the block lie the expression, the names and perhaps the captured value. For an
    // expression, one name and a structure with fields, remaining is 2 and 3 values go.
    DropValues(ctx, 1, remaining + (captured >= 0 ? 1 : 0));
    return kOk;
  }
  if (src.overflow) return kErrDataOverflow;
  ctx->data_capacity -= bufferWords;
  rc = CompileInlineBlock(ctx, library, src.text, src.length, kModeInline, 0, true, captured);
  ctx->data_capacity += bufferWords;
  if (rc != kOk) return rc;
  DropValues(ctx, 1, n);
  return kOk;
}

// No source is kept in the block, so BuiltinFun2str finds a source length of 0 and answers
// kErrWrongType for such a function. The same holds for CompileInlineDefinition, which takes a
// whole definition instead of an expression text.
int CompileInlineFunctionText(EngineContext* ctx, const char* text, int32_t length,
                              int32_t library, int v, int32_t first_line) {
  if (CheckDescriptorRoom(ctx, kDescriptorWords, false) != kOk) return kErrStackOverflow;
  return CompileInlineBlock(ctx, library, text, length, kModeExpressionText, v, false, -1,
                            first_line);
}

int CompileInlineDefinition(EngineContext* ctx, const char* text, int32_t length,
                            int32_t library) {
  return CompileInlineBlock(ctx, library, text, length, kModeInline, 0, false, -1);
}

int CallFunctionValueFromCode(EngineContext* ctx, int k, int r) {
  return SetUpFunctionValueCall(ctx, false, GetCurrentLibrary(ctx), k, r, true);
}

int BuiltinStr2fun(EngineContext* ctx, int32_t library) {
  if (!IsChar(ctx, 0)) return kErrWrongType46;
  char name[256];
  int length = 0;
  int rc = CopyTextToBuffer(ctx, 0, name, sizeof name, &length);
  // A name too long for the buffer is reported as a function that is not found, not as a size
  // error.
  if (rc == kErrObjTooLarge) return kErrFunNotFound;
  if (rc != kOk) return rc;
  if (length == 0) return kErrNullName;
  if (int e = CheckNoNulInName(name, length)) return e;
  PopValue(ctx);
  rc = PushFunctionReference(ctx, name, length, library);
  // The name was copied to a local buffer, so the argument could be popped before the push; when
  // the push fails, the argument is put back for the caller.
  if (rc != kOk) RestorePoppedValue(ctx);
  return rc;
}

int BuiltinFun2str(EngineContext* ctx) {
  const uint32_t kind = BlockKindAtDepth(ctx, 0);
  const ValueDescriptor d = ReadDescriptor(ctx, 0);
  const uint8_t* data = ValueBytes(ctx, 0);
  const char* text = nullptr;
  int32_t length = 0;
  if (kind == kBlockInlineFunction) {
    int16_t c = 0, l = 0;
    std::memcpy(&c, data, 2);
    // Both counts are checked against the block's size before anything behind them is read: c
    // places the source length, and l then bounds the text. A source length of 0 means that the
    // block was compiled without its source.
    if (c < 0 || 4 + 2 * static_cast<int64_t>(c) > 8 * static_cast<int64_t>(d.size)) return kErrWrongType;
    std::memcpy(&l, data + 2 + 2 * c, 2);
    if (l <= 0 || 4 + 2 * static_cast<int64_t>(c) + l > 8 * static_cast<int64_t>(d.size)) return kErrWrongType;
    text = reinterpret_cast<const char*>(data + 4 + 2 * c);
    length = l;
  } else if (kind == kBlockFunctionRef) {
    GetFunctionReferenceName(ctx, data, &text, &length);
    if (4 + static_cast<int64_t>(length) > 8 * static_cast<int64_t>(d.size)) return kErrWrongType;
  } else {
    return kErrWrongType46;
  }
  // The text is pushed above the value, then the value below it goes.
  if (int rc = PushText(ctx, length, text)) return rc;
  DropValues(ctx, 1, 1);
  return kOk;
}

int BuiltinIsfun(EngineContext* ctx) {
  const uint32_t kind = BlockKindAtDepth(ctx, 0);
  const bool yes = kind == kBlockInlineFunction || kind == kBlockFunctionRef;
  PopValue(ctx);
  return PushLogical(ctx, yes ? 1 : 0);
}

// A negative r asks for one value if there are inputs and for a void if there are none. One input
// is repeated for each output; otherwise the first r inputs are the outputs.
int BuiltinDeal(EngineContext* ctx, int n, int r) {
  if (r < 0) {
    if (n == 0) return PushVoid(ctx);
    r = 1;
  }
  if (n == 1) {
    if (r == 0) {
      PopValue(ctx);
      return kOk;
    }
    for (int k = 1; k < r; ++k) {
      if (int rc = CopyValues(ctx, 0, 1)) return rc;
    }
    return kOk;
  }
  if (r > n) return kErrTooManyArgout;
  // The surplus inputs are the last ones, on top. For inputs 1, 2, 3 and r = 2, the 3 is dropped
  // and the reversal leaves 1 on top with 2 below it.
  DropValues(ctx, 0, n - r);
  ReverseValues(ctx, r);
  return kOk;
}

int BuiltinEval(EngineContext* ctx, int32_t library, int r) {
  const char* text = nullptr;
  int32_t length = 0, words = 0;
  int rc = StashTextAtDataEnd(ctx, 0, &text, &length, &words);
  if (rc != kOk) return rc;
  if (r < 0) {
    rc = PushVoid(ctx);
    if (rc != kOk) {
      // From the stash on, every way out has to give the words back, or the data stack would stay
      // smaller after the call.
      ctx->data_capacity += words;
      return rc;
    }
  }
  CommandTextOptions o;
  o.outputs = r < 0 ? 0 : r;
  o.library = library;
  o.save_caller = true;
  o.always_defer = true;
  rc = CompileCommandText(ctx, text, length, o);
  // Given back right after the compile, before rc is examined, so success and failure share the
  // one restore.
  ctx->data_capacity += words;
  return rc == kOk ? kOk : KeepTextCompileError(ctx, rc);
}

int KeepTextCompileError(EngineContext* ctx, int rc) {
  // An error record already current is left alone, and a last_error_record of 0 or less counts as
  // none.
  if (ctx->current_error_record >= 0 || ctx->last_error_record <= 0) return rc;
  double code = 0;
  std::memcpy(&code, HeapBase(ctx) + ctx->last_error_record, sizeof code);
  // The record starts with its error code as a double. It is adopted only when that code equals
  // rc, so a record left by a different error is not attached to this one.
  if (code != rc) return rc;
  ctx->current_error_record = ctx->last_error_record;
  // The record changes hands: with last_error_record cleared, it is held as the current error
  // only.
  ctx->last_error_record = -1;
  // The error is the call's: at the caller's line, not at the text's.
  ClearErrorLocation(ctx);
  SetErrorNamesItself(ctx);
  return rc;
}

}  // namespace kvx
