// The text window of the About and Help texts: a top-level window over a
// read-only plain-text view, without a maximise button. It is created hidden;
// Show brings it up (restored and raised).
#pragma once

#include <QPlainTextEdit>
#include <QWidget>

#include <string_view>

namespace kvx {

class TextFrame : public QWidget {
 public:
  // owner: the window it stays above (may be null).
  TextFrame(const QString& title, QWidget* owner);
  void SetTitle(const QString& title);
  // The text as UTF-8; CR LF line breaks are shown as one break.
  void SetText(std::string_view utf8);
  QString Text() const;
  void HideFrame();
  void ShowFrame();

 private:
  QPlainTextEdit* edit_;
};

}  // namespace kvx
