// The framework's main library table "!Morvalen", registered by the block's
// initialisation after the engine's own tables. Compiled code calls library
// built-ins by their position over all registered tables, so the order of
// the rows is a binary interface: the plot memory's error table, the
// graphics commands, the control-system conversions, then the framework's
// own section (marker, error tables, hooks, layout and application
// built-ins, the special handler variables, the dialog library "@ZVdlg").
//
// A built-in whose implementation has not landed answers 1000 ("Not
// supported"); a hook that has not landed has no function, so the engine
// passes over it. The layers above the framework (graphics command
// built-ins, interaction) supply their functions by building the table
// with MakeMorvalenMainTable and handing it to InitZvMemory.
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
// function that serves it (null: not built yet).
struct MainTableRow {
  const char* name;
  BuiltinFunction function;
};

// The table with the framework's own functions; every row not built yet
// answers 1000 or, for hooks, is passed over.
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

// Copies `count` rows to `out` and ends them with an empty row; a built-in
// row without a function gets BuiltinNotBuiltYet; then every row named in
// `overrides` takes the function given there. `out` may be `rows`.
void BuildMorvalenRows(LibraryEntry* out, const LibraryEntry* rows, int32_t count,
                       const MainTableRow* overrides, size_t override_count);

// The answer of a row whose implementation has not landed: 1000.
[[nodiscard]] int BuiltinNotBuiltYet(EngineContext* ctx, int nargin, int nargout,
                                     uintptr_t selector);

}  // namespace kvx
