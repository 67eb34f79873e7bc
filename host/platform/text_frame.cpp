#include "host/platform/text_frame.h"

#include <QVBoxLayout>

namespace kvx {

TextFrame::TextFrame(const QString& title, QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                         Qt::WindowMinimizeButtonHint | Qt::WindowStaysOnTopHint),
      edit_(new QPlainTextEdit(this)) {
  setWindowTitle(title);
  edit_->setReadOnly(true);
  edit_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(edit_);
  resize(420, 300);
}

void TextFrame::SetTitle(const QString& title) { setWindowTitle(title); }

void TextFrame::SetText(std::string_view utf8) {
  QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  edit_->setPlainText(text);
}

QString TextFrame::Text() const { return edit_->toPlainText(); }

void TextFrame::HideFrame() { hide(); }

void TextFrame::ShowFrame() {
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  show();
  raise();
}

}  // namespace kvx
