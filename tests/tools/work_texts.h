// The texts that the tests counting the engine's work run at two sizes.
#pragma once

#include <string>

namespace kvx {

// `text` with every N in it replaced by n.
inline std::string WithSize(const char* text, long n) {
  std::string t = text;
  const std::string number = std::to_string(n);
  for (size_t at = t.find('N'); at != std::string::npos; at = t.find('N', at + number.size()))
    t.replace(at, 1, number);
  return t;
}

// `text` with its first C replaced by the name of a variable.
inline std::string WithCells(const char* text, const char* cells) {
  std::string t = text;
  t.replace(t.find('C'), 1, cells);
  return t;
}

}  // namespace kvx
