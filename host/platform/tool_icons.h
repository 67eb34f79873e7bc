// The icons of the main window's tool bar, drawn by this program: undo and
// redo arrows and the chevron of the tool bar's extension button. The
// style's own icons are image files whose loading scans every image-format
// plug-in, which would double the start-up time. The style also draws a
// horizontal tool bar's background from one column: drawn across the whole
// width, its lines would start the painter's pool of drawing threads.
#pragma once

#include <QIcon>
#include <QProxyStyle>

namespace kvx {

enum class ToolIcon { kBack, kForward, kExtendRight, kExtendDown };

// The icon drawn in `color` on a transparent 16 x 16 pixmap.
QIcon DrawToolIcon(ToolIcon which, const QColor& color);

// The application style with the tool bar's standard icons drawn by
// DrawToolIcon and a horizontal tool bar's background (the same pixels as
// the base style's) drawn row by row from one column the base style draws;
// every other request goes to the base style.
class ToolIconStyle : public QProxyStyle {
 public:
  ToolIconStyle();
  QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                     const QWidget* widget = nullptr) const override;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget = nullptr) const override;
};

// Makes ToolIconStyle the application's style unless it already is; called
// before the first window is made, so no widget is polished twice.
void InstallToolIconStyle();

}  // namespace kvx
