// Loading ZV applications: the load loop that parses again after the block
// grew, the removal of a "charset=" comment line, and renumbering an
// instance.
#pragma once

#include <cstdint>

#include "app/main_table.h"
#include "app/zv_memory.h"
#include "app/zv_parser.h"

namespace kvx {

// Parses the source into a new instance on the block the reference holds;
// a memory-class result enlarges the block and parses again. In
// single-instance mode the one existing instance is closed first and the
// areas are reset before each parse. The parser's result.
[[nodiscard]] int LoadApplicationWithRetry(ZvMemoryBlock** block_ref, int32_t* out_id,
                                           const ZvParseRequest& request);

// Removes the first "%" or "//" comment line naming "charset=..." among the
// first two lines; *length shrinks accordingly (the text is moved down).
void StripCharsetComment(char* text, int32_t* length);
// Gives the instance a new id: the id it has afterwards; -1 when no
// instance has the old id; the old id when the new one is taken or the
// instance has no header.
int32_t RenumberInstance(ZvMemoryBlock* block, int32_t old_id, int32_t new_id);

// The "+readlib" hook: serves the library "_ZV_" + name of a loaded
// application from its kept source (the function-block range of its
// kind-48 records); 300 for any other library. The library name is compared
// with each instance's mangled library name. Without a buffer only the
// length is given. The sandbox output is the instance's sandbox mode.
[[nodiscard]] int ReadInstanceLibrary(EngineContext* ctx, const char* name, const char* extension,
                                      const char* hint, char* buffer, int32_t capacity,
                                      int32_t* out_length, int32_t* out_first_line,
                                      int32_t* out_sandboxed, uintptr_t selector);

// The loader's rows of the main table.
const MainTableRow* ApplicationLoadingRows(size_t* count);

}  // namespace kvx
