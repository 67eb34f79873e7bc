/*
 * Input events become calls through the services' input table, and the code that comes back steers
 * the view: after a press or drag, 0 keeps the gesture captured, and other codes mostly end it
 * with an immediate repaint. The capture flag ties press, drag and release together, so moves
 * outside a gesture count as hovering. Painting, copying and printing share one surface record,
 * whose last width and height set the size of the copied picture and the shape of the printed
 * page. Actions usually finish by reporting handler errors and letting the document update itself.
 */
#include "host/platform/figure_view.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QFontDialog>
#include <QGuiApplication>
#include <QFontInfo>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPageSetupDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QFileInfo>
#include <QStatusBar>
#include <QTimerEvent>
#include <QWheelEvent>

#include <cerrno>

#include "app/figures/figure_layout.h"
#include "app/figures/figure_state.h"
#include "app/handlers/figure_changes.h"
#include "app/menus/menus.h"
#include "app/store/ui_options.h"
#include "app/store/zv_memory.h"
#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "host/file_replace.h"
#include "host/platform/cursor_shapes.h"
#include "host/platform/host_settings.h"
#include "host/platform/menu_bar.h"
#include "host/platform/zv_document.h"
#include "plotting/interaction/interaction_modes.h"
#include "plotting/interaction/mouse_hover.h"

namespace kvx {
namespace {

// Attaches a device over a scratch image for one mouse event, so text the
// interaction code measures uses the figure font; detached at the end.
class MouseDevice {
 public:
  // The painter needs an image to work on, and one pixel is enough for measuring. The member order
  // matters: the image is built before the painter and destroyed after it, and the destructor body
  // detaches the device while all three still exist.
  MouseDevice(DocumentServices* app, const QFont& font)
      : app_(app), scratch_(1, 1, QImage::Format_RGB32), painter_(&scratch_),
        device_(&app->drawing(), &painter_, font) {
    painter_.setFont(font);
    AttachDevice(&app_->drawing(), app_->block(), &device_);
  }
  ~MouseDevice() { DetachDevice(app_->block()); }
  // A copy would detach the block's device a second time, and the attached pointer refers to a
  // member of one particular object.
  MouseDevice(const MouseDevice&) = delete;
  MouseDevice& operator=(const MouseDevice&) = delete;

