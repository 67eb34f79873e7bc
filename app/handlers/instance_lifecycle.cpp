/*
 * Takes instances from initialisation to closing and answers lookups over the block's instance
 * records. InitializeInstance ends an earlier run, resets levels and layout, runs the init
 * handlers and then restores the data record; CloseInstance runs the terminate handlers before it
 * removes the instance. Both go through RunHandlerRecords, which executes the matching records in
 * order and stops at the first failure. Handlers may move the block or remove the instance, so
 * record pointers and header offsets are fetched again after they run.
 */
#include "app/handlers/instance_lifecycle.h"

#include <climits>
#include <cstring>
#include <string>

#include "app/figures/figure_layout.h"
#include "app/figures/figure_state.h"
#include "app/handlers/data_restore.h"
#include "app/handlers/draw_dispatch.h"
#include "app/handlers/handler_executor.h"
#include "app/handlers/idle_handlers.h"
#include "app/store/framework_errors.h"
#include "app/store/instance_texts.h"
#include "app/store/record_list.h"
#include "app/store/var_store.h"
#include "app/store/instance_values.h"
#include "graphics/commands/plot_arena.h"

namespace kvx {

int RunHandlerRecords(ZvMemoryBlock** block_ref, int32_t id, int32_t kind, int32_t event,
                      const char* kind_text, int32_t* ran) {
  int32_t header = 0;
  if (const int rc = FindInstanceHeader(*block_ref, id, &header); rc != kOk) return rc;
  HandlerRun run;
  run.event_code = event;
  run.kind_text = kind_text;
  for (int32_t cursor = -1;;) {
    const int found = FindNextRecord(*block_ref, id, &cursor, kind);
    // Running out of records is the normal end, so an instance with no handler of this kind also
    // succeeds.
    if (found == kZvUndefElement) return kOk;
    if (found != kOk) return found;
    // The handler block follows the kind and length words.
    if (const int rc = ExecuteHandler(block_ref, id, cursor + 2 - header, run); rc != kOk) return rc;
    // Reached only after a success, so a handler that failed isn't counted.
    if (ran != nullptr) ++*ran;
    // ExecuteHandler takes offsets relative to the instance header: a cursor of 120 with the
    // header at 100 gives 22. The handler may have shifted the header, and if it removed the
    // instance the loop ends here with the error.
    if (const int rc = FindInstanceHeader(*block_ref, id, &header); rc != kOk) return rc;
  }
}

int32_t FirstInstanceId(ZvMemoryBlock* block) {
  for (int32_t k = 0; k < block->instance_count; ++k) {
    const int32_t id = InstanceRecordAt(block, k)->id;
    // Records without a header in the record list are passed over, so the result can differ from
    // the first id of ListInstanceIds.
    if (FindInstanceHeader(block, id, nullptr) == kOk) return id;
  }
  return -1;
}

int32_t GetInstanceCount(const ZvMemoryBlock* block) { return block->instance_count; }

int32_t ListInstanceIds(ZvMemoryBlock* block, int32_t* ids) {
  // The caller's array must have room for GetInstanceCount entries; nothing here limits the
  // writing.
  for (int32_t k = 0; k < block->instance_count; ++k) ids[k] = InstanceRecordAt(block, k)->id;
  return block->instance_count;
}

int32_t FindInstanceByName(ZvMemoryBlock* block, const char* name) {
  if (name == nullptr) return -1;
  for (int32_t k = 0; k < block->instance_count; ++k) {
    const int32_t id = InstanceRecordAt(block, k)->id;
    int32_t header = -1;
    // A header record too short to hold the name field is skipped, so the comparison below stays
    // inside the record.
    if (FindNextRecord(block, id, &header, kRecordInstanceHeader) != kOk ||
        RecordLengthAt(block, header) < kHeaderRecordWords)
      continue;
    const char* field = reinterpret_cast<const char*>(BlockRecordList(block) + header + 4);
    bool match = true;
    // The stored name may carry an extension: "demo" matches "demo" and "demo.x" but not "demo2".
    // A name that fills the whole field matches without reaching a terminator, and further
    // characters of it are ignored.
    for (int32_t i = 0; i < kInstanceNameBytes; ++i) {
      if (name[i] == '\0') {
        match = field[i] == '\0' || field[i] == '.';
        break;
      }
      if (field[i] != name[i]) {
        match = false;
        break;
      }
    }
    if (match) return id;
  }
  return -1;
}

int SkipNextWindowResize(ZvMemoryBlock* block, int32_t id, bool flag) {
  InstanceRecord* record = FindInstance(block, id);
  if (record == nullptr) return kZvNonexistentInstance;
  record->skip_window_resize = flag ? 1 : 0;
  return kOk;
}

uint32_t CombinedInstanceFlags(ZvMemoryBlock* block) {
  uint32_t flags = 0;
  for (int32_t k = 0; k < block->instance_count; ++k) flags |= InstanceRecordAt(block, k)->flags;
  return flags;
}

int InitializeInstance(ZvMemoryBlock** block_ref, int32_t id) {
  InstanceHandle h(block_ref, id);
  return InitializeInstance(h);
}

int InitializeInstance(InstanceHandle& h) {
  const RunningInstanceScope running(h);
  ZvMemoryBlock** const block_ref = h.block_ref();
  const int32_t id = h.id();
  InstanceRecord* record = h.record();
  if (record == nullptr) return kZvNonexistentInstance;
  // A script instance has only its level, first-run mark and layout set; no handlers run and no
  // data is restored.
  if (IsScriptInstance(*block_ref, id)) {
    record->previous_level = 0;
    record->first_run = 1;
    ResetFigureLayout(h, false);
    return kOk;
  }
  record->previous_level = 1;
  if (const int rc = h.header(nullptr); rc != kOk) return rc;
  // DispatchIdle runs only in the state kIdleOn, so no idle handler can start before
  // initialisation is complete.
  record->idle_state = kIdleInitialising;
  record->idle_value = -1;
  record->idle_mark = -1;
  // Initialising again first ends the earlier run, before the levels are reset below. A failing
  // terminate handler doesn't prevent the new start.
  if (record->initialised) {
    (void)RunTerminateHandlers(block_ref, id, record);
    record = h.record();
  }
  record->selection = 0;
  int err = ResetInstanceLevels(*block_ref, id);
  ResetFigureLayout(h, false);
  int32_t at = 0;
  if (err == kOk && FindFirstRecord(*block_ref, id, kRecordFigure, &at) == kOk) {
    int32_t header = 0;
    (void)h.header(&header);
    err = AssignFigureToSubplots(h, -1, -1, at - header, true);
  }
  record = h.record();
  if (err == kOk && FindFirstRecord(*block_ref, id, kRecordUserInterface, &at) == kOk)
    record->ui_options = static_cast<uint32_t>(RecordWord(*block_ref, at, 2));
  // From the reset onward each step runs only if err is still kOk, so the first failure is the one
  // returned.
  if (err == kOk) err = RunHandlerRecords(block_ref, id, kRecordInit, kEventInit, "init", nullptr);
  FreePlotBlock(BlockPlotArena(*block_ref), id);
  // Restored after the init handlers, so they can't overwrite what the data record brings back.
  if (err == kOk && FindFirstRecord(*block_ref, id, kRecordData, &at) == kOk) {
    // A copy: the block, and the record list with it, may move while the data is restored.
    const RecordText data = RecordString(*block_ref, at, 2);
    const std::string text(data.text == nullptr ? "" : data.text, static_cast<size_t>(data.length));
    err = RestoreDataFile(block_ref, id, text.data(), static_cast<int32_t>(text.size()));
  }
  record = h.record();
  // The handlers or the restore may have removed the instance; an earlier error takes precedence
  // over reporting that.
  if (record == nullptr) return err != kOk ? err : kZvNonexistentInstance;
  if (err == kOk) {
    record->initialised = 1;
    record->idle_state = HasIdleHandler(*block_ref, id) ? kIdleOn : kIdleOff;
  } else {
    record->idle_state = kIdleOff;
  }
  record->idle_timing = 0;
  // Assigned rather than added, so flags raised during initialisation are dropped and only the
  // redraw request remains.
  record->flags = kInstanceRedrawRequested;
  return err;
}

int RunTerminateHandlers(ZvMemoryBlock** block_ref, int32_t id, InstanceRecord* record) {
  if (record == nullptr || !record->initialised) return kOk;
  if (const int rc = FindInstanceHeader(*block_ref, id, nullptr); rc != kOk) return rc;
  // Cleared before the handlers run: if one of them closes its own instance, the nested call
  // returns at once and they aren't run twice.
  record->initialised = 0;
  record->idle_state = kIdleOff;
  return RunHandlerRecords(block_ref, id, kRecordTerminate, kEventTerminate, "terminate", nullptr);
}

int CloseInstance(ZvMemoryBlock** block_ref, int32_t id) {
  InstanceHandle h(block_ref, id);
  InstanceRecord* record = h.record();
  if (record == nullptr) return kZvNonexistentInstance;
  // The result is kept and returned at the end, because the instance is removed even when a
  // terminate handler fails.
  const int rc = RunTerminateHandlers(block_ref, id, record);
  RemoveInstanceRecords(*block_ref, id);
  DeleteInstance(*block_ref, id);
  return rc;
}

void RunLanguageInit(InstanceHandle& h) {
  if (h.record() == nullptr) return;
  if (h.header(nullptr) == kOk) {
    int32_t ran = 0;
    (void)RunHandlerRecords(h.block_ref(), h.id(), kSearchLanguageInit, kEventLanguageInit, "init",
                            &ran);
    // True as soon as one handler succeeded, even if a later one failed. The language flag is
    // cleared before the drawing, so the draw handlers no longer see it set.
    if (ran > 0) {
      if (InstanceRecord* record = h.record()) record->flags &= ~kInstanceLanguageChanged;
      (void)DispatchDraw(h);
    }
  }
  // Done whether or not a handler ran, since the menus have to be rebuilt in the new language
  // either way. The record is fetched again because drawing may have removed the instance.
  if (InstanceRecord* record = h.record())
    record->flags = (record->flags & ~kInstanceLanguageChanged) | kInstanceMenusToRebuild;
}

}  // namespace kvx
