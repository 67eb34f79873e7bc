// The scene elements of 3-D subplots that draw handlers write: the lights
// and the surface material, which the 3-D renderer reads, and the sensors,
// which constrain the 3-D drag of the elements that share their id.
#pragma once

#include "plotting/builtins/command_entry.h"

namespace kvx {

// lightangle(azimuths, elevations [, colours]): one light element, six cells
// per light (unit direction, then red, green, blue in 0..1).
[[nodiscard]] int LightAngleCommand(DrawContract* c);
// material(values): the five material values, missing ones defaulted.
[[nodiscard]] int MaterialCommand(DrawContract* c);
// sensor3(type, values [, type2, values2], id): a plane ('p', two spanning
// vectors) or sphere ('s', its centre) sensor element per pair.
[[nodiscard]] int SensorCommand(DrawContract* c);

}  // namespace kvx
