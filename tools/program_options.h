// The command-line reader of the programs: each program names its options
// (flags, texts, byte sizes within limits) and its operands, and one pass
// over argv fills them in. An option may come anywhere before or among the
// operands.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kvx {

class ProgramOptions {
 public:
  // A flag sets *out to true.
  void Flag(const char* name, bool* out);
  // A text option takes the next argument.
  void Text(const char* name, const char** out);
  // A text option that may be given again: every value, in order, joined
  // into *out with a line feed between them, as lines of one text.
  void Lines(const char* name, std::string* out, bool* given);
  // A size option takes the next argument, a decimal count of bytes from
  // min to max.
  void Size(const char* name, size_t* out, size_t min, size_t max);
  // Arguments that are not options, in order, at most max_count of them;
  // an argument starting with "-" (other than "-" itself) is never one.
  void Operands(std::vector<const char*>* out, size_t max_count);

  // False for an unknown option, a missing or malformed value, or too many
  // operands; what was read so far is kept.
  [[nodiscard]] bool Parse(int argc, char** argv);

 private:
  enum class Kind { kFlag, kText, kLines, kSize };
  struct Option {
    std::string name;
    Kind kind;
    void* out;
    size_t min = 0, max = 0;
    bool* given = nullptr;  // kLines: set once a value is read
  };
  const Option* Find(const char* name) const;

  std::vector<Option> options_;
  std::vector<const char*>* operands_ = nullptr;
  size_t max_operands_ = 0;
};

}  // namespace kvx
