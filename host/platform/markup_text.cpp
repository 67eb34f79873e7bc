#include "host/platform/markup_text.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

#include <string>
#include <vector>

#include "engine/core/error_codes.h"
#include "host/text_conversion.h"
#include "richtext/markup.h"

namespace kvx {
namespace {

constexpr double kMarkupFontPoints = 11;

// The HTML of the markup, or false when the engine cannot format it.
bool FormatAsHtml(const char16_t* text, int32_t length, QString* html) {
  std::vector<char> utf8(3 * static_cast<size_t>(length) + 1);
  Utf16ToUtf8(text, length, utf8.data());
  const auto bytes = static_cast<int32_t>(std::char_traits<char>::length(utf8.data()));
  // The formatted text is a few times the markup at most; its tags add a
  // fixed part.
  std::vector<char> buffer(8 * static_cast<size_t>(bytes) + 4096);
  const MarkupOutputFormat format{MarkupFormat::kHtml};
  const char* out = nullptr;
  int32_t out_length = 0;
  if (MarkupProcess(utf8.data(), bytes, buffer.data(), static_cast<int32_t>(buffer.size()), 0,
                    "\n", &format, kMarkupFontPoints, &out, &out_length, 0) != kOk ||
      out == nullptr || out_length < 0)
    return false;
  *html = QString::fromUtf8(out, out_length);
  return true;
}

}  // namespace

void RenderMarkupText(QTextEdit* edit, const char16_t* text, int32_t length, bool insert,
                      const QTextCharFormat* base, bool links) {
  if (length < 0 || (text == nullptr && length > 0)) length = 0;
  QTextCursor cursor = edit->textCursor();
  if (!insert) cursor.select(QTextCursor::Document);
  const QTextCharFormat start = base != nullptr ? *base : edit->currentCharFormat();
  cursor.setCharFormat(start);
  cursor.removeSelectedText();
  cursor.setCharFormat(start);
  const int first = cursor.position();
  QString html;
  if (FormatAsHtml(text, length, &html)) {
    cursor.insertFragment(QTextDocumentFragment::fromHtml(html, edit->document()));
    if (!links) {
      // Links stay as their text only.
      QTextCharFormat plain_link;
      plain_link.setAnchor(false);
      plain_link.setAnchorHref(QString());
      const int end = cursor.position();
      cursor.setPosition(first);
      cursor.setPosition(end, QTextCursor::KeepAnchor);
      cursor.mergeCharFormat(plain_link);
    }
  } else {
    QString plain = QString::fromUtf16(text, length);
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QChar('\r'), QChar('\n'));
    cursor.insertText(plain, start);
  }
  cursor.setPosition(first);
  edit->setTextCursor(cursor);
}

}  // namespace kvx
