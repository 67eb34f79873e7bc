/*
 * Writes plot elements into an array of double cells and reads them back with bounds checks. A
 * writer calls BeginElement, then the Put functions in the cell order the readers expect, then
 * FinishElement. The list's fill moves only in that last call, so an element that overflows or is
 * abandoned leaves the list as long as it was. On the reading side ReadElement validates a header,
 * ElementReader steps on by each element's size, and the ElementView accessors use Cells to bound
 * what they touch.
 */
#include "graphics/commands/display_list.h"

#include <cstring>

#include "graphics/commands/plot_arena.h"

namespace kvx {

namespace {

struct KindInfo {
  int32_t kind;
  const char* name;
  int32_t style_cells;
};

// The row of a kind is at index kind - 1, and the lookups below rely on that without searching.
// The two asserts stop the build when a row is missing or out of order, so the unused kind needs
// its row too.
constexpr KindInfo kKinds[] = {
#define KVX_ELEMENT(kind, name, style) {kind, #name, style},
#include "graphics/commands/element_kinds.def"
#undef KVX_ELEMENT
};
static_assert(sizeof kKinds / sizeof kKinds[0] == kLastElementKind, "one row per kind");

constexpr bool KindsInOrder() {
  for (int32_t i = 0; i < kLastElementKind; ++i) {
    if (kKinds[i].kind != i + 1) return false;
  }
  return true;
}
static_assert(KindsInOrder(), "rows in kind order");

// Reserves n cells of the element, or marks the cursor overflowed.
bool Take(ElementCursor* c, int64_t n) {
  // Once set, overflow stays set and later puts are refused, so callers may skip checking each put
  // and test once in FinishElement. Comparing n with the cells left avoids adding a huge n to the
  // position.
  if (c->overflow || n < 0 || n > c->end - c->at) {
    c->overflow = true;
    return false;
  }
  return true;
}

}  // namespace

bool IsKnownElementKind(int32_t kind) {
  return kind >= kFirstElementKind && kind <= kLastElementKind && kind != kUnusedElement;
}

int32_t ElementStyleCells(int32_t kind) {
  // The kind test must come first, as it keeps the index inside the table.
  return IsKnownElementKind(kind) ? kKinds[kind - 1].style_cells : 0;
}

const char* ElementKindName(int32_t kind) {
  return IsKnownElementKind(kind) ? kKinds[kind - 1].name : "";
}

bool HasRoom(const DisplayListWriter& list, int64_t cells) {
  return cells >= 0 && int64_t{list.fill} + cells <= list.capacity;
}

int BeginElement(DisplayListWriter* list, int32_t kind, double id, int32_t number, int64_t rest,
                 ElementCursor* out) {
  // The sum is 64-bit, and passing this check proves that it fits the 32-bit cursor fields set
  // below.
  if (rest < 0 || !HasRoom(*list, kElementHeaderCells + rest)) return kErrPlotOverflow;
  double* e = list->base + list->fill;
  e[0] = kind;
  e[1] = id;
  e[2] = number;
  // The length stays 0 until FinishElement knows how many cells were really written.
  e[3] = 0;
  *out = ElementCursor{e, kElementHeaderCells, static_cast<int32_t>(kElementHeaderCells + rest),
                       false};
  return 0;
}

void PutNumber(ElementCursor* c, double v) {
  if (Take(c, 1)) c->element[c->at++] = v;
}

void PutNumbers(ElementCursor* c, const double* v, int64_t n) {
  if (!Take(c, n)) return;
  // With n of 0 the copy is skipped, so v may then be null.
  if (n > 0) std::memcpy(c->element + c->at, v, static_cast<size_t>(n) * kPlotCellBytes);
  c->at += static_cast<int32_t>(n);
}

void PutStyle(ElementCursor* c, const StyleRecord* style, bool line_part_only) {
  const int32_t cells = line_part_only ? kStyleLinePartCells : kStyleAllCells;
  // Space for the whole style is taken at once, so a style that does not fit writes no cell.
  if (!Take(c, cells)) return;
  // The style cells are numbered from the element's cell 0 plus 4.
  StoreElementStyle(c->element + c->at - kStyleFirstCell, 0, style, line_part_only);
  c->at += cells;
}

namespace {

// Reserves `cells` cells as zeroed bytes and advances the cursor; null when
// they do not fit (the cursor is then overflowed) or there are none.
unsigned char* TakeBytes(ElementCursor* c, int64_t cells) {
  if (!Take(c, cells) || cells == 0) return nullptr;
  unsigned char* out = reinterpret_cast<unsigned char*>(c->element + c->at);
  // Zeroing first is what pads the last cell when the packed data does not fill it.
  std::memset(out, 0, static_cast<size_t>(cells) * kPlotCellBytes);
  c->at += static_cast<int32_t>(cells);
  return out;
}

}  // namespace

void PutText(ElementCursor* c, const char* text, int64_t n) {
  // The test must precede the narrowing cast, which could otherwise turn a huge length into a
  // small one that fits.
  if (n > INT32_MAX) {
    c->overflow = true;
    return;
  }
  if (unsigned char* out = TakeBytes(c, TextCells(static_cast<int32_t>(n)))) {
    std::memcpy(out, text, static_cast<size_t>(n));
  }
}

void PutFaceTable(ElementCursor* c, const int32_t* entries, int64_t n) {
  unsigned char* out = TakeBytes(c, FaceTableCells(n));
  for (int64_t k = 0; out && k < n; ++k) {
    const uint32_t w = static_cast<uint32_t>(entries[k]);
    // Shifting an unsigned copy fixes the byte order whatever the host's is, negative entries
    // included. Three entries take 2 cells, or 16 bytes; bytes 0 to 11 are written and 12 to 15
    // stay zero.
    for (int b = 0; b < 4; ++b) out[4 * k + b] = static_cast<unsigned char>(w >> (8 * b));
  }
}

unsigned char* PutByteCells(ElementCursor* c, int64_t cells) { return TakeBytes(c, cells); }

void PutSamples8(ElementCursor* c, const uint8_t* samples, int64_t n) {
  if (unsigned char* out = TakeBytes(c, Sample8Cells(n))) {
    std::memcpy(out, samples, static_cast<size_t>(n));
  }
}

void PutSamples16(ElementCursor* c, const uint16_t* samples, int64_t n) {
  unsigned char* out = TakeBytes(c, Sample16Cells(n));
  for (int64_t k = 0; out && k < n; ++k) {
    out[2 * k] = static_cast<unsigned char>(samples[k]);
    out[2 * k + 1] = static_cast<unsigned char>(samples[k] >> 8);
  }
}

int FinishElement(DisplayListWriter* list, ElementCursor* c) {
  if (c->overflow) return kErrPlotOverflow;
  // The length counts cells written, not cells reserved. With 10 reserved and 7 written, the
  // length cell is 7, the fill grows by 11 and the next element starts right there.
  c->element[3] = c->at - kElementHeaderCells;
  list->fill += c->at;
  return 0;
}

// ---- Reading ---------------------------------------------------------------

const double* ElementView::Cells(int64_t at, int64_t n) const {
  // Testing at before subtracting keeps size() - at from going negative or overflowing. An empty
  // range at the very end is accepted and gives a non-null pointer that must not be read.
  if (at < 0 || n < 0 || at > size() || n > size() - at) return nullptr;
  return cells + at;
}

bool ElementView::Number(int64_t at, double* out) const {
  const double* c = Cells(at, 1);
  if (!c) return false;
  *out = *c;
  return true;
}

bool ElementView::Int(int64_t at, int32_t* out) const {
  const double* c = Cells(at, 1);
  return c && CellToInt32(*c, out);
}

bool ElementView::Count(int64_t at, int64_t cells_per_item, int32_t* out) const {
  int32_t n = 0;
  if (!Int(at, &n) || n < 0 || cells_per_item < 0) return false;
  // In an element of 12 cells with the count in cell 8, one cell per item, a count of 3 fits cells
  // 9 to 11 and a count of 4 is refused. The 64-bit product cannot wrap for a large count.
  if (!Cells(at + 1, int64_t{n} * cells_per_item)) return false;
  *out = n;
  return true;
}

bool ElementView::Text(int64_t at, int64_t bytes, const char** out) const {
  if (bytes < 0 || bytes > INT32_MAX) return false;
  const double* c = Cells(at, TextCells(static_cast<int32_t>(bytes)));
  // The result points into the list itself and need not be followed by a zero byte, so callers
  // must keep to the byte count.
  if (!c) return false;
  *out = reinterpret_cast<const char*>(c);
  return true;
}

bool ElementView::FaceEntry(int64_t at, int64_t i, int32_t* out) const {
  if (i < 0) return false;
  // Two entries share a cell: entry 5 is in cell at + 2, at byte 4.
  const double* c = Cells(at + i / 2, 1);
  if (!c) return false;
  *out = static_cast<int32_t>(CellWord(c, static_cast<int32_t>(i % 2) * 4));
  return true;
}

bool ElementView::HitId(int32_t* out) const {
  int32_t v = 0;
  if (!CellToInt32(id, &v) || v < 0) return false;
  *out = v;
  return true;
}

bool ElementView::Style(const StyleRecord* start, StyleRecord* out) const {
  const int32_t n = ElementStyleCells(kind);
  if (n == 0 || !Cells(kStyleFirstCell, n)) return false;
  LoadElementStyle(cells, 0, n == kStyleLinePartCells, start, out);
  return true;
}

bool ReadElement(const DisplayListView& list, int32_t pos, ElementView* out) {
  // Subtracting the header from the list length avoids overflow for a large pos and also rejects
  // lists shorter than a header.
  if (pos < 0 || pos > list.length - kElementHeaderCells) return false;
  const double* e = list.base + pos;
  int32_t length = 0;
  if (!CellToInt32(e[3], &length) || length < 0 ||
      length > list.length - pos - kElementHeaderCells) {
    return false;
  }
  int32_t kind = 0;
  // An unreadable kind becomes 0, which is not a known kind. The element is still returned with a
  // valid length, so a walk can step over it.
  if (!CellToInt32(e[0], &kind)) kind = 0;
  int32_t number = 0;
  if (!CellToInt32(e[2], &number)) number = 0;
  *out = ElementView{e, pos, kind, e[1], number, length};
  return true;
}

bool ElementReader::Next(ElementView* out) {
  ElementView e;
  // Each step is at least the 4 header cells, so the walk ends even when lengths are 0.
  while (ReadElement(list_, pos_, &e)) {
    // The position stays on the next section's header, so further calls keep returning false.
    if (stop_ && e.kind == kSubplotHeaderElement && pos_ != first_) return false;
    pos_ += e.size();
    if (IsKnownElementKind(e.kind)) {
      *out = e;
      return true;
    }
  }
  return false;
}

int32_t FindSubplotSection(const DisplayListView& list, int32_t index) {
  ElementReader reader(list, 0, false);
  ElementView e;
  while (reader.Next(&e)) {
    int32_t k = 0;
    // The index is the first cell after the header. If two sections carry the same index, the
    // first one wins.
    if (e.kind == kSubplotHeaderElement && e.Int(4, &k) && k == index) return e.position;
  }
  return -1;
}

}  // namespace kvx