 private:
  DocumentServices* app_;
  QImage scratch_;
  QPainter painter_;
  PaintDevice device_;
};

bool ShiftOf(Qt::KeyboardModifiers modifiers) { return (modifiers & Qt::ShiftModifier) != 0; }

}  // namespace

// The sign of the height is dropped, so -11 and 11 both give 11 pixels. Zero also becomes 11,
// because Qt takes only positive pixel sizes.
QFont MakeFigureFont(const QString& face, int32_t height) {
  QFont font(MapFontFace(face));
  const int pixels = height < 0 ? -height : height;
  font.setPixelSize(pixels > 0 ? pixels : 11);
  font.setWeight(QFont::Normal);
  font.setItalic(false);
  return font;
}

FigureView::FigureView(DocumentServices* services, ZVDoc* document, CommandRouter* router,
                       QWidget* parent)
    : QWidget(parent), services_(services), document_(document), router_(router) {
  setObjectName(QStringLiteral("ZVView"));
  run_print_dialog = [](QDialog& dialog) { return dialog.exec() == QDialog::Accepted; };
  // Qt does not erase the background of an opaque widget, so paintEvent() has to cover the whole
  // area itself, even when there is no block.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Without tracking, Qt sends move events only while a button is held, and the hover branch of
  // mouseMoveEvent() would not run.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  QSettings& s = services_->settings();
  figure_font_ = MakeFigureFont(ReadSettingText(s, "FigFontName", QStringLiteral("Arial")),
                                ReadSettingInt(s, "FigFontSize", -11));
  setFont(figure_font_);
  SetDefaultDeviceFont(&services_->drawing(), figure_font_);
  // The timer id is kept so that timerEvent() can tell this tick from other timers of the widget.
  tick_timer_ = startTimer(20);
  if (document_ != nullptr) AddChangeSubscription(&document_->observers(), this, kFigureItem, -1);
}

FigureView::~FigureView() { DetachDocument(); }

// Clearing the pointer makes a second call harmless, which matters because the destructor calls
// this again after an explicit detach. From then on id() gives -1.
void FigureView::DetachDocument() {
  if (document_ != nullptr) RemoveChangeSubscription(&document_->observers(), this, kFigureItem);
  document_ = nullptr;
}

// `detail` carries a window id combined with the kRestoreWindow flag. The flag is masked off
// before the comparison, and a window part of 0 passes as well as this view's own id.
void FigureView::OnItemChanged(const char*, int32_t, uint32_t detail) {
  const uint32_t window = detail & ~kRestoreWindow;
  if (window != 0 && window != kViewWindowId) return;
  update();
  // `this->window()` is spelled out because the local `window` hides the method. The frame is
  // touched only when it is minimized, so a maximized one keeps its state.
  if ((detail & kRestoreWindow) != 0)
    if (QWidget* frame = this->window(); frame != nullptr && frame->isMinimized())
      frame->showNormal();
}

ViewGeometry FigureView::geometry_for_layout() const { return {width(), height(), figure_font_}; }

bool FigureView::NoBlock() const { return services_->block() == nullptr; }

int32_t FigureView::id() const { return document_ != nullptr ? document_->instance_id() : -1; }

void FigureView::paintEvent(QPaintEvent*) {
  if (services_->block() == nullptr) {
    QPainter(this).fillRect(rect(), palette().color(QPalette::Base));
    return;
  }
  // The full rect() is passed rather than the event's region, so the figure is laid out for the
  // whole view even if a small part was exposed.
  PaintInstanceFigure(&services_->drawing(), services_->block_ref(), id(), this, figure_font_, rect(),
                      &surface_);
}

// The result is empty when there is no block, no router or no permission for the menu. Otherwise
// the subplot is selected first, so the plot choice is built for the selection the click made.
FigureView::ContextMenu FigureView::ContextMenuAt(QPointF point) {
  ContextMenu out;
  const int32_t instance = id();
  if (NoBlock() || router_ == nullptr ||
      !IsUIElementEnabled(services_->block(), instance, kUIFigureContextMenu))
    return out;
  {
    MouseDevice device(services_, figure_font_);
    (void)SelectSubplotAt(services_->block_ref(), instance, point.x(), point.y());
  }
  update();
  // The options popup is the submenu of the owner's first action. `shown` therefore points into
  // `owner` and is valid only as long as `owner` lives.
  out.owner.reset(MakeFigureContextMenu(nullptr));
  QMenu* options = out.owner->actions().value(0)->menu();
  QMenu* plots = nullptr;
  if (IsUIElementEnabled(services_->block(), instance, kUIPlotChoice)) {
    // The owner is the parent, so this menu is freed with it even when no plot choice gets built.
    auto* menu = new QMenu(QStringLiteral("&Plots"), out.owner.get());
    if (BuildPlotChoiceMenu(services_->block(), instance, menu, &router_->menu_tables(),
                            kPlotRemoveId, kPlotBaseId)) {
      // The first action is fetched before anything is inserted, so the menu and the separator
      // both land ahead of it: Plots, separator, then the former first entry.
      QAction* first = options->actions().value(0);
      options->insertMenu(first, menu);
      options->insertSeparator(first);
      plots = menu;
    }
  }
  if (IsUIElementEnabled(services_->block(), instance, kUIFigureOptions)) out.shown = options;
  else out.shown = plots;
  if (out.shown == nullptr) out.owner.reset();
  return out;
}

void FigureView::contextMenuEvent(QContextMenuEvent* event) {
  ContextMenu menu = ContextMenuAt(QPointF(event->pos()));
  if (menu.shown == nullptr) return;
  router_->ConnectMenu(menu.shown, false);
  const QAction* chosen = menu.shown->exec(event->globalPos());
  // The command id is read before the owner is reset, since the chosen action belongs to a menu
  // the owner frees. The command runs once the menus are gone, and -1 stands for a dismissed menu.
  const int command = chosen != nullptr ? ActionCommandId(chosen) : -1;
  menu.owner.reset();
  if (command >= 0) router_->RouteCommand(command);
}

void FigureView::OnMouseDown(double x, double y, bool shift) {
  int r;
  {
    // The inner scope ends before repaint(), which paints synchronously and would otherwise run
    // with the scratch device still attached. The other mouse handlers use the same scoping.
    MouseDevice device(services_, figure_font_);
    r = NoBlock() ? kNotHandled : services_->input().mouse_down(services_->block_ref(), id(), x, y, shift);
  }
  capturing_ = r == 0;
  if (r != 0) repaint();
  // A handler error ends the gesture even if the press returned 0, so later moves are treated as
  // hovering.
  if (services_->ReportHandlerError()) capturing_ = false;
}

void FigureView::OnLButtonUp(bool shift) {
  // A release without a captured press stops here and does not mark the document as modified.
  if (!capturing_) return;
  int r;
  {
    MouseDevice device(services_, figure_font_);
    r = NoBlock() ? kNotHandled : services_->input().mouse_up(services_->block_ref(), id(), shift);
  }
  capturing_ = false;
  if (r != 0) repaint();
  (void)services_->ReportHandlerError();
  if (document_ != nullptr) document_->SetModifiedFlag(true);
}

void FigureView::mousePressEvent(QMouseEvent* event) {
  const QPointF p = event->position();
  if (event->button() == Qt::LeftButton)
    OnMouseDown(p.x(), p.y(), ShiftOf(event->modifiers()));
  else if (event->button() == Qt::MiddleButton)  // the middle button is Shift + left
    OnMouseDown(p.x(), p.y(), true);
  else
    QWidget::mousePressEvent(event);
}

void FigureView::mouseMoveEvent(QMouseEvent* event) {
  const QPointF p = event->position();
  Qt::MouseButtons buttons = event->buttons();
  bool shift = ShiftOf(event->modifiers());
  // A held middle button is rewritten as left plus Shift, so the drag carries the same modifier
  // that mousePressEvent() gave the press.
  if (buttons & Qt::MiddleButton) {
    buttons |= Qt::LeftButton;
    shift = true;
  }
  // Holding the button is not enough for a drag. Once a drag has returned a nonzero code that ends
  // the capture, further moves with the button still down go to the hover entry until the next
  // press.
  if (!(buttons & Qt::LeftButton) || !capturing_) {
    {
      MouseDevice device(services_, figure_font_);
      if (!NoBlock()) (void)services_->input().mouse_over(services_->block_ref(), id(), p.x(), p.y(), shift);
    }
    if (document_ != nullptr) document_->UpdateAfterAction();
    capturing_ = false;
    UpdateCursor();
    return;
  }
  int r;
  {
    MouseDevice device(services_, figure_font_);
    r = NoBlock() ? kNotHandled
                  : services_->input().mouse_drag(services_->block_ref(), id(), p.x(), p.y(), shift);
  }
  // This code leaves the capture as it was and skips the repaint, the error report and the update.
  if (r == kNothingToDo) return;
  capturing_ = r == 0;
  if (services_->ReportHandlerError()) capturing_ = false;
  if (r == 0) {
    // Texts that handlers show appear during the drag; the figure follows
    // at the next tick.
    if (QWidget* frame = window(); frame != nullptr)
      if (auto* main = qobject_cast<QMainWindow*>(frame); main != nullptr && main->statusBar())
        main->statusBar()->repaint();
    if (document_ != nullptr) document_->UpdateAfterAction();
  } else {
    repaint();
  }
}

void FigureView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton)
    OnLButtonUp(ShiftOf(event->modifiers()));
  else if (event->button() == Qt::MiddleButton)  // ends a middle-button gesture like a left one
    OnLButtonUp(true);
  else
    QWidget::mouseReleaseEvent(event);
}

