// Expansion of error-message templates: the placeholders %v %n %f %i %c %s
// %S %e, each dropped with one following blank when its datum is missing.
#include "engine/core/errors.h"

#include "engine/core/registry.h"
#include "engine/core/call_frame.h"
#include "engine/core/engine_services.h"
#include "engine/core/name_table.h"
#include "engine/core/stack_ops.h"
#include "engine/core/variables.h"
#include "engine/core/value_access.h"
#include "engine/core/variable_heap.h"
#include "engine/core/text_value.h"
#include "engine/core/stream.h"

#include <cstdio>
#include <algorithm>
#include <cstring>

#include "engine/core/blocks.h"
#include "engine/core/containers.h"
#include "engine/core/named_args.h"

namespace kvx {

namespace {

// Appends to a bounded buffer; text beyond the capacity is cut.
struct BoundedWriter {
  // The caller owns the buffer. The writer adds no NUL, so the text is out plus len.
  char* out;
  size_t cap;
  size_t len = 0;

  // Once len reaches cap each further character is dropped silently, so len can be used as a
  // length without another check.
  void Put(char c) {
    if (len < cap) out[len++] = c;
  }
  void Put(const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i) Put(s[i]);
  }
  // The closing quote goes through the same bound, so a name cut at the capacity ends without it.
  void Quoted(const char* s, size_t n) {
    Put('\'');
    Put(s, n);
    Put('\'');
  }
};

// Plain ASCII ranges, independent of the locale. A digit is accepted in first position too.
bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

// Walks the template once. Each case either writes its datum or sets missing, and the end of the
// loop then drops the blank that followed the placeholder.
size_t ExpandErrorTemplate(const char* tmpl, const ErrorTemplateData& d,
                           char* out, size_t cap) {
  BoundedWriter w{out, cap};
  // The longest 32-bit int takes 11 characters and a NUL, so the snprintf results below are real
  // lengths and need no check for cutting.
  char num[24];
  for (size_t i = 0; tmpl[i] != 0; ++i) {
    char c = tmpl[i];
    if (c != '%') {
      w.Put(c);
      continue;
    }
    char p = tmpl[i + 1];
    // A lone % at the end is dropped; stopping here keeps the index from stepping over the
    // terminating NUL.
    if (p == 0) break;
    ++i;
    bool missing = false;
    switch (p) {
      case 'v':
        if (d.var_name != nullptr) w.Quoted(d.var_name, d.var_name_len);
        else missing = true;
        break;
      case 'n': {
        // Empty text fails the IsNameChar test as well and counts as missing.
        if (d.text != nullptr && IsNameChar(d.text[0])) {
          // A name, or a qualifier, "::" and a name.
          size_t n = 0;
          while (n < 32 && IsNameChar(d.text[n])) ++n;
          // For "pkg::run(3)" the first scan stops at n = 3, start becomes 5 and the second scan
          // ends at n = 8, so 'pkg::run' is quoted. A first part cut at 32 characters has a name
          // character here and gets no second part.
          if (d.text[n] == ':' && d.text[n + 1] == ':' && IsNameChar(d.text[n + 2])) {
            const size_t start = n + 2;
            for (n = start; n - start < 32 && IsNameChar(d.text[n]);) ++n;
          }
          w.Quoted(d.text, n);
        } else {
          missing = true;
        }
        break;
      }
      case 'f':
        if (d.name_text != nullptr) w.Quoted(d.name_text, d.name_text_len);
        else missing = true;
        break;
      case 'i':
        // Only -1 marks a missing number; -2 would be printed as it is.
        if (d.number != -1) {
          int n = std::snprintf(num, sizeof num, "%d", d.number);
          w.Put(num, static_cast<size_t>(n));
        } else {
          missing = true;
          // "(%i)" goes with its parentheses.
          if (i >= 2 && tmpl[i - 2] == '(' && tmpl[i + 1] == ')' &&
              w.len > 0 && out[w.len - 1] == '(') {
            // The opening parenthesis is already in the buffer and is taken back; the test on the
            // last character guards against text cut before it. "Index (%i) bad" without a number
            // becomes "Index bad", since the blank after the closing parenthesis is then dropped
            // too.
            --w.len;
            ++i;
          }
        }
        break;
      case 'c':
        if (d.number < 0) break;  // dropped alone
        // Printable ASCII is shown as a quoted character, the rest in hexadecimal: 65 gives 'A',
        // 10 gives 0x0a.
        if (d.number >= 32 && d.number <= 126) {
          char ch = static_cast<char>(d.number);
          w.Quoted(&ch, 1);
        } else {
          int n = std::snprintf(num, sizeof num, "0x%02x",
                                static_cast<unsigned>(d.number));
          w.Put(num, static_cast<size_t>(n));
        }
        break;
      case 's':
        if (d.text != nullptr) w.Quoted(d.text, std::strlen(d.text));
        else missing = true;
        break;
      case 'S':
        // The length comes from number, so this text needs no NUL, unlike that of %s.
        if (d.text != nullptr && d.number >= 1)
          w.Quoted(d.text, static_cast<size_t>(d.number));
        else missing = true;
        break;
      case 'e': {
        int n = std::snprintf(num, sizeof num, "%d", d.code);
        w.Put(num, static_cast<size_t>(n));
        break;
      }
      default:
        break;  // unknown placeholder: both characters dropped
    }
    // Keeps a dropped datum from leaving two blanks: "Variable %v not found" without a name
    // becomes "Variable not found".
    if (missing && tmpl[i + 1] == ' ') ++i;
  }
  return w.len;
}

}  // namespace kvx

