// Formatted markup text in a rich-text view: the markup engine writes the
// text with the view's own format and records style runs, which the view
// then applies run by run (bold, italic, monospace, headings, indents,
// links).
#pragma once

#include <QTextCharFormat>
#include <QTextEdit>
#include <QUrl>

#include <cstdint>
#include <functional>

namespace kvx {

// Puts `length` bytes of UTF-8 markup (-1: up to the terminator) into the
// view: at the selection when append is set, else in place of the whole
// text; in `base` when given, else in the view's default format. With links
// set a link shows its text and, when CheckedLinkUrl accepts its target,
// is an anchor to it; without, links are plain text. When the text cannot be converted
// nothing is put in. The caret ends at the start of the text put in.
void MarkupRichView(QTextEdit* edit, const char* utf8, int32_t length, bool append,
                    const QTextCharFormat* base, bool links);

// The same for `length` UTF-16 units.
void RenderMarkupText(QTextEdit* edit, const char16_t* text, int32_t length, bool append,
                      const QTextCharFormat* base, bool links);

// The URL of a link target when it is one to open: absolute, valid, and of
// the schemes http, https or mailto (http and https with a host); an empty
// URL otherwise.
QUrl CheckedLinkUrl(const QString& target);

// Opens the target of a clicked link through `open` when CheckedLinkUrl
// accepts it; true when it was opened.
bool OpenMarkupLink(const QString& target, const std::function<void(const QUrl&)>& open);

}  // namespace kvx
