// The host's overlay on a frame: the two texts with their shadows and the
// logo where the layout puts them around the frame's centre, the logo's
// background left out, and the texts alone when the logo is missing.
#include <QImage>
#include <QPainter>
#include <QRect>
#include <cstdlib>
#include <gtest/gtest.h>

#include "camera_host/host_overlay.h"

namespace {

// The bounding box of the pixels within 60 of colour `c` in each channel
// (the texts' edges are smoothed into the frame).
QRect Box(const QImage& img, QRgb c, int fromRow = 0) {
  QRect r;
  for (int y = fromRow; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QRgb p = img.pixel(x, y);
      if (std::abs(qRed(p) - qRed(c)) < 60 && std::abs(qGreen(p) - qGreen(c)) < 60 &&
          std::abs(qBlue(p) - qBlue(c)) < 60)
        r |= QRect(x, y, 1, 1);
    }
  return r;
}

QImage Frame(int w, int h) {
  QImage f(w, h, QImage::Format_RGB32);
  f.fill(QColor(128, 128, 128));
  return f;
}

const QString kLogo = QStringLiteral(QUILLO_SOURCE_DIR "/resources/Logo.bmp");

TEST(Overlay, TextsAndLogoSitAroundTheCentre) {
  const QImage logo = quillo::LoadOverlayLogo(kLogo);
  ASSERT_FALSE(logo.isNull());
  for (const QSize size : {QSize(640, 480), QSize(301, 201)}) {
    SCOPED_TRACE(size.width());
    QImage f = Frame(size.width(), size.height());
    {
      QPainter p(&f);
      quillo::DrawHostOverlay(p, f.width(), f.height(), "4.8.0.0", logo);
    }
    const int cx = size.width() / 2, cy = size.height() / 2;
    const QRect lime = Box(f, qRgb(0, 255, 0));
    const QRect red = Box(f, qRgb(255, 0, 0), cy);  // the logo's red dot lies above
    const QRect black = Box(f, qRgb(0, 0, 0));
    const QRect blue = Box(f, qRgb(0x1E, 0x5A, 0xA8));
    ASSERT_FALSE(lime.isNull());
    ASSERT_FALSE(red.isNull());
    // "Orbicam Demo" from the centre's row down, centred on it.
    EXPECT_GE(lime.top(), cy);
    EXPECT_LT(lime.bottom(), cy + 20);
    EXPECT_NEAR(lime.center().x(), cx, 2);
    EXPECT_GT(lime.width(), 40);
    // The version below it, 20 pixels lower, also centred.
    EXPECT_GE(red.top(), cy + 20);
    EXPECT_LT(red.bottom(), cy + 40);
    EXPECT_NEAR(red.center().x(), cx, 2);
    // The shadows: 2 pixels right and down of the texts.
    EXPECT_NEAR(black.right(), std::max(lime.right(), red.right()) + 2, 1);
    EXPECT_NEAR(black.bottom(), red.bottom() + 2, 1);
    EXPECT_NEAR(black.top(), lime.top() + 2, 1);
    // The logo's bottom row is the one above the centre's, the logo centred;
    // its blue body spans logo rows 4 to 38 and columns 2 to 92.
    ASSERT_FALSE(blue.isNull());
    EXPECT_EQ(blue.bottom(), cy - logo.height() + 38);
    EXPECT_EQ(blue.top(), cy - logo.height() + 4);
    EXPECT_EQ(blue.left(), cx - logo.width() / 2 + 2);
    EXPECT_EQ(blue.right(), cx - logo.width() / 2 + 92);
    // Its background colour is left out.
    EXPECT_TRUE(Box(f, qRgb(255, 0, 255)).isNull());
    // Above the logo and beside the texts, the frame is untouched.
    EXPECT_EQ(f.pixel(cx, cy - logo.height() - 2), qRgb(128, 128, 128));
    EXPECT_EQ(f.pixel(2, cy + 5), qRgb(128, 128, 128));
  }
}

TEST(Overlay, MissingLogoLeavesTheTexts) {
  const QImage none = quillo::LoadOverlayLogo(QStringLiteral(QUILLO_SOURCE_DIR "/no-such-logo.bmp"));
  EXPECT_TRUE(none.isNull());
  QImage f = Frame(320, 240);
  {
    QPainter p(&f);
    quillo::DrawHostOverlay(p, f.width(), f.height(), "4.8.0.0", none);
  }
  EXPECT_FALSE(Box(f, qRgb(0, 255, 0)).isNull());
  EXPECT_FALSE(Box(f, qRgb(255, 0, 0)).isNull());
  // Nothing above the centre's row.
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 320; ++x) ASSERT_EQ(f.pixel(x, y), qRgb(128, 128, 128)) << x << "," << y;
}

}  // namespace
