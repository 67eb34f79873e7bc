// Table rows: the kind goes into the stored name's first character and
// reads back from it; names are cut to fit their field with the kind's
// character counted.
#include "engine/core/registry.h"

#include <gtest/gtest.h>

#include <string>

namespace kvx {
namespace {

int Answer(EngineContext*, int, int, uintptr_t) { return 0; }

TEST(LibraryRow, KindIsTheStoredNamesFirstCharacter) {
  struct Case {
    RowKind kind;
    const char* name;
    const char* stored;
  };
  const Case cases[] = {
      {RowKind::kBuiltin, "plot", "plot"},     {RowKind::kLibrary, "KVX", "!KVX"},
      {RowKind::kSection, "ZVdlg", "@ZVdlg"},  {RowKind::kFeature, "lapack", "=lapack"},
      {RowKind::kHook, "write", "+write"},
  };
  for (const Case& c : cases) {
    const LibraryEntry e = LibraryRow(c.kind, c.name);
    EXPECT_STREQ(e.name, c.stored);
    EXPECT_EQ(RowKindOf(e), c.kind) << c.stored;
  }
}

TEST(LibraryRow, FieldsAndNameCut) {
  constexpr LibraryEntry e =
      LibraryRow(RowKind::kBuiltin, "fft", {1, 3, 0, 1}, &Answer, 'f', -1);
  EXPECT_EQ(e.function, &Answer);
  EXPECT_EQ(e.selector, uintptr_t{'f'});
  EXPECT_EQ(e.aux, -1);
  EXPECT_EQ(e.min_inputs, 1);
  EXPECT_EQ(e.max_inputs, 3);
  EXPECT_EQ(e.min_outputs, 0);
  EXPECT_EQ(e.max_outputs, 1);
  // 40 characters: 31 are kept, the prefix among them, and the field ends with NUL.
  const std::string long_name(40, 'x');
  EXPECT_EQ(std::string(LibraryRow(RowKind::kBuiltin, long_name.c_str()).name),
            std::string(31, 'x'));
  EXPECT_EQ(std::string(LibraryRow(RowKind::kHook, long_name.c_str()).name),
            "+" + std::string(30, 'x'));
}

}  // namespace
}  // namespace kvx
