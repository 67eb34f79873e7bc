#include "tests/engine/core/frames_test_support.h"
#include "engine/core/stack_ops.h"
#include "engine/core/text_value.h"
#include "engine/textio/stream.h"

namespace kvx {
namespace {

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
  auto txt = [](const char* t, int n) { ErrorTemplateData d; d.text = t; d.number = n; return d; };
  ErrorTemplateData x5 = x;
  x5.number = 5;
  ErrorTemplateData code300;
  code300.code = 300;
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
  EXPECT_EQ(ExpandErrorTemplate("Stack overflow", ErrorTemplateData{}, out, sizeof out), 8u);
  EXPECT_EQ(std::string(out, 8), "Stack ov");
}

class ErrorsTest : public ::testing::Test {
 protected:
  ContextFixture fx{65536};
  EngineContext* ctx = fx.ctx;
  std::string captured;
  LibraryEntry writer[2] = {};
  void SetUp() override { ResetWorkspace(ctx); }
  static int WriteHook(EngineContext*, int32_t fd, const char* bytes, int32_t length,
                       uintptr_t aux) {
    if (fd != kFdStderr) return kErrBadFileID;
    reinterpret_cast<std::string*>(aux)->append(bytes, static_cast<size_t>(length));
    return kOk;
  }
  // Text written on stream 2 collects in `captured`.
  void CaptureStderr() {
    writer[0].function = reinterpret_cast<BuiltinFunction>(reinterpret_cast<void (*)()>(&WriteHook));
    writer[0].selector = reinterpret_cast<uintptr_t>(&captured);
    std::strcpy(writer[0].name, "+write");
    writer[0].min_inputs = kEolModeLf;
    ASSERT_EQ(RegisterLibrary(ctx, writer, true), kOk);
  }
  const std::string& Captured() const { return captured; }
  std::string LastText(int code) {
    char buf[200];
    size_t len = 0;
    GetErrorText(ctx, code, true, buf, sizeof buf, &len);
    return std::string(buf, len);
  }
  void NameBaseSlot(int slot, const char* name) {
    char* names = const_cast<char*>(GetVariableNamePtr(ctx, 0));
    std::memcpy(names + 32 * slot, name, std::strlen(name) + 1);
  }
};

TEST_F(ErrorsTest, RaiseWithTemplates) {
  ErrorTableLibrary lib(ctx);
  NameBaseSlot(1, "x");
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
  EXPECT_EQ(ErrorCodeFromId(ctx, "KVX:undefFu", 11), 0);
  EXPECT_EQ(ErrorCodeFromId(ctx, "undefFun", 8), 0);
  ASSERT_EQ(ErrorIdentifier(ctx, kErrUndefFun), kOk);
  char buf[40];
  int32_t len = 0;
  // The identifier is a char row: read back its low bytes.
  const uint32_t* d = DescriptorBase(ctx) + ctx->descriptor_top - 3;
  ASSERT_EQ(d[2], kBlockCharArray);
  const char16_t* units = reinterpret_cast<const char16_t*>(
      reinterpret_cast<const uint8_t*>(DataStackBase(ctx) + ctx->data_top - d[1]) + 16);
  for (len = 0; len < 12; ++len) buf[len] = static_cast<char>(units[len]);
  EXPECT_EQ(std::string(buf, 12), "KVX:undefFun");
  // An unknown identifier is a dynamic code: its name id.
  int code = RaiseErrorById(ctx, "my:id", -1, "bad", -1);
  EXPECT_LT(code, 0);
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
    captured.clear();
    EXPECT_EQ(RaiseErrorCode(ctx, kErrUser, -1, 0, -1, nullptr), kErrUser);
    ctx->error_function = c.function;
    ctx->error_line = c.line;
    SetErrorFunctionName(ctx, c.callee, std::strlen(c.callee));
    PrintError(ctx, kErrUser, false);
    EXPECT_EQ(Captured(), c.want);
  }
}

TEST_F(ErrorsTest, ErrorAndWarningBuiltins) {
  ErrorTableLibrary lib(ctx);
  CaptureStderr();
  auto push_text = [&](const char* t) {
    char16_t* u = nullptr;
    int32_t n = static_cast<int32_t>(std::strlen(t));
    ASSERT_EQ(PushCharRow(ctx, n, &u), kOk);
    for (int32_t i = 0; i < n; ++i) u[i] = static_cast<char16_t>(t[i]);
  };
  // error(id, message) raises the table code of a known identifier.
  push_text("KVX:undefFun");
  push_text("no such function");
  EXPECT_EQ(BuiltinError(ctx, 2, 0), kErrUndefFun);
  EXPECT_EQ(ctx->descriptor_top, kBaseFrameTop);
  EXPECT_EQ(LastText(kErrUndefFun), "no such function");
  // An empty message raises nothing.
  push_text("");
  EXPECT_EQ(BuiltinError(ctx, 1, 0), kOk);
  // warning(id, message) prints and raises nothing.
  push_text("a:b");
  push_text("c");
  EXPECT_EQ(BuiltinError(ctx, 2, 1), kOk);
  EXPECT_EQ(Captured(), "c\n");
  EXPECT_EQ(ctx->descriptor_top, kBaseFrameTop);
}

