// An application written by hand: an instance whose record list, declared
// variables and named functions (compiled into the instance's library) a
// test lays out directly, with channel 2 captured. The block can grow.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "app/builtins/application_host.h"
#include "app/handlers/handler_executor.h"
#include "app/handlers/host_interface.h"
#include "app/handlers/instance_lifecycle.h"
#include "app/store/instance_values.h"
#include "app/store/name_table.h"
#include "app/store/record_list.h"
#include "app/store/var_store.h"
#include "engine/compiler/command_text.h"
#include "engine/compiler/library_text.h"
#include "engine/core/error_codes.h"
#include "engine/core/registry.h"
#include "engine/core/values.h"
#include "engine/interp/interpreter_loop.h"
#include "engine/textio/value_source.h"
#include "tests/support/captured_output.h"

namespace kvx::testing {

struct HandlerFixture {
  Captured captured;
  std::vector<LibraryEntry> table;
  std::unique_ptr<ApplicationHost> host;
  int32_t instance = -1;
  int32_t library = -1;

  explicit HandlerFixture(size_t bytes = size_t{1} << 20, size_t max = size_t{64} << 20)
      : HandlerFixture(Options(bytes, max)) {}
  // A block made with the given options (its tables among them).
  explicit HandlerFixture(const ApplicationHostOptions& o) {
    host = std::make_unique<ApplicationHost>(o);
    EXPECT_EQ(host->init_result(), kOk);
    table = captured.Table();
    EXPECT_EQ(RegisterFunctionTable(block(), table.data()), kOk);
  }

  static ApplicationHostOptions Options(size_t bytes, size_t max) {
    ApplicationHostOptions o;
    o.block_bytes = bytes;
    o.max_bytes = max;
    return o;
  }

  ZvMemoryBlock* block() { return host->block(); }
  ZvMemoryBlock** block_ref() { return host->block_ref(); }
  EngineContext* ctx() { return BlockEngine(block()); }

  // The id of a name, entered when new.
  int32_t Name(const char* name) {
    int32_t id = 0;
    if (FindNameId(BlockNameTable(block()), name, -1, &id) == kOk) return id;
    EXPECT_EQ(AddNameAutoId(BlockNameTable(block()), name, -1, &id), kOk);
    return id;
  }

  // A new instance declaring the variables, with its own library holding
  // the functions of `source`.
  void NewInstance(const std::vector<const char*>& variables, const std::string& source = "") {
    ASSERT_EQ(CreateInstanceMemory(block(), &instance), kOk);
    ASSERT_EQ(AppendInstanceHeader(block(), instance, "app", -1), kOk);
    for (const char* v : variables)
      ASSERT_EQ(AddVariable(BlockVarStore(block()), instance, Name(v), false), kOk);
    ASSERT_EQ(ResetInstanceLevels(BlockVarStore(block()), instance), kOk);
    const std::string lib_name = "_ZV_app" + std::to_string(instance);
    ASSERT_EQ(FindOrAddLibrary(ctx(), lib_name.c_str(), -1, true, &library), kOk);
    int32_t header = 0;
    ASSERT_EQ(FindInstanceHeader(block(), instance, &header), kOk);
    BlockRecordList(block())[header + 3] = static_cast<uint32_t>(library);
    NoteRecordListChange(block());
    if (!source.empty()) {
      ASSERT_EQ(CompileLibraryText(ctx(), library, source.data(), static_cast<int32_t>(source.size()),
                                   nullptr, 1, false, false, true),
                kOk);
    }
  }

  // Appends a handler record calling `function` (a name, "" for none);
  // its handler offset.
  int32_t AddHandler(int32_t kind, const char* function, std::initializer_list<const char*> outputs,
                     std::initializer_list<const char*> inputs) {
    std::vector<int32_t> out, in;
    for (const char* o : outputs) out.push_back(Id(o));
    for (const char* i : inputs) in.push_back(Id(i));
    const int32_t fid = *function == 0 ? kHandlerNoFunction : Name(function);
    RecordWriter w(block(), kind);
    w.PutHandlerBlock(fid, static_cast<int32_t>(in.size()), in.data(), static_cast<int32_t>(out.size()),
                      out.data());
    int32_t at = -1;
    EXPECT_EQ(w.Finish(&at), kOk);
    int32_t header = 0;
    EXPECT_EQ(FindInstanceHeader(block(), instance, &header), kOk);
    return at + 2 - header;
  }
  // The id of a variable or special variable name.
  int32_t Id(const char* name) { return Name(name); }

  int Run(int32_t handler, HandlerRun run = {}) {
    return ExecuteHandler(block_ref(), instance, handler, run);
  }

  // Sets a variable from KVX source text (an expression).
  void Set(const char* variable, const std::string& expression) {
    ASSERT_EQ(Evaluate(expression), kOk);
    ASSERT_EQ(StoreValueToVariable(block(), instance, 0, Id(variable), 0), kOk);
    PopValue(ctx());
  }
  // Pushes the value of a KVX expression.
  int Evaluate(const std::string& expression) {
    int values = 0;
    if (const int rc = CompileTextInCallerScope(ctx(), expression.data(),
                                                static_cast<int32_t>(expression.size()), &values);
        rc != kOk)
      return rc;
    return ExecuteBytecode(ctx(), 0);
  }

  std::string DumpTop() {
    std::vector<char16_t> buffer(8192);
    int32_t length = 0;
    const int rc = DumpValue(ctx(), buffer.data(), static_cast<int32_t>(buffer.size()), &length, -1,
                             nullptr, 0, true, 15);
    if (rc != kOk) return "<error " + std::to_string(rc) + ">";
    return std::string(buffer.begin(), buffer.begin() + length);
  }
  // A variable's value as source text; "<unset>" when it has none.
  std::string Value(const char* variable, int32_t level = 0) {
    if (!HasVariableValue(BlockVarStore(block()), instance, level, Id(variable))) return "<unset>";
    const int rc = PushVariableValue(block(), instance, level, Id(variable));
    if (rc != kOk) return "<error " + std::to_string(rc) + ">";
    return DumpTop();
  }
  std::string Err() { return captured.out[2]; }
};

}  // namespace kvx::testing
