/*
 * Exercises the function table directly on an engine context: adding and finding entries,
 * compiling on demand, growth, removal and reset. Table and compiled code share one area: entries
 * of 8 words each come first, code blocks follow, and code_used marks their end. An entry refers
 * to its block by word offset, so whatever moves code must also adjust the offsets. The tests
 * therefore plant blocks filled with a tag and check, after each move, both the offset and the
 * words found there.
 */
#include "engine/compiler/function_table.h"

#include <gtest/gtest.h>

#include "engine/core/name_table.h"
#include "tests/support/context_fixture.h"

namespace kvx {
namespace {

class FunctionTableTest : public ::testing::Test {
 protected:
  // Must stay before ctx, whose initialiser reads it; members are initialised in the order of
  // declaration.
  ContextFixture fx{64 * 1024};
  EngineContext* ctx = fx.ctx;

  // Looks the entry up afresh on each call, so a test sees the table as it is after the last
  // operation.
  DefinitionEntry& Entry(int32_t i) { return DefinitionTable(ctx)[i]; }

  int32_t Define(const char* name, int32_t library = 0, bool priv = false) {
    int32_t index = -1;
    EXPECT_EQ(DefineFunction(ctx, name, -1, nullptr, 0, library, priv, false, false, 0, &index), kOk);
    return index;
  }

  // Stands in for a compiled block: `words` words, each holding `tag`.
  int32_t DefineCompiled(const char* name, int32_t words, uint16_t tag) {
    // The entry comes first, because adding one to a full table can grow the table and move
    // code_used.
    const int32_t index = Define(name);
    // Blocks start at a multiple of 4 words and take up a multiple of 4: one of 9 words occupies
    // 12. The removal test relies on this padding.
    ctx->code_used = (ctx->code_used + 3) & ~3;
    for (int32_t k = 0; k < words; ++k) CodeBase(ctx)[ctx->code_used + k] = tag;
    Entry(index).code = ctx->code_used;
    ctx->code_used += (words + 3) & ~3;
    return index;
  }

  // Reads through the current offset of the entry, so it fails if a block moved without its entry
  // or the other way round.
  void ExpectBlock(int32_t index, int32_t words, uint16_t tag) {
    for (int32_t k = 0; k < words; ++k) EXPECT_EQ(CodeBase(ctx)[Entry(index).code + k], tag);
  }

