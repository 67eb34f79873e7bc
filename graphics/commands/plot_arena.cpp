/*
 * Allocates display-list blocks inside one region of cells, finding them by walking the chain of
 * signed sizes from cell 0. To write a list, a caller gets an address and capacity from
 * FindLargestFreePlotBlock or ReopenPlotBlock, fills in data cells, and makes them a used block
 * with CommitPlotBlock. Until that commit the cells count as free and a scan may hand them out
 * again. Compaction moves blocks, so data addresses taken before it go stale. The header's
 * compacted flag is cleared when a block is freed or truncated and set by compaction, which keeps
 * FindLargestFreePlotBlock from compacting again for nothing.
 */
#include "graphics/commands/plot_arena.h"

#include <cstdlib>
#include <cstring>

#include "graphics/commands/plot_cells.h"

namespace kvx {

namespace {

// Bytes 0 to 3 of the header cell hold the capacity, so the flag takes the next one.
constexpr int32_t kCompactedByte = 4;

// Rewrites the whole header cell, which is why SetCapacity and SetCompacted each read back the
// value they do not change.
void WriteHeader(double* arena, int32_t capacity, bool compacted) {
  unsigned char b[kPlotCellBytes] = {};
  const uint32_t c = static_cast<uint32_t>(capacity);
  b[0] = static_cast<unsigned char>(c);
  b[1] = static_cast<unsigned char>(c >> 8);
  b[2] = static_cast<unsigned char>(c >> 16);
  b[3] = static_cast<unsigned char>(c >> 24);
  b[kCompactedByte] = compacted ? 1 : 0;
  SetCellBytes(arena, b);
}

void SetCapacity(double* arena, int32_t capacity) {
  WriteHeader(arena, capacity, PlotArenaCompacted(arena));
}

void SetCompacted(double* arena, bool compacted) {
  WriteHeader(arena, PlotArenaCapacity(arena), compacted);
}

double* Cell(double* arena, int32_t i) { return PlotArenaCell(arena, i); }
const double* Cell(const double* arena, int32_t i) { return arena + kPlotArenaHeaderCells + i; }

// The signed size of the block at i (positive used, negative free), or 0 when
// its size cell is no valid step: not an integer in range, zero, past the
// capacity, or a used block too small for its own header.
int32_t StepAt(const double* arena, int32_t i, int32_t capacity) {
  int32_t s = 0;
  // INT32_MIN is refused because negating it on the next line would overflow.
  if (!CellToInt32(*Cell(arena, i), &s) || s == 0 || s == INT32_MIN) return 0;
  const int32_t size = s < 0 ? -s : s;
  if (size > capacity - i) return 0;
  // A free block may be a single cell, since a commit can leave a remainder that small. A used
  // block needs both its size and its owner cell.
  if (s > 0 && s < kPlotBlockHeaderCells) return 0;
  return s;
}

// Call this for used blocks only: a free block has no owner cell, and one of size 1 has no second
// cell at all.
bool OwnedBy(const double* arena, int32_t i, int32_t instance) {
  int32_t owner = 0;
  return CellToInt32(*Cell(arena, i + 1), &owner) && owner == instance;
}

// Changes the size cell and nothing else. ReopenPlotBlock depends on that, as a list turned into a
// free block must keep its data.
void MarkFree(double* arena, int32_t i, int32_t size) { *Cell(arena, i) = -static_cast<double>(size); }

// Index of the instance's first used block, or -1.
int32_t FindBlockIndex(const double* arena, int32_t instance) {
  const int32_t capacity = PlotArenaCapacity(arena);
  for (int32_t i = 0; i < capacity;) {
    const int32_t s = StepAt(arena, i, capacity);
    if (s == 0) break;
    if (s > 0 && OwnedBy(arena, i, instance)) return i;
    i += std::abs(s);
  }
  return -1;
}

// Signed size of the block that starts exactly at index b, or 0 when no block
// of the chain starts there.
int32_t BlockStartingAt(const double* arena, int32_t b) {
  const int32_t capacity = PlotArenaCapacity(arena);
  // The chain is walked because a data cell at b could look like a valid size.
  for (int32_t i = 0; i < capacity && i <= b;) {
    const int32_t s = StepAt(arena, i, capacity);
    if (s == 0) break;
    if (i == b) return s;
    i += std::abs(s);
  }
  return 0;
}

struct FreeScan {
  int32_t largest = -1;  // size of the largest free block
  int32_t index = -1;    // its index
  int32_t total = 0;     // all free cells
};

// One walk that merges runs of adjacent free blocks and finds the largest;
// among equal sizes the first keeps the place.
FreeScan ScanFree(double* arena) {
  FreeScan r;
  const int32_t capacity = PlotArenaCapacity(arena);
  int32_t previous = -1;
  for (int32_t i = 0; i < capacity;) {
    const int32_t s = StepAt(arena, i, capacity);
    if (s == 0) break;
    if (s > 0) {
      i += s;
      previous = -1;
      continue;
    }
    r.total += -s;
    if (previous >= 0) {
      // Free blocks of 10 and 5 cells become one of 15: the first size cell is rewritten, the walk
      // returns to it and then steps over all 15. The total was already raised by 5 above, so no
      // cell is counted twice.
      const int32_t merged = -StepAt(arena, previous, capacity) + -s;
      MarkFree(arena, previous, merged);
      i = previous;
    }
    const int32_t size = -StepAt(arena, i, capacity);
    if (size > r.largest) {
      r.largest = size;
      r.index = i;
    }
    previous = i;
    i += size;
  }
  return r;
}

int32_t UsedCellsAfterCompaction(double* arena) {
  // The returned address lies two cells past the first free cell, so subtracting cell 2 leaves the
  // number of used cells.
  return static_cast<int32_t>(CompactPlotArena(arena) - Cell(arena, kPlotBlockHeaderCells));
}

}  // namespace

int32_t PlotArenaCapacity(const double* arena) { return static_cast<int32_t>(CellWord(arena, 0)); }

bool PlotArenaCompacted(const double* arena) { return CellByte(arena, kCompactedByte) != 0; }

int InitPlotArena(double* arena, int32_t cell_count) {
  if (cell_count < kPlotArenaReservedCells) return kErrExhaustedResources;
  const int32_t capacity = cell_count - kPlotArenaReservedCells;
  WriteHeader(arena, capacity, true);
  // With a capacity of 0 there is no cell to hold a size, so the chain stays empty.
  if (capacity > 0) MarkFree(arena, 0, capacity);
  return 0;
}

int ResizePlotArena(double* arena, int32_t cell_count) {
  const int32_t old_capacity = PlotArenaCapacity(arena);
  const int64_t n = int64_t{cell_count} - kPlotArenaReservedCells;
  if (old_capacity < 0) return kErrExhaustedResources;  // damaged header
  if (n == old_capacity) return 0;
  if (n > old_capacity) {
    // The added cells become a block of their own: growing from capacity 96 to 196 puts a free
    // block of 100 at index 96. A later scan merges it with a free block before it.
    MarkFree(arena, old_capacity, static_cast<int32_t>(n - old_capacity));
    SetCapacity(arena, static_cast<int32_t>(n));
    return 0;
  }
  const int32_t used = UsedCellsAfterCompaction(arena);
  // Equality is refused too, so the free block marked below has at least one cell. Since used is
  // never negative, this also catches a region smaller than the reserved cells.
  if (used >= n) return kErrExhaustedResources;
  MarkFree(arena, used, static_cast<int32_t>(n - used));
  SetCapacity(arena, static_cast<int32_t>(n));
  return 0;
}

int MovePlotArena(double* arena, double* destination, int32_t cell_count) {
  const int32_t capacity = PlotArenaCapacity(arena);
  const bool compacted = PlotArenaCompacted(arena);
  int32_t cells = capacity;
  if (int64_t{cell_count} - kPlotArenaReservedCells < capacity) {
    // The destination may not hold the old capacity: copy only the used blocks.
    cells = UsedCellsAfterCompaction(arena);
    if (cells >= int64_t{cell_count} - kPlotArenaReservedCells) return kErrExhaustedResources;
  }
  if (destination != arena) {
    // The regions may overlap, so this must be memmove.
    std::memmove(destination, arena,
                 static_cast<size_t>(kPlotArenaHeaderCells + cells) * kPlotCellBytes);
  }
  // The capacity is set to the cells just copied, so the chain tiles them exactly and the resize
  // can add the rest as free space. With 300 used cells moved into a region of 504, the capacity
  // is first 300, then 500, with a free block of 200 at index 300.
  WriteHeader(destination, cells, cells == capacity ? compacted : true);
  return ResizePlotArena(destination, cell_count);
}

double* CompactPlotArena(double* arena) {
  const int32_t capacity = PlotArenaCapacity(arena);
  int32_t j = 0;
  for (int32_t i = 0; i < capacity;) {
    const int32_t s = StepAt(arena, i, capacity);
    if (s == 0) break;  // damaged chain: what follows cannot be found anyway
    if (s > 0) {
      if (i != j) {
        // Blocks slide only towards the front, so those not yet visited are not overwritten.
        // Source and target overlap when the gap is smaller than the block.
        std::memmove(Cell(arena, j), Cell(arena, i), static_cast<size_t>(s) * kPlotCellBytes);
      }
      j += s;
      i += s;
    } else {
      i += -s;
    }
  }
  if (j < capacity) MarkFree(arena, j, capacity - j);
  SetCompacted(arena, true);
  return Cell(arena, j + kPlotBlockHeaderCells);
}

void FindLargestFreePlotBlock(double* arena, double** out_data, int32_t* out_capacity,
                              bool allow_compaction, int32_t* out_total_free) {
  FreeScan scan = ScanFree(arena);
  const int32_t capacity = PlotArenaCapacity(arena);
  // Compacts when the largest block holds less than half of the free cells and these exceed an
  // eighth of the capacity. With capacity 800 and free blocks of 60, 50 and 40, the total of 150
  // exceeds both 120 and 100, so compaction makes one block of 150.
  if (allow_compaction && scan.total > 2 * int64_t{scan.largest} &&
      scan.total > capacity / 8 && !PlotArenaCompacted(arena)) {
    CompactPlotArena(arena);
    // Compaction changed the indexes, so the first scan's result no longer holds.
    scan = ScanFree(arena);
  }
  // Without a free block the index is -1 and this address belongs to no block, so callers must
  // test the capacity before using it.
  if (out_data) *out_data = Cell(arena, scan.index + kPlotBlockHeaderCells);
  if (out_capacity) *out_capacity = scan.largest - kPlotBlockHeaderCells;
  if (out_total_free) *out_total_free = scan.total;
}

int CommitPlotBlock(double* arena, int32_t instance, double* data, int32_t data_cells) {
  const uintptr_t base = reinterpret_cast<uintptr_t>(Cell(arena, 0));
  const uintptr_t at = reinterpret_cast<uintptr_t>(data);
  // The address is compared as an integer because it may lie outside the arena. The order test
  // comes first so that the subtraction cannot wrap.
  if (at < base || (at - base) % kPlotCellBytes != 0 || data_cells < 0) return kErrPlotOverflow;
  const uintptr_t offset = (at - base) / kPlotCellBytes;
  if (offset < uintptr_t{kPlotBlockHeaderCells} ||
      offset - kPlotBlockHeaderCells >= static_cast<uintptr_t>(PlotArenaCapacity(arena))) {
    return kErrPlotOverflow;
  }
  const int32_t b = static_cast<int32_t>(offset - kPlotBlockHeaderCells);
  const int32_t s = BlockStartingAt(arena, b);
  // A free block may be taken by any instance, a used one only by its owner.
  if (s == 0 || (s > 0 && !OwnedBy(arena, b, instance))) return kErrPlotOverflow;
  const int32_t size = std::abs(s);
  const int32_t used = data_cells + kPlotBlockHeaderCells;
  // A free block of one cell gives -1 here, so it is refused even for an empty list.
  if (data_cells > size - kPlotBlockHeaderCells) return kErrPlotOverflow;
  *Cell(arena, b + 1) = instance;
  // Committing 20 data cells into a free block of 50 uses 22 and leaves a free block of 28 behind
  // them. On an exact fit there is no remainder, and writing one would overwrite the next block's
  // size.
  if (size != used) MarkFree(arena, b + used, size - used);
  *Cell(arena, b) = used;
  return 0;
}

bool FindPlotBlock(double* arena, int32_t instance, double** out_data, int32_t* out_cells) {
  const int32_t b = FindBlockIndex(arena, instance);
  if (b < 0) return false;
  if (out_data) *out_data = Cell(arena, b + kPlotBlockHeaderCells);
  if (out_cells) *out_cells = StepAt(arena, b, PlotArenaCapacity(arena)) - kPlotBlockHeaderCells;
  return true;
}

void FreePlotBlock(double* arena, int32_t instance) {
  const int32_t b = FindBlockIndex(arena, instance);
  if (b < 0) return;
  MarkFree(arena, b, StepAt(arena, b, PlotArenaCapacity(arena)));
  // Clearing the flag lets a later search compact again. Merging with free neighbours is left to
  // the next scan.
  SetCompacted(arena, false);
}

void TruncatePlotBlock(double* arena, int32_t instance, int32_t keep) {
  const int32_t b = FindBlockIndex(arena, instance);
  if (b < 0) return;
  const int32_t s = StepAt(arena, b, PlotArenaCapacity(arena));
  if (keep <= 0) {
    FreePlotBlock(arena, instance);
    return;
  }
  if (keep >= s - kPlotBlockHeaderCells) return;
  // A block of 42 cells cut to 30 data cells becomes 32 cells, followed by a free block of 10. The
  // tail is marked while s still gives the old size.
  MarkFree(arena, b + kPlotBlockHeaderCells + keep, s - kPlotBlockHeaderCells - keep);
  *Cell(arena, b) = keep + kPlotBlockHeaderCells;
  SetCompacted(arena, false);
}

void ReopenPlotBlock(double* arena, int32_t instance, double** out_data, int32_t* out_length,
                     int32_t* out_capacity) {
  double* free_data = nullptr;
  int32_t free_capacity = 0;
  int32_t total = 0;
  // This scan also merges free neighbours, so the block after the list is seen below at its full
  // size. If the instance has no block, its result is returned as it is, with length 0.
  FindLargestFreePlotBlock(arena, &free_data, &free_capacity, false, &total);
  double* data = free_data;
  int32_t length = 0;
  int32_t room = free_capacity;
  int32_t b = FindBlockIndex(arena, instance);
  if (b >= 0) {
    const int32_t capacity = PlotArenaCapacity(arena);
    const int32_t s = StepAt(arena, b, capacity);
    length = s - kPlotBlockHeaderCells;
    int32_t following = 0;  // size of the free block after it, 0 when used or absent
    // Stays true when the list is the last block; following is then 0.
    bool next_free = true;
    if (b + s < capacity) {
      const int32_t n = StepAt(arena, b + s, capacity);
      next_free = n < 0;
      if (next_free) following = -n;
    }
    // Growing in place is chosen when the list and its neighbour offer at least half of all free
    // cells. For a list of 100 with 50 free behind it and 280 free in total, 150 reaches 140, so
    // the list stays and its room is 150.
    if (next_free && int64_t{length} + following >= total / 2) {
      // Grow in place: the list and its free neighbour become one free block.
      MarkFree(arena, b, s + following);
      data = Cell(arena, b + kPlotBlockHeaderCells);
      room = length + following;
    } else {
      if (2 * int64_t{free_capacity} < total) {
        FindLargestFreePlotBlock(arena, &free_data, &free_capacity, true, &total);
        // Compaction may have moved the list, so its index must be looked up again before its data
        // is read.
        b = FindBlockIndex(arena, instance);
      }
      data = Cell(arena, b + kPlotBlockHeaderCells);
      room = length;
      if (free_capacity >= length) {
        // The copy goes into the data cells of a block that is still free, so the instance owns no
        // block between the release below and the commit. If the list does not fit, it stays a
        // used block with no room to grow.
        std::memmove(free_data, data, static_cast<size_t>(length) * kPlotCellBytes);
        FreePlotBlock(arena, instance);
        data = free_data;
        room = free_capacity;
      }
    }
  }
  if (out_data) *out_data = data;
  if (out_length) *out_length = length;
  if (out_capacity) *out_capacity = room;
}

void GetFreePlotSpace(double* arena, void** out_address, size_t* out_bytes) {
  double* data = nullptr;
  int32_t capacity = 0;
  // Nothing is reserved, so the next commit or compaction may overwrite what is written here.
  FindLargestFreePlotBlock(arena, &data, &capacity, true, nullptr);
  if (out_address) *out_address = data;
  if (out_bytes) *out_bytes = capacity > 0 ? static_cast<size_t>(capacity) * kPlotCellBytes : 0;
}

bool CheckPlotArena(const double* arena) {
  const int32_t capacity = PlotArenaCapacity(arena);
  if (capacity < 0) return false;
  int32_t i = 0;
  while (i < capacity) {
    const int32_t s = StepAt(arena, i, capacity);
    if (s == 0) return false;
    // StepAt rejects a block reaching past the capacity, so i cannot overshoot and the loop ends
    // exactly there. An arena of capacity 0 passes.
    i += std::abs(s);
  }
  return i == capacity;
}

}  // namespace kvx
