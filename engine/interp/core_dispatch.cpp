// Dispatch of core instructions: the functions computed here, the display
// of statement results, and one row per core opcode naming its routine.
#include "engine/interp/error_builtins.h"
#include "engine/interp/core_dispatch.h"

#include <array>
#include <cmath>

#include "engine/compiler/function_table.h"
#include "engine/compiler/opcodes.h"
#include "engine/core/call_frame.h"
#include "engine/core/containers.h"
#include "engine/core/errors.h"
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
#include "engine/interp/convolution.h"
#include "engine/interp/calls.h"
#include "engine/interp/container_builtins.h"
#include "engine/interp/core_dispatch_display.h"
#include "engine/corelib/elementwise_ops.h"
#include "engine/interp/field_selection.h"
#include "engine/interp/filter.h"
#include "engine/interp/indexed_assignment.h"
#include "engine/interp/introspection.h"
#include "engine/interp/matrix_ops.h"
#include "engine/interp/roundn.h"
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

enum ComputedOpcode : int {
  kOpImaginaryUnit = 3,
  kOpPi = 4,
  kOpGoldenRatio = 5,
  kOpHorzcat = 65,
  kOpVertcat = 66,
  kOpNargin = 120,
  kOpNargout = 121,
  kOpReal = 128,
  kOpInfo = 348,
  kOpAssert = 349,
};

constexpr double kPi = 3.141592653589793;
constexpr double kGoldenRatio = 1.618033988749895;

constexpr CoreRoutine NotBuilt = &CoreRoutineNotBuilt;

// Adapters of the routines this build has, one per routine.
int RouteClear(EngineContext* ctx, const int32_t* a) { return BuiltinClear(ctx, a[0]); }
int RouteError(EngineContext* ctx, const int32_t* a) { return BuiltinError(ctx, a[0], a[1]); }
int RouteRethrow(EngineContext* ctx, const int32_t* a) { return BuiltinRethrow(ctx, a[0]); }
int RouteLastError(EngineContext* ctx, const int32_t* a) {
  return BuiltinLastError(ctx, a[0], static_cast<char>(a[1]));
}
// A wrong type is reported as 46 so that an object's conversion method runs.
int RouteIntClass(EngineContext* ctx, const int32_t* a) {
  const int e = ConvertToIntClass(ctx, a[0], a[1], a[2] != 0, a[3] != 0);
  return e == kErrWrongType ? kErrWrongType46 : e;
}
// feval and builtin: the function value lies under its arguments.
int RouteFeval(EngineContext* ctx, const int32_t* a) {
  return SetUpFunctionValueCall(ctx, a[0] != 0, a[1], a[2], a[3], true);
}
// Function values, eval and deal.
int RouteInline(EngineContext* ctx, const int32_t* a) { return BuiltinInline(ctx, a[0], a[1]); }
int RouteStr2fun(EngineContext* ctx, const int32_t* a) { return BuiltinStr2fun(ctx, a[0]); }
int RouteFun2str(EngineContext* ctx, const int32_t*) { return BuiltinFun2str(ctx); }
int RouteIsfun(EngineContext* ctx, const int32_t*) { return BuiltinIsfun(ctx); }
int RouteDeal(EngineContext* ctx, const int32_t* a) { return BuiltinDeal(ctx, a[0], a[1]); }
int RouteEval(EngineContext* ctx, const int32_t* a) { return BuiltinEval(ctx, a[0], a[1]); }
int RouteDisp(EngineContext* ctx, const int32_t* a) { return BuiltinDisp(ctx, a[0], 0, 0); }
int RouteRat(EngineContext* ctx, const int32_t* a) { return BuiltinRat(ctx, a[0], a[1], 0); }
int RouteFormat(EngineContext* ctx, const int32_t* a) { return BuiltinFormat(ctx, a[0], 0, 0); }
int RouteSprintf(EngineContext* ctx, const int32_t* a) { return BuiltinSprintf(ctx, a[0], 1, 0); }
int RouteFprintf(EngineContext* ctx, const int32_t* a) { return BuiltinFprintf(ctx, a[0], a[1], 0); }
int RouteRedirect(EngineContext* ctx, const int32_t* a) { return BuiltinRedirect(ctx, a[0], a[1], 0); }
int RouteSscanf(EngineContext* ctx, const int32_t* a) { return BuiltinSscanf(ctx, a[0]); }
int RouteFscanf(EngineContext* ctx, const int32_t* a) { return BuiltinFscanf(ctx, a[0], a[1]); }
int RouteFgetl(EngineContext* ctx, const int32_t* a) { return BuiltinFgetl(ctx, a[0], a[1] != 0); }
int RouteFclose(EngineContext* ctx, const int32_t*) { return BuiltinFclose(ctx); }
int RouteFflush(EngineContext* ctx, const int32_t*) { return BuiltinFflush(ctx); }
int RouteFseek(EngineContext* ctx, const int32_t* a) { return BuiltinFseek(ctx, a[0], a[1]); }
int RouteFrewind(EngineContext* ctx, const int32_t*) { return BuiltinFrewind(ctx); }
int RouteFtell(EngineContext* ctx, const int32_t*) { return BuiltinFtell(ctx); }
int RouteFeof(EngineContext* ctx, const int32_t*) { return BuiltinFeof(ctx); }
int RouteClc(EngineContext* ctx, const int32_t* a) { return BuiltinClc(ctx, a[0]); }
int RouteFread(EngineContext* ctx, const int32_t* a) { return BuiltinFread(ctx, a[0] != 0, a[1], a[2]); }
int RouteFwrite(EngineContext* ctx, const int32_t* a) { return BuiltinFwrite(ctx, a[0], a[1]); }
int RouteVariables(EngineContext* ctx, const int32_t* a) { return BuiltinVariables(ctx, a[0]); }
int RouteExist(EngineContext* ctx, const int32_t* a) { return BuiltinExist(ctx, a[0], a[1]); }

