/*
 * Lays out one host-allocated memory block as a header and five areas, and keeps that layout
 * usable while the block is reset, enlarged or moved. InitZvMemory splits the space, creates the
 * engine inside the first area, registers the library tables and ends with ResetZvMemory, which
 * fills the other areas. To grow, the engine's pointers are first stored as offsets, the host
 * reallocates, and MoveZvMemoryAreas shifts the areas to the sizes chosen by PlanAreaGrowth.
 * Optional host-side state holds lookup indexes beside the block; the Note functions and the two
 * count setters invalidate them when the content they describe changes.
 */
#include "app/store/zv_memory.h"

#include <cstring>

#include "app/store/embedded_files.h"
#include "app/store/framework_errors.h"
#include "app/store/instances.h"
#include "app/store/main_table.h"
#include "app/store/memory_expansion.h"
#include "app/store/name_table.h"
#include "app/store/var_store.h"
#include "engine/api/engine_setup.h"
#include "engine/compiler/compiler_settings.h"
#include "engine/compiler/function_table.h"
#include "engine/core/engine_services.h"
#include "engine/core/relocation.h"
#include "engine/core/workspace.h"
#include "graphics/commands/plot_arena.h"
#include "graphics/render/device.h"
#include "numeric/numeric_libraries.h"
#include "richtext/tex/mathml_values.h"