void FigureView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    // The default implementation calls mousePressEvent(), so a quick second middle click still
    // arrives as a press.
    QWidget::mouseDoubleClickEvent(event);
    return;
  }
  const QPointF p = event->position();
  int r;
  {
    MouseDevice device(services_, figure_font_);
    r = NoBlock() ? kNotHandled
                  : services_->input().mouse_double_click(services_->block_ref(), id(), p.x(), p.y(),
                                         ShiftOf(event->modifiers()));
  }
  // Qt sends a double click in place of the second press and follows it with a release. With the
  // flag cleared, OnLButtonUp() ignores that release.
  capturing_ = false;
  if (r != 0) repaint();
  (void)services_->ReportHandlerError();
  if (document_ != nullptr) document_->SetModifiedFlag(true);
}

void FigureView::wheelEvent(QWheelEvent* event) {
  const QPointF p = event->position();
  // One notch (120) is one unit; turning away from the user gives dy < 0.
  const double dy = -event->angleDelta().y() / 120.0;
  // Only vertical turning is passed on. An angle of 120 gives dy = -1 and one of -60 gives dy =
  // 0.5, so fine-grained wheels produce fractions.
  const int r = NoBlock() ? 0
                          : services_->input().mouse_scroll(services_->block_ref(), id(), p.x(), p.y(), 0.0, dy,
                                           ShiftOf(event->modifiers()));
  if (r == 0) {
    if (document_ != nullptr) document_->UpdateAfterAction();
    event->accept();
  } else {
    // An ignored wheel event goes on to the parent widget.
    event->ignore();
  }
}

