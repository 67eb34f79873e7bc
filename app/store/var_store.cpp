// The variable store (var_store.h; its layout there): construction, resizing,
// compaction and its image; each instance's section and its variables; the
// undo levels (push, merge, collapse, undo, redo); values read and written
// through reference-counted cells. Callers: instance values
// (app/store/instance_values.cpp), through which app/ reads and writes
// variables; the figures, handlers, language, menus and session parts of app/
// for sections, declarations and levels; zvrun's variables and undo (tools/).
#include "app/store/var_store.h"

#include <cstring>
#include <vector>

#include "app/store/framework_errors.h"
#include "app/store/le_words.h"

namespace kvx {
namespace {

// Header words.
constexpr int kWordSize = 0;
constexpr int kWordLevelCount = 1;
// Counted in 32-bit words: the room for all sections together after the header.
constexpr int kWordSectionCapacity = 2;
constexpr int kWordSectionCount = 3;
// Counted in 8-byte units and includes the one-unit head of each cell, so it is larger than the
// value data that fits.
constexpr int kWordCellUnits = 4;
// The cells' distance from the start of the store, also in 8-byte units. References are unit
// indexes from this point, so the cells can move as a block without a change to any reference.
constexpr int kWordCellStart = 5;
// Nonzero while no reference has been released since the last compaction. AllocateValueCell reads
// it to tell whether another compaction could gain room.
constexpr int kWordCompact = 6;

// Section words before the variable pairs.
constexpr uint32_t kSectionFixedWords = 5;
// Room kept free in the section area beyond what a section needs.
constexpr uint32_t kSectionSlackWords = 128;

// The store is read and written as bytes through the little-endian helpers, so its header and
// sections have the same form in memory and in a saved image.
uint32_t Header(const uint8_t* store, int word) { return LoadU32(store + 4 * word); }
void SetHeader(uint8_t* store, int word, uint32_t v) { StoreU32(store + 4 * word, v); }

// The cell area position comes from the header, so a pointer from here is stale once
// ResizeVarStore has changed the layout.
uint8_t* Cells(uint8_t* store) { return store + 8 * size_t{Header(store, kWordCellStart)}; }
const uint8_t* Cells(const uint8_t* store) {
  return store + 8 * size_t{Header(store, kWordCellStart)};
}
// A cell starts with one 8-byte unit, a signed reference count and then the number of data units
// that follow. A cell of 4 units at index 10 thus takes units 10 to 14, and the next cell starts
// at 15. A count of zero or less means free.
int32_t CellCount(const uint8_t* cells, uint32_t index) { return LoadI32(cells + 8 * size_t{index}); }
uint32_t CellUnits(const uint8_t* cells, uint32_t index) {
  return LoadU32(cells + 8 * size_t{index} + 4);
}
void SetCell(uint8_t* cells, uint32_t index, int32_t count, uint32_t units) {
  StoreI32(cells + 8 * size_t{index}, count);
  StoreU32(cells + 8 * size_t{index} + 4, units);
}

// A view of one section; words are counted from the section's first word.
struct Section {
  // The view owns nothing and keeps no copies: each accessor reads the store again, so a change
  // made through one view shows in another of the same section. It goes stale when an earlier
  // section grows, shrinks or is removed.
  uint8_t* p;
  uint32_t Word(uint32_t i) const { return LoadU32(p + 4 * size_t{i}); }
  void SetWord(uint32_t i, uint32_t v) const { StoreU32(p + 4 * size_t{i}, v); }
  uint32_t Length() const { return Word(0); }
  int32_t Instance() const { return static_cast<int32_t>(Word(1)); }
  int32_t Nvars() const { return static_cast<int32_t>(Word(2)); }
  int32_t Count() const { return static_cast<int32_t>(Word(3)); }
  // Rows 0 to Count() - 1 are the levels, oldest first. Cur() is the row in effect; rows below it
  // can be undone to, and rows above it, up to the count, can be redone.
  int32_t Cur() const { return static_cast<int32_t>(Word(4)); }
  void SetCount(int32_t v) const { SetWord(3, static_cast<uint32_t>(v)); }
  void SetCur(int32_t v) const { SetWord(4, static_cast<uint32_t>(v)); }
  int32_t VarId(int32_t j) const { return static_cast<int32_t>(Word(kSectionFixedWords + 2 * j)); }
  uint32_t VarFlags(int32_t j) const { return Word(kSectionFixedWords + 2 * j + 1); }
  // With 3 variables the pairs take words 5 to 10 and the table starts at 11. A row is then a tag
  // and 3 references, 4 words, so row 2 starts at word 19 and its reference for variable 1 is word
  // 21.
  uint32_t TableStart() const { return kSectionFixedWords + 2 * static_cast<uint32_t>(Nvars()); }
  uint32_t RowWords() const { return static_cast<uint32_t>(Nvars()) + 1; }
  // No flag records whether the table exists; the length alone tells. A section gets its table
  // from ResetInstanceLevels, and until then Count() and Cur() name no rows.
  bool HasTable() const { return Length() >= TableStart() + kUndoLevels * RowWords(); }
  uint32_t RowWord(int32_t r) const { return TableStart() + static_cast<uint32_t>(r) * RowWords(); }
  uint32_t Tag(int32_t r) const { return Word(RowWord(r)); }
  void SetTag(int32_t r, uint32_t t) const { SetWord(RowWord(r), t); }
  int32_t Ref(int32_t r, int32_t j) const {
    return static_cast<int32_t>(Word(RowWord(r) + 1 + static_cast<uint32_t>(j)));
  }
  void SetRef(int32_t r, int32_t j, int32_t v) const {
    SetWord(RowWord(r) + 1 + static_cast<uint32_t>(j), static_cast<uint32_t>(v));
  }
  // A linear search through the pairs, first match wins. VariableIndex and VariableHandle exist
  // beside it to avoid this cost in repeated lookups.
  int32_t FindVar(int32_t id) const {
    const int32_t n = Nvars();
    for (int32_t j = 0; j < n; ++j)
      if (VarId(j) == id) return j;
    return -1;
  }
};

uint8_t* SectionArea(uint8_t* store) { return store + kVarStoreHeaderBytes; }

// Sum of the section lengths in words.
uint32_t SectionWords(const uint8_t* store) {
  // The sum is also the offset at which the next section is appended. The walk stops at the
  // capacity or at a zero length, which would otherwise hold it in place.
  uint32_t words = 0;
  const uint32_t n = Header(store, kWordSectionCount);
  const uint32_t cap = Header(store, kWordSectionCapacity);
  for (uint32_t i = 0; i < n && words < cap; ++i) {
    const uint32_t len = LoadU32(store + kVarStoreHeaderBytes + 4 * size_t{words});
    if (len == 0) break;
    words += len;
  }
  return words;
}

// The section of an instance, and its word offset in the section area.
bool FindSection(const uint8_t* store, int32_t inst, Section* out, uint32_t* out_offset = nullptr) {
  uint32_t words = 0;
  const uint32_t n = Header(store, kWordSectionCount);
  const uint32_t cap = Header(store, kWordSectionCapacity);
  for (uint32_t i = 0; i < n && words < cap; ++i) {
    // The const is cast away so that one view type serves readers and writers. Functions that take
    // a const store must therefore not call the view's setters.
    uint8_t* p = const_cast<uint8_t*>(store) + kVarStoreHeaderBytes + 4 * size_t{words};
    const Section s{p};
    if (s.Length() == 0) break;
    if (s.Instance() == inst) {
      *out = s;
      if (out_offset != nullptr) *out_offset = words;
      return true;
    }
    words += s.Length();
  }
  return false;
}

// Gives up one reference. Negative references are the special marks and own no cell, so they pass
// without effect. The cell's data stays where it is; a cell whose count reaches zero is merged or
// reused by a later FirstFit, or dropped by CompactVarStore.
void Release(uint8_t* store, int32_t ref) {
  if (ref < 0 || static_cast<uint32_t>(ref) >= Header(store, kWordCellUnits)) return;
  uint8_t* cells = Cells(store);
  SetCell(cells, static_cast<uint32_t>(ref), CellCount(cells, static_cast<uint32_t>(ref)) - 1,
          CellUnits(cells, static_cast<uint32_t>(ref)));
  // Cleared even when other rows still hold the cell: the flag only promises that nothing was
  // released, not that something became free.
  SetHeader(store, kWordCompact, 0);
}

// Used when a row takes over a reference that another row keeps. A special mark needs no count, so
// copying one is free.
void Retain(uint8_t* store, int32_t ref) {
  if (ref < 0 || static_cast<uint32_t>(ref) >= Header(store, kWordCellUnits)) return;
  uint8_t* cells = Cells(store);
  SetCell(cells, static_cast<uint32_t>(ref), CellCount(cells, static_cast<uint32_t>(ref)) + 1,
          CellUnits(cells, static_cast<uint32_t>(ref)));
}

// Releases a row's references and leaves it unset with tag 0.
void ClearRow(uint8_t* store, const Section& s, int32_t r) {
  // Rows at or beyond Count() are kept unset, so a caller may clear all rows of a table without
  // releasing anything twice.
  const int32_t n = s.Nvars();
  for (int32_t j = 0; j < n; ++j) {
    Release(store, s.Ref(r, j));
    s.SetRef(r, j, kRefUnset);
  }
  s.SetTag(r, 0);
}

// Clears a row that holds no references of its own any more.
void BlankRow(const Section& s, int32_t r) {
  // Must not replace ClearRow on a row that still owns its references: their counts would stay too
  // high and the cells could never become free.
  const int32_t n = s.Nvars();
  for (int32_t j = 0; j < n; ++j) s.SetRef(r, j, kRefUnset);
  s.SetTag(r, 0);
}

// Moves rows from..15 one row down over row from - 1 and blanks row 15.
void ShiftRowsDown(const Section& s, int32_t from) {
  // The caller has to release row from - 1 first, since its references are overwritten here. The
  // moved references keep their counts because they change place, not number; row 15 is blanked
  // rather than cleared for the same reason, as its references now belong to the row below.
  uint8_t* dst = s.p + 4 * size_t{s.RowWord(from - 1)};
  const uint8_t* src = s.p + 4 * size_t{s.RowWord(from)};
  std::memmove(dst, src, 4 * size_t{s.RowWords()} * static_cast<size_t>(kUndoLevels - from));
  BlankRow(s, kUndoLevels - 1);
}

// Discards the oldest level: row 0 goes, the rest move down.
void DiscardOldestLevel(uint8_t* store, const Section& s) {
  ClearRow(store, s, 0);
  ShiftRowsDown(s, 1);
  s.SetCount(s.Count() - 1);
  // The current row follows its contents down: with Cur() 3 the same values are then in row 2, and
  // level numbers counted back from the current one keep their meaning. At 0 the next newer level
  // becomes the current one.
  if (s.Cur() > 0) s.SetCur(s.Cur() - 1);
}

// Drops the newest level.
void DiscardNewestLevel(uint8_t* store, const Section& s) {
  // Callers keep at least one level, so Count() is 2 or more here. If the dropped row was the
  // current one, the level before it takes its place.
  ClearRow(store, s, s.Count() - 1);
  s.SetCount(s.Count() - 1);
  if (s.Cur() > s.Count() - 1) s.SetCur(s.Count() - 1);
}

// Row of level k, or -1 when k does not name a level.
int32_t LevelRow(const Section& s, int32_t k) {
  // Levels count back from the current one: with Cur() 5, k 0 is row 5 and k 2 is row 3. Rows that
  // wait for a redo have no level number, because a negative k is refused.
  if (!s.HasTable() || k < 0 || k > s.Cur()) return -1;
  return s.Cur() - k;
}

// Finds section, row and variable position of (inst, k, id).
int Locate(const uint8_t* store, int32_t inst, int32_t k, VariableHandle handle, Section* s,
           int32_t* row, int32_t* var) {
  if (!FindSection(store, inst, s)) return kZvNonexistentUndoSet;
  *row = LevelRow(*s, k);
  if (*row < 0) return kZvNonexistentUndoSet;
  // The position in a handle is a hint, checked against the id at that place. A stale position, or
  // the -1 that the overload without a handle passes, falls back to the search by id.
  const bool known = handle.position >= 0 && handle.position < s->Nvars() &&
                     s->VarId(handle.position) == handle.id;
  *var = known ? handle.position : s->FindVar(handle.id);
  if (*var < 0) return kZvVarNotFound;
  return kOk;
}

int Locate(const uint8_t* store, int32_t inst, int32_t k, int32_t id, Section* s, int32_t* row,
           int32_t* var) {
  return Locate(store, inst, k, VariableHandle{id, -1}, s, row, var);
}

// One first-fit pass: merges each free cell with the free cells after it.
// The walk starts at *start, a cell below which every cell is in use: the
// walk from the first cell passes those without touching them, so it takes
// the same cell and merges the same cells. *start is then the first free
// cell the walk met, else the cell after the one taken (the end on failure).
// Each cell passed adds a step to *steps.
bool FirstFit(uint8_t* store, uint32_t units, int32_t* out_index, uint32_t* start,
              uint64_t* steps) {
  // Sizes here exclude the head unit, so a step to the next cell is size + 1. Positions are
  // 64-bit, which keeps a large unit count from wrapping past the check against the total.
  uint8_t* cells = Cells(store);
  const uint64_t total = Header(store, kWordCellUnits);
  uint64_t pos = *start <= total ? *start : 0;
  int64_t first_free = -1;
  while (pos < total) {
    ++*steps;
    const uint32_t i = static_cast<uint32_t>(pos);
    uint64_t size = CellUnits(cells, i);
    if (pos + size + 1 > total) {  // damaged: stop the walk
      *start = first_free >= 0 ? static_cast<uint32_t>(first_free) : 0;
      return false;
    }
    if (CellCount(cells, i) >= 1) {
      pos += size + 1;
      continue;
    }
    // The first free cell is remembered even if it is too small, because the next, smaller request
    // may fit there and must not start its walk above it.
    if (first_free < 0) first_free = static_cast<int64_t>(pos);
    uint64_t next = pos + size + 1;
    // Swallowing a free neighbour also gains its head unit: free cells of 3 and 5 units side by
    // side become one of 9.
    while (next < total && CellCount(cells, static_cast<uint32_t>(next)) <= 0) {
      const uint64_t more = CellUnits(cells, static_cast<uint32_t>(next));
      if (next + more + 1 > total) break;
      size += more + 1;
      next = pos + size + 1;
    }
    SetCell(cells, i, 0, static_cast<uint32_t>(size));
    // One unit more than asked for is needed, because the rest has to hold the head of a new free
    // cell. A request for 4 units from a free cell of 10 takes units i to i + 4 and leaves a free
    // cell of 5 at i + 5; from a free cell of exactly 4 it is refused.
    if (size >= uint64_t{units} + 1) {
      SetCell(cells, i, 1, units);
      SetCell(cells, i + units + 1, 0, static_cast<uint32_t>(size - 1 - units));
      *out_index = static_cast<int32_t>(i);
      *start = first_free < static_cast<int64_t>(pos) ? static_cast<uint32_t>(first_free)
                                                      : i + units + 1;
      return true;
    }
    pos = next;
  }
  *start = first_free >= 0 ? static_cast<uint32_t>(first_free) : static_cast<uint32_t>(total);
  return false;
}

// Rewrites every reference `from` in every section to `to`.
void RewriteReferences(uint8_t* store, int32_t from, int32_t to) {
  // Reads the rows of every level table, since undo levels share cells and a moved cell can be
  // named by many rows. The cost is that of the whole section area for each cell moved.
  uint32_t words = 0;
  const uint32_t n = Header(store, kWordSectionCount);
  for (uint32_t i = 0; i < n; ++i) {
    const Section s{SectionArea(store) + 4 * size_t{words}};
    if (s.Length() == 0) break;
    if (s.HasTable()) {
      const int32_t nv = s.Nvars();
      for (int32_t r = 0; r < kUndoLevels; ++r)
        for (int32_t j = 0; j < nv; ++j)
          if (s.Ref(r, j) == from) s.SetRef(r, j, to);
    }
    words += s.Length();
  }
}

// Splits the space about one to seven between sections and cells and writes the layout into the
// header, without moving anything. For 65536 bytes the capacity is 65500 / 32 = 2046 words, the
// cells get (65500 - 8184) / 8 = 7164 units, and they start at unit 8192 - 7164 = 1028, so that
// they end with the last whole unit of the area.
void SetSectionCapacityFor(uint8_t* store, size_t size) {
  const uint32_t capacity = static_cast<uint32_t>((size - 36) / 32);
  const uint32_t cell_units = static_cast<uint32_t>(((size - 36) - 4 * size_t{capacity}) / 8);
  SetHeader(store, kWordSize, static_cast<uint32_t>(size));
  SetHeader(store, kWordSectionCapacity, capacity);
  SetHeader(store, kWordCellUnits, cell_units);
  SetHeader(store, kWordCellStart, static_cast<uint32_t>(size / 8 - cell_units));
}

}  // namespace

// ---- Construction and size ---------------------------------------------------------

uint32_t VarStoreSize(const uint8_t* store) { return Header(store, kWordSize); }
uint32_t VarStoreSectionCount(const uint8_t* store) { return Header(store, kWordSectionCount); }
uint32_t VarStoreCellUnits(const uint8_t* store) { return Header(store, kWordCellUnits); }

// Builds the store in place in the caller's area, which is not zeroed; the section count of 0 is
// what makes the section area empty. Values are handed out as uint64_t pointers, so their
// alignment follows that of the area.
int InitVarStore(uint8_t** out_store, uint8_t* area, size_t size) {
  if (size < kMinVarStoreBytes || size > UINT32_MAX) return kZvTooSmallUndoBuf;
  SetSectionCapacityFor(area, size);
  SetHeader(area, kWordLevelCount, kUndoLevels);
  SetHeader(area, kWordSectionCount, 0);
  SetHeader(area, kWordCompact, 1);
  // The whole cell area starts as one free cell, whose size leaves out its own head unit.
  SetCell(Cells(area), 0, 0, Header(area, kWordCellUnits) - 1);
  if (out_store != nullptr) *out_store = area;
  return kOk;
}

// Grows the store in place; the area must already have the new size. Sections stay where they are,
// while the cells move to their new start. References remain good because they count from that
// start, but value pointers handed out before do not.
int ResizeVarStore(uint8_t* store, size_t size) {
  const uint32_t old_size = Header(store, kWordSize);
  if (size < old_size || size > UINT32_MAX) return kZvTooSmallUndoBuf;
  if (size == old_size) return kOk;
  const uint32_t old_units = Header(store, kWordCellUnits);
  const uint32_t old_capacity = Header(store, kWordSectionCapacity);
  const uint32_t old_start = Header(store, kWordCellStart);
  // Taken before the header changes, because Cells() would then answer the new position.
  const uint8_t* old_cells = Cells(store);
  SetSectionCapacityFor(store, size);
  const uint32_t new_units = Header(store, kWordCellUnits);
  if (new_units < old_units || Header(store, kWordSectionCapacity) < old_capacity) {
    // The cells or sections would not fit: keep the old layout.
    SetHeader(store, kWordSize, old_size);
    SetHeader(store, kWordSectionCapacity, old_capacity);
    SetHeader(store, kWordCellUnits, old_units);
    SetHeader(store, kWordCellStart, old_start);
    return kZvTooSmallUndoBuf;
  }
  uint8_t* new_cells = Cells(store);
  // Old and new cell areas may overlap, hence memmove. From 65536 to 131072 bytes the start goes
  // from unit 1028 to 2052, and the 7164 old units are followed by one free cell of 14332 - 7164 -
  // 1 = 7167.
  std::memmove(new_cells, old_cells, 8 * size_t{old_units});
  if (new_units > old_units) SetCell(new_cells, old_units, 0, new_units - old_units - 1);
  return kOk;
}

// Slides the used cells down over the free ones in one pass and leaves a single free cell at the
// end. Value pointers become stale, and so does a cell index that is not yet stored in a level
// table, since only the tables are rewritten.
void CompactVarStore(uint8_t* store) {
  uint8_t* cells = Cells(store);
  const uint64_t total = Header(store, kWordCellUnits);
  uint64_t pos = 0, dst = 0;
  while (pos < total) {
    const uint32_t i = static_cast<uint32_t>(pos);
    const uint64_t size = CellUnits(cells, i);
    if (pos + size + 1 > total) break;
    if (CellCount(cells, i) >= 1) {
      if (dst != pos) {
        std::memmove(cells + 8 * dst, cells + 8 * pos, 8 * (size + 1));
        // Going upward makes this rewrite unambiguous: dst lies below every cell still to come, so
        // a reference already rewritten is not taken for a later one. With used cells of 2 units
        // at 0 and 1 unit at 7, the second moves to 3 and dst becomes 5.
        RewriteReferences(store, static_cast<int32_t>(pos), static_cast<int32_t>(dst));
      }
      dst += size + 1;
    }
    pos += size + 1;
  }
  // When the used cells fill the area to its last unit there is no place for a free cell's head,
  // and none is written.
  if (dst < total) SetCell(cells, static_cast<uint32_t>(dst), 0, static_cast<uint32_t>(total - dst - 1));
  SetHeader(store, kWordCompact, 1);
}

void GetVarStoreUsage(uint8_t* store, VarStoreUsage* out) {
  // After compaction at most one free cell remains, at the end, so its index is the number of
  // units worth saving. Without a free cell the whole cell area counts as used.
  CompactVarStore(store);
  uint32_t used = Header(store, kWordCellUnits);
  int32_t index = -1;
  ValueCellInfo info{};
  while (NextValueCell(store, &index, &info))
    if (info.count <= 0) used = static_cast<uint32_t>(index);
  out->section_bytes = static_cast<uint32_t>(kVarStoreHeaderBytes + 4 * size_t{SectionWords(store)});
  out->cell_units = used;
  out->section_count = Header(store, kWordSectionCount);
}

// Writes the sections, then the used cells. The usage must come from GetVarStoreUsage with no
// change to the store in between, since the cells beyond usage.cell_units are left out of the
// image.
int WriteVarStore(uint8_t* store, const VarStoreUsage& usage, ImageWriteCallback write,
                  uintptr_t argument) {
  const uint32_t size = Header(store, kWordSize);
  const uint32_t units = Header(store, kWordCellUnits);
  // The header describes the shortened image while it is written and gets its own values back
  // afterwards, whether or not the writes succeeded. The cell start is not adapted; ReadVarStore
  // computes its own.
  SetHeader(store, kWordSize, usage.section_bytes + 8 * usage.cell_units);
  SetHeader(store, kWordCellUnits, usage.cell_units);
  const bool ok = write(store, usage.section_bytes, argument) &&
                  (usage.cell_units == 0 || write(Cells(store), 8 * size_t{usage.cell_units}, argument));
  SetHeader(store, kWordSize, size);
  SetHeader(store, kWordCellUnits, units);
  return ok ? kOk : kErrIoErr;
}

namespace {

// A saved store is outside input: its sections must tile the section words
// exactly, every reference must be a special one or the start of a used
// cell, and every used cell's count must equal the references to it.
bool VarStoreReferencesValid(const uint8_t* store, uint64_t section_words) {
  // One counter for each unit, not for each cell, so that a reference into the middle of a cell is
  // counted too and can be detected at the end.
  std::vector<int64_t> counted(Header(store, kWordCellUnits), 0);
  const uint32_t sections = Header(store, kWordSectionCount);
  uint64_t words = 0;
  for (uint32_t i = 0; i < sections; ++i) {
    if (words + kSectionFixedWords > section_words) return false;
    const Section s{const_cast<uint8_t*>(store) + kVarStoreHeaderBytes + 4 * size_t{words}};
    const uint64_t length = s.Length();
    // The sign is checked first because TableStart() converts the variable count to unsigned.
    if (s.Nvars() < 0 || length < s.TableStart() || words + length > section_words) return false;
    if (s.HasTable()) {
      // Cur() has to name an existing level, as the level functions use it as a row number without
      // a further check.
      if (s.Count() < 1 || s.Count() > kUndoLevels || s.Cur() < 0 || s.Cur() >= s.Count())
        return false;
      // Rows beyond Count() are checked as well, because clearing a table and rewriting references
      // go through all its rows.
      for (int32_t r = 0; r < kUndoLevels; ++r)
        for (int32_t j = 0; j < s.Nvars(); ++j) {
          const int32_t ref = s.Ref(r, j);
          if (ref >= kRefInvalid && ref < 0) continue;
          if (ref < 0 || static_cast<size_t>(ref) >= counted.size()) return false;
          ++counted[static_cast<size_t>(ref)];
        }
    } else if (length != s.TableStart()) {
      return false;
    }
    words += length;
  }
  if (words != section_words) return false;
  // Each reference must name a cell start, with the count of its references.
  ValueCellInfo info{};
  int64_t matched = 0;
  for (int32_t index = -1; NextValueCell(store, &index, &info);) {
    const int64_t refs = counted[static_cast<size_t>(index)];
    // A used cell with too few references could never be freed, and one with too many would be
    // freed while a row still names it. A free cell must not be named at all.
    if (info.count > 0 ? refs != info.count : refs != 0) return false;
    matched += refs;
  }
  int64_t total = 0;
  for (const int64_t c : counted) total += c;
  // The loop above adds up the references that name cell starts. If a cell starts at 0 with 4
  // units and a row names unit 2, that reference appears in the total but not in matched, and the
  // image is refused.
  return matched == total;
}

}  // namespace

// Takes in an image written by WriteVarStore, possibly from a store of another size. Sections and
// cells are read in the same order as they were written. A failure after the first read leaves the
// store partly overwritten, so it needs InitVarStore or another successful read before use.
int ReadVarStore(uint8_t* store, const VarStoreUsage& usage, ImageReadCallback read,
                 uintptr_t argument) {
  // Kept in a local because the first read replaces the header with the saved one, whose size is
  // that of the image.
  const uint32_t size = Header(store, kWordSize);
  if (usage.section_bytes < kVarStoreHeaderBytes || usage.section_bytes % 4 != 0)
    return kErrInit;
  // The saved sections and cells must fit the area as it will be laid out:
  // section capacity and cell units of the current size, not only its bytes.
  const uint64_t section_words = (usage.section_bytes - kVarStoreHeaderBytes) / 4;
  const uint64_t capacity = (uint64_t{size} - 36) / 32;
  const uint64_t cell_units = ((uint64_t{size} - 36) - 4 * capacity) / 8;
  if ((uint64_t{usage.section_bytes} + 7) / 8 + usage.cell_units > size / 8 ||
      section_words > capacity || uint64_t{usage.cell_units} > cell_units)
    return kZvVarTooLargeForUndo;
  // With a null callback the call only answers whether an image of this usage fits, and the store
  // is unchanged.
  if (read == nullptr) return kOk;
  if (!read(store, usage.section_bytes, argument)) return kErrInit;
  // The cells are read straight to where the area of this size keeps them,
  // so that they are not moved after reading.
  SetSectionCapacityFor(store, size);
  // The layout has to be set before this read: Cells() uses the cell start, and the one just read
  // belongs to the store that wrote the image.
  if (usage.cell_units > 0 && !read(Cells(store), 8 * size_t{usage.cell_units}, argument))
    return kErrInit;
  // Checked over the cells read; the rest of the area is one free cell.
  SetHeader(store, kWordCellUnits, usage.cell_units);
  // The tiling check comes before the reference check, which walks with NextValueCell; that walk
  // ends quietly at a cell that runs past the area and would not report it.
  if (Header(store, kWordSectionCount) != usage.section_count || !ValueCellsTile(store) ||
      !VarStoreReferencesValid(store, section_words))
    return kErrInit;
  SetHeader(store, kWordCellUnits, static_cast<uint32_t>(cell_units));
  // With 7164 units in the area and 100 in the image, the free cell starts at 100 and has 7063
  // units. When the image fills the area there is no rest to describe.
  if (cell_units > usage.cell_units)
    SetCell(Cells(store), usage.cell_units, 0,
            static_cast<uint32_t>(cell_units - usage.cell_units - 1));
  SetHeader(store, kWordLevelCount, kUndoLevels);
  // GetVarStoreUsage compacted the store before it measured the image, so the free room is this
  // one cell at the end.
  SetHeader(store, kWordCompact, 1);
  return kOk;
}

// ---- Sections and variables ------------------------------------------------------------

int AddInstanceSection(uint8_t* store, int32_t inst) {
  // The new section goes behind the last one, with no variables and no level table. The id is not
  // looked up, so a caller that needs it to be unique asks HasInstanceSection first; FindSection
  // stops at the first match.
  const uint32_t words = SectionWords(store);
  // The slack is part of the limit: with a capacity of 2046 words a section is refused once more
  // than 1918 are in use.
  if (uint64_t{words} + kSectionSlackWords > Header(store, kWordSectionCapacity))
    return kZvTooManyVarInUndoBuf;
  const Section s{SectionArea(store) + 4 * size_t{words}};
  s.SetWord(0, kSectionFixedWords);
  s.SetWord(1, static_cast<uint32_t>(inst));
  s.SetWord(2, 0);
  s.SetWord(3, 0);
  s.SetWord(4, 0);
  SetHeader(store, kWordSectionCount, Header(store, kWordSectionCount) + 1);
  return kOk;
}

// Gives back the references of all levels before the section's words are overwritten, then closes
// the gap. Views of later sections and their word offsets are stale afterwards.
int RemoveInstanceSection(uint8_t* store, int32_t inst) {
  Section s{};
  uint32_t offset = 0;
  if (!FindSection(store, inst, &s, &offset)) return kZvNonexistentUndoSet;
  if (s.HasTable())
    for (int32_t r = 0; r < kUndoLevels; ++r) ClearRow(store, s, r);
  const uint32_t len = s.Length();
  // Summed while the section still counts; after the move or the new count it would no longer
  // cover the words to be moved.
  const uint32_t total = SectionWords(store);
  std::memmove(s.p, s.p + 4 * size_t{len}, 4 * size_t{total - offset - len});
  SetHeader(store, kWordSectionCount, Header(store, kWordSectionCount) - 1);
  return kOk;
}

int RenumberInstanceSection(uint8_t* store, int32_t old_id, int32_t new_id) {
  Section s{};
  if (!FindSection(store, old_id, &s)) return kZvNonexistentUndoSet;
  s.SetWord(1, static_cast<uint32_t>(new_id));
  return kOk;
}

int AddVariable(uint8_t* store, int32_t inst, int32_t id, bool nondumpable) {
  return AddVariable(store, inst, id, nondumpable, nullptr);
}

namespace {

// The multiplication is unsigned and wraps. The factor is odd, so different ids keep different
// 32-bit products, and consecutive ids spread over the buckets.
uint32_t IdHash(int32_t id) { return static_cast<uint32_t>(id) * 2654435761u; }

// Brings the index up to the section's variables, with room for one more
// at most half full.
void Follow(VariableIndex* index, const Section& s) {
  // Works incrementally: variables are appended to a section, so only positions from
  // index->indexed on have to be entered. The index is an open-addressing table with linear
  // probing.
  const uint32_t n = static_cast<uint32_t>(s.Nvars());
  // Another instance, or fewer variables than were indexed, means that the entries describe a
  // different section. One replaced by a section of the same id with as many or more variables
  // does not show here and needs ClearVariableIndex.
  if (index->instance != s.Instance() || n < index->indexed) {
    ClearVariableIndex(index);
    index->instance = s.Instance();
  }
  // With 31 variables 64 buckets are enough; the 32nd raises the need to 66 and the table to 128.
  // Being at most half full, it keeps an empty bucket at which each probe ends.
  const size_t want = 2 * (size_t{n} + 1);
  if (index->buckets.size() < want) {
    size_t size = 64;
    while (size < want) size *= 2;
    index->buckets.assign(size, 0);
    // Entries depend on the mask, so a new table size means that all variables are entered again.
    index->indexed = 0;
  }
  // Valid as a mask because the bucket count is a power of two.
  const size_t mask = index->buckets.size() - 1;
  index->steps += n - index->indexed;
  for (; index->indexed < n; ++index->indexed) {
    size_t b = IdHash(s.VarId(static_cast<int32_t>(index->indexed))) & mask;
    while (index->buckets[b] != 0) b = (b + 1) & mask;
    // Positions are stored plus one, since 0 marks an empty bucket.
    index->buckets[b] = index->indexed + 1;
  }
}

// The variable's position in the section through the index, or -1.
int32_t IndexedVar(VariableIndex* index, const Section& s, int32_t id) {
  if (index == nullptr) return s.FindVar(id);
  Follow(index, s);
  const size_t mask = index->buckets.size() - 1;
  // Hits are confirmed against the id in the section, as buckets hold positions and different ids
  // can share a probe path. An empty bucket proves that the id is absent.
  for (size_t b = IdHash(id) & mask; index->buckets[b] != 0; b = (b + 1) & mask) {
    ++index->steps;
    const int32_t j = static_cast<int32_t>(index->buckets[b] - 1);
    if (s.VarId(j) == id) return j;
  }
  return -1;
}

}  // namespace

// Emptying the buckets is enough to force a rebuild: Follow finds them smaller than it wants,
// whatever instance comes next.
void ClearVariableIndex(VariableIndex* index) {
  index->instance = INT32_MIN;
  index->buckets.clear();
  index->indexed = 0;
}

// Declares a variable between AddInstanceSection and the first ResetInstanceLevels of the
// instance. The new pair goes to the end of the list, so positions given out earlier stay right.
int AddVariable(uint8_t* store, int32_t inst, int32_t id, bool nondumpable, VariableIndex* index) {
  Section s{};
  uint32_t offset = 0;
  if (!FindSection(store, inst, &s, &offset)) return kZvNonexistentUndoSet;
  if (IndexedVar(index, s, id) >= 0) return kZvVarDuplicate;
  // The pairs come before the level table: once it exists, no variable joins.
  if (s.HasTable()) return kZvNonexistentUndoSet;
  // Asks now for the room of the later level table as well, so that too many declarations are
  // refused here rather than first at ResetInstanceLevels.
  const uint64_t need = uint64_t{offset} + s.Length() + uint64_t{kUndoLevels} * s.RowWords() +
                        kSectionSlackWords;
  if (need > Header(store, kWordSectionCapacity)) return kZvTooManyVarInUndoBuf;
  // Sections after this one move up by the two words of the pair.
  const uint32_t total = SectionWords(store);
  const uint32_t end = offset + s.Length();
  // Has to come before the pair is written, which would otherwise land on the first two words of
  // the next section.
  std::memmove(SectionArea(store) + 4 * size_t{end + 2}, SectionArea(store) + 4 * size_t{end},
               4 * size_t{total - end});
  const int32_t n = s.Nvars();
  s.SetWord(kSectionFixedWords + 2 * static_cast<uint32_t>(n), static_cast<uint32_t>(id));
  s.SetWord(kSectionFixedWords + 2 * static_cast<uint32_t>(n) + 1, nondumpable ? kVarNondumpable : 0);
  s.SetWord(2, static_cast<uint32_t>(n + 1));
  s.SetWord(0, s.Length() + 2);
  return kOk;
}

bool HasVariable(const uint8_t* store, int32_t inst, int32_t id) {
  return FindVariableIndex(store, inst, id, nullptr) >= 0;
}

bool HasVariable(const uint8_t* store, int32_t inst, int32_t id, VariableIndex* index) {
  return FindVariableIndex(store, inst, id, index) >= 0;
}

int32_t FindVariableIndex(const uint8_t* store, int32_t inst, int32_t id) {
  return FindVariableIndex(store, inst, id, nullptr);
}

// An index, when given, is switched to this instance if it followed another. Passing one index for
// alternating instances therefore rebuilds it each time.
int32_t FindVariableIndex(const uint8_t* store, int32_t inst, int32_t id, VariableIndex* index) {
  Section s{};
  if (!FindSection(store, inst, &s)) return -1;
  return IndexedVar(index, s, id);
}

bool HasInstanceSection(const uint8_t* store, int32_t inst) {
  Section s{};
  return FindSection(store, inst, &s);
}

int FindVariableIndexChecked(const uint8_t* store, int32_t inst, int32_t id, int32_t* out_index) {
  const int32_t j = FindVariableIndex(store, inst, id);
  // Written on failure too, with -1.
  if (out_index != nullptr) *out_index = j;
  return j < 0 ? kZvVarNotFound : kOk;
}

// With dumpable_only, n counts the dumpable variables alone: if the second of four is nondumpable,
// n = 1 answers the third. Callers can list them by raising n until kZvVarNotFound.
int GetVariableIdByIndex(const uint8_t* store, int32_t inst, int32_t n, bool dumpable_only,
                         int32_t* out_id) {
  Section s{};
  if (n < 0 || !FindSection(store, inst, &s)) return kZvVarNotFound;
  const int32_t nv = s.Nvars();
  if (!dumpable_only) {
    if (n >= nv) return kZvVarNotFound;
    if (out_id != nullptr) *out_id = s.VarId(n);
    return kOk;
  }
  for (int32_t j = 0, seen = 0; j < nv; ++j) {
    if (dumpable_only && (s.VarFlags(j) & kVarNondumpable) != 0) continue;
    if (seen++ == n) {
      if (out_id != nullptr) *out_id = s.VarId(j);
      return kOk;
    }
  }
  return kZvVarNotFound;
}

int ListDeclaredVariables(const uint8_t* store, int32_t inst, std::vector<VariableHandle>* out) {
  out->clear();
  Section s{};
  if (!FindSection(store, inst, &s)) return kZvNonexistentUndoSet;
  const int32_t nv = s.Nvars();
  out->reserve(static_cast<size_t>(nv));
  // The position goes into the handle, so that Locate finds the variable without a search.
  for (int32_t j = 0; j < nv; ++j) out->push_back(VariableHandle{s.VarId(j), j});
  return kOk;
}

// ---- Levels ----------------------------------------------------------------------------------

int ResetInstanceLevels(uint8_t* store, int32_t inst) {
  // Brings the instance to one level in which all variables are unset. The first call creates the
  // level table and thereby closes the list of variables; later calls reuse the table and release
  // what it holds.
  Section s{};
  uint32_t offset = 0;
  if (!FindSection(store, inst, &s, &offset)) return kZvNonexistentUndoSet;
  if (s.HasTable()) {
    for (int32_t r = 0; r < kUndoLevels; ++r) ClearRow(store, s, r);
  } else {
    const uint32_t table_words = kUndoLevels * s.RowWords();
    const uint32_t total = SectionWords(store);
    if (uint64_t{total} + table_words > Header(store, kWordSectionCapacity))
      return kZvTooManyVarInUndoBuf;
    const uint32_t end = offset + s.Length();
    // Later sections make way before the length grows, since the length decides where the walks
    // look for them.
    std::memmove(SectionArea(store) + 4 * size_t{end + table_words},
                 SectionArea(store) + 4 * size_t{end}, 4 * size_t{total - end});
    s.SetWord(0, s.Length() + table_words);
    // The new words still hold whatever was there, such as parts of the section just moved.
    // ClearRow would take them for references and release cells of others.
    for (int32_t r = 0; r < kUndoLevels; ++r) BlankRow(s, r);
  }
  s.SetCount(1);
  s.SetCur(0);
  return kOk;
}

// Starts a new level as a copy of the current one. The copy shares the cells instead of
// duplicating the values; SetVariableValue later gives the written variable a new cell, and the
// older level keeps the old one.
int PushUndoLevel(uint8_t* store, int32_t inst, uint32_t tag) {
  Section s{};
  if (!FindSection(store, inst, &s) || !s.HasTable()) return kZvNonexistentUndoSet;
  while (s.Count() > s.Cur() + 1) DiscardNewestLevel(store, s);
  // Makes room for one row in a full table. The levels to redo are already gone, so the row
  // discarded is the oldest one to undo to, and the current level is the newest.
  if (s.Count() >= kUndoLevels) DiscardOldestLevel(store, s);
  const int32_t from = s.Count() - 1;
  const int32_t row = s.Count();
  s.SetTag(row, tag);
  const int32_t n = s.Nvars();
  for (int32_t j = 0; j < n; ++j) {
    const int32_t ref = s.Ref(from, j);
    // The target row lies beyond the count and is unset, so nothing has to be released before it
    // is overwritten.
    s.SetRef(row, j, ref);
    Retain(store, ref);
  }
  s.SetCount(row + 1);
  s.SetCur(row);
  return kOk;
}

int DropLastUndoLevel(uint8_t* store, int32_t inst) {
  Section s{};
  if (!FindSection(store, inst, &s) || !s.HasTable() || s.Count() < 2) return kZvNonexistentUndoSet;
  DiscardNewestLevel(store, s);
  return kOk;
}

int MergeUndoLevel(uint8_t* store, int32_t inst, int32_t k) {
  Section s{};
  if (!FindSection(store, inst, &s) || !s.HasTable() || k < 1 || s.Count() < k + 1)
    return kZvNonexistentUndoSet;
  // Here k counts back from the newest level, not from the current one. With 5 levels and k 1, row
  // 3 is released and row 4 moves into its place, so one undo then leads from the newest values
  // straight to those of row 2.
  const int32_t i = s.Count() - 1 - k;
  ClearRow(store, s, i);
  ShiftRowsDown(s, i + 1);
  s.SetCount(s.Count() - 1);
  // If the removed row was the current one, Cur() stays and names the level that moved into its
  // place.
  if (s.Cur() > i) s.SetCur(s.Cur() - 1);
  return kOk;
}

// Keeps the current level only. The levels to redo go first, so that the current one is the
// newest; dropping from the old end then leaves exactly it, in row 0.
int CollapseUndoLevels(uint8_t* store, int32_t inst) {
  Section s{};
  if (!FindSection(store, inst, &s) || !s.HasTable()) return kZvNonexistentUndoSet;
  while (s.Count() > s.Cur() + 1) DiscardNewestLevel(store, s);
  while (s.Count() > 1) DiscardOldestLevel(store, s);
  return kOk;
}

int32_t CollapseAllUndoLevels(uint8_t* store) {
  const uint32_t n = Header(store, kWordSectionCount);
  uint32_t words = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const Section s{SectionArea(store) + 4 * size_t{words}};
    if (s.Length() == 0) break;
    // Collapsing changes rows but not section lengths, so the walk can go on with the same
    // offsets.
    if (s.HasTable()) (void)CollapseUndoLevels(store, s.Instance());
    words += s.Length();
  }
  return static_cast<int32_t>(n);
}

