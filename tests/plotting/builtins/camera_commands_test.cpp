/*
 * Runs the camera commands as script text and reads their effect from the camera fields of subplot
 * 0: the three vectors, the automatic bits, the projection, the view angle and the zoom. The
 * fixture draws a 3-D plot first, because the commands refuse to work without a subplot. Commands
 * run on one fixture build on each other, so the longer tests depend on their order, while the
 * table tests take a new fixture for each row. Two further results are watched, the figure's
 * changed flag and the text a statement shows.
 */
#include "plotting/builtins/camera_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "graphics/render/camera_view.h"
#include "graphics_fixture.h"

namespace kvx {
namespace {

using testing::GraphicsFixture;

// A figure with a 3-D plot in subplot 0, its camera at the defaults.
struct CameraFixture : GraphicsFixture {
  // A constructor cannot use ASSERT_EQ, which returns a value, so a failed plot is only recorded
  // here and the test body still runs. The three axes get different ranges: 1, 2 and 4.
  CameraFixture() { EXPECT_EQ(Run("plot3([0 1], [0 2], [0 4])"), 0); }
  ScaleObject& scale() { return Figure()->subplots[0].scale; }
  bool Changed() { return (Figure()->flags & kInstanceFigureChanged) != 0; }
  // Drops marks left by earlier commands, so that Changed() afterwards speaks only of what ran
  // since.
  void ClearChanged() { Figure()->flags &= ~kInstanceFigureChanged; }
};

// Copies the three components, so the result is a snapshot that later commands cannot move.
// Comparing two of them is exact, with no tolerance.
std::vector<double> Vec(const double* v) { return {v[0], v[1], v[2]}; }

TEST(CameraCommands, VectorsStoredAndAutomaticBitsCleared) {
  struct Case {
    const char* command;
    // The automatic bit the command must clear, next to a function that finds the vector it must
    // set. The lambdas capture nothing and so convert to plain function pointers.
    uint32_t bit;
    double* (*field)(ScaleObject*);
  } cases[] = {
      {"campos([1 2 3])", kCameraAutoViewPoint, [](ScaleObject* s) { return s->cameraPosition; }},
      {"camtarget([1; 2; 3])", kCameraAutoTarget, [](ScaleObject* s) { return s->cameraTarget; }},
      {"camup([1 2 3])", kCameraAutoUp, [](ScaleObject* s) { return s->cameraUp; }},
  };
  for (const Case& c : cases) {
    CameraFixture f;
    // The bit has to be set beforehand, otherwise finding it clear after the command would prove
    // nothing.
    ASSERT_NE(f.scale().cameraFlags & c.bit, 0u) << c.command;
    ASSERT_EQ(f.Run(c.command), 0) << c.command;
    EXPECT_EQ(Vec(c.field(&f.scale())), (std::vector<double>{1, 2, 3})) << c.command;
    EXPECT_EQ(f.scale().cameraFlags & c.bit, 0u) << c.command;
  }
}

// A vector comes back as a 3 by 1 column even though it was given as a row, and a setter used as
// an expression returns the new value. The script's own assert turns a mismatch into a nonzero
// code from Run.
TEST(CameraCommands, QueriesReturnColumns) {
  CameraFixture f;
  ASSERT_EQ(f.Run("campos([1 2 3]); camtarget([0.5 1 2]); camup([0 1 0])"), 0);
  ASSERT_EQ(f.Run("p = campos; assert(isequal(p, [1; 2; 3]));"
                  "t = camtarget; assert(isequal(t, [0.5; 1; 2]));"
                  "u = camup; assert(isequal(u, [0; 1; 0]));"
                  "assert(isequal(campos([4 5 6]), [4; 5; 6]))"),
            0);
}

TEST(CameraCommands, AutoAndManual) {
  CameraFixture f;
  // Taken before any camera command. The data does not change until campos('auto') has run, so the
  // automatic position must come back exactly.
  const std::vector<double> automatic = Vec(f.scale().cameraPosition);
  ASSERT_EQ(f.Run("campos([1 2 3]); campos('auto')"), 0);
  EXPECT_NE(f.scale().cameraFlags & kCameraAutoViewPoint, 0u);
  EXPECT_EQ(Vec(f.scale().cameraPosition), automatic);
  // The query gives the automatic position, as a column.
  ASSERT_EQ(f.Run("p = campos; assert(isequal(size(p), [3 1]))"), 0);
  // "manual" keeps the automatic vector: more data no longer moves it.
  ASSERT_EQ(f.Run("camtarget('manual')"), 0);
  EXPECT_EQ(f.scale().cameraFlags & kCameraAutoTarget, 0u);
  const std::vector<double> target = Vec(f.scale().cameraTarget);
  // New data far from the old would move an automatic target. The target must stay as long as its
  // bit is clear, and must move once 'auto' sets the bit again.
  ASSERT_EQ(f.Run("plot3([10 20], [10 20], [10 20])"), 0);
  EXPECT_EQ(Vec(f.scale().cameraTarget), target);
  ASSERT_EQ(f.Run("camtarget('auto')"), 0);
  EXPECT_NE(Vec(f.scale().cameraTarget), target);
  // The input is removed: a statement leaves nothing but void.
  ASSERT_EQ(f.Run("camup('auto'); camup('manual'); assert(isequal(camup, [0; 0; 1]))"), 0);
}

// One letter is enough to name a projection, but the query gives the full word. The view angle
// follows the projection: it reads 0 in orthographic and is positive in perspective.
TEST(CameraCommands, Projection) {
  CameraFixture f;
  ASSERT_EQ(f.Run("camproj('p'); assert(strcmp(camproj, 'perspective'))"), 0);
  EXPECT_EQ(f.scale().orthographic, 0);
  ASSERT_EQ(f.Run("camproj('o'); assert(strcmp(camproj, 'orthographic'))"), 0);
  EXPECT_NE(f.scale().orthographic, 0);
  ASSERT_EQ(f.Run("camproj('perspective'); assert(camva > 0)"), 0);
  ASSERT_EQ(f.Run("camproj('orthographic'); assert(camva == 0)"), 0);
}

TEST(CameraCommands, ViewAngle) {
  CameraFixture f;
  ASSERT_EQ(f.Run("camva(30)"), 0);
  EXPECT_EQ(f.scale().orthographic, 0);
  EXPECT_NEAR(GetViewAngle(&f.scale()), 30, 1e-9);
  // The inputs of isequal are evaluated from left to right, so camva(10) sets the angle before the
  // second camva reads it. The check after this line confirms that the setting stayed.
  ASSERT_EQ(f.Run("a = camva; assert(abs(a - 30) < 1e-9); assert(isequal(camva(10), camva))"), 0);
  EXPECT_NEAR(GetViewAngle(&f.scale()), 10, 1e-9);
  // An angle of 0 means orthographic, so this switches the projection, just as camva(30) switched
  // it to perspective.
  ASSERT_EQ(f.Run("camva(0)"), 0);
  EXPECT_NE(f.scale().orthographic, 0);
}

TEST(CameraCommands, Moves) {
  CameraFixture f;
  ASSERT_EQ(f.Run("camproj('p')"), 0);
  // Refers to the live subplot, so each later command shows through s; values needed for a
  // comparison must be copied with Vec first.
  ScaleObject& s = f.scale();
  // camdolly moves target and, in perspective, the view point.
  std::vector<double> p0 = Vec(s.cameraPosition), t0 = Vec(s.cameraTarget);
  ASSERT_EQ(f.Run("camdolly([1 0 -2])"), 0);
  // The offset is added in data units to target and view point alike, so the view direction stays
  // the same.
  EXPECT_EQ(Vec(s.cameraTarget), (std::vector<double>{t0[0] + 1, t0[1], t0[2] - 2}));
  EXPECT_EQ(Vec(s.cameraPosition), (std::vector<double>{p0[0] + 1, p0[1], p0[2] - 2}));
  // In orthographic projection only the target moves.
  ASSERT_EQ(f.Run("camproj('o')"), 0);
  p0 = Vec(s.cameraPosition);
  t0 = Vec(s.cameraTarget);
  ASSERT_EQ(f.Run("camdolly([0 3 0])"), 0);
  EXPECT_EQ(Vec(s.cameraTarget), (std::vector<double>{t0[0], t0[1] + 3, t0[2]}));
  EXPECT_EQ(Vec(s.cameraPosition), p0);

  // camorbit keeps the distance to the target; campan keeps the view point.
  ASSERT_EQ(f.Run("camproj('p')"), 0);
  const double d0 = GetCameraDistance(&s);
  p0 = Vec(s.cameraPosition);
  ASSERT_EQ(f.Run("camorbit(0.3)"), 0);
  // The tolerance is relative to the distance, since the rounding error of a rotation grows with
  // the radius.
  EXPECT_NEAR(GetCameraDistance(&s), d0, 1e-9 * d0);
  EXPECT_NE(Vec(s.cameraPosition), p0);
  p0 = Vec(s.cameraPosition);
  t0 = Vec(s.cameraTarget);
  ASSERT_EQ(f.Run("campan(0.1, 0.2)"), 0);
  EXPECT_EQ(Vec(s.cameraPosition), p0);
  EXPECT_NE(Vec(s.cameraTarget), t0);
  // Moving the target by hand has to end its automatic mode, or the next update would put it back.
  EXPECT_EQ(s.cameraFlags & kCameraAutoTarget, 0u);

  // camroll turns the up vector about the view direction: its part along
  // that direction and its length stay.
  ASSERT_EQ(f.Run("camup([0 0 1])"), 0);
  double w[3];
  // The view direction is left unnormalised, so its length is the camera distance. For this reason
  // the tolerance for the product with it is scaled by that distance.
  for (int i = 0; i < 3; ++i) w[i] = s.cameraTarget[i] - s.cameraPosition[i];
  auto along = [&] { return s.cameraUp[0] * w[0] + s.cameraUp[1] * w[1] + s.cameraUp[2] * w[2]; };
  const double along0 = along();
  ASSERT_EQ(f.Run("camroll(pi/2)"), 0);
  EXPECT_NEAR(along(), along0, 1e-12 * GetCameraDistance(&s));
  EXPECT_NEAR(std::hypot(s.cameraUp[0], s.cameraUp[1], s.cameraUp[2]), 1, 1e-12);
  // A quarter turn about the unit direction d takes the up vector (0, 0, 1) to one whose z is d_z
  // squared. A value below 0.9 shows that camroll really turned it, which the two checks above
  // would not notice.
  EXPECT_LT(s.cameraUp[2], 0.9);
  EXPECT_EQ(s.cameraFlags & kCameraAutoUp, 0u);

  // camzoom multiplies the zoom.
  ASSERT_EQ(f.Run("camzoom(2); camzoom(1.5)"), 0);
  // The factors accumulate from an initial zoom of 1: 1 * 2 * 1.5 = 3, which has no rounding and
  // can be compared exactly.
  EXPECT_EQ(s.cameraZoom, 3);
}

// Code 21 is for a numeric vector of the wrong size, 46 for an input of the wrong type, complex
// values included, and 108 for an unknown word. Where a scalar is needed, a numeric vector such as
// [1 2] also gives 46.
TEST(CameraCommands, Errors) {
  struct Error {
    const char* command;
    int code;
  } cases[] = {
      {"campos([1 2])", 21},
      {"camtarget(zeros(2, 2))", 21},
      {"campos({1, 2, 3})", 46},
      {"camup(@sin)", 46},
      {"campos([1 2 3i])", 46},
      {"campos('bogus')", 108},
      {"camdolly([1 2])", 21},
      {"camdolly({1, 2, 3})", 46},
      {"campan(1, {1})", 46},
      {"campan([1 2], 1)", 46},
      {"camorbit({1})", 46},
      {"camorbit(1, [1 2])", 46},
      {"camroll({})", 46},
      {"camzoom([1 2])", 46},
      {"camva({30})", 46},
      {"camproj('x')", 108},
      {"camproj(1)", 46},
  };
  for (const Error& e : cases) {
    CameraFixture f;
    // A copy, not a reference: compared with the live object afterwards, it shows that a refused
    // input changed neither the position nor the automatic bits.
    const ScaleObject before = f.scale();
    f.ClearChanged();
    EXPECT_EQ(f.Run(e.command), e.code) << e.command;
    EXPECT_FALSE(f.Changed()) << e.command;
    EXPECT_EQ(Vec(f.scale().cameraPosition), Vec(before.cameraPosition)) << e.command;
    EXPECT_EQ(f.scale().cameraFlags, before.cameraFlags) << e.command;
  }
}

// The flag depends on whether an input was given, so a query must leave it clear even when its
// value is assigned. The word 'auto' counts as an input like a vector does.
TEST(CameraCommands, FigureChangedOnlyWithAnInput) {
  struct Flag {
    const char* command;
    bool changed;
  } cases[] = {
      {"campos", false},         {"p = campos;", false},      {"campos([1 2 3])", true},
      {"camtarget", false},      {"camtarget('auto')", true}, {"camup", false},
      {"camup([0 1 0])", true},  {"camproj", false},          {"camproj('o')", true},
      {"camva", false},          {"camva(20)", true},         {"camdolly([0 0 1])", true},
      {"camorbit(0.1, 0.1)", true}, {"campan(0.1, 0)", true}, {"camroll(0.2)", true},
      {"camzoom(2)", true},
  };
  for (const Flag& c : cases) {
    CameraFixture f;
    f.ClearChanged();
    ASSERT_EQ(f.Run(c.command), 0) << c.command;
    EXPECT_EQ(f.Changed(), c.changed) << c.command;
  }
}

TEST(CameraCommands, StatementsShowOnlyQueries) {
  // As statements: a query shows its value, a setter gives void.
  struct Shown {
    const char* command;
    bool shown;
  } cases[] = {
      {"campos", true},          {"campos([1 2 3])", false}, {"camtarget", true},
      {"camtarget('auto')", false}, {"camup", true},         {"camup([0 0 1])", false},
      {"camproj", true},         {"camproj('p')", false},    {"camva", true},
      {"camva(25)", false},      {"camzoom(2)", false},
  };
  for (const Shown& c : cases) {
    CameraFixture f;
    // Empties the captured text, so that output from the fixture's own plot cannot pass for output
    // of the command.
    f.captured.out[1].clear();
    ASSERT_EQ(f.Run(c.command), 0) << c.command;
    EXPECT_EQ(!f.captured.out[1].empty(), c.shown) << c.command << ": " << f.captured.out[1];
  }
}

// A plain GraphicsFixture starts without a figure. Queries and setters alike must end with 400,
// and current_figure must stay at -1, which means none; a plot command would create a figure here.
TEST(CameraCommands, NeedASubplotBeingDrawn) {
  // Outside any figure the camera commands make none.
  for (const char* command : {"campos", "campos([1 2 3])", "camzoom(2)", "camproj('o')", "camva"}) {
    GraphicsFixture f;
    EXPECT_EQ(f.Run(command), 400) << command;
    EXPECT_EQ(f.block()->current_figure, -1) << command;
  }
}

}  // namespace
}  // namespace kvx
