// Formatted markup text in a rich-text view: the markup engine formats the
// text as HTML, which the view takes with its styles. While the engine
// cannot format a text (it answers an error), the text is shown as it
// stands, so nothing of it is lost.
#pragma once

#include <QTextCharFormat>
#include <QTextEdit>

#include <cstdint>

namespace kvx {

// Puts `length` units of markup into the view: at the selection when insert
// is set, else in place of the whole text; from `base` when given, else
// from the view's current default format. With links set a link shows its
// text and keeps its target as the anchor; without, links are plain text.
// The caret ends at the start of the text put in.
void RenderMarkupText(QTextEdit* edit, const char16_t* text, int32_t length, bool insert,
                      const QTextCharFormat* base, bool links);

}  // namespace kvx
