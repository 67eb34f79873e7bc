/*
 * Builds a constant table that describes native built-ins by function, name and argument count
 * limits, and hands it to the library registry; the first entry has no function and carries the
 * table's name.
 */
#include "engine/textio/engine_library.h"

#include <cstring>

#include "engine/core/str2obj.h"
#include "engine/textio/value_source.h"

namespace kvx {

namespace {

// The zeroed entry and the limit of kLibraryNameBytes - 1 keep the name terminated; a longer name
// is cut without an error.
constexpr LibraryEntry Entry(BuiltinFunction fn, const char* name, int8_t min_in, int8_t max_in,
                             int8_t min_out, int8_t max_out) {
  LibraryEntry e{};
  e.function = fn;
  for (int i = 0; name[i] != 0 && i < kLibraryNameBytes - 1; ++i) e.name[i] = name[i];
  e.min_inputs = min_in;
  e.max_inputs = max_in;
  e.min_outputs = min_out;
  e.max_outputs = max_out;
  return e;
}

// Compiled code calls these entries by position: new entries go at the end.
const LibraryEntry kEngineTable[] = {
    Entry(nullptr, "!KVX", 0, 0, 0, 0),
    Entry(&BuiltinStr2obj, "str2obj", 1, 1, 0, kAnyCount),
    Entry(&BuiltinSplit, "split", 2, 2, 0, 1),
    Entry(&BuiltinDumpvar, "dumpvar", 1, kAnyNamedCount, 0, 1),
    LibraryEntry{},
};

}  // namespace

const LibraryEntry* EngineLibraryTable() { return kEngineTable; }

int RegisterEngineLibrary(EngineContext* ctx) { return RegisterLibrary(ctx, kEngineTable, true); }

}  // namespace kvx
