// A handle on an instance for one call, for tests that name the instance by
// block reference and id: it lives to the end of the expression that makes
// it, so each call finds the record afresh, as the host's entries do.
#pragma once

#include <cstdint>

#include "app/store/instance_handle.h"

namespace kvx::testing {

class CallHandle {
 public:
  CallHandle(ZvMemoryBlock** block_ref, int32_t id) : handle_(block_ref, id) {}
  operator InstanceHandle&() { return handle_; }

 private:
  InstanceHandle handle_;
};

}  // namespace kvx::testing
