/*
 * Fills the menu bar from constant tables and merges in the menus, languages, import and export
 * entries and plot choices that an instance defines. Standard menus are added once by
 * FillStandardMenuBar; BuildMenuBar can run repeatedly, as it first calls RemoveApplicationMenus
 * to undo its previous result. Menus are found by their exact titles, so tables, title constants
 * and the code that hides menus must agree. Items carry their command id as action data, and
 * MenuTables records which entry each application id stands for.
 */
#include "host/platform/menu_bar.h"

#include <QAction>

#include <string>

#include "app/menus/menus.h"
#include "app/store/record_list.h"
#include "app/store/ui_options.h"
#include "engine/core/error_codes.h"
#include "host/platform/window_text.h"
#include "host/text_conversion.h"

namespace kvx {
namespace {

// A row of a menu table: an item, a separator, a popup that the rows up to
// its kEnd fill, or the rows of another table.
enum class Row { kItem, kSeparator, kPopup, kEnd, kRows };
// The id counts for kItem alone, and the text is used by kItem and kPopup. In a text, "&" marks
// the access key, and what follows a tab is merely displayed as the key, without registering a
// shortcut.
struct MenuRow {
  Row kind;
  int id;
  const char* text;
  const MenuRow* rows = nullptr;  // kRows: a table ending in kEnd
};

// Each popup needs its own kEnd and the table one more: four popups here, five kEnd rows. The last
// two rows therefore close Scale Sync and then the table.
constexpr MenuRow kAutomaticViewToScaleSync[] = {
    {Row::kPopup, 0, "Automatic &View"},
    {Row::kItem, 10041, "&Target"},
    {Row::kItem, 10042, "&View Point"},
    {Row::kItem, 10043, "&Up Vector"},
    {Row::kEnd, 0, nullptr},
    {Row::kSeparator, 0, nullptr},
    {Row::kPopup, 0, "&Options"},
    {Row::kItem, 10050, "&Frame"},
    {Row::kItem, 10051, "&Margin"},
    {Row::kItem, 10052, "&Label"},
    {Row::kItem, 10053, "L&egend"},
    {Row::kEnd, 0, nullptr},
    {Row::kPopup, 0, "&Grid"},
    {Row::kItem, 10060, "&None"},
    {Row::kItem, 10061, "&Basic"},
    {Row::kItem, 10062, "&Full"},
    {Row::kSeparator, 0, nullptr},
    {Row::kItem, 10070, "&X Grid"},
    {Row::kItem, 10071, "&Y Grid"},
    {Row::kItem, 10072, "&Z Grid"},
    {Row::kEnd, 0, nullptr},
    {Row::kPopup, 0, "S&cale Sync"},
    {Row::kItem, 10080, "&No"},
    {Row::kItem, 10081, "&X Axis"},
    {Row::kItem, 10082, "&Y Axis"},
    {Row::kItem, 10083, "&Both Axes"},
    {Row::kSeparator, 0, nullptr},
    {Row::kItem, 10084, "&Select Group"},
    {Row::kEnd, 0, nullptr},
    {Row::kEnd, 0, nullptr},
};

// The scale and figure options the Figure menu and the context menu share.
constexpr MenuRow kScaleOptions[] = {
    {Row::kItem, 10030, "&Locked Scale"},
    {Row::kSeparator, 0, nullptr},
    {Row::kItem, 10031, "Log &X"},
    {Row::kItem, 10032, "Log &Y"},
    {Row::kItem, 10033, "d&B Y"},
    {Row::kSeparator, 0, nullptr},
    {Row::kItem, 10040, "&Perspective"},
    {Row::kRows, 0, nullptr, kAutomaticViewToScaleSync},
    {Row::kEnd, 0, nullptr},
};

// The top titles are also search keys: the code below finds "&Edit" and "F&igure" by exact text,
// and RemoveHiddenStandardMenus looks for the titles it lists. A title changed here must change
// there too.
constexpr MenuRow kStandardMenuBar[] = {
    {Row::kPopup, 0, "&File"},
    {Row::kItem, 10002, "&Reset Data\tCtrl+N"},
    {Row::kSeparator, 0, nullptr},
    {Row::kItem, 57607, "&Print...\tCtrl+P"},
    {Row::kItem, 57609, "Print Pre&view"},
    {Row::kItem, 57606, "Page Setup..."},
    {Row::kSeparator, 0, nullptr},
    {Row::kItem, 57665, "E&xit\tAlt+F4"},
    {Row::kEnd, 0, nullptr},
    {Row::kPopup, 0, "&Edit"},
    {Row::kItem, 57643, "&Undo\tCtrl+Z"},
    {Row::kItem, 57644, "&Redo\tCtrl+Shift+Z"},
    {Row::kSeparator, 0, nullptr},
    {Row::kItem, 57634, "&Copy\tCtrl+C"},
    {Row::kItem, 57642, "Select A&ll\tCtrl+A"},
    {Row::kSeparator, 0, nullptr},
    {Row::kPopup, 0, "Pr&eferences"},
    {Row::kItem, 10108, "&Interactive Figure Highlight"},
    {Row::kItem, 10109, "&Thick Lines"},
    {Row::kItem, 10110, "Figure &Font..."},
    {Row::kItem, 10111, "&Background Color..."},
    {Row::kEnd, 0, nullptr},
    {Row::kEnd, 0, nullptr},
    {Row::kPopup, 0, "F&igure"},
    {Row::kItem, 10020, "&Manipulate\tCtrl+1"},
    {Row::kItem, 10021, "&Zoom\tCtrl+2"},
    {Row::kItem, 10022, "Zoom X-&axis\tCtrl+3"},
    {Row::kItem, 10023, "&Drag\tCtrl+4"},
    {Row::kItem, 10024, "&Select\tCtrl+5"},
    {Row::kSeparator, 0, nullptr},
    {Row::kRows, 0, nullptr, kScaleOptions},
    {Row::kSeparator, 0, nullptr},
    {Row::kItem, 10091, "&Idle Processing"},
    {Row::kEnd, 0, nullptr},
    {Row::kPopup, 0, "&Layout"},
    {Row::kItem, 10150, "1 x 1"},
    {Row::kItem, 10151, "1 x 2"},
    {Row::kItem, 10152, "2 x 1"},
    {Row::kItem, 10153, "2 x 2"},
    {Row::kItem, 10154, "2 x 3"},
    {Row::kItem, 10155, "2 x 4"},
    {Row::kItem, 10156, "3 x 3"},
    {Row::kItem, 10157, "3 x 4"},
    {Row::kItem, 10158, "4 x 4"},
    {Row::kSeparator, 0, nullptr},
    {Row::kItem, 10159, "&Free"},
    {Row::kItem, 10160, "F&ixed Size"},
    {Row::kEnd, 0, nullptr},
    {Row::kPopup, 0, "&View"},
    {Row::kItem, 59392, "&Toolbar"},
    {Row::kItem, 59393, "&Status Bar"},
    {Row::kEnd, 0, nullptr},
    {Row::kPopup, 0, "&Help"},
    {Row::kItem, 10213, "ZV File Help\tF1"},
    {Row::kSeparator, 0, nullptr},
    {Row::kItem, 57664, "&About This Application..."},
    {Row::kItem, 10214, "&Web Site"},
    {Row::kEnd, 0, nullptr},
    {Row::kEnd, 0, nullptr},
};

// Marks the bar items a build inserts, so that a later build finds them
// also when the Edit or Figure menu that frames them is gone.
constexpr char kInsertedMenu[] = "kvxApplicationMenu";
// Menu titles and items from the application show at most this many bytes.
constexpr int32_t kMaxTitleBytes = 60;
// Titles of the standard menus and of the submenus the builder adds.
const QString kFileMenu = QStringLiteral("&File");
// Application menus go directly after this menu, and its submenu receives the languages, Paste As
// and Copy As.
const QString kEditMenu = QStringLiteral("&Edit");
// Ends the stretch of the bar that RemoveApplicationMenus clears after the Edit menu.
const QString kFigureMenu = QStringLiteral("F&igure");
const QString kPlotsMenu = QStringLiteral("&Plots");
// This title and the next two are also how a later build finds and removes the submenus, which
// carry no mark of their own.
const QString kPasteAs = QStringLiteral("Paste As");
const QString kCopyAs = QStringLiteral("Copy As");
const QString kLanguageMenu = QStringLiteral("Language");

// Status-bar prompts of the standard items; the text after the line break
// is the tool tip.
struct Prompt {
  int id;
  const char* text;
};
// Searched from the top by CommandPrompt, so the order of rows is free. An id without a row, such
// as 10002, gets no prompt.
constexpr Prompt kPrompts[] = {
    {10020, "Manipulates an element in a figure\nManipulate"},
    {10021, "Zooms in (shift to zoom out)\nZoom"},
    {10022, "Zooms in along the X axis (shift to zoom out)\nZoom x-axis"},
    {10023, "Drags (shift to drag along the X axis)\nDrag"},
    {10024, "Selects or move a subplot (shift for multiple selection)\nSelect subplot"},
    {10030, "Locks the scale of the selected subplot (toggle)"},
    {10031, "Selects a logarithmic x axis (toggle)"},
    {10032, "Selects a logarithmic y axis (toggle)"},
    {10033, "Selects a y axis in decibells (toggle)"},
    {10060, "Removes the grid"},
    {10061, "Displays a basic grid"},
    {10062, "Displays a full grid"},
    {10070, "Displays a grid for X axis"},
    {10071, "Displays a grid for Y axis"},
    {10072, "Displays a grid for Z axis"},
    {10080, "Doesn't synchronize the scale with other subplots"},
    {10081, "Synchronize the scale along X axis with other subplots"},
    {10082, "Synchronize the scale along Y axis with other subplots"},
    {10083, "Synchronize the scale with other subplots"},
    {10084, "Select the subplots belonging to the same scale sync group"},
    {10091, "Enables periodic processing (toggle)"},
    {10108, "Hilights figures which can be manipulated\nInteractive Figure Highlight"},
    {10150, "Displays 1 row x 1 column"},
    {10151, "Displays 1 row x 2 columns"},
    {10152, "Displays 2 rows x 1 column"},
    {10153, "Displays 2 rows x 2 columns"},
    {10154, "Displays 2 rows x 3 columns"},
    {10155, "Displays 2 rows x 4 columns"},
    {10156, "Displays 3 rows x 3 columns"},
    {10157, "Displays 3 rows x 4 columns"},
    {10158, "Displays 4 rows x 4 columns"},
    {10159, "Displays subplots in free layout mode (relative size)"},
    {10160, "Display subplots in free layout mode (absolute size)"},
    {57634, "Copies the selection to the clipboard\nCopy"},
    {57642, "Selects everything\nSelect All"},
    {57643, "Undoes the last action\nUndo"},
    {57644, "Redoes the previously undone action\nRedo"},
    {57664, "Displays information about this application\nAbout This Application"},
    {57665, "Quits this application\nExit"},
    {59392, "Displays the toolbar (toggle)\nToolbar"},
    {59393, "Displays the status bar (toggle)\nStatus"},
};

// The id is stored as the action's data, where ActionCommandId reads it back for routing and
// updates. For 57634 the status tip is "Copies the selection to the clipboard" and the tool tip
// "Copy".
QAction* NewItem(QWidget* owner, int id, const QString& text) {
  auto* action = new QAction(text, owner);
  action->setData(id);
  const QString prompt = CommandPrompt(id);
  if (!prompt.isEmpty()) {
    action->setStatusTip(prompt.section(QLatin1Char('\n'), 0, 0));
    // Without a line break the tool tip is left unset, and Qt derives it from the item's text.
    if (prompt.contains(QLatin1Char('\n'))) action->setToolTip(prompt.section(QLatin1Char('\n'), 1));
  }
  return action;
}

// Appends the rows up to the kEnd that closes the table (or the popup).
const MenuRow* AddRows(QWidget* menu, const MenuRow* row) {
  // Nesting is followed by recursion; the loop stops on the kEnd of its own level and returns that
  // row.
  for (; row->kind != Row::kEnd; ++row) {
    switch (row->kind) {
      case Row::kItem:
        menu->addAction(NewItem(menu, row->id, QString::fromLatin1(row->text)));
        break;
      case Row::kSeparator:
        // On a menu bar the cast gives null and the separator is left out.
        if (auto* m = qobject_cast<QMenu*>(menu)) m->addSeparator();
        break;
      case Row::kPopup: {
        auto* popup = new QMenu(QString::fromLatin1(row->text), menu);
        // The call returns the popup's kEnd, and the loop's step moves past it. Without this
        // assignment the popup's rows would be added a second time to the outer menu.
        row = AddRows(popup, row + 1);
        // QMenuBar and QMenu each have their own addMenu with no common base for it, hence the two
        // casts.
        if (auto* bar = qobject_cast<QMenuBar*>(menu)) bar->addMenu(popup);
        else static_cast<QMenu*>(menu)->addMenu(popup);
        break;
      }
      case Row::kRows:
        // The returned row belongs to the other table and is dropped, so the walk goes on behind
        // this row.
        AddRows(menu, row->rows);
        break;
      case Row::kEnd:
        break;
    }
  }
  return row;
}

// The window text of an application's title: its first 60 bytes (a
// character cut there is dropped).
QString WindowText(const char* text, int32_t length) {
  return WindowStringFromUtf8(text, length < kMaxTitleBytes ? length : kMaxTitleBytes);
}

// A position of -1, as FindMenuItemByText gives for a missing title, yields null, so the two calls
// can be chained without a check between them.
QMenu* MenuAt(QWidget* menu, int position) {
  const QList<QAction*> items = menu->actions();
  return position >= 0 && position < items.size() ? items[position]->menu() : nullptr;
}

// Inserts the popup at the position of the bar (or at its end).
void InsertPopup(QWidget* menu, int position, QMenu* popup) {
  const QList<QAction*> items = menu->actions();
  // A null action makes Qt append the popup at the end.
  QAction* before = position >= 0 && position < items.size() ? items[position] : nullptr;
  if (auto* bar = qobject_cast<QMenuBar*>(menu)) {
    bar->insertMenu(before, popup)->setProperty(kInsertedMenu, true);
    // The new parent takes the popup out of the builder's temporary owner, which would otherwise
    // delete it. The flags are passed along because setParent without them resets the window type,
    // and the menu would stop being a popup window.
    popup->setParent(bar, popup->windowFlags());
  } else {
    static_cast<QMenu*>(menu)->insertMenu(before, popup);
    popup->setParent(menu, popup->windowFlags());
  }
}

// AddCommandRecord does not check the space itself; the loops test this before each pass and add
// at most one record per pass.
bool TableFull(const MenuTables* t) { return t->command_count >= MenuTables::kCapacity; }

// The offset is the cursor value after the entry was read, which ties the command id to that
// entry; separators store -1 for both.
void AddCommandRecord(MenuTables* t, int32_t id, int32_t offset, int32_t kind) {
  t->commands[t->command_count++] = {id, offset, kind};
}

// A popup of the entries of one type ('i' or 'e'), or of the languages.
bool FillEntryPopup(InstanceHandle& h, char type, int first_id, int32_t kind, QMenu* popup,
                    MenuTables* tables) {
  ZvMemoryBlock* block = h.block();
  const int32_t instance = h.id();
  bool any = false;
  int id = first_id;
  // The cursor starts at -1 and is moved by the call that reads the next entry. The walk ends at
  // the first result other than kOk or when the table is full.
  for (int32_t cursor = -1; !TableFull(tables);) {
    const char* text = nullptr;
    int32_t length = 0;
    if (kind == kMenuEntryLanguage) {
      RecordText display, code;
      if (NextLanguage(block, instance, &cursor, &display, &code) != kOk) break;
      text = display.text;
      length = display.length;
      // The name is the display text up to its first ";".
      for (int32_t i = 0; i < length; ++i)
        if (text[i] == ';') length = i;
    } else if (NextMenuEntry(h, type, &cursor, &text, &length, nullptr, nullptr) != kOk) {
      break;
    }
    any = true;
    // A separator takes a record but no id. With first_id 100, the entries A, separator, B become
    // 100, -1 and 101.
    if (text == nullptr) {
      popup->addSeparator();
      AddCommandRecord(tables, -1, -1, kind);
      continue;
    }
    popup->addAction(NewItem(popup, id, WindowText(text, length)));
    AddCommandRecord(tables, id, cursor, kind);
    ++id;
  }
  return any;
}

// removeAction only detaches the item. A submenu owns the action that shows it, so that action
// goes with the submenu; a plain item is deleted when this menu is its parent. deleteLater waits
// for the event loop, so an object whose signal is still being delivered stays alive until then.
void DeleteAction(QWidget* menu, QAction* action) {
  menu->removeAction(action);
  if (QMenu* sub = action->menu()) sub->deleteLater();
  if (action->parent() == menu) action->deleteLater();
}

}  // namespace

// Returns both parts with the line break between them; NewItem splits them.
QString CommandPrompt(int id) {
  for (const Prompt& p : kPrompts)
    if (p.id == id) return QString::fromLatin1(p.text);
  return QString();
}

// Separators and popup titles have no number as data and give -1, which callers take as "no
// command".
int ActionCommandId(const QAction* action) {
  bool ok = false;
  const int id = action->data().toInt(&ok);
  return ok ? id : -1;
}

void FillStandardMenuBar(QMenuBar* bar) { AddRows(bar, kStandardMenuBar); }

// The returned menu is just a shell: its single item is an untitled popup holding the options, so
// a caller reaches them through that item. Deleting the shell deletes the popup as well.
QMenu* MakeFigureContextMenu(QWidget* parent) {
  auto* bar = new QMenu(parent);
  auto* popup = new QMenu(QString(), bar);
  AddRows(popup, kScaleOptions);
  bar->addMenu(popup);
  return bar;
}

// Compares the whole text, including "&" and anything after a tab, and returns the first match or
// -1.
int FindMenuItemByText(const QWidget* menu, const QString& text) {
  const QList<QAction*> items = menu->actions();
  for (int i = 0; i < items.size(); ++i)
    if (!items[i]->isSeparator() && items[i]->text() == text) return i;
  return -1;
}

void DeleteMenuItemByText(QWidget* menu, const QString& text) {
  const int at = FindMenuItemByText(menu, text);
  if (at >= 0) DeleteAction(menu, menu->actions()[at]);
}

// Deletes the items from start up to, but not including, the one with the text. In File, Edit, A,
// B, Figure a start of 2 finds the end at 4 and removes A and B. If the text is missing nothing is
// removed.
void DeleteMenuItemsBefore(QWidget* menu, const QString& text, int start) {
  const int end = FindMenuItemByText(menu, text);
  if (end < 0 || end < start) return;
  // A copy of the list taken before deleting, so the indexes stay valid while the menu shrinks.
  const QList<QAction*> items = menu->actions();
  for (int i = start < 0 ? 0 : start; i < end; ++i) DeleteAction(menu, items[i]);
}

// Clears by position between Edit and Figure first, then by mark, which also catches menus left
// elsewhere on the bar. The counts go back to 0 so that records of the removed items are not taken
// for current ones.
void RemoveApplicationMenus(QMenuBar* bar, MenuTables* tables) {
  const int edit = FindMenuItemByText(bar, kEditMenu);
  if (edit >= 0) DeleteMenuItemsBefore(bar, kFigureMenu, edit + 1);
  if (QMenu* menu = MenuAt(bar, FindMenuItemByText(bar, kEditMenu))) {
    DeleteMenuItemByText(menu, kPasteAs);
    DeleteMenuItemByText(menu, kCopyAs);
    DeleteMenuItemByText(menu, kLanguageMenu);
  }
  for (QAction* item : bar->actions())
    if (item->property(kInsertedMenu).toBool()) DeleteAction(bar, item);
  tables->has_languages = tables->has_imports = tables->has_exports = false;
  tables->command_count = 0;
  tables->plot_count = 0;
}

// Runs in a fixed order: remove the previous result, find the Edit menu, add menus, then
// languages, imports and exports, then the plot choice. With a null block it stops after the
// removal, which leaves the standard menus.
void BuildMenuBar(ZvMemoryBlock* block, int32_t instance, QMenuBar* bar, MenuTables* tables,
                  const MenuBarIds& ids) {
  RemoveApplicationMenus(bar, tables);
  const int edit = FindMenuItemByText(bar, kEditMenu);
  QMenu* edit_menu = MenuAt(bar, edit);
  // With File and Edit in front, Edit is at 1 and the first application menu goes to 2. Without an
  // Edit menu the new ones are appended.
  int insert_at = edit >= 0 ? edit + 1 : static_cast<int>(bar->actions().size());
  if (block == nullptr) return;
  // The host's entry, by block and instance: reading the entries moves nothing.
  InstanceHandle h(&block, instance);

  // The application's menus; a popup not inserted goes with `scratch`.
  QMenu scratch;
  // The menu and submenu being filled. Entries come as a flat sequence, so these two pointers hold
  // the nesting.
  QMenu* open_menu = nullptr;
  QMenu* open_submenu = nullptr;
  // Puts the finished menu on the bar and moves the insert position on, which keeps the menus in
  // entry order. A menu without items is not inserted and is deleted with `scratch`.
  auto close_menu = [&] {
    if (open_menu != nullptr && !open_menu->actions().isEmpty()) {
      InsertPopup(bar, insert_at++, open_menu);
    }
    open_menu = nullptr;
  };
  int id = ids.first_item;
  for (int32_t cursor = -1; !TableFull(tables);) {
    const char* text = nullptr;
    int32_t length = 0;
    bool submenu = false, menu = false;
    if (NextMenuEntry(h, kEntryMenu, &cursor, &text, &length, &submenu, &menu) != kOk)
      break;
    // Four cases: a menu title, a submenu title, a submenu end (submenu with null text), and an
    // item or separator. The sequence menu M, item x, submenu S, item y, submenu end, item z gives
    // M with x, S holding y, and z; the items take three consecutive ids.
    if (menu) {
      close_menu();
      open_menu = new QMenu(WindowText(text, length), &scratch);
    } else if (submenu && text != nullptr) {
      open_submenu = new QMenu(WindowText(text, length), &scratch);
    } else if (submenu) {
      if (open_submenu != nullptr && open_menu != nullptr) {
        // The submenu joins its menu at the end entry, behind the items read before it. One that
        // is never ended stays with `scratch`.
        open_menu->addMenu(open_submenu);
        open_submenu->setParent(open_menu, open_submenu->windowFlags());
      }
      open_submenu = nullptr;
    } else {
      // Items that come before any menu title open an untitled menu.
      if (open_menu == nullptr) open_menu = new QMenu(QString(), &scratch);
      QMenu* target = open_submenu != nullptr ? open_submenu : open_menu;
      if (text == nullptr) {
        target->addSeparator();
        AddCommandRecord(tables, -1, -1, kMenuEntryItem);
      } else {
        target->addAction(NewItem(target, id, WindowText(text, length)));
        AddCommandRecord(tables, id, cursor, kMenuEntryItem);
        ++id;
      }
    }
  }
  // No further title follows the last menu, so it is closed here.
  close_menu();

  // Languages, then Paste As and Copy As, into the Edit menu.
  auto add_to_edit = [&](QMenu* popup, int position, const QString& title) {
    // Set before the insertion, because the next removal looks for exactly this title.
    popup->setTitle(title);
    // Without an Edit menu the popup is dropped with `scratch`, though its records and flag stay
    // in the tables.
    if (edit_menu == nullptr) return;
    InsertPopup(edit_menu, position, popup);
  };
  // A position of 0 leaves the languages out; the import and export position below works the same
  // way.
  if (ids.language_position != 0) {
    auto* popup = new QMenu(&scratch);
    tables->has_languages = FillEntryPopup(h, 'l', ids.first_language,
                                           kMenuEntryLanguage, popup, tables);
    if (tables->has_languages) add_to_edit(popup, ids.language_position, kLanguageMenu);
  }
  if (ids.import_export_position != 0) {
    auto* paste = new QMenu(&scratch);
    // Languages, imports and exports share the command table with the menu items, told apart by
    // kind and starting id. Once the table is full, the later popups stay empty and their flags
    // false.
    tables->has_imports =
        FillEntryPopup(h, kEntryImport, ids.first_import, kMenuEntryImport, paste, tables);
    auto* copy = new QMenu(&scratch);
    tables->has_exports =
        FillEntryPopup(h, kEntryExport, ids.first_export, kMenuEntryExport, copy, tables);
    // Both use the same position, so when it lies inside the menu Copy As pushes Paste As down and
    // ends up directly above it.
    if (tables->has_imports) add_to_edit(paste, ids.import_export_position, kPasteAs);
    if (tables->has_exports) add_to_edit(copy, ids.import_export_position, kCopyAs);
  }

  // The plot choice follows the application's menus.
  if (IsUIElementEnabled(block, instance, kUILayoutMenu)) {
    auto* plots = new QMenu(kPlotsMenu, &scratch);
    if (BuildPlotChoiceMenu(block, instance, plots, tables, ids.remove, ids.plot_base)) {
      // Reached only when there are plot entries; otherwise the popup, with its Remove item, goes
      // with `scratch`.
      InsertPopup(bar, insert_at++, plots);
    }
  }
}

// Fills the menu with Remove, a separator and the figure entries, using the plots table instead of
// the command table. False means there is nothing to choose, although the Remove item has been
// added by then.
bool BuildPlotChoiceMenu(ZvMemoryBlock* block, int32_t instance, QMenu* menu, MenuTables* tables,
                         int remove_id, int base_id) {
  menu->addAction(NewItem(menu, remove_id, QStringLiteral("&Remove")));
  tables->remove_id = remove_id;
  menu->addSeparator();
  tables->plot_count = 0;
  if (block == nullptr) return false;
  InstanceHandle h(&block, instance);
  QMenu* open_submenu = nullptr;
  // The first plot gets base_id + 1: with a base of 200 the plots are 201, 202 and so on.
  // Separators take a record but no id.
  int id = base_id + 1;
  for (int32_t cursor = -1; tables->plot_count < MenuTables::kCapacity;) {
    const char* text = nullptr;
    int32_t length = 0;
    bool submenu = false;
    if (NextMenuEntry(h, kEntryFigure, &cursor, &text, &length, &submenu, nullptr) != kOk)
      break;
    if (submenu && text != nullptr) {
      // Owned by the menu from the start, so a submenu whose end entry does not come is not shown
      // but is still deleted with the menu.
      open_submenu = new QMenu(WindowText(text, length), menu);
      continue;
    }
    if (submenu) {
      if (open_submenu != nullptr) menu->addMenu(open_submenu);
      open_submenu = nullptr;
      continue;
    }
    QMenu* target = open_submenu != nullptr ? open_submenu : menu;
    if (text == nullptr) {
      target->addSeparator();
      tables->plots[tables->plot_count++] = {-1, -1};
    } else {
      target->addAction(NewItem(target, id, WindowText(text, length)));
      // Pairs the item's id with the cursor of its entry, so a chosen id can be traced back to the
      // plot.
      tables->plots[tables->plot_count++] = {id, cursor};
      ++id;
    }
  }
  return tables->plot_count > 0;
}

// Uses the element number minus kUIFileMenu as index, so the titles must stand in the order of
// those elements and cover the whole range up to kUIHelpMenu. BuildMenuBar does not bring a
// deleted standard menu back. Once Edit is gone, later builds append the application's menus at
// the end of the bar.
void RemoveHiddenStandardMenus(ZvMemoryBlock* block, int32_t instance, QMenuBar* bar) {
  static const char* const kTitles[] = {"&File", "&Edit", "F&igure", "&Layout", "&View", "&Help"};
  for (int32_t element = kUIFileMenu; element <= kUIHelpMenu; ++element)
    if (!IsUIElementEnabled(block, instance, element))
      DeleteMenuItemByText(bar, QString::fromLatin1(kTitles[element - kUIFileMenu]));
}

}  // namespace kvx