// Adapters of the indexing instructions (operands: n, colon mask, ...).
int RouteIndex(EngineContext* ctx, const int32_t* a) {
  return IndexValue(ctx, a[0], static_cast<uint16_t>(a[1]), true, a[3], a[2]);
}
int RouteIndexVar(EngineContext* ctx, const int32_t* a) {
  return IndexVariable(ctx, a[3], a[0], static_cast<uint16_t>(a[1]), a[2]);
}
int RouteAssignIndexed(EngineContext* ctx, const int32_t* a) {
  return AssignIndexed(ctx, a[0], static_cast<uint16_t>(a[1]));
}
// Field and element selection; the class context is word 10 of the frame.
int32_t ClassContext(EngineContext* ctx) {
  const int32_t* f = CurrentFrame(ctx);
  return f != nullptr ? f[kFrameClass] : 0;
}
int RouteSelectField(EngineContext* ctx, const int32_t* a) {
  return SelectField(ctx, a[0], ClassContext(ctx));
}
int RouteSelectDynField(EngineContext* ctx, const int32_t*) {
  return SelectFieldByName(ctx, ClassContext(ctx));
}
int RouteSelectBrace(EngineContext* ctx, const int32_t* a) {
  return SelectElement(ctx, 0, a[0], static_cast<uint16_t>(a[1]), 0);
}
int RouteSelectParenField(EngineContext* ctx, const int32_t* a) {
  return SelectElement(ctx, 1, a[0], static_cast<uint16_t>(a[1]), a[2]);
}
int RouteSelectParenDynField(EngineContext* ctx, const int32_t* a) {
  return SelectElementFieldByName(ctx, a[0], static_cast<uint16_t>(a[1]));
}
int RouteSubsref(EngineContext* ctx, const int32_t*) { return BuiltinSubsref(ctx); }
int RouteSubsasgn(EngineContext* ctx, const int32_t* a) { return BuiltinSubsasgn(ctx, a[0]); }
int RouteBeginning(EngineContext* ctx, const int32_t* a) {
  return PushIndexEnd(ctx, a[0], a[1], a[2], true);
}
int RouteEnd(EngineContext* ctx, const int32_t* a) {
  return PushIndexEnd(ctx, a[0], a[1], a[2], false);
}
int RouteMatrixRow(EngineContext* ctx, const int32_t* a) {
  return PushRowColIndices(ctx, a[0], a[2], true);
}
int RouteMatrixCol(EngineContext* ctx, const int32_t* a) {
  return PushRowColIndices(ctx, a[0], a[2], false);
}

// Adapters of the operators, size, conversion and relational routines.
int RouteJoin(EngineContext* ctx, const int32_t* a) { return BuiltinJoin(ctx, a[0]); }
int RouteNdims(EngineContext* ctx, const int32_t*) { return BuiltinNdims(ctx); }
int RouteSize(EngineContext* ctx, const int32_t* a) { return BuiltinSize(ctx, a[0], a[1]); }
int RouteNumel(EngineContext* ctx, const int32_t* a) { return BuiltinNumel(ctx, a[0]); }
int RouteUplus(EngineContext* ctx, const int32_t*) { return BuiltinUplus(ctx); }
int RouteUminus(EngineContext* ctx, const int32_t*) { return BuiltinUminus(ctx); }
int RouteConj(EngineContext* ctx, const int32_t*) { return BuiltinConj(ctx); }
int RouteAbs(EngineContext* ctx, const int32_t*) { return BuiltinAbs(ctx); }
int RouteAngle(EngineContext* ctx, const int32_t*) { return BuiltinAngle(ctx); }
int RouteSign(EngineContext* ctx, const int32_t*) { return BuiltinSign(ctx); }
int RouteRoundn(EngineContext* ctx, const int32_t*) { return BuiltinRoundn(ctx); }
int RouteIsChar(EngineContext* ctx, const int32_t*) { return BuiltinIsChar(ctx); }
int RouteChar(EngineContext* ctx, const int32_t* a) { return BuiltinChar(ctx, a[0]); }
int RouteDouble(EngineContext* ctx, const int32_t*) { return BuiltinDouble(ctx); }
int RouteSingle(EngineContext* ctx, const int32_t*) { return BuiltinSingle(ctx); }
int RouteIsNumeric(EngineContext* ctx, const int32_t*) { return BuiltinIsNumeric(ctx); }
int RouteIsFloat(EngineContext* ctx, const int32_t*) { return BuiltinIsFloat(ctx); }
int RouteIsInteger(EngineContext* ctx, const int32_t*) { return BuiltinIsInteger(ctx); }
int RouteIsScalar(EngineContext* ctx, const int32_t*) { return BuiltinIsScalar(ctx); }
int RouteIsVector(EngineContext* ctx, const int32_t* a) { return BuiltinIsVector(ctx, a[0]); }
int RouteSwapBytes(EngineContext* ctx, const int32_t*) { return BuiltinSwapBytes(ctx); }
int RouteCast(EngineContext* ctx, const int32_t* a) { return BuiltinCast(ctx, a[0]); }
int RouteCharClass(EngineContext* ctx, const int32_t* a) { return BuiltinCharClass(ctx, a[0]); }
int RouteUpperLower(EngineContext* ctx, const int32_t* a) { return BuiltinUpperLower(ctx, a[0]); }
int RouteArithmetic(EngineContext* ctx, const int32_t* a) { return BuiltinArithmetic(ctx, a[0]); }
int RouteCompare(EngineContext* ctx, const int32_t* a) { return BuiltinCompare(ctx, a[0]); }
int RouteSame(EngineContext* ctx, const int32_t* a) { return BuiltinSame(ctx, a[0]); }
int RouteIsEqual(EngineContext* ctx, const int32_t* a) { return BuiltinIsEqual(ctx, a[0]); }
int RouteLogicalOp(EngineContext* ctx, const int32_t* a) { return BuiltinLogicalOp(ctx, a[0]); }
int RouteLogical(EngineContext* ctx, const int32_t* a) { return BuiltinLogical(ctx, a[0]); }
int RouteIsLogical(EngineContext* ctx, const int32_t*) { return BuiltinIsLogical(ctx); }
int RouteIsNanInf(EngineContext* ctx, const int32_t* a) { return BuiltinIsNanInf(ctx, a[0]); }

