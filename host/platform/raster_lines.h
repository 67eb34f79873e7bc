// Smoothed one-pixel lines written straight into the pixels of a 32-bit
// image, pixel for pixel as Qt's raster engine draws them for
// QPainter::drawPolyline (an antialiased, solid, one-pixel pen of an opaque
// colour, no transform, a rectangular clip): each segment on its own, cut
// to the image, stepped in 26.6 fixed point along its longer axis and
// blended into the two pixels it crosses in each step. The painter spends
// several calls, a transform and a span store on every segment, so that a
// line of 10^6 short segments takes about three times as long there. The
// drawing device writes its smoothed lines here where RasterLineTargetOf
// accepts the painter, and through the painter elsewhere.
#pragma once

#include <QPainter>
#include <QPen>
#include <QRect>

#include <cstdint>

namespace kvx {

// Where the segments go: the painter's image, its clip and the pen colour.
struct RasterLineTarget {
  uint32_t* pixels = nullptr;
  int64_t stride = 0;  // pixels from one image line to the next
  // The pixels that may change, bounds included: the clip within the image.
  int left = 0, top = 0, right = -1, bottom = -1;
  // Segments are cut to x in -1 .. width + 1 and y in -1 .. height + 1 (as
  // the painter cuts them), so that their fixed point never overflows.
  double x_min = 0, x_max = 0, y_min = 0, y_max = 0;
  uint32_t color = 0;  // premultiplied ARGB, alpha 255
};

// Fills the target when the painter would draw pen's lines as
// DrawRasterSegment does: it paints a QImage of Format_RGB32 or
// Format_ARGB32_Premultiplied, antialiased, with no device transform, full
// opacity and source-over composition, and pen is a solid, non-cosmetic
// pen of width 1 and an opaque solid colour. clip is the painter's clip in
// device pixels, or null when the painter does not clip; false leaves the
// target as it was.
bool RasterLineTargetOf(QPainter* painter, const QPen& pen, const QRect* clip,
                        RasterLineTarget* target);

// The segment from (x0, y0) to (x1, y1) in device pixels, finite and within
// +-2^24 (the pixel grid of the painter: a pixel's centre lies at + 0.5).
void DrawRasterSegment(const RasterLineTarget& target, double x0, double y0, double x1, double y1);

}  // namespace kvx
