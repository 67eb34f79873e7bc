// The modal prompt of the framework's dialog built-in: a message box with OK
// (and Cancel), or a small dialog in which the user edits a text. Texts come
// and go as the engine's UTF-8 with explicit lengths. Also the host's
// message with arguments.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>

#include <cstdint>

namespace kvx {

// Caption, prompt text and an edit field with Cancel and OK (the default);
// Enter in the field chooses OK, pasted line breaks stay in the value.
class PromptDialog : public QDialog {
 public:
  // Each text is UTF-8 of the given length; a null pointer gives an empty text.
  PromptDialog(QWidget* parent, const char* title, int32_t title_length, const char* prompt,
               int32_t prompt_length, const char* value, int32_t value_length);
  QString Value() const;
  QPlainTextEdit* value_field() const { return value_; }

 protected:
  bool eventFilter(QObject* object, QEvent* event) override;

 private:
  QLabel* prompt_;
  QPlainTextEdit* value_;
};

// With a buffer: the dialog over the buffer's first *value_length bytes; on
// OK the edited value's UTF-8 form, cut to buffer_size bytes (no zero byte
// added), goes into the buffer with its length and the answer is true; on
// Cancel or close false, buffer and length untouched. Without a buffer: a
// message box owned by the main window, with OK and Cancel when show_cancel
// is set (true for OK), else with OK only (false). ok_is_default changes
// nothing: OK is the dialog's default button, the message boxes keep theirs.
bool RunPromptDialog(const char* title, int32_t title_length, const char* prompt,
                     int32_t prompt_length, char* buffer, int32_t buffer_size,
                     int32_t* value_length, uint8_t show_cancel, uint8_t ok_is_default);

// A message box with OK owned by the main window, under the program's name,
// showing the template with its markers replaced by the two texts
// (BuildMessageWithArguments).
void ShowMessageWithArguments(const QString& pattern, const QString& text0, const QString& text1);

}  // namespace kvx
