/*
 * A typed key is matched against the instance's key-down records, and the chosen handler block
 * runs inside an undo level of its own, followed by a redraw and the watch handlers. When the scan
 * chooses no block, the key goes to the default undo and redo actions instead. The undo level has
 * to be pushed before the handler runs, because the handler may change the variables.
 */
#include "app/handlers/keydown_handlers.h"

#include "app/figures/figure_state.h"
#include "app/handlers/draw_dispatch.h"
#include "app/handlers/figure_changes.h"
#include "app/handlers/handler_executor.h"
#include "app/store/framework_errors.h"
#include "app/store/instances.h"
#include "app/store/record_list.h"
#include "app/store/var_store.h"
#include "engine/core/error_codes.h"
#include "engine/core/unicode.h"

namespace kvx {
namespace {

// The undo tag of a keydown handler's level.
constexpr uint32_t kKeydownUndoTag = 5;

}  // namespace

int DefaultKeyAction(ZvMemoryBlock** block_ref, int32_t instance, uint16_t key) {
  switch (key) {
    case '9':
    case 'z':
      return UndoInstance(block_ref, instance);
    case '0':
    case 'Z':
      return RedoInstance(block_ref, instance);
    default:
      return kZvUndefElement;
  }
}

int DispatchKeydown(ZvMemoryBlock** block_ref, int32_t instance, uint16_t key) {
  const InstanceRecord* record = FindInstance(*block_ref, instance);
  if (record == nullptr) return kZvNonexistentInstance;
  int32_t header = 0;
  if (const int rc = FindInstanceHeader(*block_ref, instance, &header); rc != kOk) return rc;
  if (record->text_field[1] >= 0) return kErrNotSupported;
  // The handler block follows the key text.
  int32_t chosen = -1, any = -1;
  for (int32_t cursor = -1;;) {
    const int found = FindNextRecord(*block_ref, instance, &cursor, kRecordKeyDown);
    if (found == kZvUndefElement) break;
    if (found != kOk) return found;
    int32_t next = 0;
    const RecordText text = RecordString(*block_ref, cursor, 2, &next);
    const int32_t after = cursor + next;  // absolute offset of the handler block
    if (text.length <= 0) {
      // A later record without key text replaces an earlier one, and the scan goes on because an
      // exact match may still follow.
      any = after;
      continue;
    }
    int position = 0;
    char32_t c = 0;
    // Only the first character counts, so the key text "ab" answers to 'a'. Text that cannot be
    // decoded gives 0 and matches no printable key.
    if (!DecodeUtf8Char(text.text, text.length, &position, &c)) c = 0;
    if (c == key) {
      chosen = after;
      break;
    }
  }
  if (chosen < 0) chosen = any;
  if (chosen < 0) return DefaultKeyAction(block_ref, instance, key);
  if (const int rc = PushUndoLevel(BlockVarStore(*block_ref), instance, kKeydownUndoTag); rc != kOk)
    return rc;
  HandlerRun run;
  run.event_code = kEventKeydown;
  run.kind_text = "keydown";
  run.key = key;
  // The scan works with absolute offsets but the executor takes one relative to the header: a
  // block at 260 under a header at 200 is passed as 60.
  const int rc = ExecuteHandler(block_ref, instance, chosen - header, run);
  // The level goes away on a cancelled run too, which then counts as success but skips the redraw.
  if (rc != kOk) {
    (void)DropLastUndoLevel(BlockVarStore(*block_ref), instance);
    return rc == kHandlerAlreadyRunning ? kOk : rc;
  }
  // The redraw and the watch handlers report their own errors.
  (void)DispatchDraw(block_ref, instance);
  (void)DispatchWatch(block_ref, instance);
  return kOk;
}

}  // namespace kvx
