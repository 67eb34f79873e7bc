/*
 * Runs each drawing implementation inside the same frame and supplies the argument and list steps
 * implementations share. RunDrawEntry finds the running instance, copies the state of the open
 * list into a DrawContract, calls the implementation and copies only the fill back, so cells
 * written past the fill do not count until the fill moves. The argument helpers read stack values
 * by depth and answer with error codes. The element helpers check the room first and put the
 * subplot header in front of the first element of an empty list.
 */
#include "plotting/builtins/command_entry.h"

#include "app/store/instance_handle.h"
#include "app/figures/figure_creation.h"
#include "app/store/framework_errors.h"
#include "app/store/instances.h"
#include "engine/core/arg_signature.h"
#include "engine/core/error_codes.h"
#include "engine/core/named_args.h"
#include "engine/core/value_access.h"
#include "graphics/commands/plot_arena.h"
#include "graphics/commands/style_properties.h"
#include "graphics/render/scale_mapping.h"
#include "graphics/render/subplot_header.h"

namespace kvx {

int EnsureDrawFigure(ZvMemoryBlock* block, int32_t instance) {
  if (instance == -1 && block->current_figure == -1) return CreateFigure(block);
  return kOk;
}

namespace {

constexpr int kDefaultPlotStyle = 0;
constexpr int kDefaultGridStyle = 2;

bool MarksChanged(const EntryVariant& v, int nargin, int nargout) {
  switch (v.changed) {
    case EntryVariant::kOnSuccess: return true;
    case EntryVariant::kWithoutOutputs: return nargout <= 0;
    case EntryVariant::kWithInputs: return nargin >= 1;
    case EntryVariant::kNever: return false;
  }
  return false;
}

}  // namespace

int RunDrawEntry(EngineContext* ctx, int nargin, int nargout, uintptr_t selector,
                 DrawImplementation implementation, const EntryVariant& variant) {
  CallContextRecord* call = CallContextFromSelector(selector);
  ZvMemoryBlock* block = call->block;
  if (variant.ensure_figure) {
    if (const int rc = EnsureDrawFigure(block, call->instance); rc != kOk) return rc;
  }
  DrawContract c;
  c.ctx = ctx;
  c.nargin = nargin;
  c.nargout = nargout;
  InstanceRecord* record = RunningInstanceRecord(block, call->instance);
  const int32_t index = block->subplot_being_drawn;
  // A subplot being drawn must also name a subplot of the running instance
  // whose list is the open one: anything else would write into a list the
  // instance does not own.
  const bool drawing = index >= 0 && record != nullptr && index < InstanceSubplotCount(record) &&
                       block->open_list.instance == call->instance;
  if (drawing) {
    c.subplot = &record->subplots[index];
    c.list.base = PlotArenaCell(BlockPlotArena(block), block->open_list.start);
    c.list.fill = block->open_list.fill;
    c.list.capacity = block->open_list.capacity;
  } else if (!(variant.outputs_without_subplot && nargout >= 1)) {
    // Not reached when the variant allows outputs without a subplot and the call wants one; the
    // implementation then runs with c.subplot null and must not touch the list.
    return kErrBadContext;
  }
  if (record != nullptr)
    c.style = &record->styles[variant.grid_style ? kDefaultGridStyle : kDefaultPlotStyle];
  const int rc = implementation(&c);
  // Copied back on failure too, so an implementation that moved the fill before an error has to
  // restore it itself.
  if (drawing) block->open_list.fill = c.list.fill;
  if (rc == kOk && !c.unchanged && record != nullptr && MarksChanged(variant, nargin, nargout))
    record->flags |= kInstanceFigureChanged;
  return rc;
}

// Call this before RefuseNamedArguments, which would reject the id marker too, and before any
// InputDepth, because that depends on the reduced n.
int TakeIdArgument(EngineContext* ctx, int* n, double* id, bool* given) {
  const int32_t name = ctx->standard_name_ids[kStdNameId];
  if (given != nullptr) *given = false;
  if (FindNamedArg(ctx, *n, name) < 0) return kOk;
  if (const int rc = TakeNamedArgReal(ctx, *n, name, id); rc != kOk) return rc;
  *n -= 2;
  if (given != nullptr) *given = true;
  return kOk;
}

int RefuseNamedArguments(EngineContext* ctx, int n) {
  for (int d = 0; d < n; ++d)
    if (IsNamedArgMarker(ctx, d)) return kErrUnknownNamedArg;
  return kOk;
}

void DefaultStyle(const StyleRecord* start, StyleRecords* out) {
  out->records = nullptr;
  out->count = 0;
  if (start != nullptr) out->fallback = *start;
  else InitStyleRecord(&out->fallback);
}

int ReadStyleArgument(EngineContext* ctx, int32_t depth, const StyleRecord* start,
                      StyleRecords* out) {
  // Set first, so that At() has a fallback to return when the argument yields no records.
  DefaultStyle(start, out);
  return ParseStyleProperties(ctx, depth, start, &out->records, &out->count);
}

int ReadRealMatrix(EngineContext* ctx, int32_t depth, RealMatrix* out) {
  double* re = nullptr;
  double* im = nullptr;
  // A matrix with an imaginary part gets the same error as a value that is no matrix.
  if (GetMatrix(ctx, depth, &out->rows, &out->cols, &re, &im) != kOk || im != nullptr)
    return kErrWrongType;
  out->re = re;
  return kOk;
}

int ReadRealScalarArg(EngineContext* ctx, int32_t depth, double* out) {
  RealMatrix m;
  // The count test also refuses an empty matrix, before re[0] is read.
  if (ReadRealMatrix(ctx, depth, &m) != kOk || m.count() != 1) return kErrWrongType;
  *out = m.re[0];
  return kOk;
}

int64_t HeaderCellsNeeded(const DrawContract& c) { return c.list.fill == 0 ? kSubplotHeaderCells : 0; }

int CheckRoom(const DrawContract& c, int64_t cells) {
  return HasRoom(c.list, cells) ? kOk : kErrPlotOverflow;
}

int OpenSectionIfEmpty(DrawContract* c) {
  if (c->list.fill != 0) return kOk;
  if (!AppendSubplotHeader(c->list.base, c->list.capacity, &c->list.fill, 0)) return kErrPlotOverflow;
  // The limits are reset only together with the header; later commands extend what earlier ones
  // left.
  ResetScaleLimits(&c->subplot->scale, 0);
  return kOk;
}

int BeginCommandElement(DrawContract* c, int32_t kind, double id, int32_t number, int64_t rest,
                        ElementCursor* out) {
  // One sum covers both headers and the rest, so an overflow shows before OpenSectionIfEmpty
  // writes a header or resets the limits.
  if (const int rc = CheckRoom(*c, HeaderCellsNeeded(*c) + kElementHeaderCells + rest); rc != kOk)
    return rc;
  if (const int rc = OpenSectionIfEmpty(c); rc != kOk) return rc;
  return BeginElement(&c->list, kind, id, number, rest, out);
}

}  // namespace kvx
