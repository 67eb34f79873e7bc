// The kvx prompt's input: lines are collected until the constructs they open
// (for, if, while, switch, try, function, ...) are closed, so that a
// construct spread over lines runs as one command. On a terminal, lines are
// read with line editing and history when the build has libedit.
#pragma once

#include <string>

namespace kvx {

// Change in the number of open constructs over one line: keywords that
// start a statement (at the line start or after ";" or ",") count, text in
// quotes and comments do not.
int ConstructDepthChange(const std::string& line);

class CommandReader {
 public:
  explicit CommandReader(bool terminal);
  // The next complete command (its lines joined with line breaks); false at
  // the end of the input with nothing pending.
  bool Next(std::string* command);

 private:
  bool ReadLine(const char* prompt, std::string* line);
  bool terminal_;
};

}  // namespace kvx
