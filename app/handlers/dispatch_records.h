// The records that event dispatch looks for in an instance (its figure
// records, keydown and watch records), found by one walk over its records
// and kept in the block's host-side index until the records change.
#pragma once

#include <cstdint>

#include "app/store/zv_memory.h"

namespace kvx {

// The instance's dispatched records, `header` its header's offset: the
// block's index, made again when it is out of date, or `local` filled when
// the host keeps no index. 0, or the error of the walk over the records
// (10041 ends a walk normally and is no error).
[[nodiscard]] int FindDispatchRecords(ZvMemoryBlock* block, int32_t instance, int32_t header,
                                      DispatchRecordIndex* local,
                                      const DispatchRecordIndex** out);

}  // namespace kvx
