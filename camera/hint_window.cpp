#include "camera/hint_window.h"

#include <QToolTip>

namespace quillo::cam {

THintWindow::THintWindow(QWidget* owner)
    : QLabel(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                        Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus |
                        Qt::WindowTransparentForInput) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_QuitOnClose, false);
  setFocusPolicy(Qt::NoFocus);
  setPalette(QToolTip::palette());
  setFont(QToolTip::font());
  setAutoFillBackground(true);
  setFrameStyle(QFrame::Box | QFrame::Plain);
  setMargin(3);
  setTextFormat(Qt::PlainText);
}

void THintWindow::ActivateHint(const QPoint& at, const QString& text) {
  hintText_ = text;
  QString shown = text;
  shown.replace(QStringLiteral("\n\r"), QStringLiteral("\n"));
  setText(shown);
  adjustSize();
  move(at + QPoint(2, 20));  // below the arrow's tip, clear of its picture
  if (!isVisible()) show();
  raise();
}

void THintWindow::ReleaseHint() {
  hintText_.clear();
  hide();
}

}  // namespace quillo::cam
