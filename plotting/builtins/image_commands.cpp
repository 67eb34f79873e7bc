/*
 * Turns the stack inputs of image, pcolor and colormap into elements of the display list. Each
 * command checks its inputs first, then opens an element with a cell count worked out beforehand,
 * puts exactly that many cells and finishes it. Image and pcolor then widen the subplot's
 * automatic scale limits and only at the end drop their inputs, so an error return leaves those
 * inputs on the stack. Colormap first takes out the maps of the section being drawn, so that a
 * subplot holds one map, and without inputs it reads that map back.
 */
#include "plotting/builtins/image_commands.h"

#include <cstring>

#include "engine/core/arg_signature.h"
#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "graphics/commands/plot_arena.h"
#include "graphics/commands/style_properties.h"
#include "graphics/render/scale_mapping.h"

namespace kvx {

namespace {

// ---- image --------------------------------------------------------------------

// One input's samples as found on the stack.
struct SampleArray {
  // The type decides how WriteSamples reads data, so the two must be set together; data points at
  // the samples on the stack and is not owned.
  enum Type { kDouble, kSingle, kLogical, kUint8, kUint16 } type = kDouble;
  const void* data = nullptr;
  int32_t ndims = 0;
  uint32_t dims[kMaxReadDims] = {};
  int64_t count = 0;
  bool SameClass(const SampleArray& o) const { return type == o.type; }
  // Compares only the first ndims entries, the ones that are in use.
  bool SameShape(const SampleArray& o) const {
    if (ndims != o.ndims) return false;
    for (int32_t k = 0; k < ndims; ++k)
      if (dims[k] != o.dims[k]) return false;
    return true;
  }
};

// Double, single, logical, uint8 or uint16 samples; 45 for anything else.
int ReadSamples(EngineContext* ctx, int32_t depth, SampleArray* out) {
  if (IsChar(ctx, depth)) return kErrWrongType;
  // The getters write straight into the fields of out through these pointers, so whichever one
  // succeeds has already filled in the shape and the count.
  const DimsOut dims{&out->ndims, out->dims, kMaxReadDims, &out->count};
  double* re = nullptr;
  double* im = nullptr;
  if (GetRealArray(ctx, depth, dims, &re, &im) == kOk) {
    // An imaginary part means complex samples, which have no byte form here.
    if (im != nullptr) return kErrWrongType;
    out->type = SampleArray::kDouble;
    out->data = re;
    return kOk;
  }
  float* fre = nullptr;
  float* fim = nullptr;
  if (GetSingleArray(ctx, depth, dims, &fre, &fim) == kOk) {
    if (fim != nullptr) return kErrWrongType;
    out->type = SampleArray::kSingle;
    out->data = fre;
    return kOk;
  }
  int32_t size = 0;
  bool is_unsigned = false;
  uint8_t* data = nullptr;
  if (GetIntArray(ctx, depth, dims, &size, &is_unsigned, &data) != kOk) return kErrWrongType;
  out->data = data;
  // Logical arrays arrive through the integer getter too, so they are asked about before size and
  // sign. Taken as uint8, a true sample would be copied as its stored byte instead of becoming
  // 255. Signed integers and unsigned ones wider than 16 bits end in the error.
  if (IsLogical(ctx, depth)) out->type = SampleArray::kLogical;
  else if (is_unsigned && size == 1) out->type = SampleArray::kUint8;
  else if (is_unsigned && size == 2) out->type = SampleArray::kUint16;
  else return kErrWrongType;
  return kOk;
}

// The byte of a fractional sample: the low 8 bits of the integer part of
// 255.9 v (NaN and huge values give 0).
uint8_t FractionByte(double v) {
  // 0.5 gives 127.95 and so 127, and 1.0 gives 255.9 and so 255. Values past 1 wrap round instead
  // of stopping at 255: 1.01 gives 258, whose low byte is 2.
  return static_cast<uint8_t>(static_cast<uint64_t>(TruncateToInt64(255.9 * v)) & 0xFF);
}

// Writes `count` samples of a from index `first` as bytes (or as 16-bit
// little-endian pairs for uint16) at out.
void WriteSamples(const SampleArray& a, int64_t first, int64_t count, unsigned char* out) {
  // Both first and count are in samples, not bytes. The caller provides count bytes at out, or
  // twice that for uint16.
  switch (a.type) {
    case SampleArray::kDouble: {
      const double* v = static_cast<const double*>(a.data) + first;
      for (int64_t k = 0; k < count; ++k) out[k] = FractionByte(v[k]);
      break;
    }
    case SampleArray::kSingle: {
      const float* v = static_cast<const float*>(a.data) + first;
      for (int64_t k = 0; k < count; ++k) out[k] = FractionByte(static_cast<double>(v[k]));
      break;
    }
    case SampleArray::kLogical: {
      const uint8_t* v = static_cast<const uint8_t*>(a.data) + first;
      for (int64_t k = 0; k < count; ++k) out[k] = v[k] != 0 ? 255 : 0;
      break;
    }
    case SampleArray::kUint8:
      std::memcpy(out, static_cast<const uint8_t*>(a.data) + first, static_cast<size_t>(count));
      break;
    case SampleArray::kUint16: {
      // The pointer is a byte pointer, so the sample index is doubled: sample 15 starts at byte
      // 30.
      const unsigned char* v = static_cast<const unsigned char*>(a.data) + 2 * first;
      std::memcpy(out, v, static_cast<size_t>(2 * count));  // already little-endian pairs
      break;
    }
  }
}

// Image option letters: flag 2 whole-pixel zoom, bits 2-3 the interpolation.
int32_t ImageOptionFlags(EngineContext* ctx, int32_t depth) {
  char* text = nullptr;
  int length = 0;
  if (GetNativeText(ctx, depth, false, &text, &length) != kOk || text == nullptr || length < 1)
    return 0;
  // Only the first character counts. The results are 2 for e, 4 for 1 and 12 for 3; an unknown
  // letter gives 0 and no error, just as an empty text does.
  switch (text[0]) {
    case 'e': return 2;
    case '1': return 1 << 2;
    case '3': return 3 << 2;
    default: return 0;
  }
}

}  // namespace

// Takes one sample array or three planes, then an optional four-value rectangle, then an option
// text that may be followed by an id. Depth 0 is the last input, so the arguments are peeled off
// from the end and n shrinks to the number of sample inputs.
int AppendImage(DrawContract* c) {
  EngineContext* ctx = c->ctx;
  int n = c->nargin;
  double id = -1;
  if (const int rc = TakeIdArgument(ctx, &n, &id); rc != kOk) return rc;
  if (const int rc = RefuseNamedArguments(ctx, n); rc != kOk) return rc;
  // Taken after TakeIdArgument has had its chance to change n, and kept apart from n, which the
  // parsing below goes on lowering.
  const int total = n;  // inputs to remove at the end
  int32_t flags = 0;
  // A text at depth 1 means that an id follows it; a text at depth 0 is the last input and leaves
  // the id as it was.
  if (n >= 3 && IsChar(ctx, 1)) {
    if (const int rc = ReadRealScalarArg(ctx, 0, &id); rc != kOk) return rc;
    flags |= ImageOptionFlags(ctx, 1);
    n -= 2;
  } else if (n >= 1 && IsChar(ctx, 0)) {
    flags |= ImageOptionFlags(ctx, 0);
    n -= 1;
  }
  // The inputs left are at depths total - n .. total - 1.
  const int32_t skip = total - n;
  double rect[4] = {};
  bool has_rect = false;
  // Sample inputs come as one or three, so an even count of 2 or 4 means that a rectangle follows
  // them.
  if (n == 2 || n == 4) {
    RealMatrix r;
    if (const int rc = ReadRealMatrix(ctx, skip, &r); rc != kOk) return rc;
    // The shape is free, but the count must be exactly four because the copy below takes four
    // doubles. Their order is x start, x end, y start, y end.
    if (r.count() != 4) return kErrBadSize;
    std::memcpy(rect, r.re, sizeof rect);
    has_rect = true;
    --n;
  }
  if (n != 1 && n != 3) return kErrBadArg;
  const int32_t first = skip + (has_rect ? 1 : 0) + n - 1;  // depth of the first sample input
  SampleArray planes[3];
  for (int i = 0; i < n; ++i)
    if (const int rc = ReadSamples(ctx, first - i, &planes[i]); rc != kOk) return rc;
  const SampleArray& a = planes[0];
  int32_t plane_count = 1;
  if (n == 1) {
    if (a.ndims == 3 && a.dims[2] == 3) plane_count = 3;
    else if (a.ndims != 2) return kErrBadSize;
  } else {
    // One type and one plane size are used for all three planes when they are written, so a
    // differing plane would be read with the wrong width or past its end.
    for (int i = 1; i < 3; ++i) {
      if (!planes[i].SameShape(a)) return kErrIncompSize;
      if (!planes[i].SameClass(a)) return kErrWrongType;
    }
    if (a.ndims != 2) return kErrBadSize;
    plane_count = 3;
  }
  if (a.dims[0] > INT32_MAX || a.dims[1] > INT32_MAX) return kErrBadSize;
  const int64_t rows = a.dims[0], cols = a.dims[1];
  // Without a rectangle each sample covers one unit from the origin: 4 rows by 6 columns give x
  // from 0 to 6 and y from 0 to 4.
  if (!has_rect) {
    rect[1] = static_cast<double>(cols);
    rect[3] = static_cast<double>(rows);
  }
  const bool wide = a.type == SampleArray::kUint16;
  const int64_t plane_samples = rows * cols;
  const int64_t bytes = plane_count * plane_samples * (wide ? 2 : 1);
  // Rounds the bytes up to whole 8-byte cells. A 5 x 3 image with three planes has 45 bytes and
  // takes 6 cells; as uint16 it has 90 bytes and takes 12.
  const int64_t sample_cells = (bytes + 7) / 8;
  if (plane_count == 3) flags |= 1;

  ElementCursor cur;
  // The 7 counts the numbers put below before the samples: flags, rows, columns, x, y, width and
  // height. It has to change with them.
  if (const int rc = BeginCommandElement(c, wide ? kImageElement16 : kImageElement8, id, 0,
                                         7 + sample_cells, &cur);
      rc != kOk)
    return rc;
  PutNumber(&cur, flags);
  PutNumber(&cur, static_cast<double>(rows));
  PutNumber(&cur, static_cast<double>(cols));
  // The start and end pairs become a corner and a size, so {10, 30, 5, 15} is stored as 10, 5, 20,
  // 10.
  PutNumber(&cur, rect[0]);
  PutNumber(&cur, rect[2]);
  PutNumber(&cur, rect[1] - rect[0]);
  PutNumber(&cur, rect[3] - rect[2]);
  if (unsigned char* out = PutByteCells(&cur, sample_cells)) {
    const int64_t step = plane_samples * (wide ? 2 : 1);
    for (int32_t p = 0; p < plane_count; ++p) {
      // Three inputs give a plane each; an m x n x 3 array holds them in turn.
      const SampleArray& src = n == 3 ? planes[p] : a;
      // The source offset counts samples while the target offset counts bytes. For the second
      // plane of a 5 x 3 uint16 array these are 15 and 30.
      WriteSamples(src, n == 3 ? 0 : p * plane_samples, plane_samples, out + p * step);
    }
  }
  if (const int rc = FinishElement(&c->list, &cur); rc != kOk) return rc;
  const double xs[2] = {rect[0], rect[1]}, ys[2] = {rect[2], rect[3]};
  ExtendAutoScaleLimits(&c->subplot->scale, xs, ys, nullptr, 2);
  DropValues(ctx, 0, total);
  return kOk;
}

// ---- pcolor -------------------------------------------------------------------

namespace {

// A coordinate input of pcolor: a vector of `along` values (flag `vector`)
// or a full m x n matrix (flag `full`); 20 otherwise.
int CoordinateFlags(const RealMatrix& v, int32_t m, int32_t n, int64_t along, int32_t vector,
                    int32_t full, int32_t* flags) {
  // The vector form is tried first, so with m = 1 a row of x values that fits both forms gets the
  // vector flag.
  if ((v.rows == 1 || v.cols == 1) && v.count() == along) {
    *flags |= vector;
    return kOk;
  }
  if (v.rows == m && v.cols == n) {
    *flags |= full;
    return kOk;
  }
  return kErrIncompSize;
}

}  // namespace

// Accepts the colour matrix alone or after x and y, each form optionally followed by a style and
// then an id. The form is known from the second input: if there is one and it is no style, it must
// be y.
int AppendPcolor(DrawContract* c) {
  EngineContext* ctx = c->ctx;
  int n = c->nargin;
  double id = -1;
  if (const int rc = CheckArgs(ctx, n, "$R*"); rc != kOk) return rc;
  if (const int rc = TakeIdArgument(ctx, &n, &id); rc != kOk) return rc;
  if (const int rc = GatherStyleOptions(ctx, &n); rc != kOk) return rc;
  if (const int rc = RefuseNamedArguments(ctx, n); rc != kOk) return rc;
  const bool grid = !(n == 1 || IsStyleArgument(ctx, InputDepth(n, 1)));
  if (grid && n < 3) {
    // The second input is no style: the style parser says why.
    StyleRecords probe;
    if (const int rc = ReadStyleArgument(ctx, InputDepth(n, 1), nullptr, &probe); rc != kOk)
      return rc;
    return kErrBadArg;
  }
  // This is the number of data inputs and also the index at which a style would stand. For
  // pcolor(x, y, c, style, id) it is 3, with the style at index 3 and the id at index 4; an id
  // given there replaces the one from TakeIdArgument.
  const int data = grid ? 3 : 1;
  const int style_index = n > data ? data : -1;
  if (n > data + 1) {
    if (const int rc = ReadRealScalarArg(ctx, InputDepth(n, data + 1), &id); rc != kOk) return rc;
  }
  if (n > data + 2) return kErrTooManyArgin;
  StyleRecord start;
  InitStyleRecord(&start);
  StyleRecords styles;
  DefaultStyle(&start, &styles);
  styles.fallback.lineStyle = kLineNone;
  if (style_index >= 0) {
    if (const int rc = ReadStyleArgument(ctx, InputDepth(n, style_index), &start, &styles);
        rc != kOk)
      return rc;
  }
  RealMatrix cm, xm, ym;
  if (const int rc = ReadRealMatrix(ctx, InputDepth(n, data - 1), &cm); rc != kOk) return rc;
  const int32_t m = cm.rows, cols = cm.cols;
  int32_t flags = 0;
  if (grid) {
    if (const int rc = ReadRealMatrix(ctx, InputDepth(n, 0), &xm); rc != kOk) return rc;
    if (const int rc = ReadRealMatrix(ctx, InputDepth(n, 1), &ym); rc != kOk) return rc;
    // x runs along the columns and y along the rows, with separate bits for each. For a 2 x 3
    // matrix, three x values and a full 2 x 3 y give 1 + 8 = 9.
    if (const int rc = CoordinateFlags(xm, m, cols, cols, 1, 2, &flags); rc != kOk) return rc;
    if (const int rc = CoordinateFlags(ym, m, cols, m, 4, 8, &flags); rc != kOk) return rc;
  }
  // A 2 x 3 matrix with vector coordinates has 3 + 2 + 6 = 11 values. The 7 added below covers the
  // style and the three numbers after it.
  const int64_t values = (grid ? xm.count() + ym.count() : 0) + cm.count();
  ElementCursor cur;
  if (const int rc = BeginCommandElement(c, kPcolorElement, id, 0, 7 + values, &cur); rc != kOk)
    return rc;
  PutStyle(&cur, &styles.At(0), true);
  PutNumber(&cur, flags);
  PutNumber(&cur, m);
  PutNumber(&cur, cols);
  if (grid) {
    PutNumbers(&cur, xm.re, xm.count());
    PutNumbers(&cur, ym.re, ym.count());
  }
  PutNumbers(&cur, cm.re, cm.count());
  if (const int rc = FinishElement(&c->list, &cur); rc != kOk) return rc;
  ScaleObject* s = &c->subplot->scale;
  if (grid) {
    // x and y can differ in length, so each goes in by its own call with the other axis null.
    ExtendAutoScaleLimits(s, xm.re, nullptr, nullptr, static_cast<int>(xm.count()));
    ExtendAutoScaleLimits(s, nullptr, ym.re, nullptr, static_cast<int>(ym.count()));
  } else if (m > 0 && cols > 0) {
    const double xs[2] = {1, static_cast<double>(cols)}, ys[2] = {1, static_cast<double>(m)};
    ExtendAutoScaleLimits(s, xs, ys, nullptr, 2);
  }
  DropValues(ctx, 0, n);
  return kOk;
}

// ---- colormap -----------------------------------------------------------------

namespace {

// Start of the section being drawn: the last subplot header of the list (0
// without one). Each subplot keeps its own colour map there.
int32_t DrawnSectionStart(const DisplayListWriter& list) {
  // The scan stops at the first element that cannot be read, so a header behind a damaged one is
  // not found.
  const DisplayListView view{list.base, list.fill};
  int32_t start = 0;
  ElementView e;
  for (int32_t at = 0; at < list.fill && ReadElement(view, at, &e); at += e.size())
    if (e.kind == kSubplotHeaderElement) start = at;
  return start;
}

// Removes every colour-map element of the section being drawn, moving the
// later elements down over it; other subplots keep theirs.
void RemoveColormaps(DisplayListWriter* list) {
  const DisplayListView view{list->base, list->fill};
  // Both positions start at the section, so the cells before it are not touched. With elements of
  // 10, 20 and 5 cells, the middle one a map, the last moves from offset 30 to 10 and fill drops
  // by 20.
  int32_t read = DrawnSectionStart(*list), write = read;
  ElementView e;
  while (read < list->fill && ReadElement(view, read, &e)) {
    const int32_t size = e.size();
    if (e.kind != kColormapElement) {
      if (write != read)
        std::memmove(list->base + write, list->base + read, static_cast<size_t>(size) * 8);
      write += size;
    }
    read += size;
  }
  // A damaged tail stays as it was, after the kept elements.
  if (read < list->fill) {
    std::memmove(list->base + write, list->base + read,
                 static_cast<size_t>(list->fill - read) * 8);
    write += list->fill - read;
  }
  list->fill = write;
}

// The last colour map of the section being drawn, or null.
const double* FindColormap(const DisplayListWriter& list, int32_t* k) {
  const DisplayListView view{list.base, list.fill};
  ElementReader reader(view, DrawnSectionStart(list), false);
  ElementView e;
  const double* found = nullptr;
  // Runs on to the end instead of stopping at the first match, so a later map wins. The result
  // points into the list itself and holds only until the list changes.
  while (reader.Next(&e)) {
    int32_t count = 0;
    if (e.kind == kColormapElement && e.Count(4, 3, &count)) {
      found = e.Cells(5, int64_t{3} * count);
      *k = count;
      // A map of no rows has no values to point at, so the pointer goes to its count cell and
      // still differs from finding no map.
      if (found == nullptr && count == 0) found = e.cells + 4;
    }
  }
  return found;
}

int PushColormap(EngineContext* ctx, const double* map, int32_t k) {
  // No map and a map of no rows both read back as an empty matrix. Otherwise the values are
  // transposed, since the list holds them column by column: with k = 2, out[3], the first value of
  // the second row, comes from map[1].
  if (map == nullptr || k == 0) return PushEmpty(ctx);
  double* out = nullptr;
  if (const int rc = PushMatrix(ctx, k, 3, &out, nullptr); rc != kOk) return rc;
  for (int32_t i = 0; i < k; ++i)
    for (int32_t j = 0; j < 3; ++j) out[3 * i + j] = map[j * k + i];
  return kOk;
}

}  // namespace

int ColormapCommand(DrawContract* c) {
  EngineContext* ctx = c->ctx;
  if (c->nargin == 0) {
    if (c->nargout == 0) return kOk;
    int32_t k = 0;
    const double* map = FindColormap(c->list, &k);
    return PushColormap(ctx, map, k);
  }
  // A text is no colour map. It fails with 45: the engine would answer 46
  // by calling again with the text's codes as numbers.
  if (IsChar(ctx, 0)) return kErrWrongType;
  RealMatrix m;
  // Unlike text, other input that the reader refuses is answered with 46.
  if (ReadRealMatrix(ctx, 0, &m) != kOk) return kErrWrongType46;
  if (m.count() != 0 && m.cols != 3) return kErrBadSize;
  // Written as a negated range test so that NaN, which fails every comparison, is refused as well.
  for (int64_t i = 0; i < m.count(); ++i)
    if (!(m.re[i] >= 0 && m.re[i] <= 1)) return kErrOutOfRangeArg;
  // An empty input of whatever shape becomes a map of no rows, which is still stored as an
  // element.
  const int32_t k = m.count() == 0 ? 0 : m.rows;
  // The old maps go first, so the room check sees the list without them.
  DisplayListWriter trial = c->list;
  if (trial.fill != 0) RemoveColormaps(&trial);
  // An empty list has no subplot header yet, so room for one is counted too.
  const int64_t header = trial.fill == 0 ? kSubplotHeaderCells : 0;
  if (!HasRoom(trial, header + kElementHeaderCells + 1 + 3 * int64_t{k})) return kErrPlotOverflow;
  c->list = trial;
  ElementCursor cur;
  if (const int rc = BeginCommandElement(c, kColormapElement, -1, -1, 1 + 3 * int64_t{k}, &cur);
      rc != kOk)
    return rc;
  PutNumber(&cur, k);
  // Stores the whole first column, then the second and third, which is the order PushColormap
  // undoes. For two rows the input is read at 0, 3, 1, 4, 2, 5.
  for (int32_t j = 0; j < 3; ++j)
    for (int32_t i = 0; i < k; ++i) PutNumber(&cur, m.re[3 * i + j]);
  if (const int rc = FinishElement(&c->list, &cur); rc != kOk) return rc;
  if (c->nargout == 1) return kOk;  // the input is the result
  // With nargout 0 nothing takes the input's place; a negative nargout gets a void value instead.
  PopValue(ctx);
  return c->nargout < 0 ? PushVoid(ctx) : kOk;
}

}  // namespace kvx
