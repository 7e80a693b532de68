// Finding the window under a screen point, as a window picker needs it.
#pragma once

#include <memory>
#include <vector>

#include "platform/x11/screen.h"

namespace plat {

// X window id (what QWidget::winId() gives on X11).
using NativeWindowId = unsigned long;

struct WindowAtPoint {
  NativeWindowId window = 0;  // the application's (client) window
  ScreenRect rect;            // outer rectangle, frame included as the window manager draws it
};

// Thread contract: one instance belongs to one thread at a time; it has its
// own Display connection. Construction throws std::runtime_error when the
// display can't be opened.
class WindowPicker {
 public:
  WindowPicker();
  ~WindowPicker();
  WindowPicker(const WindowPicker&) = delete;
  WindowPicker& operator=(const WindowPicker&) = delete;

  // The topmost visible top-level window whose outer rectangle holds (x, y)
  // (and whose shape, when it is shaped, and input shape hold it too),
  // leaving out the top-levels that are or contain a window of `skip` (the
  // caller's own frame windows, say). `window` is the client window inside the
  // window manager's frame (the deepest window carrying WM_STATE), or the
  // top-level itself when none carries it; `rect` is the frame's rectangle.
  // Over no window at all the answer is the root window and the screen.
  WindowAtPoint At(int x, int y, const std::vector<NativeWindowId>& skip = {});

  // As At, then down inside the client window to the deepest viewable child
  // that holds (x, y): a control with a window of its own answers with its
  // own window and rectangle (border included). Over the client window itself
  // or the window manager's frame the answer is At's.
  WindowAtPoint DeepestAt(int x, int y, const std::vector<NativeWindowId>& skip = {});

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace plat
