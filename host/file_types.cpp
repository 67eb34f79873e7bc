/*
 * Registers file types and the program itself as freedesktop files under the data home, and reads
 * those files back to tell whether a registration is there or still matches. A key goes through
 * WriteDesktopEntryValue, which reads the whole entry, changes one line and hands the text to
 * ReplaceFile; a MIME package is built in one piece by PackageText. The checks rebuild the
 * expected text with the same helpers as the writers and compare it exactly, so a change of format
 * makes earlier registrations count as different. Nothing is kept in memory between calls: the
 * files are the only state.
 */
#include "host/file_types.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "host/file_replace.h"

// Passed to posix_spawn, so the MIME tool gets this process's environment. POSIX leaves the
// declaration to the program.
extern char** environ;

namespace kvx {
namespace {

// Group names are held without their brackets, which FindGroup and WriteDesktopEntryValue account
// for.
constexpr char kEntryGroup[] = "Desktop Entry";
// The word after "Desktop Action" must equal the identifier listed in the Actions key ("Print;"),
// which is how a desktop ties the action to this group.
constexpr char kPrintGroup[] = "Desktop Action Print";

// Strips spaces and tabs only, so a carriage return at a line's end stays. An all-blank text gives
// an empty string.
std::string Trim(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
  return std::string(s.substr(a, b - a));
}

// Appends to text, so callers pass an empty string; after a read error it may hold part of the
// file. When the file cannot be opened, errno tells why, and WriteDesktopEntryValue relies on
// that.
bool ReadText(const std::string& path, std::string* text) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text->append(buffer, n);
  // fread returns 0 at the end and on an error alike; only ferror tells them apart, and it must be
  // asked before the stream is closed.
  const bool ok = std::ferror(f) == 0;
  std::fclose(f);
  return ok;
}

// Splits without keeping the newlines: "a\n\nb\n" gives "a", "" and "b", with no empty line for
// the final newline. Writing each line back with a newline therefore restores the same text.
bool ReadLines(const std::string& path, std::vector<std::string>* lines) {
  std::string text;
  if (!ReadText(path, &text)) return false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines->push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return true;
}

// Replaces the file with the text: written beside it, then renamed over it.
bool ReplaceFile(const std::string& path, const std::string& text) {
  // With an error code the call reports failure without throwing. Its return value is no use here,
  // being false also when the folders already exist.
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  if (ec) return false;
  FileReplacement file;
  if (!file.Open(path.c_str()) || file.stream() == nullptr) return false;
  // A short write is only recorded; Commit then refuses, removes the new file and returns false,
  // leaving the earlier file in place.
  if (std::fwrite(text.data(), 1, text.size(), file.stream()) != text.size()) file.Fail(errno);
  return file.Commit();
}

bool IsGroupLine(const std::string& line) { return !line.empty() && line[0] == '['; }

// Index of the group's header line, or lines.size().
size_t FindGroup(const std::vector<std::string>& lines, std::string_view group) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (IsGroupLine(lines[i])) {
      // The 2 is for the brackets: "Desktop Entry" has 13 characters and its header 15. Comparing
      // sizes first also keeps substr within the line. With duplicate groups the first one counts.
      const std::string t = Trim(lines[i]);
      if (t.size() == group.size() + 2 && t.back() == ']' && std::string_view(t).substr(1, group.size()) == group)
        return i;
    }
  return lines.size();
}

// Index of the key's line within the group starting at `header`, or 0.
size_t FindKey(const std::vector<std::string>& lines, size_t header, std::string_view key) {
  // Stops at the next header, because Name and Exec occur in both the main and the print group.
  // The search starts past the header, so index 0 can never be a key and is free to mean "not
  // found".
  for (size_t i = header + 1; i < lines.size() && !IsGroupLine(lines[i]); ++i) {
    const size_t eq = lines[i].find('=');
    // A line with '=' is not empty, so its first character can be read. "Name = x" matches Name,
    // while "Name[de]=x" does not.
    if (eq != std::string::npos && lines[i][0] != '#' &&
        Trim(std::string_view(lines[i]).substr(0, eq)) == key)
      return i;
  }
  return 0;
}

