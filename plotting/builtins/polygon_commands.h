// The implementations behind plotpoly, mesh and surf: each appends one
// polygon set (kind 17) of vertices, optional colour data and a face table
// to the open display list, marks the subplot 3-D and widens its limits.
#pragma once

#include "plotting/builtins/command_entry.h"

namespace kvx {

// plotpoly(x, y, z, faces) or plotpoly(x, y, z, colours, faces), faces an
// index matrix or "strip" or "fan"; then an options text, a style
// structure and an id.
[[nodiscard]] int AppendPolygons(DrawContract* c);
// mesh(z) / mesh(x, y, z) and surf likewise, then colours, an options
// text, a style and an id: one quadrilateral per grid cell. mesh outlines
// the faces, surf fills them.
[[nodiscard]] int AppendSurface(DrawContract* c, bool surf);
[[nodiscard]] int AppendMesh(DrawContract* c);
[[nodiscard]] int AppendSurf(DrawContract* c);

}  // namespace kvx