uint16_t FrameworkKeyCode(int key, const QString& text) {
  switch (key) {
    case Qt::Key_Up: return kKeyUp;
    case Qt::Key_Down: return kKeyDown;
    case Qt::Key_Left: return kKeyLeft;
    case Qt::Key_Right: return kKeyRight;
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Delete: return 127;
    default: break;
  }
  // The named keys were settled above, so this covers typed text. A character that needs two
  // UTF-16 units has size 2 and gives 0, as does a key that types nothing.
  if (text.size() == 1 && text.at(0).unicode() != 0) return text.at(0).unicode();
  return 0;
}

void FigureView::keyPressEvent(QKeyEvent* event) {
  // A key pressed with Alt (and without Ctrl, which with Alt may type a
  // character) belongs to the menu bar and the window, never to the
  // application: Alt+Z must not undo, Alt+Up must not move a point.
  const Qt::KeyboardModifiers held = event->modifiers();
  const bool menu_key = (held & Qt::AltModifier) && !(held & Qt::ControlModifier);
  const uint16_t code = menu_key ? 0 : FrameworkKeyCode(event->key(), event->text());
  // The range test relies on the four arrow codes being consecutive, 0xF700 to 0xF703, with Up
  // first and Right last.
  const bool arrow = code >= kKeyUp && code <= kKeyRight;
  ZVDoc* doc = document_;
  if (NoBlock() || code == 0) {
    QWidget::keyPressEvent(event);
  } else if (arrow) {
    // The application's answer to an arrow is not looked at.
    (void)services_->input().keydown(services_->block_ref(), id(), code);
    if (doc != nullptr) doc->UpdateAfterAction();
  } else if (services_->input().keydown(services_->block_ref(), id(), code) == 0) {
    if (doc != nullptr) doc->UpdateAfterAction();
  } else {
    // A key the application does not take gets the default processing.
    QWidget::keyPressEvent(event);
  }
  (void)services_->ReportHandlerError();
  // Pressing Shift can change the cursor without any mouse movement, so it is looked up again here
  // and on key release.
  UpdateCursor();
}

void FigureView::keyReleaseEvent(QKeyEvent* event) {
  QWidget::keyReleaseEvent(event);
  UpdateCursor();
}

void FigureView::UpdateCursor() {
  // The pointer position is asked for globally because key events, which also lead here, carry
  // none. The modifiers are likewise queried from the system, not taken from an event.
  const QPoint p = mapFromGlobal(QCursor::pos());
  if (!rect().contains(p)) return;
  const bool shift = ShiftOf(QGuiApplication::queryKeyboardModifiers());
  int32_t code;
  {
    MouseDevice device(services_, figure_font_);
    code = services_->block() == nullptr
               ? 0
               : services_->input().get_mouse_cursor(services_->block(), id(), p.x(), p.y(), shift);
  }
  QCursor cursor;
  // A code without a matching shape leaves the present cursor in place.
  if (CursorForCode(code, &cursor)) setCursor(cursor);
}