int UndoVariables(uint8_t* store, int32_t inst) {
  Section s{};
  if (!FindSection(store, inst, &s) || !s.HasTable()) return kZvNonexistentUndoSet;
  if (s.Cur() == 0) return kZvCannotUndo;
  // Undo and redo move the current row and touch neither references nor cells. The values of the
  // level left stay in the table until a push or a lack of room discards them.
  s.SetCur(s.Cur() - 1);
  return kOk;
}

int RedoVariables(uint8_t* store, int32_t inst) {
  Section s{};
  if (!FindSection(store, inst, &s) || !s.HasTable()) return kZvNonexistentUndoSet;
  if (s.Cur() >= s.Count() - 1) return kZvCannotRedo;
  s.SetCur(s.Cur() + 1);
  return kOk;
}

bool CanUndoVariables(const uint8_t* store, int32_t inst) {
  Section s{};
  return FindSection(store, inst, &s) && s.HasTable() && s.Cur() > 0;
}

bool CanRedoVariables(const uint8_t* store, int32_t inst) {
  Section s{};
  return FindSection(store, inst, &s) && s.HasTable() && s.Cur() < s.Count() - 1;
}

uint32_t GetUndoLevelTag(const uint8_t* store, int32_t inst) {
  Section s{};
  if (!FindSection(store, inst, &s) || !s.HasTable()) return 0;
  // The tag of the current row is the one passed to the push that created it, so it names the step
  // an undo would take back. The redo tag is that of the row above.
  return s.Tag(s.Cur());
}

