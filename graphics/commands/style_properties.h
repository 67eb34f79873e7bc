// Style arguments of the graphics commands, read from the engine's value
// stack: colour values, style strings and style structures (whose fields are
// the 13 style properties, as `plotset` makes them), turned into arrays of
// StyleRecords that live in a block on the value stack in the argument's place.
#pragma once

#include <cstdint>

#include "engine/core/context.h"
#include "engine/core/option_table.h"
#include "graphics/commands/style_record.h"

namespace kvx {

// A text of a code table and its code; tables end with a null text.
struct StyleCodeName {
  const char* text;
  uint8_t code;
};

// The 13 style properties in order, an option table ended by kOptionEnd.
const OptionEntry* StylePropertyTable();
// "Marker" texts to marker codes and "LineStyle" texts to line-style codes.
const StyleCodeName* MarkerNameTable();
const StyleCodeName* LineStyleNameTable();

// Reads the top value as a colour (a name, "#..." text, 1, 3 or 4 numbers
// from 0 to 1, or unsigned 8- or 16-bit integers) and pops it. An empty value
// gives no colour (*out_given false). Errors: "zv:colorname" for an unknown
// name, 21 for another element count, 45 for other types; the value stays.
[[nodiscard]] int ParseColorName(EngineContext* ctx, uint8_t* out_rgba, bool* out_given);

// True for a style string, a structure whose fields are all style
// properties (at least one), or a list or cell array whose first element is.
bool IsStyleArgument(EngineContext* ctx, int32_t depth);

// Merges a style structure among the inputs with the named arguments after
// it into one style structure (or gathers named arguments alone into one);
// *argc is updated.
[[nodiscard]] int GatherStyleOptions(EngineContext* ctx, int32_t* argc);

// Replaces the style argument at depth by a block of StyleRecords, one per
// style-string item or structure element, built over the start record (or
// the defaults). The records stay valid while the block is on the stack. On
// an error the argument stays in place and no records are given.
[[nodiscard]] int ParseStyleProperties(EngineContext* ctx, int32_t depth, const StyleRecord* start,
                                       StyleRecord** out_records, int32_t* out_count);

// One property of element `element` (from 1) of the structure at depth.
// 39 when the field is missing; *out_given tells whether a value was given
// (an empty value counts as not given, *out keeps the default then).
[[nodiscard]] int GetCharProperty(EngineContext* ctx, int32_t depth, int32_t element,
                                  int32_t name_id, const StyleCodeName* table, uint8_t* out,
                                  bool* out_given);
[[nodiscard]] int GetLogicalProperty(EngineContext* ctx, int32_t depth, int32_t element,
                                     int32_t name_id, bool default_value, bool* out,
                                     bool* out_given);
[[nodiscard]] int GetRealProperty(EngineContext* ctx, int32_t depth, int32_t element,
                                  int32_t name_id, double default_value, double* out,
                                  bool* out_given);
[[nodiscard]] int GetColorProperty(EngineContext* ctx, int32_t depth, int32_t element,
                                   int32_t name_id, uint32_t default_value, uint32_t* out,
                                   bool* out_given);

// plotset(name, value, ...): a style structure with the 13 properties in
// table order, defaults for those not given.
[[nodiscard]] int PlotsetBuiltin(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);

}  // namespace kvx
