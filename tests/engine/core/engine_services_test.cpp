/*
 * Exercises services of the engine on a real context: naming functions, queueing and packing
 * deferred calls, named memory blocks, hooks picked by a selector, and the display format. The
 * helpers write table entries and name ids straight into the context, so the name lookups run on
 * hand-made records. The context is the shared state, and the tests read its counters and queue
 * after the calls. A deferred call is sized first, then packed into a buffer of that size, then
 * queued through the functions held in its record.
 */
#include "tests/support/frames_test_support.h"
#include "engine/core/engine_services.h"
#include "engine/core/text_value.h"

namespace kvx {
namespace {

class EngineServicesTest : public ::testing::Test {
 protected:
  ContextFixture fx{65536};
  EngineContext* ctx = fx.ctx;
  void SetUp() override { ResetWorkspace(ctx); }
  // Adds a function-table entry {w0, w1, -1, w3} and returns its index.
  int32_t Define(int32_t w0, int32_t w1, int32_t w3) {
    int32_t e[4] = {w0, w1, -1, w3};
    // Entries are 16 bytes apart and the definition count is the next free index, so the write
    // uses the old count before it goes up.
    std::memcpy(reinterpret_cast<uint8_t*>(CodeBase(ctx)) + 16 * ctx->definition_count, e, 16);
    return ctx->definition_count++;
  }
  int32_t Id(const char* s) {
    int32_t id = 0;
    EXPECT_EQ(InternName(ctx, s, -1, 32, &id), kOk);
    return id;
  }
};

TEST_F(EngineServicesTest, FunctionNames) {
  // A library entry has zero in word 0 and its name in word 1. The entries of f and m hold their
  // own name in word 0 and the library's index in word 1.
  int32_t lib = Define(0, Id("mylib"), 0);
  int32_t f = Define(Id("f"), lib, 0);
  // With the sign bit set in word 1, word 3 names a class, which adds ".shape::" to the qualified
  // name.
  int32_t m = Define(Id("area"), static_cast<int32_t>(0x80000000u) | lib, Id("shape"));
  const char* t = nullptr;
  size_t n = 0;
  ASSERT_EQ(GetFunctionName(ctx, -1, &t, &n), kOk);
  EXPECT_EQ(std::string(t, n), "(none)");
  ASSERT_EQ(GetFunctionName(ctx, 0, &t, &n), kOk);
  EXPECT_EQ(std::string(t, n), "(base)");
  EXPECT_EQ(GetFunctionName(ctx, ctx->definition_count, &t, &n), kErrUndefFun);
  char buf[64];
  ASSERT_EQ(FormatQualifiedFunctionName(ctx, f, buf, sizeof buf, &n), kOk);
  EXPECT_STREQ(buf, "mylib/f");
  ASSERT_EQ(FormatQualifiedFunctionName(ctx, m, buf, sizeof buf, &n), kOk);
  EXPECT_STREQ(buf, "mylib/.shape::area");
  // The full name has 18 characters, so a buffer of 8 cuts it; the call still succeeds and the
  // length stays below the capacity.
  ASSERT_EQ(FormatQualifiedFunctionName(ctx, m, buf, 8, &n), kOk);
  EXPECT_LT(n, 8u);
  // Only f and m count, not the base or the library entry. The index below is zero-based, so 1 is
  // m and 2 is past the end.
  EXPECT_EQ(CountFunctions(ctx), 2);
  ASSERT_EQ(GetNthFunctionName(ctx, 1, buf, sizeof buf), kOk);
  EXPECT_STREQ(buf, "mylib/.shape::area");
  EXPECT_EQ(GetNthFunctionName(ctx, 2, buf, sizeof buf), kErrBadArg);
}

TEST_F(EngineServicesTest, DeferredQueueHoldsSixteen) {
  DeferredCallRecord r;
  FillDeferredCallHeader(ctx, &r);
  // The queue function takes no context argument; it gets the context back from host_data.
  EXPECT_EQ(r.host_data, reinterpret_cast<uintptr_t>(ctx));
  auto queue = reinterpret_cast<QueueNativeCallbackFunction>(r.queue_native);
  for (int i = 0; i < kDeferredCallCapacity; ++i)
    EXPECT_TRUE(queue(r.host_map, r.queue_native, r.queue_kvx, r.host_data, 1, i));
  EXPECT_FALSE(queue(r.host_map, r.queue_native, r.queue_kvx, r.host_data, 1, 99));
  EXPECT_EQ(ctx->deferred_call_count, kDeferredCallCapacity);
  // Slot 15 still holds 15, so the refused call with 99 overwrote nothing.
  EXPECT_EQ(ctx->deferred_calls[15].argument, 15u);
}

TEST_F(EngineServicesTest, NamedBlocksPersistAndRefuseHugeSizes) {
  ASSERT_EQ(PushReal(ctx, 3), kOk);  // a value that must move with the stack
  int32_t capacity = ctx->data_capacity;
  void* a = nullptr;
  void* b = nullptr;
  ASSERT_EQ(GetNamedMemoryBlock(ctx, "state", 20, &a), kOk);
  // 20 bytes round up to 3 words of 8 bytes, and the block and its header are taken out of the
  // stack's capacity.
  EXPECT_EQ(ctx->data_capacity, capacity - 3 - kNamedBlockHeaderWords);
  EXPECT_EQ(TopReal(ctx), 3);
  EXPECT_EQ(static_cast<uint8_t*>(a)[19], 0);
  // A known name returns its existing block whatever size is asked for, here 4000 and later 0.
  ASSERT_EQ(GetNamedMemoryBlock(ctx, "state", 4000, &b), kOk);
  EXPECT_EQ(a, b);
  void* c = nullptr;
  ASSERT_EQ(GetNamedMemoryBlock(ctx, "other", 8, &c), kOk);
  EXPECT_NE(a, c);
  // A size whose word count does not fit 32 bits is refused, not wrapped.
  EXPECT_EQ(GetNamedMemoryBlock(ctx, "huge", (uint64_t{1} << 35) + 8, &c), kErrInit);
  ASSERT_EQ(GetNamedMemoryBlock(ctx, "state", 0, &b), kOk);
  EXPECT_EQ(a, b);
}

int SelectorHookFn(EngineContext*, uintptr_t argument, uintptr_t selector) {
  return static_cast<int>(argument + selector);
}

TEST_F(EngineServicesTest, CallHookWithSelectorMatchesTheAuxWord) {
  LibraryEntry table[3] = {};
  for (int i = 0; i < 2; ++i) {
    table[i].function =
        reinterpret_cast<BuiltinFunction>(reinterpret_cast<void (*)()>(&SelectorHookFn));
    std::strcpy(table[i].name, "+dump");
    table[i].aux = 3 + i;
    table[i].selector = static_cast<uintptr_t>(100 * (i + 1));
  }
  ASSERT_EQ(RegisterLibrary(ctx, table, true), kOk);
  // Both entries share a name, so aux decides: 4 is the second entry, whose selector 200 plus
  // argument 1 gives 201. No entry has aux 5.
  EXPECT_EQ(CallHookWithSelector(ctx, "+dump", 4, 1), 201);
  EXPECT_EQ(CallHookWithSelector(ctx, "+dump", 5, 1), kErrUnknownFun);
}

TEST_F(EngineServicesTest, DisplayFormatRoundTrip) {
  SetDisplayFormat(ctx, 'e', 10, 'i', 1, 30, 0);
  uint8_t letter = 0, imaginary = 0;
  // Starts at a value other than the expected 0, so the check proves that the call wrote it.
  int32_t digits = 0, loose = -5;
  GetDisplayFormat(ctx, &letter, &digits, &imaginary, nullptr, nullptr, &loose);
  EXPECT_EQ(letter, 'e');
  EXPECT_EQ(digits, 10);
  EXPECT_EQ(imaginary, 'i');
  EXPECT_EQ(loose, 0);
  EXPECT_EQ(ResumeSuspendedFrame(ctx), kErrBadContext);
}

}  // namespace
}  // namespace kvx

