#include "recorder/flashing_wnd.h"

#include <QPainter>

namespace quillo {
namespace {
// Rectangles as left, top, right, bottom with right and bottom exclusive.
QRect Ltrb(int l, int t, int r, int b) { return QRect(QPoint(l, t), QPoint(r - 1, b - 1)); }
}  // namespace

TFlashingWnd::TFlashingWnd(QWidget* owner) : plat::FrameWindow(owner) {
  setObjectName("FlashingWnd");
  setGeometry(430, 104, 483, 458);
}

QRegion TFlashingWnd::MarksRegion(int W, int H) {
  QRegion region(Ltrb(0, 0, W + 16, H + 16));
  region -= QRegion(Ltrb(8, 8, W + 9, H + 9));
  // For small rectangles the cut-outs are empty or inverted and cut nothing,
  // which leaves a closed frame around the area.
  if (H - 11 > 24) region -= QRegion(Ltrb(0, 24, W + 16, H - 11));
  if (W - 11 > 24) region -= QRegion(Ltrb(24, 0, W - 11, H + 16));
  return region;
}

void TFlashingWnd::SetArea(int Left, int Top, int Width, int Height) {
  // The area comes in X pixels; the window is placed in Qt's logical ones.
  const QRect a = LogicalCover(Left, Top, Width, Height);
  setGeometry(a.x() - 8, a.y() - 8, a.width() + 16, a.height() + 16);
  AreaRect = {Left, Top, Left + Width - 1, Top + Height - 1};
  FrameRegion = MarksRegion(a.width(), a.height());
  SetRegion(FrameRegion);
}

void TFlashingWnd::FillFrame(const QColor& Color) {
  if (!(AreaRect.left < AreaRect.right && AreaRect.top < AreaRect.bottom)) return;
  color_ = Color;
  repaint();
}

void TFlashingWnd::paintEvent(QPaintEvent*) {
  if (!color_.isValid()) return;
  QPainter p(this);
  p.fillRect(rect(), color_);
}

}  // namespace quillo
