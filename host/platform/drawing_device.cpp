// The slots of the host's drawing device (drawing_device.h) over a QPainter:
// clips, polylines (clipped, on whole pixels along the axes, smooth one-pixel
// lines written into a raster's pixels directly through raster_lines),
// ellipses, text, fonts, focus rectangles, images and filled rectangles,
// gathered in the screen and print tables of each DrawingHost. Callers: the
// renderer through those tables, which figure painting and figure export
// (host/platform/) hand to the framework, and bench/device_polyline.cpp.
#include "host/platform/drawing_device.h"

#include <QColorDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPaintEngine>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "host/platform/raster_lines.h"
#include "host/platform/window_text.h"
#include "richtext/mathml/mathml_typeset.h"
#include "host/text_conversion.h"

namespace kvx {

namespace {

// Truncated coordinates stay inside what the raster engine handles exactly.
constexpr double kCoordLimit = 16777216.0;
// Polyline segments wholly beyond this on one side are skipped.
constexpr double kSegmentLimit = 20000.0;
// Ellipses with a larger radius are not drawn.
constexpr double kEllipseLimit = 5000.0;
// Focus frames wholly outside 0 .. this are not drawn.
constexpr double kFocusLimit = 2000.0;
// Longest image scan line, in pixels (the line buffer is not allocated beyond).
constexpr int64_t kScanLineLimit = int64_t{1} << 24;
// How far, in inches, a point of a line that a device writes into a file
// may lie from the line written (ThinRun): an eighth of a dot of the PDF
// writer's 1200 dpi (2.6 micrometres).
constexpr double kLineToleranceInches = 1.0 / 9600;
// Points drawn by one polyline call of the paint engine.
constexpr int32_t kRunPoints = int32_t{1} << 18;
// Face names are cut to this many units, as a font description holds them.
constexpr int kFaceNameUnits = 31;
// Pixel heights of created fonts stay below this.
constexpr int kMaxFontPixels = 10000;

// Windows-like dash patterns of one-pixel pens, in pixels.
const QList<qreal> kDashPattern = {18, 6};
const QList<qreal> kDotPattern = {3, 3};
const QList<qreal> kDashDotPattern = {9, 6, 3, 6};

PaintDevice* AsDevice(void* device) { return static_cast<PaintDevice*>(device); }

QString ToQString(const char* text, int32_t length) { return WindowStringFromUtf8(text, length); }

// The rectangle between two truncated corners, normalised; right and bottom
// edges excluded.
QRect NormalisedRect(double x0, double y0, double x1, double y1) {
  const int l = TruncCoord(x0), t = TruncCoord(y0), r = TruncCoord(x1), b = TruncCoord(y1);
  return QRect(QPoint(std::min(l, r), std::min(t, b)),
               QSize(std::abs(r - l), std::abs(b - t)));
}

// The sides of the limits a point lies beyond, one bit each (none for NaN):
// a segment whose two ends share one lies wholly beyond it.
uint32_t SidesBeyond(double x, double y) {
  return static_cast<uint32_t>(x < -kSegmentLimit) |
         static_cast<uint32_t>(x > kSegmentLimit) << 1 |
         static_cast<uint32_t>(y < -kSegmentLimit) << 2 |
         static_cast<uint32_t>(y > kSegmentLimit) << 3;
}

// Moves p by half a pixel along the direction from `from` to `to`.
void HalfPixelAlong(QPointF* p, const QPointF& from, const QPointF& to) {
  const QPointF d = to - from;
  const double length = std::hypot(d.x(), d.y());
  if (length > 1e-9) *p += d * (0.5 / length);
}

// Draws the run and empties it. pixel_ends (a one-pixel line on a pixel
// grid, whose points are pixel centres): the run covers its first pixel
// whole and leaves out its last one, as a line on a pixel grid does; the
// first point moves half a pixel back, the last half a pixel back along
// its segment.
void FlushRun(QPainter* painter, std::vector<QPointF>* run, bool pixel_ends) {
  const size_t n = run->size();
  if (n >= 2) {
    if (pixel_ends) {
      QPointF& first = (*run)[0];
      QPointF& last = (*run)[n - 1];
      const QPointF second = (*run)[1], before_last = (*run)[n - 2];
      HalfPixelAlong(&first, second, first);
      HalfPixelAlong(&last, last, before_last);
    }
    painter->drawPolyline(run->data(), static_cast<int>(n));
  }
  run->clear();
}

// The points of a run a device writes into a file (PDF), fewer where a
// straight segment passes them all. A point goes in provisionally, as the
// end of a segment from the last point kept (the anchor), and replaces the
// provisional end before it while the segment from the anchor to it
//  - passes within the tolerance of every point since the anchor,
//  - goes no less far from the anchor than they do (a point within the
//    tolerance of the anchor, after one beyond it, is where the line turns
//    back), and
//  - turns from the segment before the anchor by no more than the largest
//    turn, and ends within half of it of the line's last step;
// else the provisional end is kept, becomes the anchor, and the point is
// taken again from there. A point that no segment from the anchor may reach
// (the line itself turns there by more than that) is kept, and is the next
// anchor. The points kept are points of the line, each as given, with its
// first and last; every point left out lies within the tolerance of the
// run drawn, and a turn of the run at a point is one the line makes there,
// or one no sharper than the largest turn, which keeps the pen's joins
// within the tolerance of the line's. A dense line (many points a dot) is
// written as the points where it turns.
//
// The segments from the anchor that pass within the tolerance t of a point
// at distance r are those whose direction lies within asin(t / r) of the
// point's: the directions left, a cone from `lo` to `hi` (counterclockwise,
// under 180 degrees), are the intersection of those of the points since
// the anchor and of the turn allowed after the segment before it.
class ThinRun {
 public:
  // to_device maps the painter's coordinates to the device's, where the
  // tolerance is measured; null: every point is added. max_turn: the
  // largest turn between two kept segments, in radians (from 1.5: any).
  ThinRun(const QTransform* to_device, double tolerance, double max_turn)
      : on_(to_device != nullptr), t2_(tolerance * tolerance), t_(tolerance) {
    if (!on_) return;
    m11_ = to_device->m11(), m12_ = to_device->m12(), m21_ = to_device->m21();
    m22_ = to_device->m22(), dx_ = to_device->dx(), dy_ = to_device->dy();
    turn_ = max_turn < 1.5 ? max_turn : 0;
    turn_c_ = std::cos(turn_), turn_s_ = std::sin(turn_);
    half_s2_ = std::sin(turn_ / 2) * std::sin(turn_ / 2);
  }

