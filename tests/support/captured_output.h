// Output of channels 1 to 3 of a test's engine, captured through a "+write"
// hook table that the test registers, and the hook rows of test tables.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/registry.h"
#include "engine/core/stream.h"

namespace kvx {

// A hook entry named `name` calling `fn`; `mode` is its minimum-inputs byte.
template <typename Fn>
LibraryEntry HookEntry(const char* name, Fn fn, int8_t mode) {
  LibraryEntry e{};
  e.function = reinterpret_cast<BuiltinFunction>(reinterpret_cast<void (*)()>(fn));
  std::strncpy(e.name, name, sizeof e.name - 1);
  e.min_inputs = mode;
  return e;
}

namespace testing {

struct Captured {
  std::string out[4];

  // The "+write" hook: appends to out[fd]; descriptors other than 1 to 3
  // are not its own.
  static int Write(EngineContext*, int32_t fd, const char* bytes, int32_t length, uintptr_t data);

  // The table "!testhost" with its "+write" hook, whose line ends follow
  // eol_mode (LF by default).
  std::vector<LibraryEntry> Table(int8_t eol_mode = kEolModeLf);
};

}  // namespace testing
}  // namespace kvx
