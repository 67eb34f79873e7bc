// xmlimport: reads an XML document from an open stream into a list of
// elements, each a struct with fields "tag", "attr" and "children", built on
// the value stack by the callbacks of the SAX parser.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// Bytes of the input block that the UTF-8 decoding reads the stream through.
inline constexpr int32_t kXmlInputBlockBytes = 1024;

// xmlimport(fd, IgnoreText = b, AttrList = 'a,b'): the list of top-level
// elements and text runs of the document.
[[nodiscard]] int BuiltinXmlimport(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);

}  // namespace kvx
