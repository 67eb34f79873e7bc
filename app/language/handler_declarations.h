// The readers of handler declarations and variable names in ZV source: the
// call a handler makes (a function name, an expression, or outputs "=" an
// expression) as a handler block, the names of a variable statement, and
// the variable list of a watch handler.
#pragma once

#include <cstdint>

#include "app/store/record_list.h"
#include "app/store/zv_memory.h"
#include "app/language/zv_tokens.h"

namespace kvx {

// What a handler declaration is read for.
struct HandlerDeclaration {
  int32_t instance = -1;
  int32_t header_offset = -1;  // the instance's header record
  int32_t library = 0;         // the instance library's handle
  bool implicit = false;       // undeclared names are declared on the fly
  int32_t kind = 0;            // the record kind, which decides the allowed standard outputs
};

// Reads the handler text at the position and puts its handler block into
// the record: 0, 10006, 10010, 10012, 10026, 10028, 10031, 10033, 10034 (a
// function name longer than a name slot) or the engine's compile error.
[[nodiscard]] int ParseHandlerArgList(ZvMemoryBlock* block, RecordWriter& record,
                                      const HandlerDeclaration& decl, ZvText& t,
                                      bool* out_has_inputs = nullptr);

// One variable statement's names, declared in the instance: 0, 10023 (no
// name, or one longer than a name slot), 10011 (declared twice), 10003.
// "=" after the first name ends the statement with *out_has_initial set and
// the position back at that name.
[[nodiscard]] int ParseDeclarationItem(ZvMemoryBlock* block, int32_t instance, ZvText& t,
                                       bool nondumpable, bool* out_has_initial);

// A watch list, "_all" or "{" names "}", as {count, ids} in the record:
// 0, 10006, 10010, 10037, 10038, 10039.
[[nodiscard]] int ParseVariableList(ZvMemoryBlock* block, RecordWriter& record, int32_t instance,
                                    ZvText& t, bool implicit);

}  // namespace kvx
