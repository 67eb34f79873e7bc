// The engine's fast paths, listed once: each runs an instruction, a sequence
// of them, a loop or a call in one step where the general steps would run
// them one by one, and must leave exactly what the general steps leave (the
// bits of every value, the same error at the same position, the host poll
// on the same passes, the line records, its own site cache kept right). One
// switch sends everything down the general path (the context's
// fast_paths_off, set from KVX_NO_FAST_PATHS=1 by every context's set-up);
// each path counts its entries in the context (path_counts), which the
// drivers print with --path-counts and tests read.
#pragma once

#include <cstdint>

namespace kvx {

// X(Enum, "name"): the enumerator kPath<Enum> and the name printed.
#define KVX_FAST_PATHS(X)                                                       \
  /* The interpreter loop (interpreter_loop.cpp). */                          \
  X(HeldScalar, "held_scalar")             /* a real scalar held, unpushed */ \
  X(LoadVar, "load_var")                   /* TryLoadVar */                   \
  X(StoreScalarVar, "store_scalar_var")    /* TryStoreScalarVar */            \
  X(ScalarArithmetic, "scalar_arithmetic") /* + - * / \ rem mod on scalars */ \
  X(ScalarCompare, "scalar_compare")       /* == ~= < > <= >= on scalars */   \
  X(LibraryScalarOperator, "library_scalar_operator")                         \
  X(DoubleRangeStep, "double_range_step")  /* StepDoubleRange */              \
  X(TextCompare, "text_compare")           /* text_compare_paths.h */         \
  /* A variable's load and the calls after it (load_var_paths.h). */          \
  X(AppendRow, "append_row")                                                  \
  X(CallOnLoadedVars, "call_on_loaded_vars")                                  \
  X(StoredInputHook, "stored_input_hook")  /* fft(x), a * b in numeric/ */    \
  /* Stored elements, fields and cells (stored_element_paths.h). */           \
  X(ReadStoredElement, "read_stored_element")                                 \
  X(WriteStoredElement, "write_stored_element")                               \
  X(ReadStoredFieldElement, "read_stored_field_element")                      \
  X(WriteStoredFieldElement, "write_stored_field_element")                    \
  X(ReadStoredField, "read_stored_field")                                     \
  X(WriteStoredField, "write_stored_field")                                   \
  X(UpdateStoredField, "update_stored_field")                                 \
  X(ReadStoredCell, "read_stored_cell")                                       \
  X(WriteStoredCell, "write_stored_cell")                                     \
  X(UpdateStoredCell, "update_stored_cell")                                   \
  X(AppendStored, "append_stored")                                            \
  /* Loops run as register operations (scalar_loop_paths.h). */               \
  X(ScalarLoop, "scalar_loop")                                                \
  X(ScalarForLoop, "scalar_for_loop")                                         \
  /* Calls (scalar_calls.h, calls.h, engine/core/plain_calls.h). */           \
  X(ScalarFunctionCall, "scalar_function_call") /* no frame */                \
  X(ScalarArgumentsCall, "scalar_arguments_call")                             \
  X(PlainCall, "plain_call")                                                  \
  X(PlainFrame, "plain_frame")                                                \
  X(PlainReturn, "plain_return")                                              \
  /* arrayfun, cellfun and map of a scalar function (apply_builtins.cpp). */  \
  X(ScalarArrayfun, "scalar_arrayfun")                                        \
  X(ScalarCellfun, "scalar_cellfun")

enum FastPath : int {
#define KVX_FAST_PATH_ENUM(name, text) kPath##name,
  KVX_FAST_PATHS(KVX_FAST_PATH_ENUM)
#undef KVX_FAST_PATH_ENUM
  kFastPathCount
};

inline constexpr const char* kFastPathNames[kFastPathCount] = {
#define KVX_FAST_PATH_NAME(name, text) text,
    KVX_FAST_PATHS(KVX_FAST_PATH_NAME)
#undef KVX_FAST_PATH_NAME
};

// The environment variable that turns every fast path off when it is "1".
inline constexpr char kNoFastPathsVariable[] = "KVX_NO_FAST_PATHS";

}  // namespace kvx
