/*
 * Binds built-in names to the functions that serve them and turns those bindings into the two
 * library tables a host registers. The first call of RegisterGraphicsCommandTables constructs one
 * static BuiltTables, which joins the graphics rows with the layout rows, allocates both arrays at
 * the sizes the framework reports and has the framework's two Make functions fill them; later
 * calls return the same pointers. GraphicsMainRows and GraphicsFigureRows give out the same row
 * lists without building a table. The pointers handed out refer to storage owned here, so a caller
 * must not free them.
 */
#include "plotting/builtins/graphics_tables.h"

#include <iterator>
#include <vector>

#include "plotting/builtins/bar_commands.h"
#include "plotting/builtins/camera_commands.h"
#include "plotting/builtins/contour_commands.h"
#include "plotting/builtins/control_commands.h"
#include "plotting/builtins/figure_builtins.h"
#include "plotting/builtins/image_commands.h"
#include "plotting/builtins/lighting_commands.h"
#include "plotting/builtins/line_plots.h"
#include "plotting/builtins/move_zero.h"
#include "plotting/builtins/polygon_commands.h"
#include "plotting/builtins/response_plots.h"
#include "plotting/builtins/scale_commands.h"
#include "plotting/builtins/text_commands.h"
#include "graphics/commands/style_properties.h"

