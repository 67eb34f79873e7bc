#include "graphics/render/camera_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "graphics/render/scale_transforms.h"
#include "graphics/render/scale_zoom.h"
#include "tests/graphics/render/scale_test_fixture.h"

namespace kvx {
namespace {

constexpr double kPi = std::numbers::pi;

class CameraView : public ScaleFixture {
 protected:
  // A 3-D subplot on a 400 x 300 plot area with the given box.
  void Box(double xhi, double yhi, double zhi) {
    InitSubplotScale(s);
    Layout(0, 400, 0, 300);
    SetScale3D(s, 1);
    Limits(kAxisX, 0, xhi, kAxisAutomatic);
    Limits(kAxisY, 0, yhi, kAxisAutomatic);
    Limits(kAxisZ, 0, zhi, kAxisAutomatic);
    ComputeView3D(s);
  }
  double Row(int r, int c) const { return s->viewMatrix[4 * r + c]; }
};

void ExpectVector(const double* got, double x, double y, double z, double tol = 1e-12) {
  EXPECT_NEAR(got[0], x, tol);
  EXPECT_NEAR(got[1], y, tol);
  EXPECT_NEAR(got[2], z, tol);
}

TEST_F(CameraView, FreshBoxGetsItsAspectTargetAndDiagonal) {
  Box(1, 2, 10);
  ExpectVector(s->dataAspect, 1, 2, 10, 0);
  ExpectVector(s->aspectScale, 1, 0.5, 0.1, 0);
  ExpectVector(s->cameraTarget, 0.5, 0.5, 0.5, 0);
  ExpectVector(s->cameraPosition, -3, -2, 1, 0);
  // Orthographic: the box diagonal (sqrt 3) spans the smaller side.
  EXPECT_DOUBLE_EQ(s->xFactor, 300 / std::sqrt(3.0));
  EXPECT_DOUBLE_EQ(s->yFactor, -s->xFactor);
  EXPECT_EQ(s->xOffset, 200);
  EXPECT_EQ(s->yOffset, 150);
  EXPECT_EQ(Row(2, 3), -1);
  // The target is drawn at the centre.
  const double t[3] = {0.5, 1, 5};
  double px, py;
  DataToPixel(s, &t[0], &t[1], &t[2], 1, &px, &py, nullptr);
  EXPECT_NEAR(px, 200, 1e-9);
  EXPECT_NEAR(py, 150, 1e-9);
  // z grows upward on the screen.
  const double top = 10;
  DataToPixel(s, &t[0], &t[1], &top, 1, &px, &py, nullptr);
  EXPECT_LT(py, 150);

  // A box without z data, or with equal aspect, is not stretched.
  Box(1, 2, 10);
  s->axisState[kAxisZ] = kAxisNoLimits;
  ComputeView3D(s);
  ExpectVector(s->dataAspect, 1, 1, 1, 0);
  EXPECT_EQ(s->cameraTarget[2], 0);
  s->axisState[kAxisZ] = kAxisAutomatic;
  s->scaleType = kScaleEqualAspect;
  ComputeView3D(s);
  ExpectVector(s->dataAspect, 1, 1, 1, 0);
}

TEST_F(CameraView, AspectRatiosSnapToNiceValues) {
  const double cases[][2] = {{1.22, 1.2}, {3.3, 3.3},  {7.4, 7},     {2.04, 2},   {4.54, 4.5},
                             {5.5, 6},    {4.99, 4.99}, {0.5, 0.5},  {1.02, 1},   {2.3, 2.25}};
  for (const auto& c : cases) EXPECT_EQ(SnapAspectRatio(c[0]), c[1]) << c[0];
  Box(1, 1.22, 1);
  ExpectVector(s->dataAspect, 1, 1.2, 1, 0);
}

TEST_F(CameraView, UpVectorAlongTheViewDirectionStillGivesAView) {
  Box(1, 1, 1);
  const double above[3] = {0, 0, 1};
  SetCameraPosition(s, above);
  EXPECT_EQ(s->cameraFlags & kCameraAutoViewPoint, 0u);
  EXPECT_EQ(Row(0, 0), 1);
  EXPECT_EQ(Row(0, 1), 0);
  EXPECT_EQ(Row(0, 2), 0);
  for (int i = 0; i < 12; ++i) EXPECT_TRUE(std::isfinite(s->viewMatrix[i])) << i;
}

TEST_F(CameraView, RotationMatrix) {
  double R[3][3], v[3];
  const double z2[3] = {0, 0, 2}, zero[3] = {0, 0, 0}, diag[3] = {1, 1, 1};
  const double ex[3] = {1, 0, 0};
  BuildRotationMatrix(z2, kPi / 2, R);
  TransformVector3(R, ex, v);
  ExpectVector(v, 0, 1, 0, 1e-15);
  BuildRotationMatrix(zero, kPi / 2, R);
  TransformVector3(R, ex, v);
  ExpectVector(v, 0, 1, 0, 1e-15);
  // A third of a turn about (1, 1, 1) cycles the axes.
  BuildRotationMatrix(diag, 2 * kPi / 3, R);
  v[0] = 1;
  v[1] = 0;
  v[2] = 0;
  TransformVector3(R, v, v);  // in place
  ExpectVector(v, 0, 1, 0, 1e-15);
  TransformVector3(R, v, v);
  ExpectVector(v, 0, 0, 1, 1e-15);
}

TEST_F(CameraView, ViewAngleRoundTrips) {
  Box(1, 1, 1);
  EXPECT_EQ(GetViewAngle(s), 0);
  EXPECT_EQ(GetCameraDistance(s), std::numeric_limits<double>::infinity());
  for (double angle : {30.0, 10.0, 75.0}) {
    SetViewAngle(s, angle);
    EXPECT_TRUE(IsPerspective(s));
    EXPECT_NEAR(GetViewAngle(s), angle, 1e-9);
  }
  EXPECT_TRUE(std::isfinite(GetCameraDistance(s)));
  SetViewAngle(s, 0);
  EXPECT_FALSE(IsPerspective(s));
  EXPECT_EQ(GetViewAngle(s), 0);

  // A 2-D subplot has no view angle to scale from: the zoom stays usable.
  Box(1, 1, 1);
  SetScale3D(s, 0);
  SetViewAngle(s, 30);
  EXPECT_EQ(s->cameraZoom, 1);
  SetScale3D(s, 1);
  ZoomCamera(s, 2);
  EXPECT_EQ(s->cameraZoom, 2);
}

TEST_F(CameraView, ZoomAppliesAPendingResetFirst) {
  Box(1, 1, 1);
  const double f1 = s->xFactor;
  ZoomCamera(s, 3);
  EXPECT_EQ(s->cameraZoom, 3);
  EXPECT_DOUBLE_EQ(s->xFactor, 3 * f1);
  ComputeView3D(s);
  EXPECT_EQ(s->cameraZoom, 3);  // the reset bit is clear now
  UnlockScale(s);
  ZoomCamera(s, 2);
  EXPECT_EQ(s->cameraZoom, 2);
  UnlockScale(s);
  ComputeView3D(s);
  EXPECT_EQ(s->cameraZoom, 1);
}

TEST_F(CameraView, OrbitAndRollComeBackAfterAFullTurn) {
  Box(1, 2, 3);
  SetOrthographic(s, 0);
  double pos[3], m[12];
  std::copy(s->cameraPosition, s->cameraPosition + 3, pos);
  std::copy(s->viewMatrix, s->viewMatrix + 12, m);
  OrbitCamera(s, 2 * kPi, 2 * kPi);
  EXPECT_EQ(s->cameraFlags & kCameraAutoViewPoint, 0u);
  ExpectVector(s->cameraPosition, pos[0], pos[1], pos[2], 1e-12);
  RollCamera(s, 2 * kPi);
  EXPECT_EQ(s->cameraFlags & kCameraAutoUp, 0u);
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(s->viewMatrix[i], m[i], 1e-12) << i;

  // A quarter roll turns the screen's up direction into its right one.
  RollCamera(s, kPi / 2);
  const double dot = Row(1, 0) * m[0] + Row(1, 1) * m[1] + Row(1, 2) * m[2];
  EXPECT_NEAR(std::fabs(dot), 1, 1e-12);

  // Orthographic orbit turns the view direction about the up vector.
  Box(1, 1, 1);
  OrbitCamera(s, kPi / 2, 0);
  ExpectVector(s->cameraPosition, 2, -3, 1, 1e-12);
  OrbitCamera(s, 0, std::numeric_limits<double>::quiet_NaN());
  ExpectVector(s->cameraPosition, 2, -3, 1, 1e-12);
}

TEST_F(CameraView, PanAndDollyMoveTheCameraParts) {
  Box(1, 1, 1);
  SetOrthographic(s, 0);
  const double dist = GetCameraDistance(s);
  PanCamera(s, 0.3, -0.2);
  EXPECT_EQ(s->cameraFlags & kCameraAutoTarget, 0u);
  EXPECT_NEAR(GetCameraDistance(s), dist, 1e-12);

  // Moving only the view point keeps the size of things at the target's depth.
  Box(1, 1, 1);
  SetOrthographic(s, 0);
  const double* u = s->viewMatrix;
  auto width = [&] {
    const double* t = s->cameraTarget;
    const double xs[2] = {t[0] - 0.1 * u[0], t[0] + 0.1 * u[0]};
    const double ys[2] = {t[1] - 0.1 * u[1], t[1] + 0.1 * u[1]};
    const double zs[2] = {t[2] - 0.1 * u[2], t[2] + 0.1 * u[2]};
    double px[2], py[2];
    DataToPixel(s, xs, ys, zs, 2, px, py, nullptr);
    return px[1] - px[0];
  };
  const double before = width();
  double d[3];
  for (int i = 0; i < 3; ++i) d[i] = (s->cameraTarget[i] - s->cameraPosition[i]) / 2;
  DollyCamera(s, d, 1);
  EXPECT_NEAR(GetCameraDistance(s), dist / 2, 1e-12);
  EXPECT_NEAR(width(), before, 1e-9);
  EXPECT_NE(s->cameraFlags & kCameraAutoTarget, 0u);

  // Orthographic: a kept target means nothing moves; otherwise the target
  // moves by pixels / factor along the screen axes.
  Box(1, 1, 1);
  const double target[3] = {0.5, 0.5, 0.5};
  DollyCamera(s, target, 1);
  ExpectVector(s->cameraTarget, 0.5, 0.5, 0.5, 0);
  double right[3] = {s->viewMatrix[0], s->viewMatrix[1], s->viewMatrix[2]};
  const double f = s->xFactor;
  DollyCameraByPixels(s, 30, 0, 0, 0);
  ExpectVector(s->cameraTarget, 0.5 + 30 * right[0] / f, 0.5 + 30 * right[1] / f,
               0.5 + 30 * right[2] / f, 1e-12);
}

TEST_F(CameraView, ProjectionSwitchAndFill) {
  Box(1, 1, 1);
  SetOrthographic(s, 0);
  const double k = std::sqrt(3.0);
  ExpectVector(s->cameraPosition, 0.5 - 3 * 2.6 * k, 0.5 - 2 * 2.6 * k, 0.5 + 2.6 * k, 1e-12);
  EXPECT_DOUBLE_EQ(s->xFactor, 300 * GetCameraDistance(s) / k);
  SetOrthographic(s, 1);
  ExpectVector(s->cameraPosition, -3, -2, 1, 0);

  // Fill: the projected box just reaches the nearer pair of area edges.
  s->cameraFlags |= kCameraFill;
  ComputeView3D(s);
  double xs[8], ys[8], zs[8], px[8], py[8];
  for (int c = 0; c < 8; ++c) {
    xs[c] = c & 1;
    ys[c] = (c >> 1) & 1;
    zs[c] = (c >> 2) & 1;
  }
  DataToPixel(s, xs, ys, zs, 8, px, py, nullptr);
  double dx = 0, dy = 0;
  for (int c = 0; c < 8; ++c) {
    dx = std::max(dx, std::fabs(px[c] - 200));
    dy = std::max(dy, std::fabs(py[c] - 150));
  }
  EXPECT_NEAR(std::min(200 / dx, 150 / dy), 1, 1e-12);

  // A one-point box has nothing to fill: the factors stay finite.
  Box(1, 1, 1);
  for (int i = 0; i < 3; ++i) Limits(i, 2, 2, kAxisAutomatic);
  s->cameraFlags &= ~kCameraFill;
  ComputeView3D(s);
  const double plain = s->xFactor;
  s->cameraFlags |= kCameraFill;
  ComputeView3D(s);
  EXPECT_EQ(s->xFactor, plain);
  EXPECT_TRUE(std::isfinite(s->yFactor));
}

TEST_F(CameraView, MappingOfA3DSubplotComesFromTheCamera) {
  Box(1, 1, 1);
  s->mappingValid = 0;
  s->xFactor = 0;
  ComputeScaleMapping(s, 1, 0.04);
  EXPECT_EQ(s->mappingValid, 1);
  EXPECT_DOUBLE_EQ(s->xFactor, 300 / std::sqrt(3.0));
  // With z fixed by the user it maps like a 2-D subplot.
  s->axisState[kAxisZ] = kAxisUserFixed;
  ComputeScaleMapping(s, 1, 0.04);
  EXPECT_DOUBLE_EQ(s->xFactor, 0.96 * 400);
}

}  // namespace
}  // namespace kvx