namespace kvx {
namespace {

TEST(DeferredCallTest, PackedCallHoldsFunctionThenArguments) {
  ContextFixture fx(65536);
  EngineContext* ctx = fx.ctx;
  ResetWorkspace(ctx);
  ASSERT_EQ(PushText(ctx, 1, "f"), kOk);  // the function value
  ASSERT_EQ(PushReal(ctx, 1), kOk);
  ASSERT_EQ(PushReal(ctx, 2), kOk);
  int64_t bytes = 0;
  ASSERT_EQ(GetDeferredCallSize(ctx, 2, 2, &bytes), kOk);
  // Serialised: a 1x1 char row (2 + 3 words), two scalars (2 + 1 words each).
  EXPECT_EQ(bytes, (5 + 3 + 3) * kDeferredBytesPerWord);
  // 64-bit elements keep the buffer aligned for the record placed at its start.
  std::vector<uint64_t> buf(static_cast<size_t>(bytes) / 8);
  auto* record = reinterpret_cast<DeferredCallRecord*>(buf.data());
  uint8_t* packed = nullptr;
  ASSERT_EQ(PackDeferredCall(ctx, 2, 2, record, &packed), kOk);
  EXPECT_EQ(packed, reinterpret_cast<uint8_t*>(record + 1));
  uint32_t count;
  std::memcpy(&count, packed, 4);
  // Counts the arguments only; the function value is packed as well but not included.
  EXPECT_EQ(count, 2u);
  const uint8_t* p = packed + kPackedCallHeaderBytes;
  ElementHeader h;
  std::memcpy(&h, p, sizeof h);
  EXPECT_EQ(h.aux, kBlockCharArray);
  // Steps over the function value: a 16-byte header and 3 data words, 40 bytes in all.
  p += 16 + 8 * h.size;
  double x;
  std::memcpy(&x, p + 16, 8);
  EXPECT_EQ(x, 1);  // the first argument comes first
  auto queue = reinterpret_cast<QueueKvxCallFunction>(record->queue_kvx);
  EXPECT_TRUE(queue(record->host_map, record->queue_native, record->queue_kvx, record->host_data,
                    reinterpret_cast<uintptr_t>(packed)));
  EXPECT_EQ(ctx->deferred_calls[0].callback, 0u);
}

}  // namespace
}  // namespace kvx