TEST_F(ErrorsTest, UnknownIdentifierWithFullNameTableReportsTheNameTableError) {
  // Fill the name table until interning fails.
  char name[16];
  int rc = kOk;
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
  int32_t entry[4] = {f_id, 1 << 29, -1, 0};
  std::memcpy(reinterpret_cast<uint8_t*>(CodeBase(ctx)) + 16, entry, 16);
  ctx->definition_count = 2;
  const uint16_t* f = WriteFunctionBlock(ctx, 0, 0, 0, {"x"});
  ASSERT_EQ(PushCallFrame(ctx, nullptr, f, 0, 0, 0, 0, false, false, false), kOk);
  int32_t* fr = FrameAt(ctx, ctx->current_frame);
  fr[kFrameCallerRegion] = kCodeRegionCodeArea;
  fr[kFrameFunction] = 1;
  EXPECT_EQ(RaiseErrorCode(ctx, kErrUndefVar, 0, 0, -1, nullptr), kErrUndefVar);
  EXPECT_EQ(LastText(kErrUndefVar), "Undefined variable");
}

}  // namespace
}  // namespace kvx

namespace kvx {
namespace {

class ErrorBuiltinsTest : public ::testing::Test {
 protected:
  ContextFixture fx{65536};
  EngineContext* ctx = fx.ctx;
  void SetUp() override { ResetWorkspace(ctx); }
  void Text(const char* t) { ASSERT_EQ(PushText(ctx, static_cast<int>(std::strlen(t)), t), kOk); }
  std::string TopText() {
    char buf[200];
    int len = 0;
    EXPECT_EQ(CopyTextToBuffer(ctx, 0, buf, sizeof buf, &len), kOk);
    return std::string(buf, static_cast<size_t>(len));
  }
  // lasterror's struct fields, identifier and message.
  std::pair<std::string, std::string> LastError() {
    EXPECT_EQ(BuiltinLastError(ctx, 1, 'L'), kOk);
    EXPECT_EQ(PushStructField(ctx, 0, FindName(ctx, "identifier", -1)), kOk);
    std::string id = TopText();
    DropValues(ctx, 0, 1);
    EXPECT_EQ(PushStructField(ctx, 0, FindName(ctx, "message", -1)), kOk);
    std::string msg = TopText();
    DropValues(ctx, 0, 2);
    return {id, msg};
  }
};

TEST_F(ErrorBuiltinsTest, ErrorWithDynamicIdentifierAndFormat) {
  ErrorTableLibrary lib(ctx);
  Text("my:id");
  Text("bad %d");
  ASSERT_EQ(PushReal(ctx, 3), kOk);
  int code = BuiltinError(ctx, 3, 0);
  EXPECT_EQ(code, FindName(ctx, "my:id", -1));
  EXPECT_LT(code, 0);
  char buf[64];
  size_t len = 0;
  GetErrorText(ctx, code, true, buf, sizeof buf, &len);
  EXPECT_STREQ(buf, "bad 3");
  auto [id, msg] = LastError();
  EXPECT_EQ(id, "my:id");
  EXPECT_EQ(msg, "bad 3");
  EXPECT_EQ(ctx->descriptor_top, kBaseFrameTop);
}

TEST_F(ErrorBuiltinsTest, LasterrGivesMessageFirst) {
  ErrorTableLibrary lib(ctx);
  Text("KVX:undefFun");
  Text("gone");
  ASSERT_EQ(BuiltinError(ctx, 2, 0), kErrUndefFun);
  MoveErrorToLast(ctx);  // as reporting or catching the error does
  ASSERT_EQ(BuiltinLastError(ctx, 2, 'l'), kOk);
  EXPECT_EQ(TopText(), "gone");
  DropValues(ctx, 0, 1);
  EXPECT_EQ(TopText(), "KVX:undefFun");
}

TEST_F(ErrorBuiltinsTest, RethrowKeepsPercentAndBackslash) {
  ErrorTableLibrary lib(ctx);
  Text("a:b");
  Text("%s");
  Text("50% off \\n");
  ASSERT_LT(BuiltinError(ctx, 3, 0), 0);
  MoveErrorToLast(ctx);
  ASSERT_EQ(BuiltinLastError(ctx, 1, 'L'), kOk);
  int code = BuiltinRethrow(ctx, 1);
  EXPECT_EQ(code, FindName(ctx, "a:b", -1));
  auto [id, msg] = LastError();
  EXPECT_EQ(id, "a:b");
  EXPECT_EQ(msg, "50% off \\n");
  EXPECT_EQ(ctx->descriptor_top, kBaseFrameTop);
}

TEST_F(ErrorBuiltinsTest, ArgumentErrors) {
  EXPECT_EQ(BuiltinError(ctx, 0, 0), kErrTooFewArgin);
  EXPECT_EQ(BuiltinRethrow(ctx, 0), kErrTooFewArgin);
  ASSERT_EQ(PushEmptyStruct(ctx), kOk);
  EXPECT_EQ(BuiltinRethrow(ctx, 1), kErrUndefField);
  EXPECT_EQ(ctx->descriptor_top, kBaseFrameTop);
  ASSERT_EQ(PushLogical(ctx, 0), kOk);
  EXPECT_EQ(BuiltinAssert(ctx, 1), kErrAssert);
  ASSERT_EQ(PushLogical(ctx, 1), kOk);
  Text("never");
  EXPECT_EQ(BuiltinAssert(ctx, 2), kOk);
  EXPECT_EQ(ctx->descriptor_top, kBaseFrameTop);
}

}  // namespace
}  // namespace kvx
