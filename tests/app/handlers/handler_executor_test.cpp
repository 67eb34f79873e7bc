// Handlers run through ExecuteHandler on applications loaded into a
// HandlerFixture (tests/support/handler_fixture.h): inputs, outputs and the
// special variables, make handlers, busy display, exchange text, growth of
// the block while storing, host interface calls, the lifecycle handlers, and
// the handler-block cache against record-list changes. Part of the
// test_app_handlers program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include "app/builtins/application_host.h"
#include "app/handlers/command_prompt.h"
#include "app/handlers/handler_executor.h"
#include "app/handlers/make_handlers.h"
#include "app/handlers/special_variables.h"
#include "app/language/application_loading.h"
#include "app/language/generic_function.h"
#include "app/session/stored_image.h"
#include "app/store/framework_errors.h"
#include "app/store/image_file.h"
#include "app/store/instances.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "tests/support/handler_fixture.h"
#include "tests/support/call_handle.h"

namespace kvx {
namespace {

using testing::HandlerFixture;

// An empty function name makes the handler a plain copy from its input to its output. The matrix
// set as "[1, 2; 3, 4]" is read back in the fixture's own spacing, so the text compared differs
// from the text set. The running flag must be 0 again, or the next run would be refused.
TEST(HandlerExecutor, NoFunctionCopiesInputsToOutputs) {
  HandlerFixture f;
  f.NewInstance({"a", "b"});
  f.Set("a", "[1, 2; 3, 4]");
  const int32_t h = f.AddHandler(kRecordMouseDown, "", {"b"}, {"a"});
  ASSERT_EQ(f.Run(h), kOk);
  EXPECT_EQ(f.Value("b"), "[1,2; 3,4]");
  EXPECT_EQ(f.block()->handler_running, 0);
}

TEST(HandlerExecutor, NamedFunctionAndOutputOrder) {
  HandlerFixture f;
  // With a = 2 the function gives u = 3 and v = 20. The names differ on both sides, x against a
  // and u, v against p, q, so the values can only be matched by position.
  f.NewInstance({"a", "p", "q"}, "function [u, v] = f(x)\nu = x + 1;\nv = x * 10;\n");
  f.Set("a", "2");
  const int32_t h = f.AddHandler(kRecordMouseDown, "f", {"p", "q"}, {"a"});
  ASSERT_EQ(f.Run(h), kOk) << f.Err();
  // The first declared output takes the first result.
  EXPECT_EQ(f.Value("p"), "3");
  EXPECT_EQ(f.Value("q"), "20");
}

}  // namespace
}  // namespace kvx

