/*
 * Turns menu command names into codes, tells whether a command is enabled or checked, and carries
 * it out on the selected subplots of an instance. ExecMenuCommand first asks IsMenuCommandEnabled,
 * then hands the work to setters that walk the selection with ForEachSelected. The state shown in
 * the menu comes from the same selection: one word of bits per subplot is gathered by AND and OR,
 * so a bit can be on everywhere, on in some, or off. Range tests and lookup tables subtract the
 * first code of a group, so the order of the command codes and of these tables must stay in step.
 */
#include "app/menus/menu_commands.h"

#include <cstring>
#include <iterator>
#include <utility>

#include "app/figures/figure_layout.h"
#include "app/figures/figure_state.h"
#include "app/handlers/host_interface.h"
#include "app/handlers/idle_handlers.h"
#include "app/menus/menus.h"
#include "app/store/instance_handle.h"
#include "app/store/instances.h"
#include "app/store/record_list.h"
#include "app/store/ui_options.h"
#include "app/store/var_store.h"
#include "app/store/instance_values.h"
#include "engine/core/error_codes.h"
#include "graphics/render/camera_view.h"
#include "graphics/render/scale_mapping.h"
#include "graphics/render/scale_record.h"
#include "graphics/render/scale_zoom.h"

namespace kvx {
namespace {

struct NamedCommand {
  const char* name;
  int32_t code;
};
// The names must be in lower case, since SameNoCase lowers only the caller's text.
// MenuCommandNameAt exposes the positions in this table. The "layout/RxC" names are not listed
// here because MenuCommandCode works them out.
constexpr NamedCommand kNamedCommands[] = {
    {"file/reset", kMenuReset},
    {"action/manipulate", kMenuManipulate},
    {"action/zoom", kMenuZoom},
    {"action/zoom-x", kMenuZoomX},
    {"action/drag", kMenuDrag},
    {"action/select", kMenuSelect},
    {"edit/select-all", kMenuSelectAll},
    {"edit/unselect-all", kMenuUnselectAll},
    {"scale/locked", kMenuScaleLocked},
    {"scale/zoom-in", kMenuZoomIn},
    {"scale/zoom-out", kMenuScaleZoomOut},
    {"scale/zoom-x-in", kMenuZoomXIn},
    {"scale/zoom-x-out", kMenuScaleZoomXOut},
    {"scale/log-x", kMenuLogX},
    {"scale/log-y", kMenuLogY},
    {"scale/db-y", kMenuDbY},
    {"scale-sync/no", kMenuSyncNone},
    {"scale-sync/x", kMenuSyncX},
    {"scale-sync/y", kMenuSyncY},
    {"scale-sync/xy", kMenuSyncXY},
    {"scale-sync/select", kMenuSyncSelect},
    {"3d/perspective", kMenuPerspective},
    {"3d/auto-target", kMenuAutoTarget},
    {"3d/auto-view-point", kMenuAutoViewPoint},
    {"3d/auto-up-vector", kMenuAutoUpVector},
    {"figure/frame", kMenuFrame},
    {"figure/margin", kMenuMargin},
    {"figure/label", kMenuLabel},
    {"figure/legend", kMenuLegend},
    {"grid/no", kMenuGridNone},
    {"grid/basic", kMenuGridBasic},
    {"grid/full", kMenuGridFull},
    {"grid/x", kMenuGridX},
    {"grid/y", kMenuGridY},
    {"grid/z", kMenuGridZ},
    {"zv/idle-processing", kMenuIdleProcessing},
    {"zv/sandbox", kMenuSandbox},
    {"layout/free", kMenuLayoutFree},
    {"layout/fixed", kMenuLayoutFixed},
};

// The interaction mode of the codes 2 .. 9.
constexpr int32_t kModeOfCode[] = {kModeManipulate, kModeZoom, kModeZoomOut, kModeZoomX,
                                   kModeZoomXOut,   kModeDrag, kModeDragX,   kModeSelect};

// Scale-type bits of the log and dB commands, the sync modes of the sync
// commands, the figure options of the frame to grid commands.
constexpr uint32_t kScaleBitOfCode[] = {0x1, 0x2, 0x10};
// The union of the bits above, 0x1 | 0x2 | 0x10, so that a log or dB command writes the three
// types together.
constexpr uint32_t kScaleCommandMask = 0x13;
// Indexed by code - kMenuSyncNone.
constexpr int32_t kSyncOfCode[] = {kSyncNone, kSyncX, kSyncY, kSyncXY};
// Indexed by code - kMenuFrame, so an entry added or moved here needs the same change in the
// command codes.
constexpr uint32_t kOptionOfCode[] = {kOptionFrame,    kOptionMargin,   kOptionLabel,
                                      kOptionLegend,   kOptionGridNone, kOptionGridBasic,
                                      kOptionGridFull, kOptionGridX,    kOptionGridY,
                                      kOptionGridZ};
// The options element 8 (figure options) governs.
constexpr uint32_t kFigureOptionsMask = 0xFE07FFFF;

// Folds ASCII letters only, independent of the locale.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares by length, so the caller's text needs no terminating zero; name needs one and must
// already be in lower case.
bool SameNoCase(const char* a, int32_t length, const char* name) {
  const size_t n = std::strlen(name);
  if (static_cast<size_t>(length) != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (Lower(a[i]) != name[i]) return false;
  return true;
}

// Rows and columns of a layout code; false for a code outside the grids.
bool LayoutOfCode(int32_t code, int32_t* rows, int32_t* columns) {
  // The offset from kMenuLayoutFirst is 5 * rows + columns: offset 13 gives 13 / 5 = 2 rows and 13
  // % 5 = 3 columns.
  if (code < kMenuLayoutFirst || code > kMenuLayoutLast) return false;
  *rows = (code - kMenuLayoutFirst) / 5;
  *columns = (code - kMenuLayoutFirst) % 5;
  // An offset such as 10 gives 2 rows and 0 columns and is refused here. The outputs are written
  // even then, so callers may use them only after true. Columns cannot exceed 4 because of the
  // remainder by 5.
  return *rows >= 1 && *rows <= 4 && *columns >= 1;
}

// The selected subplots as a mask: the only one of a 1 x 1 grid, else the
// selection within the grid.
uint32_t SelectedMask(const InstanceRecord* record) {
  // Without a record nothing is selected, which lets ForEachSelected take a null record.
  if (record == nullptr) return 0;
  const int32_t n = InstanceSubplotCount(record);
  if (n == 0) return 0;
  // A single subplot counts as selected whatever the selection word holds.
  if (record->rows == 1 && record->columns == 1) return 1;
  // Shifting a 32-bit value by 32 is undefined, hence the separate case. The mask drops selection
  // bits beyond the present grid: with n = 4 it is 0xF.
  const uint32_t all = n >= 32 ? ~0u : (1u << n) - 1;
  return record->selection & all;
}

// Calls f(index, subplot) in ascending order. The mask is taken once beforehand, so a change of
// the selection inside f does not alter which subplots are visited.
template <typename F>
void ForEachSelected(InstanceRecord* record, F f) {
  const uint32_t mask = SelectedMask(record);
  for (int32_t k = 0; k < kMaxSubplots; ++k)
    if ((mask >> k & 1u) != 0) f(k, record->subplots[k]);
}

// Accumulates AND, OR and differences of one word per subplot.
struct BitsAccumulator {
  // The first word seeds `all`; starting the AND from 0 would keep it at 0. Words 0x3 and 0x1 give
  // all = 0x1, some = 0x3 and differing = 0x2. Without any word the three results are 0.
  bool any = false;
  uint32_t all = 0, some = 0;
  void Add(uint32_t word) {
    all = any ? all & word : word;
    some |= word;
    any = true;
  }
  uint32_t differing() const { return all ^ some; }
};

// A subplot the scale commands act on: one with a mapping, drawn by a draw
// handler or by the instance's script (`script`: a plain-script instance).
bool Scalable(const SubplotRecord& s, bool script) {
  // Both parts are needed: a subplot with a source of drawing but no valid mapping is left out.
  return (s.drawHandler >= 0 || script) && s.scale.mappingValid != 0;
}

// Whether the scale commands treat the instance as a plain script.
bool ScriptForScale(InstanceHandle& h) {
  return h.record() != nullptr && IsScriptInstance(h.block(), h.id());
}

void PushLevel(InstanceHandle& h, uint32_t tag) {
  ZvMemoryBlock* block = h.block();
  const int32_t instance = h.id();
  // A full store keeps no level; the command itself still applies.
  (void)PushUndoLevel(block, instance, tag);
}

// Only sets a flag and draws nothing itself. The setters pass a record fetched again after
// PushLevel, so no pointer from before the push is used here.
void RequestRedraw(InstanceRecord* record) { record->flags |= kInstanceRedrawRequested; }

// The three-state answer of a bit over the selected subplots.
bool BitChecked(const SelectedBits& bits, uint32_t bit, bool* differs) {
  // The answer is true only for a bit set in the whole selection. A bit set in just some subplots
  // gives false with *differs true.
  if (differs != nullptr) *differs = (bits.differing & bit) != 0;
  return (bits.common & bit) != 0;
}

// A word's AND, the OR of what can be shown and the differences over the
// selected subplots; without figure options allowed the options element 8
// governs are not available.
template <typename Word, typename Available>
SelectedBits CollectSelectedBits(InstanceHandle& h, Word word, Available available) {
  // Current bits are joined by AND but the available ones by OR: an option can be offered as soon
  // as one selected subplot supports it, while it counts as on only when it is on in each of them.
  ZvMemoryBlock* block = h.block();
  const int32_t instance = h.id();
  SelectedBits out;
  InstanceRecord* record = h.record();
  BitsAccumulator words;
  ForEachSelected(record, [&](int32_t, SubplotRecord& s) {
    words.Add(word(s.scale));
    out.available |= available(s.scale);
  });
  out.common = words.any ? words.all : 0;
  out.differing = words.differing();
  if (record != nullptr && !IsUIElementEnabled(block, instance, kUIFigureOptions))
    out.available &= kFigureOptionsMask;
  return out;
}

}  // namespace

// Answers 0 for an empty, null or unknown name.
int32_t MenuCommandCode(const char* name, int32_t length) {
  if (name == nullptr || length <= 0) return 0;
  // Testing the length first keeps the reads of name[7] to name[9] within the text. "layout/2x3"
  // gives 5 * 2 + 3 = 13 above kMenuLayoutFirst, which LayoutOfCode takes apart again. The prefix
  // ignores case, but the "x" between the digits must be in lower case.
  if (length == 10 && SameNoCase(name, 7, "layout/") && name[7] >= '1' && name[7] <= '4' &&
      name[8] == 'x' && name[9] >= '1' && name[9] <= '4')
    return 5 * (name[7] - '0') + (name[9] - '0') + kMenuLayoutFirst;
  for (const NamedCommand& c : kNamedCommands)
    if (SameNoCase(name, length, c.name)) return c.code;
  return 0;
}

// A caller can list the names by counting up from 0 until it gets null.
const char* MenuCommandNameAt(int32_t i) {
  constexpr int32_t count = static_cast<int32_t>(std::size(kNamedCommands));
  return i >= 0 && i < count ? kNamedCommands[i].name : nullptr;
}

bool InstanceExists(InstanceHandle& h) {
  return h.record() != nullptr &&
         h.header(nullptr) == kOk;
}

SelectedBits GetSelectedScaleOptions(InstanceHandle& h) {
  return CollectSelectedBits(h, [](const ScaleObject& s) {
        // Starts at 0 so that the word is defined even if GetScaleType leaves it untouched.
        uint32_t type = 0;
        GetScaleType(&s, &type);
        return type;
      },
      [](const ScaleObject& s) { return GetAllowedScaleTypes(&s); });
}

// Offers each selected subplot the bits of value that mask covers. The request is adapted per
// subplot, so one call can leave the subplots with different types.
void SetSelectedScaleOptions(InstanceHandle& h, uint32_t mask, uint32_t value) {
  InstanceRecord* record = h.record();
  if (record == nullptr) return;
  ForEachSelected(record, [&](int32_t, SubplotRecord& s) {
    uint32_t type = 0;
    GetScaleType(&s.scale, &type);
    // Works on a copy because the choice depends on this subplot's own type. With value 0x12, a
    // subplot that has 0x2 drops that bit and is given 0x10, while one without 0x2 is given 0x2.
    // That is how choosing dB y replaces logarithmic y, and the reverse.
    uint32_t v = value;
    // Of a type and its alternative only the one the subplot lacks is taken.
    for (const auto& [a, b] : {std::pair<uint32_t, uint32_t>{0x1, 0x8}, {0x2, 0x10}})
      if ((v & a) != 0 && (v & b) != 0) v &= (type & a) != 0 ? ~a : ~b;
    // Narrowing the mask keeps types this subplot does not allow out of the request.
    SetScaleType(&s.scale, v, mask & GetAllowedScaleTypes(&s.scale));
  });
  PushLevel(h, kUndoTagScale);
  RequestRedraw(h.record());
}

SelectedBits GetSelectedFrameOptions(InstanceHandle& h) {
  return CollectSelectedBits(h, [](const ScaleObject& s) { return GetFigureOptions(&s); },
      [](const ScaleObject& s) { return GetAvailableFigureOptions(&s); });
}

void SetSelectedFrameOptions(InstanceHandle& h, uint32_t mask, uint32_t value) {
  if (h.record() == nullptr) return;
  // The level is pushed before the options change, whereas the scale setters push theirs after the
  // change.
  PushLevel(h, kUndoTagFrame);
  // Fetched after the push instead of being kept from the test above; ForEachSelected copes with
  // null.
  InstanceRecord* record = h.record();
  ForEachSelected(record, [&](int32_t, SubplotRecord& s) { SetFigureOptions(&s.scale, value, mask); });
  // Has to follow the loop, so that the variables are stored from the options just set.
  StoreFigureStateVariables(h);
  if (InstanceRecord* r = h.record())
    r->flags |= kInstanceFigureChanged | kInstanceStateChanged;
}

// True when there is at least one scalable subplot in the selection and all such subplots are
// locked. One locked and one unlocked give false with *differs true; with nothing scalable both
// answers are false.
bool IsSelectedScaleLocked(InstanceHandle& h, bool* differs) {
  bool any = false, all = true, some = false;
  const bool script = ScriptForScale(h);
  ForEachSelected(h.record(), [&](int32_t, SubplotRecord& s) {
    if (!Scalable(s, script)) return;
    const bool locked = IsScaleLocked(&s.scale);
    any = true;
    all = all && locked;
    some = some || locked;
  });
  if (differs != nullptr) *differs = any && all != some;
  return any && all;
}

bool HasSelectedScalable(InstanceHandle& h) {
  bool any = false;
  const bool script = ScriptForScale(h);
  ForEachSelected(h.record(),
                  [&](int32_t, SubplotRecord& s) { any = any || Scalable(s, script); });
  return any;
}

void ToggleSelectedScaleLock(InstanceHandle& h) {
  InstanceRecord* record = h.record();
  if (record == nullptr) return;
  // Decided once, before the loop changes the locks. A mixed selection counts as not locked, so
  // the first toggle locks the whole selection and the next one unlocks it. The decision looks at
  // scalable subplots only, but the loop then acts on each selected one.
  const bool unlock = IsSelectedScaleLocked(h, nullptr);
  ForEachSelected(record, [&](int32_t, SubplotRecord& s) {
    if (unlock)
      UnlockScale(&s.scale);
    else
      LockScale(&s.scale);
  });
  PushLevel(h, kUndoTagScale);
  RequestRedraw(h.record());
}

// The factors act as switches: factor above 1 zooms in, anything else zooms out, and an
// axes_factor of exactly 1.0 limits the zoom to x. The amount of the zoom is left to the scale
// functions.
void ZoomSelected(InstanceHandle& h, double factor, double axes_factor) {
  InstanceRecord* record = h.record();
  if (record == nullptr) return;
  const uint32_t selected = SelectedMask(record);
  const int32_t n = InstanceSubplotCount(record);
  ForEachSelected(record, [&](int32_t k, SubplotRecord& s) {
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    GetPlotRect(&s.scale, &x0, &x1, &y0, &y1);
    // The zoom is centred on the middle of the plot rectangle. Zooming in takes two corners, and
    // the same point is given for both.
    const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    const bool x_only = axes_factor == 1.0;
    if (factor > 1) {
      if (x_only)
        ZoomScaleInX(&s.scale, cx, cx);
      else
        ZoomScaleIn(&s.scale, cx, cx, cy, cy);
    } else if (x_only) {
      ZoomScaleOutX(&s.scale, cx);
    } else {
      ZoomScaleOut(&s.scale, cx, cy);
    }
    // Carries the new scale over to the unselected subplots of the same sync group. The selected
    // ones are skipped because they get their own turn in the loop; copying to them as well would
    // zoom them twice.
    if (s.syncMode > kSyncNone)
      for (int32_t j = 0; j < n; ++j)
        if ((selected >> j & 1u) == 0 && record->subplots[j].syncGroup == s.syncGroup)
          CopySubplotScale(record, k, j, s.syncMode);
  });
  PushLevel(h, kUndoTagScale);
  RequestRedraw(h.record());
}

// Takes the selected subplots out of their groups, then joins them in one new group unless the
// mode is kSyncNone. It pushes no undo level and requests no redraw itself.
void SetSelectedScaleSync(InstanceHandle& h, int32_t mode) {
  InstanceRecord* record = h.record();
  if (record == nullptr) return;
  const uint32_t selected = SelectedMask(record);
  for (int32_t k = 0; k < kMaxSubplots; ++k)
    if ((selected >> k & 1u) != 0) SetSubplotSyncGroup(h, k, 0, kSyncNone);
  if (mode == kSyncNone) return;
  const int32_t group = NextSyncGroup(h);
  int32_t first = -1;
  for (int32_t k = 0; k < kMaxSubplots; ++k) {
    if ((selected >> k & 1u) == 0) continue;
    SetSubplotSyncGroup(h, k, group, mode);
    // The lowest selected subplot sets the scale for the others: with 1, 3 and 4 selected, the
    // scale of 1 is copied to 3 and to 4.
    if (first < 0)
      first = k;
    else
      CopySubplotScale(record, first, k, mode);
  }
}

// Replaces the selection according to the sync group of the lowest selected subplot that is
// synced. If no selected subplot is synced, the selection stays as it is.
void SelectSyncGroup(InstanceHandle& h) {
  InstanceRecord* record = h.record();
  if (record == nullptr) return;
  const uint32_t selected = SelectedMask(record);
  const int32_t n = InstanceSubplotCount(record);
  for (int32_t k = 0; k < n; ++k) {
    const SubplotRecord& s = record->subplots[k];
    if ((selected >> k & 1u) == 0 || s.syncMode <= kSyncNone) continue;
    uint32_t mask = 0;
    for (int32_t j = k; j < n; ++j) {
      const SubplotRecord& t = record->subplots[j];
      if (j == k || (t.syncGroup == s.syncGroup && t.syncMode > kSyncNone)) mask |= 1u << j;
    }
    // Written only once the mask is complete, and followed by the return, so that a second group
    // in the old selection has no effect.
    record->selection = mask;
    record->flags |= kInstanceFigureChanged;
    return;
  }
}

// Returns the OR of the modes, unlike the scale and frame words, which are judged by their AND.
// Modes 1 and 2 give 3, with both bits reported as differing.
int32_t GetSelectedSyncMode(InstanceHandle& h, int32_t* available, int32_t* differing) {
  BitsAccumulator modes;
  int32_t count = 0;
  bool synced = false;
  ForEachSelected(h.record(), [&](int32_t, SubplotRecord& s) {
    modes.Add(static_cast<uint32_t>(s.syncMode));
    synced = s.syncMode > kSyncNone;
    ++count;
  });
  // IsMenuCommandEnabled tests the kSync values against this word. Several subplots offer the low
  // four bits, a single synced one just the lowest, anything else nothing. `synced` holds the last
  // subplot visited, which is enough because it is read only when count is 1.
  if (available != nullptr) *available = count > 1 ? 15 : count == 1 && synced ? 1 : 0;
  if (differing != nullptr) *differing = static_cast<int32_t>(modes.differing());
  return static_cast<int32_t>(modes.some);
}

bool HasSelectedSyncedSubplot(InstanceHandle& h) {
  bool any = false;
  ForEachSelected(h.record(),
                  [&](int32_t, SubplotRecord& s) { any = any || s.syncMode > kSyncNone; });
  return any;
}

// Fills out[] in the order of GetCameraFlags. A value is true when the flag is on in at least one
// selected subplot. The return value tells whether one of them is 3D; out[] is filled either way.
bool GetSelected3DOptions(InstanceHandle& h, OptionState out[4]) {
  bool any3d = false;
  BitsAccumulator flags;
  ForEachSelected(h.record(), [&](int32_t, SubplotRecord& s) {
    bool f[4] = {};
    GetCameraFlags(&s.scale, &f[0], &f[1], &f[2], &f[3]);
    uint32_t word = 0;
    // Packs the four flags into one word so that BitsAccumulator can compare them across subplots.
    for (int i = 0; i < 4; ++i) word |= f[i] ? 1u << i : 0;
    flags.Add(word);
    any3d = any3d || IsScale3D(&s.scale);
  });
  for (int i = 0; i < 4; ++i) {
    out[i].value = (flags.some >> i & 1u) != 0;
    out[i].differs = (flags.differing() >> i & 1u) != 0;
  }
  return any3d;
}

namespace {

// The common course of the camera setters: change each selected scale, push an undo level, then
// request a redraw. Subplots that are not 3D are not filtered out here.
template <typename F>
void SetCameraOption(InstanceHandle& h, F set) {
  InstanceRecord* record = h.record();
  if (record == nullptr) return;
  ForEachSelected(record, [&](int32_t, SubplotRecord& s) { set(&s.scale); });
  PushLevel(h, kUndoTagScale);
  RequestRedraw(h.record());
}

}  // namespace

void SetSelectedAutoTarget(InstanceHandle& h, bool on) {
  SetCameraOption(h, [on](ScaleObject* s) { SetAutoTarget(s, on ? 1 : 0); });
}
void SetSelectedAutoViewPoint(InstanceHandle& h, bool on) {
  SetCameraOption(h, [on](ScaleObject* s) { SetAutoViewPoint(s, on ? 1 : 0); });
}
void SetSelectedAutoUpVector(InstanceHandle& h, bool on) {
  SetCameraOption(h, [on](ScaleObject* s) { SetAutoUpVector(s, on ? 1 : 0); });
}
void SetSelectedPerspective(InstanceHandle& h, bool on) {
  // The scale keeps the opposite flag, so perspective on means orthographic 0.
  SetCameraOption(h, [on](ScaleObject* s) { SetOrthographic(s, on ? 0 : 1); });
}

bool IsMenuCommandEnabled(InstanceHandle& h, int32_t code) {
  ZvMemoryBlock* block = h.block();
  const int32_t instance = h.id();
  int32_t rows = 0, columns = 0;
  // Modes and selection commands are enabled without looking at the instance, which is why
  // ExecMenuCommand must cope with missing instance flags.
  if (code >= kMenuManipulate && code <= kMenuUnselectAll) return true;
  if (code == kMenuReset || code == kMenuSandbox) return InstanceExists(h);
  if (code >= kMenuScaleLocked && code <= kMenuScaleZoomXOut)
    return HasSelectedScalable(h);
  if (code >= kMenuLogX && code <= kMenuDbY)
    return (GetSelectedScaleOptions(h).available & kScaleBitOfCode[code - kMenuLogX]) != 0;
  if (code >= kMenuSyncNone && code <= kMenuSyncXY) {
    int32_t available = 0;
    (void)GetSelectedSyncMode(h, &available, nullptr);
    return (available & kSyncOfCode[code - kMenuSyncNone]) != 0;
  }
  if (code == kMenuSyncSelect) return HasSelectedSyncedSubplot(h);
  if (code >= kMenuPerspective && code <= kMenuAutoUpVector) {
    OptionState options[4];
    // Enabled as soon as one selected subplot is 3D; the option values themselves are not used.
    return GetSelected3DOptions(h, options);
  }
  if (code >= kMenuFrame && code <= kMenuGridZ)
    return (GetSelectedFrameOptions(h).available & kOptionOfCode[code - kMenuFrame]) != 0;
  if (code == kMenuIdleProcessing) return HasIdleHandler(block, instance);
  if (LayoutOfCode(code, &rows, &columns) || code == kMenuLayoutFree || code == kMenuLayoutFixed)
    return IsLayoutCommandEnabled(h);
  // Unknown codes, including layout offsets with 0 columns, end up disabled.
  return false;
}

bool IsMenuCommandChecked(InstanceHandle& h, int32_t code, bool* differs) {
  ZvMemoryBlock* block = h.block();
  // Cleared first, because commands with a plain yes or no answer never write it.
  if (differs != nullptr) *differs = false;
  int32_t rows = 0, columns = 0;
  if (code >= kMenuManipulate && code <= kMenuSelect)
    return GetInteractionMode(block) == kModeOfCode[code - kMenuManipulate];
  if (code == kMenuScaleLocked) return IsSelectedScaleLocked(h, differs);
  if (code >= kMenuLogX && code <= kMenuDbY)
    return BitChecked(GetSelectedScaleOptions(h), kScaleBitOfCode[code - kMenuLogX],
                      differs);
  if (code >= kMenuSyncNone && code <= kMenuSyncXY) {
    int32_t differing = 0;
    const int32_t mode = GetSelectedSyncMode(h, nullptr, &differing);
    const int32_t bit = kSyncOfCode[code - kMenuSyncNone];
    // The mode is an OR, so a mode used by only part of the selection shows as checked and
    // differing at the same time.
    if (differs != nullptr) *differs = (differing & bit) != 0;
    return (mode & bit) != 0;
  }
  if (code >= kMenuPerspective && code <= kMenuAutoUpVector) {
    OptionState options[4];
    (void)GetSelected3DOptions(h, options);
    // Perspective is the fourth option; the others follow in command order.
    const OptionState& o = options[code == kMenuPerspective ? 3 : code - kMenuAutoTarget];
    if (differs != nullptr) *differs = o.differs;
    return o.value;
  }
  if (code >= kMenuFrame && code <= kMenuGridZ)
    return BitChecked(GetSelectedFrameOptions(h), kOptionOfCode[code - kMenuFrame],
                      differs);
  if (code == kMenuIdleProcessing) return IsIdleProcessingOn(h);
  if (code == kMenuSandbox) return IsSandboxMode(h);
  if (LayoutOfCode(code, &rows, &columns)) {
    const InstanceRecord* record = h.record();
    // A grid size is checked only in the fixed layout; in a free layout none of the sizes is.
    return record != nullptr && record->free_layout == 0 && record->rows == rows &&
           record->columns == columns;
  }
  if (code == kMenuLayoutFree || code == kMenuLayoutFixed) {
    bool all_fixed = false, all_free = false;
    // When this gives false, neither the free nor the fixed entry is checked.
    if (!GetFreeLayoutKind(h, &all_fixed, &all_free)) return false;
    return code == kMenuLayoutFree ? all_free : all_fixed;
  }
  return false;
}

// Returns kMenuNoAction for a code with no action here, kOk for a known but disabled command, and
// otherwise kOk or the code of the function that did the work.
int ExecMenuCommand(InstanceHandle& h, int32_t code) {
  ZvMemoryBlock* block = h.block();
  const int32_t instance = h.id();
  int32_t rows = 0, columns = 0;
  // LayoutOfCode runs only when the range test fails; the rows and columns it fills in are the
  // ones the last statement of this function uses.
  const bool has_action = (code >= kMenuReset && code <= kMenuSandbox) ||
                          LayoutOfCode(code, &rows, &columns) || code == kMenuLayoutFree ||
                          code == kMenuLayoutFixed;
  if (!has_action) return kMenuNoAction;
  // Must come before the flag is set: a disabled command leaves the instance unmarked.
  if (!IsMenuCommandEnabled(h, code)) return kOk;
  if (uint32_t* flags = InstanceFlags(block, instance)) *flags |= kInstanceStateChanged;
  if (code >= kMenuManipulate && code <= kMenuSelect) {
    SetInteractionMode(block, kModeOfCode[code - kMenuManipulate]);
    return kOk;
  }
  switch (code) {
    case kMenuReset:
      *InstanceFlags(block, instance) |= kInstanceResetRequested;
      // Only the request is recorded; the reset is not carried out here. The command gets this far
      // only when InstanceExists was true.
      return kOk;
    case kMenuSelectAll:
    case kMenuUnselectAll:
      return SelectAllSubplots(h, code == kMenuSelectAll);
    case kMenuScaleLocked: ToggleSelectedScaleLock(h); return kOk;
    case kMenuZoomIn: ZoomSelected(h, 2.0, 2.0); return kOk;
    case kMenuScaleZoomOut: ZoomSelected(h, 0.5, 0.5); return kOk;
    case kMenuZoomXIn: ZoomSelected(h, 2.0, 1.0); return kOk;
    case kMenuScaleZoomXOut: ZoomSelected(h, 0.5, 1.0); return kOk;
    case kMenuLogX:
    case kMenuLogY:
    case kMenuDbY: {
      // Flipping the bit in the AND turns a partly set type on everywhere. As the mask covers all
      // three types, the other two are written from the AND as well: common 0x2 with logarithmic x
      // gives 0x3.
      const uint32_t common = GetSelectedScaleOptions(h).common;
      SetSelectedScaleOptions(h, kScaleCommandMask,
                              common ^ kScaleBitOfCode[code - kMenuLogX]);
      return kOk;
    }
    case kMenuSyncNone:
    case kMenuSyncX:
    case kMenuSyncY:
    case kMenuSyncXY: SetSelectedScaleSync(h, kSyncOfCode[code - kMenuSyncNone]); return kOk;
    case kMenuSyncSelect: SelectSyncGroup(h); return kOk;
    case kMenuPerspective:
    case kMenuAutoTarget:
    case kMenuAutoViewPoint:
    case kMenuAutoUpVector: {
      // Checked means on in at least one subplot, so a mixed selection is switched off everywhere
      // first. The scale lock goes the other way and locks a mixed selection.
      const bool on = !IsMenuCommandChecked(h, code, nullptr);
      if (code == kMenuPerspective) SetSelectedPerspective(h, on);
      if (code == kMenuAutoTarget) SetSelectedAutoTarget(h, on);
      if (code == kMenuAutoViewPoint) SetSelectedAutoViewPoint(h, on);
      if (code == kMenuAutoUpVector) SetSelectedAutoUpVector(h, on);
      return kOk;
    }
    case kMenuGridNone:
    case kMenuGridBasic:
    case kMenuGridFull: {
      // A grid style that is on everywhere gives way: no grid to the basic
      // grid, the basic grid to none, the full grid to the basic one.
      constexpr uint32_t kOtherwise[] = {kOptionGridBasic, kOptionGridNone, kOptionGridBasic};
      const uint32_t bit = kOptionOfCode[code - kMenuFrame];
      const uint32_t common = GetSelectedFrameOptions(h).common;
      // The mask is that of the grid styles together, not the single bit, so the new style takes
      // the place of the former one.
      SetSelectedFrameOptions(h, kOptionGridStyles,
                              (common & bit) != 0 ? kOtherwise[code - kMenuGridNone] : bit);
      return kOk;
    }
    case kMenuIdleProcessing:
      SetIdleProcessing(h, !IsIdleProcessingOn(h));
      return kOk;
    case kMenuSandbox: SetSandboxMode(h, !IsSandboxMode(h)); return kOk;
    case kMenuLayoutFree:
    case kMenuLayoutFixed: return SetFreeLayout(h, code == kMenuLayoutFixed);
    default: break;
  }
  if (code >= kMenuFrame && code <= kMenuGridZ) {
    // Frame, margin, label, legend and the axis grids: on unless on everywhere.
    const uint32_t bit = kOptionOfCode[code - kMenuFrame];
    // Inverting the whole word is harmless because the mask lets a single bit through: on
    // everywhere becomes off, anything else becomes on.
    const uint32_t common = GetSelectedFrameOptions(h).common;
    SetSelectedFrameOptions(h, bit, ~common);
    return kOk;
  }
  // Only layout codes get here, as the other groups have returned above.
  return SetSubplotGrid(h, rows, columns);
}

void SetInteractiveHighlight(ZvMemoryBlock* block, bool on) {
  block->interactive_highlight = on ? 1 : 0;
}

// 'g' and 'x' have a slot of their own; any other letter is ignored.
void SetStandardStyle(ZvMemoryBlock* block, char letter, const StyleRecord& style) {
  if (letter == 'g') block->style[1] = style;
  if (letter == 'x') block->style[2] = style;
}

// For a letter other than 'g' or 'x' *style is left untouched, so the caller should initialize it.
void GetStandardStyle(const ZvMemoryBlock* block, char letter, StyleRecord* style) {
  if (letter == 'g') *style = block->style[1];
  if (letter == 'x') *style = block->style[2];
}

// Writes a line or marker character, a colour letter and, for a colour without a name, "(rrggbb)".
// The longest result is 1 + 1 + 8 characters and the final zero, so text needs room for 11.
void FormatStandardStyle(const ZvMemoryBlock* block, char letter, char* text) {
  // Zeroed, so that an unknown letter gives " k", a blank and black, instead of undefined values.
  StyleRecord style{};
  GetStandardStyle(block, letter, &style);
  char* p = text;
  *p++ = style.lineStyle != 0 ? static_cast<char>(style.lineStyle)
         : style.marker != 0  ? static_cast<char>(style.marker)
                              : ' ';
  // Red is in the lowest byte: 0x336699 splits into r = 0x99, g = 0x66 and b = 0x33, which is
  // written as "h(996633)".
  const uint32_t r = style.color & 0xFF, g = style.color >> 8 & 0xFF, b = style.color >> 16 & 0xFF;
  static constexpr struct {
    uint32_t r, g, b;
    char letter;
  } kNamed[] = {{0, 0, 0, 'k'},     {0, 0, 255, 'b'},   {0, 255, 0, 'g'},   {0, 255, 255, 'c'},
                {255, 0, 0, 'r'},   {255, 0, 255, 'm'}, {255, 255, 0, 'y'}, {255, 255, 255, 'w'}};
  const bool upper = (style.flags & 2) != 0;
  // 'h' stays when no named colour matches exactly, and announces the hexadecimal digits.
  char code = 'h';
  for (const auto& c : kNamed)
    if (c.r == r && c.g == g && c.b == b) code = c.letter;
  *p++ = upper ? static_cast<char>(code - 'a' + 'A') : code;
  // Tests code, which stays in lower case, so the digits also follow when an upper-case 'H' was
  // written.
  if (code == 'h') {
    static constexpr char kHex[] = "0123456789abcdef";
    *p++ = '(';
    for (const uint32_t v : {r, g, b}) {
      *p++ = kHex[v >> 4];
      *p++ = kHex[v & 15];
    }
    *p++ = ')';
  }
  *p = 0;
}

}  // namespace kvx
