/*
 * Supplies the graphics tables and figure callbacks for running without a window, and prints the
 * display list behind the current figure. Both the main table and the figure table come from
 * RegisterGraphicsCommandTables.
 */
#include "tools/zvrun_graphics.h"

#include <cstdio>

#include "app/builtins/application_host.h"
#include "app/handlers/host_interface.h"
#include "app/store/framework_errors.h"
#include "app/store/instance_handle.h"
#include "app/store/instances.h"
#include "graphics/commands/display_list.h"
#include "graphics/commands/plot_arena.h"
#include "plotting/builtins/graphics_tables.h"

namespace kvx {

namespace {

bool AcceptFigure(ZvMemoryBlock*, int32_t, void**, void*) { return true; }

// Agrees to the request without writing to any of its pointer arguments.
bool AcceptWindowRequest(ZvMemoryBlock*, int32_t, int, const char*, int32_t*, void*, void*) {
  return true;
}

}  // namespace

const LibraryEntry* DriverMainTable() { return RegisterGraphicsCommandTables().main_table; }

int SetUpHeadlessFigures(ZvMemoryBlock* block) {
  return SetWindowCallbacks(block, &AcceptFigure, &AcceptWindowRequest, nullptr,
                            RegisterGraphicsCommandTables().figure_table);
}

int CommandDisplayList(ZvMemoryBlock* block, std::string_view arguments) {
  if (RunningInstanceRecord(block, block->current_figure) == nullptr) return kZvNonexistentInstance;
  const bool all = arguments == "all";
  double* data = nullptr;
  int32_t cells = 0;
  // A figure without a plot block is no error: nothing is printed.
  if (!FindPlotBlock(BlockPlotArena(block), block->current_figure, &data, &cells)) return kOk;
  const DisplayListView list{data, cells};
  ElementView e;
  // Elements lie end to end, so each one's size leads to the next; the walk also stops at the
  // first position ReadElement refuses.
  for (int32_t pos = 0; pos < cells && ReadElement(list, pos, &e); pos += e.size()) {
    // The short form ends with the header, so style cells are reached only with "all".
    const int32_t shown = all ? e.size() : kElementHeaderCells;
    const int32_t style_end = kElementHeaderCells + ElementStyleCells(e.kind);
    for (int32_t k = 0; k < shown; ++k) {
      if (k >= kElementHeaderCells && k < style_end) {
        // Style cells hold packed bytes: shown as their two 32-bit words.
        std::printf(" %08x:%08x", CellWord(e.cells + k, 0), CellWord(e.cells + k, 4));
      } else {
        // 17 significant digits are enough to read the same double back.
        std::printf(k == 0 ? "%.17g" : " %.17g", e.cells[k]);
      }
    }
    std::printf("\n");
  }
  return kOk;
}

}  // namespace kvx