  // Adds the point x, y (painter's coordinates) to the run; the first point
  // of an empty run is its anchor.
  void Add(std::vector<QPointF>* run, double x, double y) {
    if (!on_) {
      run->emplace_back(x, y);
      return;
    }
    const double px = m11_ * x + m21_ * y + dx_, py = m12_ * x + m22_ * y + dy_;
    const double sx = px - last_x_, sy = py - last_y_;  // the line's last step
    last_x_ = px, last_y_ = py;
    // Most points of a dense line go on from a provisional end beyond the
    // tolerance (far_: the run is not empty, its last point is that end).
    const double ex = px - ax_, ey = py - ay_, r2 = ex * ex + ey * ey;
    if (far_ && !run->empty() && r2 >= reach2_ && InCone(ex, ey) &&
        AlongStep(ex, ey, sx, sy)) {
      run->back() = QPointF(x, y);
      end_x_ = px, end_y_ = py;
      Narrow(ex, ey, r2);
      return;
    }
    AddOther(run, x, y, px, py, sx, sy);
  }

 private:
  // Add for the other points: px, py on the device, (sx, sy) the step to it.
  [[gnu::noinline]] void AddOther(std::vector<QPointF>* run, double x, double y, double px,
                                  double py, double sx, double sy) {
    if (run->empty()) {
      run->emplace_back(x, y);
      Anchor(px, py, 0, 0);
      return;
    }
    for (;;) {
      const double ex = px - ax_, ey = py - ay_, r2 = ex * ex + ey * ey;
      // Near the anchor no segment from it misses the point: only the turns
      // count, and no point beyond the tolerance may have come before.
      const bool near = r2 <= t2_;
      if ((near ? !far_ : r2 >= reach2_) && InCone(ex, ey) && AlongStep(ex, ey, sx, sy)) {
        if (open_) {
          run->back() = QPointF(x, y);
        } else {
          run->emplace_back(x, y);
          open_ = true;
        }
        end_x_ = px, end_y_ = py;
        if (!near) Narrow(ex, ey, r2);
        return;
      }
      if (!open_) break;
      // The provisional end is kept and becomes the anchor.
      Anchor(end_x_, end_y_, end_x_ - ax_, end_y_ - ay_);
    }
    // The line turns at the anchor by more than the largest turn.
    run->emplace_back(x, y);
    Anchor(px, py, px - ax_, py - ay_);
  }

  bool InCone(double ex, double ey) const {
    return !cone_ || (lo_x_ * ey - lo_y_ * ex >= 0 && ex * hi_y_ - ey * hi_x_ >= 0);
  }

  // Whether the segment e from the anchor ends within half the largest turn
  // of the line's last step s (none: a point repeated), so that the turn
  // from it to the line's next step stays within the largest turn.
  bool AlongStep(double ex, double ey, double sx, double sy) const {
    if (turn_ == 0) return true;
    const double cross = ex * sy - ey * sx, dot = ex * sx + ey * sy;
    const double s2 = sx * sx + sy * sy;
    return s2 == 0 || (dot > 0 && cross * cross <= half_s2_ * (ex * ex + ey * ey) * s2);
  }

  // The end taken is the point e from the anchor, beyond the tolerance:
  // the cone narrows to the directions within asin(t / r) of e's.
  void Narrow(double ex, double ey, double r2) {
    far_ = true;
    reach2_ = std::max(reach2_, r2);
    // e turned by asin(t / r) either way, over r: (e q +- e turned a
    // quarter t) / r^2, with q = sqrt(r^2 - t^2).
    const double q = std::sqrt(r2 - t2_), inv = 1 / r2;
    const double lx = (ex * q + ey * t_) * inv, ly = (ey * q - ex * t_) * inv;  // clockwise
    const double hx = (ex * q - ey * t_) * inv, hy = (ey * q + ex * t_) * inv;  // counterclockwise
    if (!cone_) {
      lo_x_ = lx, lo_y_ = ly, hi_x_ = hx, hi_y_ = hy;
      cone_ = true;
      return;
    }
    if (lo_x_ * ly - lo_y_ * lx > 0) lo_x_ = lx, lo_y_ = ly;
    if (hi_x_ * hy - hi_y_ * hx < 0) hi_x_ = hx, hi_y_ = hy;
  }

  // A new anchor at x, y, reached along (ix, iy) (zero: the run's start).
  void Anchor(double x, double y, double ix, double iy) {
    ax_ = x, ay_ = y;
    open_ = far_ = false;
    reach2_ = 0;
    const double length = std::hypot(ix, iy);
    cone_ = turn_ > 0 && length > 0;
    if (!cone_) return;
    const double ux = ix / length, uy = iy / length;
    lo_x_ = ux * turn_c_ + uy * turn_s_, lo_y_ = uy * turn_c_ - ux * turn_s_;
    hi_x_ = ux * turn_c_ - uy * turn_s_, hi_y_ = uy * turn_c_ + ux * turn_s_;
  }

