/*
 * Turns style arguments on the value stack (style strings, style structures, lists of them) into a
 * block of StyleRecords that takes the argument's place. GatherStyleOptions folds named arguments
 * into a structure, IsStyleArgument recognises an argument, and ParseStyleProperties converts it,
 * item by item for a string and element by element for a structure. Structure elements go through
 * PropertyReader, whose getters push one field, read it and pop it again, so depths stay the same
 * between reads. Addresses into stack values are fetched again after a push rather than kept. One
 * property table, indexed by the Property enum, serves plotset, named arguments and field checks.
 */
#include "graphics/commands/style_properties.h"

#include <cmath>
#include <cstring>

#include "engine/core/containers.h"
#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/name_table.h"
#include "engine/core/named_args.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"

namespace kvx {

namespace {

// The entry order must match the Property enum below, because RecordsFromStruct fills the id array
// by table index and PropertyReader reads it by enumerator. A new property needs an entry and an
// enumerator at the same position.
constexpr OptionEntry kStylePropertyTable[] = {
    {"ArrowEnd", kOptionBool, 0, {0, 0, 0, 0}},
    {"ArrowStart", kOptionBool, 0, {0, 0, 0, 0}},
    {"Color", kOptionEmpty, 0, {0, 0, 0, 0}},
    {"Fill", kOptionBool, 0, {0, 0, 0, 0}},
    {"FillColor", kOptionEmpty, 0, {0, 0, 0, 0}},
    {"LineStyle", kOptionText0, 0, {0, 0, 0, 0}},
    {"LineWidth", kOptionEmpty, 0, {0, 0, 0, 0}},
    {"Marker", kOptionText0, 0, {0, 0, 0, 0}},
    {"MarkerEdgeColor", kOptionEmpty, 0, {0, 0, 0, 0}},
    {"MarkerFaceColor", kOptionEmpty, 0, {0, 0, 0, 0}},
    {"Size", kOptionEmpty, 0, {0, 0, 0, 0}},
    {"Stairs", kOptionBool, 0, {0, 0, 0, 0}},
    {"Stems", kOptionBool, 0, {0, 0, 0, 0}},
    {"", kOptionEnd, 0, {0, 0, 0, 0}},
};

// Indexes of kStylePropertyTable.
enum Property : int {
  // Counted from 0 without the end entry: kColor is 2, kSize is 10 and kPropertyCount is 13, which
  // sizes the id array.
  kArrowEnd, kArrowStart, kColor, kFill, kFillColor, kLineStyle, kLineWidth, kMarker,
  kMarkerEdgeColor, kMarkerFaceColor, kSize, kStairs, kStems, kPropertyCount
};

// A code is the character itself, except that "<>" gives 'd' and "[]" shares '[' with "[". The
// null text ends the scan in GetCharProperty, so it must stay last.
constexpr StyleCodeName kMarkerNames[] = {
    {"", 0},     {".", '.'},  {"o", 'o'},  {"x", 'x'},  {"+", '+'},   {"*", '*'},
    {"^", '^'},  {"v", 'v'},  {"<", '<'},  {">", '>'},  {"<>", 'd'},  {"[", '['},
    {"[]", '['}, {nullptr, 0},
};

// A blank means no line; "_" is the solid line and "-" the dashed one.
constexpr StyleCodeName kLineStyleNames[] = {
    {"", kLineNone},   {" ", kLineNone},    {"_", kLineSolid},   {"-", kLineDashed},
    {":", kLineDotted}, {"!", kLineDashDot}, {nullptr, 0},
};

// A failed GetDims gives -1, which callers must tell apart from 0, the count of an empty value.
int64_t ElementCount(EngineContext* ctx, int32_t depth) {
  int64_t count = 0;
  DimsOut out;
  out.count = &count;
  return GetDims(ctx, depth, out) == kOk ? count : -1;
}

// The 16-bit units of the char array at depth.
bool CharUnits(EngineContext* ctx, int32_t depth, const char16_t** out, int32_t* out_length) {
  if (!IsChar(ctx, depth)) return false;
  int64_t count = 0;
  DimsOut dims;
  dims.count = &count;
  uint8_t* data = nullptr;
  // GetIntArray also delivers the units of a char array. A count above INT32_MAX is refused so
  // that the length fits the cast below.
  if (GetIntArray(ctx, depth, dims, nullptr, nullptr, &data) != kOk || count > INT32_MAX) {
    return false;
  }
  *out = reinterpret_cast<const char16_t*>(data);
  *out_length = static_cast<int32_t>(count);
  return true;
}

// The low 8 bits of trunc(255.9 v); 0 when that is no finite integer.
uint8_t ColorByte(double v) {
  // The factor 255.9 lets 1.0 reach 255 under truncation; 0.5 gives 127.95 and so 127. Values
  // outside 0 to 1 wrap instead of being clamped: 2.0 gives 511, whose low byte is 255, and -0.5
  // gives -127, stored as 129.
  const double scaled = 255.9 * v;
  if (!std::isfinite(scaled)) return 0;
  const int64_t t = TruncateToInt64(scaled);
  return t == INT64_MIN ? 0 : static_cast<uint8_t>(static_cast<uint64_t>(t) & 0xFF);
}

// Bytes from 0, 1, 3 or 4 numbers; false for another count.
template <class Get>
int ColorFromNumbers(int64_t count, Get get, uint8_t* rgba, bool* given) {
  *given = count > 0;
  // An empty value is a success without a colour, and rgba keeps what the caller put there.
  if (count == 0) return kOk;
  if (count != 1 && count != 3 && count != 4) return kErrBadSize;
  rgba[3] = 255;
  if (count == 1) {
    rgba[0] = rgba[1] = rgba[2] = get(0);
  } else {
    // With 4 numbers the last one replaces the alpha of 255 set above; with 3 that alpha stays.
    for (int64_t k = 0; k < count; ++k) rgba[k] = get(k);
  }
  return kOk;
}

// The colour of the top value, not popped.
int ReadColor(EngineContext* ctx, uint8_t* rgba, bool* given) {
  *given = false;
  // Text has to be handled before the integer branch, because GetIntArray accepts char arrays too,
  // as CharUnits shows.
  if (IsChar(ctx, 0)) {
    const char16_t* text = nullptr;
    int32_t length = 0;
    if (!CharUnits(ctx, 0, &text, &length)) return kErrWrongType;
    if (length == 0) return kOk;
    if (!LookupColorName(text, length, rgba)) {
      return RaiseErrorById(ctx, "zv:colorname", -1, "Unknown color name", -1);
    }
    *given = true;
    return kOk;
  }
  int64_t count = 0;
  DimsOut dims;
  dims.count = &count;
  double* re = nullptr;
  if (GetRealArray(ctx, 0, dims, &re, nullptr) == kOk) {
    return ColorFromNumbers(count, [&](int64_t k) { return ColorByte(re[k]); }, rgba, given);
  }
  float* fre = nullptr;
  if (GetSingleArray(ctx, 0, dims, &fre, nullptr) == kOk) {
    return ColorFromNumbers(count, [&](int64_t k) { return ColorByte(fre[k]); }, rgba, given);
  }
  int32_t element_size = 0;
  bool is_unsigned = false;
  uint8_t* data = nullptr;
  // Logical values are turned away here rather than read as integers; signed integers and elements
  // wider than 2 bytes are refused below.
  if (!IsLogical(ctx, 0) &&
      GetIntArray(ctx, 0, dims, &element_size, &is_unsigned, &data) == kOk) {
    if (!is_unsigned || (element_size != 1 && element_size != 2)) return kErrWrongType;
    // 16-bit samples by their high byte (little-endian storage).
    const int64_t step = element_size;
    // For 8-bit samples the index is k; for 16-bit samples it is 2k + 1, so 0x80FF gives 0x80.
    return ColorFromNumbers(count, [&](int64_t k) { return data[k * step + step - 1]; }, rgba,
                            given);
  }
  return kErrWrongType;
}

// Pushes field name_id of element `element` of the structure at depth.
int PushProperty(EngineContext* ctx, int32_t depth, int32_t element, int32_t name_id) {
  // An id of 0 counts as a missing field, with the same error that Optional later turns into
  // success. On success one value is left on the stack for the caller to pop.
  if (name_id == 0) return kErrUndefField;
  return PushStructArrayField(ctx, depth, element, name_id);
}

// Sets or clears bits of a flag byte.
void SetFlag(uint8_t* flags, uint8_t bit, bool on) {
  *flags = on ? static_cast<uint8_t>(*flags | bit) : static_cast<uint8_t>(*flags & ~bit);
}

// trunc(1,000,000 x value), saturated to 32 bits; 0 for NaN.
int32_t Millionths(double value) {
  // 2.5 becomes 2500000. The bounds are tested on the double before the cast, because converting
  // an out-of-range double to int32_t is undefined; 3000 would be 3000000000 and gives INT32_MAX.
  const double v = 1000000.0 * value;
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// A property read that treats a missing field as not given.
int Optional(int rc) { return rc == kErrUndefField ? kOk : rc; }

// Reads the properties of one element of a style structure; a missing field
// counts as not given, any other error is kept and ends the reading.
struct PropertyReader {
  EngineContext* ctx;
  int32_t depth;
  int32_t element;
  // Name ids in the order of the Property enum.
  const int32_t* ids;
  // The first error stays here and makes later reads do nothing, so RecordFromStruct can read one
  // property after another and return the error at the end.
  int rc = kOk;

  // *out is written only when a text of the table matched, so the caller's value survives a
  // missing or empty field.
  bool Code(Property p, const StyleCodeName* table, uint8_t* out) {
    bool given = false;
    if (rc == kOk) rc = Optional(GetCharProperty(ctx, depth, element, ids[p], table, out, &given));
    return rc == kOk && given;
  }
  bool Logical(Property p) {
    bool on = false, given = false;
    if (rc == kOk) rc = Optional(GetLogicalProperty(ctx, depth, element, ids[p], false, &on, &given));
    return rc == kOk && on;
  }
  double Real(Property p) {
    double v = 0;
    bool given = false;
    if (rc == kOk) rc = Optional(GetRealProperty(ctx, depth, element, ids[p], 0.0, &v, &given));
    return rc == kOk ? v : 0;
  }
  // The colour into *out when given; clears DefaultColors in *flags then.
  bool Color(Property p, uint32_t* out, uint8_t* flags) {
    bool given = false;
    uint32_t c = 0;
    if (rc == kOk) rc = Optional(GetColorProperty(ctx, depth, element, ids[p], 0, &c, &given));
    // False covers both an absent colour and an error, so a caller that acts on false has to look
    // at rc as well.
    if (rc != kOk || !given) return false;
    *out = c;
    *flags &= static_cast<uint8_t>(~StyleFlags::DefaultColors);
    return true;
  }
};

// The record of element k (from 1) of the style structure at depth.
int RecordFromStruct(EngineContext* ctx, int32_t depth, int32_t k, const int32_t* ids,
                     const StyleRecord* start, StyleRecord* out) {
  // The record is built in a local copy, so *out is untouched when a property fails.
  StyleRecord r;
  if (start) r = *start;
  else InitStyleRecord(&r);
  PropertyReader read{ctx, depth, k, ids};

  uint8_t code = 0;
  // A marker by itself switches the line off. The order of the next steps matters: a positive
  // LineWidth brings a solid line back, and an explicit LineStyle, read after both, overrides
  // them. Marker "x" with LineWidth 2 gives marker 'x', width 2000000 and a solid line.
  if (read.Code(kMarker, MarkerNameTable(), &code)) {
    r.marker = code;
    r.lineStyle = kLineNone;
  }
  const double width = read.Real(kLineWidth);
  // A width that is not given reads as 0, which also replaces the width of the start record.
  r.lineWidth = Millionths(width);
  if (width > 0 && r.lineStyle == kLineNone) r.lineStyle = kLineSolid;
  if (read.Code(kLineStyle, LineStyleNameTable(), &code)) r.lineStyle = code;
  // Stairs and Fill are written both ways, so a missing or false property clears a bit inherited
  // from the start record. Stems and the arrows below only add bits.
  SetFlag(&r.flags, StyleFlags::Stairs, read.Logical(kStairs));
  SetFlag(&r.flags, StyleFlags::Fill, read.Logical(kFill));
  // Stems need a head and a line, so 'o' and a solid line fill in for what is absent, even after
  // an explicit blank LineStyle.
  if (read.Logical(kStems)) {
    r.flags |= StyleFlags::Stems;
    if (r.marker == 0) r.marker = 'o';
    if (r.lineStyle == kLineNone) r.lineStyle = kLineSolid;
  }
  if (read.Logical(kArrowEnd)) r.flags |= StyleFlags::ArrowEnd;
  if (read.Logical(kArrowStart)) r.flags |= StyleFlags::ArrowStart;
  r.markerSize = Millionths(read.Real(kSize));

  // FillColor implies Fill. It must be read before Color, because a filled shape without a Color
  // of its own takes the fill colour for its line.
  if (read.Color(kFillColor, &r.fillColor, &r.flags)) r.flags |= StyleFlags::Fill;
  if (!read.Color(kColor, &r.color, &r.flags) && read.rc == kOk && (r.flags & StyleFlags::Fill)) {
    r.flags &= static_cast<uint8_t>(~StyleFlags::Thick);
    r.lineStyle = kLineSolid;
    r.color = r.fillColor;
  }
  // Read after Color is settled, since the edge falls back to the final line colour.
  if (!read.Color(kMarkerEdgeColor, &r.markerEdgeColor, &r.flags)) r.markerEdgeColor = r.color;
  // NoMarkerFace tells an unset face apart from one that was given as white.
  if (!read.Color(kMarkerFaceColor, &r.markerFaceColor, &r.flags)) {
    r.markerFaceColor = kColorWhite;
    r.flags |= StyleFlags::NoMarkerFace;
  }
  if (read.rc != kOk) return read.rc;
  *out = r;
  return kOk;
}

// Moves the record block on top into the place of the style argument below
// depth + 1 values, removing the argument; gives the block's records.
void PlaceRecordBlock(EngineContext* ctx, int32_t depth, StyleRecord** out_records) {
  // The block on top puts the argument one deeper. With depth 2 the stack from the top is block,
  // a, b, argument; dropping the value at depth 3 and rotating three values gives a, b, block, so
  // the values above keep their places.
  DropValues(ctx, depth + 1, 1);
  RotateValues(ctx, depth + 1, depth);
  uint8_t* data = nullptr;
  (void)GetBlock(ctx, depth, nullptr, nullptr, &data);
  if (out_records) *out_records = reinterpret_cast<StyleRecord*>(data);
}

int RecordsFromString(EngineContext* ctx, int32_t depth, const StyleRecord* start,
                      StyleRecord** out_records, int32_t* out_count) {
  const char16_t* text = nullptr;
  int32_t length = 0;
  if (!CharUnits(ctx, depth, &text, &length)) return kErrWrongType;
  int32_t n = 0;
  // Counting first fixes the block size; an empty string gives 0 items and an empty block. The
  // count catches a malformed colour, but an unknown style character shows up only when
  // ParseStyleItem applies the item, so the loop has to drop the block on an error.
  if (int rc = CountStyleItems(text, length, &n)) return rc;
  uint8_t* block = nullptr;
  if (int rc = PushBlock(ctx, kBlockRaw, int64_t{n} * kStyleRecordBytes, &block)) return rc;
  if (!CharUnits(ctx, depth + 1, &text, &length)) return kErrWrongType;  // cannot happen
  for (int32_t k = 0; k < n; ++k) {
    StyleRecord r;
    if (int rc = ParseStyleItem(text, length, k, start, &r)) {
      DropValues(ctx, 0, 1);
      return rc;
    }
    std::memcpy(block + int64_t{k} * kStyleRecordBytes, &r, sizeof r);
  }
  PlaceRecordBlock(ctx, depth, out_records);
  if (out_count) *out_count = n;
  return kOk;
}

int RecordsFromStruct(EngineContext* ctx, int32_t depth, const StyleRecord* start,
                      StyleRecord** out_records, int32_t* out_count) {
  int32_t ids[kPropertyCount];
  // One lookup per name serves all elements.
  for (int p = 0; p < kPropertyCount; ++p) ids[p] = FindName(ctx, kStylePropertyTable[p].name, -1);
  const int64_t n = ElementCount(ctx, depth);
  // The limit keeps the block size within 32 bits; -1 means that the element count could not be
  // read.
  if (n < 0 || n > INT32_MAX / kStyleRecordBytes) return kErrWrongType;
  uint8_t* unused = nullptr;
  if (int rc = PushBlock(ctx, kBlockRaw, n * kStyleRecordBytes, &unused)) return rc;
  for (int32_t k = 0; k < n; ++k) {
    StyleRecord r;
    // Depth + 1 skips the block on top, and elements count from 1. On failure only the block is
    // popped, which puts the argument back at its depth.
    if (int rc = RecordFromStruct(ctx, depth + 1, k + 1, ids, start, &r)) {
      DropValues(ctx, 0, 1);
      return rc;
    }
    // Reading the element pushed and popped values, so the block address is taken afresh for each
    // record.
    uint8_t* block = nullptr;
    (void)GetBlock(ctx, 0, nullptr, nullptr, &block);
    std::memcpy(block + int64_t{k} * kStyleRecordBytes, &r, sizeof r);
  }
  PlaceRecordBlock(ctx, depth, out_records);
  if (out_count) *out_count = static_cast<int32_t>(n);
  return kOk;
}

bool AllFieldsAreProperties(EngineContext* ctx, int32_t depth) {
  int32_t ndims = 0, fields = 0, count = 0;
  int32_t dims[kMaxContainerDims + 1];
  // A structure without fields is no style argument, and a single unknown field name is enough to
  // reject one.
  if (GetContainerDims(ctx, depth, 's', &ndims, dims, &count, &fields, nullptr) != kOk ||
      fields < 1) {
    return false;
  }
  for (int i = 1; i <= fields; ++i) {
    const char* name = nullptr;
    int length = 0;
    if (GetFieldName(ctx, depth, i, &name, &length) != kOk) return false;
    if (FindOption(kStylePropertyTable, name, length) < 0) return false;
  }
  return true;
}

}  // namespace

const OptionEntry* StylePropertyTable() { return kStylePropertyTable; }
const StyleCodeName* MarkerNameTable() { return kMarkerNames; }
const StyleCodeName* LineStyleNameTable() { return kLineStyleNames; }

int ParseColorName(EngineContext* ctx, uint8_t* out_rgba, bool* out_given) {
  uint8_t rgba[4] = {0, 0, 0, 255};
  bool given = false;
  // ReadColor fills a local array, so the value can be popped before the bytes are handed out. For
  // an empty value out_rgba stays as it was.
  if (int rc = ReadColor(ctx, rgba, &given)) return rc;
  DropValues(ctx, 0, 1);
  if (given && out_rgba) std::memcpy(out_rgba, rgba, 4);
  if (out_given) *out_given = given;
  return kOk;
}

bool IsStyleArgument(EngineContext* ctx, int32_t depth) {
  if (IsChar(ctx, depth)) return true;
  if (IsStruct(ctx, depth)) return AllFieldsAreProperties(ctx, depth);
  // Only the first element decides, and a nested list recurses into its own first element. The
  // pushed element is dropped on both outcomes, which leaves the stack as it was.
  if (!IsList(ctx, depth) || ElementCount(ctx, depth) < 1) return false;
  if (PushListElement(ctx, depth, 1) != kOk) return false;
  const bool is = IsStyleArgument(ctx, 0);
  DropValues(ctx, 0, 1);
  return is;
}

int GatherStyleOptions(EngineContext* ctx, int32_t* argc) {
  // The search starts at the top of the stack, so the style structure nearest the top is used. The
  // IsStruct test passes over style strings and lists.
  for (int32_t d = 0; d < *argc; ++d) {
    if (!IsStruct(ctx, d) || !IsStyleArgument(ctx, d)) continue;
    if (ElementCount(ctx, d) > 1) return kOk;  // a structure array stays as it is
    return ParseOptions(ctx, argc, d, false, kStylePropertyTable);
  }
  if (!HasNamedArgs(ctx, *argc)) return kOk;
  return ParseOptions(ctx, argc, -1, true, kStylePropertyTable);
}

int ParseStyleProperties(EngineContext* ctx, int32_t depth, const StyleRecord* start,
                         StyleRecord** out_records, int32_t* out_count) {
  if (IsChar(ctx, depth)) return RecordsFromString(ctx, depth, start, out_records, out_count);
  if (IsList(ctx, depth)) {
    // Turned into a structure array in its place.
    RotateValues(ctx, depth + 1, 1);
    // The conversion works on the top value, so the list is brought up first. The reverse rotation
    // runs before rc is tested, so the stack order is restored on an error too.
    const int rc = ListToStructArray(ctx);
    RotateValues(ctx, depth + 1, depth);
    if (rc != kOk) return rc;
  }
  if (!IsStruct(ctx, depth)) return kErrWrongType;
  return RecordsFromStruct(ctx, depth, start, out_records, out_count);
}

int GetCharProperty(EngineContext* ctx, int32_t depth, int32_t element, int32_t name_id,
                    const StyleCodeName* table, uint8_t* out, bool* out_given) {
  if (out_given) *out_given = false;
  if (int rc = PushProperty(ctx, depth, element, name_id)) return rc;
  int rc = kOk;
  const char16_t* text = nullptr;
  int32_t length = 0;
  if (CharUnits(ctx, 0, &text, &length)) {
    // An empty text is not given and leaves *out alone, without a search of the table.
    if (length > 0) {
      rc = kErrUnknownOpt;
      for (const StyleCodeName* e = table; e->text != nullptr; ++e) {
        const int32_t n = static_cast<int32_t>(std::strlen(e->text));
        // The whole text must match, case included, so "<" is not taken for "<>".
        bool equal = n == length;
        for (int32_t k = 0; k < n && equal; ++k) equal = text[k] == static_cast<char16_t>(e->text[k]);
        if (!equal) continue;
        *out = e->code;
        if (out_given) *out_given = true;
        rc = kOk;
        break;
      }
    }
  } else if (ElementCount(ctx, 0) != 0) {
    // A value that is not text passes only when it is empty, and then counts as not given.
    rc = kErrWrongType;
  }
  DropValues(ctx, 0, 1);
  return rc;
}

int GetLogicalProperty(EngineContext* ctx, int32_t depth, int32_t element, int32_t name_id,
                       bool default_value, bool* out, bool* out_given) {
  if (out_given) *out_given = false;
  *out = default_value;
  if (int rc = PushProperty(ctx, depth, element, name_id)) return rc;
  uint8_t b = 0;
  const int rc = GetBool(ctx, 0, &b);
  // Popped before rc is examined, so both outcomes leave the stack balanced.
  DropValues(ctx, 0, 1);
  if (rc != kOk) return rc;
  *out = b != 0;
  if (out_given) *out_given = true;
  return kOk;
}

int GetRealProperty(EngineContext* ctx, int32_t depth, int32_t element, int32_t name_id,
                    double default_value, double* out, bool* out_given) {
  if (out_given) *out_given = false;
  *out = default_value;
  if (int rc = PushProperty(ctx, depth, element, name_id)) return rc;
  int64_t count = 0;
  DimsOut dims;
  dims.count = &count;
  double* re = nullptr;
  float* fre = nullptr;
  int rc = kOk;
  // The number is copied out while the field is still on the stack, because re and fre point into
  // it.
  double value = default_value;
  if (GetRealArray(ctx, 0, dims, &re, nullptr) == kOk) {
    if (count == 1) value = re[0];
  } else if (GetSingleArray(ctx, 0, dims, &fre, nullptr) == kOk) {
    if (count == 1) value = fre[0];
  } else {
    rc = kErrWrongType;
  }
  // An empty array keeps the default; more than one number is an error.
  if (rc == kOk && count > 1) rc = kErrUnknownOpt;
  DropValues(ctx, 0, 1);
  if (rc != kOk) return rc;
  *out = value;
  if (out_given) *out_given = count == 1;
  return kOk;
}

int GetColorProperty(EngineContext* ctx, int32_t depth, int32_t element, int32_t name_id,
                     uint32_t default_value, uint32_t* out, bool* out_given) {
  if (out_given) *out_given = false;
  *out = default_value;
  if (int rc = PushProperty(ctx, depth, element, name_id)) return rc;
  uint8_t rgba[4] = {0, 0, 0, 255};
  bool given = false;
  // ReadColor leaves its value on the stack, so the pop below covers success and failure alike.
  const int rc = ReadColor(ctx, rgba, &given);
  DropValues(ctx, 0, 1);
  if (rc != kOk) return rc;
  if (given) *out = ColorWord(rgba);
  if (out_given) *out_given = given;
  return kOk;
}

int PlotsetBuiltin(EngineContext* ctx, int nargin, int /*nargout*/, uintptr_t /*selector*/) {
  // IsStyleArgument checks field names against this same table, so a new entry reaches both.
  return MakeOptions(ctx, nargin, kStylePropertyTable);
}

}  // namespace kvx