// ---------------------------------------------------------------------------
// Tables, lookups, records and printing.

namespace kvx {

// The order of error_table.def matters: FindInTable takes a code's first record as the short
// message and its second as the detailed one. The null message, not the code 0, ends a scan.
const ErrorMessageRecord kEngineErrorTable[] = {
#define KVX_ERROR(code, name, ident, msg) {code, ident, msg},
#define KVX_ERROR_DETAIL(code, ident, msg) {code, ident, msg},
#include "engine/core/error_table.def"
#undef KVX_ERROR
#undef KVX_ERROR_DETAIL
    {0, nullptr, nullptr}};

namespace {

// ErrorIdentifier recognises this record by its address, so it must be returned by pointer and not
// copied.
constexpr ErrorMessageRecord kFallbackShort = {kErrUnknown, "error", "Error"};
constexpr ErrorMessageRecord kFallbackDetail = {kErrUnknown, "error", "Error %e"};
// ErrorCodeFromId compares and skips exactly 4 characters; a prefix of another length needs a
// change there too.
constexpr char kEngineIdPrefix[] = "KVX:";
constexpr int kErrorStream = 2;

// The table of a "+errmsgtable" entry is held in its function word.
const ErrorMessageRecord* HookTable(const LibraryEntry* e) {
  // The word is read as a data address, not called. Callers skip entries whose function is null
  // first.
  return reinterpret_cast<const ErrorMessageRecord*>(e->function);
}

// With detailed set, the scan goes on after the first match and returns the second; a code with a
// single record falls back to that one.
const ErrorMessageRecord* FindInTable(const ErrorMessageRecord* t, int code, bool detailed) {
  const ErrorMessageRecord* first = nullptr;
  for (; t->message != nullptr; ++t) {
    if (static_cast<int>(t->code) != code) continue;
    if (first == nullptr) {
      first = t;
      if (!detailed) return first;
    } else {
      return t;
    }
  }
  return first;
}

// The result of the write is dropped, so a failure to print an error does not raise another one.
void WriteErrorStream(EngineContext* ctx, const char* text, size_t len) {
  (void)StreamWrite(ctx, kErrorStream, text, static_cast<int32_t>(len));
}

// Heap data index of an error record's text (byte 8 of the block).
const char* RecordText(EngineContext* ctx, int32_t record) {
  // Word 0 of the block holds the code as a double and the NUL-terminated text starts at word 1.
  return reinterpret_cast<const char*>(HeapBase(ctx) + record + 1);
}

// Adds no NUL. Callers that need one pass cap - 1 and write it at the returned length.
size_t CopyCut(char* dst, size_t cap, const char* src, size_t len) {
  size_t n = len < cap ? len : cap;
  std::memcpy(dst, src, n);
  return n;
}

}  // namespace

const char* FindTableMessage(int code, const ErrorMessageRecord* table) {
  const ErrorMessageRecord* r = FindInTable(table, code, false);
  return r == nullptr ? nullptr : r->message;
}

// The first table that knows the code wins, even if only a later one has a detailed template. Null
// means that tables exist but none has the code, so callers need a text of their own for that
// case.
const ErrorMessageRecord* ErrorTableEntry(EngineContext* ctx, int code, bool detailed) {
  bool any = false;
  for (const LibraryEntry* e = FindBuiltin(ctx, "+errmsgtable", nullptr, 0, nullptr); e != nullptr;
       e = FindBuiltin(ctx, "+errmsgtable", e, 0, nullptr)) {
    // An entry without a table does not count as one, so the fallback records still apply if there
    // are no others.
    if (e->function == nullptr) continue;
    any = true;
    if (const ErrorMessageRecord* r = FindInTable(HookTable(e), code, detailed)) return r;
  }
  if (!any && code != 0) return detailed ? &kFallbackDetail : &kFallbackShort;
  return nullptr;
}

// For "KVX:abc" the remaining 3 characters must match an identifier in length and bytes, so case
// matters. Text without the prefix gives 0.
int ErrorCodeFromId(EngineContext* ctx, const char* text, size_t len) {
  if (len < 4 || std::memcmp(text, kEngineIdPrefix, 4) != 0) return 0;
  const char* rest = text + 4;
  size_t rest_len = len - 4;
  for (const LibraryEntry* e = FindBuiltin(ctx, "+errmsgtable", nullptr, 0, nullptr); e != nullptr;
       e = FindBuiltin(ctx, "+errmsgtable", e, 0, nullptr)) {
    if (e->function == nullptr) continue;
    for (const ErrorMessageRecord* r = HookTable(e); r->message != nullptr; ++r) {
      if (r->identifier != nullptr && std::strlen(r->identifier) == rest_len &&
          std::memcmp(r->identifier, rest, rest_len) == 0)
        return static_cast<int>(r->code);
    }
  }
  return 0;
}

// The sign of the code picks the source: negative codes are name ids from InternName, positive
// ones are looked up in the tables. Code 0, an unknown code or a failed lookup pushes an empty
// text.
int ErrorIdentifier(EngineContext* ctx, int code) {
  char buf[kErrorIdentifierMax + 8];
  size_t len = 0;
  if (code < 0) {
    const char* text = nullptr;
    int32_t n = 0;
    if (NameText(ctx, code, &text, &n) == 0) len = CopyCut(buf, sizeof buf, text, static_cast<size_t>(n));
  } else if (code > 0) {
    const ErrorMessageRecord* r = ErrorTableEntry(ctx, code, false);
    // The fallback's identifier is not shown, because ErrorCodeFromId could not map it back to a
    // code.
    if (r != nullptr && r != &kFallbackShort && r->identifier != nullptr) {
      // Every code of an error table, the framework's included, is shown
      // with the engine prefix, so that raising the identifier gives the code.
      len = CopyCut(buf, sizeof buf, kEngineIdPrefix, std::strlen(kEngineIdPrefix));
      len += CopyCut(buf + len, sizeof buf - len, r->identifier, std::strlen(r->identifier));
    }
  }
  return PushText(ctx, static_cast<int32_t>(len), buf);
}

void ClearErrorLocation(EngineContext* ctx) {
  ctx->error_code = 0;
  ctx->error_line = 0;
  ctx->error_function = -1;
  ctx->error_callee_name[0] = 0;
}

// A null name or zero length empties the buffer; a long name is cut to leave room for the NUL.
void SetErrorFunctionName(EngineContext* ctx, const char* name, size_t len) {
  size_t n = name == nullptr ? 0 : std::min<size_t>(len, kErrorCalleeNameSize - 1);
  if (n > 0) std::memcpy(ctx->error_callee_name, name, n);
  ctx->error_callee_name[n] = 0;
}

// The blank also makes the name count as set, so SetErrorLocation does not fill in a function name
// when throw_as_caller is on.
void SetErrorNamesItself(EngineContext* ctx) {
  ctx->error_callee_name[0] = ' ';
  ctx->error_callee_name[1] = 0;
}

// Finds the frame to blame, starting at the current one, and stores its function and line. With
// throw_as_caller the failing function becomes the callee name and the location moves to its
// caller.
void SetErrorLocation(EngineContext* ctx, int code, int line) {
  // Climbs past frames whose function is -1. The link is the distance down to the caller's frame,
  // so a link below 1 must stop the walk or it would not advance.
  auto skip_unknown = [ctx](int32_t frame) {
    while (frame >= 0) {
      const int32_t* f = FrameAt(ctx, frame);
      if (f[kFrameFunction] != -1 || f[kFrameCallerRegion] == 0 || f[kFrameLink] < 1) break;
      frame -= f[kFrameLink];
    }
    return frame;
  };
  int32_t frame = skip_unknown(ctx->current_frame);
  if (ctx->throw_as_caller && frame >= 0) {
    const int32_t* f = FrameAt(ctx, frame);
    // A name set earlier is kept, and a halt names no callee.
    if (ctx->error_callee_name[0] == 0 && code != kErrHalted) {
      const char* text = nullptr;
      size_t len = 0;
      if (f[kFrameFunction] == -2) {
        text = "(inline)";
        len = 8;
      } else if (f[kFrameFunction] >= 0) {
        (void)GetFunctionName(ctx, f[kFrameFunction], &text, &len);
      }
      SetErrorFunctionName(ctx, text, len);
    }
    if (f[kFrameCallerRegion] != 0 && f[kFrameLink] >= 1)
      frame = skip_unknown(frame - f[kFrameLink]);
  }
  const int32_t* f = frame >= 0 ? FrameAt(ctx, frame) : nullptr;
  ctx->error_code = code;
  ctx->error_function = f ? f[kFrameFunction] : -1;
  // A line of 0 or less asks for the frame's own line; without a frame it is -1.
  ctx->error_line = line >= 1 ? line : (f ? f[kFrameLine] : -1);
}

int GetErrorLocation(EngineContext* ctx, char* name, size_t name_cap, char* callee,
                     size_t callee_cap) {
  if (name != nullptr && name_cap > 0) {
    name[0] = 0;
    if (ctx->error_function == -2) {
      size_t n = CopyCut(name, name_cap - 1, "(inline)", 8);
      name[n] = 0;
    } else if (ctx->error_function >= 0) {
      size_t len = 0;
      (void)FormatQualifiedFunctionName(ctx, ctx->error_function, name, name_cap, &len);
    }
  }
  if (callee != nullptr && callee_cap > 0) {
    callee[0] = 0;
    // The unsigned comparison lets bytes above 127 count as a name, while an empty buffer and the
    // single blank are passed over.
    if (static_cast<unsigned char>(ctx->error_callee_name[0]) > 32) {
      // At most 32 bytes are returned, which is what PrintError's 33-byte buffer holds with the
      // NUL.
      size_t len = strnlen(ctx->error_callee_name, 32);
      size_t n = CopyCut(callee, callee_cap - 1, ctx->error_callee_name, len);
      callee[n] = 0;
    }
  }
  return ctx->error_line;
}

// The current record is freed before the text is read, so text must not point into it. Code 0 with
// null text just clears the record and leaves the location alone.
void RecordError(EngineContext* ctx, int code, const char* text, int len, bool with_location) {
  FreeVariableBlock(ctx, ctx->current_error_record);
  ctx->current_error_record = -1;
  if (code == 0 && text == nullptr) return;
  if (text == nullptr) {
    const ErrorMessageRecord* r = ErrorTableEntry(ctx, code, false);
    text = r != nullptr ? r->message : "Error";
    len = -1;
  }
  size_t text_len = len < 0 ? std::strlen(text) : static_cast<size_t>(len);
  // Runs even when with_location is false: the context's code, function and line are updated in
  // either case, and the flag only decides whether the text carries them.
  SetErrorLocation(ctx, code, 0);
  char where[kErrorLocationNameMax + 1] = {0};
  int line = 0;
  if (with_location) line = GetErrorLocation(ctx, where, sizeof where, nullptr, 0);
  size_t where_len = std::strlen(where);
  char suffix[kErrorLocationNameMax + 32];
  size_t suffix_len = 0;
  if (line >= 2) {
    int n = where_len > 0 ? std::snprintf(suffix, sizeof suffix, " (%s;%d)", where, line)
                          : std::snprintf(suffix, sizeof suffix, " (%d)", line);
    suffix_len = static_cast<size_t>(n);
  }
  // Room for the code word, the text, the location, the NUL and the line.
  int32_t words = std::max(static_cast<int32_t>((text_len + where_len + 11) / 8) + 2,
                           static_cast<int32_t>((8 + text_len + suffix_len + 1 + 7) / 8));
  // With 20 bytes of text and " (run;12)", the first estimate is 34 / 8 + 2 = 6 words and the
  // second 45 / 8 = 5. The 6 words taken are 48 bytes, for 38 needed.
  int32_t block = 0;
  if (AllocHeapBlock(ctx, words, &block) != 0) return;  // the record is missing
  double code_value = code;
  std::memcpy(HeapBase(ctx) + block, &code_value, 8);
  // The heap base is fetched again after the allocation, so the pointers hold even if the heap has
  // moved.
  char* dst = reinterpret_cast<char*>(HeapBase(ctx) + block + 1);
  std::memcpy(dst, text, text_len);
  std::memcpy(dst + text_len, suffix, suffix_len);
  dst[text_len + suffix_len] = 0;
  ctx->current_error_record = block;
}

// Hands the block over without copying. The current index must become -1, or both fields would own
// one block and it would be freed twice. Without a current record the last one stays.
void MoveErrorToLast(EngineContext* ctx) {
  if (ctx->current_error_record < 0) return;
  FreeVariableBlock(ctx, ctx->last_error_record);
  ctx->last_error_record = ctx->current_error_record;
  ctx->current_error_record = -1;
}

void GetErrorText(EngineContext* ctx, int code, bool use_current, char* buf, size_t cap,
                  size_t* out_len) {
  const char* text = nullptr;
  // Dynamic (negative) codes have a current record too, so any nonzero code
  // takes it; otherwise such an error would read as empty or as a stale one.
  if (use_current && code != 0 && ctx->current_error_record > 0) {
    // Reading the current error also consumes it: it becomes the last error.
    MoveErrorToLast(ctx);
    text = RecordText(ctx, ctx->last_error_record);
  } else if ((use_current && code != kErrUser && code >= 0) || ctx->last_error_record <= 0) {
    // Reached for table codes without a current record, or when there is no last record either.
    // Code 0 leaves the text empty.
    if (code != 0) {
      const ErrorMessageRecord* r = ErrorTableEntry(ctx, code, false);
      if (r != nullptr) text = r->message;
    }
  } else {
    // Taken when the caller does not ask for the current error, and for kErrUser and negative
    // codes, whose text exists only in a record.
    text = RecordText(ctx, ctx->last_error_record);
  }
  size_t n = 0;
  if (cap > 0) {
    if (text != nullptr) n = CopyCut(buf, cap - 1, text, std::strlen(text));
    buf[n] = 0;
  }
  if (out_len != nullptr) *out_len = n;
}

// Writes the text first, then a suffix with location, callee name and newline. With record set,
// the text is also stored under this code and becomes the last error.
void PrintError(EngineContext* ctx, int code, bool record) {
  char text[kPrintErrorBufferBytes];
  size_t len = 0;
  // The error dispatch has already moved the raised error to the last record;
  // its text (which may name a variable or field) is printed, not the short one.
  if (!record && code > 0 && ctx->current_error_record <= 0 && ctx->last_error_record > 0) {
    double last_code = 0;
    std::memcpy(&last_code, HeapBase(ctx) + ctx->last_error_record, 8);
    // Without this check the text of an older, unrelated error could be printed for this code.
    if (last_code == code) {
      const char* t = RecordText(ctx, ctx->last_error_record);
      len = CopyCut(text, sizeof text - 1, t, std::strlen(t));
      text[len] = 0;
    }
  }
  if (len == 0) GetErrorText(ctx, code, true, text, sizeof text, &len);
  if (record) {
    // Stored without its location, which is built separately for the printed suffix below.
    RecordError(ctx, code, text, static_cast<int>(len), false);
    MoveErrorToLast(ctx);
  }
  if (len == 0) return;
  WriteErrorStream(ctx, text, len);
  char name[kErrorLocationNameMax + 1];
  char callee[33];
  int line = GetErrorLocation(ctx, name, sizeof name, callee, sizeof callee);
  char suffix[kErrorLocationNameMax + 64];
  size_t s = 0;
  if (name[0] != 0 || line >= 2) {
    bool wrote_name = false;
    size_t open = s;
    suffix[s++] = ' ';
    suffix[s++] = '(';
    if (name[0] != 0 && std::strcmp(name, "(base)") != 0) {
      s += CopyCut(suffix + s, sizeof suffix - s, name, std::strlen(name));
      wrote_name = true;
      if (line >= 1) suffix[s++] = ';';
    }
    if (line >= 2 || (line == 1 && wrote_name))
      s += static_cast<size_t>(std::snprintf(suffix + s, sizeof suffix - s, "%d", line));
    if (s == open + 2)
      s = open;  // nothing followed the parenthesis
    else
      suffix[s++] = ')';
    // A message recorded with its location (an error raised by identifier)
    // already ends with it.
    const size_t where = s - open;
    if (s > open && len >= where && std::memcmp(text + len - where, suffix + open, where) == 0)
      s = open;
  }
  if (callee[0] != 0) {
    suffix[s++] = ' ';
    suffix[s++] = '\'';
    // The 2 bytes held back are for the closing quote and the newline.
    s += CopyCut(suffix + s, sizeof suffix - s - 2, callee, std::strlen(callee));
    suffix[s++] = '\'';
  }
  suffix[s++] = '\n';
  WriteErrorStream(ctx, suffix, s);
}

// Gathers the data for the placeholders, expands the template and records the result. A lookup
// that fails leaves its datum missing, so the message is built without it.
int RaiseErrorCode(EngineContext* ctx, int code, int var_slot, int32_t name_id, int number,
                   const char* text) {
  // Inside a hidden implementation the short message is used instead of the detailed template.
  bool hidden = IsInHiddenImplementation(ctx);
  const ErrorMessageRecord* r = ErrorTableEntry(ctx, code, !hidden);
  ErrorTemplateData d;
  if (var_slot >= 0) {
    if (const char* nm = GetVariableNamePtr(ctx, var_slot); nm != nullptr && nm[0] != 0) {
      d.var_name = nm;
      // The length is bounded because a name may fill its whole field without a NUL.
      d.var_name_len = strnlen(nm, kFrameNameBytes);
    }
  }
  if (name_id != 0) {
    const char* t = nullptr;
    int32_t n = 0;
    if (NameText(ctx, name_id, &t, &n) == 0) {
      d.name_text = t;
      d.name_text_len = static_cast<size_t>(n);
    }
  }
  d.number = number;
  d.text = text;
  d.code = code;
  // The message is built in scratch space: half of the free data stack.
  size_t free_bytes = 8 * static_cast<size_t>(ctx->data_capacity - ctx->data_top);
  size_t cap = free_bytes / 2;
  // Uses the upper half of the free space: with 800 bytes free, cap is 400 and out starts 400
  // bytes below the end of the stack. Nothing is reserved, so the text only has to last until
  // RecordError has copied it.
  char* out = reinterpret_cast<char*>(DataStackBase(ctx) + ctx->data_capacity) - cap;
  size_t len;
  if (r == nullptr) {
    char tmp[24];
    int n = std::snprintf(tmp, sizeof tmp, "Error %d", code);
    len = CopyCut(out, cap, tmp, static_cast<size_t>(n));
  } else {
    len = ExpandErrorTemplate(r->message, d, out, cap);
  }
  RecordError(ctx, code, out, static_cast<int>(len), false);
  // Returning the code lets a caller raise and return the error in one statement.
  return code;
}

int RaiseErrorById(EngineContext* ctx, const char* id, int id_len, const char* msg, int msg_len) {
  int code = kErrUser;
  if (id != nullptr) {
    size_t n = id_len < 0 ? std::strlen(id) : static_cast<size_t>(id_len);
    // A known identifier gives its table code; another is interned and its name id serves as the
    // code, which ErrorIdentifier can turn back into text.
    code = ErrorCodeFromId(ctx, id, n);
    if (code == 0) {
      int32_t name_id = 0;
      int err = InternName(ctx, id, static_cast<int32_t>(n), kErrorIdentifierMax, &name_id);
      // If interning fails, that error is returned instead and the message is not recorded.
      if (err != 0) return err;
      code = name_id;
    }
  }
  size_t m = msg == nullptr ? 0 : (msg_len < 0 ? std::strlen(msg) : static_cast<size_t>(msg_len));
  // An empty message records nothing, so an existing current record stays as it was.
  if (m > 0) RecordError(ctx, code, msg, static_cast<int>(m), true);
  return code;
}

}  // namespace kvx
