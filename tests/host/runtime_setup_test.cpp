// The runtime's one block set-up: the order of its tables, and ZVD data
// files saved and restored under it, where the layout built-ins are there.
#include "host/runtime_setup.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/figures/figure_layout.h"
#include "app/handlers/draw_dispatch.h"
#include "app/handlers/figure_changes.h"
#include "app/session/data_files.h"
#include "app/store/main_table.h"
#include "engine/interp/name_resolution.h"
#include "tests/support/handler_fixture.h"
#include "tests/support/quaternion_placement.h"

namespace kvx {
namespace {

using testing::HandlerFixture;

ApplicationHostOptions RuntimeOptions(RuntimeLibraries* libraries) {
  ApplicationHostOptions o = HandlerFixture::Options(size_t{1} << 21, size_t{64} << 20);
  UseRuntimeTables(&o, libraries);
  return o;
}

// A hand-made or loaded application in a block set up as the runtime's;
// channel output is captured. The libraries outlive the block.
struct RuntimeFixture {
  RuntimeLibraries libraries;
  HandlerFixture f{RuntimeOptions(&libraries)};

  RuntimeFixture() {
    RuntimeHooks hooks;
    hooks.host.write = &testing::Captured::Write;
    hooks.host.write_selector = reinterpret_cast<uintptr_t>(&f.captured);
    EXPECT_EQ(SetUpRuntime(f.block(), &libraries, hooks), kOk);
  }

  // Opens a ZV or ZVD text as the host does and draws it the first time,
  // which initialises it; 0 or the first error.
  int OpenAndDraw(const char* name, const std::string& text, bool* is_data) {
    const int rc = OpenApplicationOrData(f.block_ref(), &f.instance, name, -1, nullptr, text.data(),
                                         static_cast<int32_t>(text.size()), true, is_data, nullptr,
                                         nullptr);
    return rc != kOk ? rc : DispatchDraw(f.block_ref(), f.instance);
  }
};

// The quaternion library sits where every program's engine set-up puts it.
TEST(RuntimeSetUp, QuaternionTableBetweenEngineAndXmlTables) {
  RuntimeLibraries libraries;
  ApplicationHost host(RuntimeOptions(&libraries));
  ASSERT_EQ(host.init_result(), kOk);
  ASSERT_EQ(SetUpRuntime(host.block(), &libraries, RuntimeHooks{}), kOk);
  const int quaternion = testing::CheckQuaternionPlacement(BlockEngine(host.block()));
  ASSERT_GE(quaternion, 0);
  EXPECT_STREQ(GetLibraryTypeName(BlockEngine(host.block()), LibraryTypeId(quaternion, 1)),
               "quaternion");
}

// Every built-in row of the runtime's tables has a function: the list of
// rows without one is empty.
TEST(RuntimeSetUp, EveryBuiltinRowHasAFunction) {
  RuntimeLibraries libraries;
  ApplicationHost host(RuntimeOptions(&libraries));
  ASSERT_EQ(host.init_result(), kOk);
  ASSERT_EQ(SetUpRuntime(host.block(), &libraries, RuntimeHooks{}), kOk);
  EngineContext* ctx = BlockEngine(host.block());
  const LibraryRecord* records = GetLibraryRecords(ctx);
  std::string without;
  for (int32_t r = 0; r < ctx->library_count; ++r) {
    const LibraryEntry* t = GetRecordTable(ctx, records[r]);
    for (int32_t k = 0; k < records[r].count; ++k) {
      if (RowKindOf(t[k]) == RowKind::kBuiltin && t[k].function == nullptr)
        without += std::string(" ") + t[0].name + ":" + t[k].name;
    }
  }
  EXPECT_EQ(without, "");
}

TEST(DataFiles, SaveAndRestoreTheVariables) {
  RuntimeFixture saved;
  HandlerFixture& f = saved.f;
  f.NewInstance({"a", "b", "s", "u"});
  f.Set("a", "[1 2; 3 4]");
  f.Set("b", "'text'");
  f.Set("s", "struct('x', 1)");
  f.Set("u", "'_undef'");
  ASSERT_EQ(SaveApplicationData(f.block_ref(), f.instance, 1, false, 15), kOk);
  const std::string text = f.captured.out[1];
  ASSERT_EQ(text.rfind("%ZV app\n\n", 0), 0u) << text;
  EXPECT_NE(text.find("\n_plotprops = "), std::string::npos) << text;

  RuntimeFixture restored;
  HandlerFixture& g = restored.f;
  g.NewInstance({"a", "b", "s", "u"});
  g.Set("u", "7");
  const std::string body = text.substr(text.find("\n\n") + 2);
  // The layout statements reach the layout built-ins, which accept them.
  EXPECT_EQ(RestoreDataFile(g.block_ref(), g.instance, body.data(), static_cast<int32_t>(body.size())),
            kOk)
      << g.Err();
  for (const char* v : {"a", "b", "s"}) EXPECT_EQ(g.Value(v), f.Value(v)) << v;
  // A saved "_undef" is no value: the variable keeps the one it had.
  EXPECT_EQ(g.Value("u"), "7");
  // The generated function is gone again.
  int32_t inputs = 0;
  EXPECT_NE(GetFunctionSignature(g.ctx(), kDataRestoreFunction, nullptr, 0, false, &inputs, nullptr,
                                 nullptr, nullptr, nullptr),
            kOk);
}

// A data file names its application, which the parser reads by name from
// the library path; the values and the layout come back at the first draw.
TEST(DataFiles, OpenDataFileReadsItsApplicationByName) {
  const std::string folder = ::testing::TempDir();
  const std::string source =
      "title \"Round trip\"\n"
      "variable a = 1:3\n"
      "figure \"One\"\n"
      "draw plot(a)\n"
      "figure \"Two\"\n"
      "draw plot(a, a)\n";
  const std::string app_path = folder + "/rt_app.zv";
  std::ofstream(app_path, std::ios::binary) << source;

  RuntimeFixture saved;
  HandlerFixture& f = saved.f;
  bool is_data = true;
  ASSERT_EQ(saved.OpenAndDraw("rt_app.zv", source, &is_data), kOk) << f.Err();
  EXPECT_FALSE(is_data);
  f.Set("a", "[7 8]");
  ASSERT_EQ(SetLayoutGrid(f.block_ref(), f.instance, 1, 2), kOk) << f.Err();
  ASSERT_EQ(SaveApplicationData(f.block_ref(), f.instance, 1, false, 15), kOk);
  const std::string text = f.captured.out[1];
  ASSERT_EQ(text.rfind("%ZV rt_app.zv\n\na = [7,8];\n_plots = 'One\\t';\n", 0), 0u) << text;

  RuntimeFixture restored;
  HandlerFixture& g = restored.f;
  AppendLibraryPath(&restored.libraries.library_path, folder.data(),
                    static_cast<int32_t>(folder.size()));
  ASSERT_EQ(restored.OpenAndDraw("rt_values.zvd", text, &is_data), kOk) << g.Err();
  EXPECT_TRUE(is_data);
  EXPECT_EQ(g.Value("a"), "[7,8]");
  ASSERT_EQ(SaveApplicationData(g.block_ref(), g.instance, 1, false, 15), kOk);
  EXPECT_EQ(g.captured.out[1], text);
  std::remove(app_path.c_str());
}

}  // namespace
}  // namespace kvx
