// The default writer of the TeX converter: MathML text for every node and
// phase of the tree walk, from one table of templates.
#pragma once

#include <cstdint>

#include "richtext/tex/tex_converter.h"

namespace kvx {

// A TexWriter; data is unused. Returns 0 when no template fits the node or
// the output area is full.
int WriteMathML(const TexWriteCall& call, int32_t* written, void* data);

}  // namespace kvx
