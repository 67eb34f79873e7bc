/*
 * Draws arrows and chevrons as vector paths on a 16-unit grid and serves them through a proxy
 * style in place of the base style's icons. Each shape is built pointing right; the left and down
 * variants come from a painter transform set before the path is painted. The style takes over four
 * standard icons and the background of a horizontal tool bar, and hands other requests to
 * QProxyStyle. Installing it replaces the application's style once.
 */
#include "host/platform/tool_icons.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyleOption>
#include <QWidget>

namespace kvx {
namespace {

constexpr int kIconSide = 16;

// A filled arrow head pointing right, its tip at (tip, 8).
void ArrowHead(QPainterPath* path, double tip, double depth) {
  // With tip 14 and depth 5 the corners are (14, 8), (9, 3) and (9, 13), so both slanted edges run
  // at 45 degrees.
  path->moveTo(tip, 8);
  path->lineTo(tip - depth, 8 - depth);
  path->lineTo(tip - depth, 8 + depth);
  path->closeSubpath();
}

}  // namespace

QIcon DrawToolIcon(ToolIcon which, const QColor& color) {
  QPixmap pixmap(kIconSide, kIconSide);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  switch (which) {
    case ToolIcon::kBack:
    case ToolIcon::kForward:
      // A shaft and a head, drawn pointing right and mirrored for back.
      path.addRect(2, 7, 8, 2);
      ArrowHead(&path, 14, 5);
      if (which == ToolIcon::kBack) {
        // Together these two calls map x to 16 - x, so the tip at 14 lands at 2.
        painter.translate(kIconSide, 0);
        painter.scale(-1, 1);
      }
      painter.fillPath(path, color);
      break;
    case ToolIcon::kExtendRight:
    case ToolIcon::kExtendDown: {
      // Two chevrons, pointing down for a vertical tool bar.
      if (which == ToolIcon::kExtendDown) {
        // A point (x, y) goes to (16 - y, x): the chevron tip at (12, 8) lands at (8, 12), below
        // the other one at (8, 8).
        painter.translate(kIconSide, 0);
        painter.rotate(90);
      }
      QPen pen(color, 1.5);
      painter.setPen(pen);
      for (const double x : {5.0, 9.0}) {
        path.moveTo(x, 4);
        path.lineTo(x + 3, 8);
        path.lineTo(x, 12);
      }
      painter.drawPath(path);
      break;
    }
  }
  painter.end();
  return QIcon(pixmap);
}

ToolIconStyle::ToolIconStyle() = default;

QIcon ToolIconStyle::standardIcon(StandardPixmap icon, const QStyleOption* option,
                                  const QWidget* widget) const {
  const QColor color = (widget != nullptr ? widget->palette() : QApplication::palette())
                           .color(QPalette::ButtonText);
  switch (icon) {
    case SP_ArrowBack: return DrawToolIcon(ToolIcon::kBack, color);
    case SP_ArrowForward: return DrawToolIcon(ToolIcon::kForward, color);
    case SP_ToolBarHorizontalExtensionButton: return DrawToolIcon(ToolIcon::kExtendRight, color);
    case SP_ToolBarVerticalExtensionButton: return DrawToolIcon(ToolIcon::kExtendDown, color);
    default: return QProxyStyle::standardIcon(icon, option, widget);
  }
}

void ToolIconStyle::drawControl(ControlElement element, const QStyleOption* option,
                                QPainter* painter, const QWidget* widget) const {
  const QRect r = option != nullptr ? option->rect : QRect();
  // The background varies only from row to row: the base style draws it
  // clipped to its first column, and each row is filled with that colour.
  if (element != CE_ToolBar || !(option->state & State_Horizontal) || r.width() <= 1 ||
      r.height() <= 0 || r.height() > 256) {
    QProxyStyle::drawControl(element, option, painter, widget);
    return;
  }
  QImage column(1, r.height(), QImage::Format_ARGB32_Premultiplied);
  column.fill(Qt::transparent);
  {
    // The shift puts the bar's top-left corner on pixel (0, 0) of the column. The enclosing block
    // ends this painter before the pixels are read below.
    QPainter p(&column);
    p.setRenderHints(painter->renderHints());
    p.translate(-r.left(), -r.top());
    p.setClipRect(QRect(r.left(), r.top(), 1, r.height()));
    QProxyStyle::drawControl(element, option, &p, widget);
  }
  for (int y = 0; y < r.height(); ++y)
    painter->fillRect(QRect(r.left(), r.top() + y, r.width(), 1),
                      QColor::fromRgba(column.pixel(0, y)));
}

void InstallToolIconStyle() {
  // The check keeps a second call from replacing the style; QApplication takes ownership of the
  // new one.
  if (dynamic_cast<ToolIconStyle*>(QApplication::style()) == nullptr)
    QApplication::setStyle(new ToolIconStyle);
}

}  // namespace kvx
