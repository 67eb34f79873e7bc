// Hand-built frames, function blocks and error tables for the frame, variable
// and error tests (no compiler needed).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/call_frame.h"
#include "engine/core/blocks.h"
#include "engine/core/containers.h"
#include "engine/core/errors.h"
#include "engine/core/name_table.h"
#include "engine/core/registry.h"
#include "engine/core/value_access.h"
#include "engine/core/variable_heap.h"
#include "engine/core/workspace.h"
#include "tests/support/context_fixture.h"

namespace kvx {

// Writes a FunctionBlock at the start of the free code and returns it.
inline const uint16_t* WriteFunctionBlock(EngineContext* ctx, uint16_t flags, int nargin,
                                          int nargout, const std::vector<std::string>& names) {
  // code_used counts 16-bit words, so it can be added to the base directly.
  uint16_t* b = CodeBase(ctx) + ctx->code_used;
  int vars = static_cast<int>(names.size());
  b[kBlockFlagsWord] = flags;
  b[kBlockVariablesWord] = static_cast<uint16_t>(vars);
  b[kBlockNarginWord] = static_cast<uint16_t>(nargin);
  b[kBlockNargoutWord] = static_cast<uint16_t>(nargout);
  b[kBlockFirstLineWord] = 1;
  // Inputs take the variable slots after the outputs: with nargout 1 and nargin 2 they get slots 1
  // and 2. The names must therefore list outputs first, then inputs.
  for (int i = 0; i < nargin; ++i) b[kBlockHeaderWords + i] = static_cast<uint16_t>(nargout + i);
  char* nm = reinterpret_cast<char*>(b + kBlockHeaderWords + nargin);
  // Each name fills a 32-byte field, and the zero fill ends it, so a name may have at most 31
  // characters.
  std::memset(nm, 0, 32 * names.size());
  for (int i = 0; i < vars; ++i) std::memcpy(nm + 32 * i, names[i].data(), names[i].size());
  // A 32-byte name is 16 words: two inputs and three variables take the header plus 2 + 48 + 4
  // words. Without this step the next block would overwrite this one.
  ctx->code_used += kBlockHeaderWords + nargin + 16 * vars + 4;
  return b;
}

inline void PushMarker(EngineContext* ctx, int32_t name_id) {
  // A marker is one three-word descriptor with the name id in its last word; the top moves by the
  // same three.
  uint32_t* d = DescriptorBase(ctx) + ctx->descriptor_top;
  d[0] = kFlagNamedArg;
  d[1] = 0;
  d[2] = static_cast<uint32_t>(name_id);
  ctx->descriptor_top += 3;
}

// A failed read is recorded as a test failure and yields 0, and the test goes on.
inline double TopReal(EngineContext* ctx, int depth = 0) {
  double x = 0;
  EXPECT_EQ(GetRealScalar(ctx, depth, &x), kOk);
  return x;
}

// A library table that publishes the engine's error messages.
struct ErrorTableLibrary {
  LibraryEntry entries[2] = {};
  explicit ErrorTableLibrary(EngineContext* ctx) {
    // The function field carries the address of a data table here, hence the casts through an
    // integer.
    entries[0].function = reinterpret_cast<BuiltinFunction>(
        reinterpret_cast<uintptr_t>(static_cast<const void*>(kEngineErrorTable)));
    std::strcpy(entries[0].name, "+errmsgtable");
    EXPECT_EQ(RegisterLibrary(ctx, entries, true), kOk);
  }
};

}  // namespace kvx
