/*
 * Pushes inputs described by short words onto a fresh context and checks whether CheckArgs accepts
 * them for a signature string. Each row of the table names a signature, its inputs in order and
 * the expected code, 0 for a match or the wrong-type error. One parameterized test runs all rows,
 * turning each word into stack values through PushInput, and also checks that the stack is left as
 * it was.
 */
#include "engine/core/arg_signature.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core_test_fixture.h"
#include "container_test_values.h"

namespace kvx {
namespace {

using namespace testvalues;

// One input of a case, by a short name.
void PushInput(EngineContext* ctx, const std::string& what) {
  const int32_t kName = -4;  // any id: markers are never looked up here
  // Every branch returns, so reaching the end means a misspelled word in the table. The failure
  // there ends only this helper; the test itself goes on.
  if (what == "1") return PushScalar(ctx, 1);
  if (what == "2.5") return PushScalar(ctx, 2.5);
  if (what == "-7") return PushScalar(ctx, -7);
  // A whole number, but above 2147483647, so it is refused as a 32-bit integer.
  if (what == "3e9") return PushScalar(ctx, 3e9);
  // One above the largest 32-bit integer, while its negative below is exactly the smallest one and
  // has to be accepted.
  if (what == "2^31") return PushScalar(ctx, 2147483648.0);
  if (what == "-2^31") return PushScalar(ctx, -2147483648.0);
  if (what == "nan") return PushScalar(ctx, NAN);
  if (what == "cx") return PushMat(ctx, 1, 1, {1}, {2});
  if (what == "cxrow") return PushMat(ctx, 1, 2, {1, 2}, {3, 4});
  if (what == "ints") return PushMat(ctx, 2, 2, {1, -2, 3, 4});
  if (what == "frac") return PushMat(ctx, 1, 2, {1, 0.5});
  if (what == "empty") return PushMat(ctx, 0, 0, {});
  // Two elements of 8 bytes make 16; the complex form below needs 32. Neither is a matrix, which
  // "C" refuses and "A" accepts.
  if (what == "nd") return PushArray(ctx, kBlockNumericArray, kClassDouble, {1, 1, 2}, std::vector<uint8_t>(16));
  if (what == "ndcx") return PushArray(ctx, kBlockNumericArray, kClassDoubleComplex, {1, 1, 2}, std::vector<uint8_t>(32));
  if (what == "single") return PushArray(ctx, kBlockNumericArray, kClassSingle, {1, 1}, std::vector<uint8_t>(4));
  if (what == "singlecx") return PushArray(ctx, kBlockNumericArray, kClassSingleComplex, {1, 1}, std::vector<uint8_t>(8));
  if (what == "'ab'") return PushText(ctx, u"ab");
  if (what == "'a'") return PushText(ctx, u"a");
  // The bytes of one 16-bit number, 65. It has the width of a text character but a numeric class,
  // so "s" and "S" have to refuse it.
  if (what == "u16") return PushArray(ctx, kBlockNumericArray, kClassUint16, {1, 1}, {65, 0});
  if (what == "u8") return PushArray(ctx, kBlockNumericArray, kClassUint8, {1, 1}, {1});
  if (what == "i8") return PushArray(ctx, kBlockNumericArray, kClassInt8, {1, 1}, {1});
  // One byte holding 1, like "u8", but in a logical block: "L" accepts this one and refuses the
  // other.
  if (what == "true") return PushArray(ctx, kBlockLogicalArray, kClassLogical, {1, 1}, {1});
  if (what == "list") return PushRaw(ctx, kFlagContainer, kContainerList, {});
  if (what == "struct") return PushRaw(ctx, kFlagContainer, kContainerStruct, {});
  if (what == "cell") return PushRaw(ctx, kFlagContainer, kContainerCell, Cat({Header(2, 3, 3, 0), {Pair(4, 2), Pair(1, 2), Pair(0, 0)}}));
  if (what == "structarr") return PushRaw(ctx, kFlagContainer, kContainerStructArray, Cat({Header(2, 4, 3, 0), {Pair(4, 2), Pair(1, 3), Pair(0, 0), Pair(0, 0)}}));
  // Objects are containers with a negative type, stored here as an unsigned number.
  if (what == "object") return PushRaw(ctx, kFlagContainer, static_cast<uint32_t>(-20), {});
  if (what == "libvalue") return PushRaw(ctx, kFlagBlock, kBlockFirstLibraryType, {0});
  if (what == "funref") return PushRaw(ctx, kFlagBlock, kBlockFunctionRef, {0});
  if (what == "inline") return PushRaw(ctx, kFlagBlock, kBlockInlineFunction, {0});
  if (what == "raw") return PushRaw(ctx, kFlagBlock, kBlockRaw, {0});
  // Leaves two values on the stack, a marker with the name and the scalar 5, so one word in the
  // table can count as two inputs.
  if (what == "named") return PushNamed(ctx, kName, 5);
  FAIL() << "unknown input " << what;
}

struct SignatureCase {
  const char* signature;  // nullptr: no signature
  // More inputs than the signature has letters are no error: "C" accepts a number followed by a
  // text.
  std::vector<std::string> inputs;  // first input first; "named" pushes two values
  int expected;
};

class CheckArgsTest : public ::testing::TestWithParam<SignatureCase> {};

// CheckArgs only looks at the inputs: whatever it answers, the descriptor top has to stay the
// same.
TEST_P(CheckArgsTest, Answers) {
  ContextFixture f(1 << 16);
  const SignatureCase& c = GetParam();
  for (const auto& in : c.inputs) PushInput(f.ctx, in);
  // Counted on the stack instead of taken from the size of the list, because "named" pushes two
  // values.
  const int n = Count(f.ctx);
  const int32_t top = f.ctx->descriptor_top;
  EXPECT_EQ(CheckArgs(f.ctx, n, c.signature), c.expected)
      << (c.signature ? c.signature : "(none)");
  EXPECT_EQ(f.ctx->descriptor_top, top);
}

// A short form to keep the table readable. It stands for wrong types, for missing inputs and for
// malformed signatures alike.
constexpr int k46 = kErrWrongType46;

// Letters are matched to inputs from left to right. After "[" inputs may be missing, but one that
// is present still has to fit: "C[C" accepts one number and refuses a number and a text. "+"
// repeats the letter before it and needs at least one input; with no letter before it, the
// signature is refused. "*" accepts the rest, even if nothing is left. "$" skips a name marker
// together with its value wherever the pair stands. An unknown letter is refused even without
// inputs.
INSTANTIATE_TEST_SUITE_P(
    Signatures, CheckArgsTest,
    ::testing::Values(
        // Counting and the modifiers.
        SignatureCase{"C", {"1", "'ab'"}, 0},
        SignatureCase{"CC", {"1"}, k46},
        SignatureCase{"C[C", {"1"}, 0},
        SignatureCase{"C[C", {"1", "2.5"}, 0},
        SignatureCase{"C[C", {"1", "'ab'"}, k46},
        SignatureCase{"[", {}, 0},
        SignatureCase{"", {}, 0},
        SignatureCase{"", {"'ab'"}, 0},
        SignatureCase{"S+", {}, k46},
        SignatureCase{"S+", {"'ab'"}, 0},
        SignatureCase{"S+", {"'ab'", "'a'", "'ab'"}, 0},
        SignatureCase{"S+", {"'ab'", "1"}, k46},
        SignatureCase{"RS+", {"1", "'a'", "'ab'"}, 0},
        SignatureCase{"*", {"object", "libvalue"}, 0},
        SignatureCase{"R*", {"1", "object"}, 0},
        SignatureCase{"R*", {}, k46},
        SignatureCase{"R[*", {"1"}, 0},
        SignatureCase{"x", {"1"}, k46},
        SignatureCase{"x", {}, k46},
        SignatureCase{"+", {"1"}, k46},
        SignatureCase{"[+", {"1"}, k46},
        // Named arguments are skipped only with "$".
        SignatureCase{"$S", {"named", "'ab'"}, 0},
        SignatureCase{"$S", {"named", "1"}, k46},
        SignatureCase{"$S", {"'ab'", "named"}, 0},
        SignatureCase{"$SR", {"'ab'", "named", "1"}, 0},
        SignatureCase{"$S", {"named"}, k46},
        SignatureCase{"S", {"named", "'ab'"}, k46},
        SignatureCase{"$Sli[Si", {"'a'", "list", "named", "3e9"}, k46},
        SignatureCase{"$Sli[Si", {"'a'", "list", "named", "-7", "'ab'"}, 0},
        // Letters.
        SignatureCase{"?", {"object"}, 0},
        SignatureCase{"c", {"cx"}, 0},
        SignatureCase{"c", {"cxrow"}, k46},
        SignatureCase{"r", {"cx"}, k46},
        SignatureCase{"r", {"empty"}, k46},
        SignatureCase{"R", {"empty"}, 0},
        SignatureCase{"R", {"cx"}, k46},
        SignatureCase{"C", {"cxrow"}, 0},
        SignatureCase{"C", {"nd"}, k46},
        SignatureCase{"i", {"2.5"}, k46},
        SignatureCase{"i", {"3e9"}, k46},
        SignatureCase{"i", {"2^31"}, k46},
        SignatureCase{"i", {"-2^31"}, 0},
        SignatureCase{"i", {"nan"}, k46},
        SignatureCase{"i", {"-7"}, 0},
        SignatureCase{"i", {"ints"}, k46},
        SignatureCase{"I", {"ints"}, 0},
        SignatureCase{"I", {"frac"}, k46},
        SignatureCase{"I", {"empty"}, 0},
        SignatureCase{"A", {"nd"}, 0},
        SignatureCase{"A", {"ndcx"}, 0},
        SignatureCase{"a", {"ndcx"}, k46},
        SignatureCase{"a", {"cx"}, k46},
        SignatureCase{"a", {"ints"}, 0},
        SignatureCase{"A", {"single"}, k46},
        SignatureCase{"B", {"singlecx"}, 0},
        SignatureCase{"b", {"singlecx"}, k46},
        SignatureCase{"b", {"single"}, 0},
        SignatureCase{"s", {"'a'"}, 0},
        SignatureCase{"s", {"'ab'"}, k46},
        SignatureCase{"s", {"u16"}, k46},
        SignatureCase{"S", {"u16"}, k46},
        SignatureCase{"L", {"true"}, 0},
        SignatureCase{"L", {"u8"}, k46},
        SignatureCase{"j", {"i8"}, 0},
        SignatureCase{"j", {"'ab'"}, 0},
        SignatureCase{"j", {"true"}, 0},
        SignatureCase{"j", {"single"}, k46},
        SignatureCase{"j", {"1"}, k46},
        SignatureCase{"E", {"list"}, 0},
        SignatureCase{"E", {"cell"}, 0},
        SignatureCase{"E", {"struct"}, k46},
        SignatureCase{"l", {"cell"}, k46},
        SignatureCase{"e", {"cell"}, 0},
        SignatureCase{"T", {"structarr"}, 0},
        SignatureCase{"T", {"struct"}, 0},
        SignatureCase{"t", {"structarr"}, k46},
        SignatureCase{"t", {"object"}, k46},
        SignatureCase{"f", {"funref"}, 0},
        SignatureCase{"f", {"inline"}, 0},
        SignatureCase{"f", {"raw"}, k46},
        // Without a signature only objects and library values are refused.
        SignatureCase{nullptr, {"1", "list", "struct", "'ab'", "named"}, 0},
        SignatureCase{nullptr, {"object", "1"}, k46},
        SignatureCase{nullptr, {"1", "libvalue"}, k46},
        SignatureCase{nullptr, {}, 0}));

}  // namespace
}  // namespace kvx
