/*
 * Exercises desktop registration of file types against real files in a temporary folder. The
 * fixture builds a site whose data home lies in that folder. Tests register types or the program
 * through it, then read the files back as text or ask the check and presence functions about them.
 * Checks demand exact values, while presence is satisfied by a single part, and many cases turn on
 * that difference. To pose as a moved, linked or homeless program, a test copies the site and
 * changes one field, so copies with the same data home look at the same files. The last test needs
 * no folder: it changes the process environment and puts it back.
 */
#include "host/file_types.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace kvx {
namespace {

// An unreadable file gives "<missing>" instead of an empty string, so a comparison can tell an
// absent file from an empty one.
std::string Read(const std::string& path) {
  std::string text;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return "<missing>";
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  std::fclose(f);
  return text;
}

// Replaces the whole file. A failed assertion returns from this helper but not from the test that
// called it, which goes on with the failure recorded.
void Write(const std::string& path, const std::string& text) {
  // The folders for entries and packages do not exist in a fresh root, and fopen does not create
  // them.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// Replaces the first occurrence of `from` in the file.
void Edit(const std::string& path, const std::string& from, const std::string& to) {
  std::string text = Read(path);
  const size_t at = text.find(from);
  // Stops before writing when the text is not there. This also covers a missing file, since Read
  // then gives "<missing>".
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
  Write(path, text);
}

// Splits an Exec value as a desktop reads it: the value's string escapes
// first, then the quoting of arguments, then "%%" as a literal '%'.
std::vector<std::string> SplitExec(const std::string& value) {
  // The first pass undoes the string escapes over the whole value. The order matters: the file's
  // \\$ must become \$ here so that the second pass can turn it into a plain $.
  std::string line;
  for (size_t i = 0; i < value.size(); ++i) {
    // A lone backslash at the very end has nothing to escape and is kept as it is.
    if (value[i] != '\\' || i + 1 == value.size()) {
      line += value[i];
      continue;
    }
    const char c = value[++i];
    // A character without a special meaning stands for itself, which is also how a doubled
    // backslash becomes one.
    line += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
  }
  std::vector<std::string> args;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ') {
      ++i;
      continue;
    }
    std::string arg;
    if (line[i] == '"') {
      for (++i; i < line.size() && line[i] != '"'; ++i) {
        // Inside quotes a backslash takes the next character literally, so an escaped quote does
        // not end the argument.
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        arg += line[i];
        // The first '%' is already in the argument, so the second of a pair is skipped: /100%%/f
        // %%f reads as /100%/f %f.
        if (line[i] == '%' && i + 1 < line.size() && line[i + 1] == '%') ++i;
      }
      // Steps over the closing quote. If it was absent, the index passes the end of the line and
      // the outer loop ends.
      ++i;
    } else {
      // Unquoted text is copied without unescaping, so a field code such as %f comes out unchanged
      // for the tests to compare.
      for (; i < line.size() && line[i] != ' '; ++i) arg += line[i];
    }
    args.push_back(arg);
  }
  return args;
}

class FileTypesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X's in place, so the name must be a writable array and is copied to
    // root_ afterwards.
    char name[] = "/tmp/kvx_file_types_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root_ = name;
    // Both the data home and the executable contain a space, so the ordinary tests also cover
    // paths that need quoting.
    site_.data_home = root_ + "/data home";
    site_.executable = "/opt/my apps/morvalen";
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // Both helpers read site_ at the time of the call, so they follow a change that a test makes to
  // it.
  std::string Entry(const FileTypeInfo& type) const { return FileTypeEntryPath(site_, type); }
  std::string Package(const FileTypeInfo& type) const { return FileTypePackagePath(site_, type); }

  std::string root_;
  FileTypeSite site_;
};

