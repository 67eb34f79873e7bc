#include "app/session/data_files.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/handlers/handler_executor.h"
#include "app/handlers/host_interface.h"
#include "app/language/application_loading.h"
#include "app/language/zv_tokens.h"
#include "app/store/framework_errors.h"
#include "app/store/instance_texts.h"
#include "app/store/instance_values.h"
#include "app/store/instances.h"
#include "app/store/name_table.h"
#include "app/store/record_list.h"
#include "app/store/var_store.h"
#include "engine/compiler/function_table.h"
#include "engine/compiler/library_text.h"
#include "engine/compiler/search_path.h"
#include "engine/core/blocks.h"
#include "engine/core/call_frame.h"
#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/registry.h"
#include "engine/core/stack_ops.h"
#include "engine/core/stream.h"
#include "engine/core/unicode.h"
#include "engine/core/value_access.h"
#include "engine/core/value_format.h"
#include "engine/core/values.h"
#include "engine/interp/calls.h"
#include "engine/interp/interpreter_loop.h"
#include "engine/interp/name_resolution.h"
#include "engine/textio/value_source.h"

namespace kvx {

namespace {

constexpr char kSavedHelpLine[] = "Saved as ZV file (default values are new).";
constexpr char kHeaderTag[] = "%ZV ";

// ---- Writing ------------------------------------------------------------------

struct Out {
  EngineContext* ctx;
  int32_t fd;
  int32_t line_ending;
  int rc = kOk;
  void Put(const char* text, size_t length) {
    if (rc == kOk && length > 0) rc = StreamWrite(ctx, fd, text, static_cast<int32_t>(length));
  }
  void Put(const std::string& text) { Put(text.data(), text.size()); }
  void Eol() {
    static const char* const kEol[] = {"\r", "\n", "\r\n"};
    const int32_t mode = line_ending >= 0 && line_ending <= 2 ? line_ending : 1;
    Put(kEol[mode], std::strlen(kEol[mode]));
  }
};

// The kept source without its data block, with the help line added.
void WriteSourceForSave(Out& out, const RecordText& source) {
  ZvText t{source.text, source.length, 0, 1};
  int32_t copied = 0;
  bool at_line = true;  // the text's start counts as a line's start
  for (;;) {
    if (SkipZvBlanks(t)) at_line = true;
    if (t.AtEnd()) break;
    const int32_t word = t.pos;
    int32_t start = 0, length = 0, first = 0;
    if (at_line) {
      at_line = false;
      if (t.Peek() == '{' && t.Peek(1) == '@') {
        // Words inside a block are never keywords.
        if (ParseTextBlock(t, &start, &length, &first) == kOk) continue;
        t.pos = word;
      } else if (MatchZvKeyword(t, "data")) {
        // Up to the line break before this line; the block is left out.
        int32_t end = word;
        while (end > copied && source.text[end - 1] != '\n' && source.text[end - 1] != '\r') --end;
        while (end > copied && (source.text[end - 1] == '\n' || source.text[end - 1] == '\r')) --end;
        if (ParseTextBlock(t, &start, &length, &first) == kOk) {
          out.Put(source.text + copied, static_cast<size_t>(end - copied));
          copied = t.pos;
        }
        continue;
      } else if (MatchZvKeyword(t, "help")) {
        if (ParseTextBlock(t, &start, &length, &first) == kOk) {
          const int32_t close = t.pos - 2;  // the block's closing "@}"
          out.Put(source.text + copied, static_cast<size_t>(close - copied));
          out.Eol();
          out.Put(kSavedHelpLine, sizeof kSavedHelpLine - 1);
          out.Eol();
          copied = close;
        }
        continue;
      }
    }
    while (!t.AtEnd()) {
      const char c = t.Peek();
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '%' ||
          (c == '/' && (t.Peek(1) == '/' || t.Peek(1) == '*')))
        break;
      ++t.pos;
    }
    if (t.pos == word) ++t.pos;
  }
  out.Put(source.text + copied, static_cast<size_t>(source.length - copied));
  out.Eol();
  out.Put("data", 4);
  out.Eol();
  out.Put("{@", 2);
  out.Eol();
}

// One statement "name = value;" of the value on top (removed).
int DumpTop(EngineContext* ctx, int32_t fd, const char* name, int32_t precision) {
  int32_t length = 0;
  return DumpValue(ctx, nullptr, 0, &length, fd, name, static_cast<int32_t>(std::strlen(name)),
                   false, precision);
}

// The layout statements; an error skips the rest up to "_plotparam".
void WriteLayout(ZvMemoryBlock* block, int32_t instance, int32_t fd, int32_t precision) {
  EngineContext* ctx = BlockEngine(block);
  const InstanceRecord* record = FindInstance(block, instance);
  const bool free_layout = record != nullptr && record->free_layout != 0;
  bool skipping = false;
  bool help_failed = false;
  for (int32_t i = 0; i < kDataLayoutCount; ++i) {
    const DataLayoutItem& item = kDataLayout[i];
    if (item.builtin == nullptr) continue;  // "_plot3d" comes with "_plotprops"
    const std::string_view var = item.variable;
    const bool text = var == "_title" || var == "_version" || var == "_help";
    if (!text && var != "_winsize") {
      if (skipping) continue;
      const bool free_only = var == "_plotpos" || var == "_plotsize" || var == "_plotspring";
      if (free_only && !free_layout) continue;
      const int outputs = var == "_plotprops" ? 2 : 1;
      int rc = CallUnderInstance(block, instance, item.builtin, 0, outputs);
      if (rc == kOk && var == "_plots" && !IsChar(ctx, 0)) {
        PopValue(ctx);
        rc = kErrWrongType;
      }
      if (rc == kOk) rc = DumpTop(ctx, fd, item.variable, precision);
      if (rc == kOk && outputs == 2) rc = DumpTop(ctx, fd, "_plot3d", precision);
      if (rc != kOk) skipping = true;
      continue;
    }
    if (text) {
      const char which = var == "_title" ? 't' : var == "_version" ? 'v' : 'h';
      // Text the application did not set at run time is skipped, which is
      // not a failure: only a failed write of "_help" holds "_winsize" back.
      if (PushInstanceText(block, instance, which, true) != kOk) continue;
      const int rc = DumpTop(ctx, fd, item.variable, precision);
      if (var == "_help") help_failed = rc != kOk;
      continue;
    }
    if (help_failed) continue;
    if (CallUnderInstance(block, instance, item.builtin, 0, 1) == kOk)
      (void)DumpTop(ctx, fd, item.variable, precision);
  }
}

// Tells only whether a candidate is a file that can be read, so that the
// search stops at the candidate the reader would open.
int CandidateExists(const char* candidate, bool url, char*, int32_t, int32_t*) {
  struct stat st {};
  if (url || stat(candidate, &st) != 0 || !S_ISREG(st.st_mode)) return kErrFileNotFound;
  return kOk;
}

// The real path of path (symbolic links and "." parts resolved), or empty.
std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.empty() ? "." : path.c_str(), resolved) != nullptr ? std::string(resolved)
                                                                          : std::string();
}

