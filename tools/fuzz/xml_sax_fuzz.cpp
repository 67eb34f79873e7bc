// libFuzzer target for the SAX XML parser: the input is UTF-8 text parsed
// with a small buffer, once whole and once delivered in small pieces, with
// an extra entity table. Built only with clang (target fuzz_xml_sax); run
// by hand, for example: fuzz_xml_sax -max_total_time=60 corpus/
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "engine/dataformat/sax_parser.h"

namespace {

struct Source {
  kvx::SaxMemorySource memory;
  int32_t piece;
};

int ReadPieces(char16_t* buffer, int32_t max, int32_t* count, int32_t* budget, void* source) {
  auto* s = static_cast<Source*>(source);
  return kvx::ReadUtf8Memory(buffer, max < s->piece ? max : s->piece, count, budget, &s->memory);
}

// The callbacks check that every name, text and attribute list lies inside
// the buffer and is terminated where it must be.
struct Bounds {
  const char16_t* begin;
  const char16_t* end;
  bool Inside(const char16_t* p, int32_t n) const { return p >= begin && n >= 0 && p + n <= end; }
};

bool OnStart(const char16_t* name, int32_t length, const char16_t* attributes, void* user) {
  const auto* b = static_cast<const Bounds*>(user);
  if (!b->Inside(name, length)) std::abort();
  const char16_t* a = attributes;
  while (b->Inside(a, 1) && *a != 0) {
    kvx::SaxSkipString(&a);
    if (!b->Inside(a, 1)) std::abort();
    kvx::SaxSkipString(&a);
  }
  if (!b->Inside(a, 1)) std::abort();
  return true;
}
bool OnEnd(const char16_t* name, int32_t length, void* user) {
  if (!static_cast<const Bounds*>(user)->Inside(name, length)) std::abort();
  return true;
}
bool OnText(const char16_t* text, int32_t length, void* user) {
  if (!static_cast<const Bounds*>(user)->Inside(text, length)) std::abort();
  return true;
}

const kvx::SaxEntity kEntities[] = {{"&nbsp;", "\xc2\xa0"}, {"&x;", "y"}, {nullptr, nullptr}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 16)) return 0;
  for (int32_t piece : {1 << 20, 3}) {
    char16_t buffer[512];
    Bounds bounds{buffer, buffer + 512};
    Source source{{data, static_cast<int32_t>(size), 0}, piece};
    kvx::SaxParser p;
    kvx::SaxInit(&p);
    kvx::SaxSetReadCallback(&p, &ReadPieces);
    kvx::SaxSetReadSource(&p, &source);
    kvx::SaxSetUserData(&p, &bounds);
    kvx::SaxSetStartElement(&p, &OnStart);
    kvx::SaxSetEndElement(&p, &OnEnd);
    kvx::SaxSetCharacters(&p, &OnText);
    kvx::SaxSetEntityTable(&p, kEntities);
    kvx::SaxSetBuffer(&p, buffer, 512);
    const int rc = kvx::SaxParse(&p, nullptr);
    if (rc < 0 || rc > 26) std::abort();
  }
  return 0;
}
