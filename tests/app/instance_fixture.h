// A memory block with helpers to lay out record lists and instances, shared
// by the record-list, instance and figure-state tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "app/handlers/instance_lifecycle.h"
#include "app/store/instance_handle.h"
#include "app/store/framework_errors.h"
#include "app/store/instance_values.h"
#include "app/store/main_table.h"
#include "app/store/record_list.h"
#include "app/store/var_store.h"
#include "app/store/zv_memory.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "engine/textio/value_source.h"

namespace kvx::testing {

struct InstanceFixture {
  void* memory = nullptr;
  size_t size = 0;
  ZvMemoryBlock* block = nullptr;

  explicit InstanceFixture(size_t bytes = size_t{1} << 20) : size(bytes) {
    memory = std::aligned_alloc(8, bytes);
    std::memset(memory, 0, bytes);
    EXPECT_EQ(InitZvMemory(&block, memory, bytes, false, false, nullptr, 1, MorvalenMainTable()), kOk);
  }
  ~InstanceFixture() { std::free(memory); }
  InstanceFixture(const InstanceFixture&) = delete;
  InstanceFixture& operator=(const InstanceFixture&) = delete;

  EngineContext* ctx() { return BlockEngine(block); }

  // The handle on instance `id` of the block, made at its first use and kept
  // while the fixture lives.
  InstanceHandle& Handle(int32_t id) {
    for (InstanceHandle& h : handles)
      if (h.id() == id) return h;
    return handles.emplace_back(&block, id);
  }
  std::deque<InstanceHandle> handles;

  // A new instance with its header record named `name` and its level table.
  int32_t NewInstance(const char* name = "app") {
    int32_t id = -1;
    EXPECT_EQ(CreateInstanceMemory(block, &id), kOk);
    EXPECT_EQ(AppendInstanceHeader(block, id, name, -1), kOk);
    EXPECT_EQ(ResetInstanceLevels(BlockVarStore(block), id), kOk);
    return id;
  }

  // Appends a record of `kind` holding the given words; its offset.
  int32_t Add(int32_t kind, std::vector<int32_t> words = {}) {
    RecordWriter w(block, kind);
    for (int32_t v : words) w.PutWord(v);
    int32_t at = -1;
    EXPECT_EQ(w.Finish(&at), kOk);
    return at;
  }
  // A record with one string and then the given words.
  int32_t AddString(int32_t kind, const char* text, std::vector<int32_t> words = {}) {
    RecordWriter w(block, kind);
    w.PutString(text, -1);
    for (int32_t v : words) w.PutWord(v);
    int32_t at = -1;
    EXPECT_EQ(w.Finish(&at), kOk);
    return at;
  }
  // A handler record whose function id is `tag` (no inputs or outputs).
  int32_t AddHandler(int32_t kind, int32_t tag) {
    RecordWriter w(block, kind);
    w.PutHandlerBlock(tag, 0, nullptr, 0, nullptr);
    int32_t at = -1;
    EXPECT_EQ(w.Finish(&at), kOk);
    return at;
  }

  // The value on top as single-line source text; the value is removed.
  std::string DumpTop() {
    std::vector<char16_t> buffer(4096);
    int32_t length = 0;
    const int rc = DumpValue(ctx(), buffer.data(), static_cast<int32_t>(buffer.size()), &length, -1,
                             nullptr, 0, true, 15);
    if (rc != kOk) return "<error " + std::to_string(rc) + ">";
    return std::string(buffer.begin(), buffer.begin() + length);
  }
  // A real matrix variable's elements (row by row) and shape; empty with
  // rows -1 when it is not a plain matrix.
  std::vector<double> Matrix(int32_t id, int32_t variable, int32_t* rows = nullptr,
                             int32_t* columns = nullptr) {
    std::vector<double> out;
    int32_t m = -1, n = -1;
    double* re = nullptr;
    if (PushVariableValue(block, id, 0, variable) == kOk) {
      if (GetMatrix(ctx(), 0, &m, &n, &re, nullptr) == kOk) out.assign(re, re + int64_t{m} * n);
      else m = n = -1;
      PopValue(ctx());
    }
    if (rows != nullptr) *rows = m;
    if (columns != nullptr) *columns = n;
    return out;
  }
  // A variable's value at a level as source text.
  std::string Variable(int32_t id, int32_t variable, int32_t level = 0) {
    const int rc = PushVariableValue(block, id, level, variable);
    if (rc != kOk) return "<error " + std::to_string(rc) + ">";
    return DumpTop();
  }
};

}  // namespace kvx::testing