namespace kvx {
namespace {

using testing::HandlerFixture;

// The top value as a real or complex matrix, removed.
struct Numbers {
  // The sizes start at -1 so that a value GetMatrix refuses stays distinct from an empty matrix,
  // which the cases below expect as 0 by 0.
  int32_t rows = -1, columns = -1;
  std::vector<double> re, im;
  bool logical = false;
};
// Copies the top value into vectors and then pops it. A logical value is read through GetBool as a
// single element, before the numeric branch gets a chance. A value that is neither leaves the
// sizes at -1 and both vectors empty, so the comparisons of the caller fail instead of reading
// unset pointers.
Numbers PopNumbers(EngineContext* ctx) {
  Numbers n;
  n.logical = IsLogical(ctx, 0);
  double* re = nullptr;
  double* im = nullptr;
  if (n.logical) {
    uint8_t b = 0;
    if (GetBool(ctx, 0, &b) == kOk) n.re = {static_cast<double>(b)};
    n.rows = n.columns = 1;
  } else if (GetMatrix(ctx, 0, &n.rows, &n.columns, &re, &im) == kOk) {
    // The elements are copied before the value is popped, as the pointers are not to be used after
    // that. The product is taken in 64 bits so that large sizes cannot overflow int32_t.
    n.re.assign(re, re + int64_t{n.rows} * n.columns);
    // A null imaginary part marks a real matrix; the vector then stays empty, which is how the
    // cases below write "real".
    if (im != nullptr) n.im.assign(im, im + int64_t{n.rows} * n.columns);
  }
  PopValue(ctx);
  return n;
}

TEST(SpecialVariables, ValuesFromTheHitRecord) {
  HandlerFixture f;
  f.NewInstance({});
  // A reference to the record inside the block, so the assignments below are what
  // StandardVariableValue reads.
  HitRecord& h = f.block()->interaction.hit;
  const double inf = std::numeric_limits<double>::infinity();
  // One row of the table: the flag word and coordinates put in the hit record, the variable asked
  // for, and the expected shape and parts. For x = 2, y = 1, x1 = 5, y1 = 3 the difference is 3 +
  // 2i, kx is 5 / 2 = 2.5, and kz is (5 + 3i) / (2 + i) = (13 + i) / 5. For p0 the added bits
  // decide the rows: 0x2 gives one, 0x12 two, 0x52 three.
  struct Case {
    const char* what;
    uint32_t mask;
    double x, y, x1, y1, x0, y0, z0;
    int32_t id;
    int32_t rows, columns;
    std::vector<double> re, im;  // im empty: real
  } cases[] = {
      // A gesture that begins: x1 = x, y1 = y.
      {"x", 0x2d, 2, 0, 2, 0, 0, 0, 0, kSpecialX, 1, 1, {2}, {}},
      {"x1", 0x2d, 2, 0, 2, 0, 0, 0, 0, kSpecialX1, 1, 1, {2}, {}},
      {"dx at start", 0x2d, 2, 0, 2, 0, 0, 0, 0, kSpecialDx, 1, 1, {0}, {}},
      {"z real when y is 0", 0x2d, 2, 0, 2, 0, 0, 0, 0, kSpecialZ, 1, 1, {2}, {}},
      {"dx moved", 0x2d, 2, 1, 5, 3, 0, 0, 0, kSpecialDx, 1, 1, {3}, {}},
      {"dz moved", 0x2d, 2, 1, 5, 3, 0, 0, 0, kSpecialDz, 1, 1, {3}, {2}},
      {"kx", 0x2d, 2, 1, 5, 3, 0, 0, 0, kSpecialKx, 1, 1, {2.5}, {}},
      {"kz", 0x2d, 2, 1, 5, 3, 0, 0, 0, kSpecialKz, 1, 1, {13.0 / 5}, {1.0 / 5}},
      {"kz at 0 with y1 0", 0x2d, 0, 0, 3, 0, 0, 0, 0, kSpecialKz, 1, 1, {inf}, {}},
      {"kx at 0", 0x2d, 0, 0, 3, 0, 0, 0, 0, kSpecialKx, 1, 1, {inf}, {}},
      {"p0 2-D", 0x2d | 0x12, 0, 0, 0, 0, 4, 5, 6, kSpecialP0, 2, 1, {4, 5}, {}},
      {"p0 3-D", 0x2d | 0x52, 0, 0, 0, 0, 4, 5, 6, kSpecialP0, 3, 1, {4, 5, 6}, {}},
      {"p0 x0 only", 0x2d | 0x2, 0, 0, 0, 0, 4, 5, 6, kSpecialP0, 1, 1, {4}, {}},
      {"id not valid", 0x2d, 0, 0, 0, 0, 0, 0, 0, kSpecialId, 0, 0, {}, {}},
      {"x0 not valid", 0x2d, 0, 0, 0, 0, 0, 0, 0, kSpecialX0, 0, 0, {}, {}},
      {"theta", 0x2d, 0, 2, 0, 2, 0, 0, 0, kSpecialTheta, 1, 1, {std::atan2(2.0, 0.0)}, {}},
      {"rho", 0x2d, 3, 4, 3, 4, 0, 0, 0, kSpecialRho, 1, 1, {5}, {}},
      {"m clear", 0x2d, 0, 0, 0, 0, 0, 0, 0, kSpecialM, 1, 1, {0}, {}},
      {"m set", 0x42d, 0, 0, 0, 0, 0, 0, 0, kSpecialM, 1, 1, {1}, {}},
  };
  for (const Case& c : cases) {
    // The same record serves all cases, so the flags and the seven coordinates are written anew
    // for each one and nothing carries over from the case before.
    h.flags = c.mask;
    h.x = c.x, h.y = c.y, h.x1 = c.x1, h.y1 = c.y1, h.x0 = c.x0, h.y0 = c.y0, h.z0 = c.z0;
    ASSERT_EQ(StandardVariableValue(f.block(), f.instance, c.id, false), kOk) << c.what;
    const Numbers n = PopNumbers(f.ctx());
    // The shape is compared as well as the elements, because a variable whose flag bits are
    // missing must come out as an empty 0 by 0 matrix and not as an error.
    EXPECT_EQ(n.rows, c.rows) << c.what;
    EXPECT_EQ(n.columns, c.columns) << c.what;
    EXPECT_EQ(n.re, c.re) << c.what;
    EXPECT_EQ(n.im, c.im) << c.what;
  }
  // x = y = 0 with y1 not 0: not-a-number in both parts.
  h.flags = 0x2d;
  // This is (3 + i) / 0. It stands outside the table because not-a-number compares unequal to
  // itself, so the vector comparison there could not pass.
  h.x = h.y = 0, h.x1 = 3, h.y1 = 1;
  ASSERT_EQ(StandardVariableValue(f.block(), f.instance, kSpecialKz, false), kOk);
  const Numbers n = PopNumbers(f.ctx());
  // An assertion rather than an expectation: the next line indexes the imaginary part, which is
  // empty when the result is real.
  ASSERT_EQ(n.im.size(), 1u);
  EXPECT_TRUE(std::isnan(n.re[0]) && std::isnan(n.im[0]));
}

TEST(SpecialVariables, KeysEventsAndExchangeText) {
  HandlerFixture f;
  f.NewInstance({});
  // A special key code gives a key name, an ordinary character gives itself, and 0 gives an empty
  // string.
  ASSERT_EQ(PushKeyValue(f.ctx(), 0xF703), kOk);
  EXPECT_EQ(f.DumpTop(), "'right'");
  ASSERT_EQ(PushKeyValue(f.ctx(), 'a'), kOk);
  EXPECT_EQ(f.DumpTop(), "'a'");
  ASSERT_EQ(PushKeyValue(f.ctx(), 0), kOk);
  EXPECT_EQ(f.DumpTop(), "''");

  // _event through its built-in, inside a handler's call context.
  SetCallContext(&f.block()->call_context, f.instance, f.block(), false);
  int32_t index = 0;
  const LibraryEntry* event = FindBuiltin(f.ctx(), "_event", nullptr, 0, &index);
  ASSERT_NE(event, nullptr);
  const uintptr_t selector = reinterpret_cast<uintptr_t>(&f.block()->call_context);
  // The first element is spelled as std::pair to fix the element type; the braces after it convert
  // to that type. Codes 32 and 0 have no event name here and must give an empty string, not an
  // error.
  for (auto [code, text] : {std::pair{30, "'mousedown'"}, {32, "''"}, {40, "'draw'"}, {0, "''"}}) {
    f.block()->interaction.hit.event = code;
    ASSERT_EQ(event->function(f.ctx(), 0, 1, selector), kOk);
    EXPECT_EQ(f.DumpTop(), text) << code;
  }

  // The first line names the type and the rest is evaluated: asking for the type gives 'matrix',
  // asking for the data gives the matrix [1,2]. Text without such a line, as in "hello" below, has
  // the type 'text' and is returned as a string unevaluated.
  const std::string typed = "%ZV xdata \"matrix\"\n[1,2]";
  ASSERT_EQ(PushXDataValue(f.block(), kSpecialXDataType, typed.data(), static_cast<int32_t>(typed.size())), kOk);
  EXPECT_EQ(f.DumpTop(), "'matrix'");
  ASSERT_EQ(PushXDataValue(f.block(), kSpecialXData, typed.data(), static_cast<int32_t>(typed.size())), kOk);
  EXPECT_EQ(f.DumpTop(), "[1,2]");
  const std::string plain = "hello";
  ASSERT_EQ(PushXDataValue(f.block(), kSpecialXDataType, plain.data(), 5), kOk);
  EXPECT_EQ(f.DumpTop(), "'text'");
  ASSERT_EQ(PushXDataValue(f.block(), kSpecialXData, plain.data(), 5), kOk);
  EXPECT_EQ(f.DumpTop(), "'hello'");
  // Typed text from outside runs only when it merely builds data.
  const int32_t depth = f.ctx()->descriptor_top;
  // The data line is a function call with an outside effect, so evaluation must be refused. The
  // stack depth taken before shows that the refusal leaves nothing half-built behind.
  const std::string code = "%ZV xdata \"x\"\r\nfopen('f.txt', 'w')";
  EXPECT_NE(PushXDataValue(f.block(), kSpecialXData, code.data(), static_cast<int32_t>(code.size())), kOk);
  EXPECT_EQ(f.ctx()->descriptor_top, depth);
  // The data must be one expression; "1, 2" would leave two values where the caller expects one.
  const std::string two = "%ZV xdata \"x\"\n1, 2";
  EXPECT_EQ(PushXDataValue(f.block(), kSpecialXData, two.data(), static_cast<int32_t>(two.size())),
            kErrTooManyArgin);
}

TEST(HandlerExecutor, InputsWithoutEventDataAndFailingHandlers) {
  HandlerFixture f;
  f.NewInstance({"a", "b"}, "function y = boom(x)\nerror('boom');\n");
  // These flags make _x valid, as in the cases of ValuesFromTheHitRecord, so the empty result
  // below comes from event_data alone.
  f.block()->interaction.hit.flags = 0x2d;
  f.block()->interaction.hit.x = 7;
  const int32_t copy = f.AddHandler(kRecordMouseDown, "", {"a"}, {"_x"});
  HandlerRun run;
  // Without event data _x is read as an empty matrix although the hit record holds 7. The same
  // handler run again with event_data = 1 stores 7.
  run.event_data = 0;
  ASSERT_EQ(f.Run(copy, run), kOk);
  EXPECT_EQ(f.Value("a"), "[]");
  run.event_data = 1;
  ASSERT_EQ(f.Run(copy, run), kOk);
  EXPECT_EQ(f.Value("a"), "7");

  const int32_t fails = f.AddHandler(kRecordDraw, "", {}, {});
  int32_t header = 0;
  ASSERT_EQ(FindInstanceHeader(f.block(), f.instance, &header), kOk);
  // A handler's offset counts words from its instance header and points at the word with its
  // function id, so header + offset is the index into the record list. Overwriting that word turns
  // the handler into one that fails without calling any code.
  BlockRecordList(f.block())[header + fails] = static_cast<uint32_t>(kHandlerFails);
  EXPECT_EQ(f.Run(fails), kErrIllegal);

  // The function raises an error after the input has been pushed. The run must add the kind of
  // handler to the error text, leave b unset, and put back the stack depth, the running flag and
  // the call context, whose instance becomes -1 again.
  const int32_t boom = f.AddHandler(kRecordDraw, "boom", {"b"}, {"a"});
  run = {};
  run.kind_text = "draw";
  const int32_t depth = f.ctx()->descriptor_top;
  EXPECT_NE(f.Run(boom, run), kOk);
  EXPECT_NE(f.Err().find("in draw handler\n"), std::string::npos) << f.Err();
  EXPECT_EQ(f.Value("b"), "<unset>");
  EXPECT_EQ(f.ctx()->descriptor_top, depth);
  EXPECT_EQ(f.block()->handler_running, 0);
  EXPECT_EQ(f.block()->call_context.instance, -1);

  // A second run while one is under way.
  f.block()->handler_running = 1;
  EXPECT_EQ(f.Run(copy), kHandlerAlreadyRunning);
  EXPECT_EQ(f.block()->handler_running, 1);
  f.block()->handler_running = 0;
}

TEST(HandlerExecutor, CancelEndsSilentlyWithItsFlag) {
  HandlerFixture f;
  // Both functions assign their result before they cancel, so an unchanged b shows that cancelling
  // discards results already computed. The two differ in the return code: cancel(false) ends with
  // kOk, a bare cancel with kHandlerAlreadyRunning.
  f.NewInstance({"a", "b"},
                "function y = quiet(x)\ny = 5;\ncancel(false);\nfunction y = loud(x)\ny = 6;\ncancel;\n");
  f.Set("b", "1");
  const int32_t quiet = f.AddHandler(kRecordMouseDown, "quiet", {"b"}, {"a"});
  const int32_t loud = f.AddHandler(kRecordMouseDown, "loud", {"b"}, {"a"});
  EXPECT_EQ(f.Run(quiet), kOk);
  EXPECT_EQ(f.Value("b"), "1");
  EXPECT_EQ(f.Run(loud), kHandlerAlreadyRunning);
  EXPECT_EQ(f.Value("b"), "1");
  EXPECT_EQ(f.block()->handler_running, 0);
}

// A clock that advances by `step` seconds at every read.
struct FakeClock {
  double now = 0, step = 0, start = 0;
  // The slot is the address of one pointer in the array given to SetClockCallback, hence the
  // double indirection. Time moves on before the reset is looked at, so a resetting read returns
  // 0. With a step of 0.01, the fiftieth read after a reset returns about 0.5.
  static double Read(void* slot, int, int reset) {
    auto* c = *static_cast<FakeClock**>(slot);
    c->now += c->step;
    if (reset) c->start = c->now;
    return c->now - c->start;
  }
};
// Keeps the busy calls in order as pairs of show flag and seconds; the callback is static and
// finds the log through its last argument.
struct BusyLog {
  std::vector<std::pair<int, double>> calls;
  static void Show(uint8_t show, double seconds, void* log) {
    static_cast<BusyLog*>(log)->calls.push_back({show, seconds});
  }
};

TEST(HandlerExecutor, BusyDisplayAfterHalfASecond) {
  // With a step of 0 the clock stands still and the display must not appear. With 0.01 the loop
  // reads the clock often enough to pass both the first threshold and the later intervals without
  // any real waiting.
  for (double step : {0.0, 0.01}) {
    HandlerFixture f;
    f.NewInstance({"a"}, "function y = spin(x)\ny = 0;\nfor i = 1:200\n  y = y + i;\nend\n");
    FakeClock clock{0, step, 0};
    // All slots point at the same clock, so time advances whichever of them is read. The clock and
    // the array are locals that outlive the run, as the callback reads through them.
    FakeClock* slots[6] = {&clock, &clock, &clock, &clock, &clock, &clock};
    SetClockCallback(f.block(), &FakeClock::Read, slots, sizeof slots[0]);
    BusyLog log;
    SetBusyCallback(f.block(), &BusyLog::Show, &log);
    const int32_t h = f.AddHandler(kRecordDraw, "spin", {"a"}, {"a"});
    ASSERT_EQ(f.Run(h), kOk) << f.Err();
    // The sum of 1 to 200 is 200 * 201 / 2 = 20100; the busy calls in between must not disturb the
    // computation.
    EXPECT_EQ(f.Value("a"), "20100");
    if (step == 0) {
      EXPECT_TRUE(log.calls.empty());
      continue;
    }
    // At least one call that shows the display, one that updates it and one that hides it.
    ASSERT_GE(log.calls.size(), 3u);
    EXPECT_EQ(log.calls.front().first, 1);
    EXPECT_GE(log.calls.front().second, 0.5);
    for (size_t i = 1; i + 1 < log.calls.size(); ++i) {
      EXPECT_EQ(log.calls[i].first, 1);
      // Updates come no closer together than a tenth of a second. The small allowance covers the
      // rounding that builds up when 0.01 is added many times.
      EXPECT_GE(log.calls[i].second - log.calls[i - 1].second, 0.1 - 1e-9);
    }
    // The last call must hide the display, or it would stay up after the handler has ended.
    EXPECT_EQ(log.calls.back().first, 0);
  }
}

TEST(HandlerExecutor, ExchangeTextWithHeaderAndCrLf) {
  HandlerFixture f;
  // Fixes the id of the instance created next, since the expected link line contains it as 07.
  f.block()->next_instance_id = 7;
  f.NewInstance({"t", "v"});
  ASSERT_EQ(f.instance, 7);
  // This setting makes the exported lines end in carriage return and line feed;
  // LinkHeaderWritesIdsAbove99InFull leaves it alone and gets a bare line feed.
  f.block()->line_ending = 2;
  // The text is x"y. The type stands between double quotes in the header line, so its own double
  // quote must come out as a single one, or the header would end early.
  f.Set("t", "'x\"y'");
  f.Set("v", "[1,2]");
  // With no function the pairing runs backwards: the last input goes to the first output. So v
  // becomes _xdata and t becomes _xdatatype. In the text the type line still comes first, whatever
  // the order of the outputs.
  const int32_t h = f.AddHandler(kRecordExport, "", {"_xdata", "_xdatatype"}, {"t", "v"});
  char buffer[1024] = {};
  int32_t length = 0;
  HandlerRun run;
  run.event_code = 19;
  run.link = 3;
  run.exchange = buffer;
  run.exchange_capacity = sizeof buffer;
  run.exchange_length = &length;
  ASSERT_EQ(f.Run(h, run), kOk) << f.Err();
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(length)),
            "%ZV xdata \"x'y\"\r\n%ZV link 07 03\r\n[1,2]\r\n");
  // The receiving side reads it back.
  ASSERT_EQ(PushXDataValue(f.block(), kSpecialXData, buffer, length), kOk);
  EXPECT_EQ(f.DumpTop(), "[1,2]");

