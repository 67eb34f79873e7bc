// The compact SVG device: what a painter's calls become, compared as text
// (path data in hundredths, relative and rounded without drift; groups of
// one paint; texts, images and a scaled painter).
#include "host/platform/svg_writer.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tests/host/platform/qt_test_app.h"

namespace kvx {
namespace {

constexpr char kRootGroup[] = "<g fill-rule=\"evenodd\" stroke-miterlimit=\"2\">\n";

// The whole document of one drawing on a 100 x 80 device.
std::string Document(const std::function<void(QPainter*)>& draw, int dpi = 72) {
  testing::EnsureQtApplication();
  QBuffer out;
  out.open(QIODevice::WriteOnly);
  SvgDocument document;
  document.out = &out;
  document.size = QSize(100, 80);
  document.dpi = dpi;
  document.title = QStringLiteral("A & B");
  SvgWriter svg(document);
  {
    QPainter painter(&svg);
    draw(&painter);
  }
  return out.data().toStdString();
}

// What the drawing wrote inside the document's own group.
std::string Body(const std::function<void(QPainter*)>& draw) {
  const std::string text = Document(draw);
  const size_t begin = text.find(kRootGroup);
  const size_t end = text.rfind("</g>\n</svg>\n");
  if (begin == std::string::npos || end == std::string::npos || end < begin) return "?" + text;
  return text.substr(begin + sizeof kRootGroup - 1, end - begin - (sizeof kRootGroup - 1));
}

TEST(SvgWriter, HeadGivesSizeViewBoxAndTitle) {
  const std::string text = Document([](QPainter*) {}, 96);
  EXPECT_NE(text.find("<svg width=\"26.4583mm\" height=\"21.1667mm\" viewBox=\"0 0 100 80\""),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("<title>A &amp; B</title>"), std::string::npos) << text;
  EXPECT_TRUE(QSvgRenderer(QByteArray::fromStdString(text)).isValid());
}

// Coordinates in hundredths, the shortest way: the first point absolute,
// the others relative to the rounded point before, so that rounding does
// not add up; a closed shape ends in "z" without repeating its first point.
TEST(SvgWriter, PathDataInHundredths) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::vector<QPointF> points;
    bool closed;
    const char* data;
  };
  const Case cases[] = {
      {{{30.25, 20.75}, {80, 20.75}}, false, "M30.25 20.75l49.75 0"},
      {{{0.004, 0}, {-0.5, 1.006}, {2, -3}}, false, "M0 0l-.5 1.01 2.5-4.01"},
      {{{0.333, 0}, {0.666, 0}, {0.999, 0}, {1.332, 0}}, false, "M.33 0l.34 0 .33 0 .33 0"},
      {{{1, 1}, {3, 1}, {3, 2}, {1, 1}}, true, "M1 1l2 0 0 1z"},
      {{{1, 1}, {3, 1}, {3, 2}}, true, "M1 1l2 0 0 1z"},
      {{{nan, 1e300}, {0, 0}}, false, "M0 10000000000000l0-10000000000000"},
  };
  for (const Case& c : cases) {
    const std::string body = Body([&](QPainter* p) {
      p->setPen(QPen(Qt::black, 1));
      p->setBrush(c.closed ? QBrush(Qt::black) : QBrush(Qt::NoBrush));
      if (c.closed) p->drawPolygon(c.points.data(), static_cast<int>(c.points.size()));
      else p->drawPolyline(c.points.data(), static_cast<int>(c.points.size()));
    });
    EXPECT_NE(body.find(std::string(" d=\"") + c.data + "\"/>"), std::string::npos)
        << c.data << "\n" << body;
  }
}

