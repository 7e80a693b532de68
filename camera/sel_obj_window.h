// The window picker of the region kind SelObject: a red frame that follows
// the window under the mouse pointer every 40 ms, with the caption
// "Cancel: Esc -- Select: Ctrl+Enter". Ctrl + Enter ends it with mrOk and
// the rectangle of that window in SelLeft, SelTop, SelWidth, SelHeight; Esc
// ends it with mrCancel.
//
// The window under the pointer is the deepest X window there that is not the
// picker's own frame (a control with a window of its own counts); a
// top-level answers with its outer rectangle, the window manager's frame
// included. UI thread only.
#pragma once

#include <QTimer>
#include <memory>

#include "camera/flashing_wnd.h"
#include "camera/selection_modal.h"

namespace plat {
class WindowPicker;
}

namespace quillo::cam {

class TSelObjWindow : public TCaptionFrameWnd {
  Q_OBJECT
 public:
  static constexpr int kBand = 1;
  static constexpr int kCorner = 20;
  explicit TSelObjWindow(QWidget* owner = nullptr);
  ~TSelObjWindow() override;

  // Shows the picker and starts following the pointer; the result comes
  // with Finished.
  void ShowModal();

  // Ignores Color: the caption in white on red and the frame in red.
  void PaintFrame(const QColor& Color, const QString& Caption) override;

  // Every 40 ms: the window under the pointer becomes the selection.
  void Timer1Timer();

  int ModalResult() const { return modal_->ModalResult(); }
  TSelectionModal* Modal() const { return modal_; }

  QTimer Timer1;
  int SelLeft = 0, SelTop = 0, SelWidth = 0, SelHeight = 0;

 signals:
  void Finished(int result);

 private:
  bool KeyPress(uint32_t virtualKey, uint32_t modifiers);

  TSelectionModal* modal_;  // a child
  std::unique_ptr<plat::WindowPicker> picker_;
  bool followed_ = false;  // a tick has set the selection
};

}  // namespace quillo::cam
