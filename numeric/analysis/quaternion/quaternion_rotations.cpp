/*
 * Converts between roll, pitch and yaw angles, quaternions and 3 x 3 matrices, and interpolates
 * between orientations. The functions read their arguments through pointers into the engine's
 * stack, push the results above them, fill these, and drop the arguments last, because the
 * pointers are in use until then. The two conversions from a quaternion normalise it and go
 * through the same rotation matrix.
 */
#include "numeric/analysis/quaternion/quaternion_rotations.h"

#include <cmath>
#include <initializer_list>
#include <numbers>

#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/value_convert.h"
#include "numeric/analysis/quaternion/quaternion_block.h"
#include "numeric/analysis/quaternion/quaternion_math.h"
#include "numeric/analysis/quaternion/quaternion_values.h"

namespace kvx {

namespace {

// Squared norms below this count as the zero quaternion (2^-52).
constexpr double kZeroSquaredNorm = 2.220446049250313e-16;
// |R20| above this is the pitch-at-90-degrees branch of q2rpy.
constexpr double kGimbalThreshold = 0.9999999;
// Dot products above this interpolate linearly in qslerp.
constexpr double kLinearSlerpDot = 0.9995;

// The rotation matrix of a unit quaternion, row by row.
struct Rotation {
  double r[3][3];
};

// The entries are quadratic in q, so q and -q give the same matrix, and a q of norm n would scale
// it by n squared; hence callers pass a normalised one.
Rotation RotationOf(const Quat& q) {
  const double w = q.w, x = q.x, y = q.y, z = q.z;
  return {{{w * w + x * x - y * y - z * z, 2 * (x * y - w * z), 2 * (w * y + x * z)},
           {2 * (w * z + x * y), w * w - x * x + y * y - z * z, 2 * (y * z - w * x)},
           {2 * (x * z - w * y), 2 * (w * x + y * z), w * w - x * x - y * y + z * z}}};
}

Quat Normalised(const Quat& q) {
  const double n = std::sqrt(SquaredNorm(q));
  return {q.w / n, q.x / n, q.y / n, q.z / n};
}

// Brings the value at depth to the top, makes it a quaternion and puts it
// back.
int ConvertInPlace(EngineContext* ctx, int32_t depth) {
  // Rotating depth + 1 values by 1 and later by depth makes a full turn, so the order is restored
  // even when the conversion fails. For depth 2, (a, b, c) becomes (b, c, a) and then (a, b, c)
  // again.
  RotateValues(ctx, depth + 1, 1);
  const int e = ConvertToQuaternion(ctx, 0);
  RotateValues(ctx, depth + 1, depth);
  return e;
}

}  // namespace

int QuaternionFromRpy(EngineContext* ctx, int, int, uintptr_t) {
  CommonSizeArg args[3];
  int32_t ndims = 0;
  uint32_t udims[kMaxQuaternionDims] = {};
  int64_t count = 0;
  CommonSizeRequest request;
  request.want_double = true;
  if (int e = GetCommonSize(ctx, 3, request, args, {&ndims, udims, kMaxQuaternionDims, &count}))
    return e == kErrWrongType ? kErrWrongType46 : e;
  int32_t dims[kMaxQuaternionDims];
  for (int32_t k = 0; k < ndims && k < kMaxQuaternionDims; ++k) dims[k] = static_cast<int32_t>(udims[k]);
  QuaternionView q;
  if (int e = AllocQuaternion(ctx, ndims, dims, &q)) return e;
  // args[0] is the last argument (yaw).
  const CommonSizeArg& roll = args[2];
  const CommonSizeArg& pitch = args[1];
  const CommonSizeArg& yaw = args[0];
  for (int64_t i = 0; i < q.count; ++i) {
    // The products below need half angles, and a scalar argument is read at element 0 each time. A
    // yaw of pi/2 alone gives cy = sy = 0.7071, so w = z = 0.7071 and x = y = 0.
    const double r = roll.re[roll.non_scalar ? i : 0] / 2;
    const double p = pitch.re[pitch.non_scalar ? i : 0] / 2;
    const double y = yaw.re[yaw.non_scalar ? i : 0] / 2;
    const double cr = std::cos(r), sr = std::sin(r);
    const double cp = std::cos(p), sp = std::sin(p);
    const double cy = std::cos(y), sy = std::sin(y);
    q.w[i] = cr * cp * cy + sr * sp * sy;
    q.x[i] = sr * cp * cy - cr * sp * sy;
    q.y[i] = cr * sp * cy + sr * cp * sy;
    q.z[i] = cr * cp * sy - sr * sp * cy;
  }
  DropValues(ctx, 1, 3);
  return kOk;
}

int QuaternionToRpy(EngineContext* ctx, int, int nargout, uintptr_t) {
  QuaternionView q;
  if (GetQuaternion(ctx, 0, &q) != kOk) return kErrWrongType46;
  const int outputs = nargout < 1 ? 1 : nargout > 3 ? 3 : nargout;
  double* angle[3] = {nullptr, nullptr, nullptr};  // roll, pitch, yaw
  // Pushed in reverse, so that roll, the first output, ends on top.
  for (int k = outputs - 1; k >= 0; --k)
    if (int e = PushNDArray(ctx, q.ndims, q.dims, &angle[k], nullptr)) return e;
  for (int64_t i = 0; i < q.count; ++i) {
    const Quat v{q.w[i], q.x[i], q.y[i], q.z[i]};
    double roll = 0, pitch = 0, yaw = 0;
    // Written as a negation so that a NaN goes on to the formulas and yields NaN angles, while a
    // zero quaternion keeps three zeros.
    if (!(SquaredNorm(v) < kZeroSquaredNorm)) {
      const Rotation m = RotationOf(Normalised(v));
      const double r20 = m.r[2][0];
      // Near a pitch of 90 degrees roll and yaw turn about the same axis, so roll stays 0 and yaw
      // takes the whole turn. The other branch also keeps the argument of asin within -1 to 1.
      if (std::fabs(r20) > kGimbalThreshold) {
        pitch = r20 >= 0 ? -std::numbers::pi / 2 : std::numbers::pi / 2;
        if (outputs > 2) yaw = std::atan2(-m.r[0][1], -r20 * m.r[0][2]);
      } else {
        roll = std::atan2(m.r[2][1], m.r[2][2]);
        if (outputs > 1) pitch = std::asin(-r20);
        if (outputs > 2) yaw = std::atan2(m.r[1][0], m.r[0][0]);
      }
    }
    const double values[3] = {roll, pitch, yaw};
    for (int k = 0; k < outputs; ++k) angle[k][i] = values[k];
  }
  DropValues(ctx, outputs, 1);
  return kOk;
}

int QuaternionToMatrix(EngineContext* ctx, int, int, uintptr_t) {
  QuaternionView q;
  if (GetQuaternion(ctx, 0, &q) != kOk) return kErrWrongType46;
  if (q.count != 1) return kErrBadSize;
  const Quat v{q.w[0], q.x[0], q.y[0], q.z[0]};
  double* out = nullptr;
  if (int e = PushMatrix(ctx, 3, 3, &out, nullptr)) return e;
  if (SquaredNorm(v) < kZeroSquaredNorm) {
    for (int k = 0; k < 9; ++k) out[k] = k % 4 == 0 ? 1 : 0;
  } else {
    const Rotation m = RotationOf(Normalised(v));
    // The matrix is stored row by row: r[0][2] goes to out[2].
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) out[3 * r + c] = m.r[r][c];
  }
  DropValues(ctx, 1, 1);
  return kOk;
}

