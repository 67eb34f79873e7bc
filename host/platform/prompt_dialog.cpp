/*
 * Runs the modal prompts that hand text between the engine's UTF-8 byte ranges and Qt windows.
 * RunPromptDialog picks the path by its buffer pointer: with one, a PromptDialog is seeded from
 * the buffer and its edited value is converted back into it; without one, a message box only asks
 * for an answer. Both paths block in exec() until the user closes the window.
 * ShowMessageWithArguments is a separate path that starts from QString and needs no byte
 * conversion.
 */
#include "host/platform/prompt_dialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "host/platform/host_settings.h"
#include "host/platform/window_text.h"
#include "host/text_conversion.h"

namespace kvx {
namespace {

// The window string of UTF-8 text of the given length (null: empty).
QString WindowString(const char* bytes, int32_t length) {
  return bytes == nullptr || length <= 0 ? QString() : WindowStringFromUtf8(bytes, length);
}

// A message text: the bytes up to their zero byte, never past the length.
QString MessageText(const char* bytes, int32_t length) {
  // The guard comes before memchr, since a negative length cast to size_t would become a huge
  // search range.
  if (bytes == nullptr || length <= 0) return QString();
  const void* zero = std::memchr(bytes, 0, static_cast<size_t>(length));
  const int32_t n = zero != nullptr ? static_cast<int32_t>(static_cast<const char*>(zero) - bytes)
                                    : length;
  return WindowString(bytes, n);
}

// The first QMainWindow among the top-level widgets; with none the result is null and the message
// boxes open without an owner.
QWidget* MainWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<QMainWindow*>(w) != nullptr) return w;
  return nullptr;
}

// The layout is given in dialog units: a quarter of the font's average
// character width across, an eighth of its height down.
QRect DialogUnits(const QFontMetrics& fm, int x, int y, int width, int height) {
  // At least 1 each, so a font that reports zero metrics can't collapse the layout to nothing.
  const int bx = std::max(1, fm.averageCharWidth()), by = std::max(1, fm.height());
  // Multiplying before dividing keeps the fraction until the end: with an average width of 6 and a
  // height of 16, the 240 by 102 dialog becomes 360 by 204 pixels, and an x of 5 becomes 7.
  return QRect(x * bx / 4, y * by / 8, width * bx / 4, height * by / 8);
}

}  // namespace

PromptDialog::PromptDialog(QWidget* parent, const char* title, int32_t title_length,
                           const char* prompt, int32_t prompt_length, const char* value,
                           int32_t value_length)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      prompt_(new QLabel(this)),
      value_(new QPlainTextEdit(this)) {
  setModal(true);
  setWindowTitle(WindowString(title, title_length));
  const QFontMetrics fm(font());
  // The controls sit at computed positions with no layout manager to move them, so the size is
  // fixed.
  setFixedSize(DialogUnits(fm, 0, 0, 240, 102).size());
  prompt_->setText(WindowString(prompt, prompt_length));
  prompt_->setWordWrap(true);
  prompt_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  prompt_->setGeometry(DialogUnits(fm, 5, 8, 230, 28));
  value_->setPlainText(WindowString(value, value_length));
  value_->setGeometry(DialogUnits(fm, 5, 44, 230, 28));
  value_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Tab moves on to the buttons instead of entering a tab character in the value.
  value_->setTabChangesFocus(true);
  // Lets eventFilter see the field's key presses before the field turns Enter into a line break.
  value_->installEventFilter(this);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setGeometry(DialogUnits(fm, 140, 80, 40, 14));
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setGeometry(DialogUnits(fm, 192, 80, 40, 14));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  // The first control that takes the focus: the value field.
  value_->setFocus();
}

QString PromptDialog::Value() const { return value_->toPlainText(); }

bool PromptDialog::eventFilter(QObject* object, QEvent* event) {
  // The field has no return-key style: Enter goes to the default button.
  if (object == value_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Enter on the number pad carries KeypadModifier, so that flag is masked out; with Shift, Ctrl
    // or Alt held the key goes on to the field as usual.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      accept();
      return true;
    }
  }
  return QDialog::eventFilter(object, event);
}

bool RunPromptDialog(const char* title, int32_t title_length, const char* prompt,
                     int32_t prompt_length, char* buffer, int32_t buffer_size,
                     int32_t* value_length, uint8_t show_cancel, uint8_t /*ok_is_default*/) {
  if (buffer != nullptr) {
    // The incoming length is forced into 0 .. buffer_size: for a 64-byte buffer, 100 becomes 64
    // and -1 becomes 0. The inner max keeps clamp's upper bound from falling below its lower one.
    // Without a length pointer the field starts empty, whatever the buffer holds.
    const int32_t in =
        value_length != nullptr ? std::clamp(*value_length, 0, std::max(buffer_size, 0)) : 0;
    PromptDialog dialog(nullptr, title, title_length, prompt, prompt_length, buffer, in);
    if (dialog.exec() != QDialog::Accepted) return false;
    const std::u16string units = dialog.Value().toStdU16String();
    // One UTF-16 unit needs at most three UTF-8 bytes, and a surrogate pair takes four for its two
    // units; one byte is left over.
    std::vector<char> utf8(3 * units.size() + 1);
    Utf16ToUtf8(units.data(), static_cast<int32_t>(units.size()), utf8.data());
    size_t bytes = 0;  // of the UTF-8 form, which may hold a zero byte
    for (const char16_t u : units) bytes += u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
    const size_t n = std::min(bytes, static_cast<size_t>(std::max(buffer_size, 0)));
    std::memcpy(buffer, utf8.data(), n);
    if (value_length != nullptr) *value_length = static_cast<int32_t>(n);
    return true;
  }
  const QString caption = title_length < 1 ? QString() : MessageText(title, title_length);
  QMessageBox box(QMessageBox::NoIcon, caption, MessageText(prompt, prompt_length),
                  show_cancel != 0 ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok,
                  MainWindow());
  const int answer = box.exec();
  return show_cancel != 0 && answer == QMessageBox::Ok;
}

void ShowMessageWithArguments(const QString& pattern, const QString& text0, const QString& text1) {
  const std::u16string message = BuildMessageWithArguments(
      pattern.toStdU16String(), text0.toStdU16String(), text1.toStdU16String());
  QMessageBox box(QMessageBox::NoIcon, SettingsApplicationName(), QString::fromStdU16String(message),
                  QMessageBox::Ok, MainWindow());
  box.exec();
}

}  // namespace kvx
