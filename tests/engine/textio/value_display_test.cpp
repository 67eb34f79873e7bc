// Value display: exact text of each class and shape in the display formats,
// captured from fd 1 and 2 through a test "+write" hook.
#include "engine/textio/value_display.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/registry.h"
#include "engine/core/containers.h"
#include "engine/core/context.h"
#include "engine/core/name_table.h"
#include "engine/core/named_args.h"
#include "engine/core/stack_ops.h"
#include "engine/core/values.h"
#include "engine/core/workspace.h"
#include "engine/core/call_frame.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/textio/number_format_builtins.h"
#include "engine/core/stream.h"
#include "tests/engine/textio/textio_test_fixture.h"

namespace kvx {
namespace value_display_test {
namespace {

// The string that CaptureWrite appends to. The hook does not test it for null, so a test has to
// point it at a live string before a call that writes, and clear it before that string goes out of
// scope.
std::string* g_out = nullptr;

// Takes exactly length bytes, so the text needs no terminator. Fd 1 and 2 land in the same string
// in the order written. Other fds are refused before g_out is touched, so a bad fd leaves the
// captured text unchanged.
int CaptureWrite(EngineContext*, int32_t fd, const char* bytes, int32_t length, uintptr_t) {
  if (fd != kFdStdout && fd != kFdStderr) return kErrBadFileID;
  g_out->append(bytes, length);
  return kOk;
}

bool AlwaysStop(uintptr_t) { return true; }

// A context with the capturing hook installed, and helpers that push the values to show. The
// helpers use ASSERT macros, which leave only the helper itself: after a failed push the calling
// test goes on.
class DisplayFixture {
 public:
  explicit DisplayFixture(size_t size = 1 << 20) : fx(size) {
    ctx = fx.ctx;
    // RegisterLibrary is given no length, so the empty LibraryEntry has to close the table. The
    // vector is a member, which keeps the entries at one address for the life of the fixture.
    table = {HookEntry("+write", CaptureWrite, kEolModeLf), LibraryEntry{}};
    EXPECT_EQ(RegisterLibrary(ctx, table.data(), true), kOk);
  }
  // Passes the words as the arguments of one format call: {"int", "x"} becomes two texts and an
  // argument count of 2. Call it before pushing the value to show, so that the value ends up on
  // top.
  void Format(std::vector<const char*> words) {
    for (const char* w : words) ASSERT_EQ(PushText(ctx, -1, w), kOk);
    ASSERT_EQ(BuiltinFormat(ctx, static_cast<int>(words.size()), 0, 0), kOk);
  }
  // disp of the top value: the text written, and the value is gone.
  std::string Disp() {
    const int32_t before = ctx->descriptor_top;
    std::string out;
    g_out = &out;
    EXPECT_EQ(BuiltinDisp(ctx, 1, 0, 0), kOk);
    g_out = nullptr;
    EXPECT_EQ(ctx->descriptor_top, before - kDescriptorWords);
    return out;
  }
  // The values go in row by row: {1, 2, 3, 40} with two rows shows 1 2 above 3 40. An empty im
  // passes a null address for the imaginary part and gives a real matrix; the second copy then has
  // an empty range and never uses i. The vectors must not hold more than rows * cols values.
  void Mat(int32_t rows, int32_t cols, std::vector<double> re, std::vector<double> im = {}) {
    double* r = nullptr;
    double* i = nullptr;
    ASSERT_EQ(PushMatrix(ctx, rows, cols, &r, im.empty() ? nullptr : &i), kOk);
    std::copy(re.begin(), re.end(), r);
    std::copy(im.begin(), im.end(), i);
  }
  // Pushes a real array whose values lie page after page: dims {2, 1, 2} with {1, 2, 3, 4} puts 1
  // and 2 on page (:,:,1), 3 and 4 on page (:,:,2).
  void NDArray(std::vector<int32_t> dims, std::vector<double> re) {
    double* r = nullptr;
    ASSERT_EQ(PushNDArray(ctx, static_cast<int32_t>(dims.size()), dims.data(), &r, nullptr), kOk);
    std::copy(re.begin(), re.end(), r);
  }
  // The width comes from sizeof(T) but the sign from is_unsigned, so the caller must keep the flag
  // in step with T. The empty check keeps memcpy from getting the null pointer that an empty
  // vector may return.
  template <typename T>
  void Ints(std::vector<int32_t> dims, bool is_unsigned, std::vector<T> v) {
    uint8_t* d = nullptr;
    ASSERT_EQ(PushIntArray(ctx, static_cast<int32_t>(dims.size()), dims.data(), sizeof(T),
                           is_unsigned, &d),
              kOk);
    if (!v.empty()) std::memcpy(d, v.data(), sizeof(T) * v.size());
  }
  void Singles(std::vector<int32_t> dims, std::vector<float> re, std::vector<float> im = {}) {
    float* r = nullptr;
    float* i = nullptr;
    ASSERT_EQ(PushSingleArray(ctx, static_cast<int32_t>(dims.size()), dims.data(), &r,
                              im.empty() ? nullptr : &i),
              kOk);
    std::copy(re.begin(), re.end(), r);
    std::copy(im.begin(), im.end(), i);
  }
  void Logicals(std::vector<int32_t> dims, std::vector<uint8_t> v) {
    uint8_t* d = nullptr;
    ASSERT_EQ(PushLogicalArray(ctx, static_cast<int32_t>(dims.size()), dims.data(), &d), kOk);
    if (!v.empty()) std::memcpy(d, v.data(), v.size());
  }
  void Text(const std::string& s) {
    ASSERT_EQ(PushText(ctx, static_cast<int>(s.size()), s.data()), kOk);
  }

