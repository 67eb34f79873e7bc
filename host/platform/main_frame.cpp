/*
 * Builds the main window and joins three sources of activity in it: user commands, document
 * changes and the timer. Commands from shortcuts, tool bar and menus end in RouteCommand, and the
 * update methods ask the same targets in the same order whether an item is enabled or checked.
 * Document changes arrive in OnItemChanged, which sets the title or rebuilds the application's
 * menus and connects them again. The constructor makes the bars and menus before the view,
 * restores the saved layout and then subscribes to the document. DetachDocument must run while the
 * document still exists; closeEvent hands bars and placement to the settings.
 */
#include "host/platform/main_frame.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMenuBar>
#include <QMimeData>
#include <QGuiApplication>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTimerEvent>

#include <cstring>

#include "app/handlers/command_prompt.h"
#include "app/handlers/host_interface.h"
#include "host/platform/figure_view.h"
#include "host/platform/host_settings.h"
#include "host/platform/zv_document.h"

namespace kvx {
namespace {

// Largest edge accepted from the stored placement; it also stands in for the screen size when
// there is no primary screen.
constexpr int kPlacementLimit = 1000;
// The strip, in pixels, that a restored window keeps inside the right and lower screen edges.
constexpr int kIconSize = 32;
// The tool bar and accelerators run their update handlers every tenth tick.
constexpr int kTicksPerCommandUpdate = 10;
// The View menu's bar switches, and the printing items that have no command.
constexpr int kCmdToolBar = 59392;
constexpr int kCmdStatusBar = 59393;
// Marks of the menus and items ConnectMenu has connected.
constexpr char kUpdateConnected[] = "kvxUpdateConnected";
// Kept apart from the update mark, as a menu connected first without routing can still get its
// commands in a later call. Both marks sit on the Qt objects, so a newly built menu starts without
// them.
constexpr char kRouteConnected[] = "kvxRouteConnected";

// Qt's show states as show commands: 1 normal, 2 minimised, 3 maximised.
int ShowCommandOf(Qt::WindowStates states) {
  // Tested first because both flags can be set: a maximised window that was then minimised gives
  // 2, and RestoreWindowPlacement maximises only for 3.
  if (states & Qt::WindowMinimized) return 2;
  if (states & Qt::WindowMaximized) return 3;
  return 1;
}

// The last argument is the frame that InstallHostCallbacks registered as a MainFrame pointer; the
// cast must go back to exactly that type, since MainFrame has several base classes.
void SetStatusTextCallback(ZvMemoryBlock*, int32_t, const char* text, void* frame) {
  static_cast<MainFrame*>(frame)->SetStatusText(QString::fromUtf8(text));
}

}  // namespace

MainFrame::MainFrame(DocumentServices* services, ZVDoc* document, CommandTarget* program)
    : services_(services), document_(document), program_(program) {
  setObjectName(QStringLiteral("ZVMainFrame"));
  setMinimumSize(320, 240);
  setAcceptDrops(true);
  // This only registers the timer; the ticks are delivered by the event loop.
  tick_timer_ = startTimer(10);

  tool_bar_ = addToolBar(QStringLiteral("Standard"));
  // restoreState matches tool bars by object name, so renaming this loses the stored bar position
  // and visibility.
  tool_bar_->setObjectName(QStringLiteral("ToolBar"));
  tool_bar_->setIconSize(QSize(16, 15));
  const QStyle* st = style();
  QAction* undo = AddCommand(kCmdUndo, QStringLiteral("Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z));
  undo->setIcon(st->standardIcon(QStyle::SP_ArrowBack));
  QAction* redo = AddCommand(kCmdRedo, QStringLiteral("Redo"),
                             QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
  redo->setIcon(st->standardIcon(QStyle::SP_ArrowForward));
  tool_bar_->addAction(undo);
  tool_bar_->addAction(redo);
  tool_bar_->addSeparator();
  static const char* const kModes[] = {"Manipulate", "Zoom", "Zoom x-axis", "Drag",
                                       "Select subplot"};
  // Relies on five consecutive command ids from kCmdManipulate: k = 2 is "Zoom x-axis" with
  // Ctrl+3.
  for (int k = 0; k < 5; ++k) {
    QAction* mode = AddCommand(kCmdManipulate + k, QString::fromLatin1(kModes[k]),
                               QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_1 + k)));
    mode->setCheckable(true);
    tool_bar_->addAction(mode);
  }
  AddCommand(kCmdPrint, QStringLiteral("Print"), QKeySequence(Qt::CTRL | Qt::Key_P));
  AddCommand(kCmdExit, QStringLiteral("Exit"), QKeySequence(Qt::CTRL | Qt::Key_Q));
  AddCommand(kCmdCopy, QStringLiteral("Copy"), QKeySequence(Qt::CTRL | Qt::Key_C));
  AddCommand(kCmdSelectAll, QStringLiteral("Select All"), QKeySequence(Qt::CTRL | Qt::Key_A));
  AddCommand(kCmdHelpApplication, QStringLiteral("Help"), QKeySequence(Qt::Key_F1));

  message_pane_ = new QLabel(this);
  busy_pane_ = new QLabel(this);
  busy_pane_->setFixedWidth(64);
  statusBar()->setSizeGripEnabled(false);
  statusBar()->addWidget(message_pane_, 1);
  statusBar()->addPermanentWidget(busy_pane_);
  // Must follow the creation of both panes: it hands out busy_pane_, and status messages write to
  // message_pane_.
  InstallHostCallbacks();

  FillStandardMenuBar(menuBar());
  for (QAction* top : menuBar()->actions())
    if (top->menu() != nullptr) ConnectMenu(top->menu(), true);

  // Until here view_ is null, which the routing skips.
  view_ = new FigureView(services_, document_, this, this);
  setCentralWidget(view_);
  resize(640, 480);
  const QByteArray bars = services_->settings().value("BarSettings").toByteArray();
  // Needs the tool bar to exist already. Without a stored state the default layout stays.
  if (!bars.isEmpty()) restoreState(bars);
  // Comes after resize, so 640 x 480 remains when the stored placement is refused.
  RestoreWindowPlacement();
  if (document_ != nullptr) {
    AddChangeSubscription(&document_->observers(), this, kCaptionItem, -1);
    AddChangeSubscription(&document_->observers(), this, kMenusItem, -1);
  }
}

// Takes back the pointers InstallHostCallbacks handed out; otherwise host and block would keep a
// deleted label and frame. An earlier DetachDocument is no problem, as the second call returns at
// once.
MainFrame::~MainFrame() {
  DetachDocument();
  if (services_->host() != nullptr) services_->host()->busy_pane = nullptr;
  if (services_->block() != nullptr) SetStatusMessageCallback(services_->block(), nullptr, nullptr);
}

// Clearing document_ last also switches off its part elsewhere: the routing skips it, Tick asks
// for no redraw and OnItemChanged returns early.
void MainFrame::DetachDocument() {
  if (document_ == nullptr) return;
  RemoveChangeSubscription(&document_->observers(), this, kCaptionItem);
  RemoveChangeSubscription(&document_->observers(), this, kMenusItem);
  if (view_ != nullptr) view_->DetachDocument();
  document_ = nullptr;
}

// The notice carries no title, so it is read from the document. For the menus, a nonzero detail
// asks for hidden standard menus to be removed too.
void MainFrame::OnItemChanged(const char* name, int32_t, uint32_t detail) {
  if (document_ == nullptr) return;
  if (std::strcmp(name, kCaptionItem) == 0)
    setWindowTitle(document_->title_text());
  else if (std::strcmp(name, kMenusItem) == 0)
    RebuildApplicationMenus(document_->instance_id(), detail != 0);
}

void MainFrame::InstallHostCallbacks() {
  if (services_->host() != nullptr) services_->host()->busy_pane = busy_pane_;
  if (services_->block() != nullptr) SetStatusMessageCallback(services_->block(), &SetStatusTextCallback, this);
}

// The action belongs to the frame, and adding it to the window makes its shortcut work without a
// tool bar button, as for Print. A second action with the same id would replace the first in the
// map.
QAction* MainFrame::AddCommand(int id, const QString& text, const QKeySequence& keys) {
  auto* action = new QAction(text, this);
  action->setShortcut(keys);
  action->setShortcutContext(Qt::WindowShortcut);
  connect(action, &QAction::triggered, this, [this, id] { RouteCommand(id); });
  addAction(action);
  actions_[id] = action;
  return action;
}

// Finds actions made by AddCommand; menu items are separate QAction objects and are not in the
// map.
QAction* MainFrame::action(int id) {
  const auto it = actions_.find(id);
  return it == actions_.end() ? nullptr : it->second;
}

// The target list is built per call, so it follows a detached document. A command that no target
// takes is dropped.
void MainFrame::RouteCommand(int id) {
  CommandTarget* targets[] = {view_, document_, this, program_};
  for (CommandTarget* target : targets)
    if (target != nullptr && target->OnCommand(id)) return;
}

// Each action starts from a fresh CommandState, so its defaults apply when no target answers. An
// empty text leaves the label as it is.
void MainFrame::UpdateCommandUi() {
  CommandTarget* targets[] = {view_, document_, this, program_};
  for (auto& [id, action] : actions_) {
    CommandState state;
    for (CommandTarget* target : targets)
      if (target != nullptr && target->OnUpdateCommand(id, &state)) break;
    action->setEnabled(state.enabled);
    if (action->isCheckable()) action->setChecked(state.checked);
    if (!state.text.isEmpty()) action->setText(state.text);
  }
}

// Recurses, so opening a top menu refreshes its submenus as well. Separators carry no command id
// and are skipped.
void MainFrame::UpdateMenuItems(QMenu* menu) {
  CommandTarget* targets[] = {view_, document_, this, program_};
  for (QAction* item : menu->actions()) {
    if (item->menu() != nullptr) {
      UpdateMenuItems(item->menu());
      continue;
    }
    const int id = ActionCommandId(item);
    if (id < 0) continue;
    CommandState state;
    for (CommandTarget* target : targets)
      if (target != nullptr && target->OnUpdateCommand(id, &state)) break;
    item->setEnabled(state.enabled);
    // Must precede setChecked, which has no effect on an item that is not checkable. Once checked,
    // an item stays checkable. setChecked emits toggled but not triggered, so no command runs from
    // here.
    item->setCheckable(state.checked || item->isCheckable());
    item->setChecked(state.checked);
    if (!state.text.isEmpty()) item->setText(state.text);
  }
}

// Can be called again for the same menu: the marks keep a standard item from running its command
// twice after a rebuild.
void MainFrame::ConnectMenu(QMenu* menu, bool route) {
  if (!menu->property(kUpdateConnected).toBool()) {
    menu->setProperty(kUpdateConnected, true);
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { UpdateMenuItems(menu); });
  }
  for (QAction* item : menu->actions()) {
    if (item->menu() != nullptr) {
      ConnectMenu(item->menu(), route);
      continue;
    }
    const int id = ActionCommandId(item);
    if (!route || id < 0 || item->property(kRouteConnected).toBool()) continue;
    item->setProperty(kRouteConnected, true);
    connect(item, &QAction::triggered, this, [this, id] { RouteCommand(id); });
  }
}

// Builds first and removes hidden menus afterwards, because BuildMenuBar places the application's
// menus by looking for the Edit menu.
void MainFrame::RebuildApplicationMenus(int32_t instance, bool remove_hidden) {
  QMenuBar* bar = menuBar();
  BuildMenuBar(services_->block(), instance, bar, &menu_tables_);
  if (remove_hidden && services_->block() != nullptr)
    RemoveHiddenStandardMenus(services_->block(), instance, bar);
  for (QAction* top : bar->actions())
    if (top->menu() != nullptr) ConnectMenu(top->menu(), true);
  bar->update();
}

bool MainFrame::RestoreWindowPlacement() {
  QSettings& s = services_->settings();
  const int show = ReadSettingInt(s, "WindowShowCmd", ShowCommandOf(windowState()));
  const int left = ReadSettingInt(s, "WindowLeft", -1), right = ReadSettingInt(s, "WindowRight", -1);
  const int top = ReadSettingInt(s, "WindowTop", -1), bottom = ReadSettingInt(s, "WindowBottom", -1);
  // A missing value reads as -1 and fails here, so a first run keeps the default placement.
  if (!(0 <= left && left <= right && right <= kPlacementLimit && 0 <= top && top <= bottom &&
        bottom <= kPlacementLimit))
    return false;
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QSize area = screen != nullptr ? screen->size() : QSize(kPlacementLimit, kPlacementLimit);
  // With an 800 pixel wide screen, a stored 900 .. 1000 gives l = min(900, 768) = 768. The right
  // edge stays at 1000, so the width becomes 232, which Qt raises to the minimum of 320.
  const int l = std::min(left, area.width() - kIconSize);
  const int t = std::min(top, area.height() - kIconSize);
  setGeometry(l, t, std::max(right - l, 0), std::max(bottom - t, 0));
  // A stored 2 (minimised) opens as a normal window.
  if (show == 3) setWindowState(windowState() | Qt::WindowMaximized);
  return true;
}

void MainFrame::SaveWindowPlacement() {
  QSettings& s = services_->settings();
  // A maximised or minimised window stores the rectangle it would return to, not its present one.
  const QRect r = isMaximized() || isMinimized() ? normalGeometry() : geometry();
  WriteSetting(s, "WindowFlags", 0);
  WriteSetting(s, "WindowShowCmd", ShowCommandOf(windowState()));
  WriteSetting(s, "WindowLeft", r.left());
  // Not QRect::right(), which is one less. Left 100 and width 640 store 740, and the restore gets
  // 740 - 100 = 640 back.
  WriteSetting(s, "WindowRight", r.left() + r.width());
  WriteSetting(s, "WindowTop", r.top());
  WriteSetting(s, "WindowBottom", r.top() + r.height());
}

void MainFrame::SaveBarState() { WriteSetting(services_->settings(), "BarSettings", saveState()); }

void MainFrame::SetStatusText(const QString& text) {
  message_pane_->setText(text);
  // Paints at once, so a message shows even while long work keeps the event loop waiting.
  message_pane_->repaint();
}

// Engine work comes before the redraw, so a redraw requested by that work can be served in the
// same tick.
void MainFrame::Tick() {
  if (services_->block() != nullptr) (void)RunPendingEngineWork(services_->block());
  if (document_ != nullptr) (void)document_->RedrawIfRequested();
  // Ten ticks of 10 ms: the actions are refreshed about every 100 ms.
  if (++ticks_ >= kTicksPerCommandUpdate) {
    ticks_ = 0;
    UpdateCommandUi();
  }
}

void MainFrame::timerEvent(QTimerEvent* event) {
  if (event->timerId() == tick_timer_) Tick();
  else QMainWindow::timerEvent(event);
}

void MainFrame::closeEvent(QCloseEvent* event) {
  // The document writes the number format after this; all of it reaches the
  // disk in one write at exit.
  DeferSettingsWrite(services_->settings());
  SaveBarState();
  SaveWindowPlacement();
  event->accept();
}

void MainFrame::dragEnterEvent(QDragEnterEvent* event) {
  // Without this acceptance Qt delivers no drop event.
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

// Looks at the first URL alone, which must be a local file. The title lasts until the next caption
// change sets the document's own.
void MainFrame::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  if (urls.isEmpty() || !urls.first().isLocalFile()) return;
  setWindowTitle(QFileInfo(urls.first().toLocalFile()).fileName());
  event->acceptProposedAction();
}

// Returning false lets RouteCommand go on to the program.
bool MainFrame::OnCommand(int id) {
  switch (id) {
    case kCmdExit:
      close();
      return true;
    case kCmdToolBar:
      // isHidden reports explicit hiding, unlike isVisible, which is also false while the window
      // itself is not shown; the toggle thus works in both cases.
      tool_bar_->setVisible(tool_bar_->isHidden());
      return true;
    case kCmdStatusBar:
      statusBar()->setVisible(statusBar()->isHidden());
      return true;
    default:
      return false;
  }
}

// Exit is not answered here, so its state comes from the program or the defaults.
bool MainFrame::OnUpdateCommand(int id, CommandState* state) {
  switch (id) {
    case kCmdToolBar: state->checked = !tool_bar_->isHidden(); return true;
    case kCmdStatusBar: state->checked = !statusBar()->isHidden(); return true;
    default: return false;
  }
}

}  // namespace kvx
