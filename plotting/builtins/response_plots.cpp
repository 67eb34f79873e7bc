// The response plot commands (response_plots.h): the model read as transfer
// function rows or a state-space quadruple, its response-data element written
// and handed to a response engine (ResponsePlotCommand); initial, hybrid step
// and simulation responses, plotroots and the z, s, Hall and Nichols grids.
// Entry points: the *Command functions, rows of the graphics tables
// (plotting/builtins/graphics_tables.cpp).
#include "plotting/builtins/response_plots.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "graphics/commands/plot_arena.h"
#include "graphics/commands/style_properties.h"
#include "graphics/render/scale_mapping.h"
#include "graphics/render/scale_record.h"
#include "graphics/render/scale_transforms.h"
#include "numeric/control/responses/frequency_response.h"
#include "numeric/control/responses/linear_simulation.h"
#include "numeric/control/responses/nyquist_curves.h"
#include "numeric/control/responses/root_display.h"
#include "numeric/control/responses/response_options.h"
#include "numeric/control/responses/time_response.h"

namespace kvx {

namespace {

// Free data-stack bytes a response command keeps for its computation.
constexpr int64_t kReservedStackBytes = 512;
// Trailing inputs besides the options: frequency vector, style and id.
constexpr int kMaxTrailingInputs = 3;

// The current subplot as the engines see it: curve k takes style record
// first + k (cycling), and the curves widen the subplot's automatic limits.
class SubplotCanvas final : public ResponseCanvas {
 public:
  // Only pointers are kept, so scale and styles must outlive the canvas. The commands that can
  // return outputs build one with a null scale when there is no subplot, and then pass the engine
  // no canvas.
  SubplotCanvas(ScaleObject* scale, const StyleRecords* styles, int64_t first)
      : scale_(scale), styles_(styles), first_(first) {}
  bool LogX() const override { return (scale_->scaleType & kScaleLogX) != 0; }
  bool FixedXRange(double* lo, double* hi) const override {
    // An axis state of 2 or more counts as fixed, while VisibleXRange is content with 1. On false,
    // lo and hi are left untouched, so callers must test the result.
    if (scale_->axisState[0] < 2) return false;
    GetVisibleXRange(scale_, lo, hi);
    return true;
  }
  bool FixedYRange(double* lo, double* hi) const override {
    if (scale_->axisState[1] < 2) return false;
    GetVisibleYRange(scale_, lo, hi);
    return true;
  }
  double XLimitSpan() const override {
    // The absolute value matters while no curve has set limits, when the upper limit lies below
    // the lower one.
    return std::fabs(scale_->upperLimit[0] - scale_->lowerLimit[0]);
  }
  double XPixelFactor() const override { return scale_->xFactor; }
  double YPixelFactor() const override { return scale_->yFactor; }
  bool LogY() const override { return (scale_->scaleType & kScaleLogMappedY) != 0; }
  void StoreStyle(double* element, int64_t curve) const override {
    StoreElementStyle(element, 0, &styles_->At(first_ + curve), false);
  }
  void StoreShortStyle(double* element, int64_t curve) const override {
    StoreElementStyle(element, 0, &styles_->At(first_ + curve), true);
  }
  bool VisibleXRange(double* lo, double* hi) const override {
    if (scale_->axisState[0] < 1) return false;
    GetVisibleXRange(scale_, lo, hi);
    return true;
  }
  bool VisibleYRange(double* lo, double* hi) const override {
    if (scale_->axisState[1] < 1) return false;
    GetVisibleYRange(scale_, lo, hi);
    return true;
  }
  bool Stems(int64_t curve) const override {
    return (styles_->At(first_ + curve).flags & StyleFlags::Stems) != 0;
  }
  bool Stairs(int64_t curve) const override {
    return (styles_->At(first_ + curve).flags & StyleFlags::Stairs) != 0;
  }
  bool NoLine(int64_t curve) const override { return styles_->At(first_ + curve).lineStyle == 0; }
  void ExtendLimits(const double* x, const double* y, int32_t n) override {
    ExtendAutoScaleLimits(scale_, x, y, nullptr, n);
  }
  void IncludeOriginY() override { IncludeOriginInScale(scale_, 0, 1, 0); }