TEST_F(FileTypesTest, RegisteringWritesTheEntryAndThePackageOfEachType) {
  RegisterFileType(site_, kZvFileType);
  RegisterFileType(site_, kZvdFileType);
  EXPECT_EQ(Entry(kZvFileType), site_.data_home + "/applications/Morvalen.ZVFile.desktop");
  // Comparing the whole text fixes the order of groups and keys as well as their values. The print
  // action repeats the open command with /p before the file.
  EXPECT_EQ(Read(Entry(kZvFileType)),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Morvalen ZV File\n"
            "NoDisplay=true\n"
            "Exec=\"/opt/my apps/morvalen\" %f\n"
            "Actions=Print;\n"
            "MimeType=application/x-morvalen;\n"
            "\n"
            "[Desktop Action Print]\n"
            "Name=Print\n"
            "Exec=\"/opt/my apps/morvalen\" /p %f\n");
  EXPECT_EQ(Read(site_.data_home + "/mime/packages/Morvalen.ZVFile.xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
            "  <mime-type type=\"application/x-morvalen\">\n"
            "    <comment>Morvalen ZV File</comment>\n"
            "    <glob pattern=\"*.zv\"/>\n"
            "  </mime-type>\n"
            "</mime-info>\n");
  // The data type has no MIME type of its own in the table: it opens one
  // made from its ProgID, and its package maps ".zvd" to it.
  EXPECT_EQ(AssociationMimeType(kZvdFileType), "application/x-morvalen.zvdfile");
  const std::string zvd = Read(Entry(kZvdFileType));
  EXPECT_NE(zvd.find("Name=Morvalen ZVD File\n"), std::string::npos);
  EXPECT_NE(zvd.find("MimeType=application/x-morvalen.zvdfile;\n"), std::string::npos);
  const std::string package = Read(Package(kZvdFileType));
  EXPECT_NE(package.find("<mime-type type=\"application/x-morvalen.zvdfile\">"), std::string::npos);
  EXPECT_NE(package.find("<glob pattern=\"*.zvd\"/>"), std::string::npos);
  // The closing quote in the search text matters: without it the search would also match
  // application/x-morvalen.zvdfile and the test would fail on a correct package.
  EXPECT_EQ(package.find("application/x-morvalen\""), std::string::npos);
  EXPECT_TRUE(CheckFileType(site_, kZvFileType, false));
  EXPECT_TRUE(CheckFileType(site_, kZvdFileType, false));
}

// Checks quoting in both directions: the exact bytes written to the file, and the path that
// SplitExec gets back from them.
TEST_F(FileTypesTest, ExecArgumentsKeepEveryPathWhole) {
  struct Case {
    std::string path;
    std::string value;  // as written in the file
  };
  // Two layers of escaping add up. A backslash is doubled for the argument quoting and again as a
  // string escape, so one becomes four, while a tab needs just the string escape and becomes \t.
  const std::vector<Case> cases = {
      {"/usr/bin/morvalen", "\"/usr/bin/morvalen\""},
      {"/my apps/run me", "\"/my apps/run me\""},
      {"/q\"uote/it's", "\"/q\\\\\"uote/it's\""},
      {"/cost$HOME/`id`", "\"/cost\\\\$HOME/\\\\`id\\\\`\""},
      {"/back\\slash", "\"/back\\\\\\\\slash\""},
      {"/100%/f %f", "\"/100%%/f %%f\""},
      {"/semi;colon|pipe&amp>x<y", "\"/semi;colon|pipe&amp>x<y\""},
      {"/tab\there/new\nline", "\"/tab\\there/new\\nline\""},
      {"/caf\xc3\xa9/\xf0\x9f\x93\x88", "\"/caf\xc3\xa9/\xf0\x9f\x93\x88\""},
  };
  for (const Case& c : cases) {
    std::string value;
    ASSERT_TRUE(QuoteExecArgument(c.path, &value)) << c.path;
    EXPECT_EQ(value, c.value) << c.path;
    // Adds a field code as a registered command has. Exactly two arguments must come back: a third
    // would mean that a space in the path split it.
    const std::vector<std::string> args = SplitExec(value + " %f");
    ASSERT_EQ(args.size(), 2u) << c.path;
    EXPECT_EQ(args[0], c.path);
    EXPECT_EQ(args[1], "%f");
  }
  // Text that a desktop entry cannot hold is refused, and nothing is written.
  for (const std::string& bad : {std::string("/x\xff"), std::string("/a\0b", 4),
                                std::string("/\xc0\xaf"), std::string("/\xed\xa0\x80")}) {
    // The refused texts are a stray byte, an embedded null (hence the explicit length of 4), an
    // overlong form of '/' and an encoded surrogate. The preset value shows that a refusal leaves
    // the output alone.
    std::string value = "untouched";
    EXPECT_FALSE(QuoteExecArgument(bad, &value));
    EXPECT_EQ(value, "untouched");
  }
  site_.executable = "/bad\xff/morvalen";
  RegisterFileType(site_, kZvFileType);
  EXPECT_FALSE(DesktopEntryValueExists(Entry(kZvFileType), "Desktop Entry", "Exec"));
  EXPECT_EQ(Read(Package(kZvFileType)), "<missing>");  // writing stopped at the open command
}

TEST_F(FileTypesTest, ChecksCompareEachValueExactly) {
  RegisterFileType(site_, kZvFileType);
  ASSERT_TRUE(CheckFileType(site_, kZvFileType, false));
  struct Case {
    const char* from;
    const char* to;
  };
  // Every edit spoils one value in one way: extra text after a correct start, letter case, another
  // field code, lost quotes or a missing final semicolon.
  const std::vector<Case> edits = {
      {"Name=Morvalen ZV File", "Name=Morvalen ZV File and more"},
      {"Name=Morvalen ZV File", "Name=morvalen zv file"},
      {"Exec=\"/opt/my apps/morvalen\" %f", "Exec=\"/opt/my apps/morvalen\" %F"},
      {"Exec=\"/opt/my apps/morvalen\" /p %f", "Exec=/opt/my apps/morvalen /p %f"},
      {"Actions=Print;", "Actions=Print"},
      {"MimeType=application/x-morvalen;", "MimeType=Application/x-morvalen;"},
  };
  const std::string original = Read(Entry(kZvFileType));
  for (const Case& e : edits) {
    // Starts again from the registered text, so edits do not pile up and a failed check is due to
    // this edit alone.
    Write(Entry(kZvFileType), original);
    Edit(Entry(kZvFileType), e.from, e.to);
    EXPECT_FALSE(CheckFileType(site_, kZvFileType, false)) << e.to;
    // The damaged entry still counts as present, since presence does not compare values.
    EXPECT_TRUE(IsFileTypePresent(site_, kZvFileType, ".zv", true, true)) << e.to;
  }
  Write(Entry(kZvFileType), original);
  Edit(Package(kZvFileType), "*.zv", "*.ZV");
  EXPECT_FALSE(CheckFileType(site_, kZvFileType, false));
  // Spaces around '=' are not part of a key or of its value.
  Write(Entry(kZvFileType), original);
  // Undoes the package edit first. The entry is whole again too, so the spaces added next are the
  // one difference left.
  Edit(Package(kZvFileType), "*.ZV", "*.zv");
  // The first "Name=" is the one in the main group, which becomes "Name = Morvalen ZV File".
  Edit(Entry(kZvFileType), "Name=", "Name = ");
  EXPECT_TRUE(CheckFileType(site_, kZvFileType, false));
}

// A name, an open command or a package is enough by itself. An icon or a MIME type counts just
// when its flag asks for it, and keys in another group or behind '#' do not count.
TEST_F(FileTypesTest, AnyPartFoundCountsAsPresent) {
  EXPECT_FALSE(IsFileTypePresent(site_, kZvFileType, ".zv", true, true));
  RegisterFileType(site_, kZvFileType);
  const std::string entry = Read(Entry(kZvFileType));
  const std::string package = Read(Package(kZvFileType));
  struct Case {
    const char* what;
    std::string entry;  // empty: no entry file
    bool package;
    bool check_icon, check_content_type;
    bool present;
  };
  const std::vector<Case> cases = {
      {"whole", entry, true, true, true, true},
      {"name removed, open command kept", "[Desktop Entry]\nExec=x %f\n", false, false, false, true},
      {"only the name", "[Desktop Entry]\nName=x\n", false, false, false, true},
      {"only the package", "", true, false, false, true},
      {"only an icon, asked", "[Desktop Entry]\nIcon=zv\n", false, true, false, true},
      {"only an icon, not asked", "[Desktop Entry]\nIcon=zv\n", false, false, true, false},
      {"only the MIME type, asked", "[Desktop Entry]\nMimeType=a/b;\n", false, false, true, true},
      {"only the MIME type, not asked", "[Desktop Entry]\nMimeType=a/b;\n", false, true, false, false},
      {"keys of another group", "[Desktop Action Print]\nName=x\nExec=x\n", false, true, true, false},
      {"a commented key", "[Desktop Entry]\n#Exec=x\n", false, true, true, false},
      {"nothing", "", false, true, true, false},
  };
  for (const Case& c : cases) {
    // Clears what the previous case left. Removing a file that does not exist is not an error
    // here.
    std::filesystem::remove(Entry(kZvFileType));
    std::filesystem::remove(Package(kZvFileType));
    if (!c.entry.empty()) Write(Entry(kZvFileType), c.entry);
    if (c.package) Write(Package(kZvFileType), package);
    EXPECT_EQ(IsFileTypePresent(site_, kZvFileType, ".zv", c.check_icon, c.check_content_type),
              c.present)
        << c.what;
  }
  // The package counts for the extension it maps.
  EXPECT_FALSE(IsFileTypePresent(site_, kZvFileType, ".zvd", true, true));
}

TEST_F(FileTypesTest, StartUpRegistersWhatIsMissingOnce) {
  RegisterMissingFileTypes(site_);
  // Both files of both types and the program's own entry: everything that start-up is expected to
  // create in an empty data home.
  const std::vector<std::string> files = {Entry(kZvFileType), Package(kZvFileType),
                                          Entry(kZvdFileType), Package(kZvdFileType),
                                          AppPathEntryPath(site_)};
  for (const std::string& f : files) EXPECT_NE(Read(f), "<missing>") << f;
  EXPECT_EQ(AppPathEntryPath(site_), site_.data_home + "/applications/Morvalen.App.morvalen.desktop");
  EXPECT_EQ(Read(AppPathEntryPath(site_)),
            "[Desktop Entry]\nType=Application\nName=morvalen\nNoDisplay=true\n"
            "Exec=\"/opt/my apps/morvalen\"\n");
  EXPECT_TRUE(AreFileTypesRegistered(site_));
  // Run from another folder: the checks fail, but the registrations are
  // present, so start-up leaves them alone; the register command rewrites
  // them for the new path.
  FileTypeSite moved = site_;
  moved.executable = "/elsewhere/morvalen";
  std::vector<std::string> before;
  // Saves the contents, because comparing them later shows that start-up changed nothing, which
  // mere existence would not.
  for (const std::string& f : files) before.push_back(Read(f));
  EXPECT_FALSE(CheckFileType(moved, kZvFileType, false));
  EXPECT_FALSE(CheckAppPath(moved, false));
  EXPECT_FALSE(AreFileTypesRegistered(moved));
  RegisterMissingFileTypes(moved);
  for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(Read(files[i]), before[i]) << files[i];
  RegisterAllFileTypes(moved);
  EXPECT_TRUE(AreFileTypesRegistered(moved));
  // There is one set of files per data home, so registering the new path makes the old site's
  // check fail.
  EXPECT_FALSE(AreFileTypesRegistered(site_));
  EXPECT_NE(Read(Entry(kZvdFileType)).find("Exec=\"/elsewhere/morvalen\" %f"), std::string::npos);
  // Only a type with no part left is written again at start-up.
  std::filesystem::remove(Entry(kZvdFileType));
  // Both parts have to go: either one left behind would count as present and start-up would skip
  // the type.
  std::filesystem::remove(Package(kZvdFileType));
  RegisterMissingFileTypes(site_);
  EXPECT_TRUE(CheckFileType(site_, kZvdFileType, false));
  // The other type was still present, so it keeps the moved path and does not match this site.
  EXPECT_FALSE(CheckFileType(site_, kZvFileType, false));
}

TEST_F(FileTypesTest, LongPathIsTheCanonicalOne) {
  const std::string real = root_ + "/real dir";
  std::filesystem::create_directories(real);
  // An empty file will do: it gives the link a target to resolve to and is not run.
  Write(real + "/morvalen", "");
  std::filesystem::create_directories(root_ + "/bin");
  ASSERT_EQ(symlink((real + "/morvalen").c_str(), (root_ + "/bin/morvalen").c_str()), 0);
  FileTypeSite canonical = site_;
  canonical.executable = real + "/morvalen";
  RegisterAllFileTypes(canonical);
  FileTypeSite linked = site_;
  linked.executable = root_ + "/bin/morvalen";
  // The last argument decides how the program's path is compared. With false the link's own path
  // must match and does not; with true its canonical path, the one registered above, matches.
  EXPECT_FALSE(CheckFileType(linked, kZvFileType, false));
  EXPECT_TRUE(CheckFileType(linked, kZvFileType, true));
  EXPECT_FALSE(CheckAppPath(linked, false));
  EXPECT_TRUE(CheckAppPath(linked, true));
  EXPECT_TRUE(AreFileTypesRegistered(linked));
  // The program's entry is named by the base name of the path it runs as.
  FileTypeSite renamed = site_;
  // This file does not exist, and the space in its base name becomes an underscore in the entry's
  // name.
  renamed.executable = real + "/run me";
  // The entry for "morvalen" is already there, but another base name looks for another file.
  EXPECT_FALSE(IsAppPathPresent(renamed));
  RegisterAppPath(renamed);
  EXPECT_EQ(AppPathEntryPath(renamed), site_.data_home + "/applications/Morvalen.App.run_me.desktop");
  EXPECT_TRUE(CheckAppPath(renamed, false));
}

TEST_F(FileTypesTest, WritingStopsAtTheFirstFailure) {
  // The package cannot be written (its folder is a file): the entry keeps
  // what was written before it, and gets no MIME type.
  Write(site_.data_home + "/mime/packages", "not a folder");
  // The order of writing shows in the result: the print command comes before the package and is
  // kept, the MIME type comes after it and is absent.
  RegisterFileType(site_, kZvFileType);
  EXPECT_TRUE(DesktopEntryValueExists(Entry(kZvFileType), "Desktop Action Print", "Exec"));
  EXPECT_FALSE(DesktopEntryValueExists(Entry(kZvFileType), "Desktop Entry", "MimeType"));
  EXPECT_FALSE(CheckFileType(site_, kZvFileType, false));
  // A half-written registration fails the check yet still counts as present.
  EXPECT_TRUE(IsFileTypePresent(site_, kZvFileType, ".zv", true, true));
  // Without a data home nothing is written or found.
  FileTypeSite nowhere = site_;
  nowhere.data_home.clear();
  RegisterAllFileTypes(nowhere);
  EXPECT_FALSE(IsFileTypePresent(nowhere, kZvdFileType, ".zvd", true, true));
  EXPECT_FALSE(IsAppPathPresent(nowhere));
  EXPECT_FALSE(AreFileTypesRegistered(nowhere));
  // A relative path is refused, so nothing lands in the current folder.
  EXPECT_FALSE(WriteDesktopEntryValue("relative.desktop", "Desktop Entry", "Name", "x"));
}

TEST_F(FileTypesTest, SettingAKeyKeepsTheRestOfTheFile) {
  const std::string path = root_ + "/a.desktop";
  // The traps in this file are Name[de], which is a different key from Name, and an Exec in
  // another group, which must not be taken for the main one.
  Write(path,
        "# made by hand\n[Desktop Entry]\nName=Old\nName[de]=Alt\nComment=kept\n\n"
        "[Other]\nExec=other\n");
  ASSERT_TRUE(WriteDesktopEntryValue(path, "Desktop Entry", "Name", "New"));
  // A new key goes after the last key of its group and before the blank line. A group that does
  // not exist yet is added at the end, set off by a blank line.
  ASSERT_TRUE(WriteDesktopEntryValue(path, "Desktop Entry", "Exec", "run"));
  ASSERT_TRUE(WriteDesktopEntryValue(path, "Other", "Icon", "i"));
  ASSERT_TRUE(WriteDesktopEntryValue(path, "Third", "Key", "v"));
  EXPECT_EQ(Read(path),
            "# made by hand\n[Desktop Entry]\nName=New\nName[de]=Alt\nComment=kept\nExec=run\n\n"
            "[Other]\nExec=other\nIcon=i\n\n[Third]\nKey=v\n");
  EXPECT_TRUE(DesktopEntryValueEquals(path, "Other", "Exec", "other"));
  EXPECT_FALSE(DesktopEntryValueEquals(path, "Desktop Entry", "Exec", "other"));
  // No file with the suffix ".new" may stay beside the entry once writing has succeeded.
  EXPECT_FALSE(std::filesystem::exists(path + ".new"));
}

TEST_F(FileTypesTest, TheMimeToolRunsOverTheDataHomeWhenFound) {
  const std::string tool = root_ + "/record-tool";
  // The script stands in for the real tool and records its first argument. printf '%s' adds no
  // newline, so the record can be compared exactly.
  Write(tool, "#!/bin/sh\nprintf '%s' \"$1\" > \"" + root_ + "/ran\"\n");
  ASSERT_EQ(chmod(tool.c_str(), 0755), 0);
  site_.mime_tool = tool;
  RegisterFileType(site_, kZvFileType);
  // The record is read straight after registering, so this relies on the tool having finished by
  // the time the call returns.
  EXPECT_EQ(Read(root_ + "/ran"), site_.data_home + "/mime");
  // A tool that is not installed is skipped; the registration is whole.
  site_.mime_tool = "kvx-no-such-tool-anywhere";
  RegisterFileType(site_, kZvdFileType);
  EXPECT_TRUE(CheckFileType(site_, kZvdFileType, false));
}

TEST(DesktopDataHome, FollowsTheEnvironment) {
  const char* old_xdg = std::getenv("XDG_DATA_HOME");
  const char* old_home = std::getenv("HOME");
  // Copies the values before the loop, since setenv and unsetenv may invalidate what getenv
  // returned. Afterwards the old pointers serve just to tell whether a variable was set.
  const std::string saved_xdg = old_xdg ? old_xdg : "", saved_home = old_home ? old_home : "";
  struct Case {
    const char* xdg;  // null: unset
    const char* home;
    const char* expected;
  };
  // An absolute XDG_DATA_HOME wins. A relative, empty or unset one falls back to .local/share
  // under HOME, and with neither variable the result is empty.
  const Case cases[] = {
      {"/tmp/xdg", "/home/u", "/tmp/xdg"},
      {"relative/xdg", "/home/u", "/home/u/.local/share"},
      {"", "/home/u", "/home/u/.local/share"},
      {nullptr, "/home/u", "/home/u/.local/share"},
      {nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    if (c.xdg) setenv("XDG_DATA_HOME", c.xdg, 1); else unsetenv("XDG_DATA_HOME");
    if (c.home) setenv("HOME", c.home, 1); else unsetenv("HOME");
    // EXPECT rather than ASSERT lets the test go on after a mismatch, so the environment below is
    // still restored.
    EXPECT_EQ(DesktopDataHome(), c.expected);
  }
  // A variable that was unset is unset again, not left empty, so later tests in this process see
  // the same environment.
  if (old_xdg) setenv("XDG_DATA_HOME", saved_xdg.c_str(), 1); else unsetenv("XDG_DATA_HOME");
  if (old_home) setenv("HOME", saved_home.c_str(), 1); else unsetenv("HOME");
}

}  // namespace
}  // namespace kvx
