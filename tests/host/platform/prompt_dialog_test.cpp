// The prompt dialog answered by a timer while it runs modally: the edited
// value as UTF-8 cut to the buffer, Enter and line breaks in the field,
// Cancel and close leaving the buffer alone, the captions, and the message
// boxes with and without Cancel, reached through the host's callback.
#include "host/platform/prompt_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QKeyEvent>
#include <QTimer>

#include <cstring>
#include <functional>
#include <string>

#include "app/builtins/application_host.h"
#include "host/platform/app_context.h"
#include "tests/host/platform/qt_test_app.h"

namespace kvx::testing {
namespace {

// Runs `answer` on the modal window once it is up, then lets it run on.
void AnswerModal(std::function<void(QWidget*)> answer) {
  // Call this before the modal call, which blocks its caller; the timer then fires inside the
  // dialog's own event loop. It has no parent, so it has to delete itself once it has answered.
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, answer] {
    QWidget* w = QApplication::activeModalWidget();
    if (w == nullptr) return;
    // Stopped before answering, since an answer that runs events of its own could otherwise be
    // started twice. deleteLater puts off the deletion because this code still runs inside the
    // timer's signal.
    timer->stop();
    timer->deleteLater();
    answer(w);
  });
  timer->start(5);
}

class PromptDialogTest : public ::testing::Test {
 protected:
  void SetUp() override { EnsureQtApplication(); }
};

