// The program's About box: its picture with a heading, a body of lines and a
// bottom line drawn over it. The modal form runs on the About command; the
// modeless form closes itself after a time-out, on a key or on cancel, and
// then deletes itself.
#pragma once

#include <QDialog>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <vector>

namespace kvx {

// The client area of the box (its template's 347 x 219 dialog units in the
// pixels of an 8-point dialog font) and of its picture.
inline constexpr int kAboutWidth = 347 * 6 / 4;
inline constexpr int kAboutHeight = 219 * 13 / 8;

// The About picture: 520 x 355, 8 bits per pixel with a palette of 30
// colours, drawn by the program itself.
QImage AboutPicture();

// One text line of the box and where its top-left corner goes.
struct AboutTextLine {
  QString text;
  int x;
  int y;
};

// Places the heading, the body lines (a run of CR and LF counts as one
// break) and the bottom line over a picture of the given size; `measure`
// gives a line's width and height. Empty texts have no line.
std::vector<AboutTextLine> LayOutAboutTexts(QSize picture, const QString& heading,
                                            const QString& body, const QString& bottom,
                                            const std::function<QSize(const QString&)>& measure);

class AboutBox : public QDialog {
 public:
  // The modal box, without a parent; run it with exec().
  AboutBox(const QString& heading, const QString& bottom, const QString& body);

  const QString& heading() const { return heading_; }
  const QString& body() const { return body_; }
  const QString& bottom_line() const { return bottom_; }
  bool modal_box() const { return modal_; }
  int timer_id() const { return timer_id_; }  // 0: no time-out

  void reject() override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  friend AboutBox* ShowAboutBoxModeless(const QString&, const QString&, const QString&, int);
  struct Modeless {};
  AboutBox(const QString& heading, const QString& bottom, const QString& body, Modeless);
  void SetUp();
  void Close();

  QString heading_, body_, bottom_;
  bool modal_;
  int timer_id_ = 0;
  QImage picture_;
};

// Shows a modeless box, with a time-out when timeout_ms is positive, and
// paints it at once; the box deletes itself when it closes.
AboutBox* ShowAboutBoxModeless(const QString& heading, const QString& bottom, const QString& body,
                               int timeout_ms);

}  // namespace kvx