namespace kvx {

namespace {

// A row names its function in one of two ways. DrawEntry wraps a command that takes a
// DrawContract, and its optional second argument selects the kind of entry, for example
// kCameraQueryEntry for campos but kCameraEntry for camroll. Functions such as BuiltinSubplot or
// BuiltinClf stand in the row directly and take the engine's call themselves. A command moved from
// one form to the other therefore needs a different signature.
const MainTableRow kMainRows[] = {
    {"movezero", &BuiltinMoveZero},
    {"scale", &DrawEntry<&ScaleCommand, kQueryEntry>},
    {"altscale", &DrawEntry<&AltScaleCommand, kQueryEntry>},
    {"label", &DrawEntry<&LabelCommand>},
    {"title", &DrawEntry<&TitleCommand>},
    {"ticks", &DrawEntry<&TicksCommand>},
    {"plotoption", &DrawEntry<&PlotOptionCommand>},
    {"scalefactor", &DrawEntry<&ScaleFactorCommand>},
    {"legend", &DrawEntry<&LegendCommand>},
    {"daspect", &DrawEntry<&DataAspectCommand, kQueryEntry>},
    {"plot", &DrawEntry<&AppendPlot>},
    {"plotset", &PlotsetBuiltin},
    {"area", &DrawEntry<&AppendArea>},
    {"fplot", &DrawEntry<&AppendFunctionPlot>},
    {"polar", &DrawEntry<&AppendPolar>},
    {"line", &DrawEntry<&AppendLines>},
    {"circle", &DrawEntry<&AppendCircles>},
    {"activeregion", &DrawEntry<&AppendActiveRegion>},
    {"image", &DrawEntry<&AppendImage>},
    {"pcolor", &DrawEntry<&AppendPcolor>},
    {"colormap", &DrawEntry<&ColormapCommand>},
    {"bar", &DrawEntry<&AppendBars>},
    {"barh", &DrawEntry<&AppendHorizontalBars>},
    {"quiver", &DrawEntry<&AppendQuiver>},
    {"contour", &DrawEntry<&AppendContour>},
    {"contour3", &DrawEntry<&AppendContour3>},
    {"erlocus", &DrawEntry<&ErlocusCommand, kCameraEntry>},
    {"plot3", &DrawEntry<&AppendPlot3>},
    {"line3", &DrawEntry<&AppendLines3>},
    {"plotpoly", &DrawEntry<&AppendPolygons>},
    {"mesh", &DrawEntry<&AppendMesh>},
    {"surf", &DrawEntry<&AppendSurf>},
    {"sensor3", &DrawEntry<&SensorCommand, kSensorEntry>},
    {"lightangle", &DrawEntry<&LightAngleCommand>},
    {"material", &DrawEntry<&MaterialCommand>},
    {"camdolly", &DrawEntry<&CameraDollyCommand, kCameraEntry>},
    {"camorbit", &DrawEntry<&CameraOrbitCommand, kCameraEntry>},
    {"campan", &DrawEntry<&CameraPanCommand, kCameraEntry>},
    {"campos", &DrawEntry<&CameraPositionCommand, kCameraQueryEntry>},
    {"camproj", &DrawEntry<&CameraProjectionCommand, kCameraQueryEntry>},
    {"camroll", &DrawEntry<&CameraRollCommand, kCameraEntry>},
    {"camtarget", &DrawEntry<&CameraTargetCommand, kCameraQueryEntry>},
    {"camup", &DrawEntry<&CameraUpCommand, kCameraQueryEntry>},
    {"camva", &DrawEntry<&CameraViewAngleCommand, kCameraQueryEntry>},
    {"camzoom", &DrawEntry<&CameraZoomCommand, kCameraEntry>},
    {"bodemag", &DrawEntry<&BodeMagCommand, kResponseEntry>},
    {"bodephase", &DrawEntry<&BodePhaseCommand, kResponseEntry>},
    {"dbodemag", &DrawEntry<&DiscreteBodeMagCommand, kResponseEntry>},
    {"dbodephase", &DrawEntry<&DiscreteBodePhaseCommand, kResponseEntry>},
    {"dsigma", &DrawEntry<&DiscreteSigmaCommand, kResponseEntry>},
    {"sigma", &DrawEntry<&SigmaCommand, kResponseEntry>},
    {"nyquist", &DrawEntry<&NyquistCommand, kResponseEntry>},
    {"nichols", &DrawEntry<&NicholsCommand, kResponseEntry>},
    {"dnyquist", &DrawEntry<&DiscreteNyquistCommand, kResponseEntry>},
    {"dnichols", &DrawEntry<&DiscreteNicholsCommand, kResponseEntry>},
    {"rlocus", &DrawEntry<&RootLocusCommand, kResponseEntry>},
    {"plotroots", &DrawEntry<&PlotRootsCommand>},
    {"zgrid", &DrawEntry<&ZGridCommand, kGridEntry>},
    {"sgrid", &DrawEntry<&SGridCommand, kGridEntry>},
    {"hgrid", &DrawEntry<&HGridCommand, kGridEntry>},
    {"ngrid", &DrawEntry<&NGridCommand, kGridEntry>},
    {"step", &DrawEntry<&StepCommand, kResponseEntry>},
    {"dstep", &DrawEntry<&DiscreteStepCommand, kResponseEntry>},
    {"impulse", &DrawEntry<&ImpulseCommand, kResponseEntry>},
    {"dimpulse", &DrawEntry<&DiscreteImpulseCommand, kResponseEntry>},
    {"initial", &DrawEntry<&InitialCommand, kResponseEntry>},
    {"dinitial", &DrawEntry<&DiscreteInitialCommand, kResponseEntry>},
    {"hstep", &DrawEntry<&HybridStepCommand>},
    {"lsim", &DrawEntry<&SimulateCommand, kResponseEntry>},
    {"dlsim", &DrawEntry<&DiscreteSimulateCommand, kResponseEntry>},
    {"subplot", &BuiltinSubplot},
    {"slider", &DrawEntry<&AppendSliders>},
    {"button", &DrawEntry<&AppendButtons>},
    {"pushbutton", &DrawEntry<&AppendPushButtons>},
    {"popupmenu", &DrawEntry<&AppendPopupMenu>},
    {"textfield", &DrawEntry<&AppendTextFields>},
    {"text", &DrawEntry<&TextCommand>},
    {"math", &DrawEntry<&MathCommand>},
    {"fontset", &BuiltinFontset},
    {"settabs", &DrawEntry<&AppendTabStops>},
    {"vertcontrols", &DrawEntry<&AppendVerticalSwitch>},
    {"firstrun", &BuiltinFirstRun},
    {"scalesync", &BuiltinScaleSync},
    {"scaleoverview", &BuiltinScaleOverview},
    {"clf", &BuiltinClf},
    {"redraw", &BuiltinRedraw},
    {"idlestate", &BuiltinIdleState},
    {"zvcurrentlanguage", &BuiltinCurrentLanguage},
};

// These rows go to the figure table only; AllMainRows does not include them. A host that registers
// just the main table gets none of these four names from here.
const MainTableRow kFigureRows[] = {
    {"figure", &BuiltinFigure},
    {"drawnow", &BuiltinDrawnow},
    {"currentfigure", &BuiltinCurrentFigure},
    {"figuretitle", &BuiltinFigureTitle},
};

// Deduces the row count from the array type, so it follows the array when a row is added;
// kFigureRows gives 4. A plain pointer does not compile here, which rules out counting from a
// decayed array.
template <size_t N>
constexpr size_t CountOf(const MainTableRow (&)[N]) {
  return N;
}

// The rows above and the layout rows, in one list.
const std::vector<MainTableRow>& AllMainRows() {
  // Built on first use and not changed afterwards, so the data pointers handed out from it stay
  // valid until the program's statics are destroyed.
  static const std::vector<MainTableRow> rows = [] {
    std::vector<MainTableRow> all(std::begin(kMainRows), std::end(kMainRows));
    size_t count = 0;
    // LayoutBuiltinRows sets count as it returns the pointer, so it needs its own statement before
    // the insert that uses both.
    const MainTableRow* layout = LayoutBuiltinRows(&count);
    all.insert(all.end(), layout, layout + count);
    return all;
  }();
  return rows;
}

// Owns the two arrays for the life of the program. Its constructor calls AllMainRows, whose static
// list is therefore complete first and is destroyed after this object.
struct BuiltTables {
  // Sized by the framework's tables at run time.
  LibraryEntry* main = nullptr;
  LibraryEntry* figure = nullptr;
  BuiltTables() {
    // The sizes come from function calls, not constants, hence heap arrays. Each has one entry
    // more than the framework's table size; the Make functions get no array length, so this
    // allocation has to match what they write.
    main = new LibraryEntry[static_cast<size_t>(MorvalenMainTableSize()) + 1];
    figure = new LibraryEntry[static_cast<size_t>(MorvalenFigureTableSize()) + 1];
    MakeMorvalenMainTable(main, AllMainRows().data(), AllMainRows().size());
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
  // The language runs this initialisation once, even when several threads make the first call
  // together.
  static const BuiltTables tables;
  return {tables.main, tables.figure};
}

// The list includes the layout rows as well as the rows written out above, the same rows in the
// same order that the main table is built from.
const MainTableRow* GraphicsMainRows(size_t* count) {
  *count = AllMainRows().size();
  return AllMainRows().data();
}

const MainTableRow* GraphicsFigureRows(size_t* count) {
  *count = CountOf(kFigureRows);
  return kFigureRows;
}

}  // namespace kvx
