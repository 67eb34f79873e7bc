// Error codes of the engine. Every engine function returns one of these
// (0 for success); the names come from the error-message table.
#pragma once

namespace kvx {

enum ErrorCode : int {
  kOk = 0,
#define KVX_ERROR(code, name, ident, msg) name = code,
#define KVX_ERROR_DETAIL(code, ident, msg)
#include "engine/core/error_table.def"
#undef KVX_ERROR
#undef KVX_ERROR_DETAIL
  // Codes with only a detailed record.
  kErrInvalidKey = 40,
  // Signals between built-ins and the interpreter; they have no message.
  kErrSilentEnd = 402,   // ends a run without a message
  kErrWait = 502,        // the instruction runs again later
  kErrRunAgain = 503,    // a built-in asks to be run again
  kErrYield = 504,       // the running thread yields
};

}  // namespace kvx
