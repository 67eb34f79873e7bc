// Moves with the button held and the release: each gesture continues and
// ends (element drags with their handlers, drag out and in, legend, zoom,
// pan, camera, overview rectangle; select mode in layout_editing.h).
#pragma once

#include <cstdint>

#include "app/store/instance_handle.h"
#include "app/store/zv_memory.h"

namespace kvx {

// 0; 10042; 10200 without a gesture or when it cannot continue; 10202 when
// the move came too soon; or a handler's error.
[[nodiscard]] int OnMouseDrag(InstanceHandle& instance, double x, double y, bool shift);
[[nodiscard]] int OnMouseDrag(ZvMemoryBlock** block_ref, int32_t instance, double x, double y,
                              bool shift);
// 0; 10042; 10200 without a gesture; or a handler's error.
[[nodiscard]] int OnMouseUp(InstanceHandle& instance, bool shift);
[[nodiscard]] int OnMouseUp(ZvMemoryBlock** block_ref, int32_t instance, bool shift);
// Gives subplot k's limits to the other subplots of its sync group.
void SyncSubplotScales(InstanceRecord* record, int32_t k);
// The move-rate limiter: true when the move must be ignored (10202).
bool MoveTooSoon(ZvMemoryBlock* block);

}  // namespace kvx
