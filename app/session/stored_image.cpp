#include "app/session/stored_image.h"

#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "app/handlers/draw_dispatch.h"
#include "app/handlers/handler_executor.h"
#include "app/handlers/idle_handlers.h"
#include "app/handlers/instance_lifecycle.h"
#include "app/language/make_checks.h"
#include "app/store/framework_errors.h"
#include "app/store/instances.h"
#include "app/store/le_words.h"
#include "app/store/memory_expansion.h"
#include "app/store/name_table.h"
#include "app/store/record_list.h"
#include "app/store/var_store.h"
#include "engine/compiler/library_text.h"
#include "engine/core/context_image.h"
#include "engine/core/error_codes.h"
#include "engine/core/registry.h"
#include "graphics/commands/plot_arena.h"

namespace kvx {

namespace {

// Byte offsets of the image header's fields (the layout is in the header file).
enum HeaderOffset : size_t {
  kHdrMaxBlock = 0,
  kHdrCreditLength = 4,
  kHdrDisplayBytes = 8,
  kHdrInstanceCount = 12,
  kHdrRecordWords = 16,
  kHdrNameBytes = 20,
  kHdrStoreArea = 24,
  kHdrStoreSections = 28,
  kHdrStoreCells = 32,
  kHdrStoreCount = 36,
  kHdrCurrentFigure = 40,
  kHdrNextInstance = 44,
  kHdrSandbox = 48,
  kHdrCheckHash = 49,
  kHdrInteraction = 52,
  kHdrStyleB = 56,
  kHdrStyleC = 84,
  kHdrHighlight = 112,
  kHdrDragMarker = 113,
  kHdrCheckEntries = 114,
};
static_assert(kHdrStyleC - kHdrStyleB == sizeof(StyleRecord) &&
              kHdrHighlight - kHdrStyleC == sizeof(StyleRecord));

constexpr uint32_t kNoStartPosition = 0xFFFFFFFFu;

// The header's fields as the reader takes them.
struct ImageHeader {
  uint32_t max_block = 0;
  int32_t credit_length = 0;
  int32_t display_bytes = 0;
  int32_t instance_count = 0;
  int32_t record_words = 0;
  int32_t name_bytes = 0;
  VarStoreUsage store{};
  int32_t current_figure = -1;
  int32_t next_instance = 0;
  uint8_t sandbox = 0;
  int32_t interaction = 0;
  StyleRecord style_b{}, style_c{};
  uint8_t highlight = 0;
  uint8_t drag_marker = 0;
  // The library check: low 24 bits of the name hash, low 16 of the count.
  uint32_t check_hash = 0;
  uint32_t check_entries = 0;
  bool HasCheck() const { return check_hash != 0 || check_entries != 0; }
};

// The header's library check of the tables: a check of all zero bits would
// read as the earlier layout, so its hash part is then 1.
void SetLibraryCheck(const LibraryFingerprint& f, ImageHeader* h) {
  h->check_hash = f.name_hash & 0xFFFFFFu;
  h->check_entries = f.entries & 0xFFFFu;
  if (!h->HasCheck()) h->check_hash = 1;
}

bool CheckMatches(const ImageHeader& h, const LibraryFingerprint& f) {
  ImageHeader here;
  SetLibraryCheck(f, &here);
  return h.check_hash == here.check_hash && h.check_entries == here.check_entries;
}

void EncodeHeader(const ImageHeader& h, uint32_t store_area, uint8_t* out) {
  std::memset(out, 0, kImageHeaderBytes);
  StoreU32(out + kHdrMaxBlock, h.max_block);
  StoreI32(out + kHdrCreditLength, h.credit_length);
  StoreI32(out + kHdrDisplayBytes, h.display_bytes);
  StoreI32(out + kHdrInstanceCount, h.instance_count);
  StoreI32(out + kHdrRecordWords, h.record_words);
  StoreI32(out + kHdrNameBytes, h.name_bytes);
  StoreU32(out + kHdrStoreArea, store_area);
  StoreU32(out + kHdrStoreSections, h.store.section_bytes);
  StoreU32(out + kHdrStoreCells, h.store.cell_units);
  StoreU32(out + kHdrStoreCount, h.store.section_count);
  StoreI32(out + kHdrCurrentFigure, h.current_figure);
  StoreI32(out + kHdrNextInstance, h.next_instance);
  out[kHdrSandbox] = h.sandbox;
  for (int i = 0; i < 3; ++i) out[kHdrCheckHash + i] = static_cast<uint8_t>(h.check_hash >> (8 * i));
  StoreI32(out + kHdrInteraction, h.interaction);
  std::memcpy(out + kHdrStyleB, &h.style_b, sizeof h.style_b);
  std::memcpy(out + kHdrStyleC, &h.style_c, sizeof h.style_c);
  out[kHdrHighlight] = h.highlight;
  out[kHdrDragMarker] = h.drag_marker;
  out[kHdrCheckEntries] = static_cast<uint8_t>(h.check_entries);
  out[kHdrCheckEntries + 1] = static_cast<uint8_t>(h.check_entries >> 8);
}

ImageHeader DecodeHeader(const uint8_t* in) {
  ImageHeader h;
  h.max_block = LoadU32(in + kHdrMaxBlock);
  h.credit_length = LoadI32(in + kHdrCreditLength);
  h.display_bytes = LoadI32(in + kHdrDisplayBytes);
  h.instance_count = LoadI32(in + kHdrInstanceCount);
  h.record_words = LoadI32(in + kHdrRecordWords);
  h.name_bytes = LoadI32(in + kHdrNameBytes);
  h.store = {LoadU32(in + kHdrStoreSections), LoadU32(in + kHdrStoreCells),
             LoadU32(in + kHdrStoreCount)};
  h.current_figure = LoadI32(in + kHdrCurrentFigure);
  h.next_instance = LoadI32(in + kHdrNextInstance);
  h.sandbox = in[kHdrSandbox];
  h.interaction = LoadI32(in + kHdrInteraction);
  std::memcpy(&h.style_b, in + kHdrStyleB, sizeof h.style_b);
  std::memcpy(&h.style_c, in + kHdrStyleC, sizeof h.style_c);
  h.highlight = in[kHdrHighlight];
  h.drag_marker = in[kHdrDragMarker];
  h.check_hash = uint32_t{in[kHdrCheckHash]} | uint32_t{in[kHdrCheckHash + 1]} << 8 |
                 uint32_t{in[kHdrCheckHash + 2]} << 16;
  h.check_entries = uint32_t{in[kHdrCheckEntries]} | uint32_t{in[kHdrCheckEntries + 1]} << 8;
  return h;
}

// The engine's image callbacks, forwarded to the framework's.
struct EngineAdapter {
  StateWriteCallback write;
  StateReadCallback read;
  StatePositionCallback position;
  void* argument;
};
bool EngineWrite(const void* bytes, size_t length, uintptr_t adapter) {
  auto* a = reinterpret_cast<EngineAdapter*>(adapter);
  return a->write(bytes, length, a->argument);
}
bool EngineRead(void* destination, size_t length, uintptr_t adapter) {
  auto* a = reinterpret_cast<EngineAdapter*>(adapter);
  return a->read(destination, length, a->argument);
}
bool EnginePosition(int, uint32_t* out_word, uintptr_t adapter) {
  auto* a = reinterpret_cast<EngineAdapter*>(adapter);
  return a->position(0, out_word, a->argument);
}

// The variable store's callbacks take the engine's form too.
bool StoreWrite(const void* bytes, size_t length, uintptr_t adapter) {
  return EngineWrite(bytes, length, adapter);
}

// Runs the restore (or beforedump) handlers of every instance with a header
// record; errors are printed by the executor and not returned. With redraw,
// an instance whose handlers ran is drawn again.
void RunImageHandlers(ZvMemoryBlock** block_ref, int32_t kind, const char* kind_text, bool redraw) {
  for (int32_t k = 0; k < (*block_ref)->instance_count; ++k) {
    const int32_t id = InstanceRecordAt(*block_ref, k)->id;
    if (FindInstanceHeader(*block_ref, id, nullptr) != kOk) continue;
    int32_t ran = 0;
    (void)RunHandlerRecords(block_ref, id, kind, kEventRestore, kind_text, &ran);
    if (redraw && ran > 0) (void)DispatchDraw(block_ref, id);
  }
}

// ---- Checks of what a restore read ------------------------------------------------

// The display lists read: used blocks of known instances that tile `cells`
// cells (the writer compacted the arena).
bool DisplayListsValid(ZvMemoryBlock* block, int32_t cells,
                       const std::unordered_set<int32_t>& ids) {
  double* arena = BlockPlotArena(block);
  for (int32_t i = 0; i < cells;) {
    const double size = *PlotArenaCell(arena, i);
    if (!(size >= kPlotBlockHeaderCells && size <= cells - i) || size != std::floor(size))
      return false;
    const double owner = *PlotArenaCell(arena, i + 1);
    if (!(owner >= 0 && owner <= INT32_MAX) || ids.count(static_cast<int32_t>(owner)) == 0)
      return false;
    i += static_cast<int32_t>(size);
  }
  return true;
}

// Every record has a length of at least 2 inside the fill and a known kind;
// the list starts with a header; a handler block of a record lies inside it.
bool RecordListValid(ZvMemoryBlock* block) {
  const int32_t fill = RecordListFill(block);
  for (int32_t at = 0; at < fill;) {
    const int32_t kind = RecordKindAt(block, at);
    const int32_t length = RecordLengthAt(block, at);
    if (length < 2 || kind < kFirstRecordKind || kind > kLastRecordKind) return false;
    if (at == 0 && kind != kRecordInstanceHeader) return false;
    if (kind == kRecordInstanceHeader && length < kHeaderRecordWords) return false;
    // Menu, import and export records may come without a handler.
    const bool optional = kind == kRecordMenu || kind == kRecordImport || kind == kRecordExport;
    const int32_t word = optional ? 0 : HandlerBlockWord(block, at);
    HandlerBlockView view;
    if (word > 0 && !ReadHandlerBlock(block, at, word, &view)) return false;
    // An inline handler function is called as it lies in the record.
    if (word > 0 && view.inline_words != nullptr &&
        !SerializedValueValid(BlockEngine(block), view.inline_words,
                              static_cast<uint64_t>(view.inline_word_count) / 2))
      return false;
    at += length;
  }
  return true;
}

// An offset relative to the instance's header that must start a record of
// one of the kinds.
bool NamesRecordOfKind(ZvMemoryBlock* block, int32_t header, int32_t offset, int32_t kind_a,
                       int32_t kind_b) {
  if (header < 0 || offset < 0 || int64_t{header} + offset >= RecordListFill(block)) return false;
  // RecordKindAt answers 0 for an offset that is no record start.
  int32_t at = header;
  while (at < header + offset) {
    const int32_t length = RecordLengthAt(block, at);
    if (length < 2) return false;
    at += length;
  }
  if (at != header + offset) return false;
  const int32_t kind = RecordKindAt(block, at);
  return kind == kind_a || kind == kind_b;
}

bool HandlerOffsetValid(ZvMemoryBlock* block, int32_t header, int32_t offset) {
  if (offset < 0) return true;
  HandlerBlockView view;
  return header >= 0 && FindHandlerBlock(block, header, offset, &view);
}

// Instance records: distinct ids below the next id, each with at most one
// header record and every header naming an instance; grids of at most 25
// subplots; subplot figures, handlers and languages naming what they should.
bool InstancesValid(ZvMemoryBlock* block, const ImageHeader& h,
                    std::unordered_set<int32_t>* out_ids) {
  std::unordered_set<int32_t>& ids = *out_ids;
  for (int32_t k = 0; k < h.instance_count; ++k) {
    const int32_t id = InstanceRecordAt(block, k)->id;
    if (id < 0 || id >= h.next_instance || !ids.insert(id).second) return false;
  }
  if (h.current_figure != -1 && ids.count(h.current_figure) == 0) return false;
  std::unordered_set<int32_t> headers;
  const int32_t fill = RecordListFill(block);
  for (int32_t at = 0; at < fill; at += RecordLengthAt(block, at)) {
    if (RecordKindAt(block, at) != kRecordInstanceHeader) continue;
    const int32_t id = RecordWord(block, at, 2);
    if (ids.count(id) == 0 || !headers.insert(id).second) return false;
  }
  for (int32_t k = 0; k < h.instance_count; ++k) {
    const InstanceRecord* r = InstanceRecordAt(block, k);
    int32_t header = -1;
    if (headers.count(r->id) != 0 && FindInstanceHeader(block, r->id, &header) != kOk) return false;
    if (r->rows < 0 || r->columns < 0 || r->rows > kMaxSubplots || r->columns > kMaxSubplots ||
        r->rows * r->columns > kMaxSubplots)
      return false;
    if (r->pending_handler >= static_cast<uint32_t>(fill) && r->pending_handler != 0) return false;
    if (r->language != kNoLanguage &&
        !NamesRecordOfKind(block, header, r->language, kRecordLanguage, kRecordLanguageReopened))
      return false;
    const int32_t n = InstanceSubplotCount(r);
    for (int32_t s = 0; s < n; ++s) {
      const SubplotRecord& sp = r->subplots[s];
      if (sp.figure >= 0 && !NamesRecordOfKind(block, header, sp.figure, kRecordFigure, kRecordFigure))
        return false;
      if (!HandlerOffsetValid(block, header, sp.drawHandler)) return false;
      for (int32_t m = 0; m < kSubplotMouseHandlerCount; ++m)
        if (!HandlerOffsetValid(block, header, sp.mouseHandlers[m])) return false;
    }
  }
  return true;
}

// The name table read: the count matches the bytes, ids lie in range and
// neither an id nor a name appears twice.
bool NameTableValid(const uint8_t* table, int32_t bytes) {
  const uint32_t count = NameTableCount(table);
  if (static_cast<uint64_t>(bytes) != kNameTableHeaderBytes + uint64_t{kNameSlotBytes} * count) return false;
  std::unordered_set<int32_t> ids;
  std::unordered_set<std::string_view> names;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* slot = table + kNameTableHeaderBytes + size_t{kNameSlotBytes} * i;
    const int32_t id = LoadI32(slot);
    const char* name = reinterpret_cast<const char*>(slot + 4);
    const size_t length = NameFieldLength(name);
    if (id < kMinNameId || id > kMaxNameId || length == 0 || !ids.insert(id).second ||
        !names.insert(std::string_view(name, length)).second)
      return false;
  }
  return true;
}

// Before any area is read: the areas must have room for what the image
// holds, and the variable store its layout.
int CheckAreas(ZvMemoryBlock* block, const ImageHeader& h) {
  if (int64_t{h.display_bytes} + int64_t{h.instance_count} * int64_t{kInstanceRecordBytes} >
      block->area_size[kAreaDisplayList])
    return kZvPlotOverflow;
  if (4 * int64_t{h.record_words} > block->area_size[kAreaRecordList])
    return kZvNotEnoughMemForZVFile;
  if (h.name_bytes > static_cast<int64_t>(block->area_size[kAreaNameTable])) return kZvTooSmallNameBuf;
  return ReadVarStore(BlockVarStore(block), h.store, nullptr, 0);
}

// The header fields that a reader can refuse before reading on.
bool HeaderPlausible(const ImageHeader& h) {
  return h.credit_length >= 0 && h.credit_length <= kMaxCreditBytes && h.display_bytes >= 8 &&
         h.display_bytes % 8 == 0 && h.instance_count >= 0 && h.record_words >= 0 &&
         h.name_bytes >= static_cast<int32_t>(kNameTableHeaderBytes) &&
         (h.name_bytes - kNameTableHeaderBytes) % kNameSlotBytes == 0 && h.current_figure >= -1 &&
         h.next_instance >= 0 && h.instance_count <= h.next_instance;
}

// The areas that follow the engine state (plot arena, instance records,
// record list, name table, variable store); 600 when a read or a check fails.
int ReadAreas(ZvMemoryBlock* block, const ImageHeader& h, StateReadCallback read, void* argument,
              EngineAdapter* adapter) {
  double* arena = BlockPlotArena(block);
  if (!read(arena, static_cast<size_t>(h.display_bytes), argument)) return kErrInit;
  const int32_t used_cells = h.display_bytes / 8 - kPlotArenaHeaderCells;
  // The image holds the used blocks only: the capacity is theirs until the
  // arena is fitted to the area.
  uint8_t* header_cell = reinterpret_cast<uint8_t*>(arena);
  StoreI32(header_cell, used_cells);
  const int64_t cells =
      (int64_t{block->area_size[kAreaDisplayList]} -
       (int64_t{h.instance_count} + 1) * int64_t{kInstanceRecordBytes}) / 8;
  if (cells < used_cells + kPlotArenaReservedCells) return kErrInit;

  SetInstanceCount(block, h.instance_count);
  if (h.instance_count > 0 &&
      !read(InstanceRecordAt(block, h.instance_count - 1),
            size_t{kInstanceRecordBytes} * static_cast<size_t>(h.instance_count), argument))
    return kErrInit;
  SetRecordWordsUsed(block, h.record_words);
  if (h.record_words > 0 &&
      !read(BlockRecordList(block), 4 * static_cast<size_t>(h.record_words), argument))
    return kErrInit;
  uint8_t* names = BlockNameTable(block);
  NoteLookupTablesReplaced(block);
  // The table takes its whole area, as after a reset: a table left full
  // could take a new name only after the block grew, and a block at its
  // maximum never grows.
  if (!read(names, static_cast<size_t>(h.name_bytes), argument) ||
      !NameTableValid(names, h.name_bytes) ||
      ResizeNameTable(names, block->area_size[kAreaNameTable]) != kOk)
    return kErrInit;
  if (ReadVarStore(BlockVarStore(block), h.store, &EngineRead, reinterpret_cast<uintptr_t>(adapter)) !=
      kOk)
    return kErrInit;

  // Stored values are pushed onto the engine's stack as they lie.
  ValueCellInfo cell{};
  for (int32_t index = -1; NextValueCell(BlockVarStore(block), &index, &cell);)
    if (cell.count > 0 && cell.units > 0 &&
        !SerializedValueValid(BlockEngine(block), cell.data, cell.units))
      return kErrInit;
  std::unordered_set<int32_t> ids;
  if (!RecordListValid(block) || !InstancesValid(block, h, &ids) ||
      !DisplayListsValid(block, used_cells, ids) ||
      ResizePlotArena(arena, static_cast<int32_t>(cells)) != kOk || !CheckPlotArena(arena))
    return kErrInit;
  return kOk;
}

// Loads each extension named in the list (pieces ended by ";").
void LoadExtensions(ZvMemoryBlock* block, const std::string& list, ExtensionLoaderCallback loader,
                    void* argument) {
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    loader(block, list.data() + start, static_cast<int32_t>(end - start), argument);
    start = end + 1;
  }
}

}  // namespace

