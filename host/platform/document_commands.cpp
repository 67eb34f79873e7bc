/*
 * Turns command ids into changes to the figures of the document's instance and reports whether the
 * menu entries for the same ids are enabled and marked. Ids with a plain option are looked up in
 * one table, whose kind selects both the way to apply the option and the way to read it back; the
 * other ids go through matching branch chains. The run and update functions split the id ranges
 * alike, so an id added to one needs its place in the other. Both return true when the id belongs
 * here, even if nothing could be done, and false to leave it to the caller.
 */
#include "host/platform/document_commands.h"

#include <cstdint>

#include "app/figures/figure_layout.h"
#include "app/handlers/draw_dispatch.h"
#include "app/handlers/figure_changes.h"
#include "app/handlers/host_interface.h"
#include "app/handlers/idle_handlers.h"
#include "app/menus/menu_commands.h"
#include "engine/core/error_codes.h"
#include "host/platform/app_menu_commands.h"

namespace kvx {
namespace {

// Selects the case in RunOption and in UpdateOption. Neither switch has a default, so a new kind
// needs a case in both.
enum class Kind {
  kScaleType,    // a scale-option bit, toggled under the mask 0x13
  kFrameBit,     // a frame-option bit, toggled on its own
  kGridKind,     // a frame-option value under the mask 0x60000
  kCamera,       // one of the 3-D options (index into GetSelected3DOptions)
  kSync,         // a synchronisation mode
};
// One menu command and its operand; kind decides whether bit is read as a mask bit, a value or an
// array index.
struct OptionCommand {
  int id;
  Kind kind;
  uint32_t bit;  // the option bit, the grid value, the camera index or the sync mode
};
constexpr OptionCommand kOptionCommands[] = {
    {10031, Kind::kScaleType, 0x1},       {10032, Kind::kScaleType, 0x2},
    {10033, Kind::kScaleType, 0x10},      {10040, Kind::kCamera, 3},
    {10041, Kind::kCamera, 0},            {10042, Kind::kCamera, 1},
    {10043, Kind::kCamera, 2},            {10050, Kind::kFrameBit, 0x80000},
    {10051, Kind::kFrameBit, 0x1000000},  {10052, Kind::kFrameBit, 0x100000},
    {10053, Kind::kFrameBit, 0x200000},   {10060, Kind::kGridKind, 0x10000},
    {10061, Kind::kGridKind, 0x20000},    {10062, Kind::kGridKind, 0x40000},
    {10070, Kind::kFrameBit, 0x4},        {10071, Kind::kFrameBit, 0x80},
    {10072, Kind::kFrameBit, 0x1000},     {10080, Kind::kSync, 1},
    {10081, Kind::kSync, 2},              {10082, Kind::kSync, 4},
    {10083, Kind::kSync, 8},
};
// The union of the three kScaleType bits in the table: 0x1 | 0x2 | 0x10 = 0x13. A new scale bit
// has to be added here too.
constexpr uint32_t kScaleTypeMask = 0x13;
constexpr uint32_t kGridKindMask = 0x60000;

constexpr int kCmdLockedScale = 10030;
constexpr int kCmdSelectGroup = 10084;
constexpr int kCmdSandbox = 10090;
constexpr int kCmdIdleProcessing = 10091;
// The nine ids from here to kCmdLastLayout index kLayouts directly, so the range and the rows must
// grow together and keep the same order.
constexpr int kCmdFirstLayout = 10150;
constexpr int kCmdLastLayout = 10158;
constexpr int kCmdFreeLayout = 10159;
constexpr int kCmdFixedLayout = 10160;
// Rows and columns of the layout items, in id order.
constexpr int32_t kLayouts[][2] = {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {2, 3},
                                   {2, 4}, {3, 3}, {3, 4}, {4, 4}};

// The figure commands outside the option table.
bool IsOtherFigureCommand(int id) {
  // The range also takes in the free and fixed layout ids, 10159 and 10160, which follow the grid
  // layouts without a gap.
  return id == kCmdLockedScale || id == kCmdSelectGroup || id == kCmdSandbox ||
         id == kCmdIdleProcessing || (id >= kCmdFirstLayout && id <= kCmdFixedLayout);
}

// Returns a pointer into the constant table, valid for the whole run of the program, or null when
// the id has no row.
const OptionCommand* FindOption(int id) {
  for (const OptionCommand& c : kOptionCommands)
    if (c.id == id) return &c;
  return nullptr;
}

// Enabled when a selected subplot can show the bit; marked when it is set
// on them (or when they differ in it).
void ThreeState(uint32_t value, uint32_t available, uint32_t differing, uint32_t bit,
                CommandState* state) {
  state->enabled = (available & bit) != 0;
  state->checked = (differing & bit) != 0 || (value & bit) != 0;
}

// For commands that change the figure itself. Those that only select, or switch sandbox or idle
// processing, return before reaching it and so leave the modified flag alone.
void Refresh(CommandDocument* doc) {
  doc->RepaintViews();
  doc->SetModifiedFlag(true);
}

void RunOption(InstanceHandle& h, const OptionCommand& c) {
  switch (c.kind) {
    case Kind::kScaleType:
      // The value holds the common bits with just this one flipped: common 0x11 with bit 0x10
      // gives 0x01, and common 0x01 gives 0x11.
      SetSelectedScaleOptions(h, kScaleTypeMask, GetSelectedScaleOptions(h).common ^ c.bit);
      break;
    case Kind::kFrameBit:
      // Inverting the whole word is enough, because the mask limits the change to this one bit:
      // with 0x80 clear in common, the inverted word has it set.
      SetSelectedFrameOptions(h, c.bit, ~GetSelectedFrameOptions(h).common);
      break;
    case Kind::kGridKind:
      // Chosen, not toggled: running the same grid command twice passes the same value both times.
      SetSelectedFrameOptions(h, kGridKindMask, c.bit);
      break;
    case Kind::kCamera: {
      OptionState options[4];
      (void)GetSelected3DOptions(h, options);
      // Here bit is an index from 0 to 3, not a mask, and the order of the setters below must
      // match the order of the options array.
      const bool on = !options[c.bit].value;
      if (c.bit == 0) SetSelectedAutoTarget(h, on);
      else if (c.bit == 1) SetSelectedAutoViewPoint(h, on);
      else if (c.bit == 2) SetSelectedAutoUpVector(h, on);
      else SetSelectedPerspective(h, on);
      break;
    }
    case Kind::kSync:
      // The mode is passed as it is, so repeating the command does not switch synchronisation off.
      SetSelectedScaleSync(h, static_cast<int32_t>(c.bit));
      break;
  }
}

void UpdateOption(InstanceHandle& h, const OptionCommand& c, CommandState* state) {
  switch (c.kind) {
    case Kind::kScaleType: {
      const SelectedBits b = GetSelectedScaleOptions(h);
      ThreeState(b.common, b.available, b.differing, c.bit, state);
      break;
    }
    case Kind::kFrameBit:
    case Kind::kGridKind: {
      const SelectedBits b = GetSelectedFrameOptions(h);
      ThreeState(b.common, b.available, b.differing, c.bit, state);
      break;
    }
    case Kind::kCamera: {
      OptionState options[4];
      // The call fills the array that the next line reads, so the two must stay in this order.
      state->enabled = GetSelected3DOptions(h, options);
      state->checked = options[c.bit].differs || options[c.bit].value;
      break;
    }
    case Kind::kSync: {
      int32_t available = 0, differing = 0;
      // The modes 1, 2, 4 and 8 are distinct bits, which lets ThreeState test them like option
      // flags.
      const int32_t value = GetSelectedSyncMode(h, &available, &differing);
      ThreeState(static_cast<uint32_t>(value), static_cast<uint32_t>(available),
                 static_cast<uint32_t>(differing), c.bit, state);
      break;
    }
  }
}

// An application command's result: on success the framework's pending
// requests, the update of the windows and the modified flag; else its
// message.
void FinishAppCommand(DocumentServices* services, CommandDocument* doc, int rc, bool pending,
                      const QString& fallback) {
  ZvMemoryBlock** ref = services->block_ref();
  if (rc != kOk) {
    // After a failure the views are not updated and the document is not marked as modified.
    services->ReportError(rc, fallback);
    return;
  }
  // The block is read through its address only now, after the command has run; a pointer taken
  // earlier could be stale if the block moved.
  if (pending && *ref != nullptr) (void)ProcessPendingRequests(ref);
  doc->UpdateAfterAction();
  doc->SetModifiedFlag(true);
}

}  // namespace

bool RunDocumentCommand(DocumentServices* services, CommandDocument* doc, const MenuTables* tables, int id) {
  // The one handle on the document's instance that the command carries
  // down: the handlers it runs may grow and move the block.
  InstanceHandle handle(services->block_ref(), doc->instance_id());
  // Used below only for null tests. It must not be dereferenced after a handler has run, since the
  // block may have moved.
  ZvMemoryBlock* block = handle.block();
  if (id >= kFirstAppMenuId && id <= kLastAppMenuId) {
    if (tables == nullptr) return true;
    FinishAppCommand(services, doc, RunAppMenuCommand(handle, *tables, id), true,
                     QStringLiteral("Menu error"));
    return true;
  }
  // Tested before the range below, which starts just after this id; removal passes -1 in place of
  // a plot and needs no menu tables.
  if (id == kPlotRemoveId) {
    if (block != nullptr) (void)ChoosePlot(handle, -1);
    Refresh(doc);
    return true;
  }
  if (id > kPlotRemoveId && id <= kLastPlotChoiceId) {
    if (tables == nullptr) return true;
    FinishAppCommand(services, doc, RunPlotChoiceCommand(handle, *tables, id), false,
                     QStringLiteral("Choose Plot error"));
    return true;
  }
  const OptionCommand* option = FindOption(id);
  if (option == nullptr && !IsOtherFigureCommand(id)) return false;
  // Without a block these commands do nothing.
  if (block == nullptr) return true;
  if (option != nullptr) {
    RunOption(handle, *option);
  } else if (id == kCmdLockedScale) {
    ToggleSelectedScaleLock(handle);
  } else if (id == kCmdSelectGroup) {
    SelectSyncGroup(handle);
    return true;
  } else if (id == kCmdSandbox) {
    SetSandboxMode(handle, !IsSandboxMode(handle));
    return true;
  } else if (id == kCmdIdleProcessing) {
    SetIdleProcessing(handle, !IsIdleProcessingOn(handle));
    // Only ids 10150 to 10160 get this far, so this test leaves the grid layouts here and the free
    // and fixed ones to the last branch.
    return true;
  } else if (id <= kCmdLastLayout) {
    // Id 10154 gives index 4, the row {2, 3}: two rows and three columns.
    const int32_t* rc = kLayouts[id - kCmdFirstLayout];
    (void)SetLayoutGrid(handle, rc[0], rc[1]);
  } else {
    (void)SetFreeLayout(handle, id == kCmdFixedLayout);
  }
  Refresh(doc);
  return true;
}

bool UpdateDocumentCommand(DocumentServices* services, CommandDocument* doc, const MenuTables* tables, int id,
                           CommandState* state) {
  ZvMemoryBlock* block = *services->block_ref();
  const int32_t instance = doc->instance_id();
  // The state of an entry is read, nothing runs: the one handle serves every
  // question about the instance.
  InstanceHandle h(services->block_ref(), instance);
  if (id >= kFirstAppMenuId && id <= kLastAppMenuId) {
    if (tables != nullptr) UpdateAppMenuItem(h, *tables, id, state);
    return true;
  }
  if (id >= kPlotRemoveId && id <= kLastPlotChoiceId) {
    if (tables != nullptr) UpdatePlotChoiceItem(h, *tables, id, state);
    return true;
  }
  const OptionCommand* option = FindOption(id);
  if (option == nullptr && !IsOtherFigureCommand(id)) return false;
  // Cleared first, so that a missing block leaves the entry disabled and unmarked, and branches
  // that set only one field leave the other false.
  state->enabled = false;
  state->checked = false;
  if (block == nullptr) return true;
  if (option != nullptr) {
    UpdateOption(h, *option, state);
  } else if (id == kCmdLockedScale) {
    bool differs = false;
    state->enabled = HasSelectedScalable(h);
    // The call on the left fills differs before the right side is read; swapping the operands
    // would lose the mark for a mixed selection.
    state->checked = IsSelectedScaleLocked(h, &differs) || differs;
  } else if (id == kCmdSelectGroup) {
    state->enabled = HasSelectedSyncedSubplot(h);
  } else if (id == kCmdSandbox) {
    state->enabled = InstanceExists(h);
    state->checked = IsSandboxMode(h);
  } else if (id == kCmdIdleProcessing) {
    state->enabled = HasIdleHandler(block, instance);
    state->checked = IsIdleProcessingOn(h);
  } else {
    state->enabled = IsLayoutCommandEnabled(h);
    bool all_fixed = false, all_free = false;
    const bool free = GetFreeLayoutKind(h, &all_fixed, &all_free);
    if (id <= kCmdLastLayout) {
      int32_t rows = 0, columns = 0;
      GetSubplotGrid(h, &rows, &columns);
      const int32_t* rc = kLayouts[id - kCmdFirstLayout];
      // The rows of kLayouts are all different, so at most one grid entry is marked, and none
      // while the layout is free or its size is not listed.
      state->checked = !free && rows == rc[0] && columns == rc[1];
    } else {
      // When the layout is free but neither flag is set, both entries stay unmarked.
      state->checked = free && (id == kCmdFixedLayout ? all_fixed : all_free);
    }
  }
  return true;
}

}  // namespace kvx
