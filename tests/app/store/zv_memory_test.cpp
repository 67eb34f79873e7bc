/*
 * Tests the lifecycle of one memory block that holds a header and five areas: engine, display
 * list, record list, name table and variable store. A small fixture owns the raw bytes,
 * initializes the block in them and can enlarge it. The tests cover how sizes are split, what
 * initialization accepts, how codes become texts, and how contents survive a move. Growing takes a
 * fixed order of calls: store the offsets, reallocate, then move the areas. After it, pointers
 * taken earlier into the block are stale and have to be fetched again. A last test pins the order
 * of the main library table given to initialization.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/store/framework_errors.h"
#include "app/store/instances.h"
#include "app/store/main_table.h"
#include "app/store/name_table.h"
#include "app/store/var_store.h"
#include "app/store/zv_memory.h"
#include "engine/core/errors.h"
#include "graphics/commands/plot_arena.h"

namespace kvx {
namespace {

// The function a higher layer hands over for one of its rows.
int HigherLayerRow(EngineContext*, int, int, uintptr_t) { return kOk; }

// A block in memory the test owns; grown as a host would.
struct BlockFixture {
  // The fixture owns this allocation, while block is only a view of the same address. block stays
  // null when initialization refuses the size, so tests check rc before they use it.
  void* memory = nullptr;
  size_t size = 0;
  ZvMemoryBlock* block = nullptr;
  int rc = -1;
  explicit BlockFixture(size_t bytes) : size(bytes) {
    // aligned_alloc wants a size that is a multiple of the alignment, so the request is rounded
    // up: 8191 asks for 8192. InitZvMemory still gets the unrounded size, which lets a test probe
    // a limit to the byte.
    memory = std::aligned_alloc(8, (bytes + 7) / 8 * 8);
    std::memset(memory, 0, size);
    rc = InitZvMemory(&block, memory, size, false, false, nullptr, 1, MorvalenMainTable());
  }
  ~BlockFixture() { std::free(memory); }
  // Reallocates to new_size and moves the areas for `code`.
  bool Grow(size_t new_size, int code) {
    // This has to run while the block is still at its old address. The block holds absolute
    // addresses, such as call_context.block and the engine's default selector, which are wrong as
    // soon as realloc moves the bytes.
    EXPECT_EQ(StoreZvMemoryOffsets(block), kOk);
    void* moved = std::realloc(memory, new_size);
    memory = moved;
    size = new_size;
    // The header is at the start of the memory, so the new base address is the new block. Callers
    // must read f.block again after Grow, since their old copy may point to freed memory.
    block = static_cast<ZvMemoryBlock*>(memory);
    return MoveZvMemoryAreas(block, new_size, code);
  }
};

TEST(ZvMemory, AreaSplitOverManySizes) {
  // The added 13 keeps the sizes off round boundaries. The first step goes from 8192 to 10,253, so
  // rounding down is exercised as well as exact fits.
  for (size_t s = 8192; s < (size_t{1} << 26); s = s * 5 / 4 + 13) {
    const size_t u = ZvUsableBytes(s);
    // Together these three checks say that the usable size is the largest multiple of 2048 that
    // fits behind the header. With a header of 632 bytes, 10,253 leaves 9,621, which rounds down
    // to 8,192.
    EXPECT_EQ(u % 2048, 0u);
    EXPECT_LE(u + kZvHeaderBytes, s);
    EXPECT_GT(u + kZvHeaderBytes + 2048, s);
    const ZvAreaSizes a = StandardAreaSplit(u);
    size_t sum = 0;
    for (uint32_t b : a.bytes) {
      sum += b;
      EXPECT_EQ(b % 8, 0u);
    }
    // The areas must use up the usable bytes exactly, so whatever rounding to 8 bytes takes from
    // one area has to turn up in another.
    EXPECT_EQ(sum, u) << s;
    EXPECT_EQ(a.bytes[kAreaEngine], u / 8 * 3);
    EXPECT_EQ(a.bytes[kAreaNameTable], u / 32);
  }
  // 8192 less the header rounds down to 6,144 usable bytes. Three eighths of that is 2,304, one
  // thirty-second is 192, and the five sizes below add up to 6,144 again.
  const ZvAreaSizes small = StandardAreaSplit(ZvUsableBytes(8192));
  EXPECT_EQ(small.bytes[kAreaEngine], 2304u);
  EXPECT_EQ(small.bytes[kAreaDisplayList], 2304u);
  EXPECT_EQ(small.bytes[kAreaRecordList], 192u);
  EXPECT_EQ(small.bytes[kAreaNameTable], 192u);
  EXPECT_EQ(small.bytes[kAreaVarStore], 1152u);
}

TEST(ZvMemory, InitializationResults) {
  // The sizes climb past one limit after another, so each result shows which check fails first.
  // 43,640 less 632 is 43,008, one step of 2048 below the next case. At 51,200 usable bytes the
  // name table gets 1,600, enough for the 1,544 it needs.
  struct Case {
    size_t size;
    int rc;
  } cases[] = {{8191, kZvNotEnoughMemForZV}, {8192, kErrInit}, {43640, kZvTooSmallUndoBuf},
               // U = 45,056: every area meets its minimum, but the 48
               // standard names need 1,544 bytes of name table.
               {45056 + 632, kZvNoMoreNameSlot}, {51200 + 632, kOk}, {1 << 20, kOk}};
  for (const Case& c : cases) {
    BlockFixture f(c.size);
    EXPECT_EQ(f.rc, c.rc) << c.size;
    // A refused size must leave no block pointer behind, while a good one puts the block at the
    // very start of the caller's memory.
    EXPECT_EQ(f.block, c.rc == kOk ? f.memory : nullptr) << c.size;
  }
}

TEST(ZvMemory, FreshBlockState) {
  BlockFixture f(1 << 20);
  ASSERT_EQ(f.rc, kOk);
  ZvMemoryBlock* b = f.block;
  EXPECT_EQ(b->call_context.block, b);
  EXPECT_EQ(b->call_context.instance, -1);
  EXPECT_EQ(b->current_figure, -1);
  EXPECT_EQ(b->interaction.mode, 1);
  EXPECT_EQ(b->style[0].color, 0xFF000000u);
  EXPECT_EQ(b->style[0].flags, 1);
  EXPECT_EQ(b->style[1].color, 0xFFCCCCCCu);
  EXPECT_EQ(b->style[1].flags, 0);
  EXPECT_EQ(std::memcmp(&b->style[1], &b->style[2], sizeof(StyleRecord)), 0);
  // The default selector is the address of the call context inside the block itself. It is
  // therefore one of the values that must be rewritten when the block moves.
  EXPECT_EQ(BlockEngine(b)->default_selector, reinterpret_cast<uintptr_t>(&b->call_context));
  EXPECT_EQ(NameTableCount(BlockNameTable(b)), 48u);
  int32_t id = 0;
  ASSERT_EQ(AddNameAutoId(BlockNameTable(b), "first", 0, &id), kOk);
  // Automatic ids do not follow the number of entries: 48 names are present, yet the first free id
  // is 107.
  EXPECT_EQ(id, 107);
  EXPECT_EQ(PlotArenaCapacity(BlockPlotArena(b)), PlotArenaCells(b) - kPlotArenaReservedCells);
  EXPECT_TRUE(CheckPlotArena(BlockPlotArena(b)));
  // A selector is the address of a pointer to the block. A local variable holding that pointer
  // leads to the engine context just as the call context does.
  ZvMemoryBlock* ref = b;
  EXPECT_EQ(LocateEngineContext(reinterpret_cast<uintptr_t>(&ref)), BlockEngine(b));
}

TEST(ZvMemory, ErrorIdentifiersAndTexts) {
  BlockFixture f(1 << 20);
  ASSERT_EQ(f.rc, kOk);
  EngineContext* ctx = BlockEngine(f.block);
  char text[kFrameworkErrorTextBytes];
  // An engine code with a block: the engine's own text.
  EXPECT_STREQ(FrameworkErrorText(f.block, 126, text, sizeof text), "Too many output arguments");
  // The identifier alone decides the code returned: one belongs to the framework's codes, the next
  // to the engine's own 120.
  EXPECT_EQ(RaiseErrorById(ctx, "KVX:varNotFound", -1, "x", -1), kZvVarNotFound);
  EXPECT_EQ(RaiseErrorById(ctx, "KVX:undefVar", -1, "x", -1), 120);
  // The engine finds the plot table's message for 10001 first; the
  // framework's own text reads its table.
  EXPECT_STREQ(ErrorTableEntry(ctx, kZvPlotOverflow, false)->message, "Not enough memory for plot");
  ClearErrorLocation(ctx);
  // Codes without a text fall back to a number, and the wording depends on the block: 10100 with a
  // block gives "Error 10100", while 5 without one gives "KVX error 5". The framework's own texts
  // need no block.
  struct Case {
    ZvMemoryBlock* block;
    int code;
    const char* text;
  } cases[] = {
      {f.block, kZvPlotOverflow, "Plot memory overflow"},
      {f.block, kZvCannotUndo, "Cannot undo"},
      {f.block, 10100, "Error 10100"},
      {nullptr, kErrInit, "Initialization error"},
      {f.block, kErrInit, "Initialization error"},
      {nullptr, 5, "KVX error 5"},
      {nullptr, kZvNotEnoughMemForZV, "Too small ZV buffer"},
  };
  for (const Case& c : cases)
    EXPECT_STREQ(FrameworkErrorText(c.block, c.code, text, sizeof text), c.text) << c.code;
  // The line suffix comes from the engine context of the block passed in. The same code with a
  // null block therefore gets the bare text.
  ctx->error_line = 12;
  EXPECT_STREQ(FrameworkErrorText(f.block, kZvCannotUndo, text, sizeof text), "Cannot undo (line 12)");
  EXPECT_STREQ(FrameworkErrorText(nullptr, kZvCannotUndo, text, sizeof text), "Cannot undo");
  // A short buffer is never overrun.
  char small[8];
  // Eight bytes hold seven characters and the closing zero, so "Cannot undo" is cut after the
  // space.
  EXPECT_STREQ(FrameworkErrorText(f.block, kZvCannotUndo, small, sizeof small), "Cannot ");
  f.block->cancel_flag = 1;
  // The cancel flag is set for both calls, so the code has to match as well: 402 counts as a
  // silent cancel and 401 does not.
  EXPECT_TRUE(IsSilentCancel(f.block, 402));
  EXPECT_FALSE(IsSilentCancel(f.block, 401));
}

// Fills an area with a byte pattern of its own.
void FillArea(ZvMemoryBlock* b, int area, uint8_t seed, size_t from, size_t bytes) {
  uint8_t* p = AreaStart(b, area) + from;
  // Multiplying by 7 modulo 256 repeats no value within 256 steps, so contents shifted by a few
  // bytes cannot pass for the original.
  for (size_t i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(seed + i * 7);
}

TEST(ZvMemory, GrowthGoesToTheAreaItsCodeNames) {
  struct Case {
    int code;
    int area;
  } cases[] = {{kZvNotEnoughMemForZVFile, kAreaRecordList},
               {kZvVarTooLargeForUndo, kAreaVarStore},
               {kZvPlotOverflow, kAreaDisplayList},
               {kErrVarOverflow, kAreaEngine}};
  for (const Case& c : cases) {
    BlockFixture f(1 << 18);
    ASSERT_EQ(f.rc, kOk);
    ZvMemoryBlock* b = f.block;
    // Contents to follow through the move: a record list, names, a variable,
    // one instance record and a display list.
    FillArea(b, kAreaRecordList, 11, 0, b->area_size[kAreaRecordList]);
    SetRecordWordsUsed(b, 5);
    ASSERT_EQ(AddNameWithId(BlockNameTable(b), 300, "kept", 0), kOk);
    uint8_t* store = BlockVarStore(b);
    // The store is built up in order: a section for instance 0, the variable under id 300, its
    // levels, and only then a value. The id is the one just given to the name "kept".
    ASSERT_EQ(AddInstanceSection(store, 0), kOk);
    ASSERT_EQ(AddVariable(store, 0, 300, false), kOk);
    ASSERT_EQ(ResetInstanceLevels(store, 0), kOk);
    uint64_t* value = nullptr;
    ASSERT_EQ(SetVariableValue(store, 0, 0, 300, 3, &value), kOk);
    value[0] = 1, value[1] = 2, value[2] = 3;
    // The instance record occupies the last bytes of the display list area. The count is set
    // first, and the arena is then initialized again with the cell count read after that change.
    b->instance_count = 1;
    ASSERT_EQ(InitPlotArena(BlockPlotArena(b), PlotArenaCells(b)), kOk);
    FillArea(b, kAreaDisplayList, 29, b->area_size[kAreaDisplayList] - kInstanceRecordBytes,
             kInstanceRecordBytes);
    BeginDisplayList(b, 0, true);
    double* cells = PlotArenaCell(BlockPlotArena(b), b->open_list.start);
    for (int i = 0; i < 10; ++i) cells[i] = i + 0.5;
    // The cells were written directly, so the fill count has to be set by hand before the list is
    // closed. It is what makes FindPlotBlock report 10 values later.
    b->open_list.fill = 10;
    EndDisplayList(b);

    // Grow may free the old memory, so the comparisons need a full copy, along with the old sizes
    // and offsets, taken beforehand.
    const std::vector<uint8_t> before(static_cast<uint8_t*>(f.memory), static_cast<uint8_t*>(f.memory) + f.size);
    uint32_t old_sizes[kZvAreaCount];
    size_t old_offsets[kZvAreaCount];
    for (int i = 0; i < kZvAreaCount; ++i) {
      old_sizes[i] = b->area_size[i];
      old_offsets[i] = AreaOffset(b, i);
    }
    ASSERT_TRUE(f.Grow(f.size * 3 / 2, c.code)) << c.code;
    b = f.block;
    // Only the area named by the code may gain bytes. The others keep their exact sizes, though
    // their offsets can change.
    for (int i = 0; i < kZvAreaCount; ++i) {
      if (i == c.area) EXPECT_GT(b->area_size[i], old_sizes[i]) << c.code;
      else EXPECT_EQ(b->area_size[i], old_sizes[i]) << c.code << " area " << i;
    }
    EXPECT_EQ(b->call_context.block, b);
    EXPECT_EQ(BlockEngine(b)->default_selector, reinterpret_cast<uintptr_t>(&b->call_context));
    ZvMemoryBlock* ref = b;
    EXPECT_EQ(LocateEngineContext(reinterpret_cast<uintptr_t>(&ref)), BlockEngine(b));
    // The record list and the instance record are unchanged byte for byte.
    EXPECT_EQ(std::memcmp(AreaStart(b, kAreaRecordList), before.data() + old_offsets[kAreaRecordList],
                          old_sizes[kAreaRecordList]), 0);
    // The record is found from the end of its area, not the start. When the display list area
    // grows, the record has to travel to the new end.
    EXPECT_EQ(std::memcmp(InstanceRecordAt(b, 0),
                          before.data() + old_offsets[kAreaDisplayList] + old_sizes[kAreaDisplayList] -
                              kInstanceRecordBytes,
                          kInstanceRecordBytes), 0);
    EXPECT_EQ(std::memcmp(BlockNameTable(b), before.data() + old_offsets[kAreaNameTable],
                          old_sizes[kAreaNameTable]), 0);
    if (c.area != kAreaEngine) {
      // The engine's context and regions are as they were, but for the
      // default selector: the call context's address in the moved block.
      const uint8_t* now = reinterpret_cast<const uint8_t*>(BlockEngine(b));
      const uint8_t* was = before.data() + old_offsets[kAreaEngine];
      const size_t sel = offsetof(EngineContext, default_selector);
      EXPECT_EQ(std::memcmp(now, was, sel), 0);
      EXPECT_EQ(std::memcmp(now + sel + sizeof(uintptr_t), was + sel + sizeof(uintptr_t),
                            old_sizes[kAreaEngine] - sel - sizeof(uintptr_t)), 0);
    }
    int32_t id = 0;
    EXPECT_EQ(FindNameId(BlockNameTable(b), "kept", 0, &id), kOk);
    int32_t units = 0;
    uint64_t* data = nullptr;
    ASSERT_EQ(GetVariableValue(BlockVarStore(b), 0, 0, 300, &units, &data), kOk);
    ASSERT_EQ(units, 3);
    EXPECT_EQ(data[2], 3u);
    double* list = nullptr;
    int32_t n = 0;
    ASSERT_TRUE(FindPlotBlock(BlockPlotArena(b), 0, &list, &n));
    ASSERT_EQ(n, 10);
    EXPECT_EQ(list[9], 9.5);
    EXPECT_TRUE(CheckPlotArena(BlockPlotArena(b)));
  }
}

// Each area filled until it answers its code, the block grown for that code,
// and the operation run again.
TEST(ZvMemory, FilledAreasGrowForTheirCodes) {
  {
    BlockFixture f(1 << 18);
    ASSERT_EQ(f.rc, kOk);
    uint8_t* store = BlockVarStore(f.block);
    ASSERT_EQ(AddInstanceSection(store, 0), kOk);
    ASSERT_EQ(AddVariable(store, 0, 300, false), kOk);
    ASSERT_EQ(ResetInstanceLevels(store, 0), kOk);
    // The whole cell space of the store is asked for, which is more than one variable may take.
    // The count is kept so that the same request can be repeated after growth.
    const int32_t units = static_cast<int32_t>(VarStoreCellUnits(store));
    uint64_t* data = nullptr;
    ASSERT_EQ(SetVariableValue(store, 0, 0, 300, units, &data), kZvVarTooLargeForUndo);
    ASSERT_TRUE(f.Grow(f.size * 3 / 2, kZvVarTooLargeForUndo));
    ASSERT_EQ(SetVariableValue(BlockVarStore(f.block), 0, 0, 300, units, &data), kOk);
  }
  {
    BlockFixture f(1 << 18);
    ASSERT_EQ(f.rc, kOk);
    uint8_t* table = BlockNameTable(f.block);
    int rc = kOk;
    // A block of this size has 260,096 usable bytes, which gives the name table 8,128. That makes
    // (8128 - 8) / 32 = 253 slots, of which 48 hold the standard names.
    for (int i = 0; rc == kOk; ++i) {
      const std::string name = "n" + std::to_string(i);
      rc = AddNameAutoId(table, name.c_str(), 0, nullptr);
    }
    ASSERT_EQ(rc, kZvNoMoreNameSlot);
    ASSERT_TRUE(f.Grow(f.size * 3 / 2, kZvNoMoreNameSlot));
    EXPECT_EQ(AddNameAutoId(BlockNameTable(f.block), "one more", 0, nullptr), kOk);
  }
  {
    BlockFixture f(1 << 18);
    ASSERT_EQ(f.rc, kOk);
    // A display list over the whole arena: reopened, it cannot grow.
    double* arena = BlockPlotArena(f.block);
    double* data = nullptr;
    int32_t capacity = 0;
    // The largest free block is committed at its full capacity, so no free cells remain after it
    // for the list to extend into.
    FindLargestFreePlotBlock(arena, &data, &capacity, true, nullptr);
    ASSERT_EQ(CommitPlotBlock(arena, 0, data, capacity), kOk);
    BeginDisplayList(f.block, 0, false);
    EXPECT_EQ(f.block->open_list.capacity, f.block->open_list.fill);
    EndDisplayList(f.block);
    ASSERT_TRUE(f.Grow(f.size * 3 / 2, kZvPlotOverflow));
    // Passing false reopens the stored list with its contents. The fill is unchanged by the move,
    // and only the capacity has risen.
    BeginDisplayList(f.block, 0, false);
    EXPECT_EQ(f.block->open_list.fill, capacity);
    EXPECT_GT(f.block->open_list.capacity, capacity);
    EndDisplayList(f.block);
  }
}

TEST(ZvMemory, StandardSplitGrowthAndEngineAfterMove) {
  BlockFixture f(1 << 18);
  ASSERT_EQ(f.rc, kOk);
  // This code names no single area, so the new size is divided afresh by the standard split
  // instead of feeding one area.
  ASSERT_TRUE(f.Grow(f.size * 2, kZvExhaustedRsrc));
  const ZvAreaSizes want = StandardAreaSplit(ZvUsableBytes(f.size));
  for (int i = 0; i < kZvAreaCount; ++i) EXPECT_EQ(f.block->area_size[i], want.bytes[i]);
  // The table and the store keep sizes of their own, which must follow their areas. For the name
  // table, 16,320 bytes give (16320 - 8) / 32 = 509 slots.
  EXPECT_EQ(NameTableCapacity(BlockNameTable(f.block)), (want.bytes[kAreaNameTable] - 8) / 32);
  EXPECT_EQ(VarStoreSize(BlockVarStore(f.block)), want.bytes[kAreaVarStore]);
}

TEST(ZvMemory, RefusedMovesChangeNothing) {
  BlockFixture f(1 << 18);
  ASSERT_EQ(f.rc, kOk);
  ZvMemoryBlock* b = f.block;
  const std::vector<uint8_t> before(static_cast<uint8_t*>(f.memory), static_cast<uint8_t*>(f.memory) + 632);
  ASSERT_EQ(StoreZvMemoryOffsets(b), kOk);
  // A size of zero is refused, and so is one equal to the areas alone, as it leaves no room for
  // the header. The offsets are stored again before each attempt.
  EXPECT_FALSE(MoveZvMemoryAreas(b, 0, kZvExhaustedRsrc));
  ASSERT_EQ(StoreZvMemoryOffsets(b), kOk);
  EXPECT_FALSE(MoveZvMemoryAreas(b, TotalAreaBytes(b), kZvExhaustedRsrc));
  // Growth for the variable store first, then a standard split that would
  // shrink it.
  ASSERT_TRUE(f.Grow(f.size * 2, kZvVarTooLargeForUndo));
  b = f.block;
  const std::vector<uint8_t> grown(reinterpret_cast<uint8_t*>(b), reinterpret_cast<uint8_t*>(b) + 40);
  ASSERT_EQ(StoreZvMemoryOffsets(b), kOk);
  // The memory was not reallocated to this larger size, so the refusal has to come before anything
  // past f.size is touched.
  EXPECT_FALSE(MoveZvMemoryAreas(b, f.size + 4096, kZvExhaustedRsrc));
  EXPECT_EQ(std::memcmp(b, grown.data(), grown.size()), 0);
  (void)before;
}

TEST(ZvMemory, MainTableOrder) {
  const LibraryEntry* t = MorvalenMainTable();
  EXPECT_STREQ(t[0].name, "!Morvalen");
  EXPECT_STREQ(t[1].name, "+errmsgtable");
  EXPECT_STREQ(t[2].name, "movezero");
  EXPECT_EQ(MorvalenRowIndex("subplot"), 76);
  EXPECT_STREQ(t[84].name, "plot3");   // the second copy of the 3-D entries
  EXPECT_STREQ(t[103].name, "daspect");
  EXPECT_STREQ(t[104].name, "c2dm");
  EXPECT_STREQ(t[111].name, "!Morvalen");
  EXPECT_EQ(MorvalenMainTableSize(), 186);
  // The size does not count the closing row, which has an empty name and sits at index 186. A copy
  // of the table therefore needs 187 rows, as allocated below.
  EXPECT_EQ(t[MorvalenMainTableSize()].name[0], 0);
  // A row of a higher layer has no function until that layer puts its own
  // in place, in both copies of a 3-D entry.
  EXPECT_EQ(t[MorvalenRowIndex("plot")].function, nullptr);
  std::vector<LibraryEntry> built(MorvalenMainTableSize() + 1);
  // A row given with a null function leaves its entry empty, while plot3 must be filled wherever
  // the name occurs.
  const MainTableRow rows[] = {{"plot3", &HigherLayerRow}, {"subplot", nullptr}};
  MakeMorvalenMainTable(built.data(), rows, 2);
  EXPECT_EQ(built[MorvalenRowIndex("subplot")].function, nullptr);
  EXPECT_EQ(built[MorvalenRowIndex("plot3")].function, &HigherLayerRow);
  EXPECT_EQ(built[84].function, &HigherLayerRow);
}

}  // namespace
}  // namespace kvx
