/*
 * Sets up a mask-cut overlay window entirely in its constructor, and converts rectangles between X
 * pixels and Qt's logical pixels, with the ratio read afresh from the window's current screen at
 * each PixelRatio or LogicalCover call.
 */
#include "frame_window.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace plat {

FrameWindow::FrameWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::Tool | Qt::WindowDoesNotAcceptFocus |
                          Qt::WindowTransparentForInput | Qt::X11BypassWindowManagerHint) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  // Hiding or closing a frame never ends the program.
  setAttribute(Qt::WA_QuitOnClose, false);
  setFocusPolicy(Qt::NoFocus);
}

void FrameWindow::SetRegion(const QRegion& region) {
  region_ = region;
  setMask(region);
}

qreal PixelRatioOf(const QWidget* w) {
  // A null `w` is allowed and also falls back to the primary screen.
  const QScreen* s = w && w->screen() ? w->screen() : QGuiApplication::primaryScreen();
  return s ? s->devicePixelRatio() : 1.0;
}

QRect ToXPixels(const QRect& logical, qreal ratio) {
  if (ratio == 1.0) return logical;
  return QRect(qRound(logical.x() * ratio), qRound(logical.y() * ratio),
               qRound(logical.width() * ratio), qRound(logical.height() * ratio));
}

qreal FrameWindow::PixelRatio() const { return PixelRatioOf(this); }

QRect FrameWindow::LogicalCover(int X, int Y, int W, int H) const {
  const qreal r = PixelRatio();
  if (r == 1.0) return QRect(X, Y, W, H);
  // Edges, not sizes, are rounded outward, so no covered pixel is lost. At ratio 1.5, X = 100 and
  // W = 100 give left 66 and right 134, width 68; a width of 67 would end at X pixel 199.5, short
  // of 200.
  const int left = static_cast<int>(std::floor(X / r)), top = static_cast<int>(std::floor(Y / r));
  const int right = static_cast<int>(std::ceil((X + W) / r));
  const int bottom = static_cast<int>(std::ceil((Y + H) / r));
  return QRect(left, top, right - left, bottom - top);
}

void FrameWindow::ShowNoActivate() {
  show();
  raise();
}

}  // namespace plat
