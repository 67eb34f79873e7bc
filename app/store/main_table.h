// The framework's main library table "!Morvalen", registered by the block's
// initialisation after the engine's own tables. Compiled code calls library
// built-ins by their position over all registered tables, so the order of
// the rows is a binary interface: the plot memory's error table, the
// graphics commands, the control-system conversions, then the framework's
// own section (marker, error tables, hooks, layout and application
// built-ins, the special handler variables, the dialog library "@ZVdlg").
//
// The framework fills the rows it serves itself. The rows of the layers
// above it (graphics command built-ins, interaction) have no function here:
// those layers supply them by building the table with MakeMorvalenMainTable
// and handing it to InitZvMemory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/errors.h"
#include "engine/core/registry.h"

namespace kvx {

inline constexpr char kFrameworkLibraryName[] = "Morvalen";

// The plot memory's error table: 10001 "Not enough memory for plot".
extern const ErrorMessageRecord kPlotErrorTable[];

// One row of the table as its builders see it: the row's name and the
// function that serves it.
struct MainTableRow {
  const char* name;
  BuiltinFunction function;
};

// The table with the framework's own functions; the rows of the layers
// above have none.
const LibraryEntry* MorvalenMainTable();

// Number of rows before the ending entry.
int32_t MorvalenMainTableSize();

// Index of the first row with that name, -1 when none.
int32_t MorvalenRowIndex(const char* name);

// Fills `out` (MorvalenMainTableSize() + 1 entries) with the table, taking
// the function of every row named in `overrides` from there, so that a
// higher layer can register its built-ins in their pinned places.
void MakeMorvalenMainTable(LibraryEntry* out, const MainTableRow* overrides, size_t count);

// The figure library "!Morvalen" (figure, drawnow, currentfigure,
// figuretitle, zvload) that SetWindowCallbacks registers, and its builder
// for the layers above (MorvalenFigureTableSize() + 1 entries).
const LibraryEntry* MorvalenFigureTable();
int32_t MorvalenFigureTableSize();
void MakeMorvalenFigureTable(LibraryEntry* out, const MainTableRow* overrides, size_t count);

// Copies `count` rows to `out` and ends them with an empty row; then every
// row named in `overrides` takes the function given there. `out` may be
// `rows`.
void BuildMorvalenRows(LibraryEntry* out, const LibraryEntry* rows, int32_t count,
                       const MainTableRow* overrides, size_t override_count);

}  // namespace kvx
