// The host's library table: its 46 rows in their fixed order (compiled code
// calls built-ins by position), the hooks placed in their rows, and the
// clock built-ins on the state the table owns.
#include "host/host_library.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "engine/core/error_codes.h"
#include "engine/core/value_access.h"
#include "engine/core/workspace.h"
#include "numeric/linalg/lapack/lapack_library.h"

namespace kvx {
namespace {

struct RowSpec {
  const char* name;
  int8_t min_in, max_in, min_out, max_out;
};

// Markers and hooks have no limits.
const RowSpec kExpected[kHostLibraryRows] = {
    {"!KVX", 0, 0, 0, 0},         {"+write", 1, 0, 0, 0},     {"+iocbuffering", 0, 0, 0, 0},
    {"+iocontrol", 0, 0, 0, 0},   {"@KVX", 0, 0, 0, 0},       {"@Morvalen", 0, 0, 0, 0},
    {"quit", 0, 0, 0, 0},         {"hasfeature", 1, 1, 1, 1}, {"@KVX", 0, 0, 0, 0},
    {"clock", 0, 0, 1, 1},        {"tic", 0, 0, 0, 0},        {"toc", 0, 0, 1, 1},
    {"@ZVdlg", 0, 0, 0, 0},       {"getfile", 0, 2, 1, 1},    {"putfile", 0, 2, 1, 1},
    {"!lapack", 0, 0, 0, 0},      {"=lapack", 0, 0, 0, 0},    {"balance", 1, 1, 1, 2},
    {"chol", 1, 1, 1, 1},         {"cond", 1, 1, 1, 1},       {"det", 1, 1, 1, 1},
    {"eig", 1, 2, 1, 2},          {"hess", 1, 1, 1, 2},       {"inv", 1, 1, 1, 1},
    {"logm", 1, 1, 1, 2},         {"lu", 1, 1, 1, 3},         {"mldivide", 2, 2, 1, 1},
    {"mrdivide", 2, 2, 1, 1},     {"mtimes", 2, 2, 1, 1},     {"null", 1, 1, 1, 1},
    {"orth", 1, 1, 1, 1},         {"pinv", 1, 2, 1, 1},       {"qr", 1, 2, 1, 3},
    {"qz", 2, 2, 1, 4},           {"rank", 1, 2, 1, 1},       {"rcond", 1, 1, 1, 1},
    {"schur", 1, 1, 1, 2},        {"sqrtm", 1, 1, 1, 2},      {"svd", 1, 2, 1, 3},
    {"@KVX", 0, 0, 0, 0},         {"@lnchurl", 0, 0, 0, 0},   {"launchurl", 1, 1, 0, 1},
    {"@unix", 0, 0, 0, 0},        {"getenv", 1, 1, 1, 1},     {"setenv", 2, 2, 0, 0},
    {"unsetenv", 1, 1, 0, 0},
};

int FakeWrite(EngineContext*, int32_t, const char*, int32_t, uintptr_t) { return kOk; }
int FakeQuit(EngineContext*, int, int, uintptr_t) { return kOk; }

TEST(HostLibraryTable, RowsInTheirFixedOrder) {
  HostLibraryTable table;
  HostHooks hooks;
  hooks.write = &FakeWrite;
  BuildHostLibraryTable(&table, hooks);
  for (int i = 0; i < kHostLibraryRows; ++i) {
    const LibraryEntry& e = table.rows[i];
    const RowSpec& x = kExpected[i];
    EXPECT_EQ(std::string(e.name), x.name) << "row " << i;
    EXPECT_EQ(e.min_inputs, x.min_in) << x.name;
    EXPECT_EQ(e.max_inputs, x.max_in) << x.name;
    EXPECT_EQ(e.min_outputs, x.min_out) << x.name;
    EXPECT_EQ(e.max_outputs, x.max_out) << x.name;
    EXPECT_EQ(e.aux, 0) << x.name;
    const bool builtin = x.name[0] != '!' && x.name[0] != '@' && x.name[0] != '=' && x.name[0] != '+';
    if (builtin) {
      EXPECT_NE(e.function, nullptr) << x.name;
    }
  }
  EXPECT_EQ(table.rows[kHostLibraryRows].name[0], 0);
  // The "=lapack" run is the library's own rows, in place.
  for (int k = 0; k < kLapackLibraryRowCount; ++k)
    EXPECT_EQ(std::string(table.rows[kHostLapackFirstRow + k].name), kLapackLibraryRows[k].name);
  EXPECT_EQ(table.rows[19].selector, uintptr_t{'c'});
  EXPECT_EQ(table.rows[34].selector, uintptr_t{'r'});
  EXPECT_EQ(table.rows[24].selector, uintptr_t{'l'});
  EXPECT_EQ(table.rows[37].selector, uintptr_t{'s'});
}

TEST(HostLibraryTable, HooksGoIntoTheirRows) {
  HostLibraryTable table;
  HostHooks hooks;
  hooks.write = &FakeWrite;
  hooks.write_eol_mode = kEolModeCrLf;
  hooks.write_selector = 77;
  hooks.quit = &FakeQuit;
  BuildHostLibraryTable(&table, hooks);
  EXPECT_NE(table.rows[1].function, nullptr);
  EXPECT_EQ(table.rows[1].min_inputs, kEolModeCrLf);
  EXPECT_EQ(table.rows[1].selector, 77u);
  EXPECT_EQ(table.rows[2].function, nullptr);  // no buffering hook: an inert row
  EXPECT_EQ(table.rows[6].function, &FakeQuit);
}

TEST(HostLibraryTable, ClockBuiltinsUseTheTablesState) {
  std::vector<uint64_t> block(kMinContextBlockSize / 8 * 4);
  EngineContext* ctx = nullptr;
  ASSERT_EQ(CreateEngineContext(block.data(), 8 * block.size(), &ctx), kOk);
  ResetWorkspace(ctx);
  HostLibraryTable table;
  BuildHostLibraryTable(&table, HostHooks{});
  const LibraryEntry& tic = table.rows[10];
  const LibraryEntry& toc = table.rows[11];
  const LibraryEntry& clock = table.rows[9];
  table.clock.tic_mark = -100;  // as if tic had run 100 s before the start
  ASSERT_EQ(toc.function(ctx, 0, 1, toc.selector), kOk);
  double t = 0;
  ASSERT_EQ(PopRealScalar(ctx, &t), kOk);
  EXPECT_GE(t, 100);
  // tic restarts the mark: toc reads less than the 100 s before it (the
  // bound leaves a loaded machine any pause).
  ASSERT_EQ(tic.function(ctx, 0, 0, tic.selector), kOk);
  ASSERT_EQ(toc.function(ctx, 0, 1, toc.selector), kOk);
  ASSERT_EQ(PopRealScalar(ctx, &t), kOk);
  EXPECT_LT(t, 100);
  // Day to seconds advance with the process clock from the first call on.
  ASSERT_EQ(clock.function(ctx, 0, 1, clock.selector), kOk);
  int32_t m = 0, n = 0;
  double* c1 = nullptr;
  double* im = nullptr;
  ASSERT_EQ(GetMatrix(ctx, 0, &m, &n, &c1, &im), kOk);
  EXPECT_EQ(m, 1);
  EXPECT_EQ(n, 6);
  const double first = c1[2] * 86400 + c1[3] * 3600 + c1[4] * 60 + c1[5];
  EXPECT_TRUE(table.clock.anchored);
  ASSERT_EQ(clock.function(ctx, 0, 1, clock.selector), kOk);
  double* c2 = nullptr;
  ASSERT_EQ(GetMatrix(ctx, 0, &m, &n, &c2, &im), kOk);
  const double second = c2[2] * 86400 + c2[3] * 3600 + c2[4] * 60 + c2[5];
  EXPECT_GE(second, first);
  EXPECT_LT(second - first, 60.0);  // no jump; a loaded machine may pause
}

// toc measures below a millisecond: a wait of about 50 microseconds reads
// as a time between 0 and 1 ms that is no whole number of milliseconds
// (a try that the machine delayed past 1 ms is taken again).
TEST(HostLibraryTable, TocResolvesBelowAMillisecond) {
  std::vector<uint64_t> block(kMinContextBlockSize / 8 * 4);
  EngineContext* ctx = nullptr;
  ASSERT_EQ(CreateEngineContext(block.data(), 8 * block.size(), &ctx), kOk);
  ResetWorkspace(ctx);
  HostLibraryTable table;
  BuildHostLibraryTable(&table, HostHooks{});
  const LibraryEntry& tic = table.rows[10];
  const LibraryEntry& toc = table.rows[11];
  bool fine = false;
  for (int attempt = 0; attempt < 20 && !fine; ++attempt) {
    ASSERT_EQ(tic.function(ctx, 0, 0, tic.selector), kOk);
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
    while (std::chrono::steady_clock::now() < until) {
    }
    ASSERT_EQ(toc.function(ctx, 0, 1, toc.selector), kOk);
    double t = 0;
    ASSERT_EQ(PopRealScalar(ctx, &t), kOk);
    ASSERT_GE(t, 50e-6);
    fine = t < 1e-3;
  }
  EXPECT_TRUE(fine);
}

}  // namespace
}  // namespace kvx
