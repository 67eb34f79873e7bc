// The mouse cursors of the interaction code's cursor codes: Qt's own shapes
// where one fits, pixmaps drawn here for the magnifiers, the circled cross,
// the rotation arrow and the four corner arrows.
#pragma once

#include <QCursor>

#include <cstdint>

namespace kvx {

// The cursor of a code; false for codes of 24 and above (and negative
// ones), which leave the cursor unchanged.
bool CursorForCode(int32_t code, QCursor* out);

}  // namespace kvx
