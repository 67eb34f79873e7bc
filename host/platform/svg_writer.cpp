// The compact SVG device: SvgWriter (the paint device with its metrics) and
// SvgPaintEngine, which turns the painter's calls into elements. A shape's
// paint (fill, stroke, pen, font) is the attribute text of a group; shapes
// of equal paint but for their colours follow each other in one group, each
// naming only the fill or stroke colour in which it differs from the group.
// Colours are plain values, not "currentColor", which renderers inherit
// differently.
#include "host/platform/svg_writer.h"

#include <QBuffer>
#include <QPaintEngine>
#include <QPainterPath>
#include <QPixmap>
#include <QTransform>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

namespace kvx {
namespace {

// The document goes to the output device in pieces of this size.
constexpr size_t kFlushBytes = size_t{1} << 20;
// Coordinates are written in hundredths of a device pixel: a hundredth
// lies far below what a renderer can show, so the picture keeps its shape
// at any zoom a figure is looked at. Beyond this size they are clamped,
// which keeps every hundredth inside an int64_t.
constexpr double kHundredthsLimit = 1e13;
// The miter limit of the painter's pens, written once for the document.
constexpr double kDefaultMiterLimit = 2.0;

int64_t Hundredths(double v) {
  constexpr auto kMost = static_cast<int64_t>(kHundredthsLimit * 100);
  if (!(v > -kHundredthsLimit)) return v < 0 ? -kMost : 0;  // NaN: 0
  if (v > kHundredthsLimit) return kMost;
  return std::llround(v * 100);
}

// A number of hundredths as the shortest decimal: "12", "-3.5", ".25".
void AppendHundredths(std::string* s, int64_t h) {
  if (h < 0) {
    s->push_back('-');
    h = -h;
  }
  const int64_t whole = h / 100, fraction = h % 100;
  if (whole != 0 || fraction == 0) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, whole).ptr;
    s->append(digits, end);
  }
  if (fraction != 0) {
    s->push_back('.');
    s->push_back(static_cast<char>('0' + fraction / 10));
    if (fraction % 10 != 0) s->push_back(static_cast<char>('0' + fraction % 10));
  }
}

void AppendNumber(std::string* s, double v) { AppendHundredths(s, Hundredths(v)); }

// A number of path data: a minus sign separates it from the one before,
// else a space does, except right after a command letter.
void AppendCoord(std::string* s, int64_t h, bool after_command) {
  if (!after_command && h >= 0) s->push_back(' ');
  AppendHundredths(s, h);
}

// "#rgb" where each channel repeats its digit, else "#rrggbb".
void AppendColour(std::string* s, QRgb c) {
  static const char kHex[] = "0123456789abcdef";
  const int r = qRed(c), g = qGreen(c), b = qBlue(c);
  s->push_back('#');
  if (r % 17 == 0 && g % 17 == 0 && b % 17 == 0) {
    for (const int v : {r, g, b}) s->push_back(kHex[v / 17]);
    return;
  }
  for (const int v : {r, g, b}) {
    s->push_back(kHex[v >> 4]);
    s->push_back(kHex[v & 15]);
  }
}

void AppendAttribute(std::string* s, const char* name, double v) {
  s->push_back(' ');
  s->append(name);
  s->append("=\"");
  AppendNumber(s, v);
  s->push_back('"');
}

// Text as element content or attribute value; characters XML does not
// allow (controls other than tab) are left out.
void AppendEscaped(std::string* s, const QString& text) {
  QString kept;
  kept.reserve(text.size());
  for (const QChar c : text)
    if (c.unicode() >= 0x20 || c == u'\t') kept.push_back(c);
  s->append(kept.toHtmlEscaped().toStdString());
}

}  // namespace

class SvgPaintEngine : public QPaintEngine {
 public:
  explicit SvgPaintEngine(const SvgDocument* document)
      : QPaintEngine(PaintEngineFeatures(AllFeatures) &
                     ~PaintEngineFeatures(PatternBrush | PerspectiveTransform |
                                          ConicalGradientFill | PorterDuff)),
        document_(document) {}

  bool begin(QPaintDevice* device) override;
  bool end() override;
  void updateState(const QPaintEngineState& state) override;

