/*
 * Draws sampled data in two ways. DrawImageElement resamples an 8- or 16-bit raster to the
 * device's pixel grid and sends it in horizontal strips, while DrawPcolorElement fills one
 * quadrilateral per grid cell and then adds mesh lines and markers. Both validate the counts in
 * the element before using them as sizes, map positions through the subplot's scale, and build
 * their working arrays in the shared scratch cells, overwriting what was there. Colours come from
 * ColormapLookup when a colour map is given and from a grey level otherwise.
 */
#include "graphics/render/image_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/render/colormap.h"
#include "graphics/render/markers.h"
#include "graphics/render/scale_transforms.h"

namespace kvx {

namespace {

// A cell as a count in [0, limit]; false for NaN, fractions and others.
bool CellCount(double v, int64_t limit, int64_t* out) {
  // The range test is negated so that NaN, which fails any comparison, is refused before the cast.
  if (!(v >= 0 && v <= static_cast<double>(limit)) || v != std::floor(v)) return false;
  *out = static_cast<int64_t>(v);
  return true;
}

// Integer part of a non-negative pixel length, 0 for NaN and negatives,
// held below a bound that keeps every product in range.
int64_t ImagePixelCount(double v) {
  if (!(v >= 1)) return 0;
  // The bound is applied before the cast, which is undefined for doubles too large for the
  // integer. A 31-bit count times 1e9 is about 2.1e18 and still fits in 64 bits.
  return v >= 1e9 ? 1000000000 : static_cast<int64_t>(v);
}

// The planes of an image element.
struct ImagePlanes {
  // Points into the element's own cells; nothing is copied or owned.
  const unsigned char* bytes = nullptr;
  int64_t rows = 0, cols = 0;
  int32_t planes = 1;
  bool wide = false;  // 16-bit samples
  // Value (i, k) of plane p.
  int32_t At(int32_t p, int64_t i, int64_t k) const {
    // Planes follow one another, each stored row by row. With 2 rows and 3 columns, plane 1, row
    // 1, column 2 is index (2 + 1) * 3 + 2 = 11.
    const int64_t index = (p * rows + i) * cols + k;
    if (!wide) return bytes[index];
    // The low byte comes first: bytes 0x34, 0x12 give 0x1234.
    return bytes[2 * index] | bytes[2 * index + 1] << 8;
  }
};

// Cubic convolution weights of parameter -0.5 at fraction t.
void CubicWeights(double t, double (&w)[4]) {
  // The weights add up to 1. At t = 0 they are 0, 1, 0, 0 and at t = 0.5 they are -0.0625, 0.5625,
  // 0.5625, -0.0625; the negative ones let a result overshoot the sample range.
  w[0] = ((-0.5 * t + 1) * t - 0.5) * t;
  w[1] = (1.5 * t - 2.5) * t * t + 1;
  w[2] = ((-1.5 * t + 2) * t + 0.5) * t;
  w[3] = (0.5 * t - 0.5) * t * t;
}

// Source position of output index j among `out` for `in` samples: the
// lower index and the fraction toward the next one, held inside.
void Interpolant(int64_t j, int64_t out, int64_t in, int64_t* index, double* frac) {
  // Also keeps the division by out - 1 below away from zero.
  if (in < 2 || out < 2) {
    *index = 0;
    *frac = 0;
    return;
  }
  // First maps to first and last to last: 3 samples over 5 outputs give u = j / 2, so j = 3 yields
  // index 1 and fraction 0.5.
  const double u =
      static_cast<double>(in - 1) / static_cast<double>(out - 1) * static_cast<double>(j);
  int64_t k = static_cast<int64_t>(std::floor(u));
  double f = u - static_cast<double>(k);
  // The last output would get the last sample as its lower index; stepping back one with fraction
  // 1 gives the same value and keeps index + 1 valid.
  if (k >= in - 1) {
    k = in - 2;
    f = 1;
  }
  if (k < 0) {
    k = 0;
    f = 0;
  }
  *index = k;
  *frac = f;
}

int64_t Clamp(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

void DrawImageElement(const RenderState& r, const ElementView& e, const double* colormap,
                      int32_t colormap_count) {
  if (r.cb == nullptr || r.cb->rgbImage == nullptr) return;
  double flags_cell = 0, x = 0, y = 0, w = 0, h = 0;
  int64_t rows = 0, cols = 0, flags = 0;
  // Flag bit 1 selects three colour planes, bit 2 whole-number enlargement, and bits 4 and 8
  // together the interpolation mode.
  if (!e.Number(4, &flags_cell) || !CellCount(flags_cell, 15, &flags)) return;
  double rc = 0, cc = 0;
  if (!e.Number(5, &rc) || !e.Number(6, &cc) || !CellCount(rc, INT32_MAX, &rows) ||
      !CellCount(cc, INT32_MAX, &cols) || rows < 1 || cols < 1)
    return;
  if (!e.Number(7, &x) || !e.Number(8, &y) || !e.Number(9, &w) || !e.Number(10, &h)) return;
  // No element holds more than 2^31 cells: larger sizes are damage, and
  // refusing them keeps the byte counts below in range.
  if (rows > (int64_t{1} << 36) / cols) return;
  ImagePlanes src;
  src.rows = rows;
  src.cols = cols;
  src.planes = (flags & 1) != 0 ? 3 : 1;
  src.wide = e.kind == kImageElement16;
  // Samples are packed eight bytes to a cell, rounded up: three 8-bit planes of 5 by 7 are 105
  // bytes, so 14 cells.
  const int64_t bytes = src.planes * rows * cols * (src.wide ? 2 : 1);
  const double* data = e.Cells(11, (bytes + 7) / 8);
  if (data == nullptr) return;
  src.bytes = reinterpret_cast<const unsigned char*>(data);
  // Mode 1 is bilinear and 3 is cubic; 0 and 2 repeat the nearest source sample.
  const int interpolation = static_cast<int>((flags & 12) / 4);

  const ScaleObject* s = r.scale;
  const DeviceCallbacks* cb = r.cb;
  double px = 0, py = 0, pw = 0, ph = 0;
  DataToPixel(s, &x, &y, nullptr, 1, &px, &py, nullptr);
  DataLengthToPixel(s, &w, &h, nullptr, 1, &pw, &ph);
  if (!std::isfinite(px) || !std::isfinite(py) || !std::isfinite(pw) || !std::isfinite(ph)) return;
  // A rectangle whose x runs right to left on the device: start at its
  // left edge and show the columns mirrored.
  const bool mirrored = pw < 0;
  if (mirrored) {
    px += pw;
    pw = -pw;
  }
  const double plot_x0 = std::fmin(s->plotRect[0], s->plotRect[1]);
  const double plot_x1 = std::fmax(s->plotRect[0], s->plotRect[1]);
  const double plot_y0 = std::fmin(s->plotRect[2], s->plotRect[3]);
  const double plot_y1 = std::fmax(s->plotRect[2], s->plotRect[3]);
  if (px > plot_x1 || px + pw < plot_x0) return;
  // ph can have either sign, so both edges are compared.
  if (std::fmin(py, py + ph) > plot_y1 || std::fmax(py, py + ph) < plot_y0) return;

  double sx = 1, sy = 1;
  // The callback is optional and gives the size of an output pixel in device units. The check
  // after it rejects zero, negative and NaN before the divisions.
  if (cb->scaleFactors) cb->scaleFactors(&sx, &sy, r.device);
  if (!(sx > 0) || !(sy > 0)) return;
  int64_t W = ImagePixelCount(pw / sx);
  int64_t H = ImagePixelCount(std::fabs(ph) / sy);
  if (W < 1 || H < 1) return;
  // Rows are drawn from the edge py + ph back toward the corner.
  const double dir = ph < 0 ? 1 : -1;
  double start_shift = 0;
  // Enlarges by a whole factor and centres the result: 30 columns over W = 100 give f = 3 and W =
  // 90, with 5 pixels left free on each side.
  if ((flags & 2) != 0) {
    if (cols < W) {
      const int64_t f = W / cols;
      px += static_cast<double>(W - f * cols) * sx / 2;
      W = f * cols;
    }
    if (rows < H) {
      const int64_t f = H / rows;
      start_shift = static_cast<double>(H - f * rows) * sy / 2;
      H = f * rows;
    }
  }
  // The visible output columns: their left edges within the plot.
  int64_t j0 = 0, j1 = W;
  // The first column whose left edge is not before the plot: px = 10, plot_x0 = 12.5 and sx = 1
  // give column 3.
  if (px < plot_x0) j0 = static_cast<int64_t>(std::ceil((plot_x0 - px) / sx));
  const double last_left = std::floor((plot_x1 - px) / sx);
  // Compared as doubles first, so the cast happens only for a value below W.
  if (last_left + 1 < static_cast<double>(j1)) j1 = static_cast<int64_t>(last_left) + 1;
  if (j0 >= j1) return;
  const int64_t Wv = j1 - j0;
  const double left = px + static_cast<double>(j0) * sx;

  // Scratch: the three byte rows, then the colour table.
  const int64_t row_cells = (4 * Wv + 7) / 8;
  if (row_cells >= r.capacity) return;
  unsigned char* red = reinterpret_cast<unsigned char*>(r.scratch);
  unsigned char* green = red + Wv;
  unsigned char* blue = green + Wv;
  const unsigned char* table = nullptr;
  const int64_t entries = src.wide ? 65536 : 256;
  // The table is optional: if it does not fit in the scratch, the image goes out as a single grey
  // plane.
  if (src.planes == 1 && colormap_count > 0 && colormap != nullptr &&
      row_cells + (3 * entries + 7) / 8 < r.capacity) {
    unsigned char* t = reinterpret_cast<unsigned char*>(r.scratch + row_cells);
    const double top = static_cast<double>(entries - 1);
    // Each possible sample value is looked up once, so a pixel costs three array reads. The table
    // holds the reds first, then the greens, then the blues.
    for (int64_t v = 0; v < entries; ++v) {
      unsigned char rgba[4];
      ColormapLookup(colormap, colormap_count, static_cast<double>(v) / top, rgba);
      t[v] = rgba[0];
      t[entries + v] = rgba[1];
      t[2 * entries + v] = rgba[2];
    }
    table = t;
  }
  // Output column j shows source column floor(C j / W), mirrored when the
  // rectangle runs right to left.
  auto source_column = [&](int64_t j) {
    // With 4 source columns and W = 10, output 7 shows column 28 / 10 = 2, or column 1 when
    // mirrored.
    const int64_t k = cols * j / W;
    return mirrored ? cols - 1 - k : k;
  };
  // Writes output pixel jj from the plane values (16-bit for wide images).
  auto emit = [&](int64_t jj, const int32_t* v) {
    if (src.planes == 3) {
      for (int p = 0; p < 3; ++p) {
        // Dividing by 257 takes the 16-bit range onto 8 bits exactly at both ends: 65535 becomes
        // 255.
        int32_t b = src.wide ? v[p] / 257 : v[p];
        b = b < 0 ? 0 : b > 255 ? 255 : b;
        (p == 0 ? red : p == 1 ? green : blue)[jj] = static_cast<unsigned char>(b);
      }
    } else if (table != nullptr) {
      red[jj] = table[v[0]];
      green[jj] = table[entries + v[0]];
      blue[jj] = table[2 * entries + v[0]];
    } else {
      red[jj] = static_cast<unsigned char>(src.wide ? v[0] / 257 : v[0]);
    }
  };
  const int32_t max_value = src.wide ? 65535 : 255;
  auto clamp_value = [&](double v) {
    // NaN and negative results become 0. The result is also used as a colour table index, so it
    // must stay within 0 to max_value.
    if (!(v > 0)) return 0;
    return v >= max_value ? max_value : static_cast<int32_t>(v);
  };

  // Starts at the edge opposite the corner, moved inward by the centring shift: py = 50, ph = 100
  // and a shift of 5 start at 145 and step toward smaller y.
  double y_row = py + start_shift * dir + ph;
  // A start within a millionth of a whole number is pushed just above it, so tiny rounding
  // differences do not change the row: 99.9999995 becomes 100.0000015.
  if (y_row - 1e-6 - std::floor(y_row - 1e-6) > 0.999998) y_row += 2e-6;
  if (sy == std::floor(sy)) y_row = std::round(y_row);
  const unsigned char* g = src.planes == 3 || table != nullptr ? green : nullptr;
  const unsigned char* b = src.planes == 3 || table != nullptr ? blue : nullptr;
  // When stepping toward smaller y, yy is the row's far edge, so its top lies one row height less.
  auto row_inside = [&](double yy) {
    const double top = dir > 0 ? yy : yy - sy;
    return top >= plot_y0 && top < plot_y1;
  };
  int64_t out = 0;
  // A pass either skips one hidden row or draws a strip of q rows; out and y_row must advance by
  // the same number of rows.
  while (out < H) {
    if (!row_inside(y_row)) {
      y_row += dir * sy;
      ++out;
      continue;
    }
    int64_t q = 1;
    int32_t v[3] = {};
    if (interpolation == 1 || interpolation == 3) {
      int64_t i = 0;
      double fy = 0;
      Interpolant(out, H, rows, &i, &fy);
      double wy[4] = {}, wx[4] = {};
      if (interpolation == 3) CubicWeights(fy, wy);
      for (int64_t jj = 0; jj < Wv; ++jj) {
        const int64_t j = j0 + jj;
        int64_t k = 0;
        double fx = 0;
        // Mirroring is applied to the output index here, so that the fraction is reversed along
        // with the column.
        Interpolant(mirrored ? W - 1 - j : j, W, cols, &k, &fx);
        if (interpolation == 3) CubicWeights(fx, wx);
        for (int p = 0; p < src.planes; ++p) {
          double acc = 0;
          if (interpolation == 1) {
            // Needed for an image of one row or column, where the next index would lie past the
            // data.
            const int64_t i1 = std::min(i + 1, rows - 1), k1 = std::min(k + 1, cols - 1);
            acc = (1 - fy) * (1 - fx) * src.At(p, i, k) + (1 - fy) * fx * src.At(p, i, k1) +
                  fy * (1 - fx) * src.At(p, i1, k) + fy * fx * src.At(p, i1, k1);
          } else {
            // Rows and columns past the border repeat the border value.
            for (int a = 0; a < 4; ++a) {
              const int64_t ii = Clamp(i - 1 + a, 0, rows - 1);
              double line = 0;
              for (int c = 0; c < 4; ++c)
                line += wx[c] * src.At(p, ii, Clamp(k - 1 + c, 0, cols - 1));
              acc += wy[a] * line;
            }
          }
          v[p] = clamp_value(acc);
        }
        emit(jj, v);
      }
    } else {
      // With 3 source rows and H = 9, output rows 3, 4 and 5 all show row 1 and are sent as one
      // strip with q = 3.
      const int64_t i = rows * out / H;
      // The following output rows that show the same source row form a run.
      double next = y_row + dir * sy;
      while (out + q < H && rows * (out + q) / H == i && row_inside(next)) {
        ++q;
        next += dir * sy;
      }
      for (int64_t jj = 0; jj < Wv; ++jj) {
        const int64_t k = source_column(j0 + jj);
        for (int p = 0; p < src.planes; ++p) v[p] = src.At(p, i, k);
        emit(jj, v);
      }
    }
    // The strip is placed by its smaller y: going upward from y_row = 150 with q = 3 and sy = 1 it
    // is drawn at 147.
    const double y_draw = dir > 0 ? y_row : y_row - static_cast<double>(q) * sy;
    cb->rgbImage(left, y_draw, static_cast<int32_t>(Wv), 1, 1, static_cast<int32_t>(q), red, g, b,
                 r.device);
    y_row += dir * static_cast<double>(q) * sy;
    out += q;
  }
}

void DrawPcolorElement(const RenderState& r, const ElementView& e, const double* colormap,
                       int32_t colormap_count) {
  if (r.cb == nullptr || r.cb->polyline == nullptr) return;
  StyleRecord style;
  if (!e.Style(nullptr, &style)) return;
  double fc = 0, mc = 0, nc = 0;
  int64_t flags = 0, m = 0, n = 0;
  if (!e.Number(8, &fc) || !e.Number(9, &mc) || !e.Number(10, &nc) || !CellCount(fc, 15, &flags) ||
      !CellCount(mc, INT32_MAX, &m) || !CellCount(nc, INT32_MAX, &n))
    return;
  // Bits 1 and 2 say that x is given, bit 2 as a full m by n matrix; bits 4 and 8 do the same for
  // y.
  const bool x_full = (flags & 2) != 0, y_full = (flags & 8) != 0;
  const bool x_given = (flags & 3) != 0, y_given = (flags & 12) != 0;
  const int64_t nx = x_full ? m * n : n, ny = y_full ? m * n : m;
  const int64_t x_cells = x_given ? nx : 0, y_cells = y_given ? ny : 0;
  // Arrays that are not given take no cells, so later offsets shift. For m = 3, n = 4, x as a
  // vector and y as a matrix, x starts at cell 11, y at 15 and the values at 27.
  const double* xs = x_given ? e.Cells(11, nx) : nullptr;
  const double* ys = y_given ? e.Cells(11 + x_cells, ny) : nullptr;
  const double* c = e.Cells(11 + x_cells + y_cells, m * n);
  if ((x_given && xs == nullptr) || (y_given && ys == nullptr) || (m * n > 0 && c == nullptr))
    return;
  if (nx + ny > r.capacity) return;
  double* px = r.scratch;
  double* py = r.scratch + nx;
  // Missing coordinates are the column or row numbers, counted from 1.
  for (int64_t k = 0; k < nx; ++k) px[k] = x_given ? xs[k] : static_cast<double>(k + 1);
  for (int64_t k = 0; k < ny; ++k) py[k] = y_given ? ys[k] : static_cast<double>(k + 1);
  DataToPixel(r.scale, px, nullptr, nullptr, static_cast<int>(nx), px, nullptr, nullptr);
  DataToPixel(r.scale, nullptr, py, nullptr, static_cast<int>(ny), nullptr, py, nullptr);
  // X and Y hide whether a coordinate is a vector or a matrix, so the loops below can address grid
  // point (i, j) either way.
  auto X = [&](int64_t i, int64_t j) { return x_full ? px[i * n + j] : px[j]; };
  auto Y = [&](int64_t i, int64_t j) { return y_full ? py[i * n + j] : py[i]; };

  StyleRecord fill{};
  fill.flags = StyleFlags::Fill;
  // An m by n grid of points has (m - 1) * (n - 1) cells, so fewer than two rows or columns fill
  // nothing.
  for (int64_t i = 1; i < m; ++i)
    for (int64_t j = 1; j < n; ++j) {
      const double mean =
          (c[(i - 1) * n + j - 1] + c[(i - 1) * n + j] + c[i * n + j] + c[i * n + j - 1]) / 4;
      // A cell with a NaN corner has no colour and is left empty.
      if (std::isnan(mean)) continue;
      unsigned char rgba[4] = {0, 0, 0, 255};
      if (colormap_count > 0 && colormap != nullptr) {
        ColormapLookup(colormap, colormap_count, mean, rgba);
      } else {
        // Means outside [0, 1] take the nearest end of the grey ramp.
        const double level = std::trunc(255.49 * std::clamp(mean, 0.0, 1.0));
        rgba[0] = rgba[1] = rgba[2] = static_cast<unsigned char>(level);
      }
      fill.fillColor = ColorWord(rgba);
      // The corners go round the cell; row order would make the outline cross itself.
      const double qx[4] = {X(i - 1, j - 1), X(i - 1, j), X(i, j), X(i, j - 1)};
      const double qy[4] = {Y(i - 1, j - 1), Y(i - 1, j), Y(i, j), Y(i, j - 1)};
      r.cb->polyline(qx, qy, 4, &fill, r.device);
    }

  // The line buffers start after the mapped coordinates, which X and Y still read.
  double* work = r.scratch + nx + ny;
  const int64_t room = r.capacity - nx - ny;
  if (style.lineStyle != kLineNone && m > 0 && n > 0) {
    StyleRecord line = style;
    line.marker = 0;
    for (int64_t i = 0; i < m; ++i) {
      // When y varies along a row, the row is traced through its n points. Otherwise it is level,
      // and a two-point segment from smallest to largest x needs no scratch.
      if (y_full) {
        if (2 * n > room) break;
        for (int64_t j = 0; j < n; ++j) {
          work[j] = X(i, j);
          work[n + j] = Y(i, j);
        }
        DrawMarker(work, work + n, static_cast<int32_t>(n), &line, r.cb, r.device);
      } else {
        double lo = X(i, 0), hi = lo;
        for (int64_t j = 1; j < n; ++j) {
          // fmin and fmax ignore a NaN operand, so a gap in the coordinates does not spoil the
          // extent.
          lo = std::fmin(lo, X(i, j));
          hi = std::fmax(hi, X(i, j));
        }
        const double lx[2] = {lo, hi}, ly[2] = {Y(i, 0), Y(i, 0)};
        DrawMarker(lx, ly, 2, &line, r.cb, r.device);
      }
    }
    for (int64_t j = 0; j < n; ++j) {
      // The same choice for columns, with x deciding whether the column is straight.
      if (x_full) {
        if (2 * m > room) break;
        for (int64_t i = 0; i < m; ++i) {
          work[i] = X(i, j);
          work[m + i] = Y(i, j);
        }
        DrawMarker(work, work + m, static_cast<int32_t>(m), &line, r.cb, r.device);
      } else {
        double lo = Y(0, j), hi = lo;
        for (int64_t i = 1; i < m; ++i) {
          lo = std::fmin(lo, Y(i, j));
          hi = std::fmax(hi, Y(i, j));
        }
        const double lx[2] = {X(0, j), X(0, j)}, ly[2] = {lo, hi};
        DrawMarker(lx, ly, 2, &line, r.cb, r.device);
      }
    }
  }
  // Markers come last and so lie over the fills and lines. They go out one point at a time, which
  // needs no scratch.
  if (style.marker != 0) {
    StyleRecord dots = style;
    dots.lineStyle = kLineNone;
    for (int64_t i = 0; i < m; ++i)
      for (int64_t j = 0; j < n; ++j) {
        const double qx = X(i, j), qy = Y(i, j);
        DrawMarker(&qx, &qy, 1, &dots, r.cb, r.device);
      }
  }
}

}  // namespace kvx
