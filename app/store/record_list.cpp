/*
 * Keeps variable-length records of 32-bit words in one list inside the block; word 0 of a record
 * is its kind and word 1 its length in words. An instance's records run from its header to the
 * next header or to the fill. RecordWriter builds a record beyond the fill, and moving the fill is
 * what makes it part of the list. Searches walk from the instance's header and pass over records
 * of languages other than the current one. Offsets count words from the start of the list;
 * removing an instance shifts those behind it, so offsets kept between calls are taken relative to
 * the header.
 */
#include "app/store/record_list.h"

#include <cstring>

#include "app/store/framework_errors.h"
#include "app/store/instance_handle.h"
#include "app/store/instances.h"

namespace kvx {
namespace {

// Reduces each row of the included list to its text, so the names come from the same rows as the
// kinds.
#define RECORD_KIND(kind, name, text) text,
constexpr const char* kRecordKindNames[] = {
#include "app/store/record_kinds.def"
};
#undef RECORD_KIND
static_assert(sizeof kRecordKindNames / sizeof kRecordKindNames[0] ==
              kLastRecordKind - kFirstRecordKind + 1);

uint32_t* Words(ZvMemoryBlock* block) { return BlockRecordList(block); }

// Start of the record after the one at offset: the fill when the record is
// damaged (a length below 2 or past the fill), so every walk ends.
int32_t NextOffset(ZvMemoryBlock* block, int32_t offset) {
  CountWorkSteps(BlockEngine(block), 1);  // each record passed is a step
  const int32_t fill = RecordListFill(block);
  const int32_t length = RecordLengthAt(block, offset);
  return length < 2 ? fill : offset + length;
}


// Folds the letters A to Z alone, without a locale; other bytes must be identical. Two empty texts
// are equal, and their pointers are not read.
bool AsciiEqualNoCase(const char* a, int32_t a_length, const char* b, int32_t b_length) {
  if (a_length != b_length) return false;
  for (int32_t i = 0; i < a_length; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool TextsEqual(const RecordText& a, const RecordText& b) {
  // The test for length 0 keeps the null pointer of an empty text away from memcmp.
  return a.length == b.length && (a.length == 0 || std::memcmp(a.text, b.text, a.length) == 0);
}

}  // namespace

const char* RecordKindName(int32_t kind) {
  // Kind k has row k - 1, so the rows of record_kinds.def must stand in the order of the kind
  // numbers without a gap.
  return kind < kFirstRecordKind || kind > kLastRecordKind ? "" : kRecordKindNames[kind - 1];
}

LanguageScope::LanguageScope(ZvMemoryBlock* block, int32_t id, int32_t header_offset,
                             bool start_visible)
    : header(header_offset), current(kNoLanguage), visible(start_visible) {
  // Without a running instance current stays kNoLanguage.
  if (const InstanceRecord* record = RunningInstanceRecord(block, id)) current = record->language;
}

// Takes the records that open, reopen or end a language section and answers true for them; other
// kinds leave the scope unchanged.
bool LanguageScope::Step(ZvMemoryBlock* block, int32_t offset, int32_t kind) {
  // A language is identified by the distance of its record from the instance's header: with the
  // header at 100, the record at 140 is language 40. A reopening record carries that number in
  // word 2. The distance survives the removal of records in front of the instance.
  if (kind == kRecordLanguage) visible = offset - header == current;
  else if (kind == kRecordLanguageReopened) visible = RecordWord(block, offset, 2) == current;
  else if (kind == kRecordEndLanguage) visible = false;
  else return false;
  return true;
}

int32_t RecordKindAt(ZvMemoryBlock* block, int32_t offset) {
  // Kind 0 stands for no readable record; IsApplicationInstance depends on it when nothing follows
  // the header.
  return RecordLengthAt(block, offset) == 0 ? 0 : static_cast<int32_t>(Words(block)[offset]);
}

// Reads the string whose byte count is in word i. The text returned points into the list, and
// *out_next is the word after the string, where a following string starts.
RecordText RecordString(ZvMemoryBlock* block, int32_t offset, int32_t i, int32_t* out_next) {
  const int32_t record_length = RecordLengthAt(block, offset);
  RecordText text;
  int32_t next = i + 1;
  if (i >= 0 && i < record_length) {
    const int32_t bytes = static_cast<int32_t>(Words(block)[offset + i]);
    // The count is checked against the record before use. With i = 2 in a record of 5 words, two
    // words follow the count: 8 bytes, of which one is for the NUL, so at most 7 are accepted.
    if (bytes >= 0 && bytes <= 4 * (record_length - i - 1) - 1 &&
        i + StringWords(bytes) <= record_length) {
      text.text = reinterpret_cast<const char*>(Words(block) + offset + i + 1);
      text.length = bytes;
      next = i + StringWords(bytes);
    } else {
      // A bad count gives an empty text and moves next to the record's end, so a following string
      // read from there is empty too.
      next = record_length;
    }
  }
  if (out_next != nullptr) *out_next = next;
  return text;
}

// ---- Writing ---------------------------------------------------------------------

RecordWriter::RecordWriter(ZvMemoryBlock* block, int32_t kind)
    : block_(block), start_(RecordListFill(block)) {
  // The kind and a placeholder for the length, which Publish or Finish fills in. The fill has not
  // moved yet, so a writer given up at this stage leaves the list as it was.
  PutWord(kind);
  PutWord(0);
}

// Overflow is sticky: once something did not fit, later writes are dropped, and a caller can write
// a whole record and test the result of Finish alone.
void RecordWriter::PutWord(int32_t value) {
  if (overflow_ || start_ + used_ >= RecordListCapacity(block_)) {
    overflow_ = true;
    return;
  }
  Words(block_)[start_ + used_++] = static_cast<uint32_t>(value);
}

void RecordWriter::PutBytes(const void* data, int32_t bytes) {
  // Rounded up to whole words: 5 bytes take 2 words, and the memset below zeroes the 3 bytes left
  // over.
  const int32_t words = (bytes + 3) / 4;
  // Summed in 64 bits, so that a large byte count cannot wrap and pass the capacity test.
  if (overflow_ || bytes < 0 || int64_t{start_} + used_ + words > RecordListCapacity(block_)) {
    overflow_ = true;
    return;
  }
  uint8_t* at = reinterpret_cast<uint8_t*>(Words(block_) + start_ + used_);
  std::memset(at, 0, 4 * static_cast<size_t>(words));
  if (bytes > 0) std::memcpy(at, data, static_cast<size_t>(bytes));
  used_ += words;
}

void RecordWriter::PutString(const char* text, int32_t length) {
  // A null text is stored as an empty string; a negative length means the text is NUL-terminated.
  if (text == nullptr) length = 0;
  else if (length < 0) length = static_cast<int32_t>(std::strlen(text));
  const int32_t words = StringWords(length);
  // Tested for the whole string before its count is written, so a count never stands in the record
  // without its text. Five characters need the count word and two words for text, NUL and padding:
  // 3 in all.
  if (overflow_ || int64_t{start_} + used_ + words > RecordListCapacity(block_)) {
    overflow_ = true;
    return;
  }
  PutWord(length);
  // The bytes, the NUL and the zero padding: words - 1 words in all.
  uint8_t* at = reinterpret_cast<uint8_t*>(Words(block_) + start_ + used_);
  std::memset(at, 0, 4 * static_cast<size_t>(words - 1));
  if (length > 0) std::memcpy(at, text, static_cast<size_t>(length));
  used_ += words - 1;
}

void RecordWriter::PutHandlerBlock(int32_t function_id, int32_t inputs, const int32_t* input_ids,
                                   int32_t outputs, const int32_t* output_ids,
                                   const uint32_t* inline_words, int32_t inline_word_count) {
  PutWord(function_id);
  PutWord(inputs);
  PutWord(outputs);
  // The output ids come before the input ids, the reverse of the two counts above, and whatever
  // reads the block must keep to that order. One input and two outputs take 3 + 2 + 1 = 6 words.
  for (int32_t i = 0; i < outputs; ++i) PutWord(output_ids[i]);
  for (int32_t i = 0; i < inputs; ++i) PutWord(input_ids[i]);
  // Inline words follow without a count of their own in the block; for other function ids the
  // argument is ignored.
  if (function_id == kHandlerInline)
    for (int32_t i = 0; i < inline_word_count; ++i) PutWord(static_cast<int32_t>(inline_words[i]));
}

// Makes the record readable while it is still being built, with the length it has so far. Resume
// must follow before more is written.
bool RecordWriter::Publish() {
  if (overflow_) return false;
  Words(block_)[start_ + 1] = static_cast<uint32_t>(used_);
  SetRecordWordsUsed(block_, start_ + used_);
  return true;
}

void RecordWriter::Resume() {
  // Words appended behind the published record in the meantime become part of it: with start 100
  // and the fill now at 130, the record is 30 words long.
  if (block_->record_words_used > start_) used_ = block_->record_words_used - start_;
  // Withdraws the record from the list again until Publish or Finish.
  SetRecordWordsUsed(block_, start_);
}

void RecordWriter::SetWord(int32_t i, int32_t value) {
  // An index outside the words written so far is ignored. Word 1 is of no use to set, as Finish
  // overwrites it.
  if (i < 0 || i >= used_) return;
  Words(block_)[start_ + i] = static_cast<uint32_t>(value);
  // The fill does not move here, so a lookup remembered by the fill would not notice the change by
  // itself.
  NoteRecordListChange(block_);
}

int RecordWriter::Finish(int32_t* out_offset) {
  // The fill stays at the record's start, so a record cut short does not enter the list. The code
  // is one that IsMemoryClassCode accepts, which lets the operation run again in a larger block.
  if (overflow_) return kZvNotEnoughMemForZVFile;
  Words(block_)[start_ + 1] = static_cast<uint32_t>(used_);
  SetRecordWordsUsed(block_, start_ + used_);
  if (out_offset != nullptr) *out_offset = start_;
  return kOk;
}

int AppendInstanceHeader(ZvMemoryBlock* block, int32_t id, const char* name, int32_t length) {
  // Zeroed and filled with at most kInstanceNameBytes - 1 characters, so the stored name ends in a
  // NUL whatever its length.
  char field[kInstanceNameBytes] = {};
  if (name != nullptr) {
    if (length < 0) length = static_cast<int32_t>(strnlen(name, kInstanceNameBytes - 1));
    if (length > kInstanceNameBytes - 1) length = kInstanceNameBytes - 1;
    std::memcpy(field, name, static_cast<size_t>(length));
  }
  RecordWriter w(block, kRecordInstanceHeader);
  w.PutWord(id);
  // Word 3, the one InstanceLibrary reads; 0 until something sets it.
  w.PutWord(0);
  w.PutBytes(field, kInstanceNameBytes);
  return w.Finish();
}

// ---- Accessors ---------------------------------------------------------------------

int FindInstanceHeader(ZvMemoryBlock* block, int32_t id, int32_t* out_offset) {
  const int32_t fill = RecordListFill(block);
  // The cache is optional. An id has one possible place in it, shared with other ids of the same
  // remainder; the unsigned cast keeps the index valid for negative ids.
  HandlerBlockCache* cache = BlockHandlerCache(block);
  HandlerBlockCache::HeaderPlace* place =
      cache == nullptr
          ? nullptr
          : &cache->header_places[static_cast<uint32_t>(id) % HandlerBlockCache::kHeaderPlaces];
  // A remembered place counts while generation, fill and id are all unchanged; otherwise the list
  // is walked again.
  if (place != nullptr && place->generation == cache->generation && place->fill == fill &&
      place->instance == id) {
    if (out_offset != nullptr) *out_offset = place->at;
    return kOk;
  }
  for (int32_t at = 0; at < fill; at = NextOffset(block, at)) {
    if (RecordKindAt(block, at) == kRecordInstanceHeader && RecordWord(block, at, 2) == id) {
      if (out_offset != nullptr) *out_offset = at;
      // Successes alone are remembered, so looking for an id that has no header walks the whole
      // list each time.
      if (place != nullptr) *place = {cache->generation, fill, id, at};
      return kOk;
    }
  }
  return kZvNonexistentInstance;
}

namespace {

// FindNextRecord once the instance's header is known.
int FindNextRecordAfterHeader(ZvMemoryBlock* block, int32_t id, int32_t header, int32_t* cursor,
                              int32_t kind) {
  // A fresh kSearchLanguageInit starts invisible, which passes over the init record outside the
  // language sections and finds that of the current language. A continued search starts visible,
  // as its cursor is expected to stand on a record found before.
  LanguageScope scope(block, id, header, !(kind == kSearchLanguageInit && *cursor < 0));
  const int32_t sought = kind == kSearchLanguageInit ? kRecordInit : kind;
  const int32_t fill = RecordListFill(block);
  int32_t at;
  if (*cursor < 0) {
    // A search for the header kind yields the instance's own header first. Continued from there it
    // goes on to the headers of later instances, since the stop at a header below does not apply
    // to it.
    at = sought == kRecordInstanceHeader ? header : NextOffset(block, header);
  } else {
    if (*cursor >= fill) return kZvUndefElement;
    at = NextOffset(block, *cursor);
  }
  for (; at < fill; at = NextOffset(block, at)) {
    const int32_t k = RecordKindAt(block, at);
    if (k == kRecordInstanceHeader && sought != kRecordInstanceHeader) break;
    // Tested before Step, which would swallow the record. Language records are reported whichever
    // language is current; otherwise NextLanguage could not list them.
    if (sought == kRecordLanguage && k == kRecordLanguage) {
      *cursor = at;
      return kOk;
    }
    if (scope.Step(block, at, k)) continue;
    if (scope.visible && k == sought) {
      *cursor = at;
      return kOk;
    }
  }
  return kZvUndefElement;
}

}  // namespace

// A cursor of -1 starts the search, and it moves when a record is found and at no other time. The
// instance must be running as well as have a header.
int FindNextRecord(ZvMemoryBlock* block, int32_t id, int32_t* cursor, int32_t kind) {
  if (id == -1 || RunningInstanceRecord(block, id) == nullptr) return kZvNonexistentInstance;
  int32_t header = 0;
  if (const int rc = FindInstanceHeader(block, id, &header); rc != kOk) return rc;
  return FindNextRecordAfterHeader(block, id, header, cursor, kind);
}

// The same search with the record and the header taken from the handle.
int FindNextRecord(InstanceHandle& instance, int32_t* cursor, int32_t kind) {
  if (instance.id() == -1 || instance.record() == nullptr) return kZvNonexistentInstance;
  int32_t header = 0;
  if (const int rc = instance.header(&header); rc != kOk) return rc;
  return FindNextRecordAfterHeader(instance.block(), instance.id(), header, cursor, kind);
}

int FindFirstRecord(ZvMemoryBlock* block, int32_t id, int32_t kind, int32_t* out_offset) {
  int32_t cursor = -1;
  const int rc = FindNextRecord(block, id, &cursor, kind);
  if (rc == kOk && out_offset != nullptr) *out_offset = cursor;
  return rc;
}

// An unknown instance and a header whose word 3 is 0 give the same answer.
uint32_t InstanceLibrary(ZvMemoryBlock* block, int32_t id) {
  int32_t header = 0;
  if (id == -1 || FindInstanceHeader(block, id, &header) != kOk) return 0;
  return static_cast<uint32_t>(RecordWord(block, header, 3));
}

bool IsScriptInstance(ZvMemoryBlock* block, int32_t id) {
  int32_t header = 0;
  if (FindInstanceHeader(block, id, &header) != kOk) return false;
  // The first record after the header decides; a script record further on does not count.
  return RecordKindAt(block, NextOffset(block, header)) == kRecordScript;
}

bool IsApplicationInstance(ZvMemoryBlock* block, int32_t id) {
  int32_t header = 0;
  if (FindInstanceHeader(block, id, &header) != kOk) return false;
  const int32_t kind = RecordKindAt(block, NextOffset(block, header));
  // An instance with nothing behind its header, or the next header there, is neither a script nor
  // an application.
  return kind != 0 && kind != kRecordInstanceHeader && kind != kRecordScript;
}

RecordText GetInstanceName(ZvMemoryBlock* block, int32_t id) {
  int32_t header = 0;
  RecordText name;
  if (FindInstanceHeader(block, id, &header) != kOk || RecordLengthAt(block, header) < kHeaderRecordWords)
    return name;
  name.text = reinterpret_cast<const char*>(Words(block) + header + 4);
  // Bounded by the field, so a field without a NUL cannot run on into the next record. The text
  // points into the list and changes with SetInstanceName.
  name.length = static_cast<int32_t>(strnlen(name.text, kInstanceNameBytes));
  return name;
}

int SetInstanceName(ZvMemoryBlock* block, int32_t id, const char* name, int32_t length) {
  int32_t header = 0;
  if (const int rc = FindInstanceHeader(block, id, &header); rc != kOk) return rc;
  if (RecordLengthAt(block, header) < kHeaderRecordWords) return kZvNonexistentInstance;
  char* field = reinterpret_cast<char*>(Words(block) + header + 4);
  // The name is replaced in place and the fill stays the same, so the change has to be announced.
  NoteRecordListChange(block);
  if (name == nullptr) length = 0;
  else if (length < 0) length = static_cast<int32_t>(strnlen(name, kInstanceNameBytes - 1));
  if (length > kInstanceNameBytes - 1) length = kInstanceNameBytes - 1;
  // Clearing the whole field leaves no tail of a longer old name and keeps the last byte a NUL.
  std::memset(field, 0, kInstanceNameBytes);
  if (length > 0) std::memcpy(field, name, static_cast<size_t>(length));
  return kOk;
}

// A source-text record wins wherever it stands among the instance's records; the first script
// record serves when there is none. Language sections are not considered.
int GetSourceText(ZvMemoryBlock* block, int32_t id, RecordText* out) {
  int32_t header = 0;
  if (const int rc = FindInstanceHeader(block, id, &header); rc != kOk) return rc;
  const int32_t fill = RecordListFill(block);
  int32_t script = -1;
  for (int32_t at = NextOffset(block, header); at < fill; at = NextOffset(block, at)) {
    const int32_t kind = RecordKindAt(block, at);
    if (kind == kRecordInstanceHeader) break;
    if (kind == kRecordSourceText) {
      // start, length, first line, then the text.
      *out = RecordString(block, at, 5);
      return kOk;
    }
    if (kind == kRecordScript && script < 0) script = at;
  }
  if (script < 0) return kZvZVSrcNotAvailable;
  *out = RecordString(block, script, 2);
  return kOk;
}

// n counts from 0 over the extension records visible in the current language; beyond the last, the
// code of the failed search is returned.
int GetExtensionName(ZvMemoryBlock* block, int32_t id, int32_t n, RecordText* out) {
  int32_t cursor = -1;
  for (int32_t i = 0;; ++i) {
    if (const int rc = FindNextRecord(block, id, &cursor, kRecordExtension); rc != kOk) return rc;
    if (i == n) {
      *out = RecordString(block, cursor, 2);
      return kOk;
    }
  }
}

// The caller's cursor is relative to the header, so it stays right between calls when records in
// front of the instance are removed. It is made absolute for the search and relative again on
// success. string1 receives the first string of the record and string2 the second, the reverse of
// the parameter order.
int NextDocHandler(ZvMemoryBlock* block, int32_t id, bool save, int32_t* cursor,
                   RecordText* string2, RecordText* string1) {
  int32_t header = 0;
  if (const int rc = FindInstanceHeader(block, id, &header); rc != kOk) return rc;
  int32_t at = *cursor < 0 ? header : header + *cursor;
  const int rc = FindNextRecord(block, id, &at, save ? kRecordDocSave : kRecordDocOpen);
  if (rc != kOk) return rc;
  int32_t next = 0;
  const RecordText first = RecordString(block, at, 2, &next);
  const RecordText second = RecordString(block, at, next);
  if (string1 != nullptr) *string1 = first;
  if (string2 != nullptr) *string2 = second;
  *cursor = at - header;
  return kOk;
}

void RemoveInstanceRecords(ZvMemoryBlock* block, int32_t id) {
  int32_t header = 0;
  if (FindInstanceHeader(block, id, &header) != kOk) return;
  const int32_t fill = RecordListFill(block);
  // Finds the end of the instance: the next header, or the fill for the last one.
  int32_t end = NextOffset(block, header);
  while (end < fill && RecordKindAt(block, end) != kRecordInstanceHeader) end = NextOffset(block, end);
  uint32_t* words = Words(block);
  // The ranges may overlap, hence memmove. With the header at 100, the end at 160 and the fill at
  // 300, 140 words move down by 60 and the fill becomes 240.
  std::memmove(words + header, words + end, 4 * static_cast<size_t>(fill - end));
  SetRecordWordsUsed(block, fill - (end - header));
}

// Splits the string of a language record at its first ";": "Deutsch;de" gives the name "Deutsch"
// and the code "de". Without a ";" both are the whole string, and an offset that names no language
// record gives two empty texts.
void GetLanguageNames(ZvMemoryBlock* block, int32_t id, int32_t offset, RecordText* display,
                      RecordText* code) {
  RecordText whole;
  int32_t header = 0;
  if (offset >= 0 && FindInstanceHeader(block, id, &header) == kOk &&
      RecordKindAt(block, header + offset) == kRecordLanguage)
    whole = RecordString(block, header + offset, 2);
  RecordText name = whole, language = whole;
  if (whole.text != nullptr) {
    const void* semicolon = std::memchr(whole.text, ';', static_cast<size_t>(whole.length));
    if (semicolon != nullptr) {
      const int32_t at = static_cast<int32_t>(static_cast<const char*>(semicolon) - whole.text);
      name.length = at;
      // Nothing after the ";": the code is the whole string.
      if (at + 1 < whole.length) language = RecordText{whole.text + at + 1, whole.length - at - 1};
    }
  }
  if (display != nullptr) *display = name;
  if (code != nullptr) *code = language;
}

// Lists each display name once, although several records may carry it: a record is passed over
// when an earlier one up to the starting point has the same name. *cursor is relative to the
// header, the form in which the current language is kept.
int NextLanguage(ZvMemoryBlock* block, int32_t id, int32_t* cursor, RecordText* display,
                 RecordText* code) {
  int32_t header = 0;
  if (const int rc = FindInstanceHeader(block, id, &header); rc != kOk) return rc;
  const int32_t start = *cursor < 0 ? header : header + *cursor;
  int32_t at = start;
  for (;;) {
    if (const int rc = FindNextRecord(block, id, &at, kRecordLanguage); rc != kOk) return rc;
    RecordText name;
    GetLanguageNames(block, id, at - header, &name, nullptr);
    bool seen = false;
    // On the first call nothing has been listed yet, so -1 skips the comparison and the first
    // language is taken.
    int32_t before = *cursor < 0 ? -1 : header;
    // Language records that lie before the starting point, the started-from one included.
    while (!seen && before >= 0 &&
           FindNextRecord(block, id, &before, kRecordLanguage) == kOk && before <= start) {
      RecordText earlier;
      GetLanguageNames(block, id, before - header, &earlier, nullptr);
      seen = TextsEqual(earlier, name);
    }
    if (!seen) {
      *cursor = at - header;
      GetLanguageNames(block, id, *cursor, display, code);
      return kOk;
    }
  }
}

int GetCurrentLanguage(ZvMemoryBlock* block, int32_t id, int32_t* offset, RecordText* display,
                       RecordText* code) {
  const InstanceRecord* record = FindInstance(block, id);
  if (record == nullptr) return kZvNonexistentInstance;
  // The offset is handed out as stored, even when it names no language record; the two texts are
  // then empty.
  if (offset != nullptr) *offset = record->language;
  GetLanguageNames(block, id, record->language, display, code);
  return kOk;
}

int SetCurrentLanguage(ZvMemoryBlock* block, int32_t id, int32_t offset) {
  InstanceRecord* record = FindInstance(block, id);
  if (record == nullptr) return kZvNonexistentInstance;
  // Choosing the language already current does not raise the changed flag.
  if (record->language != offset) {
    record->language = offset;
    record->flags |= kInstanceLanguageChanged;
  }
  return kOk;
}

// Compares the name with display name and code alike, ignoring ASCII case; the first language in
// list order that fits is selected. Without a match the current language stays.
int SelectLanguageByName(ZvMemoryBlock* block, int32_t id, const char* name, int32_t length) {
  if (name == nullptr) length = 0;
  else if (length < 0) length = static_cast<int32_t>(std::strlen(name));
  int32_t cursor = -1;
  RecordText display, code;
  while (NextLanguage(block, id, &cursor, &display, &code) == kOk) {
    if (AsciiEqualNoCase(display.text, display.length, name, length) ||
        AsciiEqualNoCase(code.text, code.length, name, length))
      return SetCurrentLanguage(block, id, cursor);
  }
  return kZvUndefElement;
}

// Collects what a lookup in the list depends on, so that a result kept with the stamp can be
// reused while the stamp is the same. The language belongs to it because it decides which records
// a search sees. Without a cache or a running instance *out is not written.
bool CurrentRecordStamp(ZvMemoryBlock* block, int32_t instance, int32_t header,
                        RecordIndexStamp* out) {
  const HandlerBlockCache* cache = BlockHandlerCache(block);
  const InstanceRecord* record = RunningInstanceRecord(block, instance);
  if (cache == nullptr || record == nullptr) return false;
  *out = RecordIndexStamp{cache->generation, RecordListFill(block), instance, header,
                          record->language};
  return true;
}

}  // namespace kvx
