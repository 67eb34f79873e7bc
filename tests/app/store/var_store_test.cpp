/*
 * Checks the store that keeps each instance's variables over several undo levels, with the values
 * in counted cells that levels can share. A section is added first, then its variables are
 * declared, then its levels are reset; only after that are values set. The argument k counts
 * levels back from the current one, so 0 is the current level. Set and Get work with values whose
 * words are all equal, which makes a misplaced or overwritten cell visible. CheckCounts compares
 * the cells' counts with the references in the levels, and one test runs random operations against
 * a plain model.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "app/store/framework_errors.h"
#include "app/store/var_store.h"

namespace kvx {
namespace var_store_test {
namespace {

// A store in an 8-byte aligned buffer.
struct Store {
  // Elements of 8 bytes give the alignment; the byte count must be a multiple of 8, as the
  // division drops a remainder and the store would be told of more memory than there is.
  std::vector<uint64_t> words;
  uint8_t* store = nullptr;
  explicit Store(size_t bytes) : words(bytes / 8) {
    EXPECT_EQ(InitVarStore(&store, reinterpret_cast<uint8_t*>(words.data()), bytes), kOk);
  }
  // Reads the store as 4-byte words, for checks of the header; memcpy avoids reading uint64_t
  // objects through a pointer of another type.
  uint32_t Word(int i) const {
    uint32_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(words.data()) + 4 * i, 4);
    return v;
  }
};

// Stores a value of `units` words all equal to `fill`.
int Set(uint8_t* s, int32_t inst, int32_t k, int32_t id, int32_t units, uint64_t fill) {
  // The store only makes room and hands back a pointer; the caller writes the value. With 0 units
  // there is nothing to write.
  uint64_t* data = nullptr;
  const int rc = SetVariableValue(s, inst, k, id, units, &data);
  if (rc == kOk)
    for (int32_t i = 0; i < units; ++i) data[i] = fill;
  return rc;
}

// The fill of a value, 0 with no cell, ~0 when its words differ.
uint64_t Get(const uint8_t* s, int32_t inst, int32_t k, int32_t id, int32_t* units = nullptr) {
  // A failed lookup gives ~1, apart from the ~0 for differing words, so the two faults can be told
  // apart. As 0 stands for no cell, tests that store cells use a nonzero fill.
  int32_t n = 0;
  uint64_t* data = nullptr;
  if (GetVariableValue(s, inst, k, id, &n, &data) != kOk) return ~uint64_t{1};
  if (units != nullptr) *units = n;
  if (n == 0) return 0;
  for (int32_t i = 1; i < n; ++i)
    if (data[i] != data[0]) return ~uint64_t{0};
  return data[0];
}

// Every used cell's count equals the references to it over all levels in
// use, and the cells tile.
void CheckCounts(uint8_t* s, const std::vector<int32_t>& instances, int nvars) {
  // A reference is the index of its cell, so both maps use the same key. A failed ASSERT leaves
  // only this function, and the calling test goes on.
  ASSERT_TRUE(ValueCellsTile(s));
  std::map<int32_t, int> refs;
  for (int32_t inst : instances) {
    int32_t count = 0, cur = 0;
    // With 5 levels and the current one at row 2, two redos reach row 4, and k from 0 to 4 then
    // names rows 4 down to 0. The same number of undos afterwards puts the current level back, so
    // the check leaves the levels as it found them.
    ASSERT_TRUE(GetUndoLevels(s, inst, &count, &cur));
    // Redo to the newest level, so that every level is named by some k.
    for (int32_t i = cur; i < count - 1; ++i) ASSERT_EQ(RedoVariables(s, inst), kOk);
    for (int32_t k = 0; k < count; ++k)
      for (int v = 0; v < nvars; ++v) {
        const int32_t r = GetVariableReference(s, inst, k, 200 + v);
        if (r >= 0) ++refs[r];
      }
    for (int32_t i = cur; i < count - 1; ++i) ASSERT_EQ(UndoVariables(s, inst), kOk);
  }
  int32_t index = -1;
  ValueCellInfo info{};
  std::map<int32_t, int> counts;
  // Free cells have a count below 1 and are left out, since no level refers to them.
  while (NextValueCell(s, &index, &info))
    if (info.count >= 1) counts[index] = info.count;
  EXPECT_EQ(counts, refs);
}

TEST(VarStore, InitLayout) {
  std::vector<uint64_t> area(2048);
  uint8_t* s = nullptr;
  EXPECT_EQ(InitVarStore(&s, reinterpret_cast<uint8_t*>(area.data()), 8191), kZvTooSmallUndoBuf);
  Store st(8192);
  EXPECT_EQ(st.Word(0), 8192u);
  EXPECT_EQ(st.Word(1), 16u);
  EXPECT_EQ(st.Word(2), 254u);
  EXPECT_EQ(st.Word(3), 0u);
  // In units of 8 bytes, 132 + 892 = 1024 is the whole area of 8192 bytes. The single free cell
  // reports 891 units, because one unit of the 892 goes to the cell itself.
  EXPECT_EQ(st.Word(4), 892u);
  EXPECT_EQ(st.Word(5), 132u);
  EXPECT_EQ(st.Word(6), 1u);
  int32_t index = -1;
  ValueCellInfo info{};
  ASSERT_TRUE(NextValueCell(st.store, &index, &info));
  EXPECT_EQ(index, 0);
  EXPECT_EQ(info.count, 0);
  EXPECT_EQ(info.units, 891u);
  EXPECT_FALSE(NextValueCell(st.store, &index, &info));
}

// Instance 3 with three variables and one level. The variables have to be declared before
// ResetInstanceLevels, since a section that has its level table refuses new ones. Variable 202 is
// declared with the flag that makes setting it erase the older history.
struct InstanceFixture : ::testing::Test {
  Store st{1 << 16};
  uint8_t* s = nullptr;
  void SetUp() override {
    s = st.store;
    ASSERT_EQ(AddInstanceSection(s, 3), kOk);
    ASSERT_EQ(AddVariable(s, 3, 200, false), kOk);
    ASSERT_EQ(AddVariable(s, 3, 201, false), kOk);
    ASSERT_EQ(AddVariable(s, 3, 202, true), kOk);
    ASSERT_EQ(ResetInstanceLevels(s, 3), kOk);
  }
};

TEST_F(InstanceFixture, DeclarationsAndLookups) {
  EXPECT_EQ(AddVariable(s, 3, 201, false), kZvVarDuplicate);
  EXPECT_EQ(AddVariable(s, 4, 201, false), kZvNonexistentUndoSet);
  EXPECT_TRUE(HasVariable(s, 3, 202));
  EXPECT_EQ(FindVariableIndex(s, 3, 202), 2);
  EXPECT_EQ(FindVariableIndex(s, 9, 202), -1);
  int32_t id = 0;
  ASSERT_EQ(GetVariableIdByIndex(s, 3, 2, false, &id), kOk);
  EXPECT_EQ(id, 202);
  EXPECT_EQ(GetVariableIdByIndex(s, 3, 2, true, &id), kZvVarNotFound);
  EXPECT_EQ(GetVariableIdByIndex(s, 3, -1, false, &id), kZvVarNotFound);
  EXPECT_EQ(Set(s, 3, 0, 999, 1, 1), kZvVarNotFound);
  // The empty value: present, no cell.
  ASSERT_EQ(Set(s, 3, 0, 200, 0, 0), kOk);
  EXPECT_TRUE(HasVariableValue(s, 3, 0, 200));
  int32_t units = -1;
  EXPECT_EQ(Get(s, 3, 0, 200, &units), 0u);
  EXPECT_EQ(units, 0);
  EXPECT_FALSE(HasVariableValue(s, 3, 0, 201));
  // Marking with true removes the value and notes the variable as invalid; clearing the marks
  // takes away only the note and does not bring the value back.
  ASSERT_EQ(MarkVariableUnset(s, 3, 0, 200, true), kOk);
  EXPECT_TRUE(IsVariableInvalid(s, 3, 0, 200));
  ASSERT_EQ(ClearInvalidMarks(s, 3, 0), kOk);
  EXPECT_FALSE(IsVariableInvalid(s, 3, 0, 200));
  EXPECT_FALSE(HasVariableValue(s, 3, 0, 200));
}

TEST_F(InstanceFixture, UndoHistoryOf16Levels) {
  ASSERT_EQ(Set(s, 3, 0, 200, 4, 100), kOk);
  // One level plus 20 pushes would make 21, with fills 100 to 120. Only 16 are kept, so the oldest
  // left holds 105, and 15 undos lead to it.
  for (int i = 1; i <= 20; ++i) {
    ASSERT_EQ(PushUndoLevel(s, 3, kUndoTagKey), kOk);
    ASSERT_EQ(Set(s, 3, 0, 200, 4, 100 + i), kOk);
  }
  int32_t count = 0, cur = 0;
  ASSERT_TRUE(GetUndoLevels(s, 3, &count, &cur));
  EXPECT_EQ(count, 16);
  EXPECT_EQ(cur, 15);
  for (int i = 0; i < 15; ++i) ASSERT_EQ(UndoVariables(s, 3), kOk);
  EXPECT_EQ(UndoVariables(s, 3), kZvCannotUndo);
  EXPECT_EQ(Get(s, 3, 0, 200), 105u);  // the five oldest are gone
  // Cells of the discarded levels are free again.
  int used = 0;
  int32_t index = -1;
  ValueCellInfo info{};
  while (NextValueCell(s, &index, &info)) used += info.count >= 1;
  // One cell for each of the 16 levels, as each was given a value of its own.
  EXPECT_EQ(used, 16);
  EXPECT_TRUE(CanRedoVariables(s, 3));
  // A push from an undone position drops the levels ahead of it, so nothing is left to redo.
  ASSERT_EQ(PushUndoLevel(s, 3, kUndoTagMenu), kOk);
  EXPECT_FALSE(CanRedoVariables(s, 3));
  EXPECT_EQ(GetUndoLevelTag(s, 3), kUndoTagMenu);
  ASSERT_EQ(RedoVariables(s, 3) == kZvCannotRedo, true);
}

TEST_F(InstanceFixture, SharedCellsAndLevelOperations) {
  ASSERT_EQ(Set(s, 3, 0, 200, 2, 7), kOk);
  ASSERT_EQ(PushUndoLevel(s, 3, 8), kOk);
  ASSERT_EQ(PushUndoLevel(s, 3, 9), kOk);
  // Three levels share one cell.
  EXPECT_EQ(GetVariableReference(s, 3, 0, 200), GetVariableReference(s, 3, 2, 200));
  // Two drops leave one level, which cannot be dropped. The value is still there, because the cell
  // lives as long as one level refers to it.
  ASSERT_EQ(DropLastUndoLevel(s, 3), kOk);
  ASSERT_EQ(DropLastUndoLevel(s, 3), kOk);
  EXPECT_EQ(DropLastUndoLevel(s, 3), kZvNonexistentUndoSet);
  EXPECT_EQ(Get(s, 3, 0, 200), 7u);
  // Merge: the level below the newest goes, the newest takes its place.
  ASSERT_EQ(PushUndoLevel(s, 3, 10), kOk);
  ASSERT_EQ(Set(s, 3, 0, 200, 2, 8), kOk);
  ASSERT_EQ(PushUndoLevel(s, 3, 11), kOk);
  ASSERT_EQ(Set(s, 3, 0, 200, 2, 9), kOk);
  EXPECT_EQ(MergeUndoLevel(s, 3, 0), kZvNonexistentUndoSet);
  // The levels hold 7, 8 and 9. Merging at k = 1 removes the one with 8, so 9 now sits directly
  // above 7, and the newest keeps its tag 11. The current level itself, k = 0, cannot be merged
  // away.
  ASSERT_EQ(MergeUndoLevel(s, 3, 1), kOk);
  int32_t count = 0, cur = 0;
  ASSERT_TRUE(GetUndoLevels(s, 3, &count, &cur));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(cur, 1);
  EXPECT_EQ(Get(s, 3, 0, 200), 9u);
  EXPECT_EQ(Get(s, 3, 1, 200), 7u);
  EXPECT_EQ(GetUndoLevelTag(s, 3), 11u);
  ASSERT_EQ(UndoVariables(s, 3), kOk);
  EXPECT_EQ(GetRedoLevelTag(s, 3), 11u);
  // Collapsing keeps the current level and not the newest: after the undo that is the one with 7,
  // and the 9 ahead of it is lost.
  ASSERT_EQ(CollapseUndoLevels(s, 3), kOk);
  ASSERT_TRUE(GetUndoLevels(s, 3, &count, &cur));
  EXPECT_EQ(count, 1);
  EXPECT_EQ(Get(s, 3, 0, 200), 7u);
}

TEST_F(InstanceFixture, NondumpableErasesOlderHistory) {
  ASSERT_EQ(PushUndoLevel(s, 3, 5), kOk);
  ASSERT_EQ(PushUndoLevel(s, 3, 5), kOk);
  ASSERT_EQ(UndoVariables(s, 3), kOk);  // levels 0 1 [2 redo], cur 1
  // Only the levels older than the current one go. The redo level stays, so undo becomes
  // impossible while redo still works.
  ASSERT_EQ(Set(s, 3, 0, 202, 1, 42), kOk);
  EXPECT_FALSE(CanUndoVariables(s, 3));
  EXPECT_TRUE(CanRedoVariables(s, 3));
  EXPECT_EQ(Get(s, 3, 0, 202), 42u);
}

TEST(VarStore, FailedStoreKeepsOldValue) {
  Store st(8192);
  uint8_t* s = st.store;
  ASSERT_EQ(AddInstanceSection(s, 0), kOk);
  ASSERT_EQ(AddVariable(s, 0, 200, false), kOk);
  ASSERT_EQ(ResetInstanceLevels(s, 0), kOk);
  // The value takes 501 of the 892 units, its cell's own unit included. Old and new value must
  // exist side by side, and 501 + 501 = 1002 is too much.
  ASSERT_EQ(Set(s, 0, 0, 200, 500, 11), kOk);
  // 500 more units do not fit beside the old value: nothing changes.
  EXPECT_EQ(Set(s, 0, 0, 200, 500, 12), kZvVarTooLargeForUndo);
  int32_t units = 0;
  EXPECT_EQ(Get(s, 0, 0, 200, &units), 11u);
  EXPECT_EQ(units, 500);
  // Oldest levels go before the store fails.
  ASSERT_EQ(PushUndoLevel(s, 0, 1), kOk);
  ASSERT_EQ(PushUndoLevel(s, 0, 1), kOk);
  ASSERT_EQ(Set(s, 0, 0, 200, 300, 13), kOk);
  int32_t count = 0, cur = 0;
  ASSERT_TRUE(GetUndoLevels(s, 0, &count, &cur));
  EXPECT_EQ(count, 3);  // 500 + 300 fit together
  ASSERT_EQ(PushUndoLevel(s, 0, 1), kOk);
  // The cells of 501 and 301 units leave 90 free, and 401 are needed. Two levels share the
  // 500-unit value, so both have to go before its cell is freed; of four levels two remain.
  ASSERT_EQ(Set(s, 0, 0, 200, 400, 14), kOk);
  ASSERT_TRUE(GetUndoLevels(s, 0, &count, &cur));
  EXPECT_EQ(count, 2);  // the level holding 500 was sacrificed
  EXPECT_EQ(Get(s, 0, 1, 200), 13u);
  EXPECT_EQ(Get(s, 0, 0, 200), 14u);
}

TEST(VarStore, SectionsRemoveAndRenumber) {
  Store st(1 << 14);
  uint8_t* s = st.store;
  for (int32_t inst = 0; inst < 3; ++inst) {
    ASSERT_EQ(AddInstanceSection(s, inst), kOk);
    ASSERT_EQ(AddVariable(s, inst, 200, false), kOk);
    ASSERT_EQ(ResetInstanceLevels(s, inst), kOk);
    ASSERT_EQ(Set(s, inst, 0, 200, 3, 50 + inst), kOk);
  }
  EXPECT_EQ(AddVariable(s, 1, 201, false), kZvNonexistentUndoSet);  // its level table exists
  // The middle section is removed, so the section behind it must stay readable under its own
  // instance number.
  ASSERT_EQ(RemoveInstanceSection(s, 1), kOk);
  EXPECT_EQ(VarStoreSectionCount(s), 2u);
  EXPECT_EQ(Get(s, 0, 0, 200), 50u);
  EXPECT_EQ(Get(s, 2, 0, 200), 52u);
  ASSERT_EQ(RenumberInstanceSection(s, 2, 7), kOk);
  EXPECT_EQ(Get(s, 7, 0, 200), 52u);
  EXPECT_FALSE(HasVariable(s, 2, 200));
  EXPECT_EQ(CollapseAllUndoLevels(s), 2);
}

// Declarations through the index: it follows one section's list, starts
// again for another instance, and gives what a scan gives.
TEST(VarStore, IndexedDeclarations) {
  Store st(1 << 20);
  uint8_t* s = st.store;
  VariableIndex index;
  ASSERT_EQ(AddInstanceSection(s, 0), kOk);
  ASSERT_EQ(AddInstanceSection(s, 1), kOk);
  for (int32_t id = 1000; id < 1600; ++id) {
    // Every fourth goes in past the index, in a descending run.
    const int32_t v = id % 4 == 0 ? 3000 - id : id;
    // The ids cannot collide: 3000 - id is a multiple of 4 whenever id is, giving 2000 down to
    // 1404, while the other ids are not multiples of 4.
    ASSERT_EQ(id % 4 == 0 ? AddVariable(s, 0, v, false) : AddVariable(s, 0, v, false, &index), kOk);
    EXPECT_EQ(AddVariable(s, 0, v, false, &index), kZvVarDuplicate);
  }
  ASSERT_EQ(AddVariable(s, 1, 1001, false, &index), kOk);  // another section
  for (int32_t id = 1000; id < 1600; ++id) {
    const int32_t v = id % 4 == 0 ? 3000 - id : id;
    for (VariableIndex* through : {static_cast<VariableIndex*>(nullptr), &index}) {
      EXPECT_TRUE(HasVariable(s, 0, v, through)) << v;
      // The index is the position in order of declaration, not of id, so the descending ids also
      // come out as id - 1000.
      EXPECT_EQ(FindVariableIndex(s, 0, v, through), id - 1000);
      EXPECT_EQ(HasVariable(s, 1, v, through), v == 1001) << v;
    }
  }
  EXPECT_FALSE(HasVariable(s, 0, 2500, &index));
  EXPECT_FALSE(HasVariable(s, 5, 1001, &index));  // no section
  EXPECT_EQ(AddVariable(s, 5, 1001, false, &index), kZvNonexistentUndoSet);
  // A section removed and made again under the same instance.
  ASSERT_EQ(RemoveInstanceSection(s, 0), kOk);
  ASSERT_EQ(AddInstanceSection(s, 0), kOk);
  // The new section has the same instance number as the one the index followed, so the index is
  // cleared by hand before it is used again.
  ClearVariableIndex(&index);
  EXPECT_FALSE(HasVariable(s, 0, 1001, &index));
  ASSERT_EQ(AddVariable(s, 0, 1001, false, &index), kOk);
  EXPECT_TRUE(HasVariable(s, 0, 1001, &index));
  int32_t id = 0;
  ASSERT_EQ(GetVariableIdByIndex(s, 0, 0, false, &id), kOk);
  EXPECT_EQ(id, 1001);
  EXPECT_EQ(GetVariableIdByIndex(s, 0, 1, false, &id), kZvVarNotFound);
  EXPECT_EQ(GetVariableIdByIndex(s, 0, -1, false, &id), kZvVarNotFound);
}

// Random operations against a model of every visible level.
TEST(VarStore, RandomOperationsAgainstModel) {
  // The fixed seed gives the same sequence of operations on every run, so the step number in a
  // failure message can be reached again.
  std::mt19937 rng(12345);
  Store st(1 << 14);
  uint8_t* s = st.store;
  const std::vector<int32_t> instances = {0, 1};
  constexpr int kVars = 4;
  for (int32_t inst : instances) {
    ASSERT_EQ(AddInstanceSection(s, inst), kOk);
    for (int v = 0; v < kVars; ++v) ASSERT_EQ(AddVariable(s, inst, 200 + v, false), kOk);
    ASSERT_EQ(ResetInstanceLevels(s, inst), kOk);
  }
  // model[inst][level row] = {fill, units} per variable; fill 0 = unset.
  struct Value {
    uint64_t fill = 0;
    int32_t units = 0;
  };
  // Rows run from oldest to newest and cur holds the current row, so the store's level k is row c
  // - k of the model.
  std::map<int32_t, std::vector<std::vector<Value>>> model;
  for (int32_t inst : instances) model[inst] = {std::vector<Value>(kVars)};
  std::map<int32_t, int32_t> cur;
  uint64_t next_fill = 1;
  for (int step = 0; step < 3000; ++step) {
    const int32_t inst = instances[rng() % instances.size()];
    auto& levels = model[inst];
    int32_t& c = cur[inst];
    switch (rng() % 6) {
      case 0: case 1: {
        const int v = static_cast<int>(rng() % kVars);
        // Up to 2 instances * 16 levels * 4 variables * 41 units = 5248 could be asked of an area
        // of 2048 units, so a set may have to give up history or fail.
        const int32_t units = 1 + static_cast<int32_t>(rng() % 40);
        const int rc = Set(s, inst, 0, 200 + v, units, next_fill);
        int32_t count = 0, nc = 0;
        ASSERT_TRUE(GetUndoLevels(s, inst, &count, &nc));
        // History the store gave up for room: oldest levels first, then redo.
        while (static_cast<int32_t>(levels.size()) > count) {
          // A lower current row in the store means that the oldest level went; otherwise the
          // newest redo level did. With 5 rows and c = 3, an answer of 3 levels and row 2 removes
          // one row at the front and then one at the end. This comes before the result is checked,
          // so that history lost in a failed set is followed too.
          if (c > nc) {
            levels.erase(levels.begin());
            --c;
          } else {
            levels.pop_back();
          }
        }
        ASSERT_EQ(c, nc);
        if (rc == kOk) levels[c][v] = {next_fill, units};
        else ASSERT_EQ(rc, kZvVarTooLargeForUndo);
        // Each attempt gets a new fill, so a stale value or one from another variable cannot pass
        // for the right one.
        ++next_fill;
        break;
      }
      case 2: {
        ASSERT_EQ(PushUndoLevel(s, inst, 1), kOk);
        // A push drops the redo rows, gives up the oldest row if there are already 16, and starts
        // the new level as a copy of the current one.
        levels.resize(c + 1);
        if (levels.size() == 16) levels.erase(levels.begin());
        levels.push_back(levels.back());
        c = static_cast<int32_t>(levels.size()) - 1;
        break;
      }
      case 3:
        if (c > 0) { ASSERT_EQ(UndoVariables(s, inst), kOk); --c; }
        else ASSERT_EQ(UndoVariables(s, inst), kZvCannotUndo);
        break;
      case 4:
        if (c + 1 < static_cast<int32_t>(levels.size())) { ASSERT_EQ(RedoVariables(s, inst), kOk); ++c; }
        else ASSERT_EQ(RedoVariables(s, inst), kZvCannotRedo);
        break;
      case 5:
        if (levels.size() >= 2) {
          ASSERT_EQ(DropLastUndoLevel(s, inst), kOk);
          levels.pop_back();
          // If the dropped level was the current one, the level below it becomes current.
          if (c >= static_cast<int32_t>(levels.size())) c = static_cast<int32_t>(levels.size()) - 1;
        }
        break;
    }
    // Every visible level of this instance holds what the model says.
    for (int32_t k = 0; k <= c; ++k)
      for (int v = 0; v < kVars; ++v) {
        int32_t units = 0;
        const uint64_t got = Get(s, inst, k, 200 + v, &units);
        const Value& want = levels[c - k][v];
        ASSERT_EQ(got, want.fill) << "step " << step << " k " << k << " v " << v;
        ASSERT_EQ(units, want.units);
      }
    if (step % 100 == 0) CheckCounts(s, instances, kVars);
  }
  CheckCounts(s, instances, kVars);
}

// A file in memory: WriteTo appends to it and ReadFrom takes from it at read_pos. Both get its
// address through the integer argument that the store passes on to its callbacks.
struct Buffer {
  std::vector<uint8_t> bytes;
  size_t read_pos = 0;
};
bool WriteTo(const void* data, size_t n, uintptr_t arg) {
  auto* b = reinterpret_cast<Buffer*>(arg);
  b->bytes.insert(b->bytes.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + n);
  return true;
}
bool ReadFrom(void* data, size_t n, uintptr_t arg) {
  auto* b = reinterpret_cast<Buffer*>(arg);
  if (b->read_pos + n > b->bytes.size()) return false;
  std::memcpy(data, b->bytes.data() + b->read_pos, n);
  b->read_pos += n;
  return true;
}

TEST(VarStore, SavedStoreReadIntoLargerArea) {
  Store a(8192);
  uint8_t* s = a.store;
  ASSERT_EQ(AddInstanceSection(s, 0), kOk);
  ASSERT_EQ(AddVariable(s, 0, 200, false), kOk);
  ASSERT_EQ(AddVariable(s, 0, 201, false), kOk);
  ASSERT_EQ(ResetInstanceLevels(s, 0), kOk);
  ASSERT_EQ(Set(s, 0, 0, 200, 10, 1), kOk);
  ASSERT_EQ(Set(s, 0, 0, 201, 20, 2), kOk);
  ASSERT_EQ(PushUndoLevel(s, 0, 3), kOk);
  ASSERT_EQ(Set(s, 0, 0, 200, 5, 3), kOk);  // leaves a hole to compact
  VarStoreUsage usage{};
  GetVarStoreUsage(s, &usage);
  EXPECT_EQ(usage.section_count, 1u);
  // Each value counts its own units plus one for its cell: 10 + 1, 20 + 1 and 5 + 1, 38 in all.
  // Variable 201 is shared by both levels and counts once.
  EXPECT_EQ(usage.cell_units, 11u + 21u + 6u);
  Buffer saved;
  ASSERT_EQ(WriteVarStore(s, usage, &WriteTo, reinterpret_cast<uintptr_t>(&saved)), kOk);
  EXPECT_EQ(saved.bytes.size(), usage.section_bytes + 8 * usage.cell_units);
  EXPECT_EQ(VarStoreSize(s), 8192u);  // the live header is restored

  Store b(1 << 15);
  // A store that does not fit: 10009, a pure test without callback.
  Store tiny(8192);
  VarStoreUsage huge = usage;
  huge.cell_units = 2000;
  EXPECT_EQ(ReadVarStore(tiny.store, huge, nullptr, 0), kZvVarTooLargeForUndo);
  // Without a callback the call only tests whether the image fits; the next call does the reading.
  ASSERT_EQ(ReadVarStore(b.store, usage, nullptr, 0), kOk);
  ASSERT_EQ(ReadVarStore(b.store, usage, &ReadFrom, reinterpret_cast<uintptr_t>(&saved)), kOk);
  uint8_t* r = b.store;
  EXPECT_EQ(VarStoreSize(r), uint32_t{1} << 15);
  EXPECT_EQ(Get(r, 0, 0, 200), 3u);
  EXPECT_EQ(Get(r, 0, 1, 200), 1u);
  EXPECT_EQ(Get(r, 0, 0, 201), 2u);
  // References keep their value across the move, although the larger store has its cells in
  // another buffer.
  EXPECT_EQ(GetVariableReference(r, 0, 0, 201), GetVariableReference(s, 0, 0, 201));
  EXPECT_EQ(GetUndoLevelTag(r, 0), 3u);
  // The rest of the area is one free cell.
  int32_t index = -1, last = -1;
  ValueCellInfo info{}, last_info{};
  while (NextValueCell(r, &index, &info)) { last = index; last_info = info; }
  // Cells are indexed by unit, so the free one starts right after the 38 saved units.
  EXPECT_EQ(last, 38);
  EXPECT_EQ(last_info.count, 0);
  EXPECT_EQ(last + 1 + static_cast<int32_t>(last_info.units), static_cast<int32_t>(VarStoreCellUnits(r)));
  // A truncated image fails the read.
  Store c(1 << 15);
  Buffer cut = saved;
  cut.bytes.resize(cut.bytes.size() - 8);
  EXPECT_EQ(ReadVarStore(c.store, usage, &ReadFrom, reinterpret_cast<uintptr_t>(&cut)), kErrInit);
}

TEST(VarStore, ResizeKeepsCells) {
  // 4096 elements of 8 bytes are the 32768 that the store grows to later; it is first told of only
  // 8192, so growing needs no new memory.
  std::vector<uint64_t> area(4096);
  uint8_t* s = nullptr;
  ASSERT_EQ(InitVarStore(&s, reinterpret_cast<uint8_t*>(area.data()), 8192), kOk);
  ASSERT_EQ(AddInstanceSection(s, 0), kOk);
  ASSERT_EQ(AddVariable(s, 0, 200, false), kOk);
  ASSERT_EQ(ResetInstanceLevels(s, 0), kOk);
  ASSERT_EQ(Set(s, 0, 0, 200, 800, 9), kOk);
  EXPECT_EQ(Set(s, 0, 0, 200, 800, 10), kZvVarTooLargeForUndo);
  EXPECT_EQ(ResizeVarStore(s, 4096), kZvTooSmallUndoBuf);
  ASSERT_EQ(ResizeVarStore(s, 32768), kOk);
  EXPECT_EQ(Get(s, 0, 0, 200), 9u);
  // The same set failed before: two cells of 801 units do not fit in 892, but they do after the
  // growth.
  ASSERT_EQ(Set(s, 0, 0, 200, 800, 10), kOk);
  EXPECT_EQ(Get(s, 0, 0, 200), 10u);
  EXPECT_TRUE(ValueCellsTile(s));
}

}  // namespace
}  // namespace var_store_test
}  // namespace kvx
