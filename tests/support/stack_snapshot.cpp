/*
 * Copies the used part of the descriptor and data stacks at construction, then compares the live
 * stacks with those copies word by word.
 */
#include "tests/support/stack_snapshot.h"

#include <algorithm>

#include "engine/core/values.h"

namespace kvx {

StackSnapshot::StackSnapshot(EngineContext* c) : ctx(c) {
  desc.assign(DescriptorBase(c), DescriptorBase(c) + c->descriptor_top);
  data.assign(DataStackBase(c), DataStackBase(c) + c->data_top);
}

bool StackSnapshot::Unchanged() const {
  // Equal tops come first, so neither comparison reads past the used part.
  return ctx->descriptor_top == static_cast<int32_t>(desc.size()) &&
         ctx->data_top == static_cast<int32_t>(data.size()) &&
         std::equal(desc.begin(), desc.end(), DescriptorBase(ctx)) &&
         std::equal(data.begin(), data.end(), DataStackBase(ctx));
}

}  // namespace kvx