  using QPaintEngine::drawEllipse;
  using QPaintEngine::drawPolygon;
  using QPaintEngine::drawRects;
  void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override;
  void drawRects(const QRectF* rects, int count) override;
  void drawEllipse(const QRectF& rect) override;
  void drawPath(const QPainterPath& path) override;
  void drawTextItem(const QPointF& at, const QTextItem& item) override;
  void drawImage(const QRectF& target, const QImage& image, const QRectF& source,
                 Qt::ImageConversionFlags flags) override;
  void drawPixmap(const QRectF& target, const QPixmap& pixmap, const QRectF& source) override;
  Type type() const override { return QPaintEngine::SVG; }

 private:
  enum class Shape { kArea, kLine, kText };

  // What a shape fills and strokes, and in which colours.
  struct ShapeColours {
    bool fill = false;
    bool stroke = false;
    QRgb fill_rgb = 0;
    QRgb stroke_rgb = 0;
  };

  // Opens `<element` for a shape, in the group of its paint (a new group
  // when the open one's paint differs), with the fill or stroke colour
  // where it differs from the group's; false when the shape paints nothing.
  bool OpenShape(Shape shape, const char* element, const QFont* font = nullptr);
  // The paint of a shape but its colours, as two letters (whether it fills
  // and strokes) and the group's other attributes; false when it paints
  // nothing.
  bool PaintKey(Shape shape, const QFont* font, std::string* key, ShapeColours* colours) const;
  void AppendPaint(const char* name, QRgb colour);
  double PenWidth() const;
  void AppendOpacity(std::string* key, const char* name, const QColor& c) const;
  // The points as path data, mapped to the device: the first absolute, the
  // others relative to the one before, from the rounded positions so that
  // no rounding adds up. A closed path leaves out a last point that repeats
  // the first.
  void AppendPoints(const QPointF* points, int count, bool close);
  void AppendTransform();
  void Flush();
  void FlushWhenFull() {
    if (out_.size() >= kFlushBytes) Flush();
  }

  const SvgDocument* document_;
  std::string out_;
  QPen pen_;
  QBrush brush_;
  QTransform transform_;
  // A translation with a uniform positive scale, which the coordinates and
  // sizes take in; any other transform goes on texts, ellipses and images.
  bool simple_ = true;
  double scale_ = 1;
  double opacity_ = 1;
  bool smooth_images_ = false;
  bool group_open_ = false;
  std::string group_;  // the open group's paint
  ShapeColours group_colours_;
  std::string key_;    // scratch of OpenShape
};

bool SvgPaintEngine::begin(QPaintDevice*) {
  QIODevice* out = document_->out;
  if (out == nullptr || (!out->isOpen() && !out->open(QIODevice::WriteOnly))) return false;
  const QSize size = document_->size;
  const double dpi = document_->dpi > 0 ? document_->dpi : kSvgDefaultDpi;
  char head[160];
  std::snprintf(head, sizeof head, "<svg width=\"%gmm\" height=\"%gmm\" viewBox=\"0 0 %d %d\"",
                size.width() * 25.4 / dpi, size.height() * 25.4 / dpi, size.width(),
                size.height());
  out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n";
  out_ += head;
  out_ += " xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\""
          " version=\"1.1\">\n<title>";
  AppendEscaped(&out_, document_->title);
  out_ += "</title>\n<desc>";
  AppendEscaped(&out_, document_->description);
  out_ += "</desc>\n<g fill-rule=\"evenodd\" stroke-miterlimit=\"2\">\n";
  group_open_ = false;
  return true;
}

bool SvgPaintEngine::end() {
  if (group_open_) out_ += "</g>\n";
  group_open_ = false;
  out_ += "</g>\n</svg>\n";
  Flush();
  return true;
}

void SvgPaintEngine::Flush() {
  if (!out_.empty() && document_->out != nullptr)
    (void)document_->out->write(out_.data(), static_cast<qint64>(out_.size()));
  out_.clear();
}

