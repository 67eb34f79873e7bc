// The standard menu commands (File, Edit, Figure, Layout, Scale, 3-D) on an
// instance: each has a name and a code; a command runs by code, and answers
// whether it is enabled and whether it is ticked, so a user interface can
// grey and tick its entries. Most act on the selected subplots, where a
// 1 x 1 grid counts as having its only subplot selected. The commands run
// no handler and no redraw: they set the instance's figure-changed (0x1) or
// redraw-requested (0x2) flag, and the caller redraws.
#pragma once

#include <cstdint>

#include "app/store/instance_handle.h"
#include "app/store/zv_memory.h"
#include "graphics/commands/style_record.h"

namespace kvx {

// Codes of the commands (layout R x C is 5 R + C + 41).
enum MenuCommand : int32_t {
  kMenuReset = 1,
  kMenuManipulate = 2,
  kMenuZoom = 3,
  kMenuZoomOut = 4,
  kMenuZoomX = 5,
  kMenuZoomXOut = 6,
  kMenuDrag = 7,
  kMenuDragX = 8,
  kMenuSelect = 9,
  kMenuSelectAll = 10,
  kMenuUnselectAll = 11,
  kMenuScaleLocked = 12,
  kMenuZoomIn = 13,
  kMenuScaleZoomOut = 14,
  kMenuZoomXIn = 15,
  kMenuScaleZoomXOut = 16,
  kMenuLogX = 17,
  kMenuLogY = 18,
  kMenuDbY = 19,
  kMenuSyncNone = 20,
  kMenuSyncX = 21,
  kMenuSyncY = 22,
  kMenuSyncXY = 23,
  kMenuSyncSelect = 24,
  kMenuPerspective = 25,
  kMenuAutoTarget = 26,
  kMenuAutoViewPoint = 27,
  kMenuAutoUpVector = 28,
  kMenuFrame = 29,
  kMenuMargin = 30,
  kMenuLabel = 31,
  kMenuLegend = 32,
  kMenuGridNone = 33,
  kMenuGridBasic = 34,
  kMenuGridFull = 35,
  kMenuGridX = 36,
  kMenuGridY = 37,
  kMenuGridZ = 38,
  kMenuIdleProcessing = 39,
  kMenuSandbox = 40,
  kMenuLayoutFirst = 41,  // 41 .. 65: layouts R x C
  kMenuLayoutLast = 65,
  kMenuLayoutFree = 67,
  kMenuLayoutFixed = 68,
};
// ExecMenuCommand's answer for a code without action.
inline constexpr int kMenuNoAction = 1000;

// The code of a command name (ASCII case ignored, except the x of
// "layout/RxC"); 0 for any other name.
int32_t MenuCommandCode(const char* name, int32_t length);
// The i-th command name of MenuCommandCode's table (from 0), null past the
// last; the layouts "layout/RxC" are not in it.
const char* MenuCommandNameAt(int32_t i);
// Runs a command: 0 (also, without effect, when it is not enabled), 1000 for
// a code without action, or the error of its action.
[[nodiscard]] int ExecMenuCommand(InstanceHandle& instance, int32_t code);
bool IsMenuCommandEnabled(InstanceHandle& instance, int32_t code);
// Whether the entry is ticked; *differs (may be null) tells that the
// selected subplots do not agree on it.
bool IsMenuCommandChecked(InstanceHandle& instance, int32_t code, bool* differs);

// Over the selected subplots: the AND of their words (common), the OR of
// what they can show (available) and the bits in which two of them differ.
// Without figure options allowed (user-interface element 8) the available
// frame, label, legend and margin bits are dropped.
struct SelectedBits {
  uint32_t common = 0;
  uint32_t available = 0;
  uint32_t differing = 0;
};
SelectedBits GetSelectedScaleOptions(InstanceHandle& instance);
// Each selected subplot's scale types become value under mask (limited to
// the types it allows; of log and its alternative, 1 and 8 or 2 and 16, the
// one it lacks); an undo level; a redraw request.
void SetSelectedScaleOptions(InstanceHandle& instance, uint32_t mask,
                             uint32_t value);
SelectedBits GetSelectedFrameOptions(InstanceHandle& instance);
// An undo level, the options set on each selected subplot, the figure state
// stored; repaint without running the draw handlers.
void SetSelectedFrameOptions(InstanceHandle& instance, uint32_t mask,
                             uint32_t value);

// Over the selected subplots that can be scaled (with a draw handler, or in
// a plain script, and a valid scale): all locked; false when there is none.
bool IsSelectedScaleLocked(InstanceHandle& instance, bool* differs);
bool HasSelectedScalable(InstanceHandle& instance);
// Locks every selected subplot unless all are locked, then unlocks them.
void ToggleSelectedScaleLock(InstanceHandle& instance);
// Zooms in (factor above 1) or out by 2 about each selected plot's centre,
// x only when axes_factor is 1; synchronised subplots pass their scale on
// to the unselected ones of their group.
void ZoomSelected(InstanceHandle& instance, double factor, double axes_factor);

// Mode 1 unsynchronises the selected subplots; 2 (x), 4 (y), 8 (both) puts
// them in a new group with the first one's scale.
void SetSelectedScaleSync(InstanceHandle& instance, int32_t mode);
// The selection becomes the first selected synchronised subplot and the
// later ones of its group.
void SelectSyncGroup(InstanceHandle& instance);
// The OR of the selected subplots' sync modes; available 15 with several
// selected, with one 1 when it is synchronised, else 0.
int32_t GetSelectedSyncMode(InstanceHandle& instance, int32_t* available,
                            int32_t* differing);
bool HasSelectedSyncedSubplot(InstanceHandle& instance);

// The camera options over the selected subplots: each value the OR, and
// whether they differ; in the order auto target, auto view point, auto up
// vector, perspective.
struct OptionState {
  bool value = false;
  bool differs = false;
};
// True when a selected subplot is 3-D.
bool GetSelected3DOptions(InstanceHandle& instance, OptionState out[4]);
void SetSelectedAutoTarget(InstanceHandle& instance, bool on);
void SetSelectedAutoViewPoint(InstanceHandle& instance, bool on);
void SetSelectedAutoUpVector(InstanceHandle& instance, bool on);
void SetSelectedPerspective(InstanceHandle& instance, bool on);

// The instance's header record exists within the used record list.
bool InstanceExists(InstanceHandle& instance);
void SetInteractiveHighlight(ZvMemoryBlock* block, bool on);
// The block's standard styles: 'g' is style B, 'x' style C; other letters
// are ignored (Get leaves *style as it was).
void SetStandardStyle(ZvMemoryBlock* block, char letter, const StyleRecord& style);
void GetStandardStyle(const ZvMemoryBlock* block, char letter, StyleRecord* style);
// The style as text: its line-style character (else its marker character,
// else a space) and its colour's code, k b g c r m y w for the exact
// primaries and secondaries, else h(rrggbb); the letter in upper case when
// the style's flag byte has bit 2. text holds kStandardStyleTextBytes.
inline constexpr int kStandardStyleTextBytes = 11;
void FormatStandardStyle(const ZvMemoryBlock* block, char letter, char* text);

}  // namespace kvx
