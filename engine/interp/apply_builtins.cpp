// The engine's own library table.
#include "engine/interp/apply_builtins.h"

#include "engine/interp/sandbox.h"

namespace kvx {

namespace {

constexpr LibraryEntry Entry(BuiltinFunction fn, const char* name, int8_t minIn, int8_t maxIn,
                             int8_t minOut, int8_t maxOut) {
  LibraryEntry e{};
  e.function = fn;
  for (int i = 0; name[i] != 0 && i < kLibraryNameBytes - 1; ++i) e.name[i] = name[i];
  e.min_inputs = minIn;
  e.max_inputs = maxIn;
  e.min_outputs = minOut;
  e.max_outputs = maxOut;
  return e;
}

}  // namespace

const LibraryEntry kEngineLibraryTable[] = {
    Entry(nullptr, "@KVX", 0, 0, 0, 0),
    Entry(&BuiltinSandbox, "sandbox", 1, 2, 0, 1),
    Entry(&BuiltinSandboxtrust, "sandboxtrust", 1, 1, 0, 0),
    LibraryEntry{},
};

int RegisterEngineLibrary(EngineContext* ctx) {
  return RegisterLibrary(ctx, kEngineLibraryTable, true);
}

}  // namespace kvx
