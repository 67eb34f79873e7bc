/*
 * Parses style strings and colour names, and moves StyleRecords to and from the cells of a plot
 * element. WalkItems splits a string into items of at most one colour and one style character, and
 * ApplyItem lays one item over a record. The public parsing functions wrap these two for 8-bit and
 * 16-bit text; no state is kept between calls, so an item is found by walking the string from its
 * start. StoreElementStyle and LoadStyleCells must agree on the layout: four cells for the line
 * part, then four for the marker.
 */
#include "graphics/commands/style_record.h"

#include <cstring>

#include "graphics/commands/plot_cells.h"

namespace kvx {

namespace {

// Covers a leading comma, a malformed h(...) colour and an unknown style character; success is 0.
constexpr int kErrUnknownOption = 108;

// The value holds red in its lowest byte, then green, blue and alpha: orange, 0xFF00A5FF, is red
// 255, green 165, blue 0, alpha 255.
struct NamedColor {
  const char* name;
  uint32_t value;
};

// Searched in this order; the first equal name wins.
constexpr NamedColor kColorNameTable[] = {
    {"black", 0xFF000000u},   {"blue", 0xFFFF0000u},     {"green", 0xFF008000u},
    {"cyan", 0xFFFFFF00u},    {"red", 0xFF0000FFu},      {"magenta", 0xFFFF00FFu},
    {"yellow", 0xFF00FFFFu},  {"white", 0xFFFFFFFFu},    {"aqua", 0xFFFFFF00u},
    {"fuchsia", 0xFFFF00FFu}, {"gray", 0xFF808080u},     {"lime", 0xFF00FF00u},
    {"maroon", 0xFF000080u},  {"navy", 0xFF800000u},     {"olive", 0xFF008080u},
    {"orange", 0xFF00A5FFu},  {"purple", 0xFF800080u},   {"silver", 0xFFC0C0C0u},
    {"teal", 0xFF808000u},    {"grey", 0xFF808080u},     {"darkgray", 0xFFA9A9A9u},
    {"darkgrey", 0xFFA9A9A9u}, {"darkgreen", 0xFF004000u},
};

struct ColorLetter {
  char letter;
  uint32_t value;
};

// The letter h is absent because it opens a hexadecimal colour. IsColorStart claims these letters
// in either case, so none of them can serve as a style character.
constexpr ColorLetter kColorLetters[] = {
    {'k', 0xFF000000u}, {'b', 0xFFFF0000u}, {'g', 0xFF008000u}, {'c', 0xFFFFFF00u},
    {'r', 0xFF0000FFu}, {'m', 0xFFFF00FFu}, {'y', 0xFF00FFFFu}, {'w', 0xFFFFFFFFu},
};

int HexDigit(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

// Changes only A to Z, so the result does not depend on a locale.
char32_t LowerAscii(char32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// Bytes red, green, blue, alpha from 3, 4, 6 or 8 hex digits (alpha 255 when
// not given); false for another count or a non-digit.
template <class C>
bool HexColor(const C* digits, int32_t n, uint8_t* rgba) {
  if (n != 3 && n != 4 && n != 6 && n != 8) return false;
  // Up to 4 digits mean one digit per channel, doubled by the factor 17: "F80" gives 15 * 17 =
  // 255, 8 * 17 = 136 and 0, the same as "FF8800".
  const int32_t width = n <= 4 ? 1 : 2;
  rgba[3] = 255;
  for (int32_t k = 0; k < n / width; ++k) {
    int value = 0;
    for (int32_t j = 0; j < width; ++j) {
      const int d = HexDigit(digits[k * width + j]);
      // A bad digit can leave rgba half written, so callers pass a local array and use it only on
      // success.
      if (d < 0) return false;
      value = value * 16 + d;
    }
    rgba[k] = static_cast<uint8_t>(width == 1 ? value * 17 : value);
  }
  return true;
}

bool IsColorStart(char32_t c) {
  if (LowerAscii(c) == 'h') return true;
  for (const ColorLetter& l : kColorLetters) {
    if (LowerAscii(c) == static_cast<char32_t>(l.letter)) return true;
  }
  return false;
}

// One item of a style string.
struct StyleItem {
  bool has_color = false;
  bool upper = false;  // upper-case colour spec: thick line
  uint32_t color = kColorBlack;
  bool has_style = false;
  char32_t style = 0;
  // At 2 the item is full, and WalkItems closes it before taking another colour or style.
  int parts() const { return int{has_color} + int{has_style}; }
};

// Reads the colour spec at pos (a letter or h(...)); advances pos. 108 for a
// malformed hexadecimal colour.
template <class C>
int ReadColorSpec(const C* text, int32_t length, int32_t* pos, StyleItem* item) {
  const char32_t c = text[*pos];
  item->has_color = true;
  // Only the case of the leading letter counts: H(ff8000) is thick, h(FF8000) is not.
  item->upper = c >= 'A' && c <= 'Z';
  if (LowerAscii(c) != 'h') {
    for (const ColorLetter& l : kColorLetters) {
      if (LowerAscii(c) == static_cast<char32_t>(l.letter)) item->color = l.value;
    }
    *pos += 1;
    return 0;
  }
  // For "h(F80)r" at position 0, open is 1 and close is 5, so 3 digits go to HexColor and the walk
  // goes on at 6.
  const int32_t open = *pos + 1;
  if (open >= length || text[open] != '(') return kErrUnknownOption;
  int32_t close = open + 1;
  while (close < length && text[close] != ')') ++close;
  if (close >= length) return kErrUnknownOption;
  uint8_t rgba[4] = {0, 0, 0, 255};
  if (!HexColor(text + open + 1, close - open - 1, rgba)) return kErrUnknownOption;
  item->color = ColorWord(rgba);
  *pos = close + 1;
  return 0;
}

// Splits the text into items; counts them and copies item `wanted` out.
template <class C>
int WalkItems(const C* text, int32_t length, int32_t wanted, int32_t* out_count,
              StyleItem* out_item) {
  int32_t count = 0;
  StyleItem current;
  auto finish = [&] {
    // An item with no parts is ignored, so doubled or trailing commas add nothing to the count.
    if (current.parts() == 0) return;
    if (count == wanted && out_item) *out_item = current;
    ++count;
    current = StyleItem{};
  };
  // The loop has no step of its own: each branch moves pos on, ReadColorSpec by the whole spec.
  for (int32_t pos = 0; pos < length;) {
    const char32_t c = text[pos];
    if (c == ',') {
      if (pos == 0) return kErrUnknownOption;
      finish();
      ++pos;
    } else if (IsColorStart(c)) {
      // "r-b:" gives two items, red with '-' and blue with ':'. Colour and style may come in
      // either order, so "-r" is one item, while "ro-" is a red 'o' and then a '-' without a
      // colour.
      if (current.parts() == 2 || current.has_color) finish();
      if (int rc = ReadColorSpec(text, length, &pos, &current); rc != 0) return rc;
    } else {
      if (current.parts() == 2 || current.has_style) finish();
      current.has_style = true;
      // Stored unchecked; ApplyItem is what rejects an unknown character.
      current.style = c;
      ++pos;
    }
  }
  finish();
  if (out_count) *out_count = count;
  return 0;
}

// Applies one item to a record.
int ApplyItem(const StyleItem& item, StyleRecord* r) {
  const uint32_t c = item.has_color ? item.color : kColorBlack;
  const uint8_t thick = item.upper ? StyleFlags::Thick : 0;
  if (item.has_color) r->flags &= static_cast<uint8_t>(~StyleFlags::DefaultColors);
  // A colour alone keeps the record's line style and marker, and recolours the marker edge and the
  // fill only when the record has them.
  if (!item.has_style) {
    r->color = c;
    if (r->marker != 0) r->markerEdgeColor = c;
    if (r->flags & StyleFlags::Fill) r->fillColor = c;
    r->flags |= thick;
  } else {
    const char32_t s = item.style;
    // Assigns the whole flag byte instead of adding to it, so flags from the start record, such as
    // Fill, are dropped.
    auto line_variant = [&](uint8_t flags) {
      r->lineStyle = kLineSolid;
      r->color = c;
      r->marker = 0;
      r->flags = flags | thick;
    };
    switch (s) {
      case ' ':
        r->lineStyle = kLineNone;
        r->marker = 0;
        break;
      case '_': case '-': case ':': case '!': case 'n':
        r->color = c;
        r->lineStyle = static_cast<uint8_t>(s);
        r->marker = 0;
        r->flags |= thick;
        break;
      // A marker item colours only the marker edge; the line is switched off but its stored colour
      // stays.
      case '*': case '+': case '.': case '[': case '^': case 'v': case 'o': case 'x': case '<':
        r->lineStyle = kLineNone;
        r->markerEdgeColor = c;
        // A style is a single character here, so '<' gives the 'd' that the marker table has for
        // "<>".
        r->marker = s == '<' ? 'd' : static_cast<uint8_t>(s);
        r->flags |= thick;
        break;
      case 'a':
        line_variant(StyleFlags::ArrowEnd);
        break;
      case 'A':
        line_variant(StyleFlags::ArrowStart | StyleFlags::ArrowEnd);
        break;
      case 's':
        line_variant(StyleFlags::Stairs);
        break;
      case 't':
        // line_variant clears the marker, so the 'o' head must be set after it.
        line_variant(StyleFlags::Stems);
        r->markerEdgeColor = c;
        r->marker = 'o';
        break;
      case 'f':
        r->lineStyle = kLineNone;
        r->marker = 0;
        r->color = r->fillColor = c;
        // A fill without a colour is black and marked DefaultColors again.
        r->flags = item.has_color ? StyleFlags::Fill
                                  : static_cast<uint8_t>(StyleFlags::Fill | StyleFlags::DefaultColors);
        break;
      default:
        return kErrUnknownOption;
    }
  }
  // Placed after the switch to see the final line style: "Rn" ends as a thick solid line, "rn"
  // keeps 'n'.
  if (item.upper && r->lineStyle == 'n') r->lineStyle = kLineSolid;
  return 0;
}

template <class C>
int ParseString(const C* text, int32_t length, int32_t index, int32_t* out_count,
                StyleRecord* record) {
  StyleItem item;
  int32_t count = 0;
  // Without a record the wanted index is -1, which no item has, so the walk only counts.
  if (int rc = WalkItems(text, length, record ? index : -1, &count, &item); rc != 0) return rc;
  if (out_count) *out_count = count;
  // An index outside the string succeeds and leaves the record unchanged; ParseItem wraps it
  // instead.
  if (record && index >= 0 && index < count) return ApplyItem(item, record);
  return 0;
}

template <class C>
int ParseItem(const C* text, int32_t length, int32_t index, const StyleRecord* start,
              StyleRecord* out) {
  // Built locally, so *out keeps its value when parsing fails.
  StyleRecord r;
  if (start) r = *start;
  else InitStyleRecord(&r);
  if (length > 0) {
    int32_t count = 0;
    if (int rc = WalkItems(text, length, -1, &count, nullptr); rc != 0) return rc;
    if (count > 0) {
      // Items repeat in a cycle, and adding count corrects a negative remainder: with 3 items,
      // index 5 and index -1 both give 2. The test above keeps the division from meeting 0.
      const int32_t k = ((index % count) + count) % count;
      if (int rc = ParseString(text, length, k, nullptr, &r); rc != 0) return rc;
    }
  }
  *out = r;
  return 0;
}

template <class C>
bool LookupColor(const C* text, int32_t length, uint8_t* out_rgba) {
  // A negative length means that the text ends at a zero unit.
  if (length < 0) {
    length = 0;
    while (text[length] != 0) ++length;
  }
  uint8_t rgba[4] = {0, 0, 0, 255};
  // These lengths are '#' plus 3, 4, 6 or 8 digits. A '#' text of another length goes on to the
  // name search and fails there.
  if ((length == 4 || length == 5 || length == 7 || length == 9) && text[0] == '#') {
    if (!HexColor(text + 1, length - 1, rgba)) return false;
    std::memcpy(out_rgba, rgba, 4);
    return true;
  }
  for (const NamedColor& c : kColorNameTable) {
    if (static_cast<int32_t>(std::strlen(c.name)) != length) continue;
    bool equal = true;
    for (int32_t k = 0; k < length && equal; ++k) {
      // The table names are lower case, so only the text is folded; "Navy" matches.
      equal = LowerAscii(text[k]) == static_cast<char32_t>(c.name[k]);
    }
    if (!equal) continue;
    for (int k = 0; k < 4; ++k) out_rgba[k] = static_cast<uint8_t>(c.value >> (8 * k));
    return true;
  }
  return false;
}

// A record field stored as a number cell, read back with a range check.
int32_t CellInt(const double* cell) {
  int32_t v = 0;
  return CellToInt32(*cell, &v) ? v : 0;
}

void StoreWordCell(double* cell, uint32_t word) {
  unsigned char b[kPlotCellBytes] = {};
  // Clearing the cell first leaves its upper 4 bytes zero, because SetCellWord keeps the bytes it
  // does not write.
  SetCellBytes(cell, b);
  SetCellWord(cell, 0, word);
}

void StoreByteCell(double* cell, uint8_t b0, uint8_t b1) {
  const unsigned char b[kPlotCellBytes] = {b0, b1, 0, 0, 0, 0, 0, 0};
  SetCellBytes(cell, b);
}

}  // namespace

void InitStyleRecord(StyleRecord* record) {
  record->lineWidth = 0;
  record->markerSize = 0;
  record->lineStyle = kLineSolid;
  record->marker = 0;
  // Marks the colours below as not chosen; an item that names a colour clears the bit.
  record->flags = StyleFlags::DefaultColors;
  record->reserved = 0;
  record->color = kColorBlack;
  record->fillColor = kColorBlack;
  record->markerEdgeColor = kColorBlack;
  record->markerFaceColor = kColorWhite;
}

int ParseStyleString(const char* text, int32_t length, int32_t index, int32_t* out_count,
                     StyleRecord* record) {
  return ParseString(text, length, index, out_count, record);
}

int ParseStyleString(const char16_t* text, int32_t length, int32_t index, int32_t* out_count,
                     StyleRecord* record) {
  return ParseString(text, length, index, out_count, record);
}

int CountStyleItems(const char* text, int32_t length, int32_t* out_count) {
  // Succeeds even with an unknown style character, since no item is applied without a record.
  return ParseString(text, length, -1, out_count, nullptr);
}

int CountStyleItems(const char16_t* text, int32_t length, int32_t* out_count) {
  return ParseString(text, length, -1, out_count, nullptr);
}

int ParseStyleItem(const char* text, int32_t length, int32_t index, const StyleRecord* start,
                   StyleRecord* out) {
  return ParseItem(text, length, index, start, out);
}

int ParseStyleItem(const char16_t* text, int32_t length, int32_t index, const StyleRecord* start,
                   StyleRecord* out) {
  return ParseItem(text, length, index, start, out);
}

bool LookupColorName(const char* text, int32_t length, uint8_t* out_rgba) {
  return LookupColor(text, length, out_rgba);
}

bool LookupColorName(const char16_t* text, int32_t length, uint8_t* out_rgba) {
  return LookupColor(text, length, out_rgba);
}

void StoreElementStyle(double* base, int32_t position, const StyleRecord* record,
                       bool line_part_only) {
  double* cell = base + position + kStyleFirstCell;
  // A 32-bit integer fits a double exactly, so width and size are stored as numbers, while colours
  // and codes go in as raw bytes.
  cell[0] = record->lineWidth;
  StoreByteCell(cell + 1, record->lineStyle, record->flags);
  StoreWordCell(cell + 2, record->color);
  StoreWordCell(cell + 3, record->fillColor);
  // Cells 4 to 7 are not touched then, so an element without a marker part needs no room for them.
  if (line_part_only) return;
  cell[4] = record->markerSize;
  StoreByteCell(cell + 5, record->marker, 0);
  StoreWordCell(cell + 6, record->markerEdgeColor);
  StoreWordCell(cell + 7, record->markerFaceColor);
}

void LoadElementStyle(const double* base, int32_t position, bool line_part_only,
                      const StyleRecord* start, StyleRecord* out) {
  LoadStyleCells(base + position + kStyleFirstCell, line_part_only, start, out);
}

void LoadStyleCells(const double* cell, bool line_part_only, const StyleRecord* start,
                    StyleRecord* out) {
  StyleRecord r;
  if (start) r = *start;
  else InitStyleRecord(&r);
  r.lineWidth = CellInt(cell);
  r.lineStyle = CellByte(cell + 1, 0);
  // The flags must be read before the colours: with DefaultColors set, the stored colour cells are
  // ignored and the colours of the start record or the defaults stay.
  r.flags = CellByte(cell + 1, 1);
  const bool colors = (r.flags & StyleFlags::DefaultColors) == 0;
  if (colors) {
    r.color = CellWord(cell + 2);
    r.fillColor = CellWord(cell + 3);
  }
  if (!line_part_only) {
    // A cell with NaN or an out-of-range number reads as 0 instead of failing the load.
    r.markerSize = CellInt(cell + 4);
    r.marker = CellByte(cell + 5, 0);
    if (colors) {
      r.markerEdgeColor = CellWord(cell + 6);
      r.markerFaceColor = CellWord(cell + 7);
    }
  }
  *out = r;
}

}  // namespace kvx
