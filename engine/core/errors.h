// Error codes as the current error: message tables, template expansion,
// error records with their source location, printing on stream 2, and the
// built-ins error, warning, assert, lasterr, lasterror and rethrow.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/error_codes.h"

namespace kvx {

struct EngineContext;

// One record of an error-message table. A table ends with a record whose
// message is null; a code's first record is its short message, a later
// record of the same code in the same table its detailed template.
struct ErrorMessageRecord {
  uint32_t code;
  const char* identifier;  // without the "KVX:" prefix
  const char* message;
};

// The engine's own table, derived from error_table.def (short records, then
// the detailed templates), ended by a null record. A library publishes it
// through a "+errmsgtable" hook entry.
extern const ErrorMessageRecord kEngineErrorTable[];

constexpr size_t kErrorCalleeNameBytes = 68;  // callee name buffer, NUL included
constexpr size_t kErrorLocationNameMax = 66;  // qualified function name in a record
constexpr size_t kPrintErrorBufferBytes = 124;
constexpr size_t kErrorIdentifierMax = 127;    // interned identifier length

// The data that fills a template's placeholders; null pointers and -1 mark
// missing data.
struct ErrorTemplateData {
  const char* var_name = nullptr;  // %v
  size_t var_name_len = 0;
  const char* name_text = nullptr;  // %f
  size_t name_text_len = 0;
  int number = -1;                  // %i, %c; the length for %S
  const char* text = nullptr;       // %n, %s, %S
  int code = 0;                     // %e
};

// Expands a template into out (at most cap bytes, not NUL-terminated);
// returns the length written.
size_t ExpandErrorTemplate(const char* tmpl, const ErrorTemplateData& d,
                           char* out, size_t cap);

// The message of the code's first record in one table, or null.
const char* FindTableMessage(int code, const ErrorMessageRecord* table);

// The record of a code over every "+errmsgtable" in registry order (its
// detailed template when asked for and present), the fallback record when
// no table is registered, or null.
const ErrorMessageRecord* ErrorTableEntry(EngineContext* ctx, int code,
                                          bool detailed);

// The table code whose displayed identifier ("KVX:" + identifier) equals
// the text exactly, or 0.
int ErrorCodeFromId(EngineContext* ctx, const char* text, size_t len);

// Pushes the displayed identifier of a code as a char row.
[[nodiscard]] int ErrorIdentifier(EngineContext* ctx, int code);

// Builds the message of code from its template, records it as the current
// error and returns code.
[[nodiscard]] int RaiseErrorCode(EngineContext* ctx, int code, int var_slot,
                                 int32_t name_id, int number,
                                 const char* text);

// Maps an identifier to a code (10 without one), records the message with
// its location when not empty, returns the code.
[[nodiscard]] int RaiseErrorById(EngineContext* ctx, const char* id,
                                 int id_len, const char* msg, int msg_len);

// Frees the current record and stores a new one (len -1: NUL-terminated).
void RecordError(EngineContext* ctx, int code, const char* text, int len,
                 bool with_location);

void SetErrorLocation(EngineContext* ctx, int code, int line);
void ClearErrorLocation(EngineContext* ctx);

// The error line; fills the qualified function name and callee name buffers
// when given.
int GetErrorLocation(EngineContext* ctx, char* name, size_t name_cap,
                     char* callee, size_t callee_cap);

void SetErrorFunctionName(EngineContext* ctx, const char* name, size_t len);
// The current error's message names what it is about: no function name is
// shown with it, and the interpreter names no failed built-in (the name
// kept is a blank, which GetErrorLocation passes over).
void SetErrorNamesItself(EngineContext* ctx);
void MoveErrorToLast(EngineContext* ctx);

// The text of an error into buf (NUL-terminated, cut to cap - 1).
void GetErrorText(EngineContext* ctx, int code, bool use_current, char* buf,
                  size_t cap, size_t* out_len);

// Writes the error line on stream 2.
void PrintError(EngineContext* ctx, int code, bool record);


}  // namespace kvx
