/*
 * Turns vertex coordinates, optional colour data and a face list into one polygon-set element on
 * the open display list. AppendPolygons and AppendSurface first take the id and the named style
 * options off the inputs, then tell the remaining inputs apart by kind and position and check
 * their sizes. BeginPolygonSet reserves the whole element and writes its header; the caller then
 * writes x, y, z, colours or z range, face count and face table, in that order. FinishPolygonSet
 * closes the element, widens the limits and drops the inputs. The cells written must match the
 * count reserved at the start, and face numbers are stored from 0 although plotpoly takes them
 * from 1.
 */
#include "plotting/builtins/polygon_commands.h"

#include <cmath>
#include <cstring>

#include "engine/core/arg_signature.h"
#include "engine/core/containers.h"
#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "graphics/commands/plot_arena.h"
#include "graphics/commands/style_properties.h"
#include "graphics/render/scale_mapping.h"
#include "graphics/render/scale_record.h"

namespace kvx {

namespace {

// Polygon flags.
constexpr int32_t kFront = 0x01;
constexpr int32_t kBack = 0x02;
constexpr int32_t kNonConvex = 0x04;
// Set when no colour data came; the colour part of the element is then two cells, the lowest and
// highest finite z.
constexpr int32_t kZRange = 0x10;
// One colour value per vertex, or a single one when kOneColor is set too. kRgb combines with
// kOneColor in the same way.
constexpr int32_t kColorIndex = 0x20;
constexpr int32_t kRgb = 0x40;
constexpr int32_t kOneColor = 0x80;
// Only mesh sets this: with colour data, or without a style argument. In the other case mesh sets
// kOutlineStyle.
constexpr int32_t kOutlineFacet = 0x100;
constexpr int32_t kOutlineStyle = 0x200;
constexpr int32_t kFillFacet = 0x400;
constexpr int32_t kFillStyle = 0x800;

// A double array of any shape at depth.
struct RealArray {
  int32_t ndims = 0;
  uint32_t dims[kMaxReadDims] = {};
  int64_t count = 0;
  double* re = nullptr;
};

// False covers both a failed read and an array with an imaginary part. AppendSurface relies on
// this to tell a colour array from a style input in the same position.
bool ReadRealArray(EngineContext* ctx, int32_t depth, RealArray* out) {
  double* im = nullptr;
  const DimsOut d{&out->ndims, out->dims, kMaxReadDims, &out->count};
  return GetRealArray(ctx, depth, d, &out->re, &im) == kOk && im == nullptr;
}

// The characters of a text input (8-bit); 108 for one too long to be options.
int ReadOptionText(EngineContext* ctx, int32_t depth, char (&buffer)[256], int* length) {
  if (!IsChar(ctx, depth)) return kErrWrongType;
  const int rc = CopyTextToBuffer(ctx, depth, buffer, static_cast<int>(sizeof buffer), length);
  if (rc == kErrObjTooLarge) return kErrUnknownOpt;
  return rc;
}

// Cells of the face table of e entries: floor(e / 2) + 1.
int64_t FaceCells(int64_t entries) { return entries / 2 + 1; }

// Writes the face entries produced by face(k) for k < entries, two per cell,
// then the zero cell that completes floor(entries / 2) + 1 cells.
template <typename Entry>
void PutFaces(ElementCursor* cur, int64_t entries, Entry face) {
  // Three entries give the cells (f0, f1) and (f2, 0), which is 3 / 2 + 1 = 2 cells. Four entries
  // give two full cells, and the zero cell below makes the third.
  for (int64_t k = 0; k < entries; k += 2) {
    const int32_t pair[2] = {face(k), k + 1 < entries ? face(k + 1) : 0};
    PutFaceTable(cur, pair, 2);
  }
  // An odd count is already complete, since its last pair was padded with 0. No entries at all
  // still give this one cell.
  if (entries % 2 == 0) PutNumber(cur, 0);
}

// The drawing flags of a filled command (plotpoly, surf) from its style.
int32_t FillFlags(bool style_given, bool colours, StyleRecord* style) {
  int32_t flags = 0;
  // A style that was given without the Fill flag asks for outlines in that style; the faces still
  // get a fill flag below.
  if (style_given && (style->flags & StyleFlags::Fill) == 0) flags |= kOutlineStyle;
  // The condition covers the whole expression, so exactly one of the two fill flags is set. Colour
  // data wins over a style with Fill.
  flags |= !colours && (style->flags & StyleFlags::Fill) ? kFillStyle : kFillFacet;
  return flags;
}

// Writes the z range of vertices without colour data. Only finite z count,
// as for the limits: a NaN or infinite vertex is never drawn, and an
// infinite end would give every face the same colour.
void PutZRange(ElementCursor* cur, const double* z, int64_t n) {
  // The range starts inverted, so the first finite z replaces both ends, and lo > hi after the
  // loop means that none was found. For z = 2, NaN, -1 the result is -1 and 2.
  double lo = HUGE_VAL, hi = -HUGE_VAL;
  for (int64_t k = 0; k < n; ++k) {
    if (!std::isfinite(z[k])) continue;
    if (z[k] < lo) lo = z[k];
    if (z[k] > hi) hi = z[k];
  }
  if (lo > hi) lo = hi = 0;  // no finite z
  PutNumber(cur, lo);
  PutNumber(cur, hi);
}

// Opens the polygon-set element of `vertices` vertices with m corners a face
// and writes its header; `first` is where the vertex coordinates begin.
int BeginPolygonSet(DrawContract* c, double id, const StyleRecord& style, int32_t flags, int32_t m,
                    int64_t vertices, int64_t colour_cells, int64_t entries, ElementCursor* cur,
                    int32_t* first) {
  // After the style come 3 cells for flags, corners and vertex count, the coordinates, the colour
  // cells, 1 for the face count and the face table. A single triangle without colours takes 3 + 9
  // + 2 + 1 + 2 = 17 cells besides the style. A change to what the callers write must change this
  // sum too.
  const int64_t rest = kStyleAllCells + 3 + 3 * vertices + colour_cells + 1 + FaceCells(entries);
  // The sum is made in 64 bits so that an oversized element is refused here, before anything is
  // written.
  if (rest > INT32_MAX) return kErrPlotOverflow;
  if (const int rc = BeginCommandElement(c, kPolygonSetElement, id, 1, rest, cur); rc != kOk)
    return rc;
  PutStyle(cur, &style, false);
  PutNumber(cur, flags);
  PutNumber(cur, m);
  PutNumber(cur, static_cast<double>(vertices));
  *first = cur->at;
  return kOk;
}

// Completes the element, widens the subplot's 3-D limits to its vertices
// and drops the command's inputs.
int FinishPolygonSet(DrawContract* c, ElementCursor* cur, int32_t first, int64_t vertices,
                     int inputs) {
  // The coordinates lie in the element as a run of x, then of y, then of z, so the limits can be
  // read straight from the written cells.
  const double* px = cur->element + first;
  if (const int rc = FinishElement(&c->list, cur); rc != kOk) return rc;
  ScaleObject* s = &c->subplot->scale;
  SetScale3D(s, 1);
  // The cast to int holds because both callers refuse more than INT32_MAX / 4 vertices.
  ExtendAutoScaleLimits(s, px, px + vertices, px + 2 * vertices, static_cast<int>(vertices));
  // The inputs go last, since the callers' coordinate, colour and face pointers refer to them
  // until the element is written.
  DropValues(c->ctx, 0, inputs);
  return kOk;
}

}  // namespace

// Inputs are recognised from both ends: a style structure in last place is taken off first, then
// the fifth input decides whether the fourth holds colours or faces.
int AppendPolygons(DrawContract* c) {
  EngineContext* ctx = c->ctx;
  int n = c->nargin;
  double id = -1;
  if (const int rc = CheckArgs(ctx, n, "$aaa*"); rc != kOk) return rc;
  if (const int rc = TakeIdArgument(ctx, &n, &id); rc != kOk) return rc;
  if (const int rc = GatherStyleOptions(ctx, &n); rc != kOk) return rc;
  if (const int rc = RefuseNamedArguments(ctx, n); rc != kOk) return rc;
  // TakeIdArgument and GatherStyleOptions may change n, so the depths and the final drop use the
  // count left after them.
  const int total = n;
  auto depth = [&](int i) { return InputDepth(total, i); };
  if (n < 4) return kErrWrongType46;

  // The style structure, when the last input is one.
  StyleRecord start;
  InitStyleRecord(&start);
  // Polygons have no outline by default; a style input is read on top of this start record and can
  // bring the line back.
  start.lineStyle = kLineNone;
  StyleRecords styles;
  DefaultStyle(&start, &styles);
  bool style_given = false;
  int remaining = n;
  if (IsStruct(ctx, depth(n - 1))) {
    if (const int rc = ReadStyleArgument(ctx, depth(n - 1), &start, &styles); rc != kOk) return rc;
    style_given = true;
    --remaining;
  }
  StyleRecord style = styles.At(0);

  // Colours before the faces when a fifth input is neither text nor a
  // structure, or is the faces text "strip" or "fan" (no options text can
  // be: its letters are not options).
  bool hasColours = remaining > 4 && !IsStruct(ctx, depth(4));
  if (hasColours && IsChar(ctx, depth(4))) {
    char text[256];
    int length = 0;
    // A text that cannot be read counts as no colours here; it is then read again as the options
    // text and its error is returned there.
    hasColours = ReadOptionText(ctx, depth(4), text, &length) == kOk &&
                 ((length == 5 && std::memcmp(text, "strip", 5) == 0) ||
                  (length == 3 && std::memcmp(text, "fan", 3) == 0));
  }
  const int facesIndex = hasColours ? 4 : 3;
  // Reached with plotpoly(x, y, z, style): taking the structure off leaves three inputs and no
  // faces.
  if (facesIndex >= remaining) return kErrWrongType46;
  if (remaining >= (hasColours ? 8 : 7)) {
    if (const int rc = ReadRealScalarArg(ctx, depth(remaining - 1), &id); rc != kOk) return rc;
  }

  int32_t flags = kFront;
  const int optionsIndex = facesIndex + 1;
  if (optionsIndex < remaining && !IsStruct(ctx, depth(optionsIndex))) {
    char text[256];
    int length = 0;
    if (const int rc = ReadOptionText(ctx, depth(optionsIndex), text, &length); rc != kOk) return rc;
    if (length > 0) {
      // A non-empty text replaces the default front side instead of adding to it: "b" draws the
      // back only, while an empty text keeps the front.
      flags = 0;
      bool onlyStars = true;
      for (int k = 0; k < length; ++k) {
        switch (text[k]) {
          case 'f': flags |= kFront, onlyStars = false; break;
          case 'b': flags |= kBack, onlyStars = false; break;
          case '*': flags |= kNonConvex; break;
          default: return kErrUnknownOpt;
        }
      }
      // "*" alone names no side, so both are taken; "b*" stays with the back and the non-convex
      // flag.
      if (onlyStars) flags = kFront | kBack | kNonConvex;
    }
  }

  RealArray xyz[3];
  for (int i = 0; i < 3; ++i)
    if (!ReadRealArray(ctx, depth(i), &xyz[i])) return kErrWrongType;
  const int64_t vertices = xyz[0].count;
  // Only the element counts must agree; the shapes of x, y and z may differ, as each is read as
  // one run of numbers.
  if (xyz[1].count != vertices || xyz[2].count != vertices) return kErrIncompSize;
  // This bound lets vertex counts and face numbers be cast to 32 bits further down.
  if (vertices > INT32_MAX / 4) return kErrPlotOverflow;

  // Faces: "strip", "fan" or a matrix of 1-based vertex numbers.
  int32_t m = 3;
  int64_t faces = 0;
  int faceMode = 0;  // 0 matrix, 1 strip, 2 fan
  RealMatrix table;
  if (IsChar(ctx, depth(facesIndex))) {
    char text[256];
    int length = 0;
    if (const int rc = ReadOptionText(ctx, depth(facesIndex), text, &length); rc != kOk) return rc;
    if (length == 5 && std::memcmp(text, "strip", 5) == 0) faceMode = 1;
    else if (length == 3 && std::memcmp(text, "fan", 3) == 0) faceMode = 2;
    else return kErrUnknownOpt;
    // Each vertex after the second closes one triangle, so 5 vertices give 3 faces; fewer than
    // three give an element without faces.
    faces = vertices >= 3 ? vertices - 2 : 0;
  } else {
    if (const int rc = ReadRealMatrix(ctx, depth(facesIndex), &table); rc != kOk) return rc;
    // One or two corners make no face. A table without columns passes and yields no entries.
    if (table.cols == 1 || table.cols == 2) return kErrBadSize;
    m = table.cols;
    faces = table.rows;
    // The whole table is checked before the element is begun, so the face writer can cast and
    // subtract 1 without tests of its own.
    for (int64_t k = 0; k < table.count(); ++k) {
      const double v = table.re[k];
      // NaN is refused here, as it differs from its own floor; an infinite entry passes this test
      // and is caught by the range test.
      if (v != std::floor(v)) return kErrNonIntegerIndex;
      if (!(v >= 1 && v <= static_cast<double>(vertices))) return kErrIndexOutOfRange;
    }
  }

  // Colour data.
  RealArray colours;
  int64_t colour_cells = 2;
  if (hasColours) {
    if (!ReadRealArray(ctx, depth(3), &colours)) return kErrWrongType;
    const int64_t count = colours.count;
    // With exactly three vertices, three values could be one index per vertex or one RGB colour. A
    // 1 x 3 row is taken as the single colour, a 3 x 1 column as indices.
    const bool row3 = colours.ndims == 2 && colours.dims[0] == 1 && colours.dims[1] == 3;
    // The order of the tests decides ties: with one vertex, a single value is a per-vertex index
    // and not the one-colour case.
    if (count == vertices && !(count == 3 && row3)) flags |= kColorIndex;
    else if (count == 3 * vertices) flags |= kRgb;
    else if (count == 1) flags |= kOneColor | kColorIndex;
    else if (count == 3) flags |= kOneColor | kRgb;
    else return kErrIncompSize;
    colour_cells = count;
  } else {
    flags |= kZRange;
  }

  flags |= FillFlags(style_given, hasColours, &style);
  // After these two lines kOutlineStyle is set exactly when the style has a line. An outline that
  // was asked for without a line style becomes solid.
  if ((flags & kOutlineStyle) && style.lineStyle == kLineNone) style.lineStyle = kLineSolid;
  if (style.lineStyle != kLineNone) flags |= kOutlineStyle;

  const int64_t entries = int64_t{m} * faces;
  ElementCursor cur;
  int32_t first = 0;
  if (const int rc = BeginPolygonSet(c, id, style, flags, m, vertices, colour_cells, entries, &cur,
                                     &first);
      rc != kOk)
    return rc;
  for (int i = 0; i < 3; ++i) PutNumbers(&cur, xyz[i].re, vertices);
  if (hasColours) {
    // The element holds all reds, then all greens, then all blues. Matrices are stored by rows, so
    // an n x 3 one is regrouped: for two vertices the cells come from re[0], re[3], re[1], re[4],
    // re[2], re[5]. Other shapes are copied as stored, and a 3 x 3 matrix counts as n x 3.
    const bool columns = (flags & kRgb) && !(flags & kOneColor) && colours.ndims == 2 &&
                         colours.dims[0] == vertices && colours.dims[1] == 3;
    if (columns) {
      // An n x 3 matrix holds red, green and blue as its columns.
      for (int ch = 0; ch < 3; ++ch)
        for (int64_t k = 0; k < vertices; ++k) PutNumber(&cur, colours.re[3 * k + ch]);
    } else {
      PutNumbers(&cur, colours.re, colours.count);
    }
  } else {
    PutZRange(&cur, xyz[2].re, vertices);
  }
  PutNumber(&cur, static_cast<double>(faces));
  // Maps entry k to a vertex number from 0. Strip faces run (0, 1, 2), (2, 1, 3), (2, 3, 4); fan
  // faces run (0, 1, 2), (0, 2, 3), with vertex 0 shared by all.
  PutFaces(&cur, entries, [&](int64_t k) -> int32_t {
    if (faceMode == 0) return static_cast<int32_t>(table.re[k]) - 1;
    const int32_t face = static_cast<int32_t>(k / 3), corner = static_cast<int32_t>(k % 3);
    if (faceMode == 2) return corner == 0 ? 0 : face + corner;
    if (face % 2 == 0 || corner == 2) return face + corner;
    return corner == 0 ? face + 1 : face;  // odd strip triangles turn back: (k+1, k, k+2)
  });
  return FinishPolygonSet(c, &cur, first, vertices, total);
}

// The grid is handled row by row: columns of z follow x and rows follow y, and vertex (i, j) has
// number C * i + j.
int AppendSurface(DrawContract* c, bool surf) {
  EngineContext* ctx = c->ctx;
  int n = c->nargin;
  double id = -1;
  if (const int rc = CheckArgs(ctx, n, "$a*"); rc != kOk) return rc;
  if (const int rc = TakeIdArgument(ctx, &n, &id); rc != kOk) return rc;
  if (const int rc = GatherStyleOptions(ctx, &n); rc != kOk) return rc;
  if (const int rc = RefuseNamedArguments(ctx, n); rc != kOk) return rc;
  const int total = n;
  auto depth = [&](int i) { return InputDepth(total, i); };
  if (n < 1) return kErrWrongType46;

  // z with x and y in full or vector form, or z alone.
  RealMatrix x, y, z;
  bool full = false;
  int next = 1;
  // Three or more inputs are read as x, y and z first, so a call with z alone has room for one
  // further input only.
  if (n > 2) {
    if (ReadRealMatrix(ctx, depth(0), &x) != kOk || ReadRealMatrix(ctx, depth(1), &y) != kOk ||
        ReadRealMatrix(ctx, depth(2), &z) != kOk)
      return kErrWrongType;
    // Full form is tested first. Otherwise a 5 x 3 z needs 3 values of x and 5 of y.
    if (y.rows == z.rows && y.cols == z.cols) {
      if (x.rows != z.rows || x.cols != z.cols) return kErrIncompSize;
      full = true;
    } else if (y.count() != z.rows || x.count() != z.cols) {
      return kErrIncompSize;
    }
    next = 3;
  } else if (ReadRealMatrix(ctx, depth(0), &z) != kOk) {
    return kErrWrongType;
  }
  const bool haveXY = n > 2;
  const int64_t R = z.rows, C = z.cols, vertices = R * C;

  // Colours, options, style and id, each when present.
  int32_t flags = kFront | kBack;
  bool hasColours = false;
  RealArray colours;
  // An input that is no real array, such as a style structure, leaves next where it is and is
  // tried as options text or style below.
  if (next < n && !IsChar(ctx, depth(next)) && ReadRealArray(ctx, depth(next), &colours)) {
    ++next;
    // An empty array uses up its position but brings no colours, so the z range is written
    // instead.
    if (colours.count > 0) {
      if (colours.ndims > 3 || (colours.ndims == 3 && colours.dims[2] != 3)) return kErrBadSize;
      const bool rgb = colours.ndims == 3;
      // A 1 x 1 array is one colour index and a 1 x 1 x 3 array one RGB colour, whatever the grid
      // size.
      if (colours.dims[0] == 1 && colours.dims[1] == 1) {
        flags |= kOneColor;
      } else if (colours.dims[0] != R || colours.dims[1] != C) {
        return kErrIncompSize;
      }
      flags |= rgb ? kRgb : kColorIndex;
      hasColours = true;
    }
  }
  if (next < n && IsChar(ctx, depth(next))) {
    char text[256];
    int length = 0;
    if (const int rc = ReadOptionText(ctx, depth(next), text, &length); rc != kOk) return rc;
    if (length > 0) {
      flags &= ~(kFront | kBack);
      for (int k = 0; k < length; ++k) {
        if (text[k] == 'b') flags |= kBack;
        else if (text[k] == 'f') flags |= kFront;
        else return kErrUnknownOpt;
      }
    }
    ++next;
  }
  StyleRecord start;
  InitStyleRecord(&start);
  StyleRecords styles;
  DefaultStyle(&start, &styles);
  const bool style_given = next < n;
  if (style_given) {
    if (const int rc = ReadStyleArgument(ctx, depth(next), &start, &styles); rc != kOk) return rc;
    if (next + 1 < n) {
      if (const int rc = ReadRealScalarArg(ctx, depth(next + 1), &id); rc != kOk) return rc;
    }
  }
  StyleRecord style = styles.At(0);

  // Such a grid has no cell. The inputs are dropped and no element is written, but only after all
  // of them were checked.
  if (R < 2 || C < 2) {
    DropValues(ctx, 0, total);
    return kOk;
  }
  if (vertices > INT32_MAX / 4) return kErrPlotOverflow;
  if (surf) {
    flags |= FillFlags(style_given, hasColours, &style);
  } else {
    // A style colours the mesh lines only when no colour data was given.
    flags |= !hasColours && style_given ? kOutlineStyle : kOutlineFacet;
  }
  if ((flags & kOutlineStyle) && style.lineStyle == kLineNone) style.lineStyle = kLineSolid;
  if (!hasColours) flags |= kZRange;

  // A 3 x 4 grid has 2 * 3 = 6 cells and so 24 face entries.
  const int64_t faces = (R - 1) * (C - 1);
  const int64_t entries = 4 * faces;
  const int64_t colour_cells = hasColours ? colours.count : 2;
  ElementCursor cur;
  int32_t first = 0;
  if (const int rc = BeginPolygonSet(c, id, style, flags, 4, vertices, colour_cells, entries, &cur,
                                     &first);
      rc != kOk)
    return rc;
  // Without x and y the column number counted from 1 serves as x; a vector x is indexed by column,
  // a full one by both. The row order matches that of z.
  for (int64_t i = 0; i < R; ++i)
    for (int64_t j = 0; j < C; ++j)
      PutNumber(&cur, !haveXY ? static_cast<double>(j + 1) : full ? x.at(i, j) : x.re[j]);
  for (int64_t i = 0; i < R; ++i)
    for (int64_t j = 0; j < C; ++j)
      PutNumber(&cur, !haveXY ? static_cast<double>(i + 1) : full ? y.at(i, j) : y.re[i]);
  PutNumbers(&cur, z.re, vertices);
  if (hasColours) {
    PutNumbers(&cur, colours.re, colours.count);
  } else {
    PutZRange(&cur, z.re, vertices);
  }
  PutNumber(&cur, static_cast<double>(faces));
  PutFaces(&cur, entries, [&](int64_t k) -> int32_t {
    // Each grid row holds C - 1 faces; C is at least 2 here, so the division is defined.
    const int64_t f = k / 4, i = f / (C - 1), j = f % (C - 1);
    // The corners go round the cell. With C = 4, face 4 is cell (1, 1) and has the vertices 5, 6,
    // 10, 9.
    const int64_t corner[4] = {C * i + j, C * i + j + 1, C * (i + 1) + j + 1, C * (i + 1) + j};
    return static_cast<int32_t>(corner[k % 4]);
  });
  return FinishPolygonSet(c, &cur, first, vertices, total);
}

int AppendMesh(DrawContract* c) { return AppendSurface(c, false); }
int AppendSurf(DrawContract* c) { return AppendSurface(c, true); }

}  // namespace kvx
