#include "camera/selection_modal.h"

#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "platform/x11/key_watch.h"

namespace quillo::cam {

TSelectionModal::TSelectionModal(QWidget* window, KeyHandler keys)
    : QObject(window), window_(window), keys_(std::move(keys)) {}

TSelectionModal::~TSelectionModal() { Release(); }

void TSelectionModal::Begin() {
  if (running_) return;
  running_ = true;
  result_ = mrNone;
  watch_ = std::make_unique<plat::KeyWatch>([this](uint32_t vk, uint32_t modifiers) {
    return running_ && keys_ && keys_(vk, modifiers);
  });
  grabTries_ = 0;
  TryGrab();
}

// The grab succeeds only once the server has mapped the window; until then
// it is tried again every 20 ms, for at most a second. Without the grab the
// keys still come while the window has the focus or the camera holds them.
void TSelectionModal::TryGrab() {
  if (!running_ || grabbed_ || !window_) return;
  QWindow* handle = window_->windowHandle();
  if (handle && window_->isVisible() && handle->setKeyboardGrabEnabled(true)) {
    grabbed_ = true;
    return;
  }
  if (++grabTries_ < 50) QTimer::singleShot(20, this, [this] { TryGrab(); });
}

void TSelectionModal::Release() {
  watch_.reset();
  if (grabbed_ && window_ && window_->windowHandle())
    window_->windowHandle()->setKeyboardGrabEnabled(false);
  grabbed_ = false;
}

void TSelectionModal::End(int result) {
  if (!running_) return;
  running_ = false;
  result_ = result;
  Release();
  if (window_) window_->hide();
  QMetaObject::invokeMethod(this, [this, result] { emit Finished(result); }, Qt::QueuedConnection);
}

}  // namespace quillo::cam
