/*
 * Remembers where one instance's record and header record lie, so that repeated lookups cost a
 * comparison instead of a search. Each lookup rereads the block pointer through the handle's
 * reference, compares the block's address and generation with those stored at the last search, and
 * searches again on a difference. RunningInstanceScope publishes a handle in the block's host
 * state; other handles and lookups by number for the same instance then take their record from it.
 */
#include "app/store/instance_handle.h"

#include "app/store/embedded_files.h"
#include "app/store/framework_errors.h"
#include "app/store/record_list.h"
#include "engine/core/error_codes.h"

namespace kvx {

namespace {

// The running handle (RunningInstanceScope) when it names instance id of
// this block; null otherwise.
InstanceHandle* RunningHandleOf(ZvMemoryBlock* block, int32_t id) {
  const auto* state = static_cast<const HostSideState*>(block->host_state);
  InstanceHandle* running = state != nullptr ? state->running_instance : nullptr;
  return running != nullptr && running->id() == id && running->block() == block ? running
                                                                                 : nullptr;
}

}  // namespace

InstanceRecord* InstanceHandle::record() {
  ZvMemoryBlock* block = *ref_;
  if (block == nullptr) return nullptr;
  // Generation 0 never matches the stored one, so such a block is searched on every call. A null
  // result is remembered as well: a missing instance costs one search per generation.
  const uint64_t generation = InstanceGeneration(block);
  if (generation != 0 && block == record_block_ && generation == record_generation_)
    return record_;
  // A handle made below the running one, for the same instance, takes its
  // record from it: the running handle has searched already.
  InstanceHandle* running = RunningHandleOf(block, id_);
  // The test against this stops the running handle from asking itself without end.
  if (running != nullptr && running != this) {
    record_ = running->record();
  } else {
    ++record_searches_;
    record_ = FindInstance(block, id_);
  }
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
  // The fill is compared too, so a list that grew or shrank under the same generation is searched
  // again.
  if (generation == 0 || block != header_block_ || generation != header_generation_ ||
      fill != header_fill_) {
    ++header_searches_;
    header_block_ = block;
    header_generation_ = generation;
    header_fill_ = fill;
    // Set before the search, so that a failed one is remembered as -1.
    header_ = -1;
    int32_t at = -1;
    if (FindInstanceHeader(block, id_, &at) == kOk) header_ = at;
  }
  if (header_ < 0) return kZvNonexistentInstance;
  if (offset != nullptr) *offset = header_;
  return kOk;
}

RunningInstanceScope::RunningInstanceScope(InstanceHandle& handle)
    : host_state_(handle.block() != nullptr ? handle.block()->host_state : nullptr), saved_(nullptr) {
  if (auto* state = static_cast<HostSideState*>(host_state_)) {
    saved_ = state->running_instance;
    state->running_instance = &handle;
  }
}

// Restores through the host state pointer saved at construction, so a block that moved meanwhile
// does not matter. Nested scopes must end in reverse order.
RunningInstanceScope::~RunningInstanceScope() {
  if (auto* state = static_cast<HostSideState*>(host_state_)) state->running_instance = saved_;
}

InstanceRecord* RunningInstanceRecord(ZvMemoryBlock* block, int32_t id) {
  if (InstanceHandle* running = RunningHandleOf(block, id)) return running->record();
  return FindInstance(block, id);
}

}  // namespace kvx
