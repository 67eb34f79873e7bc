// Embedded files: the data files an application carries in its source
// (records of kind 47, a name and the content text), opened by efopen and
// read through the stream layer as a read-only provider: plain text, or
// base64 decoded while reading. The slot table lives in host memory, in the
// host-side state the block's header names, so it is neither saved with the
// block nor shared between blocks. A slot records the instance that opened
// it; other instances get 301 for its descriptor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/store/name_table.h"
#include "app/store/var_store.h"
#include "app/store/zv_memory.h"
#include "engine/core/registry.h"

namespace kvx {

class InstanceHandle;

inline constexpr int32_t kEmbeddedFileSlots = 32;
inline constexpr int32_t kEmbeddedFileIdBlock = 1024;

struct EmbeddedFileSlot {
  uint8_t used = 0;
  uint8_t base64 = 0;
  uint8_t finished = 0;        // the decoder met a short group
  uint32_t data_offset = 0;    // content's first byte, in words from the opener's header record
  int32_t position = 0;        // read position in the stored content, bytes
  int32_t length = 0;          // stored content bytes
  uint8_t pending[3] = {};     // decoded bytes not yet delivered
  int32_t pending_count = 0;
  int32_t delivered = 0;       // bytes delivered since the start
  int32_t opener = -1;         // instance that opened the file
};

struct EmbeddedFileTable {
  int32_t base = -1;  // first descriptor of the block reserved at the first efopen
  EmbeddedFileSlot files[kEmbeddedFileSlots];
};

// The state a host keeps for its block outside it; the block's header names
// it (host_state), so framework code reaches it wherever the block moves.
struct HostSideState {
  EmbeddedFileTable embedded_files;
  InteractionHostRecord interaction;
  HandlerBlockCache handler_blocks;
  NameTableIndex names;        // over the name table
  VariableIndex variables;     // over the section declared last
  InvalidMarkLog invalid_marks;  // the make handlers' marks in the variable store
  CellSearch cell_search;        // where the variable store's next allocation looks first
  MakeRecordIndex make_records;  // the make records of the instance that ran last
  DispatchRecordIndex dispatch_records;  // the dispatched records of the instance that ran last
  AttemptHooks attempts;         // the host's part in running an attempt again
  char xdata_type[32] = {};  // type of the data dropped or pasted last (NUL-terminated)
  // Counts the changes that may move instance records: a move of the
  // block's areas and every change of the instance count (InstanceHandle).
  uint64_t instance_generation = 1;
  // Searches of the instance records by id (FindInstance), for the tests
  // that prove an event finds its instance once.
  uint64_t instance_searches = 0;
  // The handle of the instance whose event, redraw or handler runs
  // (RunningInstanceScope): what it calls by instance number takes the
  // record from it. Null outside.
  InstanceHandle* running_instance = nullptr;
};

// The table of the block's host-side state; null when the host keeps none.
EmbeddedFileTable* BlockEmbeddedFiles(ZvMemoryBlock* block);

// Frees every slot (the base is kept).
void ClearEmbeddedFiles(EmbeddedFileTable* table);

// efopen(name [, mode]): the descriptor of the running instance's embedded
// file; 108 for a mode other than "text" or "base64", 400 without an
// instance, 300 without such a file, 304 when every slot is in use.
[[nodiscard]] int BuiltinEfopen(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);

// The stream hooks; 301 for descriptors that are not open embedded files of
// the running instance (and for every write outside base .. base + 31).
[[nodiscard]] int EmbeddedFileRead(EngineContext* ctx, int32_t fd, char* buffer, int32_t capacity,
                                   int32_t* count, uintptr_t selector);
[[nodiscard]] int EmbeddedFileWrite(EngineContext* ctx, int32_t fd, const char* bytes,
                                    int32_t length, uintptr_t selector);
[[nodiscard]] int EmbeddedFileClose(EngineContext* ctx, int32_t fd, uintptr_t selector);
[[nodiscard]] int EmbeddedFileControl(EngineContext* ctx, int32_t fd, int32_t request,
                                      int32_t* word, uintptr_t selector);

// The table of efopen and the hooks, which the block's initialisation
// registers after every other table, so that no position of an earlier
// table's entries moves.
const LibraryEntry* EmbeddedFileLibrary();

}  // namespace kvx
