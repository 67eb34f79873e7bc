// An engine with a reset workspace, a builder of hand-assembled bytecode and
// a library table whose built-ins and "+write" hook the tests control.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/compiler/compile_function.h"
#include "engine/compiler/function_table.h"
#include "engine/compiler/opcodes.h"
#include "engine/compiler/statement_codegen.h"
#include "engine/core/registry.h"
#include "engine/core/call_frame.h"
#include "engine/core/context.h"
#include "engine/core/errors.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "engine/core/variable_heap.h"
#include "engine/core/workspace.h"
#include "engine/interp/interpreter_loop.h"
#include "tests/support/context_fixture.h"

namespace kvx {

// Words of a program; jump offsets count from the word after the operand.
struct Code {
  std::vector<int16_t> w;
  Code& Op(int op, std::initializer_list<int> operands = {}) {
    w.push_back(static_cast<int16_t>(op));
    for (int x : operands) w.push_back(static_cast<int16_t>(x));
    return *this;
  }
  Code& Double(int op, double x) {
    w.push_back(static_cast<int16_t>(op));
    int16_t parts[4];
    std::memcpy(parts, &x, sizeof x);
    w.insert(w.end(), parts, parts + 4);
    return *this;
  }
  Code& Text(int op, const std::string& s) {
    w.push_back(static_cast<int16_t>(op));
    w.push_back(static_cast<int16_t>(s.size()));
    std::vector<int16_t> packed((s.size() + 1) / 2, 0);
    std::memcpy(packed.data(), s.data(), s.size());
    w.insert(w.end(), packed.begin(), packed.end());
    return *this;
  }
  int16_t Here() const { return static_cast<int16_t>(w.size()); }
};

// Written and captured text of channel 2.
struct InterpOutput {
  std::string err;
};
inline InterpOutput* g_output = nullptr;

inline int CaptureWrite(EngineContext*, int32_t fd, const char* bytes, int32_t n, uintptr_t) {
  if (g_output != nullptr && fd == 2 && n > 0) g_output->err.append(bytes, static_cast<size_t>(n));
  return kOk;
}

// The slot of the base workspace's variable `name`; -1 when it has none.
inline int BaseWorkspaceSlot(EngineContext* ctx, const char* name) {
  const int32_t* base = FrameAt(ctx, 0);
  const char* names =
      reinterpret_cast<const char*>(base + kFrameHeaderWords + base[kFrameCapacity]);
  for (int i = 0; i < base[kFrameVariables]; ++i)
    if (std::strncmp(names + i * kFrameNameBytes, name, kFrameNameBytes) == 0) return i;
  return -1;
}

// The heap block of the base workspace's variable `name`; 0 when it is
// unbound or not a variable there.
inline int32_t BaseWorkspaceBlock(EngineContext* ctx, const char* name) {
  const int slot = BaseWorkspaceSlot(ctx, name);
  if (slot < 0) return 0;
  const int32_t block = FrameAt(ctx, 0)[kFrameHeaderWords + slot];
  return block > 0 ? block : 0;
}

// The words of that block (header and data), empty when it is unbound.
inline std::vector<uint64_t> BaseWorkspaceBlockWords(EngineContext* ctx, const char* name) {
  const int32_t block = BaseWorkspaceBlock(ctx, name);
  if (block == 0) return {};
  uint32_t header = 0;
  std::memcpy(&header, HeapBase(ctx) + block - 1, sizeof header);
  const uint64_t* words = HeapBase(ctx) + block;
  return std::vector<uint64_t>(words, words + HeapHeaderSize(header));
}

class InterpFixture : public ::testing::Test {
 protected:
  InterpFixture() : engine_(kSize) {
    ctx = engine_.ctx;
    ResetWorkspace(ctx);
    g_output = &output;
    mark_ = ctx->descriptor_top;
  }
  ~InterpFixture() override { g_output = nullptr; }

  // Registers a table of built-ins (each entry "name" -> fn) and the write hook.
  void Register(std::vector<std::pair<const char*, BuiltinFunction>> builtins) {
    table_.clear();
    for (auto& [name, fn] : builtins) {
      LibraryEntry e{};
      e.function = fn;
      std::strncpy(e.name, name, sizeof e.name - 1);
      e.max_inputs = kAnyCount;
      e.max_outputs = kAnyCount;
      table_.push_back(e);
    }
    LibraryEntry w{};
    w.function = reinterpret_cast<BuiltinFunction>(reinterpret_cast<void (*)()>(&CaptureWrite));
    std::strcpy(w.name, "+write");
    table_.push_back(w);
    LibraryEntry m{};
    m.function = reinterpret_cast<BuiltinFunction>(
        reinterpret_cast<uintptr_t>(static_cast<const void*>(kEngineErrorTable)));
    std::strcpy(m.name, "+errmsgtable");
    table_.push_back(m);
    table_.push_back(LibraryEntry{});
    ASSERT_EQ(RegisterLibrary(ctx, table_.data(), true), kOk);
  }

