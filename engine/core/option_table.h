// Option tables: a static description of the options a built-in accepts,
// turned into a default options struct, merged with a user's struct and
// name/value pairs or named arguments, and read one option at a time with
// the table's defaults. Option names are case-sensitive.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// Kinds of default an entry gives.
enum OptionType : uint32_t {
  kOptionReal = 0,        // real scalar value[0]
  kOptionRow2 = 1,        // real rows of 2, 3 or 4 elements from value[]
  kOptionRow3 = 2,
  kOptionRow4 = 3,
  kOptionBool = 4,        // logical scalar: value[0] truncated to 8 bits
  kOptionEmpty = 5,       // empty double matrix
  kOptionEmptyList = 6,   // empty list
  kOptionText0 = 7,       // text of 0 to 4 characters: value[k] as codes
  kOptionText4 = 11,
  kOptionTextPointer = 12,  // NUL-terminated text whose pointer is in value[0]
  kOptionEnd = 13,        // ends the table
};

// One row of an option table; tables end with a row of type kOptionEnd.
struct OptionEntry {
  const char* name;
  uint32_t type;   // OptionType
  uint8_t skip;    // known, but left out of default structs
  double value[4];
};
static_assert(sizeof(OptionEntry) == 48);
static_assert(offsetof(OptionEntry, value) == 16);

// Stores / reads the text pointer of a kOptionTextPointer entry (the pointer
// takes the bytes of value[0]).
void SetOptionTextPointer(OptionEntry* entry, const char* text);
const char* GetOptionTextPointer(const OptionEntry& entry);

// Index of the entry with exactly that name (length < 0: NUL-terminated), -1.
int32_t FindOption(const OptionEntry* table, const char* name, int32_t length);

// Builds an options struct from the top n values and leaves it on top: n
// even, the table's defaults plus n/2 name/value pairs; n odd, the deepest
// value is the base struct ([] for an empty one). Names are texts (108 when
// unknown) or named-argument markers (130 when unknown); 46 for a bad base.
[[nodiscard]] int MakeOptions(EngineContext* ctx, int32_t n, const OptionEntry* table);

// Gathers the option arguments of a built-in with *argc inputs into one
// options struct in their place (see the position codes -1 to -4 or a depth).
[[nodiscard]] int ParseOptions(EngineContext* ctx, int32_t* argc, int32_t position, bool optional,
                               const OptionEntry* table);

// Pushes the option's value from the struct at depth, or its table default
// (39 for a name the table does not have, 12 for a bad type).
[[nodiscard]] int PushOption(EngineContext* ctx, int32_t depth, const char* name,
                             const OptionEntry* table);

// Pops the top value as a real scalar; an empty value gives the default, a
// value of more than one element 21.
[[nodiscard]] int PopRealOrDefault(EngineContext* ctx, double default_value, double* out);

// One option as a real scalar; types 0 and 4 default to the table's value,
// others to the caller's.
[[nodiscard]] int GetOptionReal(EngineContext* ctx, int32_t depth, const char* name,
                                const OptionEntry* table, double default_value, double* out);

// One option as a boolean (non-zero, NaN included, is true).
[[nodiscard]] int GetOptionBool(EngineContext* ctx, int32_t depth, const char* name,
                                const OptionEntry* table, bool default_flag, bool* out);

}  // namespace kvx
