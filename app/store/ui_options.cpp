#include "app/store/ui_options.h"

#include "app/store/instances.h"

namespace kvx {
namespace {

// The option bits that hide each element, by element number.
constexpr uint32_t kHidingBits[] = {0,    0x20, 0x20, 0x20, 0x2,  0x20, 0x20,
                                    0x1,  0x10, 0x11, 0x8,  0x40, 0x80};

}  // namespace

bool IsUIElementEnabled(ZvMemoryBlock* block, int32_t instance, int32_t element) {
  const InstanceRecord* record = FindInstance(block, instance);
  if (record == nullptr || element < kUIFileMenu || element > kUIResizing) return false;
  const uint32_t bits = kHidingBits[element];
  // The context menu goes only when both of its bits are set.
  if (element == kUIFigureContextMenu) return (record->ui_options & bits) != bits;
  return (record->ui_options & bits) == 0;
}

}  // namespace kvx