uint32_t GetRedoLevelTag(const uint8_t* store, int32_t inst) {
  Section s{};
  if (!FindSection(store, inst, &s) || !s.HasTable() || s.Cur() + 1 >= s.Count()) return 0;
  return s.Tag(s.Cur() + 1);
}

bool GetUndoLevels(const uint8_t* store, int32_t inst, int32_t* out_count, int32_t* out_cur) {
  Section s{};
  if (!FindSection(store, inst, &s) || !s.HasTable()) return false;
  if (out_count != nullptr) *out_count = s.Count();
  if (out_cur != nullptr) *out_cur = s.Cur();
  return true;
}

// ---- Values ----------------------------------------------------------------------------------

int GetVariableValue(const uint8_t* store, int32_t inst, int32_t k, int32_t id, int32_t* out_units,
                     uint64_t** out_data) {
  return GetVariableValue(store, inst, k, VariableHandle{id, -1}, out_units, out_data);
}

// A declared variable without a cell is no error: the answer is kOk with 0 units and a null
// pointer. The pointer goes into the store itself and is good until cells move, which an
// allocation that compacts, a resize or GetVarStoreUsage can cause.
int GetVariableValue(const uint8_t* store, int32_t inst, int32_t k, VariableHandle handle,
                     int32_t* out_units, uint64_t** out_data) {
  Section s{};
  int32_t row = 0, var = 0;
  if (out_units != nullptr) *out_units = 0;
  if (out_data != nullptr) *out_data = nullptr;
  if (const int rc = Locate(store, inst, k, handle, &s, &row, &var); rc != kOk) return rc;
  const int32_t ref = s.Ref(row, var);
  if (ref < 0 || static_cast<uint32_t>(ref) >= Header(store, kWordCellUnits)) return kOk;
  const uint8_t* cells = Cells(store);
  if (out_units != nullptr) *out_units = static_cast<int32_t>(CellUnits(cells, static_cast<uint32_t>(ref)));
  if (out_data != nullptr)
    *out_data = reinterpret_cast<uint64_t*>(const_cast<uint8_t*>(cells) + 8 * (size_t(ref) + 1));
  return kOk;
}

