/*
 * Decides on each timer tick whether an instance's idle handler runs, runs it and works out when
 * it is next due. The instance record carries the state between ticks: idle_state switches the
 * processing, idle_value holds the due time and idle_timing tells which pace the handler chose.
 * While the handler runs, idle_value can hold that pace instead, and DispatchIdle turns it back
 * into a due time afterwards. A failure switches idle processing off until SetIdleProcessing or a
 * new initialisation turns it on.
 */
#include "app/handlers/idle_handlers.h"

#include "app/handlers/draw_dispatch.h"
#include "app/store/framework_errors.h"
#include "app/handlers/handler_executor.h"
#include "app/handlers/host_interface.h"
#include "app/store/instances.h"
#include "app/store/record_list.h"
#include "engine/core/error_codes.h"

namespace kvx {
namespace {

// Seconds between idle runs when the handler sets no pace.
constexpr double kDefaultIdlePeriod = 0.1;

double ClockNow(ZvMemoryBlock* block) {
  return block->clock == nullptr ? 0.0 : ReadFrameworkTimer(block, kIdleTimerSlot, false);
}

// A 1 x 1 grid whose subplot shows no figure with a draw handler: rebuilding
// its display list after an idle run would change nothing drawn.
bool DrawsNothing(const InstanceRecord* record) {
  return !record->free_layout && record->rows == 1 && record->columns == 1 &&
         record->subplots[0].drawHandler < 0;
}

}  // namespace

bool HasIdleHandler(ZvMemoryBlock* block, int32_t instance) {
  return FindFirstRecord(block, instance, kRecordIdle, nullptr) == kOk;
}

bool IsIdleProcessingOn(InstanceHandle& instance) {
  // An instance still initialising also counts as on here, although DispatchIdle won't run its
  // handler yet.
  const InstanceRecord* record = instance.record();
  return record != nullptr && record->idle_state != kIdleOff &&
         HasIdleHandler(instance.block(), instance.id());
}

void SetIdleProcessing(InstanceHandle& instance, bool on) {
  InstanceRecord* record = instance.record();
  if (record == nullptr) return;
  if (!on) {
    // Only a change from off to on resets the timing, so switching on an instance that is already
    // on keeps the pace its handler chose.
    record->idle_state = kIdleOff;
  } else if (record->idle_state == kIdleOff) {
    record->idle_state = kIdleOn;
    record->idle_timing = 0;
  }
  record->flags |= kInstanceStateChanged;
}

double GetIdleDueTime(InstanceHandle& instance) {
  const InstanceRecord* record = instance.record();
  return record == nullptr ? -1.0 : record->idle_value;
}

int DispatchIdle(ZvMemoryBlock** block_ref, int32_t instance, bool redraw) {
  InstanceHandle h(block_ref, instance);
  return DispatchIdle(h, redraw);
}

int DispatchIdle(InstanceHandle& h, bool redraw) {
  ZvMemoryBlock** const block_ref = h.block_ref();
  InstanceRecord* record = h.record();
  if (record == nullptr) return kZvNonexistentInstance;
  const double now = ClockNow(*block_ref);
  // Without a clock now is 0, so the waiting test never holds and an enabled handler runs on every
  // call.
  if (record->idle_value > 0 && now > 0 && now < record->idle_value) return kIdleNothingDone;
  if (record->idle_enabled == 0 || record->idle_state != kIdleOn) return kIdleNothingDone;
  int32_t header = 0;
  if (const int rc = h.header(&header); rc != kOk) return rc;
  int32_t at = -1;
  // Having no idle handler counts as success, not as kIdleNothingDone.
  if (FindNextRecord(h, &at, kRecordIdle) != kOk) return kOk;
  // Cleared before the run, so that a 1 or 2 found afterwards was set during it.
  record->idle_timing = 0;
  HandlerRun run;
  run.event_code = kEventIdle;
  run.kind_text = "idle";
  // The handler block follows the kind and length words.
  const int rc = ExecuteHandler(h, at + 2 - header, run);
  // The handler may have moved the block or closed its own instance, so the old record pointer
  // can't be used any more.
  record = h.record();
  if (record == nullptr) return rc != kOk ? rc : kZvNonexistentInstance;
  switch (record->idle_timing) {
    case 1:  // _idlerate: seconds to the next run
      // now was read before the handler ran, so the pace is measured from start to start: a start
      // at 12.0 with a rate of 0.5 gives 12.5.
      record->idle_value = now + record->idle_value;
      break;
    case 2:  // _idleamount: the share of time the handler may take
      record->idle_value = record->idle_mark < 0 || record->idle_value <= 0
                               ? now + kDefaultIdlePeriod
                               : (now - record->idle_mark) / record->idle_value;
      break;
    default:
      record->idle_value = now + kDefaultIdlePeriod;
      break;
  }
  record->idle_mark = now;
  if (rc == kOk && redraw && !IsSilentCancel(*block_ref, kHandlerAlreadyRunning)) {
    // A failed rebuild is not reported to the caller; it only switches idle processing off, and
    // only if the instance still exists.
    if (!DrawsNothing(record) && RedrawSubplotsOnly(h) != kOk)
      if (InstanceRecord* r = h.record()) r->idle_state = kIdleOff;
    return kOk;
  }
  if (rc != kOk) {
    record->idle_state = kIdleOff;
    // kHandlerAlreadyRunning is passed on as success, but idle processing has been switched off by
    // then all the same.
    return rc == kHandlerAlreadyRunning ? kOk : rc;
  }
  return kOk;
}

int RunIdleTick(ZvMemoryBlock** block_ref, int32_t instance) {
  // Keeps a timer tick from starting an idle handler in the middle of another handler.
  if ((*block_ref)->handler_running != 0) return kIdleNothingDone;
  return DispatchIdle(block_ref, instance, true);
}

}  // namespace kvx
