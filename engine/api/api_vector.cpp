/*
 * Builds the table of function pointers in an engine context through which other code can call the
 * engine without linking to its functions by name. The table is first cleared, then each entry is
 * written by a Fill call that names a function and its slot. All entries are stored as one common
 * pointer type, so a caller has to cast a slot back to the function's real signature before using
 * it. The table belongs to the context passed in, and filling it again gives the same result.
 */
#include "engine/api/api_vector.h"

#include "engine/compiler/command_text.h"
#include "engine/core/registry.h"
#include "engine/core/arg_signature.h"
#include "engine/core/blocks.h"
#include "engine/core/call_frame.h"
#include "engine/core/containers.h"
#include "engine/core/engine_services.h"
#include "engine/core/errors.h"
#include "engine/core/interruption.h"
#include "engine/core/name_table.h"
#include "engine/core/named_args.h"
#include "engine/core/option_table.h"
#include "engine/core/stack_ops.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/value_convert.h"
#include "engine/interp/calls.h"
#include "engine/interp/interpreter_loop.h"
#include "engine/interp/name_resolution.h"
#include "engine/core/stream.h"

namespace kvx {
namespace {

// The function is a template argument, so it must be a constant address and its type is deduced
// from it. A function that gains an overload no longer compiles here, because the compiler cannot
// tell which one is meant; such an entry needs a cast to the wanted signature.
template <auto F>
void Fill(EngineContext* ctx, ApiSlot slot) {
  // The cast keeps the address but drops the parameter and return types. Changing the signature of
  // a listed function therefore still compiles here, while a call through the slot with the old
  // type is undefined behaviour, so callers have to change along with it.
  ctx->api.slot[slot] = reinterpret_cast<ApiFunction>(F);
}

}  // namespace

// Every slot is filled; the slot order is fixed by the extension interface.
void ContextApiVector(EngineContext* ctx) {
  // Clearing first means that a slot without a Fill line below reads as null instead of holding an
  // indeterminate value. A new slot constant needs its own line here to become callable. The
  // context is dereferenced without a test, so it must not be null.
  for (ApiFunction& slot : ctx->api.slot) slot = nullptr;
  // The constant picks the index, so the order of these lines has no effect on the table's layout.
  Fill<&GetEngineVersion>(ctx, kApiGetEngineVersion);
  Fill<&CompileTextInCallerScope>(ctx, kApiCompileTextInCallerScope);
  Fill<&IsDataOnlyCode>(ctx, kApiIsDataOnlyCode);
  Fill<&DiscardTextFrame>(ctx, kApiDiscardTextFrame);
  Fill<&FindBuiltin>(ctx, kApiFindBuiltin);
  Fill<&GetLibraryEntryByIndex>(ctx, kApiGetLibraryEntryByIndex);
  Fill<&ClearErrorLocation>(ctx, kApiClearErrorLocation);
  Fill<&RaiseErrorById>(ctx, kApiRaiseErrorById);
  Fill<&IsInFunction>(ctx, kApiIsInFunction);
  Fill<&PollInterrupt>(ctx, kApiPollInterrupt);
  Fill<&GetStackTop>(ctx, kApiGetStackTop);
  Fill<&UnwindFrames>(ctx, kApiUnwindFrames);
  Fill<&SaveCodePosition>(ctx, kApiSaveCodePosition);
  Fill<&RestoreCodePosition>(ctx, kApiRestoreCodePosition);
  Fill<&FindName>(ctx, kApiFindName);
  Fill<&InternName>(ctx, kApiInternName);
  Fill<&NameText>(ctx, kApiNameText);
  Fill<&GetFunctionSignature>(ctx, kApiGetFunctionSignature);
  Fill<&CallFunctionValue>(ctx, kApiCallFunctionValue);
  Fill<&CallBuiltinByPointer>(ctx, kApiCallBuiltinByPointer);
  Fill<&SetUpCallByName>(ctx, kApiSetUpCallByName);
  Fill<&ExecuteBytecode>(ctx, kApiExecuteBytecode);
  Fill<&CheckArgs>(ctx, kApiCheckArgs);
  Fill<&PushReal>(ctx, kApiPushReal);
  Fill<&PushInf>(ctx, kApiPushInf);
  Fill<&PushNaN>(ctx, kApiPushNaN);
  Fill<&PushLogical>(ctx, kApiPushLogical);
  Fill<&PushComplex>(ctx, kApiPushComplex);
  Fill<&PushEmpty>(ctx, kApiPushEmpty);
  Fill<&PushVoid>(ctx, kApiPushVoid);
  Fill<&PushNamedArgMarker>(ctx, kApiPushNamedArgMarker);
  Fill<&PushPayloadMarker>(ctx, kApiPushPayloadMarker);
  Fill<&GetPayloadMarker>(ctx, kApiGetPayloadMarker);
  // As the benchmarks use it, this returns non-zero on failure and otherwise hands back storage
  // that the caller fills. For 1000 x 2 values that is 16,000 bytes.
  Fill<&PushMatrix>(ctx, kApiPushMatrix);
  Fill<&PushNDArray>(ctx, kApiPushNDArray);
  Fill<&PushSingleArray>(ctx, kApiPushSingleArray);
  Fill<&PushIntArray>(ctx, kApiPushIntArray);
  Fill<&PushCharArray>(ctx, kApiPushCharArray);
  // The length counts 16-bit units, not bytes: the text "norm" is pushed with length 4 and filled
  // with 8 bytes.
  Fill<&PushCharRow>(ctx, kApiPushCharRow);
  Fill<&PushLogicalArray>(ctx, kApiPushLogicalArray);
  Fill<&PopMatrix>(ctx, kApiPopMatrix);
  Fill<&PopRealScalar>(ctx, kApiPopRealScalar);
  Fill<&PopComplexScalar>(ctx, kApiPopComplexScalar);
  Fill<&GetIntScalar>(ctx, kApiGetIntScalar);
  Fill<&PopIntScalar>(ctx, kApiPopIntScalar);
  Fill<&PopBool>(ctx, kApiPopBool);
  Fill<&PopCondition>(ctx, kApiPopCondition);
  // A caller may pass null for outputs it does not need. Read the data through the returned
  // pointer before popping the value, as the cdf benchmark does.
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
  Fill<&ReserveTextBuffer>(ctx, kApiReserveTextBuffer);
  // Function and constant must agree on every line. Many neighbours differ by one word, and a
  // mix-up such as the wide function in the plain slot would still compile, since the cast in Fill
  // accepts any function.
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
  Fill<&PackList>(ctx, kApiPackList);
  Fill<&PushEmptyList>(ctx, kApiPushEmptyList);
  Fill<&PushEmptyStruct>(ctx, kApiPushEmptyStruct);
  Fill<&GetListElements>(ctx, kApiGetListElements);
  Fill<&PushCellArray>(ctx, kApiPushCellArray);
  Fill<&ReshapeTop>(ctx, kApiReshapeTop);
  Fill<&ReshapeList>(ctx, kApiReshapeList);
  Fill<&ListToStructArray>(ctx, kApiListToStructArray);
  Fill<&IsList>(ctx, kApiIsList);
  Fill<&IsStruct>(ctx, kApiIsStruct);
  Fill<&IsObject>(ctx, kApiIsObject);
  Fill<&GetListDims>(ctx, kApiGetListDims);
  Fill<&PushListElement>(ctx, kApiPushListElement);
  Fill<&PushStructField>(ctx, kApiPushStructField);
  Fill<&UnpackList>(ctx, kApiUnpackList);
  Fill<&GetFieldNameId>(ctx, kApiGetFieldNameId);
  Fill<&HasNamedArgs>(ctx, kApiHasNamedArgs);
  Fill<&FindNamedArg>(ctx, kApiFindNamedArg);
  Fill<&TakeNamedArgReal>(ctx, kApiTakeNamedArgReal);
  Fill<&TakeNamedArgInt>(ctx, kApiTakeNamedArgInt);
  Fill<&GetSerializedSize>(ctx, kApiGetSerializedSize);
  Fill<&SerializeValue>(ctx, kApiSerializeValue);
  Fill<&PushSerializedValue>(ctx, kApiPushSerializedValue);
  Fill<&MakeOptions>(ctx, kApiMakeOptions);
  Fill<&ParseOptions>(ctx, kApiParseOptions);
  Fill<&PushOption>(ctx, kApiPushOption);
  Fill<&PopRealOrDefault>(ctx, kApiPopRealOrDefault);
  Fill<&GetOptionReal>(ctx, kApiGetOptionReal);
  Fill<&GetOptionBool>(ctx, kApiGetOptionBool);
  Fill<&StreamWrite>(ctx, kApiStreamWrite);
  Fill<&StreamWriteNumber>(ctx, kApiStreamWriteNumber);
  Fill<&StreamWriteEol>(ctx, kApiStreamWriteEol);
  Fill<&StreamSetBuffering>(ctx, kApiStreamSetBuffering);
  Fill<&StreamIoControl>(ctx, kApiStreamIoControl);
  Fill<&StreamRead>(ctx, kApiStreamRead);
  Fill<&ReserveFileIds>(ctx, kApiReserveFileIds);
  Fill<&PushLibraryBlock>(ctx, kApiPushLibraryBlock);
  Fill<&GetLibraryBlock>(ctx, kApiGetLibraryBlock);
  Fill<&CallHookWithSelector>(ctx, kApiCallHookWithSelector);
  Fill<&GetNamedMemoryBlock>(ctx, kApiGetNamedMemoryBlock);
  Fill<&FillDeferredCallHeader>(ctx, kApiFillDeferredCallHeader);
  Fill<&GetDeferredCallSize>(ctx, kApiGetDeferredCallSize);
  Fill<&PackDeferredCall>(ctx, kApiPackDeferredCall);
}

}  // namespace kvx
