/*
 * Derives a 3-D view from limits, aspect and camera settings, and moves that camera. ComputeView3D
 * does the derivation in a fixed order: aspect scales, box diagonal, automatic camera parts, view
 * matrix, then pixel offsets and factors, each step using the ones before. The setters and moves
 * change the stored camera, clear the automatic flag that would make ComputeView3D overwrite the
 * change, and recompute. Moves that start from derived values, such as orbit and zoom, also
 * recompute beforehand. Throughout, cameraPosition is a point in perspective but a direction in
 * orthographic projection, which is why many functions branch on Perspective.
 */
#include "graphics/render/camera_view.h"

#include <cmath>
#include <limits>

#include "graphics/render/scale_transforms.h"
#include "graphics/render/vector3.h"

namespace kvx {

namespace {

// Below this length a direction counts as zero.
constexpr double kTinyLength = 2.220446049250313e-15;
// Automatic perspective view point: target + diagonal * these multipliers.
constexpr double kViewPointX = -(3 * 2.6);
constexpr double kViewPointY = -(2 * 2.6);
constexpr double kViewPointZ = 2.6;
// Turns a half angle in radians into the full angle in degrees: pi / 4 becomes 90. The next
// constant but one step down does the reverse.
constexpr double kDegreesPerHalfRadian = 114.59155902616465;   // 360 / pi
constexpr double kHalfRadiansPerDegree = 0.008726646259971648;  // pi / 360

bool Perspective(const ScaleObject& s) { return s.orthographic == 0; }

double ViewPointDistance(const ScaleObject& s) {
  double d[3];
  Difference3(s.cameraPosition, s.cameraTarget, d);
  return Length3(d);
}

// The camera's right direction: the first row of the view matrix.
void RightDirection(const ScaleObject& s, double* out) { Copy3(s.viewMatrix, out); }

// point = R * (point - centre) + centre, R the rotation by angle about axis.
void RotateAround(double* point, const double* centre, const double* axis, double angle) {
  double R[3][3], d[3];
  BuildRotationMatrix(axis, angle, R);
  Difference3(point, centre, d);
  TransformVector3(R, d, d);
  Set3(point, d[0] + centre[0], d[1] + centre[1], d[2] + centre[2]);
}

// The view point moves about the target: target - R * (target - view point)
// in perspective, R * view point (a direction) in orthographic projection.
void OrbitAbout(ScaleObject* s, const double* axis, double angle) {
  double R[3][3];
  BuildRotationMatrix(axis, angle, R);
  double* p = s->cameraPosition;
  if (Perspective(*s)) {
    double d[3];
    Difference3(s->cameraTarget, p, d);
    TransformVector3(R, d, d);
    Difference3(s->cameraTarget, d, p);
  } else {
    TransformVector3(R, p, p);
  }
}

// Scales the factors so that the projected data box just fills the area.
void FillPlotArea(ScaleObject* s, double W, double H) {
  double lo[3], hi[3];
  GetBoxLimits3D(s, lo, hi);
  double xs[8], ys[8], zs[8], px[8], py[8];
  for (int k = 0; k < 8; ++k) {
    xs[k] = (k & 1) ? hi[kAxisX] : lo[kAxisX];
    ys[k] = (k & 2) ? hi[kAxisY] : lo[kAxisY];
    zs[k] = (k & 4) ? hi[kAxisZ] : lo[kAxisZ];
  }
  ProjectDataToPixel3D(s, xs, ys, zs, 8, px, py, nullptr);
  double dx = 0, dy = 0;
  for (int k = 0; k < 8; ++k) {
    // Distances are taken from the centre of the plot area, so the offsets and provisional factors
    // must already be set. A corner that maps to NaN fails both comparisons and is ignored.
    const double ax = std::fabs(px[k] - s->xOffset), ay = std::fabs(py[k] - s->yOffset);
    if (ax > dx) dx = ax;
    if (ay > dy) dy = ay;
  }
  const double rx = std::fabs(W) * 0.5 / dx, ry = std::fabs(H) * 0.5 / dy;
  // The tighter direction wins: for W = 400, H = 300 and dx = dy = 100 the ratios are 2 and 1.5,
  // so both factors grow by 1.5. As r is positive, yFactor keeps its sign.
  const double r = ry < rx ? ry : rx;
  // A box that projects to one point gives no ratio; keep the factors.
  if (!std::isfinite(r)) return;
  s->xFactor *= r;
  s->yFactor *= r;
}

}  // namespace

void GetBoxLimits3D(const ScaleObject* s, double (&lo)[3], double (&hi)[3]) {
  for (int i = 0; i < 3; ++i) {
    // Equal limits are not empty: 3 to 3 stays as it is and gives a span of 0.
    const bool empty = s->upperLimit[i] < s->lowerLimit[i];
    lo[i] = empty ? -1 : s->lowerLimit[i];
    hi[i] = empty ? 1 : s->upperLimit[i];
  }
}

void ComputeView3D(ScaleObject* s) {
  const double* rect = s->plotRect;
  double W = rect[1] - rect[0];
  double H = std::fabs(rect[2] - rect[3]);
  if (s->figureOptions & kOptionFrame) {
    // Room for the axis labels around the box.
    W -= 2 * s->margins[0] * s->charWidth;
    H -= std::fabs(s->lineHeight) * 2 * s->margins[3];
  }

  double lo[3], hi[3], span[3];
  bool present[3];
  GetBoxLimits3D(s, lo, hi);
  for (int i = 0; i < 3; ++i) {
    present[i] = s->axisState[i] >= kAxisAutomatic;
    span[i] = present[i] ? hi[i] - lo[i] : 0;
  }
  // Ratios are relative to the shortest span: 10, 4 and 2 give aspects 5, 2 and 1, and scaling by
  // their inverses makes each side 2 long. An absent axis has span 0, which makes m zero and sets
  // all aspects to 1.
  if (s->autoAspect) {
    double m = span[0];
    if (span[1] < m) m = span[1];
    if (span[2] < m) m = span[2];
    const bool equal = m <= 0 || (s->scaleType & kScaleEqualAspect);
    for (int i = 0; i < 3; ++i)
      s->dataAspect[i] = !equal && present[i] ? SnapAspectRatio(span[i] / m) : 1;
  }
  double* S = s->aspectScale;
  for (int i = 0; i < 3; ++i) S[i] = 1 / s->dataAspect[i];

  double sum = 0;
  for (int i = 0; i < 3; ++i)
    if (present[i]) {
      const double t = span[i] * S[i];
      sum += t * t;
    }
  const double diag = sum > 0 ? std::sqrt(sum) : 1;

  const bool persp = Perspective(*s);
  double* target = s->cameraTarget;
  double* pos = s->cameraPosition;
  if (s->cameraFlags & kCameraAutoTarget)
    for (int i = 0; i < 3; ++i)
      target[i] = s->axisState[i] != kAxisNoLimits ? (lo[i] + hi[i]) / 2 * S[i] : 0;
  if (s->cameraFlags & kCameraAutoViewPoint) {
    if (persp) {
      // The offset is a multiple of (-3, -2, 1), so both projections start out looking from the
      // same direction.
      Set3(pos, target[0] + kViewPointX * diag, target[1] + kViewPointY * diag,
           target[2] + kViewPointZ * diag);
    } else {
      Set3(pos, -3, -2, 1);
    }
  }
  if (s->cameraFlags & kCameraAutoUp) Set3(s->cameraUp, 0, 0, 1);

  double* m = s->viewMatrix;
  double u[3], v[3], w[3];
  if (persp)
    Difference3(pos, target, w);
  else
    Copy3(pos, w);
  Normalize3(w);
  const double* up = s->cameraUp;
  Cross3(up, w, u);
  // The inverse lengths also catch a length of exactly 0, as 1 / 0 is infinite. For up and w both
  // (0, 0, 1), the second branch gives u = (1, 0, 0) and then v = (0, 1, 0).
  if (1 / Length3(u) > 1 / kTinyLength) {
    // Up vector along the view direction: any perpendicular will do.
    if (std::fabs(up[2]) <= std::fabs(up[0]) + std::fabs(up[1])) {
      Set3(u, -w[1], w[0], 0);
    } else {
      Set3(u, w[2], 0, -w[0]);
    }
  }
  Normalize3(u);
  Cross3(w, u, v);
  const double* P = persp ? pos : target;
  const double* rows[3] = {u, v, w};
  for (int r = 0; r < 3; ++r) {
    Copy3(rows[r], m + 4 * r);
    // This translation puts P at the origin of the view: the view point in perspective, the target
    // otherwise.
    m[4 * r + 3] = -Dot3(rows[r], P);
  }
  // Orthographic depth becomes w . p - 1 whatever the target is; the two screen rows keep their
  // translation.
  if (!persp) m[11] = -1;
  m[12] = m[13] = m[14] = 0;
  m[15] = 1;

  s->xOffset = (rect[0] + rect[1]) / 2;
  s->yOffset = (rect[2] + rect[3]) / 2;
  if (s->cameraFlags & kCameraZoomReset) s->cameraZoom = 1;
  const double size = H < W ? H : W;
  // The distance cancels the perspective division at the target's depth. For size 300, zoom 1,
  // diagonal 3 and distance 30 the factor is 3000, so a unit at the target covers 3000 / 30 = 100
  // pixels, the same as 300 / 3 in orthographic projection.
  s->xFactor = persp ? size * s->cameraZoom * ViewPointDistance(*s) / diag
                     : size * s->cameraZoom / diag;
  s->yFactor = rect[3] <= rect[2] ? s->xFactor : -s->xFactor;
  if (s->cameraFlags & kCameraFill) FillPlotArea(s, W, H);
}

double SnapAspectRatio(double x) {
  if (x >= 5) return std::floor(x + 0.5);
  static constexpr double kNice[] = {1,   1.2, 1.25, 4.0 / 3, 1.5, 5.0 / 3, 1.75,
                                     2,   2.25, 2.5, 3,       3.5, 4,       4.5};
  // The first match wins, not the nearest: 1.23 becomes 1.2 although 1.25 is closer.
  for (double c : kNice)
    if (std::fabs(x - c) <= 0.05) return c;
  return x;
}

void SetCameraPosition(ScaleObject* s, const double* p) {
  Copy3(p, s->cameraPosition);
  // Cleared before recomputing, since ComputeView3D would otherwise replace the new view point
  // with the automatic one.
  s->cameraFlags &= ~kCameraAutoViewPoint;
  ComputeView3D(s);
}

void SetCameraTarget(ScaleObject* s, const double* t) {
  Copy3(t, s->cameraTarget);
  s->cameraFlags &= ~kCameraAutoTarget;
  ComputeView3D(s);
}

void SetCameraUpVector(ScaleObject* s, const double* u) {
  Copy3(u, s->cameraUp);
  s->cameraFlags &= ~kCameraAutoUp;
  ComputeView3D(s);
}

void DollyCamera(ScaleObject* s, const double* d, uint8_t keep_target) {
  if (!keep_target) {
    for (int i = 0; i < 3; ++i) s->cameraTarget[i] += d[i];
    s->cameraFlags &= ~kCameraAutoTarget;
  }
  // An orthographic view point is a direction, so adding a displacement would turn the view
  // instead of shifting it.
  if (Perspective(*s)) {
    for (int i = 0; i < 3; ++i) s->cameraPosition[i] += d[i];
    s->cameraFlags &= ~kCameraAutoViewPoint;
  }
  ComputeView3D(s);
}

void DollyCameraByPixels(ScaleObject* s, double dpx, double dpy, double dpz, uint8_t keep_target) {
  const double k = Perspective(*s) ? GetCameraDistance(s) : 1;
  const double* m = s->viewMatrix;
  double d[3];
  // The rows of the view matrix are the screen axes in scaled data coordinates, so the sum turns a
  // screen displacement into a data one. With factor 3000 and distance 30, 100 pixels become 1
  // unit. Matrix and factor come from the last ComputeView3D.
  for (int i = 0; i < 3; ++i) d[i] = (dpx * m[i] + dpy * m[4 + i] + dpz * m[8 + i]) * k / s->xFactor;
  DollyCamera(s, d, keep_target);
}

void PanCamera(ScaleObject* s, double a1, double a2) {
  ComputeView3D(s);
  double right[3];
  // Taken once, before the first turn, so both turns use axes of the starting view; OrbitCamera
  // reads the right direction again after its first turn.
  RightDirection(*s, right);
  if (a1 != 0) RotateAround(s->cameraTarget, s->cameraPosition, s->cameraUp, a1);
  if (a2 != 0) RotateAround(s->cameraTarget, s->cameraPosition, right, a2);
  s->cameraFlags &= ~kCameraAutoTarget;
  ComputeView3D(s);
}

void OrbitCamera(ScaleObject* s, double a1, double a2) {
  ComputeView3D(s);
  // Cleared only after the first ComputeView3D, so that an automatic view point is worked out once
  // and then serves as the start of the orbit.
  s->cameraFlags &= ~kCameraAutoViewPoint;
  if (a1 != 0 && !std::isnan(a1)) {
    double up[3];
    Copy3(s->cameraUp, up);
    OrbitAbout(s, up, a1);
    ComputeView3D(s);
  }
  if (a2 != 0 && !std::isnan(a2)) {
    double right[3];
    RightDirection(*s, right);
    OrbitAbout(s, right, a2);
    ComputeView3D(s);
  }
}

void RollCamera(ScaleObject* s, double a) {
  if (a != 0) {
    ComputeView3D(s);
    double axis[3], R[3][3];
    Difference3(s->cameraTarget, s->cameraPosition, axis);
    BuildRotationMatrix(axis, a, R);
    TransformVector3(R, s->cameraUp, s->cameraUp);
  }
  // Even an angle of 0 ends the automatic up vector and keeps the current one.
  s->cameraFlags &= ~kCameraAutoUp;
  ComputeView3D(s);
}

void ZoomCamera(ScaleObject* s, double k) {
  ComputeView3D(s);  // a pending zoom reset applies first
  // While this flag is set, each ComputeView3D puts the zoom back to 1, which would undo the
  // multiplication below.
  s->cameraFlags &= ~kCameraZoomReset;
  s->cameraZoom *= k;
  ComputeView3D(s);
}

void SetOrthographic(ScaleObject* s, uint8_t orthographic) {
  const bool want = orthographic != 0;
  if ((s->orthographic != 0) == want) return;
  if (want) {
    ComputeView3D(s);
    s->orthographic = 1;
  } else {
    s->orthographic = 0;
    ComputeView3D(s);
  }
  ComputeView3D(s);
}

double GetCameraDistance(const ScaleObject* s) {
  return Perspective(*s) ? ViewPointDistance(*s) : std::numeric_limits<double>::infinity();
}

double GetViewAngle(const ScaleObject* s) {
  if (!s->is3D || !Perspective(*s)) return 0;
  const double* rect = s->plotRect;
  const double w = (rect[1] - rect[0]) - 2 * s->margins[0] * s->charWidth;
  const double h = std::fabs(rect[2] - rect[3]) - std::fabs(s->lineHeight) * 2 * s->margins[3];
  const double size = h < w ? h : w;
  const double t = 0.5 * size / s->xFactor;
  return t < 0 ? 0 : std::atan(t) * kDegreesPerHalfRadian;
}

void SetViewAngle(ScaleObject* s, double degrees) {
  // Written as a negated comparison so that NaN also ends in orthographic projection, like zero
  // and negative angles.
  if (!(degrees > 1.4901161193847656e-08)) {
    SetOrthographic(s, 1);
    return;
  }
  SetOrthographic(s, 0);
  const double old = GetViewAngle(s);
  // A 2-D subplot has no angle to scale from; a zoom by 0 could not be undone.
  if (old == 0) return;
  // The tangent of the half angle is inversely proportional to xFactor. Going from 53.13 to 90
  // degrees, the tangents are 0.5 and 1, so the zoom is multiplied by 0.5.
  ZoomCamera(s, std::tan(kHalfRadiansPerDegree * old) / std::tan(kHalfRadiansPerDegree * degrees));
}

void BuildRotationMatrix(const double* axis, double angle, double R[3][3]) {
  double a[3] = {0, 0, 1};
  if (axis) {
    const double n = Length3(axis);
    if (n > kTinyLength) {
      Set3(a, axis[0] / n, axis[1] / n, axis[2] / n);
    }
  }
  // Orthonormal basis c0, c1 = a x c0, a; the rotation turns c0 toward c1.
  double c0[3], c1[3];
  // Leaving out the smaller of the x and y components keeps c0 from being zero: for the z axis it
  // is (1, 0, 0).
  if (std::fabs(a[0]) < std::fabs(a[1])) {
    Set3(c0, 0, -a[2], a[1]);
  } else {
    Set3(c0, a[2], 0, -a[0]);
  }
  Normalize3(c0);
  Cross3(a, c0, c1);
  const double c = std::cos(angle), sn = std::sin(angle);
  // The part along the axis is kept and the part across it is turned. About z by 90 degrees the
  // rows are (0, -1, 0), (1, 0, 0), (0, 0, 1), which takes x to y.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      R[i][j] = a[i] * a[j] + c * (c0[i] * c0[j] + c1[i] * c1[j]) +
                sn * (c1[i] * c0[j] - c0[i] * c1[j]);
}

void TransformVector3(const double M[3][3], const double* v, double* out) {
  // The result is gathered in t because callers pass the same array as v and out; writing directly
  // would change v before the later rows read it.
  double t[3];
  for (int i = 0; i < 3; ++i) t[i] = M[i][0] * v[0] + M[i][1] * v[1] + M[i][2] * v[2];
  Copy3(t, out);
}

}  // namespace kvx
