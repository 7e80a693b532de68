#include "frame_window.h"

namespace plat {

FrameWindow::FrameWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::Tool | Qt::WindowDoesNotAcceptFocus |
                          Qt::WindowTransparentForInput | Qt::X11BypassWindowManagerHint) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  // Hiding or closing a frame never ends the program.
  setAttribute(Qt::WA_QuitOnClose, false);
  setFocusPolicy(Qt::NoFocus);
}

void FrameWindow::SetRegion(const QRegion& region) {
  region_ = region;
  setMask(region);
}

void FrameWindow::ShowNoActivate() {
  show();
  raise();
}

}  // namespace plat
