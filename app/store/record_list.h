// The record list: the compiled form of every loaded application, one array
// of 32-bit little-endian words in its own area of the memory block. Records
// follow each other without gaps, each {kind, length in words, fields...};
// an instance's records run from its header record (kind 1) to the next
// header or the end of the list. The list is saved and restored as raw words,
// so every layout here is a stored format and holds word offsets, never
// addresses.
//
// Strings and texts inside records: a length word (bytes), then the bytes, a
// NUL and zeros up to the next word, 1 + (length + 4) / 4 words in all; an
// absent string is {0, 0}.
//
// Records reached from a saved list are outside input: every walk stops at a
// record whose length word is below 2 or runs past the fill, and a string
// that runs past its record reads as empty.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/store/zv_memory.h"

namespace kvx {

class InstanceHandle;

#define RECORD_KIND(kind, name, text) name = kind,
enum RecordKind : int32_t {
#include "app/store/record_kinds.def"
};
#undef RECORD_KIND
inline constexpr int32_t kFirstRecordKind = 1;
inline constexpr int32_t kLastRecordKind = 51;
// Not a kind: FindNextRecord then finds the init records of the current
// language's sections only.
inline constexpr int32_t kSearchLanguageInit = 52;

// The declaration a record kind comes from; "" for numbers outside 1-51.
const char* RecordKindName(int32_t kind);

// Words of the header record: kind, length, instance id, library handle,
// 32 name bytes.
inline constexpr int32_t kHeaderRecordWords = 12;
inline constexpr int32_t kInstanceNameBytes = 32;
// The current language of an instance without language declarations.
inline constexpr int32_t kNoLanguage = -2;

// Function ids of a handler block that name no function.
inline constexpr int32_t kHandlerNoFunction = -1;
inline constexpr int32_t kHandlerFails = -2;
inline constexpr int32_t kHandlerInline = -3;
// Input ids at or beyond these bounds are numeric literals (id - 2^30, or id + 2^30).
inline constexpr int32_t kLiteralIdBase = int32_t{1} << 30;

// Words a string of `length` bytes takes.
inline constexpr int32_t StringWords(int32_t length) { return 1 + (length + 4) / 4; }

// A text inside the record list: valid until the list or the block changes.
struct RecordText {
  const char* text = nullptr;
  int32_t length = 0;
};

// The accessors below are inline: every handler run and record walk reads
// through them.
// Capacity of the area in words.
inline int32_t RecordListCapacity(const ZvMemoryBlock* block) {
  return static_cast<int32_t>(block->area_size[kAreaRecordList] / 4);
}
// The used words of the list (the fill), bounded by the area.
inline int32_t RecordListFill(const ZvMemoryBlock* block) {
  const int32_t fill = block->record_words_used;
  if (fill < 0) return 0;
  const int32_t capacity = RecordListCapacity(block);
  return fill > capacity ? capacity : fill;
}
// The stamp a list of the instance's records made now carries (`header`
// its header's offset); false when the host keeps no handler cache or no
// instance has that id.
bool CurrentRecordStamp(ZvMemoryBlock* block, int32_t instance, int32_t header,
                        RecordIndexStamp* out);
// Kind and length of the record at an absolute offset; 0 for both when the
// offset is no record start inside the fill.
int32_t RecordKindAt(ZvMemoryBlock* block, int32_t offset);
inline int32_t RecordLengthAt(ZvMemoryBlock* block, int32_t offset) {
  const int32_t fill = RecordListFill(block);
  if (offset < 0 || offset + 2 > fill) return 0;
  const int32_t length = static_cast<int32_t>(BlockRecordList(block)[offset + 1]);
  return length < 2 || length > fill - offset ? 0 : length;
}
// Word i of the record at offset (0 outside the record).
inline int32_t RecordWord(ZvMemoryBlock* block, int32_t offset, int32_t i) {
  const int32_t length = RecordLengthAt(block, offset);
  return i < 0 || i >= length ? 0 : static_cast<int32_t>(BlockRecordList(block)[offset + i]);
}
// The string at word i of the record at offset, and the word after it.
RecordText RecordString(ZvMemoryBlock* block, int32_t offset, int32_t i, int32_t* out_next = nullptr);

// A view of a handler block at an absolute word offset.
struct HandlerBlockView {
  int32_t function_id = kHandlerNoFunction;
  int32_t inputs = 0;
  int32_t outputs = 0;
  const uint32_t* output_ids = nullptr;  // `outputs` words
  const uint32_t* input_ids = nullptr;   // `inputs` words
  const uint32_t* inline_words = nullptr;  // the serialised function, 2 words per 8 bytes
  int32_t inline_word_count = 0;
};
// False when the block does not fit its record. Inline: every handler run
// reads its block through it.
inline bool ReadHandlerBlock(ZvMemoryBlock* block, int32_t record_offset, int32_t block_word,
                             HandlerBlockView* out) {
  const int32_t length = RecordLengthAt(block, record_offset);
  if (block_word < 2 || block_word + 3 > length) return false;
  const uint32_t* w = BlockRecordList(block) + record_offset + block_word;
  HandlerBlockView view;
  view.function_id = static_cast<int32_t>(w[0]);
  view.inputs = static_cast<int32_t>(w[1]);
  view.outputs = static_cast<int32_t>(w[2]);
  const int64_t ids = int64_t{view.inputs} + view.outputs;
  if (view.inputs < 0 || view.outputs < 0 || block_word + 3 + ids > length) return false;
  view.output_ids = w + 3;
  view.input_ids = w + 3 + view.outputs;
  if (view.function_id == kHandlerInline) {
    view.inline_words = w + 3 + ids;
    view.inline_word_count = static_cast<int32_t>(length - block_word - 3 - ids);
  }
  *out = view;
  return true;
}

// The language scoping of the record walks: the records before the first
// language record are common, a language (15) or reopened-language (16)
// record starts a section that counts when it is the instance's current
// language, an endlanguage record (17) starts a part that counts for none.
struct LanguageScope {
  LanguageScope(ZvMemoryBlock* block, int32_t id, int32_t header_offset, bool start_visible);
  // Updates the visibility at the record at offset; true when it was a
  // language-structure record.
  bool Step(ZvMemoryBlock* block, int32_t offset, int32_t kind);
  int32_t header;
  int32_t current;
  bool visible;
};

// ---- Writing -------------------------------------------------------------------

// Appends one record at the fill: the puts write above the fill, Finish
// writes the length word and advances the fill. A put that passes the area
// marks the writer as overflowed; Finish then answers 10006 and the list is
// unchanged.
class RecordWriter {
 public:
  RecordWriter(ZvMemoryBlock* block, int32_t kind);
  void PutWord(int32_t value);
  // A string of `length` bytes (a negative length reads up to a NUL; null is {0, 0}).
  void PutString(const char* text, int32_t length);
  // A handler block; `inline_words` (2 per 8-byte unit) only for function id -3.
  void PutHandlerBlock(int32_t function_id, int32_t inputs, const int32_t* input_ids,
                       int32_t outputs, const int32_t* output_ids,
                       const uint32_t* inline_words = nullptr, int32_t inline_word_count = 0);
  // Raw bytes padded with zeros to whole words (the 32-byte name field).
  void PutBytes(const void* data, int32_t bytes);
  // Words written so far, kind and length included.
  int32_t words() const { return used_; }
  // Makes the words so far the list's last record while it stays open, so
  // that others may append to it (Resume takes their words over); false
  // after an overflow.
  bool Publish();
  void Resume();
  // Overwrites word i of the record (kind 0, length 1).
  void SetWord(int32_t i, int32_t value);
  // Absolute offset of the record's first word.
  int32_t start() const { return start_; }
  // True once a put did not fit; Finish will answer 10006.
  bool overflowed() const { return overflow_; }
  ZvMemoryBlock* block() const { return block_; }
  // The new record's absolute offset through out_offset (may be null).
  [[nodiscard]] int Finish(int32_t* out_offset = nullptr);

