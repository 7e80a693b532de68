// The camera's links to its high-resolution timer, its frame window and its
// selection windows.
#include "camera/camera_links.h"

#include "camera/flashing_wnd.h"
#include "camera/free_hand_window.h"
#include "camera/high_timer.h"
#include "camera/region_selection.h"
#include "camera/sel_obj_window.h"

namespace quillo {

// Hides the timer, frame window and selection windows behind small calls, so the camera's header
// needs none of their types. The camera sets interval and priority through Configure, then
// switches the ticks with SetEnabled; each tick runs the function given at construction.
// RunSelectionWindow blocks until a choice is made and hands it back as plain integers.
struct TCaptureTimer::Impl {
  THighTimer timer;
};

TCaptureTimer::TCaptureTimer(std::function<void()> onTimer) : impl_(std::make_unique<Impl>()) {
  impl_->timer.SetSynchronize(true);
  impl_->timer.SetUseThread(true);
  impl_->timer.SetOnTimer([f = std::move(onTimer)](QObject*) { f(); });
}

// Defaulted here, where Impl is complete: unique_ptr can't delete the type the header only
// declares.
TCaptureTimer::~TCaptureTimer() = default;

void TCaptureTimer::Configure(uint32_t intervalMs, TThreadPriority priority) {
  impl_->timer.SetInterval(intervalMs);
  impl_->timer.SetThreadPriority(priority);
}

void TCaptureTimer::SetEnabled(bool on) { impl_->timer.SetEnabled(on); }
bool TCaptureTimer::Enabled() const { return impl_->timer.Enabled(); }

namespace {
// TColor 0x00BBGGRR
QColor FromTColor(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
}  // namespace

struct TCameraFrame::Impl {
  cam::TFlashingWnd window;
};

TCameraFrame::TCameraFrame() : impl_(std::make_unique<Impl>()) {}
TCameraFrame::~TCameraFrame() = default;

void TCameraFrame::Show(int x, int y, int w, int h, bool cornersOnly, const QString& caption,
                        uint32_t color) {
  impl_->window.PlaceFrame(x, y, w, h, cornersOnly, caption);
  // The low byte is red, so 0x00FF0000 is painted pure blue.
  impl_->window.PaintFrame(FromTColor(color), caption);
  impl_->window.ShowNoActivate();
}

void TCameraFrame::Hide() { impl_->window.hide(); }
bool TCameraFrame::Visible() const { return impl_->window.isVisible(); }

void TCameraFrame::Restore() {
  if (impl_->window.isMinimized()) impl_->window.showNormal();
  impl_->window.ShowNoActivate();
}

unsigned long TCameraFrame::NativeId() const { return impl_->window.winId(); }

bool RunSelectionWindow(bool freeHand, bool& open, int& left, int& top, int& width, int& height) {
  // The camera passes selectionOpen_ here; while it is true, HotkeyWndProc ignores the stop keys.
  open = true;
  std::optional<cam::SelectionRect> chosen;
  // An exception leaves `chosen` empty, so it ends like a cancel, and `open` is still cleared
  // below.
  try {
    chosen = cam::RunRegionSelection(freeHand ? cam::SelectionKind::FreeHand
                                              : cam::SelectionKind::SelObject);
  } catch (...) {
  }
  open = false;
  if (!chosen) return false;
  left = chosen->SelLeft;
  top = chosen->SelTop;
  width = chosen->SelWidth;
  height = chosen->SelHeight;
  return true;
}

}  // namespace quillo
