#include "host/platform/framework_input.h"

#include "app/idle_handlers.h"
#include "app/instances.h"
#include "app/keydown_handlers.h"
#include "app/record_list.h"
#include "engine/core/error_codes.h"

namespace kvx {
namespace {

int MouseAtNotSupported(ZvMemoryBlock**, int32_t, double, double, int32_t) {
  return kErrNotSupported;
}
int MouseUpNotSupported(ZvMemoryBlock**, int32_t, int32_t) { return kErrNotSupported; }
int ScrollNotSupported(ZvMemoryBlock**, int32_t, double, double, double, double, int32_t) {
  return kErrNotSupported;
}
int SelectNotSupported(ZvMemoryBlock**, int32_t, double, double) { return kErrNotSupported; }
int32_t ArrowCursor(ZvMemoryBlock*, int32_t, double, double, int32_t) { return 0; }
int ModeNotSupported(ZvMemoryBlock*, int32_t) { return kErrNotSupported; }
int32_t ManipulateMode(ZvMemoryBlock*) { return 1; }

}  // namespace

bool InstanceHasFigures(ZvMemoryBlock* block, int32_t id) {
  if (block == nullptr || FindInstance(block, id) == nullptr) return false;
  return FindFirstRecord(block, id, kRecordFigure, nullptr) == kOk || IsScriptInstance(block, id);
}

ViewInputEntries DefaultViewInputEntries() {
  return ViewInputEntries{&MouseAtNotSupported, &MouseAtNotSupported, &MouseAtNotSupported,
                          &MouseUpNotSupported, &MouseAtNotSupported, &ScrollNotSupported,
                          &SelectNotSupported,  &ArrowCursor,         &DispatchKeydown,
                          &RunIdleTick,    &ModeNotSupported,    &ManipulateMode,
                          &InstanceHasFigures};
}

}  // namespace kvx
