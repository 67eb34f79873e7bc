// The variable store: the values of every instance's variables with up to 16
// undo levels, snapshots sharing unchanged values through reference-counted
// cells. The store is one position-independent area of 32-bit little-endian
// words (offsets and cell indices only), saved raw and moved with the block:
//
//   header (7 words): size, levelCount 16, sectionCapacity, sectionCount,
//                     cellUnits, cellStart, compact
//   sections from byte 28, one per instance, back to back:
//     {length, instance, nvars, count, cur, nvars x {id, flags},
//      16 rows x {tag, ref[nvars]}}
//   cells to the end of the area, in 8-byte units from cellStart:
//     {i32 reference count (<= 0 free), u32 size in units, data}
//
// A reference is a cell index >= 0, -1 the empty value, -2 unset, -3
// invalid. Levels are named by counting back from the current one: k = 0 is
// the current level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/context_image.h"

namespace kvx {

inline constexpr size_t kMinVarStoreBytes = 8192;
inline constexpr int32_t kUndoLevels = 16;
inline constexpr size_t kVarStoreHeaderBytes = 28;

inline constexpr int32_t kRefEmpty = -1;
inline constexpr int32_t kRefUnset = -2;
inline constexpr int32_t kRefInvalid = -3;
inline constexpr uint32_t kVarNondumpable = 1;

// Tags of the actions that open undo levels.
enum UndoTag : uint32_t {
  kUndoTagNone = 0,
  kUndoTagLayout = 1,
  kUndoTagHostPush = 2,
  kUndoTagScale = 3,
  kUndoTagFrame = 4,
  kUndoTagKey = 5,
  kUndoTagMenu = 6,
  kUndoTagImport = 7,
  kUndoTagMouseFirst = 8,
  kUndoTagTextField = 8,    // a text field's value committed
  kUndoTagManipulate = 9,   // a manipulate gesture, legend or overview drag, drag-in
  kUndoTagZoom = 10,
  kUndoTagPan = 11,
  kUndoTagCamera = 12,      // a 3-D camera gesture
  kUndoTagMouseLast = 12,
  kUndoTagWheel = 13,       // zooms at a point, sharing one level
};

// What a saved store holds; its three words go into the image header.
struct VarStoreUsage {
  uint32_t section_bytes;  // 28 + 4 x sum of section lengths
  uint32_t cell_units;     // used cells, packed, in 8-byte units
  uint32_t section_count;
};

// ---- Construction and size ----------------------------------------------------

// 10005 below 8192 bytes; else an empty store with one free cell.
[[nodiscard]] int InitVarStore(uint8_t** out_store, uint8_t* area, size_t size);
// 10005 when smaller than the current size; otherwise spreads the store over
// the new size (cells moved to the new cell start, a free cell appended).
[[nodiscard]] int ResizeVarStore(uint8_t* store, size_t size);
void CompactVarStore(uint8_t* store);
void GetVarStoreUsage(uint8_t* store, VarStoreUsage* out);
// Writes the saved form: the header with the saved size and cell count, the
// sections, the used cells. 302 when the callback fails.
[[nodiscard]] int WriteVarStore(uint8_t* store, const VarStoreUsage& usage,
                                ImageWriteCallback write, uintptr_t argument);
// Reads a saved form into the store's area: 10009 when it does not fit (a
// null callback only tests that), 600 when a read fails or what was read is
// not a consistent store.
[[nodiscard]] int ReadVarStore(uint8_t* store, const VarStoreUsage& usage,
                               ImageReadCallback read, uintptr_t argument);

uint32_t VarStoreSize(const uint8_t* store);
uint32_t VarStoreSectionCount(const uint8_t* store);
uint32_t VarStoreCellUnits(const uint8_t* store);

// ---- Sections and variables ---------------------------------------------------------

// 10008 when the section area has no room.
[[nodiscard]] int AddInstanceSection(uint8_t* store, int32_t inst);
// Releases the section's values and removes it; 10046 without section.
[[nodiscard]] int RemoveInstanceSection(uint8_t* store, int32_t inst);
[[nodiscard]] int RenumberInstanceSection(uint8_t* store, int32_t old_id, int32_t new_id);
// 10011 when declared already, 10008 without room, 10046 without section or
// once the section's level table exists.
[[nodiscard]] int AddVariable(uint8_t* store, int32_t inst, int32_t id, bool nondumpable);
bool HasInstanceSection(const uint8_t* store, int32_t inst);
bool HasVariable(const uint8_t* store, int32_t inst, int32_t id);
int32_t FindVariableIndex(const uint8_t* store, int32_t inst, int32_t id);
[[nodiscard]] int FindVariableIndexChecked(const uint8_t* store, int32_t inst, int32_t id,
                                           int32_t* out_index);
// A hash index over the declared variables of one section, kept in host
// memory beside the block: it holds positions in the section's list only.
// It follows the section as variables are declared and starts again for
// another instance or a section with fewer variables than it has seen; a
// store reset or read back, or a section removed or renumbered, must be
// followed by ClearVariableIndex.
struct VariableIndex {
  int32_t instance = INT32_MIN;   // the section indexed
  std::vector<uint32_t> buckets;  // position + 1, 0 free; a power of two long
  uint32_t indexed = 0;           // positions 0 .. indexed - 1 are entered
  uint64_t steps = 0;             // positions entered and probed: a count of work, for tests
};
void ClearVariableIndex(VariableIndex* index);
// HasVariable, FindVariableIndex and AddVariable through the index; a null
// index scans.
bool HasVariable(const uint8_t* store, int32_t inst, int32_t id, VariableIndex* index);
int32_t FindVariableIndex(const uint8_t* store, int32_t inst, int32_t id, VariableIndex* index);
[[nodiscard]] int AddVariable(uint8_t* store, int32_t inst, int32_t id, bool nondumpable,
                              VariableIndex* index);
// Id of the n-th declared variable (with dumpable_only, of the n-th whose
// nondumpable flag is clear); 10010 when there is none.
[[nodiscard]] int GetVariableIdByIndex(const uint8_t* store, int32_t inst, int32_t n,
                                       bool dumpable_only, int32_t* out_id);

// A declared variable as a walk over its section found it: its id and its
// position in the section's list. The calls taking a handle use the
// position when it still holds the id and look the id up otherwise, so a
// walk that visits every variable does not search for each one.
struct VariableHandle {
  int32_t id;
  int32_t position;  // -1: not known
};
// The section's declared variables in order; 10046 without section.
[[nodiscard]] int ListDeclaredVariables(const uint8_t* store, int32_t inst,
                                        std::vector<VariableHandle>* out);

// ---- Levels -------------------------------------------------------------------------

// Releases every value and leaves one empty level; creates the level table.
[[nodiscard]] int ResetInstanceLevels(uint8_t* store, int32_t inst);
// Opens a new level as a copy of the current one; the redo levels go, and
// the oldest level when all 16 are in use.
[[nodiscard]] int PushUndoLevel(uint8_t* store, int32_t inst, uint32_t tag);
[[nodiscard]] int DropLastUndoLevel(uint8_t* store, int32_t inst);
[[nodiscard]] int MergeUndoLevel(uint8_t* store, int32_t inst, int32_t k);
[[nodiscard]] int CollapseUndoLevels(uint8_t* store, int32_t inst);
int32_t CollapseAllUndoLevels(uint8_t* store);
[[nodiscard]] int UndoVariables(uint8_t* store, int32_t inst);
[[nodiscard]] int RedoVariables(uint8_t* store, int32_t inst);
bool CanUndoVariables(const uint8_t* store, int32_t inst);
bool CanRedoVariables(const uint8_t* store, int32_t inst);
uint32_t GetUndoLevelTag(const uint8_t* store, int32_t inst);
uint32_t GetRedoLevelTag(const uint8_t* store, int32_t inst);
// Levels in use and the current one; false without section.
bool GetUndoLevels(const uint8_t* store, int32_t inst, int32_t* out_count, int32_t* out_cur);

// ---- Values -------------------------------------------------------------------------

// Where the first-fit walk of the next allocation may start, kept in host
// memory beside the block: every cell below `start` is in use, so the walk
// passes them untouched and the walk from there takes the cell the walk
// from the first one would. The allocations that take it keep it so; every
// other change that may free a cell or move cells (a release, a dropped or
// discarded level, a compaction, a store reset or read back) must be
// followed by ForgetCellSearch (the block-level calls of instance_values.h
// do this).
struct CellSearch {
  uint32_t start = 0;
  uint64_t steps = 0;  // cells the walks passed: a count of work, for tests
};
void ForgetCellSearch(CellSearch* search);

// Size in units and data of the variable's value at level k (0 and null for
// a negative reference); 10010 when not declared, 10046 for a bad level.
[[nodiscard]] int GetVariableValue(const uint8_t* store, int32_t inst, int32_t k, int32_t id,
                                   int32_t* out_units, uint64_t** out_data);
// A cell of `units` units for the variable at level k (k < 0: the oldest
// level), whose data the caller then fills; units < 1 stores the empty value.
// Undo history is given up before failing: the oldest levels, then the redo
// levels. On failure (10009) the old value stays in place.
[[nodiscard]] int SetVariableValue(uint8_t* store, int32_t inst, int32_t k, int32_t id,
                                   int32_t units, uint64_t** out_data);
// The same with the block's search start (null: from the first cell) and
// variable index (used only while it follows this instance's section).
[[nodiscard]] int SetVariableValue(uint8_t* store, int32_t inst, int32_t k, int32_t id,
                                   int32_t units, uint64_t** out_data, CellSearch* search,
                                   VariableIndex* variables);
[[nodiscard]] int MarkVariableUnset(uint8_t* store, int32_t inst, int32_t k, int32_t id,
                                    bool invalid);
bool HasVariableValue(const uint8_t* store, int32_t inst, int32_t k, int32_t id);
bool IsVariableInvalid(const uint8_t* store, int32_t inst, int32_t k, int32_t id);
[[nodiscard]] int ClearInvalidMarks(uint8_t* store, int32_t inst, int32_t k);

// The invalid marks set through it, kept in host memory beside the block, so
// that clearing a level's marks need not pass over every variable. While
// `complete` holds, the store has no invalid mark but those listed; a pass
// over the whole store that finds none makes it so. Whatever else may put
// an invalid mark into the store (a store reset or read back, a value put
// back as invalid, marks left for the caller) must be followed by
// ForgetInvalidMarks.
struct InvalidMarkLog {
  struct Mark {
    int32_t instance;
    int32_t row;       // the level table's row, not the level
    int32_t position;  // in the section's list
  };
  bool complete = false;
  std::vector<Mark> marks;
  // Variables still to pass over, level by level, before the whole store is
  // looked at again after a look found marks it had not set: at most as
  // much work again as clearing by passes.
  int64_t words_before_scan = 0;
  uint64_t steps = 0;  // references looked at: a count of work, for tests
};
void ForgetInvalidMarks(InvalidMarkLog* log);
// MarkVariableUnset with the invalid mark, noted in the log (null: as
// MarkVariableUnset).
[[nodiscard]] int MarkVariableInvalid(uint8_t* store, int32_t inst, int32_t k, int32_t id,
                                      InvalidMarkLog* log, CellSearch* search);
// ClearInvalidMarks through the log: only the listed marks of the level
// while the log is complete, else the pass over the level's row (null: as
// ClearInvalidMarks).
[[nodiscard]] int ClearInvalidMarks(uint8_t* store, int32_t inst, int32_t k, InvalidMarkLog* log);
// The raw reference of the variable at level k, kRefUnset when there is none.
int32_t GetVariableReference(const uint8_t* store, int32_t inst, int32_t k, int32_t id);
int32_t GetVariableReference(const uint8_t* store, int32_t inst, int32_t k, VariableHandle var);
// GetVariableValue of a variable given by handle.
[[nodiscard]] int GetVariableValue(const uint8_t* store, int32_t inst, int32_t k,
                                   VariableHandle var, int32_t* out_units, uint64_t** out_data);

// First fit with merging of free neighbours; compacts once before failing
// with 10009. units 0 gives index -2.
[[nodiscard]] int AllocateValueCell(uint8_t* store, int32_t units, int32_t* out_index);
[[nodiscard]] int AllocateValueCell(uint8_t* store, int32_t units, int32_t* out_index,
                                    CellSearch* search);
void ReleaseValueCell(uint8_t* store, int32_t reference);

// A cell's header, for checks and walks.
struct ValueCellInfo {
  int32_t count;   // >= 1 used, <= 0 free
  uint32_t units;  // data units after the header
  const uint8_t* data;  // the first of them
};
// Cell walk: *index -1 starts; gives the next cell and true, false after the
// last one or at a cell that runs past the cell area.
bool NextValueCell(const uint8_t* store, int32_t* index, ValueCellInfo* out);
// True when the cells tile the cell area exactly.
bool ValueCellsTile(const uint8_t* store);

}  // namespace kvx