  TextioFixture fx;
  EngineContext* ctx = nullptr;
  std::vector<LibraryEntry> table;
};

struct DisplayCase {
  const char* name;
  std::vector<const char*> format;  // empty: the format of a new context
  std::function<void(DisplayFixture&)> push;
  std::string expected;
};

class DisplayTest : public ::testing::TestWithParam<DisplayCase> {};

// Builds a new fixture per case, so a format set by one case cannot reach the next. The value is
// pushed after the format is set, which leaves it on top for Disp.
TEST_P(DisplayTest, ShowsTheExactText) {
  const DisplayCase& c = GetParam();
  DisplayFixture d;
  if (!c.format.empty()) d.Format(c.format);
  c.push(d);
  EXPECT_EQ(d.Disp(), c.expected) << c.name;
}

// The expected strings fix the column widths too. A new context gives a double 10 characters, so 3
// is nine spaces and a digit. Format short gives whole numbers 6, but one fraction moves the row
// to 10 with four decimals: {1, 2.5} becomes 1.0000 and 2.5000. Integer arrays start with a line
// of size and class, while a scalar carries its class behind the number. Case names become test
// names, so they must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Classes, DisplayTest,
    ::testing::Values(
        DisplayCase{"g_scalar", {}, [](DisplayFixture& d) { d.Mat(1, 1, {3}); },
                    "         3\n"},
        DisplayCase{"g_row", {}, [](DisplayFixture& d) { d.Mat(1, 2, {3.14159, -2.5}); },
                    "    3.1416      -2.5\n"},
        DisplayCase{"f_integer", {"short"}, [](DisplayFixture& d) { d.Mat(1, 1, {3}); },
                    "     3\n"},
        DisplayCase{"f_fraction", {"short"}, [](DisplayFixture& d) { d.Mat(1, 1, {1.5}); },
                    "    1.5000\n"},
        DisplayCase{"f_mixed_row", {"short"}, [](DisplayFixture& d) { d.Mat(1, 2, {1, 2.5}); },
                    "    1.0000    2.5000\n"},
        DisplayCase{"f_two_rows", {"short"},
                    [](DisplayFixture& d) { d.Mat(2, 2, {1, 2, 3, 40}); },
                    "     1     2\n     3    40\n"},
        DisplayCase{"f_large_integers_keep_decimals", {"short"},
                    [](DisplayFixture& d) { d.Mat(1, 1, {1e7}); },
                    " 10000000.0000\n"},
        DisplayCase{"bank", {"bank"}, [](DisplayFixture& d) { d.Mat(1, 2, {3, 1.5}); },
                    "    3.00    1.50\n"},
        DisplayCase{"empty", {}, [](DisplayFixture& d) { d.Mat(0, 0, {}); }, " []\n"},
        DisplayCase{"complex_g", {},
                    [](DisplayFixture& d) { d.Mat(1, 1, {1}, {2}); },
                    "       1 +      2j\n"},
        DisplayCase{"complex_letter_i", {"i"},
                    [](DisplayFixture& d) { d.Mat(1, 1, {1}, {-2}); },
                    "       1 -      2i\n"},
        DisplayCase{"plus", {"+"},
                    [](DisplayFixture& d) { d.Mat(2, 2, {1, -1, 0, 0}, {0, 0, 3, 0}); },
                    "+-\nI \n"},
        DisplayCase{"rat_scalar", {"rat"}, [](DisplayFixture& d) { d.Mat(1, 1, {0.75}); },
                    " 3/4 \n"},
        DisplayCase{"rat_complex_i", {"rat"},
                    [](DisplayFixture& d) {
                      // The case has already set rat; this second call changes the imaginary unit,
                      // and both settings show in the result. The unit follows the numerator, so
                      // 0.25 is written 1i/4.
                      d.Format({"i"});
                      d.Mat(1, 1, {0.5}, {0.25});
                    },
                    " 1/2+1i/4 \n"},
        DisplayCase{"rat_row", {"rat"}, [](DisplayFixture& d) { d.Mat(1, 3, {-0.5, 2, 0}); },
                    "-1/2  2 0 \n"},
        DisplayCase{"int_x", {"int", "x"}, [](DisplayFixture& d) { d.Mat(1, 2, {255, 0}); },
                    "  0xff     0\n"},
        DisplayCase{"int_d_truncates", {"int"},
                    [](DisplayFixture& d) { d.Mat(1, 2, {2.7, -2.7}); }, "     2    -2\n"},
        DisplayCase{"int_o_b", {"int", "o"}, [](DisplayFixture& d) { d.Mat(1, 1, {8}); },
                    "   010\n"},
        DisplayCase{"int_b", {"int", "b"}, [](DisplayFixture& d) { d.Mat(1, 1, {5}); },
                    " 0b101\n"},
        DisplayCase{"int8_row", {},
                    [](DisplayFixture& d) { d.Ints<int8_t>({1, 2}, false, {1, -2}); },
                    "1x2 int8 array\n    1   -2\n"},
        DisplayCase{"int8_scalar", {},
                    [](DisplayFixture& d) { d.Ints<int8_t>({1, 1}, false, {5}); },
                    "    5int8\n"},
        DisplayCase{"uint8_scalar", {},
                    [](DisplayFixture& d) { d.Ints<uint8_t>({1, 1}, true, {200}); },
                    " 200uint8\n"},
        DisplayCase{"uint64_column", {},
                    [](DisplayFixture& d) { d.Ints<uint64_t>({2, 1}, true, {7, ~0ull}); },
                    "2x1 uint64 array\n                    7\n 18446744073709551615\n"},
        DisplayCase{"int_hex_bit_pattern", {"int", "x"},
                    [](DisplayFixture& d) { d.Ints<int8_t>({1, 2}, false, {-1, 16}); },
                    "1x2 int8 array\n 0xff 0x10\n"},
        DisplayCase{"int_plus", {"+"},
                    [](DisplayFixture& d) { d.Ints<int16_t>({1, 3}, false, {-4, 0, 9}); },
                    "1x3 int16 array\n- +\n"},
        DisplayCase{"int_empty", {},
                    [](DisplayFixture& d) { d.Ints<int32_t>({0, 0}, false, {}); },
                    "0x0 int32 array\n []\n"},
        DisplayCase{"single_scalar", {},
                    [](DisplayFixture& d) { d.Singles({1, 1}, {3}); }, "3single\n"},
        DisplayCase{"single_complex_scalar", {},
                    [](DisplayFixture& d) { d.Singles({1, 1}, {0}, {2}); }, "0+2j (single)\n"},
        DisplayCase{"single_row", {},
                    [](DisplayFixture& d) { d.Singles({1, 2}, {1.5f, 2}); },
                    "1x2 single array\n       1.5         2\n"},
        DisplayCase{"single_integers_no_digits", {},
                    [](DisplayFixture& d) { d.Singles({1, 2}, {1, 20}); },
                    "1x2 single array\n     1    20\n"},
        DisplayCase{"logical_true", {}, [](DisplayFixture& d) { d.Logicals({1, 1}, {1}); },
                    "true\n"},
        DisplayCase{"logical_row", {}, [](DisplayFixture& d) { d.Logicals({1, 2}, {1, 0}); },
                    " T F\n"},
        DisplayCase{"logical_empty", {}, [](DisplayFixture& d) { d.Logicals({0, 0}, {}); },
                    "0x0 logical array\n []\n"},
        DisplayCase{"char_row", {}, [](DisplayFixture& d) { d.Text("hello"); }, "hello\n"},
        DisplayCase{"char_empty", {}, [](DisplayFixture& d) { d.Text(""); }, " ''\n"},
        DisplayCase{"char_line_feed", {}, [](DisplayFixture& d) { d.Text("ab\ncd"); },
                    "ab\ncd\n"},
        DisplayCase{"three_d", {},
                    [](DisplayFixture& d) { d.NDArray({2, 1, 2}, {1, 2, 3, 4}); },
                    "2x1x2 array\n(:,:,1) =\n         1\n         2\n(:,:,2) =\n"
                    "         3\n         4\n"},
        DisplayCase{"four_d_header_only", {},
                    [](DisplayFixture& d) { d.NDArray({1, 1, 2, 2}, {1, 2, 3, 4}); },
                    "1x1x2x2 array\n"},
        DisplayCase{"list", {},
                    [](DisplayFixture& d) {
                      d.Mat(1, 1, {1});
                      d.Text("ab");
                      d.Mat(1, 3, {1, 2, 3});
                      // Takes the three values pushed above and leaves one list, with the first
                      // value pushed as its first element. Inside the list the 1x3 row is reduced
                      // to its shape.
                      ASSERT_EQ(PackList(d.ctx, 3, false, nullptr, 0), kOk);
                    },
                    " {1,'ab',real 1x3}\n"},
        DisplayCase{"list_one_line_forms", {"short"},
                    [](DisplayFixture& d) {
                      d.Text(std::string(25, 'z'));
                      d.Mat(1, 1, {2.5}, {-1});
                      d.Mat(0, 0, {});
                      d.Ints<uint16_t>({1, 1}, true, {7});
                      d.Logicals({1, 1}, {0});
                      d.Singles({1, 1}, {1.5f});
                      d.Mat(2, 2, {1, 2, 3, 4}, {0, 0, 0, 1});
                      d.Text("a\tb");
                      ASSERT_EQ(PushEmptyList(d.ctx), kOk);
                      // The count must equal the nine pushes above; with a smaller one the first
                      // values would stay below the list on the stack.
                      ASSERT_EQ(PackList(d.ctx, 9, false, nullptr, 0), kOk);
                    },
                    " {1x25 char array,2.5000-1.0000j,[],7uint16,false,1.5000single,"
                    "complex 2x2,'a?b',{}}\n"},
        DisplayCase{"list_of_containers", {},
                    [](DisplayFixture& d) {
                      d.Mat(1, 1, {1});
                      // A field name makes the packed container a struct, and the 1 after it is
                      // the length of that name.
                      ASSERT_EQ(PackList(d.ctx, 1, false, "f", 1), kOk);
                      const int32_t dims[2] = {2, 3};
                      ASSERT_EQ(PushCellArray(d.ctx, 2, dims), kOk);
                      d.Mat(1, 1, {2});
                      // Packs only the 2 on top, so the struct and the cell array stay below it
                      // and the next call finds three containers to pack.
                      ASSERT_EQ(PackList(d.ctx, 1, false, nullptr, 0), kOk);
                      ASSERT_EQ(PackList(d.ctx, 3, false, nullptr, 0), kOk);
                    },
                    " {struct,2x3 cell array,list}\n"},
        DisplayCase{"struct_fields", {},
                    [](DisplayFixture& d) {
                      d.Mat(1, 1, {1});
                      ASSERT_EQ(PackList(d.ctx, 1, false, "a", 1), kOk);
                      d.Text("x");
                      // With true the value on top joins the container below it as a further
                      // field; with false, as in the call for a, a new container is started.
                      ASSERT_EQ(PackList(d.ctx, 1, true, "b", 1), kOk);
                    },
                    "a: 1\nb: 'x'\n"},
        DisplayCase{"free_list", {},
                    [](DisplayFixture& d) {
                      d.Mat(1, 1, {1});
                      d.Text("ab");
                      ASSERT_EQ(PackList(d.ctx, 2, false, nullptr, 0), kOk);
                      // Word 2 of a container's descriptor holds its kind. Overwriting it turns
                      // the finished list into a free list with the same elements, which is shown
                      // without braces.
                      DescriptorWordsAt(d.ctx, 0)[2] = kContainerFreeList;
                    },
                    "1,'ab'\n"},
        DisplayCase{"struct_array", {},
                    [](DisplayFixture& d) {
                      for (double v : {1.0, 2.0}) {
                        d.Mat(1, 1, {v});
                        ASSERT_EQ(PackList(d.ctx, 1, false, "a", 1), kOk);
                        d.Mat(1, 1, {v});
                        ASSERT_EQ(PackList(d.ctx, 1, true, "b", 1), kOk);
                      }
                      ASSERT_EQ(PackList(d.ctx, 2, false, nullptr, 0), kOk);
                      // Works on the list of two structs just packed, both with the fields a and
                      // b. The text gives only the size and the number of fields, not the values.
                      ASSERT_EQ(ListToStructArray(d.ctx), kOk);
                    },
                    "2x1 struct array (2 fields)\n"},
        DisplayCase{"empty_struct", {},
                    [](DisplayFixture& d) { ASSERT_EQ(PushEmptyStruct(d.ctx), kOk); },
                    " (empty struct)\n"},
        DisplayCase{"empty_list", {},
                    [](DisplayFixture& d) { ASSERT_EQ(PushEmptyList(d.ctx), kOk); }, " {}\n"},
        DisplayCase{"cell_array", {},
                    [](DisplayFixture& d) {
                      const int32_t dims[2] = {2, 2};
                      ASSERT_EQ(PushCellArray(d.ctx, 2, dims), kOk);
                    },
                    "2x2 cell array\n"}),
    [](const ::testing::TestParamInfo<DisplayCase>& info) { return info.param.name; });

TEST(ValueDisplay, LooseFormatSurroundsTheValueWithEmptyLines) {
  DisplayFixture d;
  d.Format({"loose"});
  d.Mat(1, 1, {3});
  std::string out;
  g_out = &out;
  EXPECT_EQ(DisplayNamedResult(d.ctx, 0, false, true), kOk);
  g_out = nullptr;
  EXPECT_EQ(out, "\n??? =\n\n         3\n\n");
  d.Format({"compact"});
  d.Mat(1, 1, {3});
  out.clear();
  g_out = &out;
  EXPECT_EQ(DisplayNamedResult(d.ctx, 0, false, true), kOk);
  g_out = nullptr;
  EXPECT_EQ(out, "??? =\n         3\n");
}

// The title comes from the name of the slot passed to DisplayNamedResult, here slot 0. The last
// check shows that the value was removed while the base frame stayed in place.
TEST(ValueDisplay, NamedResultShowsTheVariableName) {
  DisplayFixture d;
  ResetWorkspace(d.ctx);  // the base frame's slot 0 is "ans"
  d.Text("hi");
  std::string out;
  g_out = &out;
  EXPECT_EQ(DisplayNamedResult(d.ctx, 0, false, true), kOk);
  g_out = nullptr;
  EXPECT_EQ(out, "ans =\nhi\n");
  EXPECT_EQ(d.ctx->descriptor_top, kBaseFrameTop);
}

// Loose format puts an empty line between the pages, but none between the size line and the first
// page title.
TEST(ValueDisplay, PageTitlesAreSeparatedInLooseFormat) {
  DisplayFixture d;
  d.Format({"loose"});
  d.NDArray({1, 1, 2}, {1, 2});
  EXPECT_EQ(d.Disp(), "\n1x1x2 array\n(:,:,1) =\n         1\n\n(:,:,2) =\n         2\n\n");
}

// A marker takes a stack place of its own, so disp of a value with fd=2 is called with a count of
// 3: the value, the marker and the number.
TEST(ValueDisplay, DispArgumentErrors) {
  DisplayFixture d;
  std::string out;
  g_out = &out;
  const int32_t fd_id = d.ctx->standard_name_ids[kStdNameFd];
  // An fd that no provider owns: nothing is written.
  d.Mat(1, 1, {1});
  ASSERT_EQ(PushNamedArgMarker(d.ctx, fd_id), kOk);
  ASSERT_EQ(PushReal(d.ctx, 7), kOk);
  EXPECT_EQ(BuiltinDisp(d.ctx, 3, 0, 0), kErrBadFileID);
  EXPECT_EQ(out, "");
  // fd=2 is accepted.
  d.ctx->descriptor_top = 0;
  d.Mat(1, 1, {1});
  ASSERT_EQ(PushNamedArgMarker(d.ctx, fd_id), kOk);
  ASSERT_EQ(PushReal(d.ctx, 2), kOk);
  EXPECT_EQ(BuiltinDisp(d.ctx, 3, 0, 0), kOk);
  EXPECT_EQ(out, "         1\n");
  // Another named argument, two positional inputs.
  d.Mat(1, 1, {1});
  ASSERT_EQ(PushNamedArgMarker(d.ctx, d.ctx->standard_name_ids[kStdNameTol]), kOk);
  ASSERT_EQ(PushReal(d.ctx, 2), kOk);
  // The value 2 was accepted for fd, so the error here comes from the name alone.
  EXPECT_EQ(BuiltinDisp(d.ctx, 3, 0, 0), kErrUnknownNamedArg);
  d.Mat(1, 1, {1});
  d.Mat(1, 1, {1});
  EXPECT_EQ(BuiltinDisp(d.ctx, 2, 0, 0), kErrBadArg);
  // Objects are refused.
  d.ctx->descriptor_top = 0;
  d.ctx->data_top = 0;
  ASSERT_EQ(PushEmptyStruct(d.ctx), kOk);
  DescriptorWordsAt(d.ctx, 0)[2] = 99;
  EXPECT_EQ(BuiltinDisp(d.ctx, 1, 0, 0), kErrWrongType46);
  g_out = nullptr;
}

// Shows what each outcome does to the stack. A void value writes nothing and is removed, so the
// height returns to 0. The marker is refused and stays, which leaves the height at one descriptor.
TEST(ValueDisplay, UnknownValuesAreRefusedAndVoidShowsNothing) {
  DisplayFixture d;
  std::string out;
  g_out = &out;
  ASSERT_EQ(PushVoid(d.ctx), kOk);
  EXPECT_EQ(ValuePrint(d.ctx, 1, true), kOk);
  EXPECT_EQ(d.ctx->descriptor_top, 0);
  ASSERT_EQ(PushPayloadMarker(d.ctx, 1), kOk);
  EXPECT_EQ(ValuePrint(d.ctx, 1, true), kErrWrongType46);
  EXPECT_EQ(d.ctx->descriptor_top, kDescriptorWords);
  EXPECT_EQ(out, "");
  g_out = nullptr;
}

// A row longer than the line buffer is written in pieces without losing or
// cutting any element, also when one element is longer than the flush margin.
TEST(ValueDisplay, LongRowsInASmallBufferKeepEveryElement) {
  constexpr int kElements = 40;
  std::vector<double> re, im;
  for (int i = 0; i < kElements; ++i) {
    re.push_back(-1234.56789 * (i + 1));
    im.push_back(98765.4321 / (i + 1));
  }
  DisplayFixture big;
  big.Format({"long", "e"});
  big.Mat(1, kElements, re, im);
  const std::string expected = big.Disp();
  ASSERT_GT(expected.size(), kElements * 38u);

  DisplayFixture small(3 * kMinContextBlockSize / 2);
  small.Format({"long", "e"});
  small.Mat(1, kElements, re, im);
  int64_t free = 0;
  GetFreeDataSpace(small.ctx, &free, nullptr);
  // Makes sure that the small context cannot hold the row in one piece. Otherwise the test would
  // also pass with the text written at once, and would say nothing about splitting.
  ASSERT_LT(free, static_cast<int64_t>(expected.size()));
  EXPECT_EQ(small.Disp(), expected);
}

TEST(ValueDisplay, ContainersShowOnlyTheirKindWhenLittleSpaceIsFree) {
  DisplayFixture d(3 * kMinContextBlockSize / 2);
  int64_t free = 0;
  GetFreeDataSpace(d.ctx, &free, nullptr);
  // free is in bytes and a double takes 8, so this is the number of doubles that fit, less 12 to
  // leave room for the scalar and the list pushed next. With 4000 bytes free the filler would have
  // 500 - 12 = 488 elements.
  const int32_t filler = static_cast<int32_t>(free / 8) - 12;
  ASSERT_GT(filler, 0);
  d.Mat(1, filler, std::vector<double>(filler, 0.0));
  d.Mat(1, 1, {1});
  ASSERT_EQ(PackList(d.ctx, 1, false, nullptr, 0), kOk);
  // Measured again after the list is built, since the space left at the time of display decides.
  GetFreeDataSpace(d.ctx, &free, nullptr);
  ASSERT_LT(free, kDisplayContainerMinFree);
  EXPECT_EQ(d.Disp(), " list\n");
}

// The first row is in the output and the second is not, so the stop is noticed after a row has
// been written. Text already written stays, and the caller gets kErrHalted.
TEST(ValueDisplay, StopRequestEndsTheDisplayWith501) {
  DisplayFixture d;
  d.Mat(2, 1, {1, 2});
  SetStopCallback(d.ctx, AlwaysStop, 0);
  std::string out;
  g_out = &out;
  EXPECT_EQ(ValuePrint(d.ctx, 1, true), kErrHalted);
  g_out = nullptr;
  EXPECT_EQ(out, "         1\n");
}

TEST(ValueDisplay, ObjectsNeedPermissionInNamedResults) {
  DisplayFixture d;
  int32_t class_id = 0;
  ASSERT_EQ(InternName(d.ctx, "point", -1, 32, &class_id), kOk);
  d.Mat(1, 1, {4});
  ASSERT_EQ(PackList(d.ctx, 1, false, "x", 1), kOk);
  // An object is a struct-like container whose kind is its class id.
  DescriptorWordsAt(d.ctx, 0)[2] = static_cast<uint32_t>(class_id);
  // g_out is still null, so the refusal has to come before any text is written. The object stays
  // on the stack and is shown by the second call, which has both flags set.
  EXPECT_EQ(DisplayNamedResult(d.ctx, 0, false, false), kErrWrongType46);
  std::string out;
  g_out = &out;
  EXPECT_EQ(DisplayNamedResult(d.ctx, 0, true, true), kOk);
  g_out = nullptr;
  EXPECT_EQ(out, "??? =\n point object\nx: 4\n");
}

// One call of ValueSummary. For integers kind is the element size in bytes, so 1 gives int8 and 8
// with is_unsigned gives uint64; the other classes have constants. The logical and is_char flags
// win over the integer class.
struct SummaryCase {
  int kind;
  bool is_unsigned, complex, logical, is_char;
  std::vector<uint32_t> dims;
  // The number of fields of a struct array, and -1 for the other kinds. It also picks the word: 1
  // field, but 2 fields.
  int fields;
  // The limit passed for the buffer, which must not exceed the 64 bytes of the array in the test.
  // With 22, eight dimensions are cut after 8x and closed with three dots, 17 characters in all.
  int capacity;
  std::string expected;
};

TEST(ValueSummary, DescribesShapeAndClass) {
  const std::vector<SummaryCase> cases = {
      {1, false, false, false, false, {1, 2}, -1, 64, "1x2 int8 array"},
      {8, true, false, false, false, {3, 1}, -1, 64, "3x1 uint64 array"},
      {kSummaryDouble, false, true, false, false, {2, 2, 2}, -1, 64, "2x2x2 complex array"},
      {kSummarySingle, false, true, false, false, {1, 1}, -1, 64, "complex single number"},
      {1, true, false, true, false, {1, 1}, -1, 64, "logical value"},
      {2, true, false, false, true, {1, 25}, -1, 64, "1x25 char array"},
      {kSummaryCell, false, false, false, false, {1, 1}, -1, 64, "1x1 cell array"},
      {kSummaryStructArray, false, false, false, false, {1, 3}, 2, 64,
       "1x3 struct array (2 fields)"},
      {kSummaryStructArray, false, false, false, false, {2, 1}, 1, 64,
       "2x1 struct array (1 field)"},
      {kSummaryDouble, false, false, false, false, {2, 3, 4, 5, 6, 7, 8, 9}, -1, 22,
       "2x3x4x5x6x7x8x..."},
      {kSummaryDouble, false, false, false, false, {2, 3}, -1, 19, ""},
  };
  for (const SummaryCase& c : cases) {
    char buffer[64] = {};
    // Goes in as the place to write at and comes back as the end of the text, so the string below
    // is built from it and not from a terminator.
    int position = 0;
    ValueSummary(buffer, c.capacity, &position, c.kind, c.is_unsigned, c.complex, c.logical,
                 c.is_char, static_cast<int>(c.dims.size()), c.dims.data(), c.fields);
    EXPECT_EQ(std::string(buffer, position).substr(0, c.expected.size()), c.expected)
        << c.expected;
    EXPECT_LT(position, c.capacity);
  }
}

}  // namespace
}  // namespace value_display_test
}  // namespace kvx
