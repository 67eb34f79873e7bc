// The main window: the figure view in the middle, a tool bar (undo, redo
// and the five interaction modes), a status bar with the application's
// messages in pane 0 and "Running" in pane 1 (64 pixels), a 10 ms tick that
// runs the engine's queued work and the requested redraws, a minimum size of
// 320 x 240, and its placement and bar state kept in the settings. Commands
// of its actions are routed view, document, frame, program. It makes and holds the view; it follows the document's "caption"
// and "menus" items.
#pragma once

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QToolBar>

#include <map>

#include "host/platform/change_subscriptions.h"
#include "host/platform/commands.h"
#include "host/platform/document_services.h"
#include "host/platform/menu_bar.h"

namespace kvx {

class FigureView;
class ZVDoc;

class MainFrame : public QMainWindow, public CommandTarget, public CommandRouter,
                  public ChangeObserver {
 public:
  // The program is the last target of the commands.
  MainFrame(DocumentServices* services, ZVDoc* document, CommandTarget* program);
  ~MainFrame() override;
  // The frame and its view leave the document before it goes.
  void DetachDocument();

  FigureView* view() { return view_; }
  QToolBar* tool_bar() { return tool_bar_; }
  QLabel* message_pane() { return message_pane_; }
  QLabel* busy_pane() { return busy_pane_; }
  QAction* action(int id);

  // Gives the current block the status-message callback and the host the
  // busy pane (again after the block was replaced).
  void InstallHostCallbacks();
  // Sends the command to the first target that handles it.
  void RouteCommand(int id) override;
  // Runs the update handlers of every action (before a menu opens, and for
  // the tool bar and accelerators on the tick).
  void UpdateCommandUi();
  // Runs the update handlers of the menu's items and submenus.
  void UpdateMenuItems(QMenu* menu);
  // Gives the menu's items and submenus their update before they open and,
  // with route, their commands (each once).
  void ConnectMenu(QMenu* menu, bool route) override;
  // The application's part of the menu bar built again (and the hidden
  // standard menus removed, when asked).
  void RebuildApplicationMenus(int32_t instance, bool remove_hidden);
  MenuTables& menu_tables() override { return menu_tables_; }

  // The placement read from the settings, used when its rectangle lies in
  // 0 .. 1000 (left pulled back so a part stays on the screen); false when
  // it is not used.
  bool RestoreWindowPlacement();
  void SaveWindowPlacement();
  void SaveBarState();
  void SetStatusText(const QString& text);
  // The 10 ms tick.
  void Tick();

  bool OnCommand(int id) override;
  bool OnUpdateCommand(int id, CommandState* state) override;

  // ChangeObserver: the document's title as the window's ("caption"), its
  // menus built again ("menus").
  void OnTitleChanged(const char*, int32_t, uint32_t) override {}
  void OnItemChanged(const char* name, int32_t instance, uint32_t detail) override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  // A dropped file is read nowhere: its name becomes the window's title.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  QAction* AddCommand(int id, const QString& text, const QKeySequence& keys);

  DocumentServices* services_;
  ZVDoc* document_;
  CommandTarget* program_;
  FigureView* view_ = nullptr;
  QToolBar* tool_bar_ = nullptr;
  QLabel* message_pane_ = nullptr;
  QLabel* busy_pane_ = nullptr;
  std::map<int, QAction*> actions_;
  MenuTables menu_tables_;
  int tick_timer_ = 0;
  int ticks_ = 0;
};

}  // namespace kvx