  bool on_;
  double t2_, t_;
  double turn_ = 0, turn_c_ = 1, turn_s_ = 0;  // the largest turn (0: any)
  double half_s2_ = 0;                         // sin^2 of half of it
  double last_x_ = 0, last_y_ = 0;             // the point added last, device coordinates
  double m11_ = 1, m12_ = 0, m21_ = 0, m22_ = 1, dx_ = 0, dy_ = 0;
  double ax_ = 0, ay_ = 0;        // the anchor, device coordinates
  bool open_ = false;             // the run's last point is a provisional end
  bool far_ = false;              // a point beyond the tolerance of the anchor came
  double end_x_ = 0, end_y_ = 0;  // the provisional end, device coordinates
  bool cone_ = false;             // the directions allowed are limited
  double lo_x_ = 0, lo_y_ = 0, hi_x_ = 0, hi_y_ = 0;
  double reach2_ = 0;  // the farthest point since the anchor, squared
};

// For a device whose lines go through ThinRun, with the pen: the map from
// the painter's coordinates to the device's, the tolerance in device units
// and the largest turn between kept segments, in radians: the one at which
// the pen's join (a miter's tip, a bevel's cut) moves by the tolerance from
// a round join's, which follows the line's own. False for any other device,
// and for a dashed pen, whose dashes are laid along the line's length, which
// a chord in place of points shortens.
bool LineThinningOf(const PaintDevice& d, const QPen& pen, QTransform* to_device,
                    double* tolerance, double* max_turn) {
  if (!d.writes_points || pen.style() != Qt::SolidLine) return false;
  const QPaintDevice* device = d.painter->device();
  const int dpi = device != nullptr ? device->logicalDpiX() : 0;
  *to_device = d.painter->deviceTransform();
  if (dpi <= 0 || to_device->type() == QTransform::TxProject) return false;
  *tolerance = kLineToleranceInches * dpi;
  // The pen's half width on the device, at its widest (a cosmetic pen's is
  // in device units already).
  const double scale = pen.isCosmetic() ? 1.0
                                        : std::max(std::hypot(to_device->m11(), to_device->m12()),
                                                   std::hypot(to_device->m21(), to_device->m22()));
  const double half = 0.5 * std::max(pen.widthF(), 1.0) * scale;
  const double kPi = 3.14159265358979323846;
  switch (pen.joinStyle()) {
    case Qt::RoundJoin: *max_turn = kPi; break;
    case Qt::BevelJoin:  // cut (1 - cos(turn / 2)) half widths inside
      *max_turn = 2 * std::acos(std::max(0.0, 1 - *tolerance / half));
      break;
    default:  // a miter's tip, (1 / cos(turn / 2) - 1) half widths out
      *max_turn = 2 * std::acos(1 / (1 + *tolerance / half));
      break;
  }
  return true;
}

// A segment that is neither horizontal nor vertical. Frames, ticks, grids
// and bars have none; a curve has them, however gentle its slope.
bool HasSlantedSegment(const double* x, const double* y, int32_t n) {
  for (int32_t i = 1; i < n; ++i)
    if (x[i] != x[i - 1] && y[i] != y[i - 1]) return true;
  return false;
}

// The clip a device that clips itself applies, or null.
const QRectF* OwnClip(const PaintDevice& d) {
  return d.clips_itself && !d.clips.empty() ? &d.clips.back() : nullptr;
}

double ClampCoord(double v) {
  if (!(v > -kCoordLimit)) return v < 0 ? -kCoordLimit : 0;  // also NaN
  return v > kCoordLimit ? kCoordLimit : v;
}

// A point of a smoothed line: where it lies, not snapped to a pixel (an
// odd pen's centre line through the middle of the pixel at whole x, y).
QPointF SmoothLinePoint(const PaintDevice& d, double x, double y, int32_t pen_width) {
  const double centre = d.raster && pen_width % 2 != 0 ? 0.5 : 0.0;
  return QPointF(ClampCoord(x) + centre, ClampCoord(y) + centre);
}

// The image a raster device's lines may be written into directly (as the
// painter would draw them), with the painter's clip: the clips the device
// set, or none. A painter clipped before the device was made keeps its
// lines.
bool DirectLineTarget(const PaintDevice& d, const QPen& pen, RasterLineTarget* target) {
  if (!d.raster || d.clipped_before) return false;
  if (d.clips.empty()) return RasterLineTargetOf(d.painter, pen, nullptr, target);
  const QRect clip = d.clips.back().toRect();
  return RasterLineTargetOf(d.painter, pen, &clip, target);
}

constexpr DeviceCallbacks kHostSlots = {
    &BeginDeviceClip, &EndDeviceClip, &DrawLines, &DrawDeviceEllipse, nullptr,
    &DrawDeviceText, &MeasureDeviceText, &SelectDeviceFont, &DrawDeviceFocusRect,
    &DrawDeviceImage, &GetDeviceScaleFactors, &FillDeviceRect,
    5.0, 0.5, 1.5, 1.5,  // margins
    1.0, 1.0,            // size factors
    8.0, 8.0,            // unit steps
    20.0,                // pick distance
    0, 0,
    &TypesetMathText};

}  // namespace

QPointF LinePoint(const PaintDevice& d, double x, double y, int32_t pen_width) {
  if (!d.raster) return QPointF(ClampCoord(x), ClampCoord(y));
  const double centre = pen_width % 2 == 0 ? 0.0 : 0.5;
  return QPointF(TruncCoord(x) + centre, TruncCoord(y) + centre);
}

QPointF FillPoint(const PaintDevice& d, double x, double y) {
  if (!d.raster) return QPointF(ClampCoord(x), ClampCoord(y));
  return QPointF(TruncCoord(x), TruncCoord(y));
}

bool ClipSegment(const QRectF& r, QPointF* a, QPointF* b) {
  const double dx = b->x() - a->x(), dy = b->y() - a->y();
  double t0 = 0, t1 = 1;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a->x() - r.left(), r.right() - a->x(), a->y() - r.top(), r.bottom() - a->y()};
  for (int k = 0; k < 4; ++k) {
    if (p[k] == 0) {
      if (q[k] < 0) return false;
      continue;
    }
    const double t = q[k] / p[k];
    if (p[k] < 0) {
      if (t > t1) return false;
      t0 = std::max(t0, t);
    } else {
      if (t < t0) return false;
      t1 = std::min(t1, t);
    }
  }
  const QPointF start = *a;
  if (t1 < 1) *b = QPointF(start.x() + t1 * dx, start.y() + t1 * dy);
  if (t0 > 0) *a = QPointF(start.x() + t0 * dx, start.y() + t0 * dy);
  return true;
}

