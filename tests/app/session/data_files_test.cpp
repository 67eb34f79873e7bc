// ZVD data files: the header parser, the restore through the generated
// function "_d_", with and without an input handler (the save and restore
// with the layout built-ins are tested in tests/host under the runtime's
// tables).
#include <gtest/gtest.h>

#include <cstring>

#include <string>

#include "app/language/application_loading.h"
#include "app/session/data_files.h"
#include "app/store/framework_errors.h"
#include "app/store/record_list.h"
#include "app/store/var_store.h"
#include "engine/interp/name_resolution.h"
#include "tests/support/handler_fixture.h"

namespace kvx {
namespace {

using testing::HandlerFixture;

TEST(DataFiles, ParseHeader) {
  struct Case {
    std::string text;
    int32_t capacity;
    int rc;
    std::string name;
  };
  const Case cases[] = {
      {"%ZV app.zv\n\na = 1;", 250, kOk, "app.zv"},
      {"%ZV app.zv", 250, kOk, "app.zv"},
      {"%ZV \n", 250, kOk, ""},
      {"%ZV", 250, kZvNotZVD, ""},
      {"%ZX app", 250, kZvNotZVD, ""},
      {"title \"x\"\n", 250, kZvNotZVD, ""},
      // Bytes from 128 on belong to the name.
      {"%ZV caf\xC3\xA9.zv x", 250, kOk, "caf\xC3\xA9.zv"},
      // A name that does not fit is a malformed header, not a memory shortage.
      {"%ZV abcdef\n", 6, kZvSyntaxError, ""},
      {"%ZV abcde\n", 6, kOk, "abcde"},
  };
  for (const Case& c : cases) {
    char name[256] = "?";
    int32_t length = -1;
    EXPECT_EQ(ParseDataFileHeader(c.text.data(), static_cast<int32_t>(c.text.size()), name,
                                  c.capacity, &length),
              c.rc)
        << c.text;
    if (c.rc == kOk) {
      EXPECT_EQ(std::string(name), c.name);
      EXPECT_EQ(length, static_cast<int32_t>(c.name.size()));
    }
  }
}

// A data file is outside input: its code runs sandboxed, where a built-in
// of a "@" library (here the dialog library) is refused.
TEST(DataFiles, RestoreRunsSandboxed) {
  HandlerFixture f;
  f.NewInstance({"a"});
  f.Set("a", "1");
  const std::string body = "a = dialogset();";
  EXPECT_EQ(RestoreDataFile(f.block_ref(), f.instance, body.data(), static_cast<int32_t>(body.size())),
            kErrSecViolation);
  EXPECT_EQ(f.Value("a"), "1");
}

// The parser writes named handlers without inputs, so a named input handler
// with inputs comes from a hand-written record: "_d_" returns b and a, and the
// handler receives a and b in its declared order; "_undef" stores the empty
// matrix.
TEST(DataFiles, RestoreThroughAnInputHandler) {
  HandlerFixture f;
  f.NewInstance({"x", "y", "z"},
                "function (x, y, z) = take(a, b, c)\n  x = a; y = b - a; z = c;\nendfunction\n");
  (void)f.AddHandler(kRecordInput, "take", {"x", "y", "z"}, {"a", "b", "c"});
  f.Set("z", "5");
  const std::string body = "a = 10; b = 15;";
  ASSERT_EQ(RestoreDataFile(f.block_ref(), f.instance, body.data(), static_cast<int32_t>(body.size())),
            kOk)
      << f.Err();
  EXPECT_EQ(f.Value("x"), "10");
  EXPECT_EQ(f.Value("y"), "5");
  EXPECT_EQ(f.Value("z"), "[]");
}

// An input handler written in the source is compiled into inline code
// whose inputs are the variables it names. The restore gives it the data's
// values through those variables while it runs and puts their own values
// back afterwards, so that only its outputs change (here b is both).
TEST(DataFiles, RestoreThroughAnInputHandlerFromSource) {
  HandlerFixture f;
  const std::string source =
      "variables a b c x y\n"
      "input (x, y, b) = take(a, b, c)\n"
      "function {@\n"
      "function (x, y, b) = take(a, b, c)\n  x = a; y = b - a; b = c;\nendfunction\n"
      "@}\n";
  ZvParseRequest request;
  request.name = "input_app.zv";
  request.text = source.data();
  request.text_length = static_cast<int32_t>(source.size());
  ASSERT_EQ(LoadApplicationWithRetry(f.block_ref(), &f.instance, request), kOk) << f.Err();

  int32_t at = 0;
  HandlerBlockView input;
  ASSERT_EQ(FindFirstRecord(f.block(), f.instance, kRecordInput, &at), kOk);
  ASSERT_TRUE(ReadHandlerBlock(f.block(), at, 2, &input));
  EXPECT_EQ(input.function_id, kHandlerInline);
  ASSERT_EQ(input.inputs, 3);
  ASSERT_EQ(input.outputs, 3);
  const char* in_names[] = {"a", "b", "c"};
  const char* out_names[] = {"x", "y", "b"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(static_cast<int32_t>(input.input_ids[i]), f.Id(in_names[i]));
    EXPECT_EQ(static_cast<int32_t>(input.output_ids[i]), f.Id(out_names[i]));
  }

  f.Set("a", "1");
  const std::string body = "a = 10; b = 15;";
  ASSERT_EQ(RestoreDataFile(f.block_ref(), f.instance, body.data(), static_cast<int32_t>(body.size())),
            kOk)
      << f.Err();
  EXPECT_EQ(f.Value("x"), "10");
  EXPECT_EQ(f.Value("y"), "5");
  EXPECT_EQ(f.Value("b"), "[]");  // c was not in the data: "_undef"
  EXPECT_EQ(f.Value("a"), "1");
  EXPECT_FALSE(HasVariableValue(BlockVarStore(f.block()), f.instance, 0, f.Id("c")));
}

// A failing inline input handler leaves its input variables and the value
// stack as they were.
TEST(DataFiles, FailingInlineInputHandlerPutsItsInputsBack) {
  HandlerFixture f;
  const std::string source =
      "variables a x\n"
      "input x = fails(a)\n"
      "function {@\nfunction x = fails(a)\n  error('refused');\nendfunction\n@}\n";
  ZvParseRequest request;
  request.name = "failing_input.zv";
  request.text = source.data();
  request.text_length = static_cast<int32_t>(source.size());
  ASSERT_EQ(LoadApplicationWithRetry(f.block_ref(), &f.instance, request), kOk) << f.Err();
  f.Set("a", "1");
  const int32_t top = f.ctx()->descriptor_top;
  const std::string body = "a = 10;";
  EXPECT_NE(RestoreDataFile(f.block_ref(), f.instance, body.data(), static_cast<int32_t>(body.size())),
            kOk);
  EXPECT_EQ(f.ctx()->descriptor_top, top);
  EXPECT_EQ(f.Value("a"), "1");
  EXPECT_FALSE(HasVariableValue(BlockVarStore(f.block()), f.instance, 0, f.Id("x")));
}

// The application a data file names is looked for beside it and along the
// search path only: names that lead elsewhere are refused before any reader
// is asked.
TEST(DataFiles, ApplicationNamesThatLeaveTheSearchPlaces) {
  struct Case {
    const char* name;
    bool leaves;
  };
  const Case cases[] = {
      {"demo.zv", false},          {"apps/demo.zv", false},   {"a..b.zv", false},
      {"..x/demo.zv", false},      {"/etc/passwd", true},     {"\\server\\x.zv", true},
      {"../../x.zv", true},        {"apps/../../x.zv", true}, {"apps\\..\\x.zv", true},
      {"..", true},                {"C:x.zv", true},          {"http://example.com/x.zv", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NameLeavesSearchPlaces(c.name, static_cast<int32_t>(std::strlen(c.name))), c.leaves)
        << c.name;
  }
  HandlerFixture f;
  const std::string text = "%ZV /etc/passwd\n\na = 2;\n";
  int32_t id = -1;
  bool is_data = false;
  EXPECT_EQ(OpenApplicationOrData(f.block_ref(), &id, "values.zvd", -1, nullptr, text.data(),
                                  static_cast<int32_t>(text.size()), false, &is_data, nullptr,
                                  nullptr),
            kErrLibNotFound);
  EXPECT_TRUE(is_data);
}

TEST(DataFiles, OpenApplicationOrData) {
  HandlerFixture f;
  const std::string source = "variable a = 1\nfunction {@\nfunction g\nendfunction\n@}\n";
  struct Case {
    const char* name;
    std::string text;
    int rc;
    bool is_data;
  };
  const Case cases[] = {
      {"lib.kvb", source, kZvCannotOpenLib, false},
      {"app.zv", source, kOk, false},
      // The application named in the header cannot be read here.
      {"values.zvd", "%ZV nothere.zv\n\na = 2;\n", kErrLibNotFound, true},
      {"values.zvd", "%ZV \n\na = 2;\n", kErrLibNotFound, true},
  };
  for (const Case& c : cases) {
    int32_t id = -1;
    bool is_data = !c.is_data;
    EXPECT_EQ(OpenApplicationOrData(f.block_ref(), &id, c.name, -1, nullptr, c.text.data(),
                                    static_cast<int32_t>(c.text.size()), false, &is_data, nullptr,
                                    nullptr),
              c.rc)
        << c.name << " " << c.text;
    if (c.rc != kZvCannotOpenLib) {
      EXPECT_EQ(is_data, c.is_data) << c.text;
    }
  }
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Saving as application twice keeps one data block, and the help text gains
// one more added line each time.
TEST(DataFiles, SaveAsApplicationTwice) {
  HandlerFixture f;
  std::string text =
      "variable a = 2\n"
      "help {@\nHow to use it.\n@}\n"
      "data {@\na = 3;\n@}\n"
      "function {@\nfunction g\nendfunction\n@}\n";
  for (int round = 1; round <= 2; ++round) {
    ZvParseRequest request;
    const std::string name = "saved" + std::to_string(round) + ".zv";
    request.name = name.c_str();
    request.text = text.data();
    request.text_length = static_cast<int32_t>(text.size());
    request.keep_source = true;
    int32_t id = -1;
    ASSERT_EQ(LoadApplicationWithRetry(f.block_ref(), &id, request), kOk) << text;
    f.captured.out[1].clear();
    ASSERT_EQ(SaveApplicationData(f.block_ref(), id, 1, true, 15), kOk);
    text = f.captured.out[1];
    EXPECT_EQ(Count(text, "\ndata\n{@\n%ZV " + name + "\n"), 1u) << text;
    EXPECT_EQ(Count(text, "data"), 1u) << text;
    EXPECT_EQ(Count(text, "Saved as ZV file (default values are new)."), static_cast<size_t>(round))
        << text;
  }
}

}  // namespace
}  // namespace kvx
