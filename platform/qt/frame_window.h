// Base of the windows that mark a screen area during a recording: a frameless
// top-level window cut to a region, kept above other windows, that never takes
// the focus, the keyboard or the mouse (clicks go to what lies beneath).
// It is not managed by the window manager, so it can stand partly off the
// screen and is never moved by it. UI thread only.
#pragma once

#include <QRegion>
#include <QWidget>

namespace plat {

class FrameWindow : public QWidget {
  Q_OBJECT
 public:
  explicit FrameWindow(QWidget* parent = nullptr);

  // Cuts the window to `region` (window coordinates).
  void SetRegion(const QRegion& region);
  const QRegion& Region() const { return region_; }
  // Shows the window above the others without activating it.
  void ShowNoActivate();

  // The smallest rectangle in Qt's logical pixels (the units of geometry and
  // region) that covers the screen rectangle (X, Y, W, H) given in X pixels.
  // They differ by the device pixel ratio on a high-DPI desktop (2 with
  // Xft.dpi 192); a frame built around the cover never reaches into it.
  QRect LogicalCover(int X, int Y, int W, int H) const;
  // The device pixel ratio of the screen the window is on (1 when none).
  qreal PixelRatio() const;

 private:
  QRegion region_;
};

// The device pixel ratio of the screen `w` is on (of the primary screen when
// it has none yet; 1 when there is no screen at all).
qreal PixelRatioOf(const QWidget* w);
// A rectangle of Qt's logical pixels in X pixels, at the device pixel ratio
// `ratio`: the two agree on a desktop of ratio 1.
QRect ToXPixels(const QRect& logical, qreal ratio);

}  // namespace plat
