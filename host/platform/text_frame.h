// The text window of the About and Help texts: a top-level window over a
// rich-text view that shows either plain text in one face or formatted
// markup text. It is created hidden; a close request hides it again, so its
// text, scroll position and size persist between showings.
#pragma once

#include <QTextEdit>
#include <QWidget>

#include <QUrl>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kvx {

struct TextFrameOptions {
  bool read_only = true;
  bool formatted = false;    // the text is markup (fixed at construction)
  bool word_wrap = true;     // lines wrap at the window edge (fixed at construction)
  bool topmost = false;      // always on top
  bool maximize_box = false;
};

class TextFrame : public QWidget {
 public:
  // The frame: caption, system menu and sizing border, no minimise button;
  // owner: the window it belongs to (may be null). The face is "Arial".
  TextFrame(const QString& title, const TextFrameOptions& options, QWidget* owner);

  void ShowFrame();  // restored (also from minimised) and raised
  void HideFrame();
  void SetSize(int width, int height);  // without moving or activating it
  void SetTitle(const QString& title);
  void SetReadOnly(bool read_only);
  // The face of the whole text and of the view's default format, not bold;
  // the selection is kept.
  void SetFaceName(const QString& face);
  int32_t TextLength() const;
  // Copies the text without a terminating zero; the buffer holds at least
  // TextLength() units.
  void GetText(char16_t* buffer) const;
  // Replaces the text: markup is formatted when the frame is formatted and
  // plain is false; otherwise the text is shown as it stands in the face.
  // CR LF and lone CR line breaks are shown as one break.
  void SetText(const QString& text, bool plain);
  // The document's texts arrive as UTF-8 and are not plain.
  void SetText(std::string_view utf8) { SetText(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())), false); }
  QString Text() const;
  // Selects line `line` (from 1) up to the start of the next one and gives
  // the view the focus; nothing when there is no such line.
  void SelectLine(int line);
  // What opens the target of a clicked link of formatted text, after the
  // target has passed CheckedLinkUrl; the desktop's URL handler unless set.
  void SetLinkOpener(std::function<void(const QUrl&)> open) { open_link_ = std::move(open); }

  bool read_only() const { return read_only_; }
  bool formatted() const { return formatted_; }
  bool word_wrap() const { return word_wrap_; }
  const QString& face_name() const { return face_name_; }
  const std::string& face_name_utf8() const { return face_utf8_; }
  QTextEdit* edit() { return edit_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ApplyTabStops();

  QTextEdit* edit_;
  bool read_only_;
  const bool formatted_;
  const bool word_wrap_;
  QString face_name_;
  std::string face_utf8_;
  std::function<void(const QUrl&)> open_link_;
};

// The file-name part of a path: the text after the last '\' or '/', the
// whole text without either.
std::u16string_view FileNamePart(std::u16string_view path);

}  // namespace kvx
