// The figure view: paints the document's instance through the kept back
// buffer, turns mouse, wheel, key and timer events into framework calls
// (through the host's input entries), sets the cursor the interaction code
// asks for, and serves Copy (SVG and PNG on the clipboard), Print, Print
// Preview and Page Setup (one printer, so the preview shows the page the
// printer gets), Select All, Undo, Redo and the figure font. Mouse work runs between AttachDevice
// and DetachDevice, so no device outlives the event. The view knows its
// document, which tells it when to paint again ("figure"); it knows neither
// the frame nor the application.
#pragma once

#include <QDialog>
#include <QFont>
#include <QMenu>
#include <QPrinter>
#include <QWidget>

#include <functional>
#include <memory>

#include "host/platform/change_subscriptions.h"
#include "host/platform/commands.h"
#include "host/platform/document_services.h"
#include "host/platform/figure_painting.h"
#include "host/platform/menu_bar.h"
#include "host/platform/zv_document.h"

namespace kvx {

// Arrow keys as the application's key codes: up, down, left, right.
inline constexpr uint16_t kKeyUp = 0xF700, kKeyDown = 0xF701, kKeyLeft = 0xF702,
                          kKeyRight = 0xF703;

// The application's code of a key pressed in the view, 0 for none: the
// arrows as above, Backspace 8, Return and Enter 13, Esc 27, Delete 127,
// any other key as the one character it types.
uint16_t FrameworkKeyCode(int key, const QString& text);

class FigureView : public QWidget, public CommandTarget, public ChangeObserver {
 public:
  // Subscribes to the document's "figure"; the router (the frame) serves
  // the context menu.
  FigureView(DocumentServices* services, ZVDoc* document, CommandRouter* router, QWidget* parent);
  ~FigureView() override;
  // Leaves the document's subscriptions before the document goes; the view
  // shows nothing of an instance afterwards.
  void DetachDocument();

  const QFont& figure_font() const { return figure_font_; }
  FigureSurface& surface() { return surface_; }
  bool capturing() const { return capturing_; }
  // Sets the cursor of the code the interaction code gives for the pointer
  // when it lies inside the view.
  void UpdateCursor();
  // The 20 ms tick: idle handlers, then the update after an action.
  void Tick();

  bool OnCommand(int id) override;
  bool OnUpdateCommand(int id, CommandState* state) override;

  // ChangeObserver: "figure" for this view's window paints again.
  void OnTitleChanged(const char*, int32_t, uint32_t) override {}
  void OnItemChanged(const char* name, int32_t instance, uint32_t detail) override;

  // The size and font an application opening in this view is laid out for.
  ViewGeometry geometry_for_layout() const;

  // The figure's context menu at a point of the view: `shown` is the popup
  // to show (the figure options, with the plot choice on top when it is
  // allowed, or the plot choice alone), null when the application allows
  // neither; `owner` holds every menu. The subplot under the point is
  // selected first.
  struct ContextMenu {
    std::unique_ptr<QMenu> owner;
    QMenu* shown = nullptr;
  };
  ContextMenu ContextMenuAt(QPointF point);

  // The printer that Page Setup sets up and Print and Print Preview use.
  QPrinter& printer() { return *printer_; }
  // Runs the print, print preview or page setup dialog; true for OK. Tests
  // replace it with a scripted answer.
  std::function<bool(QDialog& dialog)> run_print_dialog;

  // The figure printed on the page of a printer or PDF writer (what Print
  // does after its dialog).
  void PrintOn(QPaintDevice* printer, const QRect& page);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  void OnMouseDown(double x, double y, bool shift);
  void OnLButtonUp(bool shift);
  void CopyFigure();
  void PrintFigure();
  void PreviewFigure();
  void SetUpPage();
  // The figure laid out for the printer's page and drawn on it.
  void PrintPage(QPrinter* printer);
  void ChooseFigureFont();
  void SetFigureFont(const QFont& font);
  int32_t id() const;
  // Without a block no framework entry is called: the mouse is not
  // handled, the wheel succeeds, keys get the default processing.
  bool NoBlock() const;

  DocumentServices* services_;
  ZVDoc* document_;
  CommandRouter* router_;
  FigureSurface surface_;
  QFont figure_font_;
  std::unique_ptr<QPrinter> printer_ = std::make_unique<QPrinter>();
  bool capturing_ = false;
  int tick_timer_ = 0;
};

// The figure font of a face name and a height as the settings hold it
// (negative: the character height in pixels; positive: the cell height).
QFont MakeFigureFont(const QString& face, int32_t height);

}  // namespace kvx