 private:
  ZvMemoryBlock* block_;
  int32_t start_;
  int32_t used_ = 0;
  bool overflow_ = false;
};

// Appends the header record of a new instance: id, library 0, name (at most 31 bytes).
[[nodiscard]] int AppendInstanceHeader(ZvMemoryBlock* block, int32_t id, const char* name,
                                       int32_t length);

// ---- Accessors ---------------------------------------------------------------------

// Absolute offset of the instance's header record; 10042 when none.
[[nodiscard]] int FindInstanceHeader(ZvMemoryBlock* block, int32_t id, int32_t* out_offset);
// Moves the cursor (absolute, -1 to start) to the next record of the kind
// (or search code 52) that is visible in the instance's current language;
// 10042 without instance or header, 10041 at the end.
[[nodiscard]] int FindNextRecord(ZvMemoryBlock* block, int32_t id, int32_t* cursor, int32_t kind);
// The same through a handle, which searches for the record and the header
// only after they may have moved.
[[nodiscard]] int FindNextRecord(InstanceHandle& instance, int32_t* cursor, int32_t kind);
// The first record of the kind in the current language; 10041 when none.
[[nodiscard]] int FindFirstRecord(ZvMemoryBlock* block, int32_t id, int32_t kind, int32_t* out_offset);

uint32_t InstanceLibrary(ZvMemoryBlock* block, int32_t id);
bool IsScriptInstance(ZvMemoryBlock* block, int32_t id);
bool IsApplicationInstance(ZvMemoryBlock* block, int32_t id);
// The header's name; empty without header.
RecordText GetInstanceName(ZvMemoryBlock* block, int32_t id);
// Writes at most 31 bytes and a NUL (the rest of the field zero); 10042 without header.
[[nodiscard]] int SetInstanceName(ZvMemoryBlock* block, int32_t id, const char* name, int32_t length);
// The kind-48 record's text, else the kind-51 script; 10059 when neither exists.
[[nodiscard]] int GetSourceText(ZvMemoryBlock* block, int32_t id, RecordText* out);
// The name of extension record n (0 first); 10041 past the last.
[[nodiscard]] int GetExtensionName(ZvMemoryBlock* block, int32_t id, int32_t n, RecordText* out);
// The next docsave (save) or docopen record after the cursor (relative to
// the header, -1 to start), with its strings 2 and 1; 10041 at the end.
[[nodiscard]] int NextDocHandler(ZvMemoryBlock* block, int32_t id, bool save, int32_t* cursor,
                                 RecordText* string2, RecordText* string1);
// Removes the instance's records and moves the later ones down.
void RemoveInstanceRecords(ZvMemoryBlock* block, int32_t id);

// Display name and code of a language record (offset relative to the
// header; negative: both empty).
void GetLanguageNames(ZvMemoryBlock* block, int32_t id, int32_t offset, RecordText* display,
                      RecordText* code);
// The next language record after the cursor (relative, -1 to start) whose
// display name differs from those before the starting point; 10041 at the end.
[[nodiscard]] int NextLanguage(ZvMemoryBlock* block, int32_t id, int32_t* cursor,
                               RecordText* display, RecordText* code);
[[nodiscard]] int GetCurrentLanguage(ZvMemoryBlock* block, int32_t id, int32_t* offset,
                                     RecordText* display, RecordText* code);
// Makes the language record at offset current; a change sets flag 0x10.
[[nodiscard]] int SetCurrentLanguage(ZvMemoryBlock* block, int32_t id, int32_t offset);
// The first language whose display name or code equals the name (ASCII
// case ignored) becomes current; 10041 when none.
[[nodiscard]] int SelectLanguageByName(ZvMemoryBlock* block, int32_t id, const char* name,
                                       int32_t length);

}  // namespace kvx
