/*
 * Checks the common entry that graphics commands go through, then whole scripts and draw handlers,
 * and last the table that maps command names to functions. RunDrawEntry decides from the entry
 * variant, the subplot being drawn and the number of outputs whether to call the implementation,
 * and afterwards whether to mark the figure changed. A probe in place of a real command records
 * what it was given. A direct call needs the setup of a draw handler around it: an open display
 * list and then a chosen subplot, with the list ended afterwards.
 */
#include "plotting/builtins/command_entry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/store/framework_errors.h"
#include "app/store/main_table.h"
#include "engine/core/registry.h"
#include "graphics_fixture.h"
#include "plotting/builtins/graphics_tables.h"

namespace kvx {
namespace {

using testing::GraphicsFixture;

// What the probe implementation saw.
struct Seen {
  int calls = 0;
  bool had_subplot = false;
  int result = 0;
};
// Shared between test and probe, because the implementation is a plain function pointer and can
// carry no data of its own. It has to be reset before each call of the entry.
Seen g_seen;

// Stands in for a command's implementation: counts the call, notes whether a subplot was handed
// over, and returns the code the test stored beforehand.
int Probe(DrawContract* c) {
  ++g_seen.calls;
  g_seen.had_subplot = c->subplot != nullptr;
  return g_seen.result;
}

// result is what the probe returns, rc what the entry returns. They differ when the entry refuses
// with 400 and never calls the probe.
struct VariantCase {
  const char* name;
  EntryVariant variant;
  bool drawing;     // a subplot is being drawn
  int nargin, nargout;
  int result;       // of the implementation
  int rc;           // of the entry
  bool ran;
  bool changed;
};

TEST(CommandEntry, Variants) {
  // The figure is marked changed only when the implementation ran, returned 0 and no output was
  // requested; the sensor entry does not mark it even then. A response with an output may run
  // without a subplot because it returns data instead of drawing, while an initial entry is
  // refused there even with an output.
  const VariantCase cases[] = {
      {"plain", EntryVariant{}, true, 1, 0, 0, 0, true, true},
      {"plain failing", EntryVariant{}, true, 1, 0, 20, 20, true, false},
      {"plain outside drawing", EntryVariant{}, false, 1, 0, 0, 400, false, false},
      {"response with output, nothing drawn", kResponseEntry, false, 2, 1, 0, 0, true, false},
      {"response without output, nothing drawn", kResponseEntry, false, 2, 0, 0, 400, false, false},
      {"response drawn", kResponseEntry, true, 2, 0, 0, 0, true, true},
      {"response drawn with output", kResponseEntry, true, 2, 1, 0, 0, true, false},
      {"initial with output", kInitialEntry, true, 3, 1, 0, 0, true, false},
      {"initial outside drawing", kInitialEntry, false, 3, 1, 0, 400, false, false},
      {"query", kQueryEntry, true, 0, 1, 0, 0, true, false},
      {"query setting", kQueryEntry, true, 1, 0, 0, 0, true, true},
      {"camera query", kCameraQueryEntry, true, 0, 1, 0, 0, true, false},
      {"camera outside drawing", kCameraEntry, false, 1, 0, 0, 400, false, false},
      // erlocus uses the camera entry: its implementation's error comes back.
      {"erlocus failing", kCameraEntry, true, 2, 0, 20, 20, true, false},
      {"sensor", kSensorEntry, true, 3, 0, 0, 0, true, false},
      {"grid", kGridEntry, true, 0, 0, 0, 0, true, true},
  };
  for (const VariantCase& v : cases) {
    GraphicsFixture f;
    ASSERT_EQ(f.Run("figure;"), 0);
    ZvMemoryBlock* block = f.block();
    // As inside a draw handler of the figure.
    SetCallContext(&block->call_context, block->current_figure, block, false);
    BeginDisplayList(block, block->current_figure, true);
    // The subplot is chosen after the display list has been opened; -1 stands for none being
    // drawn.
    SetCurrentSubplot(block, v.drawing ? 0 : -1);
    // Creating the figure may already have set the changed flag, so it is cleared right before the
    // call that is measured.
    f.Figure()->flags = 0;
    g_seen = Seen{};
    g_seen.result = v.result;
    // The entry receives the address of the call context as an integer, the form in which
    // built-ins get their last parameter.
    const int rc = RunDrawEntry(f.ctx(), v.nargin, v.nargout,
                                reinterpret_cast<uintptr_t>(&block->call_context), &Probe, v.variant);
    EXPECT_EQ(rc, v.rc) << v.name;
    EXPECT_EQ(g_seen.calls, v.ran ? 1 : 0) << v.name;
    if (v.ran) {
      // Only the response entry with an output runs without a subplot, and its implementation must
      // then cope with a null pointer.
      EXPECT_EQ(g_seen.had_subplot, v.drawing) << v.name;
    }
    EXPECT_EQ((f.Figure()->flags & kInstanceFigureChanged) != 0, v.changed) << v.name;
    EndDisplayList(block);
  }
}

TEST(CommandEntry, GridEntryGetsTheGridStyle) {
  GraphicsFixture f;
  ASSERT_EQ(f.Run("figure;"), 0);
  ZvMemoryBlock* block = f.block();
  // An unusual colour in style 2 of the figure, so that finding it in the contract shows where the
  // grid entry took its style from.
  f.Figure()->styles[2].color = 0xFF123456u;
  BeginDisplayList(block, block->current_figure, true);
  SetCurrentSubplot(block, 0);
  // Static, because the lambda must convert to a function pointer and so cannot capture a local
  // variable.
  static uint32_t colour = 0;
  const int rc = RunDrawEntry(
      f.ctx(), 0, 0, reinterpret_cast<uintptr_t>(&block->call_context),
      [](DrawContract* c) { colour = c->style->color; return 0; }, kGridEntry);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(colour, 0xFF123456u);
  EndDisplayList(block);
}

TEST(CommandEntry, DrawHandlerAppendsToTheSubplotBeingDrawn) {
  GraphicsFixture f;
  ASSERT_EQ(f.Run("figure;"), 0);
  f.Figure()->flags = 0;
  ASSERT_EQ(f.RunInDrawHandler("plot(1:2); line([1 0], 3)"), 0);
  // The handler's section: its header, then the two elements.
  EXPECT_EQ(f.Cells().size(), 5u + (4 + 8 + 1 + 4) + (4 + 4 + 3));
  // The fourth cell of an element counts the cells behind its four leading ones, including the
  // style cells that DataCells leaves out: 8 + 1 + 4 = 13 for the plot and 4 + 3 = 7 for the line.
  EXPECT_EQ(f.DataCells(), (std::vector<double>{1, -1, 1, 13, 2, 1, 2, 1, 2, 5, -1, 1, 7, 1, 0, 3}));
  EXPECT_EQ(f.Figure()->flags & kInstanceFigureChanged, kInstanceFigureChanged);
  // subplot lays out the grid from the subplot being drawn; built-ins that
  // act on the whole figure refuse a handler.
  EXPECT_EQ(f.RunInDrawHandler("subplot(211)"), 0);
  // clf would clear the figure whose display list is being written, so it is refused with a
  // context error.
  EXPECT_EQ(f.RunInDrawHandler("clf"), kErrBadContext);
}

// A plain script's first plot makes a figure through the host's callbacks;
// without them it cannot.
TEST(CommandEntry, PlotOutsideAnyFigure) {
  GraphicsFixture f;
  EXPECT_EQ(f.block()->current_figure, -1);
  ASSERT_EQ(f.Run("plot(1:3)"), 0);
  ASSERT_NE(f.Figure(), nullptr);
  EXPECT_EQ(f.Figure()->figure_window, 1);
  EXPECT_EQ(f.Figure()->window, 77u);
  // The section header of 5, then one element: 4 leading cells, 8 of style, the point count, and
  // three x and three y values, 24 in all.
  EXPECT_EQ(f.Cells().size(), 5u + 4 + 8 + 1 + 6);

  // A host given only a block size and the command table, with no callback to create a figure, so
  // the same plot must end in an error code.
  ApplicationHostOptions o;
  o.block_bytes = size_t{1} << 20;
  o.main_table = RegisterGraphicsCommandTables().main_table;
  ApplicationHost bare(o);
  const std::string text = "plot(1:3)";
  EXPECT_EQ(ExecuteCommandText(bare.block_ref(), text.data(), static_cast<int32_t>(text.size())),
            kZvCreateFigureUnsupported);
}

TEST(CommandEntry, RefusedFigureIsDeletedAgain) {
  GraphicsFixture f;
  // Replaces the host's callback by one that refuses. The record set up for the new figure has to
  // be taken back, so both the instance count and the current figure return to their values from
  // before.
  f.block()->create_figure = [](ZvMemoryBlock*, int32_t, void**, void*) { return false; };
  EXPECT_EQ(f.Run("plot(1)"), kZvCannotCreateFigure);
  EXPECT_EQ(f.block()->instance_count, 0);
  EXPECT_EQ(f.block()->current_figure, -1);
}

// Every graphics row is served at each of its places in the table, and the
// rows keep their pinned positions.
TEST(GraphicsTables, RowsInTheirPinnedPlaces) {
  const LibraryEntry* table = RegisterGraphicsCommandTables().main_table;
  const char* order[] = {"!Morvalen", "+errmsgtable", "movezero", "scale", "altscale", "label",
                         "title", "ticks", "plotoption", "scalefactor", "legend", "plot",
                         "plotset", "area", "fplot", "polar", "line", "circle", "activeregion"};
  for (size_t k = 0; k < sizeof order / sizeof order[0]; ++k)
    EXPECT_STREQ(table[k].name, order[k]) << k;
  // The section behind "vertcontrols" has exactly twenty rows, from plot3 to daspect; c2dm at
  // offset 21 already belongs to what follows.
  EXPECT_STREQ(table[MorvalenRowIndex("vertcontrols") + 1].name, "plot3");
  EXPECT_STREQ(table[MorvalenRowIndex("vertcontrols") + 20].name, "daspect");
  EXPECT_STREQ(table[MorvalenRowIndex("vertcontrols") + 21].name, "c2dm");
  size_t count = 0;
  const MainTableRow* rows = GraphicsMainRows(&count);
  for (size_t k = 0; k < count; ++k) {
    int copies = 0;
    for (int32_t i = 0; i < MorvalenMainTableSize(); ++i) {
      if (std::strcmp(table[i].name, rows[k].name) != 0) continue;
      // Each copy of a name must lead to the same function, otherwise the result would depend on
      // which copy a lookup finds.
      EXPECT_EQ(table[i].function, rows[k].function) << rows[k].name;
      ++copies;
    }
    // The twenty rows of the 3-D section have a second copy.
    bool twice = false;
    // Looks for the name among offsets 1 to 20 behind "vertcontrols". A name found there must
    // occur twice in the whole table, any other exactly once.
    for (int32_t i = 1; i <= 20; ++i)
      twice = twice || std::strcmp(table[MorvalenRowIndex("vertcontrols") + i].name, rows[k].name) == 0;
    EXPECT_EQ(copies, twice ? 2 : 1) << rows[k].name;
  }
  // The control plots and grids are built.
  for (const char* name : {"step", "impulse", "initial", "lsim", "hstep", "dstep", "dimpulse",
                           "dinitial", "dlsim", "nyquist", "dnyquist", "nichols", "dnichols",
                           "rlocus", "plotroots", "zgrid", "sgrid", "hgrid", "ngrid"})
    EXPECT_NE(table[MorvalenRowIndex(name)].function, nullptr) << name;
  const LibraryEntry* figures = RegisterGraphicsCommandTables().figure_table;
  EXPECT_STREQ(figures[1].name, "figure");
  EXPECT_NE(figures[1].function, nullptr);
  // Registering the graphics commands must leave this row of the figure table with the function it
  // had in the framework's own table.
  EXPECT_EQ(figures[5].function, MorvalenFigureTable()[5].function);  // zvload as the framework has it
}

}  // namespace
}  // namespace kvx
