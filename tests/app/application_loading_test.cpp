/*
 * Tests the steps around loading an application: removing a charset comment, giving an instance
 * another number, loading with a retry when memory is short, and reading an instance's function
 * block as a library. The first test works on plain strings; the others build a memory block
 * through InstanceFixture and inspect it with the instance lookups.
 */
#include "app/application_loading.h"

#include <gtest/gtest.h>

#include <string>

#include "instance_fixture.h"

namespace kvx {
namespace {

// A comment counts when it starts in the first column of the first or second line, with "%" or
// "//" as its mark, and names a charset. It goes together with its line break, so the lines around
// it join without a gap.
TEST(ApplicationLoading, CharsetComments) {
  struct Case {
    std::string text;
    std::string stripped;
  };
  const Case cases[] = {
      {"% charset=utf-8\ntitle \"a\"\n", "title \"a\"\n"},
      {"title \"a\"\r\n//\tcharset=latin1\r\nhelp", "title \"a\"\r\nhelp"},
      {"a\nb\n% charset=utf-8\n", "a\nb\n% charset=utf-8\n"},  // third line: kept
      {"% charset=\nx", "% charset=\nx"},                       // nothing named
      {" % charset=utf-8\nx", " % charset=utf-8\nx"},           // not in the first column
      {"%charset=utf-8", ""},
  };
  for (const Case& c : cases) {
    // Works on a copy because the text is edited in place. Only length shrinks, not the string's
    // own size, hence the substr below.
    std::string text = c.text;
    int32_t length = static_cast<int32_t>(text.size());
    StripCharsetComment(text.data(), &length);
    EXPECT_EQ(text.substr(0, size_t(length)), c.stripped) << c.text;
  }
}

TEST(ApplicationLoading, Renumbering) {
  testing::InstanceFixture f;
  const int32_t a = f.NewInstance("a.zv");
  const int32_t b = f.NewInstance("b.zv");
  // The result is the number the instance has afterwards: -1 for an unknown instance, the old
  // number when the wanted one is taken.
  EXPECT_EQ(RenumberInstance(f.block, 999, 5), -1);
  EXPECT_EQ(RenumberInstance(f.block, a, b), a);  // taken
  EXPECT_EQ(RenumberInstance(f.block, a, a), a);
  EXPECT_EQ(RenumberInstance(f.block, a, 77), 77);
  EXPECT_EQ(FindInstance(f.block, a), nullptr);
  ASSERT_NE(FindInstance(f.block, 77), nullptr);
  int32_t header = 0;
  ASSERT_EQ(FindInstanceHeader(f.block, 77, &header), kOk);
  EXPECT_EQ(std::string(GetInstanceName(f.block, 77).text), "a.zv");
}

TEST(ApplicationLoading, GrowsAndParsesAgain) {
  // A block whose record area cannot hold the application at first.
  testing::InstanceFixture f(size_t{1} << 17);
  ZvMemoryBlock* block = f.block;
  std::string source = "title \"Big\"\nvariable v = 1\ndata {@\n";
  // The rows add 5690 bytes: ten of 56 and ninety of 57.
  for (int i = 0; i < 100; ++i) source += "row " + std::to_string(i) + std::string(50, 'x') + "\n";
  source += "@}\n";
  ZvParseRequest request;
  request.name = "big.zv";
  request.text = source.data();
  request.text_length = static_cast<int32_t>(source.size());
  int32_t id = -1;
  // Without a host that enlarges the block the memory error is returned.
  EXPECT_EQ(LoadApplicationWithRetry(&block, &id, request), kZvNotEnoughMemForZVFile);
  // The failed load must not leave a half-made instance behind.
  EXPECT_EQ(GetInstanceCount(block), 0);
}

}  // namespace
}  // namespace kvx

namespace kvx {
namespace {

// "my-app.zv" is served as "_ZV_my_app": prefix added, extension dropped, hyphen turned into an
// underscore.
TEST(ApplicationLoading, InstanceLibraryServedByMangledName) {
  testing::InstanceFixture f;
  const std::string source =
      "title \"t\"\nfunction {@\nfunction r = one\n  r = 1;\nendfunction\n@}\n";
  ZvParseRequest request;
  request.name = "my-app.zv";
  request.text = source.data();
  request.text_length = static_cast<int32_t>(source.size());
  request.keep_source = true;
  int32_t id = -1;
  ASSERT_EQ(LoadApplicationWithRetry(&f.block, &id, request), kOk);
  // The address of the block's call_context, passed as an integer, is the selector.
  const uintptr_t selector = reinterpret_cast<uintptr_t>(&f.block->call_context);
  int32_t length = -1, first = -1, sandboxed = -1;
  // A null buffer of size 0 asks only for the length, here 39.
  ASSERT_EQ(ReadInstanceLibrary(f.ctx(), "_ZV_my_app", "kvb", nullptr, nullptr, 0, &length, &first,
                                &sandboxed, selector),
            kOk);
  // The block from right after "{@", its first line break included, so lines stay right.
  const std::string body = "\nfunction r = one\n  r = 1;\nendfunction\n";
  EXPECT_EQ(length, static_cast<int32_t>(body.size()));
  EXPECT_EQ(first, 2);
  EXPECT_EQ(sandboxed, 0);
  std::string buffer(64, '\0');
  ASSERT_EQ(ReadInstanceLibrary(f.ctx(), "_ZV_my_app", "kvb", nullptr, buffer.data(), 64, &length,
                                &first, &sandboxed, selector),
            kOk);
  EXPECT_EQ(buffer.substr(0, size_t(length)), body);
  // A small buffer takes what fits.
  ASSERT_EQ(ReadInstanceLibrary(f.ctx(), "_ZV_my_app", "kvb", nullptr, buffer.data(), 8, &length,
                                &first, &sandboxed, selector),
            kOk);
  EXPECT_EQ(length, 8);
  // Unmangled hyphen, unknown application and lacking prefix are each refused with 300.
  for (const char* other : {"_ZV_my-app", "_ZV_other", "my_app"})
    EXPECT_EQ(ReadInstanceLibrary(f.ctx(), other, "kvb", nullptr, nullptr, 0, &length, &first,
                                  &sandboxed, selector),
              300)
        << other;
  EXPECT_EQ(ReadInstanceLibrary(f.ctx(), "_ZV_my_app", "txt", nullptr, nullptr, 0, &length, &first,
                                &sandboxed, selector),
            300);
}

}  // namespace
}  // namespace kvx
