// A compact SVG paint device for figures: what a QPainter draws on it is
// written as SVG 1.1, each shape once, its coordinates in hundredths of a
// device pixel (relative along a path), and the paint of consecutive shapes
// shared by one group: a shape names only the colour in which it differs
// from its group. Clips are not written; the drawing device clips what it
// draws itself (the engine reports itself as an SVG engine).
#pragma once

#include <QIODevice>
#include <QPaintDevice>
#include <QSize>
#include <QString>

#include <memory>

namespace kvx {

// The resolution of a document that names none: a pixel is 1/96 inch, as
// on the screen and in a PNG picture at scale 1.
inline constexpr int kSvgDefaultDpi = 96;

// The document: where it goes, its size in pixels (also its user space,
// from 0, 0), and its resolution, which gives its size in millimetres and
// the metrics text is measured with.
struct SvgDocument {
  QIODevice* out = nullptr;
  QSize size;
  int dpi = kSvgDefaultDpi;
  QString title;
  QString description;
};

class SvgPaintEngine;

// The device: a painter that begins on it writes the document's head, each
// drawing call its shapes, and its end the rest, in pieces of about a
// megabyte. A write error shows in the output device.
class SvgWriter : public QPaintDevice {
 public:
  explicit SvgWriter(const SvgDocument& document);
  ~SvgWriter() override;
  SvgWriter(const SvgWriter&) = delete;
  SvgWriter& operator=(const SvgWriter&) = delete;

  QPaintEngine* paintEngine() const override;

 protected:
  int metric(PaintDeviceMetric metric) const override;

 private:
  SvgDocument document_;
  std::unique_ptr<SvgPaintEngine> engine_;
};

}  // namespace kvx
