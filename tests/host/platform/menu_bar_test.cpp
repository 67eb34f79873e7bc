// The main window's menus over a loaded application: the standard bar, the
// application's menus, the plot choice and the Edit submenus with their
// ids, the hidden standard menus, running items and their states, Copy As
// and Paste As through the clipboard, the figure commands of the document
// and the figure's context menu.
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>

#include <string>

#include "app/figures/figure_layout.h"
#include "app/store/instance_values.h"
#include "app/store/instances.h"
#include "app/store/name_table.h"
#include "app/store/record_list.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "host/platform/app_menu_commands.h"
#include "host/platform/figure_view.h"
#include "host/platform/main_frame.h"
#include "host/platform/menu_bar.h"
#include "host/platform/zv_document.h"
#include "tests/host/platform/desktop_fixture.h"
#include "tests/support/call_handle.h"

namespace kvx::testing {
namespace {

// A menu as text: items by their text (with their id when it is an
// application's, 11200 and above), "-" for separators, submenus in braces.
std::string Describe(const QWidget* menu, bool ids = true) {
  // Callers pass on what SubMenu returned, so a missing menu becomes a text that fails the
  // comparison and shows in its output, instead of a crash.
  if (menu == nullptr) return "<none>";
  std::string out;
  for (const QAction* a : menu->actions()) {
    if (!out.empty()) out += ";";
    if (a->isSeparator()) {
      out += "-";
      continue;
    }
    out += a->text().toStdString();
    const int id = ActionCommandId(a);
    // Standard items are printed without an id, since theirs lie outside this range. "Add" with
    // 11200 becomes "Add=11200".
    if (ids && id >= kFirstAppMenuId && id <= kLastPlotChoiceId) out += "=" + std::to_string(id);
    // Goes down to any depth and puts the submenu after the item's own text, as in
    // "More{Off=11202}".
    if (a->menu() != nullptr) out += "{" + Describe(a->menu(), ids) + "}";
  }
  return out;
}

// The top-level titles of the bar.
std::string Titles(const QMenuBar* bar) {
  std::string out;
  for (const QAction* a : bar->actions()) out += (out.empty() ? "" : ",") + a->text().toStdString();
  return out;
}

// The text has to match exactly, with its ampersand: "Edit" does not find "&Edit". Null means
// either that there is no such item or that the item has no submenu.
QMenu* SubMenu(const QWidget* menu, const char* title) {
  for (QAction* a : menu->actions())
    if (a->text() == QString::fromUtf8(title)) return a->menu();
  return nullptr;
}

// Looks at the direct items only, so an item of a submenu needs SubMenu first. A shortcut after a
// tab belongs to the text and must be given too.
QAction* Item(const QWidget* menu, const char* text) {
  for (QAction* a : menu->actions())
    if (a->text() == QString::fromUtf8(text)) return a;
  return nullptr;
}

// The source that most tests here load. With a = 1 and b = 0, "Check" starts unchecked and "Off"
// disabled, since 1 > 100 is false. "Empty" has no items, and the import is enabled just for
// clipboard data of the type 'num'.
const char kMenusApp[] =
    "title \"Menus\"\n"
    "variable a = 1\n"
    "variable b = 0\n"
    "figure \"One\"\n"
    "draw plot(1:3)\n"
    "figure \"Two\"\n"
    "draw plot(3:-1:1)\n"
    "beginmenu \"Actions\"\n"
    "menu \"Add\" a = a + 1\n"
    "separator\n"
    "menu \"Check\" _checkmark (b == 1) b = 1 - b\n"
    "beginsubmenu \"More\"\n"
    "menu \"Off\" _enable (a > 100) a = 0\n"
    "endsubmenu\n"
    "endmenu\n"
    "beginmenu \"Empty\"\n"
    "endmenu\n"
    "import \"Number\" _enable (strcmp(_xdatatype, 'num')) a = _xdata\n"
    "export \"Number\" (_xdata, _xdatatype) = deal(a, 'num')\n";

class MenuBarTest : public DesktopTest {
 protected:
  // Uses EXPECT and not ASSERT, because an ASSERT cannot leave a function that returns a value. A
  // mistake in a test's source shows here with its message, before it can turn up as an odd menu.
  // The caller closes the application with ExitInstance.
  std::unique_ptr<DesktopApp> Open(const std::string& source) {
    auto app = MakeApp();
    EXPECT_TRUE(app->InitInstance(WriteFile("menus.zv", source), false));
    EXPECT_TRUE(messages_.empty()) << (messages_.empty() ? "" : messages_[0].toStdString());
    return app;
  }
  // Goes from the name to the variable's id, pushes the value on the engine's stack, reads it
  // there and pops it again.
  double Value(DesktopApp* app, const char* name) {
    int32_t variable = 0;
    EXPECT_EQ(FindNameId(BlockNameTable(app->block()), name, -1, &variable), 0);
    EXPECT_EQ(PushVariableValue(app->block(), app->document()->instance_id(), 0, variable), 0);
    int32_t m = 0, n = 0;
    double* re = nullptr;
    // The result for anything but a single number. No test expects it, so a failed read cannot
    // pass for a value.
    double v = -1e300;
    EngineContext* ctx = BlockEngine(app->block());
    // The number is copied into v here, before the pop, so nothing is read through re once the
    // value has left the stack.
    if (GetMatrix(ctx, 0, &m, &n, &re, nullptr) == 0 && m * n == 1) v = re[0];
    // Balances the push above, whether or not the value could be read.
    PopValue(ctx);
    return v;
  }
  // The item's state after the update handlers ran for its menu.
  static std::pair<bool, bool> State(DesktopApp* app, QMenu* menu, const char* text) {
    // The states are worked out on request, and no menu opens in these tests. Without this call
    // the item would show the state of an earlier update.
    app->frame()->UpdateMenuItems(menu);
    const QAction* a = Item(menu, text);
    EXPECT_NE(a, nullptr) << text;
    // The pair is enabled, then checked. A missing item has been reported above and counts as
    // neither, so the test can go on.
    return a == nullptr ? std::pair{false, false} : std::pair{a->isEnabled(), a->isChecked()};
  }
};

TEST_F(MenuBarTest, TheStandardBarStaysForAnApplicationWithoutMenus) {
  auto bare = MakeApp();
  // An empty path loads no application, and the bar then gives the text that a menuless
  // application is compared with below.
  ASSERT_TRUE(bare->InitInstance(QString(), false));
  const std::string standard = Describe(bare->frame()->menuBar(), false);
  EXPECT_EQ(Titles(bare->frame()->menuBar()), "&File,&Edit,F&igure,&Layout,&View,&Help");
  // The shortcut is part of the item's text, after a tab, and so must be part of any search for
  // the item.
  EXPECT_EQ(Describe(SubMenu(bare->frame()->menuBar(), "&Edit")),
            "&Undo\tCtrl+Z;&Redo\tCtrl+Shift+Z;-;&Copy\tCtrl+C;Select A&ll\tCtrl+A;-;Pr&eferences{"
            "&Interactive Figure Highlight;&Thick Lines;Figure &Font...;&Background Color...}");
  EXPECT_EQ(Describe(SubMenu(SubMenu(bare->frame()->menuBar(), "F&igure"), "&Grid")),
            "&None;&Basic;&Full;-;&X Grid;&Y Grid;&Z Grid");
  (void)bare->ExitInstance();

  auto app = Open("title \"Plain\"\nvariables x\n");
  // This source has neither figures nor menu lines, so not even a "&Plots" menu may appear.
  EXPECT_EQ(Describe(app->frame()->menuBar(), false), standard);
  EXPECT_EQ(app->frame()->menu_tables().command_count, 0);
  (void)app->ExitInstance();
}

TEST_F(MenuBarTest, TheApplicationsMenusPlotsAndEditSubmenus) {
  auto app = Open(kMenusApp);
  QMenuBar* bar = app->frame()->menuBar();
  // "Empty" leaves no title in the bar, as it has no items. The plot menu stands between the
  // application's own menus and "F&igure".
  EXPECT_EQ(Titles(bar), "&File,&Edit,Actions,&Plots,F&igure,&Layout,&View,&Help");
  // The separator uses up no id, so "Check" follows "Add" directly, and the numbering runs on into
  // the submenu.
  EXPECT_EQ(Describe(SubMenu(bar, "Actions")), "Add=11200;-;Check=11201;More{Off=11202}");
  // The figures are numbered from 12002, in the order of the source.
  EXPECT_EQ(Describe(SubMenu(bar, "&Plots")), "&Remove=12000;-;One=12002;Two=12003");
  // Copy As comes before Paste As, both after the preferences.
  const std::string edit = Describe(SubMenu(bar, "&Edit"));
  // Searches for one joined piece of text, which checks the order and that nothing stands in
  // between.
  EXPECT_NE(edit.find("Background Color...};Copy As{Number=11800};Paste As{Number=11600}"),
            std::string::npos)
      << edit;
  const MenuTables& t = app->frame()->menu_tables();
  ASSERT_EQ(t.command_count, 6);  // three items, a separator, an import and an export
  // The separator has a record but no id, so from here on the record's index and the id run apart:
  // "Check" is record 2 and has the id 11201.
  EXPECT_EQ(t.commands[1].command_id, -1);
  EXPECT_EQ(t.commands[4].kind, kMenuEntryImport);
  EXPECT_EQ(t.commands[5].kind, kMenuEntryExport);
  EXPECT_EQ(t.plot_count, 2);
  // A rebuild replaces what the last one added.
  app->frame()->RebuildApplicationMenus(app->document()->instance_id(), false);
  EXPECT_EQ(Titles(bar), "&File,&Edit,Actions,&Plots,F&igure,&Layout,&View,&Help");
  // The Edit menu is a standard one that stays, so submenus added twice would show here.
  EXPECT_EQ(Describe(SubMenu(bar, "&Edit")), edit);
  (void)app->ExitInstance();
}

TEST_F(MenuBarTest, ItemsOutsideMenusAndLongTitles) {
  // 70 bytes, then a two-byte character across the 60-byte cut.
  const std::string long_title = std::string(59, 'x') + "\xc3\xa9" + std::string(9, 'y');
  auto app = Open("title \"t\"\nvariables x\nmenu \"" + long_title +
                  "\" x = 1\nmenu \"b\" x = 2\n");
  QMenuBar* bar = app->frame()->menuBar();
  // Items outside any beginmenu are gathered in a menu called "Settings".
  EXPECT_EQ(Titles(bar), "&File,&Edit,Settings,F&igure,&Layout,&View,&Help");
  EXPECT_EQ(Describe(SubMenu(bar, "Settings")), std::string(59, 'x') + "=11200;b=11201");
  EXPECT_EQ(app->frame()->menu_tables().command_count, 2);
  (void)app->ExitInstance();
}

TEST_F(MenuBarTest, HiddenStandardMenus) {
  const struct Case {
    const char* options;
    // noappmenus leaves just the application's own menu, and noplotchoice takes "&Layout" away
    // along with "&Plots". nofigoptions changes no title; its effect shows in the figure's context
    // menu.
    const char* titles;
  } cases[] = {
      {"noappmenus", "Actions"},
      {"noplotchoice", "&File,&Edit,Actions,F&igure,&View,&Help"},
      {"nofigoptions", "&File,&Edit,Actions,&Plots,F&igure,&Layout,&View,&Help"},
  };
  for (const Case& c : cases) {
    std::string source = kMenusApp;
    // Inserted right after the first line, so the title stays in front and the rest of the source
    // is unchanged.
    source.insert(source.find('\n') + 1, std::string("userinterface ") + c.options + "\n");
    auto app = Open(source);
    EXPECT_EQ(Titles(app->frame()->menuBar()), c.titles) << c.options;
    // A rebuild without the Edit and Figure menus replaces the menus of the
    // last build all the same.
    app->frame()->RebuildApplicationMenus(app->document()->instance_id(), false);
    EXPECT_EQ(Titles(app->frame()->menuBar()), c.titles) << c.options;
    (void)app->ExitInstance();
  }
}

// States are computed from the application's variables at each update, so they follow both a run
// item and its undo.
TEST_F(MenuBarTest, RunningItemsAndTheirStates) {
  auto app = Open(kMenusApp);
  QMenu* actions = SubMenu(app->frame()->menuBar(), "Actions");
  ASSERT_NE(actions, nullptr);
  EXPECT_EQ(State(app.get(), actions, "Check"), std::pair(true, false));
  // An item in a submenu needs that submenu's own update; updating "Actions" is not relied on for
  // it.
  EXPECT_EQ(State(app.get(), SubMenu(actions, "More"), "Off"), std::pair(false, false));
  // trigger runs the command before it returns, so the variable can be read on the next line.
  Item(actions, "Add")->trigger();
  EXPECT_EQ(Value(app.get(), "a"), 2);
  EXPECT_TRUE(app->document()->IsModified());
  Item(actions, "Check")->trigger();
  // The item ran b = 1 - b, so b is now 1 and its _checkmark condition holds.
  EXPECT_EQ(State(app.get(), actions, "Check"), std::pair(true, true));
  // Undo takes the menu item's level back.
  app->frame()->RouteCommand(kCmdUndo);
  EXPECT_EQ(Value(app.get(), "b"), 0);
  EXPECT_EQ(State(app.get(), actions, "Check"), std::pair(true, false));
  (void)app->ExitInstance();
}

TEST_F(MenuBarTest, CopyAsAndPasteAsGoThroughTheClipboard) {
  auto app = Open(kMenusApp);
  QMenuBar* bar = app->frame()->menuBar();
  QMenu* edit = SubMenu(bar, "&Edit");
  QClipboard* clipboard = QGuiApplication::clipboard();
  // Plain text carries no data type, so the comparison with 'num' fails and the import must be
  // disabled.
  clipboard->setText(QStringLiteral("plain"));
  EXPECT_EQ(State(app.get(), SubMenu(edit, "Paste As"), "Number"), std::pair(false, false));
  // Copies a while it is 1. The text on the clipboard starts with a header that names the type,
  // which is what enables the import below.
  SubMenu(edit, "Copy As")->actions()[0]->trigger();
  const QString copied = clipboard->text();
  EXPECT_TRUE(copied.startsWith(QStringLiteral("%ZV xdata \"num\""))) << copied.toStdString();
  EXPECT_EQ(State(app.get(), SubMenu(edit, "Paste As"), "Number"), std::pair(true, false));
  // Changes a to 2 after the copy, so the 1 expected after the paste can come only from the
  // clipboard.
  Item(SubMenu(bar, "Actions"), "Add")->trigger();
  EXPECT_EQ(Value(app.get(), "a"), 2);
  SubMenu(edit, "Paste As")->actions()[0]->trigger();
  EXPECT_EQ(Value(app.get(), "a"), 1);
  EXPECT_TRUE(messages_.empty());
  // An empty clipboard runs nothing.
  clipboard->clear();
  // No update pass is run first, so the command has to cope with the empty clipboard by itself.
  SubMenu(edit, "Paste As")->actions()[0]->trigger();
  EXPECT_EQ(Value(app.get(), "a"), 1);
  EXPECT_TRUE(messages_.empty());
  (void)app->ExitInstance();
}

TEST_F(MenuBarTest, FailuresShowTheirMessageAndChangeNothing) {
  auto app = Open(
      "title \"t\"\nvariable a = 1\nfunction {@\nfunction r = fails(r)\n  error('no');\n"
      "endfunction\n@}\nbeginmenu \"M\"\nmenu \"Bad\" a = fails(a)\nendmenu\n"
      "export \"Bad\" _xdata = fails(a)\n");
  QClipboard* clipboard = QGuiApplication::clipboard();
  // A known text, to show that a failed export leaves the clipboard as it was.
  clipboard->setText(QStringLiteral("kept"));
  // Cleared after loading, so the check at the end speaks of the failed items alone.
  app->document()->SetModifiedFlag(false);
  SubMenu(SubMenu(app->frame()->menuBar(), "&Edit"), "Copy As")->actions()[0]->trigger();
  EXPECT_EQ(clipboard->text(), "kept");
  // One message for each failure: the export gives the first and the menu item below the second.
  ASSERT_EQ(messages_.size(), 1u);
  Item(SubMenu(app->frame()->menuBar(), "M"), "Bad")->trigger();
  EXPECT_EQ(messages_.size(), 2u);
  EXPECT_FALSE(app->document()->IsModified());
  EXPECT_EQ(Value(app.get(), "a"), 1);
  (void)app->ExitInstance();
}

TEST_F(MenuBarTest, ClipboardTextLineEndsAndHash) {
  EnsureQtApplication();
  // A line feed gets a carriage return in front unless it has one already, so "a\n\nb\n" grows
  // from 5 bytes to 8. At the very start of the text there is no byte before it, and it stays
  // alone.
  const struct Case {
    std::string in, out;
  } cases[] = {
      {"a\nb", "a\r\nb"},
      {"a\r\nb", "a\r\nb"},
      {"\na", "\na"},
      {"a\n\nb\n", "a\r\n\r\nb\r\n"},
      {std::string("\xe9t\xe9", 3), std::string("\xe9t\xe9", 3)},  // bytes as they are
  };
  for (const Case& c : cases) {
    // The length is passed on its own, so the text need not end with a zero.
    EXPECT_TRUE(CopyTextToClipboard(c.in.data(), static_cast<int32_t>(c.in.size())));
    bool has_text = false;
    const QByteArray back = ClipboardBytes(&has_text);
    EXPECT_TRUE(has_text);
    EXPECT_EQ(back.toStdString(), c.out) << c.in;
  }
  // Pasted text ends at an embedded zero.
  QGuiApplication::clipboard()->setText(QString::fromLatin1("ab\0cd", 5));
  bool has_text = false;
  EXPECT_EQ(ClipboardBytes(&has_text).toStdString(), "ab");
  // Doubling the sum and XORing in the next byte gives this value: 0x61, then 0xC2 ^ 0x62 = 0xA0,
  // then 0x140 ^ 0x63 = 0x123.
  EXPECT_EQ(ClipboardTextHash("abc", 3), 0x123u);
  // The hash stops at a zero byte, like pasted text, so what follows the zero makes no difference.
  EXPECT_EQ(ClipboardTextHash("ab\0c", 4), ClipboardTextHash("ab", 2));
  // Bytes count as signed: 0x80 is widened to 0xFFFFFF80 before it enters the hash.
  EXPECT_EQ(ClipboardTextHash("\x80", 1), 0xFFFFFF80u);
  EXPECT_EQ(ClipboardTextHash("", 0), 0u);
}

TEST_F(MenuBarTest, ThePlotChoice) {
  auto app = Open(kMenusApp);
  QMenu* plots = SubMenu(app->frame()->menuBar(), "&Plots");
  ASSERT_NE(plots, nullptr);
  // After loading, the first figure of the source is the one shown, so its item has the check
  // mark.
  EXPECT_EQ(State(app.get(), plots, "One"), std::pair(true, true));
  EXPECT_EQ(State(app.get(), plots, "&Remove"), std::pair(true, false));
  // The help item is named after the application once its menu opens.
  QMenu* help = SubMenu(app->frame()->menuBar(), "&Help");
  app->frame()->UpdateMenuItems(help);
  // "Menus Help" is ten characters long, and the items after it are left out of the comparison.
  EXPECT_EQ(Describe(help, false).substr(0, 10), "Menus Help");
  Item(plots, "Two")->trigger();
  const int32_t id = app->document()->instance_id();
  // Asks the framework for the title of the figure shown, so the choice is proved by the figure
  // and not just by the check mark.
  EXPECT_EQ(std::string(GetSubplotFigureTitle(testing::CallHandle(app->block_ref(), id), -1, -1).text), "Two");
  EXPECT_EQ(State(app.get(), plots, "Two"), std::pair(true, true));
  EXPECT_EQ(State(app.get(), plots, "One"), std::pair(true, false));
  (void)app->ExitInstance();
}

TEST_F(MenuBarTest, FigureCommandsOnTheSelectedSubplots) {
  auto app = Open(kMenusApp);
  QMenuBar* bar = app->frame()->menuBar();
  QMenu* figure = SubMenu(bar, "F&igure");
  QMenu* layout = SubMenu(bar, "&Layout");
  EXPECT_EQ(State(app.get(), layout, "1 x 1"), std::pair(true, true));
  Item(layout, "2 x 2")->trigger();
  int32_t rows = 0, columns = 0;
  GetSubplotGrid(testing::CallHandle(app->block_ref(), app->document()->instance_id()), &rows,
                 &columns);
  // Packs both numbers into one comparison: 2 rows and 2 columns make 22.
  EXPECT_EQ(rows * 10 + columns, 22);
  EXPECT_EQ(State(app.get(), layout, "2 x 2"), std::pair(true, true));
  // Nothing selected in a 2 x 2 grid: the option items are disabled.
  EXPECT_EQ(State(app.get(), SubMenu(figure, "&Options"), "&Frame"), std::pair(false, false));
  // With a single subplot the option items have a target without any selection, so they can be
  // used again.
  Item(layout, "1 x 1")->trigger();
  QMenu* options = SubMenu(figure, "&Options");
  // The starting state is read and not assumed; what counts is that the command turns it round.
  const auto frame = State(app.get(), options, "&Frame");
  EXPECT_TRUE(frame.first);
  Item(options, "&Frame")->trigger();
  EXPECT_EQ(State(app.get(), options, "&Frame"), std::pair(true, !frame.second));
  (void)app->ExitInstance();
}

TEST_F(MenuBarTest, TheFigureContextMenu) {
  const struct Case {
    const char* options;
    // With both parts allowed, the plots form a submenu above the option items. Without the
    // options, the plot items themselves are the popup; without the plot choice, just the options
    // are left.
    const char* shown;  // the start of the popup shown, "" for none
  } cases[] = {
      {"", "&Plots{&Remove;-;One;Two};-;&Locked Scale;-;Log &X"},
      {"userinterface nofigoptions\n", "&Remove;-;One;Two"},
      {"userinterface noplotchoice\n", "&Locked Scale;-;Log &X"},
      {"userinterface nofigoptions noplotchoice\n", ""},
  };
  for (const Case& c : cases) {
    std::string source = kMenusApp;
    source.insert(source.find('\n') + 1, c.options);
    auto app = Open(source);
    FigureView::ContextMenu menu = app->view()->ContextMenuAt(QPointF(10, 10));
    const std::string shown = menu.shown == nullptr ? "" : Describe(menu.shown, false);
    EXPECT_EQ(shown.substr(0, std::string(c.shown).size()), c.shown) << c.options;
    // The two pointers come as a pair: either both are set or both are null.
    EXPECT_EQ(menu.shown == nullptr, menu.owner == nullptr);
    (void)app->ExitInstance();
  }
}

TEST_F(MenuBarTest, ALanguageSwitchRebuildsTheMenus) {
  // Each language block has an init and a menu line of its own, so a switch shows both in x and in
  // the menu. The items lie outside any beginmenu and therefore land in "Settings".
  auto app = Open(
      "title \"t\"\nvariable x = 0\nfigure \"F\"\ndraw plot(x)\n"
      "beginlanguage \"English;en\"\ninit x = 1\nmenu \"Open\" x = 1\nendlanguage\n"
      "beginlanguage \"Deutsch;de\"\ninit x = 2\nmenu \"Offnen\" x = 2\nendlanguage\n");
  QMenuBar* bar = app->frame()->menuBar();
  EXPECT_EQ(Describe(SubMenu(bar, "Settings")), "Open=11200");
  QMenu* languages = SubMenu(SubMenu(bar, "&Edit"), "Language");
  ASSERT_NE(languages, nullptr);
  // The menu shows the part of the name before the semicolon: "English;en" becomes "English". The
  // ids start at 11400, in the order of the blocks.
  EXPECT_EQ(Describe(languages), "English=11400;Deutsch=11401");
  EXPECT_EQ(State(app.get(), languages, "English"), std::pair(true, true));
  Item(languages, "Deutsch")->trigger();
  // The value comes from the init line of the chosen block, as the menu item that also sets 2 has
  // not been run.
  EXPECT_EQ(Value(app.get(), "x"), 2);
  EXPECT_EQ(Describe(SubMenu(bar, "Settings")), "Offnen=11200");
  // The switch rebuilt the menus, so the pointer from before must not be used any more and the
  // submenu is looked up again.
  languages = SubMenu(SubMenu(bar, "&Edit"), "Language");
  ASSERT_NE(languages, nullptr);
  EXPECT_EQ(State(app.get(), languages, "Deutsch"), std::pair(true, true));
  EXPECT_EQ(State(app.get(), languages, "English"), std::pair(true, false));
  (void)app->ExitInstance();
}

TEST_F(MenuBarTest, OptionItemsOfTheOneSubplot) {
  auto app = Open(kMenusApp);
  ZVDoc* doc = app->document();
  // Asks the document by command id, so no menu or item text is involved. The EXPECT makes sure
  // that the document knows the id, without which the state would mean nothing.
  auto state = [&](int id) {
    CommandState s;
    EXPECT_TRUE(doc->OnUpdateCommand(id, &s)) << id;
    return std::pair(s.enabled, s.checked);
  };
  // Items that switch one option on and off again.
  for (int id : {10030, 10050, 10051, 10052, 10070, 10071}) {
    // Options may start on or off, so each is compared with its own first state: one run must turn
    // it round and a second must bring it back.
    const auto before = state(id);
    EXPECT_TRUE(before.first) << id;
    app->frame()->RouteCommand(id);
    EXPECT_EQ(state(id), std::pair(true, !before.second)) << id;
    app->frame()->RouteCommand(id);
    EXPECT_EQ(state(id), before) << id;
  }
  // The grid kinds take turns.
  for (int id : {10061, 10062, 10060}) {
    // 10060 comes last and matches neither of the two ids compared, so it has to leave both
    // unchecked.
    app->frame()->RouteCommand(id);
    for (int other : {10061, 10062})
      EXPECT_EQ(state(other).second, other == id) << id << " " << other;
  }
  // A plot without log scales or legend allowed, nothing to synchronise
  // with, no idle handler, no 3-D subplot.
  for (int id : {10031, 10032, 10033, 10053}) EXPECT_FALSE(state(id).first) << id;
  EXPECT_FALSE(state(10084).first);
  EXPECT_FALSE(state(10091).first);
  EXPECT_FALSE(state(10040).first);
  EXPECT_EQ(state(10090), std::pair(true, false));
  EXPECT_EQ(state(10159), std::pair(true, false));
  // The command checks an item that was enabled but unchecked before, and leaves it enabled.
  app->frame()->RouteCommand(10159);
  EXPECT_EQ(state(10159), std::pair(true, true));
  EXPECT_EQ(state(10150), std::pair(true, false));
  (void)app->ExitInstance();
}

TEST_F(MenuBarTest, ItemsBeyondTheSixtyFourthRecordKeepTheirDefaultState) {
  std::string source = "title \"t\"\nvariable x = 0\nbeginmenu \"M\"\n";
  // Makes records 0 to 65, so "i63" is the sixty-fourth and two items lie beyond it. x is 0, so x
  // > 5 would disable every one of them.
  for (int k = 0; k < 66; ++k)
    source += "menu \"i" + std::to_string(k) + "\" _enable (x > 5) x = " + std::to_string(k) + "\n";
  source += "endmenu\n";
  auto app = Open(source);
  QMenu* menu = SubMenu(app->frame()->menuBar(), "M");
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(State(app.get(), menu, "i0"), std::pair(false, false));
  EXPECT_EQ(State(app.get(), menu, "i63"), std::pair(false, false));
  // Enabled although its own condition is false, which shows that the condition is not applied to
  // this record.
  EXPECT_EQ(State(app.get(), menu, "i64"), std::pair(true, false));
  // An item beyond the limit still runs its action, and each item sets x to its own number, so 65
  // proves that the right one ran.
  Item(menu, "i65")->trigger();
  EXPECT_EQ(Value(app.get(), "x"), 65);
  (void)app->ExitInstance();
}

TEST_F(MenuBarTest, StandardItemsCarryTheirPrompts) {
  EnsureQtApplication();
  // A bar without any application or frame, so the texts checked here can come only from the
  // standard menus.
  QMenuBar bar;
  FillStandardMenuBar(&bar);
  const QAction* undo = Item(SubMenu(&bar, "&Edit"), "&Undo\tCtrl+Z");
  ASSERT_NE(undo, nullptr);
  // The longer sentence is for the status bar and the short name for the tool tip; both come from
  // the command's prompt.
  EXPECT_EQ(undo->statusTip(), "Undoes the last action");
  EXPECT_EQ(undo->toolTip(), "Undo");
  const QAction* log_y = Item(SubMenu(&bar, "F&igure"), "Log &Y");
  ASSERT_NE(log_y, nullptr);
  EXPECT_EQ(log_y->statusTip(), "Selects a logarithmic y axis (toggle)");
  // A command without a prompt gives an empty string.
  EXPECT_TRUE(CommandPrompt(10002).isEmpty());
}

}  // namespace
}  // namespace kvx::testing
