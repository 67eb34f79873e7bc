// Drawing an instance's display list one subplot section at a time. A
// section runs from a subplot header element [76, -1, -1, 1, k] up to the
// next header or the end of the list. The framework gathers what an
// instance's drawing needs (its list, scratch cells, subplot records,
// styles, which subplots show a figure with mouse handlers, the edited text
// field and the gesture rectangle) into an InstanceDrawing and walks the
// sections with one cursor.
#pragma once

#include <cstdint>

#include "graphics/commands/display_list.h"
#include "graphics/commands/style_record.h"
#include "graphics/render/device.h"
#include "graphics/render/subplot_record.h"

namespace kvx {

// The zoom or selection rectangle of a running gesture, in pixels of the
// gesture's subplot; both y values 0 for a zoom along x only.
struct GestureRectangle {
  bool shown = false;
  int32_t subplot = -1;      // the subplot under the pointer at the press
  uint32_t followers = 0;    // bit j: subplot j follows the gesture
  double xa = 0, ya = 0, xb = 0, yb = 0;
  // Select-mode layout drag: the outer rectangles of the selected subplots
  // drawn displaced by (ghost_dx, ghost_dy).
  bool ghost = false;
  uint32_t selection = 0;
  double ghost_dx = 0, ghost_dy = 0;
};

// The instance as the subplot drawing reads it: the display list (the
// committed block, or the open list while its draw handler runs) and the
// free cells after it, the subplot records of its grid and its eight styles.
// A subplot is drawn highlighted when the setting is on and its bit in
// `interactive` is set.
struct InstanceDrawing {
  double* list = nullptr;      // the renderer writes layout cells back
  int32_t list_cells = 0;
  double* scratch = nullptr;
  int32_t scratch_cells = 0;
  SubplotRecord* subplots = nullptr;
  int32_t subplot_count = 0;
  const StyleRecord* styles = nullptr;  // eight
  bool highlight = false;               // the interactive-highlight setting
  uint32_t interactive = 0;  // bit k: subplot k's figure declares mouse handlers
  // The edited text field: subplot (-1 none), element position, selection.
  int32_t text_field[4] = {-1, -1, 0, 0};
  GestureRectangle gesture;
};

// A position in the list, on a subplot header.
struct SubplotCursor {
  int32_t position = 0;
};

// The outline drawn for a gesture when the device has no focus rectangle:
// dashed, opaque black.
const StyleRecord& SelectionOutlineStyle();

// Draws the section at the cursor through the renderer and moves the cursor
// to the next header or the end, then draws the gesture rectangle in every
// subplot that follows the gesture. True when another subplot follows;
// false, nothing drawn, without callbacks or list, or when the cursor is not
// on the header of one of the instance's subplots.
bool DrawSubplot(const InstanceDrawing& instance, SubplotCursor* cursor, bool renderer_flag,
                 const DeviceCallbacks* callbacks, void* device);

// Clips to the rectangle, fills it with the figure background (fill kind 0)
// and restores the clip; nothing without callbacks or fill slot.
void ClearFigureBackground(double x0, double x1, double y0, double y1,
                           const DeviceCallbacks* callbacks, void* device);

// The closed outline (xa, ya) (xb, ya) (xb, yb) (xa, yb) through slot 2.
void DrawSelectionOutline(double xa, double xb, double ya, double yb, const StyleRecord* style,
                          const DeviceCallbacks* callbacks, void* device);

// Section k of a list, counted by position: with a leading header section k
// begins at the (k + 1)-th header, else the elements before the first
// header are section 0. k < 0: the position after the last header's
// element (0 without headers). False when section k does not exist.
bool FindSectionPosition(const DisplayListView& list, int32_t k, int32_t* position);

// Bytes of the buffer JoinListItem writes into.
constexpr int32_t kJoinedItemBytes = 512;

// Item n (from 0) of a list text whose items end at ',', LF, CR or CR LF,
// joined with the suffix by the separator (0: none; not doubled), into the
// caller's buffer, zero-terminated, at most 511 bytes. The buffer, or null
// when the list has fewer items. out_length (may be null) gets the length.
const char* JoinListItem(const char* suffix, const char* list, int32_t n, int32_t* out_length,
                         char separator, char (&buffer)[kJoinedItemBytes]);

}  // namespace kvx
