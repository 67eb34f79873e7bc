/*
 * Checks how names get their ids, how long a name and the whole table may be, and what happens
 * when the table meets the code area. The tests start from an emptied table and follow its low
 * mark, which moves down from 0 as names are added and stays put when a name is refused or already
 * known.
 */
#include "engine/core/name_table.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/engine/core/core_test_fixture.h"

namespace kvx {
namespace {

// A context whose table is emptied of the standard names.
struct EmptyTable : ContextFixture {
  EmptyTable() : ContextFixture(kContextHeaderSize + 200000) { ctx->name_low_mark = 0; }
};

TEST(NameTable, IdsAndReinterning) {
  EmptyTable t;
  EXPECT_EQ(FindName(t.ctx, "abc", -1), 0);
  EXPECT_EQ(NthNameId(t.ctx, 0), 0);
  int32_t a = 0, b = 0, again = 0;
  ASSERT_EQ(InternName(t.ctx, "abc", 3, 32, &a), kOk);
  // An id is the negative offset of the record, which takes the characters plus one byte: abc ends
  // at -4, and hello needs six more, giving -10.
  EXPECT_EQ(a, -4);
  ASSERT_EQ(InternName(t.ctx, "hello", -1, 32, &b), kOk);
  EXPECT_EQ(b, -4 - 6);
  ASSERT_EQ(InternName(t.ctx, "abc", -1, 32, &again), kOk);
  EXPECT_EQ(again, a);
  EXPECT_EQ(t.ctx->name_low_mark, -10);
  const char* text = nullptr;
  int32_t len = 0;
  ASSERT_EQ(NameText(t.ctx, b, &text, &len), kOk);
  EXPECT_EQ(std::string(text, len), "hello");
  EXPECT_EQ(NameText(t.ctx, 0, &text, &len), kErrInvalidKey);
  // Index 0 is the newest name; an index past the oldest, or a negative one, gives 0.
  EXPECT_EQ(NthNameId(t.ctx, 0), b);
  EXPECT_EQ(NthNameId(t.ctx, 1), a);
  EXPECT_EQ(NthNameId(t.ctx, 2), 0);
  EXPECT_EQ(NthNameId(t.ctx, -1), 0);
}

TEST(NameTable, CaseSensitive) {
  EmptyTable t;
  int32_t a, b;
  ASSERT_EQ(InternName(t.ctx, "Name", -1, 32, &a), kOk);
  ASSERT_EQ(InternName(t.ctx, "name", -1, 32, &b), kOk);
  EXPECT_NE(a, b);
  EXPECT_EQ(FindName(t.ctx, "NAME", -1), 0);
}

TEST(NameTable, LengthLimits) {
  EmptyTable t;
  const std::string max32(32, 'x');
  struct Case {
    std::string text;
    int32_t length;
    int32_t max;
    int code;
  } cases[] = {
      {"", -1, 32, kErrNullName},
      {"abc", 0, 32, kErrNullName},
      {max32, 32, 32, kOk},
      {max32 + "y", 33, 32, kErrNameTooLong},
      {max32, 32, 31, kErrNameTooLong},  // existing but too long
      {std::string(256, 'z'), 256, 1000, kErrNameTooLong},
  };
  // The rows share one table, so their order matters: the 32-character name refused under a limit
  // of 31 was stored by an earlier row.
  for (const Case& c : cases) {
    const int32_t before = t.ctx->name_low_mark;
    int rc = InternName(t.ctx, c.text.c_str(), c.length, c.max, nullptr);
    EXPECT_EQ(rc, c.code) << c.text.size();
    if (rc != kOk) {
      EXPECT_EQ(t.ctx->name_low_mark, before);
    }
  }
}

TEST(NameTable, TableSizeLimit) {
  EmptyTable t;
  // Fill to 32,764 bytes with records of 128 bytes (length 127) and one rest.
  int n = 0;
  char buf[128];
  while (-t.ctx->name_low_mark + 128 <= 32764) {
    std::snprintf(buf, sizeof buf, "%0127d", n++);
    ASSERT_EQ(InternName(t.ctx, buf, 127, 127, nullptr), kOk);
  }
  // The loop stores 255 records, 32,640 bytes. That leaves 124, so the last name has 123
  // characters and its extra byte.
  const int32_t rest = 32764 + t.ctx->name_low_mark - 1;
  if (rest > 0) {
    std::string r(static_cast<size_t>(rest), 'r');
    ASSERT_EQ(InternName(t.ctx, r.c_str(), rest, 255, nullptr), kOk);
  }
  ASSERT_EQ(t.ctx->name_low_mark, -32764);
  int32_t id = 0;
  ASSERT_EQ(InternName(t.ctx, "q", 1, 32, &id), kOk);
  EXPECT_EQ(t.ctx->name_low_mark, -32766);
  // Another two-byte record would bring the table to 32,768 bytes and is refused, while interning
  // q again adds nothing and still succeeds.
  EXPECT_EQ(InternName(t.ctx, "w", 1, 32, nullptr), kErrSymbTableTooLarge);
  int32_t found = 0;
  EXPECT_EQ(InternName(t.ctx, "q", 1, 32, &found), kOk);
  EXPECT_EQ(found, id);
}

TEST(NameTable, CodeOverflow) {
  EmptyTable t;
  // Leave exactly 4 free bytes between used code and the names.
  t.ctx->code_used = t.ctx->code_size - 2;
  // Four characters need 5 bytes and fail; three need exactly the 4 that are free.
  EXPECT_EQ(InternName(t.ctx, "abcd", -1, 32, nullptr), kErrCodeOverflow);
  EXPECT_EQ(t.ctx->name_low_mark, 0);
  EXPECT_EQ(InternName(t.ctx, "abc", -1, 32, nullptr), kOk);
}

}  // namespace
}  // namespace kvx
