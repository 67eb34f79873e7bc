/*
 * Builds the framework's main function table: a fixed, ordered list of rows whose functions are
 * filled in by name afterwards. BuildMorvalenRows does the work for the main table and for the
 * figure table: it copies rows, closes the table and writes in the overriding functions.
 * BuiltTable runs it once plain and then once per group of landed rows, so a later group wins over
 * an earlier one. The result is built on the first request and shared from then on; a caller that
 * wants its own functions gets a changed copy from MakeMorvalenMainTable.
 */
#include "app/store/main_table.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/builtins/application_builtins.h"
#include "app/builtins/control_builtin_rows.h"
#include "app/handlers/special_variables.h"
#include "app/language/application_loading.h"
#include "app/language/generic_function.h"
#include "app/menus/dialog_builtins.h"
#include "app/store/framework_errors.h"

namespace kvx {

// The record with code 0 and null texts closes the list, so new records go before it. The
// errmsgtable row near the top of the main table refers to this array, which is why it must live
// as long as the program.
const ErrorMessageRecord kPlotErrorTable[] = {
    {10001, "plotOverflow", "Not enough memory for plot"},
    {0, nullptr, nullptr},
};

// out must have room for count + 1 entries, the last one closing the table. rows and out may be
// the same array: the copy then changes nothing and just the overrides are applied, which
// BuiltTable relies on. An override replaces a row's function and leaves its name and argument
// counts alone, so the counts in the row list stay in force whatever function lands.
void BuildMorvalenRows(LibraryEntry* out, const LibraryEntry* rows, int32_t count,
                       const MainTableRow* overrides, size_t override_count) {
  for (int32_t i = 0; i < count; ++i) out[i] = rows[i];
  out[count] = LibraryEntry{};
  // With no overrides the pointer is not read, so null is allowed, as in BuiltTable's first call;
  // the index and its sort are skipped too.
  if (override_count == 0) return;
  // Every copy of a name takes the override, so both copies of a 3-D entry
  // reach the same built-in; a later override of a name wins. The rows are
  // found through their names in order, not by a pass over all of them for
  // each override.
  auto before = [](const char* a, const char* b) { return std::strcmp(a, b) < 0; };
  // Positions are sorted instead of the rows, since the row order is fixed and compiled code
  // refers to it. After the sort, by_name[r] is the position in out of the row with rank r by
  // name.
  std::vector<int32_t> by_name(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) by_name[static_cast<size_t>(i)] = i;
  // The comparison reads names through out, which the copy above has filled. Later writes touch
  // the function and not the name, so the order stays valid for the whole override loop. Rows of
  // equal name land side by side in no particular order, which does not matter because they get
  // the same function.
  std::sort(by_name.begin(), by_name.end(),
            [&](int32_t a, int32_t b) { return before(out[a].name, out[b].name); });
  for (size_t k = 0; k < override_count; ++k) {
    const char* name = overrides[k].name;
    // Finds the first position whose name is not below the wanted one. If the table has no such
    // name, at is the end or a row with a greater name; the loop below then does nothing and the
    // override is dropped without an error.
    auto at = std::lower_bound(by_name.begin(), by_name.end(), name,
                               [&](int32_t i, const char* n) { return before(out[i].name, n); });
    // For plot3 the search lands on positions 29 and 84, which sit side by side in by_name; both
    // get the function, and the next name, plotoption, ends the loop. The test against the end
    // comes first because nothing may be read past the last name.
    for (; at != by_name.end() && std::strcmp(out[*at].name, name) == 0; ++at)
      out[*at].function = overrides[k].function;
  }
}

namespace {

// The rows in their pinned order. A built-in's function comes from the part
// that builds it (the landed rows below, or a higher layer's overrides).
const LibraryEntry kMainLibraryRows[] = {
    LibraryRow(RowKind::kLibrary, "Morvalen"),
    LibraryRow(RowKind::kHook, "errmsgtable", {}, RowWord(kPlotErrorTable)),
    LibraryRow(RowKind::kBuiltin, "movezero", {3, 3, 1, 2}),
    LibraryRow(RowKind::kBuiltin, "scale", {0, 3, 0, 2}),
    LibraryRow(RowKind::kBuiltin, "altscale", {1, 1, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "label", {1, 3, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "title", {1, 1, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "ticks", {2, 4, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "plotoption", {0, kAnyCount, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "scalefactor", {0, 1, 0, 1}),
    LibraryRow(RowKind::kBuiltin, "legend", {1, 2, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "plot", {1, kAnyNamedCount, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "plotset", {0, kAnyNamedCount, 1, 1}),
    LibraryRow(RowKind::kBuiltin, "area", {1, kAnyNamedCount, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "fplot", {1, kAnyNamedCount, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "polar", {2, kAnyNamedCount, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "line", {2, kAnyNamedCount, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "circle", {3, kAnyNamedCount, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "activeregion", {3, kAnyNamedCount, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "image", {1, kAnyNamedCount, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "pcolor", {1, kAnyNamedCount, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "colormap", {0, 1, 0, 1}),
    LibraryRow(RowKind::kBuiltin, "contour", {1, 4, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "bar", {1, kAnyNamedCount, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "barh", {1, kAnyNamedCount, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "quiver", {2, kAnyNamedCount, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "text", {1, kAnyNamedCount, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "fontset", {0, kAnyNamedCount, 1, 1}),
    LibraryRow(RowKind::kBuiltin, "math", {3, kAnyNamedCount, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "plot3", {3, kAnyNamedCount, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "line3", {2, kAnyNamedCount, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "plotpoly", {4, kAnyNamedCount, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "mesh", {1, kAnyNamedCount, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "surf", {1, kAnyNamedCount, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "contour3", {1, 4, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "sensor3", {3, kAnyNamedCount, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "lightangle", {2, 3, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "material", {1, 1, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "camdolly", {1, 1, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "camorbit", {1, 2, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "campan", {2, 2, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "campos", {0, 1, 0, 1}),
    LibraryRow(RowKind::kBuiltin, "camproj", {0, 1, 0, 1}),
    LibraryRow(RowKind::kBuiltin, "camroll", {1, 1, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "camtarget", {0, 1, 0, 1}),
    LibraryRow(RowKind::kBuiltin, "camup", {0, 1, 0, 1}),
    LibraryRow(RowKind::kBuiltin, "camva", {0, 1, 0, 1}),
    LibraryRow(RowKind::kBuiltin, "camzoom", {1, 1, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "daspect", {0, 1, 0, 1}),
    LibraryRow(RowKind::kBuiltin, "bodemag", {2, kAnyNamedCount, 0, 2}),
    LibraryRow(RowKind::kBuiltin, "bodephase", {2, kAnyNamedCount, 0, 2}),
    LibraryRow(RowKind::kBuiltin, "dbodemag", {3, kAnyNamedCount, 0, 2}),
    LibraryRow(RowKind::kBuiltin, "dbodephase", {3, kAnyNamedCount, 0, 2}),
    LibraryRow(RowKind::kBuiltin, "dimpulse", {3, kAnyNamedCount, 0, 2}),
    LibraryRow(RowKind::kBuiltin, "dinitial", {4, kAnyNamedCount, 0, 2}),
    LibraryRow(RowKind::kBuiltin, "dlsim", {4, kAnyNamedCount, 0, 2}),
    LibraryRow(RowKind::kBuiltin, "dnichols", {2, kAnyNamedCount, 0, 3}),
    LibraryRow(RowKind::kBuiltin, "dnyquist", {2, kAnyNamedCount, 0, 3}),
    LibraryRow(RowKind::kBuiltin, "dsigma", {5, kAnyNamedCount, 0, 2}),
    LibraryRow(RowKind::kBuiltin, "dstep", {3, kAnyNamedCount, 0, 2}),
    LibraryRow(RowKind::kBuiltin, "erlocus", {2, 4, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "hgrid", {0, kAnyNamedCount, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "hstep", {5, kAnyNamedCount, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "impulse", {2, kAnyNamedCount, 0, 2}),
    LibraryRow(RowKind::kBuiltin, "initial", {3, kAnyNamedCount, 0, 2}),
    LibraryRow(RowKind::kBuiltin, "lsim", {4, kAnyNamedCount, 0, 2}),
    LibraryRow(RowKind::kBuiltin, "ngrid", {0, kAnyNamedCount, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "nichols", {2, kAnyNamedCount, 0, 3}),
    LibraryRow(RowKind::kBuiltin, "nyquist", {2, kAnyNamedCount, 0, 3}),
    LibraryRow(RowKind::kBuiltin, "plotroots", {1, kAnyNamedCount, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "responseset", {0, kAnyNamedCount, 1, 1}),
    LibraryRow(RowKind::kBuiltin, "rlocus", {2, kAnyNamedCount, 0, 1}),
    LibraryRow(RowKind::kBuiltin, "sgrid", {0, kAnyNamedCount, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "sigma", {4, kAnyNamedCount, 0, 2}),
    LibraryRow(RowKind::kBuiltin, "step", {2, kAnyNamedCount, 0, 2}),
    LibraryRow(RowKind::kBuiltin, "zgrid", {0, kAnyNamedCount, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "subplot", {1, 3, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "slider", {3, kAnyNamedCount, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "button", {2, kAnyNamedCount, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "pushbutton", {1, kAnyNamedCount, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "popupmenu", {3, kAnyNamedCount, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "textfield", {3, kAnyNamedCount, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "settabs", {1, 1, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "vertcontrols", {1, 1, 0, 0}),
    // Second copies of the 3-D entries, with the counts of their first
    // copies: compiled code that names their positions reaches the same
    // built-ins.
    LibraryRow(RowKind::kBuiltin, "plot3", {3, kAnyNamedCount, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "line3", {2, kAnyNamedCount, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "plotpoly", {4, kAnyNamedCount, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "mesh", {1, kAnyNamedCount, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "surf", {1, kAnyNamedCount, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "contour3", {1, 4, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "sensor3", {3, kAnyNamedCount, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "lightangle", {2, 3, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "material", {1, 1, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "camdolly", {1, 1, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "camorbit", {1, 2, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "campan", {2, 2, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "campos", {0, 1, 0, 1}),
    LibraryRow(RowKind::kBuiltin, "camproj", {0, 1, 0, 1}),
    LibraryRow(RowKind::kBuiltin, "camroll", {1, 1, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "camtarget", {0, 1, 0, 1}),
    LibraryRow(RowKind::kBuiltin, "camup", {0, 1, 0, 1}),
    LibraryRow(RowKind::kBuiltin, "camva", {0, 1, 0, 1}),
    LibraryRow(RowKind::kBuiltin, "camzoom", {1, 1, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "daspect", {0, 1, 0, 1}),
    // Control-system conversions.
    LibraryRow(RowKind::kBuiltin, "c2dm", {3, 6, 1, 4}),
    LibraryRow(RowKind::kBuiltin, "d2cm", {3, 6, 1, 4}),
    LibraryRow(RowKind::kBuiltin, "ss2tf", {4, 5, 1, 2}),
    LibraryRow(RowKind::kBuiltin, "tf2ss", {2, 2, 1, 4}),
    LibraryRow(RowKind::kBuiltin, "zp2ss", {3, 3, 1, 4}),
    LibraryRow(RowKind::kBuiltin, "margin", {2, 3, 1, 4}),
    LibraryRow(RowKind::kBuiltin, "dmargin", {2, 4, 1, 4}),
    // The framework section.
    LibraryRow(RowKind::kLibrary, "Morvalen"),
    // The framework's codes before the engine's: identifiers that both
    // tables hold ("varNotFound") name the framework's code.
    LibraryRow(RowKind::kHook, "errmsgtable", {}, RowWord(kFrameworkErrorTable)),
    LibraryRow(RowKind::kHook, "errmsgtable", {}, RowWord(kEngineErrorTable)),
    LibraryRow(RowKind::kHook, "genericFun", {1, 1, 0, kAnyCount}),
    LibraryRow(RowKind::kHook, "readlib"),
    LibraryRow(RowKind::kHook, "read"),
    LibraryRow(RowKind::kBuiltin, "subplots", {0, 1, 0, 1}),
    LibraryRow(RowKind::kBuiltin, "subplotprops", {0, 2, 0, 2}),
    LibraryRow(RowKind::kBuiltin, "subplotsync", {0, 1, 0, 1}),
    LibraryRow(RowKind::kBuiltin, "subplotpos", {0, 1, 0, 1}),
    LibraryRow(RowKind::kBuiltin, "subplotsize", {0, 2, 0, 2}),
    LibraryRow(RowKind::kBuiltin, "subplotspring", {0, 1, 0, 1}),
    LibraryRow(RowKind::kBuiltin, "subplotparam", {0, 1, 0, 1}),
    LibraryRow(RowKind::kBuiltin, "scalesync", {1, 2, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "scaleoverview", {1, 2, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "clf"),
    LibraryRow(RowKind::kBuiltin, "redraw"),
    LibraryRow(RowKind::kBuiltin, "idlestate", {0, 1, 0, 1}),
    LibraryRow(RowKind::kBuiltin, "zvcurrentlanguage", {0, 1, 0, 2}),
    LibraryRow(RowKind::kBuiltin, "firstrun", {0, 0, 1, 1}),
    LibraryRow(RowKind::kBuiltin, "cancel", {0, 1, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "zvtitle", {0, 1, 0, 1}),
    LibraryRow(RowKind::kBuiltin, "zvversion", {0, 1, 0, 1}),
    LibraryRow(RowKind::kBuiltin, "zvhelp", {0, 1, 0, 1}),
    LibraryRow(RowKind::kBuiltin, "zvwindowsize", {0, 1, 0, 1}),
    LibraryRow(RowKind::kBuiltin, "zvcall", {2, kAnyCount, 0, kAnyCount}),
    LibraryRow(RowKind::kBuiltin, "zvcurrentinstance", {0, 0, 1, 1}),
    LibraryRow(RowKind::kBuiltin, "zvinstances", {0, 0, 1, 1}),
    LibraryRow(RowKind::kBuiltin, "zvinstancetitle", {1, 1, 1, 1}),
    LibraryRow(RowKind::kBuiltin, "zvguicmd", {1, 3, 0, 2}),
    LibraryRow(RowKind::kBuiltin, "zvselect", {0, 1, 0, 1}),
    LibraryRow(RowKind::kBuiltin, "_z", {0, 0, 1, 1}),
    LibraryRow(RowKind::kBuiltin, "_z0", {0, 0, 1, 1}),
    LibraryRow(RowKind::kBuiltin, "_z1", {0, 0, 1, 1}),
    LibraryRow(RowKind::kBuiltin, "_x", {0, 0, 1, 1}),
    LibraryRow(RowKind::kBuiltin, "_x0", {0, 0, 1, 1}),
    LibraryRow(RowKind::kBuiltin, "_x1", {0, 0, 1, 1}),
    LibraryRow(RowKind::kBuiltin, "_y", {0, 0, 1, 1}),
    LibraryRow(RowKind::kBuiltin, "_y0", {0, 0, 1, 1}),
    LibraryRow(RowKind::kBuiltin, "_y1", {0, 0, 1, 1}),
    LibraryRow(RowKind::kBuiltin, "_theta", {0, 0, 1, 1}),
    LibraryRow(RowKind::kBuiltin, "_theta0", {0, 0, 1, 1}),
    LibraryRow(RowKind::kBuiltin, "_theta1", {0, 0, 1, 1}),
    LibraryRow(RowKind::kBuiltin, "_rho", {0, 0, 1, 1}),
    LibraryRow(RowKind::kBuiltin, "_rho0", {0, 0, 1, 1}),
    LibraryRow(RowKind::kBuiltin, "_rho1", {0, 0, 1, 1}),
    LibraryRow(RowKind::kBuiltin, "_p0", {0, 0, 1, 1}),
    LibraryRow(RowKind::kBuiltin, "_p1", {0, 0, 1, 1}),
    LibraryRow(RowKind::kBuiltin, "_kx", {0, 0, 1, 1}),
    LibraryRow(RowKind::kBuiltin, "_ky", {0, 0, 1, 1}),
    LibraryRow(RowKind::kBuiltin, "_kz", {0, 0, 1, 1}),
    LibraryRow(RowKind::kBuiltin, "_dx", {0, 0, 1, 1}),
    LibraryRow(RowKind::kBuiltin, "_dy", {0, 0, 1, 1}),
    LibraryRow(RowKind::kBuiltin, "_dz", {0, 0, 1, 1}),
    LibraryRow(RowKind::kBuiltin, "_q", {0, 0, 1, 1}),
    LibraryRow(RowKind::kBuiltin, "_m", {0, 0, 1, 1}),
    LibraryRow(RowKind::kBuiltin, "_id", {0, 0, 1, 1}),
    LibraryRow(RowKind::kBuiltin, "_nb", {0, 0, 1, 1}),
    LibraryRow(RowKind::kBuiltin, "_ix", {0, 0, 1, 1}),
    LibraryRow(RowKind::kBuiltin, "_param", {0, 0, 1, 1}),
    LibraryRow(RowKind::kBuiltin, "_event", {0, 0, 1, 1}),
    LibraryRow(RowKind::kBuiltin, "_key", {0, 0, 1, 1}),
    LibraryRow(RowKind::kBuiltin, "_fd", {0, 0, 1, 1}),
    LibraryRow(RowKind::kBuiltin, "_width", {0, 0, 1, 1}),
    LibraryRow(RowKind::kBuiltin, "_height", {0, 0, 1, 1}),
    LibraryRow(RowKind::kBuiltin, "_xdata", {0, 0, 1, 1}),
    LibraryRow(RowKind::kBuiltin, "_xdatatype", {0, 0, 1, 1}),
    LibraryRow(RowKind::kBuiltin, "_auto", {0, 0, 1, 1}),
    LibraryRow(RowKind::kBuiltin, "_cursor", {1, 1, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "_msg", {1, 1, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "_idletime", {1, 1, 0, 0}),
    LibraryRow(RowKind::kBuiltin, "_idleprop", {1, 1, 0, 0}),
    LibraryRow(RowKind::kSection, "ZVdlg"),
    LibraryRow(RowKind::kBuiltin, "dialog", {1, kAnyNamedCount, 0, kAnyCount}),
    LibraryRow(RowKind::kBuiltin, "dialogset", {0, kAnyNamedCount, 1, 1}),
};
// Counts the rows without the closing entry, so arrays built from them have kRowCount + 1
// elements. A row inserted in the middle shifts the positions after it, which compiled code refers
// to; the copies of plot3, for one, belong at 29 and 84.
constexpr int32_t kRowCount = static_cast<int32_t>(sizeof kMainLibraryRows / sizeof kMainLibraryRows[0]);

// The framework's own functions that have landed, by row name.
using RowGroup = const MainTableRow* (*)(size_t* count);
// Groups are applied from top to bottom, and for a name in two groups the lower one wins. A group
// can fill in a row but not add one: a new built-in needs its row in kMainLibraryRows as well, or
// its function is dropped. The pointers are called while the table is being built, so a group must
// not ask for the main table itself, which would re-enter its unfinished initialisation.
constexpr RowGroup kLandedRows[] = {
    &SpecialVariableRows,
    &GenericFunctionRows,
    &ApplicationBuiltinRows,
    &DialogBuiltinRows,
    &ApplicationLoadingRows,
    &ControlBuiltinRows,
};

// Holds the finished table with its closing entry. The two stages need this order: the plain copy
// sets names, counts and the error tables, and the groups then put their functions over it.
struct BuiltTable {
  LibraryEntry entries[kRowCount + 1];
  BuiltTable() {
    BuildMorvalenRows(entries, kMainLibraryRows, kRowCount, nullptr, 0);
    for (RowGroup group : kLandedRows) {
      size_t count = 0;
      const MainTableRow* rows = group(&count);
      // entries is source and target here, so functions set by earlier groups survive unless this
      // group names the same row. Matching goes by name and not by place: the function of
      // responseset comes with the control rows, while its row stands at position 70 among the
      // plot functions.
      BuildMorvalenRows(entries, entries, kRowCount, rows, count);
    }
  }
};

// Built at its first use, not at start-up: a program that never registers
// the framework's table does not pay for it.
const BuiltTable& MorvalenTable() {
  static const BuiltTable table;
  return table;
}

}  // namespace

const LibraryEntry* MorvalenMainTable() { return MorvalenTable().entries; }

// Leaves out the closing entry and does not build the table. A buffer for MakeMorvalenMainTable
// needs one entry more than this.
int32_t MorvalenMainTableSize() { return kRowCount; }

// Looks the name up in the fixed row list, so a call does not build the table; positions are the
// same in both. For a name with two rows the first is returned: plot3 gives 29 and not its second
// copy at 84. The name must not be null, since strcmp reads it.
int32_t MorvalenRowIndex(const char* name) {
  for (int32_t i = 0; i < kRowCount; ++i)
    if (std::strcmp(kMainLibraryRows[i].name, name) == 0) return i;
  // Zero is a real position, that of the library row, so a missing name is reported as -1 and
  // callers have to test for it before using the result as an index.
  return -1;
}

// Starts from the finished shared table and not from the bare row list, so landed functions stay
// in the rows the overrides do not name, and an override beats a landed function of the same name.
// out is the caller's buffer of MorvalenMainTableSize() + 1 entries; the shared table itself is
// not changed. A count of 0 gives a plain copy.
void MakeMorvalenMainTable(LibraryEntry* out, const MainTableRow* overrides, size_t count) {
  BuildMorvalenRows(out, MorvalenTable().entries, kRowCount, overrides, count);
}

}  // namespace kvx
