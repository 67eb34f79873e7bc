// An engine with a reset workspace and a host table whose "+readlib" hook
// serves library texts from a map, whose "+write" hook keeps channel 2 and
// which publishes the engine's error messages.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/compiler/function_table.h"
#include "engine/compiler/library_text.h"
#include "engine/core/registry.h"
#include "engine/core/context.h"
#include "engine/core/errors.h"
#include "engine/core/name_table.h"
#include "engine/core/workspace.h"
#include "engine/core/stream.h"
#include "tests/support/context_fixture.h"

namespace kvx {

class LibraryTextFixture : public ::testing::Test {
 protected:
  static constexpr size_t kBlockBytes = 2u << 20;

  LibraryTextFixture() : engine_(kBlockBytes) {
    ctx = engine_.ctx;
    ResetWorkspace(ctx);
    const auto self = reinterpret_cast<uintptr_t>(this);
    table_[0] = Entry(nullptr, "!testhost", 0, 0);
    table_[1] = Entry(Generic(&ReadLib), "+readlib", self, 0);
    table_[2] = Entry(Generic(&Write), "+write", self, kEolModeLf);
    table_[3] = Entry(reinterpret_cast<BuiltinFunction>(reinterpret_cast<void (*)()>(
                          const_cast<ErrorMessageRecord*>(kEngineErrorTable))),
                      "+errmsgtable", 0, 0);
    table_[4] = LibraryEntry{};
    EXPECT_EQ(RegisterLibrary(ctx, table_, true), kOk);
  }

  template <typename F>
  static BuiltinFunction Generic(F f) {
    return reinterpret_cast<BuiltinFunction>(reinterpret_cast<void (*)()>(f));
  }
  static LibraryEntry Entry(BuiltinFunction fn, const char* name, uintptr_t selector, int8_t mode) {
    LibraryEntry e{};
    e.function = fn;
    e.selector = selector;
    std::strncpy(e.name, name, sizeof e.name - 1);
    e.min_inputs = mode;
    return e;
  }

  static int ReadLib(EngineContext*, const char* name, const char*, const char*, char* buffer,
                     int32_t size, int32_t* length, int32_t* first_line, int32_t* sandboxed,
                     uintptr_t selector) {
    auto* self = reinterpret_cast<LibraryTextFixture*>(selector);
    auto it = self->texts.find(name);
    if (it == self->texts.end()) return kErrFileNotFound;
    if (buffer == nullptr) return kOk;
    ++self->reads[name];
    const std::string& t = it->second;
    if (static_cast<int32_t>(t.size()) > size) return kErrDataOverflow;
    std::memcpy(buffer, t.data(), t.size());
    *length = static_cast<int32_t>(t.size());
    if (first_line) *first_line = 1;
    if (sandboxed) *sandboxed = self->untrusted.count(name) ? 1 : 0;
    return kOk;
  }

  static int Write(EngineContext*, int32_t fd, const char* bytes, int32_t n, uintptr_t selector) {
    auto* self = reinterpret_cast<LibraryTextFixture*>(selector);
    if (fd == 1) self->out.append(bytes, static_cast<size_t>(n));
    else if (fd == 2 || fd == 3) self->err.append(bytes, static_cast<size_t>(n));
    else return kErrBadFileID;
    return kOk;
  }

  // Index of the library entry with that name, -1 when none.
  int32_t Library(const char* name) {
    const int32_t id = FindName(ctx, name, -1);
    return id == 0 ? -1 : FindLibraryEntry(ctx, id);
  }
  // Index of the function entry with that name in a library, -1 when none.
  int32_t Function(const char* name, int32_t library) {
    return FindFunction(ctx, name, -1, nullptr, -1, library, false, nullptr);
  }
  const DefinitionEntry& Def(int32_t index) { return DefinitionTable(ctx)[index]; }

  // The used libraries in a library's use record, in slot order.
  std::vector<int32_t> Uses(int32_t library) {
    std::vector<int32_t> used;
    const int32_t at = Def(library).code;
    if (at < 1) return used;
    const uint16_t* r = CodeBase(ctx) + at;
    for (int k = 0; k < r[1]; ++k) {
      const int16_t s = static_cast<int16_t>(r[r[0] + k]);
      if (s >= 0) used.push_back(s);
    }
    return used;
  }

  EngineContext* ctx = nullptr;
  std::map<std::string, std::string> texts;  // library name -> text
  std::map<std::string, int> reads;          // texts read with a buffer
  std::map<std::string, int> untrusted;      // texts reported as sandboxed
  std::string out, err;

 private:
  ContextFixture engine_;
  LibraryEntry table_[5];
};

}  // namespace kvx