void FigureView::Tick() {
  // Without a block just the idle handlers are skipped; the error report and the document update
  // still run.
  if (!NoBlock()) (void)services_->input().run_idle_tick(services_->block_ref(), id());
  (void)services_->ReportHandlerError();
  if (document_ != nullptr) document_->UpdateAfterAction();
}

void FigureView::timerEvent(QTimerEvent* event) {
  if (event->timerId() == tick_timer_) Tick();
  else QWidget::timerEvent(event);
}

void FigureView::CopyFigure() {
  if (services_->block() == nullptr) return;
  // The clipboard takes ownership in setMimeData(), so this object has no parent and is not
  // deleted here.
  auto* data = new QMimeData;
  QByteArray svg;
  {
    QBuffer buffer(&svg);
    buffer.open(QIODevice::WriteOnly);
    // The SVG is written first with the shared surface, whose last width and height are then read
    // for the bitmap. The lower limit of 1 keeps the image from being empty if no size is
    // recorded.
    WriteFigureSvg(&services_->drawing(), services_->block_ref(), id(), figure_font_, &buffer, &surface_);
  }
  data->setData(QStringLiteral("image/svg+xml"), svg);
  // The picture at the window's own size keeps the window's layout.
  const QSize size(std::max(surface_.last_width, 1), std::max(surface_.last_height, 1));
  data->setImageData(
      RenderFigureImage(&services_->drawing(), services_->block_ref(), id(), size, figure_font_));
  QGuiApplication::clipboard()->setMimeData(data);
}

// Only the size of the printable area is used, in pixels at the printer's resolution: 7 inches at
// 600 dpi make a rectangle 4200 wide starting at (0, 0).
void FigureView::PrintPage(QPrinter* printer) {
  // The painter's origin is the corner of the printable area, inside the
  // margins.
  PrintOn(printer, QRect(QPoint(0, 0), printer->pageLayout().paintRectPixels(printer->resolution()).size()));
}

void FigureView::PrintFigure() {
  if (services_->block() == nullptr) return;
  printer_->setFromTo(1, 1);
  // Printing to a file offers a name beside the document, not in the home
  // folder (when there is no printer, that is where the print goes).
  const QString document = services_->document_path();
  if (!document.isEmpty()) {
    const QFileInfo info(document);
    // completeBaseName() drops just the last suffix, so "run.2.dat" becomes "run.2".
    printer_->setDocName(info.completeBaseName());
    // Qt switches the printer to PDF output when the file name ends in .pdf, which leads to the
    // file branch below.
    if (QPrinterInfo::availablePrinterNames().isEmpty())
      printer_->setOutputFileName(info.absolutePath() + QLatin1Char('/') + info.completeBaseName() +
                                  QStringLiteral(".pdf"));
  }
  QPrintDialog dialog(printer_.get(), this);
  dialog.setMinMax(1, 1);
  // An unset hook counts as a cancelled dialog.
  if (!run_print_dialog || !run_print_dialog(dialog)) return;
  // The target stays empty unless the output is a PDF with a file name; an empty target is printed
  // directly, without the file replacement.
  const QString target =
      printer_->outputFormat() == QPrinter::PdfFormat ? printer_->outputFileName() : QString();
  if (target.isEmpty()) {
    PrintPage(printer_.get());
    return;
  }
  // A print into a file replaces an earlier file only once the page is
  // written whole; the printer writes the new file by its name.
  const QByteArray name = QFile::encodeName(target);
  FileReplacement file;
  bool printed = file.Open(name.constData());
  if (printed) {
    printer_->setOutputFileName(QFile::decodeName(file.write_path().c_str()));
    PrintPage(printer_.get());
    printed = printer_->printerState() != QPrinter::Error;
    // The printer object lives on after this print, so the chosen name is put back; otherwise the
    // next dialog would start from the temporary path.
    printer_->setOutputFileName(target);
    // The printer state says only that something failed, so EIO serves as the reason. It is set
    // before Commit(), whose result then decides whether an error is reported.
    if (!printed) file.Fail(EIO);
    printed = file.Commit();
  }
  if (!printed) {
    const std::string text = FileWriteErrorText(name.toStdString(), file.error());
    const int code = FileWriteErrorCode(file.error());
    RecordError(BlockEngine(services_->block()), code, text.c_str(), -1, false);
    services_->ReportError(code, QString::fromStdString(text));
  }
}