  // A matrix alone as tab-separated rows; too small a buffer gives 10000.
  const int32_t plain = f.AddHandler(kRecordExport, "", {"_xdata"}, {"v"});
  f.Set("v", "[1,2;3,4]");
  // A negative link leaves out the link line; with no _xdatatype output there is no type line
  // either, so the buffer holds the rows alone.
  run.link = -1;
  ASSERT_EQ(f.Run(plain, run), kOk);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(length)), "1\t2\r\n3\t4\r\n");
  // Too small a buffer gives 10000 at once: a larger block would not help.
  const uint32_t size = f.block()->area_size[kAreaVarStore];
  // The text written above has 10 characters and yet a capacity of 52 is refused, so the capacity
  // must exceed the text by a margin. A caller cannot size its buffer by the text length alone.
  run.exchange_capacity = 52;
  EXPECT_EQ(f.Run(plain, run), kZvExhaustedRsrc);
  run.exchange_capacity = 100;
  EXPECT_EQ(f.Run(h, run), kZvExhaustedRsrc);
  EXPECT_EQ(f.block()->area_size[kAreaVarStore], size);
}

TEST(HandlerExecutor, GrowthWhileStoringGoesOnFromThatOutput) {
  HandlerFixture f(size_t{8} << 20, size_t{64} << 20);
  // x is both input and output, and it is stored before the large y forces the block to grow. If
  // the whole handler were run again after growing, it would read the stored 2 and leave 3.
  f.NewInstance({"x", "y"}, "function [x, y] = f(x)\nx = x + 1;\ny = zeros(1, 250000);\n");
  f.Set("x", "1");
  const uint32_t store = f.block()->area_size[kAreaVarStore];
  // Guards the premise of the test: y needs 250000 * 8 = 2000000 bytes, so a variable store at or
  // above that size would have room without growing.
  ASSERT_LT(store, 250000u * 8);
  const int32_t h = f.AddHandler(kRecordMouseDown, "f", {"x", "y"}, {"x"});
  ASSERT_EQ(f.Run(h), kOk) << f.Err();
  EXPECT_GT(f.block()->area_size[kAreaVarStore], store);
  EXPECT_EQ(f.Value("x"), "2");  // advanced once
  int32_t units = 0;
  uint64_t* data = nullptr;
  ASSERT_EQ(GetVariableValue(BlockVarStore(f.block()), f.instance, 0, f.Id("y"), &units, &data), kOk);
  // The stored value takes more 8-byte units than y has elements, as it carries a description of
  // the value besides the elements.
  EXPECT_GT(units, 250000);
}

