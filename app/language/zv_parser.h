// The ZV source parser: turns the text of a ZV application into one new
// instance, its records in the record list, its variables in the variable
// store, and its functions in the engine library "_ZV_" + its name. A text
// that is no application becomes a plain-script instance; a plain KVX
// function file is compiled as a library without instance.
#pragma once

#include <cstdint>
#include <string>

#include "app/store/zv_memory.h"

namespace kvx {

// Called for each "extension" declaration; a non-zero answer ends the parse with it.
using ExtensionCallback = int (*)(ZvMemoryBlock* block, const char* name, int32_t length,
                                  void* argument);

struct ZvParseRequest {
  const char* name = nullptr;  // the application's name, usually its file name
  int32_t name_length = -1;    // -1: NUL-terminated
  const char* library_path = nullptr;  // handed to the engine's library compiling
  const char* text = nullptr;  // the source; null: read by name through the library readers
  int32_t text_length = 0;
  const char* data_text = nullptr;  // a data file's text, kept for the first initialisation
  int32_t data_length = 0;
  bool keep_source = false;  // keep a copy of the source (kind-48 record)
  bool sandboxed = false;    // the source comes from sandboxed code or a sandboxed reader
  // Called from running code (zvload): a text that is no application is not
  // tried as a script, whose preparation would replace the running code.
  bool from_running_code = false;
  ExtensionCallback extension = nullptr;
  void* extension_argument = nullptr;
};

// Parses the source into a new instance; *out_id gets its id, -1 for a
// plain function file. Any error leaves no trace of the instance; framework
// errors carry the line they occurred on.
[[nodiscard]] int ParseZvSource(ZvMemoryBlock* block, int32_t* out_id, const ZvParseRequest& request);

// The instance library's name: "_ZV_" and the application's name up to its
// first ".", cut at 28 characters, every character other than a letter,
// digit or "_" replaced by "_".
std::string InstanceLibraryName(const char* name, int32_t length);

// True when the language codes of the two language strings are equal: the
// parts after the first ";", or the whole strings without one.
bool SameLanguageCode(const char* a, int32_t a_length, const char* b, int32_t b_length);

}  // namespace kvx
