// File-type registration with the desktop: the ZV and ZVD file types and the
// program's own entry, written as freedesktop files under the data home.
//
// A file type is a desktop entry "<data home>/applications/<ProgID>.desktop"
// (its name, the open command, the Print action and the MIME type it opens)
// and a MIME package "<data home>/mime/packages/<ProgID>.xml" that maps the
// extension's glob to that MIME type. The program's own entry (the
// counterpart of an application-path entry) is the desktop entry
// "<data home>/applications/Morvalen.App.<base name>.desktop" whose Exec
// value is the executable. Each key is written and compared on its own, so
// a registration can be found in part; nothing is ever written outside the
// data home.
#pragma once

#include <string>
#include <string_view>

namespace kvx {

// Where registrations go and which program they run.
struct FileTypeSite {
  std::string data_home;   // empty: nothing can be written or found
  std::string executable;  // the program's path as the system gives it
  // Run with "<data home>/mime" after a MIME package is written, when it is
  // found on the search path; empty: nothing is run.
  std::string mime_tool;
};

// One file type.
struct FileTypeInfo {
  const char* prog_id;
  const char* description;
  const char* extension;  // with its dot
  bool dde_open;          // has no counterpart on the desktop: nothing is written for it
  bool print_verbs;       // the Print action (the print-to verb has no counterpart)
  const char* mime_type;  // null: the type opens its own MIME type (AssociationMimeType)
  const char* icon_index; // has no counterpart (the program has no icon files)
};

inline constexpr FileTypeInfo kZvFileType = {"Morvalen.ZVFile", "Morvalen ZV File", ".zv",
                                             false, true, "application/x-morvalen", "1"};
inline constexpr FileTypeInfo kZvdFileType = {"Morvalen.ZVDFile", "Morvalen ZVD File", ".zvd",
                                              false, true, nullptr, "2"};

// The data home: $XDG_DATA_HOME when it is an absolute path, else
// $HOME/.local/share; empty without either.
std::string DesktopDataHome();

// The MIME type the type's extension is mapped to: its own MIME type, else
// "application/x-" followed by the lower-case ProgID.
std::string AssociationMimeType(const FileTypeInfo& type);

// One argument of an Exec value, quoted by the desktop-entry rules: always in
// double quotes, with '"', '`', '$' and '\' escaped, '%' doubled, and the
// string escapes of the value applied on top. False (nothing written) when
// the text is not well-formed UTF-8 or holds a NUL.
bool QuoteExecArgument(std::string_view text, std::string* out);

// Paths of the files of a registration.
std::string FileTypeEntryPath(const FileTypeSite& site, const FileTypeInfo& type);
std::string FileTypePackagePath(const FileTypeSite& site, const FileTypeInfo& type);
std::string AppPathEntryPath(const FileTypeSite& site);

// The keys of a desktop entry: set one key of a group (creating the file,
// its folders and the group as needed; the file is replaced whole, never
// left half written), compare one value exactly (case and length), and
// tell whether a key is there.
bool WriteDesktopEntryValue(const std::string& path, std::string_view group, std::string_view key,
                            std::string_view value);
bool DesktopEntryValueEquals(const std::string& path, std::string_view group, std::string_view key,
                             std::string_view expected);
bool DesktopEntryValueExists(const std::string& path, std::string_view group,
                             std::string_view key);

// Writes the registration of one type part by part, stopping at the first
// failed write (what was written stays).
void RegisterFileType(const FileTypeSite& site, const FileTypeInfo& type);
// True when every part holds exactly what RegisterFileType writes for this
// executable (its canonical form when long_path is set).
bool CheckFileType(const FileTypeSite& site, const FileTypeInfo& type, bool long_path);
// True when any part of a registration is found: the entry's name or open
// command, the package mapping the extension, and when asked the entry's
// icon or its MIME type.
bool IsFileTypePresent(const FileTypeSite& site, const FileTypeInfo& type,
                       std::string_view extension, bool check_icon, bool check_content_type);

void RegisterAppPath(const FileTypeSite& site);
bool IsAppPathPresent(const FileTypeSite& site);
bool CheckAppPath(const FileTypeSite& site, bool long_path);

// The start-up step: registers each file type and the program's entry only
// when no part of it is found.
void RegisterMissingFileTypes(const FileTypeSite& site);
// The register command: everything, unconditionally.
void RegisterAllFileTypes(const FileTypeSite& site);
// True when the ZV type and the program's entry are registered for this
// executable, as given or in its canonical form.
bool AreFileTypesRegistered(const FileTypeSite& site);

}  // namespace kvx
