// The callback table through which old-style extension modules read their
// arguments, push results, write text and raise errors, and the call of an
// extension function that turns its status into the engine's result.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/context.h"
#include "host/extension_abi.h"

namespace kvx {

using ExtensionCallbacks = KvxExtensionCallbacks;
using ExtensionFunctionDescriptor = KvxExtensionFunctionDescriptor;
using ExtensionValueHandle = KvxExtensionValueHandle;

inline constexpr size_t kExtensionCallbacksSize = KVX_EXTENSION_CALLBACKS_SIZE;
inline constexpr size_t kExtensionDescriptorSize = KVX_EXTENSION_DESCRIPTOR_SIZE;
static_assert(sizeof(ExtensionCallbacks) == kExtensionCallbacksSize);
static_assert(offsetof(ExtensionCallbacks, GetExtensionArgMatrix) == 8);
static_assert(offsetof(ExtensionCallbacks, engine) == 8 + 33 * sizeof(uintptr_t));
static_assert(offsetof(ExtensionCallbacks, scratch) == 8 + 34 * sizeof(uintptr_t) + 24);
static_assert(offsetof(ExtensionFunctionDescriptor, function) == 32);

// Payload of the marker that a call waiting for a line of input leaves on
// top of its inputs.
inline constexpr uint32_t kExtensionResumeMarker = 0x45585431u;

// Writes the versions, the callbacks and the engine context; the counts,
// the status and the scratch area are cleared and no text buffer is open.
void FillExtensionCallbacks(EngineContext* ctx, ExtensionCallbacks* table);

// Runs an extension function with the top nargin values as its inputs:
// 0 with max(nargout, 1) outputs left in place of the inputs (the void
// marker when nargout is negative and nothing was pushed); the status word
// of a failing call (11 when none was set), 126 for too few outputs, the
// wait code while a requested line of input has not arrived, or the error
// of the line read. Typed blocks the function makes carry type_id, and
// only blocks of that kind are read as its typed arguments.
[[nodiscard]] int CallExtensionFunction(EngineContext* ctx, KvxExtensionFunction function,
                                        int nargin, int nargout,
                                        int32_t type_id);
// The same, the function's module having the running library type id.
[[nodiscard]] int CallExtensionFunction(EngineContext* ctx, KvxExtensionFunction function,
                                        int nargin, int nargout);

}  // namespace kvx
