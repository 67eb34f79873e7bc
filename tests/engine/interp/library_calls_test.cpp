/*
 * Drives library calls from bytecode and checks which entry an opcode reaches, with what selector
 * and under which restrictions. The callbacks leave their selector, or their encoded argument
 * counts, in g_called, which is set to -1 beforehand so that a call that never happens shows. The
 * remaining tests work on the context directly: one turns a code position into a pointer and back
 * for several regions, and one runs bytecode in data-only mode while the running flag is already
 * set.
 */
#include "engine/interp/calls.h"
#include "tests/support/interp_test_fixture.h"

namespace kvx {
namespace {

using LibraryCallsTest = InterpFixture;

int g_called = -1;
int32_t g_type = 0;
int Mark(EngineContext* ctx, int, int, uintptr_t selector) {
  g_called = static_cast<int>(selector);
  g_type = ctx->running_library_type;
  return kOk;
}
int GenericHook(EngineContext*, const char* name, int32_t len, int32_t id, int flag, int nargin,
                int nargout, uintptr_t selector) {
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(flag, 1);
  // Packs both counts into one number: nargin 2 and nargout 1 give 1021, which no selector in the
  // table equals.
  g_called = 1000 + nargin * 10 + nargout + static_cast<int>(selector) * 0;
  return kOk;
}

LibraryEntry Entry(const char* name, uintptr_t selector, int32_t aux = 0,
                   BuiltinFunction fn = &Mark) {
  LibraryEntry e{};
  e.function = fn;
  e.selector = selector;
  e.aux = aux;
  std::strncpy(e.name, name, sizeof e.name - 1);
  return e;
}

TEST_F(LibraryCallsTest, LibraryOpcodesCountOverTheRecordsInRegistryOrder) {
  std::vector<LibraryEntry> five, ten;
  for (int i = 0; i < 5; ++i) five.push_back(Entry("five", 50 + i));
  for (int i = 0; i < 10; ++i) ten.push_back(Entry("ten", 100 + i));
  five.push_back(LibraryEntry{});
  ten.push_back(LibraryEntry{});
  ASSERT_EQ(RegisterLibrary(ctx, five.data(), true), kOk);
  ASSERT_EQ(RegisterLibrary(ctx, ten.data(), true), kOk);  // now record 0
  g_called = -1;
  // Library opcodes start at 351 and the closing empty entries are not counted. The ten-entry
  // library takes 351 to 360, so 361 is the first entry of the older one, selector 50, and 366 is
  // one past the end.
  ASSERT_EQ(Run(Code().Op(361, {0, 0}).Op(OpEndThread)), kOk);
  EXPECT_EQ(g_called, 50);
  EXPECT_EQ(g_type, LibraryTypeId(1, 0));
  EXPECT_EQ(Run(Code().Op(366, {0, 0}).Op(OpEndThread)), kErrNotSupported);
  EXPECT_EQ(CallLibraryFunction(ctx, 366, 0, 0), kErrIllegal);
  EXPECT_EQ(CallLibraryFunction(ctx, 353, 0, 0), kOk);
  EXPECT_EQ(g_called, 102);
}

TEST_F(LibraryCallsTest, EntryRoles) {
  // The first entry is opcode 351, and the marker names take numbers too: @closed is 355 and
  // closedfn 356, !open is 357 and openfn 358. Of the entries tried with the sandbox word set,
  // only openfn runs.
  std::vector<LibraryEntry> t = {
      Entry("plain", 7),
      Entry("method", 7, 3),
      Entry("+genericFun", 7, 0,
            reinterpret_cast<BuiltinFunction>(reinterpret_cast<void (*)()>(&GenericHook))),
      Entry("+other", 7),
      Entry("@closed", 0),
      Entry("closedfn", 8),
      Entry("!open", 0),
      Entry("openfn", 9),
      LibraryEntry{},
  };
  ASSERT_EQ(RegisterLibrary(ctx, t.data(), true), kOk);
  struct Case {
    int opcode;
    bool sandboxed;
    int error;
    int called;
  };
  const Case cases[] = {
      {351, false, kOk, 7},               {352, false, kErrWrongType46, -1},
      {353, false, kOk, 1000 + 21},       {354, false, kErrIllegal, -1},
      {356, false, kOk, 8},               {356, true, kErrSecViolation, -1},
      {351, true, kErrSecViolation, -1},  {358, true, kOk, 9},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(::testing::Message() << tc.opcode << (tc.sandboxed ? " sandboxed" : ""));
    EnterFunction(0);
    CurrentFrame(ctx)[kFrameSandbox] = tc.sandboxed ? 1 : 0;
    g_called = -1;
    EXPECT_EQ(Run(Code().Op(tc.opcode, {2, 1}).Op(OpEndThread)), tc.error);
    EXPECT_EQ(g_called, tc.called);
    UnwindFrames(ctx, 0);
  }
}

TEST_F(LibraryCallsTest, CodePointerRegions) {
  const uint32_t offset = 64;
  struct Case {
    uint32_t region;
    const void* base;
  };
  const Case cases[] = {
      {kCodeRegionCodeArea, CodeBase(ctx)},
      {kCodeRegionDataStack, DataStackBase(ctx)},
      {kCodeRegionHeap, HeapBase(ctx)},
      {kCodeRegionConstant, ConstantCodeAnchor()},
      {2, nullptr},
      {6, nullptr},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.region);
    ctx->code_position = CodePosition{tc.region, 0, {0, 0, 0}, offset};
    const int16_t* p = GetCodePointer(ctx);
    if (tc.base == nullptr) {
      EXPECT_EQ(p, nullptr);
      SetCodePointer(ctx, reinterpret_cast<const int16_t*>(CodeBase(ctx)));
      EXPECT_EQ(ctx->code_position.offset, offset);
      continue;
    }
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(p), static_cast<const uint8_t*>(tc.base) + offset);
    SetCodePointer(ctx, p + 3);
    // Offsets count bytes while p steps in 16-bit units, so p + 3 moves 64 to 70.
    EXPECT_EQ(ctx->code_position.offset, offset + 6);
  }
  // Region 5 offsets may be negative.
  ctx->code_position = CodePosition{kCodeRegionConstant, 0, {0, 0, 0}, 0};
  SetCodePointer(ctx, ConstantCodeAnchor() - 2);
  EXPECT_EQ(GetCodePointer(ctx), ConstantCodeAnchor() - 2);
  ctx->code_position.region = kCodeRegionNone;
}

TEST_F(LibraryCallsTest, DataOnlyRunNestsAndKeepsTheRunningFlag) {
  ctx->running = 1;
  Code c;
  c.Op(OpPushSmallInt, {4}).Op(OpEndThread);
  Load(c);
  ctx->code_position.data_only = 1;
  EXPECT_EQ(ExecuteBytecode(ctx, 0), kOk);
  EXPECT_EQ(Real(), 4);
  // The nested run must leave the flag as it found it rather than clear it.
  EXPECT_EQ(ctx->running, 1);
  ctx->running = 0;
}

}  // namespace
}  // namespace kvx
