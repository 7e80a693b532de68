#include "camera/flashing_wnd.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>

namespace quillo::cam {
namespace {

QRect Ltrb(int l, int t, int r, int b) { return QRect(l, t, r - l, b - t); }

}  // namespace

FrameGeometry FrameLayout(int X, int Y, int W, int H, bool CornersOnly, int tw, int th, int b,
                          int c) {
  FrameGeometry g;
  const int Wd = W + 3 * b, Hd = H + th + 3 * b;
  g.window = QRect(X - 2 * b, Y - th - 2 * b, Wd, Hd);
  g.paint = {0, th, Wd, Hd};
  QRegion region(Ltrb(0, 0, Wd, Hd));
  region -= QRegion(Ltrb(tw, 0, Wd, th));                          // caption row right of the caption
  region -= QRegion(Ltrb(b, th + b, W + 2 * b, H + th + 2 * b));  // the hole over the rectangle
  if (CornersOnly) {
    region -= QRegion(Ltrb(0, c + th, Wd, Hd - c));
    region -= QRegion(Ltrb(c, th, Wd - c, Hd));
  }
  g.region = region;
  return g;
}

TCaptionFrameWnd::TCaptionFrameWnd(int band, int corner, QWidget* owner)
    : plat::FrameWindow(owner), band_(band), corner_(corner) {
  setGeometry(0, 16, 300, 300);
}

void TCaptionFrameWnd::PlaceFrame(int X, int Y, int Width, int Height, bool CornersOnly,
                                  const QString& Caption) {
  const QFontMetrics metrics(font());
  // The rectangle comes in X pixels; the window is placed in Qt's logical ones.
  const QRect c = LogicalCover(X, Y, Width, Height);
  const FrameGeometry g = FrameLayout(c.x(), c.y(), c.width(), c.height(), CornersOnly,
                                      metrics.horizontalAdvance(Caption), metrics.height(), band_,
                                      corner_);
  if (geometry() != g.window) {
    setGeometry(g.window);
    stale_ = true;
  }
  PaintRect = g.paint;
  // The region is rebuilt at every call but given to the window only when it
  // changed: the same shape again would cost the X server a reshape.
  if (Region() != g.region) {
    SetRegion(g.region);
    stale_ = true;
  }
  WindowRegion = g.region;
}

void TCaptionFrameWnd::PaintFrame(const QColor& Color, const QString& Caption) {
  PaintWith(Qt::black, Qt::yellow, Color, Caption);
}

void TCaptionFrameWnd::PaintWith(const QColor& textColor, const QColor& captionGround,
                                 const QColor& frameColor, const QString& Caption) {
  if (PaintRect.IsEmpty()) return;
  const bool same = textColor == textColor_ && captionGround == captionGround_ &&
                    frameColor == frameColor_ && Caption == caption_;
  textColor_ = textColor;
  captionGround_ = captionGround;
  frameColor_ = frameColor;
  caption_ = Caption;
  // Only the region shows: painting it alone keeps a full-screen frame cheap
  // at every tick, and an unchanged frame is not painted again.
  if (isVisible() && (!same || stale_)) repaint(WindowRegion);
  stale_ = false;
}

void TCaptionFrameWnd::paintEvent(QPaintEvent* e) {
  if (PaintRect.IsEmpty() || !frameColor_.isValid()) return;
  QPainter p(this);
  p.setClipRegion(e->region() & WindowRegion);
  const QFontMetrics metrics(font());
  // The caption on its ground, in a cell of the caption's own size at (0, 0).
  const QRect cell(0, 0, metrics.horizontalAdvance(caption_), metrics.height());
  p.fillRect(cell, captionGround_);
  p.setPen(textColor_);
  p.drawText(QPoint(0, metrics.ascent()), caption_);
  p.fillRect(Ltrb(PaintRect.left, PaintRect.top, PaintRect.right, PaintRect.bottom), frameColor_);
}

TFlashingWnd::TFlashingWnd(QWidget* owner) : TCaptionFrameWnd(kBand, kCorner, owner) {
  setObjectName(QStringLiteral("FlashingWnd"));
}

}  // namespace quillo::cam
