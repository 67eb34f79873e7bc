// The instance handle: it finds its record again after the block grew and
// moved its areas or the instance records changed places, and answers from
// what it found otherwise.
#include "app/store/instance_handle.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/builtins/application_host.h"
#include "app/figures/figure_layout.h"
#include "app/figures/instance_memory.h"
#include "app/handlers/instance_lifecycle.h"
#include "app/store/embedded_files.h"
#include "app/store/framework_errors.h"
#include "app/store/instances.h"
#include "app/store/main_table.h"
#include "app/store/memory_expansion.h"
#include "app/store/record_list.h"
#include "engine/core/error_codes.h"

namespace kvx {
namespace {

struct HandleFixture : ::testing::Test {
  ApplicationHost host{[] {
    ApplicationHostOptions o;
    o.block_bytes = size_t{1} << 20;
    o.max_bytes = size_t{8} << 20;
    return o;
  }()};
  int32_t first = -1, second = -1;
  void SetUp() override {
    ASSERT_EQ(host.init_result(), kOk);
    ASSERT_EQ(CreateInstanceMemory(host.block(), &first), kOk);
    ASSERT_EQ(CreateInstanceMemory(host.block(), &second), kOk);
    ASSERT_EQ(AppendInstanceHeader(host.block(), first, "first", 5), kOk);
    ASSERT_EQ(AppendInstanceHeader(host.block(), second, "second", 6), kOk);
  }
};

TEST_F(HandleFixture, AnswersWithoutSearchWhileNothingMoves) {
  InstanceHandle h(host.block_ref(), second);
  InstanceRecord* record = h.record();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->id, second);
  int32_t header = -1, again = -1;
  ASSERT_EQ(h.header(&header), kOk);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(h.record(), record);
    ASSERT_EQ(h.header(&again), kOk);
    EXPECT_EQ(again, header);
  }
  // Changing a record's fields in place moves nothing.
  record->flags |= kInstanceRedrawRequested;
  EXPECT_EQ(h.record(), record);
  EXPECT_EQ(h.record_searches(), 1);
  EXPECT_EQ(h.header_searches(), 1);
}

TEST_F(HandleFixture, FindsTheRecordAgainAfterTheBlockGrows) {
  InstanceHandle h(host.block_ref(), second);
  InstanceRecord* before = h.record();
  ASSERT_NE(before, nullptr);
  int32_t header = -1;
  ASSERT_EQ(h.header(&header), kOk);
  // Growth of the display-list area moves the instance records behind it,
  // whether or not the buffer itself moves.
  ASSERT_TRUE(ExpandZvMemory(host.block_ref(), kZvPlotOverflow));
  InstanceRecord* after = h.record();
  ASSERT_NE(after, nullptr);
  EXPECT_NE(after, before);
  EXPECT_EQ(after, FindInstance(host.block(), second));
  EXPECT_EQ(after->id, second);
  EXPECT_EQ(h.record_searches(), 2);
  int32_t moved = -1, expected = -1;
  ASSERT_EQ(h.header(&moved), kOk);
  ASSERT_EQ(FindInstanceHeader(host.block(), second, &expected), kOk);
  EXPECT_EQ(moved, expected);
  EXPECT_EQ(h.header_searches(), 2);
  // And again no search while nothing moves.
  EXPECT_EQ(h.record(), after);
  EXPECT_EQ(h.record_searches(), 2);
}

TEST_F(HandleFixture, FollowsTheRecordsWhenInstancesComeAndGo) {
  InstanceHandle h(host.block_ref(), second);
  InstanceHandle gone(host.block_ref(), first);
  ASSERT_NE(gone.record(), nullptr);
  InstanceRecord* before = h.record();
  ASSERT_NE(before, nullptr);
  // Removing the instance stored first moves the second into its place.
  DeleteInstance(host.block(), first);
  InstanceRecord* after = h.record();
  ASSERT_NE(after, nullptr);
  EXPECT_NE(after, before);
  EXPECT_EQ(after->id, second);
  EXPECT_EQ(gone.record(), nullptr);
  // A handle that found nothing sees an instance created later.
  InstanceHandle later(host.block_ref(), second + 1);
  EXPECT_EQ(later.record(), nullptr);
  int32_t third = -1;
  ASSERT_EQ(CreateInstanceMemory(host.block(), &third), kOk);
  ASSERT_EQ(third, second + 1);
  ASSERT_NE(later.record(), nullptr);
  EXPECT_EQ(later.record()->id, third);
}

