/*
 * Shows a fixed-size dialog with a generated picture and text laid over it. SetUp makes the
 * picture once; each paint draws it and places the texts anew through LayOutAboutTexts, which gets
 * its measuring function as an argument and so needs no window or painter. The modal box ends
 * through QDialog::reject. The modeless one ends through Close on a key, cancel or time-out and is
 * then deleted by the event loop, so its pointer must not be used after that.
 */
#include "host/platform/about_box.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScreen>

#include <cmath>

namespace kvx {
namespace {

constexpr int kPictureWidth = 520, kPictureHeight = 355;
constexpr int kTextRight = 505;
constexpr int kSmallPictureHeight = 200;
// The palette: 24 shades of the background from white to a light blue, then
// the six colours of the curves.
constexpr int kShades = 24;
// The first five colours belong to the curves in order; the sixth, palette index kShades + 5,
// draws the axes.
constexpr QRgb kCurveColours[] = {0xff1f4e9c, 0xffc0392b, 0xff27864a,
                                  0xffd68910, 0xff6c3483, 0xff5d6d7e};

// `index` is a palette index, not a colour. Points outside the picture are dropped, so callers
// need not clip.
void Plot(QImage* image, int x, int y, int index) {
  if (x >= 0 && y >= 0 && x < image->width() && y < image->height()) image->setPixel(x, y, index);
}

}  // namespace

QImage AboutPicture() {
  QImage image(kPictureWidth, kPictureHeight, QImage::Format_Indexed8);
  QList<QRgb> palette;
  // Each channel falls linearly over the shades: k = 0 gives 255, 255, 255 and k = 23 gives 214,
  // 226, 242.
  for (int k = 0; k < kShades; ++k)
    palette.append(qRgb(255 - k * 41 / (kShades - 1), 255 - k * 29 / (kShades - 1),
                        255 - k * 13 / (kShades - 1)));
  for (const QRgb c : kCurveColours) palette.append(c);
  image.setColorTable(palette);
  for (int y = 0; y < kPictureHeight; ++y)
    for (int x = 0; x < kPictureWidth; ++x) image.setPixel(x, y, y * kShades / kPictureHeight);
  // Axes and a few plotted responses in the left part; the right part stays
  // light for the texts.
  constexpr int left = 24, right = 250, axis_y = 250;
  for (int x = left; x <= right; ++x) Plot(&image, x, axis_y, kShades + 5);
  for (int y = 60; y <= 320; ++y) Plot(&image, left, y, kShades + 5);
  for (int curve = 0; curve < 5; ++curve) {
    // Later curves swing faster but settle sooner: damping runs from 0.15 to 0.63 and frequency
    // from 0.9 to 1.9.
    const double damping = 0.15 + 0.12 * curve, frequency = 0.9 + 0.25 * curve;
    int last = -1;
    for (int x = left; x <= right; ++x) {
      const double t = (x - left) / 18.0;
      // A damped step response: at t = 0 v is 0, which lies on the axis at y = 250, and it settles
      // towards 1, which is y = 140.
      const double v = 1 - std::exp(-damping * t) * std::cos(frequency * t);
      const int y = axis_y - static_cast<int>(std::lround(v * 110));
      // Filling from the previous column's height keeps steep parts of the curve joined. -1 marks
      // the first column and cannot be a real height, since v stays below 2 and y therefore above
      // 30.
      const int from = last < 0 ? y : last;
      for (int yy = std::min(from, y); yy <= std::max(from, y); ++yy)
        for (int w = 0; w < 2; ++w) Plot(&image, x, yy + w, kShades + curve);
      last = y;
    }
  }
  return image;
}

std::vector<AboutTextLine> LayOutAboutTexts(QSize picture, const QString& heading,
                                            const QString& body, const QString& bottom,
                                            const std::function<QSize(const QString&)>& measure) {
  const bool small = picture.height() < kSmallPictureHeight;
  const auto x_of = [&](int width) { return small ? (kAboutWidth - width) / 2 : kTextRight - width; };
  std::vector<AboutTextLine> lines;
  if (!heading.isEmpty())
    lines.push_back({heading, x_of(measure(heading).width()), small ? picture.height() + 20 : 95});
  int y = small ? picture.height() + 40 : 150;
  static const QRegularExpression breaks(QStringLiteral("[\r\n]+"));
  for (const QString& line : body.split(breaks, Qt::SkipEmptyParts)) {
    const QSize size = measure(line);
    lines.push_back({line, x_of(size.width()), y});
    y += size.height();
  }
  // The bottom line has a fixed place in both layouts and does not move with the length of the
  // body.
  if (!bottom.isEmpty()) lines.push_back({bottom, x_of(measure(bottom).width()), 335});
  return lines;
}

AboutBox::AboutBox(const QString& heading, const QString& bottom, const QString& body)
    : heading_(heading), body_(body), bottom_(bottom), modal_(true) {
  SetUp();
}

AboutBox::AboutBox(const QString& heading, const QString& bottom, const QString& body, Modeless)
    : heading_(heading), body_(body), bottom_(bottom), modal_(false) {
  SetUp();
}

void AboutBox::SetUp() {
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setWindowTitle(QStringLiteral("About This Application"));
  setFixedSize(kAboutWidth, kAboutHeight);
  setFocusPolicy(Qt::StrongFocus);
  picture_ = AboutPicture();
}

void AboutBox::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (const QScreen* screen = QGuiApplication::primaryScreen(); screen != nullptr) {
    // The frame, title bar included, is centred, and within the area that desktop panels leave
    // free.
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  setFocus();
}

void AboutBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(QRect(0, 0, kPictureWidth, kPictureHeight), Qt::white);
  const int h = picture_.height();
  painter.drawImage(QPoint((kPictureWidth - picture_.width()) / 2,
                           h < kSmallPictureHeight ? 10 : (kPictureHeight - h) / 2),
                    picture_);
  QFont font(QStringLiteral("Arial"));
  font.setPointSizeF(8.5);
  painter.setFont(font);
  const QFontMetrics metrics(font);
  const auto measure = [&](const QString& text) {
    return QSize(metrics.horizontalAdvance(text), metrics.height());
  };
  for (const AboutTextLine& line : LayOutAboutTexts(picture_.size(), heading_, body_, bottom_, measure))
    painter.drawText(QPoint(line.x, line.y + metrics.ascent()), line.text);
}