// Reading an unset variable that a make handler can produce runs that handler first, and its own
// missing inputs before it. With a = 2 the mouse handler needs c, c needs b, and b needs a, so b =
// 3 and c = 30 are computed in that order and d takes 30.
TEST(MakeHandlers, ChainsRunOnDemandAndStoresInvalidate) {
  HandlerFixture f;
  f.NewInstance({"a", "b", "c", "d"},
                "function b = f(a)\nb = a + 1;\nfunction c = g(b)\nc = b * 10;\n");
  f.AddHandler(kRecordMake, "g", {"c"}, {"b"});  // g first: the order of records is no rule
  f.AddHandler(kRecordMake, "f", {"b"}, {"a"});
  f.Set("a", "2");
  const int32_t use = f.AddHandler(kRecordMouseDown, "", {"d"}, {"c"});
  ASSERT_EQ(f.Run(use), kOk) << f.Err();
  EXPECT_EQ(f.Value("b"), "3");
  EXPECT_EQ(f.Value("c"), "30");
  EXPECT_EQ(f.Value("d"), "30");
  // Storing a unsets b and c.
  const int32_t store_a = f.AddHandler(kRecordMouseDown, "", {"a"}, {"d"});
  // This copies d = 30 into a. Not only b, which is made from a directly, but also c, which is
  // made from b, must lose its value.
  ASSERT_EQ(f.Run(store_a), kOk);
  EXPECT_EQ(f.Value("b"), "<unset>");
  EXPECT_EQ(f.Value("c"), "<unset>");
  // Storing b itself keeps the new b and unsets c.
  ASSERT_EQ(f.Run(use), kOk);
  const int32_t store_b = f.AddHandler(kRecordMouseDown, "", {"b"}, {"a"});
  ASSERT_EQ(f.Run(store_b), kOk);
  // The copied 30 stays, where the make handler would have given 31: storing a made variable
  // directly does not invalidate that variable itself, just what depends on it.
  EXPECT_EQ(f.Value("b"), "30");
  EXPECT_EQ(f.Value("c"), "<unset>");
  // With c computed again, nothing is missing.
  ASSERT_EQ(f.Run(use), kOk);
  // The call returns whether anything had to be marked for making; after the run above c has a
  // value, so it must return false.
  EXPECT_FALSE(MarkMissingMakeInputs(f.block(), f.instance, use, false));
}

TEST(MakeHandlers, UncomputableInputsStayUnset) {
  HandlerFixture f;
  f.NewInstance({"a", "b", "e", "k", "d"}, "function b = f(a)\nb = a + 1;\nfunction k = h(e)\nk = e;\n");
  f.AddHandler(kRecordMake, "f", {"b"}, {"a", "_x"});  // a has no value and no maker
  f.AddHandler(kRecordMake, "h", {"k"}, {"e"});
  f.Set("e", "4");
  const int32_t use = f.AddHandler(kRecordMouseDown, "", {"d"}, {"k"});
  const int32_t use_b = f.AddHandler(kRecordMouseDown, "", {"d"}, {"b"});
  // The handler runs although b cannot be made. The missing input is passed as an empty matrix,
  // which is why d becomes [] while b stays unset.
  ASSERT_EQ(f.Run(use_b), kOk);
  EXPECT_EQ(f.Value("b"), "<unset>");
  EXPECT_EQ(f.Value("d"), "[]");
  // A chain that cannot be completed must not keep an unrelated one from working: k is made from e
  // and gets 4.
  ASSERT_EQ(f.Run(use), kOk);
  EXPECT_EQ(f.Value("k"), "4");
}

