/*
 * Checks how response options travel from name and value pairs into a structure and from there
 * into typed outputs. Most tests build the structure with Engine::Options, which leaves it on top
 * of the stack, and then read it back at depth 0 through the pointers of a ResponseOptionValues.
 * The reader must leave the stack depth as it was, whether it succeeds or fails on a bad range.
 * The last test covers the step before reading, in which a command's inputs are searched for a
 * structure. Engines are not shared between cases, so stack contents and captured text do not
 * carry over.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "response_fixture.h"

namespace kvx {
namespace {

using response_test::Engine;

// The starting values -1 and 9 match no expected result, so an output that the reader failed to
// write shows up as a mismatch.
struct Read {
  double delay = -1, offset = -1;
  uint8_t neg_freq = 9, t_only = 9;
  double range[2] = {-1, -1};
  // The returned values point into this object, so it must outlive the call that fills them.
  ResponseOptionValues Out() {
    return {.delay = &delay, .offset = &offset, .neg_freq = &neg_freq, .t_only = &t_only,
            .range = range};
  }
};

TEST(ResponseOptions, ReadFromAStructureOrTheirNeutralValues) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::vector<std::pair<std::string, std::vector<double>>> pairs;
    double delay, offset;
    uint8_t neg_freq, t_only;
    double lo, hi;
  };
  const Case cases[] = {
      {{}, 0, 0, 0, 0, 0, 0},
      {{{"Delay", {0.5}}}, 0.5, 0, 0, 0, 0, 0},
      {{{"Offset", {2}}, {"NegFreq", {1}}}, 0, 2, 1, 0, 0, 0},
      {{{"Range", {1, 10}}, {"tOnly", {1}}}, 0, 0, 0, 1, 1, 10},
      // An empty Range is no range; a reversed one is kept for the engines.
      {{{"Range", {}}}, 0, 0, 0, 0, 0, 0},
      {{{"Range", {10, 1}}}, 0, 0, 0, 0, 10, 1},
      {{{"Delay", {nan}}}, nan, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Engine e;
    ASSERT_EQ(e.Options(c.pairs), kOk);
    Read r;
    const int32_t depth = e.Depth();
    ASSERT_EQ(GetResponseOptions(e.ctx, 0, false, r.Out()), kOk);
    // Reading must not consume the structure, since the caller still owns that stack entry.
    EXPECT_EQ(e.Depth(), depth);
    // NaN compares unequal to itself, so the NaN case needs its own check.
    if (std::isnan(c.delay)) {
      EXPECT_TRUE(std::isnan(r.delay));
    } else {
      EXPECT_EQ(r.delay, c.delay);
    }
    EXPECT_EQ(r.offset, c.offset);
    EXPECT_EQ(r.neg_freq, c.neg_freq);
    EXPECT_EQ(r.t_only, c.t_only);
    EXPECT_EQ(r.range[0], c.lo);
    EXPECT_EQ(r.range[1], c.hi);
  }
}

TEST(ResponseOptions, NoOptionsReadsNeutralValuesWithoutTheStack) {
  Engine e;
  const int32_t depth = e.Depth();
  Read r;
  // A depth of -1 stands for no structure at all. The engine is fresh and nothing was pushed, so
  // the neutral values cannot come from an entry on the stack.
  ASSERT_EQ(GetResponseOptions(e.ctx, -1, true, r.Out()), kOk);
  EXPECT_EQ(e.Depth(), depth);
  EXPECT_EQ(r.delay, 0);
  EXPECT_EQ(r.offset, 0);
  EXPECT_EQ(r.neg_freq, 0);
  EXPECT_EQ(r.t_only, 0);
  EXPECT_EQ(r.range[0], 0);
  EXPECT_EQ(r.range[1], 0);
  // Outputs not asked for are left alone.
  double delay = 5;
  ASSERT_EQ(e.Options({{"Delay", {1}}}), kOk);
  // The local named delay is passed as the offset output here. It goes from 5 to the neutral
  // offset 0, and not to the 1 stored under Delay.
  ASSERT_EQ(GetResponseOptions(e.ctx, 0, false, ResponseOptionValues{.offset = &delay}), kOk);
  EXPECT_EQ(delay, 0);
}

TEST(ResponseOptions, RangeOfOtherThanTwoElementsIsABadSize) {
  // One and three elements lie on either side of the accepted two. No elements at all is a valid
  // way to give no range.
  for (const std::vector<double>& range :
       {std::vector<double>{1}, std::vector<double>{1, 2, 3}}) {
    Engine e;
    ASSERT_EQ(e.Options({{"Range", range}}), kOk);
    const int32_t depth = e.Depth();
    Read r;
    EXPECT_EQ(GetResponseOptions(e.ctx, 0, false, r.Out()), kErrBadSize);
    EXPECT_EQ(e.Depth(), depth);
    EXPECT_EQ(r.delay, 0);  // read before the range
  }
}

TEST(ResponseOptions, NonScalarDelayOrOffsetIsABadSize) {
  for (const char* name : {"Delay", "Offset"}) {
    Engine e;
    ASSERT_EQ(e.Options({{name, {1, 2}}}), kOk);
    Read r;
    EXPECT_EQ(GetResponseOptions(e.ctx, 0, false, r.Out()), kErrBadSize) << name;
  }
}

TEST(ResponseOptions, DiscreteDelayWarnsOnChannelTwo) {
  struct Case {
    double delay;
    bool discrete;
    const char* warning;
  };
  // The warning needs both a discrete system and a nonzero delay that is not NaN. The other rows
  // each break one of these conditions and expect an empty channel.
  const Case cases[] = {
      {0.5, true, "Delay option is ignored for discrete-time responses.\n"},
      {0.5, false, ""},
      {0, true, ""},
      {std::numeric_limits<double>::quiet_NaN(), true, ""},
  };
  for (const Case& c : cases) {
    Engine e;
    ASSERT_EQ(e.Options({{"Delay", {c.delay}}}), kOk);
    double delay = 0;
    ASSERT_EQ(GetResponseOptions(e.ctx, 0, c.discrete, ResponseOptionValues{.delay = &delay}), kOk);
    EXPECT_EQ(e.captured.out[2], c.warning) << c.delay;
    if (!std::isnan(c.delay)) {
      EXPECT_EQ(delay, c.delay);  // still returned
    }
  }
}

TEST(ResponseOptions, ResponsesetErrors) {
  struct Case {
    std::vector<std::pair<std::string, std::vector<double>>> pairs;
    int rc;
  };
  const Case cases[] = {
      {{{"Foo", {1}}}, kErrUnknownOpt},
      {{{"delay", {1}}}, kErrUnknownOpt},  // names are case-sensitive
      {{{"Delay", {1}}, {"tOnly", {1}}}, kOk},
  };
  for (const Case& c : cases) {
    Engine e;
    EXPECT_EQ(e.Options(c.pairs), c.rc) << c.pairs[0].first;
  }
  Engine e;
  // A lone number is not a name and value pair, so it fails on its type before any option name
  // matters.
  e.Push({3});
  EXPECT_EQ(BuiltinResponseset(e.ctx, 1, 1, 0), kErrWrongType46);
}

// The options among a command's trailing inputs become one structure on
// top; without any an empty one is pushed.
TEST(ResponseOptions, ParseGathersAStructureAmongTheInputs) {
  // From the bottom the inputs are 1, {1, 1}, the structure and the text. Parsing moves the
  // structure to the top, so the count stays 4 and the text ends up at depth 1.
  Engine e;
  e.Push({1});
  e.Push({1, 1});
  ASSERT_EQ(e.Options({{"Delay", {2}}}), kOk);
  e.PushString("r");
  int32_t argc = 4;
  ASSERT_EQ(ParseResponseOptions(e.ctx, &argc), kOk);
  EXPECT_EQ(argc, 4);
  EXPECT_TRUE(IsChar(e.ctx, 1));
  double delay = 0;
  ASSERT_EQ(GetResponseOptions(e.ctx, 0, false, ResponseOptionValues{.delay = &delay}), kOk);
  EXPECT_EQ(delay, 2);

  // No structure is among these two inputs, so the empty one that is pushed raises the count from
  // 2 to 3 and again leaves the text at depth 1.
  Engine none;
  none.Push({1});
  none.PushString("r");
  argc = 2;
  ASSERT_EQ(ParseResponseOptions(none.ctx, &argc), kOk);
  EXPECT_EQ(argc, 3);
  EXPECT_TRUE(IsChar(none.ctx, 1));
}

}  // namespace
}  // namespace kvx
