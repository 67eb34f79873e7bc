/*
 * Checks the registry that joins several tables of built-ins into one numbered list. Tables are
 * added at the front or the end, and their order decides entry indexes, type ids and which of two
 * equal names is found. The records, and copies of tables where copying is switched on, live in an
 * area taken from the start of the data stack, so registering and unregistering move the stack's
 * base and change its capacity. Each test starts with a new context and builds its own order from
 * three constant tables.
 */
#include "engine/core/registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/compiler/opcodes.h"
#include "engine/core/engine_services.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "tests/support/context_fixture.h"

namespace kvx {
namespace {

// The two functions do the same; their addresses tell which table an entry came from.
int Nop(EngineContext*, int, int, uintptr_t) { return kOk; }
int Other(EngineContext*, int, int, uintptr_t) { return kOk; }

// The first character of a name gives a row its role: ! names the library, + marks a hook, = a
// feature, and a plain name is a built-in. The empty row ends the table and gets no index.
const LibraryEntry kTableA[] = {
    {nullptr, 0, 0, "!alpha", 0, 0, 0, 0},
    {Nop, 0, 0, "afun", 0, 1, 0, 1},
    {Nop, 0, 0, "+write", 0, 0, 0, 0},
    {Nop, 0, 0, "shared", 0, 1, 0, 1},
    {nullptr, 0, 0, "=featA", 0, 0, 0, 0},
    {},
};
// shared and +write also occur in kTableA. @beta sits in the middle, so that bfun before it and
// bmethod after it belong to different library names.
const LibraryEntry kTableB[] = {
    {Nop, 0, 0, "bfun", 0, 1, 0, 1},
    {Other, 0, 0, "shared", 0, 1, 0, 1},
    {nullptr, 0, 0, "@beta", 0, 0, 0, 0},
    {Nop, 0, 2, "bmethod", 1, 1, 1, 1},
    {Nop, 0, 0, "+write", 0, 0, 0, 0},
    {},
};
const LibraryEntry kTableC[] = {
    {nullptr, 0, 0, "!alpha", 0, 0, 0, 0},
    {Nop, 0, -3, "ctype", 0, 1, 0, 1},
    {},
};

class RegistryTest : public ::testing::Test {
 protected:
  // fx has to be declared before ctx, because members are initialized in that order and ctx reads
  // fx.
  ContextFixture fx{64 * 1024};
  EngineContext* ctx = fx.ctx;
};

// Turns a failed lookup into a text, so that a comparison reports it instead of reading through a
// null pointer.
std::string Name(const LibraryEntry* e) { return e ? e->name : "<none>"; }

TEST_F(RegistryTest, NumberingFollowsRegistryOrder) {
  // End A, front B, end C: the order is B, A, C.
  ASSERT_EQ(RegisterLibrary(ctx, kTableA, false), kOk);
  ASSERT_EQ(RegisterLibrary(ctx, kTableB, true), kOk);
  ASSERT_EQ(RegisterLibrary(ctx, kTableC, false), kOk);
  ASSERT_EQ(ctx->library_count, 3);

  // B takes indexes 0 to 4, A 5 to 9 and C 10 and 11, so 12 is the first index without an entry.
  const struct { int index; const char* name; } cases[] = {
      {0, "bfun"}, {4, "+write"}, {5, "!alpha"}, {6, "afun"}, {9, "=featA"},
      {10, "!alpha"}, {11, "ctype"}, {12, "<none>"}, {-1, "<none>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Name(GetLibraryEntryByIndex(ctx, c.index)), c.name) << c.index;
    char buf[32];
    GetOpcodeName(ctx, kFirstLibraryOpcode + c.index, false, buf);
    if (c.index >= 0) {
      EXPECT_EQ(std::string(buf, strnlen(buf, 32)), std::string(c.name == std::string("<none>") ? "" : c.name));
    }
  }

  // The front table wins among same-named entries.
  int32_t index = -1;
  const LibraryEntry* shared = FindBuiltin(ctx, "shared", nullptr, 0, &index);
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared->function, &Other);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(FindBuiltin(ctx, "nosuch", nullptr, 0, &index), nullptr);
  // A failed search leaves the total number of entries in the index, here 5 + 5 + 2.
  EXPECT_EQ(index, 12);
  EXPECT_EQ(FindBuiltin(ctx, "Shared", nullptr, 0, nullptr), nullptr);  // case-sensitive

  // Type ids: record of B is 0, of C is 2.
  EXPECT_EQ(Name(FindBuiltin(ctx, "bmethod", nullptr, LibraryTypeId(0, 2), nullptr)), "bmethod");
  // Record 1 is A, which has no bmethod: the type id limits the search to its own record.
  EXPECT_EQ(FindBuiltin(ctx, "bmethod", nullptr, LibraryTypeId(1, 2), nullptr), nullptr);
  EXPECT_EQ(Name(FindBuiltin(ctx, "ctype", nullptr, -LibraryTypeId(2, 3), nullptr)), "ctype");
  EXPECT_EQ(Name(FindBuiltin(ctx, "ctype", nullptr, LibraryTypeId(2, 3), nullptr)), "ctype");

  // A front registration shifts every index and type id by one table.
  const LibraryEntry kFront[] = {{Nop, 0, 0, "front", 0, 0, 0, 0}, {}};
  // Indexes move by the one row of the new table, so afun goes from 6 to 7, and record numbers
  // move by one, so ctype's goes from 2 to 3. Type ids obtained before a front registration
  // therefore no longer fit.
  ASSERT_EQ(RegisterLibrary(ctx, kFront, true), kOk);
  FindBuiltin(ctx, "afun", nullptr, 0, &index);
  EXPECT_EQ(index, 7);
  EXPECT_EQ(FindBuiltin(ctx, "bmethod", nullptr, LibraryTypeId(0, 2), nullptr), nullptr);
  EXPECT_NE(FindBuiltin(ctx, "bmethod", nullptr, LibraryTypeId(1, 2), nullptr), nullptr);
  EXPECT_EQ(GetEntryRecordIndex(ctx, FindBuiltin(ctx, "ctype", nullptr, 0, nullptr)), 3);
}

TEST_F(RegistryTest, LibraryTypeNames) {
  EXPECT_EQ(GetLibraryTypeName(ctx, 7), nullptr);  // no registry yet
  // Order B, C: B's record is 0, C's is 1.
  ASSERT_EQ(RegisterLibrary(ctx, kTableB, false), kOk);
  ASSERT_EQ(RegisterLibrary(ctx, kTableC, false), kOk);
  const struct { int32_t id; const char* name; } cases[] = {
      {7, "bfun"},                    // first entry with aux 0 of the first record
      {LibraryTypeId(0, 2), "bmethod"},
      {LibraryTypeId(1, 0), "!alpha"},
      {LibraryTypeId(1, 3), "ctype"},  // aux -3 counts by its absolute value
      {-LibraryTypeId(1, 3), "<none>"},
      {LibraryTypeId(0, 3), "<none>"},
      {LibraryTypeId(2, 0), "<none>"},
      {0, "<none>"},
      {1, "<none>"},
  };
  for (const auto& c : cases) {
    const char* name = GetLibraryTypeName(ctx, c.id);
    // One side is a std::string so that the characters are compared and not the addresses.
    EXPECT_EQ(name ? name : "<none>", std::string(c.name)) << c.id;
  }
  // The name is the entry's own field.
  EXPECT_EQ(GetLibraryTypeName(ctx, LibraryTypeId(0, 2)), kTableB[3].name);
}

// A null table and a table with just its end row are accepted and add no record. The third field
// of a row must lie between -127 and 127; one step beyond either end refuses the whole table.
// Registering a table a second time is refused on both sides, and a refusal leaves count and
// capacity alone.
TEST_F(RegistryTest, RegistrationErrors) {
  const LibraryEntry kEmpty[] = {{}};
  const LibraryEntry kBadAux[] = {{Nop, 0, 128, "x", 0, 0, 0, 0}, {}};
  const LibraryEntry kBadAuxLow[] = {{Nop, 0, -128, "x", 0, 0, 0, 0}, {}};
  const LibraryEntry kEdgeAux[] = {{Nop, 0, -127, "x", 0, 0, 0, 0}, {Nop, 0, 127, "y", 0, 0, 0, 0}, {}};
  EXPECT_EQ(RegisterLibrary(ctx, nullptr, true), kOk);
  EXPECT_EQ(RegisterLibrary(ctx, kEmpty, true), kOk);
  EXPECT_EQ(ctx->library_count, 0);
  EXPECT_EQ(ctx->library_records_offset, 0u);
  EXPECT_EQ(RegisterLibrary(ctx, kBadAux, true), kErrInit);
  EXPECT_EQ(RegisterLibrary(ctx, kBadAuxLow, false), kErrInit);
  EXPECT_EQ(ctx->library_count, 0);
  EXPECT_EQ(RegisterLibrary(ctx, kEdgeAux, false), kOk);
  EXPECT_EQ(RegisterLibrary(ctx, kTableA, true), kOk);
  const int32_t capacity = ctx->data_capacity;
  EXPECT_EQ(RegisterLibrary(ctx, kTableA, true), kErrInit);
  EXPECT_EQ(RegisterLibrary(ctx, kTableA, false), kErrInit);
  EXPECT_EQ(ctx->library_count, 2);
  EXPECT_EQ(ctx->data_capacity, capacity);
}

// The area starts where the data stack used to start, so the base moves up and the capacity falls
// by the same number of 8-byte words. The second registration enlarges the area, so second is the
// size for both records together and not an addition to first. data_top counts from the base and
// stays 10 while the values move.
TEST_F(RegistryTest, AreaIsCarvedFromTheDataStack) {
  const uintptr_t base = ctx->data_base_offset;
  const int32_t capacity = ctx->data_capacity;
  // Values on the stack survive the move.
  for (int i = 0; i < 10; ++i) DataStackBase(ctx)[i] = 1000 + i;
  ctx->data_top = 10;
  ASSERT_EQ(RegisterLibrary(ctx, kTableA, true), kOk);
  EXPECT_EQ(ctx->library_records_offset, base);
  const int32_t first = LibraryRecordWords(1) + CopiedTableWords(0);
  EXPECT_EQ(ctx->data_base_offset, base + 8u * first);
  EXPECT_EQ(ctx->data_capacity, capacity - first);
  ASSERT_EQ(RegisterLibrary(ctx, kTableB, false), kOk);
  const int32_t second = LibraryRecordWords(2) + CopiedTableWords(0);
  EXPECT_EQ(ctx->data_base_offset, base + 8u * second);
  EXPECT_EQ(ctx->data_capacity, capacity - second);
  // The base is fetched anew for each read, since a pointer taken before the registrations would
  // point into the area.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(DataStackBase(ctx)[i], 1000u + i);
  EXPECT_EQ(ctx->data_top, 10);

  // Nearly full: 3, nothing changes.
  ctx->data_top = ctx->data_capacity - kLibraryAreaReserveWords;
  EXPECT_EQ(RegisterLibrary(ctx, kTableC, true), kErrDataOverflow);
  EXPECT_EQ(ctx->library_count, 2);
  EXPECT_EQ(ctx->data_base_offset, base + 8u * second);
  ctx->data_top = 10;
}

// Sizes are rounded up to 8-byte words, so 13 bytes become 16. Making a second block leaves the
// first at its address, and names are compared in full, so kee does not find keep.
TEST_F(RegistryTest, NamedBlocksAreFoundByNameWithTheirSize) {
  void* found = nullptr;
  uint64_t bytes = 0;
  EXPECT_FALSE(FindNamedMemoryBlock(ctx, "keep", &found, &bytes));
  void* keep = nullptr;
  void* other = nullptr;
  ASSERT_EQ(GetNamedMemoryBlock(ctx, "keep", 13, &keep), kOk);
  ASSERT_EQ(GetNamedMemoryBlock(ctx, "other", 8, &other), kOk);
  ASSERT_TRUE(FindNamedMemoryBlock(ctx, "keep", &found, &bytes));
  EXPECT_EQ(found, keep);
  EXPECT_EQ(bytes, 16u);  // whole 8-byte words
  ASSERT_TRUE(FindNamedMemoryBlock(ctx, "other", &found, &bytes));
  EXPECT_EQ(found, other);
  EXPECT_EQ(bytes, 8u);
  EXPECT_FALSE(FindNamedMemoryBlock(ctx, "kee", &found, &bytes));
}

// UnregisterLibrary needs the start of a table that was registered in place. It drops that record
// and all records on one side of it: a set flag keeps those after the table, a clear one those
// before. An address that matches no record, such as the source of a copied table or the second
// row of a table, changes nothing, and the pushed value stays.
TEST_F(RegistryTest, UnregisterKeepsOneSideAndGivesBackTheWords) {
  const uintptr_t base = ctx->data_base_offset;
  void* block = nullptr;
  ASSERT_EQ(GetNamedMemoryBlock(ctx, "keep", 16, &block), kOk);
  std::memcpy(block, "named-data", 11);
  // Read after the named block was made, so it is the capacity to return to once the records are
  // gone but the block remains.
  const int32_t capacity = ctx->data_capacity;
  ASSERT_EQ(RegisterLibrary(ctx, kTableA, false), kOk);
  SetCopyLibraryTables(ctx, true);
  ASSERT_EQ(RegisterLibrary(ctx, kTableC, false), kOk);  // a copy: found only by its entries
  SetCopyLibraryTables(ctx, false);
  ASSERT_EQ(RegisterLibrary(ctx, kTableB, false), kOk);
  const int32_t afterThree = ctx->data_capacity;
  ASSERT_EQ(PushReal(ctx, 4.0), kOk);

  UnregisterLibrary(ctx, kTableC, false);  // a copied table is not matched
  UnregisterLibrary(ctx, kTableB + 1, false);
  EXPECT_EQ(ctx->library_count, 3);
  EXPECT_EQ(ctx->descriptor_top, kDescriptorWords);

  // Order A, C, B; flag set keeps the records after B: none.
  UnregisterLibrary(ctx, kTableB, true);
  // B is last, so keeping what follows it leaves no record, and A and C go with it. The descriptor
  // stack is emptied as well.
  EXPECT_EQ(ctx->library_count, 0);
  EXPECT_EQ(ctx->descriptor_top, 0);  // the engine was emptied
  EXPECT_EQ(ctx->data_capacity, capacity);
  EXPECT_EQ(ctx->library_records_offset, 0u);
  ASSERT_EQ(GetNamedMemoryBlock(ctx, "keep", 16, &block), kOk);
  EXPECT_STREQ(static_cast<const char*>(block), "named-data");

  // Flag clear keeps the records before the table, copies included.
  ASSERT_EQ(RegisterLibrary(ctx, kTableA, false), kOk);
  SetCopyLibraryTables(ctx, true);
  ASSERT_EQ(RegisterLibrary(ctx, kTableC, false), kOk);
  SetCopyLibraryTables(ctx, false);
  ASSERT_EQ(RegisterLibrary(ctx, kTableB, false), kOk);
  EXPECT_EQ(ctx->data_capacity, afterThree);
  UnregisterLibrary(ctx, kTableB, false);
  EXPECT_EQ(ctx->library_count, 2);
  // The difference between three and two records is all that comes back, because the copied rows
  // of C are still in use.
  EXPECT_EQ(ctx->data_capacity, afterThree + LibraryRecordWords(3) - LibraryRecordWords(2));
  EXPECT_EQ(Name(FindBuiltin(ctx, "ctype", nullptr, LibraryTypeId(1, 3), nullptr)), "ctype");
  EXPECT_EQ(Name(FindBuiltin(ctx, "afun", nullptr, 0, nullptr)), "afun");
  EXPECT_EQ(FindBuiltin(ctx, "bfun", nullptr, 0, nullptr), nullptr);
  ASSERT_EQ(GetNamedMemoryBlock(ctx, "keep", 16, &block), kOk);
  EXPECT_STREQ(static_cast<const char*>(block), "named-data");

  // Flag set keeps the records after the table, moved down to record 0.
  ASSERT_EQ(RegisterLibrary(ctx, kTableB, false), kOk);  // A, C, B
  UnregisterLibrary(ctx, kTableA, true);
  EXPECT_EQ(ctx->library_count, 2);
  EXPECT_EQ(Name(GetLibraryEntryByIndex(ctx, 0)), "!alpha");
  EXPECT_EQ(Name(FindBuiltin(ctx, "ctype", nullptr, LibraryTypeId(0, 3), nullptr)), "ctype");
  EXPECT_EQ(Name(FindBuiltin(ctx, "bfun", nullptr, LibraryTypeId(1, 0), nullptr)), "bfun");

  // Down to no records: the whole area returns to the data stack.
  UnregisterLibrary(ctx, kTableB, false);  // keeps C, a copy
  UnregisterLibrary(ctx, kTableB, true);   // no longer registered: nothing
  EXPECT_EQ(ctx->library_count, 1);
  ASSERT_EQ(RegisterLibrary(ctx, kTableA, true), kOk);
  // C is a copy and can't be named in a call. With A in front of it, a clear flag keeps what
  // stands before A, which is nothing, so C goes along.
  UnregisterLibrary(ctx, kTableA, false);
  EXPECT_EQ(ctx->library_count, 0);
  EXPECT_EQ(ctx->data_capacity, capacity);
  EXPECT_GT(ctx->data_base_offset, base);  // the named block stays in front
  ASSERT_EQ(GetNamedMemoryBlock(ctx, "keep", 16, &block), kOk);
  EXPECT_STREQ(static_cast<const char*>(block), "named-data");
}

// The order is C, A, B. C is put in front after A has been copied, so rows already in the area
// have to move and must still be found afterwards with their names and functions.
TEST_F(RegistryTest, CopiedTablesMoveWithTheArea) {
  SetCopyLibraryTables(ctx, true);
  ASSERT_EQ(RegisterLibrary(ctx, kTableA, false), kOk);
  ASSERT_EQ(RegisterLibrary(ctx, kTableC, true), kOk);  // records grow: copies move
  ASSERT_EQ(RegisterLibrary(ctx, kTableB, false), kOk);
  // The end rows are copied too: 5 + 1 for A, 2 + 1 for C and 5 + 1 for B.
  EXPECT_EQ(ctx->copied_entry_count, 6 + 3 + 6);
  const LibraryEntry* afun = FindBuiltin(ctx, "afun", nullptr, 0, nullptr);
  ASSERT_NE(afun, nullptr);
  EXPECT_NE(afun, &kTableA[1]);  // a copy inside the block
  EXPECT_GT(reinterpret_cast<uintptr_t>(afun), reinterpret_cast<uintptr_t>(ctx));
  EXPECT_EQ(Name(GetLibraryEntryByIndex(ctx, 0)), "!alpha");
  EXPECT_EQ(Name(GetLibraryEntryByIndex(ctx, 4)), "+write");
  EXPECT_EQ(Name(GetLibraryEntryByIndex(ctx, 7)), "bfun");
  EXPECT_EQ(FindBuiltin(ctx, "shared", nullptr, 0, nullptr)->function, &Nop);
  // A copied table may be registered again: only its copy is known.
  EXPECT_EQ(RegisterLibrary(ctx, kTableA, false), kOk);
}

// Every copied entry of the function takes the selector, in every table;
// entries of other functions, rows without a function and a table
// registered in place (a read-only array here) keep theirs.
TEST_F(RegistryTest, FunctionSelectorReachesEveryCopiedEntryOfTheFunction) {
  SetCopyLibraryTables(ctx, true);
  ASSERT_EQ(RegisterLibrary(ctx, kTableA, false), kOk);
  ASSERT_EQ(RegisterLibrary(ctx, kTableB, false), kOk);
  SetCopyLibraryTables(ctx, false);
  ASSERT_EQ(RegisterLibrary(ctx, kTableC, false), kOk);
  auto selectors = [&] {
    std::string s;
    for (int32_t i = 0; const LibraryEntry* e = GetLibraryEntryByIndex(ctx, i); ++i)
      s += std::to_string(e->selector) + " ";
    return s;
  };
  SetFunctionSelector(ctx, &Nop, 77);
  // A: !alpha afun +write shared =featA; B: bfun shared(Other) @beta bmethod
  // +write; C in place: !alpha ctype.
  EXPECT_EQ(selectors(), "0 77 77 77 0 77 0 0 77 77 0 0 ");
  SetFunctionSelector(ctx, &Other, 5);
  EXPECT_EQ(selectors(), "0 77 77 77 0 77 5 0 77 77 0 0 ");
  // Several copied rows have a null function, but a null argument must not match them, so their
  // selectors stay 0.
  SetFunctionSelector(ctx, nullptr, 9);
  EXPECT_EQ(selectors(), "0 77 77 77 0 77 5 0 77 77 0 0 ");
  EXPECT_EQ(kTableA[1].selector, 0u);  // the caller's table is untouched
}

// The third argument of FindBuiltin is the entry to continue after, so handing in each result
// visits all rows of one name. B comes first with its hook at index 4; A starts at 5, which puts
// its hook at 7. The search after that fails with the entry total, 10.
TEST_F(RegistryTest, HooksAreVisitedInRegistryOrder) {
  ASSERT_EQ(RegisterLibrary(ctx, kTableA, true), kOk);
  ASSERT_EQ(RegisterLibrary(ctx, kTableB, true), kOk);  // B before A
  int32_t index = -1;
  const LibraryEntry* h1 = FindBuiltin(ctx, "+write", nullptr, 0, &index);
  EXPECT_EQ(h1, &kTableB[4]);
  EXPECT_EQ(index, 4);
  const LibraryEntry* h2 = FindBuiltin(ctx, "+write", h1, 0, &index);
  EXPECT_EQ(h2, &kTableA[2]);
  EXPECT_EQ(index, 7);
  EXPECT_EQ(FindBuiltin(ctx, "+write", h2, 0, &index), nullptr);
  EXPECT_EQ(index, 10);
}

TEST_F(RegistryTest, MarkersFeaturesAndNames) {
  ASSERT_EQ(RegisterLibrary(ctx, kTableA, false), kOk);
  ASSERT_EQ(RegisterLibrary(ctx, kTableB, false), kOk);
  ASSERT_EQ(RegisterLibrary(ctx, kTableC, false), kOk);

  EXPECT_TRUE(HasFeature(ctx, "featA"));
  EXPECT_FALSE(HasFeature(ctx, "feat"));
  EXPECT_FALSE(HasFeature(ctx, "alpha"));  // a library name is not a feature
  EXPECT_FALSE(HasFeature(ctx, ""));

  EXPECT_EQ(FindLibraryMarker(ctx, "beta"), &kTableB[2]);
  EXPECT_STREQ(GetMarkerLibraryName(ctx, &kTableB[2]), "beta");
  // An ordinary row is not a marker and has no marker name, even if it belongs to a named library.
  EXPECT_EQ(GetMarkerLibraryName(ctx, &kTableB[0]), nullptr);
  // The remembered library name carries over from one table to the next.
  EXPECT_STREQ(GetEntryLibraryName(ctx, &kTableA[1]), "alpha");
  EXPECT_STREQ(GetEntryLibraryName(ctx, &kTableB[0]), "alpha");
  EXPECT_STREQ(GetEntryLibraryName(ctx, &kTableB[3]), "beta");
  EXPECT_STREQ(GetEntryLibraryName(ctx, &kTableC[1]), "alpha");

  // The code for alpha is the same as for the unknown gamma, so the records have to show the
  // effect: both tables that begin with !alpha are flagged, and B between them is not. beta, named
  // by an @ row, is answered with a different code.
  EXPECT_EQ(SetLibraryFlag(ctx, "alpha", 1), kErrSrcNotFound);
  EXPECT_EQ(GetLibraryRecords(ctx)[0].flag, 1);
  EXPECT_EQ(GetLibraryRecords(ctx)[1].flag, 0);
  EXPECT_EQ(GetLibraryRecords(ctx)[2].flag, 1);
  EXPECT_EQ(SetLibraryFlag(ctx, "beta", 1), kErrSecViolation);
  EXPECT_EQ(SetLibraryFlag(ctx, "gamma", 1), kErrSrcNotFound);

  // Built-in names: core entries first, then library built-ins only.
  const char* lib = nullptr;
  bool engine = false;
  EXPECT_STREQ(GetBuiltinNameByIndex(ctx, 0, &lib, &engine), "abs");
  EXPECT_STREQ(lib, "KVX");
  EXPECT_TRUE(engine);
  // Hooks, features and name rows are not counted, so A gives two names, B three and C one. The
  // library name starts anew with each table here, so bfun belongs to KVX, while
  // GetEntryLibraryName above carries alpha over to it. The engine flag is false for the row that
  // follows @beta.
  const struct { int n; const char* name; const char* lib; bool engine; } cases[] = {
      {kCoreFunctionCount + 0, "afun", "alpha", true},
      {kCoreFunctionCount + 1, "shared", "alpha", true},
      {kCoreFunctionCount + 2, "bfun", "KVX", true},  // a table starts with "KVX"
      {kCoreFunctionCount + 4, "bmethod", "beta", false},
      {kCoreFunctionCount + 5, "ctype", "alpha", true},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(GetBuiltinNameByIndex(ctx, c.n, &lib, &engine), c.name) << c.n;
    EXPECT_STREQ(lib, c.lib) << c.n;
    EXPECT_EQ(engine, c.engine) << c.n;
  }
  EXPECT_EQ(GetBuiltinNameByIndex(ctx, kCoreFunctionCount + 6, nullptr, nullptr), nullptr);
}

// With spell set, a name that has an operator comes out as its sign, and this holds for a library
// entry called plus as well. libfun has no sign and keeps its name. Language opcodes such as
// OpJump and numbers past the last entry give an empty text.
TEST_F(RegistryTest, OpcodeNames) {
  const LibraryEntry kLib[] = {{Nop, 0, 0, "plus", 2, 2, 1, 1}, {Nop, 0, 0, "libfun", 0, 0, 0, 0}, {}};
  ASSERT_EQ(RegisterLibrary(ctx, kLib, true), kOk);
  const struct { int op; bool spell; const char* name; } cases[] = {
      {246, true, "+"}, {277, true, "~"}, {125, true, "-"}, {65, true, ","},
      {246, false, "plus"}, {3, false, "i"}, {6, false, "inf"}, {7, false, "nan"},
      {351, true, "+"}, {352, true, "libfun"}, {OpJump, false, ""}, {353, false, ""},
  };
  for (const auto& c : cases) {
    char buf[32];
    // The x filling shows that the call clears the buffer up to its last byte and does not stop at
    // the terminator.
    std::memset(buf, 'x', sizeof buf);
    GetOpcodeName(ctx, c.op, c.spell, buf);
    const size_t len = std::strlen(c.name);
    EXPECT_EQ(std::string(buf, len), c.name) << c.op;
    for (size_t k = len; k < 32; ++k) EXPECT_EQ(buf[k], 0) << c.op;
  }
}

}  // namespace
}  // namespace kvx

