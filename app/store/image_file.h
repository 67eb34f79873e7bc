// The framing of a stored application image in a file. Every write of more
// than 8 bytes is stored as a u32 length and a zlib stream that inflates to
// exactly the bytes written; a write of 8 bytes or fewer is stored raw. The
// reader makes the same calls with the same sizes: a framed read must inflate
// to exactly its size, and a stored length above compressBound of the size or
// past the file's end is refused before anything is allocated. The image's
// last item is the file offset of its first byte, so the last 4 bytes of a
// file with an image appended name where the image starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace kvx {

// Items of at most this many bytes are stored raw.
inline constexpr size_t kRawItemBytes = 8;

// The callbacks through which an image is written and read.
using StateWriteCallback = bool (*)(const void* source, size_t size, void* argument);
using StateReadCallback = bool (*)(void* destination, size_t size, void* argument);
// Mode 0 stores the current position (and gives it out), mode 1 goes back to
// the stored position.
using StatePositionCallback = bool (*)(int mode, uint32_t* position, void* argument);

// Writes items at the end of a file opened for writing (the argument of the
// callbacks below is the writer).
struct ImageFileWriter {
  std::FILE* file = nullptr;
  long long stored = -1;  // position stored by mode 0
  int error = 0;          // errno of the first failed write (0 none)
};
bool WriteImageItem(const void* source, size_t size, void* writer);
// Mode 0 only: the position is the file offset (false above 4 GiB).
bool ImageWriterPosition(int mode, uint32_t* position, void* writer);

// Reads items from a file from a start offset up to the file's end.
struct ImageFileReader {
  std::FILE* file = nullptr;
  uint64_t position = 0;  // next byte to read
  uint64_t end = 0;       // the file's size
  uint64_t stored = 0;    // position stored by mode 0
};
bool ReadImageItem(void* destination, size_t size, void* reader);
bool ImageReaderPosition(int mode, uint32_t* position, void* reader);

// Opens path for reading an image that starts at `start` (a negative start:
// the offset in the file's last 4 bytes). False when the file cannot be read
// or the start does not lie inside the file before its last 4 bytes; the
// reader holds no file then.
bool OpenImageFile(const char* path, int64_t start, ImageFileReader* reader);
// OpenImageFile of an image appended to a program, which starts past it, at
// the offset in the file's last 4 bytes. A program without one (whose last
// 4 bytes name offset 0, its own first byte, as they often do) has none.
bool OpenAppendedImage(const char* path, ImageFileReader* reader);
void CloseImageFile(ImageFileReader* reader);

}  // namespace kvx
