/*
 * Finds extension modules on disk, installs them and makes their functions known to the engine as
 * library rows. LoadExtensionFolder picks the files and LoadExtensionDll opens each one and tells
 * the two module styles apart by their exports. A new-style module brings its own table,
 * registered at once, while the descriptors of old-style modules are converted into rows in the
 * host's shared array and registered together at the end of the folder call. Those rows lead back
 * to CallOldStyleExtension, with the function's address as selector. The ExtensionHost records
 * what UnloadAllExtensions must later take down.
 */
#include "host/extension_loader.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "engine/core/error_codes.h"
#include "host/extension_callbacks.h"
#include "host/shared_module.h"

namespace kvx {

// A new-style module's table is read as the engine's own rows.
static_assert(sizeof(KvxLibraryEntry) == sizeof(LibraryEntry));
// Equal sizes would not reveal two swapped fields, so the offsets are compared too.
// LoadExtensionDll casts the module's table pointer directly and relies on this match.
static_assert(offsetof(KvxLibraryEntry, selector) == offsetof(LibraryEntry, selector));
static_assert(offsetof(KvxLibraryEntry, aux) == offsetof(LibraryEntry, aux));
static_assert(offsetof(KvxLibraryEntry, name) == offsetof(LibraryEntry, name));
static_assert(offsetof(KvxLibraryEntry, min_inputs) == offsetof(LibraryEntry, min_inputs));
static_assert(offsetof(KvxLibraryEntry, max_outputs) == offsetof(LibraryEntry, max_outputs));

namespace {

// Folds ASCII letters only and does not depend on the locale.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The address of an export as the function type the interface gives it.
template <typename F>
F Export(SharedModule module, const char* name) {
  // A missing export stays null through the cast, and callers test for that. The compiler cannot
  // check that F fits the export.
  return reinterpret_cast<F>(FindModuleExport(module, name));
}

// Only the file name is folded to lower case, so kExtensionSuffix itself must be written in lower
// case. A name that is nothing but the suffix is refused.
bool HasSuffix(const std::string& name) {
  const size_t n = sizeof kExtensionSuffix - 1;
  if (name.size() <= n) return false;
  for (size_t k = 0; k < n; ++k)
    if (Lower(name[name.size() - n + k]) != kExtensionSuffix[k]) return false;
  return true;
}

// A requested name reaches the file system only as the start of a file
// name in the folder: no separators, no parent folders, not empty.
bool NameAllowed(const char* names, int32_t length) {
  // This test comes first because a negative length would turn into a huge size_t below.
  if (length <= 0) return false;
  const std::string_view s(names, static_cast<size_t>(length));
  return s.find('/') == s.npos && s.find('\\') == s.npos && s.find("..") == s.npos &&
         s.find('\0') == s.npos;
}

// A limit of an old-style descriptor: the low byte of its word.
int8_t LowByte(int32_t x) { return static_cast<int8_t>(static_cast<uint8_t>(x & 0xff)); }

// One row is kept back for the empty row that ends the table. With 4 rows in total, counts 0 to 2
// would pass and 3 would not, leaving the last row for LoadExtensionFolder.
bool RowFree(const ExtensionHost& host) { return host.entry_count + 1 < kExtensionEntryRows; }

// Builds the marker row and the descriptors' rows of an old-style module.
void AddOldStyleRows(ExtensionHost* host, const std::string& file_name,
                     const KvxExtensionFunctionDescriptor* d, int32_t n) {
  if (n <= 0 || d == nullptr || !RowFree(*host)) return;
  // The section is the file name up to its first dot, so "abc.v2.x" gives "abc".
  const std::string section = file_name.substr(0, file_name.find('.'));
  host->entries[host->entry_count++] = LibraryRow(RowKind::kSection, section.c_str());
  for (int32_t i = 0; i < n && RowFree(*host); ++i) {
    // A leading '<' is a flag and not part of the callable name; it survives only in the row's
    // last value, 1 with it and -1 without.
    const char* name = d[i].name[0] == '<' ? d[i].name + 1 : d[i].name;
    // A row without a name would end the table; one without a function
    // could not be called.
    if (name[0] == 0 || d[i].function == nullptr) continue;
    // Only the low byte counts, read as signed: 0xff becomes -1 and 0x102 becomes 2.
    const RowLimits limits{LowByte(d[i].min_inputs), LowByte(d[i].max_inputs),
                           LowByte(d[i].min_outputs), LowByte(d[i].max_outputs)};
    char cut[kLibraryNameBytes] = {};
    // The length limit keeps the read inside the descriptor's field even when the name has no
    // terminator, also after skipping '<'.
    std::memcpy(cut, name, strnlen(name, sizeof d[i].name - 1));
    // The module's own name, stored as it is.
    host->entries[host->entry_count++] =
        LibraryRow(RowKind::kBuiltin, cut, limits, &CallOldStyleExtension,
                   reinterpret_cast<uintptr_t>(d[i].function), d[i].name[0] == '<' ? 1 : -1);
  }
}

}  // namespace

// Resolves the running program through Linux's /proc link. A failure gives an empty string and no
// exception.
std::string ProgramFolder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.parent_path().string();
}

