/*
 * Loads applications from source text into the block, and serves their stored source and typed
 * input back to the engine. Hosts load through LoadApplicationWithRetry, running code through the
 * zvload built-in; both end in ParseZvSource, but only the first enlarges the memory and tries
 * again. Afterwards the engine reads an instance's own code through ReadInstanceLibrary, which
 * joins its source records, and keyboard input through ReadPendingInput, which works with the
 * block's input state. These functions and zvload find their block through the call-context
 * selector, and two row tables offer them to the main table.
 */
#include "app/language/application_loading.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/store/framework_errors.h"
#include "app/handlers/instance_lifecycle.h"
#include "app/store/instances.h"
#include "app/store/memory_expansion.h"
#include "app/store/record_list.h"
#include "app/store/var_store.h"
#include "app/store/instance_texts.h"
#include "engine/core/arg_signature.h"
#include "engine/core/call_frame.h"
#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/stream.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"

namespace kvx {

namespace {

// The end of the line starting at pos (past its line break).
int32_t LineEnd(const char* text, int32_t length, int32_t pos) {
  while (pos < length && text[pos] != '\r' && text[pos] != '\n') ++pos;
  // A carriage return followed by a line feed counts as one line break.
  if (pos < length && text[pos] == '\r') {
    ++pos;
    if (pos < length && text[pos] == '\n') ++pos;
  } else if (pos < length) {
    ++pos;
  }
  return pos;
}

// Accepts a % or // comment whose first word is charset= with a value right behind it, as in "%
// charset=utf-8".
bool IsCharsetLine(const char* text, int32_t start, int32_t end) {
  int32_t p = start;
  if (p < end && text[p] == '%') ++p;
  else if (p + 1 < end && text[p] == '/' && text[p + 1] == '/') p += 2;
  else return false;
  while (p < end && (text[p] == ' ' || text[p] == '\t')) ++p;
  constexpr int32_t kMarker = 8;  // "charset="
  // Requiring more than 8 remaining bytes guarantees that the character after the marker can be
  // read.
  if (end - p <= kMarker || std::memcmp(text + p, "charset=", kMarker) != 0) return false;
  const char after = text[p + kMarker];
  return after != '\r' && after != '\n';
}

}  // namespace

// Looks at the first two lines only. The reported range includes the line break, so cutting it out
// removes the whole line.
bool FindCharsetComment(const char* text, int32_t length, int32_t* out_start, int32_t* out_end) {
  int32_t start = 0;
  for (int line = 0; line < 2 && start < length; ++line) {
    const int32_t end = LineEnd(text, length, start);
    if (IsCharsetLine(text, start, end)) {
      *out_start = start;
      *out_end = end;
      return true;
    }
    start = end;
  }
  return false;
}

void StripCharsetComment(char* text, int32_t* length) {
  int32_t start = 0, end = 0;
  if (!FindCharsetComment(text, *length, &start, &end)) return;
  // Closes the gap with the tail: for a comment at 10 to 30 in 40 bytes, 10 bytes move down and
  // the length becomes 20. No terminator is written, so callers must go by the length.
  std::memmove(text + start, text + end, static_cast<size_t>(*length - end));
  *length -= end - start;
}

int LoadApplicationWithRetry(ZvMemoryBlock** block_ref, int32_t* out_id,
                             const ZvParseRequest& request) {
  // With a single-instance block the new application replaces the old one, which is closed
  // properly before the memory is reset below.
  if ((*block_ref)->single_instance != 0 && GetInstanceCount(*block_ref) == 1) {
    const int32_t only = FirstInstanceId(*block_ref);
    (void)CloseInstance(block_ref, only);
  }
  // Parses until the result is something other than a memory error or the memory cannot grow.
  // Expansion may replace the block, so the pointer is read again through block_ref on each pass,
  // and callers must do the same afterwards.
  for (;;) {
    if ((*block_ref)->single_instance != 0) {
      // Inside the loop, so that a retry also starts from reset memory, without leftovers of the
      // failed attempt.
      if (const int rc = ResetZvMemory(*block_ref, false); rc != kOk) return rc;
    }
    const int rc = ParseZvSource(*block_ref, out_id, request);
    if (!IsMemoryClassCode(rc) || !ExpandZvMemory(block_ref, rc)) return rc;
  }
}

// Returns the id the instance has afterwards: new_id on success, old_id when the new one is taken
// or a step fails, and -1 when there is no such instance.
int32_t RenumberInstance(ZvMemoryBlock* block, int32_t old_id, int32_t new_id) {
  InstanceRecord* record = FindInstance(block, old_id);
  if (record == nullptr) return -1;
  if (old_id == new_id || FindInstance(block, new_id) != nullptr) return old_id;
  int32_t header = 0;
  if (FindInstanceHeader(block, old_id, &header) != kOk) return old_id;
  // The steps that can fail come before the id is written to the record list and the instance
  // record, so an early return leaves both with the old id.
  if (RenumberInstanceSection(BlockVarStore(block), old_id, new_id) != kOk) return old_id;
  // The index and the invalid marks are dropped because they may still refer to the variables
  // under the old id.
  if (VariableIndex* index = BlockVariableIndex(block)) ClearVariableIndex(index);
  ForgetInvalidMarks(BlockInvalidMarks(block));
  // Word 2 of the instance's header record holds its id; the change is then announced to the
  // record list.
  BlockRecordList(block)[header + 2] = static_cast<uint32_t>(new_id);
  NoteRecordListChange(block);
  record->id = new_id;
  return new_id;
}

namespace {

// The library text one kind-48 record serves: the span from its first code
// range to the end of its last, the declarations between them blanked with
// their line breaks kept, so the lines stay where they were. A record
// without a range list serves its span whole. Without a buffer only the
// length grows; with one, bytes are copied while the length stays below
// the capacity.
void ServeSourceRecord(ZvMemoryBlock* block, int32_t at, char* buffer, int32_t capacity,
                       int32_t* length, int32_t* first_line) {
  const int32_t start = RecordWord(block, at, 2);
  const int32_t span = RecordWord(block, at, 3);
  int32_t after = 0;
  const RecordText text = RecordString(block, at, 5, &after);
  // The sum is taken in 64 bits, so a large start and span cannot wrap past the check. A record
  // whose span leaves its text adds nothing.
  if (span < 0 || start < 0 || int64_t{start} + span > text.length) return;
  // The first record served sets the line number, and later ones leave it alone.
  if (*first_line == 0) *first_line = RecordWord(block, at, 4);
  if (buffer == nullptr) {
    *length += span;
    return;
  }
  const int32_t base = *length;
  // Copies what still fits: with capacity 100 and 90 bytes used, a span of 30 gives 10.
  const int32_t n = std::max(0, std::min(span, capacity - base));
  if (n > 0) std::memcpy(buffer + base, text.text + start, static_cast<size_t>(n));
  *length += n;
  const int32_t words = RecordLengthAt(block, at);
  const int32_t count = after < words ? RecordWord(block, at, after) : -1;
  // The list is a count followed by start and length pairs. If it is absent or would run past the
  // record's end, the copied span stays as it is.
  if (count < 0 || after + 1 + int64_t{count} * 2 > words) return;
  // Blank what lies between the kept ranges (offsets in the text, read
  // from the record, so kept in 64 bits).
  int64_t kept_to = start;
  auto blank = [&](int64_t from, int64_t to) {
    // Bounded by n as well, since a clipped copy has fewer bytes than the span.
    for (int64_t p = std::max<int64_t>(from, start); p < to && p - start < n; ++p) {
      char& c = buffer[base + (p - start)];
      if (c != '\r' && c != '\n') c = ' ';
    }
  };
  // For a span of 60 at 100 with ranges 100+20 and 150+10, kept_to goes to 120, offsets 120 to 149
  // are blanked, and kept_to ends at 160, leaving no tail to blank.
  for (int32_t k = 0; k < count; ++k) {
    const int64_t r_start = RecordWord(block, at, after + 1 + 2 * k);
    const int64_t r_length = RecordWord(block, at, after + 2 + 2 * k);
    if (r_start > kept_to) blank(kept_to, r_start);
    // The maximum keeps a range that overlaps or lies inside an earlier one from moving kept_to
    // back, which would blank kept code.
    kept_to = std::max(kept_to, r_start + std::max<int64_t>(r_length, 0));
  }
  blank(kept_to, int64_t{start} + span);
}

}  // namespace

// Serves names starting with _ZV_ whose extension begins with k, and returns kNotMine for others.
// A null buffer yields the full length, so a caller can size its buffer before reading the text.
int ReadInstanceLibrary(EngineContext*, const char* name, const char* extension, const char*,
                        char* buffer, int32_t capacity, int32_t* out_length,
                        int32_t* out_first_line, int32_t* out_sandboxed, uintptr_t selector) {
  constexpr int kNotMine = 300;
  if (name == nullptr || extension == nullptr || extension[0] != 'k' ||
      std::strncmp(name, "_ZV_", 4) != 0)
    return kNotMine;
  ZvMemoryBlock* block = CallContextFromSelector(selector)->block;
  if (block == nullptr) return kNotMine;
  std::vector<int32_t> ids(static_cast<size_t>(GetInstanceCount(block)));
  // Trims the list to the number of ids actually written.
  ids.resize(static_cast<size_t>(ListInstanceIds(block, ids.data())));
  int32_t found = -1;
  for (int32_t id : ids) {
    const RecordText app = GetInstanceName(block, id);
    if (InstanceLibraryName(app.text, app.length) == name) {
      found = id;
      break;
    }
  }
  if (found < 0) return kNotMine;
  *out_length = 0;
  *out_first_line = 0;
  if (out_sandboxed != nullptr) *out_sandboxed = FindInstance(block, found)->sandbox != 0;
  int32_t cursor = -1;
  // Starting from cursor -1, the instance's source records are appended one after another in list
  // order.
  while (FindNextRecord(block, found, &cursor, kRecordSourceText) == kOk)
    ServeSourceRecord(block, cursor, buffer, capacity, out_length, out_first_line);
  return kOk;
}

// Input moves through three states: a read without input sets it to waiting and returns
// kErrRunAgain, input is delivered once the state is ready, and it returns to idle when the text
// and its closing line break have been handed over.
int ReadPendingInput(EngineContext*, int32_t fd, char* buffer, int32_t capacity,
                     int32_t* out_length, uintptr_t selector) {
  if (fd != kFdStdin) return kErrBadFileID;
  ZvMemoryBlock* block = CallContextFromSelector(selector)->block;
  if (block == nullptr || block->handler_running == 0) return kErrBadContext;
  if (block->command_input_state != kInputReady) {
    block->command_input_state = kInputWaiting;
    return kErrRunAgain;
  }
  // The text beyond the buffer stays for the next read; a line typed
  // without a line break ends with one.
  const int32_t n = std::max(0, std::min(capacity, block->pending_input_length));
  for (int32_t i = 0; i < n; ++i) {
    const char c = block->pending_input[i];
    buffer[i] = c == '\r' ? '\n' : c;
  }
  const bool ended = n > 0 && buffer[n - 1] == '\n';
  block->pending_input += n;
  block->pending_input_length -= n;
  *out_length = n;
  if (block->pending_input_length > 0) return kOk;
  // Typed "5" with room for 10 bytes gives "5" and a line feed, length 2. With room for 1, this
  // read gives "5" and the state stays ready; the next one finds n = 0 and delivers just the line
  // feed.
  if (!ended && n < capacity) buffer[(*out_length)++] = '\n';
  else if (!ended) return kOk;  // the line break comes with the next read
  block->command_input_state = kInputIdle;
  block->pending_input = nullptr;
  return kOk;
}

// Parses the text argument into a new instance, has the host create its figure, and returns the
// id. The redraw hold is set while the figure is being made; at the end the flags word is
// overwritten with a reset request, which also lifts the hold.
int BuiltinZvLoad(EngineContext* ctx, int nargin, int nargout, uintptr_t selector) {
  ZvMemoryBlock* block = CallContextFromSelector(selector)->block;
  if (const int rc = CheckArgs(ctx, nargin, nullptr); rc != kOk) return rc;
  // Checked before parsing, so that no instance is created that could not get a figure.
  if (block->create_figure == nullptr) return kZvCreateFigureUnsupported;
  char* text = nullptr;
  int length = 0;
  if (const int rc = GetNativeText(ctx, 0, false, &text, &length); rc != kOk) return rc;
  ZvParseRequest request;
  request.text = text;
  request.text_length = length;
  request.keep_source = true;
  // Text loaded by sandboxed code makes a sandboxed instance.
  request.sandboxed = CheckNotSandboxed(ctx) != kOk;
  request.from_running_code = true;
  int32_t id = -1;
  if (const int rc = ParseZvSource(block, &id, request); rc != kOk) return rc;
  // An id still at -1 means the parse produced no instance, so there is no figure to create.
  if (id >= 0) {
    *InstanceFlags(block, id) |= kInstanceRedrawHold;
    void* view = nullptr;
    if (!block->create_figure(block, id, &view, block->window_argument)) {
      // Without a figure the new instance is taken back, first its records and then the instance
      // itself.
      RemoveInstanceRecords(block, id);
      DeleteInstance(block, id);
      return kZvCannotCreateFigure;
    }
    if (block->window_request != nullptr && PushInstanceText(block, id, 't', false) == kOk) {
      char* title = nullptr;
      int title_length = 0;
      if (GetNativeText(ctx, 0, true, &title, &title_length) == kOk)
        (void)block->window_request(block, id, 't', title, nullptr, view, block->window_argument);
      // Removes the pushed title even when it could not be read as text, so the argument is on top
      // again for the drop below.
      DropValues(ctx, 0, 1);
    }
    *InstanceFlags(block, id) = kInstanceResetRequested;
  }
  DropValues(ctx, 0, 1);
  // A negative nargout asks for a void value, 0 leaves nothing on the stack, and 1 or more pushes
  // the id.
  if (nargout < 0) return PushVoid(ctx);
  return nargout > 0 ? PushReal(ctx, id) : kOk;
}

int LoadExtensionsForEngine(ZvMemoryBlock* block, ExtensionFolderLoader loader, void* argument,
                            char mode, const char* folder, bool single, const char* names,
                            int32_t names_length) {
  // Without a loader the request fails, whereas a missing unloader below is simply nothing to do.
  if (loader == nullptr) return kErrNotSupported;
  return loader(BlockEngine(block), mode, folder, single, names, names_length, argument);
}

void UnloadExtensionsForEngine(ZvMemoryBlock* block, ExtensionUnloader unloader, void* argument) {
  if (unloader != nullptr) unloader(BlockEngine(block), argument);
}

namespace {
// These two functions do not have a built-in's signature, so the pointers must be cast back to
// their real types before they are called.
const MainTableRow kLoadingRows[] = {
    {"+readlib", reinterpret_cast<BuiltinFunction>(reinterpret_cast<void (*)()>(&ReadInstanceLibrary))},
    {"+read", reinterpret_cast<BuiltinFunction>(reinterpret_cast<void (*)()>(&ReadPendingInput))},
};
const MainTableRow kLoadingFigureRows[] = {
    {"zvload", &BuiltinZvLoad},
};
}  // namespace

// The rows are static, so the returned pointer stays valid and must not be freed.
const MainTableRow* ApplicationLoadingRows(size_t* count) {
  *count = sizeof kLoadingRows / sizeof kLoadingRows[0];
  return kLoadingRows;
}

const MainTableRow* ApplicationLoadingFigureRows(size_t* count) {
  *count = sizeof kLoadingFigureRows / sizeof kLoadingFigureRows[0];
  return kLoadingFigureRows;
}

}  // namespace kvx
