/*
 * Turns a section number into a position in the instance's arena block and cuts the list there; a
 * failed lookup leaves the list as it was.
 */
#include "app/figures/subplot_sections.h"

#include "graphics/commands/plot_arena.h"
#include "graphics/render/subplot_drawing.h"

namespace kvx {

bool FindSubplotSection(ZvMemoryBlock* block, int32_t instance, int32_t k, int32_t* position) {
  double* data = nullptr;
  int32_t cells = 0;
  // Without a block there is nothing to search, and position stays untouched.
  if (!FindPlotBlock(BlockPlotArena(block), instance, &data, &cells)) return false;
  return FindSectionPosition({data, cells}, k, position);
}

void TruncateDisplayListAtSection(ZvMemoryBlock* block, int32_t instance, int32_t k) {
  int32_t position = 0;
  if (FindSubplotSection(block, instance, k, &position))
    TruncatePlotBlock(BlockPlotArena(block), instance, position);
}

}  // namespace kvx
