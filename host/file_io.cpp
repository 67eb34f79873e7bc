#include "host/file_io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "engine/core/stream.h"
#include "host/text_conversion.h"

namespace kvx {
namespace {

FileioLibrary* LibraryOf(uintptr_t selector) { return reinterpret_cast<FileioLibrary*>(selector); }

// The slot of an open file of the library, null for any other number.
FileioSlot* OwnedSlot(FileioLibrary* lib, int32_t fd) {
  if (lib == nullptr || lib->base < 0 || fd < lib->base || fd - lib->base >= kFileioSlotCount)
    return nullptr;
  FileioSlot* s = &lib->files[fd - lib->base];
  return s->file >= 0 ? s : nullptr;
}

void FreeSlot(FileioSlot* s) {
  s->replacement.Abandon();
  if (s->lock >= 0) close(s->lock);
  s->lock = -1;
  s->file = -1;
  s->text_mode = 0;
  s->pending_cr = 0;
  s->writable = 0;
  s->ahead_next = s->ahead_end = 0;
  s->written = 0;
}

// Writes all n bytes to the slot's file. A failure marks a file opened with
// 'w' as failed too: its close then keeps the earlier file.
bool WriteAll(FileioSlot* s, const char* bytes, size_t n) {
  while (n > 0) {
    const ssize_t w = write(s->file, bytes, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (s->replacement.is_open()) s->replacement.Fail(w < 0 ? errno : EIO);
      return false;
    }
    bytes += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Passes the collected writes to the file; false when they cannot all be
// written (they are dropped then, so that a failing file does not fail
// every later call again with the same bytes).
bool PassOnWrites(FileioSlot* s) {
  const int32_t n = s->written;
  s->written = 0;
  return n == 0 || WriteAll(s, s->collected, static_cast<size_t>(n));
}

// Collects n bytes for the file, passing the buffer on when it is full; a
// run longer than the buffer goes to the file directly.
bool CollectWrite(FileioSlot* s, const char* bytes, size_t n) {
  if (n > static_cast<size_t>(kFileioWriteBuffer - s->written)) {
    if (!PassOnWrites(s)) return false;
    if (n >= static_cast<size_t>(kFileioWriteBuffer)) return WriteAll(s, bytes, n);
  }
  std::memcpy(s->collected + s->written, bytes, n);
  s->written += static_cast<int32_t>(n);
  return true;
}

// Closes the file after passing its writes on; a file opened with 'w'
// then replaces the earlier one. False when the writes were lost (the
// earlier file is then kept).
bool CloseSlot(FileioSlot* s) {
  bool ok = true;
  if (s->replacement.is_open()) {
    if (!PassOnWrites(s)) s->replacement.Fail(errno);
    ok = s->replacement.Commit();
  } else if (s->file >= 0) {
    ok = PassOnWrites(s);
    if (close(s->file) != 0) ok = false;
  }
  FreeSlot(s);
  return ok;
}

// Opens a regular file (or a missing one) for 'w': the new file beside it,
// and the earlier file's lock. -1 when either cannot be had.
int OpenReplacement(FileioSlot* s, const char* path, bool exists) {
  if (exists) {
    s->lock = open(path, O_RDONLY | O_CLOEXEC);
    if (s->lock < 0 || flock(s->lock, LOCK_EX | LOCK_NB) != 0) {
      FreeSlot(s);
      return -1;
    }
  }
  if (!s->replacement.Open(path)) {
    FreeSlot(s);
    return -1;
  }
  return s->replacement.descriptor();
}

// One read that retries when interrupted; -1 on failure.
ssize_t ReadSome(int file, char* buffer, size_t n) {
  for (;;) {
    const ssize_t r = read(file, buffer, n);
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

int32_t AheadLeft(const FileioSlot* s) { return s->ahead_end - s->ahead_next; }
void DropAhead(FileioSlot* s) { s->ahead_next = s->ahead_end = 0; }

// The position KVX code sees; -1 on failure.
off_t LogicalPosition(const FileioSlot* s) {
  const off_t pos = lseek(s->file, 0, SEEK_CUR);
  return pos < 0 ? -1 : pos - AheadLeft(s);
}

// Moves the file's own position back to the one KVX code sees, so that a
// write lands there; false when the file cannot seek.
bool GiveBackAhead(FileioSlot* s) {
  if (AheadLeft(s) > 0 && lseek(s->file, -static_cast<off_t>(AheadLeft(s)), SEEK_CUR) < 0)
    return false;
  DropAhead(s);
  return true;
}

// Up to n bytes at the position KVX code sees: the bytes read ahead, then
// one read, into the read-ahead block when less than a block is missing.
// 0 at the end of the file, -1 when the first byte cannot be read.
ssize_t ReadThroughAhead(FileioSlot* s, char* dst, int32_t n) {
  int32_t got = AheadLeft(s) < n ? AheadLeft(s) : n;
  std::memcpy(dst, s->ahead + s->ahead_next, static_cast<size_t>(got));
  s->ahead_next += got;
  const int32_t missing = n - got;
  if (missing == 0) return got;
  if (missing >= kFileioReadAhead) {
    const ssize_t r = ReadSome(s->file, dst + got, static_cast<size_t>(missing));
    if (r < 0) return got > 0 ? got : -1;
    return got + r;
  }
  const ssize_t r = ReadSome(s->file, s->ahead, kFileioReadAhead);
  if (r < 0) return got > 0 ? got : -1;
  s->ahead_end = static_cast<int32_t>(r);
  s->ahead_next = s->ahead_end < missing ? s->ahead_end : missing;
  std::memcpy(dst + got, s->ahead, static_cast<size_t>(s->ahead_next));
  return got + s->ahead_next;
}

// The 16-bit units of the char array at depth; false for other values.
bool CharUnits(EngineContext* ctx, int depth, const char16_t** units, int32_t* count) {
  if (IsPlainMatrix(ctx, depth)) {
    int32_t r = 0, c = 0;
    if (GetMatrix(ctx, depth, &r, &c, nullptr, nullptr) == kOk && r * c == 0) {
      *units = nullptr;
      *count = 0;
      return true;  // the empty text
    }
    return false;
  }
  ArrayBlockView v;
  if (!ReadArrayBlock(ctx, depth, &v) || v.kind != kBlockCharArray) return false;
  *units = reinterpret_cast<const char16_t*>(v.elements);
  *count = static_cast<int32_t>(v.count);
  return true;
}

}  // namespace

FileioLibrary::~FileioLibrary() { CloseAllFileioFiles(this); }

int FileIoOpen(EngineContext* ctx, int nargin, int /*nargout*/, uintptr_t selector) {
  FileioLibrary* lib = LibraryOf(selector);
  if (nargin < 1 || nargin > 2) return kErrTooManyArgin;
  if (lib->base < 0) lib->base = ReserveFileIds(ctx, kFileioIdBlock);
  const char16_t* name = nullptr;
  int32_t name_len = 0;
  if (!CharUnits(ctx, nargin - 1, &name, &name_len)) return kErrWrongType;
  char mode[2] = {0, 0};
  int32_t mode_len = 0;
  if (nargin == 2) {
    const char16_t* m = nullptr;
    if (!CharUnits(ctx, 0, &m, &mode_len)) return kErrWrongType;
    for (int i = 0; i < 2 && i < mode_len; ++i) mode[i] = static_cast<char>(m[i] & 0xFF);
  }
  // A NUL inside the name would open another file than the one named.
  bool nul_inside = false;
  for (int32_t i = 0; i < name_len; ++i) nul_inside |= name[i] == 0;
  std::vector<char> path(3 * static_cast<size_t>(name_len) + 1);
  Utf16ToUtf8(name, name_len, path.data());
  DropValues(ctx, 0, nargin);

  int slot = -1;
  for (int i = 0; i < kFileioSlotCount && slot < 0; ++i)
    if (lib->files[i].file < 0) slot = i;
  if (slot < 0) return kErrTooManyOpenFiles;
  int flags = 0;
  switch (mode_len == 0 ? 'r' : mode[0]) {
    case 'r': flags = O_RDONLY; break;
    case 'a': flags = O_RDWR; break;
    case 'w': flags = O_RDWR | O_CREAT; break;
    default: return kErrUnknownOpt;
  }
  const bool append = mode_len > 0 && mode[0] == 'a';
  const bool replace = mode_len > 0 && mode[0] == 'w';
  FileioSlot& s = lib->files[slot];
  FreeSlot(&s);
  struct stat named{};
  const bool exists = !nul_inside && name_len > 0 && stat(path.data(), &named) == 0;
  int file = -1;
  if (nul_inside || name_len == 0)
    file = -1;
  else if (replace && (!exists || S_ISREG(named.st_mode)))
    file = OpenReplacement(&s, path.data(), exists);
  else
    file = open(path.data(), flags | O_CLOEXEC, 0666);
  if (file >= 0 && !s.replacement.is_open()) {
    // Files are opened for exclusive use: a file open elsewhere is refused.
    struct stat st{};
    bool ok = fstat(file, &st) == 0 && !S_ISDIR(st.st_mode) && flock(file, LOCK_EX | LOCK_NB) == 0;
    // Only a regular file has an end to start from: a pipe or a device
    // (/dev/null, /dev/stdout) is written as it stands.
    if (ok && append && S_ISREG(st.st_mode)) ok = lseek(file, 0, SEEK_END) >= 0;
    if (!ok) {
      close(file);
      file = -1;
    }
  }
  if (file < 0) return PushReal(ctx, -1);
  s.file = file;
  s.text_mode = mode_len >= 2 && mode[1] == 't' ? 1 : 0;
  s.writable = (flags & O_ACCMODE) != O_RDONLY ? 1 : 0;
  return PushReal(ctx, static_cast<double>(lib->base + slot));
}

int FileIoWrite(EngineContext*, int32_t fd, const char* bytes, int32_t length,
                uintptr_t selector) {
  FileioLibrary* lib = LibraryOf(selector);
  FileioSlot* s = OwnedSlot(lib, fd);
  if (s == nullptr) return kErrBadFileID;
  if (length <= 0) return kOk;
  // A file open for reading refuses the write now, not when it would be
  // passed on.
  if (s->writable == 0 || !GiveBackAhead(s)) return kErrIoErr;
  ++lib->writes;
  if (s->text_mode == 0)
    return CollectWrite(s, bytes, static_cast<size_t>(length)) ? kOk : kErrIoErr;
  // Each line end (CR, LF, CR LF or LF CR) is written as CR LF.
  int32_t run = 0;
  for (int32_t i = 0; i < length; ++i) {
    const char b = bytes[i];
    if (b != '\r' && b != '\n') continue;
    if (!CollectWrite(s, bytes + run, static_cast<size_t>(i - run)) ||
        !CollectWrite(s, "\r\n", 2))
      return kErrIoErr;
    if (i + 1 < length && (bytes[i + 1] == '\r' || bytes[i + 1] == '\n') && bytes[i + 1] != b) ++i;
    run = i + 1;
  }
  return CollectWrite(s, bytes + run, static_cast<size_t>(length - run)) ? kOk : kErrIoErr;
}

int FileIoRead(EngineContext*, int32_t fd, char* buffer, int32_t capacity, int32_t* count,
               uintptr_t selector) {
  FileioSlot* s = OwnedSlot(LibraryOf(selector), fd);
  if (s == nullptr) return kErrBadFileID;
  *count = 0;
  if (capacity <= 0) return kOk;
  if (!PassOnWrites(s)) return kErrIoErr;
  if (s->text_mode == 0) {
    const ssize_t r = ReadThroughAhead(s, buffer, capacity);
    if (r < 0) return kErrIoErr;
    if (r == 0) return kErrEof;
    *count = static_cast<int32_t>(r);
    return kOk;
  }
  // Text: CR becomes LF, and an LF right after a CR is dropped.
  int32_t produced = 0;
  while (produced < capacity) {
    const ssize_t r = ReadThroughAhead(s, buffer + produced, capacity - produced);
    if (r < 0) return kErrIoErr;
    if (r == 0) break;
    const int32_t end = produced + static_cast<int32_t>(r);
    for (int32_t i = produced; i < end; ++i) {
      const char b = buffer[i];
      if (b == '\r') {
        buffer[produced++] = '\n';
        s->pending_cr = 1;
      } else if (b == '\n' && s->pending_cr != 0) {
        s->pending_cr = 0;
      } else {
        buffer[produced++] = b;
        s->pending_cr = 0;
      }
    }
  }
  if (produced == 0) return kErrEof;
  *count = produced;
  return kOk;
}

int FileIoClose(EngineContext*, int32_t fd, uintptr_t selector) {
  FileioLibrary* lib = LibraryOf(selector);
  if (fd == kFdAll) {
    bool ok = true;
    for (int32_t i = 0; i < kFileioSlotCount; ++i)
      if (FileioSlot* s = OwnedSlot(lib, lib->base + i)) ok = CloseSlot(s) && ok;
    return ok ? kOk : kErrIoErr;
  }
  FileioSlot* s = OwnedSlot(lib, fd);
  if (s == nullptr) return kErrBadFileID;
  return CloseSlot(s) ? kOk : kErrIoErr;
}

int FileIoControl(EngineContext*, int32_t fd, int32_t request, int32_t* word,
                  uintptr_t selector) {
  FileioSlot* s = OwnedSlot(LibraryOf(selector), fd);
  if (s == nullptr) return kErrBadFileID;
  // Every request looks at the file as KVX code wrote it.
  if (!PassOnWrites(s)) return kErrIoErr;
  switch (request) {
    case kIocEof: {
      struct stat st{};
      const off_t pos = LogicalPosition(s);
      if (pos < 0 || fstat(s->file, &st) != 0) return kErrIoErr;
      *word = pos >= st.st_size ? 1 : 0;
      return kOk;
    }
    case kIocSeekSet:
    case kIocSeekCur:
    case kIocSeekEnd: {
      off_t offset = *word;
      int whence = request == kIocSeekEnd ? SEEK_END : SEEK_SET;
      if (request == kIocSeekCur) {
        const off_t pos = LogicalPosition(s);
        if (pos < 0 || pos + offset < 0) return kErrIoErr;
        offset += pos;
      }
      // A failed seek leaves the position and the bytes read ahead as they were.
      if (lseek(s->file, offset, whence) < 0) return kErrIoErr;
      DropAhead(s);
      s->pending_cr = 0;  // the CR it stood for is no longer the previous byte
      return kOk;
    }
    case kIocTell: {
      const off_t pos = LogicalPosition(s);
      if (pos < 0 || pos > INT32_MAX) return kErrIoErr;
      *word = static_cast<int32_t>(pos);
      return kOk;
    }
    case kIocFlush:
      if (fsync(s->file) != 0 && errno != EINVAL && errno != EROFS) return kErrIoErr;
      return kOk;
    case kIocBytesAvailable:
      return kErrNotSupported;  // fionread then measures by seeking
    default:
      return kErrIllegal;
  }
}

void ResetFileioTable(FileioLibrary* lib) {
  for (FileioSlot& s : lib->files) FreeSlot(&s);
}

void CloseAllFileioFiles(FileioLibrary* lib) {
  for (FileioSlot& s : lib->files) CloseSlot(&s);
}

uint32_t OpenFileioSlots(const FileioLibrary* lib) {
  static_assert(kFileioSlotCount <= 32, "one bit a slot");
  uint32_t mask = 0;
  for (int k = 0; k < kFileioSlotCount; ++k)
    if (lib->files[k].file >= 0) mask |= uint32_t{1} << k;
  return mask;
}

void CloseFileioFilesExcept(FileioLibrary* lib, uint32_t keep) {
  for (int k = 0; k < kFileioSlotCount; ++k) {
    FileioSlot& s = lib->files[k];
    if ((keep & (uint32_t{1} << k)) != 0 || s.file < 0) continue;
    if (s.replacement.is_open()) {
      s.written = 0;
      FreeSlot(&s);  // abandons the new file
    } else {
      CloseSlot(&s);
    }
  }
}

}  // namespace kvx
