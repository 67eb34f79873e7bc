// Dispatch of core instructions: the functions computed here, the display
// of statement results, and one row per core opcode naming its routine.
// Entry point: DispatchCoreFunction (core_dispatch.h), called by the
// interpreter loop for every core opcode it does not run itself
// (interpreter_loop.cpp) and for the deferred calls it runs.
#include "engine/interp/error_builtins.h"
#include "engine/interp/core_dispatch.h"

#include <array>
#include <cmath>

#include "engine/compiler/function_table.h"
#include "engine/compiler/opcodes.h"
#include "engine/core/call_frame.h"
#include "engine/core/containers.h"
#include "engine/core/errors.h"
#include "engine/core/lent_values.h"
#include "engine/core/stack_ops.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/value_convert.h"
#include "engine/core/values.h"
#include "engine/corelib/elementary.h"
#include "engine/corelib/constructors.h"
#include "engine/corelib/minmax_find.h"
#include "engine/corelib/ranges.h"
#include "engine/corelib/reductions.h"
#include "engine/corelib/relational.h"
#include "engine/corelib/set_ops.h"
#include "engine/corelib/build_arrays.h"
#include "engine/corelib/matrix_parts.h"
#include "engine/corelib/reorder.h"
#include "engine/corelib/sizes.h"
#include "engine/corelib/trigonometric.h"
#include "engine/corelib/sorting.h"
#include "engine/corelib/string_functions.h"
#include "engine/corelib/type_conversion.h"
#include "engine/corelib/convolution.h"
#include "engine/interp/calls.h"
#include "engine/interp/container_builtins.h"
#include "engine/interp/core_dispatch_display.h"
#include "engine/corelib/elementwise_ops.h"
#include "engine/interp/field_selection.h"
#include "engine/corelib/filter.h"
#include "engine/interp/indexed_assignment.h"
#include "engine/interp/introspection.h"
#include "engine/corelib/matrix_ops.h"
#include "engine/corelib/roundn.h"
#include "engine/corelib/unary_ops.h"
#include "engine/interp/name_resolution.h"
#include "engine/interp/function_values.h"
#include "engine/interp/objects.h"
#include "engine/interp/scope_variables.h"

#include "engine/textio/file_builtins.h"
#include "engine/textio/number_format_builtins.h"
#include "engine/textio/printf_engine.h"
#include "engine/textio/scan_engine.h"
#include "engine/core/stream.h"
#include "engine/textio/value_display.h"
#include "engine/textio/value_source.h"

