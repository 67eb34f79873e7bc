/*
 * Turns input lines into whole commands. Next loops over ReadLine, adds up what
 * ConstructDepthChange finds in each line and returns once the running depth is back at zero or
 * below. ReadLine takes its line from the editing library when OpenEditing has one on a terminal,
 * else from std::cin, and tells a finished line, an interrupt and the end of input apart by the
 * shared interrupt flag.
 */
#include "tools/command_reader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#ifdef KVX_HAVE_LIBEDIT
#include <dlfcn.h>
#include <editline/readline.h>
#endif

namespace kvx {
namespace {

bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

int KeywordDepth(const std::string& word) {
  static constexpr const char* kOpeners[] = {"for", "parfor", "while", "if", "switch",
                                             "try", "function", "repeat", "spmd"};
  static constexpr const char* kClosers[] = {"end", "endfunction", "until"};
  for (const char* k : kOpeners)
    if (word == k) return 1;
  for (const char* k : kClosers)
    if (word == k) return -1;
  return 0;
}

}  // namespace

int ConstructDepthChange(const std::string& line) {
  int depth = 0;
  bool statement_start = true;
  char previous = ' ';
  for (size_t i = 0; i < line.size();) {
    const char c = line[i];
    if (c == ' ' || c == '\t') {
      ++i;
      continue;
    }
    if (c == '%' || c == '#') break;
    // A single quote after a name, number, closing bracket, dot or other quote is taken as a
    // transpose: x' opens no string, while the quote after = in s = 'for' does.
    if (c == '"' || (c == '\'' && !(IsWordChar(previous) || previous == ')' || previous == ']' ||
                                    previous == '}' || previous == '.' || previous == '\''))) {
      size_t j = i + 1;
      while (j < line.size() && line[j] != c) ++j;
      // An unclosed quote leaves j at the line's size, so i passes the end and the scan stops.
      i = j + 1;
      previous = c;
      statement_start = false;
      continue;
    }
    if (IsWordChar(c)) {
      size_t j = i;
      while (j < line.size() && IsWordChar(line[j])) ++j;
      // "for i = 1:3, x = [1" gives 2: one for the keyword, one for the bracket. In x(end) the
      // word follows a bracket, so it closes nothing.
      if (statement_start) depth += KeywordDepth(line.substr(i, j - i));
      statement_start = false;
      previous = line[j - 1];
      i = j;
      continue;
    }
    if (c == '[' || c == '{') ++depth;
    if (c == ']' || c == '}') --depth;
    statement_start = c == ';' || c == ',';
    previous = c;
    ++i;
  }
  return depth;
}

CommandReader::CommandReader(bool terminal, volatile std::sig_atomic_t* interrupted)
    : terminal_(terminal), interrupted_(interrupted) {}

CommandReader::~CommandReader() {
#ifdef KVX_HAVE_LIBEDIT
  if (editing_ != nullptr) (void)dlclose(editing_);
#endif
}

bool CommandReader::OpenEditing() {
#ifdef KVX_HAVE_LIBEDIT
  if (!editing_tried_) {
    // Set before the attempt, so a library that fails to open is not looked for again at each
    // line.
    editing_tried_ = true;
    editing_ = dlopen(KVX_LIBEDIT_NAME, RTLD_NOW | RTLD_LOCAL);
    if (editing_ != nullptr) {
      readline_ = reinterpret_cast<decltype(readline_)>(dlsym(editing_, "readline"));
      add_history_ = reinterpret_cast<decltype(add_history_)>(dlsym(editing_, "add_history"));
      // Both functions are needed; a null handle sends ReadLine to std::cin and keeps the
      // destructor from closing twice.
      if (readline_ == nullptr || add_history_ == nullptr) {
        (void)dlclose(editing_);
        editing_ = nullptr;
      }
    }
  }
#endif
  return editing_ != nullptr;
}

CommandReader::Read CommandReader::ReadLine(const char* prompt, std::string* line) {
  // A read that a Ctrl+C broke off: the line typed so far is gone.
  const auto interrupted = [&] {
    if (interrupted_ == nullptr || *interrupted_ == 0) return false;
    *interrupted_ = 0;
    return true;
  };
  if (terminal_ && OpenEditing()) {
    char* text = readline_(prompt);
    if (text == nullptr) {
      if (!interrupted()) return Read::kEnd;
      std::fputs("\n", stderr);
      return Read::kInterrupted;
    }
    *line = text;
    if (*text != 0) add_history_(text);
    // readline hands over a malloc'd string, already copied into line.
    std::free(text);
    return interrupted() ? Read::kInterrupted : Read::kLine;
  }
  if (terminal_) {
    std::fputs(prompt, stderr);
    std::fflush(stderr);
  }
  if (std::getline(std::cin, *line)) return Read::kLine;
  if (!interrupted()) return Read::kEnd;
  // A failed getline leaves std::cin in an error state, in which each later read would fail at
  // once.
  std::cin.clear();
  if (terminal_) std::fputs("\n", stderr);
  return Read::kInterrupted;
}

bool CommandReader::Next(std::string* command) {
  command->clear();
  int depth = 0;
  std::string line;
  bool any = false;
  for (;;) {
    const Read read = ReadLine(any ? ".. " : ">> ", &line);
    if (read == Read::kEnd) break;
    if (read == Read::kInterrupted) {
      command->clear();
      depth = 0;
      any = false;
      continue;
    }
    if (any) command->push_back('\n');
    command->append(line);
    any = true;
    depth += ConstructDepthChange(line);
    // A stray "end" gives -1 and is returned at once instead of waiting for more lines.
    if (depth <= 0) return true;
  }
  // The input ended inside a construct: what was read runs (and reports it).
  return any;
}

}  // namespace kvx
