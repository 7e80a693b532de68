// The camera's links to its timer and frame window.
#include "camera/camera_links.h"

#include <QPainter>
#include <QTimer>

#include "platform/qt/frame_window.h"

namespace quillo {

// TEMPORARY stand-ins until the high-resolution timer and the camera frame
// window are merged in: a precise Qt timer and a plain shaped frame.
struct TCaptureTimer::Impl {
  QTimer timer;
};
TCaptureTimer::TCaptureTimer(std::function<void()> onTimer) : impl_(std::make_unique<Impl>()) {
  impl_->timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&impl_->timer, &QTimer::timeout, [f = std::move(onTimer)] { f(); });
}
TCaptureTimer::~TCaptureTimer() = default;
void TCaptureTimer::Configure(uint32_t intervalMs, TThreadPriority) {
  impl_->timer.setInterval(static_cast<int>(intervalMs));
}
void TCaptureTimer::SetEnabled(bool on) {
  if (on)
    impl_->timer.start();
  else
    impl_->timer.stop();
}
bool TCaptureTimer::Enabled() const { return impl_->timer.isActive(); }

struct TCameraFrame::Impl {
  plat::FrameWindow window;
};
TCameraFrame::TCameraFrame() : impl_(std::make_unique<Impl>()) {}
TCameraFrame::~TCameraFrame() = default;
void TCameraFrame::Show(int x, int y, int w, int h, bool, const QString&, uint32_t color) {
  QWidget& win = impl_->window;
  win.setGeometry(x - 4, y - 4, w + 6, h + 6);
  win.setStyleSheet(QStringLiteral("background: #%1%2%3")
                        .arg(color & 0xFF, 2, 16, QLatin1Char('0'))
                        .arg((color >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
                        .arg((color >> 16) & 0xFF, 2, 16, QLatin1Char('0')));
  impl_->window.SetRegion(QRegion(0, 0, w + 6, h + 6) - QRegion(2, 2, w + 2, h + 2));
  if (!win.isVisible()) impl_->window.ShowNoActivate();
}
void TCameraFrame::Hide() { impl_->window.hide(); }
bool TCameraFrame::Visible() const { return impl_->window.isVisible(); }
void TCameraFrame::Restore() {
  if (impl_->window.isMinimized()) impl_->window.showNormal();
}
unsigned long TCameraFrame::NativeId() const { return impl_->window.winId(); }

bool RunSelectionWindow(bool, QPointer<QWidget>& open, int&, int&, int&, int&) {
  open.clear();
  return false;
}

}  // namespace quillo
