/*
 * Exercises redraws, watch handlers, painting, layout changes and undo on small applications
 * written record by record into a fixture's block. App adds a figure record and then the handler
 * records that belong to it. Once the instance is initialised, a redraw runs the draw handlers and
 * leaves a display list with a header for each subplot it reached, which painting then plays on a
 * recording device. The tests follow this through the instance record's flags and subplots, the
 * list's cells, the captured handler output and the device log.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/figures/figure_layout.h"
#include "app/figures/figure_state.h"
#include "app/handlers/draw_dispatch.h"
#include "app/handlers/figure_changes.h"
#include "app/handlers/special_variables.h"
#include "app/store/framework_errors.h"
#include "app/store/instance_texts.h"
#include "graphics/commands/plot_arena.h"
#include "graphics/render/recording_device.h"
#include "graphics/render/scale_mapping.h"
#include "graphics/render/scale_record.h"
#include "tests/support/handler_fixture.h"
#include "tests/support/call_handle.h"

namespace kvx {
namespace {

using testing::HandlerFixture;

// An application built record by record on the handler fixture.
struct App : HandlerFixture {
  // Absolute offset of the instance header, set by New. Figure subtracts it, so New has to run
  // first.
  int32_t header = 0;

  // A failed ASSERT in this void helper returns from the helper and not from the calling test, as
  // gtest's fatal assertions do.
  void New(std::initializer_list<const char*> variables, const std::string& source) {
    NewInstance(variables, source);
    ASSERT_EQ(FindInstanceHeader(block(), instance, &header), kOk);
  }
  // A figure declaration; its offset from the header.
  int32_t Figure(const char* title) {
    RecordWriter w(block(), kRecordFigure);
    w.PutString(title, -1);
    int32_t at = -1;
    EXPECT_EQ(w.Finish(&at), kOk);
    // The offset relative to the header is the value that AssignFigureToSubplots and ChoosePlot
    // take and that subplots[].figure holds.
    return at - header;
  }
  // A watch record listing the variables, calling `function` on log.
  void Watch(std::initializer_list<const char*> variables, const char* function) {
    RecordWriter w(block(), kRecordWatch);
    // The count precedes the ids, so a watch on no variables is written as a single 0.
    w.PutWord(static_cast<int32_t>(variables.size()));
    for (const char* v : variables) w.PutWord(Id(v));
    const int32_t log = Id("log");
    // log is both the one output and the one input: the function receives the text so far and
    // stores it back with its own letter appended.
    w.PutHandlerBlock(Name(function), 1, &log, 1, &log);
    EXPECT_EQ(w.Finish(nullptr), kOk);
  }
  // Looks the record up on each call. Tests that hold the pointer fetch it again after a redraw or
  // a ChoosePlot instead of relying on the old one.
  InstanceRecord* Record() { return FindInstance(block(), instance); }
  // The display list's cells; empty without list.
  std::vector<double> List() {
    double* data = nullptr;
    int32_t cells = 0;
    if (!FindPlotBlock(BlockPlotArena(block()), instance, &data, &cells)) return {};
    // Returns a copy of the cells, so a list taken before an operation can be compared with the
    // one left after it.
    return std::vector<double>(data, data + cells);
  }
  // Initialises the application and shows figure k in subplot k of a 1 x n grid.
  void ShowInGrid(const std::vector<int32_t>& figures) {
    // The instance is initialised before the grid is set, so that the later DispatchDraw starts
    // from this layout and not from the one initialisation chooses.
    ASSERT_EQ(InitializeInstance(block_ref(), instance), kOk);
    const int32_t n = static_cast<int32_t>(figures.size());
    ASSERT_EQ(SetSubplotGrid(testing::CallHandle(block_ref(), instance), 1, n), kOk);
    // The figure with index k goes to row 0, column k, which is also subplot index k because there
    // is a single row.
    for (int32_t k = 0; k < n; ++k)
      ASSERT_EQ(AssignFigureToSubplots(testing::CallHandle(block_ref(), instance), 0, k, figures[k], true), kOk);
  }
};

// The five cells that open a subplot's section, with the subplot index last. When the draw
// handlers add no graphics, the list of two subplots is therefore ten cells: Header(0) followed by
// Header(1).
std::vector<double> Header(int32_t k) { return {76, -1, -1, 1, static_cast<double>(k)}; }

TEST(DrawDispatch, ASecondFailingDrawHandlerEndsTheRedraw) {
  App a;
  a.New({}, "function one()\ndisp('one');\nfunction two()\nerror('broken two');\n"
            "function three()\ndisp('three');\n");
  // The handler record is added straight after its figure record, which ties the two together:
  // "one" draws f1, "two" draws f2 and "three" draws f3.
  const int32_t f1 = a.Figure("one");
  a.AddHandler(kRecordDraw, "one", {}, {});
  const int32_t f2 = a.Figure("two");
  a.AddHandler(kRecordDraw, "two", {}, {});
  const int32_t f3 = a.Figure("three");
  a.AddHandler(kRecordDraw, "three", {}, {});
  a.ShowInGrid({f1, f2, f3});
  // Assigned and not or-ed in, so that bits left by the set-up cannot reach the exact comparison
  // of the flags below.
  a.Record()->flags = kInstanceRedrawRequested;
  EXPECT_NE(DispatchDraw(a.block_ref(), a.instance), kOk);
  // The output ends after "one": the third handler never prints, because the error in "two" stops
  // the pass.
  EXPECT_EQ(a.captured.out[1], "one\n");
  EXPECT_NE(a.Err().find("broken two"), std::string::npos);
  EXPECT_NE(a.Err().find("in draw handler"), std::string::npos);
  // The failing subplot still has its header, since that is in the list before the handler's error
  // ends the redraw. The expected cells are 76, -1, -1, 1, 0 and then 76, -1, -1, 1, 1.
  std::vector<double> want = Header(0);
  for (double c : Header(1)) want.push_back(c);
  EXPECT_EQ(a.List(), want);  // the third subplot gets nothing
  // The request bit is gone although the redraw failed, so the same request does not stay pending.
  EXPECT_EQ(a.Record()->flags, kInstanceFigureChanged | kInstanceStateChanged);
  // The mark is set for the subplot whose handler finished and stays 0 for the one whose handler
  // failed.
  EXPECT_EQ(a.Record()->subplots[0].scale.noAutoLock, 1);
  EXPECT_EQ(a.Record()->subplots[1].scale.noAutoLock, 0);
  // The figure state was stored all the same: three records of a 1 x 3 grid.
  EXPECT_EQ(a.Value("_pl").substr(0, 5), "[1,3,");
}

TEST(DrawDispatch, SubplotsWithoutDrawHandlersGetHeadersAndMarks) {
  App a;
  a.New({}, "");
  const int32_t f1 = a.Figure("bare");
  // The same figure fills both subplots. The header's last cell still tells them apart, because it
  // holds the subplot index and not the figure.
  a.ShowInGrid({f1, f1});
  EXPECT_EQ(DispatchDraw(a.block_ref(), a.instance), kOk);
  std::vector<double> want = Header(0);
  for (double c : Header(1)) want.push_back(c);
  EXPECT_EQ(a.List(), want);
  EXPECT_EQ(a.Record()->subplots[1].scale.noAutoLock, 1);
  EXPECT_EQ(a.Record()->text_field[1], -1);
  EXPECT_EQ(DispatchDraw(a.block_ref(), 99), kZvNonexistentInstance);
}

TEST(DrawDispatch, RedrawHoldAndPendingRequests) {
  App a;
  a.New({"n"}, "function n = count(n)\nif isempty(n)\nn = 0;\nend\nn = n + 1;\n");
  a.Figure("f");
  // count reads and stores the same variable, so n tells how often the draw handler ran: an unset
  // n is taken as 0 and becomes 1, and a further run would make it 2.
  a.AddHandler(kRecordDraw, "count", {"n"}, {"n"});
  ASSERT_EQ(InitializeInstance(a.block_ref(), a.instance), kOk);
  a.Record()->flags = kInstanceRedrawHold | kInstanceRedrawRequested;
  // Under the hold, DispatchDraw answers kOk without running count. n stays unset and the request
  // remains for ProcessPendingRequests to serve.
  EXPECT_EQ(DispatchDraw(a.block_ref(), a.instance), kOk);
  EXPECT_EQ(a.Value("n"), "<unset>");
  EXPECT_TRUE(HasPendingRequests(a.block()));
  EXPECT_EQ(ProcessPendingRequests(a.block_ref()), kOk);
  EXPECT_EQ(a.Value("n"), "1");
  // Exact equality shows that both the hold and the request were consumed once the redraw had
  // taken place.
  EXPECT_EQ(a.Record()->flags, kInstanceFigureChanged | kInstanceStateChanged);
  EXPECT_FALSE(HasPendingRequests(a.block()));
  EXPECT_EQ(ProcessPendingRequests(a.block_ref()), kOk);  // nothing to serve
  EXPECT_EQ(a.Value("n"), "1");
  // A reset request initialises again, then redraws.
  a.Record()->flags = kInstanceResetRequested;
  // Had n kept its value of 1, the redraw would have made it 2.
  EXPECT_EQ(ProcessPendingRequests(a.block_ref()), kOk);
  EXPECT_EQ(a.Value("n"), "1");  // the variables start afresh
  EXPECT_TRUE(IsFigureChanged(a.block(), a.instance));
  a.Record()->flags = kInstanceRedrawHold | kInstanceRedrawRequested | kInstanceMenusToRebuild;
  EXPECT_TRUE(IsMenuRebuildRequested(a.block(), a.instance));
  ClearMenuRebuildRequest(a.block(), a.instance);
  EXPECT_FALSE(IsMenuRebuildRequested(a.block(), a.instance));
  EXPECT_TRUE(TestAndClearRedrawHold(a.block(), a.instance));
  // The two earlier calls cleared one bit each, the menu rebuild and the hold, and left the redraw
  // request standing.
  EXPECT_EQ(a.Record()->flags, kInstanceRedrawRequested);
  EXPECT_FALSE(TestAndClearRedrawHold(a.block(), 99));
}

TEST(DrawDispatch, AnApplicationWithoutFiguresIsInitialisedOnce) {
  App a;
  a.New({"tries", "ok"},
        "function t = attempt(t, ok)\nif isempty(t)\nt = 0;\nend\nt = t + 1;\n"
        "if isempty(ok)\nerror('init fails');\nend\n");
  // ok is an input that nothing sets, so attempt gets as far as counting up t and then raises its
  // error. With tries and ok as inputs, a value for ok would be what lets it succeed.
  a.AddHandler(kRecordInit, "attempt", {"tries"}, {"tries", "ok"});
  // The failing init is returned and leaves the instance uninitialised.
  EXPECT_NE(DispatchDraw(a.block_ref(), a.instance), kOk);
  EXPECT_EQ(a.Record()->initialised, 0);
  // The second call reports failure again, and initialised is still 0, so a failed init is not
  // mistaken for a finished one.
  EXPECT_NE(DispatchDraw(a.block_ref(), a.instance), kOk);
  EXPECT_EQ(a.Record()->initialised, 0);
  EXPECT_EQ(a.List(), std::vector<double>{});
}

TEST(DrawDispatch, AnApplicationWithoutFiguresGetsNoDisplayList) {
  App a;
  a.New({"v"}, "function v = start()\nv = 7;\n");
  a.AddHandler(kRecordInit, "start", {"v"}, {});
  // This one call runs the init handler, which stores 7 in v, and then finds no figure to draw, so
  // the list stays empty.
  EXPECT_EQ(DispatchDraw(a.block_ref(), a.instance), kOk);
  EXPECT_EQ(a.Record()->initialised, 1);
  EXPECT_EQ(a.Value("v"), "7");
  EXPECT_EQ(a.List(), std::vector<double>{});
  // Kept for comparison: a second dispatch of an instance that is initialised and has no figures
  // changes none of its flags.
  const uint32_t flags = a.Record()->flags;
  EXPECT_EQ(DispatchDraw(a.block_ref(), a.instance), kOk);
  EXPECT_EQ(a.Record()->flags, flags);
}

TEST(DrawDispatch, EventDataReachesDrawHandlersOfTheFullRedrawOnly) {
  App a;
  a.New({"got"}, "function g = keep(x)\ng = x;\n");
  a.Figure("f");
  // The handler's input is _x, which has its value from the event data in interaction.hit, and
  // keep stores it in got where the test can read it.
  a.AddHandler(kRecordDraw, "keep", {"got"}, {"_x"});
  ASSERT_EQ(InitializeInstance(a.block_ref(), a.instance), kOk);
  a.block()->interaction.hit.x = 5;
  // The coordinate is given together with its flag bit, and the full redraw then passes 5 to the
  // handler.
  a.block()->interaction.hit.flags = kHitX;
  ASSERT_EQ(DispatchDraw(a.block_ref(), a.instance), kOk);
  EXPECT_EQ(a.Value("got"), "5");
  // Cleared so that the bits found after RedrawSubplotsOnly are the ones it set itself.
  a.Record()->flags = 0;
  ASSERT_EQ(RedrawSubplotsOnly(a.block_ref(), a.instance), kOk);
  // hit still holds 5, but this redraw hands the handler an empty _x. The handler does run,
  // because got changes from 5 to [].
  EXPECT_EQ(a.Value("got"), "[]");
  EXPECT_EQ(a.List(), Header(0));
  // Unlike DispatchDraw, this redraw does not raise kInstanceFigureChanged.
  EXPECT_EQ(a.Record()->flags & ~kInstanceStateChanged, 0u);  // only the output's store
  EXPECT_EQ(RedrawSubplotsOnly(a.block_ref(), 99), kZvNonexistentInstance);
}

TEST(DrawDispatch, WatchHandlersInDeclarationOrder) {
  App a;
  a.New({"log", "a", "b"}, "function s = first(s)\ns = [s, 'f'];\nfunction s = second(s)\n"
                           "s = [s, 's'];\nfunction s = either(s)\ns = [s, 'n'];\n");
  // Each function adds its own letter to log: n for either, f for first and s for second. The text
  // thus records which handlers ran and in what order.
  a.Watch({"a", "b"}, "either");
  a.Watch({}, "first");
  a.Watch({"b", "a"}, "second");
  a.Set("log", "''");
  // With a and b unset, the two watches that list them are passed over, while the watch with an
  // empty list runs. The error code comes back even so, and it does not mean that no handler ran.
  EXPECT_EQ(DispatchWatch(a.block_ref(), a.instance), kZvUndefElement);
  EXPECT_EQ(a.Value("log"), "'f'");
  a.Set("a", "[]");
  // One set variable is enough for a watch, whichever place it has in the list. Starting from 'f',
  // the pass adds n, f and s in declaration order, although b is still unset and the code is the
  // same as before.
  EXPECT_EQ(DispatchWatch(a.block_ref(), a.instance), kZvUndefElement);
  EXPECT_EQ(a.Value("log"), "'fnfs'");  // an empty value counts
  EXPECT_EQ(DispatchWatch(a.block_ref(), 99), kZvNonexistentInstance);
}

TEST(DrawDispatch, ChangedInstancesInStorageOrder) {
  App a;
  a.New({}, "");
  const int32_t first = a.instance;
  a.New({}, "");
  const int32_t second = a.instance;
  a.New({}, "");
  const int32_t third = a.instance;
  // The flags are overwritten for the three instances, so the search depends on these values alone
  // and not on what New left behind.
  FindInstance(a.block(), first)->flags = kInstanceFigureChanged;
  FindInstance(a.block(), second)->flags = 0;
  FindInstance(a.block(), third)->flags = kInstanceFigureChanged;
  // Passing -1 starts at the first instance. From there the search goes on behind the given id, so
  // the unchanged second one is skipped, and -1 also marks the end.
  EXPECT_EQ(NextChangedInstance(a.block(), -1), first);
  EXPECT_EQ(NextChangedInstance(a.block(), first), third);
  EXPECT_EQ(NextChangedInstance(a.block(), third), -1);  // no wrap-around
  EXPECT_EQ(NextChangedInstance(a.block(), 99), -1);
  EXPECT_FALSE(IsFigureChanged(a.block(), second));
  EXPECT_FALSE(IsFigureChanged(a.block(), 99));
}

TEST(DrawDispatch, PaintingWalksTheSubplotsAndFramesTheSelection) {
  App a;
  a.New({}, "function d()\n");
  const int32_t f = a.Figure("f");
  a.AddHandler(kRecordDraw, "d", {}, {});
  a.AddHandler(kRecordMouseDown, "", {}, {});
  // The figure rectangle set below is 200 by 100, so two columns give subplots that span x from 0
  // to 100 and from 100 to 200.
  a.ShowInGrid({f, f});
  InstanceRecord* r = a.Record();
  ASSERT_EQ(SetFigureRect(a.block_ref(), a.instance, 0, 200, 0, 100), kOk);
  ASSERT_EQ(DispatchDraw(a.block_ref(), a.instance), kOk);
  RecordingDevice device;
  a.block()->device = device.callbacks();
  a.block()->device_argument = device.device();
  // Fetched again because the redraw ran in between.
  r = a.Record();
  // selection is a bit mask with one bit per subplot: 2 is bit 1, the right-hand subplot.
  r->selection = 2;
  a.block()->interaction.zoomRectShown = 1;
  DrawFigure(a.block(), a.instance);
  // The order of the log lines is part of the check, and the focus rectangle comes last, over the
  // finished subplots. clip lists x0 x1 y0 y1, whereas fillRect lists x0 y0 x1 y1. The second
  // subplot repeats the numbers of the first with x moved by 100, so 30 to 97 becomes 130 to 197,
  // and focusRect frames its whole area.
  EXPECT_EQ(device.Log(),
            "clip 0 400 0 200\n"
            "fillRect 0 0 400 200 0\n"
            "restore\n"
            // Each subplot: automatic margins measured, background, title.
            "measureText \"0\" -> 6 11 -2 3.2\n"
            "clip 30 97 22 78\n"
            "fillRect 30 22 97 78 2\n"
            "measureText \"M\" -> 6 11 -2 3.2\n"
            "restore\n"
            "clip 0 100 0 100\n"
            "drawText 30 11 \"f\" 1 none\n"
            "restore\n"
            "measureText \"0\" -> 6 11 -2 3.2\n"
            "clip 130 197 22 78\n"
            "fillRect 130 22 197 78 2\n"
            "measureText \"M\" -> 6 11 -2 3.2\n"
            "restore\n"
            "clip 100 200 0 100\n"
            "drawText 130 11 \"f\" 1 none\n"
            "restore\n"
            "focusRect 100 0 200 100\n");
  // Painting uses up the changed mark, so NextChangedInstance would no longer report this
  // instance, and it also resets the zoom rectangle's shown state.
  EXPECT_FALSE(IsFigureChanged(a.block(), a.instance));
  EXPECT_EQ(a.block()->interaction.zoomRectShown, 0);
  // The cursor steps over one section a call and answers false for the
  // last section and at the end.
  SubplotCursor cursor;
  void* dev = device.device();
  EXPECT_TRUE(DrawInstanceSubplot(testing::CallHandle(a.block_ref(), a.instance), &cursor, false, device.callbacks(), dev));
  // Both sections are bare five-cell headers, so the cursor goes from 0 to 5 and then to 10, the
  // end of the list.
  EXPECT_EQ(cursor.position, 5);
  EXPECT_FALSE(DrawInstanceSubplot(testing::CallHandle(a.block_ref(), a.instance), &cursor, false, device.callbacks(), dev));
  EXPECT_EQ(cursor.position, 10);
  EXPECT_FALSE(DrawInstanceSubplot(testing::CallHandle(a.block_ref(), a.instance), &cursor, false, device.callbacks(), dev));
  cursor.position = 1;  // not on a header
  EXPECT_FALSE(DrawInstanceSubplot(testing::CallHandle(a.block_ref(), a.instance), &cursor, false, device.callbacks(), dev));
  cursor.position = 0;
  // Without device callbacks the call answers false, even with the cursor on a valid header.
  EXPECT_FALSE(DrawInstanceSubplot(testing::CallHandle(a.block_ref(), a.instance), &cursor, false, nullptr, nullptr));
  FreeDisplayList(a.block(), a.instance);
  EXPECT_FALSE(DrawInstanceSubplot(testing::CallHandle(a.block_ref(), a.instance), &cursor, false, device.callbacks(), dev));
  double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  GetCurrentSubplotRect(testing::CallHandle(a.block_ref(), a.instance), &x0, &x1, &y0, &y1);
  EXPECT_EQ((std::vector<double>{x0, x1, y0, y1}), (std::vector<double>{100, 200, 0, 100}));
  // 3 has two bits set, so there is no single current subplot and the rectangle of the whole
  // figure is returned.
  r->selection = 3;
  GetCurrentSubplotRect(testing::CallHandle(a.block_ref(), a.instance), &x0, &x1, &y0, &y1);
  EXPECT_EQ((std::vector<double>{x0, x1, y0, y1}), (std::vector<double>{0, 200, 0, 100}));
}

TEST(DrawDispatch, BoundingRectangleFollowsSubplotZerosOrientation) {
  App a;
  a.New({}, "");
  InstanceRecord* r = a.Record();
  // In a free layout rows counts the subplots. It is written straight into the record here, so the
  // loop below has to set up the scales of subplots 1 and 2 itself.
  r->rows = 3, r->columns = 1, r->free_layout = 1;
  // The values are x0, x1, y0, y1, with y0 larger than y1, so the y axis runs downwards in value.
  const double rects[3][4] = {{10, 50, 80, 20}, {0, 40, 90, 30}, {30, 70, 60, 10}};
  for (int k = 0; k < 3; ++k) {
    if (k > 0) InitSubplotScale(&r->subplots[k].scale);
    SetSubplotRect(&r->subplots[k].scale, rects[k][0], rects[k][1], rects[k][2], rects[k][3]);
  }
  double v[4] = {-1, -1, -1, -1};
  GetSubplotsBoundingRect(a.block(), a.instance, &v[0], &v[1], &v[2], &v[3]);
  // x spans the smallest x0, 0, to the largest x1, 70. Because subplot 0 has y0 above y1, the
  // result keeps that direction and gives 90 before 10 instead of the sorted pair.
  EXPECT_EQ(std::vector<double>(v, v + 4), (std::vector<double>{0, 70, 90, 10}));
  GetSubplotsBoundingRect(a.block(), 99, &v[0], nullptr, nullptr, nullptr);
  EXPECT_EQ(v[0], 0);
}

// The copy of the current subplot draws the section the last redraw left,
// mapped to the rectangle: no draw handler runs, a failing one included,
// and the display list stays as it was.
TEST(DrawDispatch, CurrentSubplotInARectangleDrawsItsSectionWithoutItsHandler) {
  App a;
  a.New({}, "function bad()\nerror('no copy');\nfunction fine()\ndisp('fine ran');\n");
  const int32_t f = a.Figure("bad");
  a.AddHandler(kRecordDraw, "bad", {}, {});
  const int32_t g = a.Figure("fine");
  a.AddHandler(kRecordDraw, "fine", {}, {});
  // The failing figure is placed last, so both "fine" subplots are drawn before the redraw stops,
  // and subplot 2 is left with its header.
  a.ShowInGrid({g, g, f});
  ASSERT_NE(DispatchDraw(a.block_ref(), a.instance), kOk);  // two "fine", then "bad" fails
  // Copies and not references, since the output, the errors and the list are compared with these
  // after the drawing calls.
  const std::string out = a.captured.out[1];
  const std::string err = a.Err();
  const std::vector<double> list = a.List();
  EXPECT_EQ(out, "fine ran\nfine ran\n");
  RecordingDevice device;
  a.block()->device = device.callbacks();
  a.block()->device_argument = device.device();
  // One bit at a time: 1, 2 and 4 select subplots 0, 1 and 2, the last being the one whose handler
  // fails.
  for (uint32_t selection : {1u, 2u, 4u}) {
    a.Record()->selection = selection;
    device.Clear();
    EXPECT_EQ(DrawCurrentSubplotInRect(testing::CallHandle(a.block_ref(), a.instance), 0, 10, 0, 10), kOk) << selection;
    EXPECT_NE(device.Log().find("clip 0 10 0 10"), std::string::npos) << device.Log();
  }
  EXPECT_EQ(a.captured.out[1], out);
  EXPECT_EQ(a.Err(), err);
  EXPECT_EQ(a.List(), list);
  // The layout is the grid's again.
  double v[4];
  GetSubplotRect(&a.Record()->subplots[2].scale, &v[0], &v[1], &v[2], &v[3]);
  // The x1 of the last subplot would be 10 if the target rectangle had stayed in the record.
  EXPECT_NE(v[1], 10);
  a.Record()->selection = 3;  // no current subplot: the whole figure is painted
  device.Clear();
  EXPECT_EQ(DrawCurrentSubplotInRect(testing::CallHandle(a.block_ref(), a.instance), 0, 10, 0, 10), kOk);
  EXPECT_NE(device.Log().find("fillRect"), std::string::npos);
  EXPECT_EQ(DrawCurrentSubplotInRect(testing::CallHandle(a.block_ref(), 99), 0, 1, 0, 1), kZvNonexistentInstance);
}

// A new rectangle for a picture runs the resize handlers; the draw handlers
// run again only for a state that asks for it.
TEST(DrawDispatch, LayingOutForAPictureRedrawsOnlyAChangedState) {
  App a;
  a.New({"w", "quiet"},
        "function d()\ndisp('drawn');\n"
        "function w = size_of(w)\nif isempty(w)\nw = 0;\nend\nw = w + 1;\n"
        "function look()\n");
  a.Figure("f");
  a.AddHandler(kRecordDraw, "d", {}, {});
  // Counts over the whole output so far, so the expected numbers below are running totals and not
  // counts per layout.
  const auto draws = [&] {
    const std::string& out = a.captured.out[1];
    size_t n = 0;
    for (size_t at = out.find("drawn"); at != std::string::npos; at = out.find("drawn", at + 1)) ++n;
    return n;
  };
  // Never drawn: the layout draws it.
  ASSERT_EQ(LayOutFigure(a.block_ref(), a.instance, 0, 200, 0, 100), kOk);
  EXPECT_EQ(draws(), 1u);
  EXPECT_EQ(a.Record()->figure_rect[1], 200);
  // Another size, the same size, a size with a resize handler that stores
  // nothing: the display list stands.
  ASSERT_EQ(LayOutFigure(a.block_ref(), a.instance, 0, 300, 0, 150), kOk);
  ASSERT_EQ(LayOutFigure(a.block_ref(), a.instance, 0, 300, 0, 150), kOk);
  a.AddHandler(kRecordResize, "look", {}, {});
  ASSERT_EQ(LayOutFigure(a.block_ref(), a.instance, 0, 320, 0, 150), kOk);
  EXPECT_EQ(draws(), 1u);
  EXPECT_EQ(a.Record()->figure_rect[1], 320);
  double v[4];
  GetSubplotRect(&a.Record()->subplots[0].scale, &v[0], &v[1], &v[2], &v[3]);
  EXPECT_EQ(v[1], 320);  // laid out anew
  // A requested redraw.
  a.Record()->flags |= kInstanceRedrawRequested;
  // The rectangle is the one already in place, so the request bit alone brings the total to 2.
  ASSERT_EQ(LayOutFigure(a.block_ref(), a.instance, 0, 320, 0, 150), kOk);
  EXPECT_EQ(draws(), 2u);
  // A resize handler that stores a value, at a new size only; the
  // state-changed bit is kept as it was.
  a.AddHandler(kRecordResize, "size_of", {"w"}, {"w"});
  a.Record()->flags &= ~kInstanceStateChanged;
  // The width is still 320, so size_of does not run, w stays unset and nothing is redrawn.
  ASSERT_EQ(LayOutFigure(a.block_ref(), a.instance, 0, 320, 0, 150), kOk);
  EXPECT_EQ(draws(), 2u);
  ASSERT_EQ(LayOutFigure(a.block_ref(), a.instance, 0, 400, 0, 150), kOk);
  EXPECT_EQ(draws(), 3u);
  // size_of ran once, at the change from 320 to 400, and its stored value is what led to the third
  // drawing.
  EXPECT_EQ(a.Value("w"), "1");
  EXPECT_EQ(LayOutFigure(a.block_ref(), 99, 0, 1, 0, 1), kZvNonexistentInstance);
}

// A window's paint: a new size runs the resize and the draw handlers, the
// same size none, even when a picture left the figure rectangle elsewhere,
// which is laid out back at the window's size.
TEST(DrawDispatch, LayingOutForAWindowRedrawsAtANewSize) {
  App a;
  a.New({}, "function d()\ndisp('drawn');\nfunction look()\ndisp('resized');\n");
  a.Figure("f");
  a.AddHandler(kRecordDraw, "d", {}, {});
  a.AddHandler(kRecordResize, "look", {}, {});
  ASSERT_EQ(InitializeInstance(a.block_ref(), a.instance), kOk);
  // A reference, so it keeps showing the output as it grows. The length noted before each call
  // cuts off what earlier calls printed.
  const std::string& out = a.captured.out[1];
  struct Step {
    const char* what;
    double width;
    PaintSize size;
    const char* runs;  // what the handlers printed
  };
  // The steps share one instance and depend on their order: the second repeats the width the first
  // one laid out, and the third departs from it.
  const Step steps[] = {
      {"new size", 200, PaintSize::kNew, "resized\ndrawn\n"},
      {"same size", 200, PaintSize::kSame, ""},
      {"new size again", 300, PaintSize::kNew, "resized\ndrawn\n"},
  };
  for (const Step& step : steps) {
    const size_t before = out.size();
    ASSERT_EQ(LayOutWindowFigure(a.block_ref(), a.instance, step.width, 100, step.size), kOk);
    EXPECT_EQ(out.substr(before), step.runs) << step.what;
    EXPECT_EQ(a.Record()->figure_rect[1], step.width) << step.what;
  }
  // A picture's rectangle, then the window's paint at its own size: laid
  // out anew, the resize handlers running as for any new rectangle, the
  // draw handler not.
  ASSERT_EQ(LayOutFigure(a.block_ref(), a.instance, 0, 640, 0, 480), kOk);
  // Noted after the picture's layout, because that one runs the resize handler too and prints its
  // own "resized".
  size_t before = out.size();
  ASSERT_EQ(LayOutWindowFigure(a.block_ref(), a.instance, 300, 100, PaintSize::kSame), kOk);
  // The rectangle goes from 640 back to 300, which runs the resize handler, while kSame keeps the
  // draw handler from running.
  EXPECT_EQ(out.substr(before), "resized\n");
  EXPECT_EQ(a.Record()->figure_rect[1], 300);
  double v[4];
  GetSubplotRect(&a.Record()->subplots[0].scale, &v[0], &v[1], &v[2], &v[3]);
  EXPECT_EQ(v[1], 300);
  EXPECT_EQ(LayOutWindowFigure(a.block_ref(), 99, 1, 1, PaintSize::kNew), kZvNonexistentInstance);
}

TEST(DrawDispatch, ResizeHandlersRunOnceInitialised) {
  App a;
  a.New({"w"}, "function w = size_of(w)\nif isempty(w)\nw = 0;\nend\nw = w + 1;\n");
  a.Figure("f");
  a.AddHandler(kRecordResize, "size_of", {"w"}, {"w"});
  // The rectangle is accepted before initialisation, but the resize handler is not run for it, so
  // w stays unset.
  ASSERT_EQ(SetFigureRect(a.block_ref(), a.instance, 0, 10, 0, 10), kOk);
  EXPECT_EQ(a.Value("w"), "<unset>");
  ASSERT_EQ(InitializeInstance(a.block_ref(), a.instance), kOk);
  ASSERT_EQ(SetFigureRect(a.block_ref(), a.instance, 0, 20, 0, 10), kOk);
  // A value of 1 means a single run in total: neither the first rectangle nor the initialisation
  // counted.
  EXPECT_EQ(a.Value("w"), "1");
}

TEST(DrawDispatch, LayoutChangesUndoneAndRedone) {
  App a;
  a.New({}, "function d()\n");
  const int32_t f = a.Figure("f");
  a.AddHandler(kRecordDraw, "d", {}, {});
  ASSERT_EQ(DispatchDraw(a.block_ref(), a.instance), kOk);  // initialises: 1 x 1 showing f
  EXPECT_FALSE(CanUndoInstance(testing::CallHandle(a.block_ref(), a.instance)));
  EXPECT_EQ(UndoInstance(a.block_ref(), a.instance), kOk);  // the oldest level: nothing
  ASSERT_EQ(SetLayoutGrid(a.block_ref(), a.instance, 2, 2), kOk);
  EXPECT_EQ(a.Record()->rows, 2);
  // Row 1, column 1 of a 2 x 2 grid is subplot index 1 * 2 + 1 = 3, the one checked after the
  // redo.
  ASSERT_EQ(AssignFigureToSubplots(testing::CallHandle(a.block_ref(), a.instance), 1, 1, f, true), kOk);
  ASSERT_EQ(DispatchDraw(a.block_ref(), a.instance), kOk);
  EXPECT_TRUE(CanUndoInstance(testing::CallHandle(a.block_ref(), a.instance)));
  EXPECT_FALSE(CanRedoInstance(testing::CallHandle(a.block_ref(), a.instance)));
  // Cleared so that the changed mark seen after the undo can only come from the undo.
  a.Record()->flags = 0;
  EXPECT_EQ(UndoInstance(a.block_ref(), a.instance), kOk);
  // One undo takes back both the grid and the figure assigned to subplot 3, since the two belong
  // to the same level.
  EXPECT_EQ(a.Record()->rows, 1);
  EXPECT_EQ(a.Record()->columns, 1);
  EXPECT_EQ(a.Record()->subplots[0].figure, f);
  EXPECT_TRUE(IsFigureChanged(a.block(), a.instance));  // redrawn
  EXPECT_TRUE(CanRedoInstance(testing::CallHandle(a.block_ref(), a.instance)));
  EXPECT_EQ(RedoInstance(a.block_ref(), a.instance), kOk);
  EXPECT_EQ(a.Record()->rows, 2);
  EXPECT_EQ(a.Record()->columns, 2);
  EXPECT_EQ(a.Record()->subplots[3].figure, f);
  // The redo restores the draw handler along with the figure, and both subplots refer to the same
  // one because they show the same figure.
  EXPECT_EQ(a.Record()->subplots[3].drawHandler, a.Record()->subplots[0].drawHandler);
  EXPECT_EQ(RedoInstance(a.block_ref(), a.instance), kOk);  // nothing more to redo
  // An unknown instance counts as nothing to undo and gives kOk, where DispatchDraw would give an
  // error.
  EXPECT_EQ(UndoInstance(a.block_ref(), 99), kOk);
  EXPECT_FALSE(CanUndoInstance(testing::CallHandle(a.block_ref(), 99)));
}

TEST(DrawDispatch, ChoosePlotAddsAndRemovesFreeSubplots) {
  App a;
  a.New({}, "function d()\n");
  const int32_t f = a.Figure("f");
  a.AddHandler(kRecordDraw, "d", {}, {});
  ASSERT_EQ(DispatchDraw(a.block_ref(), a.instance), kOk);
  ASSERT_EQ(SetFreeLayout(testing::CallHandle(a.block_ref(), a.instance), true), kOk);
  InstanceRecord* r = a.Record();
  SetSubplotRect(&r->subplots[0].scale, 10, 110, 20, 70);
  ASSERT_EQ(ChoosePlot(a.block_ref(), a.instance, f), kOk);
  r = a.Record();
  ASSERT_EQ(r->rows, 2);
  double v[4];
  GetSubplotRect(&r->subplots[1].scale, &v[0], &v[1], &v[2], &v[3]);
  // The new subplot copies the size of the existing one and is shifted by 8 in both directions:
  // 10, 110, 20, 70 becomes 18, 118, 28, 78.
  EXPECT_EQ(std::vector<double>(v, v + 4), (std::vector<double>{18, 118, 28, 78}));
  EXPECT_EQ(std::vector<double>(r->springs[1], r->springs[1] + 6),
            (std::vector<double>{1, 1, 0, 1, 1, 0}));
  // Bit 1 alone is set: the selection moves to the subplot just added.
  EXPECT_EQ(r->selection, 2u);
  EXPECT_EQ(r->subplots[1].figure, f);
  EXPECT_NE(r->flags & kInstanceStateChanged, 0u);
  // Figure -1 with every subplot selected leaves one empty subplot.
  r->selection = 3;
  ASSERT_EQ(ChoosePlot(a.block_ref(), a.instance, -1), kOk);
  r = a.Record();
  EXPECT_EQ(r->rows, 1);
  EXPECT_EQ(r->subplots[0].figure, kSubplotNoFigure);
  // The selection is emptied as well, so the remaining subplot does not count as selected.
  EXPECT_EQ(r->selection, 0u);
  EXPECT_EQ(ChoosePlot(a.block_ref(), 99, f), kZvNonexistentInstance);
}

TEST(DrawDispatch, ChoosePlotInAGrid) {
  App a;
  a.New({}, "function d()\n");
  const int32_t f = a.Figure("f");
  a.AddHandler(kRecordDraw, "d", {}, {});
  const int32_t bare = a.Figure("bare");
  ASSERT_EQ(DispatchDraw(a.block_ref(), a.instance), kOk);
  EXPECT_EQ(a.List(), Header(0));
  // A 1 x 1 grid showing a figure without draw handler has no display list.
  ASSERT_EQ(ChoosePlot(a.block_ref(), a.instance, bare), kOk);
  EXPECT_EQ(a.Record()->subplots[0].figure, bare);
  EXPECT_EQ(a.List(), std::vector<double>{});
  // The choice is stored under an undo level that carries the layout tag.
  EXPECT_EQ(GetUndoLevelTag(BlockVarStore(a.block()), a.instance), kUndoTagLayout);
  ASSERT_EQ(ChoosePlot(a.block_ref(), a.instance, f), kOk);
  // Choosing the drawable figure again brings the display list back in the same call, without a
  // separate DispatchDraw.
  EXPECT_EQ(a.List(), Header(0));
  // In a grid the figure goes to the selected subplots.
  ASSERT_EQ(SetSubplotGrid(testing::CallHandle(a.block_ref(), a.instance), 1, 3), kOk);
  // 0x6 sets bits 1 and 2, so subplots 1 and 2 receive the figure while subplot 0 keeps the one it
  // already shows.
  a.Record()->selection = 0x6;
  ASSERT_EQ(ChoosePlot(a.block_ref(), a.instance, f), kOk);
  EXPECT_EQ(a.Record()->subplots[0].figure, f);
  EXPECT_EQ(a.Record()->subplots[1].figure, f);
  EXPECT_EQ(a.Record()->subplots[2].figure, f);
  EXPECT_EQ(a.Record()->subplots[1].drawHandler, a.Record()->subplots[0].drawHandler);
}

TEST(DrawDispatch, AFreeSubplotDrawnIntoARectangleKeepsItsOwn) {
  App a;
  a.New({}, "function d()\n");
  const int32_t f = a.Figure("f");
  a.AddHandler(kRecordDraw, "d", {}, {});
  a.ShowInGrid({f, f});
  // The switch comes after the grid has placed both figures, so there are two subplots whose
  // rectangles can then be set freely.
  MakeFreeLayout(testing::CallHandle(a.block_ref(), a.instance));
  InstanceRecord* r = a.Record();
  SetSubplotRect(&r->subplots[1].scale, 10, 20, 30, 40);
  r->selection = 2;
  ASSERT_EQ(DispatchDraw(a.block_ref(), a.instance), kOk);
  // The target is far larger than the subplot's own rectangle, so a rectangle left behind by the
  // drawing would show in the values read back below.
  ASSERT_EQ(DrawCurrentSubplotInRect(testing::CallHandle(a.block_ref(), a.instance), 0, 500, 0, 400), kOk);
  double v[4];
  GetSubplotRect(&a.Record()->subplots[1].scale, &v[0], &v[1], &v[2], &v[3]);
  EXPECT_EQ(std::vector<double>(v, v + 4), (std::vector<double>{10, 20, 30, 40}));
  std::vector<double> want = Header(0);
  for (double c : Header(1)) want.push_back(c);
  EXPECT_EQ(a.List(), want);  // the whole figure's list as it was
}

}  // namespace
}  // namespace kvx
