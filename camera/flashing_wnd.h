// The screen camera's frame window, and the shape it shares with the window
// picker: a caption box above the rectangle and a thin band around it (or
// only the band's four corners), cut out of a frameless window that stays on
// top, never takes the focus and lets the pointer through.
//
// The camera's class has the name of the silent recorder's frame window
// (recorder/flashing_wnd.h); the namespace keeps the two apart.
//
// UI thread only.
#pragma once

#include <QColor>
#include <QRect>
#include <QRegion>
#include <QString>

#include "platform/qt/frame_window.h"

namespace quillo::cam {

// Left, top, right, bottom with right and bottom exclusive, in window
// coordinates.
struct FrameRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool IsEmpty() const { return !(left < right && top < bottom); }
  bool operator==(const FrameRect&) const = default;
};

// Where a caption frame goes for the screen rectangle (X, Y, W, H) with a
// caption of tw x th pixels, band thickness b and corner length c.
struct FrameGeometry {
  QRect window;      // screen rectangle of the window
  FrameRect paint;   // the area below the caption row
  QRegion region;    // what is left of the window, in window coordinates
};
FrameGeometry FrameLayout(int X, int Y, int W, int H, bool CornersOnly, int tw, int th, int b,
                          int c);

// A frame window with a caption box: PlaceFrame shapes it, PaintFrame
// paints it. The subclasses choose the band, the corners and the colours.
class TCaptionFrameWnd : public plat::FrameWindow {
  Q_OBJECT
 public:
  // Sizes the window around the screen rectangle (X, Y, Width, Height) with
  // Caption above it and cuts its region.
  void PlaceFrame(int X, int Y, int Width, int Height, bool CornersOnly, const QString& Caption);
  // Paints the caption box and the frame; nothing before the first PlaceFrame.
  virtual void PaintFrame(const QColor& Color, const QString& Caption);

  FrameRect PaintRect;
  QRegion WindowRegion;

  // What the last PaintFrame painted (invalid colours before any).
  QColor FrameColor() const { return frameColor_; }
  QString PaintedCaption() const { return caption_; }

 protected:
  TCaptionFrameWnd(int band, int corner, QWidget* owner);
  // Paints with the caption in textColor on captionGround and the frame in frameColor.
  void PaintWith(const QColor& textColor, const QColor& captionGround, const QColor& frameColor,
                 const QString& Caption);
  void paintEvent(QPaintEvent* e) override;

 private:
  const int band_;
  const int corner_;
  QColor textColor_, captionGround_, frameColor_;
  QString caption_;
  bool stale_ = false;  // placed anew since the last paint
};

// The camera's frame window: band 2, corners of 30, the caption in black on
// yellow and the frame in the colour of the tick.
class TFlashingWnd : public TCaptionFrameWnd {
  Q_OBJECT
 public:
  static constexpr int kBand = 2;
  static constexpr int kCorner = 30;
  explicit TFlashingWnd(QWidget* owner = nullptr);
};

}  // namespace quillo::cam
