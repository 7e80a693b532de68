/*
 * Places a plain-text label, styled as a tooltip, near a screen point. The constructor sets it up
 * to take neither focus nor input; each ActivateHint call then renews text, size and place, and
 * ReleaseHint hides it for reuse.
 */
#include "camera/hint_window.h"

#include <QGuiApplication>
#include <QScreen>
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
  // Below and right of the arrow's tip, clear of its picture; near the
  // screen's right or bottom edge, left of or above it instead.
  QPoint where = at + QPoint(2, 20);
  if (const QScreen* screen = QGuiApplication::screenAt(at)) {
    const QRect room = screen->geometry();
    // right() is the last column inside the screen, hence the + 1. On a 1920 wide screen starting
    // at 0, a 200 wide hint for x = 1800 would end at 2002, so it starts at 1598 instead.
    if (where.x() + width() > room.right() + 1) where.setX(at.x() - width() - 2);
    if (where.y() + height() > room.bottom() + 1) where.setY(at.y() - height() - 2);
  }
  move(where);
  if (!isVisible()) show();
  raise();
}

void THintWindow::ReleaseHint() {
  hintText_.clear();
  hide();
}

}  // namespace quillo::cam