void ClipPolygon(const QRectF& r, std::vector<QPointF>* polygon) {
  std::vector<QPointF> in;
  for (int edge = 0; edge < 4 && !polygon->empty(); ++edge) {
    in.swap(*polygon);
    polygon->clear();
    const auto inside = [&](const QPointF& q) {
      switch (edge) {
        case 0: return q.x() >= r.left();
        case 1: return q.x() <= r.right();
        case 2: return q.y() >= r.top();
        default: return q.y() <= r.bottom();
      }
    };
    const auto cross = [&](const QPointF& a, const QPointF& b) {
      const double t = edge == 0 ? (r.left() - a.x()) / (b.x() - a.x())
                       : edge == 1 ? (r.right() - a.x()) / (b.x() - a.x())
                       : edge == 2 ? (r.top() - a.y()) / (b.y() - a.y())
                                   : (r.bottom() - a.y()) / (b.y() - a.y());
      return QPointF(a.x() + t * (b.x() - a.x()), a.y() + t * (b.y() - a.y()));
    };
    for (size_t i = 0; i < in.size(); ++i) {
      const QPointF& cur = in[i];
      const QPointF& prev = in[(i + in.size() - 1) % in.size()];
      if (inside(cur)) {
        if (!inside(prev)) polygon->push_back(cross(prev, cur));
        polygon->push_back(cur);
      } else if (inside(prev)) {
        polygon->push_back(cross(prev, cur));
      }
    }
  }
}

int TruncCoord(double v) {
  if (!(v > -kCoordLimit)) return v < 0 ? static_cast<int>(-kCoordLimit) : 0;  // also NaN
  if (v > kCoordLimit) return static_cast<int>(kCoordLimit);
  return static_cast<int>(v);
}

QColor GdiColor(uint32_t c) {
  return QColor(static_cast<int>(c & 0xFF), static_cast<int>(c >> 8 & 0xFF),
                static_cast<int>(c >> 16 & 0xFF));
}

uint32_t ToGdiColor(const QColor& color) {
  return static_cast<uint32_t>(color.red()) | static_cast<uint32_t>(color.green()) << 8 |
         static_cast<uint32_t>(color.blue()) << 16;
}

QColor StyleColor(uint32_t word) { return GdiColor(word & 0xFFFFFF); }

DrawingHost::DrawingHost() : default_font(FallbackFigureFont()) {
  screen_table = kHostSlots;
  print_table = kHostSlots;
  print_table.unitStepX = 24.0;
  print_table.unitStepY = 24.0;
}

PaintDevice::PaintDevice(DrawingHost* h, QPainter* p, const QFont& f)
    : host(h), painter(p), font(f), base_font(f) {
  raster = painter->paintEngine() != nullptr &&
           painter->paintEngine()->type() == QPaintEngine::Raster;
  clips_itself = painter->paintEngine() != nullptr &&
                 painter->paintEngine()->type() == QPaintEngine::SVG;
  writes_points = painter->paintEngine() != nullptr &&
                  painter->paintEngine()->type() == QPaintEngine::Pdf;
  clipped_before = painter->hasClipping();
  painter->setRenderHint(QPainter::Antialiasing, true);
}

PaintDevice::~PaintDevice() {
  for (; clip_depth > 0; --clip_depth) painter->restore();
}

QFont FallbackFigureFont() {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(11);
  return font;
}

QString MapFontFace(const QString& face) {
  static const char* const kSans[] = {"arial", "helvetica", "verdana", "tahoma", "segoe ui",
                                      "calibri", "ms shell dlg", "system", "sans-serif"};
  static const char* const kSerif[] = {"times", "georgia", "garamond", "cambria", "palatino",
                                       "book antiqua", "serif"};
  static const char* const kMono[] = {"courier", "consolas", "lucida console", "fixedsys",
                                      "terminal", "monospace"};
  const QString f = face.trimmed().toLower();
  const auto starts = [&](const auto& list) {
    return std::any_of(std::begin(list), std::end(list),
                       [&](const char* p) { return f.startsWith(QLatin1String(p)); });
  };
  if (starts(kMono) || f.contains(QLatin1String("mono"))) return QStringLiteral("DejaVu Sans Mono");
  if (starts(kSans) || f.contains(QLatin1String("sans"))) return QStringLiteral("DejaVu Sans");
  if (starts(kSerif) || f.contains(QLatin1String("serif"))) return QStringLiteral("DejaVu Serif");
  if (!f.isEmpty() && QFontDatabase::hasFamily(face.trimmed())) return face.trimmed();
  return QStringLiteral("DejaVu Sans");
}

