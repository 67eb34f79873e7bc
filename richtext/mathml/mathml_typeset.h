// The typesetter that a drawing device carries for the renderer
// (DeviceCallbacks::typeset): one MathML reader on the stack per text.
#pragma once

#include "graphics/render/typeset_callbacks.h"

namespace kvx {

// Lays the request's MathML out with the renderer's typesetting callbacks,
// places the root box at the anchor by the alignment flags, draws it and
// frees the reader: 0 or the reader's code (nothing is drawn then). TeX
// notation is first converted to MathML in the callbacks' pool; its
// converter's code when that fails. A request with a box is laid out
// and measured only.
int TypesetMathText(const MathTypesetRequest* request);

}  // namespace kvx
