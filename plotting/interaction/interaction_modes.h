// What all mouse entries share: the interaction modes, the gesture codes and
// how a gesture is chosen, the subplot under a point, the undo tags, and the
// running of the figure's mouse handlers.
#pragma once

#include <cstdint>

#include "app/handlers/handler_executor.h"
#include "app/store/instance_handle.h"
#include "app/store/instances.h"
#include "app/store/var_store.h"
#include "app/store/zv_memory.h"

namespace kvx {


// The gesture kept from the press to the release.
enum MouseAction : int32_t {
  kActionNone = 0,
  kActionManipulate = 1,
  kActionZoom = 2,
  kActionZoomX = 3,
  kActionDrag = 4,
  kActionSelect = 5,
  kActionZoomOut = 6,
  kActionZoomXOut = 7,
  kActionDragX = 8,
  kActionOrbit = 11,
  kActionDollySideways = 14,
  kActionDollyForward = 15,
  kActionLegend = 16,
  kActionOverview = 17,
};


// Event codes of the mouse handlers.
enum MouseEvent : int32_t {
  kEventMouseDown = 30,
  kEventMouseDrag = 31,
  kEventMouseDragCont = 32,
  kEventMouseUp = 33,
  kEventMouseDoubleClick = 34,
  kEventMouseOver = 35,
  kEventMouseOut = 36,
  kEventMouseScroll = 37,
  kEventDragIn = 38,
  kEventDragOut = 39,
};

// The answers of the entries that are not errors.
inline constexpr int kNotHandled = 10200;
inline constexpr int kBusy = 10201;
inline constexpr int kNothingToDo = 10202;

// Scale-type bits that refuse zooms: pixel units, and for a zoom along x
// equal aspect too.
inline constexpr uint32_t kNoZoomMask = 0x200;
inline constexpr uint32_t kNoZoomXMask = 0x240;

// True when the instance declares a figure or is a plain script.
bool HasFigures(InstanceHandle& instance);
bool HasFigures(ZvMemoryBlock* block, int32_t instance);

// Whether a zoom gesture zooms in: 2 and 3 without Shift, 6 and 7 with it.
inline bool IsZoomInGesture(int32_t action, bool shift) {
  return (action == kActionZoom || action == kActionZoomX) ? !shift : shift;
}
// Whether a pan gesture moves along x only: 4 with Shift, 8 without.
inline bool IsXOnlyPan(int32_t action, bool shift) {
  return action == kActionDrag ? shift : !shift;
}

// The subplot whose plot (or, with outer, outer) rectangle contains the
// point, searched from the last to the first; each bound pair half-open
// whichever bound is larger. -1 for none.
int32_t SubplotAt(const InstanceRecord* record, double x, double y, bool outer);

// The gesture a press at (x, y) in subplot k would start.
int32_t ChooseMouseAction(ZvMemoryBlock* block, bool shift, InstanceRecord* record, int32_t k,
                          SubplotRecord* subplot, double x, double y);
// Select mode: a corner handle (1 to 4) of a selected subplot within 3
// pixels of the point, last subplot first.
bool FindLayoutHandle(ZvMemoryBlock* block, const InstanceRecord* record, double x, double y,
                      int32_t* subplot, int32_t* handle);
// Whether subplot shows an overview rectangle (outside select mode); with
// edges, the OverviewEdges of the point (0 outside the rectangle).
bool HitOverviewRect(ZvMemoryBlock* block, const SubplotRecord* subplot, double x, double y,
                     int32_t* edges);
// The selection change of a press on subplot k.
void ToggleSubplotSelection(InstanceRecord* record, int32_t k, bool shift);


// True when the subplot has the mouse handler of that slot.
bool HasMouseHandler(const InstanceRecord* record, int32_t k, int32_t slot);
// Runs mouse handler `slot` of subplot k with mouse data; inputs from the
// level below the current one with previous_level. 0 when it is absent.
[[nodiscard]] int RunMouseHandler(InstanceHandle& instance, int32_t k, int32_t slot, int32_t event,
                                  const char* name, bool previous_level);
// Refreshes subplot k's mouse-handler references for element `id`.
[[nodiscard]] int RefreshSubplotHandlers(InstanceHandle& instance, int32_t k, int32_t id);
// Opens or drops an undo level of the instance.
[[nodiscard]] int PushGestureLevel(ZvMemoryBlock* block, int32_t instance, uint32_t tag);
void DropGestureLevel(ZvMemoryBlock* block, int32_t instance);
// True while a text field of the instance is edited.
bool IsEditingTextField(const InstanceRecord* record);

}  // namespace kvx
