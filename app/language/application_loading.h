// Loading ZV applications: the load loop that parses again after the block
// grew, the removal of a "charset=" comment line, and renumbering an
// instance.
#pragma once

#include <cstdint>

#include "app/language/zv_parser.h"
#include "app/store/main_table.h"
#include "app/store/zv_memory.h"

namespace kvx {

// Parses the source into a new instance on the block the reference holds;
// a memory-class result enlarges the block and parses again. In
// single-instance mode the one existing instance is closed first and the
// areas are reset before each parse. The parser's result.
[[nodiscard]] int LoadApplicationWithRetry(ZvMemoryBlock** block_ref, int32_t* out_id,
                                           const ZvParseRequest& request);

// The first "%" or "//" comment line naming "charset=..." among the first
// two lines: its start and its end past the line break; false when none.
bool FindCharsetComment(const char* text, int32_t length, int32_t* out_start, int32_t* out_end);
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

// The "+read" hook: a handler's read of descriptor 0 takes the line typed
// at the command prompt (ExecuteCommandText), CRs turned into LFs and a
// line break added after a line typed without one; what does not fit the
// buffer stays for the next read. 301 for other descriptors, 400 outside
// handlers, 503 (and the prompt's next line becomes the input) while no
// line is pending.
[[nodiscard]] int ReadPendingInput(EngineContext* ctx, int32_t fd, char* buffer, int32_t capacity,
                                   int32_t* out_length, uintptr_t selector);

// zvload(text): compiles a ZV application text into a new instance with a
// window of its own (the host's create-figure callback) and answers its
// id; 10043 without that callback, 10044 when it refuses (nothing is left
// behind). A plain function file makes no instance and answers -1; a text
// that is neither an application nor a function file is refused with the
// parser's error (it is not run as a script from inside running code).
[[nodiscard]] int BuiltinZvLoad(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);

// The host's loader of extension modules and its unloading of every module,
// which the framework forwards the block's engine to. The loader gets the
// mode letter, a folder (or, single, the path of one module), the requested
// names and the host's argument.
using ExtensionFolderLoader = int (*)(EngineContext* ctx, char mode, const char* folder,
                                      bool single, const char* names, int32_t names_length,
                                      void* argument);
using ExtensionUnloader = void (*)(EngineContext* ctx, void* argument);
// The loader's result; 1000 without a loader.
[[nodiscard]] int LoadExtensionsForEngine(ZvMemoryBlock* block, ExtensionFolderLoader loader,
                                          void* argument, char mode, const char* folder,
                                          bool single, const char* names, int32_t names_length);
void UnloadExtensionsForEngine(ZvMemoryBlock* block, ExtensionUnloader unloader, void* argument);

// The loader's rows of the main table and of the figure library.
const MainTableRow* ApplicationLoadingRows(size_t* count);
const MainTableRow* ApplicationLoadingFigureRows(size_t* count);

}  // namespace kvx
