// Variables of the current scope by name: the scope's name table, global
// and persistent declarations, the clear built-in, trace lines and the kind
// of a variable's value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// The 32-byte names of the scope's slots and their count; null and 0 when
// no frame has variables.
void GetScopeVariableNames(EngineContext* ctx, const char** names, int32_t* count);

// Binds slot i to the global (owner -1) or persistent (owner = function
// index) variable of its name, creating its value as [] on first use.
[[nodiscard]] int DeclareGlobalVariable(EngineContext* ctx, int slot, int32_t owner);

// OpDeclareGlobal: kind 0 global, else persistent of the current function;
// 404 in a sandboxed frame.
[[nodiscard]] int DeclareGlobalInstruction(EngineContext* ctx, int slot, int kind);

// clear with n string inputs: every variable, the named ones, or (-f) the
// compiled code of every function.
[[nodiscard]] int BuiltinClear(EngineContext* ctx, int nargin);

// Writes one trace line on the trace channel: the name cut or padded to 16,
// the line right-aligned in 5, a blank and the text, at most 80 bytes.
void WriteTraceLine(EngineContext* ctx, const char* name, size_t name_len, int32_t line,
                    const char* text, size_t text_len);

// Writes the trace line of a function's source line (nothing without source).
void TraceLine(EngineContext* ctx, int32_t function, int32_t line);

// Container kind (or class id) of slot i's value, 0 when not a container.
uint32_t GetVariableContainerKind(EngineContext* ctx, int slot);
// Whether slot i of the scope is bound to a global (not a persistent) variable.
bool IsSlotBoundToGlobal(EngineContext* ctx, int slot);
// Block kind of slot i's value, 0 when not a block.
uint32_t GetVariableBlockKind(EngineContext* ctx, int slot);
// Pushes a copy of slot i's value (following a binding); pushes nothing and
// sets *defined false when the slot has no value.
[[nodiscard]] int PushScopeVariableValue(EngineContext* ctx, int slot, bool* defined);

}  // namespace kvx

namespace kvx {

// The variable instructions of the loop (kept apart from the opcode
// definitions, whose names they share).
[[nodiscard]] int LoadVarInstruction(EngineContext* ctx, int slot);
// OpLoadVar's general step: a large value is lent (lent_values.h).
[[nodiscard]] int LoadVarLentInstruction(EngineContext* ctx, int slot);
[[nodiscard]] int StoreVarInstruction(EngineContext* ctx, int slot);
[[nodiscard]] int IncrementVarInstruction(EngineContext* ctx, int slot, double step);
void ClearVarInstruction(EngineContext* ctx, int slot);
[[nodiscard]] int PushVarRefInstruction(EngineContext* ctx, int slot, int for_write);
[[nodiscard]] int DereferenceInstruction(EngineContext* ctx);
[[nodiscard]] int AssignRefInstruction(EngineContext* ctx);

// Frees the current error record (loop head) and marks it as none.
void ReleaseCurrentErrorRecord(EngineContext* ctx);

}  // namespace kvx
