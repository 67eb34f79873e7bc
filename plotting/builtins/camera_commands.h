// The camera commands of 3-D subplots: they read and change the camera of
// the subplot being drawn through the camera functions of the scale and
// write no element. The queries follow the figure-state pattern: with one
// output (or with no input as a statement) they return the current value,
// with an input as a statement they give void.
#pragma once

#include "plotting/builtins/command_entry.h"

namespace kvx {

// campos, camtarget, camup ([vector | "auto" | "manual"]) and vector = ...
[[nodiscard]] int CameraPositionCommand(DrawContract* c);
[[nodiscard]] int CameraTargetCommand(DrawContract* c);
[[nodiscard]] int CameraUpCommand(DrawContract* c);
// camdolly(displacement): moves the target (and, in perspective, the view point).
[[nodiscard]] int CameraDollyCommand(DrawContract* c);
// campan(a1, a2), camorbit(a1 [, a2]), camroll(a), camzoom(k).
[[nodiscard]] int CameraPanCommand(DrawContract* c);
[[nodiscard]] int CameraOrbitCommand(DrawContract* c);
[[nodiscard]] int CameraRollCommand(DrawContract* c);
[[nodiscard]] int CameraZoomCommand(DrawContract* c);
// camva([degrees]): the view angle, 0 for orthographic projection.
[[nodiscard]] int CameraViewAngleCommand(DrawContract* c);
// camproj(["orthographic" | "perspective" | "o" | "p"]).
[[nodiscard]] int CameraProjectionCommand(DrawContract* c);

}  // namespace kvx