namespace kvx {
namespace {

// Calls the built-in with its argument on the stack, as a program would. The texts cover an exact
// match, an empty text, a library name, a part of a feature name, a longer name and one of 40
// characters.
TEST_F(RegistryTest, HasfeatureBuiltin) {
  ASSERT_EQ(RegisterLibrary(ctx, kTableA, true), kOk);
  struct Case { const char* text; uint8_t result; };
  for (const Case c : {Case{"featA", 1}, Case{"", 0}, Case{"alpha", 0}, Case{"feat", 0},
                       Case{"featAx", 0}, Case{"a234567890123456789012345678901234567890", 0}}) {
    const int32_t top = ctx->descriptor_top;
    char16_t* units = nullptr;
    const int32_t n = static_cast<int32_t>(std::strlen(c.text));
    ASSERT_EQ(PushCharRow(ctx, n, &units), kOk);
    // The row is pushed first and filled through the returned pointer, one 16-bit unit for each
    // character.
    for (int32_t k = 0; k < n; ++k) units[k] = static_cast<char16_t>(c.text[k]);
    ASSERT_EQ(BuiltinHasfeature(ctx, 1, 1, 0), kOk) << c.text;
    // The result has taken the place of the argument, so the stack is one descriptor above its old
    // top until PopBool removes it.
    EXPECT_EQ(ctx->descriptor_top, top + kDescriptorWords);
    EXPECT_TRUE(IsLogical(ctx, 0));
    uint8_t b = 9;
    ASSERT_EQ(PopBool(ctx, &b), kOk);
    EXPECT_EQ(b, c.result) << c.text;
  }
  // A number is refused with an error and is not answered with false.
  ASSERT_EQ(PushReal(ctx, 1), kOk);
  EXPECT_EQ(BuiltinHasfeature(ctx, 1, 1, 0), kErrWrongType);
}

}  // namespace
}  // namespace kvx
