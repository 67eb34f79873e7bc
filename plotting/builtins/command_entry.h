// The entry every graphics command of the "!Morvalen" library goes through:
// make sure a figure exists, require a subplot being drawn, hand the
// implementation the open display list, and mark the figure changed when it
// succeeds. Also the steps every implementation shares (the id argument,
// style arguments, the subplot header of an empty list).
#pragma once

#include <cstdint>

#include "app/store/zv_memory.h"
#include "graphics/commands/display_list.h"
#include "graphics/render/subplot_record.h"

namespace kvx {

struct InstanceRecord;

// What an implementation receives.
struct DrawContract {
  EngineContext* ctx = nullptr;
  int nargin = 0;   // ~results when an implementation is re-entered after a call
  int nargout = 0;
  SubplotRecord* subplot = nullptr;  // null when a command only computes outputs
  DisplayListWriter list;            // base at the open list's first data cell
  const StyleRecord* style = nullptr;  // the instance's default plot (or grid) style
  bool unchanged = false;  // set by an implementation that succeeds without drawing
};

using DrawImplementation = int (*)(DrawContract* contract);

// How an entry differs from the plain pattern.
struct EntryVariant {
  bool ensure_figure = true;          // run EnsureDrawFigure first
  bool grid_style = false;            // pass the default grid style
  bool outputs_without_subplot = false;  // with outputs, run without a subplot being drawn
  enum Changed : uint8_t {
    kOnSuccess,         // set the figure-changed bit on success
    kWithoutOutputs,    // only when the number of outputs is 0 or less
    kWithInputs,        // only when there is at least one input
    kNever,
  } changed = kOnSuccess;
};

// The variants of the command table.
inline constexpr EntryVariant kGridEntry{.grid_style = true};  // zgrid, sgrid, hgrid, ngrid
// Response plots: with outputs they only compute them when nothing is drawn.
inline constexpr EntryVariant kResponseEntry{.outputs_without_subplot = true,
                                             .changed = EntryVariant::kWithoutOutputs};
inline constexpr EntryVariant kInitialEntry{.changed = EntryVariant::kWithoutOutputs};
// scale, altscale, daspect: a query changes nothing.
inline constexpr EntryVariant kQueryEntry{.changed = EntryVariant::kWithInputs};
// Camera commands and erlocus need a subplot being drawn but make no figure.
inline constexpr EntryVariant kCameraEntry{.ensure_figure = false};
inline constexpr EntryVariant kCameraQueryEntry{.ensure_figure = false,
                                                .changed = EntryVariant::kWithInputs};
inline constexpr EntryVariant kSensorEntry{.changed = EntryVariant::kNever};

// Outside any instance with no current figure: CreateFigure (its result);
// otherwise 0.
[[nodiscard]] int EnsureDrawFigure(ZvMemoryBlock* block, int32_t instance);

// The entry pattern around an implementation. 400 when no subplot is being
// drawn (or the open list, the instance or the subplot is missing).
[[nodiscard]] int RunDrawEntry(EngineContext* ctx, int nargin, int nargout, uintptr_t selector,
                               DrawImplementation implementation, const EntryVariant& variant);

// The built-in of one command: its implementation behind the entry.
template <DrawImplementation Implementation, EntryVariant Variant = EntryVariant{}>
int DrawEntry(EngineContext* ctx, int nargin, int nargout, uintptr_t selector) {
  return RunDrawEntry(ctx, nargin, nargout, selector, Implementation, Variant);
}

// ---- Steps shared by the implementations ------------------------------------

// Depth of input i (from 0, the first input deepest) among n inputs.
constexpr int32_t InputDepth(int n, int i) { return n - 1 - i; }

// Takes out the named argument "id" (a real scalar) among the n inputs; *n
// drops by 2 when it was given. *id keeps its value otherwise.
[[nodiscard]] int TakeIdArgument(EngineContext* ctx, int* n, double* id, bool* given = nullptr);

// 130 when any named argument remains among the n inputs.
[[nodiscard]] int RefuseNamedArguments(EngineContext* ctx, int n);

// Replaces the style argument at depth by its records (valid while the
// inputs stay on the stack); start is the record parsing starts from.
struct StyleRecords {
  StyleRecord* records = nullptr;
  int32_t count = 0;
  StyleRecord fallback{};  // used when no argument gave records
  // The style of curve k: record k modulo count, else the fallback.
  const StyleRecord& At(int64_t k) const {
    return count > 0 ? records[k % count] : fallback;
  }
};
[[nodiscard]] int ReadStyleArgument(EngineContext* ctx, int32_t depth, const StyleRecord* start,
                                    StyleRecords* out);
// No style argument: the start record (or the defaults when there is none).
void DefaultStyle(const StyleRecord* start, StyleRecords* out);

// A real double matrix at depth (45 otherwise).
struct RealMatrix {
  int32_t rows = 0, cols = 0;
  const double* re = nullptr;
  int64_t count() const { return int64_t{rows} * cols; }
  double at(int64_t r, int64_t c) const { return re[r * cols + c]; }
};
[[nodiscard]] int ReadRealMatrix(EngineContext* ctx, int32_t depth, RealMatrix* out);
// A real scalar at depth: 45 for other values.
[[nodiscard]] int ReadRealScalarArg(EngineContext* ctx, int32_t depth, double* out);

// Cells the subplot header takes before the first element of an empty list.
int64_t HeaderCellsNeeded(const DrawContract& c);
// When the list is empty: the header of subplot 0 and the limits reset.
// 10001 when the header does not fit.
[[nodiscard]] int OpenSectionIfEmpty(DrawContract* c);
// Checks that `cells` more cells (header included) fit: 10001 otherwise.
[[nodiscard]] int CheckRoom(const DrawContract& c, int64_t cells);
// Starts an element of `rest` cells after its header, with the subplot
// header first when the list is empty; 10001, nothing written, when the two
// do not fit.
[[nodiscard]] int BeginCommandElement(DrawContract* c, int32_t kind, double id, int32_t number,
                                      int64_t rest, ElementCursor* out);

}  // namespace kvx
