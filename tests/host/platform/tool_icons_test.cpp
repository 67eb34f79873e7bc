// The tool bar's own icons and its background drawn from one column, which
// must give the base style's pixels.
#include "host/platform/tool_icons.h"

#include <QImage>
#include <QMainWindow>
#include <QPainter>
#include <QStyleOptionToolBar>
#include <QToolBar>
#include <gtest/gtest.h>

#include "tests/host/platform/qt_test_app.h"

namespace kvx {
namespace {

// Checks that ToolIconStyle paints a tool bar background identical to its base style's, and that
// its icons are plausible drawings. The helper paints one tool bar control into an image that
// starts from a fixed colour, so a pixel that one style leaves unpainted shows up in the
// comparison. The same option and widget must go to both styles, or the images differ for other
// reasons.
QImage DrawToolBar(const QStyle* style, const QStyleOptionToolBar& option, const QWidget* bar) {
  QImage image(option.rect.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor(0x12, 0x34, 0x56));
  QPainter painter(&image);
  style->drawControl(QStyle::CE_ToolBar, &option, &painter, bar);
  return image;
}

TEST(ToolIconStyle, ToolBarBackgroundHasTheBaseStylesPixels) {
  testing::EnsureQtApplication();
  ToolIconStyle style;
  QMainWindow window;
  QToolBar* bar = window.addToolBar(QStringLiteral("Standard"));
  struct Case {
    int width, height;
    Qt::ToolBarArea area;
    QStyleOptionToolBar::ToolBarPosition line;
    bool horizontal;
  };
  // The sizes include an odd width and a bar of only 2 by 3 pixels, where borders leave hardly any
  // middle to repeat.
  const Case cases[] = {
      {640, 29, Qt::TopToolBarArea, QStyleOptionToolBar::OnlyOne, true},
      {321, 40, Qt::TopToolBarArea, QStyleOptionToolBar::Beginning, true},
      {640, 29, Qt::TopToolBarArea, QStyleOptionToolBar::End, true},
      {500, 29, Qt::BottomToolBarArea, QStyleOptionToolBar::OnlyOne, true},
      {500, 29, Qt::BottomToolBarArea, QStyleOptionToolBar::Middle, true},
      {2, 3, Qt::TopToolBarArea, QStyleOptionToolBar::OnlyOne, true},
      {29, 300, Qt::LeftToolBarArea, QStyleOptionToolBar::OnlyOne, false},  // base style's path
  };
  for (const Case& c : cases) {
    QStyleOptionToolBar option;
    option.initFrom(bar);
    option.rect = QRect(0, 0, c.width, c.height);
    option.toolBarArea = c.area;
    option.positionOfLine = c.line;
    // The flag is set or cleared for each case, so the orientation comes from the table and not
    // from the bar.
    option.state = c.horizontal ? (option.state | QStyle::State_Horizontal)
                                : (option.state & ~QStyle::State_Horizontal);
    const QImage ours = DrawToolBar(&style, option, bar);
    const QImage base = DrawToolBar(style.baseStyle(), option, bar);
    EXPECT_TRUE(ours == base) << c.width << " x " << c.height << " area " << c.area;
  }
}

TEST(ToolIconStyle, DrawsTheToolBarIconsAndForwardsTheRest) {
  testing::EnsureQtApplication();
  ToolIconStyle style;
  for (const QStyle::StandardPixmap icon :
       {QStyle::SP_ArrowBack, QStyle::SP_ArrowForward, QStyle::SP_ToolBarHorizontalExtensionButton,
        QStyle::SP_ToolBarVerticalExtensionButton}) {
    const QImage image = style.standardIcon(icon).pixmap(16, 16).toImage();
    ASSERT_EQ(image.size(), QSize(16, 16)) << icon;
    // Counts the pixels more than half opaque. Of 256, between 9 and 127 must be inked, which
    // rules out both an empty icon and a filled square.
    int inked = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) inked += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
    EXPECT_GT(inked, 8) << icon;
    EXPECT_LT(inked, 128) << icon;
  }
  // Back is forward mirrored.
  const QImage back = style.standardIcon(QStyle::SP_ArrowBack).pixmap(16, 16).toImage();
  const QImage forward = style.standardIcon(QStyle::SP_ArrowForward).pixmap(16, 16).toImage();
  // The equality is exact, so smoothed edges have to mirror as well.
  EXPECT_TRUE(back == forward.mirrored(true, false));
  // An icon outside the four above must still come back usable.
  EXPECT_FALSE(style.standardIcon(QStyle::SP_DialogOkButton).isNull());
}

}  // namespace
}  // namespace kvx
