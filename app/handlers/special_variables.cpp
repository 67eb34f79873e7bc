/*
 * Turns the block's current hit record into values on the engine's stack, and takes the cursor
 * flag, status message and idle timing back from it. Most names are instances of one template that
 * hands its id to StandardVariableValue, where validity bits decide between a value and the empty
 * matrix. Except for _auto, the built-ins reach their block and instance through the call context
 * named by the selector. Exchange text has a path of its own: plain text is pushed as it stands,
 * while typed text is compiled, checked and then executed. The table at the end ties the script
 * names to these functions.
 */
#include "app/store/instance_handle.h"
#include "app/handlers/special_variables.h"

#include <cmath>
#include <cstring>

#include "app/figures/figure_state.h"
#include "app/store/framework_errors.h"
#include "app/store/instances.h"
#include "engine/compiler/command_text.h"
#include "engine/core/call_frame.h"
#include "engine/core/definition_table.h"
#include "engine/core/error_codes.h"
#include "engine/core/function_block.h"
#include "engine/core/stack_ops.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "engine/interp/interpreter_loop.h"
#include "graphics/render/device.h"

namespace kvx {
namespace {

constexpr char kXDataHeader[] = "%ZV xdata ";
// Counts the space after "xdata" but not the terminating zero: 3 + 1 + 5 + 1 characters.
constexpr int32_t kXDataHeaderLength = 10;

// All the requested bits must be set, so a pair such as kHitX | kHitY needs both coordinates.
bool Has(const HitRecord& h, uint32_t bits) { return (h.flags & bits) == bits; }

// A column of one to three values.
int PushColumn(EngineContext* ctx, const double* values, int32_t n) {
  double* re = nullptr;
  // The matrix is made on the stack first and filled through re afterwards, so nothing is written
  // when the push fails.
  if (const int rc = PushMatrix(ctx, n, 1, &re, nullptr); rc != kOk) return rc;
  for (int32_t i = 0; i < n; ++i) re[i] = values[i];
  return kOk;
}

// _p0 and _p1: [a; b; c], [a; b] or [a] by the validity of the three.
int PushPoint(EngineContext* ctx, const HitRecord& h, double a, double b, double c,
              uint32_t a_bit, uint32_t b_bit, uint32_t c_bit) {
  const double values[3] = {a, b, c};
  int32_t n = 1;
  // The caller has already tested a_bit. The third value counts only together with the second:
  // with x0 and z0 valid but not y0 the result is [x0], never a column with a gap.
  if (Has(h, a_bit | b_bit)) n = Has(h, c_bit) ? 3 : 2;
  return PushColumn(ctx, values, n);
}

// (x1 + i y1) / (x + i y) by Smith's method, IEEE division throughout.
int PushZoomFactor(EngineContext* ctx, const HitRecord& h) {
  const double x = h.x, y = h.y, x1 = h.x1, y1 = h.y1;
  double re = 0, im = 0;
  // Dividing by the larger part first keeps the squares of x and y out of the calculation. For 5i
  // / (2 + i), r is 0.5 and d is 1 / 2.5 = 0.4, so re = 2.5 * 0.4 = 1 and im = 5 * 0.4 = 2.
  if (std::fabs(y) < std::fabs(x)) {
    const double r = y / x, d = 1 / (x + y * r);
    re = (x1 + y1 * r) * d;
    im = (y1 - x1 * r) * d;
  } else if (y != 0) {
    // Equal magnitudes come here too, so the divisor is not zero when x and y are both finite.
    const double r = x / y, d = 1 / (y + x * r);
    re = (x1 * r + y1) * d;
    im = (y1 * r - x1) * d;
  } else if (y1 == 0) {
    // Here y is 0 and x is 0 or NaN. With y1 also 0 this is a real division, so 3 / 0 gives
    // infinity and 0 / 0 gives NaN, with a zero imaginary part.
    re = x1 / x;
  } else {
    // Dividing by zero with an imaginary part in the numerator makes both parts NaN.
    re = im = x / x;
  }
  return PushComplex(ctx, re, im);
}

}  // namespace

// A case returns as soon as the bits it needs are set; otherwise it breaks out to the final
// PushEmpty, which also answers unknown ids. Missing event data is therefore an empty value to the
// script, not an error. Only the _param case uses instance and previous_level.
int StandardVariableValue(ZvMemoryBlock* block, int32_t instance, int32_t id, bool previous_level) {
  EngineContext* ctx = BlockEngine(block);
  const HitRecord& h = block->interaction.hit;
  const bool xy = Has(h, kHitX | kHitY), xy0 = Has(h, kHitX0 | kHitY0), xy1 = Has(h, kHitX1 | kHitY1);
  const bool explicit_delta = Has(h, kHitDelta);
  switch (id) {
    case kSpecialZ: if (xy) return PushComplex(ctx, h.x, h.y); break;
    case kSpecialZ0: if (xy0) return PushComplex(ctx, h.x0, h.y0); break;
    case kSpecialZ1: if (xy1) return PushComplex(ctx, h.x1, h.y1); break;
    case kSpecialX: if (Has(h, kHitX)) return PushReal(ctx, h.x); break;
    case kSpecialX0: if (Has(h, kHitX0)) return PushReal(ctx, h.x0); break;
    case kSpecialX1: if (Has(h, kHitX1)) return PushReal(ctx, h.x1); break;
    case kSpecialY: if (Has(h, kHitY)) return PushReal(ctx, h.y); break;
    case kSpecialY0: if (Has(h, kHitY0)) return PushReal(ctx, h.y0); break;
    case kSpecialY1: if (Has(h, kHitY1)) return PushReal(ctx, h.y1); break;
    case kSpecialTheta: if (xy) return PushReal(ctx, std::atan2(h.y, h.x)); break;
    case kSpecialTheta0: if (xy0) return PushReal(ctx, std::atan2(h.y0, h.x0)); break;
    case kSpecialTheta1: if (xy1) return PushReal(ctx, std::atan2(h.y1, h.x1)); break;
    case kSpecialRho: if (xy) return PushReal(ctx, std::sqrt(h.x * h.x + h.y * h.y)); break;
    case kSpecialRho0: if (xy0) return PushReal(ctx, std::sqrt(h.x0 * h.x0 + h.y0 * h.y0)); break;
    case kSpecialRho1: if (xy1) return PushReal(ctx, std::sqrt(h.x1 * h.x1 + h.y1 * h.y1)); break;
    case kSpecialP0:
      if (Has(h, kHitX0)) return PushPoint(ctx, h, h.x0, h.y0, h.z0, kHitX0, kHitY0, kHitZ0);
      break;
    case kSpecialP1:
      if (Has(h, kHitX1)) return PushPoint(ctx, h, h.x1, h.y1, h.z1, kHitX1, kHitY1, kHitZ1);
      break;
    // The ratio of the new position to the old: x = 2 and x1 = 5 give 2.5. A zero x is not an
    // error but gives infinity or NaN.
    case kSpecialKx: if (Has(h, kHitX | kHitX1)) return PushReal(ctx, h.x1 / h.x); break;
    case kSpecialKy: if (Has(h, kHitY | kHitY1)) return PushReal(ctx, h.y1 / h.y); break;
    case kSpecialKz: if (xy && xy1) return PushZoomFactor(ctx, h); break;
    case kSpecialDx:
      // A delta stored in the record wins over the difference of the positions, and the next two
      // cases keep the same order. Without it, x = 2 and x1 = 5 give 3.
      if (explicit_delta) return PushReal(ctx, h.dx);
      if (Has(h, kHitX | kHitX1)) return PushReal(ctx, h.x1 - h.x);
      break;
    case kSpecialDy:
      if (explicit_delta) return PushReal(ctx, h.dy);
      if (Has(h, kHitY | kHitY1)) return PushReal(ctx, h.y1 - h.y);
      break;
    case kSpecialDz:
      if (explicit_delta) return PushComplex(ctx, h.dx, h.dy);
      if (xy && xy1) return PushComplex(ctx, h.x1 - h.x, h.y1 - h.y);
      break;
    case kSpecialQ:
      // Both bits give a column of two, kHitQ alone gives a scalar, and kHitQ2 without kHitQ gives
      // the empty value.
      if (Has(h, kHitQ | kHitQ2)) {
        const double q[2] = {h.q[0], h.q[1]};
        return PushColumn(ctx, q, 2);
      }
      if (Has(h, kHitQ)) return PushReal(ctx, h.q[0]);
      break;
    // The bit is itself the value, so an unset one answers false where the other variables would
    // answer empty.
    case kSpecialM: return PushLogical(ctx, Has(h, kHitModifier) ? 1 : 0);
    case kSpecialId: if (Has(h, kHitId)) return PushReal(ctx, h.id); break;
    case kSpecialNb: if (Has(h, kHitNb)) return PushReal(ctx, h.nb); break;
    case kSpecialIx: if (Has(h, kHitIx)) return PushReal(ctx, h.ix); break;
    case kSpecialParam: return PushSubplotParam(block, instance, h.subplotIndex, previous_level);
    default: break;
  }
  return PushEmpty(ctx);
}

int PushKeyValue(EngineContext* ctx, uint16_t key) {
  static constexpr const char* kArrows[] = {"up", "down", "left", "right"};
  // The names must stay in the order of the key codes from kKeyUp to kKeyRight, because the
  // difference is the index: kKeyUp + 2 gives "left".
  if (key >= kKeyUp && key <= kKeyRight) return PushText(ctx, -1, kArrows[key - kKeyUp]);
  if (key == 0) return PushText(ctx, 0, "");
  // The key is a single UTF-16 unit, passed on as a text of length 1.
  const char16_t unit = key;
  return PushWideText(ctx, 1, &unit);
}

namespace {

// The drawing callbacks' figure-size factors, 1 without callbacks.
void SizeFactors(const ZvMemoryBlock* block, double* sx, double* sy) {
  *sx = *sy = 1.0;
  if (block->device != nullptr) {
    *sx = block->device->sizeFactorX;
    *sy = block->device->sizeFactorY;
  }
}

}  // namespace

// The scaled difference of the first two entries of the figure rectangle, 0 without a running
// record. With 10 and 310 and a factor of 2 it is 600. The sign is kept, so the second entry must
// be the larger one for a positive width.
double FigureWidth(ZvMemoryBlock* block, int32_t instance) {
  const InstanceRecord* r = RunningInstanceRecord(block, instance);
  if (r == nullptr) return 0;
  double sx = 1, sy = 1;
  SizeFactors(block, &sx, &sy);
  return (r->figure_rect[1] - r->figure_rect[0]) * sx;
}

double FigureHeight(ZvMemoryBlock* block, int32_t instance) {
  const InstanceRecord* r = RunningInstanceRecord(block, instance);
  if (r == nullptr) return 0;
  double sx = 1, sy = 1;
  SizeFactors(block, &sx, &sy);
  // The absolute value makes the order of the two vertical entries irrelevant: 220 and 20 give
  // 200, as do 20 and 220.
  return std::fabs(r->figure_rect[2] - r->figure_rect[3]) * sy;
}

namespace {

// Runs the one expression of typed exchange data in the caller's scope. The
// text comes from outside (dropped, pasted, imported), so only code that
// merely builds data runs, and sandboxed.
int EvaluateExchangeExpression(EngineContext* ctx, const char* text, int32_t length) {
  uint32_t saved[2];
  // Compiling and running new code moves the engine's code position while the caller is still in
  // the middle of its own code. Every return after this point therefore has to restore it,
  // including the one for a failed compilation.
  SaveCodePosition(ctx, saved);
  // Remembered so that a failed run can be unwound down to the caller's frame but not through it:
  // the unwinding starts at the position just above.
  const int32_t caller_frame = ctx->current_frame;
  int values = 0;
  if (const int rc = CompileTextInCallerScope(ctx, text, length, &values); rc != kOk) {
    RestoreCodePosition(ctx, saved);
    return rc;
  }
  int rc = kOk;
  // Both tests look at the compiled code before any of it is executed, so refused text has no
  // effect. A text that yields no value is refused with the same code as one that yields two.
  if (values != 1) rc = kErrTooManyArgin;
  else if (!IsDataOnlyCode(ctx)) rc = kErrSecViolation;
  if (rc == kOk) rc = ExecuteBytecode(ctx, 0);
  // A run stopped in the debugger keeps its frames; any other failure
  // leaves none behind.
  if (rc != kOk && rc != kErrDebugging && ctx->current_frame > caller_frame)
    UnwindFrames(ctx, caller_frame + 1);
  RestoreCodePosition(ctx, saved);
  return rc;
}

}  // namespace

// Typed text is the header, a quoted type, optional line breaks and one expression. In %ZV xdata
// "t", a line feed and [1,2], 19 characters in all, the type starts at 11, its closing quote is at
// 12 and the expression at 14, with length 5. Asking for the type pushes t and compiles nothing.
int PushXDataValue(ZvMemoryBlock* block, int32_t id, const char* text, int32_t n) {
  EngineContext* ctx = BlockEngine(block);
  // Both ids answer the empty text here, so the type of absent data is not "text".
  if (text == nullptr || n <= 0) return PushText(ctx, 0, "");
  int32_t matched = 0;
  while (matched < kXDataHeaderLength && matched < n && text[matched] == kXDataHeader[matched])
    ++matched;
  // The length test comes before the read of the character after the header. A text that is only
  // the header, or has no quote after it, counts as plain text.
  const bool header = matched == kXDataHeaderLength && n > kXDataHeaderLength &&
                      text[kXDataHeaderLength] == '"';
  if (!header) {
    if (id == kSpecialXDataType) return PushText(ctx, -1, "text");
    return PushNativeText(ctx, n, text);
  }
  const int32_t type_start = kXDataHeaderLength + 1;
  // A line break or the end of the text also ends the type, so a missing closing quote cannot draw
  // the expression into it.
  int32_t p = type_start;
  while (p < n && text[p] != '"' && text[p] != '\n' && text[p] != '\r') ++p;
  if (id == kSpecialXDataType) return PushText(ctx, p - type_start, text + type_start);
  // Steps over the character that stopped the scan. At the end of the text there is none, and
  // content stays n so that the remaining length is 0 and not negative.
  int32_t content = p < n ? p + 1 : n;
  while (content < n && (text[content] == '\n' || text[content] == '\r')) ++content;
  return EvaluateExchangeExpression(ctx, text + content, n - content);
}

// ---- State taken from a value on top of the stack ------------------------------

int TakeCursorFlag(ZvMemoryBlock* block) {
  uint8_t flag = 0;
  int rc = PopBool(BlockEngine(block), &flag);
  // The functions that take a setting report a value of the wrong type as kErrWrongType46; other
  // errors pass through unchanged. The stored flag is written only after a successful pop.
  if (rc == kErrWrongType) return kErrWrongType46;
  if (rc != kOk) return rc;
  block->cursor_flag = flag != 0;
  return kOk;
}

int TakeStatusMessage(ZvMemoryBlock* block, int32_t instance) {
  EngineContext* ctx = BlockEngine(block);
  char* text = nullptr;
  int length = 0;
  int rc = GetNativeText(ctx, 0, true, &text, &length);
  if (rc == kErrWrongType) return kErrWrongType46;
  if (rc != kOk) return rc;
  // Only the first line is shown: "Saved\nok" is cut to "Saved". Without a line break cut equals
  // length and the zero goes right after the text.
  int cut = 0;
  while (cut < length && text[cut] != '\n' && text[cut] != '\r') ++cut;
  text[cut] = 0;
  // The record only notes that a message was set. The callback below is called even when there is
  // no running record.
  if (InstanceRecord* r = RunningInstanceRecord(block, instance)) r->status_message = 1;
  if (block->status_message.function != nullptr)
    block->status_message.function(block, instance, text, block->status_message.argument);
  // The value stays on the stack until the callback has returned, because the text was obtained
  // from it.
  PopValue(ctx);
  return kOk;
}

int TakeIdleSetting(ZvMemoryBlock* block, int32_t instance, int32_t mode) {
  int32_t rows = 0, columns = 0;
  double* re = nullptr;
  int rc = PopMatrix(BlockEngine(block), &rows, &columns, &re, nullptr);
  if (rc == kErrWrongType) return kErrWrongType46;
  if (rc != kOk) return rc;
  // An empty value keeps the default timing.
  InstanceRecord* r = RunningInstanceRecord(block, instance);
  // The value has been popped already, so it is consumed even when there is no record to store it
  // in.
  if (r == nullptr) return kOk;
  // The product is taken in 64 bits because 65536 by 65536 would wrap to 0 in 32 bits and pass for
  // empty.
  if (int64_t{rows} * columns < 1) {
    r->idle_timing = 0;
    return kOk;
  }
  r->idle_timing = mode;
  // Only the first element of a larger matrix is used.
  r->idle_value = re[0];
  return kOk;
}

namespace {

// The context is dereferenced without a test, so this is only for built-ins whose selector names a
// call context.
ZvMemoryBlock* BlockOf(uintptr_t selector, int32_t* instance) {
  CallContextRecord* c = CallContextFromSelector(selector);
  *instance = c->instance;
  return c->block;
}

// The id is a template argument because a table row holds a plain function pointer with no room
// for it. The record is looked up first, since it tells which variable level the running handler
// works on.
template <int32_t Id>
int BuiltinStandardVariable(EngineContext*, int, int, uintptr_t selector) {
  int32_t instance = -1;
  ZvMemoryBlock* block = BlockOf(selector, &instance);
  const InstanceRecord* r = RunningInstanceRecord(block, instance);
  if (r == nullptr) return PushEmpty(BlockEngine(block));
  return StandardVariableValue(block, instance, Id, r->previous_level != 0);
}

int BuiltinEvent(EngineContext* ctx, int, int, uintptr_t selector) {
  static constexpr const char* kNames[] = {"mousedown",        "mousedrag",  "",
                                           "mouseup",          "mousedoubleclick",
                                           "mouseover",        "mouseout",   "mousescroll",
                                           "dragin",           "dragout",    "draw"};
  int32_t instance = -1;
  ZvMemoryBlock* block = BlockOf(selector, &instance);
  const InstanceRecord* r = RunningInstanceRecord(block, instance);
  const int32_t code = block->interaction.hit.event;
  // The range test guards the table, whose 11 entries stand for the codes 30 to 40: code 33 gives
  // index 3, "mouseup", and code 32 has no name. A nonzero event_marker hides the event, but a
  // missing record does not.
  if ((r != nullptr && r->event_marker != 0) || code < 30 || code > 40) return PushText(ctx, 0, "");
  return PushText(ctx, -1, kNames[code - 30]);
}

// One of the built-ins that answer from the HitRecord or the figure.
template <int32_t Id>
int BuiltinEventValue(EngineContext* ctx, int, int, uintptr_t selector) {
  int32_t instance = -1;
  ZvMemoryBlock* block = BlockOf(selector, &instance);
  const bool exists = RunningInstanceRecord(block, instance) != nullptr;
  const HitRecord& h = block->interaction.hit;
  // Without a running instance the sizes answer the number 0 and the other ids the empty text, so
  // the type of the result can differ from the usual one.
  switch (Id) {
    case kSpecialKey: return exists ? PushKeyValue(ctx, h.key) : PushText(ctx, 0, "");
    case kSpecialFd: return exists ? PushReal(ctx, h.fd) : PushText(ctx, 0, "");
    case kSpecialWidth: return PushReal(ctx, exists ? FigureWidth(block, instance) : 0);
    case kSpecialHeight: return PushReal(ctx, exists ? FigureHeight(block, instance) : 0);
    default:
      // Serves both exchange ids, with Id telling them apart; the first xdata entry is the length
      // of the text.
      return exists ? PushXDataValue(block, Id, HitExchangeText(block), static_cast<int32_t>(h.xdata[0]))
                    : PushText(ctx, 0, "");
  }
}

// Answers the executing function's index in the definition table, which differs between any two
// definitions. It works only while the body of a definition flagged constant runs; elsewhere it is
// a context error.
int BuiltinAuto(EngineContext* ctx, int, int, uintptr_t) {
  const int32_t* frame = CurrentFrame(ctx);
  // The index is checked against the table before it is used, since a frame need not belong to a
  // definition.
  if (frame != nullptr && frame[kFrameFunction] >= 0 &&
      frame[kFrameFunction] < ctx->definition_count) {
    const DefinitionEntry& e = DefinitionTable(ctx)[frame[kFrameFunction]];
    if (e.code > 0) {
      const uint16_t* function_block = CodeBase(ctx) + e.code;
      if ((function_block[kBlockFlagsWord] & kBlockConstant) != 0)
        return PushReal(ctx, frame[kFrameFunction]);
    }
  }
  return kErrBadContext;
}

// A setting has no result of its own, so a void value is pushed only when nargout is -1; otherwise
// the stack is left as it is.
int VoidFor(EngineContext* ctx, int nargout) { return nargout == -1 ? PushVoid(ctx) : kOk; }

int BuiltinCursor(EngineContext* ctx, int, int nargout, uintptr_t selector) {
  int32_t instance = -1;
  ZvMemoryBlock* block = BlockOf(selector, &instance);
  // The argument is popped before VoidFor may push, so a void value takes its place on the stack.
  if (const int rc = TakeCursorFlag(block); rc != kOk) return rc;
  return VoidFor(ctx, nargout);
}

int BuiltinMsg(EngineContext* ctx, int, int nargout, uintptr_t selector) {
  int32_t instance = -1;
  ZvMemoryBlock* block = BlockOf(selector, &instance);
  if (const int rc = TakeStatusMessage(block, instance); rc != kOk) return rc;
  return VoidFor(ctx, nargout);
}

template <int32_t Mode>
int BuiltinIdleSetting(EngineContext* ctx, int, int nargout, uintptr_t selector) {
  int32_t instance = -1;
  ZvMemoryBlock* block = BlockOf(selector, &instance);
  int32_t rows = 0, columns = 0;
  // The argument is only looked at here and stays on the stack for TakeIdleSetting to pop. The
  // size test refuses an empty matrix, so the reset to default timing cannot be reached from a
  // script call of these built-ins.
  if (const int rc = GetMatrix(ctx, 0, &rows, &columns, nullptr, nullptr); rc != kOk)
    return rc == kErrWrongType ? kErrWrongType46 : rc;
  if (rows != 1 || columns != 1) return kErrNonScalarArg;
  if (const int rc = TakeIdleSetting(block, instance, Mode); rc != kOk) return rc;
  return VoidFor(ctx, nargout);
}

#define KVX_SPECIAL(name, id) {name, &BuiltinStandardVariable<id>}
// Each row pairs a script name with its function, and the id or mode is fixed in the template
// argument. The idle modes are 1 and 2 because 0 in the record means default timing.
const MainTableRow kSpecialVariableRows[] = {
    KVX_SPECIAL("_z", kSpecialZ),           KVX_SPECIAL("_z0", kSpecialZ0),
    KVX_SPECIAL("_z1", kSpecialZ1),         KVX_SPECIAL("_x", kSpecialX),
    KVX_SPECIAL("_x0", kSpecialX0),         KVX_SPECIAL("_x1", kSpecialX1),
    KVX_SPECIAL("_y", kSpecialY),           KVX_SPECIAL("_y0", kSpecialY0),
    KVX_SPECIAL("_y1", kSpecialY1),         KVX_SPECIAL("_theta", kSpecialTheta),
    KVX_SPECIAL("_theta0", kSpecialTheta0), KVX_SPECIAL("_theta1", kSpecialTheta1),
    KVX_SPECIAL("_rho", kSpecialRho),       KVX_SPECIAL("_rho0", kSpecialRho0),
    KVX_SPECIAL("_rho1", kSpecialRho1),     KVX_SPECIAL("_p0", kSpecialP0),
    KVX_SPECIAL("_p1", kSpecialP1),         KVX_SPECIAL("_kx", kSpecialKx),
    KVX_SPECIAL("_ky", kSpecialKy),         KVX_SPECIAL("_kz", kSpecialKz),
    KVX_SPECIAL("_dx", kSpecialDx),         KVX_SPECIAL("_dy", kSpecialDy),
    KVX_SPECIAL("_dz", kSpecialDz),         KVX_SPECIAL("_q", kSpecialQ),
    KVX_SPECIAL("_m", kSpecialM),           KVX_SPECIAL("_id", kSpecialId),
    KVX_SPECIAL("_nb", kSpecialNb),         KVX_SPECIAL("_ix", kSpecialIx),
    KVX_SPECIAL("_param", kSpecialParam),
    {"_event", &BuiltinEvent},
    {"_key", &BuiltinEventValue<kSpecialKey>},
    {"_fd", &BuiltinEventValue<kSpecialFd>},
    {"_width", &BuiltinEventValue<kSpecialWidth>},
    {"_height", &BuiltinEventValue<kSpecialHeight>},
    {"_xdata", &BuiltinEventValue<kSpecialXData>},
    {"_xdatatype", &BuiltinEventValue<kSpecialXDataType>},
    {"_auto", &BuiltinAuto},
    {"_cursor", &BuiltinCursor},
    {"_msg", &BuiltinMsg},
    {"_idletime", &BuiltinIdleSetting<1>},
    {"_idleprop", &BuiltinIdleSetting<2>},
};
#undef KVX_SPECIAL

}  // namespace

// The count follows from the array, so a new row needs no other change here. The rows are static
// and must not be freed.
const MainTableRow* SpecialVariableRows(size_t* count) {
  *count = sizeof kSpecialVariableRows / sizeof kSpecialVariableRows[0];
  return kSpecialVariableRows;
}

}  // namespace kvx