 private:
  ScaleObject* scale_;
  const StyleRecords* styles_;
  // The style record of curve 0: the row number for transfer function rows, so that each row gets
  // its own style, and 0 for state-space models.
  int64_t first_;
};

bool IsRealScalarInput(EngineContext* ctx, int32_t depth) {
  RealMatrix m;
  // The kind is tested before the read, so other inputs are turned down without an error code.
  return IsPlainMatrix(ctx, depth) && ReadRealMatrix(ctx, depth, &m) == kOk && m.count() == 1;
}

// Sorts the inputs from `first` on into the style and, when none was given,
// the id; any other input is refused.
int SortStyleAndId(EngineContext* ctx, int n, int first, bool id_given, double* id, int* style) {
  *style = -1;
  // The order of style and id is free, but each may come once: a second style, or a scalar when
  // the id is already known, falls through to the refusal.
  for (int i = first; i < n; ++i) {
    if (*style < 0 && IsStyleArgument(ctx, InputDepth(n, i))) {
      *style = i;
    } else if (!id_given && IsRealScalarInput(ctx, InputDepth(n, i))) {
      if (const int rc = ReadRealScalarArg(ctx, InputDepth(n, i), id); rc != kOk) return rc;
      id_given = true;
    } else {
      return kErrBadArg;
    }
  }
  return kOk;
}

// The inputs after the model: which one is the frequency vector, the style
// and the id. 107 for an input that is none of them.
struct Trailing {
  // Index of the input, counted from 0, or -1 when it was not given; style follows the same rule.
  int frequency = -1;
  int style = -1;
};
int SortTrailing(EngineContext* ctx, const ResponseCommandSpec& spec, int n, int first, int end,
                 bool id_given, double* id, Trailing* out) {
  // This test must come first, because the offset i - first indexes taken below.
  if (end - first > kMaxTrailingInputs) return kErrBadArg;
  bool taken[kMaxTrailingInputs] = {false, false, false};
  if (!id_given) {
    // The id is the last real scalar, searched from the end. In bode(num, den, 5) the 5 is
    // therefore the id and not a frequency; in bode(A, B, C, D, 1, 5) the 1 remains as the
    // frequency. With an id already given, a lone scalar stays available as frequency.
    for (int i = end - 1; i >= first; --i) {
      if (!IsRealScalarInput(ctx, InputDepth(n, i))) continue;
      if (const int rc = ReadRealScalarArg(ctx, InputDepth(n, i), id); rc != kOk) return rc;
      taken[i - first] = true;
      break;
    }
  }
  // A frequency vector is accepted only directly after the model, and only when the command takes
  // one and the id search has not claimed that input.
  if (spec.frequency_arg && first < end && !taken[0] && IsPlainMatrix(ctx, InputDepth(n, first))) {
    out->frequency = first;
    taken[0] = true;
  }
  // Only the first style is taken; a second one stays unclaimed and is refused by the next loop.
  for (int i = first; i < end; ++i) {
    if (taken[i - first] || !IsStyleArgument(ctx, InputDepth(n, i))) continue;
    out->style = i;
    taken[i - first] = true;
    break;
  }
  for (int i = first; i < end; ++i)
    if (!taken[i - first]) return kErrBadArg;
  return kOk;
}

// Reads the style input `style` of the command, or takes `fallback` without one.
int ReadStyleOrDefault(DrawContract* c, int n, int style, const StyleRecord* fallback,
                       StyleRecords* out) {
  // The fallback serves only calls without a style. A style that was given is read on top of
  // c->style, so a special fallback such as the crosses of plotroots does not carry over to it.
  if (style < 0) {
    DefaultStyle(fallback, out);
    return kOk;
  }
  return ReadStyleArgument(c->ctx, InputDepth(n, style), c->style, out);
}

// Index of the first coefficient kept of a row of `count` (leading zeros
// removed, the last one always kept).
int32_t FirstKept(const double* row, int32_t count) {
  // For 0 0 3 1 the result is 2, and for 0 0 it is 1, so a zero polynomial keeps one coefficient
  // and has degree 0.
  int32_t k = 0;
  while (k < count - 1 && row[k] == 0) ++k;
  return k;
}

// Row r of the coefficient rows `m` (a single row serves every r) without
// its leading zeros, and its degree.
void KeptRow(const RealMatrix& m, int32_t r, const double** p, int32_t* degree) {
  // Rows are contiguous, and the offset is formed in 64 bits as r times the column count may
  // exceed 32. The matrix must not be empty, which the callers check beforehand.
  const double* base = m.re + int64_t{m.rows == 1 ? 0 : r} * m.cols;
  // The row 0 2 1 gives k = 1, so the pointer goes to the 2 and the degree is 3 - 1 - 1 = 1.
  const int32_t k = FirstKept(base, m.cols);
  *p = base + k;
  *degree = m.cols - 1 - k;
}

// The transfer function of row r of `num` and `den`.
ResponseModel TransferRow(const RealMatrix& num, const RealMatrix& den, int32_t r) {
  // The coefficients are not copied: the model points into the input matrices and is valid only
  // while these stay on the stack.
  ResponseModel model;
  KeptRow(num, r, &model.num, &model.num_degree);
  KeptRow(den, r, &model.den, &model.den_degree);
  return model;
}

// Where the engine appends: the open list, or with outputs outside a
// subplot half of the free data stack beyond the kept bytes.
int ChooseList(DrawContract* c, int32_t* temporary_fill, ResponseList* out) {
  // The list carries a pointer to the fill count. What the engine appends thus advances the open
  // list directly, with no copying back afterwards.
  if (c->subplot != nullptr) {
    *out = ResponseList{c->list.base, c->list.capacity, &c->list.fill};
    return kOk;
  }
  int64_t bytes = 0;
  GetFreeDataSpace(c->ctx, &bytes, nullptr);
  // Dividing by 16 takes half the bytes in cells of 8: with 16512 free bytes, 16000 remain after
  // the reserve and give 1000 cells. The other half stays free for the engine's results. Less than
  // the reserve gives a count below 1, which the next test refuses.
  const int64_t words = std::min<int64_t>((bytes - kReservedStackBytes) / 16, INT32_MAX);
  uint64_t* scratch = nullptr;
  if (words < 1 || ReserveScratch(c->ctx, static_cast<int32_t>(words), &scratch) != kOk)
    return kErrDataOverflow;
  *temporary_fill = 0;
  *out = ResponseList{reinterpret_cast<double*>(scratch), static_cast<int32_t>(words),
                      temporary_fill};
  // The list now points at temporary_fill, so that variable of the caller must live as long as the
  // list is used.
  return kOk;
}

// Writes the model element, opening the section first when the list is
// empty; `parts` are the cell groups after the header.
struct CellSpan {
  // May be null when count is 0; optional parts such as the sampling time are left out by a count
  // of 0.
  const double* cells;
  int64_t count;
};
int WriteModelElement(DrawContract* c, int32_t kind, double id, int32_t number,
                      const CellSpan* parts, int part_count) {
  int64_t rest = 0;
  for (int k = 0; k < part_count; ++k) rest += parts[k].count;
  // Room is checked for the section header and the element together, before the section is opened.
  // A list that is too full is therefore left unchanged.
  if (const int rc = CheckRoom(*c, HeaderCellsNeeded(*c) + kElementHeaderCells + rest); rc != kOk)
    return rc;
  if (const int rc = OpenSectionIfEmpty(c); rc != kOk) return rc;
  ElementCursor cur;
  if (const int rc = BeginElement(&c->list, kind, id, number, rest, &cur); rc != kOk) return rc;
  // The parts follow one another without separators. A reader can only find their bounds from the
  // sizes or degrees that the callers put in front.
  for (int k = 0; k < part_count; ++k) PutNumbers(&cur, parts[k].cells, parts[k].count);
  return FinishElement(&c->list, &cur);
}

// Pushes empty results for a model without coefficients.
int PushEmptyResults(EngineContext* ctx, int nargout) {
  for (int k = 0; k < nargout; ++k)
    if (const int rc = PushEmpty(ctx); rc != kOk) return rc;
  return kOk;
}

// What ResponsePlotCommand has worked out for either model form; TransferFunctions or StateSpace
// then adds the model itself.
struct Shared {
  const ResponseCommandSpec* spec;
  int n;             // inputs
  int nargout;       // passed to the engine: 0 for a statement
  // Stays 1 unless the command takes a sampling time.
  double ts;
  double id;
  StyleRecords styles;
  // A pattern for the engine calls: each call works on a copy, in which the canvas and, for
  // transfer functions, the index are set.
  ResponseRequest request;
  ResponseList list;
};

// Handles one system per coefficient row: write its model element when drawing, then run the
// engine on it before going on to the next row.
int TransferFunctions(DrawContract* c, Shared* s) {
  EngineContext* ctx = c->ctx;
  RealMatrix num, den;
  if (const int rc = ReadRealMatrix(ctx, InputDepth(s->n, 0), &num); rc != kOk) return rc;
  if (const int rc = ReadRealMatrix(ctx, InputDepth(s->n, 1), &den); rc != kOk) return rc;
  if (num.count() == 0 || den.count() == 0) {
    // A call with outputs gets one empty matrix for each of them.
    if (s->nargout >= 1) return PushEmptyResults(ctx, s->nargout);
    // Nothing to draw, but the subplot's section is opened as for any command.
    if (const int rc = CheckRoom(*c, HeaderCellsNeeded(*c)); rc != kOk) return rc;
    return OpenSectionIfEmpty(c);
  }
  // Here num and den must have the same number of rows, although KeptRow would accept a single row
  // for several; only the simulation and hybrid commands use that.
  if (num.rows != den.rows) return kErrIncompSize;
  // The outputs can hold the response of one system only.
  if (s->nargout >= 1 && num.rows > 1) return kErrBadSize;
  for (int32_t r = 0; r < num.rows; ++r) {
    const ResponseModel model = TransferRow(num, den, r);
    // With 1 the system must be proper, with 2 strictly proper. Degrees 1 over 1 pass the first
    // test and fail the second. They are the degrees after leading zeros are removed, so 0 1 over
    // 1 3 counts as 0 over 1.
    const uint8_t causality = s->spec->causality;
    if ((causality == 1 && model.den_degree < model.num_degree) ||
        (causality == 2 && model.den_degree <= model.num_degree))
      return kErrIncompSize;
    if (s->nargout < 1) {
      // The degrees precede the coefficients, as they tell where the numerator ends. For degrees 1
      // and 2 the cells are the optional ts, then 1, 2, two numerator and three denominator
      // coefficients.
      const double degrees[2] = {static_cast<double>(model.num_degree),
                                 static_cast<double>(model.den_degree)};
      const bool ts = s->spec->sample_time_arg;
      const CellSpan parts[] = {{&s->ts, ts ? 1 : 0},
                                {degrees, 2},
                                {model.num, model.num_degree + 1},
                                {model.den, model.den_degree + 1}};
      if (const int rc = WriteModelElement(c, s->spec->tf_kind, s->id, r + 1, parts, 4); rc != kOk)
        return rc;
    }
    // Without an engine the model element is all the command produces.
    if (s->spec->callback == nullptr) continue;
    // The canvas lives for this turn of the loop only, so an engine must not keep the pointer it
    // gets through the request.
    SubplotCanvas canvas(c->subplot != nullptr ? &c->subplot->scale : nullptr, &s->styles, r);
    ResponseRequest request = s->request;
    // Rows are numbered from 1 here, as in the model element written above.
    request.index = r + 1;
    request.canvas = c->subplot != nullptr ? &canvas : nullptr;
    if (const int rc = s->spec->callback(ctx, s->nargout, s->list, model, request); rc != kOk)
      return rc;
  }
  return kOk;
}

bool Fits(const RealMatrix& m, int32_t rows, int32_t cols) {
  return m.rows == rows && m.cols == cols;
}

// A state-space model (A, B, C, D) read from the first four inputs: B or C
// may be empty, the sizes come from those given.
struct StateSpaceInputs {
  RealMatrix a, b, cm, d;
  int32_t n = 0, nu = 0, ny = 0;
};
// The first argument after the context is the number of all inputs, from which the depths of the
// first four follow.
int ReadStateSpace(EngineContext* ctx, int inputs, StateSpaceInputs* out) {
  RealMatrix* mats[] = {&out->a, &out->b, &out->cm, &out->d};
  for (int k = 0; k < 4; ++k)
    if (const int rc = ReadRealMatrix(ctx, InputDepth(inputs, k), mats[k]); rc != kOk) return rc;
  const RealMatrix &a = out->a, &b = out->b, &cm = out->cm, &d = out->d;
  const int32_t n = a.rows;
  // The input count comes from B, or from the columns of D when B is empty; the output count comes
  // from C or the rows of D in the same way. An empty B with a 1 x 2 D gives two inputs.
  const int32_t nu = b.count() > 0 ? b.cols : d.cols;
  const int32_t ny = cm.count() > 0 ? cm.rows : d.rows;
  // A must be square. Each other matrix is checked only when it has elements, so an empty B, C or
  // D fits any size.
  if (a.cols != n || (b.count() > 0 && !Fits(b, n, nu)) || (cm.count() > 0 && !Fits(cm, ny, n)) ||
      (d.count() > 0 && !Fits(d, ny, nu)))
    return kErrIncompSize;
  out->n = n;
  out->nu = nu;
  out->ny = ny;
  return kOk;
}

// Whether the states reach the outputs: without B or C the response is D.
bool StatesReach(const StateSpaceInputs& m) { return m.b.count() > 0 && m.cm.count() > 0; }

// Like TransferRow this lends out pointers into the inputs and copies nothing.
ResponseModel StateSpaceModel(const StateSpaceInputs& m) {
  ResponseModel model;
  model.form = ResponseModel::kStateSpace;
  model.a = m.a.re;
  model.b = m.b.re;
  model.c = m.cm.re;
  // Null stands for an empty D, so no zero matrix has to be made.
  model.d = m.d.count() > 0 ? m.d.re : nullptr;
  // Without B or C the model is passed on with no states, which leaves the engine with D alone.
  model.n = StatesReach(m) ? m.n : 0;
  model.nu = m.nu;
  model.ny = m.ny;
  return model;
}

int StateSpace(DrawContract* c, Shared* s) {
  EngineContext* ctx = c->ctx;
  StateSpaceInputs ss;
  if (const int rc = ReadStateSpace(ctx, s->n, &ss); rc != kOk) return rc;
  const RealMatrix &a = ss.a, &b = ss.b, &cm = ss.cm, &d = ss.d;
  const int32_t n = ss.n, nu = ss.nu, ny = ss.ny;
  // An impulse through a direct term D would give an infinite value at time 0, so any nonzero
  // entry is refused. An empty D or one of zeros passes.
  if (s->spec->causality == 2) {
    for (int64_t k = 0; k < d.count(); ++k)
      if (d.re[k] != 0) return kErrIncompSize;
  }
  if (s->spec->single_input && nu != 1) return kErrInvalidMultiIn;
  if (s->nargout < 1) {
    const bool ts = s->spec->sample_time_arg;
    // The sizes stand before the matrices so that their extent is known. With a single input the
    // count nu would always be 1 and is left out, hence 2 cells instead of 3.
    const double sizes[3] = {static_cast<double>(n), static_cast<double>(ny),
                             static_cast<double>(nu)};
    const CellSpan parts[] = {{&s->ts, ts ? 1 : 0},
                              {sizes, s->spec->single_input ? 2 : 3},
                              {a.re, a.count()},
                              {b.re, b.count()},
                              {cm.re, cm.count()},
                              {d.re, d.count()}};
    // The element gets the number 1, as a call has only one state-space model.
    if (const int rc = WriteModelElement(c, s->spec->ss_kind, s->id, 1, parts, 6); rc != kOk)
      return rc;
  }
  if (s->spec->callback == nullptr) return kOk;
  const ResponseModel model = StateSpaceModel(ss);
  SubplotCanvas canvas(c->subplot != nullptr ? &c->subplot->scale : nullptr, &s->styles, 0);
  ResponseRequest request = s->request;
  request.canvas = c->subplot != nullptr ? &canvas : nullptr;
  // One engine call covers all outputs and inputs; the curves take the style records from the
  // first on.
  return s->spec->callback(ctx, s->nargout, s->list, model, request);
}

}  // namespace

// The common path of the table-driven commands: id and style options first, then the model form,
// the options, the trailing inputs, and last the engine. The inputs stay on the stack until the
// engine is done, because model and request point into them.
int ResponsePlotCommand(DrawContract* c, const ResponseCommandSpec& spec) {
  EngineContext* ctx = c->ctx;
  int n = c->nargin;
  if (n < 0) return kErrIllegal;
  Shared s{};
  s.spec = &spec;
  s.id = -1;
  s.ts = 1;
  bool id_given = false;
  if (const int rc = TakeIdArgument(ctx, &n, &s.id, &id_given); rc != kOk) return rc;
  if (const int rc = GatherStyleOptions(ctx, &n); rc != kOk) return rc;

  // The state-space form has two more plain matrices where a transfer
  // function's trailing inputs would begin.
  const int tf_inputs = 2 + (spec.sample_time_arg ? 1 : 0);
  // bode(num, den, w) has three inputs and is a transfer function, while in bode(A, B, C, D) the
  // third and fourth are plain matrices and make it state-space. With a sampling time the test
  // moves one place on, to D and Ts of (A, B, C, D, Ts).
  const bool state_space = n >= tf_inputs + 2 && IsPlainMatrix(ctx, InputDepth(n, tf_inputs)) &&
                           IsPlainMatrix(ctx, InputDepth(n, tf_inputs + 1));
  const int required = state_space ? tf_inputs + 2 : tf_inputs;
  if (n < required) return kErrBadArg;
  bool options = false;
  if (spec.options && n > required) {
    // Afterwards the options occupy the last input, which is why the sorting below stops at n - 1.
    if (const int rc = ParseResponseOptions(ctx, &n); rc != kOk) return rc;
    options = true;
  }
  // Named style options and the response options have been taken by now, so any name still present
  // is unknown to the command.
  if (const int rc = RefuseNamedArguments(ctx, n); rc != kOk) return rc;
  Trailing trailing;
  if (const int rc = SortTrailing(ctx, spec, n, required, options ? n - 1 : n, id_given, &s.id,
                                  &trailing);
      rc != kOk)
    return rc;

  int64_t free_bytes = 0;
  GetFreeDataSpace(ctx, &free_bytes, nullptr);
  if (free_bytes < kReservedStackBytes) return kErrDataOverflow;
  // A negative kind marks a model form that the command does not have; the spec for singular
  // values names only a state-space kind, for example.
  if ((state_space ? spec.ss_kind : spec.tf_kind) < 0) return kErrBadArg;

  if (spec.sample_time_arg) {
    // The sampling time is the last required input in both forms: the third after num and den, the
    // fifth after A, B, C and D.
    if (const int rc = ReadRealScalarArg(ctx, InputDepth(n, required - 1), &s.ts); rc != kOk)
      return rc;
  }
  if (trailing.frequency >= 0) {
    RealMatrix w;
    if (const int rc = ReadRealMatrix(ctx, InputDepth(n, trailing.frequency), &w); rc != kOk)
      return rc;
    // An empty vector asks for no frequencies: the automatic grid applies.
    if (w.count() > 0) {
      // The request borrows the vector, which is another reason to drop the inputs only at the
      // end.
      s.request.frequencies = w.re;
      s.request.frequency_count = static_cast<int32_t>(w.count());
    }
  }
  if (const int rc = ReadStyleOrDefault(c, n, trailing.style, c->style, &s.styles); rc != kOk)
    return rc;
  // An options structure without fields reads like no options at all.
  if (options && ReadDescriptor(ctx, 0).size > 0) s.request.options_depth = 0;
  s.request.discrete = spec.discrete;
  s.request.ts = s.ts;
  s.request.id = s.id;
  s.n = n;
  // A negative count is treated as no outputs during the work; the original value is looked at
  // again at the end, where such a call gets a void result.
  s.nargout = c->nargout < 0 ? 0 : c->nargout;
  int32_t temporary_fill = 0;
  // Without a subplot this takes half of the free stack, so it comes after the input checks.
  if (const int rc = ChooseList(c, &temporary_fill, &s.list); rc != kOk) return rc;

  const int rc = state_space ? StateSpace(c, &s) : TransferFunctions(c, &s);
  if (rc != kOk) return rc;
  // Removes the n inputs from beneath the results that the engine pushed.
  DropValues(ctx, s.nargout, n);
  return c->nargout < 0 ? PushVoid(ctx) : kOk;
}

namespace {

// The inputs after the model, the options and the style of the time-response
// commands that parse their own model (initial, dinitial): the id and the
// style are sorted as for the other plots.
struct CommandTail {
  double id = -1;
  StyleRecords styles;
  // Stays -1 without options, or with an options structure that has no fields.
  int32_t options_depth = -1;
};
// Needs the number of model inputs from the caller and may change n, so the caller must compute
// its depths from n only afterwards.
int ReadCommandTail(DrawContract* c, int* n, int required, bool id_given, CommandTail* out) {
  EngineContext* ctx = c->ctx;
  bool options = false;
  if (*n > required) {
    if (const int rc = ParseResponseOptions(ctx, n); rc != kOk) return rc;
    options = true;
  }
  if (const int rc = RefuseNamedArguments(ctx, *n); rc != kOk) return rc;
  Trailing trailing;
  // SortTrailing looks only at whether the spec takes a frequency vector; everything else in this
  // one is unused.
  const ResponseCommandSpec plain{};
  if (const int rc = SortTrailing(ctx, plain, *n, required, options ? *n - 1 : *n, id_given,
                                  &out->id, &trailing);
      rc != kOk)
    return rc;
  int64_t free_bytes = 0;
  GetFreeDataSpace(ctx, &free_bytes, nullptr);
  if (free_bytes < kReservedStackBytes) return kErrDataOverflow;
  if (const int rc = ReadStyleOrDefault(c, *n, trailing.style, c->style, &out->styles);
      rc != kOk)
    return rc;
  if (options && ReadDescriptor(ctx, 0).size > 0) out->options_depth = 0;
  return kOk;
}

// The engine request of a command with its tail read.
ResponseRequest TailRequest(const CommandTail& tail, bool discrete, double ts) {
  ResponseRequest request;
  request.discrete = discrete;
  request.ts = ts;
  request.options_depth = tail.options_depth;
  request.id = tail.id;
  return request;
}

}  // namespace

int InitialResponseCommand(DrawContract* c, bool discrete) {
  EngineContext* ctx = c->ctx;
  int n = c->nargin;
  if (n < 0) return kErrIllegal;
  CommandTail tail;
  bool id_given = false;
  if (const int rc = TakeIdArgument(ctx, &n, &tail.id, &id_given); rc != kOk) return rc;
  if (const int rc = GatherStyleOptions(ctx, &n); rc != kOk) return rc;
  // initial(A, C, x0) or initial(A, B, C, D, x0), Ts after them for dinitial.
  const int ts_inputs = discrete ? 1 : 0;
  // The test looks at the last-but-one of the long form's inputs: D in (A, B, C, D, x0), and x0 in
  // (A, B, C, D, x0, Ts). In the short form a style in that place is no plain matrix.
  const bool long_form = n >= 5 + ts_inputs && IsPlainMatrix(ctx, InputDepth(n, 3 + ts_inputs));
  const int model_inputs = long_form ? 5 : 3;
  // This gives 3 or 5 inputs for initial, and 4 or 6 for dinitial.
  const int required = model_inputs + ts_inputs;
  if (n < required) return kErrBadArg;
  if (const int rc = ReadCommandTail(c, &n, required, id_given, &tail); rc != kOk) return rc;

  RealMatrix a, b, cm, d, x0;
  const int ia = 0, ic = long_form ? 2 : 1, ix = model_inputs - 1;
  if (const int rc = ReadRealMatrix(ctx, InputDepth(n, ia), &a); rc != kOk) return rc;
  if (const int rc = ReadRealMatrix(ctx, InputDepth(n, ic), &cm); rc != kOk) return rc;
  if (const int rc = ReadRealMatrix(ctx, InputDepth(n, ix), &x0); rc != kOk) return rc;
  // B and D do not affect the response to an initial state; they are read only to have their sizes
  // checked.
  if (long_form) {
    if (const int rc = ReadRealMatrix(ctx, InputDepth(n, 1), &b); rc != kOk) return rc;
    if (const int rc = ReadRealMatrix(ctx, InputDepth(n, 3), &d); rc != kOk) return rc;
  }
  double ts = 1;
  if (discrete) {
    if (const int rc = ReadRealScalarArg(ctx, InputDepth(n, model_inputs), &ts); rc != kOk)
      return rc;
  }
  // A row vector is refused even when its length fits; an empty x0 goes on to the size test.
  if (x0.count() > 0 && x0.cols != 1) return kErrNonColumnVector;
  const int32_t states = a.rows, ny = cm.rows;
  // A must be square, and x0 needs one row per state. An empty C passes and gives ny from its
  // rows.
  if (a.cols != states || x0.rows != states || (cm.count() > 0 && cm.cols != states))
    return kErrIncompSize;
  if (long_form) {
    const int32_t nu = b.count() > 0 ? b.cols : d.cols;
    if ((b.count() > 0 && !Fits(b, states, nu)) || (d.count() > 0 && !Fits(d, ny, nu)))
      return kErrIncompSize;
  }
  const int nargout = c->nargout < 0 ? 0 : c->nargout;
  if (nargout < 1) {
    // The element holds the optional ts, the two sizes, then A, C and x0; B and D are not stored.
    const double sizes[2] = {static_cast<double>(states), static_cast<double>(ny)};
    const CellSpan parts[] = {{&ts, discrete ? 1 : 0}, {sizes, 2},          {a.re, a.count()},
                              {cm.re, cm.count()},     {x0.re, x0.count()}};
    if (const int rc = WriteModelElement(c, discrete ? 44 : 43, tail.id, 1, parts, 5); rc != kOk)
      return rc;
  }
  int32_t temporary_fill = 0;
  ResponseList list;
  if (const int rc = ChooseList(c, &temporary_fill, &list); rc != kOk) return rc;
  // The response to x0 is the impulse response of (A, x0, C) in continuous
  // time and the pulse response of (A, A x0, C, C x0) in discrete time;
  // the discrete B and D take the end of the list.
  ResponseModel model;
  // In continuous time y = C exp(At) x0, the impulse response of a system whose B is x0. In
  // discrete time the pulse response starts with D and goes on with C B, C A B, so D = C x0 and B
  // = A x0 give C x0, C A x0, C A A x0, as wanted.
  model.form = ResponseModel::kStateSpace;
  model.a = a.re;
  model.b = x0.re;
  model.c = cm.re;
  model.n = states;
  model.nu = 1;
  model.ny = ny;
  if (discrete) {
    // One cell for each state holds A x0 and one for each output holds C x0.
    const int64_t extra = int64_t{states} + ny;
    if (*list.used + extra > list.capacity) return kErrPlotOverflow;
    // Lowering the capacity keeps the engine from writing over these vectors. Only the local list
    // shrinks; with a capacity of 1000, 3 states and 2 outputs, the engine gets 995 cells and the
    // vectors start at cell 995.
    list.capacity = static_cast<int32_t>(list.capacity - extra);
    double* bd = list.cells + list.capacity;
    double* dd = bd + states;
    // out = m x0 for a matrix of `rows` rows.
    auto times_x0 = [&](const RealMatrix& m, int64_t rows, double* out) {
      for (int64_t i = 0; i < rows; ++i) {
        double sum = 0;
        // x0 is a single column here, so its elements can be indexed by state alone.
        for (int64_t j = 0; j < states; ++j) sum += m.at(i, j) * x0.re[j];
        out[i] = sum;
      }
    };
    times_x0(a, states, bd);
    times_x0(cm, ny, dd);
    model.b = bd;
    model.d = dd;
  }
  SubplotCanvas canvas(c->subplot != nullptr ? &c->subplot->scale : nullptr, &tail.styles, 0);
  ResponseRequest request = TailRequest(tail, discrete, ts);
  request.canvas = c->subplot != nullptr ? &canvas : nullptr;
  // One engine serves both cases, since the model was recast above.
  if (const int rc = ComputeImpulseResponseCurve(ctx, nargout, list, model, request); rc != kOk)
    return rc;
  DropValues(ctx, nargout, n);
  return c->nargout < 0 ? PushVoid(ctx) : kOk;
}

// The id input, the style options and no other named input: the prologue
// of the commands whose trailing inputs are a style or an id.
static int TakeIdAndStyleOptions(EngineContext* ctx, int* n, double* id, bool* id_given) {
  // The refusal must come last, as it would otherwise reject the named id and style options that
  // the two calls before it take out.
  if (const int rc = TakeIdArgument(ctx, n, id, id_given); rc != kOk) return rc;
  if (const int rc = GatherStyleOptions(ctx, n); rc != kOk) return rc;
  return RefuseNamedArguments(ctx, *n);
}

// Draws the step response of a discrete part followed by a continuous one, for each pair of rows.
// It leaves no results, and it uses c->subplot without a test, so it must be called with one.
int HybridStepCommand(DrawContract* c) {
  EngineContext* ctx = c->ctx;
  int n = c->nargin;
  if (n < 5) return kErrBadArg;
  double id = -1;
  bool id_given = false;
  if (const int rc = TakeIdAndStyleOptions(ctx, &n, &id, &id_given); rc != kOk) return rc;
  // Counted again because taking out named inputs may have left fewer than the five required.
  if (n < 5) return kErrBadArg;
  // Inputs after the five: a style, or the id when no id was given.
  int style = -1;
  if (const int rc = SortStyleAndId(ctx, n, 5, id_given, &id, &style); rc != kOk) return rc;
  RealMatrix num_d, den_d, num_c, den_c;
  if (const int rc = ReadRealMatrix(ctx, InputDepth(n, 0), &num_d); rc != kOk) return rc;
  if (const int rc = ReadRealMatrix(ctx, InputDepth(n, 1), &den_d); rc != kOk) return rc;
  double ts = 1;
  if (const int rc = ReadRealScalarArg(ctx, InputDepth(n, 2), &ts); rc != kOk) return rc;
  if (const int rc = ReadRealMatrix(ctx, InputDepth(n, 3), &num_c); rc != kOk) return rc;
  if (const int rc = ReadRealMatrix(ctx, InputDepth(n, 4), &den_c); rc != kOk) return rc;
  StyleRecords styles;
  if (const int rc = ReadStyleOrDefault(c, n, style, c->style, &styles); rc != kOk) return rc;
  // Rules out matrices without a coefficient, which KeptRow relies on.
  if (num_d.count() == 0 || den_d.count() == 0 || num_c.count() == 0 || den_c.count() == 0)
    return kErrIncompSize;
  if (num_d.rows != den_d.rows || num_c.rows != den_c.rows) return kErrIncompSize;
  // A single row on one side is used with every row of the other: 3 discrete rows and 1 continuous
  // row make 3 pairs, while 3 and 2 are refused.
  if (num_d.rows != 1 && num_c.rows != 1 && num_d.rows != num_c.rows) return kErrIncompSize;
  const int32_t pairs = std::max(num_d.rows, num_c.rows);
  // Unlike the table-driven commands this one writes no model element; only the section is opened
  // here.
  if (const int rc = CheckRoom(*c, HeaderCellsNeeded(*c)); rc != kOk) return rc;
  if (const int rc = OpenSectionIfEmpty(c); rc != kOk) return rc;
  const ResponseList list{c->list.base, c->list.capacity, &c->list.fill};
  for (int32_t r = 0; r < pairs; ++r) {
    HybridModel model;
    model.ts = ts;
    KeptRow(num_d, r, &model.num_d, &model.num_d_degree);
    KeptRow(den_d, r, &model.den_d, &model.den_d_degree);
    KeptRow(num_c, r, &model.num_c, &model.num_c_degree);
    KeptRow(den_c, r, &model.den_c, &model.den_c_degree);
    // Both parts must be proper for the cascade to be causal.
    if (model.num_d_degree > model.den_d_degree || model.num_c_degree > model.den_c_degree)
      return kErrIncompSize;
    SubplotCanvas canvas(&c->subplot->scale, &styles, r);
    ResponseRequest request;
    request.id = id;
    request.index = r + 1;
    request.canvas = &canvas;
    if (const int rc = ComputeHybridStepResponse(list, model, request); rc != kOk) return rc;
    // Each curve gets its own id: 7 with three pairs gives 7, 8 and 9. The value -1 stands for no
    // id and must stay as it is.
    if (id >= 0) id += 1;
  }
  DropValues(ctx, 0, n);
  return c->nargout < 0 ? PushVoid(ctx) : kOk;
}

// Both model forms share the reading of u, t and x0; then the state-space form makes one engine
// call, the transfer function form one for each row.
int SimulationCommand(DrawContract* c, bool discrete) {
  EngineContext* ctx = c->ctx;
  int n = c->nargin;
  if (n < 0) return kErrIllegal;
  CommandTail tail;
  bool id_given = false;
  if (const int rc = TakeIdArgument(ctx, &n, &tail.id, &id_given); rc != kOk) return rc;
  if (const int rc = GatherStyleOptions(ctx, &n); rc != kOk) return rc;
  // lsim(num, den, u, t) or lsim(A, B, C, D, u, t, x0), Ts for t in dlsim.
  const bool ss = n >= 6 && IsPlainMatrix(ctx, InputDepth(n, 4)) &&
                  IsPlainMatrix(ctx, InputDepth(n, 5));
  // In the state-space form a plain matrix in seventh place is taken as x0, even a scalar; an id
  // can then only follow it or be named.
  const bool has_x0 = ss && n >= 7 && IsPlainMatrix(ctx, InputDepth(n, 6));
  const int required = ss ? (has_x0 ? 7 : 6) : 4;
  if (n < required) return kErrBadArg;
  if (const int rc = ReadCommandTail(c, &n, required, id_given, &tail); rc != kOk) return rc;
  // The input signal comes right after the model, and the time vector or the sampling time right
  // after the signal.
  const int iu = ss ? 4 : 2;
  RealMatrix u, t, x0;
  if (const int rc = ReadRealMatrix(ctx, InputDepth(n, iu), &u); rc != kOk) return rc;
  double ts = 1;
  if (discrete) {
    if (const int rc = ReadRealScalarArg(ctx, InputDepth(n, iu + 1), &ts); rc != kOk) return rc;
  } else if (const int rc = ReadRealMatrix(ctx, InputDepth(n, iu + 1), &t); rc != kOk) {
    return rc;
  }
  if (has_x0) {
    if (const int rc = ReadRealMatrix(ctx, InputDepth(n, 6), &x0); rc != kOk) return rc;
  }
  // The samples: one row each, or a single row for one input.
  auto samples_of = [&](int32_t inputs, int64_t* count) {
    if (u.cols == inputs) {
      *count = u.rows;
    } else if (u.rows == 1 && inputs == 1) {
      *count = u.cols;
    } else {
      return false;
    }
    // In continuous time every sample needs its own time, whatever the orientation of t.
    return discrete || *count == t.count();
  };
  const int nargout = c->nargout < 0 ? 0 : c->nargout;
  SimulationInput input;
  // In discrete time there is no time vector, and the engine has ts from the request instead.
  input.t = discrete ? nullptr : t.re;
  input.u = u.re;
  int64_t count = 0;
  ResponseRequest request = TailRequest(tail, discrete, ts);
  int32_t temporary_fill = 0;
  ResponseList list;
  if (ss) {
    StateSpaceInputs ss;
    // Inside this branch ss is the model and hides the flag of the same name.
    if (const int rc = ReadStateSpace(ctx, n, &ss); rc != kOk) return rc;
    // Only the number of elements counts, so x0 may be a row or a column here, unlike in initial.
    if (has_x0 && x0.count() != ss.n) return kErrIncompSize;
    if (!samples_of(ss.nu, &count) || count > INT32_MAX) return kErrIncompSize;
    input.count = static_cast<int32_t>(count);
    // Without B or C the states do not reach the outputs.
    input.x0 = has_x0 && StatesReach(ss) ? x0.re : nullptr;
    const ResponseModel model = StateSpaceModel(ss);
    if (nargout < 1) {
      // A statement opens the section but writes no model element.
      if (const int rc = CheckRoom(*c, HeaderCellsNeeded(*c)); rc != kOk) return rc;
      if (const int rc = OpenSectionIfEmpty(c); rc != kOk) return rc;
    }
    if (const int rc = ChooseList(c, &temporary_fill, &list); rc != kOk) return rc;
    SubplotCanvas canvas(c->subplot != nullptr ? &c->subplot->scale : nullptr, &tail.styles, 0);
    request.canvas = c->subplot != nullptr ? &canvas : nullptr;
    if (const int rc = SimulateLinearResponse(ctx, nargout, list, model, input, request);
        rc != kOk)
      return rc;
  } else {
    RealMatrix num, den;
    if (const int rc = ReadRealMatrix(ctx, InputDepth(n, 0), &num); rc != kOk) return rc;
    if (const int rc = ReadRealMatrix(ctx, InputDepth(n, 1), &den); rc != kOk) return rc;
    if (num.count() == 0 || den.count() == 0) return kErrIncompSize;
    // As in the hybrid command, a single numerator or denominator row serves all rows of the
    // other.
    if (num.rows != den.rows && num.rows != 1 && den.rows != 1) return kErrIncompSize;
    const int32_t systems = std::max(num.rows, den.rows);
    if (nargout >= 1 && systems > 1) return kErrBadSize;
    // A transfer function row has one input, so all systems are driven by the same signal.
    if (!samples_of(1, &count) || count > INT32_MAX) return kErrIncompSize;
    input.count = static_cast<int32_t>(count);
    if (nargout < 1) {
      if (const int rc = CheckRoom(*c, HeaderCellsNeeded(*c)); rc != kOk) return rc;
      if (const int rc = OpenSectionIfEmpty(c); rc != kOk) return rc;
    }
    if (const int rc = ChooseList(c, &temporary_fill, &list); rc != kOk) return rc;
    for (int32_t r = 0; r < systems; ++r) {
      const ResponseModel model = TransferRow(num, den, r);
      // An improper system would need derivatives or future values of the input, so it is refused.
      if (model.num_degree > model.den_degree) return kErrIncompSize;
      SubplotCanvas canvas(c->subplot != nullptr ? &c->subplot->scale : nullptr, &tail.styles,
                           r);
      request.index = r + 1;
      request.canvas = c->subplot != nullptr ? &canvas : nullptr;
      if (const int rc = SimulateLinearResponse(ctx, nargout, list, model, input, request);
          rc != kOk)
        return rc;
    }
  }
  DropValues(ctx, nargout, n);
  return c->nargout < 0 ? PushVoid(ctx) : kOk;
}

// Writes two things for each coefficient row: the polynomial as a model element, then the roots
// object that AppendRootsObject makes of it.
int PlotRootsCommand(DrawContract* c) {
  EngineContext* ctx = c->ctx;
  int n = c->nargin;
  if (n < 1) return kErrBadArg;
  double id = -1;
  bool id_given = false;
  if (const int rc = TakeIdAndStyleOptions(ctx, &n, &id, &id_given); rc != kOk) return rc;
  // The first test saw the inputs before the named ones were taken out; the polynomial itself must
  // still be there.
  if (n < 1) return kErrBadArg;
  if (n > 3) return kErrTooManyArgin;
  int style = -1;
  if (const int rc = SortStyleAndId(ctx, n, 1, id_given, &id, &style); rc != kOk) return rc;
  if (!IsPlainMatrix(ctx, InputDepth(n, 0))) return kErrBadArg;
  int32_t rows = 0, cols = 0;
  double *re = nullptr, *im = nullptr;
  // GetMatrix is used because complex coefficients are allowed; im stays null for a real matrix.
  if (const int rc = GetMatrix(ctx, InputDepth(n, 0), &rows, &cols, &re, &im); rc != kOk)
    return rc;
  // Without a style the roots are crosses without a line.
  StyleRecord crosses{};
  if (c->style != nullptr) {
    crosses = *c->style;
  } else {
    InitStyleRecord(&crosses);
  }
  // Set after the instance's style was copied, so crosses without a line win over it whenever the
  // call itself brings no style.
  crosses.lineStyle = 0;
  crosses.marker = 'x';
  StyleRecords styles;
  if (const int rc = ReadStyleOrDefault(c, n, style, &crosses, &styles); rc != kOk) return rc;
  // With fewer than two columns there is no root to show, and the call ends without writing
  // anything.
  if (cols >= 2) {
    const ResponseList list{c->list.base, c->list.capacity, &c->list.fill};
    for (int32_t r = 0; r < rows; ++r) {
      const double* row_re = re + int64_t{r} * cols;
      const double* row_im = im != nullptr ? im + int64_t{r} * cols : nullptr;
      // A leading coefficient is skipped only when both its parts are zero, so one with a zero
      // real part and a nonzero imaginary part counts. The last coefficient is kept in any case.
      int32_t k = 0;
      while (k < cols - 1 && row_re[k] == 0 && (row_im == nullptr || row_im[k] == 0)) ++k;
      const int32_t degree = cols - 1 - k;
      const double d = degree;
      // The cells are the degree, then the real parts and, for a complex matrix, as many imaginary
      // parts. The element kind tells the two layouts apart.
      const CellSpan parts[] = {{&d, 1},
                                {row_re + k, degree + 1},
                                {row_im != nullptr ? row_im + k : nullptr,
                                 row_im != nullptr ? degree + 1 : 0}};
      if (const int rc = WriteModelElement(c, row_im != nullptr ? 46 : 45, id, r + 1, parts, 3);
          rc != kOk)
        return rc;
      SubplotCanvas canvas(&c->subplot->scale, &styles, r);
      ResponseRequest request;
      request.id = id;
      request.index = r + 1;
      request.canvas = &canvas;
      // The engine gets the same shortened row as the element, so the degree fits both.
      if (const int rc = AppendRootsObject(list, row_re + k, row_im != nullptr ? row_im + k : nullptr,
                                           degree, request);
          rc != kOk)
        return rc;
    }
  }
  DropValues(ctx, 0, n);
  return c->nargout < 0 ? PushVoid(ctx) : kOk;
}

// Without numbers a single element stands for the whole grid; with numbers each value becomes an
// element of its own.
int ResponseGridCommand(DrawContract* c, int32_t kind) {
  EngineContext* ctx = c->ctx;
  int n = c->nargin;
  if (n < 0) return kErrIllegal;
  if (const int rc = GatherStyleOptions(ctx, &n); rc != kOk) return rc;
  if (const int rc = RefuseNamedArguments(ctx, n); rc != kOk) return rc;
  // A style is looked for in the last place only; everything before it must be numeric.
  const bool style_given = n > 0 && IsStyleArgument(ctx, InputDepth(n, n - 1));
  const int numeric = style_given ? n - 1 : n;
  const bool takes_lines = kind == kZGridElement || kind == kSGridElement;
  // At most two numeric inputs can pass, which is also the size of the values array below.
  if (numeric > (takes_lines ? 2 : 0)) return kErrTooManyArgin;
  // The instance's grid style, else light grey lines.
  StyleRecord grey{};
  InitStyleRecord(&grey);
  grey.color = 0xFFCCCCCCu;
  // With this flag left on, the record would still count as using the default colours despite the
  // grey set above. The cast is needed because the complement is computed as int.
  grey.flags = static_cast<uint8_t>(grey.flags & ~StyleFlags::DefaultColors);
  const StyleRecord* base = c->style != nullptr ? c->style : &grey;
  StyleRecords styles;
  if (style_given) {
    if (const int rc = ReadStyleArgument(ctx, InputDepth(n, n - 1), base, &styles); rc != kOk)
      return rc;
  } else {
    DefaultStyle(base, &styles);
  }
  RealMatrix values[2];
  int64_t lines = 0;
  for (int i = 0; i < numeric; ++i) {
    if (const int rc = ReadRealMatrix(ctx, InputDepth(n, i), &values[i]); rc != kOk) return rc;
    lines += values[i].count();
  }
  // All elements fit or none is written.
  const int64_t cells = numeric == 0 ? kElementHeaderCells + 4 : lines * (kElementHeaderCells + 5);
  if (const int rc = CheckRoom(*c, HeaderCellsNeeded(*c) + cells); rc != kOk) return rc;
  ScaleObject* scale = &c->subplot->scale;
  if (const int rc = OpenSectionIfEmpty(c); rc != kOk) return rc;
  // While no element has given limits in this draw, a default region; the
  // test is made at every draw, as the limits start empty at each.
  if (scale->upperLimit[0] < scale->lowerLimit[0] || scale->upperLimit[1] < scale->lowerLimit[1]) {
    // The z and Hall grids start from a region a little larger than the unit circle.
    double xs[2] = {-1.1, 1.1}, ys[2] = {-1.1, 1.1};
    if (kind == kSGridElement) {
      xs[0] = ys[0] = -0.001;
      xs[1] = ys[1] = 0.001;
    } else if (kind == kNGridElement) {
      xs[0] = -2 * 3.141592653589793;
      xs[1] = 0;
      ys[0] = 0.1;
      ys[1] = 2;
    }
    // The two points are opposite corners of the region, which is enough to set both axes.
    ExtendAutoScaleLimits(scale, xs, ys, nullptr, 2);
  }
  const StyleRecord* style = &styles.At(0);
  if (numeric == 0) {
    ElementCursor cur;
    // The 4 cells are the short style alone; the element carries no numbers for its lines.
    if (const int rc = BeginCommandElement(c, kind, -1, 1, 4, &cur); rc != kOk) return rc;
    PutStyle(&cur, style, true);
    if (const int rc = FinishElement(&c->list, &cur); rc != kOk) return rc;
  }
  // First input: damping ratios; second: natural frequencies.
  const int32_t line_kinds[2] = {
      kind == kZGridElement ? kZGridDampingElement : kSGridDampingElement,
      kind == kZGridElement ? kZGridFrequencyElement : kSGridFrequencyElement};
  for (int i = 0; i < numeric; ++i) {
    // Lines are numbered from 1 within their own input, so damping and frequency lines both start
    // at 1.
    for (int64_t k = 0; k < values[i].count(); ++k) {
      ElementCursor cur;
      if (const int rc = BeginCommandElement(c, line_kinds[i], -1, static_cast<int32_t>(k + 1), 5,
                                             &cur);
          rc != kOk)
        return rc;
      PutStyle(&cur, style, true);
      PutNumber(&cur, values[i].re[k]);
      if (const int rc = FinishElement(&c->list, &cur); rc != kOk) return rc;
    }
  }
  // Done only after all elements were written, so a failed command leaves the subplot's grid
  // setting as it was. The options already available are kept and the grid styles added.
  SetDefaultGrid(scale, scale->availableOptions | kOptionGridStyles, kOptionGridBasic);
  DropValues(ctx, 0, n);
  return c->nargout < 0 ? PushVoid(ctx) : kOk;
}

int ZGridCommand(DrawContract* c) { return ResponseGridCommand(c, kZGridElement); }
int SGridCommand(DrawContract* c) { return ResponseGridCommand(c, kSGridElement); }
int HGridCommand(DrawContract* c) { return ResponseGridCommand(c, kHGridElement); }
int NGridCommand(DrawContract* c) { return ResponseGridCommand(c, kNGridElement); }

namespace {

// Each spec is pure data for ResponsePlotCommand: the kind of the model element for either form,
// the engine, and which inputs are allowed.
constexpr ResponseCommandSpec kBodeMag{.tf_kind = 21, .ss_kind = 29,
                                       .callback = &ComputeMagnitudeCurve, .single_input = true,
                                       .frequency_arg = true, .options = true};
constexpr ResponseCommandSpec kBodePhase{.tf_kind = 22, .ss_kind = 30,
                                         .callback = &ComputePhaseCurve, .single_input = true,
                                         .frequency_arg = true, .options = true};
// It has no transfer function kind, so only the state-space form is accepted, and without
// single_input a model with several inputs passes.
constexpr ResponseCommandSpec kSigma{.ss_kind = 33, .callback = &ComputeSingularValueCurves,
                                     .frequency_arg = true, .options = true};
constexpr ResponseCommandSpec kDiscreteBodeMag{
    .tf_kind = 25, .ss_kind = 31, .callback = &ComputeMagnitudeCurve, .single_input = true,
    .discrete = true, .sample_time_arg = true, .frequency_arg = true, .options = true};
constexpr ResponseCommandSpec kDiscreteBodePhase{
    .tf_kind = 26, .ss_kind = 32, .callback = &ComputePhaseCurve, .single_input = true,
    .discrete = true, .sample_time_arg = true, .frequency_arg = true, .options = true};
constexpr ResponseCommandSpec kDiscreteSigma{
    .ss_kind = 34, .callback = &ComputeSingularValueCurves, .discrete = true,
    .sample_time_arg = true, .frequency_arg = true, .options = true};
// Only the transfer function form has a kind here, so four plain matrices are refused, as for the
// Nichols and root locus specs.
constexpr ResponseCommandSpec kNyquist{.tf_kind = 23, .callback = &ComputeNyquistCurve,
                                       .single_input = true, .frequency_arg = true,
                                       .options = true};
constexpr ResponseCommandSpec kNichols{.tf_kind = 24, .callback = &ComputeNicholsCurve,
                                       .single_input = true, .frequency_arg = true,
                                       .options = true};
// Discrete but without a sampling time input: the third input is already a trailing one, and ts
// keeps its value of 1.
constexpr ResponseCommandSpec kDiscreteNyquist{.tf_kind = 27, .callback = &ComputeNyquistCurve,
                                               .single_input = true, .discrete = true,
                                               .frequency_arg = true, .options = true};
constexpr ResponseCommandSpec kDiscreteNichols{.tf_kind = 28, .callback = &ComputeNicholsCurve,
                                               .single_input = true, .discrete = true,
                                               .frequency_arg = true, .options = true};
// Takes neither frequencies nor options, so only an id and a style may follow the model.
constexpr ResponseCommandSpec kRootLocus{.tf_kind = 47, .callback = &ComputeRootLocusCurves,
                                         .single_input = true};
// A step through a direct term stays finite, so equal degrees and a nonzero D are accepted.
constexpr ResponseCommandSpec kStep{.tf_kind = 36, .ss_kind = 40,
                                    .callback = &ComputeStepResponseCurve, .causality = 1,
                                    .single_input = true, .options = true};
constexpr ResponseCommandSpec kDiscreteStep{
    .tf_kind = 38, .ss_kind = 42, .callback = &ComputeStepResponseCurve, .causality = 1,
    .single_input = true, .discrete = true, .sample_time_arg = true, .options = true};
// The strict rule applies here, as a direct term would put an infinite impulse at time 0.
constexpr ResponseCommandSpec kImpulse{.tf_kind = 35, .ss_kind = 39,
                                       .callback = &ComputeImpulseResponseCurve, .causality = 2,
                                       .single_input = true, .options = true};
// In discrete time the pulse response to a direct term is just a finite first sample, so the
// weaker rule of the step response is enough.
constexpr ResponseCommandSpec kDiscreteImpulse{
    .tf_kind = 37, .ss_kind = 41, .callback = &ComputeImpulseResponseCurve, .causality = 1,
    .single_input = true, .discrete = true, .sample_time_arg = true, .options = true};

}  // namespace

int BodeMagCommand(DrawContract* c) { return ResponsePlotCommand(c, kBodeMag); }
int BodePhaseCommand(DrawContract* c) { return ResponsePlotCommand(c, kBodePhase); }
int SigmaCommand(DrawContract* c) { return ResponsePlotCommand(c, kSigma); }
int DiscreteBodeMagCommand(DrawContract* c) { return ResponsePlotCommand(c, kDiscreteBodeMag); }
int DiscreteBodePhaseCommand(DrawContract* c) {
  return ResponsePlotCommand(c, kDiscreteBodePhase);
}
int DiscreteSigmaCommand(DrawContract* c) { return ResponsePlotCommand(c, kDiscreteSigma); }
int NyquistCommand(DrawContract* c) { return ResponsePlotCommand(c, kNyquist); }
int NicholsCommand(DrawContract* c) { return ResponsePlotCommand(c, kNichols); }
int DiscreteNyquistCommand(DrawContract* c) { return ResponsePlotCommand(c, kDiscreteNyquist); }
int DiscreteNicholsCommand(DrawContract* c) { return ResponsePlotCommand(c, kDiscreteNichols); }
int RootLocusCommand(DrawContract* c) { return ResponsePlotCommand(c, kRootLocus); }
int StepCommand(DrawContract* c) { return ResponsePlotCommand(c, kStep); }
int DiscreteStepCommand(DrawContract* c) { return ResponsePlotCommand(c, kDiscreteStep); }
int ImpulseCommand(DrawContract* c) { return ResponsePlotCommand(c, kImpulse); }
int DiscreteImpulseCommand(DrawContract* c) { return ResponsePlotCommand(c, kDiscreteImpulse); }
// Simulation and initial responses have inputs that do not fit a spec, so they have commands of
// their own with a flag for discrete time.
int SimulateCommand(DrawContract* c) { return SimulationCommand(c, false); }
int DiscreteSimulateCommand(DrawContract* c) { return SimulationCommand(c, true); }
int InitialCommand(DrawContract* c) { return InitialResponseCommand(c, false); }
int DiscreteInitialCommand(DrawContract* c) { return InitialResponseCommand(c, true); }

}  // namespace kvx
