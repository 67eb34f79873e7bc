/*
 * Fetches engine operations from the slots of a context's vector, calls them through typed
 * pointers and compares the effects with the context's own state. A second test checks that the
 * vector is the same in contexts of different size and that no slot points into the context's
 * memory block. Each test builds its own contexts, so nothing carries over between them.
 */
#include "engine/core/api_vector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/compiler/registry.h"
#include "engine/core/name_table.h"
#include "engine/core/values.h"
#include "tests/engine/core/core_test_fixture.h"

namespace kvx {
namespace {

TEST(ApiVector, SlotsCallTheirOperations) {
  ContextFixture fx(64 * 1024);
  EngineContext* ctx = fx.ctx;
  // The type given here has to match the function in the slot, since the call is made through it.
  auto version = ApiSlotFunction<const char* (*)()>(ctx, kApiGetEngineVersion);
  ASSERT_NE(version, nullptr);
  EXPECT_STREQ(version(), "KVX 6.0");

  auto pushEmpty = ApiSlotFunction<int (*)(EngineContext*)>(ctx, kApiPushEmpty);
  ASSERT_NE(pushEmpty, nullptr);
  const int32_t top = ctx->descriptor_top;
  ASSERT_EQ(pushEmpty(ctx), kOk);
  EXPECT_EQ(ctx->descriptor_top, top + kDescriptorWords);
  const uint32_t* d = DescriptorWordsAt(ctx, 0);
  EXPECT_EQ(d[0], 0u);
  EXPECT_EQ(d[1], 0u);
  EXPECT_EQ(d[2], 0u);

  auto intern = ApiSlotFunction<int (*)(EngineContext*, const char*, int32_t, int32_t, int32_t*)>(
      ctx, kApiInternName);
  auto find = ApiSlotFunction<int32_t (*)(EngineContext*, const char*, int32_t)>(ctx, kApiFindName);
  int32_t id = 0;
  // The length 5 leaves out the terminator; looking up the same 5 characters has to give back the
  // id stored here.
  ASSERT_EQ(intern(ctx, "alpha", 5, 32, &id), kOk);
  EXPECT_EQ(find(ctx, "alpha", 5), id);

  // Static because the engine hands back the address of this very entry later; the empty entry
  // ends the table and is not itself an entry, so index 1 gives null.
  static const LibraryEntry kTable[] = {{nullptr, 0, 0, "=vec", 0, 0, 0, 0}, {}};
  ASSERT_EQ(RegisterLibrary(ctx, kTable, true), kOk);
  auto byIndex = ApiSlotFunction<const LibraryEntry* (*)(EngineContext*, int32_t)>(
      ctx, kApiGetLibraryEntryByIndex);
  EXPECT_EQ(byIndex(ctx, 0), &kTable[0]);
  EXPECT_EQ(byIndex(ctx, 1), nullptr);
}

TEST(ApiVector, VectorHoldsNoPointerIntoTheBlock) {
  // A second context gets the same vector: nothing in it depends on the block.
  ContextFixture a(64 * 1024), b(32 * 1024);
  EXPECT_EQ(std::memcmp(&a.ctx->api, &b.ctx->api, sizeof(ApiVector)), 0);
  const uintptr_t lo = reinterpret_cast<uintptr_t>(a.ctx), hi = lo + 64 * 1024;
  for (ApiFunction f : a.ctx->api.slot) {
    // An empty slot counts as 0 and is allowed; hi is the first address past the 64 KB block.
    const uintptr_t p = reinterpret_cast<uintptr_t>(f);
    EXPECT_TRUE(p == 0 || p < lo || p >= hi);
  }
}

}  // namespace
}  // namespace kvx
