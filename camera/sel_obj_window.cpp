#include "camera/sel_obj_window.h"

#include <QCursor>
#include <stdexcept>

#include "platform/x11/hotkeys.h"
#include "platform/x11/window_at.h"

namespace quillo::cam {
namespace {
const QString kCaption = QStringLiteral("Cancel: Esc -- Select: Ctrl+Enter");
}

TSelObjWindow::TSelObjWindow(QWidget* owner) : TCaptionFrameWnd(kBand, kCorner, owner) {
  setObjectName(QStringLiteral("SelObjWindow"));
  // A modal window is activated when it shows; the picker takes the
  // keyboard focus then (its keys come through its grab in any case).
  setWindowFlag(Qt::WindowDoesNotAcceptFocus, false);
  modal_ = new TSelectionModal(this, [this](uint32_t vk, uint32_t modifiers) {
    return KeyPress(vk, modifiers);
  });
  connect(modal_, &TSelectionModal::Finished, this, &TSelObjWindow::Finished);
  try {
    picker_ = std::make_unique<plat::WindowPicker>();
  } catch (const std::runtime_error&) {
    // No display of its own: the frame stays where it is and only Esc works.
  }
  Timer1.setInterval(40);
  Timer1.setTimerType(Qt::PreciseTimer);
  connect(&Timer1, &QTimer::timeout, this, &TSelObjWindow::Timer1Timer);
  Timer1.start();
}

TSelObjWindow::~TSelObjWindow() {
  Timer1.stop();
  SetRegion(QRegion());
}

void TSelObjWindow::ShowModal() {
  setWindowModality(Qt::ApplicationModal);
  Timer1Timer();
  ShowNoActivate();
  modal_->Begin();
  if (!Timer1.isActive()) Timer1.start();
}

void TSelObjWindow::PaintFrame(const QColor&, const QString& Caption) {
  PaintWith(Qt::white, Qt::red, Qt::red, Caption);
}

void TSelObjWindow::Timer1Timer() {
  if (!picker_) return;
  // Qt gives the pointer in logical pixels; the picker works in X pixels.
  const QPoint logical = QCursor::pos();
  const qreal r = PixelRatio();
  const QPoint cursor(qRound(logical.x() * r), qRound(logical.y() * r));
  const plat::WindowAtPoint at = picker_->DeepestAt(cursor.x(), cursor.y(), {winId()});
  SelLeft = at.rect.left;
  SelTop = at.rect.top;
  SelWidth = at.rect.width;
  SelHeight = at.rect.height;
  followed_ = true;
  PlaceFrame(SelLeft, SelTop, SelWidth, SelHeight, false, kCaption);
  PaintFrame(Qt::red, kCaption);
  if (isVisible()) raise();  // on top of whatever came up since
}

bool TSelObjWindow::KeyPress(uint32_t virtualKey, uint32_t modifiers) {
  if (virtualKey == plat::VK_ESCAPE) {
    Timer1.stop();
    modal_->End(mrCancel);
    return true;
  }
  if (virtualKey == plat::VK_RETURN && (modifiers & plat::MOD_CONTROL)) {
    if (!followed_) return true;  // nothing under the pointer yet
    Timer1.stop();
    modal_->End(mrOk);
    return true;
  }
  return false;
}

}  // namespace quillo::cam
