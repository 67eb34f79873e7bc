// apply with a struct of named arguments, run from compiled command text:
// the list's elements come first, then one marker and value per named field.
#include "engine/interp/apply_builtins.h"

#include <string>

#include "engine/core/containers.h"
#include "engine/core/interruption.h"
#include "engine/core/name_table.h"
#include "engine/core/named_args.h"
#include "tests/support/interp_test_fixture.h"

namespace kvx {
namespace {

std::string g_seen;

// Pushes the struct {a: 5, b: 7, unnamed: 9}.
int MakeStruct(EngineContext* ctx, int nargin, int, uintptr_t) {
  if (nargin != 0) return kErrBadArg;
  int32_t a = 0, b = 0;
  if (int rc = InternName(ctx, "a", 1, kMaxIdentifierLength, &a)) return rc;
  if (int rc = InternName(ctx, "b", 1, kMaxIdentifierLength, &b)) return rc;
  if (int rc = PushEmptyStruct(ctx)) return rc;
  const std::pair<int32_t, double> fields[] = {{a, 5}, {b, 7}, {0, 9}};
  for (const auto& [id, value] : fields) {
    if (int rc = PushReal(ctx, value)) return rc;
    if (int rc = AppendListElement(ctx, id)) return rc;
  }
  return kOk;
}

// Records its inputs, deepest first ("name=" before a named value), and
// leaves one result.
int Record(EngineContext* ctx, int nargin, int, uintptr_t) {
  g_seen.clear();
  for (int d = nargin - 1; d >= 0; --d) {
    if (IsNamedArgMarker(ctx, d)) {
      const char* text = nullptr;
      int32_t length = 0;
      if (int rc = NameText(ctx, static_cast<int32_t>(ReadDescriptor(ctx, d).aux), &text, &length))
        return rc;
      g_seen += std::string(text, static_cast<size_t>(length)) + "=";
      continue;
    }
    double x = 0;
    if (int rc = GetRealScalar(ctx, d, &x)) return rc;
    g_seen += std::to_string(static_cast<int>(x)) + " ";
  }
  for (int i = 0; i < nargin; ++i) PopValue(ctx);
  return PushReal(ctx, nargin);
}

class ApplyBuiltinsTest : public InterpFixture {
 protected:
  ApplyBuiltinsTest() {
    Register({{"mkstruct", &MakeStruct}});
    LibraryEntry e{};
    e.function = &Record;
    std::strcpy(e.name, "record");
    e.max_inputs = kAnyNamedCount;
    e.max_outputs = 1;
    table_[0] = e;
    table_[1] = LibraryEntry{};
    EXPECT_EQ(RegisterLibrary(ctx, table_, true), kOk);
    EXPECT_EQ(RegisterEngineLibrary(ctx), kOk);
  }
  LibraryEntry table_[2];
};

TEST_F(ApplyBuiltinsTest, StructFieldsBecomeNamedArgumentsAfterTheListElements) {
  g_seen = "unset";
  ASSERT_EQ(RunText("r = apply(@record, {1, 2}, mkstruct());"), kOk) << output.err;
  EXPECT_EQ(g_seen, "1 2 a=5 b=7 ");
  EXPECT_EQ(output.err, "");
}

TEST_F(ApplyBuiltinsTest, CountsAndInputsOutsideTheRulesAreRefused) {
  struct Case {
    const char* text;
    int error;
  };
  const Case cases[] = {
      {"r = apply(@record, {1}, -1);", kErrOutOfRangeArg},
      {"r = apply(@record, {1}, 1.5);", kErrOutOfRangeArg},
      {"r = apply(@record, {1}, 65537);", kErrOutOfRangeArg},
      {"r = apply(@record, {1}, 1, 2);", kErrWrongType46},
      {"r = apply(@record, 1, mkstruct());", kErrWrongType46},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.text);
    EXPECT_EQ(RunText(tc.text), tc.error);
  }
}

// The resume state kept on the stack between calls is gone once a built-in
// has finished, whatever its number of results.
TEST_F(ApplyBuiltinsTest, NoResumeStateIsLeftBehind) {
  const char* texts[] = {
      "r = arrayfun(@(x) x * 2, [1 2; 3 4]);",
      "arrayfun(@(x) x * 2, [1 2 3]);",
      "r = arrayfun(@(x) x, zeros(0, 3));",
      "r = cellfun(@(x, y) x + y, {1, 2, 3}, 10);",
      "r = cellfun(@(x) x, {});",
      "r = map(@(x, y) x + y, {1, 2}, {3});",
      "map(@(x) x, {1, 2});",
      "r = map(@(x) x, {});",
      "r = fevalx(@plus, [1 2], [3; 4]);",
      "r = apply(@record, {1, 2});",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(RunText(text), kOk) << output.err;
    EXPECT_EQ(Values(), 0);
  }
}

// Each call is set up through the host's stop poll, so a stop request ends
// the loops.
TEST_F(ApplyBuiltinsTest, AStopRequestEndsTheLoop) {
  SetStopCallback(ctx, [](uintptr_t) { return true; }, 0);
  EXPECT_EQ(RunText("r = cellfun(@(x) x, {1, 2, 3});"), kErrHalted);
  EXPECT_EQ(ctx->code_position.region, kCodeRegionNone);
}

}  // namespace
}  // namespace kvx
