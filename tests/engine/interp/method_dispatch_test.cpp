// The subs structs and end-method arguments that object dispatch hands to
// subsref, subsasgn and end, built from hand-made failing instructions.
#include "engine/interp/method_dispatch.h"

#include "engine/core/containers.h"
#include "engine/core/name_table.h"
#include "engine/core/stack_ops.h"
#include "engine/core/text_value.h"
#include "tests/support/interp_test_fixture.h"

namespace kvx {
namespace {

class MethodDispatchTest : public InterpFixture {
 protected:
  // Pushes an empty object of class "pt".
  void PushObject() {
    ASSERT_EQ(PushEmptyStruct(ctx), kOk);
    int32_t id = 0;
    ASSERT_EQ(InternName(ctx, "pt", 2, 32, &id), kOk);
    ValueDescriptor d = ReadDescriptor(ctx, 0);
    d.aux = static_cast<uint32_t>(id);
    WriteDescriptor(ctx, 0, d);
  }
  std::string TextAt(int depth) {
    char buf[64];
    int n = 0;
    EXPECT_EQ(CopyTextToBuffer(ctx, depth, buf, sizeof buf, &n), kOk);
    return std::string(buf, static_cast<size_t>(n));
  }
  // Field i (from 1) of the struct on top: its name.
  std::string FieldName(int i) {
    const char* text = nullptr;
    int n = 0;
    EXPECT_EQ(GetFieldName(ctx, 0, i, &text, &n), kOk);
    return std::string(text, static_cast<size_t>(n));
  }
  double RealAt(int depth) {
    double x = 0;
    std::memcpy(&x, ValueData(ctx, depth), sizeof x);
    return x;
  }
};

TEST(CountIndexValues, ColonsAreNotOnTheStack) {
  EXPECT_EQ(CountIndexValues(2, 0b10), 1);
  EXPECT_EQ(CountIndexValues(3, 0b101), 1);
  EXPECT_EQ(CountIndexValues(1, 0), 1);
  EXPECT_EQ(CountIndexValues(2, 0b100), 2);  // bits beyond n do not count
}

// obj(2, :) gives {subs: {2, ':'}, type: '()'} with the object below it.
TEST_F(MethodDispatchTest, ParenIndexStructHasSubsThenType) {
  PushObject();
  ASSERT_EQ(PushReal(ctx, 2), kOk);
  const int16_t ins[] = {OpIndex, 2, 0b10, 1};
  ASSERT_EQ(BuildSubsStruct(ctx, ins), kOk);
  EXPECT_TRUE(IsObject(ctx, 1));
  EXPECT_EQ(FieldName(1), "subs");
  EXPECT_EQ(FieldName(2), "type");
  ASSERT_EQ(PushStructField(ctx, 0, ctx->standard_name_ids[kStdNameType]), kOk);
  EXPECT_EQ(TextAt(0), "()");
  PopValue(ctx);
  ASSERT_EQ(PushStructField(ctx, 0, ctx->standard_name_ids[kStdNameSubs]), kOk);
  int32_t n = 0;
  ASSERT_EQ(UnpackList(ctx, &n), kOk);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(RealAt(1), 2.0);
  EXPECT_EQ(TextAt(0), ":");
}

// A leading colon goes before the index values; braces give '{}'.
TEST_F(MethodDispatchTest, BraceIndexWithLeadingColon) {
  PushObject();
  ASSERT_EQ(PushReal(ctx, 5), kOk);
  const int16_t ins[] = {OpSelectBrace, 2, 0b01};
  ASSERT_EQ(BuildSubsStruct(ctx, ins), kOk);
  ASSERT_EQ(PushStructField(ctx, 0, ctx->standard_name_ids[kStdNameType]), kOk);
  EXPECT_EQ(TextAt(0), "{}");
  PopValue(ctx);
  ASSERT_EQ(PushStructField(ctx, 0, ctx->standard_name_ids[kStdNameSubs]), kOk);
  int32_t n = 0;
  ASSERT_EQ(UnpackList(ctx, &n), kOk);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(TextAt(1), ":");
  EXPECT_EQ(RealAt(0), 5.0);
}

// obj.name gives {type: '.', subs: 'name'}.
TEST_F(MethodDispatchTest, FieldStructHasTypeThenSubs) {
  PushObject();
  int32_t id = 0;
  ASSERT_EQ(InternName(ctx, "name", 4, 32, &id), kOk);
  const int16_t ins[] = {OpSelectField, static_cast<int16_t>(id)};
  ASSERT_EQ(BuildSubsStruct(ctx, ins), kOk);
  EXPECT_TRUE(IsObject(ctx, 1));
  EXPECT_EQ(FieldName(1), "type");
  EXPECT_EQ(FieldName(2), "subs");
  ASSERT_EQ(PushStructField(ctx, 0, ctx->standard_name_ids[kStdNameSubs]), kOk);
  EXPECT_EQ(TextAt(0), "name");
}

// An assignment obj.name = v leaves object, subs struct and value in order.
TEST_F(MethodDispatchTest, AssignStructLeavesObjectStructValue) {
  ASSERT_EQ(PushReal(ctx, 9), kOk);  // the assigned value
  PushObject();
  ASSERT_EQ(PushText(ctx, 4, "name"), kOk);
  const int16_t ins[] = {OpSelectDynField};
  ASSERT_EQ(BuildSubsAssignStruct(ctx, ins), kOk);
  EXPECT_EQ(RealAt(0), 9.0);
  EXPECT_TRUE(IsStruct(ctx, 1));
  EXPECT_TRUE(IsObject(ctx, 2));
}

TEST_F(MethodDispatchTest, OtherInstructionsAreRefused) {
  PushObject();
  const int16_t ins[] = {OpAssignIndexed, 1, 0};
  EXPECT_EQ(BuildSubsStruct(ctx, ins), kErrInvalidFieldAccess);
  const int16_t ins2[] = {OpIndexVar, 1, 0, 1};
  EXPECT_EQ(BuildSubsAssignStruct(ctx, ins2), kErrInvalidFieldAccess);
}

// x(2, end) pushes a copy of the object, then k and n.
TEST_F(MethodDispatchTest, EndArgumentsAreObjectKAndN) {
  PushObject();
  ASSERT_EQ(PushReal(ctx, 2), kOk);
  const int16_t ins[] = {OpPushEnd, 1, 2, 2};
  ASSERT_EQ(PushEndMethodArgs(ctx, ins), kOk);
  EXPECT_EQ(RealAt(0), 2.0);
  EXPECT_EQ(RealAt(1), 2.0);
  EXPECT_TRUE(IsObject(ctx, 2));
  EXPECT_EQ(GetOperandClassId(ctx, 2), GetOperandClassId(ctx, 4));
  EXPECT_NE(GetOperandClassId(ctx, 2), 0);
}

}  // namespace
}  // namespace kvx