void FigureView::PreviewFigure() {
  if (services_->block() == nullptr) return;
  QPrintPreviewDialog dialog(printer_.get(), this);
  // The dialog asks for the page again whenever it needs a fresh picture, for example after a
  // change of orientation, and hands over the printer to draw on.
  connect(&dialog, &QPrintPreviewDialog::paintRequested, this,
          [this](QPrinter* printer) { PrintPage(printer); });
  if (run_print_dialog) (void)run_print_dialog(dialog);
}

void FigureView::SetUpPage() {
  QPageSetupDialog dialog(printer_.get(), this);
  if (run_print_dialog) (void)run_print_dialog(dialog);
}

void FigureView::PrintOn(QPaintDevice* printer, const QRect& page) {
  if (services_->block() == nullptr) return;
  // The window's size as the page's shape, even before a first paint.
  if (surface_.last_width <= 0 || surface_.last_height <= 0) {
    surface_.last_width = width();
    surface_.last_height = height();
  }
  PrintInstanceFigure(&services_->drawing(), services_->block_ref(), id(), printer, page, &surface_);
  // Printing went through the surface the window also uses, so the window is scheduled to paint
  // again.
  update();
}

// The font is held in three places: the member, the widget and the drawing's default device font.
// They have to change together, or measuring and painting would disagree.
void FigureView::SetFigureFont(const QFont& font) {
  figure_font_ = font;
  setFont(figure_font_);
  SetDefaultDeviceFont(&services_->drawing(), figure_font_);
  update();
}

void FigureView::ChooseFigureFont() {
  bool ok = false;
  const QFont chosen = QFontDialog::getFont(&ok, figure_font_, this, QString(),
                                            QFontDialog::DontUseNativeDialog);
  if (!ok) return;
  QFont font = chosen;
  // A font chosen in points reports a pixel size of -1, so the real size is taken from QFontInfo;
  // 9 points at 96 dpi become 12 pixels. The setting below needs a pixel value.
  if (font.pixelSize() <= 0) font.setPixelSize(std::max(1, QFontInfo(chosen).pixelSize()));
  SetFigureFont(font);
  WriteSetting(services_->settings(), "FigFontName", font.family());
  // The size is stored negated, 12 pixels as -12, in the form the constructor reads back through
  // MakeFigureFont().
  WriteSetting(services_->settings(), "FigFontSize", -font.pixelSize());
}

// True means the command belongs to this view, even if there was no block to act on; false leaves
// it to other targets.
bool FigureView::OnCommand(int command) {
  ZvMemoryBlock** ref = services_->block_ref();
  switch (command) {
    case kCmdPrint: PrintFigure(); return true;
    case kCmdPrintPreview: PreviewFigure(); return true;
    case kCmdPageSetup: SetUpPage(); return true;
    case kCmdCopy: CopyFigure(); return true;
    case kCmdFigureFont: ChooseFigureFont(); return true;
    case kCmdSelectAll: {
      if (*ref == nullptr) return true;
      MouseDevice device(services_, figure_font_);
      InstanceHandle h(ref, id());
      (void)SelectAllSubplots(h, true);
      return true;
    }
    case kCmdUndo:
    case kCmdRedo:
      if (*ref != nullptr)
        (void)(command == kCmdUndo ? UndoInstance(ref, id()) : RedoInstance(ref, id()));
      if (document_ != nullptr) document_->UpdateAfterAction();
      return true;
    default:
      return false;
  }
}

// Commands such as Print return false here with `state` untouched, although OnCommand() serves
// them.
bool FigureView::OnUpdateCommand(int command, CommandState* state) {
  ZvMemoryBlock* block = services_->block();
  InstanceHandle h(services_->block_ref(), id());
  switch (command) {
    case kCmdSelectAll:
      state->enabled = block != nullptr && services_->input().has_figures(block, id());
      return true;
    case kCmdUndo:
      state->enabled = CanUndoInstance(h);
      return true;
    case kCmdRedo:
      state->enabled = CanRedoInstance(h);
      return true;
    default:
      return false;
  }
}

}  // namespace kvx
