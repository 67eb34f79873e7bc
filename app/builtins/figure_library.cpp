/*
 * Builds the small table of figure and window functions from fixed rows, taking the functions from
 * ApplicationLoadingFigureRows. The first request builds it through FigureTable, and later
 * requests share that copy. A caller with functions of its own gets a changed copy from
 * MakeMorvalenFigureTable.
 */
#include <cstddef>

#include "app/language/application_loading.h"
#include "app/store/main_table.h"

namespace kvx {
namespace {

// The figure library, registered when the host first gives its window
// callbacks.
const LibraryEntry kFigureRows[] = {
    LibraryRow(RowKind::kLibrary, "Morvalen"),
    LibraryRow(RowKind::kBuiltin, "figure", {0, 1, 0, 1}),
    LibraryRow(RowKind::kBuiltin, "drawnow", {0, 1, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "currentfigure", {0, 1, 0, 1}),
    LibraryRow(RowKind::kBuiltin, "figuretitle", {1, 1, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "zvload", {1, 1, 0, 1}),
};
constexpr int32_t kFigureRowCount =
    static_cast<int32_t>(sizeof kFigureRows / sizeof kFigureRows[0]);

struct BuiltFigureTable {
  LibraryEntry entries[kFigureRowCount + 1];
  BuiltFigureTable() {
    size_t count = 0;
    const MainTableRow* rows = ApplicationLoadingFigureRows(&count);
    BuildMorvalenRows(entries, kFigureRows, kFigureRowCount, rows, count);
  }
};

// Built at its first use, not at start-up.
const BuiltFigureTable& FigureTable() {
  static const BuiltFigureTable table;
  return table;
}

}  // namespace

const LibraryEntry* MorvalenFigureTable() { return FigureTable().entries; }

int32_t MorvalenFigureTableSize() { return kFigureRowCount; }

// out needs room for seven entries, the six rows and the closing one. Overrides go on top of the
// built table, so rows they do not name keep its functions.
void MakeMorvalenFigureTable(LibraryEntry* out, const MainTableRow* overrides, size_t count) {
  BuildMorvalenRows(out, FigureTable().entries, kFigureRowCount, overrides, count);
}

}  // namespace kvx
