/*
 * Builds the context's table of function pointers, through which engine operations can be reached
 * by slot number instead of by name. ContextApiVector first clears the whole table and then has
 * Fill store the address of one operation per slot. The operations have different signatures, so
 * each address is cast to the common type ApiFunction. Whoever calls through a slot has to cast it
 * back to the operation's real signature first.
 */
#include "engine/core/api_vector.h"

#include "engine/compiler/command_text.h"
#include "engine/compiler/registry.h"
#include "engine/core/name_table.h"
#include "engine/core/option_table.h"
#include "engine/core/stack_ops.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/value_convert.h"
#include "engine/interp/calls.h"
#include "engine/interp/name_resolution.h"

namespace kvx {
namespace {

// The operation is a template argument, so one Fill serves functions of any signature and the
// address is fixed at compile time. An overloaded name can't be passed this way, because auto has
// no single type to deduce.
template <auto F>
void Fill(EngineContext* ctx, ApiSlot slot) {
  // The cast drops the signature, so the compiler can't tell whether the function belongs in this
  // slot. A wrong pairing still builds and shows up only when the slot is called. The index isn't
  // range-checked here either.
  ctx->api.slot[slot] = reinterpret_cast<ApiFunction>(F);
}

}  // namespace

// Slots whose operations are not part of the engine yet stay null:
//   10, 12 (errors: ClearErrorLocation, RaiseErrorById),
//   11 ExecuteBytecode (interpreter), 13, 15-18 (call frames: IsInFunction,
//     GetStackTop, UnwindFrames, Save/RestoreCodePosition), 14 PollInterrupt,
//   22 CheckArgs (argument signatures), 30 PushNamedArgMarker and 99-102
//     (named arguments), 83-98 (lists, structs, cells),
//   103-105, 119, 120 (serialised values, library blocks), 112-118 (streams),
//   121-125 (engine services: hooks with selector, named memory blocks,
//     deferred calls).
void ContextApiVector(EngineContext* ctx) {
  // Clearing has to come before the first Fill. It gives a slot that gets no function a definite
  // null, which a caller can test for, and makes a second run on the same context end with the
  // same table.
  for (ApiFunction& slot : ctx->api.slot) slot = nullptr;
  // Each line names its own slot, so the order of the Fill lines doesn't matter as long as no slot
  // is used twice; with a duplicate, the later line would win. A new operation needs both a slot
  // constant and a line here, or its slot stays null.
  Fill<&GetEngineVersion>(ctx, kApiGetEngineVersion);
  Fill<&CompileTextInCallerScope>(ctx, kApiCompileTextInCallerScope);
  Fill<&IsDataOnlyCode>(ctx, kApiIsDataOnlyCode);
  Fill<&DiscardTextFrame>(ctx, kApiDiscardTextFrame);
  Fill<&FindBuiltin>(ctx, kApiFindBuiltin);
  Fill<&GetLibraryEntryByIndex>(ctx, kApiGetLibraryEntryByIndex);
  Fill<&FindName>(ctx, kApiFindName);
  Fill<&InternName>(ctx, kApiInternName);
  Fill<&NameText>(ctx, kApiNameText);
  Fill<&GetFunctionSignature>(ctx, kApiGetFunctionSignature);
  Fill<&CallFunctionValue>(ctx, kApiCallFunctionValue);
  Fill<&CallBuiltinByPointer>(ctx, kApiCallBuiltinByPointer);
  Fill<&SetUpCallByName>(ctx, kApiSetUpCallByName);
  Fill<&PushReal>(ctx, kApiPushReal);
  Fill<&PushInf>(ctx, kApiPushInf);
  Fill<&PushNaN>(ctx, kApiPushNaN);
  Fill<&PushLogical>(ctx, kApiPushLogical);
  Fill<&PushComplex>(ctx, kApiPushComplex);
  Fill<&PushEmpty>(ctx, kApiPushEmpty);
  Fill<&PushVoid>(ctx, kApiPushVoid);
  Fill<&PushPayloadMarker>(ctx, kApiPushPayloadMarker);
  Fill<&GetPayloadMarker>(ctx, kApiGetPayloadMarker);
  Fill<&PushMatrix>(ctx, kApiPushMatrix);
  Fill<&PushNDArray>(ctx, kApiPushNDArray);
  Fill<&PushSingleArray>(ctx, kApiPushSingleArray);
  Fill<&PushIntArray>(ctx, kApiPushIntArray);
  Fill<&PushCharArray>(ctx, kApiPushCharArray);
  Fill<&PushCharRow>(ctx, kApiPushCharRow);
  Fill<&PushLogicalArray>(ctx, kApiPushLogicalArray);
  Fill<&PopMatrix>(ctx, kApiPopMatrix);
  Fill<&PopRealScalar>(ctx, kApiPopRealScalar);
  Fill<&PopComplexScalar>(ctx, kApiPopComplexScalar);
  Fill<&GetIntScalar>(ctx, kApiGetIntScalar);
  Fill<&PopIntScalar>(ctx, kApiPopIntScalar);
  // Pop and Get forms of the same operation, such as PopBool here and GetBool below, have separate
  // slots. Swapping them would compile because of the cast, so compare both names on the line when
  // editing.
  Fill<&PopBool>(ctx, kApiPopBool);
  Fill<&PopCondition>(ctx, kApiPopCondition);
  Fill<&GetMatrix>(ctx, kApiGetMatrix);
  Fill<&GetRealScalar>(ctx, kApiGetRealScalar);
  Fill<&GetBool>(ctx, kApiGetBool);
  Fill<&GetDims>(ctx, kApiGetDims);
  Fill<&GetRealArray>(ctx, kApiGetRealArray);
  Fill<&GetSingleArray>(ctx, kApiGetSingleArray);
  Fill<&GetIntArray>(ctx, kApiGetIntArray);
  Fill<&PromoteToCommonClass>(ctx, kApiPromoteToCommonClass);
  Fill<&GetCommonSize>(ctx, kApiGetCommonSize);
  Fill<&DropImaginaryPart>(ctx, kApiDropImaginaryPart);
  Fill<&MakeComplex>(ctx, kApiMakeComplex);
  Fill<&IsChar>(ctx, kApiIsChar);
  Fill<&IsLogical>(ctx, kApiIsLogical);
  Fill<&ConvertToDoubleOrSingle>(ctx, kApiConvertToDoubleOrSingle);
  Fill<&ConvertToIntClass>(ctx, kApiConvertToIntClass);
  Fill<&ConvertToLogical>(ctx, kApiConvertToLogical);
  Fill<&PushText>(ctx, kApiPushText);
  Fill<&PushWideText>(ctx, kApiPushWideText);
  // Reserve and Finish come in pairs, one for each of the three text forms. Keep both halves of a
  // pair filled, since a caller that reserves a buffer through the table also needs the matching
  // Finish slot.
  Fill<&ReserveTextBuffer>(ctx, kApiReserveTextBuffer);
  Fill<&FinishTextBuffer>(ctx, kApiFinishTextBuffer);
  Fill<&ReserveWideTextBuffer>(ctx, kApiReserveWideTextBuffer);
  Fill<&FinishWideTextBuffer>(ctx, kApiFinishWideTextBuffer);
  Fill<&ReserveUtf8Buffer>(ctx, kApiReserveUtf8Buffer);
  Fill<&FinishUtf8Buffer>(ctx, kApiFinishUtf8Buffer);
  Fill<&PushUtf8Text>(ctx, kApiPushUtf8Text);
  Fill<&PopTextToBuffer>(ctx, kApiPopTextToBuffer);
  Fill<&CopyTextToBuffer>(ctx, kApiCopyTextToBuffer);
  Fill<&GetText>(ctx, kApiGetText);
  Fill<&GetNativeText>(ctx, kApiGetNativeText);
  Fill<&ReserveScratch>(ctx, kApiReserveScratch);
  Fill<&GetFreeDataSpace>(ctx, kApiGetFreeDataSpace);
  Fill<&DropValues>(ctx, kApiDropValues);
  Fill<&RotateValues>(ctx, kApiRotateValues);
  Fill<&ReverseValues>(ctx, kApiReverseValues);
  Fill<&CopyValues>(ctx, kApiCopyValues);
  Fill<&TransposeTop>(ctx, kApiTransposeTop);
  Fill<&MakeOptions>(ctx, kApiMakeOptions);
  Fill<&ParseOptions>(ctx, kApiParseOptions);
  Fill<&PushOption>(ctx, kApiPushOption);
  Fill<&PopRealOrDefault>(ctx, kApiPopRealOrDefault);
  Fill<&GetOptionReal>(ctx, kApiGetOptionReal);
  Fill<&GetOptionBool>(ctx, kApiGetOptionBool);
}

}  // namespace kvx
