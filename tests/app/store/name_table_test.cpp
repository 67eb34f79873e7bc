#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/store/framework_errors.h"
#include "app/store/name_table.h"

namespace kvx {
namespace {

struct NameTableFixture : ::testing::Test {
  std::vector<uint8_t> area = std::vector<uint8_t>(1024, 0xAB);
  uint8_t* table = nullptr;
  void SetUp() override { ASSERT_EQ(InitNameTable(&table, area.data(), area.size()), kOk); }
};

TEST(NameTable, InitSizes) {
  std::vector<uint8_t> area(256);
  uint8_t* t = nullptr;
  EXPECT_EQ(InitNameTable(&t, area.data(), 255), kZvTooSmallNameBuf);
  ASSERT_EQ(InitNameTable(&t, area.data(), 256), kOk);
  EXPECT_EQ(NameTableCapacity(t), 7u);
  EXPECT_EQ(NameTableCount(t), 0u);
  EXPECT_EQ(NameTableUsedSize(t), 8u);
}

TEST_F(NameTableFixture, MatchRule) {
  const std::string name30 = "abcdefghijklmnopqrstuvwxyz0123";  // 30 characters
  ASSERT_EQ(AddNameWithId(table, 200, name30.c_str(), 0), kOk);
  ASSERT_EQ(AddNameWithId(table, 201, "short", 0), kOk);
  struct Case {
    std::string key;
    int32_t len;  // 0: NUL-terminated
    int expected_rc;
    int32_t expected_id;
  } cases[] = {
      {name30, 0, kOk, 200},
      {name30.substr(0, 28), 0, kOk, 200},
      {name30.substr(0, 28) + "zz", 0, kOk, 200},
      {name30.substr(0, 27), 0, kZvVarNotFound, 0},
      {name30, 28, kOk, 200},
      {"short", 0, kOk, 201},
      {"shor", 0, kZvVarNotFound, 0},
      {"shorter", 0, kZvVarNotFound, 0},
      {"shortXYZ", 5, kOk, 201},
      {std::string("short\0x", 7), 7, kZvVarNotFound, 0},
      {std::string("short\0", 6), 6, kZvVarNotFound, 0},
  };
  // Scanned and through the hash index alike.
  NameTableIndex index;
  for (NameTableIndex* through : {static_cast<NameTableIndex*>(nullptr), &index}) {
    for (const Case& c : cases) {
      int32_t id = 0;
      EXPECT_EQ(FindNameId(table, c.key.data(), c.len, &id, through), c.expected_rc) << c.key;
      if (c.expected_rc == kOk) {
        EXPECT_EQ(id, c.expected_id) << c.key;
      }
    }
  }
  // The stored name is the first 28 characters, without terminator.
  const char* field = nullptr;
  ASSERT_EQ(FindNameById(table, 200, &field), kOk);
  EXPECT_EQ(NameFieldLength(field), 28u);
  EXPECT_EQ(std::string(field, 28), name30.substr(0, 28));
  // Its slot is followed directly by the next slot's id.
  EXPECT_EQ(field[28], static_cast<char>(201 & 0xFF));
}

// Lookup by id in every position of a table whose count is no multiple of
// four; a table read from a file may hold an id twice, the first slot wins.
TEST_F(NameTableFixture, LookupByIdFindsTheFirstSlotWithTheId) {
  constexpr int kSlots = 11;
  for (int i = 0; i < kSlots; ++i) {
    const std::string name = "n" + std::to_string(i);
    ASSERT_EQ(AddNameWithId(table, 300 + i, name.c_str(), 0), kOk);
  }
  for (int i = 0; i < kSlots; ++i) {
    const char* field = nullptr;
    ASSERT_EQ(FindNameById(table, 300 + i, &field), kOk);
    EXPECT_EQ(std::string(field, NameFieldLength(field)), "n" + std::to_string(i));
  }
  EXPECT_EQ(FindNameById(table, 300 + kSlots, nullptr), kZvVarNotFound);
  EXPECT_EQ(FindNameById(table, 299, nullptr), kZvVarNotFound);
  // Slots 6 and 9 (the second and last block of four) take slot 2's id.
  for (int dup : {6, 9}) {
    const int32_t id = 302;
    std::memcpy(table + kNameTableHeaderBytes + kNameSlotBytes * dup, &id, 4);
  }
  const char* field = nullptr;
  ASSERT_EQ(FindNameById(table, 302, &field), kOk);
  EXPECT_EQ(std::string(field, NameFieldLength(field)), "n2");
  const int32_t other = 400;
  std::memcpy(table + kNameTableHeaderBytes + kNameSlotBytes * 2, &other, 4);
  ASSERT_EQ(FindNameById(table, 302, &field), kOk);
  EXPECT_EQ(std::string(field, NameFieldLength(field)), "n6");
}

TEST_F(NameTableFixture, AddingRules) {
  EXPECT_EQ(AddNameWithId(table, int32_t{1} << 30, "big", 0), kZvVarDuplicate);
  EXPECT_EQ(AddNameWithId(table, -(int32_t{1} << 30) - 1, "small", 0), kZvVarDuplicate);
  int32_t id = -5;
  ASSERT_EQ(AddNameAutoId(table, "first", 0, &id), kOk);
  EXPECT_EQ(id, 0);
  ASSERT_EQ(AddNameWithId(table, -7, "neg", 0), kOk);
  ASSERT_EQ(AddNameAutoId(table, "second", 0, &id), kOk);
  EXPECT_EQ(id, 1);
  EXPECT_EQ(AddNameWithId(table, 1, "other", 0), kZvVarDuplicate);
  EXPECT_EQ(AddNameWithId(table, 50, "second", 0), kZvVarDuplicate);
  id = 0;
  EXPECT_EQ(AddNameAutoId(table, "neg", 0, &id), kZvVarDuplicate);
  EXPECT_EQ(id, -7);
  EXPECT_EQ(NameTableCount(table), 3u);
}

TEST(NameTable, FullTableAndResize) {
  std::vector<uint8_t> area(256);
  uint8_t* t = nullptr;
  ASSERT_EQ(InitNameTable(&t, area.data(), area.size()), kOk);
  for (int i = 0; i < 7; ++i) {
    const std::string n = "v" + std::to_string(i);
    ASSERT_EQ(AddNameWithId(t, 10 + i, n.c_str(), 0), kOk);
  }
  int32_t id = 0;
  // Full: 10003 before the name test, even for a name that exists.
  EXPECT_EQ(AddNameAutoId(t, "v0", 0, &id), kZvNoMoreNameSlot);
  EXPECT_EQ(AddNameWithId(t, 99, "new", 0), kZvNoMoreNameSlot);
  EXPECT_EQ(ResizeNameTable(t, 8 + 32 * 6), kZvTooSmallNameBuf);
  EXPECT_EQ(NameTableCapacity(t), 7u);
  // As after a restore: capacity = count, then growth makes room again.
  ASSERT_EQ(ResizeNameTable(t, NameTableUsedSize(t)), kOk);
  EXPECT_EQ(NameTableCapacity(t), 7u);
  area.resize(512);
  t = area.data();
  ASSERT_EQ(ResizeNameTable(t, area.size()), kOk);
  EXPECT_EQ(AddNameAutoId(t, "new", 0, &id), kOk);
  EXPECT_EQ(id, 17);
}

// The index follows the table whichever operation appends to it, starts
// again when the table was emptied, and gives what a scan gives: fresh ids
// one above the largest, the id of a name present, 10003 on a full table.
TEST(NameTable, IndexedLookupsFollowTheTable) {
  std::vector<uint8_t> area(8 + 32 * 400);
  uint8_t* t = nullptr;
  ASSERT_EQ(InitNameTable(&t, area.data(), area.size()), kOk);
  NameTableIndex index;
  ASSERT_EQ(AddNameWithId(t, 500, "big", 0), kOk);
  int32_t id = 0;
  ASSERT_EQ(AddNameAutoId(t, "n0", 0, &id, &index), kOk);
  EXPECT_EQ(id, 501);
  for (int i = 1; i < 299; ++i) {
    const std::string name = "n" + std::to_string(i);
    // Every third name goes in past the index.
    const int rc = i % 3 == 0 ? AddNameAutoId(t, name.c_str(), 0, &id)
                              : AddNameAutoId(t, name.c_str(), 0, &id, &index);
    ASSERT_EQ(rc, kOk) << name;
    EXPECT_EQ(id, 501 + i);
  }
  for (int i = 0; i < 299; ++i) {
    const std::string name = "n" + std::to_string(i);
    ASSERT_EQ(FindNameId(t, name.c_str(), 0, &id, &index), kOk) << name;
    EXPECT_EQ(id, 501 + i);
    EXPECT_EQ(AddNameAutoId(t, name.c_str(), 0, &id, &index), kZvVarDuplicate);
    EXPECT_EQ(id, 501 + i);
  }
  EXPECT_EQ(FindNameId(t, "n299", 0, &id, &index), kZvVarNotFound);
  ASSERT_EQ(AddNameAutoId(t, "last", 0, &id, &index), kOk);
  EXPECT_EQ(id, 800);
  EXPECT_EQ(NameTableCount(t), 301u);
  // Full: 10003 comes first, even for a name present.
  std::vector<uint8_t> small(256);
  uint8_t* f = nullptr;
  ASSERT_EQ(InitNameTable(&f, small.data(), small.size()), kOk);
  NameTableIndex small_index;
  for (int i = 0; i < 7; ++i)
    ASSERT_EQ(AddNameAutoId(f, ("s" + std::to_string(i)).c_str(), 0, &id, &small_index), kOk);
  EXPECT_EQ(AddNameAutoId(f, "s0", 0, &id, &small_index), kZvNoMoreNameSlot);
  EXPECT_EQ(AddNameAutoId(f, "new", 0, &id, &small_index), kZvNoMoreNameSlot);
  // An emptied table, filled again with other names under the same count.
  ASSERT_EQ(InitNameTable(&f, small.data(), small.size()), kOk);
  for (int i = 0; i < 7; ++i)
    ASSERT_EQ(AddNameWithId(f, 40 + i, ("t" + std::to_string(i)).c_str(), 0), kOk);
  ClearNameTableIndex(&small_index);
  EXPECT_EQ(FindNameId(f, "s3", 0, &id, &small_index), kZvVarNotFound);
  ASSERT_EQ(FindNameId(f, "t3", 0, &id, &small_index), kOk);
  EXPECT_EQ(id, 43);
  // A table with fewer names than the index saw is indexed again by itself.
  ASSERT_EQ(InitNameTable(&f, small.data(), small.size()), kOk);
  ASSERT_EQ(AddNameWithId(f, 9, "u", 0), kOk);
  EXPECT_EQ(FindNameId(f, "t3", 0, &id, &small_index), kZvVarNotFound);
  ASSERT_EQ(FindNameId(f, "u", 0, &id, &small_index), kOk);
  EXPECT_EQ(id, 9);
  ASSERT_EQ(AddNameAutoId(f, "v", 0, &id, &small_index), kOk);
  EXPECT_EQ(id, 10);
}

TEST(NameTable, StandardVariables) {
  std::vector<uint8_t> area(4096);
  uint8_t* t = nullptr;
  ASSERT_EQ(InitNameTable(&t, area.data(), area.size()), kOk);
  int n = 0;
  for (const StandardVariable* v = kStandardVariables; v->id >= 0; ++v, ++n)
    ASSERT_EQ(AddNameWithId(t, v->id, v->name, 0), kOk) << v->name;
  EXPECT_EQ(n, 48);
  int32_t id = 0;
  ASSERT_EQ(AddNameAutoId(t, "myvar", 0, &id), kOk);
  EXPECT_EQ(id, kFirstUserNameId);
  ASSERT_EQ(FindNameId(t, "_ppl", 0, &id), kOk);
  EXPECT_EQ(id, 101);
  ASSERT_EQ(FindNameId(t, "_idleamount", 0, &id), kOk);
  EXPECT_EQ(id, 42);
}

}  // namespace
}  // namespace kvx