// True when the file the library search would open for name lies outside
// the folder it was found in once symbolic links are followed: a link
// beside the data file must not lead elsewhere any more than a ".." part.
bool FoundFileLeavesItsFolder(EngineContext* ctx, const char* name, int32_t length,
                              const char* hint) {
  const std::string wanted(name, static_cast<size_t>(length));
  const auto reader = reinterpret_cast<BuiltinFunction>(
      reinterpret_cast<void (*)()>(&ReadLibraryFileHook));
  const LibraryEntry* e = nullptr;
  int32_t index = 0;
  while ((e = FindBuiltin(ctx, "+readlib", e, 0, &index)) != nullptr) {
    if (e->function != reader) continue;
    const auto* source = reinterpret_cast<const LibraryFileSource*>(EntrySelector(ctx, *e));
    if (source == nullptr || source->path == nullptr) continue;
    char candidate[kCandidatePathBytes] = {};
    int32_t found_length = 0, url = 0;
    if (FindLibraryFile(source->path, wanted.c_str(), nullptr, hint, candidate, &CandidateExists,
                        nullptr, 0, &found_length, &url) != kOk)
      continue;
    // The folder is the candidate less the name; a path template that
    // placed the name elsewhere counts from the candidate's own folder.
    std::string found(candidate);
    std::string folder;
    if (found.size() >= wanted.size() &&
        found.compare(found.size() - wanted.size(), wanted.size(), wanted) == 0) {
      folder = found.substr(0, found.size() - wanted.size());
    } else {
      const size_t slash = found.find_last_of(source->path->separator);
      folder = slash == std::string::npos ? "" : found.substr(0, slash + 1);
    }
    const std::string real_folder = RealPath(folder);
    const std::string real_file = RealPath(found);
    if (real_folder.empty() || real_file.empty()) return true;
    const std::string inside = real_folder.back() == '/' ? real_folder : real_folder + "/";
    return real_file.compare(0, inside.size(), inside) != 0;
  }
  return false;
}

}  // namespace

