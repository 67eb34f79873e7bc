/*
 * Binds command names to their handler functions and turns those bindings into the library tables
 * the framework uses. Two constant row lists feed the Morvalen builders, which fill heap arrays
 * the first time RegisterGraphicsCommandTables runs; later calls return the same arrays. The row
 * accessors hand out the constant lists directly and do not trigger that build.
 */
#include "graphics/commands/builtins/graphics_tables.h"

#include "graphics/commands/builtins/figure_builtins.h"
#include "graphics/commands/builtins/line_plots.h"
#include "graphics/commands/style_properties.h"

namespace kvx {

namespace {

// Drawing commands share the DrawEntry template; passing the append function as a template
// argument gives each row its own plain function pointer.
const MainTableRow kMainRows[] = {
    {"plot", &DrawEntry<&AppendPlot>},
    {"plotset", &PlotsetBuiltin},
    {"area", &DrawEntry<&AppendArea>},
    {"fplot", &DrawEntry<&AppendFunctionPlot>},
    {"polar", &DrawEntry<&AppendPolar>},
    {"line", &DrawEntry<&AppendLines>},
    {"circle", &DrawEntry<&AppendCircles>},
    {"activeregion", &DrawEntry<&AppendActiveRegion>},
    {"plot3", &DrawEntry<&AppendPlot3>},
    {"line3", &DrawEntry<&AppendLines3>},
    {"subplot", &BuiltinSubplot},
    {"firstrun", &BuiltinFirstRun},
    {"subplots", &BuiltinSubplots},
    {"subplotprops", &BuiltinSubplotProps},
    {"subplotsync", &BuiltinSubplotSync},
    {"subplotpos", &BuiltinSubplotPos},
    {"subplotsize", &BuiltinSubplotSize},
    {"subplotspring", &BuiltinSubplotSpring},
    {"subplotparam", &BuiltinSubplotParam},
    {"scalesync", &BuiltinScaleSync},
    {"scaleoverview", &BuiltinScaleOverview},
    {"clf", &BuiltinClf},
    {"redraw", &BuiltinRedraw},
    {"idlestate", &BuiltinIdleState},
    {"zvcurrentlanguage", &BuiltinCurrentLanguage},
};

const MainTableRow kFigureRows[] = {
    {"figure", &BuiltinFigure},
    {"drawnow", &BuiltinDrawnow},
    {"currentfigure", &BuiltinCurrentFigure},
    {"figuretitle", &BuiltinFigureTitle},
};

// N is deduced from the array's type, so adding a row updates the count; a bare pointer does not
// compile here.
template <size_t N>
constexpr size_t CountOf(const MainTableRow (&)[N]) {
  return N;
}

struct BuiltTables {
  // Sized by the framework's tables at run time.
  LibraryEntry* main = nullptr;
  LibraryEntry* figure = nullptr;
  BuiltTables() {
    main = new LibraryEntry[static_cast<size_t>(MorvalenMainTableSize()) + 1];
    figure = new LibraryEntry[static_cast<size_t>(MorvalenFigureTableSize()) + 1];
    MakeMorvalenMainTable(main, kMainRows, CountOf(kMainRows));
    MakeMorvalenFigureTable(figure, kFigureRows, CountOf(kFigureRows));
  }
  ~BuiltTables() {
    delete[] main;
    delete[] figure;
  }
  // A copy would hold the same two pointers, and both destructors would delete them.
  BuiltTables(const BuiltTables&) = delete;
  BuiltTables& operator=(const BuiltTables&) = delete;
};

}  // namespace

GraphicsCommandTables RegisterGraphicsCommandTables() {
  // Initialised once, even with concurrent first calls, and destroyed at program exit; callers
  // borrow the pointers and must not delete them.
  static const BuiltTables tables;
  return {tables.main, tables.figure};
}

// count is written unconditionally, so it must not be null.
const MainTableRow* GraphicsMainRows(size_t* count) {
  *count = CountOf(kMainRows);
  return kMainRows;
}

const MainTableRow* GraphicsFigureRows(size_t* count) {
  *count = CountOf(kFigureRows);
  return kFigureRows;
}

}  // namespace kvx
