/*
 * Checks error handling from the expansion of a message template up to the line printed on stream
 * 2. Raising an error stores its text in the context, and the tests read it back with LastText or
 * print it with PrintError. The wording depends on the message table, which a test must register
 * first; without it a generic text with the number appears. Names in messages come from frame
 * slots and function-table entries, which the tests write by hand before raising.
 */
#include "tests/support/frames_test_support.h"
#include "engine/core/stack_ops.h"
#include "engine/core/text_value.h"
#include "engine/core/stream.h"
#include "tests/support/errors_test_fixture.h"

namespace kvx {
namespace {

// The string is built from the returned length, so the output needs no terminator.
std::string Expand(const char* tmpl, const ErrorTemplateData& d) {
  char out[128];
  return std::string(out, ExpandErrorTemplate(tmpl, d, out, sizeof out));
}

TEST(ErrorTemplateTest, PlaceholdersAndMissingData) {
  ErrorTemplateData x;
  x.var_name = "x";
  x.var_name_len = 1;
  ErrorTemplateData none;
  auto num = [](int n) { ErrorTemplateData d; d.number = n; return d; };
  // For text the number is a length, and -1 takes the text as a whole.
  auto txt = [](const char* t, int n) { ErrorTemplateData d; d.text = t; d.number = n; return d; };
  ErrorTemplateData x5 = x;
  x5.number = 5;
  ErrorTemplateData code300;
  code300.code = 300;
  // A placeholder without data vanishes, along with brackets around it and one of the two spaces
  // it stood between: " (%i) for" becomes " for". %n keeps only the leading name, so "foo(1)"
  // gives 'foo' and "(x" gives nothing. %c quotes 'A' but writes 9 as 0x09, and -1 counts as no
  // data. An unknown letter such as %q is dropped.
  const struct { const char* tmpl; ErrorTemplateData d; const char* want; } cases[] = {
      {"Index out of range (%i) for variable %v", x5, "Index out of range (5) for variable 'x'"},
      {"Index out of range (%i) for variable %v", x, "Index out of range for variable 'x'"},
      {"Unrecognized token %c", num(9), "Unrecognized token 0x09"},
      {"Unrecognized token %c", num(65), "Unrecognized token 'A'"},
      {"Unrecognized token %c", num(0), "Unrecognized token 0x00"},
      {"Unrecognized token %c", num(-1), "Unrecognized token "},
      {"Undefined function %n", txt("foo(1)", -1), "Undefined function 'foo'"},
      {"Undefined function %n here", txt("(x", -1), "Undefined function here"},
      {"Name too long %S", txt("abcdef", 3), "Name too long 'abc'"},
      {"Name too long %S!", txt("abcdef", 0), "Name too long !"},
      {"Unbounded %s", txt("if", -1), "Unbounded 'if'"},
      {"Error %e", code300, "Error 300"},
      {"a%qb %v c", none, "ab c"},
  };
  for (const auto& c : cases) EXPECT_EQ(Expand(c.tmpl, c.d), c.want) << c.tmpl;
}

TEST(ErrorTemplateTest, OutputIsCutToCapacity) {
  char out[8];
  // The result fills all 8 bytes, which leaves no room for a terminator, so callers must use the
  // length.
  EXPECT_EQ(ExpandErrorTemplate("Stack overflow", ErrorTemplateData{}, out, sizeof out), 8u);
  EXPECT_EQ(std::string(out, 8), "Stack ov");
}


TEST_F(ErrorsTest, RaiseWithTemplates) {
  ErrorTableLibrary lib(ctx);
  NameBaseSlot(1, "x");
  // The argument after the code is the variable's slot and the 5 is the number; -1 in either place
  // means there is none.
  EXPECT_EQ(RaiseErrorCode(ctx, kErrIndexOutOfRange, 1, 0, 5, nullptr), kErrIndexOutOfRange);
  EXPECT_EQ(LastText(kErrIndexOutOfRange), "Index out of range (5) for variable 'x'");
  EXPECT_EQ(RaiseErrorCode(ctx, kErrUnrecognizedToken, -1, 0, 9, nullptr), kErrUnrecognizedToken);
  EXPECT_EQ(LastText(kErrUnrecognizedToken), "Unrecognized token 0x09");
  EXPECT_EQ(RaiseErrorCode(ctx, kErrUndefVar, 1, 0, -1, nullptr), kErrUndefVar);
  EXPECT_EQ(LastText(kErrUndefVar), "Undefined variable 'x'");
}

TEST_F(ErrorsTest, WithoutMessageTableTheFallbackIsUsed) {
  EXPECT_EQ(RaiseErrorCode(ctx, kErrFileNotFound, -1, 0, -1, nullptr), kErrFileNotFound);
  EXPECT_EQ(LastText(kErrFileNotFound), "Error 300");
}

TEST_F(ErrorsTest, IdentifiersBothWays) {
  ErrorTableLibrary lib(ctx);
  EXPECT_EQ(ErrorCodeFromId(ctx, "KVX:undefFun", 12), kErrUndefFun);
  // The match is exact: neither a text one character short nor one without the "KVX:" prefix is
  // found, and 0 reports that.
  EXPECT_EQ(ErrorCodeFromId(ctx, "KVX:undefFu", 11), 0);
  EXPECT_EQ(ErrorCodeFromId(ctx, "undefFun", 8), 0);
  ASSERT_EQ(ErrorIdentifier(ctx, kErrUndefFun), kOk);
  char buf[40];
  int32_t len = 0;
  // The identifier is a char row: read back its low bytes.
  const uint32_t* d = DescriptorBase(ctx) + ctx->descriptor_top - 3;
  // A descriptor is three words (flags, size, aux). The size d[1] is in data words, so the value
  // starts that far below the data top, and its characters follow 16 bytes later.
  ASSERT_EQ(d[2], kBlockCharArray);
  const char16_t* units = reinterpret_cast<const char16_t*>(
      reinterpret_cast<const uint8_t*>(DataStackBase(ctx) + ctx->data_top - d[1]) + 16);
  for (len = 0; len < 12; ++len) buf[len] = static_cast<char>(units[len]);
  EXPECT_EQ(std::string(buf, 12), "KVX:undefFun");
  // An unknown identifier is a dynamic code: its name id.
  int code = RaiseErrorById(ctx, "my:id", -1, "bad", -1);
  EXPECT_LT(code, 0);
  // The identifier is in the name table afterwards, so raising the error interned it.
  EXPECT_EQ(code, FindName(ctx, "my:id", -1));
  EXPECT_EQ(LastText(1), "bad");
}

TEST_F(ErrorsTest, PrintErrorSuffixes) {
  ErrorTableLibrary lib(ctx);
  int32_t f_id = 0;
  ASSERT_EQ(InternName(ctx, "f", 1, 32, &f_id), kOk);
  int32_t entry[4] = {f_id, 0, -1, 0};
  std::memcpy(reinterpret_cast<uint8_t*>(CodeBase(ctx)) + 16, entry, 16);
  ctx->definition_count = 2;
  CaptureStderr();
  const struct { int32_t function; int32_t line; const char* callee; const char* want; } cases[] = {
      {1, 1, "", "User error (f;1)\n"},
      {1, 12, "", "User error (f;12)\n"},
      {0, 1, "", "User error\n"},
      {0, 7, "", "User error (7)\n"},
      {-1, -1, "g", "User error 'g'\n"},
  };
  for (const auto& c : cases) {
    output.out[2].clear();
    EXPECT_EQ(RaiseErrorCode(ctx, kErrUser, -1, 0, -1, nullptr), kErrUser);
    // Set after the raise, so that PrintError works from the values of the case.
    ctx->error_function = c.function;
    ctx->error_line = c.line;
    SetErrorFunctionName(ctx, c.callee, std::strlen(c.callee));
    PrintError(ctx, kErrUser, false);
    EXPECT_EQ(Captured(), c.want);
  }
}

TEST_F(ErrorsTest, UnknownIdentifierWithFullNameTableReportsTheNameTableError) {
  // Fill the name table until interning fails.
  char name[16];
  int rc = kOk;
  // The names all differ, so each pass needs a new entry until the table is full; rc then holds
  // the error expected below.
  for (int i = 0; rc == kOk; ++i) {
    std::snprintf(name, sizeof name, "n%05d", i);
    int32_t id = 0;
    rc = InternName(ctx, name, -1, 32, &id);
  }
  EXPECT_EQ(RaiseErrorById(ctx, "new:ident", -1, "text", -1), rc);
}

TEST_F(ErrorsTest, HiddenCodeUsesTheShortMessage) {
  ErrorTableLibrary lib(ctx);
  int32_t f_id = 0;
  ASSERT_EQ(InternName(ctx, "h", 1, 32, &f_id), kOk);
  // Bit 29 of word 1 marks the function as hidden.
  int32_t entry[4] = {f_id, 1 << 29, -1, 0};
  std::memcpy(reinterpret_cast<uint8_t*>(CodeBase(ctx)) + 16, entry, 16);
  ctx->definition_count = 2;
  const uint16_t* f = WriteFunctionBlock(ctx, 0, 0, 0, {"x"});
  ASSERT_EQ(PushCallFrame(ctx, nullptr, f, 0, 0, 0, 0), kOk);
  int32_t* fr = FrameAt(ctx, ctx->current_frame);
  // Makes the new frame look like a call of table entry 1, so the error is raised inside the
  // hidden function.
  fr[kFrameCallerRegion] = kCodeRegionCodeArea;
  fr[kFrameFunction] = 1;
  EXPECT_EQ(RaiseErrorCode(ctx, kErrUndefVar, 0, 0, -1, nullptr), kErrUndefVar);
  // Slot 0 is named x, yet the text leaves the name out.
  EXPECT_EQ(LastText(kErrUndefVar), "Undefined variable");
}

}  // namespace
}  // namespace kvx
