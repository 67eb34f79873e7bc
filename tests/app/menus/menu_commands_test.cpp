// The standard menu commands on hand-made subplots: the command names, the
// scale types and figure options over subplots that disagree, the grid
// styles taking turns, synchronisation groups, the undo levels the
// commands push, and the standard style as text. (tests/zv/menu_commands
// runs them through zvguicmd in a loaded application.)
#include "app/menus/menu_commands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "app/store/instance_handle.h"
#include "app/store/instances.h"
#include "app/store/var_store.h"
#include "graphics/render/scale_mapping.h"
#include "graphics/render/scale_record.h"
#include "tests/app/instance_fixture.h"

namespace kvx {
namespace {

using testing::InstanceFixture;

TEST(MenuCommands, NamesGiveTheirCodes) {
  const struct Case {
    const char* name;
    int32_t length;  // -1: the whole name
    int32_t code;
  } cases[] = {
      {"file/reset", -1, 1},        {"ACTION/Zoom-X", -1, 5},     {"scale/log-x", -1, 17},
      {"3D/AUTO-UP-VECTOR", -1, 28}, {"zv/sandbox", -1, 40},       {"layout/free", -1, 67},
      {"Layout/Fixed", -1, 68},     {"LAYOUT/2x3", -1, 54},       {"layout/1x1", -1, 47},
      {"layout/4x4", -1, 65},       {"layout/2X3", -1, 0},        {"layout/5x1", -1, 0},
      {"layout/0x2", -1, 0},        {"layout/2x3 ", -1, 0},       {"file/reset", 4, 0},
      {"file/resets", -1, 0},       {"", -1, 0},
  };
  for (const Case& c : cases) {
    const int32_t length =
        c.length >= 0 ? c.length : static_cast<int32_t>(std::string(c.name).size());
    EXPECT_EQ(MenuCommandCode(c.name, length), c.code) << c.name;
  }
  // The listed names (help texts show them) are the ones accepted, each once.
  std::set<int32_t> codes;
  int32_t count = 0;
  for (; const char* name = MenuCommandNameAt(count); ++count) {
    const int32_t code = MenuCommandCode(name, static_cast<int32_t>(std::strlen(name)));
    EXPECT_NE(code, 0) << name;
    EXPECT_TRUE(codes.insert(code).second) << name;
  }
  EXPECT_EQ(MenuCommandNameAt(-1), nullptr);
}

// An instance with a 1 x n grid of fresh subplots, all selected.
struct Grid {
  InstanceFixture f;
  int32_t id = f.NewInstance();
  InstanceHandle h{&f.block, id};  // as a menu command's entry makes it
  InstanceRecord* r = nullptr;
  explicit Grid(int32_t n) {
    r = FindInstance(f.block, id);
    r->rows = 1;
    r->columns = n;
    for (int32_t k = 0; k < n; ++k) InitSubplotScale(&r->subplots[k].scale);
    r->selection = (1u << n) - 1;
    r->flags = 0;
  }
  ScaleObject& scale(int32_t k) { return r->subplots[k].scale; }
  uint32_t type(int32_t k) {
    uint32_t t = 0;
    GetScaleType(&scale(k), &t);
    return t;
  }
};

TEST(MenuCommands, ScaleTypesStartFromWhatTheSelectedSubplotsShare) {
  Grid g(2);
  for (int32_t k = 0; k < 2; ++k) SetAllowedScaleTypes(&g.scale(k), 0x13);
  SetScaleType(&g.scale(0), 0x2, 0x13);  // only the first has a log y axis
  SelectedBits bits = GetSelectedScaleOptions(g.h);
  EXPECT_EQ(bits.common, 0u);
  EXPECT_EQ(bits.available, 0x13u);
  EXPECT_EQ(bits.differing, 0x2u);
  bool differs = false;
  EXPECT_FALSE(IsMenuCommandChecked(g.h, kMenuLogY, &differs));
  EXPECT_TRUE(differs);
  // The first toggle turns log y on everywhere, the second off everywhere.
  EXPECT_EQ(ExecMenuCommand(g.h, kMenuLogY), kOk);
  EXPECT_EQ(g.type(0), 0x2u);
  EXPECT_EQ(g.type(1), 0x2u);
  EXPECT_EQ(g.r->flags & (kInstanceRedrawRequested | kInstanceStateChanged),
            kInstanceRedrawRequested | kInstanceStateChanged);
  EXPECT_TRUE(IsMenuCommandChecked(g.h, kMenuLogY, &differs));
  EXPECT_FALSE(differs);
  EXPECT_EQ(ExecMenuCommand(g.h, kMenuLogY), kOk);
  EXPECT_EQ(g.type(0) | g.type(1), 0u);
  // A type no selected subplot allows: disabled, and running it does nothing.
  for (int32_t k = 0; k < 2; ++k) SetAllowedScaleTypes(&g.scale(k), 0x2);
  g.r->flags = 0;
  EXPECT_FALSE(IsMenuCommandEnabled(g.h, kMenuLogX));
  EXPECT_EQ(ExecMenuCommand(g.h, kMenuLogX), kOk);
  EXPECT_EQ(g.type(0) | g.type(1), 0u);
  EXPECT_EQ(g.r->flags, 0u);
  // Only the selected subplots change, each within what it allows.
  SetAllowedScaleTypes(&g.scale(0), 0x13);
  SetAllowedScaleTypes(&g.scale(1), 0x13);
  g.r->selection = 0x2;
  SetSelectedScaleOptions(g.h, 0x13, 0x11);
  EXPECT_EQ(g.type(0), 0u);
  EXPECT_EQ(g.type(1), 0x11u);
}

TEST(MenuCommands, OfATypeAndItsAlternativeTheMissingOneIsTaken) {
  const struct Case {
    uint32_t has, value, want;
  } cases[] = {
      {0x1, 0x9, 0x8},    // has 1: 1 is dropped
      {0x0, 0x9, 0x1},    // lacks 1: 8 is dropped
      {0x2, 0x12, 0x10},  // has 2: 2 is dropped
      {0x10, 0x12, 0x2},  // lacks 2: 16 is dropped
      {0x0, 0x1, 0x1},    // one of a pair alone stays
  };
  for (const Case& c : cases) {
    Grid g(1);
    SetAllowedScaleTypes(&g.scale(0), 0x1B);
    SetScaleType(&g.scale(0), c.has, 0x1B);
    SetSelectedScaleOptions(g.h, 0x1B, c.value);
    EXPECT_EQ(g.type(0), c.want) << c.has << " " << c.value;
  }
}

TEST(MenuCommands, GridStylesTakeTurnsAndOptionsToggleTogether) {
  Grid g(2);
  for (int32_t k = 0; k < 2; ++k) {
    SetAvailableFigureOptions(&g.scale(k), kOptionGridStyles | kOptionGridX | kOptionLegend);
    SetFigureOptions(&g.scale(k), kOptionGridNone, kOptionGridStyles);
  }
  const auto grid = [&](int32_t k) { return GetFigureOptions(&g.scale(k)) & kOptionGridStyles; };
  EXPECT_FALSE(IsMenuCommandChecked(g.h, kMenuGridBasic, nullptr));
  EXPECT_EQ(ExecMenuCommand(g.h, kMenuGridBasic), kOk);
  EXPECT_EQ(grid(0), kOptionGridBasic);
  EXPECT_EQ(grid(1), kOptionGridBasic);
  EXPECT_TRUE(IsMenuCommandChecked(g.h, kMenuGridBasic, nullptr));
  EXPECT_EQ(ExecMenuCommand(g.h, kMenuGridBasic), kOk);
  EXPECT_EQ(grid(0), kOptionGridNone);
  EXPECT_EQ(ExecMenuCommand(g.h, kMenuGridFull), kOk);
  EXPECT_EQ(grid(1), kOptionGridFull);
  EXPECT_EQ(ExecMenuCommand(g.h, kMenuGridFull), kOk);
  EXPECT_EQ(grid(1), kOptionGridBasic);
  EXPECT_EQ(ExecMenuCommand(g.h, kMenuGridNone), kOk);
  EXPECT_EQ(grid(0), kOptionGridNone);
  EXPECT_EQ(ExecMenuCommand(g.h, kMenuGridNone), kOk);
  EXPECT_EQ(grid(0), kOptionGridBasic);
  // A legend on one subplot only: the mark differs, and the command turns
  // it on everywhere; a figure option changed repaints without a redraw.
  SetFigureOptions(&g.scale(0), 0, kOptionLegend);
  SetFigureOptions(&g.scale(1), kOptionLegend, kOptionLegend);
  bool differs = false;
  EXPECT_FALSE(IsMenuCommandChecked(g.h, kMenuLegend, &differs));
  EXPECT_TRUE(differs);
  g.r->flags = 0;
  EXPECT_EQ(ExecMenuCommand(g.h, kMenuLegend), kOk);
  EXPECT_NE(GetFigureOptions(&g.scale(0)) & kOptionLegend, 0u);
  EXPECT_NE(GetFigureOptions(&g.scale(1)) & kOptionLegend, 0u);
  EXPECT_EQ(g.r->flags, kInstanceFigureChanged | kInstanceStateChanged);
  // An option one subplot offers is enabled; one none offers is not.
  SetAvailableFigureOptions(&g.scale(0), 0);
  EXPECT_TRUE(IsMenuCommandEnabled(g.h, kMenuLegend));
  SetAvailableFigureOptions(&g.scale(1), 0);
  EXPECT_FALSE(IsMenuCommandEnabled(g.h, kMenuLegend));
  EXPECT_FALSE(IsMenuCommandEnabled(g.h, kMenuGridBasic));
}

TEST(MenuCommands, SelectionDecidesWhatTheCommandsReach) {
  Grid g(3);
  for (int32_t k = 0; k < 3; ++k) {
    SetAvailableFigureOptions(&g.scale(k), kOptionLegend);
    SetFigureOptions(&g.scale(k), 0, kOptionLegend);
  }
  g.r->selection = 0;
  // Nothing selected in a larger grid: option commands are disabled.
  EXPECT_FALSE(IsMenuCommandEnabled(g.h, kMenuLegend));
  EXPECT_EQ(ExecMenuCommand(g.h, kMenuLegend), kOk);
  for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(GetFigureOptions(&g.scale(k)) & kOptionLegend, 0u);
  // A 1 x 1 grid has its only subplot selected whatever the mask says.
  g.r->columns = 1;
  EXPECT_TRUE(IsMenuCommandEnabled(g.h, kMenuLegend));
  // Codes without action, and another instance.
  EXPECT_EQ(ExecMenuCommand(g.h, 66), kMenuNoAction);
  EXPECT_EQ(ExecMenuCommand(g.h, 0), kMenuNoAction);
  EXPECT_EQ(ExecMenuCommand(g.h, 69), kMenuNoAction);
  InstanceHandle none(&g.f.block, g.id + 7);
  EXPECT_FALSE(IsMenuCommandEnabled(none, kMenuReset));
  EXPECT_TRUE(IsMenuCommandEnabled(g.h, kMenuReset));
}

TEST(MenuCommands, SynchronisationGroups) {
  Grid g(3);
  for (int32_t k = 0; k < 3; ++k) SetSubplotRect(&g.scale(k), 0, 100, 100, 0);
  SetExactScaleLimits(&g.scale(0), 1, 2, 3, 4);
  SetExactScaleLimits(&g.scale(2), 5, 6, 7, 8);
  // One selected subplot that is not synchronised: every sync command off.
  g.r->selection = 0x1;
  for (int32_t code = kMenuSyncNone; code <= kMenuSyncSelect; ++code)
    EXPECT_FALSE(IsMenuCommandEnabled(g.h, code)) << code;
  // Two selected: a new group, mode x, the second takes the first's x range.
  g.r->selection = 0x5;
  ASSERT_TRUE(IsMenuCommandEnabled(g.h, kMenuSyncX));
  EXPECT_EQ(ExecMenuCommand(g.h, kMenuSyncX), kOk);
  const SubplotRecord* s = g.r->subplots;
  EXPECT_EQ(s[0].syncMode, kSyncX);
  EXPECT_EQ(s[2].syncMode, kSyncX);
  EXPECT_GT(s[0].syncGroup, 0);
  EXPECT_EQ(s[2].syncGroup, s[0].syncGroup);
  EXPECT_EQ(s[1].syncGroup, 0);
  EXPECT_EQ(g.scale(2).lowerLimit[kAxisX], 1);
  EXPECT_EQ(g.scale(2).upperLimit[kAxisX], 2);
  EXPECT_EQ(g.scale(2).lowerLimit[kAxisY], 7);
  bool differs = true;
  EXPECT_TRUE(IsMenuCommandChecked(g.h, kMenuSyncX, &differs));
  EXPECT_FALSE(differs);
  // The group's selection starts at the first selected member.
  g.r->selection = 0x4;
  EXPECT_EQ(ExecMenuCommand(g.h, kMenuSyncSelect), kOk);
  EXPECT_EQ(g.r->selection, 0x4u);
  g.r->selection = 0x1;
  EXPECT_EQ(ExecMenuCommand(g.h, kMenuSyncSelect), kOk);
  EXPECT_EQ(g.r->selection, 0x5u);
  // "No" takes them out again.
  EXPECT_EQ(ExecMenuCommand(g.h, kMenuSyncNone), kOk);
  g.r->selection = 0x5;
  EXPECT_EQ(ExecMenuCommand(g.h, kMenuSyncNone), kOk);
  EXPECT_EQ(s[0].syncMode, kSyncNone);
  EXPECT_EQ(s[2].syncGroup, 0);
}

TEST(MenuCommands, CommandsPushTheirUndoLevels) {
  // Figure options push tag 4, scale types tag 3.
  Grid g(1);
  SetAvailableFigureOptions(&g.scale(0), kOptionLegend);
  SetAllowedScaleTypes(&g.scale(0), 0x13);
  uint8_t* store = BlockVarStore(g.f.block);
  const auto top_tag = [&] { return GetUndoLevelTag(store, g.id); };
  EXPECT_EQ(ExecMenuCommand(g.h, kMenuLegend), kOk);
  EXPECT_EQ(top_tag(), uint32_t{kUndoTagFrame});
  EXPECT_EQ(ExecMenuCommand(g.h, kMenuLogX), kOk);
  EXPECT_EQ(top_tag(), uint32_t{kUndoTagScale});
}

TEST(MenuCommands, StandardStyleAsText) {
  InstanceFixture f;
  const struct Case {
    uint8_t line, marker, flags;
    uint32_t color;
    const char* text;
  } cases[] = {
      {'-', 0, 0, ColorWord(255, 128, 0, 255), "-h(ff8000)"},
      {'-', 0, 2, ColorWord(255, 128, 0, 255), "-H(ff8000)"},
      {0, 'o', 0, ColorWord(0, 0, 255, 255), "ob"},
      {':', 'o', 2, ColorWord(255, 255, 255, 0), ":W"},
      {0, 0, 0, ColorWord(0, 0, 0, 255), " k"},
      {'_', 0, 0, ColorWord(0, 255, 254, 255), "_h(00fffe)"},
  };
  for (const Case& c : cases) {
    StyleRecord style{};
    style.lineStyle = c.line;
    style.marker = c.marker;
    style.flags = c.flags;
    style.color = c.color;
    SetStandardStyle(f.block, 'x', style);
    char text[kStandardStyleTextBytes];
    FormatStandardStyle(f.block, 'x', text);
    EXPECT_STREQ(text, c.text);
  }
  // 'g' is a style of its own; other letters change nothing.
  StyleRecord g{};
  g.lineStyle = '-';
  SetStandardStyle(f.block, 'g', g);
  SetStandardStyle(f.block, 'q', StyleRecord{});
  StyleRecord back{};
  GetStandardStyle(f.block, 'g', &back);
  EXPECT_EQ(back.lineStyle, '-');
  GetStandardStyle(f.block, 'x', &back);
  EXPECT_EQ(back.lineStyle, '_');
}

}  // namespace
}  // namespace kvx
