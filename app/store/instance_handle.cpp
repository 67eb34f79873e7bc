#include "app/store/instance_handle.h"

#include "app/store/framework_errors.h"
#include "app/store/record_list.h"
#include "engine/core/error_codes.h"

namespace kvx {

InstanceRecord* InstanceHandle::record() {
  ZvMemoryBlock* block = *ref_;
  if (block == nullptr) return nullptr;
  const uint64_t generation = InstanceGeneration(block);
  if (generation != 0 && block == record_block_ && generation == record_generation_)
    return record_;
  ++record_searches_;
  record_ = FindInstance(block, id_);
  record_block_ = block;
  record_generation_ = generation;
  return record_;
}

int InstanceHandle::header(int32_t* offset) {
  ZvMemoryBlock* block = *ref_;
  if (block == nullptr) return kZvNonexistentInstance;
  const HandlerBlockCache* cache = BlockHandlerCache(block);
  const uint64_t generation = cache != nullptr ? cache->generation : 0;
  const int32_t fill = RecordListFill(block);
  if (generation == 0 || block != header_block_ || generation != header_generation_ ||
      fill != header_fill_) {
    ++header_searches_;
    header_block_ = block;
    header_generation_ = generation;
    header_fill_ = fill;
    header_ = -1;
    int32_t at = -1;
    if (FindInstanceHeader(block, id_, &at) == kOk) header_ = at;
  }
  if (header_ < 0) return kZvNonexistentInstance;
  if (offset != nullptr) *offset = header_;
  return kOk;
}

}  // namespace kvx