// The raw value of a key (spaces after '=' ignored).
bool ReadValue(const std::string& path, std::string_view group, std::string_view key,
               std::string* value) {
  std::vector<std::string> lines;
  if (!ReadLines(path, &lines)) return false;
  const size_t header = FindGroup(lines, group);
  if (header == lines.size()) return false;
  const size_t at = FindKey(lines, header, key);
  if (at == 0) return false;
  // Cuts at the first '=', so a value may itself contain '='. Trailing spaces are kept and count
  // in comparisons.
  std::string_view v = std::string_view(lines[at]).substr(lines[at].find('=') + 1);
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  *value = std::string(v);
  return true;
}

bool IsWellFormedUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The sequence length comes from the lead byte's high bits; 0 marks a byte that cannot start a
    // character, such as a continuation byte. The next line also rejects a sequence cut off by the
    // end of the text.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || c == 0 || i + n > s.size()) return false;
    // The mask keeps the lead byte's payload bits. For E2 82 AC, n is 3 and the mask 0x0f, giving
    // 2, then 0x82, then 0x20AC.
    uint32_t code = n == 1 ? c : c & (0x7fu >> n);
    for (size_t k = 1; k < n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d >> 6) != 2) return false;
      code = (code << 6) | (d & 0x3fu);
    }
    static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    // Refuses overlong forms, surrogates and codes past the Unicode range. C0 AF decodes to 0x2F,
    // below the 0x80 that two bytes must at least hold.
    if (code < kLeast[n] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return false;
    i += n;
  }
  return true;
}

// A character and the text written in its place.
struct Escape {
  char c;
  const char* with;
};
// The string escapes of a desktop-entry value, and of XML text.
constexpr Escape kValueEscapes[] = {{'\\', "\\\\"}, {'\n', "\\n"}, {'\t', "\\t"}, {'\r', "\\r"}};
// Both quote characters are included because PackageText also puts escaped text inside attributes.
constexpr Escape kXmlEscapes[] = {
    {'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&quot;"}, {'\'', "&apos;"}};

// Looks at each input character once and never rescans the output, so the '&' of an inserted
// "&lt;" is not escaped again and the table's order does not matter.
template <size_t N>
std::string EscapeWith(std::string_view s, const Escape (&table)[N]) {
  std::string out;
  for (const char c : s) {
    const Escape* e = std::find_if(table, table + N, [c](const Escape& x) { return x.c == c; });
    if (e != table + N)
      out += e->with;
    else
      out += c;
  }
  return out;
}

std::string EscapeValue(std::string_view s) { return EscapeWith(s, kValueEscapes); }
std::string EscapeXml(std::string_view s) { return EscapeWith(s, kXmlEscapes); }

// Resolves links and relative parts; a path that cannot be resolved is returned as given.
std::string CanonicalPath(const std::string& path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : path;
}

std::string ExecutableFor(const FileTypeSite& site, bool long_path) {
  return long_path ? CanonicalPath(site.executable) : site.executable;
}

// The Exec value running the executable with the given arguments after it.
bool ExecValue(const std::string& executable, std::string_view arguments, std::string* out) {
  // The executable is quoted but the arguments are appended raw: quoting would double the '%' of
  // "%f" and turn the field code into plain text. The output is assigned, not appended to, so
  // callers can reuse one string.
  if (!QuoteExecArgument(executable, out)) return false;
  if (!arguments.empty()) *out += ' ' + std::string(arguments);
  return true;
}

