// zvrun's mouse commands on the current figure: press, drag, release,
// hover, wheel, mode, cursor, a key into a text field, and views of the
// event record and the undo levels.
#pragma once

#include <string_view>

#include "app/store/zv_memory.h"

namespace kvx {

struct DriverPaintSize;

// Runs a mouse command line (":press X Y [shift]", ":drag X Y [shift]",
// ":release [X Y]" (the release has no position), ":hover X Y",
// ":wheel X Y DY", ":mode N", ":cursor X Y", ":key CODE", ":hit",
// ":levels", ":limits K"); false when the line is none of them, else true
// with the entry's code. ":hit" prints the event record's valid fields,
// ":levels" the number of undo levels, the current one and its tag,
// ":limits" subplot K's x and y limits. Before a press, hover, wheel or
// cursor at a position, a figure without a rectangle yet is painted at a
// new window's size, and one whose controls were never painted is painted
// as it stands (printing nothing), as the desktop program paints a figure
// before a click reaches it; that paint is the last one of *last_paint.
// A press that answers 10200 having done its work (a mousedown handler ran
// and nothing follows) gives 0; for another 10200, *text says what the
// press, drag or release came to.
bool RunMouseCommand(ZvMemoryBlock** block_ref, DriverPaintSize* last_paint, std::string_view line,
                     int* rc, const char** text);

}  // namespace kvx
