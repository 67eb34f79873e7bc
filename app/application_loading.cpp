/*
 * Parses application source into a memory block that may have to grow, and later serves the kept
 * source back as a library. Growth goes through a reference to the block pointer, so callers must
 * use the pointer it holds afterwards. An instance's id is stored in its record, its header in the
 * record list and the variable store, and renumbering keeps the three in step.
 */
#include "app/application_loading.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/framework_errors.h"
#include "app/instance_lifecycle.h"
#include "app/instances.h"
#include "app/memory_expansion.h"
#include "app/record_list.h"
#include "app/var_store.h"
#include "engine/core/error_codes.h"

namespace kvx {

namespace {

// The end of the line starting at pos (past its line break).
int32_t LineEnd(const char* text, int32_t length, int32_t pos) {
  while (pos < length && text[pos] != '\r' && text[pos] != '\n') ++pos;
  // A "\r\n" pair is one break; counted as two, it would use up both lines that
  // StripCharsetComment looks at.
  if (pos < length && text[pos] == '\r') {
    ++pos;
    if (pos < length && text[pos] == '\n') ++pos;
  } else if (pos < length) {
    ++pos;
  }
  return pos;
}

bool IsCharsetLine(const char* text, int32_t start, int32_t end) {
  int32_t p = start;
  if (p < end && text[p] == '%') ++p;
  else if (p + 1 < end && text[p] == '/' && text[p + 1] == '/') p += 2;
  else return false;
  while (p < end && (text[p] == ' ' || text[p] == '\t')) ++p;
  constexpr int32_t kMarker = 8;  // "charset="
  // More than 8 bytes must remain, so reading text[p + 8] stays inside the line. "%charset=" at
  // the end of the text leaves exactly 8 and is refused; with a line break after it, the check
  // below refuses it.
  if (end - p <= kMarker || std::memcmp(text + p, "charset=", kMarker) != 0) return false;
  const char after = text[p + kMarker];
  return after != '\r' && after != '\n';
}

}  // namespace

void StripCharsetComment(char* text, int32_t* length) {
  int32_t start = 0;
  for (int line = 0; line < 2 && start < *length; ++line) {
    const int32_t end = LineEnd(text, *length, start);
    if (IsCharsetLine(text, start, end)) {
      // The ranges may overlap, hence memmove. For "%charset=x\nab", end is 11, two bytes move
      // down and the length drops from 13 to 2; no terminator is written.
      std::memmove(text + start, text + end, static_cast<size_t>(*length - end));
      *length -= end - start;
      return;
    }
    start = end;
  }
}

int LoadApplicationWithRetry(ZvMemoryBlock** block_ref, int32_t* out_id,
                             const ZvParseRequest& request) {
  if ((*block_ref)->single_instance != 0 && GetInstanceCount(*block_ref) == 1) {
    const int32_t only = FirstInstanceId(*block_ref);
    (void)CloseInstance(block_ref, only);
  }
  for (;;) {
    // Done on every pass, so a retry does not build on what the failed parse left.
    if ((*block_ref)->single_instance != 0) {
      if (const int rc = ResetZvMemory(*block_ref, false); rc != kOk) return rc;
    }
    const int rc = ParseZvSource(*block_ref, out_id, request);
    // If the block cannot grow, the parser's own memory code is returned.
    if (!IsMemoryClassCode(rc) || !ExpandZvMemory(block_ref, rc)) return rc;
  }
}

int32_t RenumberInstance(ZvMemoryBlock* block, int32_t old_id, int32_t new_id) {
  InstanceRecord* record = FindInstance(block, old_id);
  if (record == nullptr) return -1;
  if (old_id == new_id || FindInstance(block, new_id) != nullptr) return old_id;
  int32_t header = 0;
  if (FindInstanceHeader(block, old_id, &header) != kOk) return old_id;
  // The step that can fail comes first; the two plain writes after it cannot, so a failure leaves
  // header and record with the old id.
  if (RenumberInstanceSection(BlockVarStore(block), old_id, new_id) != kOk) return old_id;
  BlockRecordList(block)[header + 2] = static_cast<uint32_t>(new_id);
  record->id = new_id;
  return new_id;
}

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
  while (FindNextRecord(block, found, &cursor, kRecordSourceText) == kOk) {
    const int32_t start = RecordWord(block, cursor, 2);
    const int32_t length = RecordWord(block, cursor, 3);
    const RecordText text = RecordString(block, cursor, 5);
    // Added in 64 bits, as two large 32-bit values could overflow. A record whose range does not
    // fit its text is skipped.
    if (length < 0 || start < 0 || int64_t{start} + length > text.length) continue;
    if (*out_first_line == 0) *out_first_line = RecordWord(block, cursor, 4);
    if (buffer == nullptr) {
      *out_length += length;
      continue;
    }
    // With capacity 10 and 8 bytes written, a 5-byte range gives n = 2, and later ranges add
    // nothing.
    const int32_t n = std::min(length, capacity - *out_length);
    if (n > 0) std::memcpy(buffer + *out_length, text.text + start, static_cast<size_t>(n));
    *out_length += std::max(n, 0);
  }
  return kOk;
}

namespace {
// The hook's signature differs from BuiltinFunction, so it must be cast back to its real type
// before it is called.
const MainTableRow kRows[] = {
    {"+readlib", reinterpret_cast<BuiltinFunction>(reinterpret_cast<void (*)()>(&ReadInstanceLibrary))},
};
}  // namespace

const MainTableRow* ApplicationLoadingRows(size_t* count) {
  *count = sizeof kRows / sizeof kRows[0];
  return kRows;
}

}  // namespace kvx