int SetVariableValue(uint8_t* store, int32_t inst, int32_t k, int32_t id, int32_t units,
                     uint64_t** out_data) {
  return SetVariableValue(store, inst, k, id, units, out_data, nullptr, nullptr);
}

namespace {

// Release, keeping the search start at or below the cell when it frees it.
void ReleaseBelowSearch(uint8_t* store, int32_t ref, CellSearch* search) {
  // The release comes first, as the count decides whether the cell is free now. Without lowering
  // the start, FirstFit would pass over the freed cell and break the rule that all cells below the
  // start are in use.
  Release(store, ref);
  if (search != nullptr && ref >= 0 && static_cast<uint32_t>(ref) < search->start &&
      CellCount(Cells(store), static_cast<uint32_t>(ref)) <= 0)
    search->start = static_cast<uint32_t>(ref);
}

}  // namespace

// Gives the variable a new cell of the wanted size and returns its data for the caller to fill;
// the contents are undefined until then. The old cell is not written to, because other levels may
// share it. If room is short, undo history is given up to get it.
int SetVariableValue(uint8_t* store, int32_t inst, int32_t k, int32_t id, int32_t units,
                     uint64_t** out_data, CellSearch* search, VariableIndex* variables) {
  if (out_data != nullptr) *out_data = nullptr;
  Section s{};
  if (!FindSection(store, inst, &s) || !s.HasTable()) return kZvNonexistentUndoSet;
  // A negative k selects the oldest level, row 0.
  if (k < 0) k = s.Cur();
  if (s.Cur() - k < 0) return kZvNonexistentUndoSet;
  // The index serves the section it follows; another is searched.
  const int32_t var = variables != nullptr && variables->instance == inst
                          ? IndexedVar(variables, s, id)
                          : s.FindVar(id);
  if (var < 0) return kZvVarNotFound;
  // Stores an empty value, which needs no cell and still counts as a value for HasVariableValue,
  // unlike an unset variable.
  if (units < 1) {
    ReleaseBelowSearch(store, s.Ref(s.Cur() - k, var), search);
    s.SetRef(s.Cur() - k, var, kRefEmpty);
    return kOk;
  }
  // A nondumpable variable keeps no history older than the level written.
  if ((s.VarFlags(var) & kVarNondumpable) != 0 && s.Cur() > k) {
    while (s.Cur() > k) DiscardOldestLevel(store, s);
    // The levels discarded released their cells without regard to the search start, so the next
    // search has to begin at the first cell.
    ForgetCellSearch(search);
  }
  // The new cell is found while the old value still holds its cell, so a
  // failure leaves the variable as it was.
  int32_t index = -1;
  int rc = AllocateValueCell(store, units, &index, search);
  // Older levels go first, but one below the level written is kept so that a step of undo remains:
  // with Cur() 5 and k 0 this stops at Cur() 1. Next go the levels waiting for a redo.
  while (rc != kOk && s.Cur() > k + 1) {
    DiscardOldestLevel(store, s);
    ForgetCellSearch(search);
    rc = AllocateValueCell(store, units, &index, search);
  }
  while (rc != kOk && s.Count() > s.Cur() + 1) {
    DiscardNewestLevel(store, s);
    ForgetCellSearch(search);
    rc = AllocateValueCell(store, units, &index, search);
  }
  // The variable keeps its value, but levels discarded on the way here are not brought back.
  if (rc != kOk) return rc;
  // Computed only now, as each discarded old level has moved the rows down by one.
  const int32_t row = s.Cur() - k;
  ReleaseBelowSearch(store, s.Ref(row, var), search);
  s.SetRef(row, var, index);
  if (out_data != nullptr) *out_data = reinterpret_cast<uint64_t*>(Cells(store) + 8 * (size_t(index) + 1));
  return kOk;
}