LibraryFingerprint ComputeLibraryFingerprint(EngineContext* ctx) {
  // FNV-1a over the names, each ended by a zero byte.
  LibraryFingerprint f;
  uint32_t hash = 2166136261u;
  for (int32_t i = 0;; ++i) {
    const LibraryEntry* e = GetLibraryEntryByIndex(ctx, i);
    if (e == nullptr) break;
    for (size_t k = 0; k < sizeof e->name && e->name[k] != 0; ++k)
      hash = (hash ^ static_cast<uint8_t>(e->name[k])) * 16777619u;
    hash = (hash ^ 0u) * 16777619u;
    ++f.entries;
  }
  f.name_hash = hash;
  return f;
}

int RestoreState(ZvMemoryBlock** block_ref, uint32_t* out_max_block_size, std::string* out_credit,
                 int32_t* out_credit_length, StateReadCallback read,
                 StatePositionCallback position, void* argument, ExtensionLoaderCallback loader,
                 void* loader_argument) {
  uint8_t raw[kImageHeaderBytes];
  if (read == nullptr || !read(raw, sizeof raw, argument)) return kErrEof;
  const ImageHeader h = DecodeHeader(raw);
  if (out_max_block_size != nullptr) *out_max_block_size = h.max_block;
  // An image of the earlier layout carries the fingerprint as an item.
  uint8_t print[kImageFingerprintBytes] = {};
  if (!h.HasCheck() && !read(print, sizeof print, argument)) return kErrEof;
  if (!HeaderPlausible(h)) return kErrInit;

  uint8_t word[4];
  if (!read(word, sizeof word, argument)) return kErrEof;
  const int32_t list_length = LoadI32(word);
  if (list_length < 0 || list_length > kMaxExtensionListBytes) return kErrInit;
  if (list_length > 0) {
    std::string list(static_cast<size_t>(list_length), '\0');
    if (!read(list.data(), list.size(), argument)) return kErrEof;
    if (loader == nullptr) return kErrIllegal;
    LoadExtensions(*block_ref, list, loader, loader_argument);
  }
  // The check was taken with the extensions' tables registered, so it is
  // compared once they are loaded.
  const LibraryFingerprint here = ComputeLibraryFingerprint(BlockEngine(*block_ref));
  if (h.HasCheck() ? !CheckMatches(h, here)
                   : LoadU32(print) != here.entries || LoadU32(print + 4) != here.name_hash)
    return kErrInit;
  if (position != nullptr && !position(0, nullptr, argument)) return kErrInit;

  EngineAdapter adapter{nullptr, read, position, argument};
  for (;;) {
    int rc = CheckAreas(*block_ref, h);
    if (rc != kOk) {
      if (!IsMemoryClassCode(rc) || !ExpandZvMemory(block_ref, rc)) return rc;
      continue;
    }
    rc = LoadContext(BlockEngine(*block_ref), &EngineRead, reinterpret_cast<uintptr_t>(&adapter));
    if (rc == kOk) break;
    // The engine state needs more room: grow and read it again.
    if (position == nullptr || !IsMemoryClassCode(rc) || !ExpandZvMemory(block_ref, rc)) return rc;
    if (!position(1, nullptr, argument)) return kErrInit;
  }
  ZvMemoryBlock* block = *block_ref;
  if (const int rc = ReadAreas(block, h, read, argument, &adapter); rc != kOk) return rc;

  block->current_figure = h.current_figure;
  block->next_instance_id = h.next_instance;
  block->default_sandbox = h.sandbox;
  block->interaction.mode = h.interaction;
  block->style[1] = h.style_b;
  block->style[2] = h.style_c;
  block->interactive_highlight = h.highlight;
  block->interaction.zoomRectShown = h.drag_marker;

  if (out_credit_length != nullptr) *out_credit_length = h.credit_length;
  // Read into host memory: the restore handlers below use the engine's stack.
  std::string credit(static_cast<size_t>(h.credit_length), '\0');
  if (!read(credit.data(), credit.size(), argument)) return kErrInit;
  if (out_credit != nullptr) *out_credit = std::move(credit);
  if (!read(word, sizeof word, argument)) return kErrInit;

  RunImageHandlers(block_ref, kRecordRestore, "restore", false);
  block = *block_ref;
  for (int32_t k = 0; k < block->instance_count; ++k) {
    InstanceRecord* r = InstanceRecordAt(block, k);
    r->idle_state = HasIdleHandler(block, r->id) ? kIdleOn : kIdleOff;
    r->idle_value = -1;
    r->idle_mark = -1;
    r->idle_timing = 0;
    r->window = 0;
  }
  return kOk;
}

