// The kvx prompt's input: lines are collected until the constructs they open
// (for, if, while, switch, try, function, ...) and the brackets of matrix and
// cell literals are closed, so that a construct spread over lines runs as
// one command. On a terminal, lines are read with line editing and history
// when the build has libedit and the library can be opened (it is opened at
// the first terminal line). Ctrl+C while a line is typed clears it, and the
// lines collected before it, and asks again.
#pragma once

#include <csignal>
#include <string>

namespace kvx {

// Change in the number of open constructs over one line: keywords that
// start a statement (at the line start or after ";" or ",") count, text in
// quotes and comments do not.
int ConstructDepthChange(const std::string& line);

class CommandReader {
 public:
  // interrupted (may be null) is the flag the program's SIGINT handler
  // sets; the reader clears it when it takes a Ctrl+C as clearing the line.
  explicit CommandReader(bool terminal, volatile std::sig_atomic_t* interrupted = nullptr);
  ~CommandReader();
  CommandReader(const CommandReader&) = delete;
  CommandReader& operator=(const CommandReader&) = delete;
  // The next complete command (its lines joined with line breaks); false at
  // the end of the input with nothing pending.
  bool Next(std::string* command);

 private:
  enum class Read { kLine, kInterrupted, kEnd };
  Read ReadLine(const char* prompt, std::string* line);
  // Opens the line-editing library once; false when it is not there.
  bool OpenEditing();
  bool terminal_;
  volatile std::sig_atomic_t* interrupted_;
  bool editing_tried_ = false;
  void* editing_ = nullptr;
  char* (*readline_)(const char*) = nullptr;
  int (*add_history_)(const char*) = nullptr;
};

}  // namespace kvx
