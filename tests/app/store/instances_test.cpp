/*
 * These tests drive the instance store of a memory block through its public calls and then look at
 * the raw records, the plot arena and the variable store to see what changed. A fixture supplies a
 * new block for each run, so ids start at 0 and can be written as plain numbers. Records and
 * display lists share one memory area, which is why creation and deletion are checked against the
 * arena's capacity as well as the record count. The later tests build on this with names, texts,
 * literals, flags and the lifecycle, where records must be added right after the instance they
 * belong to.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <string>
#include <vector>

#include "app/figures/figure_state.h"
#include "app/handlers/instance_lifecycle.h"
#include "app/store/instance_texts.h"
#include "app/store/instance_values.h"
#include "app/store/instances.h"
#include "app/store/name_table.h"
#include "engine/core/errors.h"
#include "engine/core/text_value.h"
#include "engine/core/values.h"
#include "graphics/commands/plot_arena.h"
#include "tests/app/instance_fixture.h"
#include "tests/support/call_handle.h"

namespace kvx {
namespace {

using testing::InstanceFixture;

// Copies the record out, so the snapshot stays valid when a later creation or deletion moves the
// record. Comparing two snapshots covers all kInstanceRecordBytes, including fields that no test
// names.
std::vector<uint8_t> Bytes(const InstanceRecord* r) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(r);
  return std::vector<uint8_t>(p, p + kInstanceRecordBytes);
}

TEST(Instances, CreationFillsTheRecordAndDeclaresTheStandardVariables) {
  InstanceFixture f;
  // Measured before creation, because the new record takes its room from the arena. The arena
  // counts in cells of 8 bytes, so the capacity must fall by exactly kInstanceRecordBytes / 8.
  const int32_t cells = PlotArenaCapacity(BlockPlotArena(f.block));
  int32_t id = -1;
  ASSERT_EQ(CreateInstanceMemory(f.block, &id), kOk);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(f.block->instance_count, 1);
  EXPECT_EQ(PlotArenaCapacity(BlockPlotArena(f.block)), cells - int32_t{kInstanceRecordBytes / 8});
  const InstanceRecord* r = FindInstance(f.block, id);
  ASSERT_EQ(r, InstanceRecordAt(f.block, 0));
  // The first record ends flush with the end of the display list area; the arena keeps what lies
  // in front of it.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(r) + kInstanceRecordBytes,
            AreaStart(f.block, kAreaDisplayList) + f.block->area_size[kAreaDisplayList]);
  EXPECT_EQ(r->idle_enabled, 1);
  EXPECT_EQ(r->idle_mark, -1);
  EXPECT_EQ(r->max_subplots, 25);
  EXPECT_EQ(r->rows, 1);
  EXPECT_EQ(r->columns, 1);
  EXPECT_EQ(r->figure_rect[1], 1);
  EXPECT_EQ(r->figure_rect[3], 1);
  EXPECT_EQ(r->text_field[0], -1);
  EXPECT_EQ(r->text_field[2], -1);
  EXPECT_EQ(r->text_field[3], 0);
  EXPECT_EQ(r->flags, kInstanceStateChanged);
  EXPECT_EQ(r->language, kNoLanguage);
  EXPECT_EQ(r->window, 0u);
  EXPECT_EQ(r->pending_handler, 0u);
  EXPECT_EQ(r->subplots[0].figure, kSubplotNoFigure);
  EXPECT_EQ(r->subplots[0].drawHandler, kSubplotNoHandler);
  EXPECT_EQ(r->subplots[0].syncMode, kSyncNone);
  EXPECT_EQ(f.block->current_subplot, 0);
  // Declared in the order 100, 102, 101, 103, 104, 105, 106, all dumpable.
  std::vector<int32_t> ids;
  // The loop has no upper bound: it relies on GetVariableIdByIndex failing once n passes the last
  // declared variable. With seven variables it stops at n = 7.
  for (int32_t n = 0;; ++n) {
    int32_t v = 0;
    if (GetVariableIdByIndex(BlockVarStore(f.block), id, n, true, &v) != kOk) break;
    ids.push_back(v);
  }
  EXPECT_EQ(ids, (std::vector<int32_t>{100, 102, 101, 103, 104, 105, 106}));
  int32_t second = -1;
  ASSERT_EQ(CreateInstanceMemory(f.block, &second), kOk);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(InstanceRecordAt(f.block, 1)->id, 1);
  EXPECT_EQ(GetInstanceCount(f.block), 2);
}

TEST(Instances, CreationRefusedWhenTheDisplayListsDoNotFit) {
  InstanceFixture f;
  double* arena = BlockPlotArena(f.block);
  double* data = nullptr;
  int32_t capacity = 0;
  FindLargestFreePlotBlock(arena, &data, &capacity, true, nullptr);
  // Fills the largest free block except for 100 cells under the owner id 7, which leaves too
  // little room for another record. The commit needs the data pointer found just above.
  ASSERT_EQ(CommitPlotBlock(arena, 7, data, capacity - 100), kOk);
  int32_t id = -1;
  EXPECT_EQ(CreateInstanceMemory(f.block, &id), kZvExhaustedRsrc);
  // A refused creation must leave no trace: the output id keeps its -1, no id is used up and no
  // variable section is added. The retry below therefore still gets id 0.
  EXPECT_EQ(id, -1);
  EXPECT_EQ(f.block->instance_count, 0);
  EXPECT_EQ(f.block->next_instance_id, 0);
  EXPECT_EQ(VarStoreSectionCount(BlockVarStore(f.block)), 0u);
  FreePlotBlock(arena, 7);
  EXPECT_EQ(CreateInstanceMemory(f.block, &id), kOk);
  EXPECT_EQ(id, 0);
}

TEST(Instances, DeletionCompactsTheRecordsAndNeverReusesIds) {
  InstanceFixture f;
  const int32_t a = f.NewInstance("a"), b = f.NewInstance("b"), c = f.NewInstance("c");
  // Contents to follow: a value and a mark in each record.
  for (int32_t id : {a, b, c}) {
    // The marks differ per record: 10, 11 and 12 in springs, and the titles 0, 1 and 2. A record
    // or variable section that ended up under the wrong id would show at once.
    FindInstance(f.block, id)->springs[3][2] = 10.0 + id;
    ASSERT_EQ(PushReal(f.ctx(), id), kOk);
    ASSERT_EQ(StoreValueToVariable(f.block, id, 0, kVarTitle, 0), kOk);
    PopValue(f.ctx());
  }
  BeginDisplayList(f.block, c, true);
  // The test writes the cell itself, so it must also set fill, which tells EndDisplayList how many
  // cells belong to the list.
  PlotArenaCell(BlockPlotArena(f.block), f.block->open_list.start)[0] = 42;
  f.block->open_list.fill = 1;
  EndDisplayList(f.block);
  // Taken after the marks and before the deletion. Removing b, the middle record, forces c to move
  // from index 1 + 1 to index 1, while a keeps its place.
  const std::vector<uint8_t> ra = Bytes(FindInstance(f.block, a)), rc = Bytes(FindInstance(f.block, c));
  const int32_t cells = PlotArenaCapacity(BlockPlotArena(f.block));
  // Makes the doomed instance the current figure, so the deletion has to reset current_figure to
  // -1 instead of leaving an id that no longer exists.
  f.block->current_figure = b;
  DeleteInstance(f.block, b);
  EXPECT_EQ(f.block->instance_count, 2);
  EXPECT_EQ(PlotArenaCapacity(BlockPlotArena(f.block)), cells + int32_t{kInstanceRecordBytes / 8});
  EXPECT_EQ(FindInstance(f.block, b), nullptr);
  EXPECT_EQ(Bytes(FindInstance(f.block, a)), ra);
  EXPECT_EQ(Bytes(FindInstance(f.block, c)), rc);
  EXPECT_EQ(FindInstance(f.block, c), InstanceRecordAt(f.block, 1));
  EXPECT_EQ(f.block->current_figure, -1);
  EXPECT_EQ(f.Variable(c, kVarTitle), "2");
  double* list = nullptr;
  int32_t n = 0;
  // The list is looked up again by owner id, since the arena has grown by one record and an
  // earlier cell pointer may no longer be right.
  ASSERT_TRUE(FindPlotBlock(BlockPlotArena(f.block), c, &list, &n));
  EXPECT_EQ(list[0], 42);
  EXPECT_TRUE(CheckPlotArena(BlockPlotArena(f.block)));
  DeleteInstance(f.block, b);  // absent: nothing
  EXPECT_EQ(f.block->instance_count, 2);
  DeleteInstance(f.block, a);
  int32_t next = -1;
  ASSERT_EQ(CreateInstanceMemory(f.block, &next), kOk);
  // Only c is alive here, yet the new id is 3: ids count creations, not living instances. Reusing
  // a or b would let an old id reach a different instance.
  EXPECT_EQ(next, 3);
  int32_t ids[3] = {};
  EXPECT_EQ(ListInstanceIds(f.block, ids), 2);
  EXPECT_EQ(ids[0], c);
  EXPECT_EQ(ids[1], 3);
  EXPECT_EQ(FirstInstanceId(f.block), c);
}

// Sequences of creations ('c') and deletions (a digit: the id): after each
// step every surviving record is the one it was, byte for byte, and the
// arena leaves exactly the room of the records.
TEST(Instances, CreateDeleteSequences) {
  // Ids follow from the position of each 'c'. In "ccccc24c13c" the first five make 0 to 4,
  // deleting 2 and 4 leaves 0, 1, 3, the next creation is 5, deleting 1 and 3 leaves 0, 5, and the
  // last is 6. In "ccc0c0c" the second 0 is already gone, so that step must change nothing.
  const char* const sequences[] = {"cccc1", "ccc0c0c", "cccc3210c", "c0c1c2", "ccccc24c13c"};
  for (const char* seq : sequences) {
    InstanceFixture f;
    std::vector<std::pair<int32_t, std::vector<uint8_t>>> alive;
    for (const char* p = seq; *p != '\0'; ++p) {
      if (*p == 'c') {
        int32_t id = -1;
        ASSERT_EQ(CreateInstanceMemory(f.block, &id), kOk);
        InstanceRecord* r = FindInstance(f.block, id);
        r->springs[id][id % 6] = id + 0.25;  // marks that must move with the record
        r->menu_state[id] = static_cast<uint8_t>(0xA0 + id);
        // The snapshot has to come after the two marks, or the first comparison would fail.
        alive.emplace_back(id, Bytes(r));
      } else {
        const int32_t id = *p - '0';
        DeleteInstance(f.block, id);
        // Keeps the model in step with the block. It preserves the order of the survivors and does
        // nothing for an absent id, just as DeleteInstance should.
        std::erase_if(alive, [id](const auto& e) { return e.first == id; });
      }
      ASSERT_EQ(f.block->instance_count, static_cast<int32_t>(alive.size())) << seq;
      for (size_t k = 0; k < alive.size(); ++k) {
        // Index k must hold the k-th oldest survivor, so compaction may close gaps but not reorder
        // the records.
        EXPECT_EQ(InstanceRecordAt(f.block, static_cast<int32_t>(k))->id, alive[k].first) << seq;
        EXPECT_EQ(Bytes(FindInstance(f.block, alive[k].first)), alive[k].second) << seq;
      }
      EXPECT_EQ(PlotArenaCapacity(BlockPlotArena(f.block)) + kPlotArenaReservedCells,
                PlotArenaCells(f.block)) << seq;
      EXPECT_TRUE(CheckPlotArena(BlockPlotArena(f.block)));
    }
  }
}

TEST(Instances, FindByName) {
  InstanceFixture f;
  f.NewInstance("apple.zv");
  const int32_t app_zv = f.NewInstance("app.zv");
  const int32_t exact = f.NewInstance("tool");
  int32_t bare = -1;
  // This instance has no header record and so no name to compare; the search has to pass over it
  // rather than stop or fail.
  ASSERT_EQ(CreateInstanceMemory(f.block, &bare), kOk);  // a figure without records
  // The ".zv" of a stored name may be left out of the query, but not added to it: "app" finds
  // "app.zv", while "tool.zv" does not find "tool". Otherwise the whole name must match.
  // "apple.zv" comes first and also begins with "app", so a plain prefix test would return 0 for
  // "app" instead of app_zv.
  const struct {
    const char* name;
    int32_t id;
  } cases[] = {{"app", app_zv}, {"app.zv", app_zv}, {"ap", -1}, {"apple", 0}, {"apple.zv", 0},
               {"tool", exact}, {"tool.zv", -1}, {"tools", -1}, {"", -1}, {"app.zvx", -1}};
  for (const auto& c : cases) EXPECT_EQ(FindInstanceByName(f.block, c.name), c.id) << c.name;
}

TEST(Instances, DisplayListsAndFlags) {
  InstanceFixture f;
  const int32_t id = f.NewInstance();
  // The last argument chooses between a fresh list (true) and appending to the existing one
  // (false). No subplot is being drawn until SetCurrentSubplot names one while the list is open.
  BeginDisplayList(f.block, id, true);
  EXPECT_EQ(f.block->open_list.instance, id);
  EXPECT_EQ(f.block->subplot_being_drawn, -1);
  SetCurrentSubplot(f.block, 2);
  EXPECT_EQ(f.block->subplot_being_drawn, 2);
  PlotArenaCell(BlockPlotArena(f.block), f.block->open_list.start)[0] = 1;
  f.block->open_list.fill = 1;
  EndDisplayList(f.block);
  ASSERT_TRUE(FindPlotBlock(BlockPlotArena(f.block), id, nullptr, nullptr));
  // Appending keeps the old cells.
  BeginDisplayList(f.block, id, false);
  // On reopening, fill starts at the number of cells kept, here 1, so the next write goes to
  // offset 1 from open_list.start and does not overwrite the old cell.
  EXPECT_EQ(f.block->open_list.fill, 1);
  PlotArenaCell(BlockPlotArena(f.block), f.block->open_list.start)[1] = 2;
  f.block->open_list.fill = 2;
  EndDisplayList(f.block);
  int32_t n = 0;
  ASSERT_TRUE(FindPlotBlock(BlockPlotArena(f.block), id, nullptr, &n));
  EXPECT_EQ(n, 2);
  // A fresh list that writes nothing leaves the instance without one.
  BeginDisplayList(f.block, id, true);
  EndDisplayList(f.block);
  // An empty list is not kept as a block of length 0: the lookup fails, and the two cells from
  // before are gone too.
  EXPECT_FALSE(FindPlotBlock(BlockPlotArena(f.block), id, nullptr, nullptr));
  EXPECT_EQ(f.block->open_list.instance, -1);

  const int32_t other = f.NewInstance("b");
  *InstanceFlags(f.block, id) = 0x1;
  *InstanceFlags(f.block, other) = 0x40;
  // The flags of all instances are joined by bitwise or: 0x1 | 0x40 = 0x41.
  EXPECT_EQ(CombinedInstanceFlags(f.block), 0x41u);
  ClearAllInstanceFlags(f.block);
  EXPECT_EQ(CombinedInstanceFlags(f.block), 0u);
  // No instance has id 9, so there is no flag word to point to. A caller must test for null before
  // writing through the result.
  EXPECT_EQ(InstanceFlags(f.block, 9), nullptr);
  EXPECT_EQ(SkipNextWindowResize(f.block, other, true), kOk);
  EXPECT_EQ(FindInstance(f.block, other)->skip_window_resize, 1);
  EXPECT_EQ(SkipNextWindowResize(f.block, 9, true), kZvNonexistentInstance);
}

TEST(Instances, ValuesByVariableId) {
  InstanceFixture f;
  const int32_t id = f.NewInstance();
  // Ids at or beyond kLiteralIdBase in either direction stand for integers, not variables: the
  // base plus 5 reads as 5, and minus the base minus 3 reads as -3. kVarHelp is a real variable
  // that still holds its empty start value.
  const struct {
    int32_t variable;
    const char* value;
  } literals[] = {{kLiteralIdBase + 5, "5"}, {-kLiteralIdBase - 3, "-3"}, {kLiteralIdBase, "0"},
                  {kVarHelp, "[]"}};
  for (const auto& c : literals) EXPECT_EQ(f.Variable(id, c.variable), c.value) << c.variable;
  *InstanceFlags(f.block, id) = 0;
  ASSERT_EQ(PushUtf8Text(f.ctx(), -1, "x"), kOk);
  ASSERT_EQ(PushReal(f.ctx(), 7), kOk);
  // The last argument counts down from the top of the stack: 0 would store the 7, and 1 stores the
  // 'x' beneath it.
  ASSERT_EQ(StoreValueToVariable(f.block, id, 0, kVarHelp, 1), kOk);
  // The flags were zeroed before, so this bit can only come from the store.
  EXPECT_EQ(*InstanceFlags(f.block, id), kInstanceStateChanged);
  EXPECT_EQ(f.DumpTop(), "7");  // the value stays on the stack
  EXPECT_EQ(f.DumpTop(), "'x'");
  EXPECT_EQ(f.Variable(id, kVarHelp), "'x'");
  // A level that does not exist, and a variable that is not declared: the
  // error carries the variable's name.
  EXPECT_EQ(PushVariableValue(f.block, id, 3, kVarHelp), kZvNonexistentUndoSet);
  // Gives id 500 a name without declaring it in the instance. The lookup then fails, but the error
  // can still report "speed".
  ASSERT_EQ(AddNameWithId(BlockNameTable(f.block), 500, "speed", 0), kOk);
  EXPECT_EQ(PushVariableValue(f.block, id, 0, 500), kZvVarNotFound);
  EXPECT_STREQ(f.ctx()->error_callee_name, "speed");
}

TEST(Instances, TextsFromVariablesAndRecords) {
  InstanceFixture f;
  const int32_t plain = f.NewInstance("plain");
  const int32_t app = f.NewInstance("app");
  int32_t header = 0;
  ASSERT_EQ(FindInstanceHeader(f.block, app, &header), kOk);
  // Placement decides which language a record serves. The version stands before the first language
  // record and is found with no language as well as with Deutsch; a title or help text counts for
  // the language record it follows.
  f.AddString(kRecordVersion, "1.0");
  // The language field of an instance holds the position of the language record relative to the
  // figure's header, so the header position is subtracted.
  const int32_t en = f.AddString(kRecordLanguage, "English;en") - header;
  f.AddString(kRecordTitle, "Title");
  f.AddString(kRecordHelp, "Help");
  const int32_t de = f.AddString(kRecordLanguage, "Deutsch;de") - header;
  f.AddString(kRecordTitle, "Titel");
  f.AddString(kRecordMenu, "Menu", {-1, 0, 0});
  f.AddString(kRecordHelp, "Hilfe");
  std::string text;
  // No title record and no run-time value.
  EXPECT_EQ(GetInstanceTitle(f.block, plain, &text), kZvUndefElement);
  ASSERT_EQ(SetInstanceTitle(f.block, plain, "", 0), kOk);
  EXPECT_EQ(GetInstanceTitle(f.block, plain, &text), kZvUndefElement);
  EXPECT_EQ(PushInstanceText(f.block, plain, 'x', false), kErrIllegal);
  // No language has been picked yet, and both title records stand behind a language record, so
  // neither applies.
  EXPECT_EQ(PushInstanceText(f.block, app, 't', true), kZvUndefElement);
  EXPECT_EQ(GetInstanceTitle(f.block, 9, &text), kZvNonexistentInstance);

  const struct {
    int32_t language;
    char which;
    int rc;
    const char* text;
  } cases[] = {
      // Plain text: compact for the title and version, with an empty line
      // after each paragraph for the help.
      {kNoLanguage, 'v', kOk, "1.0\n"},   {kNoLanguage, 't', kZvUndefElement, ""},
      {en, 't', kOk, "Title\n"},          {en, 'h', kOk, "Help\n\n"},
      {de, 't', kOk, "Titel\n"},          {de, 'v', kOk, "1.0\n"},
      // A menu record of the current language comes before the help.
      {de, 'h', kZvUndefElement, ""},
  };
  for (const auto& c : cases) {
    FindInstance(f.block, app)->language = c.language;
    // Emptied so that a failing case shows that the call adds nothing, rather than comparing with
    // text from the case before.
    text.clear();
    EXPECT_EQ(GetStandardText(f.block, app, 'p', 10, c.which, &text), c.rc) << c.which << c.language;
    EXPECT_EQ(text, c.text) << c.which << c.language;
  }
  // A run-time title wins, at once even with several undo levels; a value
  // that is no text is passed over.
  FindInstance(f.block, app)->language = en;
  ASSERT_EQ(PushUndoLevel(BlockVarStore(f.block), app, kUndoTagMenu), kOk);
  ASSERT_EQ(SetInstanceTitle(f.block, app, "Now \xC3\xA9t\xC3\xA9", -1), kOk);
  ASSERT_EQ(GetInstanceTitle(f.block, app, &text), kOk);
  // In the host's encoding: without a codec, one byte per character.
  EXPECT_EQ(text, "Now \xE9t\xE9");
  ASSERT_EQ(PushReal(f.ctx(), 3), kOk);
  // Stores a number as the help value. The calls below skip it and fall back to the English help
  // record.
  ASSERT_EQ(StoreValueToVariable(f.block, app, 0, kVarHelp, 0), kOk);
  PopValue(f.ctx());
  // The letter selects the output form: 'h' gives HTML, 'r' gives RTF and 'n' the bare text
  // without a line end. The 12 is a size in points; RTF counts half points, hence \fs24 below.
  ASSERT_EQ(GetHelpText(f.block, app, 'h', 12, &text), kOk);
  EXPECT_NE(text.find("<body>\n<p style=\"font-size:12pt\">Help</p>\n</body>"), std::string::npos)
      << text;
  ASSERT_EQ(GetHelpText(f.block, app, 'r', 12, &text), kOk);
  EXPECT_NE(text.find("{\\pard\\sb80\\li60\\qj\\fi160\\f0\\fs24 Help\\par}"), std::string::npos)
      << text;
  ASSERT_EQ(GetHelpText(f.block, app, 'n', 12, &text), kOk);
  EXPECT_EQ(text, "Help");
  ASSERT_EQ(SetHelpText(f.block, app, nullptr, 0), kOk);
  EXPECT_EQ(f.Variable(app, kVarHelp), "[]");
  ASSERT_EQ(SetVersionText(f.block, app, "2.0", 3), kOk);
  ASSERT_EQ(GetVersionText(f.block, app, 'n', 12, &text), kOk);
  // The value set at run time hides the version record, which still says 1.0.
  EXPECT_EQ(text, "2.0");
  EXPECT_EQ(SetStandardText(f.block, app, 'q', "x", 1), kErrIllegal);
  // Nothing was left on the stack.
  EXPECT_EQ(f.ctx()->descriptor_top, [&] {
    // A new fixture supplies the expected stack top, so the test does not depend on a fixed
    // number.
    InstanceFixture g;
    return g.ctx()->descriptor_top;
  }());
}

// The lifecycle; failing runs leave the instance uninitialised. The data
// block's restore fails here because the layout built-ins are rows without
// a function in a block without the graphics tables, which fill them in
// (its success is tested in tests/host).
TEST(Instances, InitialiseTerminateAndClose) {
  InstanceFixture f;
  // The lifecycle calls take the address of the block pointer, so the test reads f.block and looks
  // up records anew after each call instead of holding on to them.
  ZvMemoryBlock** ref = &f.block;
  const int32_t quiet = f.NewInstance("quiet");
  // Records go to the instance created last, so these lines must stay directly under their
  // NewInstance.
  f.Add(kRecordUserInterface, {0x40});
  // This idle record is why quiet is expected to end with kIdleOn; the other cases have none and
  // end with kIdleOff.
  f.AddHandler(kRecordIdle, -1);
  const int32_t with_init = f.NewInstance("busy");
  f.AddHandler(kRecordInit, -1);
  const int32_t failing_init = f.NewInstance("failing");
  f.AddHandler(kRecordInit, kHandlerFails);
  const int32_t with_data = f.NewInstance("data");
  f.AddString(kRecordData, "x = 1;");
  const int32_t script = f.NewInstance("script");
  f.AddString(kRecordScript, "disp(1)");

  struct Case {
    int32_t id;
    int rc;
    uint8_t initialised;
    int32_t idle;
  } cases[] = {{quiet, kOk, 1, kIdleOn}, {with_init, kOk, 1, kIdleOff},
               {failing_init, kErrIllegal, 0, kIdleOff}, {with_data, kErrUnknownFun, 0, kIdleOff}};
  for (const Case& c : cases) {
    // Sets all low flag bits and, below, a display list of one cell. Initialisation must clear
    // both, in the failing cases too, and leave only the redraw request. The cell's content does
    // not matter, only that the list is not empty.
    FindInstance(f.block, c.id)->flags = 0xFF;
    BeginDisplayList(f.block, c.id, true);
    f.block->open_list.fill = 1;
    EndDisplayList(f.block);
    EXPECT_EQ(InitializeInstance(ref, c.id), c.rc) << c.id;
    const InstanceRecord* r = FindInstance(f.block, c.id);
    EXPECT_EQ(r->initialised, c.initialised) << c.id;
    EXPECT_EQ(r->idle_state, c.idle) << c.id;
    EXPECT_EQ(r->previous_level, 1);
    EXPECT_EQ(r->flags, kInstanceRedrawRequested);
    EXPECT_EQ(r->idle_value, -1);
    EXPECT_FALSE(FindPlotBlock(BlockPlotArena(f.block), c.id, nullptr, nullptr));
  }
  EXPECT_EQ(FindInstance(f.block, quiet)->ui_options, 0x40u);
  EXPECT_EQ(InitializeInstance(ref, script), kOk);
  // An instance with a script record succeeds by another path: first_run is set and previous_level
  // is 0, where the cases above have 1.
  EXPECT_EQ(FindInstance(f.block, script)->first_run, 1);
  EXPECT_EQ(FindInstance(f.block, script)->previous_level, 0);
  EXPECT_EQ(InitializeInstance(ref, 99), kZvNonexistentInstance);

  // Initialising again terminates first and starts from one empty level.
  ASSERT_EQ(PushReal(f.ctx(), 1), kOk);
  ASSERT_EQ(StoreValueToVariable(f.block, quiet, 0, kVarTitle, 0), kOk);
  PopValue(f.ctx());
  EXPECT_EQ(InitializeInstance(ref, quiet), kOk);
  // The title 1 stored before is gone, which shows that the variables were set up afresh.
  EXPECT_EQ(f.Variable(quiet, kVarTitle), "[]");

  // Closing removes the records and the instance.
  const int32_t words = f.block->record_words_used;
  EXPECT_EQ(CloseInstance(ref, with_init), kOk);  // initialised, no terminate records
  EXPECT_EQ(FindInstance(f.block, with_init), nullptr);
  EXPECT_LT(f.block->record_words_used, words);
  EXPECT_EQ(CloseInstance(ref, with_init), kZvNonexistentInstance);
  // Its initialisation failed above, so the flag is set by hand to make closing go through
  // termination.
  FindInstance(f.block, with_data)->initialised = 1;
  EXPECT_EQ(CloseInstance(ref, with_data), kOk);  // initialised, but no terminate records
  EXPECT_EQ(FindInstance(f.block, with_data), nullptr);

  // A terminate handler's failure is returned; the instance goes anyway.
  const int32_t ending = f.NewInstance("ending");
  f.AddHandler(kRecordTerminate, kHandlerFails);
  FindInstance(f.block, ending)->initialised = 1;
  FindInstance(f.block, ending)->idle_state = kIdleOn;
  // Called on its own first, to show that the handler's error comes back and that both initialised
  // and idle_state are reset all the same.
  EXPECT_EQ(RunTerminateHandlers(ref, ending, FindInstance(f.block, ending)), kErrIllegal);
  EXPECT_EQ(FindInstance(f.block, ending)->initialised, 0);
  EXPECT_EQ(FindInstance(f.block, ending)->idle_state, kIdleOff);
  // The direct call has just cleared the flag. Without setting it again, CloseInstance would meet
  // an instance that is not initialised, and the handler's error would not be expected.
  FindInstance(f.block, ending)->initialised = 1;
  EXPECT_EQ(CloseInstance(ref, ending), kErrIllegal);
  EXPECT_EQ(FindInstance(f.block, ending), nullptr);
  EXPECT_EQ(FindInstanceHeader(f.block, ending, nullptr), kZvNonexistentInstance);
}

TEST(Instances, LanguageInitClearsTheLanguageFlagAndRebuildsMenus) {
  InstanceFixture f;
  ZvMemoryBlock** ref = &f.block;
  const int32_t plain = f.NewInstance("plain");
  const int32_t multi = f.NewInstance("multi");
  int32_t header = 0;
  ASSERT_EQ(FindInstanceHeader(f.block, multi, &header), kOk);
  f.AddHandler(kRecordInit, -1);
  const int32_t en = f.AddString(kRecordLanguage, "English;en") - header;
  f.AddString(kRecordLanguage, "Deutsch;de");
  // One init record stands before the language records and this one after Deutsch, so the function
  // meets both a general and a language-bound handler.
  f.AddHandler(kRecordInit, -1);
  for (int32_t language : {kNoLanguage, en}) {
    // The pairs include plain with the position en, although it has no language records of its
    // own; the outcome must be the same.
    for (int32_t id : {plain, multi}) {
      FindInstance(f.block, id)->language = language;
      FindInstance(f.block, id)->flags = kInstanceLanguageChanged | kInstanceFigureChanged;
      RunLanguageInit(testing::CallHandle(ref, id));
      // The language flag is traded for the request to rebuild menus. kInstanceFigureChanged was
      // set as well and must survive, so the function may not simply overwrite the flag word.
      EXPECT_EQ(FindInstance(f.block, id)->flags, kInstanceMenusToRebuild | kInstanceFigureChanged)
          << id << " " << language;
    }
  }
  RunLanguageInit(testing::CallHandle(ref, 99));  // nothing
}

}  // namespace
}  // namespace kvx