void AboutBox::keyPressEvent(QKeyEvent* event) {
  // Keys that yield no text, such as the arrows or Shift alone, get QDialog's usual handling; a
  // key that yields text closes the box.
  if (event->text().isEmpty()) {
    QDialog::keyPressEvent(event);
    return;
  }
  reject();
}

// QDialog also routes the window's close button here, so a modeless box is deleted on that way out
// too.
void AboutBox::reject() {
  if (modal_)
    QDialog::reject();
  else
    Close();
}

void AboutBox::timerEvent(QTimerEvent* event) {
  if (!modal_ && event->timerId() == timer_id_) Close();
}

// Close can run inside one of the box's own event handlers, so deletion is left to deleteLater;
// deleting at once would destroy the object while its method still runs.
void AboutBox::Close() {
  if (timer_id_ != 0) killTimer(timer_id_);
  timer_id_ = 0;
  hide();
  deleteLater();
}

AboutBox* ShowAboutBoxModeless(const QString& heading, const QString& bottom, const QString& body,
                               int timeout_ms) {
  auto* box = new AboutBox(heading, bottom, body, AboutBox::Modeless{});
  box->show();
  if (timeout_ms > 0) box->timer_id_ = box->startTimer(timeout_ms);
  // repaint draws immediately, where update would wait for the event loop.
  box->repaint();
  return box;
}

}  // namespace kvx