int MarkVariableUnset(uint8_t* store, int32_t inst, int32_t k, int32_t id, bool invalid) {
  Section s{};
  int32_t row = 0, var = 0;
  if (const int rc = Locate(store, inst, k, id, &s, &row, &var); rc != kOk) return rc;
  // The mark replaces the value at this level alone; other levels keep their own references to the
  // cell. A mark set here is not entered in an InvalidMarkLog, so a complete log has to be
  // forgotten with ForgetInvalidMarks.
  Release(store, s.Ref(row, var));
  s.SetRef(row, var, invalid ? kRefInvalid : kRefUnset);
  return kOk;
}

int32_t GetVariableReference(const uint8_t* store, int32_t inst, int32_t k, int32_t id) {
  return GetVariableReference(store, inst, k, VariableHandle{id, -1});
}

int32_t GetVariableReference(const uint8_t* store, int32_t inst, int32_t k, VariableHandle handle) {
  Section s{};
  int32_t row = 0, var = 0;
  // A missing section, level or variable reads like an unset variable; callers that must tell them
  // apart use GetVariableValue.
  if (Locate(store, inst, k, handle, &s, &row, &var) != kOk) return kRefUnset;
  return s.Ref(row, var);
}

bool HasVariableValue(const uint8_t* store, int32_t inst, int32_t k, int32_t id) {
  // Relies on the order of the special references: the empty value ranks above the unset and
  // invalid marks, and cell indexes rank above all three.
  return GetVariableReference(store, inst, k, id) >= kRefEmpty;
}

