// Small engine services: names of function-table entries, the display
// format, suspension, deferred calls posted by extension modules, named
// persistent memory blocks and hooks selected by their auxiliary word.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// Handed to an extension module; it calls word 1 or 2 with the four words
// followed by its own arguments.
struct DeferredCallRecord {
  uintptr_t host_map;      // DeferredCallHostMap, 0: host_data is the context
  uintptr_t queue_native;  // QueueNativeCallbackFunction
  uintptr_t queue_kvx;     // QueueKvxCallFunction
  uintptr_t host_data;
};
inline constexpr int kDeferredCallRecordWords = 4;
static_assert(sizeof(DeferredCallRecord) == kDeferredCallRecordWords * sizeof(uintptr_t));

using QueueNativeCallbackFunction = bool (*)(uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                                             uintptr_t function, uintptr_t argument);
using QueueKvxCallFunction = bool (*)(uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                                      uintptr_t packed_call);
// A hook called by CallHookWithSelector.
using SelectorHook = int (*)(EngineContext* ctx, uintptr_t argument, uintptr_t selector);

// Header of a packed call, after the record: argument count, one unused word,
// then the serialised function value and arguments.
inline constexpr size_t kPackedCallHeaderBytes = 8;
// Bytes asked per serialised word when sizing a deferred call.
inline constexpr int64_t kDeferredBytesPerWord = 32;

// NamedMemoryBlock header: the name and the size in 8-byte words.
inline constexpr int kNamedBlockNameBytes = 32;
inline constexpr int32_t kNamedBlockHeaderWords = 5;
inline constexpr int32_t kNamedBlockReserveWords = 100;

[[nodiscard]] int GetFunctionName(EngineContext* ctx, int32_t index, const char** text,
                                  size_t* len);
[[nodiscard]] int FormatQualifiedFunctionName(EngineContext* ctx, int32_t index, char* buf,
                                              size_t cap, size_t* out_len);
int32_t CountFunctions(EngineContext* ctx);
[[nodiscard]] int GetNthFunctionName(EngineContext* ctx, int32_t n, char* buf, size_t cap);

void SetCompilerMarkers(EngineContext* ctx, const char* open, const char* close, uint8_t flag);
void SetCompilerEventCallback(EngineContext* ctx, HostFunction callback, uintptr_t argument);
void SetDisplayFormat(EngineContext* ctx, uint8_t letter, int32_t digits, uint8_t imaginary,
                      uint8_t flag, int32_t width, int32_t loose);
void GetDisplayFormat(const EngineContext* ctx, uint8_t* letter, int32_t* digits,
                      uint8_t* imaginary, uint8_t* flag, int32_t* width, int32_t* loose);

bool IsSuspendedInDebugger(EngineContext* ctx);
[[nodiscard]] int ResumeSuspendedFrame(EngineContext* ctx);

void SetDeferredCallHost(EngineContext* ctx, DeferredCallHostMap map, uintptr_t host_data);
void FillDeferredCallHeader(EngineContext* ctx, DeferredCallRecord* out);
[[nodiscard]] int GetDeferredCallSize(EngineContext* ctx, int fn_depth, int argc,
                                      int64_t* out_bytes);
[[nodiscard]] int PackDeferredCall(EngineContext* ctx, int fn_depth, int argc,
                                   DeferredCallRecord* out_record, uint8_t** out_packed);
bool QueueNativeCallback(uintptr_t w0, uintptr_t w1, uintptr_t w2, uintptr_t w3,
                         uintptr_t function, uintptr_t argument);
bool QueueKvxCall(uintptr_t w0, uintptr_t w1, uintptr_t w2, uintptr_t w3, uintptr_t packed);

// Calls the first hook entry of that name whose aux equals aux_value; 208
// when there is none.
[[nodiscard]] int CallHookWithSelector(EngineContext* ctx, const char* hook, int32_t aux_value,
                                       uintptr_t argument);

// The data of the named block and its size in bytes (a multiple of 8);
// false when there is none.
bool FindNamedMemoryBlock(EngineContext* ctx, const char* name, void** out, uint64_t* bytes);
// The data of the named block, created zeroed with size bytes on first use.
[[nodiscard]] int GetNamedMemoryBlock(EngineContext* ctx, const char* name, uint64_t size,
                                      void** out);

}  // namespace kvx