TEST(GenericFunction, NamesOfDeclaredVariables) {
  HandlerFixture f;
  f.NewInstance({"speed"});
  f.Set("speed", "12");
  // The hook looks names up in the instance of the call context, so the context must be bound
  // before the first call.
  SetCallContext(&f.block()->call_context, f.instance, f.block(), false);
  const uintptr_t selector = reinterpret_cast<uintptr_t>(&f.block()->call_context);
  // Running code: the name is the first argument.
  ASSERT_EQ(PushText(f.ctx(), -1, "speed"), kOk);
  ASSERT_EQ(GenericFunctionHook(f.ctx(), nullptr, 0, 0, 1, 1, 1, selector), kOk);
  EXPECT_EQ(f.DumpTop(), "12");
  // Special variables are not served by the hook, even though they exist. The failed call leaves
  // its name argument on the stack, so the test removes it.
  ASSERT_EQ(PushText(f.ctx(), -1, "_x"), kOk);
  EXPECT_EQ(GenericFunctionHook(f.ctx(), nullptr, 0, 0, 1, 1, 1, selector), kZvVarNotFound);
  PopValue(f.ctx());
  // The compiler: the variable joins the inputs of the handler being compiled, once.
  const int32_t h = f.AddHandler(kRecordDraw, "", {}, {});
  int32_t header = 0;
  ASSERT_EQ(FindInstanceHeader(f.block(), f.instance, &header), kOk);
  // The same name is refused while no inline handler is open, because there is no record whose
  // inputs it could join.
  EXPECT_EQ(GenericFunctionHook(f.ctx(), "speed", 5, f.library, 0, 0, 0, selector), kZvVarNotFound);
  // Opens the draw handler for compiling; it takes the absolute word index, so the handler's
  // offset is added to that of the instance header. From here to EndInlineHandler, names found by
  // the hook become inputs of that record.
  BeginInlineHandler(f.block(), f.instance, header + h);
  // Code from another library is not part of this instance's handler, so the name is refused
  // although a handler is open.
  EXPECT_EQ(GenericFunctionHook(f.ctx(), "speed", 5, f.library + 1, 0, 0, 0, selector), kZvVarNotFound);
  ASSERT_EQ(GenericFunctionHook(f.ctx(), "speed", 5, f.library, 0, 0, 0, selector), kOk);
  ASSERT_EQ(GenericFunctionHook(f.ctx(), "speed", 5, f.library, 0, 0, 0, selector), kOk);
  EXPECT_EQ(GenericFunctionHook(f.ctx(), "_x", 2, f.library, 0, 0, 0, selector), kZvVarNotFound);
  EndInlineHandler(f.block(), f.instance);
  HandlerBlockView hb;
  ASSERT_TRUE(FindHandlerBlock(f.block(), header, h, &hb));
  // Two accepted calls, one input: a second mention of speed must not add a duplicate. The refused
  // calls left no trace in the record either.
  ASSERT_EQ(hb.inputs, 1);
  EXPECT_EQ(static_cast<int32_t>(hb.input_ids[0]), f.Id("speed"));
}

TEST(HostInterface, WindowsSandboxAndScripts) {
  HandlerFixture f;
  f.NewInstance({});
  // Taken before the callbacks are installed. Installing them twice may add the built-in library
  // just once, hence the expected count of one more.
  const int32_t libraries = f.ctx()->library_count;
  ASSERT_EQ(SetWindowCallbacks(f.block(), [](ZvMemoryBlock*, int32_t, void**, void*) { return true; },
                               nullptr, nullptr),
            kOk);
  ASSERT_EQ(SetWindowCallbacks(f.block(), [](ZvMemoryBlock*, int32_t, void**, void*) { return true; },
                               nullptr, nullptr),
            kOk);
  EXPECT_EQ(f.ctx()->library_count, libraries + 1);
  int32_t index = 0;
  EXPECT_NE(FindBuiltin(f.ctx(), "zvload", nullptr, 0, &index), nullptr);

  f.block()->current_figure = f.instance;
  SetInstanceWindow(testing::CallHandle(f.block_ref(), f.instance), 42);
  // Starts at a value that is neither 0 nor 42, so the test can see that a failed lookup clears it
  // and a successful one overwrites it.
  uint32_t window = 7;
  EXPECT_EQ(GetCurrentFigureWindow(f.block(), 99, &window), -1);
  EXPECT_EQ(window, 0u);
  // The id -1 stands for the current figure, set a few lines above, and the call returns the id it
  // resolved to.
  EXPECT_EQ(GetCurrentFigureWindow(f.block(), -1, &window), f.instance);
  EXPECT_EQ(window, 42u);

  InstanceRecord* r = FindInstance(f.block(), f.instance);
  // Cleared so that the next calls show by themselves whether they mark the instance as changed:
  // passing false leaves the flags at 0, passing true sets kInstanceStateChanged.
  r->flags = 0;
  SetSandboxMode(testing::CallHandle(f.block_ref(), f.instance), false);
  EXPECT_EQ(r->flags, 0u);
  SetSandboxMode(testing::CallHandle(f.block_ref(), f.instance), true);
  EXPECT_EQ(r->flags, kInstanceStateChanged);
  EXPECT_TRUE(IsSandboxMode(testing::CallHandle(f.block_ref(), f.instance)));

  // The fixture's instance has no script record, so there is nothing to run and the call reports
  // an undefined element.
  EXPECT_EQ(RunScriptInstance(testing::CallHandle(f.block_ref(), f.instance)), kZvUndefElement);
  int32_t script = -1;
  // A script instance is built by hand in the order the record list needs: memory first, which
  // yields the id, then the header, then the script record, which belongs to the header before it.
  ASSERT_EQ(CreateInstanceMemory(f.block(), &script), kOk);
  ASSERT_EQ(AppendInstanceHeader(f.block(), script, "script", -1), kOk);
  RecordWriter w(f.block(), kRecordScript);
  w.PutString("zz = 6 * 7;", -1);
  ASSERT_EQ(w.Finish(), kOk);
  EXPECT_EQ(RunScriptInstance(testing::CallHandle(f.block_ref(), script)), kOk) << f.Err();
  // The variable assigned by the script can still be read after the script instance has finished.
  ASSERT_EQ(f.Evaluate("zz"), kOk);
  EXPECT_EQ(f.DumpTop(), "42");
}

}  // namespace
}  // namespace kvx