// Adapters of the constructor, reduction, range and min/max/find routines.
int RouteInfNan(EngineContext* ctx, const int32_t* a) { return BuiltinInfNan(ctx, a[0], a[1]); }
int RouteEps(EngineContext* ctx, const int32_t* a) { return BuiltinEps(ctx, a[0]); }
int RouteTrueFalse(EngineContext* ctx, const int32_t* a) { return BuiltinTrueFalse(ctx, a[0], a[1]); }
int RouteMakeArray(EngineContext* ctx, const int32_t* a) { return BuiltinMakeArray(ctx, a[0], a[1]); }
int RouteRandi(EngineContext* ctx, const int32_t* a) { return BuiltinRandi(ctx, a[0]); }
int RouteMagic(EngineContext* ctx, const int32_t*) { return BuiltinMagic(ctx); }
int RouteColon(EngineContext* ctx, const int32_t* a) { return BuiltinColon(ctx, a[0]); }
int RouteComplex(EngineContext* ctx, const int32_t*) { return BuiltinComplex(ctx); }
int RouteImag(EngineContext* ctx, const int32_t*) { return BuiltinImag(ctx); }
int RouteCTranspose(EngineContext* ctx, const int32_t*) { return BuiltinCTranspose(ctx); }
int RouteTranspose(EngineContext* ctx, const int32_t*) { return BuiltinTranspose(ctx); }
int RouteReduction(EngineContext* ctx, const int32_t* a) { return BuiltinReduction(ctx, a[0], a[1]); }
int RouteCov(EngineContext* ctx, const int32_t* a) { return BuiltinCov(ctx, a[0]); }
int RouteCumulative(EngineContext* ctx, const int32_t* a) { return BuiltinCumulative(ctx, a[0], a[1]); }
int RouteTrace(EngineContext* ctx, const int32_t*) { return BuiltinTrace(ctx); }
int RouteAnyAll(EngineContext* ctx, const int32_t* a) { return BuiltinAnyAll(ctx, a[0], a[1]); }
int RouteMinMax(EngineContext* ctx, const int32_t* a) { return BuiltinMinMax(ctx, a[0], a[1], a[2]); }
int RouteCross(EngineContext* ctx, const int32_t* a) { return BuiltinCross(ctx, a[0]); }
int RouteDot(EngineContext* ctx, const int32_t* a) { return BuiltinDot(ctx, a[0]); }
int RouteFind(EngineContext* ctx, const int32_t* a) { return BuiltinFind(ctx, a[0], a[1]); }
int RouteNnz(EngineContext* ctx, const int32_t*) { return BuiltinNnz(ctx); }
int RouteIsEmpty(EngineContext* ctx, const int32_t*) { return BuiltinIsEmpty(ctx); }
// Sorting, set operations and string functions.
int RouteSort(EngineContext* ctx, const int32_t* a) { return BuiltinSort(ctx, a[0], a[1]); }
int RouteUnique(EngineContext* ctx, const int32_t* a) { return BuiltinUnique(ctx, a[0]); }
int RouteUnion(EngineContext* ctx, const int32_t* a) { return BuiltinUnion(ctx, a[0]); }
int RouteIntersect(EngineContext* ctx, const int32_t* a) { return BuiltinIntersect(ctx, a[0]); }
int RouteSetDiff(EngineContext* ctx, const int32_t* a) { return BuiltinSetDiff(ctx, a[0]); }
int RouteSetXor(EngineContext* ctx, const int32_t* a) { return BuiltinSetXor(ctx, a[0]); }
int RouteIsMember(EngineContext* ctx, const int32_t*) { return BuiltinIsMember(ctx); }
int RouteStrcmp(EngineContext* ctx, const int32_t* a) { return BuiltinStrcmp(ctx, a[0], a[1]); }
int RouteStrfind(EngineContext* ctx, const int32_t*) { return BuiltinStrfind(ctx); }
int RouteStrmatch(EngineContext* ctx, const int32_t* a) { return BuiltinStrmatch(ctx, a[0]); }
int RouteStrrep(EngineContext* ctx, const int32_t*) { return BuiltinStrrep(ctx); }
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
int RouteExpLog(EngineContext* ctx, const int32_t* a) {
  return BuiltinExpLog(ctx, static_cast<char>(a[0]));
}
int RouteRealSqrtLog(EngineContext* ctx, const int32_t* a) {
  return BuiltinRealSqrtLog(ctx, static_cast<char>(a[0]));
}
int RouteTrig(EngineContext* ctx, const int32_t* a) {
  return BuiltinTrig(ctx, static_cast<char>(a[0]), a[1]);
}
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
int RouteReshape(EngineContext* ctx, const int32_t* a) { return BuiltinReshape(ctx, a[0]); }
int RoutePermute(EngineContext* ctx, const int32_t* a) { return BuiltinPermute(ctx, a[0]); }
int RouteFlipLR(EngineContext* ctx, const int32_t*) { return BuiltinFlipLR(ctx); }
int RouteFlipUD(EngineContext* ctx, const int32_t* a) { return BuiltinFlipUD(ctx, a[0]); }
int RouteRot90(EngineContext* ctx, const int32_t* a) { return BuiltinRot90(ctx, a[0]); }
int RouteRepmat(EngineContext* ctx, const int32_t* a) { return BuiltinRepmat(ctx, a[0]); }
int RouteMeshgrid(EngineContext* ctx, const int32_t* a) {
  return BuiltinMeshgrid(ctx, a[0], a[1], a[2]);
}
int RouteKron(EngineContext* ctx, const int32_t*) { return BuiltinKron(ctx); }
// List, cell and struct built-ins.
int RouteStructMerge(EngineContext* ctx, const int32_t*) { return BuiltinStructMerge(ctx); }
int RouteNum2List(EngineContext* ctx, const int32_t* a) { return BuiltinNum2List(ctx, a[0]); }
int RouteNum2Cell(EngineContext* ctx, const int32_t* a) { return BuiltinNum2Cell(ctx, a[0]); }
int RouteList2Num(EngineContext* ctx, const int32_t*) { return BuiltinList2Num(ctx); }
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
int RouteOrderFields(EngineContext* ctx, const int32_t* a) {
  return BuiltinOrderFields(ctx, a[0], a[1]);
}
int RouteTriangular(EngineContext* ctx, const int32_t* a) {
  return BuiltinTriangular(ctx, a[0], a[1]);
}
int RouteDiag(EngineContext* ctx, const int32_t* a) { return BuiltinDiag(ctx, a[0]); }
int RouteDiff(EngineContext* ctx, const int32_t* a) { return BuiltinDiff(ctx, a[0]); }
int RouteSub2Ind(EngineContext* ctx, const int32_t* a) { return BuiltinSub2Ind(ctx, a[0]); }
int RouteInd2Sub(EngineContext* ctx, const int32_t* a) { return BuiltinInd2Sub(ctx, a[0]); }

