// Quaternions and rotations in three dimensions: roll, pitch and yaw angles
// (about the fixed x, y and z axes, roll first), the rotation matrix of a
// quaternion, and spherical interpolation between orientations.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// rpy2q(roll, pitch, yaw): quaternions of qz(yaw) qy(pitch) qx(roll), the
// angles expanded to their common size.
[[nodiscard]] int QuaternionFromRpy(EngineContext* ctx, int nargin, int nargout,
                                    uintptr_t selector);
// [roll, pitch, yaw] = q2rpy(q): the angles of the normalised quaternions.
[[nodiscard]] int QuaternionToRpy(EngineContext* ctx, int nargin, int nargout,
                                  uintptr_t selector);
// q2mat(q): the 3 x 3 rotation matrix of one quaternion.
[[nodiscard]] int QuaternionToMatrix(EngineContext* ctx, int nargin, int nargout,
                                     uintptr_t selector);
// qslerp(q1, q2, t): interpolation along the great arc from q1 to q2, with
// no shorter-arc choice.
[[nodiscard]] int QuaternionSlerp(EngineContext* ctx, int nargin, int nargout,
                                  uintptr_t selector);

}  // namespace kvx
