// The silent recorder's frame window: four L-shaped corner marks just outside
// the recorded rectangle, so they never appear in the recording. It flashes
// between two colours as frames are captured. UI thread only; the recording
// thread reaches it through synchronised calls.
#pragma once

#include <QColor>
#include <QRect>

#include "platform/qt/frame_window.h"

namespace quillo {

// Left, top, right, bottom with right and bottom inclusive.
struct AreaRectangle {
  int left = 0, top = 0, right = 0, bottom = 0;
};

class TFlashingWnd : public plat::FrameWindow {
  Q_OBJECT
 public:
  explicit TFlashingWnd(QWidget* owner = nullptr);

  // Places the frame around the capture rectangle and cuts its region.
  void SetArea(int Left, int Top, int Width, int Height);
  // Paints the visible marks in one colour (nothing before the first SetArea).
  void FillFrame(const QColor& Color);

  // The marks' region for a W x H capture rectangle, in window coordinates.
  static QRegion MarksRegion(int W, int H);

  AreaRectangle AreaRect;
  QRegion FrameRegion;
  QColor CurrentColor() const { return color_; }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  QColor color_;
};

}  // namespace quillo