// Classes and objects.
int RouteClass(EngineContext* ctx, const int32_t* a) { return BuiltinClass(ctx, a[0]); }
int RouteIsObject(EngineContext* ctx, const int32_t*) { return BuiltinIsObject(ctx); }
int RouteIsA(EngineContext* ctx, const int32_t*) { return BuiltinIsA(ctx); }
int RouteMethods(EngineContext* ctx, const int32_t* a) { return BuiltinMethods(ctx, a[0]); }
int RouteSuperiorTo(EngineContext* ctx, const int32_t* a) {
  return BuiltinSuperiorTo(ctx, a[0] != 0, a[1]);
}

// One row per opcode served here, in opcode order.
constexpr CoreDispatchRow kRows[] = {
    {6, "BuiltinInfNan", 2, {'i', kArgInputs}, RouteInfNan},  // inf and Inf
    {7, "BuiltinInfNan", 2, {'n', kArgInputs}, RouteInfNan},  // nan and NaN
    {8, "BuiltinInfNan", 2, {'m', kArgInputs}, RouteInfNan},  // realmin
    {9, "BuiltinInfNan", 2, {'M', kArgInputs}, RouteInfNan},  // realmax
    {10, "BuiltinEps", 1, {kArgInputs}, RouteEps},  // eps
    {11, "BuiltinTrueFalse", 2, {'t', kArgInputs}, RouteTrueFalse},  // true
    {12, "BuiltinTrueFalse", 2, {'f', kArgInputs}, RouteTrueFalse},  // false
    {42, "BuiltinDisp", 1, {kArgInputs}, RouteDisp},  // disp
    {43, "BuiltinRat", 2, {kArgInputs, kArgResults}, RouteRat},  // rat
    {44, "BuiltinFormat", 1, {kArgInputs}, RouteFormat},  // format
    {45, "BuiltinSprintf", 1, {kArgInputs}, RouteSprintf},  // sprintf
    {46, "BuiltinFprintf", 2, {kArgInputs, kArgResults}, RouteFprintf},  // fprintf
    {47, "BuiltinSscanf", 1, {kArgResults}, RouteSscanf},  // sscanf
    {48, "BuiltinFscanf", 2, {kArgInputs, kArgResults}, RouteFscanf},  // fscanf
    {49, "BuiltinFgetl", 2, {kArgInputs, 1}, RouteFgetl},  // fgetl
    {50, "BuiltinFgetl", 2, {kArgInputs, 0}, RouteFgetl},  // fgets
    {51, "BuiltinFread", 3, {0, kArgInputs, kArgResults}, RouteFread},  // fread
    {52, "BuiltinFread", 3, {1, kArgInputs, kArgResults}, RouteFread},  // sread
    {53, "BuiltinFwrite", 2, {'f', kArgInputs}, RouteFwrite},  // fwrite
    {54, "BuiltinFwrite", 2, {'s', kArgInputs}, RouteFwrite},  // swrite
    {55, "BuiltinFwrite", 2, {'b', kArgInputs}, RouteFwrite},  // bwrite
    {56, "BuiltinFclose", 0, {}, RouteFclose},  // fclose
    {57, "BuiltinRedirect", 2, {kArgInputs, kArgResults}, RouteRedirect},  // redirect
    {58, "BuiltinFflush", 0, {}, RouteFflush},  // fflush
    {59, "BuiltinFseek", 2, {kArgInputs, kArgResults}, RouteFseek},  // fseek
    {60, "BuiltinFrewind", 0, {}, RouteFrewind},  // frewind
    {61, "BuiltinFtell", 0, {}, RouteFtell},  // ftell
    {62, "BuiltinFeof", 0, {}, RouteFeof},  // feof
    {63, "BuiltinClc", 1, {kArgInputs}, RouteClc},  // clc
    {66, "BuiltinCat", 2, {kArgInputs, 1}, RouteCat},  // vertcat
    {67, "BuiltinCat", 2, {kArgInputs, -1}, RouteCat},  // cat
    {68, "BuiltinStructMerge", 0, {}, RouteStructMerge},  // structmerge
    {72, "BuiltinJoin", 1, {kArgInputs}, RouteJoin},  // join
    {73, "BuiltinMakeArray", 2, {'c', kArgInputs}, RouteMakeArray},  // cell
    {74, "BuiltinNdims", 0, {}, RouteNdims},  // ndims
    {75, "BuiltinSize", 2, {kArgInputs, kArgResults}, RouteSize},  // size
    {76, "BuiltinNumel", 1, {0}, RouteNumel},  // length
    {77, "BuiltinNumel", 1, {1}, RouteNumel},  // numel
    {78, "BuiltinReshape", 1, {kArgInputs}, RouteReshape},  // reshape
    {79, "BuiltinReshape", 1, {-1}, RouteReshape},  // squeeze
    {80, "BuiltinPermute", 1, {0}, RoutePermute},  // permute
    {81, "BuiltinPermute", 1, {1}, RoutePermute},  // ipermute
    {82, "BuiltinMakeArray", 2, {'z', kArgInputs}, RouteMakeArray},  // zeros
    {83, "BuiltinMakeArray", 2, {'o', kArgInputs}, RouteMakeArray},  // ones
    {84, "BuiltinMakeArray", 2, {'e', kArgInputs}, RouteMakeArray},  // eye
    {85, "BuiltinMakeArray", 2, {'r', kArgInputs}, RouteMakeArray},  // rand
    {86, "BuiltinMakeArray", 2, {'n', kArgInputs}, RouteMakeArray},  // randn
    {87, "BuiltinRandi", 1, {kArgInputs}, RouteRandi},  // randi
    {88, "BuiltinMagic", 0, {}, RouteMagic},  // magic
    {89, "BuiltinColon", 1, {kArgInputs}, RouteColon},  // colon
    {90, "BuiltinSub2Ind", 1, {kArgInputs}, RouteSub2Ind},  // sub2ind
    {91, "BuiltinInd2Sub", 1, {kArgResults}, RouteInd2Sub},  // ind2sub
    {93, "clear", 1, {kArgOperand}, RouteClear},  // clear
    {95, "BuiltinSubsref", 0, {}, RouteSubsref},  // subsref
    {97, "BuiltinSubsasgn", 1, {kArgLibrary}, RouteSubsasgn},  // subsasgn
    {104, "OpSelectField", 1, {kArgOperand}, RouteSelectField},  // indexing
    {105, "OpSelectDynField", 0, {}, RouteSelectDynField},  // indexing
    {106, "OpIndex", 4, {kArgOperand, kArgOperand1, kArgOperand2, kArgLibrary}, RouteIndex},  // indexing
    {107, "OpSelectBrace", 2, {kArgOperand, kArgOperand1}, RouteSelectBrace},  // indexing
    {108, "OpSelectParenField", 3, {kArgOperand, kArgOperand1, kArgOperand2}, RouteSelectParenField},  // indexing
    {109, "OpSelectParenDynField", 2, {kArgOperand, kArgOperand1}, RouteSelectParenDynField},  // indexing
    {110, "OpPushBeginning", 3, {kArgOperand, kArgOperand1, kArgOperand2}, RouteBeginning},  // indexing
    {111, "OpPushEnd", 3, {kArgOperand, kArgOperand1, kArgOperand2}, RouteEnd},  // indexing
    {112, "OpPushMatrixRow", 3, {kArgOperand, kArgOperand1, kArgOperand2}, RouteMatrixRow},  // indexing
    {113, "OpPushMatrixCol", 3, {kArgOperand, kArgOperand1, kArgOperand2}, RouteMatrixCol},  // indexing
    {117, "OpIndexVar", 4, {kArgOperand, kArgOperand1, kArgOperand2, kArgLibrary}, RouteIndexVar},  // indexing
    {119, "OpAssignIndexed", 2, {kArgOperand, kArgOperand1}, RouteAssignIndexed},  // indexing
    {122, "BuiltinDeal", 2, {kArgInputs, kArgResults}, RouteDeal},  // deal
    {123, "BuiltinVariables", 1, {15}, RouteVariables},  // variables
    {124, "BuiltinUplus", 0, {}, RouteUplus},  // uplus
    {125, "BuiltinUminus", 0, {}, RouteUminus},  // uminus
    {126, "BuiltinConj", 0, {}, RouteConj},  // conj
    {127, "BuiltinComplex", 0, {}, RouteComplex},  // complex
    {129, "BuiltinImag", 0, {}, RouteImag},  // imag
    {130, "BuiltinAbs", 0, {}, RouteAbs},  // abs
    {131, "BuiltinAngle", 0, {}, RouteAngle},  // angle
    {132, "BuiltinSign", 0, {}, RouteSign},  // sign
    {133, "BuiltinCTranspose", 0, {}, RouteCTranspose},  // ctranspose
    {134, "BuiltinTranspose", 0, {}, RouteTranspose},  // transpose
    {135, "BuiltinFlipLR", 0, {}, RouteFlipLR},  // fliplr
    {136, "BuiltinFlipUD", 1, {1}, RouteFlipUD},  // flipud
    {137, "BuiltinFlipUD", 1, {0}, RouteFlipUD},  // flipdim
    {138, "BuiltinRot90", 1, {kArgInputs}, RouteRot90},  // rot90
    {139, "BuiltinSort", 2, {kArgInputs, kArgResults}, RouteSort},  // sort
    {140, "BuiltinUnique", 1, {kArgResults}, RouteUnique},  // unique
    {141, "BuiltinUnion", 1, {kArgResults}, RouteUnion},  // union
    {142, "BuiltinIntersect", 1, {kArgResults}, RouteIntersect},  // intersect
    {143, "BuiltinSetDiff", 1, {kArgResults}, RouteSetDiff},  // setdiff
    {144, "BuiltinSetXor", 1, {kArgResults}, RouteSetXor},  // setxor
    {145, "BuiltinIsMember", 0, {}, RouteIsMember},  // ismember
    {146, "BuiltinRound", 1, {'t'}, RouteRound},  // fix
    {147, "BuiltinRound", 1, {'f'}, RouteRound},  // floor
    {148, "BuiltinRound", 1, {'c'}, RouteRound},  // ceil
    {149, "BuiltinRound", 1, {'r'}, RouteRound},  // round
    {150, "BuiltinRoundn", 0, {}, RouteRoundn},  // roundn
    {151, "BuiltinExpLog", 1, {'e'}, RouteExpLog},  // exp
    {152, "BuiltinExpLog", 1, {'E'}, RouteExpLog},  // expm1
    {153, "BuiltinExpLog", 1, {'l'}, RouteExpLog},  // log
    {154, "BuiltinExpLog", 1, {'1'}, RouteExpLog},  // log10
    {155, "BuiltinExpLog", 1, {'L'}, RouteExpLog},  // log1p
    {156, "BuiltinExpLog", 1, {'2'}, RouteExpLog},  // log2
    {157, "BuiltinRealSqrtLog", 1, {'l'}, RouteRealSqrtLog},  // reallog
    {158, "BuiltinTrig", 2, {'s', 0}, RouteTrig},  // sin
    {159, "BuiltinTrig", 2, {'c', 0}, RouteTrig},  // cos
    {160, "BuiltinTrig", 2, {'t', 0}, RouteTrig},  // tan
    {161, "BuiltinTrig", 2, {'c', 1}, RouteTrig},  // sec
    {162, "BuiltinTrig", 2, {'s', 1}, RouteTrig},  // csc
    {163, "BuiltinTrig", 2, {'t', 1}, RouteTrig},  // cot
    {164, "BuiltinHyperbolic", 2, {'s', 0}, RouteHyperbolic},  // sinh
    {165, "BuiltinHyperbolic", 2, {'c', 0}, RouteHyperbolic},  // cosh
    {166, "BuiltinHyperbolic", 2, {'t', 0}, RouteHyperbolic},  // tanh
    {167, "BuiltinHyperbolic", 2, {'c', 1}, RouteHyperbolic},  // sech
    {168, "BuiltinHyperbolic", 2, {'s', 1}, RouteHyperbolic},  // csch
    {169, "BuiltinHyperbolic", 2, {'t', 1}, RouteHyperbolic},  // coth
    {170, "BuiltinTrig", 2, {'S', 0}, RouteTrig},  // asin
    {171, "BuiltinTrig", 2, {'C', 0}, RouteTrig},  // acos
    {172, "BuiltinTrig", 2, {'T', 0}, RouteTrig},  // atan
    {173, "BuiltinTrig", 2, {'C', 1}, RouteTrig},  // asec
    {174, "BuiltinTrig", 2, {'S', 1}, RouteTrig},  // acsc
    {175, "BuiltinTrig", 2, {'T', 1}, RouteTrig},  // acot
    {176, "BuiltinAtan2", 0, {}, RouteAtan2},  // atan2
    {177, "BuiltinHyperbolic", 2, {'S', 0}, RouteHyperbolic},  // asinh
    {178, "BuiltinHyperbolic", 2, {'C', 0}, RouteHyperbolic},  // acosh
    {179, "BuiltinHyperbolic", 2, {'T', 0}, RouteHyperbolic},  // atanh
    {180, "BuiltinHyperbolic", 2, {'C', 1}, RouteHyperbolic},  // asech
    {181, "BuiltinHyperbolic", 2, {'S', 1}, RouteHyperbolic},  // acsch
    {182, "BuiltinHyperbolic", 2, {'T', 1}, RouteHyperbolic},  // acoth
    {183, "BuiltinTrig", 2, {'n', 0}, RouteTrig},  // sinc
    {184, "BuiltinExpLog", 1, {'s'}, RouteExpLog},  // sqrt
    {185, "BuiltinRealSqrtLog", 1, {'s'}, RouteRealSqrtLog},  // realsqrt
    {186, "BuiltinDet", 0, {}, RouteDet},  // det
    {187, "BuiltinReduction", 2, {'s', kArgInputs}, RouteReduction},  // sum
    {188, "BuiltinReduction", 2, {'p', kArgInputs}, RouteReduction},  // prod
    {189, "BuiltinReduction", 2, {'m', kArgInputs}, RouteReduction},  // mean
    {190, "BuiltinReduction", 2, {'d', kArgInputs}, RouteReduction},  // median
    {191, "BuiltinReduction", 2, {'v', kArgInputs}, RouteReduction},  // var
    {192, "BuiltinReduction", 2, {'t', kArgInputs}, RouteReduction},  // std
    {193, "BuiltinReduction", 2, {'M', kArgInputs}, RouteReduction},  // moment
    {194, "BuiltinReduction", 2, {'e', kArgInputs}, RouteReduction},  // skewness
    {195, "BuiltinReduction", 2, {'k', kArgInputs}, RouteReduction},  // kurtosis
    {196, "BuiltinCov", 1, {kArgInputs}, RouteCov},  // cov
    {197, "BuiltinCumulative", 2, {0, kArgInputs}, RouteCumulative},  // cumsum
    {198, "BuiltinCumulative", 2, {1, kArgInputs}, RouteCumulative},  // cumprod
    {199, "BuiltinDiag", 1, {kArgInputs}, RouteDiag},  // diag
    {200, "BuiltinTriangular", 2, {'l', kArgInputs}, RouteTriangular},  // tril
    {201, "BuiltinTriangular", 2, {'u', kArgInputs}, RouteTriangular},  // triu
    {202, "BuiltinRepmat", 1, {kArgInputs}, RouteRepmat},  // repmat
    {203, "BuiltinMeshgrid", 3, {kArgInputs, kArgResults, 0}, RouteMeshgrid},  // ndgrid
    {204, "BuiltinMeshgrid", 3, {kArgInputs, kArgResults, 1}, RouteMeshgrid},  // meshgrid
    {205, "BuiltinTrace", 0, {}, RouteTrace},  // trace
    {206, "BuiltinDiff", 1, {kArgInputs}, RouteDiff},  // diff
    {207, "BuiltinKron", 0, {}, RouteKron},  // kron
    {208, "BuiltinIsChar", 0, {}, RouteIsChar},  // ischar
    {209, "BuiltinChar", 1, {1}, RouteChar},  // setstr
    {210, "BuiltinChar", 1, {kArgInputs}, RouteChar},  // char
    {211, "BuiltinDouble", 0, {}, RouteDouble},  // double
    {212, "BuiltinSingle", 0, {}, RouteSingle},  // single
    {213, "ConvertToIntClass", 4, {0, 1, 0, 0}, RouteIntClass},  // int8
    {214, "ConvertToIntClass", 4, {0, 2, 0, 0}, RouteIntClass},  // int16
    {215, "ConvertToIntClass", 4, {0, 4, 0, 0}, RouteIntClass},  // int32
    {216, "ConvertToIntClass", 4, {0, 1, 1, 0}, RouteIntClass},  // uint8
    {217, "ConvertToIntClass", 4, {0, 2, 1, 0}, RouteIntClass},  // uint16
    {218, "ConvertToIntClass", 4, {0, 4, 1, 0}, RouteIntClass},  // uint32
    {219, "ConvertToIntClass", 4, {0, 8, 0, 0}, RouteIntClass},  // int64
    {220, "ConvertToIntClass", 4, {0, 8, 1, 0}, RouteIntClass},  // uint64
    {221, "BuiltinIsNumeric", 0, {}, RouteIsNumeric},  // isnumeric
    {222, "BuiltinIsFloat", 0, {}, RouteIsFloat},  // isfloat
    {223, "BuiltinIsInteger", 0, {}, RouteIsInteger},  // isinteger
    {224, "BuiltinIsScalar", 0, {}, RouteIsScalar},  // isscalar
    {225, "BuiltinIsVector", 1, {'v'}, RouteIsVector},  // isvector
    {226, "BuiltinIsVector", 1, {'c'}, RouteIsVector},  // iscolumn
    {227, "BuiltinIsVector", 1, {'r'}, RouteIsVector},  // isrow
    {228, "BuiltinIsVector", 1, {'m'}, RouteIsVector},  // ismatrix
    {229, "BuiltinSwapBytes", 0, {}, RouteSwapBytes},  // swapbytes
    {230, "BuiltinCast", 1, {0}, RouteCast},  // cast
    {231, "BuiltinCast", 1, {1}, RouteCast},  // typecast
    {232, "BuiltinCharClass", 1, {'l'}, RouteCharClass},  // isletter
    {233, "TestVariableDefined", 1, {kArgOperand}, RouteIsDefined},  // isdefined
    {234, "BuiltinCharClass", 1, {'d'}, RouteCharClass},  // isdigit
    {235, "BuiltinCharClass", 1, {'s'}, RouteCharClass},  // isspace
    {236, "BuiltinUpperLower", 1, {'u'}, RouteUpperLower},  // upper
    {237, "BuiltinUpperLower", 1, {'l'}, RouteUpperLower},  // lower
    {238, "BuiltinStrcmp", 2, {0, kArgInputs}, RouteStrcmp},  // strcmp
    {239, "BuiltinStrcmp", 2, {1, kArgInputs}, RouteStrcmp},  // strcmpi
    {240, "BuiltinStrfind", 0, {}, RouteStrfind},  // strfind
    {241, "BuiltinStrmatch", 1, {kArgInputs}, RouteStrmatch},  // strmatch
    {242, "BuiltinStrrep", 0, {}, RouteStrrep},  // strrep
    {243, "BuiltinStrtrim", 1, {0}, RouteStrtrim},  // deblank
    {244, "BuiltinStrtrim", 1, {1}, RouteStrtrim},  // strtrim
    {245, "BuiltinStrtok", 2, {kArgInputs, kArgResults}, RouteStrtok},  // strtok
    {246, "BuiltinArithmetic", 1, {'+'}, RouteArithmetic},  // plus
    {247, "BuiltinArithmetic", 1, {'-'}, RouteArithmetic},  // minus
    {248, "BuiltinMtimes", 0, {}, RouteMtimes},  // mtimes
    {249, "BuiltinMrdivide", 0, {}, RouteMrdivide},  // mrdivide
    {250, "BuiltinMldivide", 0, {}, RouteMldivide},  // mldivide
    {251, "BuiltinArithmetic", 1, {'*'}, RouteArithmetic},  // times
    {252, "BuiltinArithmetic", 1, {'/'}, RouteArithmetic},  // rdivide
    {253, "BuiltinArithmetic", 1, {'\\'}, RouteArithmetic},  // ldivide
    {254, "BuiltinArithmetic", 1, {'%'}, RouteArithmetic},  // rem
    {255, "BuiltinArithmetic", 1, {'o'}, RouteArithmetic},  // mod
    {256, "BuiltinConv", 1, {kArgInputs}, RouteConv},  // conv
    {257, "BuiltinConv2", 1, {kArgInputs}, RouteConv2},  // conv2
    {258, "BuiltinDeconv", 1, {kArgResults}, RouteDeconv},  // deconv
    {259, "BuiltinFilter", 2, {kArgInputs, kArgResults}, RouteFilter},  // filter
    {260, "BuiltinAddpol", 0, {}, RouteAddpol},  // addpol
    {261, "BuiltinMpower", 0, {}, RouteMpower},  // mpower
    {262, "BuiltinArithmetic", 1, {'^'}, RouteArithmetic},  // power
    {263, "BuiltinArithmetic", 1, {'r'}, RouteArithmetic},  // realpow
    {264, "BuiltinInv", 0, {}, RouteInv},  // inv
    {265, "BuiltinCompare", 1, {'='}, RouteCompare},  // eq
    {266, "BuiltinCompare", 1, {'~'}, RouteCompare},  // ne
    {267, "BuiltinSame", 1, {0}, RouteSame},  // same
    {268, "BuiltinSame", 1, {1}, RouteSame},  // unsame
    {269, "BuiltinIsEqual", 1, {kArgInputs}, RouteIsEqual},  // isequal
    {270, "BuiltinCompare", 1, {'<'}, RouteCompare},  // lt
    {271, "BuiltinCompare", 1, {'>'}, RouteCompare},  // gt
    {272, "BuiltinCompare", 1, {'L'}, RouteCompare},  // le
    {273, "BuiltinCompare", 1, {'G'}, RouteCompare},  // ge
    {274, "BuiltinLogicalOp", 1, {'&'}, RouteLogicalOp},  // and
    {275, "BuiltinLogicalOp", 1, {'|'}, RouteLogicalOp},  // or
    {276, "BuiltinLogicalOp", 1, {'^'}, RouteLogicalOp},  // xor
    {277, "BuiltinLogical", 1, {1}, RouteLogical},  // not
    {278, "BuiltinAnyAll", 2, {0, kArgInputs}, RouteAnyAll},  // any
    {279, "BuiltinAnyAll", 2, {1, kArgInputs}, RouteAnyAll},  // all
    {280, "BuiltinMinMax", 3, {0, kArgInputs, kArgResults}, RouteMinMax},  // min
    {281, "BuiltinMinMax", 3, {1, kArgInputs, kArgResults}, RouteMinMax},  // max
    {282, "BuiltinCross", 1, {kArgInputs}, RouteCross},  // cross
    {283, "BuiltinDot", 1, {kArgInputs}, RouteDot},  // dot
    {284, "BuiltinFind", 2, {kArgInputs, kArgResults}, RouteFind},  // find
    {285, "BuiltinNnz", 0, {}, RouteNnz},  // nnz
    {286, "BuiltinIsEmpty", 0, {}, RouteIsEmpty},  // isempty
    {287, "BuiltinIsLogical", 0, {}, RouteIsLogical},  // islogical
    {288, "BuiltinLogical", 1, {0}, RouteLogical},  // logical
    {289, "BuiltinIsNanInf", 1, {'f'}, RouteIsNanInf},  // isfinite
    {290, "BuiltinIsNanInf", 1, {'i'}, RouteIsNanInf},  // isinf
    {291, "BuiltinIsNanInf", 1, {'n'}, RouteIsNanInf},  // isnan
    {292, "BuiltinExist", 2, {kArgLibrary, kArgInputs}, RouteExist},  // exist
    {293, "num2list", 1, {kArgInputs}, RouteNum2List},  // num2list
    {294, "num2cell", 1, {kArgInputs}, RouteNum2Cell},  // num2cell
    {295, "list2num", 0, {}, RouteList2Num},  // list2num
    {296, "iscell", 1, {0}, RouteIsContainer},  // islist
    {297, "iscell", 1, {1}, RouteIsContainer},  // iscell
    {298, "replist", 0, {}, RouteReplist},  // replist
    {299, "struct", 1, {kArgInputs}, RouteStruct},  // struct
    {300, "structarray", 1, {kArgInputs}, RouteStructArray},  // structarray
    {301, "BuiltinStruct2Cell", 0, {}, RouteStruct2Cell},  // struct2cell
    {302, "cell2struct", 1, {kArgInputs}, RouteCell2Struct},  // cell2struct
    {303, "isstruct", 0, {}, RouteIsStruct},  // isstruct
    {304, "isfield", 0, {}, RouteIsField},  // isfield
    {305, "BuiltinGetField", 0, {}, RouteGetField},  // getfield
    {306, "BuiltinSetField", 0, {}, RouteSetField},  // setfield
    {307, "rmfield", 0, {}, RouteRmField},  // rmfield
    {308, "BuiltinFieldNames", 0, {}, RouteFieldNames},  // fieldnames
    {309, "orderfields", 2, {kArgInputs, kArgResults}, RouteOrderFields},  // orderfields
    {310, "BuiltinClass", 1, {kArgInputs}, RouteClass},  // class
    {311, "BuiltinIsObject", 0, {}, RouteIsObject},  // isobject
    {312, "BuiltinIsA", 0, {}, RouteIsA},  // isa
    {313, "BuiltinMethods", 1, {kArgResults}, RouteMethods},  // methods
    {314, "BuiltinSuperiorTo", 2, {0, kArgInputs}, RouteSuperiorTo},  // inferiorto
    {315, "BuiltinSuperiorTo", 2, {1, kArgInputs}, RouteSuperiorTo},  // superiorto
    {316, "BuiltinEval", 2, {kArgLibrary, kArgResults}, RouteEval},  // eval
    {317, "BuiltinFeval", 4, {0, kArgLibrary, kArgInputs, kArgResults}, RouteFeval},  // feval
    {318, "BuiltinFeval", 4, {1, kArgLibrary, kArgInputs, kArgResults}, RouteFeval},  // builtin
    {319, "BuiltinInline", 2, {kArgLibrary, kArgInputs}, RouteInline},  // inline
    {320, "BuiltinStr2fun", 1, {kArgLibrary}, RouteStr2fun},  // str2fun
    {322, "BuiltinFun2str", 0, {}, RouteFun2str},  // fun2str
    {323, "BuiltinIsfun", 1, {kArgLibrary}, RouteIsfun},  // isfun
    {340, "BuiltinError", 2, {kArgOperand, 0}, RouteError},  // error
    {341, "BuiltinError", 2, {kArgOperand, 1}, RouteError},  // warning
    {342, "BuiltinRethrow", 1, {kArgOperand}, RouteRethrow},  // rethrow
    {343, "BuiltinLastError", 2, {kArgOperand, 'l'}, RouteLastError},  // lasterr
    {344, "BuiltinLastError", 2, {1, 'L'}, RouteLastError},  // lasterror
};