namespace kvx {
namespace {

using testing::HandlerFixture;

// Collects what the host callbacks receive: the texts of status messages and the number of
// variable-change notices. Stop answers true at the first question, so a run that polls it has to
// end.
struct HostLog {
  std::vector<std::string> messages;
  int changed = 0;
  static void Message(ZvMemoryBlock*, int32_t, const char* text, void* log) {
    static_cast<HostLog*>(log)->messages.push_back(text);
  }
  static void Changed(ZvMemoryBlock**, int32_t, void* log) { ++static_cast<HostLog*>(log)->changed; }
  static bool Stop(uintptr_t) { return true; }
};

TEST(HandlerExecutor, SpecialOutputsAndTheVariablesChangedCallback) {
  HandlerFixture f;
  f.NewInstance({"a", "m", "c", "r"});
  HostLog log;
  SetStatusMessageCallback(f.block(), &HostLog::Message, &log);
  // The setter returns the log pointer it was given.
  EXPECT_EQ(SetVariablesChangedCallback(f.block(), &HostLog::Changed, &log), &log);
  // Two lines joined by a line feed; the status callback below must receive just the first.
  f.Set("m", "['first line', char(10), 'second']");
  f.Set("c", "false");
  f.Set("r", "0.25");
  f.Set("a", "1");
  // Outputs only to special variables: nothing stored, no callback.
  const int32_t special = f.AddHandler(kRecordMouseDown, "", {"_msg", "_cursor", "_idlerate"},
                                       {"r", "c", "m"});
  // Set to 1 beforehand so that the 0 written through _cursor is visible. As the copy pairs from
  // the last input to the first output, _msg takes m, _cursor takes c = false and _idlerate takes
  // r = 0.25.
  f.block()->cursor_flag = 1;
  ASSERT_EQ(f.Run(special), kOk) << f.Err();
  EXPECT_EQ(log.messages, std::vector<std::string>{"first line"});
  EXPECT_EQ(f.block()->cursor_flag, 0);
  const InstanceRecord* record = FindInstance(f.block(), f.instance);
  EXPECT_EQ(record->idle_timing, 1);
  EXPECT_EQ(record->idle_value, 0.25);
  EXPECT_EQ(record->status_message, 1);
  EXPECT_EQ(log.changed, 0);
  // An empty _idleamount keeps the default timing.
  f.Set("r", "[]");
  const int32_t amount = f.AddHandler(kRecordMouseDown, "", {"_idleamount"}, {"r"});
  ASSERT_EQ(f.Run(amount), kOk);
  // The empty value switches idle timing off again, from the 1 that _idlerate had set.
  EXPECT_EQ(record->idle_timing, 0);
  const int32_t store = f.AddHandler(kRecordMouseDown, "", {"m"}, {"a"});
  ASSERT_EQ(f.Run(store), kOk);
  // Here the declared variable m is stored, so the callback runs, once for the whole run.
  EXPECT_EQ(log.changed, 1);
  // A wrong type for _msg ends the run.
  EXPECT_EQ(f.Run(f.AddHandler(kRecordMouseDown, "", {"_msg"}, {"a"})), kErrWrongType46);
}

TEST(HandlerExecutor, AbortTestStopsTheRun) {
  HandlerFixture f;
  // The loop has no end of its own, so the test finishes only if the abort callback is polled
  // while the code runs.
  f.NewInstance({"a"}, "function y = spin(x)\ny = 0;\nwhile true\n  y = y + 1;\nend\n");
  SetAbortTestCallback(f.block(), &HostLog::Stop, 0);
  const int32_t h = f.AddHandler(kRecordDraw, "spin", {"a"}, {"a"});
  const int32_t depth = f.ctx()->descriptor_top;
  HandlerRun run;
  run.kind_text = "draw";
  const int rc = f.Run(h, run);
  // Stopping can be reported by either of two codes, and the error text expected below depends on
  // which one came back.
  EXPECT_TRUE(rc == kErrSuspended || rc == kErrHalted) << rc;
  EXPECT_NE(f.Err().find(rc == kErrHalted ? "Cannot step in ZV handlers." : "Execution halted"),
            std::string::npos)
      << f.Err();
  EXPECT_EQ(f.Value("a"), "<unset>");
  EXPECT_EQ(f.ctx()->descriptor_top, depth);
  EXPECT_EQ(f.block()->handler_running, 0);
}

TEST(HandlerExecutor, LifecycleRunsInitAndTerminateHandlers) {
  HandlerFixture f;
  f.NewInstance({"n"}, "function n = start\nn = 41;\nfunction n = stop(n)\nn = n + 1;\n");
  // The init handler takes no input and gives 41; the terminate handler adds 1 to the stored
  // value. A final 42 therefore shows that each ran once and in this order.
  f.AddHandler(kRecordInit, "start", {"n"}, {});
  f.AddHandler(kRecordTerminate, "stop", {"n"}, {"n"});
  ASSERT_EQ(InitializeInstance(f.block_ref(), f.instance), kOk) << f.Err();
  EXPECT_EQ(FindInstance(f.block(), f.instance)->initialised, 1);
  EXPECT_EQ(f.Value("n"), "41");
  ASSERT_EQ(RunTerminateHandlers(f.block_ref(), f.instance, FindInstance(f.block(), f.instance)), kOk);
  EXPECT_EQ(f.Value("n"), "42");
  // Terminating clears the mark that InitializeInstance set, so the instance counts as not
  // initialised again.
  EXPECT_EQ(FindInstance(f.block(), f.instance)->initialised, 0);
}

}  // namespace
}  // namespace kvx

namespace kvx {
namespace {

TEST(HandlerExecutor, LinkHeaderWritesIdsAbove99InFull) {
  testing::HandlerFixture f;
  // An id of three digits. The numbers in the link line are padded to at least two digits and not
  // cut: 123 is written whole, while link 4 becomes 04.
  f.block()->next_instance_id = 123;
  f.NewInstance({"t", "v"});
  f.Set("t", "'num'");
  f.Set("v", "5");
  const int32_t h = f.AddHandler(kRecordExport, "", {"_xdata", "_xdatatype"}, {"t", "v"});
  char buffer[1024] = {};
  int32_t length = 0;
  HandlerRun run;
  run.link = 4;
  run.exchange = buffer;
  run.exchange_capacity = sizeof buffer;
  run.exchange_length = &length;
  ASSERT_EQ(f.Run(h, run), kOk) << f.Err();
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(length)), "%ZV xdata \"num\"\n%ZV link 123 04\n5\n");
}

}  // namespace
}  // namespace kvx

namespace kvx {
namespace {

TEST(HandlerExecutor, ReadWaitEndsTheHandlerAndTheNextLineIsACommand) {
  // The executor does not resume a handler that waits for a line (503): the
  // handler fails, and the line typed next runs as a command again.
  testing::HandlerFixture f;
  f.NewInstance({"a"}, "function readline\n  s = fgetl(0);\n");
  const int32_t reads = f.AddHandler(kRecordDraw, "readline", {}, {});
  EXPECT_EQ(f.Run(reads), kErrRunAgain);
  // If the input state still waited for a line, the command typed next would be taken as the
  // answer to fgetl instead of being run.
  EXPECT_EQ(f.block()->command_input_state, kInputIdle);
  ASSERT_EQ(ExecuteCommandText(f.block_ref(), "typed = 7;", -1), kOk);
  ASSERT_EQ(f.Evaluate("typed"), kOk);
  EXPECT_EQ(f.DumpTop(), "7");
}

}  // namespace
}  // namespace kvx

