// ZVD data files: an application's variables and figure layout written as
// source text under a header line "%ZV " + the application's name (restored
// by data_restore), and opened together with the application they name.
// The same writer saves the whole application as ZV source whose `data`
// block holds the current values.
#pragma once

#include <cstdint>

#include "app/handlers/data_restore.h"
#include "app/language/zv_parser.h"
#include "app/store/zv_memory.h"

namespace kvx {

// Capacity of the name buffer OpenApplicationOrData parses headers into.
inline constexpr int32_t kDataFileNameBytes = 250;

// The application name of a data file's header, NUL-terminated: 10057 when
// the text has fewer than 5 bytes or does not start with "%ZV ", 10013 when
// the name does not fit the buffer with its NUL. The name runs to the first
// byte of code 32 or below (bytes from 128 on belong to it).
// Whether the application name of a data file's header leaves the places
// it is looked for in: an absolute path, a ".." folder part, or a drive or
// URL scheme (a ":").
bool NameLeavesSearchPlaces(const char* name, int32_t length);

[[nodiscard]] int ParseDataFileHeader(const char* text, int32_t length, char* name,
                                      int32_t capacity, int32_t* out_length);

// Writes the instance's data (as_application: the whole application as ZV
// source with a new data block) to the descriptor through the stream layer.
[[nodiscard]] int SaveApplicationData(ZvMemoryBlock** block_ref, int32_t instance, int32_t fd,
                                      bool as_application, int32_t precision);

// Opens a ZV source, or a data file together with the application its header
// names (read by name through the library readers); *out_is_data (optional)
// tells which. 10058 for a name with the library-file extension.
[[nodiscard]] int OpenApplicationOrData(ZvMemoryBlock** block_ref, int32_t* out_id,
                                        const char* name, int32_t name_length,
                                        const char* library_path, const char* text,
                                        int32_t length, bool keep_source, bool* out_is_data,
                                        ExtensionCallback extension, void* extension_argument);

}  // namespace kvx
