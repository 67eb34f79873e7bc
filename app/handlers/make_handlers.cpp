#include "app/handlers/make_handlers.h"

#include <vector>

#include "app/store/framework_errors.h"
#include "app/handlers/handler_executor.h"
#include "app/store/instances.h"
#include "app/store/record_list.h"
#include "app/store/var_store.h"

namespace kvx {
namespace {

// A variable of the instance's section (not a literal, not a standard
// variable that is computed from the event).
bool IsStoredVariable(const uint8_t* store, int32_t instance, uint32_t raw) {
  const int32_t id = static_cast<int32_t>(raw);
  if (id >= kLiteralIdBase || id < -kLiteralIdBase) return false;
  return HasVariable(store, instance, id);
}

bool NeedsValue(const uint8_t* store, int32_t instance, int32_t level, uint32_t raw) {
  const int32_t id = static_cast<int32_t>(raw);
  return IsStoredVariable(store, instance, raw) && !HasVariableValue(store, instance, level, id) &&
         !IsVariableInvalid(store, instance, level, id);
}

void MarkInvalid(ZvMemoryBlock* block, int32_t instance, int32_t level, uint32_t raw) {
  (void)MarkVariableInvalid(BlockVarStore(block), instance, level, static_cast<int32_t>(raw),
                            BlockInvalidMarks(block), BlockCellSearch(block));
}

int ClearMarks(ZvMemoryBlock* block, int32_t instance, int32_t level) {
  return ClearInvalidMarks(BlockVarStore(block), instance, level, BlockInvalidMarks(block));
}

// The instance's make records in record order from the block's index,
// found again when the record list, the instance's header or its current
// language changed since; null when the host keeps no index.
const std::vector<int32_t>* IndexedMakeRecords(ZvMemoryBlock* block, int32_t instance,
                                               int32_t header) {
  MakeRecordIndex* index = BlockMakeRecords(block);
  RecordIndexStamp now;
  if (index == nullptr || !CurrentRecordStamp(block, instance, header, &now)) return nullptr;
  if (!(index->stamp == now)) {
    index->records.clear();
    for (int32_t cursor = -1; FindNextRecord(block, instance, &cursor, kRecordMake) == kOk;)
      index->records.push_back(cursor);
    index->stamp = now;
  }
  return &index->records;
}

// Calls visit(handler offset, view) for every make record of the instance
// in record order until visit answers true; true when one did. Visits
// change variables only, never records.
template <typename Visit>
bool ForEachMakeHandler(ZvMemoryBlock* block, int32_t instance, int32_t header, Visit visit) {
  const auto visit_record = [&](int32_t cursor) {
    HandlerBlockView hb;
    const int32_t offset = cursor + 2 - header;
    return FindHandlerBlock(block, header, offset, &hb) && visit(offset, hb);
  };
  if (const std::vector<int32_t>* records = IndexedMakeRecords(block, instance, header)) {
    for (const int32_t cursor : *records)
      if (visit_record(cursor)) return true;
    return false;
  }
  for (int32_t cursor = -1; FindNextRecord(block, instance, &cursor, kRecordMake) == kOk;)
    if (visit_record(cursor)) return true;
  return false;
}

bool Contains(const uint32_t* ids, int32_t n, uint32_t id) {
  for (int32_t i = 0; i < n; ++i)
    if (ids[i] == id) return true;
  return false;
}

}  // namespace

namespace {

// Marks the inputs of the handler block (every declared variable when there
// is none) that need a value, then what the make handlers computing them
// need; the invalid marks of the level are cleared already.
bool MarkMissingFrom(ZvMemoryBlock* block, int32_t instance, int32_t header,
                     const HandlerBlockView* handler, int32_t level) {
  uint8_t* store = BlockVarStore(block);
  bool marked = false;
  if (handler != nullptr) {
    for (int32_t i = 0; i < handler->inputs; ++i) {
      if (!NeedsValue(store, instance, level, handler->input_ids[i])) continue;
      MarkInvalid(block, instance, level, handler->input_ids[i]);
      marked = true;
    }
  } else {
    int32_t id = 0;
    for (int32_t n = 0; GetVariableIdByIndex(store, instance, n, false, &id) == kOk; ++n) {
      const uint32_t raw = static_cast<uint32_t>(id);
      if (!NeedsValue(store, instance, level, raw)) continue;
      MarkInvalid(block, instance, level, raw);
      marked = true;
    }
  }
  if (!marked) return false;
  // What a needed make output needs is needed too; after every new mark the
  // walk starts again from the first make record.
  while (ForEachMakeHandler(block, instance, header, [&](int32_t, const HandlerBlockView& hb) {
    for (int32_t o = 0; o < hb.outputs; ++o) {
      if (!IsVariableInvalid(store, instance, level, static_cast<int32_t>(hb.output_ids[o]))) continue;
      bool added = false;
      for (int32_t i = 0; i < hb.inputs; ++i) {
        if (!NeedsValue(store, instance, level, hb.input_ids[i])) continue;
        MarkInvalid(block, instance, level, hb.input_ids[i]);
        added = true;
      }
      if (added) return true;
    }
    return false;
  })) {
  }
  return true;
}

// MarkMissingMakeInputs, the marks noted in the block's log.
bool MarkMissing(ZvMemoryBlock* block, int32_t instance, int32_t handler_offset,
                 bool previous_level) {
  int32_t header = 0;
  if (FindInstanceHeader(block, instance, &header) != kOk) return false;
  const int32_t level = previous_level ? 1 : 0;
  (void)ClearMarks(block, instance, level);
  if (handler_offset < 0) return MarkMissingFrom(block, instance, header, nullptr, level);
  HandlerBlockView hb;
  if (!FindHandlerBlock(block, header, handler_offset, &hb)) return false;
  return MarkMissingFrom(block, instance, header, &hb, level);
}

// The rounds of RunMakeHandlers; the first one takes the caller's handler
// block when it has one. *ran is set once a make handler runs.
int MakeRounds(ZvMemoryBlock** block_ref, int32_t instance, int32_t handler_offset,
               const FoundHandler* found, bool previous_level, bool retry, bool* ran) {
  const int32_t level = previous_level ? 1 : 0;
  for (;;) {
    ZvMemoryBlock* block = *block_ref;
    int32_t header = 0;
    if (found != nullptr) {
      // A handler block without inputs needs nothing. The round would only
      // clear the level's invalid marks, and none outlive a round.
      if (found->view.inputs == 0) return kOk;
      header = found->header;
      (void)ClearMarks(block, instance, level);
      const bool marked = MarkMissingFrom(block, instance, header, &found->view, level);
      found = nullptr;
      if (!marked) return kOk;
    } else {
      if (const int rc = FindInstanceHeader(block, instance, &header); rc != kOk) return rc;
      if (!MarkMissing(block, instance, handler_offset, previous_level)) return kOk;
    }
    uint8_t* store = BlockVarStore(block);
    int32_t runnable = -1;
    int32_t wanted = 0;
    ForEachMakeHandler(block, instance, header, [&](int32_t offset, const HandlerBlockView& hb) {
      for (int32_t o = 0; o < hb.outputs; ++o) {
        const int32_t out = static_cast<int32_t>(hb.output_ids[o]);
        if (!IsVariableInvalid(store, instance, level, out)) continue;
        for (int32_t i = 0; i < hb.inputs; ++i) {
          if (IsStoredVariable(store, instance, hb.input_ids[i]) &&
              !HasVariableValue(store, instance, level, static_cast<int32_t>(hb.input_ids[i])))
            return false;
        }
        runnable = offset;
        wanted = out;
        return true;
      }
      return false;
    });
    // Whatever is still needed cannot be computed and stays unset.
    if (runnable < 0) {
      (void)ClearMarks(block, instance, level);
      return kOk;
    }
    (void)ClearMarks(block, instance, level);
    HandlerRun run;
    run.previous_level = previous_level ? 1 : 0;
    run.retry = retry ? 1 : 0;
    run.nested = 1;
    run.event_code = kEventMake;
    run.fd = -1;
    run.kind_text = "make";
    *ran = true;
    if (const int rc = ExecuteHandler(block_ref, instance, runnable, run); rc != kOk) return rc;
    // A make handler that ran without giving the output it was run for
    // would be run again forever.
    if (!HasVariableValue(BlockVarStore(*block_ref), instance, level, wanted)) return kOk;
  }
}

}  // namespace

bool MarkMissingMakeInputs(ZvMemoryBlock* block, int32_t instance, int32_t handler_offset,
                           bool previous_level) {
  const bool marked = MarkMissing(block, instance, handler_offset, previous_level);
  // The marks stay for the caller, beyond what the log can follow.
  if (marked) ForgetInvalidMarks(BlockInvalidMarks(block));
  return marked;
}

int RunMakeHandlers(ZvMemoryBlock** block_ref, int32_t instance, int32_t handler_offset,
                    bool previous_level, bool retry) {
  bool ran = false;
  return MakeRounds(block_ref, instance, handler_offset, nullptr, previous_level, retry, &ran);
}

int RunMakeHandlersFor(ZvMemoryBlock** block_ref, int32_t instance, int32_t handler_offset,
                       const FoundHandler& found, bool previous_level, bool retry, bool* ran) {
  *ran = false;
  return MakeRounds(block_ref, instance, handler_offset, &found, previous_level, retry, ran);
}

int InvalidateMakeOutputs(ZvMemoryBlock* block, int32_t instance, int32_t handler_or_variable,
                          bool single_variable) {
  int32_t header = 0;
  if (const int rc = FindInstanceHeader(block, instance, &header); rc != kOk) return rc;
  uint32_t single = static_cast<uint32_t>(handler_or_variable);
  const uint32_t* changed = &single;
  int32_t count = 1;
  if (!single_variable) {
    HandlerBlockView hb;
    if (!FindHandlerBlock(block, header, handler_or_variable, &hb)) return kErrIllegal;
    changed = hb.output_ids;
    count = hb.outputs;
  }
  if (count == 0) return kOk;
  uint8_t* store = BlockVarStore(block);
  auto mark_outputs = [&](const HandlerBlockView& hb, bool skip_changed) {
    bool any = false;
    for (int32_t o = 0; o < hb.outputs; ++o) {
      const uint32_t out = hb.output_ids[o];
      if (skip_changed && Contains(changed, count, out)) continue;
      if (!IsStoredVariable(store, instance, out) ||
          IsVariableInvalid(store, instance, 0, static_cast<int32_t>(out)))
        continue;
      MarkInvalid(block, instance, 0, out);
      any = true;
    }
    return any;
  };
  bool marked = false;
  ForEachMakeHandler(block, instance, header, [&](int32_t, const HandlerBlockView& hb) {
    for (int32_t i = 0; i < hb.inputs; ++i)
      if (Contains(changed, count, hb.input_ids[i])) {
        marked |= mark_outputs(hb, true);
        break;
      }
    return false;
  });
  while (marked) {
    marked = false;
    ForEachMakeHandler(block, instance, header, [&](int32_t, const HandlerBlockView& hb) {
      for (int32_t i = 0; i < hb.inputs; ++i)
        if (IsStoredVariable(store, instance, hb.input_ids[i]) &&
            IsVariableInvalid(store, instance, 0, static_cast<int32_t>(hb.input_ids[i]))) {
          marked |= mark_outputs(hb, false);
          break;
        }
      return false;
    });
  }
  return ClearMarks(block, instance, 0);
}

}  // namespace kvx
