/*
 * Builds two function tables at program start, the framework's main one and the small figure one,
 * from compact row descriptions. MakeEntry turns a description into a table entry, choosing the
 * function word by the row's kind; ApplyRows then writes real functions over the placeholders,
 * matching by name. The main table takes them from the groups in kLandedRows, the figure table
 * from ApplicationLoadingFigureRows. The finished tables are constant: the accessors hand out
 * pointers to them, and the Make functions copy one into the caller's buffer and apply further
 * overrides there.
 */
#include "app/builtins/main_table.h"

#include <cstring>

#include "app/builtins/application_builtins.h"
#include "app/menus/dialog_builtins.h"
#include "app/language/application_loading.h"
#include "app/builtins/control_builtin_rows.h"
#include "app/store/framework_errors.h"
#include "app/language/generic_function.h"
#include "app/store/special_variables.h"
#include "engine/core/error_codes.h"

namespace kvx {

const ErrorMessageRecord kPlotErrorTable[] = {
    {10001, "plotOverflow", "Not enough memory for plot"},
    {0, nullptr, nullptr},
};

// Fills a built-in's row until an override replaces it. The name is then already in the table with
// its argument counts, and a call gets the not-supported error whatever its arguments.
int BuiltinNotBuiltYet(EngineContext*, int, int, uintptr_t) { return kErrNotSupported; }

namespace {

// The kind decides which word MakeEntry puts into the entry's function field. It is not copied
// into the entry, so readers of the finished table have the name and the function to go by.
enum RowKind : uint8_t {
  kMarker,            // a library marker, no function
  kBuiltin,           // a built-in; 1000 until its implementation lands
  kHook,              // a hook; passed over until it lands
  kPlotErrors,        // "+errmsgtable" of the plot memory
  kEngineErrors,      // "+errmsgtable" of the engine's own codes
  kFrameworkErrors,   // "+errmsgtable" of the framework's codes
  kSecondCopy,        // a second copy of an earlier built-in row
};

// The counts default to 0 so that a second-copy row can give just its kind and name. Those zeros
// do not reach the table, as MakeEntry takes the first row's counts instead. The fields are
// int8_t, so a count must fit -128 to 127.
struct RowSpec {
  RowKind kind;
  const char* name;
  int8_t min_inputs = 0, max_inputs = 0, min_outputs = 0, max_outputs = 0;
};

// The rows in their pinned order.
constexpr RowSpec kMainTableRows[] = {
    {kMarker, "!Morvalen", 0, 0, 0, 0},
    {kPlotErrors, "+errmsgtable", 0, 0, 0, 0},
    {kBuiltin, "movezero", 3, 3, 1, 2},
    {kBuiltin, "scale", 0, 3, 0, 2},
    {kBuiltin, "altscale", 1, 1, 0, 0},
    {kBuiltin, "label", 1, 3, 0, 0},
    {kBuiltin, "title", 1, 1, 0, 0},
    {kBuiltin, "ticks", 2, 4, 0, 0},
    {kBuiltin, "plotoption", 0, kAnyCount, 0, 0},
    {kBuiltin, "scalefactor", 0, 1, 0, 1},
    {kBuiltin, "legend", 1, 2, 0, 0},
    {kBuiltin, "plot", 1, kAnyNamedCount, 0, 0},
    {kBuiltin, "plotset", 0, kAnyNamedCount, 1, 1},
    {kBuiltin, "area", 1, kAnyNamedCount, 0, 0},
    {kBuiltin, "fplot", 1, kAnyNamedCount, 0, 0},
    {kBuiltin, "polar", 2, kAnyNamedCount, 0, 0},
    {kBuiltin, "line", 2, kAnyNamedCount, 0, 0},
    {kBuiltin, "circle", 3, kAnyNamedCount, 0, 0},
    {kBuiltin, "activeregion", 3, kAnyNamedCount, 0, 0},
    {kBuiltin, "image", 1, kAnyNamedCount, 0, 0},
    {kBuiltin, "pcolor", 1, kAnyNamedCount, 0, 0},
    {kBuiltin, "colormap", 0, 1, 0, 1},
    {kBuiltin, "contour", 1, 4, 0, 0},
    {kBuiltin, "bar", 1, kAnyNamedCount, 0, 0},
    {kBuiltin, "barh", 1, kAnyNamedCount, 0, 0},
    {kBuiltin, "quiver", 2, kAnyNamedCount, 0, 0},
    {kBuiltin, "text", 1, kAnyNamedCount, 0, 0},
    {kBuiltin, "fontset", 0, kAnyNamedCount, 1, 1},
    {kBuiltin, "math", 3, kAnyNamedCount, 0, 0},
    {kBuiltin, "plot3", 3, kAnyNamedCount, 0, 0},
    {kBuiltin, "line3", 2, kAnyNamedCount, 0, 0},
    {kBuiltin, "plotpoly", 4, kAnyNamedCount, 0, 0},
    {kBuiltin, "mesh", 1, kAnyNamedCount, 0, 0},
    {kBuiltin, "surf", 1, kAnyNamedCount, 0, 0},
    {kBuiltin, "contour3", 1, 4, 0, 0},
    {kBuiltin, "sensor3", 3, kAnyNamedCount, 0, 0},
    {kBuiltin, "lightangle", 2, 3, 0, 0},
    {kBuiltin, "material", 1, 1, 0, 0},
    {kBuiltin, "camdolly", 1, 1, 0, 0},
    {kBuiltin, "camorbit", 1, 2, 0, 0},
    {kBuiltin, "campan", 2, 2, 0, 0},
    {kBuiltin, "campos", 0, 1, 0, 1},
    {kBuiltin, "camproj", 0, 1, 0, 1},
    {kBuiltin, "camroll", 1, 1, 0, 0},
    {kBuiltin, "camtarget", 0, 1, 0, 1},
    {kBuiltin, "camup", 0, 1, 0, 1},
    {kBuiltin, "camva", 0, 1, 0, 1},
    {kBuiltin, "camzoom", 1, 1, 0, 0},
    {kBuiltin, "daspect", 0, 1, 0, 1},
    {kBuiltin, "bodemag", 2, kAnyNamedCount, 0, 2},
    {kBuiltin, "bodephase", 2, kAnyNamedCount, 0, 2},
    {kBuiltin, "dbodemag", 3, kAnyNamedCount, 0, 2},
    {kBuiltin, "dbodephase", 3, kAnyNamedCount, 0, 2},
    {kBuiltin, "dimpulse", 3, kAnyNamedCount, 0, 2},
    {kBuiltin, "dinitial", 4, kAnyNamedCount, 0, 2},
    {kBuiltin, "dlsim", 4, kAnyNamedCount, 0, 2},
    {kBuiltin, "dnichols", 2, kAnyNamedCount, 0, 3},
    {kBuiltin, "dnyquist", 2, kAnyNamedCount, 0, 3},
    {kBuiltin, "dsigma", 5, kAnyNamedCount, 0, 2},
    {kBuiltin, "dstep", 3, kAnyNamedCount, 0, 2},
    {kBuiltin, "erlocus", 2, 4, 0, 0},
    {kBuiltin, "hgrid", 0, kAnyNamedCount, 0, 0},
    {kBuiltin, "hstep", 5, kAnyNamedCount, 0, 0},
    {kBuiltin, "impulse", 2, kAnyNamedCount, 0, 2},
    {kBuiltin, "initial", 3, kAnyNamedCount, 0, 2},
    {kBuiltin, "lsim", 4, kAnyNamedCount, 0, 2},
    {kBuiltin, "ngrid", 0, kAnyNamedCount, 0, 0},
    {kBuiltin, "nichols", 2, kAnyNamedCount, 0, 3},
    {kBuiltin, "nyquist", 2, kAnyNamedCount, 0, 3},
    {kBuiltin, "plotroots", 1, kAnyNamedCount, 0, 0},
    {kBuiltin, "responseset", 0, kAnyNamedCount, 1, 1},
    {kBuiltin, "rlocus", 2, kAnyNamedCount, 0, 1},
    {kBuiltin, "sgrid", 0, kAnyNamedCount, 0, 0},
    {kBuiltin, "sigma", 4, kAnyNamedCount, 0, 2},
    {kBuiltin, "step", 2, kAnyNamedCount, 0, 2},
    {kBuiltin, "zgrid", 0, kAnyNamedCount, 0, 0},
    {kBuiltin, "subplot", 1, 3, 0, 0},
    {kBuiltin, "slider", 3, kAnyNamedCount, 0, 0},
    {kBuiltin, "button", 2, kAnyNamedCount, 0, 0},
    {kBuiltin, "pushbutton", 1, kAnyNamedCount, 0, 0},
    {kBuiltin, "popupmenu", 3, kAnyNamedCount, 0, 0},
    {kBuiltin, "textfield", 3, kAnyNamedCount, 0, 0},
    {kBuiltin, "settabs", 1, 1, 0, 0},
    {kBuiltin, "vertcontrols", 1, 1, 0, 0},
    // Second copies of the 3-D entries, with the counts of their first
    // copies: compiled code that names their positions reaches the same
    // built-ins.
    {kSecondCopy, "plot3"}, {kSecondCopy, "line3"}, {kSecondCopy, "plotpoly"}, {kSecondCopy, "mesh"},
    {kSecondCopy, "surf"}, {kSecondCopy, "contour3"}, {kSecondCopy, "sensor3"}, {kSecondCopy, "lightangle"},
    {kSecondCopy, "material"}, {kSecondCopy, "camdolly"}, {kSecondCopy, "camorbit"}, {kSecondCopy, "campan"},
    {kSecondCopy, "campos"}, {kSecondCopy, "camproj"}, {kSecondCopy, "camroll"}, {kSecondCopy, "camtarget"},
    {kSecondCopy, "camup"}, {kSecondCopy, "camva"}, {kSecondCopy, "camzoom"}, {kSecondCopy, "daspect"},
    // Control-system conversions.
    {kBuiltin, "c2dm", 3, 6, 1, 4},
    {kBuiltin, "d2cm", 3, 6, 1, 4},
    {kBuiltin, "ss2tf", 4, 5, 1, 2},
    {kBuiltin, "tf2ss", 2, 2, 1, 4},
    {kBuiltin, "zp2ss", 3, 3, 1, 4},
    {kBuiltin, "margin", 2, 3, 1, 4},
    {kBuiltin, "dmargin", 2, 4, 1, 4},
    // The framework section.
    {kMarker, "!Morvalen", 0, 0, 0, 0},
    // The framework's codes before the engine's: identifiers that both
    // tables hold ("varNotFound") name the framework's code.
    {kFrameworkErrors, "+errmsgtable", 0, 0, 0, 0},
    {kEngineErrors, "+errmsgtable", 0, 0, 0, 0},
    {kHook, "+genericFun", 1, kAnyCount, 0, kAnyCount},
    {kHook, "+readlib", 0, 0, 0, 0},
    {kHook, "+read", 0, 0, 0, 0},
    {kBuiltin, "subplots", 0, 1, 0, 1},
    {kBuiltin, "subplotprops", 0, 2, 0, 2},
    {kBuiltin, "subplotsync", 0, 1, 0, 1},
    {kBuiltin, "subplotpos", 0, 1, 0, 1},
    {kBuiltin, "subplotsize", 0, 2, 0, 2},
    {kBuiltin, "subplotspring", 0, 1, 0, 1},
    {kBuiltin, "subplotparam", 0, 1, 0, 1},
    {kBuiltin, "scalesync", 1, 2, 0, 0},
    {kBuiltin, "scaleoverview", 1, 2, 0, 0},
    {kBuiltin, "clf", 0, 0, 0, 0},
    {kBuiltin, "redraw", 0, 0, 0, 0},
    {kBuiltin, "idlestate", 0, 1, 0, 1},
    {kBuiltin, "zvcurrentlanguage", 0, 1, 0, 2},
    {kBuiltin, "firstrun", 0, 0, 1, 1},
    {kBuiltin, "cancel", 0, 1, 0, 0},
    {kBuiltin, "zvtitle", 0, 1, 0, 1},
    {kBuiltin, "zvversion", 0, 1, 0, 1},
    {kBuiltin, "zvhelp", 0, 1, 0, 1},
    {kBuiltin, "zvwindowsize", 0, 1, 0, 1},
    {kBuiltin, "zvcall", 2, kAnyCount, 0, kAnyCount},
    {kBuiltin, "zvcurrentinstance", 0, 0, 1, 1},
    {kBuiltin, "zvinstances", 0, 0, 1, 1},
    {kBuiltin, "zvinstancetitle", 1, 1, 1, 1},
    {kBuiltin, "zvguicmd", 1, 3, 0, 2},
    {kBuiltin, "zvselect", 0, 1, 0, 1},
    {kBuiltin, "_z", 0, 0, 1, 1},
    {kBuiltin, "_z0", 0, 0, 1, 1},
    {kBuiltin, "_z1", 0, 0, 1, 1},
    {kBuiltin, "_x", 0, 0, 1, 1},
    {kBuiltin, "_x0", 0, 0, 1, 1},
    {kBuiltin, "_x1", 0, 0, 1, 1},
    {kBuiltin, "_y", 0, 0, 1, 1},
    {kBuiltin, "_y0", 0, 0, 1, 1},
    {kBuiltin, "_y1", 0, 0, 1, 1},
    {kBuiltin, "_theta", 0, 0, 1, 1},
    {kBuiltin, "_theta0", 0, 0, 1, 1},
    {kBuiltin, "_theta1", 0, 0, 1, 1},
    {kBuiltin, "_rho", 0, 0, 1, 1},
    {kBuiltin, "_rho0", 0, 0, 1, 1},
    {kBuiltin, "_rho1", 0, 0, 1, 1},
    {kBuiltin, "_p0", 0, 0, 1, 1},
    {kBuiltin, "_p1", 0, 0, 1, 1},
    {kBuiltin, "_kx", 0, 0, 1, 1},
    {kBuiltin, "_ky", 0, 0, 1, 1},
    {kBuiltin, "_kz", 0, 0, 1, 1},
    {kBuiltin, "_dx", 0, 0, 1, 1},
    {kBuiltin, "_dy", 0, 0, 1, 1},
    {kBuiltin, "_dz", 0, 0, 1, 1},
    {kBuiltin, "_q", 0, 0, 1, 1},
    {kBuiltin, "_m", 0, 0, 1, 1},
    {kBuiltin, "_id", 0, 0, 1, 1},
    {kBuiltin, "_nb", 0, 0, 1, 1},
    {kBuiltin, "_ix", 0, 0, 1, 1},
    {kBuiltin, "_param", 0, 0, 1, 1},
    {kBuiltin, "_event", 0, 0, 1, 1},
    {kBuiltin, "_key", 0, 0, 1, 1},
    {kBuiltin, "_fd", 0, 0, 1, 1},
    {kBuiltin, "_width", 0, 0, 1, 1},
    {kBuiltin, "_height", 0, 0, 1, 1},
    {kBuiltin, "_xdata", 0, 0, 1, 1},
    {kBuiltin, "_xdatatype", 0, 0, 1, 1},
    {kBuiltin, "_auto", 0, 0, 1, 1},
    {kBuiltin, "_cursor", 1, 1, 0, 0},
    {kBuiltin, "_msg", 1, 1, 0, 0},
    {kBuiltin, "_idletime", 1, 1, 0, 0},
    {kBuiltin, "_idleprop", 1, 1, 0, 0},
    {kMarker, "@ZVdlg", 0, 0, 0, 0},
    {kBuiltin, "dialog", 1, kAnyNamedCount, 0, kAnyCount},
    {kBuiltin, "dialogset", 0, kAnyNamedCount, 1, 1},
};
constexpr int32_t kRowCount = static_cast<int32_t>(sizeof kMainTableRows / sizeof kMainTableRows[0]);

// Carries a data address in a field typed as a function, which lets an error table sit in an
// ordinary row. The value must not be called: a reader has to recognise the row first and cast the
// word back to a record pointer. This needs a platform where a function pointer can hold an
// object's address.
BuiltinFunction ErrorTableWord(const ErrorMessageRecord* table) {
  return reinterpret_cast<BuiltinFunction>(reinterpret_cast<void (*)()>(
      const_cast<ErrorMessageRecord*>(table)));
}

LibraryEntry MakeEntry(const RowSpec& row);

// The first row of a name: a second copy takes everything from it.
const RowSpec& FirstRow(const char* name) {
  // Second copies are passed over, so the result is a row with its own counts. Returning the copy
  // itself would send MakeEntry back here without end.
  for (const RowSpec& r : kMainTableRows)
    if (r.kind != kSecondCopy && std::strcmp(r.name, name) == 0) return r;
  // Reached when a second copy names no other row. The library marker at position 0 ends the
  // recursion, but the entry then becomes a marker, so the name in a kSecondCopy row has to match
  // a full row exactly.
  return kMainTableRows[0];
}

LibraryEntry MakeEntry(const RowSpec& row) {
  // Recurses one level: the copy of plot3 at position 84 leads to the row at 29, and both entries
  // get the same name, counts and starting function. The search runs over the main rows, so
  // kFigureRows cannot hold second copies of its own rows.
  if (row.kind == kSecondCopy) return MakeEntry(FirstRow(row.name));
  LibraryEntry e{};
  switch (row.kind) {
    case kMarker:
    case kHook: e.function = nullptr; break;
    case kBuiltin: e.function = &BuiltinNotBuiltYet; break;
    case kPlotErrors: e.function = ErrorTableWord(kPlotErrorTable); break;
    case kEngineErrors: e.function = ErrorTableWord(kEngineErrorTable); break;
    case kFrameworkErrors: e.function = ErrorTableWord(kFrameworkErrorTable); break;
    case kSecondCopy: break;
  }
  // Copies at most one byte less than the field holds, so the zero left by e{} ends the name even
  // when it is cut. ApplyRows compares with the row description and not with this copy.
  std::strncpy(e.name, row.name, sizeof e.name - 1);
  e.min_inputs = row.min_inputs;
  e.max_inputs = row.max_inputs;
  e.min_outputs = row.min_outputs;
  e.max_outputs = row.max_outputs;
  return e;
}

// The framework's own functions that have landed, by row name.
using RowGroup = const MainTableRow* (*)(size_t* count);
// Applied from top to bottom: where two groups hold the same name, the lower one's function stays.
// A function whose name has no row in kMainTableRows is dropped, so a new built-in needs both.
constexpr RowGroup kLandedRows[] = {
    &SpecialVariableRows,
    &GenericFunctionRows,
    &ApplicationBuiltinRows,
    &DialogBuiltinRows,
    &ApplicationLoadingRows,
    &ControlBuiltinRows,
};

// Writes overriding functions into entries that already exist. out[i] must have been made from
// rows[i], because the match is on the description's name and the write goes to the same position
// in out. Names include their prefix, so an override called +errmsgtable would replace the words
// at positions 1, 112 and 113 together. Later overrides win, and a name that matches nothing is
// ignored.
void ApplyRows(LibraryEntry* out, const RowSpec* rows, int32_t row_count,
               const MainTableRow* overrides, size_t count) {
  // Every copy of a name takes the override, so both copies of a 3-D entry
  // reach the same built-in.
  for (size_t k = 0; k < count; ++k)
    for (int32_t i = 0; i < row_count; ++i)
      if (std::strcmp(rows[i].name, overrides[k].name) == 0) out[i].function = overrides[k].function;
}

struct BuiltTable {
  LibraryEntry entries[kRowCount + 1];
  BuiltTable() {
    // Entries are made before the groups run: making one sets its function anew, which would wipe
    // out a landed function if the order were turned round.
    for (int32_t i = 0; i < kRowCount; ++i) entries[i] = MakeEntry(kMainTableRows[i]);
    entries[kRowCount] = LibraryEntry{};
    for (RowGroup group : kLandedRows) {
      size_t count = 0;
      const MainTableRow* rows = group(&count);
      // For c2dm the control group's row finds position 104 and puts BuiltinC2dm there; the counts
      // 3, 6, 1 and 4 from the description stay.
      ApplyRows(entries, kMainTableRows, kRowCount, rows, count);
    }
  }
};

// The figure library, registered when the host first gives its window
// callbacks.
constexpr RowSpec kFigureRows[] = {
    {kMarker, "!Morvalen", 0, 0, 0, 0},
    {kBuiltin, "figure", 0, 1, 0, 1},
    {kBuiltin, "drawnow", 0, 1, 0, 0},
    {kBuiltin, "currentfigure", 0, 1, 0, 1},
    {kBuiltin, "figuretitle", 1, 1, 0, 0},
    {kBuiltin, "zvload", 1, 1, 0, 1},
};
constexpr int32_t kFigureRowCount = static_cast<int32_t>(sizeof kFigureRows / sizeof kFigureRows[0]);

struct BuiltFigureTable {
  LibraryEntry entries[kFigureRowCount + 1];
  BuiltFigureTable() {
    for (int32_t i = 0; i < kFigureRowCount; ++i) entries[i] = MakeEntry(kFigureRows[i]);
    entries[kFigureRowCount] = LibraryEntry{};
    size_t count = 0;
    const MainTableRow* rows = ApplicationLoadingFigureRows(&count);
    ApplyRows(entries, kFigureRows, kFigureRowCount, rows, count);
  }
};

// Both tables are built during start-up, and the row groups are called at that time. The accessors
// therefore give finished tables from main on; code in another file's start-up initialisation has
// no guaranteed order with these objects and must not read them.
const BuiltFigureTable kFigureTable;

const BuiltTable kMorvalenTable;

}  // namespace

const LibraryEntry* MorvalenMainTable() { return kMorvalenTable.entries; }

int32_t MorvalenMainTableSize() { return kRowCount; }

// The name is compared with its prefix: !Morvalen gives 0 and c2dm gives 104. Where rows share a
// name the first wins, so plot3 gives 29 and not 84. An unknown name gives -1, which has to be
// tested for before it is used as an index.
int32_t MorvalenRowIndex(const char* name) {
  for (int32_t i = 0; i < kRowCount; ++i)
    if (std::strcmp(kMainTableRows[i].name, name) == 0) return i;
  return -1;
}

// The copy runs up to and including kRowCount to take the closing entry along, so out needs
// MorvalenMainTableSize() + 1 entries. Rows the overrides do not name keep their landed function
// or placeholder.
void MakeMorvalenMainTable(LibraryEntry* out, const MainTableRow* overrides, size_t count) {
  for (int32_t i = 0; i <= kRowCount; ++i) out[i] = kMorvalenTable.entries[i];
  ApplyRows(out, kMainTableRows, kRowCount, overrides, count);
}

const LibraryEntry* MorvalenFigureTable() { return kFigureTable.entries; }

int32_t MorvalenFigureTableSize() { return kFigureRowCount; }

// out needs seven entries, the six rows and the closing one. The overrides change the copy and
// leave the shared figure table as it is.
void MakeMorvalenFigureTable(LibraryEntry* out, const MainTableRow* overrides, size_t count) {
  for (int32_t i = 0; i <= kFigureRowCount; ++i) out[i] = kFigureTable.entries[i];
  ApplyRows(out, kFigureRows, kFigureRowCount, overrides, count);
}

}  // namespace kvx