int32_t StylePenWidth(const DrawingHost& host, const StyleRecord& style) {
  if (style.lineWidth > 0) return style.lineWidth / 1000000;
  const int32_t base = host.thick_lines ? 2 : 1;
  return (style.flags & StyleFlags::Thick) != 0 ? 2 * base : base;
}

QPen StylePen(const DrawingHost& host, const StyleRecord& style) {
  if (style.lineStyle == kLineNone) {
    QPen pen(StyleColor(style.fillColor), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    return pen;
  }
  const int32_t width = StylePenWidth(host, style);
  QPen pen(StyleColor(style.color));
  pen.setWidth(std::max(width, 1));
  if (width > 1) {
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
  }
  // A one-pixel line leaves out its last point, so joined runs do not
  // repeat a pixel.
  pen.setCapStyle(Qt::FlatCap);
  pen.setJoinStyle(Qt::MiterJoin);
  if (width == 1) {
    switch (style.lineStyle) {
      case kLineDashed: pen.setDashPattern(kDashPattern); break;
      case kLineDotted: pen.setDashPattern(kDotPattern); break;
      case kLineDashDot: pen.setDashPattern(kDashDotPattern); break;
      default: break;
    }
  }
  return pen;
}

QBrush StyleBrush(const StyleRecord& style) {
  if ((style.flags & StyleFlags::Fill) == 0) return Qt::NoBrush;
  return QBrush(StyleColor(style.fillColor));
}

void BeginDeviceClip(double x0, double x1, double y0, double y1, void* device) {
  PaintDevice* d = AsDevice(device);
  if (d == nullptr) return;
  const bool had_clip = d->painter->hasClipping();
  d->painter->save();
  ++d->clip_depth;
  const QRect rect = NormalisedRect(x0, y0, x1, y1);
  d->painter->setClipRect(rect, had_clip ? Qt::IntersectClip : Qt::ReplaceClip);
  const QRectF own(rect);
  d->clips.push_back(d->clips.empty() ? own : d->clips.back().intersected(own));
}

void EndDeviceClip(void* device) {
  PaintDevice* d = AsDevice(device);
  if (d == nullptr || d->clip_depth == 0) return;
  d->painter->restore();
  --d->clip_depth;
  if (!d->clips.empty()) d->clips.pop_back();
}

void DrawLines(const double* x, const double* y, int32_t n, const StyleRecord* style,
               void* device) {
  PaintDevice* d = AsDevice(device);
  if (d == nullptr || style == nullptr || x == nullptr || y == nullptr || n <= 1) return;
  const bool line = style->lineStyle != kLineNone;
  const bool fill = (style->flags & StyleFlags::Fill) != 0;
  if (!line && !fill) return;  // a marker alone is drawn by the renderer
  QPainter* p = d->painter;
  const QPen pen = StylePen(*d->host, *style);
  p->setPen(pen);
  std::vector<QPointF>& pts = d->points;
  const QRectF* clip = OwnClip(*d);
  // On a pixel grid lines along the axes only (frames, ticks, grids, bars)
  // keep their whole pixels; every other line is smoothed where it lies.
  const bool smooth = !d->raster || HasSlantedSegment(x, y, n);
  p->setRenderHint(QPainter::Antialiasing, smooth);
  const int32_t width = std::max(StylePenWidth(*d->host, *style), 1);
  const auto line_point = [&](double px, double py, int32_t w) {
    return smooth ? SmoothLinePoint(*d, px, py, w) : QPointF(TruncCoord(px), TruncCoord(py));
  };
  if (fill) {
    // A point array that cannot be had skips the polygon; the line still draws.
    bool have_points = true;
    try {
      pts.resize(static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
      have_points = false;
    }
    if (have_points && !smooth) {
      for (int32_t i = 0; i < n; ++i) pts[i] = QPointF(TruncCoord(x[i]), TruncCoord(y[i]));
      p->setBrush(StyleBrush(*style));
      p->drawPolygon(pts.data(), n, Qt::OddEvenFill);
      p->setBrush(Qt::NoBrush);
    } else if (have_points && !d->raster) {
      // Without a pixel grid the area and its outline have the same points:
      // one shape, filled and then stroked in the pen.
      for (int32_t i = 0; i < n; ++i) pts[i] = QPointF(ClampCoord(x[i]), ClampCoord(y[i]));
      if (clip != nullptr) ClipPolygon(*clip, &pts);
      p->setBrush(StyleBrush(*style));
      if (pts.size() >= 2) p->drawPolygon(pts.data(), static_cast<int>(pts.size()), Qt::OddEvenFill);
      p->setBrush(Qt::NoBrush);
    } else if (have_points) {
      // The area with its corners on pixel edges, then its outline in the
      // pen through the pixel centres, as a polygon on a pixel grid has it.
      for (int32_t i = 0; i < n; ++i) pts[i] = QPointF(ClampCoord(x[i]), ClampCoord(y[i]));
      if (clip != nullptr) ClipPolygon(*clip, &pts);
      p->setPen(Qt::NoPen);
      p->setBrush(StyleBrush(*style));
      if (pts.size() >= 2) p->drawPolygon(pts.data(), static_cast<int>(pts.size()), Qt::OddEvenFill);
      p->setBrush(Qt::NoBrush);
      p->setPen(pen);
      pts.resize(static_cast<size_t>(n));
      for (int32_t i = 0; i < n; ++i) pts[i] = SmoothLinePoint(*d, x[i], y[i], line ? width : 1);
      if (clip != nullptr) ClipPolygon(*clip, &pts);
      if (pts.size() >= 2) p->drawPolygon(pts.data(), static_cast<int>(pts.size()), Qt::OddEvenFill);
    }
  }
  RasterLineTarget direct;
  if (line && smooth && clip == nullptr && DirectLineTarget(*d, pen, &direct)) {
    // The painter's own picture, segment by segment, written into its
    // image; segments wholly beyond the limits are left out.
    QPointF from = SmoothLinePoint(*d, x[0], y[0], width);
    uint32_t from_sides = SidesBeyond(x[0], y[0]);
    for (int32_t i = 1; i < n; ++i) {
      const QPointF to = SmoothLinePoint(*d, x[i], y[i], width);
      const uint32_t to_sides = SidesBeyond(x[i], y[i]);
      if ((from_sides & to_sides) == 0)
        DrawRasterSegment(direct, from.x(), from.y(), to.x(), to.y());
      from = to;
      from_sides = to_sides;
    }
  } else if (line) {
    // Segments wholly beyond the limits break the line into runs; the next
    // run starts at the skipped segment's end. Long runs go in pieces that
    // share their end points, so the scratch stays small. A device that
    // clips itself cuts each segment to its clip; what lies outside breaks
    // the run too.
    // A device that writes its points into a file gets fewer where a
    // straight segment passes them (ThinRun).
    pts.clear();
    pts.reserve(static_cast<size_t>(std::min(n, kRunPoints)));
    QTransform to_device;
    double tolerance = 0;
    double max_turn = 0;
    const bool thin =
        clip == nullptr && LineThinningOf(*d, pen, &to_device, &tolerance, &max_turn);
    ThinRun run(thin ? &to_device : nullptr, tolerance, max_turn);
    QPointF from = line_point(x[0], y[0], width);
    uint32_t from_sides = SidesBeyond(x[0], y[0]);
    if (clip == nullptr) run.Add(&pts, from.x(), from.y());
    for (int32_t i = 1; i < n; ++i) {
      const QPointF to = line_point(x[i], y[i], width);
      const uint32_t to_sides = SidesBeyond(x[i], y[i]);
      const bool outside = (from_sides & to_sides) != 0;
      from_sides = to_sides;
      if (outside) {
        FlushRun(p, &pts, false);
        if (clip == nullptr) run.Add(&pts, to.x(), to.y());
        from = to;
        continue;
      }
      if (static_cast<int32_t>(pts.size()) >= kRunPoints) {
        const QPointF last = pts.back();
        FlushRun(p, &pts, false);
        run.Add(&pts, last.x(), last.y());
      }
      if (clip == nullptr) {
        run.Add(&pts, to.x(), to.y());
      } else {
        QPointF a = from, b = to;
        if (ClipSegment(*clip, &a, &b)) {
          if (pts.empty() || pts.back() != a) {
            FlushRun(p, &pts, false);
            pts.push_back(a);
          }
          pts.push_back(b);
        } else {
          FlushRun(p, &pts, false);
        }
      }
      from = to;
    }
    FlushRun(p, &pts, false);
  }
  p->setPen(Qt::NoPen);
  p->setRenderHint(QPainter::Antialiasing, true);
}

void DrawDeviceEllipse(double cx, double cy, double rx, double ry, const StyleRecord* style,
                       void* device) {
  PaintDevice* d = AsDevice(device);
  if (d == nullptr || style == nullptr) return;
  if (rx > kEllipseLimit || ry > kEllipseLimit) return;
  if ((style->flags & StyleFlags::Fill) == 0 && style->lineStyle == kLineNone) return;
  QPainter* p = d->painter;
  if (const QRectF* clip = OwnClip(*d);
      clip != nullptr && !clip->intersects(QRectF(cx - rx, cy - ry, 2 * rx + 1, 2 * ry + 1)))
    return;
  const QPen pen = StylePen(*d->host, *style);
  p->setPen(pen);
  p->setBrush(StyleBrush(*style));
  const int x = TruncCoord(cx), y = TruncCoord(cy);
  if (!d->raster) {
    // Vector devices get the ellipse as given.
    p->drawEllipse(QPointF(ClampCoord(cx), ClampCoord(cy)), rx, ry);
  } else if (rx < 1 && ry < 1) {
    // Whole pixels: no smoothing for these.
    p->setRenderHint(QPainter::Antialiasing, false);
    if (rx <= 0.6 || ry <= 0.6) {
      p->fillRect(QRect(x, y, 1, 1), pen.color());
    } else {
      p->drawRect(QRect(x - 1, y - 1, 1, 1));  // pixels x-1 .. x, y-1 .. y
    }
    p->setRenderHint(QPainter::Antialiasing, true);
  } else if (rx < 1 || ry < 1) {
    const int32_t width = std::max(StylePenWidth(*d->host, *style), 1);
    std::vector<QPointF>& run = d->points;
    run.clear();
    if (rx < 1) {
      run.push_back(LinePoint(*d, cx, cy - ry, width));
      run.push_back(LinePoint(*d, cx, cy + ry, width));
    } else {
      run.push_back(LinePoint(*d, cx - rx, cy, width));
      run.push_back(LinePoint(*d, cx + rx, cy, width));
    }
    FlushRun(p, &run, width == 1);
  } else {
    const int l = TruncCoord(cx - rx), t = TruncCoord(cy - ry);
    const int r = TruncCoord(cx + rx), b = TruncCoord(cy + ry);
    // The outline covers l .. r-1 and t .. b-1: through the pixel centres,
    // except for the smallest, which the raster engine places exactly only
    // on whole coordinates.
    const int w = std::max(r - l - 1, 0), h = std::max(b - t - 1, 0);
    if (w < 2 || h < 2) {
      p->drawEllipse(QRect(l, t, w, h));
    } else {
      p->drawEllipse(QRectF(l + 0.5, t + 0.5, w, h));
    }
  }
  p->setBrush(Qt::NoBrush);
  p->setPen(Qt::NoPen);
}

void DrawDeviceText(double x, double y, const char* text, int32_t length, uint32_t flags,
                    const unsigned char* colour, void* device) {
  PaintDevice* d = AsDevice(device);
  if (d == nullptr || text == nullptr || length <= 0) return;
  const QString s = ToQString(text, length);
  const QFontMetrics fm(d->font, d->painter->device());
  const int cx = fm.horizontalAdvance(s);
  const int cy = fm.ascent() + fm.descent();
  bool coloured = false;
  if (colour != nullptr) {
    d->text_color = QColor(colour[0], colour[1], colour[2]);
    coloured = true;
  } else if (d->override_enabled) {
    d->text_color = StyleColor(d->override_color);
    coloured = true;
  }
  const int dy = (flags & TextAlignFlags::Top) != 0      ? cy + 1
                 : (flags & TextAlignFlags::Bottom) != 0 ? -1
                                                         : cy / 2;
  const int dx = (flags & TextAlignFlags::Left) != 0    ? 0
                 : (flags & TextAlignFlags::Right) != 0 ? -cx - 1
                                                        : -cx / 2;
  // The point is the bottom of the text cell; the baseline lies the
  // descent above it.
  if (const QRectF* clip = OwnClip(*d); clip != nullptr && !clip->contains(QPointF(x, y))) return;
  d->painter->setFont(d->font);
  d->painter->setPen(d->text_color);
  if (d->raster) {
    d->painter->drawText(QPoint(TruncCoord(x) + dx, TruncCoord(y) + dy - fm.descent()), s);
  } else {
    d->painter->drawText(QPointF(ClampCoord(x) + dx, ClampCoord(y) + dy - fm.descent()), s);
  }
  d->painter->setPen(Qt::NoPen);
  if (coloured) d->text_color = Qt::black;
}

void MeasureDeviceText(const char* text, int32_t length, double* width, double* height,
                       double* descent, double* mid_height, void* device) {
  PaintDevice* d = AsDevice(device);
  // Without a device (a redraw from a timer, the wheel) the fallback font
  // measures on a scratch image.
  QImage scratch;
  QFont font;
  const QPaintDevice* target;
  if (d != nullptr) {
    font = d->font;
    target = d->painter->device();
  } else {
    scratch = QImage(1, 1, QImage::Format_RGB32);
    font = FallbackFigureFont();
    target = &scratch;
  }
  const QFontMetrics fm(font, target);
  const QString s = text != nullptr && length > 0 ? ToQString(text, length) : QString();
  const int cx = fm.horizontalAdvance(s);
  const int cy = fm.ascent() + fm.descent();
  if (width != nullptr) *width = cx;
  if (height != nullptr) *height = cy * 1.1;
  if (descent == nullptr && mid_height == nullptr) return;
  const int cell = cy + fm.leading();
  double desc = 0, mid = cy / 2;
  if (cell > 0) {
    const double ratio = static_cast<double>(cy) / cell;
    desc = -ratio * fm.descent();
    mid = fm.ascent() * ratio * 0.4;
  }
  if (descent != nullptr) *descent = desc;
  if (mid_height != nullptr) *mid_height = mid;
}

void SelectDeviceFont(const char* name, double size, uint32_t style, const unsigned char* colour,
                      void* device) {
  PaintDevice* d = AsDevice(device);
  if (d == nullptr) return;
  if (name == nullptr) {
    // The device's figure font: on a printer or in a file the same as
    // before the named font, not the window's.
    d->font = d->base_font;
    d->override_enabled = false;
    d->created_font.reset();
    return;
  }
  std::u16string units;
  EngineToWindowString(&units, name);
  if (units.size() > kFaceNameUnits) units.resize(kFaceNameUnits);
  const QString face = QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size()));
  auto font = std::make_unique<QFont>(MapFontFace(face));
  // A size below one pixel (or NaN) takes the default font's height.
  int pixels = TruncCoord(size);
  if (pixels < 1) pixels = std::max(d->host->default_font.pixelSize(), 1);
  font->setPixelSize(std::min(pixels, kMaxFontPixels));
  font->setBold((style & FontStyle::Bold) != 0);
  font->setItalic((style & FontStyle::Italic) != 0);
  font->setUnderline((style & FontStyle::Underline) != 0);
  d->font = *font;
  d->created_font = std::move(font);  // the previous one goes
  d->override_enabled = colour != nullptr;
  if (colour != nullptr) d->override_color = ColorWord(colour[0], colour[1], colour[2], 0);
}

