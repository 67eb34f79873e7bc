// Hand-built user functions and library tables with per-entry counts for the
// call, resolution and dispatch tests.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "engine/compiler/function_table.h"
#include "engine/core/name_table.h"
#include "engine/core/text_value.h"
#include "tests/support/interp_test_fixture.h"

namespace kvx {

// A library entry with explicit count bounds.
inline LibraryEntry Entry(const char* name, BuiltinFunction fn, int min_in = 0, int max_in = kAnyCount,
                          int min_out = 0, int max_out = kAnyCount, int32_t aux = 0,
                          uintptr_t selector = 0) {
  LibraryEntry e{};
  e.function = fn;
  e.selector = selector;
  e.aux = aux;
  std::strncpy(e.name, name, sizeof e.name - 1);
  e.min_inputs = static_cast<int8_t>(min_in);
  e.max_inputs = static_cast<int8_t>(max_in);
  e.min_outputs = static_cast<int8_t>(min_out);
  e.max_outputs = static_cast<int8_t>(max_out);
  return e;
}

class CallsFixture : public InterpFixture {
 protected:
  // Registers a table (an ending entry is added) at the front of the registry.
  void RegisterTable(std::vector<LibraryEntry> entries) {
    entries.push_back(LibraryEntry{});
    tables_.push_back(std::move(entries));
    ASSERT_EQ(RegisterLibrary(ctx, tables_.back().data(), true), kOk);
  }

  // Defines a compiled user function of library (qualifier: a class):
  // variables are the outputs, then the inputs, then `locals` more; the
  // body is the code that follows the header and the input slots.
  int32_t DefineUserFunction(const char* name, int nargin, int nargout, const Code& body,
                             const char* qualifier = nullptr, uint16_t flags = kBlockNoNames,
                             int locals = 0, int32_t library = 0) {
    int32_t index = -1;
    EXPECT_EQ(DefineFunction(ctx, name, -1, qualifier, qualifier ? -1 : 0, library, false, false,
                             false, 0, &index),
              kOk);
    ctx->code_used = (ctx->code_used + 3) & ~3;
    const int32_t at = ctx->code_used;
    uint16_t* b = CodeBase(ctx) + at;
    const int vars = nargout + nargin + locals;
    int words = kBlockHeaderWords;
    b[kBlockFlagsWord] = flags;
    b[kBlockVariablesWord] = static_cast<uint16_t>(vars);
    b[kBlockNarginWord] = static_cast<uint16_t>(nargin);
    b[kBlockNargoutWord] = static_cast<uint16_t>(nargout);
    b[kBlockFirstLineWord] = 1;
    for (int i = 0; i < nargin; ++i) b[words++] = static_cast<uint16_t>(nargout + i);
    if (!(flags & kBlockNoNames)) {
      std::memset(b + words, 0, 2 * 16 * static_cast<size_t>(vars));
      words += 16 * vars;
    }
    std::memcpy(b + words, body.w.data(), 2 * body.w.size());
    words += static_cast<int>(body.w.size());
    DefinitionTable(ctx)[index].code = at;
    ctx->code_used = at + ((words + 3) & ~3);
    return index;
  }

  // Runs the code, which ends the run with OpEndThread.
  int Run(Code code, int flags = 0) {
    code.Op(OpEndThread);
    return InterpFixture::Run(code, flags);
  }

  int32_t Intern(const char* name) {
    int32_t id = 0;
    EXPECT_EQ(InternName(ctx, name, -1, 32, &id), kOk);
    return id;
  }

  void PushString(const char* s) {
    ASSERT_EQ(PushText(ctx, static_cast<int>(std::strlen(s)), s), kOk);
  }

  std::string TopText(int depth = 0) {
    char buf[128];
    int len = 0;
    EXPECT_EQ(CopyTextToBuffer(ctx, depth, buf, sizeof buf, &len), kOk);
    return std::string(buf, static_cast<size_t>(len));
  }

 private:
  std::vector<std::vector<LibraryEntry>> tables_;
};

}  // namespace kvx