// While a handle is the running one, what names the same instance by number
// (a handle made below it, the built-ins' RunningInstanceRecord) takes the
// record from it: the block searches once, and again only after a move. Other
// instances, and everything after the scope, search as before.
TEST_F(HandleFixture, TheRunningHandleAnswersForItsInstance) {
  InstanceHandle h(host.block_ref(), second);
  const uint64_t start = InstanceSearchCount(host.block());
  {
    const RunningInstanceScope running(h);
    InstanceRecord* record = h.record();
    ASSERT_NE(record, nullptr);
    InstanceHandle below(host.block_ref(), second);
    EXPECT_EQ(below.record(), record);
    EXPECT_EQ(RunningInstanceRecord(host.block(), second), record);
    EXPECT_EQ(below.record_searches(), 0);
    EXPECT_EQ(InstanceSearchCount(host.block()), start + 1);
    // Another instance is searched for.
    EXPECT_EQ(RunningInstanceRecord(host.block(), first)->id, first);
    EXPECT_EQ(InstanceSearchCount(host.block()), start + 2);
    // After a move both find the moved record, with one search between them.
    DeleteInstance(host.block(), first);
    const uint64_t deleted = InstanceSearchCount(host.block());
    InstanceRecord* moved = below.record();
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, record);
    EXPECT_EQ(moved->id, second);
    EXPECT_EQ(RunningInstanceRecord(host.block(), second), moved);
    EXPECT_EQ(InstanceSearchCount(host.block()), deleted + 1);
  }
  // Outside the scope a look-up by number searches.
  const uint64_t outside = InstanceSearchCount(host.block());
  EXPECT_EQ(RunningInstanceRecord(host.block(), second)->id, second);
  EXPECT_EQ(InstanceSearchCount(host.block()), outside + 1);
}

// The layout operations given one handle take the record it found: a run of
// them, reading and changing the grid, the free layout, the sync groups and
// the margins, searches the instance records once. One that looked its
// instance up by number again would add a search.
TEST_F(HandleFixture, LayoutOperationsThroughOneHandleSearchOnce) {
  InstanceHandle h(host.block_ref(), second);
  const uint64_t start = InstanceSearchCount(host.block());
  ASSERT_EQ(SetSubplotGrid(h, 2, 2), kOk);
  int32_t rows = 0, columns = 0;
  GetSubplotGrid(h, &rows, &columns);
  EXPECT_EQ(rows * 10 + columns, 22);
  SetSubplotSyncGroup(h, 1, 3, kSyncX);
  EXPECT_EQ(NextSyncGroup(h), 4);
  EXPECT_EQ(FindSubplotOfFigure(h, 12345, nullptr), -1);
  SetAllPlotMargins(h, 1, 2, 3, 4);
  MakeFreeLayout(h);
  EXPECT_TRUE(GetFreeLayoutKind(h, nullptr, nullptr));
  double x1 = 0;
  EXPECT_EQ(GetFigureRect(h, nullptr, &x1, nullptr, nullptr), kOk);
  ResetAllSubplots(h);
  EXPECT_EQ(GetSubplotFigure(h, 0, 0), kSubplotNoFigure);
  EXPECT_EQ(InstanceSearchCount(host.block()), start + 1);
  EXPECT_EQ(h.record_searches(), 1);
}

// A block whose buffer has room to grow in place: the areas move while the
// block's address stays.
TEST(InstanceHandle, FindsTheRecordAgainAfterTheAreasMoveInPlace) {
  constexpr size_t kBytes = size_t{1} << 20;
  std::vector<double> buffer(2 * kBytes / sizeof(double));
  ZvMemoryBlock* block = nullptr;
  ASSERT_EQ(InitZvMemory(&block, buffer.data(), kBytes, false, false, nullptr, 1, MorvalenMainTable()),
            kOk);
  HostSideState state;
  block->host_state = &state;
  int32_t id = -1;
  ASSERT_EQ(CreateInstanceMemory(block, &id), kOk);
  InstanceHandle h(&block, id);
  InstanceRecord* before = h.record();
  ASSERT_NE(before, nullptr);
  ZvMemoryBlock* const at = block;
  ASSERT_EQ(StoreZvMemoryOffsets(block), kOk);
  ASSERT_TRUE(MoveZvMemoryAreas(block, 2 * kBytes, kZvPlotOverflow));
  ASSERT_EQ(block, at);
  InstanceRecord* after = h.record();
  EXPECT_NE(after, before);
  EXPECT_EQ(after, FindInstance(block, id));
  EXPECT_EQ(h.record_searches(), 2);
}

TEST(InstanceHandle, WithoutHostStateEveryCallSearches) {
  ApplicationHost host{ApplicationHostOptions{}};
  ASSERT_EQ(host.init_result(), kOk);
  int32_t id = -1;
  ASSERT_EQ(CreateInstanceMemory(host.block(), &id), kOk);
  void* kept = host.block()->host_state;
  host.block()->host_state = nullptr;
  InstanceHandle h(host.block_ref(), id);
  EXPECT_NE(h.record(), nullptr);
  EXPECT_NE(h.record(), nullptr);
  EXPECT_EQ(h.record_searches(), 2);
  host.block()->host_state = kept;
  ZvMemoryBlock* none = nullptr;
  InstanceHandle empty(&none, id);
  EXPECT_EQ(empty.record(), nullptr);
  EXPECT_EQ(empty.header(nullptr), kZvNonexistentInstance);
}

}  // namespace
}  // namespace kvx