namespace kvx {
namespace {

// A new instance generation: records may have moved.
void NoteInstanceRecordsMoved(ZvMemoryBlock* block) {
  // Without host state there is no counter to advance, and InstanceGeneration then answers 0.
  if (block->host_state != nullptr) ++static_cast<HostSideState*>(block->host_state)->instance_generation;
}

// Clears the low 11 bits, so usable sizes are multiples of 2048. A thirty-second of such a size is
// a multiple of 64, which keeps every area of the standard split 8-byte aligned.
constexpr size_t kUsableMask = ~size_t{2047};
// Area sizes are 32-bit words; a larger block leaves its tail unused.
constexpr size_t kMaxUsableBytes = size_t{UINT32_MAX} & kUsableMask;
constexpr int32_t kCodeOptimizationLevel = 4;

// The light grey of style B: red, green and blue 204, opaque.
constexpr uint32_t kColorLightGrey = 0xFFCCCCCCu;

// Style C is copied from B after B's flags and colour are changed, so B and C start equal while A
// keeps the initial record. Moving the last copy up would give C the values of A.
void SetDefaultStyles(ZvMemoryBlock* block) {
  InitStyleRecord(&block->style[0]);
  block->style[1] = block->style[0];
  block->style[1].flags = 0;
  block->style[1].color = kColorLightGrey;
  block->style[2] = block->style[1];
}

// The engine's growth code for the relocation: the compiler works in the
// free data stack, and the function table lives in the code area.
int EngineRelocationCode(int code) {
  // Only these two codes are translated; others, framework codes included, reach RelocateContext
  // as they came.
  if (code == kErrCompOutOfMemory) return kErrDataOverflow;
  if (code == kErrTooManyUserFun) return kErrCodeOverflow;
  return code;
}

// Registers the framework's tables after the engine's own ones, so that the
// registry holds, in order: the engine's tables (CreateEngine), then
// "!Morvalen", and the numeric libraries as every program's engine set-up
// registers them; the embedded files' table last, after every table with
// pinned positions.
int RegisterMainTables(EngineContext* ctx, const LibraryEntry* main_table,
                       QuaternionLibrary* quaternion) {
  // The first failure ends the registration, so later tables are never added after a gap and the
  // order of positions holds.
  if (const int rc = RegisterLibrary(ctx, main_table, false); rc != kOk) return rc;
  if (const int rc = RegisterNumericLibraries(ctx, quaternion, kMathmlLibraryTable); rc != kOk) return rc;
  return RegisterLibrary(ctx, EmbeddedFileLibrary(), false);
}

// Returns the per-run state to idle. The chosen tool and the hit record are left alone, so a reset
// does not change the interaction mode.
void ClearRunFields(ZvMemoryBlock* block) {
  block->handler_running = 0;
  block->cursor_flag = 1;
  block->interaction.activeSubplot = -1;
  block->interaction.lastHandlerSubplot = -1;
  block->interaction.action = 0;
  block->interaction.zoomRectShown = 0;
  block->cancel_flag = 0;
  block->drawing_offset_set = 0;
  block->drawing_offset[0] = block->drawing_offset[1] = 0;
}

// The part `member` of the host-side state, null when the host keeps none.
template <typename T>
T* HostPart(ZvMemoryBlock* block, T HostSideState::*member) {
  return block->host_state == nullptr ? nullptr
                                      : &(static_cast<HostSideState*>(block->host_state)->*member);
}

}  // namespace

size_t ZvUsableBytes(size_t size) {
  // The sizes are unsigned: without this test the subtraction below would wrap to a huge value for
  // a block smaller than the header.
  if (size < kZvHeaderBytes) return 0;
  const size_t u = (size - kZvHeaderBytes) & kUsableMask;
  return u > kMaxUsableBytes ? kMaxUsableBytes : u;
}

// Expects a size from ZvUsableBytes. A block of 8192 bytes has 7560 after the header, 6144 usable:
// engine and display lists get 2304 each, record list and name table 192 each, and the variable
// store 1152.
ZvAreaSizes StandardAreaSplit(size_t usable) {
  ZvAreaSizes s{};
  // Dividing before multiplying keeps the product from overflowing and loses nothing, because the
  // usable size is a multiple of 2048.
  const uint32_t eighth3 = static_cast<uint32_t>(usable / 8 * 3);
  const uint32_t thirty_second = static_cast<uint32_t>(usable / 32);
  s.bytes[kAreaEngine] = eighth3;
  s.bytes[kAreaDisplayList] = eighth3;
  s.bytes[kAreaRecordList] = thirty_second;
  s.bytes[kAreaNameTable] = thirty_second;
  // The rest is computed in size_t, since doubling the larger share in 32 bits could wrap for a
  // block near the maximum.
  s.bytes[kAreaVarStore] = static_cast<uint32_t>(usable - 2 * size_t{eighth3} - 2 * size_t{thirty_second});
  return s;
}

size_t TotalAreaBytes(const ZvMemoryBlock* block) {
  size_t total = 0;
  for (uint32_t s : block->area_size) total += s;
  return total;
}

int32_t PlotArenaCells(const ZvMemoryBlock* block) {
  const size_t records = kInstanceRecordBytes * static_cast<size_t>(block->instance_count);
  const size_t area = block->area_size[kAreaDisplayList];
  // A cell is 8 bytes, so each instance record costs the arena 3248 cells. When the records alone
  // exceed the area the answer is 0 rather than a wrapped difference.
  return area < records ? 0 : static_cast<int32_t>((area - records) / 8);
}

int InitZvMemory(ZvMemoryBlock** block_ref, void* memory, size_t size, bool copy_library_tables,
                 bool single_instance, const char* charset_name, int32_t line_ending,
                 const LibraryEntry* main_table, QuaternionLibrary* quaternion) {
  *block_ref = nullptr;
  if (size < kZvMinBlockBytes || memory == nullptr) return kZvNotEnoughMemForZV;
  // Only the header is cleared, so host callbacks start null; the areas are filled by their own
  // initialisers further on.
  std::memset(memory, 0, kZvHeaderBytes);
  auto* block = static_cast<ZvMemoryBlock*>(memory);
  *block_ref = block;
  const ZvAreaSizes split = StandardAreaSplit(ZvUsableBytes(size));
  // The sizes must be in the header before any AreaStart call, because every area address is
  // summed from them.
  std::memcpy(block->area_size, split.bytes, sizeof split.bytes);

  EngineContext* ctx = nullptr;
  EngineOptions engine;
  engine.block = AreaStart(block, kAreaEngine);
  engine.size = block->area_size[kAreaEngine];
  engine.copy_library_tables = copy_library_tables;
  // Each failure from here on clears the caller's reference but does not free the memory, which
  // stays with the caller.
  if (const int rc = CreateEngine(engine, &ctx); rc != kOk) {
    *block_ref = nullptr;
    return rc;
  }
  SetCallContext(&block->call_context, -1, block, false);
  // Before the tables: registering the quaternion library compiles code,
  // which asks the framework's hooks with this selector.
  SetDefaultSelector(ctx, reinterpret_cast<uintptr_t>(&block->call_context));
  if (const int rc = RegisterMainTables(ctx, main_table, quaternion); rc != kOk) {
    *block_ref = nullptr;
    return rc;
  }
  (void)SetLibraryFlag(ctx, kFrameworkLibraryName, 1);  // answers 222 once every marker is seen
  // Passes the address of the host's block pointer, not the block itself, so LocateEngineContext
  // reads the current address after a move. That variable must therefore outlive the deferred
  // calls.
  SetDeferredCallHost(ctx, &LocateEngineContext, reinterpret_cast<uintptr_t>(block_ref));
  SetLineInfoEnabled(ctx, true);
  SetOptimizationLevel(ctx, kCodeOptimizationLevel, 0);
  ResetWorkspace(ctx);

  block->device = &EmptyDeviceCallbacks();
  block->charset_name = charset_name;
  block->line_ending = line_ending;
  block->single_instance = single_instance ? 1 : 0;
  block->default_sandbox = 0;
  block->interaction.mode = 1;
  block->interactive_highlight = 1;
  SetDefaultStyles(block);
  block->current_subplot = 0;
  block->command_input_state = kInputIdle;
  block->interaction.hit.subplotIndex = -1;
  // Until host state is attached, the index getters return null and the generation notes do
  // nothing.
  block->host_state = nullptr;
  SetInstanceCount(block, 0);
  const int rc = ResetZvMemory(block, true);
  if (rc != kOk) *block_ref = nullptr;  // a block whose reset failed must not be used
  return rc;
}

// Keeps the area sizes, host callbacks, styles and tool. An error returns at once with the later
// steps undone, so the block is then only partly reset.
int ResetZvMemory(ZvMemoryBlock* block, bool reset_engine) {
  uint8_t* table = nullptr;
  uint8_t* store = nullptr;
  // The host-side indexes go first, since they describe the tables that the next two calls
  // overwrite.
  NoteLookupTablesReplaced(block);
  const int names_rc = InitNameTable(&table, BlockNameTable(block), block->area_size[kAreaNameTable]);
  const int store_rc = InitVarStore(&store, BlockVarStore(block), block->area_size[kAreaVarStore]);
  // Both tables are initialised before either result is examined; if both fail, the name table's
  // code is the one returned.
  if (names_rc != kOk) return names_rc;
  if (store_rc != kOk) return store_rc;
  // The list ends at the first entry with a negative id. Names are entered with their given ids
  // into the freshly emptied table.
  for (const StandardVariable* v = kStandardVariables; v->id >= 0; ++v)
    if (const int rc = AddNameWithId(table, v->id, v->name, 0); rc != kOk) return rc;
  if (const int rc = InitPlotArena(BlockPlotArena(block), PlotArenaCells(block)); rc != kOk) return rc;
  block->next_instance_id = 0;
  block->current_figure = -1;
  SetInstanceCount(block, 0);
  SetRecordWordsUsed(block, 0);
  // Instance -1 marks that no display list is open for writing.
  block->open_list = OpenDisplayList{-1, 0, 0, 0};
  block->subplot_being_drawn = -1;
  if (reset_engine) ResetFunctionTable(BlockEngine(block));
  ClearRunFields(block);
  return kOk;
}

EngineContext* LocateEngineContext(uintptr_t block_ref) {
  ZvMemoryBlock* block = *reinterpret_cast<ZvMemoryBlock**>(block_ref);
  // The reference is null after a failed initialisation, and then there is no context to find.
  return block == nullptr ? nullptr : BlockEngine(block);
}

int StoreZvMemoryOffsets(ZvMemoryBlock* block) { return StoreContextOffsets(BlockEngine(block)); }

// Only computes: the block is not touched, and the output is written only when the answer is true.
bool PlanAreaGrowth(const ZvMemoryBlock* block, size_t new_size, int error_code, ZvAreaSizes* out) {
  const size_t in_use = TotalAreaBytes(block) + static_cast<size_t>(block->record_words_used);
  if (new_size == 0 || new_size <= in_use) return false;
  const size_t usable = ZvUsableBytes(new_size);
  // A size that gives no area more room is refused too: otherwise a host at
  // its maximum would answer every request and the retry would never end.
  if (usable <= TotalAreaBytes(block)) return false;
  ZvAreaSizes sizes{};
  std::memcpy(sizes.bytes, block->area_size, sizeof sizes.bytes);
  int grows = -1;
  // Codes below the framework's first resource code count as engine errors and enlarge the engine
  // area; three framework codes name their own area.
  if (error_code < kZvExhaustedRsrc) grows = kAreaEngine;
  else if (error_code == kZvNotEnoughMemForZVFile) grows = kAreaRecordList;
  else if (error_code == kZvVarTooLargeForUndo) grows = kAreaVarStore;
  else if (error_code == kZvPlotOverflow) grows = kAreaDisplayList;
  if (grows < 0) {
    // No single area is named by the code, so the whole space is divided afresh by the standard
    // proportions.
    sizes = StandardAreaSplit(usable);
  } else {
    size_t others = 0;
    for (int i = 0; i < kZvAreaCount; ++i)
      if (i != grows) others += sizes.bytes[i];
    if (usable <= others) return false;
    // The named area takes the whole increase. If the 8192-byte block grows to 16384 for a plot
    // overflow, 14336 bytes are usable, the other areas keep 3840, and the display lists go from
    // 2304 to 10496.
    sizes.bytes[grows] = static_cast<uint32_t>(usable - others);
  }
  // A fresh standard split can come out smaller than an area that grew alone earlier: with display
  // lists at 10496, a split of 18432 offers only 6912 and is refused. The move depends on this, as
  // its copying order assumes that no area shrinks.
  for (int i = 0; i < kZvAreaCount; ++i)
    if (sizes.bytes[i] < block->area_size[i]) return false;
  *out = sizes;
  return true;
}

bool MoveZvMemoryAreas(ZvMemoryBlock* block, size_t new_size, int error_code) {
  // The engine area starts at a fixed offset after the header, so this address holds before and
  // after the sizes change.
  EngineContext* ctx = BlockEngine(block);
  ZvAreaSizes sizes{};
  if (!PlanAreaGrowth(block, new_size, error_code, &sizes)) {
    // Even when the growth is refused the block may lie at a new address, so the pointers into it
    // are set again and the engine is relocated at its present size.
    SetCallContextBlock(&block->call_context, block);
    (void)RelocateContext(ctx, 0, EngineRelocationCode(error_code));
    SetDefaultSelector(ctx, reinterpret_cast<uintptr_t>(&block->call_context));
    return false;
  }
  // The old layout is recorded before the new sizes are stored, because the Block accessors derive
  // addresses from the sizes and would no longer find the old places.
  size_t old_start[kZvAreaCount];
  uint32_t old_size[kZvAreaCount];
  for (int i = 0; i < kZvAreaCount; ++i) {
    old_start[i] = AreaOffset(block, i);
    old_size[i] = block->area_size[i];
  }
  std::memcpy(block->area_size, sizes.bytes, sizeof sizes.bytes);
  uint8_t* base = reinterpret_cast<uint8_t*>(block);
  // Areas only move toward higher addresses: last to first, nothing is
  // overwritten before it is copied.
  std::memmove(BlockVarStore(block), base + old_start[kAreaVarStore], old_size[kAreaVarStore]);
  (void)ResizeVarStore(BlockVarStore(block), block->area_size[kAreaVarStore]);
  std::memmove(BlockNameTable(block), base + old_start[kAreaNameTable], old_size[kAreaNameTable]);
  (void)ResizeNameTable(BlockNameTable(block), block->area_size[kAreaNameTable]);
  std::memmove(BlockRecordList(block), base + old_start[kAreaRecordList], old_size[kAreaRecordList]);
  // The record words are unchanged, but cached lookups are tied to a generation, and a move must
  // start a new one.
  NoteRecordListChange(block);
  NoteInstanceRecordsMoved(block);
  uint8_t* display = AreaStart(block, kAreaDisplayList);
  // Instance records hang from the area's end, so old end and new end are passed. They move before
  // the plot arena, whose shifted cells could otherwise overwrite records still at their old
  // place.
  MoveInstanceRecords(base + old_start[kAreaDisplayList] + old_size[kAreaDisplayList],
                      display + block->area_size[kAreaDisplayList], block->instance_count);
  (void)MovePlotArena(reinterpret_cast<double*>(base + old_start[kAreaDisplayList]),
                      BlockPlotArena(block), PlotArenaCells(block));
  SetCallContextBlock(&block->call_context, block);
  const size_t engine_size = block->area_size[kAreaEngine];
  const int relocation = EngineRelocationCode(error_code);
  // The engine comes last: a larger engine area covers bytes that the display lists occupied until
  // they were moved. Its relocation is needed even at an unchanged size, to turn the stored
  // offsets back into pointers.
  if (engine_size == old_size[kAreaEngine] || RelocateContext(ctx, engine_size, relocation) != kOk) {
    // The engine keeps its layout within its (possibly larger) area.
    (void)RelocateContext(ctx, 0, relocation);
  }
  SetDefaultSelector(ctx, reinterpret_cast<uintptr_t>(&block->call_context));
  return true;
}

HandlerBlockCache* BlockHandlerCache(ZvMemoryBlock* block) {
  return HostPart(block, &HostSideState::handler_blocks);
}

NameTableIndex* BlockNameIndex(ZvMemoryBlock* block) {
  return HostPart(block, &HostSideState::names);
}

VariableIndex* BlockVariableIndex(ZvMemoryBlock* block) {
  return HostPart(block, &HostSideState::variables);
}

InvalidMarkLog* BlockInvalidMarks(ZvMemoryBlock* block) {
  return HostPart(block, &HostSideState::invalid_marks);
}

CellSearch* BlockCellSearch(ZvMemoryBlock* block) {
  return HostPart(block, &HostSideState::cell_search);
}

// Parts kept by the host add nothing when absent, so counts are comparable only between blocks
// that both have host state or both lack it.
uint64_t BlockWorkSteps(ZvMemoryBlock* block) {
  uint64_t steps = BlockEngine(block)->work.steps;
  if (const CellSearch* search = BlockCellSearch(block)) steps += search->steps;
  if (const InvalidMarkLog* log = BlockInvalidMarks(block)) steps += log->steps;
  if (const NameTableIndex* names = BlockNameIndex(block)) steps += names->steps;
  if (const VariableIndex* variables = BlockVariableIndex(block)) steps += variables->steps;
  return steps;
}

MakeRecordIndex* BlockMakeRecords(ZvMemoryBlock* block) {
  return HostPart(block, &HostSideState::make_records);
}

DispatchRecordIndex* BlockDispatchRecords(ZvMemoryBlock* block) {
  return HostPart(block, &HostSideState::dispatch_records);
}

AttemptHooks* BlockAttemptHooks(ZvMemoryBlock* block) {
  return HostPart(block, &HostSideState::attempts);
}

// Needed because the indexes live outside the block: restoring its bytes does not restore them,
// and they would describe the content from before.
void NoteBlockContentRestored(ZvMemoryBlock* block) {
  NoteLookupTablesReplaced(block);
  NoteRecordListChange(block);
  NoteInstanceRecordsMoved(block);
}

void NoteLookupTablesReplaced(ZvMemoryBlock* block) {
  if (NameTableIndex* names = BlockNameIndex(block)) ClearNameTableIndex(names);
  if (VariableIndex* variables = BlockVariableIndex(block)) ClearVariableIndex(variables);
  ForgetInvalidMarks(BlockInvalidMarks(block));
  ForgetCellSearch(BlockCellSearch(block));
}

void NoteRecordListChange(ZvMemoryBlock* block) {
  // Raising the number invalidates all cached entries at once without visiting them, since an
  // entry counts only under the generation it was stored with.
  if (HandlerBlockCache* cache = BlockHandlerCache(block)) ++cache->generation;
}

void SetInstanceCount(ZvMemoryBlock* block, int32_t count) {
  block->instance_count = count;
  NoteInstanceRecordsMoved(block);
}

uint64_t InstanceGeneration(ZvMemoryBlock* block) {
  return block->host_state == nullptr
             ? 0
             : static_cast<HostSideState*>(block->host_state)->instance_generation;
}

uint64_t InstanceSearchCount(ZvMemoryBlock* block) {
  return block->host_state == nullptr
             ? 0
             : static_cast<HostSideState*>(block->host_state)->instance_searches;
}

void SetRecordWordsUsed(ZvMemoryBlock* block, int32_t words) {
  // The fill is stored through this setter so that no cached handler lookup outlives a change in
  // the list's length.
  block->record_words_used = words;
  NoteRecordListChange(block);
}

InteractionHostRecord* BlockInteractionHost(ZvMemoryBlock* block) {
  return HostPart(block, &HostSideState::interaction);
}

const char* HitExchangeText(ZvMemoryBlock* block) {
  const InteractionHostRecord* host = BlockInteractionHost(block);
  // Both conditions are needed: the handle says that the running handler has exchange data, and
  // the text itself lives in the host's record.
  return block->interaction.hit.xdata[1] == kXDataRunning && host != nullptr ? host->exchange
                                                                              : nullptr;
}

// Coordinates and ids keep their old values; the cleared flags are what mark them as not valid.
void ClearHitRecord(HitRecord* hit) {
  hit->subplotIndex = 0;
  hit->flags = 0;
  hit->altAxis = 0;
}

void SetWheelDeltas(double dx, double dy, HitRecord* hit) {
  hit->dx = dx;
  hit->dy = dy;
  // The bit is added to the flags, so fields already marked valid stay so.
  hit->flags |= kHitDelta;
}

void SetInteractionMode(ZvMemoryBlock* block, int32_t mode) {
  // Folding happens before storing, so a request for 12 is kept as 4 and GetInteractionMode then
  // reports 4.
  if (mode == 9 || mode == 10) mode = kModeZoom;
  else if (mode >= 11 && mode <= 15) mode = kModeDrag;
  block->interaction.mode = mode;
}

int32_t GetInteractionMode(const ZvMemoryBlock* block) { return block->interaction.mode; }

}  // namespace kvx
