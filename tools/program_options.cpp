/*
 * Records each option as a name, a kind and an untyped pointer, then walks argv once and writes
 * values straight through those pointers. Registration must come before Parse, and the variables
 * pointed to must still exist then; an option not given leaves its variable at the caller's
 * default.
 */
#include "tools/program_options.h"

#include <cerrno>
#include <cstdlib>

namespace kvx {

void ProgramOptions::Flag(const char* name, bool* out) { options_.push_back({name, Kind::kFlag, out}); }

void ProgramOptions::Text(const char* name, const char** out) {
  options_.push_back({name, Kind::kText, out});
}

void ProgramOptions::Lines(const char* name, std::string* out, bool* given) {
  Option o{name, Kind::kLines, out};
  o.given = given;
  options_.push_back(o);
}

void ProgramOptions::Size(const char* name, size_t* out, size_t min, size_t max) {
  options_.push_back({name, Kind::kSize, out, min, max});
}

void ProgramOptions::Operands(std::vector<const char*>* out, size_t max_count) {
  operands_ = out;
  max_operands_ = max_count;
}

const ProgramOptions::Option* ProgramOptions::Find(const char* name) const {
  for (const Option& o : options_)
    if (o.name == name) return &o;
  return nullptr;
}

namespace {

// A decimal count without sign, spaces or trailing text, from min to max.
bool ReadSize(const char* text, size_t min, size_t max, size_t* out) {
  // strtoull itself would skip leading spaces and accept a sign, turning "-1" into a huge count,
  // so the first character must be a digit.
  if (text[0] < '0' || text[0] > '9') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long n = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != 0 || n < min || n > max) return false;
  *out = static_cast<size_t>(n);
  return true;
}

}  // namespace

bool ProgramOptions::Parse(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (a[0] != '-' || a[1] == 0) {
      if (operands_ == nullptr || operands_->size() >= max_operands_) return false;
      operands_->push_back(a);
      continue;
    }
    const Option* o = Find(a);
    if (o == nullptr) return false;
    if (o->kind == Kind::kFlag) {
      *static_cast<bool*>(o->out) = true;
      continue;
    }
    if (i + 1 >= argc) return false;
    // The value is taken whatever it looks like: after a text option, "-x" is its text and is not
    // looked up.
    const char* value = argv[++i];
    if (o->kind == Kind::kText) {
      *static_cast<const char**>(o->out) = value;
    } else if (o->kind == Kind::kLines) {
      std::string* text = static_cast<std::string*>(o->out);
      // Tests the given flag, not whether the text is empty, so an empty first value keeps its
      // line: "" then "b" gives "\nb".
      if (*o->given) text->push_back('\n');
      text->append(value);
      *o->given = true;
    } else if (!ReadSize(value, o->min, o->max, static_cast<size_t*>(o->out))) {
      return false;
    }
  }
  return true;
}

}  // namespace kvx
