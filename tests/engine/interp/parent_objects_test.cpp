// The parent-object search that field access, getfield, setfield and isa
// share: depth first in body order, the whole body for the object's own
// class, and its errors.
#include <cstring>

#include "engine/core/name_table.h"
#include "engine/interp/field_selection.h"
#include "tests/support/interp_test_fixture.h"

namespace kvx {
namespace {

class ParentObjectTest : public InterpFixture {
 protected:
  ParentObjectTest() { Register({}); }

  uint32_t Id(const char* name) {
    int32_t id = 0;
    EXPECT_EQ(InternName(ctx, name, static_cast<int32_t>(std::strlen(name)), 32, &id), kOk);
    return static_cast<uint32_t>(id);
  }
  ElementHeader HeaderAt(uint32_t offset) {
    ElementHeader h;
    std::memcpy(&h, ValueData(ctx, 0) + offset, sizeof h);
    return h;
  }
};

TEST_F(ParentObjectTest, SearchIsDepthFirstInBodyOrder) {
  // D's parents: B (holding an A with x = 1), then an A with x = 9.
  ASSERT_EQ(RunFunction("function y = f\n"
                        "y = class({w = 0}, 'D', class({y = 2}, 'B', class({x = 1}, 'A')),"
                        " class({x = 9}, 'A'));\n"),
            kOk);
  const ValueDescriptor d = ReadDescriptor(ctx, 0);
  ASSERT_EQ(d.aux, Id("D"));
  const ElementHeader b = HeaderAt(0), inner_a = HeaderAt(kElementHeaderWords);
  ASSERT_EQ(b.aux, Id("B"));
  ASSERT_EQ(inner_a.aux, Id("A"));
  struct Case {
    uint32_t wanted, offset, size;
    int error;
  };
  const Case cases[] = {
      {Id("D"), 0, d.size, kOk},
      {Id("B"), kElementHeaderWords, b.size, kOk},
      {Id("A"), 2 * kElementHeaderWords, inner_a.size, kOk},  // not the later A
      {Id("C"), 0, 0, kErrUndefField},
      {0, 0, 0, kErrUndefField},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wanted);
    uint32_t offset = 99, size = 99;
    EXPECT_EQ(FindParentObject(ctx, ValueData(ctx, 0), d.size, d.aux, c.wanted, &offset, &size),
              c.error);
    if (c.error == kOk) {
      EXPECT_EQ(offset, c.offset);
      EXPECT_EQ(size, c.size);
    }
  }
  uint32_t offset = 0, size = 0;
  EXPECT_EQ(FindParentObject(ctx, ValueData(ctx, 0), d.size, 0, Id("A"), &offset, &size),
            kErrWrongType);
  // FindField confines a parent class's context to its embedded object.
  uint32_t at = 0;
  EXPECT_EQ(FindField(ctx, ValueData(ctx, 0), d.size, static_cast<int32_t>(Id("x")), d.aux,
                      static_cast<int32_t>(Id("A")), &at),
            kOk);
  EXPECT_EQ(at, 2 * kElementHeaderWords);
  EXPECT_EQ(FindField(ctx, ValueData(ctx, 0), d.size, static_cast<int32_t>(Id("x")), d.aux,
                      static_cast<int32_t>(Id("D")), &at),
            kErrUndefField);
  EXPECT_EQ(FindField(ctx, ValueData(ctx, 0), d.size, static_cast<int32_t>(Id("w")), d.aux, 0,
                      &at),
            kErrInvalidFieldAccess);
}

}  // namespace
}  // namespace kvx
