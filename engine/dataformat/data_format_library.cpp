#include "engine/dataformat/data_format_library.h"

#include "engine/dataformat/base64.h"
#include "engine/dataformat/bit_functions.h"
#include "engine/dataformat/calendar.h"
#include "engine/dataformat/digests.h"
#include "engine/dataformat/xml_import.h"

namespace kvx {

namespace {

constexpr LibraryEntry Entry(BuiltinFunction fn, const char* name, int8_t min_in, int8_t max_in,
                             int8_t min_out, int8_t max_out, uintptr_t selector = 0) {
  return MakeLibraryEntry(fn, name, min_in, max_in, min_out, max_out, selector);
}

}  // namespace

const LibraryEntry kDataFormatLibraryTable[] = {
    Entry(nullptr, "!KVX", 0, 0, 0, 0),
    Entry(&BuiltinBase64, "base64encode", 1, 1, 0, 1, 'e'),
    Entry(&BuiltinBase64, "base64decode", 1, 1, 0, 1, 'd'),
    Entry(&BuiltinBitget, "bitget", 2, 2, 0, 1),
    Entry(&BuiltinBitset, "bitset", 2, 3, 0, 1),
    Entry(&BuiltinBitop, "bitand", 2, 2, 0, 1, '&'),
    Entry(&BuiltinBitop, "bitor", 2, 2, 0, 1, '|'),
    Entry(&BuiltinBitop, "bitxor", 2, 2, 0, 1, '^'),
    Entry(&BuiltinBitcmp, "bitcmp", 1, 2, 0, 1),
    Entry(&BuiltinBitshift, "bitshift", 2, 3, 0, 1),
    Entry(&BuiltinBitfold, "bitall", 1, 2, 0, 1, '&'),
    Entry(&BuiltinBitfold, "bitany", 1, 2, 0, 1, '|'),
    Entry(&BuiltinGraycode, "graycode", 1, 1, 0, 1, 'g'),
    Entry(&BuiltinGraycode, "igraycode", 1, 1, 0, 1, 'i'),
    Entry(&BuiltinDigest, "md5", 1, 1, 0, 1, 'm'),
    Entry(&BuiltinDigest, "sha1", 1, 1, 0, 1, 's'),
    Entry(&BuiltinCal2julian, "cal2julian", 1, 6, 0, 1),
    Entry(&BuiltinJulian2cal, "julian2cal", 1, 1, 0, 6),
    LibraryEntry{},
};

const LibraryEntry kXmlLibraryTable[] = {
    Entry(nullptr, "!xml", 0, 0, 0, 0),
    Entry(&BuiltinXmlimport, "xmlimport", 1, kAnyNamedCount, 0, 1),
    LibraryEntry{},
};

int RegisterDataFormatLibrary(EngineContext* ctx) {
  return RegisterLibrary(ctx, kDataFormatLibraryTable, true);
}

int RegisterXmlLibrary(EngineContext* ctx) { return RegisterLibrary(ctx, kXmlLibraryTable, false); }

}  // namespace kvx