TEST_F(PromptDialogTest, EditedValueComesBackAsUtf8WithinTheBuffer) {
  // A case puts `initial` in the buffer, lets `act` edit and close the dialog, and gives the
  // result, bytes and length expected. Lengths count bytes, not letters: the five letters with one
  // accent make 6.
  struct Case {
    const char* name;
    std::string initial;
    int32_t size;
    std::function<void(PromptDialog*)> act;
    bool answer;
    std::string want;  // the buffer's first bytes after the call
    int32_t length;
  } cases[] = {
      {"ok as it is", "abc", 16, [](PromptDialog* d) { d->accept(); }, true, "abc", 3},
      {"replaced, two-byte letter", "abc", 16,
       [](PromptDialog* d) {
         d->value_field()->setPlainText(QString::fromUtf8("h\xc3\xa9llo"));
         d->accept();
       },
       true, "h\xc3\xa9llo", 6},
      {"three-byte letter", "", 8,
       [](PromptDialog* d) {
         d->value_field()->setPlainText(QString(QChar(0x20ac)));
         d->accept();
       },
       true, "\xe2\x82\xac", 3},
      {"Enter chooses OK and adds no break", "ab", 16,
       [](PromptDialog* d) {
         // With the cursor at the end, a break let through would follow "ab" and make the length
         // 3.
         d->value_field()->moveCursor(QTextCursor::End);
         QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
         QApplication::sendEvent(d->value_field(), &press);
         // sendEvent delivers at once, so the dialog is already closed if Enter chose OK.
         // Rejecting it otherwise ends the modal loop with false where true is wanted, so the case
         // fails instead of hanging.
         if (d->isVisible()) d->reject();  // Enter did not close it
       },
       true, "ab", 2},
      {"a pasted break stays", "", 16,
       [](PromptDialog* d) {
         d->value_field()->insertPlainText(QStringLiteral("a\nb"));
         d->accept();
       },
       true, "a\nb", 3},
      {"cut to the buffer", "abc", 4,
       [](PromptDialog* d) {
         // Six bytes for a size of 4: all four are filled with text, and the length is what was
         // stored, not what was typed.
         d->value_field()->setPlainText(QStringLiteral("abcdef"));
         d->accept();
       },
       true, "abcd", 4},
      {"empty buffer", "", 0, [](PromptDialog* d) { d->accept(); }, true, "", 0},
      {"Cancel", "abc", 16,
       [](PromptDialog* d) {
         // Edited first, so that a Cancel that stored the field would show in the buffer.
         d->value_field()->setPlainText(QStringLiteral("changed"));
         for (QAbstractButton* b : d->findChildren<QAbstractButton*>())
           if (b->text() == QStringLiteral("Cancel")) b->click();
       },
       false, "abc", 3},
      {"closed", "abc", 16,
       [](PromptDialog* d) {
         d->value_field()->setPlainText(QStringLiteral("changed"));
         d->close();
       },
       false, "abc", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char buffer[32];
    // Filler that makes a write past the text visible. No zero byte follows the initial value;
    // `length` alone says where it ends.
    std::memset(buffer, '#', sizeof buffer);
    std::memcpy(buffer, c.initial.data(), c.initial.size());
    int32_t length = static_cast<int32_t>(c.initial.size());
    QString shown;
    // Capturing by reference works because the answer runs while RunPromptDialog below still
    // blocks, with these locals alive.
    AnswerModal([&](QWidget* w) {
      auto* d = dynamic_cast<PromptDialog*>(w);
      ASSERT_NE(d, nullptr);
      // Read before `act`, which may replace the text.
      shown = d->Value();
      c.act(d);
    });
    EXPECT_EQ(RunPromptDialog("T", 1, "Value?", 6, buffer, c.size, &length, 1, 1), c.answer);
    EXPECT_EQ(shown, QString::fromStdString(c.initial));
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(std::string(buffer, c.want.size()), c.want);
    // After OK the next byte must still be filler, so not even a terminating zero is written: with
    // "abcd" in a size of 4, buffer[4] stays '#'.
    EXPECT_EQ(buffer[c.want.size()], c.answer ? '#' : buffer[c.want.size()]);  // nothing past it
  }
}

TEST_F(PromptDialogTest, CaptionsAndTexts) {
  struct Case {
    const char* title;
    int32_t title_length;
    // A null buffer turns the prompt into a message box; with a buffer the dialog comes up.
    bool with_buffer;
    const char* want_caption;
    const char* want_text;  // the message box's, or the dialog's prompt
  } cases[] = {
      {"Title", 5, true, "Title", "Line"},
      {"", 0, true, "", "Line"},
      {"Title", 5, false, "Title", "Line"},
      {"Title", 0, false, "", "Line"},
      {"Ti\0tle", 6, false, "Ti", "Line"},  // a message text ends at its zero byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want_caption);
    QString caption, text;
    AnswerModal([&](QWidget* w) {
      caption = w->windowTitle();
      if (auto* box = qobject_cast<QMessageBox*>(w)) {
        text = box->text();
        box->accept();
      } else if (auto* d = dynamic_cast<PromptDialog*>(w)) {
        for (QLabel* l : d->findChildren<QLabel*>()) text = l->text();
        d->accept();
      }
    });
    char buffer[8] = "";
    int32_t length = 0;
    // The message box gets all 9 bytes, with the zero inside, and must stop at "Line"; the dialog
    // is given just the first 4.
    const char prompt[] = "Line\0more";
    (void)RunPromptDialog(c.title, c.title_length, prompt, c.with_buffer ? 4 : 9,
                          c.with_buffer ? buffer : nullptr, 8, &length, 1, 0);
    EXPECT_EQ(caption, QString::fromUtf8(c.want_caption));
    EXPECT_EQ(text, QString::fromUtf8(c.want_text));
  }
}

TEST_F(PromptDialogTest, MessageBoxesThroughTheHostCallback) {
  // The framework reaches the dialog through the host's prompt callback.
  AppContext host(1 << 20, 1 << 21);
  // The parent expected for each box, so it has to outlive the calls.
  QMainWindow main_window;
  main_window.show();
  struct Case {
    uint8_t show_cancel;
    QMessageBox::StandardButton press;
    bool answer;
  } cases[] = {
      {1, QMessageBox::Ok, true},
      {1, QMessageBox::Cancel, false},
      {0, QMessageBox::Ok, false},  // OK only: nothing to choose
  };
  for (const Case& c : cases) {
    // Gives 11, 10 and 1 for the three cases.
    SCOPED_TRACE(c.show_cancel * 10 + (c.press == QMessageBox::Ok));
    QMessageBox::StandardButtons buttons;
    QWidget* owner = nullptr;
    AnswerModal([&](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      ASSERT_NE(box, nullptr);
      // Copied out while the box exists; the checks come after the call has returned.
      buttons = box->standardButtons();
      owner = box->parentWidget();
      box->button(c.press)->click();
    });
    EXPECT_EQ(ForwardPromptToHost("T", 1, "Go on?", 6, nullptr, 0, nullptr, c.show_cancel, 1,
                                  &host),
              c.answer);
    EXPECT_EQ(buttons, c.show_cancel != 0 ? QMessageBox::Ok | QMessageBox::Cancel
                                          : QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(owner, &main_window);
  }
}

}  // namespace
}  // namespace kvx::testing
