/*
 * Turns a cursor code into a Qt cursor through one switch, which either names a stock shape or has
 * the shape drawn. A drawn shape is first gathered as strokes in a single path and then stroked
 * twice, so each new shape needs only its lines and, if not the centre, its hot spot. Nothing is
 * cached: each request for a drawn shape paints a new pixmap.
 */
#include "host/platform/cursor_shapes.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace kvx {
namespace {

enum class Drawn { kZoomIn, kZoomOut, kZoomInX, kZoomOutX, kCircleCross, kRotate, kCorners };

// A 32 x 32 cursor in black with a white outline, so it shows on any figure.
QCursor DrawnCursor(Drawn kind) {
  QPixmap pixmap(32, 32);
  // A new pixmap has undefined contents, so it is cleared before anything is drawn.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  int hot_x = 16, hot_y = 16;
  switch (kind) {
    case Drawn::kZoomIn:
    case Drawn::kZoomOut:
    case Drawn::kZoomInX:
    case Drawn::kZoomOutX: {
      path.addEllipse(QRectF(2, 2, 16, 16));
      // The handle starts just outside the lens, whose edge on this diagonal lies near (15.7,
      // 15.7).
      path.moveTo(16, 16);
      path.lineTo(24, 24);
      path.moveTo(6, 10);
      path.lineTo(14, 10);
      if (kind == Drawn::kZoomIn || kind == Drawn::kZoomInX) {
        path.moveTo(10, 6);
        path.lineTo(10, 14);
      }
      if (kind == Drawn::kZoomInX || kind == Drawn::kZoomOutX) {
        // A horizontal double arrow below the lens.
        path.moveTo(2, 28);
        path.lineTo(20, 28);
        path.moveTo(5, 25);
        path.lineTo(2, 28);
        path.lineTo(5, 31);
        path.moveTo(17, 25);
        path.lineTo(20, 28);
        path.lineTo(17, 31);
      }
      // The hot spot is the centre of the lens, not of the pixmap.
      hot_x = hot_y = 10;
      break;
    }
    case Drawn::kCircleCross:
      path.addEllipse(QRectF(6, 6, 20, 20));
      path.moveTo(10, 10);
      path.lineTo(22, 22);
      path.moveTo(22, 10);
      path.lineTo(10, 22);
      break;
    case Drawn::kRotate:
      path.arcMoveTo(QRectF(6, 6, 20, 20), 200);
      // Angles run counter-clockwise from three o'clock, so the negative sweep goes from 200 over
      // the top to -20 degrees, leaving the gap at the bottom with an arrow head near each end.
      path.arcTo(QRectF(6, 6, 20, 20), 200, -220);
      path.moveTo(22, 22);
      path.lineTo(26, 17);
      path.lineTo(20, 16);
      path.moveTo(10, 22);
      path.lineTo(6, 17);
      path.lineTo(12, 16);
      break;
    case Drawn::kCorners:
      for (const QPointF corner : {QPointF(2, 2), QPointF(30, 2), QPointF(2, 30), QPointF(30, 30)}) {
        // A third of the way from the centre to the corner: for (2, 2) about (11.3, 11.3), which
        // keeps the middle free.
        const QPointF inner(16 + (corner.x() - 16) / 3, 16 + (corner.y() - 16) / 3);
        path.moveTo(inner);
        path.lineTo(corner);
        // The signs turn the head's legs inward: corner (30, 2) gets legs from (24, 2) and (30,
        // 8).
        const double sx = corner.x() < 16 ? 1 : -1, sy = corner.y() < 16 ? 1 : -1;
        path.moveTo(corner.x() + 6 * sx, corner.y());
        path.lineTo(corner);
        path.lineTo(corner.x(), corner.y() + 6 * sy);
      }
      break;
  }
  // White must come first: the black line, half as wide, then covers its middle and leaves one
  // pixel of white on either side.
  p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(path);
  p.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(path);
  p.end();
  return QCursor(pixmap, hot_x, hot_y);
}

}  // namespace

bool CursorForCode(int32_t code, QCursor* out) {
  switch (code) {
    case 0: case 9: *out = QCursor(Qt::ArrowCursor); return true;
    case 1: *out = QCursor(Qt::PointingHandCursor); return true;
    case 6: *out = QCursor(Qt::OpenHandCursor); return true;
    case 7: case 8: *out = QCursor(Qt::ClosedHandCursor); return true;
    case 2: *out = DrawnCursor(Drawn::kZoomIn); return true;
    case 3: *out = DrawnCursor(Drawn::kZoomOut); return true;
    case 4: *out = DrawnCursor(Drawn::kZoomInX); return true;
    case 5: *out = DrawnCursor(Drawn::kZoomOutX); return true;
    case 12: case 13: *out = QCursor(Qt::SizeHorCursor); return true;
    case 10: case 11: *out = QCursor(Qt::SizeVerCursor); return true;
    // Codes 14 to 17 pair crosswise: 15 and 16 take the "/" diagonal, 14 and 17 the "\" one.
    case 15: case 16: *out = QCursor(Qt::SizeBDiagCursor); return true;
    case 14: case 17: *out = QCursor(Qt::SizeFDiagCursor); return true;
    case 21: *out = DrawnCursor(Drawn::kCircleCross); return true;
    case 20: *out = DrawnCursor(Drawn::kRotate); return true;
    case 18: case 19: *out = QCursor(Qt::UpArrowCursor); return true;
    case 22: *out = QCursor(Qt::SizeAllCursor); return true;
    case 23: *out = DrawnCursor(Drawn::kCorners); return true;
    default: return false;
  }
}

}  // namespace kvx