void DrawDeviceFocusRect(double x0, double y0, double x1, double y1, void* device) {
  PaintDevice* d = AsDevice(device);
  if (d == nullptr) return;
  if ((x0 < 0 && x1 < 0) || (x0 > kFocusLimit && x1 > kFocusLimit) || (y0 < 0 && y1 < 0) ||
      (y0 > kFocusLimit && y1 > kFocusLimit))
    return;
  // Inverting needs raster operations, which vector devices lack; frames are
  // only drawn on the screen.
  if (!d->raster) return;
  const QRect r = NormalisedRect(x0, y0, x1, y1);
  if (r.isEmpty()) return;
  // Every other pixel of the frame (by the parity of x + y), each once, so
  // that a second call restores the pixels; the work stays within the device.
  const QRect bound = QRect(0, 0, d->painter->device()->width(), d->painter->device()->height()).adjusted(-1, -1, 1, 1);
  const int l = std::max(r.left(), bound.left()), rr = std::min(r.right(), bound.right());
  const int t = std::max(r.top(), bound.top()), b = std::min(r.bottom(), bound.bottom());
  std::vector<QPoint>& pts = d->pixels;
  pts.clear();
  const auto add = [&](int px, int py) {
    if (((px + py) & 1) == 0) pts.emplace_back(px, py);
  };
  if (r.top() >= bound.top() && r.top() <= bound.bottom())
    for (int px = l; px <= rr; ++px) add(px, r.top());
  if (r.bottom() != r.top() && r.bottom() >= bound.top() && r.bottom() <= bound.bottom())
    for (int px = l; px <= rr; ++px) add(px, r.bottom());
  const int t_inner = std::max(t, r.top() + 1), b_inner = std::min(b, r.bottom() - 1);
  if (r.left() >= bound.left() && r.left() <= bound.right())
    for (int py = t_inner; py <= b_inner; ++py) add(r.left(), py);
  if (r.right() != r.left() && r.right() >= bound.left() && r.right() <= bound.right())
    for (int py = t_inner; py <= b_inner; ++py) add(r.right(), py);
  if (pts.empty()) return;
  QPainter* p = d->painter;
  p->save();
  p->setRenderHint(QPainter::Antialiasing, false);  // whole pixels, each inverted once
  p->setCompositionMode(QPainter::RasterOp_NotDestination);
  p->setPen(QPen(Qt::white, 1));
  // Qt fills 96 or more spans at once in its thread pool, whose threads stay
  // to the exit and trip LeakSanitizer there ("Tracer caught signal 11");
  // drawn in groups of 64 points the frame stays on this thread.
  constexpr size_t kPointsPerCall = 64;
  for (size_t k = 0; k < pts.size(); k += kPointsPerCall)
    p->drawPoints(pts.data() + k, static_cast<int>(std::min(kPointsPerCall, pts.size() - k)));
  p->restore();
}