// Shapes that differ only in colour share a group and name their own
// colour where it is not the group's; another pen opens another group.
TEST(SvgWriter, ShapesOfOnePaintShareAGroup) {
  const std::string body = Body([](QPainter* p) {
    const QPointF facet[] = {{0, 0}, {1, 0}, {0, 1}};
    const QColor a(0x12, 0x34, 0x56), b(0xAA, 0xBB, 0xCC);
    for (const QColor c : {a, b, a}) {
      p->setPen(QPen(c, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
      p->setBrush(c);
      p->drawPolygon(facet, 3);
    }
    p->setBrush(Qt::NoBrush);
    p->setPen(QPen(Qt::red, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF line[] = {{0, 0}, {5, 5}};
    p->drawPolyline(line, 2);
    QPen dashed(Qt::blue, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    dashed.setDashPattern({18, 6});
    p->setPen(dashed);
    p->drawPolyline(line, 2);
    p->setPen(Qt::NoPen);
    p->setBrush(QColor(0xE5, 0xE5, 0xE5));
    p->drawRect(QRectF(1, 2, 3, 4));
    p->setBrush(Qt::white);
    p->drawEllipse(QPointF(10, 10), 4, 4);
    p->drawEllipse(QPointF(10, 10), 4, 2);
  });
  EXPECT_EQ(body,
            "<g fill=\"#123456\" stroke=\"#123456\">\n"
            "<path d=\"M0 0l1 0-1 1z\"/>\n"
            "<path fill=\"#abc\" stroke=\"#abc\" d=\"M0 0l1 0-1 1z\"/>\n"
            "<path d=\"M0 0l1 0-1 1z\"/>\n"
            "</g>\n"
            "<g fill=\"none\" stroke=\"#f00\" stroke-width=\"2\" stroke-linecap=\"round\""
            " stroke-linejoin=\"round\">\n"
            "<path d=\"M0 0l5 5\"/>\n"
            "</g>\n"
            "<g fill=\"none\" stroke=\"#00f\" stroke-dasharray=\"18,6\">\n"
            "<path d=\"M0 0l5 5\"/>\n"
            "</g>\n"
            "<g fill=\"#e5e5e5\">\n"
            "<rect x=\"1\" y=\"2\" width=\"3\" height=\"4\"/>\n"
            "<circle fill=\"#fff\" cx=\"10\" cy=\"10\" r=\"4\"/>\n"
            "<ellipse fill=\"#fff\" cx=\"10\" cy=\"10\" rx=\"4\" ry=\"2\"/>\n"
            "</g>\n");
}

// Texts of one font share a group; their characters are escaped and those
// XML does not allow are left out.
TEST(SvgWriter, TextsKeepTheirFontAndEscapeTheirCharacters) {
  const std::string body = Body([](QPainter* p) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(11);
    p->setFont(font);
    p->setPen(Qt::black);
    p->drawText(QPointF(10, 20), QString::fromUtf8("a<b & \"c\"\x01"));
    p->drawText(QPointF(10.5, 40), QStringLiteral("d"));
    font.setBold(true);
    font.setItalic(true);
    p->setFont(font);
    p->setPen(Qt::red);
    p->drawText(QPointF(1, 2), QStringLiteral("e"));
  });
  EXPECT_EQ(body,
            "<g fill=\"#000\" font-family=\"DejaVu Sans\" font-size=\"11\""
            " xml:space=\"preserve\">\n"
            "<text x=\"10\" y=\"20\">a&lt;b &amp; &quot;c&quot;</text>\n"
            "<text x=\"10.5\" y=\"40\">d</text>\n"
            "</g>\n"
            "<g fill=\"#f00\" font-family=\"DejaVu Sans\" font-size=\"11\" font-weight=\"700\""
            " font-style=\"italic\" xml:space=\"preserve\">\n"
            "<text x=\"1\" y=\"2\">e</text>\n"
            "</g>\n");
}

// A scaled painter: points, pen widths, radii and font sizes in device
// pixels.
TEST(SvgWriter, ScaledPainterWritesDevicePixels) {
  const std::string body = Body([](QPainter* p) {
    p->scale(2, 2);
    p->setPen(QPen(Qt::black, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    const QPointF line[] = {{1, 1}, {2, 1.25}};
    p->drawPolyline(line, 2);
    p->drawEllipse(QPointF(5, 5), 1, 1);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(10);
    p->setFont(font);
    p->drawText(QPointF(3, 4), QStringLiteral("x"));
  });
  EXPECT_EQ(body,
            "<g fill=\"none\" stroke=\"#000\" stroke-width=\"2\">\n"
            "<path d=\"M2 2l2 .5\"/>\n"
            "<circle cx=\"10\" cy=\"10\" r=\"2\"/>\n"
            "</g>\n"
            "<g fill=\"#000\" font-family=\"DejaVu Sans\" font-size=\"20\""
            " xml:space=\"preserve\">\n"
            "<text x=\"6\" y=\"8\">x</text>\n"
            "</g>\n");
}

// An image goes in as a PNG of its own pixels, unsmoothed unless the
// painter asks for smoothing.
TEST(SvgWriter, ImagesAreEmbeddedPngs) {
  QImage image(4, 1, QImage::Format_RGB32);
  for (int x = 0; x < 4; ++x) image.setPixel(x, 0, qRgb(60 * x, 0, 255 - 60 * x));
  const std::string body = Body([&](QPainter* p) { p->drawImage(QRect(5, 6, 8, 2), image); });
  const std::string head =
      "<image x=\"5\" y=\"6\" width=\"8\" height=\"2\" preserveAspectRatio=\"none\""
      " image-rendering=\"optimizeSpeed\" xlink:href=\"data:image/png;base64,";
  ASSERT_EQ(body.substr(0, head.size()), head) << body;
  const size_t end = body.find('"', head.size());
  ASSERT_NE(end, std::string::npos);
  const std::string data = body.substr(head.size(), end - head.size());
  const QImage back =
      QImage::fromData(QByteArray::fromBase64(QByteArray::fromStdString(data)), "PNG");
  ASSERT_EQ(back.size(), image.size());
  for (int x = 0; x < 4; ++x) EXPECT_EQ(back.pixel(x, 0), image.pixel(x, 0)) << x;
}

}  // namespace
}  // namespace kvx