void SvgPaintEngine::updateState(const QPaintEngineState& state) {
  const DirtyFlags dirty = state.state();
  if ((dirty & DirtyPen) != 0) pen_ = state.pen();
  if ((dirty & DirtyBrush) != 0) brush_ = state.brush();
  if ((dirty & DirtyOpacity) != 0) opacity_ = state.opacity();
  if ((dirty & DirtyHints) != 0)
    smooth_images_ = (state.renderHints() & QPainter::SmoothPixmapTransform) != 0;
  if ((dirty & DirtyTransform) != 0) {
    transform_ = state.transform();
    simple_ = transform_.type() <= QTransform::TxScale && transform_.m11() == transform_.m22() &&
              transform_.m11() > 0;
    scale_ = simple_ ? transform_.m11() : std::sqrt(std::abs(transform_.determinant()));
  }
}

double SvgPaintEngine::PenWidth() const {
  const double w = pen_.widthF();
  if (w <= 0) return 1;  // a cosmetic pen of one device pixel
  return pen_.isCosmetic() ? w : w * scale_;
}

void SvgPaintEngine::AppendOpacity(std::string* key, const char* name, const QColor& c) const {
  const double alpha = c.alphaF() * opacity_;
  if (alpha < 1) AppendAttribute(key, name, std::max(alpha, 0.0));
}

bool SvgPaintEngine::PaintKey(Shape shape, const QFont* font, std::string* key,
                              ShapeColours* colours) const {
  const bool text = shape == Shape::kText;
  colours->stroke = !text && pen_.style() != Qt::NoPen;
  colours->fill = text ? pen_.style() != Qt::NoPen
                       : shape == Shape::kArea && brush_.style() != Qt::NoBrush;
  if (!colours->stroke && !colours->fill) return false;
  const QColor fill = text ? pen_.color() : brush_.color();
  colours->fill_rgb = fill.rgb() & 0xFFFFFF;
  colours->stroke_rgb = pen_.color().rgb() & 0xFFFFFF;
  // Which of the two the group paints, then what else it holds.
  key->push_back(colours->fill ? 'F' : '-');
  key->push_back(colours->stroke ? 'S' : '-');
  if (colours->fill) AppendOpacity(key, "fill-opacity", fill);
  if (colours->stroke) {
    AppendOpacity(key, "stroke-opacity", pen_.color());
    const double width = PenWidth();
    if (Hundredths(width) != 100) AppendAttribute(key, "stroke-width", width);
    switch (pen_.capStyle()) {
      case Qt::SquareCap: key->append(" stroke-linecap=\"square\""); break;
      case Qt::RoundCap: key->append(" stroke-linecap=\"round\""); break;
      default: break;
    }
    switch (pen_.joinStyle()) {
      case Qt::BevelJoin: key->append(" stroke-linejoin=\"bevel\""); break;
      case Qt::RoundJoin: key->append(" stroke-linejoin=\"round\""); break;
      default:
        if (pen_.miterLimit() != kDefaultMiterLimit)
          AppendAttribute(key, "stroke-miterlimit", std::max(pen_.miterLimit(), 1.0));
        break;
    }
    if (pen_.style() != Qt::SolidLine) {
      // The pattern counts in pen widths.
      key->append(" stroke-dasharray=\"");
      const QList<qreal> pattern = pen_.dashPattern();
      for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (i > 0) key->push_back(',');
        AppendNumber(key, pattern[i] * width);
      }
      key->push_back('"');
      if (pen_.dashOffset() != 0)
        AppendAttribute(key, "stroke-dashoffset", pen_.dashOffset() * width);
    }
  }
  if (text && font != nullptr) {
    key->append(" font-family=\"");
    AppendEscaped(key, font->family());
    key->push_back('"');
    const double size = font->pixelSize() > 0 ? font->pixelSize()
                                              : font->pointSizeF() * document_->dpi / 72.0;
    AppendAttribute(key, "font-size", simple_ ? size * scale_ : size);
    if (font->weight() != QFont::Normal) AppendAttribute(key, "font-weight", font->weight());
    if (font->style() == QFont::StyleItalic) key->append(" font-style=\"italic\"");
    if (font->style() == QFont::StyleOblique) key->append(" font-style=\"oblique\"");
    key->append(" xml:space=\"preserve\"");
  }
  return true;
}

void SvgPaintEngine::AppendPaint(const char* name, QRgb colour) {
  out_ += ' ';
  out_ += name;
  out_ += "=\"";
  AppendColour(&out_, colour);
  out_ += '"';
}