// Matches the whole name or the part before a dot, ignoring case: "ABC" fits "abc" and "abc.x" but
// not "abcd.x", where 'd' follows the third letter.
bool ExtensionNameMatches(const char* file_name, const char* names, int32_t names_length) {
  int32_t i = 0;
  for (; file_name[i] != 0 && i < names_length; ++i)
    if (Lower(file_name[i]) != Lower(names[i])) return false;
  return i == names_length && (file_name[i] == 0 || file_name[i] == '.');
}

// Returns kOk without opening the file when the name filter does not match, so a skipped file is
// not an error and is not reported.
int LoadExtensionDll(ExtensionHost* host, EngineContext* ctx, char mode, const char* path,
                     const char* names, int32_t names_length, ExtensionReport report,
                     void* report_argument) {
  const char* slash = std::strrchr(path, '/');
  const std::string file_name = slash != nullptr ? slash + 1 : path;
  if (names != nullptr && !ExtensionNameMatches(file_name.c_str(), names, names_length)) return kOk;
  SharedModule module = OpenSharedModule(path);
  if (module == nullptr) return kErrInit;

  const auto version = Export<KvxExtensionsVersionFn>(module, "GetKVXExtensionsVersion");
  const auto install = Export<KvxInstallExtensionsFn>(module, "InstallKVXExtensions");
  const auto old_install = Export<KvxInstallFn>(module, "InstallFn");
  // The version function is called only when both new-style exports exist. On a mismatch the
  // module can still load through InstallFn if it has one.
  if (version != nullptr && install != nullptr && version() == KVX_EXTENSIONS_VERSION) {
    // Checked before install runs, so closing the module is all the cleanup needed.
    if (host->new_count >= kMaxExtensionModules) {
      CloseSharedModule(module);
      return kErrInit;
    }
    const KvxLibraryEntry* table = nullptr;
    install(ctx, mode, &table);
    const auto* rows = reinterpret_cast<const LibraryEntry*>(table);
    if (rows != nullptr) {
      // A table registered already (the same module loaded twice) is not
      // recorded again, so it is unloaded and shut down once.
      if (int rc = RegisterLibrary(ctx, rows, true)) return rc;
    }
    // A module that supplied no table is recorded too, so that its shutdown function still runs.
    host->new_style[host->new_count++] = {
        rows, Export<KvxShutdownExtensionsFn>(module, "ShutdownKVXExtensions")};
  } else if (old_install != nullptr) {
    KvxExtensionCallbacks cb;
    FillExtensionCallbacks(ctx, &cb);
    const KvxExtensionFunctionDescriptor* descriptors = nullptr;
    const int32_t n = old_install(&cb, &descriptors);
    const LibraryEntry* first = &host->entries[host->entry_count];
    AddOldStyleRows(host, file_name, descriptors, n);
    if (host->old_count < kMaxExtensionModules)
      host->old_style[host->old_count++] = {first, Export<KvxShutdownFn>(module, "ShutdownFn")};
  } else {
    CloseSharedModule(module);
    return kErrInit;
  }
  if (report != nullptr) report(path, report_argument);
  return kOk;
}

