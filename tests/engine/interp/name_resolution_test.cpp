/*
 * Checks how a function name plus the values on top of the stack are turned into a callee: a user
 * function, a library entry or a core built-in. The fixture's helpers push plain values and class
 * objects and add definitions to the context, and resolution then reads argument classes and
 * library types from that stack. Arguments therefore have to be pushed before a name is resolved,
 * and dropped before the next case pushes its own. Later tests cover what is built on resolution:
 * signatures, setting up a call by name, calling a record that carries its own argument, and
 * completing a name from its prefix.
 */
#include "engine/interp/name_resolution.h"

#include "engine/core/containers.h"
#include "engine/core/stack_ops.h"
#include "engine/interp/calls.h"
#include "tests/engine/interp/calls_test_support.h"

namespace kvx {
namespace {

// These tests look at which entry was chosen, so the body has only to report success.
int Nothing(EngineContext*, int, int, uintptr_t) { return kOk; }

class ResolutionTest : public CallsFixture {
 protected:
  ResolutionTest() { Register({}); }

  // An empty object of class `cls` on top.
  void PushObject(const char* cls) {
    // An object is a struct whose descriptor carries the interned class name in aux, so stamping
    // the id on an empty struct is enough.
    ASSERT_EQ(PushEmptyStruct(ctx), kOk);
    ValueDescriptor d = ReadDescriptor(ctx, 0);
    d.aux = static_cast<uint32_t>(Intern(cls));
    WriteDescriptor(ctx, 0, d);
  }
  // An object of class `cls` whose one parent is an empty object of `parent`.
  void PushObjectWithParent(const char* cls, const char* parent) {
    PushObject(parent);
    // The parent is an ordinary field named after its class: the object just pushed is packed into
    // a one-field struct, which then gets the id of cls.
    ASSERT_EQ(PackList(ctx, 1, false, parent, static_cast<int>(std::strlen(parent))), kOk);
    ValueDescriptor d = ReadDescriptor(ctx, 0);
    d.aux = static_cast<uint32_t>(Intern(cls));
    WriteDescriptor(ctx, 0, d);
  }
  // superiorto (superior) or inferiorto declared from a method of cls.
  void Declare(const char* cls, const char* other, bool superior) {
    // The declaration is a count of 1 and the other class's name id, written as two words at the
    // end of the code area. The definition entry points to them through `at`, and code_used moves
    // past them so that code added later does not overwrite them.
    int16_t* code = reinterpret_cast<int16_t*>(CodeBase(ctx));
    const int32_t at = ctx->code_used;
    code[at] = 1;
    code[at + 1] = static_cast<int16_t>(Intern(other));
    ctx->code_used += 2;
    ASSERT_LT(ctx->definition_count, ctx->definition_capacity);
    DefinitionTable(ctx)[ctx->definition_count++] = {kDefHeadClassPrecedence, Intern(cls), at,
                                                     superior ? 1 : 0};
  }
  // With r = -1 the number of results is left open and rules no entry out. A wrong error code is
  // recorded without ending the test, so the returned callee can still be inspected.
  ResolvedCallee Resolve(const char* name, int n, int r = -1, int expect = kOk) {
    ResolvedCallee out;
    EXPECT_EQ(ResolveCallee(ctx, name, 0, n, r, ResolveKinds{}, &out), expect) << name;
    return out;
  }
};

TEST_F(ResolutionTest, UserFunctionThenLibraryThenCore) {
  // Library opcodes run from 351 in table order, so lb is 351, both is 352 and sum is 353.
  RegisterTable({Entry("lb", &Nothing), Entry("both", &Nothing), Entry("sum", &Nothing)});
  const int32_t sin = DefineUserFunction("sin", 1, 1, Code().Op(OpReturn));
  const int32_t both = DefineUserFunction("both", 0, 1, Code().Op(OpReturn));
  struct Case {
    const char* name;
    int32_t function;
    int opcode;      // 0: no library entry
    int core;        // core opcode, 0: none
  } cases[] = {
      {"sin", sin, 0, 0},    // a user function takes a core name over
      {"both", both, 0, 0},  // and a library name
      {"lb", -1, 351, 0},
      {"sum", -1, 353, 0},   // a library built-in takes a core name over
      {"pi", -1, 0, 4},
  };
  for (const Case& c : cases) {
    const ResolvedCallee r = Resolve(c.name, 0);
    EXPECT_EQ(r.function, c.function) << c.name;
    // The opcode is compared only when an entry was found; rows without one use 0.
    EXPECT_EQ(r.entry != nullptr ? r.opcode : 0, c.opcode) << c.name;
    EXPECT_EQ(r.core != nullptr ? r.core->opcode : 0, c.core) << c.name;
  }
  Resolve("nosuch", 0, -1, kErrUndefFun);
}

TEST_F(ResolutionTest, CountsSelectAmongEntriesOfOneName) {
  // The numbers after the handler are the least and most inputs, then the least and most results.
  // The first pick takes 0 to 1 inputs; the second takes 0 to 3 and gives exactly 1 result.
  RegisterTable({Entry("pick", &Nothing, 0, 1), Entry("pick", &Nothing, 0, 3, 1, 1),
                 Entry("many", &Nothing, 2, kAnyCount, 1, kAnyCount)});
  // Three values cover the largest input count in the table below.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(PushReal(ctx, i), kOk);
  struct Case {
    const char* name;
    int n, r;
    int error;
    int opcode;
  } cases[] = {
      {"pick", 1, -1, kOk, 351},
      {"pick", 2, -1, kOk, 352},  // the first is passed over for its input count
      {"pick", 2, 1, kOk, 352},
      {"pick", 2, 2, kErrIncorrectNargout, 0},
      {"pick", 3, 0, kErrIncorrectNargout, 0},
      {"many", 1, 1, kErrIncorrectNargin, 0},
      {"many", 3, 9, kOk, 353},  // no upper limits
      {"sin", 2, -1, kErrIncorrectNargin, 0},   // core counts: returned, not raised
      {"size", 1, 5, kOk, 0},
      {"sin", 1, 2, kErrIncorrectNargout, 0},
  };
  for (const Case& c : cases) {
    ResolvedCallee out;
    EXPECT_EQ(ResolveCallee(ctx, c.name, 0, c.n, c.r, ResolveKinds{}, &out), c.error)
        << c.name << " " << c.n << " " << c.r;
    // An opcode of 0 marks the rows that fail and the core function size, none of which has a
    // library entry to compare.
    if (c.opcode != 0) {
      ASSERT_NE(out.entry, nullptr);
      EXPECT_EQ(out.opcode, c.opcode);
    }
  }
  ResolvedCallee out;
  ResolveKinds libraryOnly{false, true, false};
  // Five inputs exceed the limits of both entries, 1 and 3. The failed lookup leaves the count and
  // the name in the context, from which the message is then built.
  EXPECT_EQ(ResolveCallee(ctx, "pick", 0, 5, -1, libraryOnly, &out), kErrIncorrectNargin);
  char text[128];
  size_t len = 0;
  GetErrorText(ctx, kErrIncorrectNargin, true, text, sizeof text, &len);
  EXPECT_STREQ(text, "Wrong number of input arguments (5) for function 'pick'");
}

TEST_F(ResolutionTest, LibraryValueTypesSelectTheirLibrarysEntries) {
  // The last number is the library value type an entry is meant for, 0 being none. The typed entry
  // comes first in the table, so the call with a plain real has to pass it over to reach 352.
  RegisterTable({Entry("qadd", &Nothing, 0, kAnyCount, 0, kAnyCount, 1),
                 Entry("qadd", &Nothing, 0, kAnyCount, 0, kAnyCount, 0)});
  ASSERT_EQ(PushReal(ctx, 1), kOk);
  EXPECT_EQ(Resolve("qadd", 1).opcode, 352);
  uint8_t* data = nullptr;
  ASSERT_EQ(PushBlock(ctx, static_cast<uint32_t>(LibraryTypeId(0, 1)), 8, &data), kOk);
  EXPECT_EQ(Resolve("qadd", 2).opcode, 351);  // the typed argument need not come first
}

TEST_F(ResolutionTest, MethodsOfTheMostSuperiorClass) {
  const int32_t fa = DefineUserFunction("f", 2, 1, Code().Op(OpReturn), "A");
  const int32_t fb = DefineUserFunction("f", 2, 1, Code().Op(OpReturn), "B");
  const int32_t plain = DefineUserFunction("f", 2, 1, Code().Op(OpReturn));
  const int32_t a = Intern("A"), b = Intern("B");
  // The argument pushed first lies deeper in the stack and is the first argument of the call.
  auto args = [&](auto first, auto second) {
    first();
    second();
  };
  auto objA = [&] { PushObject("A"); };
  auto objB = [&] { PushObject("B"); };
  auto num = [&] { ASSERT_EQ(PushReal(ctx, 1), kOk); };

  args(objA, objB);
  ResolvedCallee r = Resolve("f", 2);
  EXPECT_EQ(r.function, fa);  // no declarations: the first object wins
  EXPECT_EQ(r.class_id, a);
  DropValues(ctx, 0, 2);

  args(num, objB);
  EXPECT_EQ(Resolve("f", 2).function, fb);  // a plain first argument does not hide an object
  DropValues(ctx, 0, 2);

  args(num, num);
  EXPECT_EQ(Resolve("f", 2).function, plain);
  DropValues(ctx, 0, 2);

  // B is now superior to A, so its method is chosen although the A object still comes first.
  Declare("B", "A", true);
  args(objA, objB);
  r = Resolve("f", 2);
  EXPECT_EQ(r.function, fb);
  EXPECT_EQ(r.class_id, b);
  EXPECT_TRUE(IsClassSuperior(ctx, b, a));
  EXPECT_FALSE(IsClassSuperior(ctx, a, b));
  DropValues(ctx, 0, 2);

  // A method found only in a parent class is called with that class id.
  const int32_t g = DefineUserFunction("g", 1, 1, Code().Op(OpReturn), "A");
  PushObjectWithParent("C", "A");
  r = Resolve("g", 1);
  EXPECT_EQ(r.function, g);
  EXPECT_EQ(r.class_id, a);
}

TEST_F(ResolutionTest, QualifiedNamesAndSignatures) {
  const int32_t fa = DefineUserFunction("f", 2, 1, Code().Op(OpReturn), "A");
  const int32_t h = DefineUserFunction("h", 2, 3, Code().Op(OpReturn), nullptr,
                                       kBlockNoNames | kBlockVarargin | kBlockVarargout);
  EXPECT_EQ(FindQualifiedFunction(ctx, "A::f", 4, 0), fa);
  EXPECT_EQ(FindQualifiedFunction(ctx, "h", 1, 0), h);
  // A single colon makes the name malformed, which is an error, while the well-formed B::f that
  // names no function gives -1.
  EXPECT_EQ(FindQualifiedFunction(ctx, "A:f", 3, 0), kErrBadArg);
  EXPECT_EQ(FindQualifiedFunction(ctx, "B::f", 4, 0), -1);

  RegisterTable({Entry("lib", &Nothing, 0, kAnyNamedCount, 0, 2)});
  struct Case {
    const char* name;
    int in, out;
    bool varIn, named, varOut;
  } cases[] = {
      {"h", 2, 3, true, false, true},
      {"A::f", 2, 1, false, false, false},
      {"lib", kAnyNamedCount, 2, true, true, false},
      {"size", 2, 16, false, false, false},
      {"feval", 32767, 32767, true, false, true},
      {"sin", 1, 1, false, false, false},
  };
  for (const Case& c : cases) {
    // The counts start at -1, which no row expects, so a count left unwritten shows up as a
    // failure.
    int in = -1, out = -1;
    bool varIn = false, named = false, varOut = false;
    ASSERT_EQ(GetFunctionSignature(ctx, c.name, nullptr, 0, true, &in, &out, &varIn, &named, &varOut), kOk)
        << c.name;
    EXPECT_EQ(in, c.in) << c.name;
    EXPECT_EQ(out, c.out) << c.name;
    EXPECT_EQ(varIn, c.varIn) << c.name;
    EXPECT_EQ(named, c.named) << c.name;
    EXPECT_EQ(varOut, c.varOut) << c.name;
  }
  // An unknown name gives kErrUndefFunOrVar here, not the kErrUndefFun that ResolveCallee returns,
  // and the caller may pass null for results it does not want.
  EXPECT_EQ(GetFunctionSignature(ctx, "nosuch", nullptr, 0, true, nullptr, nullptr, nullptr, nullptr,
                                 nullptr),
            kErrUndefFunOrVar);
  // The counts of function values: names and references.
  PushString("h");
  int in = 0, out = 0;
  ASSERT_EQ(GetFunctionValueArgCounts(ctx, 0, 0, 0, &in, &out), kOk);
  EXPECT_EQ(in, 2);
  EXPECT_EQ(out, 3);
  // The number now covers the string at depth 0, and a number is not a function value.
  ASSERT_EQ(PushReal(ctx, 1), kOk);
  EXPECT_EQ(GetFunctionValueArgCounts(ctx, 0, 0, 0, &in, &out), kErrWrongType);
}

TEST_F(ResolutionTest, SetUpCallByNameKinds) {
  RegisterTable({Entry("lib", &Nothing)});
  const int32_t f = DefineUserFunction("f", 0, 1, Code().Op(OpReturn));
  // A user function: its frame and its first instruction.
  ASSERT_EQ(SetUpCallByName(ctx, "f", 0, 0, 1, false, false, false), kOk);
  EXPECT_EQ(ctx->code_position.region, kCodeRegionCodeArea);
  const int32_t code = DefinitionTable(ctx)[f].code;
  // Definitions give code positions in 16-bit words but the code position is in bytes, hence the
  // factor 2. The block header is skipped because execution starts at the instruction after it.
  EXPECT_EQ(ctx->code_position.offset, static_cast<uint32_t>(2 * (code + kBlockHeaderWords)));
  EXPECT_EQ(CurrentFrame(ctx)[kFrameCallerRegion], 0);  // back to native code
  UnwindFrames(ctx, 0);
  // A built-in: a stub on the data stack, under the arguments.
  ASSERT_EQ(PushReal(ctx, 5), kOk);
  ASSERT_EQ(SetUpCallByName(ctx, "lib", 0, 1, 1, false, false, false), kOk);
  EXPECT_EQ(ctx->code_position.region, kCodeRegionDataStack);
  // The argument stays on top at depth 0, so the stub is at depth 1. It is a tiny program: the
  // built-in's opcode with 1 argument and 1 result, then the instruction that leaves the frame.
  const int16_t* stub = reinterpret_cast<const int16_t*>(ValueData(ctx, 1));
  EXPECT_EQ(stub[0], 351);
  EXPECT_EQ(stub[1], 1);
  EXPECT_EQ(stub[2], 1);
  EXPECT_EQ(stub[3], OpLeaveFrame);
  EXPECT_EQ(Real(0), 5);
  UnwindFrames(ctx, 0);
  // Kinds refused by the flags.
  EXPECT_EQ(SetUpCallByName(ctx, "lib", 0, 0, 1, true, false, false), kErrUndefFunOrVar);
  EXPECT_EQ(SetUpCallByName(ctx, "f", 0, 0, 1, false, true, false), kErrUndefFun);
}

TEST_F(ResolutionTest, CallRecordCallsItsFunctionWithItsArgument) {
  const int32_t id = Intern("echo");
  // Slot 0 is the output and slot 1 the first input, so echo returns its first argument and
  // ignores the second.
  DefineUserFunction("echo", 2, 1, Code().Op(OpLoadVar, {1}).Op(OpStoreVar, {0}).Op(OpReturn));
  ASSERT_EQ(PushReal(ctx, 9), kOk);  // a further argument
  // A record: one argument and a marker naming the function.
  ASSERT_EQ(PushReal(ctx, 8), kOk);
  ASSERT_EQ(PushPayloadMarker(ctx, static_cast<uint32_t>(id)), kOk);
  // The argument and the marker become one list; rewriting its flags and aux below turns that same
  // list into a call record without touching its contents.
  ASSERT_EQ(PackList(ctx, 2, false, nullptr, 0), kOk);
  ValueDescriptor d = ReadDescriptor(ctx, 0);
  d.flags = kFlagBlock;
  d.aux = kBlockCallRecord;
  WriteDescriptor(ctx, 0, d);
  // The 9 was pushed before the record, yet echo gives 8, so the record's own argument is placed
  // ahead of those supplied by the call. The other order would give 9.
  ASSERT_EQ(Run(Code().Op(OpCallValue, {2, 1})), kOk);
  EXPECT_EQ(Real(), 8);  // the record's argument came first
}

TEST_F(ResolutionTest, CompleteNameFindsTheCommonPrefix) {
  // This name shares "golden" with the core name goldenratio. The prefix golden therefore cannot
  // be extended, while goldenr rules the library name out and completes.
  RegisterTable({Entry("goldenwidget", &Nothing)});
  struct Case {
    const char* prefix;
    bool unique;
    std::string completion;
  } cases[] = {
      {"goldenr", true, "goldenratio"},
      {"golden", false, "golden"},
      {"fpri", true, "fprintf"},
      {"zzzq", false, "zzzq"},
      {"otherw", true, "otherwise"},  // a keyword
  };
  for (const Case& c : cases) {
    const char* text = c.prefix;
    int32_t length = static_cast<int32_t>(std::strlen(c.prefix));
    // Text and length are both inputs and outputs. A false return covers several matches as well
    // as none: zzzq matches nothing and comes back unchanged.
    EXPECT_EQ(CompleteName(ctx, &text, &length), c.unique) << c.prefix;
    EXPECT_EQ(std::string(text, static_cast<size_t>(length)), c.completion) << c.prefix;
  }
}

}  // namespace
}  // namespace kvx
