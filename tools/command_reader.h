// The kvx prompt's input: lines are collected until the constructs they open
// (for, if, while, switch, try, function, ...) and the brackets of matrix and
// cell literals are closed, so that a construct spread over lines runs as
// one command. On a terminal, lines are read with line editing and history
// when the build has libedit. Ctrl+C while a line is typed clears it, and
// the lines collected before it, and asks again.
#pragma once

#include <csignal>
#include <string>

namespace kvx {

// Change in the number of open constructs over one line: keywords that
// start a statement (at the line start or after ";" or ",") count, and so do
// the brackets [ ] and { }; text in quotes and comments does not.
int ConstructDepthChange(const std::string& line);

class CommandReader {
 public:
  // interrupted (may be null) is the flag the program's SIGINT handler
  // sets; the reader clears it when it takes a Ctrl+C as clearing the line.
  explicit CommandReader(bool terminal, volatile std::sig_atomic_t* interrupted = nullptr);
  // The next complete command (its lines joined with line breaks); false at
  // the end of the input with nothing pending.
  bool Next(std::string* command);

 private:
  enum class Read { kLine, kInterrupted, kEnd };
  Read ReadLine(const char* prompt, std::string* line);
  bool terminal_;
  volatile std::sig_atomic_t* interrupted_;
};

}  // namespace kvx
