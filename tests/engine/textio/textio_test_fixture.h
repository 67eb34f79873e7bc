// A created engine context for stream and format tests, and a helper that
// builds hook entries of a test library table.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/registry.h"
#include "engine/core/context.h"

namespace kvx {

class TextioFixture {
 public:
  explicit TextioFixture(size_t size = 1 << 20) : words_((size + 7) / 8) {
    EXPECT_EQ(CreateEngineContext(words_.data(), size, &ctx), kOk);
  }
  EngineContext* ctx = nullptr;

 private:
  std::vector<uint64_t> words_;
};

// A hook entry named `name` calling `fn`; `mode` is its minimum-inputs byte.
template <typename Fn>
LibraryEntry HookEntry(const char* name, Fn fn, int8_t mode) {
  LibraryEntry e{};
  e.function = reinterpret_cast<BuiltinFunction>(reinterpret_cast<void (*)()>(fn));
  std::strncpy(e.name, name, sizeof e.name - 1);
  e.min_inputs = mode;
  return e;
}

}  // namespace kvx
