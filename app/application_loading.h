// Loading ZV applications: the load loop that parses again after the block
// grew, the removal of a "charset=" comment line, and renumbering an
// instance.
#pragma once

#include <cstdint>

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

}  // namespace kvx
