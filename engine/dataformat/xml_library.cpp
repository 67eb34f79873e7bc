// The "!xml" library table.
#include "engine/dataformat/data_format_library.h"
#include "engine/dataformat/xml_import.h"

namespace kvx {

// BuiltinXmlimport itself checks the inputs behind this row: once IgnoreText and AttrList are
// taken off, exactly one positional input, the stream's descriptor, must remain.
const LibraryEntry kXmlLibraryTable[] = {
    LibraryRow(RowKind::kLibrary, "xml"),
    LibraryRow(RowKind::kBuiltin, "xmlimport", {1, kAnyNamedCount, 0, 1}, &BuiltinXmlimport),
    LibraryEntry{},
};
int RegisterXmlLibrary(EngineContext* ctx) { return RegisterLibrary(ctx, kXmlLibraryTable, false); }

}  // namespace kvx
