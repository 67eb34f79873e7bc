// Display-list elements: the cell layout every graphics command writes and
// every reader (renderer, hit test, gestures) reads. An element is a 4-cell
// header [kind, id, number within its command, length L of the rest], then
// L cells: 8, 4 or no style cells and the data. A subplot section begins
// with a subplot header element [76, -1, -1, 1, index]. Lists are part of the
// stored image, so the reader here trusts nothing: it checks each element's
// length against the list end and every count and text against the length.
#pragma once

#include <cstdint>

#include "graphics/commands/plot_cells.h"
#include "graphics/commands/style_record.h"

namespace kvx {

enum ElementKind : int32_t {
#define KVX_ELEMENT(kind, name, style) k##name = kind,
#include "graphics/commands/element_kinds.def"
#undef KVX_ELEMENT
};

constexpr int32_t kFirstElementKind = 1;
constexpr int32_t kLastElementKind = 76;
constexpr int32_t kFirstResponseDataElement = 21;
constexpr int32_t kLastResponseDataElement = 47;
constexpr int32_t kElementHeaderCells = 4;
constexpr int32_t kSubplotHeaderCells = 5;
static_assert(kSubplotHeaderElement == kLastElementKind);

// True for the kinds 1 to 76 that are written (3 never is).
bool IsKnownElementKind(int32_t kind);
// Style cells of a kind: 8, 4 or 0.
int32_t ElementStyleCells(int32_t kind);
// The kind's name, "" for an unknown kind.
const char* ElementKindName(int32_t kind);

// Cells that hold packed data.
constexpr int64_t FaceTableCells(int64_t entries) { return entries <= 0 ? 0 : (entries + 1) / 2; }
constexpr int64_t Sample8Cells(int64_t samples) { return samples <= 0 ? 0 : (samples + 7) / 8; }
constexpr int64_t Sample16Cells(int64_t samples) { return samples <= 0 ? 0 : (samples + 3) / 4; }

// ---- Writing ---------------------------------------------------------------

// The open display list: elements go at base + fill, up to capacity cells.
struct DisplayListWriter {
  double* base = nullptr;
  int32_t fill = 0;
  int32_t capacity = 0;
};

// True when `cells` more cells fit below the capacity. A command checks all
// its elements first, so that it writes all of them or none.
bool HasRoom(const DisplayListWriter& list, int64_t cells);

// Cursor over the cells of one element being written. Writes past the
// element's reserved length are refused and make FinishElement fail.
struct ElementCursor {
  double* element = nullptr;  // cell 0
  int32_t at = 0;             // next cell to write
  int32_t end = 0;            // 4 + reserved length
  bool overflow = false;
};

// Starts an element of `rest` cells after its header at the list's fill:
// writes kind, id and number; 10001 when 4 + rest cells do not fit.
[[nodiscard]] int BeginElement(DisplayListWriter* list, int32_t kind, double id, int32_t number,
                               int64_t rest, ElementCursor* out);
void PutNumber(ElementCursor* c, double v);
void PutNumbers(ElementCursor* c, const double* v, int64_t n);
// The style cells: S8, or S4 with line_part_only.
void PutStyle(ElementCursor* c, const StyleRecord* style, bool line_part_only);
// Text bytes in (n + 7) / 8 cells, the last one zero-padded.
void PutText(ElementCursor* c, const char* text, int64_t n);
// Face-table entries, two little-endian 32-bit integers per cell (the last
// half zero when the count is odd).
void PutFaceTable(ElementCursor* c, const int32_t* entries, int64_t n);
// Image samples packed in cell order, little-endian for 16-bit samples.
void PutSamples8(ElementCursor* c, const uint8_t* samples, int64_t n);
void PutSamples16(ElementCursor* c, const uint16_t* samples, int64_t n);
// Reserves `cells` cells of packed bytes, zeroed, for a writer that fills
// them itself (in cell order, little-endian); null when they do not fit.
unsigned char* PutByteCells(ElementCursor* c, int64_t cells);
// Writes the length cell (the cells written after the header) and advances
// the fill. 10001, nothing committed, when a put went past the reservation.
[[nodiscard]] int FinishElement(DisplayListWriter* list, ElementCursor* c);

// ---- Reading ---------------------------------------------------------------

// One element as read; all accessors check their cells against the element.
struct ElementView {
  const double* cells = nullptr;  // cell 0 of the element
  int32_t position = 0;           // of cell 0 within the list
  int32_t kind = 0;
  double id = -1;
  int32_t number = 0;
  int32_t length = 0;  // L: cells after the header

  int32_t size() const { return kElementHeaderCells + length; }
  // n cells from cell `at`, or null when they do not lie inside the element.
  const double* Cells(int64_t at, int64_t n) const;
  // Cell `at` as a number; false outside the element.
  bool Number(int64_t at, double* out) const;
  // Cell `at` as an integer (truncated, range-checked); false for NaN,
  // infinities, out-of-range values and cells outside the element.
  bool Int(int64_t at, int32_t* out) const;
  // Cell `at` as a count of items of `cells_per_item` cells each that must
  // still fit in the element after cell at + 1; false otherwise.
  bool Count(int64_t at, int64_t cells_per_item, int32_t* out) const;
  // A text of `bytes` bytes from cell `at`; false when it passes the element.
  bool Text(int64_t at, int64_t bytes, const char** out) const;
  // Entry i of a face table that starts at cell `at`.
  bool FaceEntry(int64_t at, int64_t i, int32_t* out) const;
  // The id as an integer when it is one (not negative, not NaN).
  bool HitId(int32_t* out) const;
  // The style of the element's style cells over the start record; false when
  // the kind has no style cells or they do not lie inside the element.
  bool Style(const StyleRecord* start, StyleRecord* out) const;
};

// A display list as read: `length` cells from base.
struct DisplayListView {
  const double* base = nullptr;
  int32_t length = 0;
};

// Reads the element at pos: false when its header or its rest passes the
// list end or its length cell is no count. Unknown kinds are read too.
bool ReadElement(const DisplayListView& list, int32_t pos, ElementView* out);

// Walks elements from a start position by 4 + L, yielding known kinds and
// skipping the others. With stop_at_section it ends at the next subplot
// header (the first element, normally the section's own header, is given).
class ElementReader {
 public:
  ElementReader(const DisplayListView& list, int32_t start, bool stop_at_section)
      : list_(list), pos_(start), first_(start), stop_(stop_at_section) {}
  bool Next(ElementView* out);
  int32_t position() const { return pos_; }

 private:
  DisplayListView list_;
  int32_t pos_;
  int32_t first_;
  bool stop_;
};

// Position of the subplot header of subplot `index`, or -1.
int32_t FindSubplotSection(const DisplayListView& list, int32_t index);

}  // namespace kvx
