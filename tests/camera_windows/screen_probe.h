// Helpers of the camera window tests: a plain coloured window to stand
// behind the windows under test, the colour of a screen pixel, xdotool, and
// waiting with the event loop running (X answers asynchronously).
#pragma once

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <string>

namespace camtest {

inline bool WaitFor(const std::function<bool()>& done, int ms = 5000) {
  for (int waited = 0; waited < ms; waited += 10) {
    if (done()) return true;
    QTest::qWait(10);
  }
  return done();
}

// A frameless window of one colour, placed exactly (not managed).
class Backdrop : public QWidget {
 public:
  Backdrop(const QRect& where, const QColor& color)
      : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint) {
    QPalette p = palette();
    p.setColor(QPalette::Window, color);
    setPalette(p);
    setAutoFillBackground(true);
    setGeometry(where);
  }
};

// The screen's pixels in a rectangle, as the X server shows them now.
inline QImage Grab(const QRect& r) {
  return QGuiApplication::primaryScreen()
      ->grabWindow(0, r.x(), r.y(), r.width(), r.height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

inline QRgb Pixel(const QImage& shot, const QRect& shotRect, int x, int y) {
  return shot.pixel(x - shotRect.x(), y - shotRect.y()) & 0xFFFFFF;
}

// Runs xdotool with `args`; true when it exits with 0.
inline bool Xdo(const std::string& args) {
  return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace camtest
