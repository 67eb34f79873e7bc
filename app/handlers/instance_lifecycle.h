// Finding, initialising, closing and deleting instances (their memory is
// made and freed by instance_memory). An instance has an id (0, 1, 2, ...
// never reused), a record at the end of the display-list area, a variable
// section, a display list and, unless it is a bare figure, a run of records
// in the record list.
#pragma once

#include <cstdint>

#include "app/figures/instance_memory.h"
#include "app/store/instance_handle.h"
#include "app/store/instances.h"

namespace kvx {

// The first instance in storage order that has a header record, -1 none.
int32_t FirstInstanceId(ZvMemoryBlock* block);
int32_t GetInstanceCount(const ZvMemoryBlock* block);
// Writes the ids in storage order (ids holds the instance count) and returns their number.
int32_t ListInstanceIds(ZvMemoryBlock* block, int32_t* ids);
// "app" finds "app" and "app.zv" but neither "apple.zv" nor "ap"; -1 none.
int32_t FindInstanceByName(ZvMemoryBlock* block, const char* name);
[[nodiscard]] int SkipNextWindowResize(ZvMemoryBlock* block, int32_t id, bool flag);
uint32_t CombinedInstanceFlags(ZvMemoryBlock* block);

// Runs the instance's init handlers from a fresh state (a plain script only
// resets its figure); leaves exactly the redraw-requested flag.
[[nodiscard]] int InitializeInstance(InstanceHandle& instance);
[[nodiscard]] int InitializeInstance(ZvMemoryBlock** block_ref, int32_t id);
// Runs the terminate handlers of an initialised instance.
[[nodiscard]] int RunTerminateHandlers(ZvMemoryBlock** block_ref, int32_t id,
                                       InstanceRecord* record);
// Terminates, removes the records and deletes the instance; the terminate
// handlers' result.
[[nodiscard]] int CloseInstance(ZvMemoryBlock** block_ref, int32_t id);
// Runs every handler record of the kind (or search code) that the record
// search finds, in record order, with the event code and kind text, until
// the first error; running out of records is success. *ran (optional)
// counts the runs that succeeded.
[[nodiscard]] int RunHandlerRecords(ZvMemoryBlock** block_ref, int32_t id, int32_t kind,
                                    int32_t event, const char* kind_text, int32_t* ran);
// Runs the init handlers of the current language's sections; errors are not reported.
void RunLanguageInit(InstanceHandle& instance);

}  // namespace kvx
