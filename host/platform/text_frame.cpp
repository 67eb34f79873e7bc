/*
 * Shows a text in a top-level window whose single edit fills it, either plain or as markup with
 * links that open on a click. The constructor fixes the mode, and SetText then takes the markup or
 * the plain path, the plain one setting font, tab stops and read-only state again from the
 * members. Closing only hides the window, so the same object and its text can be shown again with
 * ShowFrame.
 */
#include "host/platform/text_frame.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QScreen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

#include "host/platform/markup_text.h"

namespace kvx {
namespace {

constexpr int kTabTwips = 480;
constexpr int kTwipsPerInch = 1440;
constexpr int kFontPoints = 11;

Qt::WindowFlags FrameFlags(const TextFrameOptions& options) {
  // CustomizeWindowHint turns off the default title bar hints, so only the buttons named here are
  // asked for.
  Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (options.maximize_box) flags |= Qt::WindowMaximizeButtonHint;
  if (options.topmost) flags |= Qt::WindowStaysOnTopHint;
  return flags;
}

QString WithNewlines(QString text) {
  // The pairs go first: replacing lone returns first would turn "\r\n" into two line breaks.
  return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QChar('\r'), QChar('\n'));
}

}  // namespace

TextFrame::TextFrame(const QString& title, const TextFrameOptions& options, QWidget* owner)
    : QWidget(owner, FrameFlags(options)),
      edit_(new QTextEdit(this)),
      read_only_(options.read_only),
      formatted_(options.formatted),
      word_wrap_(options.word_wrap),
      face_name_(QStringLiteral("Arial")),
      face_utf8_("Arial") {
  setWindowTitle(title);
  edit_->setAcceptRichText(formatted_);
  edit_->setReadOnly(read_only_);
  edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  if (word_wrap_) {
    edit_->setLineWrapMode(QTextEdit::WidgetWidth);
    edit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  } else {
    edit_->setLineWrapMode(QTextEdit::NoWrap);
    edit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  }
  ApplyTabStops();
  // 11 points in the screen's pixels, truncated, normal weight.
  QFont font(face_name_);
  // At 96 dpi this is 96 * 11 / 72 = 14; the lower bound is there because a pixel size must be
  // positive.
  font.setPixelSize(std::max(1, edit_->logicalDpiY() * kFontPoints / 72));
  font.setWeight(QFont::Normal);
  font.setItalic(false);
  font.setUnderline(false);
  font.setStrikeOut(false);
  edit_->document()->setDefaultFont(font);
  edit_->setGeometry(rect());
  resize(500, 300);
  open_link_ = [](const QUrl& url) { (void)QDesktopServices::openUrl(url); };
  // A left click on a link of formatted text opens its target.
  edit_->viewport()->installEventFilter(this);
}

bool TextFrame::eventFilter(QObject* watched, QEvent* event) {
  // A QTextEdit receives its mouse events on the viewport, in whose coordinates anchorAt expects
  // the position.
  if (formatted_ && watched == edit_->viewport() && event->type() == QEvent::MouseButtonRelease) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton) {
      const QString target = edit_->anchorAt(mouse->position().toPoint());
      if (!target.isEmpty() && OpenMarkupLink(target, open_link_)) return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TextFrame::ApplyTabStops() {
  // At 96 dpi this is 96 * 480 / 1440 = 32 pixels, a third of an inch.
  edit_->setTabStopDistance(static_cast<double>(edit_->logicalDpiX()) * kTabTwips / kTwipsPerInch);
}

void TextFrame::ShowFrame() {
  // Clears only the minimized bit, so a maximized window comes back maximized.
  setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
}

void TextFrame::HideFrame() { hide(); }

void TextFrame::SetSize(int width, int height) { resize(width, height); }

void TextFrame::SetTitle(const QString& title) { setWindowTitle(title); }

void TextFrame::SetReadOnly(bool read_only) {
  read_only_ = read_only;
  edit_->setReadOnly(read_only);
}

// Merges just family and weight into the whole text, so sizes, italics and colours stay while bold
// is lost. The default font changes too, for text set later.
void TextFrame::SetFaceName(const QString& face) {
  face_name_ = face;
  face_utf8_ = face.toStdString();
  const QTextCursor kept = edit_->textCursor();
  QTextCharFormat format;
  format.setFontFamilies({face});
  format.setFontWeight(QFont::Normal);
  QTextCursor all(edit_->document());
  all.select(QTextCursor::Document);
  all.mergeCharFormat(format);
  QFont font = edit_->document()->defaultFont();
  font.setFamily(face);
  font.setBold(false);
  edit_->document()->setDefaultFont(font);
  QTextCharFormat current = edit_->currentCharFormat();
  current.merge(format);
  edit_->setTextCursor(kept);
  edit_->setCurrentCharFormat(current);
}

int32_t TextFrame::TextLength() const { return static_cast<int32_t>(edit_->toPlainText().size()); }

// Writes TextLength() UTF-16 units and no terminating zero; the caller provides the room, and the
// text must not change between the two calls.
void TextFrame::GetText(char16_t* buffer) const {
  const QString text = edit_->toPlainText();
  std::copy_n(reinterpret_cast<const char16_t*>(text.utf16()), text.size(), buffer);
}

QString TextFrame::Text() const { return edit_->toPlainText(); }

void TextFrame::SetText(const QString& text, bool plain) {
  if (formatted_ && !plain) {
    // Links show their text and open their target when clicked.
    RenderMarkupText(edit_, reinterpret_cast<const char16_t*>(text.utf16()),
                     static_cast<int32_t>(text.size()), false, nullptr, true);
    return;
  }
  QFont font = edit_->document()->defaultFont();
  font.setFamily(face_name_);
  font.setBold(false);
  edit_->document()->setDefaultFont(font);
  ApplyTabStops();
  edit_->setReadOnly(read_only_);
  edit_->setPlainText(WithNewlines(text));
  QTextCursor start = edit_->textCursor();
  start.movePosition(QTextCursor::Start);
  edit_->setTextCursor(start);
}

// Counts paragraphs from 1, not wrapped rows; a number out of range changes nothing.
void TextFrame::SelectLine(int line) {
  if (line < 1) return;
  const QTextBlock block = edit_->document()->findBlockByNumber(line - 1);
  if (!block.isValid()) return;
  QTextCursor cursor(edit_->document());
  cursor.setPosition(block.position());
  const QTextBlock next = block.next();
  cursor.setPosition(next.isValid() ? next.position() : block.position() + block.length() - 1,
                     QTextCursor::KeepAnchor);
  edit_->setTextCursor(cursor);
  edit_->setFocus();
}

void TextFrame::closeEvent(QCloseEvent* event) {
  event->ignore();
  hide();
}

void TextFrame::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // No layout manages the edit, so it follows the window's size here.
  edit_->setGeometry(rect());
}

// The result points into the caller's characters and is empty when the path ends in a separator.
std::u16string_view FileNamePart(std::u16string_view path) {
  const size_t cut = path.find_last_of(u"\\/");
  return cut == std::u16string_view::npos ? path : path.substr(cut + 1);
}

}  // namespace kvx