// CheckFileType compares this text byte for byte and IsFileTypePresent searches it for the glob
// attribute, so even a change of spacing affects both.
std::string PackageText(const FileTypeInfo& type) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
         "  <mime-type type=\"" + EscapeXml(AssociationMimeType(type)) + "\">\n"
         "    <comment>" + EscapeXml(type.description) + "</comment>\n"
         "    <glob pattern=\"*" + EscapeXml(type.extension) + "\"/>\n"
         "  </mime-type>\n"
         "</mime-info>\n";
}

// The program at an absolute path when it can be run there. A bare name is
// not looked up on PATH: whoever sets PATH would choose the program.
std::string FindProgram(const std::string& name) {
  if (name.empty() || name[0] != '/') return "";
  struct stat st;
  // The regular-file test is needed because X_OK on a folder means only that it may be searched.
  if (stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(name.c_str(), X_OK) != 0)
    return "";
  return name;
}

// Runs the MIME tool over the data home's MIME folder and waits for it; its
// output is dropped and its result not looked at.
void RefreshMimeDatabase(const FileTypeSite& site) {
  if (site.mime_tool.empty()) return;
  std::string program = FindProgram(site.mime_tool);
  if (program.empty()) return;
  std::string folder = site.data_home + "/mime";
  // The array points into the two strings above, which must stay alive and unchanged until the
  // spawn; the null ends the list.
  std::vector<char*> argv = {program.data(), folder.data(), nullptr};
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return;
  (void)posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  (void)posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    // A signal may interrupt the wait, which is then repeated so that the finished child is
    // collected.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  posix_spawn_file_actions_destroy(&actions);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The base name with every character outside letters, digits, '-', '_' and
// '.' replaced by '_', as desktop-file names ask.
std::string DesktopFileName(const std::string& name) {
  // Works byte by byte, so a two-byte UTF-8 letter becomes two underscores.
  std::string out;
  for (const char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.';
    out += plain ? c : '_';
  }
  return out.empty() ? "morvalen" : out;
}

}  // namespace

std::string DesktopDataHome() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A relative or empty value is passed over; WriteDesktopEntryValue would refuse a path not
  // starting with '/' anyway.
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/share";
  return "";
}

std::string AssociationMimeType(const FileTypeInfo& type) {
  // The ZVD type has none of its own and gets "application/x-morvalen.zvdfile".
  if (type.mime_type != nullptr) return type.mime_type;
  std::string own = "application/x-";
  for (const char* p = type.prog_id; *p != '\0'; ++p)
    own += (*p >= 'A' && *p <= 'Z') ? static_cast<char>(*p - 'A' + 'a') : *p;
  return own;
}

// Two layers of escaping in a fixed order: first the quoting of the argument, then EscapeValue
// over the result. A '$' becomes \$ and then \\$; a single backslash ends up as four. A reader
// undoes them in reverse.
bool QuoteExecArgument(std::string_view text, std::string* out) {
  if (!IsWellFormedUtf8(text)) return false;
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
    if (c == '%') quoted += '%';
  }
  quoted += '"';
  *out = EscapeValue(quoted);
  return true;
}

std::string FileTypeEntryPath(const FileTypeSite& site, const FileTypeInfo& type) {
  return site.data_home + "/applications/" + type.prog_id + ".desktop";
}

std::string FileTypePackagePath(const FileTypeSite& site, const FileTypeInfo& type) {
  return site.data_home + "/mime/packages/" + type.prog_id + ".xml";
}

// Only the base name enters the file name, so copies of the program in different folders share one
// entry, and its Exec value tells which copy it runs.
std::string AppPathEntryPath(const FileTypeSite& site) {
  return site.data_home + "/applications/Morvalen.App." +
         DesktopFileName(BaseName(site.executable)) + ".desktop";
}

