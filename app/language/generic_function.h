// The framework's "+genericFun" hook: code of an application's inline
// handler may name the application's declared variables directly. While an
// inline handler is compiled, each such name becomes an input of the
// handler; when the code runs, the name yields the variable's value.
#pragma once

#include <cstdint>

#include "app/store/main_table.h"
#include "app/store/zv_memory.h"
#include "engine/core/registry.h"

namespace kvx {

// The hook. flag 0 (the compiler): name and length are the identifier and
// scope the library being compiled, which must be the call context's
// instance library; the variable's id joins the input list of the handler
// being compiled. flag 1 (running code): name is null and the identifier is
// the first of the nargin inputs, which are replaced by the variable's value.
// 10010 for a name that is no declared variable of the instance (standard
// variables included), 400 without instance. The hook's row takes the name
// alone, so the compiler indexes the value with what follows the name:
// b(2), b(end) and b(1:2) select from the variable as they would from a
// local one.
[[nodiscard]] int GenericFunctionHook(EngineContext* ctx, const char* name, int32_t length,
                                      int32_t scope, int flag, int nargin, int nargout,
                                      uintptr_t selector);

// Names the handler whose inline code is about to be compiled: the handler
// block at record-list word offset handler_block, which must end the last
// record of the list, so that inputs can be appended to it. End clears it.
void BeginInlineHandler(ZvMemoryBlock* block, int32_t instance, int32_t handler_block);
void EndInlineHandler(ZvMemoryBlock* block, int32_t instance);

// The hook's row for the main table.
const MainTableRow* GenericFunctionRows(size_t* count);

}  // namespace kvx
