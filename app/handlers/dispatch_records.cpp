/*
 * Gathers the offsets of an instance's keydown and watch records and whether it has a figure
 * record, so that dispatch need not walk the record list each time. FindDispatchRecords answers
 * from the block's index while its stamp equals the current one. Otherwise FillIndex walks the
 * records again, into that index, or into the caller's own when there is no index or no current
 * stamp.
 */
#include "app/handlers/dispatch_records.h"

#include "app/store/framework_errors.h"
#include "app/store/instances.h"
#include "app/store/record_list.h"
#include "engine/core/error_codes.h"
#include "engine/core/unicode.h"

namespace kvx {
namespace {

// Calls add(cursor) for each record of the kind in the instance, in record
// order; 0, or the walk's error.
template <typename Add>
int WalkRecords(ZvMemoryBlock* block, int32_t instance, int32_t kind, Add add) {
  for (int32_t cursor = -1;;) {
    const int found = FindNextRecord(block, instance, &cursor, kind);
    if (found == kZvUndefElement) return kOk;
    if (found != kOk) return found;
    add(cursor);
  }
}

int FillIndex(ZvMemoryBlock* block, int32_t instance, DispatchRecordIndex* index) {
  // The index may hold an earlier walk's results, so it is emptied before anything is added.
  index->has_figure = false;
  index->keys.clear();
  index->watches.clear();
  int32_t figure = -1;
  const int rc = FindNextRecord(block, instance, &figure, kRecordFigure);
  if (rc != kOk && rc != kZvUndefElement) return rc;
  index->has_figure = rc == kOk;
  if (const int e = WalkRecords(block, instance, kRecordKeyDown, [&](int32_t cursor) {
        // The handler block follows the key text.
        int32_t next = 0;
        const RecordText text = RecordString(block, cursor, 2, &next);
        // An empty key text sets every_key and leaves key 0; otherwise only the first character
        // counts, so "ab" is filed under "a".
        DispatchRecordIndex::Key key{0, text.length <= 0, cursor + next};
        int position = 0;
        if (!key.every_key && !DecodeUtf8Char(text.text, text.length, &position, &key.key))
          key.key = 0;
        index->keys.push_back(key);
      });
      e != kOk)
    return e;
  return WalkRecords(block, instance, kRecordWatch,
                     [&](int32_t cursor) { index->watches.push_back(cursor); });
}

}  // namespace

int FindDispatchRecords(ZvMemoryBlock* block, int32_t instance, int32_t header,
                        DispatchRecordIndex* local, const DispatchRecordIndex** out) {
  *out = local;
  DispatchRecordIndex* index = BlockDispatchRecords(block);
  RecordIndexStamp now;
  if (index == nullptr || !CurrentRecordStamp(block, instance, header, &now))
    return FillIndex(block, instance, local);
  // Generation 0 marks an index not made, which is refilled even if the stamps are equal.
  if (index->stamp.generation != 0 && index->stamp == now) {
    *out = index;
    return kOk;
  }
  // A walk that fails leaves the index unmade.
  index->stamp = RecordIndexStamp{};
  if (const int rc = FillIndex(block, instance, index); rc != kOk) return rc;
  index->stamp = now;
  *out = index;
  return kOk;
}

}  // namespace kvx