// Takes the value as it is to stand in the file, so callers escape it first. Other keys, groups
// and comments are carried over.
bool WriteDesktopEntryValue(const std::string& path, std::string_view group, std::string_view key,
                            std::string_view value) {
  if (path.empty() || path[0] != '/') return false;
  std::vector<std::string> lines;
  // A file that does not exist counts as empty and is created. Any other read failure stops here,
  // since going on would replace an existing file with one holding just this key.
  if (!ReadLines(path, &lines) && errno != ENOENT) return false;
  const std::string line = std::string(key) + "=" + std::string(value);
  const size_t header = FindGroup(lines, group);
  if (header == lines.size()) {
    if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
    std::string header_line = "[";
    header_line.append(group);
    header_line.push_back(']');
    lines.push_back(std::move(header_line));
    lines.push_back(line);
  } else if (const size_t at = FindKey(lines, header, key); at != 0) {
    lines[at] = line;
  } else {
    // Finds the end of the group, then steps back over blank lines so that the key joins the
    // others. With the header at 0, keys at 1 and 2, a blank at 3 and the next header at 4, the
    // line goes in at 3.
    size_t end = header + 1;
    while (end < lines.size() && !IsGroupLine(lines[end])) ++end;
    while (end > header + 1 && Trim(lines[end - 1]).empty()) --end;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(end), line);
  }
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return ReplaceFile(path, text);
}

// The expected text must be in escaped form, as the file holds it. A missing file, group or key
// gives the same false as a different value.
bool DesktopEntryValueEquals(const std::string& path, std::string_view group, std::string_view key,
                             std::string_view expected) {
  std::string value;
  return ReadValue(path, group, key, &value) && value == expected;
}

bool DesktopEntryValueExists(const std::string& path, std::string_view group,
                             std::string_view key) {
  std::string value;
  return ReadValue(path, group, key, &value);
}

void RegisterFileType(const FileTypeSite& site, const FileTypeInfo& type) {
  if (site.data_home.empty()) return;
  const std::string entry = FileTypeEntryPath(site, type);
  std::string exec;
  // The entry's name and kind; these results are not looked at.
  (void)WriteDesktopEntryValue(entry, kEntryGroup, "Type", "Application");
  (void)WriteDesktopEntryValue(entry, kEntryGroup, "Name", EscapeValue(type.description));
  (void)WriteDesktopEntryValue(entry, kEntryGroup, "NoDisplay", "true");
  // From here on a failure ends the registration, so the later parts, MimeType among them, are not
  // touched.
  if (!ExecValue(site.executable, "%f", &exec) ||
      !WriteDesktopEntryValue(entry, kEntryGroup, "Exec", exec))
    return;
  if (type.print_verbs) {
    if (!ExecValue(site.executable, "/p %f", &exec) ||
        !WriteDesktopEntryValue(entry, kEntryGroup, "Actions", "Print;") ||
        !WriteDesktopEntryValue(entry, kPrintGroup, "Name", "Print") ||
        !WriteDesktopEntryValue(entry, kPrintGroup, "Exec", exec))
      return;
  }
  // The package must be on disk before the tool runs, as the tool builds its database from the
  // packages folder. The entry claims the MIME type only after that.
  if (!ReplaceFile(FileTypePackagePath(site, type), PackageText(type))) return;
  RefreshMimeDatabase(site);
  (void)WriteDesktopEntryValue(entry, kEntryGroup, "MimeType", AssociationMimeType(type) + ";");
}

bool CheckFileType(const FileTypeSite& site, const FileTypeInfo& type, bool long_path) {
  if (site.data_home.empty()) return false;
  const std::string executable = ExecutableFor(site, long_path);
  const std::string entry = FileTypeEntryPath(site, type);
  std::string exec;
  if (!DesktopEntryValueEquals(entry, kEntryGroup, "Name", EscapeValue(type.description)))
    return false;
  // The executable's path is part of the value, so a registration made for a program in another
  // folder does not match.
  if (!ExecValue(executable, "%f", &exec) || !DesktopEntryValueEquals(entry, kEntryGroup, "Exec", exec))
    return false;
  if (type.print_verbs &&
      (!ExecValue(executable, "/p %f", &exec) ||
       !DesktopEntryValueEquals(entry, kEntryGroup, "Actions", "Print;") ||
       !DesktopEntryValueEquals(entry, kPrintGroup, "Exec", exec)))
    return false;
  std::string package;
  if (!ReadText(FileTypePackagePath(site, type), &package) || package != PackageText(type))
    return false;
  return DesktopEntryValueEquals(entry, kEntryGroup, "MimeType", AssociationMimeType(type) + ";");
}