void DrawDeviceImage(double x, double y, int32_t width, int32_t height, int32_t zoom_x,
                     int32_t zoom_y, const unsigned char* red, const unsigned char* green,
                     const unsigned char* blue, void* device) {
  PaintDevice* d = AsDevice(device);
  if (d == nullptr || red == nullptr || width <= 0 || height <= 0 || zoom_x < 1 || zoom_y < 1)
    return;
  const int64_t line_pixels = int64_t{width} * zoom_x;
  if (line_pixels > kScanLineLimit) return;
  QImage& line = d->scan_line;
  if (line.width() != line_pixels || line.height() != 1)
    line = QImage(static_cast<int>(line_pixels), 1, QImage::Format_RGB32);
  if (line.isNull()) return;
  const bool grey = green == nullptr || blue == nullptr;
  const int x0 = TruncCoord(x);
  const int64_t y0 = TruncCoord(y);
  QRgb* out = reinterpret_cast<QRgb*>(line.scanLine(0));
  for (int32_t r = 0; r < height; ++r) {
    for (int32_t i = 0; i < width; ++i) {
      const unsigned char rv = red[i];
      const QRgb px = grey ? qRgb(rv, rv, rv) : qRgb(rv, green[i], blue[i]);
      std::fill_n(out + int64_t{i} * zoom_x, zoom_x, px);
    }
    // One call for the zoom_y repeats of the row: the line stretched over
    // them, sample for sample (no smoothing is set on the painter).
    const int64_t row = y0 + int64_t{r} * zoom_y;
    if (row > kCoordLimit) break;
    const int64_t rows = std::min<int64_t>(zoom_y, static_cast<int64_t>(kCoordLimit) - row + 1);
    d->painter->drawImage(QRect(x0, static_cast<int>(row), static_cast<int>(line_pixels),
                                static_cast<int>(rows)),
                          line);
    red += width;
    if (!grey) {
      green += width;
      blue += width;
    }
  }
}