namespace kvx {

namespace {

// Opcodes that DispatchCoreFunction computes in its own switch, except kOpVertcat, which has a row
// in kRows. The numbers must agree with the core-function table: a wrong one among the computed
// opcodes leaves a core function with neither row nor computation, and RowsCoverCoreOpcodes stops
// the build.
enum ComputedOpcode : int {
  kOpImaginaryUnit = 3,
  kOpPi = 4,
  kOpGoldenRatio = 5,
  kOpHorzcat = 65,
  // Needed so that horzcat can find the vertcat row and call its adapter with another dimension.
  kOpVertcat = 66,
  kOpNargin = 120,
  kOpNargout = 121,
  kOpReal = 128,
  kOpInfo = 348,
  kOpAssert = 349,
};

constexpr double kPi = 3.141592653589793;
constexpr double kGoldenRatio = 1.618033988749895;

// Adapters of the routines this build has, one per routine.
int RouteClear(EngineContext* ctx, const int32_t* a) { return BuiltinClear(ctx, a[0]); }
// Serves both error and warning; the row's second argument tells them apart, 0 for error and 1 for
// warning.
int RouteError(EngineContext* ctx, const int32_t* a) { return BuiltinError(ctx, a[0], a[1]); }
int RouteRethrow(EngineContext* ctx, const int32_t* a) { return BuiltinRethrow(ctx, a[0]); }
// The letter is 'l' for lasterr and 'L' for lasterror. The first argument is the operand word for
// lasterr, while the lasterror row fixes it at 1.
int RouteLastError(EngineContext* ctx, const int32_t* a) {
  return BuiltinLastError(ctx, a[0], static_cast<char>(a[1]));
}
// A wrong type is reported as 46 so that an object's conversion method runs.
int RouteIntClass(EngineContext* ctx, const int32_t* a) {
  // The row gives the width in bytes as second argument and 1 as third for an unsigned class, so
  // uint16 is {0, 2, 1, 0} and int16 is {0, 2, 0, 0}.
  const int e = ConvertToIntClass(ctx, a[0], a[1], a[2] != 0, a[3] != 0);
  return e == kErrWrongType ? kErrWrongType46 : e;
}
// feval and builtin: the function value lies under its arguments.
int RouteFeval(EngineContext* ctx, const int32_t* a) {
  // The first argument is 0 for feval and 1 for builtin. The current library, the input count and
  // the result count follow in that order, which must match the two rows.
  return SetUpFunctionValueCall(ctx, a[0] != 0, a[1], a[2], a[3], true);
}
// Function values, eval and deal.
int RouteInline(EngineContext* ctx, const int32_t* a) { return BuiltinInline(ctx, a[0], a[1]); }
// Receives the current library, as inline and eval do, because the row asks for kArgLibrary.
int RouteStr2fun(EngineContext* ctx, const int32_t* a) { return BuiltinStr2fun(ctx, a[0]); }
int RouteFun2str(EngineContext* ctx, const int32_t*) { return BuiltinFun2str(ctx); }
int RouteIsfun(EngineContext* ctx, const int32_t*) { return BuiltinIsfun(ctx); }
int RouteDeal(EngineContext* ctx, const int32_t* a) { return BuiltinDeal(ctx, a[0], a[1]); }
// The arguments are the current library and the result count; the input count is not handed over.
int RouteEval(EngineContext* ctx, const int32_t* a) { return BuiltinEval(ctx, a[0], a[1]); }
int RouteDisp(EngineContext* ctx, const int32_t* a) { return BuiltinDisp(ctx, a[0], 0, 0); }
int RouteRat(EngineContext* ctx, const int32_t* a) { return BuiltinRat(ctx, a[0], a[1], 0); }
int RouteFormat(EngineContext* ctx, const int32_t* a) { return BuiltinFormat(ctx, a[0], 0, 0); }
int RouteSprintf(EngineContext* ctx, const int32_t* a) { return BuiltinSprintf(ctx, a[0], 1, 0); }
int RouteFprintf(EngineContext* ctx, const int32_t* a) { return BuiltinFprintf(ctx, a[0], a[1], 0); }
int RouteRedirect(EngineContext* ctx, const int32_t* a) { return BuiltinRedirect(ctx, a[0], a[1], 0); }
// Gets the result count only, unlike fscanf below, whose routine takes the input count as well.
int RouteSscanf(EngineContext* ctx, const int32_t* a) { return BuiltinSscanf(ctx, a[0]); }
int RouteFscanf(EngineContext* ctx, const int32_t* a) { return BuiltinFscanf(ctx, a[0], a[1]); }
// One routine serves two functions: the row passes 1 for fgetl and 0 for fgets, turned into a bool
// here.
int RouteFgetl(EngineContext* ctx, const int32_t* a) { return BuiltinFgetl(ctx, a[0], a[1] != 0); }
int RouteFclose(EngineContext* ctx, const int32_t*) { return BuiltinFclose(ctx); }
int RouteFflush(EngineContext* ctx, const int32_t*) { return BuiltinFflush(ctx); }
int RouteFseek(EngineContext* ctx, const int32_t* a) { return BuiltinFseek(ctx, a[0], a[1]); }
int RouteFrewind(EngineContext* ctx, const int32_t*) { return BuiltinFrewind(ctx); }
int RouteFtell(EngineContext* ctx, const int32_t*) { return BuiltinFtell(ctx); }
int RouteFeof(EngineContext* ctx, const int32_t*) { return BuiltinFeof(ctx); }
int RouteClc(EngineContext* ctx, const int32_t* a) { return BuiltinClc(ctx, a[0]); }
// The leading flag separates the two readers, 0 for fread and 1 for sread; the input and result
// counts come after it.
int RouteFread(EngineContext* ctx, const int32_t* a) { return BuiltinFread(ctx, a[0] != 0, a[1], a[2]); }
// The letter chooses the writer: 'f' for fwrite, 's' for swrite and 'b' for bwrite. The input
// count is the second argument.
int RouteFwrite(EngineContext* ctx, const int32_t* a) { return BuiltinFwrite(ctx, a[0], a[1]); }
int RouteVariables(EngineContext* ctx, const int32_t* a) { return BuiltinVariables(ctx, a[0]); }
// The library comes first and the input count second, the reverse of what many two-argument rows
// do.
int RouteExist(EngineContext* ctx, const int32_t* a) { return BuiltinExist(ctx, a[0], a[1]); }

// Adapters of the indexing instructions (operands: n, colon mask, ...).
int RouteIndex(EngineContext* ctx, const int32_t* a) {
  // Operand words are signed 16-bit and arrive widened, so a mask with its top bit set comes in
  // negative. The cast restores the bits: -32768 becomes 0x8000 again. The library, a[3], goes
  // before the third operand, a[2].
  return IndexValue(ctx, a[0], static_cast<uint16_t>(a[1]), true, a[3], a[2]);
}
// Takes the same four row arguments as RouteIndex, but the library is the first parameter of the
// routine.
int RouteIndexVar(EngineContext* ctx, const int32_t* a) {
  return IndexVariable(ctx, a[3], a[0], static_cast<uint16_t>(a[1]), a[2]);
}
// The second operand is a bit mask too and needs the same narrowing to 16 bits as in RouteIndex.
int RouteAssignIndexed(EngineContext* ctx, const int32_t* a) {
  return AssignIndexed(ctx, a[0], static_cast<uint16_t>(a[1]));
}
// Field and element selection; the class context is word 10 of the frame.
int32_t FrameClassContext(EngineContext* ctx) {
  // Without a current frame the class context is 0, so the selection routines can be called
  // outside any function frame.
  const int32_t* f = CurrentFrame(ctx);
  return f != nullptr ? f[kFrameClass] : 0;
}
// The class context is not part of the row; it is fetched from the running frame at each call.
int RouteSelectField(EngineContext* ctx, const int32_t* a) {
  return SelectField(ctx, a[0], FrameClassContext(ctx));
}
// Takes no operand word, in contrast to RouteSelectField, so the field name has to come from the
// value stack.
int RouteSelectDynField(EngineContext* ctx, const int32_t*) {
  return SelectFieldByName(ctx, FrameClassContext(ctx));
}
// Shares SelectElement with the paren form: the 0 in front means braces, and the 0 at the end
// fills the field parameter, which a brace selection does not use.
int RouteSelectBrace(EngineContext* ctx, const int32_t* a) {
  return SelectElement(ctx, 0, a[0], static_cast<uint16_t>(a[1]), 0);
}
// The 1 selects the paren form, and the third operand word names the field to take from the
// selected element.
int RouteSelectParenField(EngineContext* ctx, const int32_t* a) {
  return SelectElement(ctx, 1, a[0], static_cast<uint16_t>(a[1]), a[2]);
}
// The field name is not an operand here, so just the first operand and the mask are passed.
int RouteSelectParenDynField(EngineContext* ctx, const int32_t* a) {
  return SelectElementFieldByName(ctx, a[0], static_cast<uint16_t>(a[1]));
}
int RouteSubsref(EngineContext* ctx, const int32_t*) { return BuiltinSubsref(ctx); }
int RouteSubsasgn(EngineContext* ctx, const int32_t* a) { return BuiltinSubsasgn(ctx, a[0]); }
// The last parameter is the only difference between this adapter and RouteEnd: true asks for the
// beginning, false for the end.
int RouteBeginning(EngineContext* ctx, const int32_t* a) {
  return PushIndexEnd(ctx, a[0], a[1], a[2], true);
}
int RouteEnd(EngineContext* ctx, const int32_t* a) {
  return PushIndexEnd(ctx, a[0], a[1], a[2], false);
}
// Passes operand words 0 and 2 and leaves out word 1. The row still lists all three, so that a[2]
// is the third word.
int RouteMatrixRow(EngineContext* ctx, const int32_t* a) {
  return PushRowColIndices(ctx, a[0], a[2], true);
}
// The same operands as RouteMatrixRow; false asks for the column indices instead of the row
// indices.
int RouteMatrixCol(EngineContext* ctx, const int32_t* a) {
  return PushRowColIndices(ctx, a[0], a[2], false);
}

// Adapters of the operators, size, conversion and relational routines.
int RouteJoin(EngineContext* ctx, const int32_t* a) { return BuiltinJoin(ctx, a[0]); }
int RouteNdims(EngineContext* ctx, const int32_t*) { return BuiltinNdims(ctx); }
// The result count is needed beside the input count because the outcome of size depends on how
// many values the caller wants.
int RouteSize(EngineContext* ctx, const int32_t* a) { return BuiltinSize(ctx, a[0], a[1]); }
// Both length and numel come here; the row passes 0 for length and 1 for numel.
int RouteNumel(EngineContext* ctx, const int32_t* a) { return BuiltinNumel(ctx, a[0]); }
int RouteUplus(EngineContext* ctx, const int32_t*) { return BuiltinUplus(ctx); }
int RouteUminus(EngineContext* ctx, const int32_t*) { return BuiltinUminus(ctx); }
int RouteConj(EngineContext* ctx, const int32_t*) { return BuiltinConj(ctx); }
int RouteAbs(EngineContext* ctx, const int32_t*) { return BuiltinAbs(ctx); }
int RouteAngle(EngineContext* ctx, const int32_t*) { return BuiltinAngle(ctx); }
int RouteSign(EngineContext* ctx, const int32_t*) { return BuiltinSign(ctx); }
int RouteRoundn(EngineContext* ctx, const int32_t*) { return BuiltinRoundn(ctx); }
int RouteIsChar(EngineContext* ctx, const int32_t*) { return BuiltinIsChar(ctx); }
// The argument is the number of inputs. The setstr row fixes it at 1, so setstr runs as char with
// a single input.
int RouteChar(EngineContext* ctx, const int32_t* a) { return BuiltinChar(ctx, a[0]); }
int RouteDouble(EngineContext* ctx, const int32_t*) { return BuiltinDouble(ctx); }
int RouteSingle(EngineContext* ctx, const int32_t*) { return BuiltinSingle(ctx); }
int RouteIsNumeric(EngineContext* ctx, const int32_t*) { return BuiltinIsNumeric(ctx); }
int RouteIsFloat(EngineContext* ctx, const int32_t*) { return BuiltinIsFloat(ctx); }
int RouteIsInteger(EngineContext* ctx, const int32_t*) { return BuiltinIsInteger(ctx); }
int RouteIsScalar(EngineContext* ctx, const int32_t*) { return BuiltinIsScalar(ctx); }
// A letter picks the shape test: 'v' for isvector, 'c' for iscolumn, 'r' for isrow and 'm' for
// ismatrix.
int RouteIsVector(EngineContext* ctx, const int32_t* a) { return BuiltinIsVector(ctx, a[0]); }
int RouteSwapBytes(EngineContext* ctx, const int32_t*) { return BuiltinSwapBytes(ctx); }
// The row passes 0 for cast and 1 for typecast.
int RouteCast(EngineContext* ctx, const int32_t* a) { return BuiltinCast(ctx, a[0]); }
// The letters are 'l' for isletter, 'd' for isdigit and 's' for isspace.
int RouteCharClass(EngineContext* ctx, const int32_t* a) { return BuiltinCharClass(ctx, a[0]); }
int RouteUpperLower(EngineContext* ctx, const int32_t* a) { return BuiltinUpperLower(ctx, a[0]); }
// The operator is a character code. Most are the operator's own sign, but rem is '%', mod is 'o'
// and realpow is 'r', so a new operator needs a code not yet taken here.
int RouteArithmetic(EngineContext* ctx, const int32_t* a) { return BuiltinArithmetic(ctx, a[0]); }
// Operators of two signs use a letter: 'L' stands for le and 'G' for ge, while lt, gt, eq and ne
// are '<', '>', '=' and '~'.
int RouteCompare(EngineContext* ctx, const int32_t* a) { return BuiltinCompare(ctx, a[0]); }
// The argument is 0 for same and 1 for unsame, so one comparison serves both.
int RouteSame(EngineContext* ctx, const int32_t* a) { return BuiltinSame(ctx, a[0]); }
int RouteIsEqual(EngineContext* ctx, const int32_t* a) { return BuiltinIsEqual(ctx, a[0]); }
// The codes belong to this routine alone: '^' means xor here but power in RouteArithmetic.
int RouteLogicalOp(EngineContext* ctx, const int32_t* a) { return BuiltinLogicalOp(ctx, a[0]); }
// Serves logical with 0 and not with 1.
int RouteLogical(EngineContext* ctx, const int32_t* a) { return BuiltinLogical(ctx, a[0]); }
int RouteIsLogical(EngineContext* ctx, const int32_t*) { return BuiltinIsLogical(ctx); }
// The letters are 'f' for isfinite, 'i' for isinf and 'n' for isnan.
int RouteIsNanInf(EngineContext* ctx, const int32_t* a) { return BuiltinIsNanInf(ctx, a[0]); }

// Adapters of the constructor, reduction, range and min/max/find routines.
int RouteInfNan(EngineContext* ctx, const int32_t* a) { return BuiltinInfNan(ctx, a[0], a[1]); }
int RouteEps(EngineContext* ctx, const int32_t* a) { return BuiltinEps(ctx, a[0]); }
int RouteTrueFalse(EngineContext* ctx, const int32_t* a) { return BuiltinTrueFalse(ctx, a[0], a[1]); }
// The letter names the fill: 'z' zeros, 'o' ones, 'e' eye, 'r' rand, 'n' randn and 'c' cell. In
// RouteInfNan the letter 'n' means nan, so codes cannot be moved between rows of different
// adapters.
int RouteMakeArray(EngineContext* ctx, const int32_t* a) { return BuiltinMakeArray(ctx, a[0], a[1]); }
int RouteRandi(EngineContext* ctx, const int32_t* a) { return BuiltinRandi(ctx, a[0]); }
int RouteMagic(EngineContext* ctx, const int32_t*) { return BuiltinMagic(ctx); }
int RouteColon(EngineContext* ctx, const int32_t* a) { return BuiltinColon(ctx, a[0]); }
int RouteComplex(EngineContext* ctx, const int32_t*) { return BuiltinComplex(ctx); }
int RouteImag(EngineContext* ctx, const int32_t*) { return BuiltinImag(ctx); }
int RouteCTranspose(EngineContext* ctx, const int32_t*) { return BuiltinCTranspose(ctx); }
int RouteTranspose(EngineContext* ctx, const int32_t*) { return BuiltinTranspose(ctx); }
// Case matters in these codes: 'm' is mean and 'M' is moment. Others are less direct, such as 'd'
// for median, 't' for std and 'e' for skewness.
int RouteReduction(EngineContext* ctx, const int32_t* a) { return BuiltinReduction(ctx, a[0], a[1]); }
int RouteCov(EngineContext* ctx, const int32_t* a) { return BuiltinCov(ctx, a[0]); }
// The first argument is 0 for cumsum and 1 for cumprod, the second the input count.
int RouteCumulative(EngineContext* ctx, const int32_t* a) { return BuiltinCumulative(ctx, a[0], a[1]); }
int RouteTrace(EngineContext* ctx, const int32_t*) { return BuiltinTrace(ctx); }
// The first argument is 0 for any and 1 for all.
int RouteAnyAll(EngineContext* ctx, const int32_t* a) { return BuiltinAnyAll(ctx, a[0], a[1]); }
// The first argument is 0 for min and 1 for max. The result count is passed as well, since a
// second result may be asked for.
int RouteMinMax(EngineContext* ctx, const int32_t* a) { return BuiltinMinMax(ctx, a[0], a[1], a[2]); }
int RouteCross(EngineContext* ctx, const int32_t* a) { return BuiltinCross(ctx, a[0]); }
int RouteDot(EngineContext* ctx, const int32_t* a) { return BuiltinDot(ctx, a[0]); }
int RouteFind(EngineContext* ctx, const int32_t* a) { return BuiltinFind(ctx, a[0], a[1]); }
int RouteNnz(EngineContext* ctx, const int32_t*) { return BuiltinNnz(ctx); }
int RouteIsEmpty(EngineContext* ctx, const int32_t*) { return BuiltinIsEmpty(ctx); }
// Sorting, set operations and string functions.
int RouteSort(EngineContext* ctx, const int32_t* a) { return BuiltinSort(ctx, a[0], a[1]); }
// unique and the four set operations that follow get the result count only, because extra results
// are optional while the input count is not reported to them.
int RouteUnique(EngineContext* ctx, const int32_t* a) { return BuiltinUnique(ctx, a[0]); }
int RouteUnion(EngineContext* ctx, const int32_t* a) { return BuiltinUnion(ctx, a[0]); }
int RouteIntersect(EngineContext* ctx, const int32_t* a) { return BuiltinIntersect(ctx, a[0]); }
int RouteSetDiff(EngineContext* ctx, const int32_t* a) { return BuiltinSetDiff(ctx, a[0]); }
int RouteSetXor(EngineContext* ctx, const int32_t* a) { return BuiltinSetXor(ctx, a[0]); }
int RouteIsMember(EngineContext* ctx, const int32_t*) { return BuiltinIsMember(ctx); }
// The first argument is 0 for strcmp and 1 for strcmpi; the input count follows.
int RouteStrcmp(EngineContext* ctx, const int32_t* a) { return BuiltinStrcmp(ctx, a[0], a[1]); }
int RouteStrfind(EngineContext* ctx, const int32_t*) { return BuiltinStrfind(ctx); }
int RouteStrmatch(EngineContext* ctx, const int32_t* a) { return BuiltinStrmatch(ctx, a[0]); }
int RouteStrrep(EngineContext* ctx, const int32_t*) { return BuiltinStrrep(ctx); }
// The argument is 0 for deblank and 1 for strtrim.
int RouteStrtrim(EngineContext* ctx, const int32_t* a) { return BuiltinStrtrim(ctx, a[0]); }
int RouteStrtok(EngineContext* ctx, const int32_t* a) { return BuiltinStrtok(ctx, a[0], a[1]); }

// The matrix operators take their operands from the stack only.
int RouteMtimes(EngineContext* ctx, const int32_t*) { return BuiltinMtimes(ctx); }
int RouteMrdivide(EngineContext* ctx, const int32_t*) { return BuiltinMrdivide(ctx); }
int RouteMldivide(EngineContext* ctx, const int32_t*) { return BuiltinMldivide(ctx); }
int RouteMpower(EngineContext* ctx, const int32_t*) { return BuiltinMpower(ctx); }
int RouteInv(EngineContext* ctx, const int32_t*) { return BuiltinInv(ctx); }
int RouteDet(EngineContext* ctx, const int32_t*) { return BuiltinDet(ctx); }

// Elementary functions, convolution and filter.
int RouteRound(EngineContext* ctx, const int32_t* a) {
  return BuiltinRound(ctx, static_cast<char>(a[0]));
}
// Seven functions share this routine by letter: 'e' exp, 'E' expm1, 'l' log, 'L' log1p, '1' log10,
// '2' log2 and 's' sqrt. The digits are characters, not numbers.
int RouteExpLog(EngineContext* ctx, const int32_t* a) {
  return BuiltinExpLog(ctx, static_cast<char>(a[0]));
}
// Reuses the codes 's' and 'l' of RouteExpLog for realsqrt and reallog, which have a routine of
// their own.
int RouteRealSqrtLog(EngineContext* ctx, const int32_t* a) {
  return BuiltinRealSqrtLog(ctx, static_cast<char>(a[0]));
}
// A lower-case letter is the function and an upper-case one its inverse; a second argument of 1
// selects the reciprocal function. So sec is {'c', 1}, asin is {'S', 0} and asec is {'C', 1}. The
// odd one out is sinc, coded 'n'.
int RouteTrig(EngineContext* ctx, const int32_t* a) {
  return BuiltinTrig(ctx, static_cast<char>(a[0]), a[1]);
}
// Uses the scheme of RouteTrig: cosh is {'c', 0}, sech is {'c', 1} and asech is {'C', 1}.
int RouteHyperbolic(EngineContext* ctx, const int32_t* a) {
  return BuiltinHyperbolic(ctx, static_cast<char>(a[0]), a[1]);
}
int RouteAtan2(EngineContext* ctx, const int32_t*) { return BuiltinAtan2(ctx); }
int RouteConv(EngineContext* ctx, const int32_t* a) { return BuiltinConv(ctx, a[0]); }
int RouteConv2(EngineContext* ctx, const int32_t* a) { return BuiltinConv2(ctx, a[0]); }
int RouteDeconv(EngineContext* ctx, const int32_t* a) { return BuiltinDeconv(ctx, a[0]); }
int RouteFilter(EngineContext* ctx, const int32_t* a) { return BuiltinFilter(ctx, a[0], a[1]); }
int RouteAddpol(EngineContext* ctx, const int32_t*) { return BuiltinAddpol(ctx); }
// Adapters of the building and reordering routines.
int RouteCat(EngineContext* ctx, const int32_t* a) { return BuiltinCat(ctx, a[0], a[1]); }
// The squeeze row passes -1 in place of an input count, which lets one routine serve both
// functions.
int RouteReshape(EngineContext* ctx, const int32_t* a) { return BuiltinReshape(ctx, a[0]); }
// The argument is 0 for permute and 1 for ipermute, the reverse permutation.
int RoutePermute(EngineContext* ctx, const int32_t* a) { return BuiltinPermute(ctx, a[0]); }
int RouteFlipLR(EngineContext* ctx, const int32_t*) { return BuiltinFlipLR(ctx); }
// The flipud row passes 1 and the flipdim row 0.
int RouteFlipUD(EngineContext* ctx, const int32_t* a) { return BuiltinFlipUD(ctx, a[0]); }
int RouteRot90(EngineContext* ctx, const int32_t* a) { return BuiltinRot90(ctx, a[0]); }
int RouteRepmat(EngineContext* ctx, const int32_t* a) { return BuiltinRepmat(ctx, a[0]); }
// The input and result counts come first; the last argument is 0 for ndgrid and 1 for meshgrid.
int RouteMeshgrid(EngineContext* ctx, const int32_t* a) {
  return BuiltinMeshgrid(ctx, a[0], a[1], a[2]);
}
int RouteKron(EngineContext* ctx, const int32_t*) { return BuiltinKron(ctx); }
// List, cell and struct built-ins.
int RouteStructMerge(EngineContext* ctx, const int32_t*) { return BuiltinStructMerge(ctx); }
int RouteNum2List(EngineContext* ctx, const int32_t* a) { return BuiltinNum2List(ctx, a[0]); }
int RouteNum2Cell(EngineContext* ctx, const int32_t* a) { return BuiltinNum2Cell(ctx, a[0]); }
int RouteList2Num(EngineContext* ctx, const int32_t*) { return BuiltinList2Num(ctx); }
// The argument names the kind to test for: 0 for a list and 1 for a cell array. The value 2, for
// structs, is passed by RouteIsStruct.
int RouteIsContainer(EngineContext* ctx, const int32_t* a) { return BuiltinIsContainer(ctx, a[0]); }
int RouteIsStruct(EngineContext* ctx, const int32_t*) { return BuiltinIsContainer(ctx, 2); }
int RouteReplist(EngineContext* ctx, const int32_t*) { return BuiltinReplist(ctx); }
int RouteStruct(EngineContext* ctx, const int32_t* a) { return BuiltinStruct(ctx, a[0]); }
int RouteStructArray(EngineContext* ctx, const int32_t* a) { return BuiltinStructArray(ctx, a[0]); }
int RouteStruct2Cell(EngineContext* ctx, const int32_t*) { return BuiltinStruct2Cell(ctx); }
int RouteCell2Struct(EngineContext* ctx, const int32_t* a) { return BuiltinCell2Struct(ctx, a[0]); }
int RouteIsField(EngineContext* ctx, const int32_t*) { return BuiltinIsField(ctx); }
int RouteGetField(EngineContext* ctx, const int32_t*) { return BuiltinGetField(ctx); }
int RouteSetField(EngineContext* ctx, const int32_t*) { return BuiltinSetField(ctx); }
int RouteRmField(EngineContext* ctx, const int32_t*) { return BuiltinRmField(ctx); }
int RouteFieldNames(EngineContext* ctx, const int32_t*) { return BuiltinFieldNames(ctx); }
// The result count is passed on beside the inputs, so the routine can tell whether a second result
// is wanted.
int RouteOrderFields(EngineContext* ctx, const int32_t* a) {
  return BuiltinOrderFields(ctx, a[0], a[1]);
}
// The letter is 'l' for tril and 'u' for triu.
int RouteTriangular(EngineContext* ctx, const int32_t* a) {
  return BuiltinTriangular(ctx, a[0], a[1]);
}
int RouteDiag(EngineContext* ctx, const int32_t* a) { return BuiltinDiag(ctx, a[0]); }
int RouteDiff(EngineContext* ctx, const int32_t* a) { return BuiltinDiff(ctx, a[0]); }
int RouteSub2Ind(EngineContext* ctx, const int32_t* a) { return BuiltinSub2Ind(ctx, a[0]); }
// Gets the result count instead of the input count, because the number of subscripts to produce is
// set by the caller's results.
int RouteInd2Sub(EngineContext* ctx, const int32_t* a) { return BuiltinInd2Sub(ctx, a[0]); }

// Classes and objects.
int RouteClass(EngineContext* ctx, const int32_t* a) { return BuiltinClass(ctx, a[0]); }
int RouteIsObject(EngineContext* ctx, const int32_t*) { return BuiltinIsObject(ctx); }
int RouteIsA(EngineContext* ctx, const int32_t*) { return BuiltinIsA(ctx); }
int RouteMethods(EngineContext* ctx, const int32_t* a) { return BuiltinMethods(ctx, a[0]); }
// The flag is 0 for inferiorto and 1 for superiorto, followed by the number of inputs.
int RouteSuperiorTo(EngineContext* ctx, const int32_t* a) {
  return BuiltinSuperiorTo(ctx, a[0] != 0, a[1]);
}

// The opcode of a core function by its name in the core-function table.
constexpr int16_t Core(std::string_view name) { return static_cast<int16_t>(CoreOpcode(name)); }

// One row per opcode served here, in opcode order: core functions by name,
// then the indexing opcodes the loop hands over.
// The rows whose routines read their inputs where they lie (CoreInputs).
constexpr CoreInputs kInPlace = CoreInputs::kReadInPlace;
// In place only when the instruction has a single input: max(x) may read x where it lies, but
// max(x, y) has its inputs copied first. PrepareLentInputs makes that test.
constexpr CoreInputs kOneInPlace = CoreInputs::kReadOneInPlace;

// A row holds the opcode, the number of arguments, the arguments, the adapter and, where given,
// the input mode. The kArg names are placeholders filled in at dispatch; other values are passed
// as they stand, so a literal must never equal a placeholder's value. The argument order is a
// contract with the adapter, which reads a[0], a[1] and so on by position.
constexpr CoreDispatchRow kRows[] = {
    {Core("inf"), 2, {'i', kArgInputs}, RouteInfNan},
    {Core("nan"), 2, {'n', kArgInputs}, RouteInfNan},
    {Core("realmin"), 2, {'m', kArgInputs}, RouteInfNan},
    {Core("realmax"), 2, {'M', kArgInputs}, RouteInfNan},
    {Core("eps"), 1, {kArgInputs}, RouteEps},
    {Core("true"), 2, {'t', kArgInputs}, RouteTrueFalse},
    {Core("false"), 2, {'f', kArgInputs}, RouteTrueFalse},
    {Core("disp"), 1, {kArgInputs}, RouteDisp},
    {Core("rat"), 2, {kArgInputs, kArgResults}, RouteRat},
    {Core("format"), 1, {kArgInputs}, RouteFormat},
    {Core("sprintf"), 1, {kArgInputs}, RouteSprintf},
    {Core("fprintf"), 2, {kArgInputs, kArgResults}, RouteFprintf},
    {Core("sscanf"), 1, {kArgResults}, RouteSscanf},
    {Core("fscanf"), 2, {kArgInputs, kArgResults}, RouteFscanf},
    {Core("fgetl"), 2, {kArgInputs, 1}, RouteFgetl},
    {Core("fgets"), 2, {kArgInputs, 0}, RouteFgetl},
    {Core("fread"), 3, {0, kArgInputs, kArgResults}, RouteFread},
    {Core("sread"), 3, {1, kArgInputs, kArgResults}, RouteFread},
    {Core("fwrite"), 2, {'f', kArgInputs}, RouteFwrite},
    {Core("swrite"), 2, {'s', kArgInputs}, RouteFwrite},
    {Core("bwrite"), 2, {'b', kArgInputs}, RouteFwrite},
    {Core("fclose"), 0, {}, RouteFclose},
    {Core("redirect"), 2, {kArgInputs, kArgResults}, RouteRedirect},
    {Core("fflush"), 0, {}, RouteFflush},
    {Core("fseek"), 2, {kArgInputs, kArgResults}, RouteFseek},
    {Core("frewind"), 0, {}, RouteFrewind},
    {Core("ftell"), 0, {}, RouteFtell},
    {Core("feof"), 0, {}, RouteFeof},
    {Core("clc"), 1, {kArgInputs}, RouteClc},
    {Core("vertcat"), 2, {kArgInputs, 1}, RouteCat},
    {Core("cat"), 2, {kArgInputs, -1}, RouteCat},
    {Core("structmerge"), 0, {}, RouteStructMerge},
    {Core("join"), 1, {kArgInputs}, RouteJoin},
    {Core("cell"), 2, {'c', kArgInputs}, RouteMakeArray},
    {Core("ndims"), 0, {}, RouteNdims, kInPlace},
    {Core("size"), 2, {kArgInputs, kArgResults}, RouteSize, kInPlace},
    {Core("length"), 1, {0}, RouteNumel, kInPlace},
    {Core("numel"), 1, {1}, RouteNumel, kInPlace},
    {Core("reshape"), 1, {kArgInputs}, RouteReshape},
    {Core("squeeze"), 1, {-1}, RouteReshape},
    {Core("permute"), 1, {0}, RoutePermute},
    {Core("ipermute"), 1, {1}, RoutePermute},
    {Core("zeros"), 2, {'z', kArgInputs}, RouteMakeArray},
    {Core("ones"), 2, {'o', kArgInputs}, RouteMakeArray},
    {Core("eye"), 2, {'e', kArgInputs}, RouteMakeArray},
    {Core("rand"), 2, {'r', kArgInputs}, RouteMakeArray},
    {Core("randn"), 2, {'n', kArgInputs}, RouteMakeArray},
    {Core("randi"), 1, {kArgInputs}, RouteRandi},
    {Core("magic"), 0, {}, RouteMagic},
    {Core("colon"), 1, {kArgInputs}, RouteColon},
    {Core("sub2ind"), 1, {kArgInputs}, RouteSub2Ind},
    {Core("ind2sub"), 1, {kArgResults}, RouteInd2Sub},
    {Core("clear"), 1, {kArgOperand}, RouteClear},
    {Core("subsref"), 0, {}, RouteSubsref},
    {Core("subsasgn"), 1, {kArgLibrary}, RouteSubsasgn},
    {OpSelectField, 1, {kArgOperand}, RouteSelectField},
    {OpSelectDynField, 0, {}, RouteSelectDynField},
    {OpIndex, 4, {kArgOperand, kArgOperand1, kArgOperand2, kArgLibrary}, RouteIndex},
    {OpSelectBrace, 2, {kArgOperand, kArgOperand1}, RouteSelectBrace},
    {OpSelectParenField, 3, {kArgOperand, kArgOperand1, kArgOperand2}, RouteSelectParenField},
    {OpSelectParenDynField, 2, {kArgOperand, kArgOperand1}, RouteSelectParenDynField},
    {OpPushBeginning, 3, {kArgOperand, kArgOperand1, kArgOperand2}, RouteBeginning},
    {OpPushEnd, 3, {kArgOperand, kArgOperand1, kArgOperand2}, RouteEnd},
    {OpPushMatrixRow, 3, {kArgOperand, kArgOperand1, kArgOperand2}, RouteMatrixRow},
    {OpPushMatrixCol, 3, {kArgOperand, kArgOperand1, kArgOperand2}, RouteMatrixCol},
    {OpIndexVar, 4, {kArgOperand, kArgOperand1, kArgOperand2, kArgLibrary}, RouteIndexVar},
    {OpAssignIndexed, 2, {kArgOperand, kArgOperand1}, RouteAssignIndexed},
    {Core("deal"), 2, {kArgInputs, kArgResults}, RouteDeal},
    {Core("variables"), 1, {15}, RouteVariables},
    {Core("uplus"), 0, {}, RouteUplus},
    {Core("uminus"), 0, {}, RouteUminus},
    {Core("conj"), 0, {}, RouteConj},
    {Core("complex"), 0, {}, RouteComplex},
    {Core("imag"), 0, {}, RouteImag},
    {Core("abs"), 0, {}, RouteAbs},
    {Core("angle"), 0, {}, RouteAngle},
    {Core("sign"), 0, {}, RouteSign},
    {Core("ctranspose"), 0, {}, RouteCTranspose},
    {Core("transpose"), 0, {}, RouteTranspose},
    {Core("fliplr"), 0, {}, RouteFlipLR},
    {Core("flipud"), 1, {1}, RouteFlipUD},
    {Core("flipdim"), 1, {0}, RouteFlipUD},
    {Core("rot90"), 1, {kArgInputs}, RouteRot90},
    {Core("sort"), 2, {kArgInputs, kArgResults}, RouteSort},
    {Core("unique"), 1, {kArgResults}, RouteUnique},
    {Core("union"), 1, {kArgResults}, RouteUnion},
    {Core("intersect"), 1, {kArgResults}, RouteIntersect},
    {Core("setdiff"), 1, {kArgResults}, RouteSetDiff},
    {Core("setxor"), 1, {kArgResults}, RouteSetXor},
    {Core("ismember"), 0, {}, RouteIsMember},
    {Core("fix"), 1, {'t'}, RouteRound},
    {Core("floor"), 1, {'f'}, RouteRound},
    {Core("ceil"), 1, {'c'}, RouteRound},
    {Core("round"), 1, {'r'}, RouteRound},
    {Core("roundn"), 0, {}, RouteRoundn},
    {Core("exp"), 1, {'e'}, RouteExpLog},
    {Core("expm1"), 1, {'E'}, RouteExpLog},
    {Core("log"), 1, {'l'}, RouteExpLog},
    {Core("log10"), 1, {'1'}, RouteExpLog},
    {Core("log1p"), 1, {'L'}, RouteExpLog},
    {Core("log2"), 1, {'2'}, RouteExpLog},
    {Core("reallog"), 1, {'l'}, RouteRealSqrtLog},
    {Core("sin"), 2, {'s', 0}, RouteTrig},
    {Core("cos"), 2, {'c', 0}, RouteTrig},
    {Core("tan"), 2, {'t', 0}, RouteTrig},
    {Core("sec"), 2, {'c', 1}, RouteTrig},
    {Core("csc"), 2, {'s', 1}, RouteTrig},
    {Core("cot"), 2, {'t', 1}, RouteTrig},
    {Core("sinh"), 2, {'s', 0}, RouteHyperbolic},
    {Core("cosh"), 2, {'c', 0}, RouteHyperbolic},
    {Core("tanh"), 2, {'t', 0}, RouteHyperbolic},
    {Core("sech"), 2, {'c', 1}, RouteHyperbolic},
    {Core("csch"), 2, {'s', 1}, RouteHyperbolic},
    {Core("coth"), 2, {'t', 1}, RouteHyperbolic},
    {Core("asin"), 2, {'S', 0}, RouteTrig},
    {Core("acos"), 2, {'C', 0}, RouteTrig},
    {Core("atan"), 2, {'T', 0}, RouteTrig},
    {Core("asec"), 2, {'C', 1}, RouteTrig},
    {Core("acsc"), 2, {'S', 1}, RouteTrig},
    {Core("acot"), 2, {'T', 1}, RouteTrig},
    {Core("atan2"), 0, {}, RouteAtan2},
    {Core("asinh"), 2, {'S', 0}, RouteHyperbolic},
    {Core("acosh"), 2, {'C', 0}, RouteHyperbolic},
    {Core("atanh"), 2, {'T', 0}, RouteHyperbolic},
    {Core("asech"), 2, {'C', 1}, RouteHyperbolic},
    {Core("acsch"), 2, {'S', 1}, RouteHyperbolic},
    {Core("acoth"), 2, {'T', 1}, RouteHyperbolic},
    {Core("sinc"), 2, {'n', 0}, RouteTrig},
    {Core("sqrt"), 1, {'s'}, RouteExpLog},
    {Core("realsqrt"), 1, {'s'}, RouteRealSqrtLog},
    {Core("det"), 0, {}, RouteDet},
    {Core("sum"), 2, {'s', kArgInputs}, RouteReduction, kInPlace},
    {Core("prod"), 2, {'p', kArgInputs}, RouteReduction, kInPlace},
    {Core("mean"), 2, {'m', kArgInputs}, RouteReduction, kInPlace},
    {Core("median"), 2, {'d', kArgInputs}, RouteReduction},
    {Core("var"), 2, {'v', kArgInputs}, RouteReduction},
    {Core("std"), 2, {'t', kArgInputs}, RouteReduction},
    {Core("moment"), 2, {'M', kArgInputs}, RouteReduction},
    {Core("skewness"), 2, {'e', kArgInputs}, RouteReduction},
    {Core("kurtosis"), 2, {'k', kArgInputs}, RouteReduction},
    {Core("cov"), 1, {kArgInputs}, RouteCov},
    {Core("cumsum"), 2, {0, kArgInputs}, RouteCumulative},
    {Core("cumprod"), 2, {1, kArgInputs}, RouteCumulative},
    {Core("diag"), 1, {kArgInputs}, RouteDiag},
    {Core("tril"), 2, {'l', kArgInputs}, RouteTriangular},
    {Core("triu"), 2, {'u', kArgInputs}, RouteTriangular},
    {Core("repmat"), 1, {kArgInputs}, RouteRepmat},
    {Core("ndgrid"), 3, {kArgInputs, kArgResults, 0}, RouteMeshgrid},
    {Core("meshgrid"), 3, {kArgInputs, kArgResults, 1}, RouteMeshgrid},
    {Core("trace"), 0, {}, RouteTrace},
    {Core("diff"), 1, {kArgInputs}, RouteDiff},
    {Core("kron"), 0, {}, RouteKron},
    {Core("ischar"), 0, {}, RouteIsChar, kInPlace},
    {Core("setstr"), 1, {1}, RouteChar},
    {Core("char"), 1, {kArgInputs}, RouteChar},
    {Core("double"), 0, {}, RouteDouble},
    {Core("single"), 0, {}, RouteSingle},
    {Core("int8"), 4, {0, 1, 0, 0}, RouteIntClass},
    {Core("int16"), 4, {0, 2, 0, 0}, RouteIntClass},
    {Core("int32"), 4, {0, 4, 0, 0}, RouteIntClass},
    {Core("uint8"), 4, {0, 1, 1, 0}, RouteIntClass},
    {Core("uint16"), 4, {0, 2, 1, 0}, RouteIntClass},
    {Core("uint32"), 4, {0, 4, 1, 0}, RouteIntClass},
    {Core("int64"), 4, {0, 8, 0, 0}, RouteIntClass},
    {Core("uint64"), 4, {0, 8, 1, 0}, RouteIntClass},
    {Core("isnumeric"), 0, {}, RouteIsNumeric, kInPlace},
    {Core("isfloat"), 0, {}, RouteIsFloat, kInPlace},
    {Core("isinteger"), 0, {}, RouteIsInteger, kInPlace},
    {Core("isscalar"), 0, {}, RouteIsScalar, kInPlace},
    {Core("isvector"), 1, {'v'}, RouteIsVector, kInPlace},
    {Core("iscolumn"), 1, {'c'}, RouteIsVector, kInPlace},
    {Core("isrow"), 1, {'r'}, RouteIsVector, kInPlace},
    {Core("ismatrix"), 1, {'m'}, RouteIsVector, kInPlace},
    {Core("swapbytes"), 0, {}, RouteSwapBytes},
    {Core("cast"), 1, {0}, RouteCast},
    {Core("typecast"), 1, {1}, RouteCast},
    {Core("isletter"), 1, {'l'}, RouteCharClass},
    {Core("isdefined"), 1, {kArgOperand}, RouteIsDefined},
    {Core("isdigit"), 1, {'d'}, RouteCharClass},
    {Core("isspace"), 1, {'s'}, RouteCharClass},
    {Core("upper"), 1, {'u'}, RouteUpperLower},
    {Core("lower"), 1, {'l'}, RouteUpperLower},
    {Core("strcmp"), 2, {0, kArgInputs}, RouteStrcmp},
    {Core("strcmpi"), 2, {1, kArgInputs}, RouteStrcmp},
    {Core("strfind"), 0, {}, RouteStrfind},
    {Core("strmatch"), 1, {kArgInputs}, RouteStrmatch},
    {Core("strrep"), 0, {}, RouteStrrep},
    {Core("deblank"), 1, {0}, RouteStrtrim},
    {Core("strtrim"), 1, {1}, RouteStrtrim},
    {Core("strtok"), 2, {kArgInputs, kArgResults}, RouteStrtok},
    {Core("plus"), 1, {'+'}, RouteArithmetic},
    {Core("minus"), 1, {'-'}, RouteArithmetic},
    {Core("mtimes"), 0, {}, RouteMtimes},
    {Core("mrdivide"), 0, {}, RouteMrdivide},
    {Core("mldivide"), 0, {}, RouteMldivide},
    {Core("times"), 1, {'*'}, RouteArithmetic},
    {Core("rdivide"), 1, {'/'}, RouteArithmetic},
    {Core("ldivide"), 1, {'\\'}, RouteArithmetic},
    {Core("rem"), 1, {'%'}, RouteArithmetic},
    {Core("mod"), 1, {'o'}, RouteArithmetic},
    {Core("conv"), 1, {kArgInputs}, RouteConv},
    {Core("conv2"), 1, {kArgInputs}, RouteConv2},
    {Core("deconv"), 1, {kArgResults}, RouteDeconv},
    {Core("filter"), 2, {kArgInputs, kArgResults}, RouteFilter},
    {Core("addpol"), 0, {}, RouteAddpol},
    {Core("mpower"), 0, {}, RouteMpower},
    {Core("power"), 1, {'^'}, RouteArithmetic},
    {Core("realpow"), 1, {'r'}, RouteArithmetic},
    {Core("inv"), 0, {}, RouteInv},
    {Core("eq"), 1, {'='}, RouteCompare},
    {Core("ne"), 1, {'~'}, RouteCompare},
    {Core("same"), 1, {0}, RouteSame},
    {Core("unsame"), 1, {1}, RouteSame},
    {Core("isequal"), 1, {kArgInputs}, RouteIsEqual},
    {Core("lt"), 1, {'<'}, RouteCompare},
    {Core("gt"), 1, {'>'}, RouteCompare},
    {Core("le"), 1, {'L'}, RouteCompare},
    {Core("ge"), 1, {'G'}, RouteCompare},
    {Core("and"), 1, {'&'}, RouteLogicalOp},
    {Core("or"), 1, {'|'}, RouteLogicalOp},
    {Core("xor"), 1, {'^'}, RouteLogicalOp},
    {Core("not"), 1, {1}, RouteLogical},
    {Core("any"), 2, {0, kArgInputs}, RouteAnyAll, kInPlace},
    {Core("all"), 2, {1, kArgInputs}, RouteAnyAll, kInPlace},
    {Core("min"), 3, {0, kArgInputs, kArgResults}, RouteMinMax, kOneInPlace},
    {Core("max"), 3, {1, kArgInputs, kArgResults}, RouteMinMax, kOneInPlace},
    {Core("cross"), 1, {kArgInputs}, RouteCross},
    {Core("dot"), 1, {kArgInputs}, RouteDot},
    {Core("find"), 2, {kArgInputs, kArgResults}, RouteFind},
    {Core("nnz"), 0, {}, RouteNnz, kInPlace},
    {Core("isempty"), 0, {}, RouteIsEmpty, kInPlace},
    {Core("islogical"), 0, {}, RouteIsLogical, kInPlace},
    {Core("logical"), 1, {0}, RouteLogical},
    {Core("isfinite"), 1, {'f'}, RouteIsNanInf},
    {Core("isinf"), 1, {'i'}, RouteIsNanInf},
    {Core("isnan"), 1, {'n'}, RouteIsNanInf},
    {Core("exist"), 2, {kArgLibrary, kArgInputs}, RouteExist},
    {Core("num2list"), 1, {kArgInputs}, RouteNum2List},
    {Core("num2cell"), 1, {kArgInputs}, RouteNum2Cell},
    {Core("list2num"), 0, {}, RouteList2Num},
    {Core("islist"), 1, {0}, RouteIsContainer},
    {Core("iscell"), 1, {1}, RouteIsContainer, kInPlace},
    {Core("replist"), 0, {}, RouteReplist},
    {Core("struct"), 1, {kArgInputs}, RouteStruct},
    {Core("structarray"), 1, {kArgInputs}, RouteStructArray},
    {Core("struct2cell"), 0, {}, RouteStruct2Cell},
    {Core("cell2struct"), 1, {kArgInputs}, RouteCell2Struct},
    {Core("isstruct"), 0, {}, RouteIsStruct, kInPlace},
    {Core("isfield"), 0, {}, RouteIsField, kInPlace},
    {Core("getfield"), 0, {}, RouteGetField},
    {Core("setfield"), 0, {}, RouteSetField},
    {Core("rmfield"), 0, {}, RouteRmField},
    {Core("fieldnames"), 0, {}, RouteFieldNames},
    {Core("orderfields"), 2, {kArgInputs, kArgResults}, RouteOrderFields},
    {Core("class"), 1, {kArgInputs}, RouteClass, kOneInPlace},
    {Core("isobject"), 0, {}, RouteIsObject, kInPlace},
    {Core("isa"), 0, {}, RouteIsA, kInPlace},
    {Core("methods"), 1, {kArgResults}, RouteMethods},
    {Core("inferiorto"), 2, {0, kArgInputs}, RouteSuperiorTo},
    {Core("superiorto"), 2, {1, kArgInputs}, RouteSuperiorTo},
    {Core("eval"), 2, {kArgLibrary, kArgResults}, RouteEval},
    {Core("feval"), 4, {0, kArgLibrary, kArgInputs, kArgResults}, RouteFeval},
    {Core("builtin"), 4, {1, kArgLibrary, kArgInputs, kArgResults}, RouteFeval},
    {Core("inline"), 2, {kArgLibrary, kArgInputs}, RouteInline},
    {Core("str2fun"), 1, {kArgLibrary}, RouteStr2fun},
    {Core("fun2str"), 0, {}, RouteFun2str},
    {Core("isfun"), 1, {kArgLibrary}, RouteIsfun},
    {Core("error"), 2, {kArgOperand, 0}, RouteError},
    {Core("warning"), 2, {kArgOperand, 1}, RouteError},
    {Core("rethrow"), 1, {kArgOperand}, RouteRethrow},
    {Core("lasterr"), 2, {kArgOperand, 'l'}, RouteLastError},
    {Core("lasterror"), 2, {1, 'L'}, RouteLastError},
};

// Inverts kRows at compile time, so that the dispatch finds a row with one array access instead of
// a search.
constexpr std::array<int16_t, kOpcodeTableSize> BuildRowIndex() {
  std::array<int16_t, kOpcodeTableSize> index{};
  // Value initialisation leaves zeros, and 0 is a valid row number, so each slot must first be set
  // to -1 for "no row".
  for (auto& i : index) i = -1;
  for (size_t k = 0; k < sizeof kRows / sizeof kRows[0]; ++k) {
    // If two rows had the same opcode, the later would silently replace the earlier;
    // RowsCoverCoreOpcodes catches that by counting.
    index[kRows[k].opcode] = static_cast<int16_t>(k);
  }
  return index;
}
constexpr std::array<int16_t, kOpcodeTableSize> kRowIndex = BuildRowIndex();

// Every core opcode has either a row or a computation here, and no opcode
// has two rows.
constexpr bool RowsCoverCoreOpcodes() {
  for (int k = 0; k < kCoreFunctionCount; ++k) {
    const int op = kCoreFunctionTable[k].opcode;
    // This list has to be kept in step with the switch in DispatchCoreFunction. kOpVertcat is
    // missing on purpose, as it has a row.
    const bool computed = op == kOpImaginaryUnit || op == kOpPi || op == kOpGoldenRatio ||
                          op == kOpHorzcat || op == kOpNargin || op == kOpNargout ||
                          op == kOpReal || op == kOpInfo || op == kOpAssert;
    // The two sides are equal in both bad cases: an opcode that is computed and also has a row,
    // and one that has neither.
    if (computed == (kRowIndex[op] >= 0)) return false;
  }
  int count = 0;
  // Counts the filled slots. Three rows with opcodes 65, 66 and 66 would fill only two, so the
  // result would differ from the number of rows.
  for (int16_t i : kRowIndex) count += i >= 0;
  return count == static_cast<int>(sizeof kRows / sizeof kRows[0]);
}
// Makes a forgotten or doubled core function a build error instead of a failure at run time.
static_assert(RowsCoverCoreOpcodes());

// Counts carried by a core instruction: a nibble of 15 in the call
// signature reads the count from the next operand word.
struct InstructionCounts {
  // Both counts stay 0 for opcodes whose signature is kNoCall.
  int inputs = 0;
  int results = 0;
};
// The low byte of the signature holds the inputs in its upper nibble and the results in its lower
// one. 0x21 means two inputs and one result; 0xF1 with a first operand word of 5 means five inputs
// and one result.
InstructionCounts DecodeCounts(int opcode, const int16_t* operands) {
  InstructionCounts c;
  const int32_t sig = kOpcodeTable[opcode].signature;
  if (sig == kNoCall) return c;
  // Both counts draw from the same word position, so the inputs must be read first: for 0xFF the
  // inputs are word 0 and the results word 1, but for 0x2F the results are word 0.
  int w = 0;
  const int in = (sig >> 4) & 15, out = sig & 15;
  c.inputs = in == kCountFromOperand ? operands[w++] : in;
  c.results = out == kCountFromOperand ? operands[w++] : out;
  return c;
}

// The rows' arguments with each operand placeholder that names a word
// past its instruction's operands made the 0 it stands for: the dispatch
// then reads the operand words it names without a test.
using RowArgs = std::array<int32_t, kMaxCoreRoutineArgs>;
// Worked out at compile time, so the check against each opcode's operand count costs nothing at
// dispatch.
constexpr auto kRowArgs = [] {
  std::array<RowArgs, sizeof kRows / sizeof kRows[0]> t{};
  for (size_t k = 0; k < t.size(); ++k) {
    for (int i = 0; i < kMaxCoreRoutineArgs; ++i) {
      int32_t a = kRows[k].args[i];
      // Gives the operand word a placeholder refers to, or -1 for literals and for the
      // placeholders of counts and library, which pass through unchanged.
      const int32_t word =
          a == kArgOperand ? 0 : a == kArgOperand1 ? 1 : a == kArgOperand2 ? 2 : -1;
      // For an opcode with one operand word, kArgOperand is kept while kArgOperand1 and
      // kArgOperand2 turn into 0. Without this the dispatch would read words that belong to the
      // next instruction.
      if (word >= 0 && static_cast<uint32_t>(word) >= kOpcodeTable[kRows[k].opcode].count) a = 0;
      t[k][static_cast<size_t>(i)] = a;
    }
  }
  return t;
}();


}  // namespace

// Null has two meanings: the opcode is outside the table, or it has no row, as with the functions
// computed in the switch. The range is tested first because the opcode indexes kRowIndex. A row
// found lies in a constant table and stays valid.
const CoreDispatchRow* FindCoreDispatchRow(int opcode) {
  if (opcode < 0 || opcode >= kOpcodeTableSize || kRowIndex[opcode] < 0) return nullptr;
  return &kRows[kRowIndex[opcode]];
}

int CoreDispatchRowCount() { return static_cast<int>(sizeof kRows / sizeof kRows[0]); }
// Does not check i, which must be from 0 to CoreDispatchRowCount() - 1.
const CoreDispatchRow& CoreDispatchRowAt(int i) { return kRows[i]; }

namespace {

// Before the routine of `row` (null for the computed functions) runs with
// the instruction's inputs: the lent values it may meet. A routine that
// reads its inputs in place takes lent inputs as they are (their number in
// *lent_inputs, taken from the count when it succeeds); others take copies
// of their inputs, and one that has side effects (it may run code or write
// variables) of every lent value of the frame.
int PrepareLentInputs(EngineContext* ctx, int opcode, const CoreDispatchRow* row, int inputs,
                      int32_t* lent_inputs) {
  // The null test has to come first, since the computed functions have no row. A row marked
  // kReadOneInPlace passes only with exactly one input; min or max of two values goes on to the
  // copying below.
  if (row != nullptr && (row->inputs == CoreInputs::kReadInPlace ||
                         (row->inputs == CoreInputs::kReadOneInPlace && inputs == 1))) {
    *lent_inputs = CountLentValues(ctx, inputs);
    return kOk;
  }
  // Without side effects, only the instruction's own inputs can be affected, so copying those is
  // enough.
  if ((kOpcodeTable[opcode].flags & kOpcodeNoSideEffects) != 0)
    return MaterializeLentValues(ctx, inputs);
  // A routine that may run code or write variables could change what any lent value of the frame
  // refers to, so copying just the inputs would not do.
  return MaterializeFrameLentValues(ctx);
}

}  // namespace

// Finds the counts and the row, deals with lent values, then either computes the result in the
// switch or fills the row's arguments and calls its adapter. Inputs are taken from the value stack
// and results left there; the return value is kOk or an error code. operands must address the
// words that follow the opcode.
int DispatchCoreFunction(EngineContext* ctx, int opcode, const int16_t* operands) {
  // Must precede DecodeCounts and the row lookup, which both index tables by opcode.
  if (opcode < 0 || opcode >= kOpcodeTableSize) return kErrNotSupported;
  const InstructionCounts counts = DecodeCounts(opcode, operands);
  const int16_t row_index = kRowIndex[opcode];
  const CoreDispatchRow* row = row_index >= 0 ? &kRows[row_index] : nullptr;
  int32_t lent_inputs = 0;
  if (MayHaveLentValues(ctx)) {
    // Has to happen before any code below looks at the inputs. The test relies on kOk being 0, so
    // any other value ends the dispatch.
    if (int e = PrepareLentInputs(ctx, opcode, row, counts.inputs, &lent_inputs)) return e;
  }
  // The opcodes without a row are computed here.
  if (row == nullptr) {
    switch (opcode) {
      case kOpImaginaryUnit: return PushComplex(ctx, 0.0, 1.0);
      case kOpPi: return PushReal(ctx, kPi);
      case kOpGoldenRatio: return PushReal(ctx, kGoldenRatio);
      case kOpHorzcat: {
        // Horizontal joining has no row and borrows the adapter of vertcat. The pointer is
        // dereferenced untested, so the vertcat row must stay in the table.
        const CoreDispatchRow& cat = *FindCoreDispatchRow(kOpVertcat);
        // The leftmost operand lies deepest: with three inputs it is at depth 2. With no inputs
        // the depth would be -1, so an empty descriptor stands in for it.
        if (const ValueDescriptor first =
                counts.inputs >= 1 ? ReadDescriptor(ctx, counts.inputs - 1) : ValueDescriptor{};
            IsVarRefValue(first) && first.size == kVarRefDataWords) {
          // When the first operand is a reference to a variable, the other operands may be
          // appended to it directly. If JoinOntoReference leaves appended false, the general join
          // below does the work.
          bool appended = false;
          if (int e = JoinOntoReference(ctx, counts.inputs, &appended)) return e;
          if (appended) return kOk;
        }
        int count = 0;
        // Expanding lists can change how many values lie on the stack, so the join must use count
        // from here on and not counts.inputs.
        const int e = ExpandFreeLists(ctx, counts.inputs, &count);
        if (e != 0) return e;
        // The 2 is the dimension to join along, where the vertcat row has 1.
        const int32_t args[kMaxCoreRoutineArgs] = {count, 2, 0, 0};
        // Returning at once skips the lent-value accounting at the end, which is correct because
        // without a row lent_inputs is still 0.
        return cat.call(ctx, args);
      }
      case kOpNargin:
      case kOpNargout:
        // Without an input the question is about the running function's own frame; with one, it is
        // about the function given on the stack, looked up from the current library.
        if (counts.inputs == 0) return PushFrameArgCount(ctx, opcode == kOpNargout);
        return PushFunctionArgCount(ctx, GetCurrentLibrary(ctx), opcode == kOpNargout);
      case kOpReal: {
        const int e = DropImaginaryPart(ctx);
        // A wrong type is turned into 46 for the same reason as in RouteIntClass.
        return e == kErrWrongType ? kErrWrongType46 : e;
      }
      case kOpInfo:
        // Subtracting 1 leaves out the terminating zero of the character array.
        return PushText(ctx, static_cast<int>(sizeof kEngineVersion - 1), kEngineVersion);
      case kOpAssert: return BuiltinAssert(ctx, operands[0]);
      // These three are not in the core-function table, so the compile-time check does not cover
      // them; removing a case would go unnoticed until kErrNotSupported appears at run time.
      case OpDisplayVar:
      case OpStoreDisplayVar:
      case OpDisplayResult:
        return DisplayInstruction(ctx, opcode, operands[0]);
      default:
        return kErrNotSupported;
    }
  }
  // Slots beyond the row's argc stay 0, so an adapter that reads one too many gets a defined
  // value.
  int32_t args[kMaxCoreRoutineArgs] = {0, 0, 0, 0};
  // The adjusted copy of the arguments is used, not row->args, because only there are placeholders
  // for absent operand words already replaced by 0.
  const RowArgs& row_args = kRowArgs[static_cast<size_t>(row_index)];
  for (int i = 0; i < row->argc; ++i) {
    switch (const int32_t a = row_args[static_cast<size_t>(i)]) {
      case kArgInputs: args[i] = counts.inputs; break;
      case kArgResults: args[i] = counts.results; break;
      // The current library is looked up only for rows that ask for it.
      case kArgLibrary: args[i] = GetCurrentLibrary(ctx); break;
      case kArgOperand: args[i] = operands[0]; break;
      case kArgOperand1: args[i] = operands[1]; break;
      case kArgOperand2: args[i] = operands[2]; break;
      // Literals such as a function letter, a flag or the -1 of cat reach the adapter unchanged.
      default: args[i] = a; break;
    }
  }
  // On success, lent inputs that are no longer on the stack are taken off the count. With one lent
  // input, a fresh result gives 1 - 0 = 1 taken, and the input handed back as the result gives 1 -
  // 1 = 0. At least one result slot is looked at, even when the instruction carries a result count
  // of 0.
  const int e = row->call(ctx, args);
  // A routine may give an input back as its result (sum along a dimension
  // of length 1): that lent value still stands.
  if (e == kOk && lent_inputs != 0)
    NoteLentValuesTaken(ctx, lent_inputs - CountLentValues(ctx, counts.results < 1 ? 1 : counts.results));
  return e;
}

}  // namespace kvx
