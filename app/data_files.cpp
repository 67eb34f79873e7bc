#include "app/data_files.h"

#include "engine/core/error_codes.h"

namespace kvx {

int RestoreDataFile(ZvMemoryBlock** block_ref, int32_t instance, const char* text,
                    int32_t length) {
  (void)block_ref, (void)instance, (void)text, (void)length;
  return kErrNotSupported;  // data files cannot be restored yet
}

}  // namespace kvx