bool SvgPaintEngine::OpenShape(Shape shape, const char* element, const QFont* font) {
  key_.clear();
  ShapeColours colours;
  if (!PaintKey(shape, font, &key_, &colours)) return false;
  if (!group_open_ || key_ != group_) {
    if (group_open_) out_ += "</g>\n";
    group_.swap(key_);
    out_ += "<g";
    if (colours.fill) AppendPaint("fill", colours.fill_rgb);
    else out_ += " fill=\"none\"";
    if (colours.stroke) AppendPaint("stroke", colours.stroke_rgb);
    out_.append(group_, 2);
    out_ += ">\n";
    group_open_ = true;
    group_colours_ = colours;
  }
  out_ += '<';
  out_ += element;
  if (colours.fill && colours.fill_rgb != group_colours_.fill_rgb)
    AppendPaint("fill", colours.fill_rgb);
  if (colours.stroke && colours.stroke_rgb != group_colours_.stroke_rgb)
    AppendPaint("stroke", colours.stroke_rgb);
  return true;
}

void SvgPaintEngine::AppendPoints(const QPointF* points, int count, bool close) {
  const QPointF first = transform_.map(points[0]);
  const int64_t x0 = Hundredths(first.x()), y0 = Hundredths(first.y());
  int last = count;
  if (close && count > 2) {
    const QPointF end = transform_.map(points[count - 1]);
    if (Hundredths(end.x()) == x0 && Hundredths(end.y()) == y0) last = count - 1;
  }
  out_ += 'M';
  AppendCoord(&out_, x0, true);
  AppendCoord(&out_, y0, false);
  int64_t px = x0, py = y0;
  for (int i = 1; i < last; ++i) {
    const QPointF q = transform_.map(points[i]);
    const int64_t qx = Hundredths(q.x()), qy = Hundredths(q.y());
    if (i == 1) out_ += 'l';
    AppendCoord(&out_, qx - px, i == 1);
    AppendCoord(&out_, qy - py, false);
    px = qx;
    py = qy;
  }
  if (close) out_ += 'z';
}

void SvgPaintEngine::AppendTransform() {
  out_ += " transform=\"matrix(";
  const double m[6] = {transform_.m11(), transform_.m12(), transform_.m21(),
                       transform_.m22(), transform_.dx(),  transform_.dy()};
  char number[32];
  for (int i = 0; i < 6; ++i) {
    std::snprintf(number, sizeof number, i == 0 ? "%.9g" : " %.9g", m[i]);
    out_ += number;
  }
  out_ += ")\"";
}

void SvgPaintEngine::drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) {
  if (points == nullptr || count < 2) return;
  const bool line = mode == PolylineMode;
  if (!OpenShape(line ? Shape::kLine : Shape::kArea, "path")) return;
  if (mode == WindingMode) out_ += " fill-rule=\"nonzero\"";
  out_ += " d=\"";
  AppendPoints(points, count, !line);
  out_ += "\"/>\n";
  FlushWhenFull();
}

void SvgPaintEngine::drawRects(const QRectF* rects, int count) {
  for (int i = 0; i < count; ++i) {
    const QRectF r = rects[i].normalized();
    if (simple_ && r.width() > 0 && r.height() > 0) {
      if (!OpenShape(Shape::kArea, "rect")) return;
      const QRectF d = transform_.mapRect(r);
      AppendAttribute(&out_, "x", d.x());
      AppendAttribute(&out_, "y", d.y());
      AppendAttribute(&out_, "width", d.width());
      AppendAttribute(&out_, "height", d.height());
      out_ += "/>\n";
    } else {
      const QPointF corners[4] = {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()};
      drawPolygon(corners, 4, OddEvenMode);
    }
  }
  FlushWhenFull();
}

void SvgPaintEngine::drawEllipse(const QRectF& rect) {
  if (!simple_) {
    QPaintEngine::drawEllipse(rect);  // as a path
    return;
  }
  const QPointF c = transform_.map(rect.center());
  const double rx = std::abs(rect.width()) / 2 * scale_, ry = std::abs(rect.height()) / 2 * scale_;
  const bool circle = Hundredths(rx) == Hundredths(ry);
  if (!OpenShape(Shape::kArea, circle ? "circle" : "ellipse")) return;
  AppendAttribute(&out_, "cx", c.x());
  AppendAttribute(&out_, "cy", c.y());
  if (circle) {
    AppendAttribute(&out_, "r", rx);
  } else {
    AppendAttribute(&out_, "rx", rx);
    AppendAttribute(&out_, "ry", ry);
  }
  out_ += "/>\n";
  FlushWhenFull();
}