bool IsVariableInvalid(const uint8_t* store, int32_t inst, int32_t k, int32_t id) {
  return GetVariableReference(store, inst, k, id) == kRefInvalid;
}

int ClearInvalidMarks(uint8_t* store, int32_t inst, int32_t k) {
  return ClearInvalidMarks(store, inst, k, nullptr);
}

namespace {

// True when no row of any level table holds an invalid mark; *words
// counts the references looked at.
bool StoreHasNoInvalidMark(const uint8_t* store, int64_t* words) {
  // The size of each table is added in full even when the search ends at an early mark, so the sum
  // is the price of a complete scan, which ClearInvalidMarks uses as its waiting time.
  uint32_t at = 0;
  const uint32_t n = Header(store, kWordSectionCount);
  const uint32_t cap = Header(store, kWordSectionCapacity);
  bool none = true;
  for (uint32_t i = 0; i < n && at < cap; ++i) {
    const Section s{const_cast<uint8_t*>(store) + kVarStoreHeaderBytes + 4 * size_t{at}};
    if (s.Length() == 0) break;
    if (s.HasTable()) {
      const int32_t nv = s.Nvars();
      *words += int64_t{kUndoLevels} * nv;
      for (int32_t r = 0; r < kUndoLevels && none; ++r)
        for (int32_t j = 0; j < nv; ++j)
          if (s.Ref(r, j) == kRefInvalid) {
            none = false;
            break;
          }
    }
    at += s.Length();
  }
  return none;
}

}  // namespace

