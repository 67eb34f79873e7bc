// The main window's menus: the standard menu bar and the figure's context
// menu, built from tables, and what an application adds to the bar (its
// own menus, the "&Plots" menu, and the "Copy As", "Paste As" and
// "Language" submenus of the Edit menu). Each added item gets a command id
// from a fixed range and a record in the MenuTables, through which the
// commands find the application entry behind an id.
#pragma once

#include <QMenu>
#include <QMenuBar>
#include <QString>
#include <QWidget>

#include <cstdint>

#include "app/store/zv_memory.h"

namespace kvx {

// Ids the builder gives.
inline constexpr int kFirstAppMenuId = 11200;
inline constexpr int kLastAppMenuId = 11999;
inline constexpr int kFirstLanguageId = 11400;
inline constexpr int kFirstImportId = 11600;
inline constexpr int kFirstExportId = 11800;
inline constexpr int kPlotRemoveId = 12000;
inline constexpr int kPlotBaseId = 12001;
inline constexpr int kLastPlotChoiceId = 12999;
// Where the Edit menu takes the Language and the Copy As / Paste As submenus.
inline constexpr int kLanguagePosition = 8;
inline constexpr int kImportExportPosition = 7;

enum MenuEntryKind : int32_t {
  kMenuEntryItem = 0,
  kMenuEntryImport = 1,  // Paste As
  kMenuEntryExport = 2,  // Copy As
  kMenuEntryLanguage = 3,
};

struct MenuCommandEntry {
  int32_t command_id;    // -1 for a separator
  int32_t entry_offset;  // the framework's cursor of the entry; -1 for a separator
  int32_t kind;          // MenuEntryKind
};
struct PlotChoiceEntry {
  int32_t command_id;    // -1 for a separator
  int32_t figure_offset;
};

// The records of the last build: there is one menu bar, so one set.
struct MenuTables {
  static constexpr int kCapacity = 256;
  MenuCommandEntry commands[kCapacity];
  int command_count = 0;
  PlotChoiceEntry plots[kCapacity];
  int plot_count = 0;
  int remove_id = kPlotRemoveId;
  bool has_languages = false;
  bool has_imports = false;
  bool has_exports = false;
};

// The status-bar prompt of a standard command, its tool tip after a line
// break; empty for a command without one.
QString CommandPrompt(int id);
// The id a menu action carries (its data); -1 for none.
int ActionCommandId(const QAction* action);

// The standard menu bar: File, Edit, Figure, Layout, View and Help.
void FillStandardMenuBar(QMenuBar* bar);
// The figure's context menu: one popup with the scale and figure options.
QMenu* MakeFigureContextMenu(QWidget* parent);

// Position of the first item whose whole text is the given one (exact and
// case-sensitive), or -1. `menu` is a menu or a menu bar.
int FindMenuItemByText(const QWidget* menu, const QString& text);
// Deletes the first item with that text; nothing when there is none.
void DeleteMenuItemByText(QWidget* menu, const QString& text);
// Deletes the items from `start` up to, not including, the first with that
// text; nothing when the text is absent or lies before start.
void DeleteMenuItemsBefore(QWidget* menu, const QString& text, int start);

// Takes out what the last build added (between "&Edit" and "F&igure", and
// the three Edit submenus) and empties the tables.
void RemoveApplicationMenus(QMenuBar* bar, MenuTables* tables);
// The window whose menu bar holds the application's items and that routes
// commands (the main frame): what a view's context menu uses of it.
class CommandRouter {
 public:
  virtual ~CommandRouter() = default;
  // Sends the command to the first target that handles it.
  virtual void RouteCommand(int id) = 0;
  // Gives the menu's items and submenus their update before they open and,
  // with route, their commands.
  virtual void ConnectMenu(QMenu* menu, bool route) = 0;
  virtual MenuTables& menu_tables() = 0;
};

struct MenuBarIds {
  int first_item = kFirstAppMenuId;
  int remove = kPlotRemoveId;
  int plot_base = kPlotBaseId;
  int language_position = kLanguagePosition;  // 0: no Language submenu
  int first_language = kFirstLanguageId;
  int import_export_position = kImportExportPosition;  // 0: no Paste As / Copy As
  int first_import = kFirstImportId;
  int first_export = kFirstExportId;
};
// Rebuilds the application's part of the bar (block may be null: nothing
// is added).
void BuildMenuBar(ZvMemoryBlock* block, int32_t instance, QMenuBar* bar, MenuTables* tables,
                  const MenuBarIds& ids = MenuBarIds());
// Fills `menu` with "&Remove", a separator and the figures; true when it
// added a figure item or separator. Refills the plot table.
bool BuildPlotChoiceMenu(ZvMemoryBlock* block, int32_t instance, QMenu* menu, MenuTables* tables,
                         int remove_id, int base_id);
// Deletes the standard menus the application's userinterface options hide.
void RemoveHiddenStandardMenus(ZvMemoryBlock* block, int32_t instance, QMenuBar* bar);

}  // namespace kvx