void SvgPaintEngine::drawPath(const QPainterPath& path) {
  if (path.isEmpty() || !OpenShape(Shape::kArea, "path")) return;
  if (path.fillRule() == Qt::WindingFill) out_ += " fill-rule=\"nonzero\"";
  out_ += " d=\"";
  for (int i = 0; i < path.elementCount(); ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    const char command = e.type == QPainterPath::MoveToElement   ? 'M'
                         : e.type == QPainterPath::LineToElement ? 'L'
                         : e.type == QPainterPath::CurveToElement ? 'C'
                                                                  : 0;
    if (command != 0) out_ += command;
    const QPointF p = transform_.map(QPointF(e.x, e.y));
    AppendCoord(&out_, Hundredths(p.x()), command != 0);
    AppendCoord(&out_, Hundredths(p.y()), false);
  }
  out_ += "\"/>\n";
  FlushWhenFull();
}

void SvgPaintEngine::drawTextItem(const QPointF& at, const QTextItem& item) {
  // A run of characters that XML does not allow (which Qt may hand over as
  // an item of its own, in a fallback font) writes no element at all.
  std::string escaped;
  AppendEscaped(&escaped, item.text());
  if (escaped.empty()) return;
  const QFont font = item.font();
  if (!OpenShape(Shape::kText, "text", &font)) return;
  const QPointF p = simple_ ? transform_.map(at) : at;
  AppendAttribute(&out_, "x", p.x());
  AppendAttribute(&out_, "y", p.y());
  if (!simple_) AppendTransform();
  out_ += '>';
  out_ += escaped;
  out_ += "</text>\n";
}

void SvgPaintEngine::drawImage(const QRectF& target, const QImage& image, const QRectF& source,
                               Qt::ImageConversionFlags) {
  if (image.isNull()) return;
  const QRect part = source.toAlignedRect();
  const QImage picture = part == image.rect() ? image : image.copy(part);
  QByteArray png;
  {
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG")) return;
  }
  const QRectF r = simple_ ? transform_.mapRect(target) : target;
  out_ += "<image";
  AppendAttribute(&out_, "x", r.x());
  AppendAttribute(&out_, "y", r.y());
  AppendAttribute(&out_, "width", r.width());
  AppendAttribute(&out_, "height", r.height());
  if (!simple_) AppendTransform();
  if (opacity_ < 1) AppendAttribute(&out_, "opacity", std::max(opacity_, 0.0));
  out_ += " preserveAspectRatio=\"none\"";
  if (!smooth_images_) out_ += " image-rendering=\"optimizeSpeed\"";
  out_ += " xlink:href=\"data:image/png;base64,";
  out_ += png.toBase64().toStdString();
  out_ += "\"/>\n";
  FlushWhenFull();
}

void SvgPaintEngine::drawPixmap(const QRectF& target, const QPixmap& pixmap,
                                const QRectF& source) {
  drawImage(target, pixmap.toImage(), source, Qt::AutoColor);
}

SvgWriter::SvgWriter(const SvgDocument& document)
    : document_(document), engine_(std::make_unique<SvgPaintEngine>(&document_)) {}

SvgWriter::~SvgWriter() = default;

QPaintEngine* SvgWriter::paintEngine() const { return engine_.get(); }

int SvgWriter::metric(PaintDeviceMetric metric) const {
  const int dpi = document_.dpi > 0 ? document_.dpi : kSvgDefaultDpi;
  const QSize size = document_.size;
  switch (metric) {
    case PdmWidth: return size.width();
    case PdmHeight: return size.height();
    case PdmWidthMM: return qRound(size.width() * 25.4 / dpi);
    case PdmHeightMM: return qRound(size.height() * 25.4 / dpi);
    case PdmNumColors: return INT_MAX;
    case PdmDepth: return 32;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY: return dpi;
    case PdmDevicePixelRatio: return 1;
    case PdmDevicePixelRatioScaled: return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
    default: return QPaintDevice::metric(metric);
  }
}

}  // namespace kvx