void GetDeviceScaleFactors(double* sx, double* sy, void* /*device*/) {
  if (sx != nullptr) *sx = 1.0;
  if (sy != nullptr) *sy = 1.0;
}

void FillDeviceRect(double x0, double y0, double x1, double y1, int32_t kind, void* device) {
  PaintDevice* d = AsDevice(device);
  if (d == nullptr) return;
  const QColor c = kind == kFillPlotArea ? QColor(Qt::white) : GdiColor(d->host->background_color);
  QRectF r(NormalisedRect(x0, y0, x1, y1));
  if (const QRectF* clip = OwnClip(*d)) r = r.intersected(*clip);
  if (!r.isEmpty()) d->painter->fillRect(r, c);
}

void SetFigureBackgroundColor(DrawingHost* host, uint32_t gdi_color) {
  host->background_color = gdi_color & 0xFFFFFF;
}

uint32_t GetFigureBackgroundColor(const DrawingHost* host) { return host->background_color; }

void SetThickLines(DrawingHost* host, bool on) { host->thick_lines = on; }

bool ChooseBackgroundColor(DrawingHost* host) {
  // The widget dialog always shows its custom colours, on every platform.
  const QColor chosen = QColorDialog::getColor(GdiColor(host->background_color), nullptr,
                                               QString(), QColorDialog::DontUseNativeDialog);
  if (!chosen.isValid()) return false;
  host->background_color = ToGdiColor(chosen);
  return true;
}

void SetDefaultDeviceFont(DrawingHost* host, const QFont& font) { host->default_font = font; }

}  // namespace kvx