  // Raises code used so that exactly `free` words remain.
  void LeaveFree(int32_t free) { ctx->code_used += FreeCodeWords(ctx) - free; }
};

TEST_F(FunctionTableTest, DefineFindsOrAddsEntries) {
  const int32_t count = ctx->definition_count;
  const int32_t f = Define("f", 1, true);
  EXPECT_EQ(ctx->definition_count, count + 1);
  // A new entry is merely referenced: it has a name but no block yet.
  EXPECT_EQ(Entry(f).code, kDefReferenced);
  EXPECT_TRUE(EntryHasFlag(Entry(f), kDefPrivate));
  EXPECT_EQ(EntryLibrary(Entry(f)), 1);
  // A made-up offset, there to show that a second definition leaves the code alone while it
  // replaces the flags.
  Entry(f).code = 100;
  EXPECT_EQ(Define("f", 1, false), f);  // redefinition keeps entry and code
  EXPECT_EQ(ctx->definition_count, count + 1);
  EXPECT_FALSE(EntryHasFlag(Entry(f), kDefPrivate));
  EXPECT_EQ(Entry(f).code, 100);
  EXPECT_NE(Define("f", 2), f);  // another library has its own entry

  // Qualified entries are distinct from the unqualified one.
  int32_t m = -1, q = 0;
  // The same name in the same library, but qualified by cls, gets an entry of its own; the two
  // flags passed as true end up as sandboxed and hidden.
  ASSERT_EQ(DefineFunction(ctx, "f", 1, "cls", 3, 1, false, true, true, 0, &m), kOk);
  EXPECT_NE(m, f);
  EXPECT_TRUE(EntryHasFlag(Entry(m), kDefSandboxed));
  EXPECT_TRUE(EntryHasFlag(Entry(m), kDefHidden));
  // The name ends at the parenthesis, so f is looked up. The last argument receives the name index
  // of the qualifier.
  EXPECT_EQ(FindFunction(ctx, "f(x)", 10, "cls", 3, 1, false, &q), m);
  EXPECT_EQ(q, FindName(ctx, "cls", 3));
  EXPECT_EQ(FindFunction(ctx, "f", 1, nullptr, 0, 1, false, nullptr), f);
  EXPECT_EQ(FindFunction(ctx, "f", 1, "zzz", 3, 1, false, nullptr), -1);
  EXPECT_EQ(FindFunction(ctx, "nosuch", 6, nullptr, 0, 1, false, nullptr), -1);

  int32_t bad = -1;
  EXPECT_EQ(DefineFunction(ctx, "", 0, nullptr, 0, 0, false, false, false, 0, &bad), kErrNullName);
  // This name has 33 characters.
  EXPECT_EQ(DefineFunction(ctx, "a23456789012345678901234567890123", -1, nullptr, 0, 0, false,
                           false, false, 0, &bad),
            kErrNameTooLong);
}

TEST_F(FunctionTableTest, FallbackLibraryHandsTheEntryOver) {
  const int32_t f = Define("g", 1, false);
  // Set by hand to show that a takeover replaces the old flags instead of adding to them.
  Entry(f).info |= static_cast<int32_t>(kDefHidden);
  int32_t index = -1;
  // The argument 1 before the result names the fallback library: library 2 has no g, so the entry
  // of library 1 changes hands and keeps its index.
  ASSERT_EQ(DefineFunction(ctx, "g", -1, nullptr, 0, 2, false, true, false, 1, &index), kOk);
  EXPECT_EQ(index, f);
  EXPECT_EQ(EntryLibrary(Entry(f)), 2);
  EXPECT_TRUE(EntryHasFlag(Entry(f), kDefSandboxed));
  EXPECT_FALSE(EntryHasFlag(Entry(f), kDefHidden));
  EXPECT_FALSE(EntryHasFlag(Entry(f), kDefPrivate));
  // A private definition does not take over.
  const int32_t h = Define("h", 1);
  ASSERT_EQ(DefineFunction(ctx, "h", -1, nullptr, 0, 2, true, false, false, 1, &index), kOk);
  EXPECT_NE(index, h);
}

TEST_F(FunctionTableTest, PrivateAndUsedLibraries) {
  const int32_t p = Define("p", 1, true);
  EXPECT_EQ(FindFunction(ctx, "p", 1, nullptr, 0, 1, false, nullptr), p);
  // A library that uses 7, 1 and 8, in that order: its use record.
  const int32_t lib = ctx->definition_count;
  // The record lies in the code area like a block, and the library entry, with head 0, points to
  // it by offset. code_used is raised past it so that later code does not overwrite it.
  const int32_t record = ctx->code_used;
  const uint16_t words[] = {3, 4, 0, 7, 1, 8, 0xFFFF};
  for (int k = 0; k < 7; ++k) CodeBase(ctx)[record + k] = words[k];
  ctx->code_used += 7;
  DefinitionTable(ctx)[lib] = DefinitionEntry{0, 0, record, 0};
  ctx->definition_count += 1;
  // The same name in two used libraries, so that the order of search decides which one is found.
  const int32_t q7 = Define("q", 7), q8 = Define("q", 8);
  EXPECT_EQ(FindFunction(ctx, "q", 1, nullptr, 0, lib, true, nullptr), q8);  // last used first
  // Without the flag the used libraries are not searched, and lib has no q itself.
  EXPECT_EQ(FindFunction(ctx, "q", 1, nullptr, 0, lib, false, nullptr), -1);
  EXPECT_NE(q7, q8);
  EXPECT_EQ(FindFunction(ctx, "p", 1, nullptr, 0, lib, true, nullptr), -1);  // private to 1
  // With hidden code shown, privacy no longer stops the lookup through a used library.
  SetShowHiddenCode(ctx, true);
  EXPECT_EQ(FindFunction(ctx, "p", 1, nullptr, 0, lib, true, nullptr), p);
}

TEST_F(FunctionTableTest, CompileOnDemand) {
  const int32_t f = DefineCompiled("f", 10, 7);
  const int32_t used = ctx->code_used;
  // A compiled entry is refused before its block or code_used is touched.
  EXPECT_EQ(CompileOnDemand(ctx, f, "function f\nend", 14, false, 1, false), kErrFunAlreadyDefined);
  EXPECT_EQ(ctx->code_used, used);
  ExpectBlock(f, 10, 7);
  // Without a library loader no source can be found.
  const int32_t g = Define("g");
  EXPECT_EQ(CompileOnDemand(ctx, g, nullptr, 0, false, 1, false), kErrUndefFunOrVar);
  // The failed attempt is recorded: the entry goes from referenced to not compiled.
  EXPECT_EQ(Entry(g).code, kDefNotCompiled);
  EXPECT_EQ(ctx->code_used, used);
  // A failed compile is discarded with its entry; code used stays.
  RemoveLastFunction(ctx);
  EXPECT_EQ(FindFunction(ctx, "g", 1, nullptr, 0, 0, false, nullptr), -1);
  EXPECT_EQ(ctx->code_used, used);
  // The block of f was the first behind the table, so code_used falls back to the end of the
  // table, 8 words per entry.
  RemoveLastFunction(ctx);  // compiled: code used returns to its block
  EXPECT_EQ(ctx->code_used, 8 * ctx->definition_capacity);
}

TEST_F(FunctionTableTest, GrowthMovesCodeAndOffsets) {
  const int32_t a = DefineCompiled("a", 9, 0xA);
  const int32_t b = DefineCompiled("b", 5, 0xB);
  const int32_t var = ctx->definition_count;
  // Head 1 marks a variable, whose code field is a heap index; growth must tell it from a code
  // offset and leave the 5 as it is.
  DefinitionTable(ctx)[var] = DefinitionEntry{1, FindName(ctx, "a", 1), 5, -1};
  ctx->definition_count += 1;
  const int32_t aCode = Entry(a).code, bCode = Entry(b).code;

  struct Case { int32_t free; int32_t grows; };
  // Each case gives the free words and the entries gained. Two more entries need 2*8 = 16 words,
  // so 16 free words still allow growth and 15 do not; 1024 give four entries. Capacities and
  // offsets are read again per case, since the moves add up to 10 entries, or 80 words.
  for (const Case c : {Case{600, 2}, Case{511, 2}, Case{16, 2}, Case{1024, 4}, Case{15, 0}}) {
    SCOPED_TRACE(c.free);
    LeaveFree(c.free);
    const int32_t capacity = ctx->definition_capacity, used = ctx->code_used;
    const int32_t aBefore = Entry(a).code, bBefore = Entry(b).code;
    GrowDefinitionTable(ctx);
    EXPECT_EQ(ctx->definition_capacity, capacity + c.grows);
    EXPECT_EQ(ctx->code_used, used + 8 * c.grows);
    EXPECT_EQ(Entry(a).code, aBefore + 8 * c.grows);
    EXPECT_EQ(Entry(b).code, bBefore + 8 * c.grows);
    EXPECT_EQ(DefinitionTable(ctx)[var].code, 5);  // a heap index never moves
    ExpectBlock(a, 9, 0xA);
    ExpectBlock(b, 5, 0xB);
  }
  EXPECT_GT(Entry(a).code, aCode);
  EXPECT_GT(Entry(b).code, bCode);

  // Nothing moves while code runs.
  LeaveFree(600);
  // Growth would shift the block being executed, so the table must refuse it even with 600 words
  // free.
  ctx->code_position.region = kCodeRegionCodeArea;
  const int32_t capacity = ctx->definition_capacity;
  GrowDefinitionTable(ctx);
  EXPECT_EQ(ctx->definition_capacity, capacity);
  ctx->code_position.region = kCodeRegionNone;
}

TEST_F(FunctionTableTest, FullTableWithoutRoom) {
  // Under 16 free words and a full table.
  LeaveFree(15);
  // Dummy variable entries fill the table, so the next definition has to grow it, which 15 free
  // words do not allow.
  while (ctx->definition_count < ctx->definition_capacity) {
    DefinitionTable(ctx)[ctx->definition_count++] = DefinitionEntry{1, 0, -1, -1};
  }
  // A refused definition must leave no trace: neither code nor name storage is used up, and the
  // new name is not left in the name table.
  const int32_t used = ctx->code_used, low = ctx->name_low_mark;
  int32_t index = -1;
  EXPECT_EQ(DefineFunction(ctx, "newname", -1, nullptr, 0, 0, false, false, false, 0, &index),
            kErrTooManyUserFun);
  EXPECT_EQ(ctx->code_used, used);
  EXPECT_EQ(ctx->name_low_mark, low);
  EXPECT_EQ(FindName(ctx, "newname", 7), 0);
  // 40 words cover the 16 that two more entries take, so the same definition now succeeds.
  LeaveFree(40);
  const int32_t capacity = ctx->definition_capacity;
  EXPECT_EQ(DefineFunction(ctx, "newname", -1, nullptr, 0, 0, false, false, false, 0, &index), kOk);
  EXPECT_EQ(ctx->definition_capacity, capacity + 2);
}

TEST_F(FunctionTableTest, RemoveCodeClosesTheGap) {
  const int32_t a = DefineCompiled("a", 6, 0xA);
  const int32_t b = DefineCompiled("b", 10, 0xB);
  const int32_t c = DefineCompiled("c", 3, 0xC);
  // With padding the blocks take 8, 12 and 4 words, so b and c start 8 and 20 words after a.
  // Removing b moves c down by 12, to where b began, and lowers code_used by the same 12.
  const int32_t aCode = Entry(a).code, bCode = Entry(b).code, cCode = Entry(c).code;
  const int32_t used = ctx->code_used;
  RemoveFunctionCode(ctx, b);
  EXPECT_EQ(Entry(b).code, kDefNotCompiled);
  EXPECT_EQ(Entry(a).code, aCode);
  EXPECT_EQ(Entry(c).code, cCode - (cCode - bCode));
  EXPECT_EQ(ctx->code_used, used - (cCode - bCode));
  ExpectBlock(a, 6, 0xA);
  ExpectBlock(c, 3, 0xC);
  // A second removal must do nothing; closing the gap again would move c over a.
  RemoveFunctionCode(ctx, b);  // nothing left to remove
  EXPECT_EQ(Entry(c).code, bCode);
  RemoveFunctionCode(ctx, c);  // the last block ends at code used
  EXPECT_EQ(ctx->code_used, bCode);
}

TEST_F(FunctionTableTest, ResetAndQueries) {
  const int32_t a = DefineCompiled("a", 6, 0xA);
  // No code is running, so the current library is the base library 0.
  EXPECT_EQ(GetCurrentLibrary(ctx), 0);
  const char* name = nullptr;
  int32_t length = 0;
  EXPECT_EQ(GetFunctionLibraryName(ctx, a, &name, &length), kErrSrcNotFound);
  // A library entry named "mylib" at index l, and a function of it.
  int32_t libName = 0;
  ASSERT_EQ(InternName(ctx, "mylib", 5, 32, &libName), kOk);
  const int32_t l = ctx->definition_count;
  // A library entry has head 0 and its name index in info; functions refer to it by its place in
  // the table, here l.
  DefinitionTable(ctx)[l] = DefinitionEntry{0, libName, 0, 0};
  ctx->definition_count += 1;
  const int32_t f = Define("f", l);
  ASSERT_EQ(GetFunctionLibraryName(ctx, f, &name, &length), kOk);
  EXPECT_EQ(std::string(name, length), "mylib");

  ResetFunctionTable(ctx);
  EXPECT_EQ(ctx->definition_count, 1);
  EXPECT_EQ(ctx->code_used, 8 * ctx->definition_capacity);
  // The indices now lie beyond the count, but the slots are still checked: reset clears the old
  // entries too, so no stale code offset stays behind.
  EXPECT_EQ(DefinitionTable(ctx)[a].code, kDefReferenced);
  EXPECT_EQ(DefinitionTable(ctx)[f].code, kDefReferenced);
  EXPECT_EQ(Entry(0).head, 0);
  EXPECT_EQ(Entry(0).code, 0);
}

}  // namespace
}  // namespace kvx
