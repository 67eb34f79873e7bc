/*
 * Prints the code listing and error code for a spread of expressions, command texts and one
 * function. Nothing is asserted, so a changed listing does not fail the test; the output is there
 * to be read.
 */
#include "tests/engine/compiler/compiler_fixture.h"
#include <cstdio>
namespace kvx {
TEST_F(CompilerTest, Smoke) {
  Vars({"a", "b", "c", "x"});
  const char* exprs[] = {"1+2*3", "2^3^2", "-2^2", "1./[1,2]", "[1,-2]", "0x1Fint16", "010", "'it''s'", "'\\x41\\u263a'",
    "a(2)", "a.b", "a{1}", "a(1).b", "a(:,1)", "a(2,end)", "c?1:2", "a||b", "a&&b", "1:3", "1:2:5", "@(x)x*a", "@sin", "sin(1)",
    "[1,2;3]", "{}", "[]", "5.0", "1e-1", "5e0", "40000", "1i", "0i", "3int8", "70000uint32", "4294967296int64", "a'", "a''", "~a==b", "@/base64QUJD", "1.5single", "-1"};
  // The call has its own statement because printf's arguments have no fixed order of evaluation,
  // and error has to be read after Expr has run.
  for (const char* e : exprs) { std::string s = Expr(e); printf("%-20s -> [%d] %s\n", e, error, s.c_str()); }
  const char* cmds[] = {"x = 1", "x", "x + 1", "x;", "disp 'a b'", "if a, b=1; else b=2; end", "while a, a = a - 1; end", "for i=1:3, x = i; end",
    "switch a, case 1, b=1; otherwise, b=2; end", "try, a=1; catch e, b=2; end", "repeat, a=a+1; until a>3", "[a,~,c] = size(x)", "global g h, c"};
  for (const char* c : cmds) { std::string s = Command(c); printf("%-40s -> [%d] %s\n", c, error, s.c_str()); }
  std::string f = Function("function y = f(x = 3)\n y = x + 1;\n");
  printf("fn -> [%d] %s\n", error, f.c_str());
}
}