// One part is enough, whatever its value, so a registration that points to another executable
// still counts as present.
bool IsFileTypePresent(const FileTypeSite& site, const FileTypeInfo& type,
                       std::string_view extension, bool check_icon, bool check_content_type) {
  if (site.data_home.empty()) return false;
  const std::string entry = FileTypeEntryPath(site, type);
  if (DesktopEntryValueExists(entry, kEntryGroup, "Name") ||
      DesktopEntryValueExists(entry, kEntryGroup, "Exec"))
    return true;
  std::string package;
  // The closing quote belongs to the search: without it ".zv" would also be found in a package for
  // ".zvd".
  if (ReadText(FileTypePackagePath(site, type), &package) && package.find("pattern=\"*" + EscapeXml(extension) + "\"") != std::string::npos)
    return true;
  if (check_icon && DesktopEntryValueExists(entry, kEntryGroup, "Icon")) return true;
  return check_content_type && DesktopEntryValueExists(entry, kEntryGroup, "MimeType");
}

void RegisterAppPath(const FileTypeSite& site) {
  if (site.data_home.empty()) return;
  const std::string entry = AppPathEntryPath(site);
  std::string exec;
  (void)WriteDesktopEntryValue(entry, kEntryGroup, "Type", "Application");
  (void)WriteDesktopEntryValue(entry, kEntryGroup, "Name",
                               DesktopFileName(BaseName(site.executable)));
  (void)WriteDesktopEntryValue(entry, kEntryGroup, "NoDisplay", "true");
  // Without a field code the entry starts the program with no file. This key is the one
  // IsAppPathPresent looks for, so an entry lacking it is written again at the next start-up step.
  if (ExecValue(site.executable, "", &exec))
    (void)WriteDesktopEntryValue(entry, kEntryGroup, "Exec", exec);
}

bool IsAppPathPresent(const FileTypeSite& site) {
  return !site.data_home.empty() &&
         DesktopEntryValueExists(AppPathEntryPath(site), kEntryGroup, "Exec");
}

// long_path changes only the expected Exec value; the entry's file name still comes from the path
// as given, as in RegisterAppPath.
bool CheckAppPath(const FileTypeSite& site, bool long_path) {
  std::string exec;
  return !site.data_home.empty() && ExecValue(ExecutableFor(site, long_path), "", &exec) &&
         DesktopEntryValueEquals(AppPathEntryPath(site), kEntryGroup, "Exec", exec);
}

// Each type is judged on its own. One found in part is left as it is, neither completed nor
// corrected; RegisterAllFileTypes rewrites it.
void RegisterMissingFileTypes(const FileTypeSite& site) {
  for (const FileTypeInfo* type : {&kZvFileType, &kZvdFileType})
    if (!IsFileTypePresent(site, *type, type->extension, true, true)) RegisterFileType(site, *type);
  if (!IsAppPathPresent(site)) RegisterAppPath(site);
}

void RegisterAllFileTypes(const FileTypeSite& site) {
  RegisterFileType(site, kZvFileType);
  RegisterFileType(site, kZvdFileType);
  RegisterAppPath(site);
}

// The type and the program's entry may match in different forms, one as given and the other
// canonical. The ZVD type is not consulted.
bool AreFileTypesRegistered(const FileTypeSite& site) {
  return (CheckFileType(site, kZvFileType, false) || CheckFileType(site, kZvFileType, true)) &&
         (CheckAppPath(site, false) || CheckAppPath(site, true));
}

}  // namespace kvx
