/*
 * Serves the data files kept as records in a block's record list as read-only streams, each open
 * file being one slot of a table. BuiltinEfopen finds the record, fills a free slot and pushes the
 * base plus the slot's index as the descriptor. Read, close and control resolve that descriptor
 * through FindOpenFile, which works out the content pointer anew on each call. ReadOpenFile alone
 * turns stored bytes into delivered ones, and base64 seeks use it to decode and discard. No
 * descriptor resolves until efopen has reserved the base.
 */
#include "app/store/embedded_files.h"

#include <cstring>
#include <string>

#include "app/store/framework_errors.h"
#include "app/store/record_list.h"
#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/stream.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "engine/dataformat/base64.h"

namespace kvx {

namespace {

// Bytes skipped per read while seeking in base64 mode.
constexpr int32_t kSkipPiece = 16;

// The 8-bit text of the char array at depth (low bytes); false for other values.
bool Text8At(EngineContext* ctx, int32_t depth, std::string* out) {
  out->clear();
  if (IsPlainMatrix(ctx, depth)) {
    int32_t r = 0, c = 0;
    return GetMatrix(ctx, depth, &r, &c, nullptr, nullptr) == kOk && r * c == 0;
  }
  ArrayBlockView v;
  if (!ReadArrayBlock(ctx, depth, &v) || v.kind != kBlockCharArray) return false;
  for (int64_t i = 0; i < v.count; ++i) {
    char16_t unit;
    std::memcpy(&unit, v.elements + 2 * i, sizeof unit);
    out->push_back(static_cast<char>(unit & 0xFF));
  }
  return true;
}

struct OpenFile {
  EmbeddedFileSlot* slot = nullptr;
  const char* content = nullptr;  // the stored content, valid until the block changes
};

// The open slot of fd for the running instance, with its content; false
// (301) for descriptors outside the table, free slots, other instances and
// content that no longer lies inside the record list.
bool FindOpenFile(uintptr_t selector, int32_t fd, OpenFile* out) {
  const CallContextRecord* cc = CallContextFromSelector(selector);
  if (cc == nullptr || cc->block == nullptr) return false;
  EmbeddedFileTable* table = BlockEmbeddedFiles(cc->block);
  if (table == nullptr || table->base < 0 || fd < table->base ||
      fd >= table->base + kEmbeddedFileSlots)
    return false;
  EmbeddedFileSlot* s = &table->files[fd - table->base];
  if (!s->used || s->opener != cc->instance) return false;
  int32_t header = 0;
  if (FindInstanceHeader(cc->block, cc->instance, &header) != kOk) return false;
  // The length is in bytes and the record list in words, so it is rounded up: 5 bytes take (5 + 3)
  // / 4 = 2 words.
  const int64_t end = int64_t{header} + s->data_offset + (int64_t{s->length} + 3) / 4;
  if (end > RecordListFill(cc->block)) return false;
  out->slot = s;
  // Adding the header's present position keeps the stored offset usable after the record list or
  // the instance's records have moved.
  out->content = reinterpret_cast<const char*>(BlockRecordList(cc->block) + header + s->data_offset);
  return true;
}

// The old bytes may stay in pending, since a pending_count of 0 keeps them from being delivered.
// finished must be cleared, or a read after a rewind would stop before its first group.
void RestartDecoding(EmbeddedFileSlot* s) {
  s->position = 0;
  s->pending_count = 0;
  s->delivered = 0;
  s->finished = 0;
}

// Reads up to capacity bytes into buffer (null: discarded); 305 when none.
int ReadOpenFile(const OpenFile& f, char* buffer, int32_t capacity, int32_t* count) {
  EmbeddedFileSlot* s = f.slot;
  *count = 0;
  // In base64 mode the stored text can be used up while decoded bytes still wait in pending, so
  // those must be delivered before the end is reported.
  if (s->position >= s->length && (!s->base64 || s->pending_count == 0)) return kErrEof;
  int32_t stored = 0;
  if (!s->base64) {
    // CR LF and a lone CR each come out as one LF. The test looks at the content, not at the last
    // read, so a pair split between reads works: a CR LF b read with capacity 2 gives a and LF,
    // and the next read skips the stored LF and gives b.
    while (s->position < s->length && stored < capacity) {
      const char c = f.content[s->position];
      // An LF after a CR of the content was delivered as the CR's LF.
      const bool dropped = c == '\n' && s->position > 0 && f.content[s->position - 1] == '\r';
      ++s->position;
      if (dropped) continue;
      if (buffer != nullptr) buffer[stored] = c == '\r' ? '\n' : c;
      ++stored;
    }
  } else {
    while ((s->position < s->length || s->pending_count > 0) && stored < capacity) {
      if (s->pending_count == 0) {
        if (s->finished) break;
        int32_t got = 0;
        Base64DecodeGroup(f.content, s->length, &s->position, s->pending, &got);
        if (s->position > s->length) got = 0;
        // Fewer than 3 bytes mark the last group, so content after it is not decoded.
        if (got < 3) s->finished = 1;
        if (got == 0) break;
        s->pending_count = got;
      }
      if (buffer != nullptr) buffer[stored] = static_cast<char>(s->pending[0]);
      ++stored;
      s->pending[0] = s->pending[1];
      s->pending[1] = s->pending[2];
      --s->pending_count;
    }
  }
  // Also reached when the loop consumed only the LF of a final CR LF, which delivers nothing.
  if (stored == 0) return kErrEof;
  *count = stored;
  s->delivered += stored;
  return kOk;
}

// Reads and discards n bytes in pieces; the last read's answer (0 when
// nothing had to be read).
int SkipBytes(const OpenFile& f, int64_t n) {
  int rc = kOk;
  // n falls by the bytes really read, so 40 goes as 16, 16 and 8. A zero or negative n reads
  // nothing and gives kOk.
  while (n > 0) {
    int32_t got = 0;
    rc = ReadOpenFile(f, nullptr, n < kSkipPiece ? static_cast<int32_t>(n) : kSkipPiece, &got);
    if (rc != kOk) return rc;
    n -= got;
  }
  return rc;
}

// The file's length is no limit here, so a text position may lie past the end; ReadOpenFile then
// answers kErrEof before touching the content.
int ClampPosition(int64_t p) { return p < 0 ? 0 : p > INT32_MAX ? INT32_MAX : static_cast<int32_t>(p); }

}  // namespace

EmbeddedFileTable* BlockEmbeddedFiles(ZvMemoryBlock* block) {
  auto* state = static_cast<HostSideState*>(block->host_state);
  return state == nullptr ? nullptr : &state->embedded_files;
}

void ClearEmbeddedFiles(EmbeddedFileTable* table) {
  for (EmbeddedFileSlot& s : table->files) s = EmbeddedFileSlot{};
}

int BuiltinEfopen(EngineContext* ctx, int nargin, int, uintptr_t selector) {
  const CallContextRecord* cc = CallContextFromSelector(selector);
  ZvMemoryBlock* block = cc->block;
  EmbeddedFileTable* table = BlockEmbeddedFiles(block);
  if (table == nullptr) return kErrBadContext;
  bool base64 = false;
  std::string text;
  if (nargin == 2) {
    if (!Text8At(ctx, 0, &text) || (text != "text" && text != "base64")) return kErrUnknownOpt;
    base64 = text == "base64";
  }
  if (!Text8At(ctx, nargin - 1, &text)) return kErrWrongType;
  int32_t header = 0;
  if (FindInstanceHeader(block, cc->instance, &header) != kOk) return kErrBadContext;
  int32_t at = -1;
  for (;;) {
    const int rc = FindNextRecord(block, cc->instance, &at, kRecordEmbeddedFile);
    if (rc == kZvUndefElement) return kErrFileNotFound;
    if (rc != kOk) return rc;
    const RecordText name = RecordString(block, at, 2);
    if (name.length == static_cast<int32_t>(text.size()) &&
        std::memcmp(name.text, text.data(), text.size()) == 0)
      break;
  }
  int32_t free_slot = -1;
  for (int32_t i = 0; i < kEmbeddedFileSlots && free_slot < 0; ++i)
    if (!table->files[i].used) free_slot = i;
  if (free_slot < 0) return kErrTooManyOpenFiles;
  if (table->base < 0) table->base = ReserveFileIds(ctx, kEmbeddedFileIdBlock);
  int32_t content_word = 0;
  (void)RecordString(block, at, 2, &content_word);
  const RecordText content = RecordString(block, at, content_word);
  // The push comes before the slot is filled, so a failure here leaves the slot free.
  if (const int rc = PushReal(ctx, table->base + free_slot); rc != kOk) return rc;
  EmbeddedFileSlot& s = table->files[free_slot];
  s = EmbeddedFileSlot{};
  s.used = 1;
  s.base64 = base64 ? 1 : 0;
  // Counted from the header, one word past the start of the content string: header 100, record 140
  // and content_word 5 give 140 + 5 + 1 - 100 = 46.
  s.data_offset = static_cast<uint32_t>(at + content_word + 1 - header);
  s.length = content.length;
  s.opener = cc->instance;
  DropValues(ctx, 1, nargin);
  return kOk;
}

int EmbeddedFileRead(EngineContext*, int32_t fd, char* buffer, int32_t capacity, int32_t* count,
                     uintptr_t selector) {
  OpenFile f;
  if (!FindOpenFile(selector, fd, &f)) return kErrBadFileID;
  return ReadOpenFile(f, buffer, capacity, count);
}

// Tests only the range, so a descriptor whose slot is free or belongs to another instance gets
// kErrIoErr as well.
int EmbeddedFileWrite(EngineContext*, int32_t fd, const char*, int32_t, uintptr_t selector) {
  const CallContextRecord* cc = CallContextFromSelector(selector);
  const EmbeddedFileTable* table =
      cc == nullptr || cc->block == nullptr ? nullptr : BlockEmbeddedFiles(cc->block);
  if (table == nullptr || table->base < 0 || fd < table->base ||
      fd >= table->base + kEmbeddedFileSlots)
    return kErrBadFileID;
  return kErrIoErr;  // embedded files are read-only
}

int EmbeddedFileClose(EngineContext*, int32_t fd, uintptr_t selector) {
  const CallContextRecord* cc = CallContextFromSelector(selector);
  EmbeddedFileTable* table =
      cc == nullptr || cc->block == nullptr ? nullptr : BlockEmbeddedFiles(cc->block);
  if (table == nullptr) return kErrBadFileID;
  // Frees the slots of all instances, without the opener check of a single close.
  if (fd == kFdAll) {
    ClearEmbeddedFiles(table);
    return kOk;
  }
  OpenFile f;
  if (!FindOpenFile(selector, fd, &f)) return kErrBadFileID;
  *f.slot = EmbeddedFileSlot{};
  return kOk;
}

int EmbeddedFileControl(EngineContext*, int32_t fd, int32_t request, int32_t* word,
                        uintptr_t selector) {
  OpenFile f;
  if (!FindOpenFile(selector, fd, &f)) return kErrBadFileID;
  EmbeddedFileSlot* s = f.slot;
  switch (request) {
    case kIocEof: *word = s->position >= s->length ? 1 : 0; return kOk;
    // A text position counts stored bytes, both halves of a CR LF included, so it can be given
    // back to kIocSeekSet; base64 reports decoded bytes.
    case kIocTell: *word = s->base64 ? s->delivered : s->position; return kOk;
    case kIocFlush: return kOk;
    case kIocBytesAvailable: return kErrNotSupported;
    default: break;
  }
  if (!s->base64) {
    switch (request) {
      case kIocSeekSet: s->position = ClampPosition(*word); return kOk;
      case kIocSeekCur: s->position = ClampPosition(int64_t{s->position} + *word); return kOk;
      case kIocSeekEnd: s->position = ClampPosition(int64_t{s->length} + *word); return kOk;
      default: return kOk;  // 6, 7 and above 8
    }
  }
  switch (request) {
    // Decoding only runs forward, so an absolute seek starts over and discards *word decoded
    // bytes.
    case kIocSeekSet:
      RestartDecoding(s);
      return SkipBytes(f, *word);
    case kIocSeekCur: return *word < 0 ? kOk : SkipBytes(f, *word);
    // The decoded size is not stored, so a first pass decodes to the end to learn it from
    // delivered, and a second one goes to the target. With 100 decoded bytes and *word = -10, the
    // second pass skips 90.
    case kIocSeekEnd: {
      RestartDecoding(s);
      int rc = kOk;
      while (rc == kOk) rc = SkipBytes(f, kSkipPiece);
      if (rc != kErrEof) return rc;
      const int64_t decoded = s->delivered;
      RestartDecoding(s);
      return SkipBytes(f, decoded + *word);
    }
    default: return kErrIllegal;  // 6, 7 and above 8
  }
}

}  // namespace kvx