constexpr std::array<int16_t, kOpcodeTableSize> BuildRowIndex() {
  std::array<int16_t, kOpcodeTableSize> index{};
  for (auto& i : index) i = -1;
  for (size_t k = 0; k < sizeof kRows / sizeof kRows[0]; ++k) {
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
    const bool computed = op == kOpImaginaryUnit || op == kOpPi || op == kOpGoldenRatio ||
                          op == kOpHorzcat || op == kOpNargin || op == kOpNargout ||
                          op == kOpReal || op == kOpInfo || op == kOpAssert;
    if (computed == (kRowIndex[op] >= 0)) return false;
  }
  int count = 0;
  for (int16_t i : kRowIndex) count += i >= 0;
  return count == static_cast<int>(sizeof kRows / sizeof kRows[0]);
}
static_assert(RowsCoverCoreOpcodes());

// Counts carried by a core instruction: a nibble of 15 in the call
// signature reads the count from the next operand word.
struct InstructionCounts {
  int inputs = 0;
  int results = 0;
};
InstructionCounts DecodeCounts(int opcode, const int16_t* operands) {
  InstructionCounts c;
  const int32_t sig = kOpcodeTable[opcode].signature;
  if (sig == kNoCall) return c;
  int w = 0;
  const int in = (sig >> 4) & 15, out = sig & 15;
  c.inputs = in == kCountFromOperand ? operands[w++] : in;
  c.results = out == kCountFromOperand ? operands[w++] : out;
  return c;
}