int LoadExtensionFolder(ExtensionHost* host, EngineContext* ctx, char mode, const char* folder,
                        bool single, const char* names, int32_t names_length,
                        ExtensionReport report, void* report_argument) {
  if (names != nullptr && !NameAllowed(names, names_length)) return kErrInit;
  // Rows added from here on belong to this call and form one table.
  const int32_t first_row = host->entry_count;
  int rc = kOk;
  if (single) {
    // In single mode, folder is the path of the module file itself, so there is no default to fall
    // back on.
    if (folder == nullptr) return kErrInit;
    rc = LoadExtensionDll(host, ctx, mode, folder, names, names_length, report, report_argument);
  } else {
    const std::string dir =
        folder != nullptr ? std::string(folder) : ProgramFolder() + "/" + kDefaultExtensionFolder;
    std::vector<std::string> files;
    std::error_code ec;
    // A folder that is missing or unreadable sets ec and ends the scan without an exception; with
    // no files found, the result is still kOk.
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (HasSuffix(name) && it->is_regular_file(ec)) files.push_back(name);
    }
    // Directory order is unspecified; sorting makes the load order repeatable.
    std::sort(files.begin(), files.end());
    // A module that fails to load does not stop the others or change the result.
    for (const std::string& name : files) {
      if (host->new_count >= kMaxExtensionModules) break;
      const std::string path = dir + "/" + name;
      // A path is never cut: a cut one could name another file.
      if (path.size() > static_cast<size_t>(kMaxExtensionPathBytes)) continue;
      (void)LoadExtensionDll(host, ctx, mode, path.c_str(), names, names_length, report,
                             report_argument);
    }
  }
  if (host->entry_count > first_row) {
    // The empty row ends the table and must be in place before registration. RowFree has kept
    // space for it.
    host->entries[host->entry_count++] = LibraryEntry{};
    if (int e = RegisterLibrary(ctx, &host->entries[first_row], true); e != kOk && rc == kOk)
      rc = e;
  }
  return rc;
}

// Reverses the cast made in AddOldStyleRows: the selector is the extension function's address.
int CallOldStyleExtension(EngineContext* ctx, int nargin, int nargout, uintptr_t selector) {
  return CallExtensionFunction(ctx, reinterpret_cast<KvxExtensionFunction>(selector), nargin,
                               nargout);
}

// Takes modules down in reverse order of loading within each style, new style first. Each count
// drops before its module is handled, so a second call finds nothing left to shut down.
void UnloadAllExtensions(ExtensionHost* host, EngineContext* ctx) {
  while (host->new_count > 0) {
    const ExtensionHost::NewStyle m = host->new_style[--host->new_count];
    if (m.table != nullptr) UnregisterLibrary(ctx, m.table, true);
    // Shutdown follows unregistering, so the engine has been told to give up the table before the
    // module cleans up.
    if (m.shutdown != nullptr) m.shutdown(ctx);
  }
  KvxExtensionCallbacks cb;
  FillExtensionCallbacks(ctx, &cb);
  while (host->old_count > 0) {
    const ExtensionHost::OldStyle m = host->old_style[--host->old_count];
    UnregisterLibrary(ctx, m.first, true);
    if (m.shutdown != nullptr) m.shutdown(&cb);
  }
}

// Adapts the loader to an untyped host pointer, which must point to an ExtensionHost; no load
// reports are made on this path.
int LoadFrameworkExtensions(EngineContext* ctx, char mode, const char* folder, bool single,
                            const char* names, int32_t names_length, void* host) {
  return LoadExtensionFolder(static_cast<ExtensionHost*>(host), ctx, mode, folder, single, names,
                             names_length, nullptr, nullptr);
}

void UnloadFrameworkExtensions(EngineContext* ctx, void* host) {
  UnloadAllExtensions(static_cast<ExtensionHost*>(host), ctx);
}

}  // namespace kvx