void ForgetInvalidMarks(InvalidMarkLog* log) {
  if (log == nullptr) return;
  // An incomplete log is never relied on. Callers need this after changes the log does not follow,
  // such as a push, which copies marks to a new row, or a discarded level, which shifts rows.
  log->complete = false;
  log->marks.clear();
  log->words_before_scan = 0;
}

int MarkVariableInvalid(uint8_t* store, int32_t inst, int32_t k, int32_t id, InvalidMarkLog* log,
                        CellSearch* search) {
  Section s{};
  int32_t row = 0, var = 0;
  if (const int rc = Locate(store, inst, k, id, &s, &row, &var); rc != kOk) return rc;
  ReleaseBelowSearch(store, s.Ref(row, var), search);
  s.SetRef(row, var, kRefInvalid);
  // Nothing is added to an incomplete log; it becomes complete through a scan that finds no marks,
  // and starts empty then.
  if (log != nullptr && log->complete) log->marks.push_back({inst, row, var});
  return kOk;
}

// Turns the invalid marks of one level into unset ones. With a complete log only the listed marks
// are visited; otherwise the whole row is read, and now and then the store is scanned to see
// whether the log can become complete.
int ClearInvalidMarks(uint8_t* store, int32_t inst, int32_t k, InvalidMarkLog* log) {
  Section s{};
  if (!FindSection(store, inst, &s)) return kZvNonexistentUndoSet;
  const int32_t row = LevelRow(s, k);
  if (row < 0) return kZvNonexistentUndoSet;
  const int32_t n = s.Nvars();
  if (log != nullptr && log->complete) {
    // Every mark of the store is listed: those of this row go.
    size_t kept = 0;
    for (const InvalidMarkLog::Mark& m : log->marks) {
      if (m.instance == inst && m.row == row) {
        // The mark may be gone since it was listed, for instance because the variable got a value,
        // so the reference is tested before it is changed.
        if (m.position < n && s.Ref(row, m.position) == kRefInvalid)
          s.SetRef(row, m.position, kRefUnset);
      } else {
        // Marks of other rows and instances are kept, packed to the front in their old order.
        log->marks[kept++] = m;
      }
    }
    log->marks.resize(kept);
    return kOk;
  }
  for (int32_t j = 0; j < n; ++j)
    if (s.Ref(row, j) == kRefInvalid) s.SetRef(row, j, kRefUnset);
  if (log != nullptr) {
    log->steps += static_cast<uint64_t>(n);
    // A failed scan is repeated only after row passes have read as many words as it covers. If the
    // tables hold 3200 references and the row has 100, the next scan comes 32 calls later, so
    // scanning costs no more than a fixed share of the work.
    log->words_before_scan -= n;
    if (log->words_before_scan <= 0) {
      int64_t words = 0;
      log->complete = StoreHasNoInvalidMark(store, &words);
      log->steps += static_cast<uint64_t>(words);
      log->marks.clear();
      log->words_before_scan = log->complete ? 0 : words;
    }
  }
  return kOk;
}

