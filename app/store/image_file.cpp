/*
 * Stores and loads image items in a file, framing the larger ones as zlib streams. The size passed
 * by the caller decides between raw and framed on both sides, so reads must repeat the sizes and
 * order of the writes. The reader tracks its own offset and the file's end in ImageFileReader,
 * which OpenImageFile sets up and ReadAt checks and advances.
 */
#include "app/store/image_file.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

namespace kvx {

namespace {

// Shifts fix the byte order as little-endian on any host: 258 is stored as 2, 1, 0, 0.
void PutU32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t GetU32(const uint8_t* at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t{at[i]} << (8 * i);
  return v;
}

// position never exceeds end, so the subtraction cannot wrap. It advances only after a full read,
// so a failed one leaves it where it was.
bool ReadAt(ImageFileReader* r, void* destination, size_t size) {
  if (size > r->end - r->position) return false;
  if (fseeko(r->file, static_cast<off_t>(r->position), SEEK_SET) != 0) return false;
  if (std::fread(destination, 1, size, r->file) != size) return false;
  r->position += size;
  return true;
}

// Writes the bytes; a short write keeps its errno for the caller's report.
bool PutBytes(ImageFileWriter* w, const void* bytes, size_t size) {
  if (std::fwrite(bytes, 1, size, w->file) == size) return true;
  if (w->error == 0) w->error = errno != 0 ? errno : EIO;
  return false;
}

}  // namespace

bool WriteImageItem(const void* source, size_t size, void* writer) {
  auto* w = static_cast<ImageFileWriter*>(writer);
  if (w->file == nullptr) return false;
  if (size <= kRawItemBytes) return size == 0 || PutBytes(w, source, size);
  if (size > std::numeric_limits<uLong>::max()) return false;
  uLongf packed = compressBound(static_cast<uLong>(size));
  // Four bytes in front hold the length, so length and stream go out in one write.
  std::vector<uint8_t> out(4 + size_t{packed});
  if (compress2(out.data() + 4, &packed, static_cast<const Bytef*>(source), static_cast<uLong>(size),
                Z_DEFAULT_COMPRESSION) != Z_OK ||
      packed > std::numeric_limits<uint32_t>::max())
    return false;
  PutU32(out.data(), static_cast<uint32_t>(packed));
  return PutBytes(w, out.data(), 4 + size_t{packed});
}

bool ImageWriterPosition(int mode, uint32_t* position, void* writer) {
  auto* w = static_cast<ImageFileWriter*>(writer);
  if (mode != 0 || w->file == nullptr) return false;
  const off_t at = ftello(w->file);
  if (at < 0 || at > static_cast<off_t>(std::numeric_limits<uint32_t>::max())) return false;
  w->stored = at;
  if (position != nullptr) *position = static_cast<uint32_t>(at);
  return true;
}

bool ReadImageItem(void* destination, size_t size, void* reader) {
  auto* r = static_cast<ImageFileReader*>(reader);
  if (r->file == nullptr) return false;
  if (size <= kRawItemBytes) return size == 0 || ReadAt(r, destination, size);
  if (size > std::numeric_limits<uLong>::max()) return false;
  uint8_t word[4];
  // This moves the position past the length word, and a later failure does not move it back.
  if (!ReadAt(r, word, sizeof word)) return false;
  const uint32_t packed = GetU32(word);
  // Refused before allocating: no stream of this size can be that long.
  if (packed > compressBound(static_cast<uLong>(size)) || packed > r->end - r->position)
    return false;
  std::vector<uint8_t> in(packed);
  if (!ReadAt(r, in.data(), packed)) return false;
  // uncompress takes the room in got and returns the bytes produced. A longer stream fails for
  // lack of room, while a shorter one gives Z_OK, so the count must be compared too.
  uLongf got = static_cast<uLongf>(size);
  return uncompress(static_cast<Bytef*>(destination), &got, in.data(), packed) == Z_OK &&
         got == size;
}

bool ImageReaderPosition(int mode, uint32_t* position, void* reader) {
  auto* r = static_cast<ImageFileReader*>(reader);
  if (mode == 0) {
    r->stored = r->position;
    if (position != nullptr) *position = static_cast<uint32_t>(r->position);
    return true;
  }
  if (mode != 1) return false;
  r->position = r->stored;
  return true;
}

bool OpenImageFile(const char* path, int64_t start, ImageFileReader* reader) {
  *reader = ImageFileReader{};
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  ImageFileReader r;
  r.file = f;
  bool ok = fseeko(f, 0, SEEK_END) == 0;
  const off_t end = ok ? ftello(f) : -1;
  // With at least 4 bytes, end - 4 below cannot wrap.
  ok = ok && end >= 4;
  if (ok) r.end = static_cast<uint64_t>(end);
  if (ok && start < 0) {
    uint8_t word[4];
    // In a file of 5000 bytes the word is read at 4996, which is also the highest start accepted.
    r.position = r.end - 4;
    ok = ReadAt(&r, word, sizeof word);
    start = GetU32(word);
  }
  // The image holds at least its start position, the file's last 4 bytes.
  ok = ok && start >= 0 && static_cast<uint64_t>(start) <= r.end - 4;
  if (!ok) {
    std::fclose(f);
    return false;
  }
  r.position = static_cast<uint64_t>(start);
  *reader = r;
  return true;
}

bool OpenAppendedImage(const char* path, ImageFileReader* reader) {
  if (!OpenImageFile(path, -1, reader)) return false;
  // position still holds the start here, as nothing has been read from the image yet.
  if (reader->position > 0) return true;
  CloseImageFile(reader);
  return false;
}

// Clearing the pointer makes a second close do nothing and later item reads return false.
void CloseImageFile(ImageFileReader* reader) {
  if (reader->file != nullptr) std::fclose(reader->file);
  reader->file = nullptr;
}

}  // namespace kvx