  // Copies the program into the code area and points the code position at it.
  const int16_t* Load(const Code& code) {
    int16_t* at = reinterpret_cast<int16_t*>(CodeBase(ctx)) + ctx->code_used;
    std::memcpy(at, code.w.data(), 2 * code.w.size());
    ctx->code_position.region = kCodeRegionCodeArea;
    ctx->code_position.data_only = 0;
    ctx->code_position.offset = static_cast<uint32_t>(2 * ctx->code_used);
    ctx->code_used += static_cast<int32_t>(code.w.size() + 4);
    return at;
  }
  int Run(const Code& code, int flags = 0) {
    Load(code);
    return ExecuteBytecode(ctx, flags);
  }

  // Compiles command text in the base workspace and runs it there (the
  // closing OpLeaveFrame of command text becomes the end of the run); flags
  // as ExecuteBytecode takes them.
  int RunText(const std::string& text, int flags = 0) {
    int32_t* base = FrameAt(ctx, 0);
    char* names = reinterpret_cast<char*>(base + kFrameHeaderWords + base[kFrameCapacity]);
    int count = base[kFrameVariables];
    std::vector<int16_t> block(4096);
    int length = 0;
    int values = 0;
    const int e = CompileFunction(ctx, {.text = text.data(),
                                        .length = static_cast<int>(text.size()),
                                        .block = block.data(),
                                        .block_capacity = static_cast<int>(block.size()),
                                        .block_length = &length,
                                        .caller_names = names,
                                        .caller_count = &count,
                                        .caller_capacity = base[kFrameCapacity],
                                        .mode = kModeCommandText,
                                        .first_line = 1,
                                        .value_count = &values});
    EXPECT_EQ(e, kOk) << text;
    if (e != kOk) return e;
    base[kFrameVariables] = count;
    Code c;
    c.w.assign(block.begin(), block.begin() + length);
    if (!c.w.empty() && c.w.back() == OpLeaveFrame) c.w.pop_back();
    c.Op(OpEndThread);
    return Run(c, flags);
  }

  // Compiles a function of one output and calls it for one result; flags
  // as ExecuteBytecode takes them.
  int RunFunction(const std::string& text, int flags = 0) {
    int32_t index = -1;
    EXPECT_EQ(DefineFunction(ctx, "f", 1, nullptr, -1, 0, false, false, false, -1, &index), kOk);
    Code end;
    end.Op(OpEndThread);
    const int16_t* stop = Load(end);
    const CodePosition caller{
        kCodeRegionCodeArea, 0, {0, 0, 0},
        static_cast<uint32_t>(2 * (stop - reinterpret_cast<int16_t*>(CodeBase(ctx))))};
    int16_t* block = reinterpret_cast<int16_t*>(CodeBase(ctx)) + ctx->code_used;
    int length = 0;
    const int e = CompileFunction(ctx, {.text = text.data(), .length = static_cast<int>(text.size()), .block = block, .block_capacity = 4096, .block_length = &length, .mode = index, .first_line = 1});
    EXPECT_EQ(e, kOk) << text;
    if (e != kOk) return e;
    ctx->code_used += length + 4;
    EXPECT_EQ(PushCallFrame(ctx, &caller, reinterpret_cast<const uint16_t*>(block), 0, 0, 1, 0),
              kOk);
    ctx->code_position = CodePosition{
        kCodeRegionCodeArea, 0, {0, 0, 0},
        static_cast<uint32_t>(2 * (block - reinterpret_cast<int16_t*>(CodeBase(ctx)) +
                                   FunctionBlockCodeStart(block)))};
    return ExecuteBytecode(ctx, flags);
  }

  // Enters a function frame of `vars` variables, returning to a lone
  // OpEndThread, so that try handlers in it can catch.
  void EnterFunction(int vars, std::vector<std::string> names = {}) {
    Code end;
    end.Op(OpEndThread);
    const int16_t* stop = Load(end);
    CodePosition caller{kCodeRegionCodeArea, 0, {0, 0, 0},
                        static_cast<uint32_t>(2 * (stop - reinterpret_cast<int16_t*>(CodeBase(ctx))))};
    uint16_t* b = CodeBase(ctx) + ctx->code_used;
    std::memset(b, 0, 2 * (kBlockHeaderWords + 16 * vars));
    b[kBlockFlagsWord] = 0;
    b[kBlockVariablesWord] = static_cast<uint16_t>(vars);
    for (size_t i = 0; i < names.size(); ++i)
      std::memcpy(reinterpret_cast<char*>(b + kBlockHeaderWords) + 32 * i,
                  names[i].data(), names[i].size());
    ctx->code_used += kBlockHeaderWords + 16 * vars + 4;
    ASSERT_EQ(PushCallFrame(ctx, &caller, b, -1, 0, 0, 0), kOk);
    mark_ = ctx->descriptor_top;
  }

  double Real(int depth = 0) {
    double x = -999;
    EXPECT_EQ(GetRealScalar(ctx, depth, &x), kOk);
    return x;
  }
  // Values pushed since the workspace reset or the last EnterFunction.
  int Values() { return (ctx->descriptor_top - mark_) / kDescriptorWords; }

  static constexpr size_t kSize = 1 << 20;
  EngineContext* ctx = nullptr;
  InterpOutput output;

 private:
  ContextFixture engine_;
  std::vector<LibraryEntry> table_;
  int32_t mark_ = 0;
};

}  // namespace kvx
