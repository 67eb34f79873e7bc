/*
 * Checks the engine's function vector, a table of untyped function pointers in the context through
 * which operations are called by slot number. Some tests compare slots with the functions they
 * should hold, and others cast a slot back to its real signature and call it. The calls share one
 * context per test, so descriptors, names, error fields and file ids left by one step are seen by
 * the next. The last test takes a text through compiling, checking and discarding, which must
 * happen in that order.
 */
#include "engine/api/api_vector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/registry.h"
#include "engine/core/arg_signature.h"
#include "engine/core/blocks.h"
#include "engine/core/call_frame.h"
#include "engine/core/containers.h"
#include "engine/core/engine_services.h"
#include "engine/core/errors.h"
#include "engine/core/interruption.h"
#include "engine/core/name_table.h"
#include "engine/core/named_args.h"
#include "engine/core/option_table.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "engine/core/stream.h"
#include "engine/core/workspace.h"
#include "engine/interp/calls.h"
#include "engine/interp/name_resolution.h"
#include "tests/support/context_fixture.h"

namespace kvx {
namespace {

// A bare context with its function vector filled, as the engine's set-up does.
struct VectorFixture : ContextFixture {
  // The base fixture is constructed first, so ctx already exists when the vector is filled in.
  explicit VectorFixture(size_t size) : ContextFixture(size) { ContextApiVector(ctx); }
};

TEST(ApiVector, SlotsCallTheirOperations) {
  VectorFixture fx(64 * 1024);
  EngineContext* ctx = fx.ctx;
  // Slots are stored without their signatures, so the type named here must match the operation
  // exactly. The compiler cannot notice a mismatch, and calling through a wrong type is undefined
  // behavior.
  auto version = ApiSlotFunction<const char* (*)()>(ctx, kApiGetEngineVersion);
  ASSERT_NE(version, nullptr);
  EXPECT_STREQ(version(), "KVX 6.0");

  auto pushEmpty = ApiSlotFunction<int (*)(EngineContext*)>(ctx, kApiPushEmpty);
  ASSERT_NE(pushEmpty, nullptr);
  // The top is remembered so that the push can be measured: one value adds exactly
  // kDescriptorWords. Offset 0 then addresses the newest descriptor, whose three words are all
  // zero for an empty value.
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
  ASSERT_EQ(intern(ctx, "alpha", 5, 32, &id), kOk);
  // Finding a name by the same text and length must give back the id that interning stored, so
  // both slots work on one name table.
  EXPECT_EQ(find(ctx, "alpha", 5), id);

  // The library is registered by address and not copied, as the pointer comparison below shows.
  // The table is static so that it outlives the context, and the empty row marks its end, which is
  // why index 1 gives null.
  static const LibraryEntry kTable[] = {{nullptr, 0, 0, "=vec", 0, 0, 0, 0}, {}};
  ASSERT_EQ(RegisterLibrary(ctx, kTable, true), kOk);
  auto byIndex = ApiSlotFunction<const LibraryEntry* (*)(EngineContext*, int32_t)>(
      ctx, kApiGetLibraryEntryByIndex);
  EXPECT_EQ(byIndex(ctx, 0), &kTable[0]);
  EXPECT_EQ(byIndex(ctx, 1), nullptr);
}

// Taking the function as a template argument lets operations with different signatures share one
// list, each converted to the common slot type. The result is only compared here; a call would
// need the original type back.
template <auto F>
ApiFunction Op() {
  return reinterpret_cast<ApiFunction>(F);
}

TEST(ApiVector, SlotsHoldTheirSpecifiedOperations) {
  VectorFixture fx(64 * 1024);
  // Pairing slot and function explicitly catches two entries that were swapped, which a mere check
  // for null would let through. When an operation is moved to another slot, its pair here has to
  // change too.
  const struct { ApiSlot slot; ApiFunction op; } cases[] = {
      {kApiFindBuiltin, Op<&FindBuiltin>()},
      {kApiClearErrorLocation, Op<&ClearErrorLocation>()},
      {kApiRaiseErrorById, Op<&RaiseErrorById>()},
      {kApiIsInFunction, Op<&IsInFunction>()},
      {kApiPollInterrupt, Op<&PollInterrupt>()},
      {kApiGetStackTop, Op<&GetStackTop>()},
      {kApiUnwindFrames, Op<&UnwindFrames>()},
      {kApiSaveCodePosition, Op<&SaveCodePosition>()},
      {kApiRestoreCodePosition, Op<&RestoreCodePosition>()},
      {kApiCheckArgs, Op<&CheckArgs>()},
      {kApiPushNamedArgMarker, Op<&PushNamedArgMarker>()},
      {kApiTransposeTop, Op<&TransposeTop>()},
      {kApiPackList, Op<&PackList>()},
      {kApiPushEmptyList, Op<&PushEmptyList>()},
      {kApiPushEmptyStruct, Op<&PushEmptyStruct>()},
      {kApiGetListElements, Op<&GetListElements>()},
      {kApiPushCellArray, Op<&PushCellArray>()},
      {kApiReshapeTop, Op<&ReshapeTop>()},
      {kApiReshapeList, Op<&ReshapeList>()},
      {kApiListToStructArray, Op<&ListToStructArray>()},
      {kApiIsList, Op<&IsList>()},
      {kApiIsStruct, Op<&IsStruct>()},
      {kApiIsObject, Op<&IsObject>()},
      {kApiGetListDims, Op<&GetListDims>()},
      {kApiPushListElement, Op<&PushListElement>()},
      {kApiPushStructField, Op<&PushStructField>()},
      {kApiUnpackList, Op<&UnpackList>()},
      {kApiGetFieldNameId, Op<&GetFieldNameId>()},
      {kApiHasNamedArgs, Op<&HasNamedArgs>()},
      {kApiFindNamedArg, Op<&FindNamedArg>()},
      {kApiTakeNamedArgReal, Op<&TakeNamedArgReal>()},
      {kApiTakeNamedArgInt, Op<&TakeNamedArgInt>()},
      {kApiGetSerializedSize, Op<&GetSerializedSize>()},
      {kApiSerializeValue, Op<&SerializeValue>()},
      {kApiPushSerializedValue, Op<&PushSerializedValue>()},
      {kApiGetOptionBool, Op<&GetOptionBool>()},
      {kApiStreamWrite, Op<&StreamWrite>()},
      {kApiStreamWriteNumber, Op<&StreamWriteNumber>()},
      {kApiStreamWriteEol, Op<&StreamWriteEol>()},
      {kApiStreamSetBuffering, Op<&StreamSetBuffering>()},
      {kApiStreamIoControl, Op<&StreamIoControl>()},
      {kApiStreamRead, Op<&StreamRead>()},
      {kApiReserveFileIds, Op<&ReserveFileIds>()},
      {kApiPushLibraryBlock, Op<&PushLibraryBlock>()},
      {kApiGetLibraryBlock, Op<&GetLibraryBlock>()},
      {kApiCallHookWithSelector, Op<&CallHookWithSelector>()},
      {kApiGetNamedMemoryBlock, Op<&GetNamedMemoryBlock>()},
      {kApiFillDeferredCallHeader, Op<&FillDeferredCallHeader>()},
      {kApiGetDeferredCallSize, Op<&GetDeferredCallSize>()},
      {kApiPackDeferredCall, Op<&PackDeferredCall>()},
  };
  for (const auto& c : cases) EXPECT_EQ(fx.ctx->api.slot[c.slot], c.op) << c.slot;

  // Every slot is filled.
  for (int i = 0; i < kApiVectorSlots; ++i) EXPECT_NE(fx.ctx->api.slot[i], nullptr) << i;
}

TEST(ApiVector, ErrorFrameAndStreamSlotsWork) {
  VectorFixture fx(64 * 1024);
  EngineContext* ctx = fx.ctx;
  auto raise = ApiSlotFunction<int (*)(EngineContext*, const char*, int32_t, const char*, int32_t)>(
      ctx, kApiRaiseErrorById);
  auto clear = ApiSlotFunction<void (*)(EngineContext*)>(ctx, kApiClearErrorLocation);
  // Without an identifier the code is the general user error. The length of -1 means that the text
  // is measured up to its closing zero.
  EXPECT_EQ(raise(ctx, nullptr, -1, "boom", -1), kErrUser);
  // An identifier that is not a built-in one becomes its own code: the result is the id under
  // which the identifier is stored in the name table. The length 7 covers "mod:bad" exactly.
  const int dynamic = raise(ctx, "mod:bad", 7, nullptr, 0);
  EXPECT_EQ(dynamic, FindName(ctx, "mod:bad", 7));
  // The fields get nonzero values first, so that the check proves clearing and not a fresh
  // context. The function index goes back to -1, unlike the code and line, which go to 0.
  ctx->error_code = 5;
  ctx->error_line = 9;
  ctx->error_function = 3;
  clear(ctx);
  EXPECT_EQ(ctx->error_code, 0);
  EXPECT_EQ(ctx->error_line, 0);
  EXPECT_EQ(ctx->error_function, -1);

  auto in_function = ApiSlotFunction<bool (*)(EngineContext*)>(ctx, kApiIsInFunction);
  EXPECT_FALSE(in_function(ctx));  // the base workspace
  auto stack_top = ApiSlotFunction<void (*)(EngineContext*, int32_t*)>(ctx, kApiGetStackTop);
  ASSERT_EQ(PushReal(ctx, 1.0), kOk);
  // Starting from -1 shows that the slot really wrote the value, since it returns nothing and
  // answers only through the pointer.
  int32_t top = -1;
  stack_top(ctx, &top);
  EXPECT_EQ(top, ctx->descriptor_top);

  // Slot 30 pushes {32, 0, id}.
  auto marker = ApiSlotFunction<int (*)(EngineContext*, int32_t)>(ctx, kApiPushNamedArgMarker);
  ASSERT_EQ(marker(ctx, 17), kOk);
  const uint32_t* d = DescriptorWordsAt(ctx, 0);
  EXPECT_EQ(d[0], 32u);
  EXPECT_EQ(d[1], 0u);
  EXPECT_EQ(d[2], 17u);

  // The stream slots reach the capture channel.
  uint8_t captured[32];
  int32_t length = 0;
  // The context keeps the addresses of this local buffer and its length until capture is switched
  // off, so both must stay alive that long.
  StreamSetCapture(ctx, captured, sizeof captured, &length);
  auto write = ApiSlotFunction<int (*)(EngineContext*, int32_t, const char*, int32_t)>(
      ctx, kApiStreamWrite);
  auto number = ApiSlotFunction<int (*)(EngineContext*, int32_t, double)>(ctx, kApiStreamWriteNumber);
  auto eol = ApiSlotFunction<int (*)(EngineContext*, int32_t)>(ctx, kApiStreamWriteEol);
  EXPECT_EQ(write(ctx, kFdCapture, "n=", -1), kOk);
  EXPECT_EQ(number(ctx, kFdCapture, 2.5), kOk);
  EXPECT_EQ(eol(ctx, kFdCapture), kOk);
  // Capture is ended before the locals go out of scope. The length keeps its final count and is
  // still valid for the comparison.
  StreamSetCapture(ctx, nullptr, 0, nullptr);
  // The string is built from the counted length, not from a closing zero: two bytes for "n=",
  // three for "2.5" and one for the line end make 6.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(captured), length), "n=2.5\n");
  auto reserve = ApiSlotFunction<int32_t (*)(EngineContext*, int32_t)>(ctx, kApiReserveFileIds);
  // The result is the first id of a consecutive run. After four ids are taken, the next request
  // starts four higher, so runs do not overlap.
  EXPECT_EQ(reserve(ctx, 4), kFirstReservedFileId);
  EXPECT_EQ(reserve(ctx, 1), kFirstReservedFileId + 4);
}

TEST(ApiVector, VectorHoldsNoPointerIntoTheBlock) {
  // A second context gets the same vector: nothing in it depends on the block.
  VectorFixture a(64 * 1024), b(32 * 1024);
  // The two contexts differ in size and address, so a pointer into either block would make the
  // bytes differ.
  EXPECT_EQ(std::memcmp(&a.ctx->api, &b.ctx->api, sizeof(ApiVector)), 0);
  // The upper bound repeats the size given to the first fixture, and the two must be changed
  // together. The range includes lo and excludes hi.
  const uintptr_t lo = reinterpret_cast<uintptr_t>(a.ctx), hi = lo + 64 * 1024;
  for (ApiFunction f : a.ctx->api.slot) {
    const uintptr_t p = reinterpret_cast<uintptr_t>(f);
    EXPECT_TRUE(p == 0 || p < lo || p >= hi);
  }
}

TEST(ApiVector, SlotsOfCallsAndCommandText) {
  VectorFixture fx(64 * 1024);
  EngineContext* ctx = fx.ctx;
  // The workspace is reset before any text is compiled, and the test ends by checking that frame 0
  // is current again.
  ResetWorkspace(ctx);
  EXPECT_EQ(ctx->api.slot[kApiGetFunctionSignature], reinterpret_cast<ApiFunction>(&GetFunctionSignature));
  EXPECT_EQ(ctx->api.slot[kApiCallFunctionValue], reinterpret_cast<ApiFunction>(&CallFunctionValue));
  EXPECT_EQ(ctx->api.slot[kApiCallBuiltinByPointer], reinterpret_cast<ApiFunction>(&CallBuiltinByPointer));
  EXPECT_EQ(ctx->api.slot[kApiSetUpCallByName], reinterpret_cast<ApiFunction>(&SetUpCallByName));
  // Data-only text compiles, is checked and discarded through the vector.
  using Compile = int (*)(EngineContext*, const char*, int32_t, int*);
  using Check = bool (*)(EngineContext*);
  using Discard = int (*)(EngineContext*);
  auto compile = ApiSlotFunction<Compile>(ctx, kApiCompileTextInCallerScope);
  auto check = ApiSlotFunction<Check>(ctx, kApiIsDataOnlyCode);
  auto discard = ApiSlotFunction<Discard>(ctx, kApiDiscardTextFrame);
  ASSERT_NE(compile, nullptr);
  ASSERT_NE(check, nullptr);
  ASSERT_NE(discard, nullptr);
  int values = 0;
  // Only commas outside the braces separate values. The list {1, 'a'} counts as one and the typed
  // number as the second, which gives 2.
  ASSERT_EQ(compile(ctx, "{1, 'a'}, 70000uint32", -1, &values), kOk);
  EXPECT_EQ(values, 2);
  // The check looks at the text just compiled, so it has to run before the discard. It passes
  // because the text holds constants only, with no calls or variables.
  EXPECT_TRUE(check(ctx));
  // Discarding removes the frame that compiling set up. Without it current_frame would not return
  // to the base frame, as the next line checks.
  EXPECT_EQ(discard(ctx), kOk);
  EXPECT_EQ(ctx->current_frame, 0);
}

}  // namespace
}  // namespace kvx