bool NameLeavesSearchPlaces(const char* name, int32_t length) {
  if (length > 0 && (name[0] == '/' || name[0] == '\\')) return true;
  int32_t part = 0;  // start of the current folder part
  for (int32_t i = 0; i <= length; ++i) {
    const char c = i < length ? name[i] : '/';
    if (c == ':') return true;
    if (c != '/' && c != '\\') continue;
    if (i - part == 2 && name[part] == '.' && name[part + 1] == '.') return true;
    part = i + 1;
  }
  return false;
}

int ParseDataFileHeader(const char* text, int32_t length, char* name, int32_t capacity,
                        int32_t* out_length) {
  if (text == nullptr || length < 5 || std::memcmp(text, kHeaderTag, 4) != 0) return kZvNotZVD;
  int32_t end = 4;
  while (end < length && static_cast<unsigned char>(text[end]) > 32) ++end;
  const int32_t n = end - 4;
  // A name that does not fit is a malformed header, not a memory shortage.
  if (n >= capacity) return kZvSyntaxError;
  std::memcpy(name, text + 4, static_cast<size_t>(n));
  name[n] = 0;
  if (out_length != nullptr) *out_length = n;
  return kOk;
}

int SaveApplicationData(ZvMemoryBlock** block_ref, int32_t instance, int32_t fd,
                        bool as_application, int32_t precision) {
  ZvMemoryBlock* block = *block_ref;
  EngineContext* ctx = BlockEngine(block);
  if (const int rc = FindInstanceHeader(block, instance, nullptr); rc != kOk) return rc;
  Out out{ctx, fd, block->line_ending};
  const std::string charset =
      block->charset_name != nullptr ? std::string("// charset=") + block->charset_name : "";
  if (as_application) {
    RecordText source;
    int32_t at = 0;
    if (FindFirstRecord(block, instance, kRecordSourceText, &at) != kOk)
      return kZvZVSrcNotAvailable;
    if (const int rc = GetSourceText(block, instance, &source); rc != kOk) return rc;
    if (!charset.empty()) {
      out.Put(charset);
      out.Eol();
    }
    WriteSourceForSave(out, source);
    if (out.rc != kOk) return out.rc;
  }
  (void)StreamSetBuffering(ctx, fd, 1);
  const int32_t frame = ctx->current_frame;
  int rc = kOk;
  int32_t output = 0;
  if (FindFirstRecord(block, instance, kRecordOutput, &output) == kOk) {
    int32_t header = 0;
    (void)FindInstanceHeader(block, instance, &header);
    HandlerRun run;
    run.event_code = kEventInit;
    run.fd = fd;
    run.kind_text = "output";
    rc = ExecuteHandler(block_ref, instance, output + 2 - header, run);
    block = *block_ref;
    ctx = BlockEngine(block);
  } else {
    const RecordText name = GetInstanceName(block, instance);
    if (name.length > 0) {
      out.Put(kHeaderTag, 4);
      out.Put(name.text, static_cast<size_t>(name.length));
      out.Eol();
      out.Eol();
    }
    if (!as_application && !charset.empty()) {
      out.Put(charset);
      out.Eol();
    }
    rc = out.rc;
    for (const int32_t id : DumpableUserVariables(block, instance)) {
      if (rc != kOk) break;
      if (!HasVariableValue(BlockVarStore(block), instance, 0, id)) continue;
      const std::string var = NameOfId(block, id);
      if (!PushStoredValue(block, instance, 0, id, &rc)) {
        if (rc != kOk) break;
        rc = PushEmpty(ctx);
      }
      if (rc == kOk) rc = DumpTop(ctx, fd, var.c_str(), precision);
    }
    if (rc != kOk) {
      if (ctx->current_frame > frame) UnwindFrames(ctx, frame + 1);
      (void)StreamSetBuffering(ctx, fd, 0);
      return rc;
    }
    WriteLayout(block, instance, fd, precision);
  }
  if (as_application && rc == kOk) {
    out.ctx = ctx;
    out.Eol();
    out.Put("@}", 2);
    out.Eol();
    rc = out.rc;
  }
  if (ctx->current_frame > frame) UnwindFrames(ctx, frame + 1);
  (void)StreamSetBuffering(ctx, fd, 0);
  return rc;
}

