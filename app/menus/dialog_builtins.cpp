#include "app/menus/dialog_builtins.h"

#include <algorithm>
#include <cstring>

#include "app/handlers/command_prompt.h"
#include "app/store/framework_errors.h"
#include "app/store/instance_handle.h"
#include "app/handlers/handler_executor.h"
#include "app/store/instances.h"
#include "app/store/zv_memory.h"
#include "engine/compiler/command_text.h"
#include "engine/core/arg_signature.h"
#include "engine/core/call_frame.h"
#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/named_args.h"
#include "engine/core/stack_ops.h"
#include "engine/core/text_codec.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "engine/interp/interpreter_loop.h"
#include "engine/textio/value_source.h"

namespace kvx {

const OptionEntry kDialogOptionTable[] = {
    {"NPrec", kOptionReal, 0, {kDefaultDumpPrecision, 0, 0, 0}},
    {"Prompt", kOptionText0, 0, {0, 0, 0, 0}},
    {"Title", kOptionText0, 0, {0, 0, 0, 0}},
    {"Format", kOptionText0, 1, {0, 0, 0, 0}},
    {"OKIsDefault", kOptionBool, 1, {1, 0, 0, 0}},
    {"SingleLine", kOptionBool, 1, {0, 0, 0, 0}},
    {"NoChangeIsCancel", kOptionBool, 1, {0, 0, 0, 0}},
    {nullptr, kOptionEnd, 0, {0, 0, 0, 0}},
};

namespace {

// Scratch the value text needs at least, in bytes of free plot memory.
constexpr size_t kLeastScratchBytes = 100;
// Scratch beyond this is not used: every size stays in 32 bits.
constexpr size_t kMostScratchBytes = size_t{1} << 28;
// Another value is written while this much room is left, in characters;
// with less than kRoomForMark left, "..." tells that the text is cut.
constexpr int32_t kRoomPerValue = 50;
constexpr int32_t kRoomForMark = 30;
constexpr int32_t kMostPrecision = 100;

struct DialogSettings {
  int32_t precision = kDefaultDumpPrecision;
  bool ok_is_default = true;
  bool single_line = false;
  bool no_change_is_cancel = false;
  const char* title = "";
  int32_t title_length = 0;
  const char* prompt = "";
  int32_t prompt_length = 0;
};

// Shows the prompt through the host's callback: true for OK. While it is
// shown, the instance's idle processing, when it is on, is switched off.
bool AskHost(ZvMemoryBlock* block, int32_t instance, const DialogSettings& d, char* buffer,
             int32_t size, int32_t* length, bool show_cancel) {
  InstanceRecord* record = RunningInstanceRecord(block, instance);
  const bool pause = record != nullptr && record->idle_state == kIdleOn;
  if (pause) record->idle_state = kIdleOff;
  const bool ok = block->prompt.function(d.title, d.title_length, d.prompt, d.prompt_length, buffer,
                                         size, length, show_cancel ? 1 : 0,
                                         d.ok_is_default ? 1 : 0, block->prompt.argument);
  if (pause) {
    if (InstanceRecord* again = RunningInstanceRecord(block, instance); again != nullptr)
      again->idle_state = kIdleOn;
  }
  return ok;
}

// The end of a dialog without an answer: the top `inputs` values go; n
// outputs end the running code with 402, n + 1 give n empty values and
// false, none give nothing (void for a statement).
int EndWithoutAnswer(EngineContext* ctx, int32_t inputs, int32_t n, int outputs, int nargout) {
  DropValues(ctx, 0, inputs);
  if (outputs <= 0) return nargout < 0 ? PushVoid(ctx) : kOk;
  if (outputs == n) return kHandlerAlreadyRunning;
  // The first output ends on top: false goes first.
  if (const int rc = PushLogical(ctx, 0); rc != kOk) return rc;
  for (int32_t i = 0; i < n; ++i) {
    if (const int rc = PushEmpty(ctx); rc != kOk) return rc;
  }
  return kOk;
}

// Reads the options structure at depth: its numbers and flags, then its
// title and prompt, which are pushed at depth and depth + 1 below the
// `above` values over it.
int ReadDialogOptions(EngineContext* ctx, int32_t depth, DialogSettings* d) {
  const OptionEntry* t = kDialogOptionTable;
  double precision = kDefaultDumpPrecision;
  if (const int rc = GetOptionReal(ctx, depth, "NPrec", t, kDefaultDumpPrecision, &precision);
      rc != kOk)
    return rc;
  d->precision = static_cast<int32_t>(std::clamp<int64_t>(TruncateToInt64(precision), 0, kMostPrecision));
  if (const int rc = GetOptionBool(ctx, depth, "OKIsDefault", t, true, &d->ok_is_default); rc != kOk)
    return rc;
  if (const int rc = GetOptionBool(ctx, depth, "SingleLine", t, false, &d->single_line); rc != kOk)
    return rc;
  if (const int rc = GetOptionBool(ctx, depth, "NoChangeIsCancel", t, false, &d->no_change_is_cancel);
      rc != kOk)
    return rc;
  if (const int rc = PushOption(ctx, depth, "Title", t); rc != kOk) return rc;
  if (const int rc = PushOption(ctx, depth + 1, "Prompt", t); rc != kOk) return rc;
  RotateValues(ctx, depth + 2, depth);
  // The title is converted first: converting a value moves those above it.
  char* text = nullptr;
  int length = 0;
  if (GetNativeText(ctx, depth + 1, true, &text, &length) == kOk) {
    d->title = text;
    d->title_length = length;
  }
  if (GetNativeText(ctx, depth, true, &text, &length) == kOk) {
    d->prompt = text;
    d->prompt_length = length;
  }
  return kOk;
}

// Runs the edited text when it compiles to exactly n values that are data
// only: true with the n values on top (the first deepest). Otherwise
// nothing of the text stays behind and the answer is false.
bool RunEditedText(EngineContext* ctx, const char* text, int32_t length, int32_t n) {
  const int32_t top = ctx->descriptor_top;
  const int32_t caller_frame = ctx->current_frame;
  uint32_t saved[2];
  SaveCodePosition(ctx, saved);
  int values = 0;
  if (CompileTextInCallerScope(ctx, text, length, &values) != kOk) {
    RestoreCodePosition(ctx, saved);
    return false;
  }
  if (values != n || !IsDataOnlyCode(ctx)) {
    (void)DiscardTextFrame(ctx);
    RestoreCodePosition(ctx, saved);
    return false;
  }
  ClearErrorLocation(ctx);
  const int rc = ExecuteBytecode(ctx, 0);
  if (rc != kOk && ctx->current_frame > caller_frame) UnwindFrames(ctx, caller_frame + 1);
  RestoreCodePosition(ctx, saved);
  if (rc == kOk && ValuesAbove(ctx, top) == n) return true;
  if (const int32_t extra = ValuesAbove(ctx, top); extra > 0) DropValues(ctx, 0, extra);
  return false;
}

// The editing dialog of the n values on top, over `below` other inputs.
int EditValues(EngineContext* ctx, ZvMemoryBlock* block, int32_t instance, const DialogSettings& d,
               int32_t n, int32_t below, int outputs, int nargout) {
  ReverseValues(ctx, n);  // the first value on top
  void* space = nullptr;
  size_t bytes = 0;
  GetBlockFreePlotSpace(block, &space, &bytes);
  if (space == nullptr || bytes < kLeastScratchBytes) return kZvPlotOverflow;
  bytes = std::min(bytes, kMostScratchBytes);
  // c characters of 16-bit text from byte 3c on; the 8-bit text from the start.
  const int32_t c = static_cast<int32_t>(bytes / 5) - 1;
  const int32_t narrow_room = (3 * c) & ~1;
  char* scratch = static_cast<char*>(space);
  auto* wide = reinterpret_cast<char16_t*>(scratch + narrow_room);
  int32_t wide_length = 0;
  int32_t left = n;  // values not yet written, still on the stack
  const bool one_line = d.single_line || n >= 2;
  while (left > 0 && wide_length + kRoomPerValue < c) {
    const int rc = DumpValue(ctx, wide, c, &wide_length, -1, nullptr, 0, one_line, d.precision);
    if (rc != kOk) return rc;
    --left;
    if (left > 0) AppendLiteralWide(wide, &wide_length, ",", c);
  }
  if (wide_length + kRoomForMark >= c) AppendLiteralWide(wide, &wide_length, "...", c);
  int text_length = 0;
  (void)EncodeText(ctx, kEolLf, wide, wide_length, reinterpret_cast<uint8_t*>(scratch), narrow_room,
                   &text_length);
  // With NoChangeIsCancel the text shown stays at the start and the
  // editable copy follows it, within the scratch.
  char* edit = scratch;
  int32_t edit_size = 3 * c;
  if (d.no_change_is_cancel) {
    edit = scratch + text_length + 1;
    edit_size = std::min<int32_t>(3 * c, static_cast<int32_t>(bytes) - (text_length + 1));
    std::memcpy(edit, scratch, static_cast<size_t>(text_length) + 1);
  }
  int32_t edited = text_length;
  for (;;) {
    const bool ok = AskHost(block, instance, d, edit, edit_size, &edited, true);
    edited = std::clamp(edited, 0, edit_size);
    if (!ok || (d.no_change_is_cancel && edited == text_length &&
                std::memcmp(edit, scratch, static_cast<size_t>(text_length)) == 0))
      return EndWithoutAnswer(ctx, below + left, n, outputs, nargout);
    if (edited < edit_size) edit[edited] = 0;
    // Text that does not give the values brings the dialog back with it.
    if (RunEditedText(ctx, edit, edited, n)) break;
  }
  DropValues(ctx, n, below + left);
  ReverseValues(ctx, n);
  if (outputs == n + 1) {
    if (const int rc = PushLogical(ctx, 1); rc != kOk) return rc;
    RotateValues(ctx, n + 1, n);  // OK is the last output
  }
  return kOk;
}

}  // namespace

int BuiltinDialog(EngineContext* ctx, int nargin, int nargout, uintptr_t selector) {
  const CallContextRecord* cc = CallContextFromSelector(selector);
  ZvMemoryBlock* block = cc->block;
  int32_t argc = nargin;
  if (HasNamedArgs(ctx, argc)) {
    // The options gathered from the named arguments become the first input.
    if (const int rc = ParseOptions(ctx, &argc, -1, false, kDialogOptionTable); rc != kOk) return rc;
    RotateValues(ctx, argc, argc - 1);
  }
  const int32_t n = argc - 1;
  const int outputs = nargout < 0 && argc == 2 ? 1 : nargout;
  if (n >= 1 && outputs < n) return kErrTooFewArgout;
  if (outputs > argc) return kErrTooManyArgout;
  if (const int rc = CheckArgs(ctx, argc, nullptr); rc != kOk) return rc;
  if (block->prompt.function == nullptr) return EndWithoutAnswer(ctx, argc, n, outputs, nargout);
  DialogSettings d;
  int32_t below = 1;  // the first input, and the title and prompt taken from options
  char* text = nullptr;
  int length = 0;
  if (GetNativeText(ctx, n, true, &text, &length) == kOk) {
    d.prompt = text;
    d.prompt_length = length;
  } else {
    if (const int rc = ReadDialogOptions(ctx, n, &d); rc != kOk) return rc;
    below += 2;
  }
  if (n >= 1) return EditValues(ctx, block, cc->instance, d, n, below, outputs, nargout);
  const bool ok = AskHost(block, cc->instance, d, nullptr, 0, nullptr, outputs == 1);
  DropValues(ctx, 0, below);
  if (outputs == 1) return PushLogical(ctx, ok ? 1 : 0);
  return nargout < 0 ? PushVoid(ctx) : kOk;
}

int BuiltinDialogset(EngineContext* ctx, int nargin, int, uintptr_t) {
  return MakeOptions(ctx, nargin, kDialogOptionTable);
}

namespace {
const MainTableRow kDialogRows[] = {
    {"dialog", &BuiltinDialog},
    {"dialogset", &BuiltinDialogset},
};
}  // namespace

const MainTableRow* DialogBuiltinRows(size_t* count) {
  *count = sizeof kDialogRows / sizeof kDialogRows[0];
  return kDialogRows;
}

}  // namespace kvx
