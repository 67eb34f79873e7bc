// A handle on one instance of a block that may move. The block grows and
// moves its areas when running code runs out of room (ExpandZvMemory), and
// instance records change places when an instance is added or removed or
// the block is reset or restored. Code that may do any of this (runs
// handlers, draws, grows the block) takes an InstanceHandle; code that
// cannot takes the InstanceRecord itself.
#pragma once

#include <cstdint>

#include "app/store/instances.h"
#include "app/store/zv_memory.h"

namespace kvx {

class InstanceHandle {
 public:
  InstanceHandle(ZvMemoryBlock** block_ref, int32_t id) : ref_(block_ref), id_(id) {}

  ZvMemoryBlock** block_ref() const { return ref_; }
  // The block where it is now; null when there is none.
  ZvMemoryBlock* block() const { return *ref_; }
  int32_t id() const { return id_; }

  // The instance's record, null when the instance (or the block) does not
  // exist. Searched for only when the block's address or its instance
  // generation changed since the last search, and taken from the running
  // handle (RunningInstanceScope) when that names the same instance.
  InstanceRecord* record();

  // The absolute offset of the instance's header record; 10042 when none.
  // Searched for only when the record list changed since the last search.
  [[nodiscard]] int header(int32_t* offset);

  // Searches made so far, records and headers (a record taken from the
  // running handle is none).
  int32_t record_searches() const { return record_searches_; }
  int32_t header_searches() const { return header_searches_; }

 private:
  ZvMemoryBlock** ref_;
  int32_t id_;
  // The record found last, in this block and instance generation (0: search).
  ZvMemoryBlock* record_block_ = nullptr;
  uint64_t record_generation_ = 0;
  InstanceRecord* record_ = nullptr;
  // The header found last, in this block, record-list generation and fill.
  ZvMemoryBlock* header_block_ = nullptr;
  uint64_t header_generation_ = 0;
  int32_t header_fill_ = -1;
  int32_t header_ = -1;
  int32_t record_searches_ = 0;
  int32_t header_searches_ = 0;
};

// Makes a handle the running instance's for as long as the scope lives (an
// event's entry, a redraw, a handler run), and puts back the one before it
// (they nest).
class RunningInstanceScope {
 public:
  explicit RunningInstanceScope(InstanceHandle& handle);
  ~RunningInstanceScope();
  RunningInstanceScope(const RunningInstanceScope&) = delete;
  RunningInstanceScope& operator=(const RunningInstanceScope&) = delete;

 private:
  void* host_state_;
  InstanceHandle* saved_;
};

// The record of instance `id` of the block for code that is given its
// instance by number (the built-ins from their call context, the record
// list's walks): the running handle's when it names this block and
// instance, else a search. Null when the instance does not exist.
InstanceRecord* RunningInstanceRecord(ZvMemoryBlock* block, int32_t id);

}  // namespace kvx