int DumpState(ZvMemoryBlock** block_ref, uint32_t max_block_size, const char* credit,
              int32_t credit_length, bool collapse_undo, StateWriteCallback write,
              StatePositionCallback position, void* argument) {
  for (;;) {
    const int rc = ResolvePendingFunctions(BlockEngine(*block_ref), true);
    if (rc == kOk || rc == kErrFunNotFound) break;
    if (!IsMemoryClassCode(rc) || !ExpandZvMemory(block_ref, rc)) return rc;
  }
  RunImageHandlers(block_ref, kRecordBeforeDump, "beforedump", true);
  ZvMemoryBlock* block = *block_ref;
  if (block->window_request != nullptr) {
    for (int32_t k = 0; k < block->instance_count; ++k) {
      InstanceRecord* r = InstanceRecordAt(block, k);
      int32_t size[2] = {0, 0};
      if (block->window_request(block, r->id, 's', nullptr, size, nullptr, block->window_argument)) {
        r->saved_window[0] = size[0];
        r->saved_window[1] = size[1];
      }
    }
  }
  if (collapse_undo) {
    (void)CollapseAllUndoLevels(BlockVarStore(block));
    ForgetCellSearch(BlockCellSearch(block));
  }
  if (write == nullptr) return kOk;
  if (credit == nullptr || credit_length < 0) credit_length = 0;

  uint32_t start = kNoStartPosition;
  if (position != nullptr && !position(0, &start, argument)) return kErrIoErr;

  double* arena = BlockPlotArena(block);
  const double* end = CompactPlotArena(arena) - kPlotBlockHeaderCells;
  ImageHeader h;
  h.max_block = max_block_size;
  h.credit_length = credit_length;
  h.display_bytes = static_cast<int32_t>(8 * (end - arena));
  h.instance_count = block->instance_count;
  h.record_words = block->record_words_used;
  h.name_bytes = static_cast<int32_t>(NameTableUsedSize(BlockNameTable(block)));
  GetVarStoreUsage(BlockVarStore(block), &h.store);  // compacts the cells
  ForgetCellSearch(BlockCellSearch(block));
  h.current_figure = block->current_figure;
  h.next_instance = block->next_instance_id;
  h.sandbox = block->default_sandbox;
  h.interaction = block->interaction.mode;
  h.style_b = block->style[1];
  h.style_c = block->style[2];
  h.highlight = block->interactive_highlight;
  h.drag_marker = block->interaction.zoomRectShown;
  SetLibraryCheck(ComputeLibraryFingerprint(BlockEngine(block)), &h);
  uint8_t raw[kImageHeaderBytes];
  EncodeHeader(h, block->area_size[kAreaVarStore], raw);
  if (!write(raw, sizeof raw, argument)) return kErrIoErr;

  // Only the current figure's extensions are listed.
  std::string list;
  if (block->current_figure >= 0) {
    RecordText name;
    for (int32_t n = 0; GetExtensionName(block, block->current_figure, n, &name) == kOk; ++n) {
      list.append(name.text == nullptr ? "" : name.text, static_cast<size_t>(name.length));
      list.push_back(';');
    }
  }
  if (list.size() > static_cast<size_t>(kMaxExtensionListBytes)) return kZvExhaustedRsrc;
  uint8_t word[4];
  StoreI32(word, static_cast<int32_t>(list.size()));
  if (!write(word, sizeof word, argument) ||
      (!list.empty() && !write(list.data(), list.size(), argument)))
    return kErrIoErr;

  EngineAdapter adapter{write, nullptr, position, argument};
  if (const int rc = SaveContext(BlockEngine(block), &EngineWrite,
                                 position != nullptr ? &EnginePosition : nullptr,
                                 reinterpret_cast<uintptr_t>(&adapter));
      rc != kOk)
    return rc;
  const size_t records = size_t{kInstanceRecordBytes} * static_cast<size_t>(h.instance_count);
  if (!write(arena, static_cast<size_t>(h.display_bytes), argument) ||
      (records > 0 && !write(InstanceRecordAt(block, h.instance_count - 1), records, argument)) ||
      (h.record_words > 0 &&
       !write(BlockRecordList(block), 4 * static_cast<size_t>(h.record_words), argument)) ||
      !write(BlockNameTable(block), static_cast<size_t>(h.name_bytes), argument))
    return kErrIoErr;
  if (const int rc = WriteVarStore(BlockVarStore(block), h.store, &StoreWrite,
                                   reinterpret_cast<uintptr_t>(&adapter));
      rc != kOk)
    return rc;
  StoreU32(word, start);
  if ((credit_length > 0 && !write(credit, static_cast<size_t>(credit_length), argument)) ||
      !write(word, sizeof word, argument))
    return kErrIoErr;

  RunImageHandlers(block_ref, kRecordRestore, "restore", true);
  return kOk;
}

}  // namespace kvx
