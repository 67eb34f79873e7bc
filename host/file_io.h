// The "=fileio" library: disk files for KVX code. fopen opens a file in one
// of 32 slots and returns its number; the stream hooks "+read", "+write",
// "+fclose" and "+iocontrol" serve those numbers to the engine's stream
// layer, reading ahead in blocks and collecting writes in a buffer. The library object is owned by the host
// (no process globals) and every table row that needs it carries its
// address as selector.
#pragma once

#include <cstdint>

#include "engine/core/registry.h"
#include "engine/compiler/search_path.h"
#include "engine/core/context.h"
#include "host/file_replace.h"

namespace kvx {

inline constexpr int kFileioSlotCount = 32;
inline constexpr int32_t kFileioIdBlock = 1024;
inline constexpr int kFileioTableRows = 9;
// Bytes read ahead per open file, so that line reads (one byte per call)
// cost one system call per block.
inline constexpr int32_t kFileioReadAhead = 4096;
// Bytes of writes collected per open file before they go to the file in one
// system call. They are passed on before anything else looks at the file:
// a read, a seek, a position or end-of-file query, fflush, fclose, and the
// close of every file at exit.
inline constexpr int32_t kFileioWriteBuffer = 8192;

// The file's own position stays at the end of the bytes read ahead; the
// position that KVX code sees is that minus the bytes not yet taken. A slot
// holds bytes read ahead or bytes written, never both: the position KVX code
// sees after a write is the file's own one plus the bytes collected.
// A file opened with 'w' that is a regular file (or none yet) is written as
// a new file beside it (`replacement`), which replaces it when closed; until
// then the earlier file stays as it was, held under the exclusive lock of
// `lock`.
struct FileioSlot {
  int file = -1;           // POSIX descriptor, -1 when the slot is free
  int lock = -1;           // the replaced file, open only to hold its lock
  FileReplacement replacement;
  int16_t text_mode = 0;   // mode's second character is 't'
  int16_t pending_cr = 0;  // the last byte a text read converted was a CR
  int16_t writable = 0;    // opened for writing ('w' or 'a')
  int32_t ahead_next = 0;  // next byte of ahead to hand out
  int32_t ahead_end = 0;   // bytes held in ahead
  int32_t written = 0;     // bytes held in `collected`, not yet in the file
  char ahead[kFileioReadAhead];
  char collected[kFileioWriteBuffer];
};

struct FileioLibrary {
  FileioSlot files[kFileioSlotCount];
  int32_t base = -1;  // first number of the block reserved at the first fopen
  // Writes taken for any of the files, so that a caller can tell whether a
  // run wrote to one (a run that did is not run again).
  uint64_t writes = 0;
  LibraryEntry table[kFileioTableRows + 1] = {};

  FileioLibrary() = default;
  FileioLibrary(const FileioLibrary&) = delete;
  FileioLibrary& operator=(const FileioLibrary&) = delete;
  ~FileioLibrary();
};

// fopen(name [, mode]): pushes the file number, or -1 when the file cannot
// be opened; 304 when all slots are busy, 108 for an unknown mode letter.
[[nodiscard]] int FileIoOpen(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
// The stream hooks; 301 for numbers that are not open files of the library.
[[nodiscard]] int FileIoWrite(EngineContext* ctx, int32_t fd, const char* bytes,
                              int32_t length, uintptr_t selector);
[[nodiscard]] int FileIoRead(EngineContext* ctx, int32_t fd, char* buffer, int32_t capacity,
                             int32_t* count, uintptr_t selector);
[[nodiscard]] int FileIoClose(EngineContext* ctx, int32_t fd, uintptr_t selector);
[[nodiscard]] int FileIoControl(EngineContext* ctx, int32_t fd, int32_t request,
                                int32_t* word, uintptr_t selector);

// Marks every slot free (at start).
void ResetFileioTable(FileioLibrary* lib);
// Passes every open file's collected writes on, closes it and frees its
// slot (at exit).
void CloseAllFileioFiles(FileioLibrary* lib);
// Bit k set when slot k holds an open file.
uint32_t OpenFileioSlots(const FileioLibrary* lib);
// Closes the files of the slots not in `keep` (a mask of OpenFileioSlots):
// a command retried after growth starts again from the files it had before;
// a file it opened with 'w' is left as it was before the command.
void CloseFileioFilesExcept(FileioLibrary* lib, uint32_t keep);

// Fills the library's table (library files are read through source, which
// must outlive the registration) and registers it at the front.
[[nodiscard]] int RegisterFileioLibrary(EngineContext* ctx, FileioLibrary* lib,
                                        const LibraryFileSource* source);

}  // namespace kvx
