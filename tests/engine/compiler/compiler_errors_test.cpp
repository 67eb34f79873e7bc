// Compile errors: each code with the source line it is reported on.
#include "tests/engine/compiler/compiler_fixture.h"

namespace kvx {
namespace {

// Checks that a failed compile leaves both an error code and the source line it is reported on. A
// row holds the text, the expected code and the expected line. The first test compiles its rows as
// command text through Command, the second as function definitions through Function, and both
// number lines from 1. The code is read from the fixture's error member and the line from
// ctx->error_line.
struct ErrorLineCase {
  const char* text;
  int code;
  int line;
};

TEST_F(CompilerTest, CompileErrorsCarryCodeAndLine) {
  Vars({"a", "b"});
  const ErrorLineCase cases[] = {
      {"a = 1;\nb = 'abc", kErrUnterminatedString, 2},
      {"a = 1;\n\nb = '\\q'", kErrUnknownEscape, 3},
      {"a = [1,2]]", kErrUnexpectedRightBracket, 1},
      {"a = 1;\nb = 3int12", kErrUnsupportedIntSize, 2},
      {"a = 1;\nb = 3in8;", kErrUnrecognizedToken, 2},
      {"a = 1;\nif a\n b = 1;", kErrUnboundedConstruct, 2},
      {"a = 1;\nend", kErrUnexpectedEnd, 2},
      {"repeat\n a = 1;\nend", kErrUnexpectedEnd, 3},
      {"if a\nelse\nelse\nend", kErrUnexpectedElse, 3},
      {"a = 1;\ncase 1", kErrUnexpectedCase, 2},
      {"a = 1;\n\ncatch", kErrUnexpectedCatch, 3},
      {"a = 1;\nbreak", kErrUnexpectedBreak, 2},
      {"a = 1;\nuntil a", kErrUnexpectedUntil, 2},
      {"parfor i = 1:3\n break;\nend", kErrIllegalParBreak, 2},
      {"a = 1;\nabcdefghijabcdefghijabcdefghijabc = 1", kErrNameTooLong, 2},
      {"a = 1;\nb = @ + 1", kErrBadFunRef, 2},
      {"a = 1;\nb = @(x", kErrBadAnonFun, 2},
      {"a = 1;\nb = nosuchfun(1);", kErrUnknownFun, 2},
      {"a = 1;\nfor i == 3\nend", kErrBadForAssignment, 2},
      {"a = 1; persistent p", kErrUnexpectedPersistent, 1},
      {"x = 1 y", kErrSyntaxErr, 1},
      // A line break inside braces or parentheses joins no elements.
      {"a = {1, 2\n3, 4}", kErrSyntaxErr, 1},
      {"a = {1, 2\n 3}", kErrSyntaxErr, 1},
      {"a = b(1\n% note\n2)", kErrSyntaxErr, 1},
  };
  // EXPECT lets the loop go on after a mismatch, and the streamed text names the failing row.
  for (const ErrorLineCase& c : cases) {
    Command(c.text);
    EXPECT_EQ(error, c.code) << c.text;
    EXPECT_EQ(ctx->error_line, c.line) << c.text;
  }
}

TEST_F(CompilerTest, FunctionTextErrors) {
  const ErrorLineCase cases[] = {
      {"function f(a, a)", kErrReusedVarName, 1},
      {"function [a, a] = f", kErrReusedVarName, 1},
      {"function f(namedargin, x)", kErrMisplacedNamedargin, 1},
      {"function f(varargin, x)", kErrMisplacedVarargin, 1},
      {"function [varargout, a] = f", kErrMisplacedVarargout, 1},
      {"x = 1\nfunction f", kErrExpectedFunHeader, 1},
      {"function f\nx = 1;\nfunction g", kErrUnexpectedFunHeader, 3},
      {"function", kErrMissingFunName, 1},
      {"function f(\n", kErrBadFunHeader, 1},
  };
  for (const ErrorLineCase& c : cases) {
    Function(c.text);
    EXPECT_EQ(error, c.code) << c.text;
    EXPECT_EQ(ctx->error_line, c.line) << c.text;
  }
  // A variable name of 32 characters is accepted.
  Function("function f\nabcdefghijabcdefghijabcdefghijab = 1;");
  // The name is three runs of ten letters plus ab. With one letter more, 33 in all, the
  // command-text table expects kErrNameTooLong.
  EXPECT_EQ(error, kOk);
}

}  // namespace
}  // namespace kvx
