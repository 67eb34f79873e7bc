// The driver's engine set-up: compiled code calls library entries by their
// position over all registered tables, so the place of each table is fixed.
#include "tools/engine_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/error_codes.h"
#include "engine/core/registry.h"
#include "engine/core/variable_heap.h"
#include "app/handlers/command_prompt.h"
#include "host/runtime_setup.h"
#include "tests/support/quaternion_placement.h"

namespace kvx {
namespace {

// "!quaternion" follows every "!KVX" table and comes before "!xml".
TEST(EngineSession, QuaternionTableBetweenEngineAndXmlTables) {
  EngineSession session;
  ASSERT_EQ(session.Create(size_t{8} << 20), 0);
  const int quaternion = testing::CheckQuaternionPlacement(session.ctx());
  ASSERT_GE(quaternion, 0);
  // The type takes its name from the first entry with slot 1.
  EXPECT_STREQ(GetLibraryTypeName(session.ctx(), LibraryTypeId(quaternion, 1)), "quaternion");
}

// The tables of the registry, in order.
std::vector<const LibraryEntry*> Tables(EngineContext* ctx) {
  std::vector<const LibraryEntry*> tables;
  const LibraryRecord* records = GetLibraryRecords(ctx);
  for (int32_t r = 0; r < ctx->library_count; ++r) tables.push_back(GetRecordTable(ctx, records[r]));
  return tables;
}

// kvx and the runtime's block start their engines alike: every table that
// both register (the engine's, the numeric libraries, the host's) comes in
// the same order, so library rows are numbered alike relative to each other.
// The runtime registers the data-format library too (bitand, base64encode).
TEST(EngineSession, SharedTablesInTheRuntimesOrder) {
  EngineSession session;
  ASSERT_EQ(session.Create(size_t{8} << 20), 0);
  HostLibraries kvx_host;
  ASSERT_EQ(RegisterHostLibraries(session.ctx(), &kvx_host, HostHooks{}), 0);

  RuntimeLibraries libraries;
  ApplicationHostOptions options;
  options.block_bytes = size_t{8} << 20;
  options.max_bytes = options.block_bytes;
  UseRuntimeTables(&options, &libraries);
  ApplicationHost host(options);
  ASSERT_EQ(host.init_result(), 0);
  ASSERT_EQ(SetUpRuntime(host.block(), &libraries, RuntimeHooks{}), 0);

  // The host's tables are each caller's own objects: they count as the same
  // table in both; every other table is known by its address.
  auto keys = [](const std::vector<const LibraryEntry*>& tables, const HostLibraries& own,
                 const std::vector<const LibraryEntry*>& other) {
    std::vector<std::string> out;
    for (const LibraryEntry* t : tables) {
      if (t == own.host_table.rows) out.push_back("host");
      else if (t == own.fileio.table) out.push_back("fileio");
      else if (std::find(other.begin(), other.end(), t) != other.end())
        out.push_back(std::to_string(reinterpret_cast<uintptr_t>(t)));
    }
    return out;
  };
  const std::vector<const LibraryEntry*> kvx_tables = Tables(session.ctx());
  const std::vector<const LibraryEntry*> runtime_tables = Tables(BlockEngine(host.block()));
  const std::vector<std::string> in_kvx = keys(kvx_tables, kvx_host, runtime_tables);
  const std::vector<std::string> in_runtime = keys(runtime_tables, libraries, kvx_tables);
  EXPECT_EQ(in_kvx, in_runtime);
  // The engine's three, the numeric ones with MathML and "!xml", the host's two.
  EXPECT_GE(in_kvx.size(), 15u);
  EXPECT_EQ(session.Run("bitand(6, 3);", 13), 0);
  EXPECT_EQ(ExecuteCommandText(host.block_ref(), "x = base64encode('hi');", 23), 0);
}

// The block grows for a command that ran out of room, not for one refused
// whatever the room: an "if" whose jumps do not fit 16 bits.
TEST(EngineSession, GrowsOnlyWhenMoreRoomHelps) {
  EngineSession session;
  const size_t start = kSessionBlockBytes;
  ASSERT_EQ(session.Create(start), 0);
  std::string body;
  for (int k = 0; k < 6000; ++k) body += "x = x + 1;\n";
  const std::string long_if = "x = 0;\nif x == 0\n" + body + "end\n";
  EXPECT_EQ(session.Run(long_if.data(), static_cast<int32_t>(long_if.size())), kErrExprTooLarge);
  EXPECT_EQ(session.block_bytes(), start);
  const std::string big = "z = zeros(1, 1e7);";
  EXPECT_EQ(session.Run(big.data(), static_cast<int32_t>(big.size())), 0);
  EXPECT_GT(session.block_bytes(), start);
}

// A variable that does not fit on the data stack when it is loaded raises 4
// (with the variable's name), a memory code like 3: the command runs again
// in a larger block.
TEST(EngineSession, GrowsForAVariableThatDoesNotFitTheDataStack) {
  EngineSession session;
  ASSERT_EQ(session.Create(kSessionBlockBytes), 0);
  // horzcat gets copies of its inputs (x + x would read x in place).
  const std::string twice = "x = zeros(1, 1e6); y = [x x];";
  EXPECT_EQ(session.Run(twice.data(), static_cast<int32_t>(twice.size())), 0);
  EXPECT_GT(session.block_bytes(), kSessionBlockBytes);
}

// A command that fills a free hole of the heap and then runs out of room
// starts again from the heap as it was: the hole is free again (the
// snapshot keeps only its header), the variables around it keep their
// values, and the retried command gives the result of one run.
// The heap words in use after the commands match those of a session whose
// block was large enough from the start.
TEST(EngineSession, RetryAfterFillingAHeapHoleStartsFromTheOldHeap) {
  const std::string commands[] = {
      "a = ones(1, 5000); b = 2 * ones(1, 5000); a = 0;",
      "c = 3 * ones(1, 2500); b(7) = 5; d = zeros(1, 300000); d(end) = 1;",
      "ok = isequal(b(1:6), 2 * ones(1, 6)) && b(7) == 5 && sum(b) == 10003 && "
      "isequal(c, 3 * ones(1, 2500)) && sum(d) == 1 && numel(d) == 300000 && a == 0;",
      "if ~ok, error('wrong'); end"};
  int32_t used[2] = {0, 0};
  for (const size_t first : {size_t{2} << 20, kSessionBlockBytes}) {
    EngineSession session;
    ASSERT_EQ(session.Create(first), 0);
    for (const std::string& text : commands) {
      const size_t before = session.block_bytes();
      ASSERT_EQ(session.Run(text.data(), static_cast<int32_t>(text.size())), 0) << text;
      // Only the command that needs the room grows the small block.
      EXPECT_EQ(session.block_bytes() > before, first < kSessionBlockBytes && text[0] == 'c') << text;
    }
    used[first == kSessionBlockBytes] = CountHeapUsed(session.ctx());
  }
  EXPECT_EQ(used[0], used[1]);
}

// Variables made by eval in a loop at top level keep one slot each while
// the index of the workspace's names outlives each eval's compile: through
// a command that overflows a small block after making them and runs again
// from the state before it, in a larger block, and through names dropped by
// clear (the others move down a slot). Two sandboxes of as many names, one
// after the other in the same place, each assign to their own.
TEST(EngineSession, NamesMadeByEvalKeepOneSlotEach) {
  const std::string commands[] = {
      "for k = 1:3000, eval(sprintf('v%d = k;', k)); end, x = zeros(1, 1e6);",
      "clear v5 v17",
      "eval('v5 = 0;'); eval('v17 = 0;');"
      "for k = 1:3000, eval(sprintf('v%d = v%d + 1;', k, k)); end",
      "assert(numel(fieldnames(variables())) == 3002);"  // with k and x
      "assert(v1 == 2 && v5 == 1 && v17 == 1 && v18 == 19 && v3000 == 3001);",
      "for k = 1:100, s1.(sprintf('a%d', k)) = k; s2.(sprintf('b%d', k)) = 1000 + k; end;"
      "sandbox('a1 = a1 + a100; assert(a1 == 101)', s1);"
      "sandbox('b1 = b1 + b100; assert(b1 == 2101)', s2);"};
  for (const size_t first : {size_t{1} << 20, kSessionBlockBytes}) {
    EngineSession session;
    ASSERT_EQ(session.Create(first), 0);
    for (const std::string& text : commands)
      EXPECT_EQ(session.Run(text.data(), static_cast<int32_t>(text.size())), 0)
          << first << ": " << text;
    EXPECT_EQ(session.block_bytes() > first, first < kSessionBlockBytes);
  }
}

// A first block above the growth limit is given as asked (a benchmark's tree
// of structs needs its data stack), and a later smaller one in the same
// session still grows up to the limit.
TEST(EngineSession, FirstBlockAboveTheLimitIsGivenAsAsked) {
  EngineSession session;
  const size_t limit = kSessionBlockBytes, big = limit + limit / 2;
  ASSERT_EQ(session.Create(big, limit), 0);
  EXPECT_EQ(session.block_bytes(), big);
  EXPECT_GT(8 * static_cast<size_t>(session.ctx()->data_capacity), limit / 8);
  const std::string fill = "z = zeros(1, 1.1e6);";
  EXPECT_EQ(session.Run(fill.data(), static_cast<int32_t>(fill.size())), 0);
  EXPECT_EQ(session.block_bytes(), big);
  ASSERT_EQ(session.Create(kSessionBlockBytes), 0);
  EXPECT_TRUE(session.Grow(kErrDataOverflow));
  EXPECT_EQ(session.block_bytes(), 2 * kSessionBlockBytes);
}

// By default the block spans its whole limit from the start, its memory
// taken only as it is written: a command that prints and then needs a large
// array runs once, its output printed once, and the block never grows. With
// a small limit the same command ends with the overflow, also run once.
TEST(EngineSession, DefaultBlockRunsACommandOnce) {
  const std::string text = "disp('hello'); x = zeros(1, 1e7); disp(numel(x))";
  struct Case {
    size_t max_bytes;
    int rc;
    const char* out;
  } cases[] = {{0, 0, "hello\n  10000000\n"}, {size_t{64} << 20, kErrDataOverflow, "hello\n"}};
  for (const Case& c : cases) {
    EngineSession session;
    ASSERT_EQ(session.Create(0, c.max_bytes), 0);
    const size_t bytes = session.block_bytes();
    EXPECT_GE(bytes, c.max_bytes != 0 ? c.max_bytes : size_t{1} << 30);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int rc = session.Run(text.data(), static_cast<int32_t>(text.size()));
    const std::string out = ::testing::internal::GetCapturedStdout();
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(session.block_bytes(), bytes);
  }
}

}  // namespace
}  // namespace kvx
