// The segment writer of raster_lines.h: the target taken from a painter,
// the cut to the image, and the stepping along the longer axis with its
// blends. tests/host/platform/raster_lines_test.cpp compares every case
// with the painter's own drawing, pixel for pixel.
#include "host/platform/raster_lines.h"

#include <QImage>
#include <QPaintDevice>
#include <QTransform>

#include <cstdlib>
#include <utility>

namespace kvx {

namespace {

// Images wider or taller than this go through the painter: the fixed-point
// steps of a segment cut to the image stay far inside 32 bits.
constexpr int kMaxLineImageSide = 1 << 14;

// Each byte of x times a / 255, rounded (a in 0 .. 255), as the raster
// engine multiplies a colour by a coverage: the four bytes spread over
// 16-bit lanes of one word, which no product overflows.
inline uint32_t ByteMul(uint32_t x, uint32_t a) {
  constexpr uint64_t kLanes = 0x00FF00FF00FF00FF;
  uint64_t t = ((uint64_t{x} | uint64_t{x} << 24) & kLanes) * a;
  t = (t + ((t >> 8) & kLanes) + 0x0080008000800080) >> 8;
  t &= kLanes;
  return static_cast<uint32_t>(t) | static_cast<uint32_t>(t >> 24);
}

// The colour over pixel (x, y) at a coverage of alpha / 255; nothing
// outside the clip. The colour is opaque, so the pixel keeps 255 - alpha
// of itself; at alpha 0 it keeps all of it.
inline void BlendPixel(const RasterLineTarget& t, int x, int y, uint32_t alpha) {
  if (alpha == 0 || x < t.left || x > t.right || y < t.top || y > t.bottom) return;
  uint32_t& p = t.pixels[x + t.stride * y];
  p = ByteMul(t.color, alpha) + ByteMul(p, 255 - alpha);
}

// Cuts the segment to the widened image in floating point; true when
// nothing of it is left.
bool CutToImage(const RasterLineTarget& t, double* x0, double* y0, double* x1, double* y1) {
  if (*x0 < t.x_min) {
    if (*x1 <= t.x_min) return true;
    *y0 += (*y1 - *y0) / (*x1 - *x0) * (t.x_min - *x0);
    *x0 = t.x_min;
  } else if (*x0 > t.x_max) {
    if (*x1 >= t.x_max) return true;
    *y0 += (*y1 - *y0) / (*x1 - *x0) * (t.x_max - *x0);
    *x0 = t.x_max;
  }
  if (*x1 < t.x_min) {
    *y1 += (*y1 - *y0) / (*x1 - *x0) * (t.x_min - *x1);
    *x1 = t.x_min;
  } else if (*x1 > t.x_max) {
    *y1 += (*y1 - *y0) / (*x1 - *x0) * (t.x_max - *x1);
    *x1 = t.x_max;
  }
  if (*y0 < t.y_min) {
    if (*y1 <= t.y_min) return true;
    *x0 += (*x1 - *x0) / (*y1 - *y0) * (t.y_min - *y0);
    *y0 = t.y_min;
  } else if (*y0 > t.y_max) {
    if (*y1 >= t.y_max) return true;
    *x0 += (*x1 - *x0) / (*y1 - *y0) * (t.y_max - *y0);
    *y0 = t.y_max;
  }
  if (*y1 < t.y_min) {
    *x1 += (*x1 - *x0) / (*y1 - *y0) * (t.y_min - *y1);
    *y1 = t.y_min;
  } else if (*y1 > t.y_max) {
    *x1 += (*x1 - *x0) / (*y1 - *y0) * (t.y_max - *y1);
    *y1 = t.y_max;
  }
  return false;
}

// A coordinate in 26.6 fixed point, truncated.
inline int Fixed26(double v) { return static_cast<int>(v * 64.0); }

// a / b in 16.16 fixed point, truncated (b is not 0).
inline int FixedDiv16(int a, int b) {
  if (std::abs(a) > 0x7FFF) return static_cast<int>(int64_t{a} * 65536 / b);
  return a * 65536 / b;
}

// The steps along the major axis from major0 to major1 (26.6, major0 <=
// major1) with the minor coordinate starting at minor0 (26.6) and moving
// by slope (16.16) per pixel. Each step covers the two pixels across the
// minor axis that the line's centre falls between; the first and last
// steps are weighted by the part of their pixel the segment covers.
// plot(major, minor, alpha) blends one pixel.
template <typename Plot>
void StepAlongMajorAxis(int major0, int major1, int minor0, int slope, Plot plot) {
  int minor = (minor0 - 32) * 1024;
  minor -= (((major0 & 63) - 32) * slope) >> 6;
  int m = major0 >> 6;
  const int last = major1 >> 6;
  int weight_first, weight_last;
  if (m == last) {
    weight_first = major1 - major0;
    weight_last = 0;
  } else {
    weight_first = 64 - (major0 & 63);
    weight_last = major1 & 63;
  }
  uint32_t a = static_cast<uint8_t>(minor >> 8);
  plot(m, minor >> 16, (255 - a) * weight_first >> 6);
  plot(m, (minor >> 16) + 1, a * weight_first >> 6);
  minor += slope;
  for (++m; m < last; ++m) {
    a = static_cast<uint8_t>(minor >> 8);
    plot(m, minor >> 16, 255 - a);
    plot(m, (minor >> 16) + 1, a);
    minor += slope;
  }
  if (weight_last != 0) {
    a = static_cast<uint8_t>(minor >> 8);
    plot(m, minor >> 16, (255 - a) * weight_last >> 6);
    plot(m, (minor >> 16) + 1, a * weight_last >> 6);
  }
}

}  // namespace

bool RasterLineTargetOf(QPainter* painter, const QPen& pen, const QRect* clip,
                        RasterLineTarget* target) {
  QPaintDevice* device = painter->device();
  if (device == nullptr || device->devType() != QInternal::Image) return false;
  QImage* image = static_cast<QImage*>(device);
  if (image->format() != QImage::Format_RGB32 &&
      image->format() != QImage::Format_ARGB32_Premultiplied)
    return false;
  if (image->width() > kMaxLineImageSide || image->height() > kMaxLineImageSide) return false;
  if (!painter->testRenderHint(QPainter::Antialiasing) ||
      painter->deviceTransform().type() != QTransform::TxNone || painter->opacity() != 1.0 ||
      painter->compositionMode() != QPainter::CompositionMode_SourceOver)
    return false;
  if (pen.style() != Qt::SolidLine || pen.widthF() != 1.0 || pen.isCosmetic() ||
      pen.brush().style() != Qt::SolidPattern || pen.color().alpha() != 255)
    return false;
  const QRect bounds = clip != nullptr ? *clip & image->rect() : image->rect();
  // The buffer the painter draws into: bits() would detach a shared image
  // from it.
  target->pixels = reinterpret_cast<uint32_t*>(const_cast<uchar*>(image->constBits()));
  target->stride = image->bytesPerLine() / 4;
  target->left = bounds.left();
  target->top = bounds.top();
  target->right = bounds.isEmpty() ? bounds.left() - 1 : bounds.right();
  target->bottom = bounds.isEmpty() ? bounds.top() - 1 : bounds.bottom();
  target->x_min = -1;
  target->x_max = image->width() + 1;
  target->y_min = -1;
  target->y_max = image->height() + 1;
  target->color = pen.color().rgba();
  return true;
}

void DrawRasterSegment(const RasterLineTarget& t, double x0, double y0, double x1, double y1) {
  if (CutToImage(t, &x0, &y0, &x1, &y1)) return;
  int fx0 = Fixed26(x0), fy0 = Fixed26(y0), fx1 = Fixed26(x1), fy1 = Fixed26(y1);
  const int dx = fx1 - fx0, dy = fy1 - fy0;
  if (std::abs(dx) < std::abs(dy)) {
    // Mostly vertical: a step per pixel row.
    const int slope = FixedDiv16(dx, dy);
    if (fy0 > fy1) {
      std::swap(fx0, fx1);
      std::swap(fy0, fy1);
    }
    StepAlongMajorAxis(fy0, fy1, fx0, slope,
                       [&](int y, int x, uint32_t alpha) { BlendPixel(t, x, y, alpha); });
  } else {
    // Mostly horizontal: a step per pixel column; a segment shorter than a
    // 64th of a pixel along both axes draws nothing.
    if (dx == 0) return;
    const int slope = FixedDiv16(dy, dx);
    if (fx0 > fx1) {
      std::swap(fx0, fx1);
      std::swap(fy0, fy1);
    }
    StepAlongMajorAxis(fx0, fx1, fy0, slope,
                       [&](int x, int y, uint32_t alpha) { BlendPixel(t, x, y, alpha); });
  }
}

}  // namespace kvx
