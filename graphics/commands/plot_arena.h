// The plot arena: one region of 8-byte cells holding the display list of
// every running instance, one block per instance. The arena lives in the
// movable memory block and in the stored image, so it holds cells only: a
// header cell (little-endian i32 capacity, a compacted-flag byte, three zero
// bytes) and then blocks that tile cells 0 .. capacity - 1. A used block of
// size s is [+s, owner id, s - 2 data cells]; a free block is [-s, ...].
// Adjacent free blocks are merged lazily by FindLargestFreePlotBlock.
//
// Every operation takes the address of the arena's header cell first; every
// output pointer may be null. The walks stop at a size cell that is not a
// valid step (zero, NaN, past the capacity), so a damaged image cannot make
// them loop or run off the region; CheckPlotArena reports such damage.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvx {

// Framework codes returned by the arena and by display-list writers.
constexpr int kErrExhaustedResources = 10000;  // "Exhausted resources"
constexpr int kErrPlotOverflow = 10001;        // "Not enough memory for plot"

// The header takes one cell; the last three cells of the region belong to
// no block.
constexpr int32_t kPlotArenaHeaderCells = 1;
constexpr int32_t kPlotArenaReservedCells = 4;
// Two cells before a used block's data: its size and its owner.
constexpr int32_t kPlotBlockHeaderCells = 2;

// Capacity (cells the blocks tile) and compacted flag of the header.
int32_t PlotArenaCapacity(const double* arena);
bool PlotArenaCompacted(const double* arena);
// Address of block cell i (the first cell after the header is cell 0).
inline double* PlotArenaCell(double* arena, int32_t i) {
  return arena + kPlotArenaHeaderCells + i;
}

// Sets up a region of cell_count cells: capacity cell_count - 4, one free
// block over it, compacted. 10000 when the region is smaller than 4 cells.
[[nodiscard]] int InitPlotArena(double* arena, int32_t cell_count);
// Fits the arena to a region of cell_count cells. 10000 (arena compacted,
// capacity kept) when the used blocks do not fit below the new capacity.
[[nodiscard]] int ResizePlotArena(double* arena, int32_t cell_count);
// Moves the arena to a region of cell_count cells at destination (regions may
// overlap) and fits it there. When the new region is smaller the used blocks
// are compacted at the source first and only they are copied; 10000 (nothing
// moved) when they do not fit.
[[nodiscard]] int MovePlotArena(double* arena, double* destination, int32_t cell_count);
// Slides all used blocks to the front; returns the data address a block
// starting at the first free cell would have.
double* CompactPlotArena(double* arena);
// The largest free block after merging adjacent free ones, with its data
// address and data capacity (size - 2; -3 when there is no free block) and
// the total of free cells. With compaction allowed a fragmented arena in
// which something was freed since the last compaction is compacted first.
void FindLargestFreePlotBlock(double* arena, double** out_data, int32_t* out_capacity,
                              bool allow_compaction, int32_t* out_total_free);
// Turns the front of the free block whose data address is data into the
// instance's used block of data_cells cells (the rest stays free). Also
// accepts the data address of a used block that holds data_cells (a list
// reopened in place). 10001 when the address is not such a block or the
// cells do not fit; nothing changes then.
[[nodiscard]] int CommitPlotBlock(double* arena, int32_t instance, double* data,
                                  int32_t data_cells);
// True when the instance owns a block, with its data address and cell count.
bool FindPlotBlock(double* arena, int32_t instance, double** out_data, int32_t* out_cells);
// Frees the instance's block; nothing when it has none.
void FreePlotBlock(double* arena, int32_t instance);
// Keeps the first `keep` data cells of the instance's block; frees it when
// keep <= 0; nothing when keep is the length or more.
void TruncatePlotBlock(double* arena, int32_t instance, int32_t keep);
// Prepares appending to the instance's display list: its data address, its
// length and the capacity up to which it may grow before the commit. Grows in
// place into a following free block when that is worth it, else moves the
// list into the largest free block when that holds it, else leaves it where
// it is with capacity = length (the next append overflows).
void ReopenPlotBlock(double* arena, int32_t instance, double** out_data, int32_t* out_length,
                     int32_t* out_capacity);
// The largest free block (compaction allowed) as scratch memory, valid until
// the arena next changes.
void GetFreePlotSpace(double* arena, void** out_address, size_t* out_bytes);
// True when the block chain ends exactly at the capacity.
bool CheckPlotArena(const double* arena);

}  // namespace kvx