int OpenApplicationOrData(ZvMemoryBlock** block_ref, int32_t* out_id, const char* name,
                          int32_t name_length, const char* library_path, const char* text,
                          int32_t length, bool keep_source, bool* out_is_data,
                          ExtensionCallback extension, void* extension_argument) {
  const int32_t n = name_length < 0 ? static_cast<int32_t>(std::strlen(name)) : name_length;
  if (const char* lib = GetFileExtension(BlockEngine(*block_ref), 'l'); lib != nullptr) {
    std::string suffixes(lib);
    suffixes.push_back('\0');
    if (MatchExtension(std::string(name, static_cast<size_t>(n)).c_str(), n, suffixes.c_str(), true))
      return kZvCannotOpenLib;
  }
  char app[kDataFileNameBytes];
  int32_t app_length = 0;
  const int header = ParseDataFileHeader(text, length, app, sizeof app, &app_length);
  ZvParseRequest request;
  request.library_path = library_path;
  request.keep_source = keep_source;
  request.extension = extension;
  request.extension_argument = extension_argument;
  if (header == kZvNotZVD) {
    request.name = name;
    request.name_length = n;
    request.text = text;
    request.text_length = length;
    const int rc = LoadApplicationWithRetry(block_ref, out_id, request);
    if (rc == kOk && out_is_data != nullptr) *out_is_data = false;
    return rc;
  }
  if (header != kOk) return header;
  // The application is found by its name beside the data file and along
  // the search path: a name that leaves those places (an absolute path, a
  // ".." part, a drive or URL scheme) is not looked for at all, and neither
  // is one whose file there is a symbolic link to a place outside its folder.
  if (out_is_data != nullptr) *out_is_data = true;
  if (NameLeavesSearchPlaces(app, app_length) ||
      FoundFileLeavesItsFolder(BlockEngine(*block_ref), app, app_length, library_path)) {
    return RaiseErrorCode(BlockEngine(*block_ref), kErrLibNotFound, -1, 0, app_length, app);
  }
  // The application named in the header: the parser reads it by name
  // through the library readers, with this whole text as its data text.
  request.name = app;
  request.name_length = app_length;
  request.data_text = text;
  request.data_length = length;
  return LoadApplicationWithRetry(block_ref, out_id, request);
}

}  // namespace kvx
