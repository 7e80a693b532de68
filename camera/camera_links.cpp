#include "camera/camera_links.h"

namespace quillo {
// UNFINISHED: the timer and the frame window are joined in next.
struct TCaptureTimer::Impl {
  bool enabled = false;
};
TCaptureTimer::TCaptureTimer(std::function<void()>) : impl_(std::make_unique<Impl>()) {}
TCaptureTimer::~TCaptureTimer() = default;
void TCaptureTimer::Configure(uint32_t, TThreadPriority) {}
void TCaptureTimer::SetEnabled(bool on) { impl_->enabled = on; }
bool TCaptureTimer::Enabled() const { return impl_->enabled; }

struct TCameraFrame::Impl {
  bool visible = false;
};
TCameraFrame::TCameraFrame() : impl_(std::make_unique<Impl>()) {}
TCameraFrame::~TCameraFrame() = default;
void TCameraFrame::Show(int, int, int, int, bool, const QString&, uint32_t) { impl_->visible = true; }
void TCameraFrame::Hide() { impl_->visible = false; }
bool TCameraFrame::Visible() const { return impl_->visible; }
void TCameraFrame::Restore() {}
unsigned long TCameraFrame::NativeId() const { return 0; }
}  // namespace quillo