int QuaternionSlerp(EngineContext* ctx, int, int, uintptr_t) {
  // Both conversions come before any view is taken, since they move stack values and would leave
  // the pointers stale.
  if (int e = ConvertInPlace(ctx, 2)) return e == kErrWrongType ? kErrWrongType46 : e;
  if (int e = ConvertInPlace(ctx, 1)) return e == kErrWrongType ? kErrWrongType46 : e;
  QuaternionView q1, q2;
  DoubleArrayView t;
  if (GetQuaternion(ctx, 2, &q1) != kOk || GetQuaternion(ctx, 1, &q2) != kOk ||
      GetDoubleArray(ctx, 0, &t) != kOk)
    return kErrWrongType46;
  int32_t ndims = t.ndims;
  const int32_t* dims = t.dims;
  int64_t count = t.count;
  // Single values fit any size; the others must agree. A 1 x 5 t with two single quaternions gives
  // 1 x 5, but a 3 x 1 q1 with that t is refused.
  for (const QuaternionView* q : {&q1, &q2}) {
    if (q->count == 1) continue;
    if (count != 1 && !SameDims(ndims, dims, q->ndims, q->dims)) return kErrIncompSize;
    ndims = q->ndims;
    dims = q->dims;
    count = q->count;
  }
  for (const QuaternionView* q : {&q1, &q2})
    for (int64_t i = 0; i < q->count; ++i) {
      const Quat n = Normalised({q->w[i], q->x[i], q->y[i], q->z[i]});
      q->w[i] = n.w;
      q->x[i] = n.x;
      q->y[i] = n.y;
      q->z[i] = n.z;
    }
  QuaternionView r;
  if (int e = AllocQuaternion(ctx, ndims, dims, &r)) return e;
  auto at = [](const QuaternionView& q, int64_t i) {
    const int64_t j = q.count == 1 ? 0 : i;
    return Quat{q.w[j], q.x[j], q.y[j], q.z[j]};
  };
  for (int64_t i = 0; i < r.count; ++i) {
    const Quat a = at(q1, i);
    const Quat b = at(q2, i);
    const double s = t.re[t.count == 1 ? 0 : i];
    const double d = a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z;
    Quat out;
    if (d > kLinearSlerpDot) {
      out = {(1 - s) * a.w + s * b.w, (1 - s) * a.x + s * b.x, (1 - s) * a.y + s * b.y,
             (1 - s) * a.z + s * b.z};
    } else {
      // Rounding can push d just below -1, where acos would return NaN. Values above 1 took the
      // linear branch.
      const double theta = d < -1 ? s * std::numbers::pi : s * std::acos(d);
      // u is the part of b perpendicular to a. It vanishes when b is -a, and then a perpendicular
      // direction is chosen: x for a real a, otherwise 1 - a.w * a, whose dot product with a unit
      // a is zero.
      Quat u{b.w - d * a.w, b.x - d * a.x, b.y - d * a.y, b.z - d * a.z};
      if (SquaredNorm(u) == 0) {
        if (a.x == 0 && a.y == 0 && a.z == 0)
          u = {0, 1, 0, 0};
        else
          u = {1 - a.w * a.w, -a.w * a.x, -a.w * a.y, -a.w * a.z};
      }
      u = Normalised(u);
      // For a = 1, b = {0, 1, 0, 0} and s = 0.5, d is 0 and theta pi/4, giving {0.7071, 0.7071, 0,
      // 0}. s is not clamped, so values outside 0 to 1 continue along the circle.
      const double c = std::cos(theta), sn = std::sin(theta);
      out = {c * a.w + sn * u.w, c * a.x + sn * u.x, c * a.y + sn * u.y, c * a.z + sn * u.z};
    }
    r.w[i] = out.w;
    r.x[i] = out.x;
    r.y[i] = out.y;
    r.z[i] = out.z;
  }
  DropValues(ctx, 1, 3);
  return kOk;
}

}  // namespace kvx