int32_t OperandWord(int opcode, const int16_t* operands, uint32_t i) {
  return i < kOpcodeTable[opcode].count ? operands[i] : 0;
}


}  // namespace

int CoreRoutineNotBuilt(EngineContext*, const int32_t*) { return kErrNotSupported; }

const CoreDispatchRow* FindCoreDispatchRow(int opcode) {
  if (opcode < 0 || opcode >= kOpcodeTableSize || kRowIndex[opcode] < 0) return nullptr;
  return &kRows[kRowIndex[opcode]];
}

int CoreDispatchRowCount() { return static_cast<int>(sizeof kRows / sizeof kRows[0]); }
const CoreDispatchRow& CoreDispatchRowAt(int i) { return kRows[i]; }

int DispatchCoreFunction(EngineContext* ctx, int opcode, const int16_t* operands) {
  if (opcode < 0 || opcode >= kOpcodeTableSize) return kErrNotSupported;
  const InstructionCounts counts = DecodeCounts(opcode, operands);
  switch (opcode) {
    case kOpImaginaryUnit: return PushComplex(ctx, 0.0, 1.0);
    case kOpPi: return PushReal(ctx, kPi);
    case kOpGoldenRatio: return PushReal(ctx, kGoldenRatio);
    case kOpHorzcat: {
      const CoreDispatchRow& cat = *FindCoreDispatchRow(kOpVertcat);
      if (cat.call == NotBuilt) return kErrNotSupported;
      int count = 0;
      const int e = ExpandFreeLists(ctx, counts.inputs, &count);
      if (e != 0) return e;
      const int32_t args[kMaxCoreRoutineArgs] = {count, 2, 0, 0};
      return cat.call(ctx, args);
    }
    case kOpNargin:
    case kOpNargout:
      if (counts.inputs == 0) return PushFrameArgCount(ctx, opcode == kOpNargout);
      return PushFunctionArgCount(ctx, GetCurrentLibrary(ctx), opcode == kOpNargout);
    case kOpReal: {
      const int e = DropImaginaryPart(ctx);
      return e == kErrWrongType ? kErrWrongType46 : e;
    }
    case kOpInfo: return PushText(ctx, static_cast<int>(sizeof kEngineVersion - 1), kEngineVersion);
    case kOpAssert: return BuiltinAssert(ctx, operands[0]);
    case OpDisplayVar:
    case OpStoreDisplayVar:
    case OpDisplayResult:
      return DisplayInstruction(ctx, opcode, operands[0]);
    default:
      break;
  }
  const CoreDispatchRow* row = FindCoreDispatchRow(opcode);
  if (row == nullptr) return kErrNotSupported;
  int32_t args[kMaxCoreRoutineArgs] = {0, 0, 0, 0};
  for (int i = 0; i < row->argc; ++i) {
    switch (const int32_t a = row->args[i]) {
      case kArgInputs: args[i] = counts.inputs; break;
      case kArgResults: args[i] = counts.results; break;
      case kArgLibrary: args[i] = GetCurrentLibrary(ctx); break;
      case kArgOperand: args[i] = OperandWord(opcode, operands, 0); break;
      case kArgOperand1: args[i] = OperandWord(opcode, operands, 1); break;
      case kArgOperand2: args[i] = OperandWord(opcode, operands, 2); break;
      default: args[i] = a; break;
    }
  }
  return row->call(ctx, args);
}

}  // namespace kvx
