/*
 * Queues 3D polylines as segments and marker points in a depth sort list, then draws the sorted
 * primitives through the device. Flushing the list calls one handler per primitive kind, and each
 * handler reads its style and data back from the owner element's cells. Consecutive segments of
 * one polyline gather in a shared run that is joined into longer polylines. Every handler empties
 * that run before it draws something else, so the sorted order is kept, and a last flush follows
 * the walk. Triangles of polygon sets get a facet colour from their vertex values and the lights.
 */
#include "graphics/render/depth_drawing.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "graphics/commands/display_list.h"
#include "graphics/render/colormap.h"
#include "graphics/render/markers.h"
#include "graphics/render/math_text.h"

namespace kvx {

namespace {

// Polygon-set flags the facet drawing reads.
constexpr int32_t kPolyZRange = 0x10;
constexpr int32_t kPolyColorIndex = 0x20;
constexpr int32_t kPolyRgb = 0x40;
// One colour value, or one RGB triple, serves the whole set instead of one per vertex.
constexpr int32_t kPolyOneColor = 0x80;
constexpr int32_t kPolyOutlineFacet = 0x100;
constexpr int32_t kPolyOutlineStyle = 0x200;
constexpr int32_t kPolyFillFacet = 0x400;
constexpr int32_t kPolyFillStyle = 0x800;

// These shares apply when a facet comes without material values.
constexpr double kDefaultAmbient = 0.2;
constexpr double kDefaultDiffuse = 0.8;

// The owner of a primitive as an element view. The renderer adds only
// elements it has read whole from the list, so the header's length holds.
bool OwnerElement(const double* owner, ElementView* e) {
  int32_t length = 0;
  if (!owner || !CellToInt32(owner[3], &length) || length < 0 ||
      length > INT32_MAX - kElementHeaderCells)
    return false;
  return ReadElement({owner, kElementHeaderCells + length}, 0, e);
}

// Falls back to the initial style when the element's own style cannot be read.
StyleRecord OwnerStyle(const ElementView& e) {
  StyleRecord start, style;
  InitStyleRecord(&start);
  if (!e.Style(&start, &style)) style = start;
  return style;
}

bool IsPolylineKind(int32_t kind) {
  return kind == kPolylineElement || kind == kParametricPolylineElement || kind == kAreaElement ||
         kind == kPolyline3Element;
}

// A colour channel value as a byte: clamped, NaN as 0.
uint32_t ChannelByte(double v) {
  // The negated test also catches NaN, which must not reach the integer cast.
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<uint32_t>(v);
}

// The cells of a polygon set that one facet needs.
struct PolygonSet {
  // m is the number of vertices per face, n the number of vertices in the set.
  int32_t flags = 0, m = 0, n = 0, faces = 0;
  const double* x = nullptr;
  const double* y = nullptr;
  const double* z = nullptr;
  const double* colours = nullptr;  // colour-index or RGB values, or the z range
  int64_t faceTable = 0;            // first cell of the face table
};

// Reads the cells in order: flags, m, n, the x, y and z arrays, the colour cells, the face count
// and the face table. The flags decide how many colour cells there are, so they also move the
// table. With n = 4, index colours and a z range there are 4 + 2 colour cells, the face count is
// in cell 33 and the table starts at 34.
bool ReadPolygonSet(const ElementView& e, PolygonSet* p) {
  double flags_cell = 0;
  if (!e.Number(12, &flags_cell) || !CellToInt32(flags_cell, &p->flags) || !e.Int(13, &p->m) ||
      p->m < 0 || !e.Count(14, 3, &p->n))
    return false;
  const int64_t n = p->n;
  p->x = e.Cells(15, n);
  p->y = e.Cells(15 + n, n);
  p->z = e.Cells(15 + 2 * n, n);
  const int64_t per_vertex = (p->flags & kPolyOneColor) ? 1 : n;
  int64_t colour_cells = 0;
  if (p->flags & kPolyColorIndex) colour_cells += per_vertex;
  if (p->flags & kPolyRgb) colour_cells += 3 * per_vertex;
  if (p->flags & kPolyZRange) colour_cells += 2;
  p->colours = e.Cells(15 + 3 * n, colour_cells);
  p->faceTable = 16 + 3 * n + colour_cells;
  return p->x && p->y && p->z && p->colours && e.Int(p->faceTable - 1, &p->faces) && p->faces >= 0;
}

// The vertex numbers of one face in the element's face table.
struct Face {
  const ElementView* e = nullptr;
  int64_t table = 0, first = 0;
  int32_t m = 0;
  // An unreadable entry reads as vertex 0, so Valid has to be checked before the numbers are
  // relied on.
  int32_t operator[](int32_t k) const {
    int32_t v = 0;
    return e->FaceEntry(table, first + k, &v) ? v : 0;
  }
  // True when every entry lies in the table and below n.
  bool Valid(int32_t n) const {
    for (int32_t k = 0; k < m; ++k) {
      int32_t v = 0;
      if (!e->FaceEntry(table, first + k, &v) || v < 0 || v >= n) return false;
    }
    return true;
  }
};

// Mean over the face's vertices of the values v[vertex] (or v[0] with one
// value for all).
double FaceMean(const double* v, bool one, const Face& face) {
  // A NaN at one vertex makes the whole mean NaN, which FacetColor turns into a facet without
  // colour.
  if (one) return v[0];
  double sum = 0;
  for (int32_t k = 0; k < face.m; ++k) sum += v[face[k]];
  return face.m > 0 ? sum / face.m : 0;
}

// The facet's intensity from the lights: ambient plus the diffuse share of
// every light that falls on its face.
double Intensity(const DepthDrawContext& c, const PolygonSet& p, const Face& face, bool front,
                 const double* material) {
  // No light array means full brightness; an array with a count of zero leaves the ambient share
  // alone.
  if (!c.lights) return 1;
  const double ambient = material ? material[0] : kDefaultAmbient;
  const double diffuse = material ? material[1] : kDefaultDiffuse;
  if (p.m < 3) return ambient;
  // The normal is the cross product of two edges from the first vertex, so the first three
  // vertices stand for the whole face.
  const int32_t i0 = face[0], i1 = face[1], i2 = face[2];
  const double u[3] = {p.x[i1] - p.x[i0], p.y[i1] - p.y[i0], p.z[i1] - p.z[i0]};
  const double v[3] = {p.x[i2] - p.x[i0], p.y[i2] - p.y[i0], p.z[i2] - p.z[i0]};
  double nx = u[1] * v[2] - u[2] * v[1];
  double ny = u[2] * v[0] - u[0] * v[2];
  double nz = u[0] * v[1] - u[1] * v[0];
  const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
  // Vertices in one line, or NaN coordinates, give no usable normal.
  if (!(length > 0)) return ambient;
  // Scales the normal to unit length and turns it round for a facet seen from behind, so the
  // visible side is the one lit.
  const double k = (front ? 1 : -1) / length;
  nx *= k, ny *= k, nz *= k;
  double intensity = ambient;
  for (int32_t l = 0; l < c.lightCount; ++l) {
    // Each light takes six cells, of which the first three serve as its direction here. With the
    // default shares and a dot product of 0.5 a single light gives 0.2 + 0.5 * 0.8 = 0.6; several
    // lights add up and are capped at 1.
    const double* L = c.lights + 6 * int64_t{l};
    const double dot = nx * L[0] + ny * L[1] + nz * L[2];
    if (dot > 0) intensity += dot * diffuse;
  }
  return intensity > 1 ? 1 : intensity;
}

// The computed facet colour (0xAABBGGRR); false when the face's colour
// value is NaN (a NaN among its vertices' values), which has no colour.
bool FacetColor(const DepthDrawContext& c, const PolygonSet& p, const Face& face,
                double intensity, uint32_t* out) {
  const bool one = (p.flags & kPolyOneColor) != 0;
  const int64_t per_vertex = one ? 1 : p.n;
  // RGB values win over index values when both are present. They lie after the index cells as all
  // reds, then all greens, then all blues. The factor 255.9999 maps 1 to 255 and 0.5 to 127, and
  // red ends up in the lowest byte.
  if (p.flags & kPolyRgb) {
    const double* rgb = p.colours + ((p.flags & kPolyColorIndex) ? per_vertex : 0);
    uint32_t colour = 0xFF000000u;
    for (int ch = 0; ch < 3; ++ch) {
      const double v = FaceMean(rgb + ch * per_vertex, one, face);
      if (std::isnan(v)) return false;
      colour |= ChannelByte(std::floor(255.9999 * intensity * v)) << (8 * ch);
    }
    *out = colour;
    return true;
  }
  const bool by_index = (p.flags & kPolyColorIndex) != 0;
  // Without index or RGB cells the colour comes from the mean z. The z range is then the first
  // thing in the colour cells: with a range of 2 to 6 a mean of 3 looks up 0.25.
  double v = by_index ? FaceMean(p.colours, one, face) : FaceMean(p.z, false, face);
  if (std::isnan(v)) return false;
  // The lookup takes the NaN that a flat surface's zero z range gives.
  if (!by_index && (p.flags & kPolyZRange))
    v = (v - p.colours[0]) / (p.colours[1] - p.colours[0]);
  unsigned char rgba[4];
  ColormapLookup(c.colormapColors, c.colormapCount, v, rgba);
  // Only the colour channels are dimmed by the light; alpha is taken from the colormap as it is.
  uint32_t colour = static_cast<uint32_t>(rgba[3]) << 24;
  for (int ch = 0; ch < 3; ++ch)
    colour |= ChannelByte(std::floor(rgba[ch] * intensity + 0.5)) << (8 * ch);
  *out = colour;
  return true;
}

// The run of drawn edges as a polyline over the triangle's vertices.
int32_t OutlinePoints(const float* x, const float* y, const int32_t* edge, double* ox,
                      double* oy) {
  // Edge k joins vertices k and k + 1, with edge 2 going back to vertex 0, and only the edge value
  // 2 is drawn.
  const bool drawn[3] = {edge[0] == 2, edge[1] == 2, edge[2] == 2};
  int32_t n = 0;
  auto put = [&](int k) {
    ox[n] = x[k];
    oy[n] = y[k];
    ++n;
  };
  if (!drawn[0] && !drawn[1] && !drawn[2]) return 0;
  // Edges 2 and 0 meet at vertex 0, but the forward scan below would start at edge 0 and stop
  // before edge 2, so this pair gets its own order.
  if (drawn[0] && !drawn[1] && drawn[2]) {
    put(2), put(0), put(1);
    return n;
  }
  // Starts at the first drawn edge and follows the run: edges 1 and 2 give vertices 1, 2, 0, and
  // all three give the closed 0, 1, 2, 0, hence the callers' room for four points.
  int a = 0;
  while (!drawn[a]) ++a;
  put(a);
  for (int k = a; k < 3 && drawn[k]; ++k) put((k + 1) % 3);
  return n;
}

}  // namespace

void AddPolyline3D(const double* owner, const double* x, const double* y, const double* z,
                   int32_t n, const StyleRecord* style, const double* aux, DepthSortList* list) {
  // n points give n - 1 segments, numbered from 0, and the drawing later joins segments by these
  // numbers. A single point can still get a marker.
  if (!style || n <= 0) return;
  auto f = ToDepthCoord;
  if (style->lineStyle != kLineNone)
    for (int32_t i = 1; i < n; ++i)
      (void)AddDepthLine(list, owner, aux, i - 1, f(x[i - 1]), f(y[i - 1]), f(z[i - 1]), f(x[i]),
                         f(y[i]), f(z[i]));
  if (style->marker != 0)
    for (int32_t i = 0; i < n; ++i) (void)AddDepthPoint(list, owner, aux, i, f(x[i]), f(y[i]), f(z[i]));
}

void DrawDepthSorted(DepthSortList* list, const DeviceCallbacks* device, void* device_arg,
                     const double* colormap_colors, int32_t colormap_count, const double* lights,
                     int32_t light_count, double* scratch, int32_t scratch_words) {
  // The run lives on this stack frame and is shared by the three handlers through the context.
  DepthLineRun run;
  DepthDrawContext c{device,        device_arg,
                     colormap_colors, colormap_count,
                     lights,        lights && light_count > 0 ? light_count : 0,
                     scratch,       scratch_words > 0 ? int64_t{8} * scratch_words : 0,
                     &run};
  FlushDepthSortList(list, DrawSortedPoint, DrawSortedLine, DrawSortedTriangle, &c);
  // The last run has no later primitive to push it out, so it is drawn here.
  FlushDepthLineRun(c);
}

void FlushDepthLineRun(const DepthDrawContext& c) {
  DepthLineRun* run = c.run;
  if (run == nullptr || run->owner == nullptr) return;
  DepthLineRun::Segment* seg = run->segments;
  const int32_t n = run->count;
  // Segments arrive in depth order. Nothing else was drawn between them, so they can be put back
  // in line order without changing how the line overlaps other elements.
  std::sort(seg, seg + n, [](const auto& a, const auto& b) { return a.index < b.index; });
  // Chains of segments that follow each other along the line, each one
  // polyline; the sort may give a segment's two points either way round.
  int32_t points = 0;
  const auto draw = [&] {
    if (points >= 2 && c.device->polyline)
      c.device->polyline(run->x, run->y, points, &run->style, c.deviceArg);
    points = 0;
  };
  for (int32_t k = 0; k < n; ++k) {
    const DepthLineRun::Segment& s = seg[k];
    // Points are present only after a first segment, so seg[k - 1] exists here. Joining needs
    // consecutive numbers and exactly equal end points.
    if (points > 0 && s.index == seg[k - 1].index + 1) {
      const double ex = run->x[points - 1], ey = run->y[points - 1];
      // The chain's first segment may need turning round to meet this one.
      if (points == 2 && !(s.ax == ex && s.ay == ey) && !(s.bx == ex && s.by == ey) &&
          ((s.ax == run->x[0] && s.ay == run->y[0]) || (s.bx == run->x[0] && s.by == run->y[0]))) {
        // For example, the first segment was stored as B to A and this one runs from B to C: the
        // swap makes the chain A, B, and C is then added.
        std::swap(run->x[0], run->x[1]);
        std::swap(run->y[0], run->y[1]);
      }
      const double fx = run->x[points - 1], fy = run->y[points - 1];
      if (s.ax == fx && s.ay == fy) {
        run->x[points] = s.bx, run->y[points] = s.by, ++points;
        continue;
      }
      if (s.bx == fx && s.by == fy) {
        run->x[points] = s.ax, run->y[points] = s.ay, ++points;
        continue;
      }
    }
    // A gap in the numbers or ends that do not meet finish the chain, and this segment starts the
    // next one.
    draw();
    run->x[0] = s.ax, run->y[0] = s.ay, run->x[1] = s.bx, run->y[1] = s.by;
    points = 2;
  }
  draw();
  // A null owner marks the run as empty; the next line segment then starts afresh.
  run->owner = nullptr;
  run->count = 0;
}

void DrawSortedPoint(void* context, const double* owner, const double* /*aux*/, int32_t /*index*/,
                     float x, float y, float /*z*/) {
  const DepthDrawContext& c = *static_cast<const DepthDrawContext*>(context);
  // Lines sorted before this point must reach the device first.
  FlushDepthLineRun(c);
  ElementView e;
  if (!OwnerElement(owner, &e)) return;
  if (IsPolylineKind(e.kind)) {
    const StyleRecord style = OwnerStyle(e);
    const double px = x, py = y;
    DrawMarker(&px, &py, 1, &style, c.device, c.deviceArg);
    return;
  }
  if (e.kind == kTextElement || e.kind == kText3Element) {
    int32_t align = 0, length = 0;
    const char* text = nullptr;
    if (!c.device->drawText || !e.Int(7, &align) || !e.Int(8, &length) || length < 0 ||
        !e.Text(9, length, &text))
      return;
    c.device->drawText(x, y, text, length, static_cast<uint32_t>(align), nullptr, c.deviceArg);
    return;
  }
  if (e.kind == kMathElement || e.kind == kMath3Element) {
    int32_t align = 0, length = 0, switches = 0;
    double size = 0, colour_cell = 0;
    const char* text = nullptr;
    if (!e.Int(7, &align) || !e.Number(8, &size) || !e.Number(9, &colour_cell) ||
        !e.Int(10, &switches) || !e.Int(11, &length) || length < 0 || !e.Text(12, length, &text))
      return;
    uint32_t colour = 0xFF000000u;
    // A colour cell that is negative, too large or NaN fails the test and leaves opaque black.
    if (colour_cell >= 0 && colour_cell <= 4294967295.0)
      colour = static_cast<uint32_t>(colour_cell);
    DrawMathText(x, y, static_cast<uint32_t>(align), text, length, size, &colour,
                 static_cast<uint8_t>(switches), c.scratch, c.scratchBytes, c.device,
                 c.deviceArg);
  }
}

void DrawSortedLine(void* context, const double* owner, const double* /*aux*/, int32_t index,
                    const float* x, const float* y, const float* /*z*/, const int32_t* /*edge*/) {
  const DepthDrawContext& c = *static_cast<const DepthDrawContext*>(context);
  DepthLineRun* run = c.run;
  // The next segment of the run's line joins it.
  if (run != nullptr && run->owner == owner && run->count < DepthLineRun::kMaxSegments) {
    run->segments[run->count++] = {index, x[0], y[0], x[1], y[1]};
    return;
  }
  FlushDepthLineRun(c);
  ElementView e;
  if (!OwnerElement(owner, &e)) return;
  if (!IsPolylineKind(e.kind) && e.kind != kPlanePairElement && e.kind != kPolygonSetElement)
    return;
  StyleRecord style = OwnerStyle(e);
  if (style.flags & StyleFlags::Stems) style.lineStyle = kLineSolid;
  // Stems and filled styles draw segment by segment; facet edges are no line.
  const bool joins = run != nullptr && IsPolylineKind(e.kind) &&
                     (style.flags & (StyleFlags::Stems | StyleFlags::Fill)) == 0;
  if (joins) {
    // Nothing is drawn yet: the segment waits in the run, with the style kept beside it, until a
    // flush.
    run->owner = owner;
    run->style = style;
    run->segments[0] = {index, x[0], y[0], x[1], y[1]};
    run->count = 1;
    return;
  }
  const double px[2] = {x[0], x[1]}, py[2] = {y[0], y[1]};
  if (c.device->polyline) c.device->polyline(px, py, 2, &style, c.deviceArg);
}

void DrawSortedTriangle(void* context, const double* owner, const double* aux, int32_t index,
                        const float* x, const float* y, const float* /*z*/, const int32_t* edge,
                        bool front) {
  const DepthDrawContext& c = *static_cast<const DepthDrawContext*>(context);
  // Flushing comes before the early returns, so pending lines are drawn even when this triangle is
  // not.
  FlushDepthLineRun(c);
  ElementView e;
  if (!OwnerElement(owner, &e) || e.kind != kPolygonSetElement || !c.device->polyline) return;
  PolygonSet p;
  if (!ReadPolygonSet(e, &p) || index < 0 || index >= p.faces) return;
  const StyleRecord style = OwnerStyle(e);
  // The face's vertex numbers, checked against the vertex count.
  const Face face{&e, p.faceTable, int64_t{index} * p.m, p.m};
  // The face's entries start at index * m, so face 5 of a set with m = 4 begins at entry 20. One
  // bad vertex number drops the whole triangle, because the numbers index the coordinate arrays
  // below.
  if (!face.Valid(p.n)) return;
  const PolygonSet& q = p;
  const double* material = aux;
  StyleRecord fill = style, outline = style;
  // Lighting and colour are worked out only when the fill or the outline uses the facet colour;
  // with plain styles a NaN value makes no hole.
  if (p.flags & (kPolyOutlineFacet | kPolyFillFacet)) {
    const double intensity = Intensity(c, q, face, front, material);
    uint32_t colour = 0;
    if (!FacetColor(c, q, face, intensity, &colour)) return;  // no colour: a hole
    fill.fillColor = colour;
    outline.fillColor = colour;
  }
  const double tx[3] = {x[0], x[1], x[2]}, ty[3] = {y[0], y[1], y[2]};
  // The facet colour wins over the style when both fill flags are set. Its line style is none, so
  // the fill itself draws no edges and the outline below decides which ones appear.
  if (p.flags & kPolyFillFacet) {
    fill.lineWidth = 0;
    fill.lineStyle = kLineNone;
    fill.flags = StyleFlags::Fill;
    c.device->polyline(tx, ty, 3, &fill, c.deviceArg);
  } else if (p.flags & kPolyFillStyle) {
    c.device->polyline(tx, ty, 3, &style, c.deviceArg);
  }
  double ox[4], oy[4];
  const int32_t points = OutlinePoints(x, y, edge, ox, oy);
  // No edge of this triangle is marked as drawn.
  if (points < 2) return;
  if (p.flags & kPolyOutlineFacet) {
    outline.flags = 0;
    outline.lineWidth = 0;
    c.device->polyline(ox, oy, points, &outline, c.deviceArg);
  } else if (p.flags & kPolyOutlineStyle) {
    c.device->polyline(ox, oy, points, &style, c.deviceArg);
  }
}

}  // namespace kvx