namespace kvx {
namespace {

using testing::HandlerFixture;

// Lookups over remembered record starts answer as the plain walk does, for
// every offset, after the records they remember were changed under them.
// Each instance's handlers call the functions of its own library, run in
// turn as the instance header and its library word are remembered between
// runs (the two handler blocks lie at the same offset from their headers);
// a library word changed in place (with the change noted) counts from the
// next run on.
TEST(HandlerExecutor, EachRunCallsItsOwnInstancesLibrary) {
  HandlerFixture f;
  struct Instance {
    int32_t id, library, handler;
  };
  std::vector<Instance> apps;
  // The two libraries define the same function name and differ just in the constant returned, so
  // calling into the wrong library shows up as the other digit.
  for (const char* value : {"1", "2"}) {
    f.NewInstance({"p"}, std::string("function v = g()\nv = ") + value + ";\n");
    apps.push_back({f.instance, f.library, f.AddHandler(kRecordMouseDown, "g", {"p"}, {})});
  }
  // The fixture runs and reads variables for its current instance, so that has to be switched
  // before the handler is run.
  auto run = [&](const Instance& app) {
    f.instance = app.id;
    EXPECT_EQ(f.Run(app.handler), kOk) << f.Err();
    return f.Value("p");
  };
  // Alternating makes each run follow one of the other instance, whose header and library are then
  // the ones remembered.
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(run(apps[0]), "1");
    EXPECT_EQ(run(apps[1]), "2");
  }
  int32_t header = 0;
  ASSERT_EQ(FindInstanceHeader(f.block(), apps[0].id, &header), kOk);
  // The fourth word of the instance header holds the library. Written in place, the change does
  // not move or resize anything, so NoteRecordListChange is what tells the lookups to drop what
  // they remember.
  BlockRecordList(f.block())[header + 3] = static_cast<uint32_t>(apps[1].library);
  NoteRecordListChange(f.block());
  EXPECT_EQ(run(apps[0]), "2");
  EXPECT_EQ(run(apps[1]), "2");
  EXPECT_EQ(run(apps[0]), "2");
}

TEST(HandlerExecutor, RememberedRecordStartsNeverChangeALookup) {
  HandlerFixture f;
  f.NewInstance({"a", "b"});
  int32_t header = 0;
  ASSERT_EQ(FindInstanceHeader(f.block(), f.instance, &header), kOk);
  std::vector<int32_t> handlers;
  // Figure records between the handlers make the record starts irregular, so an offset into the
  // middle of a record or at one of another kind is tried as well.
  for (int k = 0; k < 6; ++k) {
    RecordWriter figure(f.block(), kRecordFigure);
    figure.PutString("f", -1);
    ASSERT_EQ(figure.Finish(nullptr), kOk);
    handlers.push_back(f.AddHandler(kRecordMouseDown, "", {"b"}, {"a"}));
  }
  // A second instance ends the first one's range. The lookup from the first header must not reach
  // the handler behind it.
  ASSERT_EQ(AppendInstanceHeader(f.block(), f.instance + 1, "next", -1), kOk);
  handlers.push_back(f.AddHandler(kRecordMouseDown, "", {"a"}, {}));  // the next instance's
  uint32_t* words = BlockRecordList(f.block());
  const int32_t fill = f.block()->record_words_used;
  // A copy of all words in use, from which every case restores the list after damaging it.
  const std::vector<uint32_t> intact(words, words + fill);
  // A handler's offset points two words past the start of its record: the kind is at the start,
  // the length next, then the function id. Subtracting 2 gives the start, so second + 1 below is
  // the length word.
  const int32_t second = header + handlers[1] - 2;  // the second handler record
  const int32_t third = header + handlers[2] - 2;
  struct Case {
    const char* what;
    int32_t word;    // word changed, -1 none
    uint32_t value;
    int32_t fill;    // fill while looking up
  } cases[] = {
      {"intact", -1, 0, fill},
      {"a length made shorter", second + 1, 3, fill},
      {"a length made longer", second + 1, 9, fill},
      {"a length below two", second + 1, 1, fill},
      {"a length past the fill", third + 1, 100000, fill},
      {"an instance header in the middle", third, static_cast<uint32_t>(kFirstRecordKind), fill},
      {"the fill inside a record", -1, 0, third + 3},
      {"the fill at a record start", -1, 0, third},
  };
  // Contents are compared only when both lookups found a block; a view that was not filled has
  // nothing to compare.
  auto same = [](bool a_found, const HandlerBlockView& a, bool b_found, const HandlerBlockView& b) {
    return a_found == b_found && (!a_found || (a.function_id == b.function_id && a.inputs == b.inputs &&
                                               a.outputs == b.outputs && a.input_ids == b.input_ids &&
                                               a.output_ids == b.output_ids));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Remember the starts of the intact list, then change it.
    RecordStarts starts;
    HandlerBlockView ignored;
    // Looking up the last handler of this instance walks past all records before it, so their
    // starts are remembered before the list is changed.
    ASSERT_TRUE(FindHandlerBlock(f.block(), header, handlers[5], &starts, &ignored));
    // The word is changed directly, with no notice to the remembered starts, which must be checked
    // against the list by the lookup itself.
    if (c.word >= 0) words[c.word] = c.value;
    SetRecordWordsUsed(f.block(), c.fill);
    // The range runs from one word before the header to beyond the fill, so offsets outside the
    // list are refused in the same way by both lookups.
    for (int32_t offset = -1; offset <= fill - header + 1; ++offset) {
      HandlerBlockView plain, remembered;
      const bool found = FindHandlerBlock(f.block(), header, offset, &plain);
      ASSERT_TRUE(same(found, plain, FindHandlerBlock(f.block(), header, offset, &starts, &remembered),
                       remembered))
          << "offset " << offset;
    }
    // Lookups on the changed list remember its starts; back to the intact
    // list, they still answer as the walk does.
    std::copy(intact.begin(), intact.end(), words);
    SetRecordWordsUsed(f.block(), fill);
    for (int32_t offset : handlers) {
      HandlerBlockView plain, remembered;
      const bool found = FindHandlerBlock(f.block(), header, offset, &plain);
      // The last entry belongs to the next instance and must not be found from this header, even
      // with its start remembered.
      EXPECT_EQ(found, offset != handlers.back());
      EXPECT_TRUE(same(found, plain, FindHandlerBlock(f.block(), header, offset, &starts, &remembered),
                       remembered));
    }
  }
}

// The handler-block lookups remember where they found each block; after
// every change of the record list they answer as the walk over the records
// does (the walk taken with the host state, and so the cache, out of the
// way), never from a position of the list as it was.
TEST(HandlerExecutor, RecordListChangesNeverLeaveAStaleHandlerBlock) {
  HandlerFixture f;
  std::vector<int32_t> instances;
  // An instance whose handler records sit at other offsets with `shifted`.
  auto add_instance = [&](bool shifted) {
    f.NewInstance({"a", "b"});
    instances.push_back(f.instance);
    for (int k = 0; k < 3; ++k) {
      // Without shifting, the figure record goes before the handler, otherwise after it. Both
      // forms append the same records and so the same number of words, while the handler blocks
      // land at different offsets.
      if (!shifted) {
        RecordWriter figure(f.block(), kRecordFigure);
        figure.PutString("figure", -1);
        ASSERT_EQ(figure.Finish(nullptr), kOk);
      }
      (void)f.AddHandler(kRecordMouseDown, "", {"b"}, {"a"});
      if (shifted) {
        RecordWriter figure(f.block(), kRecordFigure);
        figure.PutString("figure", -1);
        ASSERT_EQ(figure.Finish(nullptr), kOk);
      }
    }
  };
  // Each change starts a new generation, so that nothing found before
  // counts; then every offset of every instance, twice (the second time
  // from the cache), against the walk taken with the host state out of the
  // way.
  int inline_blocks = 0;  // blocks with inline code among those found
  // An assertion in here ends this lambda and not the test. Ids whose instance has been removed
  // are skipped, so callers can keep passing the full list.
  auto check = [&inline_blocks](HandlerFixture& h, const std::vector<int32_t>& ids,
                                const char* what) {
    SCOPED_TRACE(what);
    ZvMemoryBlock* block = h.block();
    const HandlerBlockCache* cache = BlockHandlerCache(block);
    ASSERT_NE(cache, nullptr);
    // Entries count only if their generation equals that of the cache; after a change no entry may
    // still match.
    for (const HandlerBlockCache::Entry& e : cache->entries) EXPECT_NE(e.generation, cache->generation);
    // The host state is taken away for one lookup and put back at once, as the block needs it for
    // everything else. The result is the reference answer, found without the cache.
    auto walk = [&](int32_t header, int32_t offset, HandlerBlockView* out) {
      void* host = block->host_state;
      block->host_state = nullptr;
      const bool found = FindHandlerBlock(block, header, offset, out);
      block->host_state = host;
      return found;
    };
    int found_count = 0;
    for (int32_t id : ids) {
      int32_t header = 0;
      if (FindInstanceHeader(block, id, &header) != kOk) continue;
      for (int pass = 0; pass < 2; ++pass) {
        for (int32_t offset = -1; offset <= RecordListFill(block) - header + 1; ++offset) {
          HandlerBlockView want, got;
          const bool found = walk(header, offset, &want);
          ASSERT_EQ(FindHandlerBlock(block, header, offset, &got), found) << "offset " << offset;
          if (!found) continue;
          ++found_count;
          EXPECT_EQ(got.function_id, want.function_id);
          EXPECT_EQ(got.inputs, want.inputs);
          EXPECT_EQ(got.outputs, want.outputs);
          EXPECT_EQ(got.input_ids, want.input_ids) << "offset " << offset;
          EXPECT_EQ(got.output_ids, want.output_ids) << "offset " << offset;
          EXPECT_EQ(got.inline_words, want.inline_words) << "offset " << offset;
          EXPECT_EQ(got.inline_word_count, want.inline_word_count) << "offset " << offset;
          if (want.function_id == kHandlerInline) ++inline_blocks;
        }
      }
    }
    // Without this a check in which no block was found would pass without comparing anything.
    EXPECT_GT(found_count, 0);
  };
  // Loads an application from source text and appends its id; the id is added only when loading
  // succeeded.
  auto load = [](HandlerFixture& h, const char* source, std::vector<int32_t>* ids) {
    ZvParseRequest request;
    request.name = "loaded.zv";
    request.text = source;
    request.text_length = static_cast<int32_t>(std::strlen(source));
    int32_t id = -1;
    ASSERT_EQ(LoadApplicationWithRetry(h.block_ref(), &id, request), kOk);
    ids->push_back(id);
  };
  add_instance(false);
  add_instance(false);
  check(f, instances, "two instances");
  (void)f.AddHandler(kRecordMouseUp, "", {}, {"a", "b"});
  check(f, instances, "a record added");
  // The records behind the removed ones move to lower positions, so a block remembered at its old
  // position would now point into other words.
  RemoveInstanceRecords(f.block(), instances[0]);
  check(f, instances, "the first instance removed");
  // Removed records replaced by as many words, the new instance's header
  // where the old one's was and its handler blocks elsewhere: the fill and
  // the header are as they were.
  const int32_t fill = RecordListFill(f.block());
  add_instance(false);
  check(f, instances, "a third instance");
  int32_t third_header = 0;
  ASSERT_EQ(FindInstanceHeader(f.block(), instances.back(), &third_header), kOk);
  RemoveInstanceRecords(f.block(), instances.back());
  // Precondition of the next step: adding and removing the third instance must bring the fill back
  // to where it was. With header and fill both equal, neither can reveal that the records were
  // replaced.
  ASSERT_EQ(RecordListFill(f.block()), fill);
  add_instance(true);
  int32_t fourth_header = 0;
  ASSERT_EQ(FindInstanceHeader(f.block(), instances.back(), &fourth_header), kOk);
  EXPECT_EQ(fourth_header, third_header);
  check(f, instances, "the same words holding other records");
  const char first[] =
      "title \"First\"\nvariables a\nfunction {@\nfunction d(x)\nendfunction\n@}\ninit a = 1\n"
      "figure \"f\"\ndraw d(a)\nfigure \"g\"\ndraw d\n";
  load(f, first, &instances);
  check(f, instances, "an application loaded");
  // The loaded application is there to supply inline handlers; this makes sure the comparisons of
  // inline words met at least one.
  EXPECT_GT(inline_blocks, 0);
  // The loaded instance lies behind this one, so its inline code moves and must be found at the
  // new place.
  RemoveInstanceRecords(f.block(), instances[1]);
  check(f, instances, "an instance before it removed");

  // An image restored over a block whose lookups found other records.
  HandlerFixture saved;
  std::vector<int32_t> saved_ids;
  load(saved, first, &saved_ids);
  // The fixture's address is part of the name, to keep the file apart from those of other runs in
  // the same directory.
  const std::string path = std::string(::testing::TempDir()) + "/handler_cache_" +
                           std::to_string(reinterpret_cast<uintptr_t>(&saved)) + ".img";
  ImageFileWriter w;
  w.file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(w.file, nullptr);
  ASSERT_EQ(DumpState(saved.block_ref(), 1u << 26, "", 0, false, &WriteImageItem,
                      &ImageWriterPosition, &w),
            kOk);
  // Closing writes out what is still buffered, so it must come before the file is opened for
  // reading.
  std::fclose(w.file);
  HandlerFixture target;
  std::vector<int32_t> target_ids;
  // The target first holds a different application, with two figures before its handler. The check
  // after it fills the cache with positions that are wrong for the image about to be restored.
  load(target, "title \"Second\"\nvariables a b\nfunction {@\nfunction d(x, y)\nendfunction\n@}\n"
               "figure \"f\"\nfigure \"g\"\ndraw d(a, b)\n",
       &target_ids);
  check(target, target_ids, "before the restore");
  ImageFileReader r;
  ASSERT_TRUE(OpenImageFile(path.c_str(), -1, &r));
  const int rc = RestoreState(target.block_ref(), nullptr, nullptr, nullptr, &ReadImageItem,
                              &ImageReaderPosition, &r, nullptr, nullptr);
  // The file is closed and deleted before the result is asserted, so a failed restore leaves
  // nothing behind.
  CloseImageFile(&r);
  std::remove(path.c_str());
  ASSERT_EQ(rc, kOk);
  // The restored block holds the instances of the saved one, so the ids of that fixture are used,
  // not those loaded into the target.
  check(target, saved_ids, "the image restored");
}

}  // namespace
}  // namespace kvx
