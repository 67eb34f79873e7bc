// Output of channels 1 to 3 of a test block's engine, captured through a
// "+write" hook table that the test registers.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/error_codes.h"
#include "engine/core/registry.h"

namespace kvx::testing {

struct Captured {
  std::string out[4];

  static int Write(EngineContext*, int32_t fd, const char* bytes, int32_t length, uintptr_t data) {
    if (fd < 1 || fd > 3) return kErrBadFileID;
    auto* c = reinterpret_cast<Captured*>(data);
    c->out[fd].append(bytes, length < 0 ? std::strlen(bytes) : static_cast<size_t>(length));
    return kOk;
  }

  // The table "!testhost" with its "+write" hook (LF line ends).
  std::vector<LibraryEntry> Table() {
    LibraryEntry marker{};
    std::strcpy(marker.name, "!testhost");
    LibraryEntry write{};
    std::strcpy(write.name, "+write");
    write.function = reinterpret_cast<BuiltinFunction>(reinterpret_cast<void (*)()>(&Write));
    write.selector = reinterpret_cast<uintptr_t>(this);
    write.min_inputs = 1;
    return {marker, write, LibraryEntry{}};
  }
};

}  // namespace kvx::testing
