/*
 * Turns the option arguments of a call into one struct value on the engine's stack and reads
 * single options back from it. ParseOptions finds a base struct and name-value pairs among the
 * arguments, gathers them at the top and has MakeOptions merge them; PushOption and the getters
 * then look a field up and fall back to the table's default. Depths count from the top value,
 * which is 0, so a push, drop or rotation shifts the depths used after it. A struct being edited
 * must be the top value, because SetStructField resizes it at the end of the stack data.
 */
#include "engine/core/option_table.h"

#include <cstring>

#include "engine/core/name_table.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"

namespace kvx {
namespace {

// Limit in bytes for option names, both those interned from a table and those given as text; it
// also sizes the name buffer in OptionNameId.
inline constexpr int32_t kMaxOptionNameLength = 32;

bool IsEmptyPlain(const ValueDescriptor& d) { return IsPlainValue(d) && d.size == 0; }
// Struct arrays do not pass this test; ParseOptions checks for them separately.
bool IsPlainStruct(const ValueDescriptor& d) {
  return IsContainerValue(d) && d.aux == kContainerStruct;
}
bool IsMarker(const ValueDescriptor& d) { return IsNamedArgValue(d); }

ElementHeader ReadElement(const uint64_t* p) {
  ElementHeader h;
  std::memcpy(&h, p, sizeof h);
  return h;
}

// Word offset (within the struct's data) of the field element with that
// name id, -1 when the struct at depth has none.
int64_t FindFieldElement(EngineContext* ctx, int32_t depth, int32_t name_id) {
  const ValueDescriptor d = ReadDescriptor(ctx, depth);
  if (!IsPlainStruct(d) || name_id == 0) return -1;
  const uint64_t* data = ValueData(ctx, depth);
  // Struct data is a run of elements, a header followed by h.size words of content, so the walk
  // jumps from header to header. An empty struct skips the loop and gives -1.
  for (int64_t at = 0; at + kElementHeaderWords <= d.size;) {
    const ElementHeader h = ReadElement(data + at);
    if (h.name_id == name_id) return at;
    at += kElementHeaderWords + h.size;
  }
  return -1;
}

// True when the struct at depth has at least one field and every field
// name is an option of the table.
bool AllFieldsAreOptions(EngineContext* ctx, int32_t depth, const OptionEntry* table) {
  const ValueDescriptor d = ReadDescriptor(ctx, depth);
  // An empty struct is refused here, so the search for position -4 in ParseOptions does not
  // mistake one for options; where an empty struct is acceptable as a base, ParseOptions tests for
  // it itself.
  if (!IsPlainStruct(d) || d.size == 0) return false;
  const uint64_t* data = ValueData(ctx, depth);
  for (int64_t at = 0; at + kElementHeaderWords <= d.size;) {
    const ElementHeader h = ReadElement(data + at);
    const char* text = nullptr;
    int32_t length = 0;
    if (NameText(ctx, h.name_id, &text, &length) != kOk) return false;
    if (FindOption(table, text, length) < 0) return false;
    at += kElementHeaderWords + h.size;
  }
  return true;
}

[[nodiscard]] int PushEmptyStructValue(EngineContext* ctx) {
  if (int rc = CheckDescriptorRoom(ctx, kDescriptorWords, false); rc != kOk) return rc;
  AppendValue(ctx, kFlagContainer, 0, kContainerStruct);
  return kOk;
}

// Sets field name_id of the struct on top to a copy of the value at depth
// (>= 1): in place when the field exists (the struct grows or shrinks),
// appended otherwise.
[[nodiscard]] int SetStructField(EngineContext* ctx, int32_t depth, int32_t name_id) {
  // The struct is on top, so its data ends at data_top and can be resized without moving the value
  // at depth, whose data lies below it. The room checks come before the first write, so a failure
  // leaves the struct unchanged.
  ValueDescriptor s = ReadDescriptor(ctx, 0);
  const ValueDescriptor v = ReadDescriptor(ctx, depth);
  const uint64_t* source = ValueData(ctx, depth);
  uint64_t* base = ValueData(ctx, 0);
  const int64_t at = FindFieldElement(ctx, 0, name_id);
  int64_t growth = 0, element = 0;
  if (at >= 0) {
    const ElementHeader old = ReadElement(base + at);
    // Replacing a 1-word field by a 3-word one gives growth 2, and the fields behind it move up
    // two words; the reverse gives -2 and they move down.
    growth = int64_t{v.size} - old.size;
    element = at;
    if (growth > 0) {
      if (int rc = CheckDataRoom(ctx, growth, false); rc != kOk) return rc;
    }
    const int64_t tail = at + kElementHeaderWords + old.size;
    // The tail has to move before the new content is written, which would otherwise overwrite the
    // next field when growing. Old and new ranges can overlap, hence memmove.
    std::memmove(base + tail + growth, base + tail,
                 static_cast<size_t>(int64_t{s.size} - tail) * 8);
  } else {
    growth = kElementHeaderWords + int64_t{v.size};
    element = s.size;
    if (int rc = CheckDataRoom(ctx, growth, false); rc != kOk) return rc;
  }
  // The element takes flags, size and aux from the value's descriptor, which lets PushOption
  // rebuild the value from the element alone.
  const ElementHeader h{v.flags, v.size, v.aux, name_id};
  std::memcpy(base + element, &h, sizeof h);
  std::memcpy(base + element + kElementHeaderWords, source, static_cast<size_t>(v.size) * 8);
  // Descriptor size and data_top change by the same growth; if they disagreed, the next value
  // pushed would not start where this struct ends.
  s.size = static_cast<uint32_t>(int64_t{s.size} + growth);
  WriteDescriptor(ctx, 0, s);
  ctx->data_top = static_cast<int32_t>(ctx->data_top + growth);
  return kOk;
}

// The 8-bit text of a char value (at most capacity bytes); false for other
// values or longer texts.
bool ReadShortText(EngineContext* ctx, int32_t depth, char* out, int32_t capacity,
                   int32_t* out_length) {
  ArrayBlockView view;
  if (!ReadArrayBlock(ctx, depth, &view) || view.kind != kBlockCharArray) return false;
  if (view.count > capacity) return false;
  for (int64_t k = 0; k < view.count; ++k) {
    char16_t unit;
    std::memcpy(&unit, view.elements + 2 * k, sizeof unit);
    out[k] = static_cast<char>(unit & 0xFF);  // low bytes, as 8-bit text
  }
  *out_length = static_cast<int32_t>(view.count);
  return true;
}

// Pushes a char row of n units taken from text or, when text is null, from the character codes in
// codes.
[[nodiscard]] int PushTextDefault(EngineContext* ctx, const char* text, int32_t n,
                                  const double* codes) {
  char16_t* units = nullptr;
  if (int rc = PushCharRow(ctx, n, &units); rc != kOk) return rc;
  for (int32_t k = 0; k < n; ++k) {
    // The step through unsigned char keeps bytes from 0x80 up positive: 0xE9 becomes unit 0x00E9,
    // not 0xFFE9 where char is signed.
    units[k] = text ? static_cast<char16_t>(static_cast<unsigned char>(text[k]))
                    : static_cast<char16_t>(static_cast<uint16_t>(TruncateToInt64(codes[k])));
  }
  return kOk;
}

[[nodiscard]] int PushDefault(EngineContext* ctx, const OptionEntry& e) {
  switch (e.type) {
    case kOptionReal:
      return PushReal(ctx, e.value[0]);
    case kOptionRow2:
    case kOptionRow3:
    case kOptionRow4: {
      // The column count is computed from the type's number, so the row types must keep
      // consecutive values in the enumeration.
      const int32_t n = static_cast<int32_t>(e.type) + 1;
      double* re = nullptr;
      if (int rc = PushMatrix(ctx, 1, n, &re, nullptr); rc != kOk) return rc;
      for (int32_t k = 0; k < n; ++k) re[k] = e.value[k];
      return kOk;
    }
    case kOptionBool:
      return PushLogical(ctx, static_cast<uint8_t>(TruncateToInt64(e.value[0])));
    case kOptionEmpty:
      return PushEmpty(ctx);
    case kOptionEmptyList:
      if (int rc = CheckDescriptorRoom(ctx, kDescriptorWords, false); rc != kOk) return rc;
      AppendValue(ctx, kFlagContainer, 0, kContainerList);
      return kOk;
    case kOptionTextPointer: {
      // A null pointer in the table gives an empty text. Passing "" rather than null keeps
      // PushTextDefault from reading codes, which are null here.
      const char* text = GetOptionTextPointer(e);
      return PushTextDefault(ctx, text ? text : "", text ? static_cast<int32_t>(std::strlen(text)) : 0,
                             nullptr);
    }
    default:
      // The distance from kOptionText0 is the text length, and e.value holds one code per
      // character; kOptionText0 itself gives an empty text.
      if (e.type >= kOptionText0 && e.type <= kOptionText4) {
        return PushTextDefault(ctx, nullptr, static_cast<int32_t>(e.type - kOptionText0), e.value);
      }
      return kErrIllegal;
  }
}

// Id of the option named by the value at depth (a text or a marker).
[[nodiscard]] int OptionNameId(EngineContext* ctx, int32_t depth, const OptionEntry* table,
                               int32_t* out_id) {
  const ValueDescriptor d = ReadDescriptor(ctx, depth);
  // A marker already carries a name id, so it is only checked against the table. A text is checked
  // first and interned afterwards, so unknown names are not added by this path.
  if (IsMarker(d)) {
    const char* text = nullptr;
    int32_t length = 0;
    const int32_t id = static_cast<int32_t>(d.aux);
    if (NameText(ctx, id, &text, &length) != kOk || FindOption(table, text, length) < 0) {
      return kErrUnknownNamedArg;
    }
    *out_id = id;
    return kOk;
  }
  // The name is not NUL-terminated in this buffer; its length travels with it. A text of exactly
  // 32 bytes still fits, a longer one is reported as an unknown option.
  char name[kMaxOptionNameLength];
  int32_t length = 0;
  if (!IsChar(ctx, depth)) return kErrWrongType46;
  if (!ReadShortText(ctx, depth, name, kMaxOptionNameLength, &length) ||
      FindOption(table, name, length) < 0) {
    return kErrUnknownOpt;
  }
  return InternName(ctx, name, length, kMaxOptionNameLength, out_id);
}

// The numeric value at the top as one double; 0 elements give *empty.
[[nodiscard]] int ReadTopNumber(EngineContext* ctx, double* out, bool* empty) {
  const ValueDescriptor d = ReadDescriptor(ctx, 0);
  if (IsContainerValue(d) && d.size == 0) {
    *empty = true;
    return kOk;
  }
  int64_t count = 0;
  DimsOut dims;
  dims.count = &count;
  double* re = nullptr;
  float* fre = nullptr;
  uint8_t* bytes = nullptr;
  int32_t size = 0;
  bool isUnsigned = false;
  double value = 0;
  // The getters are tried in turn: double, single, integer. A value that none of them accepts is a
  // type error, and more than one element is a size error.
  if (GetRealArray(ctx, 0, dims, &re, nullptr) == kOk) {
    if (count == 1) value = re[0];
  } else if (GetSingleArray(ctx, 0, dims, &fre, nullptr) == kOk) {
    if (count == 1) value = fre[0];
  } else if (GetIntArray(ctx, 0, dims, &size, &isUnsigned, &bytes) == kOk) {
    if (count == 1) {
      uint64_t u = 0;
      std::memcpy(&u, bytes, static_cast<size_t>(size));
      if (isUnsigned) {
        value = static_cast<double>(u);
      } else {
        // Moves the sign bit of a narrow integer to bit 63 and shifts back to extend it: the
        // 1-byte value 0xFE is shifted by 56 both ways and gives -2.
        const int shift = 64 - 8 * size;
        value = static_cast<double>(static_cast<int64_t>(u << shift) >> shift);
      }
    }
  } else {
    return kErrWrongType;
  }
  *empty = count == 0;
  if (count > 1) return kErrBadSize;
  *out = value;
  return kOk;
}

}  // namespace

// Keeps the pointer itself in the bytes of value[0], not a copy of the text, so the text must
// outlive the use of the entry. The bytes are cleared first because a pointer may be narrower than
// a double.
void SetOptionTextPointer(OptionEntry* entry, const char* text) {
  std::memset(&entry->value[0], 0, sizeof entry->value[0]);
  std::memcpy(&entry->value[0], &text, sizeof text);
}

const char* GetOptionTextPointer(const OptionEntry& entry) {
  const char* text = nullptr;
  std::memcpy(&text, &entry.value[0], sizeof text);
  return text;
}

// Returns the index of the first exact, case-sensitive match, or -1. A negative length means that
// name is NUL-terminated. The table must end with a kOptionEnd entry, which stops the search.
int32_t FindOption(const OptionEntry* table, const char* name, int32_t length) {
  const size_t n = length < 0 ? std::strlen(name) : static_cast<size_t>(length);
  for (int32_t i = 0; table[i].type != kOptionEnd; ++i) {
    if (std::strlen(table[i].name) == n && std::memcmp(table[i].name, name, n) == 0) return i;
  }
  return -1;
}

// Replaces the top n values by one struct. An even n means pairs alone, and the struct starts with
// the table's defaults; an odd n means the deepest value is the base, and no defaults are added to
// it.
int MakeOptions(EngineContext* ctx, int32_t n, const OptionEntry* table) {
  if (n < 0) return kErrBadArg;
  int32_t pairValues = n;
  if (n % 2 == 0) {
    if (int rc = PushEmptyStructValue(ctx); rc != kOk) return rc;
    for (int32_t i = 0; table[i].type != kOptionEnd; ++i) {
      // Skipped entries get no field from their default, but a pair may still set them.
      if (table[i].skip) continue;
      int32_t id = 0;
      int rc = InternName(ctx, table[i].name, -1, kMaxOptionNameLength, &id);
      if (rc == kOk) rc = PushDefault(ctx, table[i]);
      if (rc != kOk) {
        DropValues(ctx, 0, 1);
        return rc;
      }
      // SetStructField needs the struct on top and the value below it, so the two are swapped; the
      // default is dropped from below afterwards.
      RotateValues(ctx, 2, 1);
      rc = SetStructField(ctx, 1, id);
      DropValues(ctx, 1, 1);
      if (rc != kOk) {
        DropValues(ctx, 0, 1);
        return rc;
      }
    }
  } else {
    const ValueDescriptor base = ReadDescriptor(ctx, n - 1);
    if (!IsEmptyPlain(base) && !IsPlainStruct(base)) return kErrWrongType46;
    // With n = 5 the base at depth 4 comes to the top, leaving the pairs at depths 4 and 3, then 2
    // and 1, the same layout the even case has.
    RotateValues(ctx, n, 1);
    if (IsEmptyPlain(base)) {
      DropValues(ctx, 0, 1);
      if (int rc = PushEmptyStructValue(ctx); rc != kOk) return rc;
    }
    pairValues = n - 1;
  }
  // Pairs from the deepest: the name at depth d, its value at d - 1.
  for (int32_t d = pairValues; d >= 2; d -= 2) {
    int32_t id = 0;
    if (int rc = OptionNameId(ctx, d, table, &id); rc != kOk) return rc;
    // Later pairs are applied last, so a repeated name ends with the value of its last pair.
    if (int rc = SetStructField(ctx, d - 1, id); rc != kOk) return rc;
  }
  DropValues(ctx, 1, pairValues);
  return kOk;
}

// On success *argc matches the new number of arguments. The merged struct ends below the arguments
// of the group that were not used as options. A position of 0 or more is the depth of the group's
// deepest value; negative ones ask for a search.
int ParseOptions(EngineContext* ctx, int32_t* argc, int32_t position, bool optional,
                 const OptionEntry* table) {
  const int32_t n = *argc;
  int32_t pairs = 0;
  while (2 * pairs + 1 < n && IsMarker(ReadDescriptor(ctx, 2 * pairs + 1))) ++pairs;

  // Searches from the first argument for a struct made up of table options, then places it
  // directly below the trailing pairs. If none is found, the search goes on with the pairs alone.
  if (position == -4) {
    position = -1;
    for (int32_t d = n - 1; d >= 2 * pairs; --d) {
      if (!AllFieldsAreOptions(ctx, d, table)) continue;
      RotateValues(ctx, d + 1, 1);
      RotateValues(ctx, 2 * pairs + 1, 2 * pairs);
      position = 2 * pairs;
      break;
    }
  }
  if (position < 0) {
    int32_t deepest = -1;
    if ((position == -2 || position == -3) && 2 * pairs < n) {
      const ValueDescriptor d = ReadDescriptor(ctx, 2 * pairs);
      if (IsPlainStruct(d) || (IsContainerValue(d) && d.aux == kContainerStructArray) ||
          (position == -3 && IsEmptyPlain(d))) {
        deepest = 2 * pairs;
      }
    }
    if (deepest < 0 && pairs > 0) deepest = 2 * pairs - 1;
    if (deepest < 0) {
      if (optional) return kOk;
      // The pushed struct holds no defaults; PushOption takes those from the table when an option
      // is read.
      if (int rc = PushEmptyStructValue(ctx); rc != kOk) return rc;
      *argc = n + 1;
      return kOk;
    }
    position = deepest;
  }
  if (position >= n) return kErrBadArg;

  // The base moves to the top; below it lie the other group members.
  const ValueDescriptor candidate = ReadDescriptor(ctx, position);
  // A non-empty plain value also counts as a base here, so that MakeOptions rejects it with a type
  // error instead of it being passed over.
  const bool haveBase = IsPlainValue(candidate) ||
                        AllFieldsAreOptions(ctx, position, table) ||
                        (IsPlainStruct(candidate) && candidate.size == 0);
  int32_t remaining = 0;
  if (haveBase) {
    RotateValues(ctx, position + 1, 1);
    remaining = position;
  } else {
    if (int rc = PushEmptyStructValue(ctx); rc != kOk) return rc;
    *argc += 1;
    remaining = position + 1;
  }

  // Option pairs of the group move above the base, deepest first.
  int32_t moved = 0;
  // The moved pairs lie on top, the base at depth 2 * moved, and the values still to be examined
  // below it. Taking the deepest first keeps the pairs in their given order, which MakeOptions
  // relies on for repeated names.
  for (int32_t c = remaining; c >= 1;) {
    const int32_t depth = 2 * moved + c;
    const ValueDescriptor d = ReadDescriptor(ctx, depth);
    if (IsMarker(d) && c >= 2) {
      const char* text = nullptr;
      int32_t length = 0;
      if (NameText(ctx, static_cast<int32_t>(d.aux), &text, &length) == kOk &&
          FindOption(table, text, length) >= 0) {
        // For x, a=1, b=2 with both names in the table, an empty struct is pushed and remaining is
        // 4. Marker a is at depth 4; once its pair has moved up, c is 2 and marker b is again at 2
        // + 2 = 4. *argc goes from 5 to 6 and then to 2: x and the struct.
        RotateValues(ctx, depth + 1, 2);
        ++moved;
        remaining -= 2;
        *argc -= 2;
      }
      // Marker and value are stepped over together even when the name is not in the table; such a
      // pair stays among the arguments.
      c -= 2;
    } else {
      c -= 1;
    }
  }

  // Nothing was found for an optional group, so the empty struct pushed above is removed and *argc
  // gets its old value back.
  if (optional && !haveBase && moved == 0) {
    DropValues(ctx, 0, 1);
    *argc -= 1;
    return kOk;
  }
  if (int rc = MakeOptions(ctx, 2 * moved + 1, table); rc != kOk) return rc;
  // Brings the remaining values back above the struct, in their old order.
  RotateValues(ctx, remaining + 1, remaining);
  return kOk;
}

// Pushes a copy of the named field of the struct at depth, or the table default when the field is
// absent or an empty plain value. An empty plain value in place of the struct gives defaults too.
int PushOption(EngineContext* ctx, int32_t depth, const char* name, const OptionEntry* table) {
  const int32_t id = FindName(ctx, name, -1);
  const ValueDescriptor s = ReadDescriptor(ctx, depth);
  const int64_t at = IsEmptyPlain(s) ? -1 : FindFieldElement(ctx, depth, id);
  if (at >= 0) {
    const uint64_t* element = ValueData(ctx, depth) + at;
    const ElementHeader h = ReadElement(element);
    const ValueDescriptor field{h.flags, h.size, h.aux};
    if (!IsEmptyPlain(field)) {
      if (int rc = CheckPushRoom(ctx, kDescriptorWords, h.size, false); rc != kOk) return rc;
      uint64_t* to = AppendValue(ctx, h.flags, h.size, h.aux);
      std::memcpy(to, element + kElementHeaderWords, static_cast<size_t>(h.size) * 8);
      return kOk;
    }
  }
  const int32_t index = FindOption(table, name, -1);
  if (index < 0) return kErrUndefField;
  // Types beyond kOptionTextPointer have no default to push, so such an option can be read only
  // when its field is set.
  if (table[index].type > kOptionTextPointer) return kErrIllegal;
  return PushDefault(ctx, table[index]);
}

// The top value is consumed on failure as well, while *out is written only on success.
int PopRealOrDefault(EngineContext* ctx, double default_value, double* out) {
  double value = 0;
  bool empty = false;
  const int rc = ReadTopNumber(ctx, &value, &empty);
  DropValues(ctx, 0, 1);
  if (rc != kOk) return rc;
  *out = empty ? default_value : value;
  return kOk;
}

int GetOptionReal(EngineContext* ctx, int32_t depth, const char* name, const OptionEntry* table,
                  double default_value, double* out) {
  const int32_t index = FindOption(table, name, -1);
  if (index < 0) return kErrUndefField;
  const OptionEntry& e = table[index];
  // This covers a pushed value without elements. For real and bool options the table's number wins
  // over default_value, which serves types such as kOptionEmpty.
  const double fallback = (e.type == kOptionReal || e.type == kOptionBool) ? e.value[0] : default_value;
  if (int rc = PushOption(ctx, depth, name, table); rc != kOk) return rc;
  return PopRealOrDefault(ctx, fallback, out);
}

int GetOptionBool(EngineContext* ctx, int32_t depth, const char* name, const OptionEntry* table,
                  bool default_flag, bool* out) {
  double value = 0;
  const int rc = GetOptionReal(ctx, depth, name, table, default_flag ? 1.0 : 0.0, &value);
  if (rc != kOk) return rc;
  *out = value != 0;  // a NaN is different from zero
  return kOk;
}

}  // namespace kvx
