// An engine in a block of its own, with a data stack of a chosen size, a
// small host table whose "+write" hook gathers what the engine writes, and
// one library table after it: for tests that run the same statements with
// two versions of a table and compare what each leaves. Inline here, as
// RunCommandLine is, since it needs the interpreter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/api/engine_setup.h"
#include "engine/core/context.h"
#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/registry.h"
#include "engine/core/stream.h"
#include "tests/support/command_runner.h"

namespace kvx::testing {

// Where the running engine's text goes (one engine runs at a time).
inline std::string* g_library_engine_written = nullptr;

inline int LibraryEngineWrite(EngineContext*, int32_t, const char* bytes, int32_t length,
                              uintptr_t) {
  if (length < 0) length = static_cast<int32_t>(std::strlen(bytes));
  if (g_library_engine_written != nullptr)
    g_library_engine_written->append(bytes, static_cast<size_t>(length));
  return kOk;
}

inline const LibraryEntry kLibraryEngineHostTable[] = {
    LibraryRow(RowKind::kLibrary, "testhost"),
    LibraryRow(RowKind::kHook, "errmsgtable", {}, RowWord(kEngineErrorTable)),
    LibraryRow(RowKind::kHook, "write", {kEolModeLf}, RowWord(&LibraryEngineWrite)),
    LibraryEntry{},
};

class LibraryEngine {
 public:
  static constexpr size_t kBytes = size_t{40} << 20;

  // table: the library table to register, which must outlive the engine;
  // data_words: the data stack's capacity, a multiple of 8 (the code area
  // gives or takes the difference).
  explicit LibraryEngine(const LibraryEntry* table, int32_t data_words = 1 << 20)
      : words_(kBytes / 8) {
    EngineOptions options;
    options.block = words_.data();
    options.size = kBytes;
    RegionSplit split = ComputeRegionSplit(kBytes - kContextHeaderSize);
    split.code_words -= 4 * (data_words - split.data_words);
    split.data_words = data_words;
    options.split = &split;
    EXPECT_EQ(CreateEngine(options, &ctx), kOk);
    EXPECT_EQ(RegisterLibrary(ctx, kLibraryEngineHostTable, true), kOk);
    EXPECT_EQ(RegisterLibrary(ctx, table, true), kOk);
  }

  // Runs command text as the drivers do; *written gets what it wrote.
  int Run(const std::string& text, std::string* written = nullptr) {
    std::string out;
    g_library_engine_written = &out;
    const int rc = RunCommandLine(ctx, text);
    g_library_engine_written = nullptr;
    if (written != nullptr) *written = out;
    return rc;
  }

  EngineContext* ctx = nullptr;

 private:
  std::vector<uint64_t> words_;
};

}  // namespace kvx::testing