int AllocateValueCell(uint8_t* store, int32_t units, int32_t* out_index) {
  return AllocateValueCell(store, units, out_index, nullptr);
}

// The new cell has a count of 1 that belongs to the caller, who stores the index in a level table
// or gives it back with ReleaseValueCell. Zero or fewer units succeed without a cell and answer
// kRefUnset.
int AllocateValueCell(uint8_t* store, int32_t units, int32_t* out_index, CellSearch* search) {
  if (units <= 0) {
    *out_index = kRefUnset;
    return kOk;
  }
  CellSearch from_first;
  if (search == nullptr) search = &from_first;
  if (FirstFit(store, static_cast<uint32_t>(units), out_index, &search->start, &search->steps))
    return kOk;
  // If nothing was released since the last compaction, the used cells still lie together and
  // compacting again would gain nothing. Only the low byte of the word is tested.
  if ((Header(store, kWordCompact) & 0xFF) != 0) return kZvVarTooLargeForUndo;
  CompactVarStore(store);
  // The cells have moved, so the old start may now fall inside one.
  search->start = 0;
  if (FirstFit(store, static_cast<uint32_t>(units), out_index, &search->start, &search->steps))
    return kOk;
  return kZvVarTooLargeForUndo;
}

void ForgetCellSearch(CellSearch* search) {
  if (search != nullptr) search->start = 0;
}

void ReleaseValueCell(uint8_t* store, int32_t reference) { Release(store, reference); }

// The index must be -1 or one set by an earlier call, as any other number may point into a value
// and be read as a cell head. On false, neither the index nor *out is changed, and a damaged cell
// ends the walk like the normal end does.
bool NextValueCell(const uint8_t* store, int32_t* index, ValueCellInfo* out) {
  const uint64_t total = Header(store, kWordCellUnits);
  const uint8_t* cells = Cells(store);
  uint64_t pos = 0;
  if (*index >= 0) pos = uint64_t(*index) + CellUnits(cells, static_cast<uint32_t>(*index)) + 1;
  if (pos >= total) return false;
  const uint32_t units = CellUnits(cells, static_cast<uint32_t>(pos));
  if (pos + units + 1 > total) return false;
  *index = static_cast<int32_t>(pos);
  out->count = CellCount(cells, static_cast<uint32_t>(pos));
  out->units = units;
  out->data = cells + 8 * (pos + 1);
  return true;
}

bool ValueCellsTile(const uint8_t* store) {
  const uint64_t total = Header(store, kWordCellUnits);
  const uint8_t* cells = Cells(store);
  uint64_t pos = 0;
  while (pos < total) {
    // Each step advances by at least one unit, so the walk ends even over cells of size 0. The
    // 64-bit sum lets an oversized count show up as past the end instead of wrapping.
    pos += uint64_t{CellUnits(cells, static_cast<uint32_t>(pos))} + 1;
    if (pos > total) return false;
  }
  return true;
}

}  // namespace kvx
