/*
 * Reads and writes three texts of an instance, each chosen by a letter that selects both a
 * variable and a record kind. Reading pushes the variable's value or, failing that, the declared
 * record text onto the engine's stack, converts it there, optionally formats it, and copies it out
 * before popping. Writing pushes the new text and serialises it into the variable, which from then
 * on hides the declared text while it holds char data.
 */
#include "app/store/instance_texts.h"

#include "app/store/framework_errors.h"
#include "app/store/instance_values.h"
#include "app/store/instances.h"
#include "engine/core/stack_ops.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "richtext/markup.h"

namespace kvx {
namespace {

struct TextKind {
  char which;
  int32_t variable;
  int32_t record;
};
// Ties each letter to its variable and its fallback record kind; FindTextKind returns null for a
// letter not listed here, which callers turn into kErrIllegal.
constexpr TextKind kTextKinds[] = {
    {'t', kVarTitle, kRecordTitle},
    {'v', kVarVersion, kRecordVersion},
    {'h', kVarHelp, kRecordHelp},
};

const TextKind* FindTextKind(char which) {
  for (const TextKind& k : kTextKinds)
    if (k.which == which) return &k;
  return nullptr;
}

// Codes 0 and 2 select CR and CR LF; every other value, 1 included, gives LF.
const char* LineEnding(const ZvMemoryBlock* block) {
  switch (block->line_ending) {
    case 0: return "\r";
    case 2: return "\r\n";
    default: return "\n";
  }
}

// RTF, HTML, or plain text: help texts with empty lines between blocks,
// the shorter texts compact.
const MarkupFormat* FormatOfMode(char mode, char which) {
  if (mode == 'r') return &MarkupRtfFormat;
  if (mode == 'h') return &MarkupHtmlFormat;
  return which == 'h' ? &MarkupTextFormat : &MarkupCompactTextFormat;
}

// Truncates to whole points, so 11.9 gives 11. Sizes below 1, from 1000 up, or NaN fail the
// comparison and give 0, which also keeps the cast within range.
int32_t FontPoints(double font_size) {
  return font_size >= 1 && font_size < 1000 ? static_cast<int32_t>(font_size) : 0;
}

}  // namespace

int FindTextRecord(ZvMemoryBlock* block, int32_t instance, int32_t kind, RecordText* out) {
  int32_t header = 0;
  if (const int rc = FindInstanceHeader(block, instance, &header); rc != kOk) return rc;
  LanguageScope scope(block, instance, header, true);
  const int32_t fill = RecordListFill(block);
  // Starts just past the header record, since meeting another header means the next instance's
  // records begin.
  for (int32_t at = header + RecordLengthAt(block, header); at < fill;) {
    const int32_t length = RecordLengthAt(block, at);
    // A zero length would leave the offset unchanged and the loop would never end.
    if (length == 0) break;
    const int32_t k = RecordKindAt(block, at);
    if (k == kRecordInstanceHeader) break;
    // Records for which Step answers true, and those met while the scope is not visible, are
    // passed over. A menu or figure record among them therefore does not end the walk.
    if (!scope.Step(block, at, k) && scope.visible) {
      if (k == kind) {
        *out = RecordString(block, at, 2);
        return kOk;
      }
      if (k == kRecordMenu || k == kRecordFigure) break;
    }
    at += length;
  }
  return kZvUndefElement;
}

int PushInstanceText(ZvMemoryBlock* block, int32_t instance, char which, bool runtime_only) {
  const TextKind* kind = FindTextKind(which);
  if (kind == nullptr) return kErrIllegal;
  EngineContext* ctx = BlockEngine(block);
  // A stored value that is not char is popped again, so the stack is as before when the record
  // text is tried.
  if (PushStoredValue(block, instance, 0, kind->variable)) {
    if (IsChar(ctx, 0)) return kOk;
    PopValue(ctx);
  }
  if (runtime_only) return kZvUndefElement;
  RecordText text;
  if (const int rc = FindTextRecord(block, instance, kind->record, &text); rc != kOk) return rc;
  return PushUtf8Text(ctx, text.length, text.text);
}

int GetStandardText(ZvMemoryBlock* block, int32_t instance, char mode, double font_size,
                    char which, std::string* out) {
  // After this succeeds one value lies on the stack, and every later return has to pop it.
  if (const int rc = PushInstanceText(block, instance, which, false); rc != kOk) return rc;
  EngineContext* ctx = BlockEngine(block);
  char* text = nullptr;
  int length = 0;
  if (const int rc = GetNativeText(ctx, 0, false, &text, &length); rc != kOk) {
    PopValue(ctx);
    return rc;
  }
  if (length <= 0) {
    PopValue(ctx);
    return kZvUndefElement;
  }
  // The raw text is the default result; it is replaced only when formatting succeeds and yields a
  // pointer.
  const char* result = text;
  int32_t result_length = length;
  if (mode != 'n') {
    // The formatted text goes into the free part of the data stack.
    int64_t free_bytes = 0;
    uint64_t* free_top = nullptr;
    GetFreeDataSpace(ctx, &free_bytes, &free_top);
    const char* formatted = nullptr;
    int32_t formatted_length = 0;
    // MarkupProcess takes a 32-bit capacity, so a larger free space is clamped: 3,000,000,000 free
    // bytes become 2,147,483,647.
    const int32_t capacity = free_bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(free_bytes);
    if (MarkupProcess(text, length, reinterpret_cast<char*>(free_top), capacity, 0,
                      LineEnding(block), FormatOfMode(mode, which), FontPoints(font_size),
                      &formatted, &formatted_length, nullptr) == kOk &&
        formatted != nullptr) {
      result = formatted;
      result_length = formatted_length;
    }
  }
  // The copy must come before the pop, because the result may still point to the value on the
  // stack or to the free space used for formatting.
  out->assign(result, static_cast<size_t>(result_length));
  PopValue(ctx);
  return kOk;
}

// Mode 'n' skips formatting, so the font size of 12 has no effect here.
int GetInstanceTitle(ZvMemoryBlock* block, int32_t instance, std::string* out) {
  return GetStandardText(block, instance, 'n', 12, 't', out);
}
int GetVersionText(ZvMemoryBlock* block, int32_t instance, char mode, double font_size,
                   std::string* out) {
  return GetStandardText(block, instance, mode, font_size, 'v', out);
}
int GetHelpText(ZvMemoryBlock* block, int32_t instance, char mode, double font_size,
                std::string* out) {
  return GetStandardText(block, instance, mode, font_size, 'h', out);
}

int SetStandardText(ZvMemoryBlock* block, int32_t instance, char which, const char* text,
                    int32_t length) {
  const TextKind* kind = FindTextKind(which);
  if (kind == nullptr) return kErrIllegal;
  EngineContext* ctx = BlockEngine(block);
  const int pushed = text == nullptr ? PushEmpty(ctx) : PushUtf8Text(ctx, length, text);
  if (pushed != kOk) return pushed;
  // Uses the serialising part alone, so the instance's state-changed flag is left as it was. The
  // pushed value is popped whether or not storing succeeds.
  const int rc = SerializeToVariable(block, instance, 0, kind->variable, 0);
  PopValue(ctx);
  return rc;
}

int SetInstanceTitle(ZvMemoryBlock* block, int32_t instance, const char* text, int32_t length) {
  return SetStandardText(block, instance, 't', text, length);
}
int SetVersionText(ZvMemoryBlock* block, int32_t instance, const char* text, int32_t length) {
  return SetStandardText(block, instance, 'v', text, length);
}
int SetHelpText(ZvMemoryBlock* block, int32_t instance, const char* text, int32_t length) {
  return SetStandardText(block, instance, 'h', text, length);
}

}  // namespace kvx
