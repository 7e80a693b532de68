// What the shell tells the window manager about its small helper windows, and
// where a window really is while the window manager drags it.
#pragma once

#include <QMargins>
#include <QPoint>

namespace plat {

// X window id (what QWidget::winId() gives on X11).
using NativeWindowId = unsigned long;

// Marks a top-level window as a tool bar of its application
// (_NET_WM_WINDOW_TYPE_TOOLBAR): window managers then give it a title and a
// close box but no minimise or maximise box. Call before the window is first
// shown (the window manager reads the type when it takes the window on).
// False when there is no X display or the window is 0.
bool MarkAsToolbarWindow(NativeWindowId window);

// The screen position of the window's own top-left pixel (its client area),
// read from the X server: right also while a window manager moves the frame,
// when the toolkit hears of the move only once the drag ends. False (and
// `out` untouched) when it can't be read.
bool WindowOriginOnScreen(NativeWindowId window, QPoint* out);

// The widths of the frame the window manager draws around the window
// (_NET_FRAME_EXTENTS: left, right, top, bottom). False when the window
// manager has not said (no window manager, or the window is not taken on yet).
bool WindowFrameExtents(NativeWindowId window, QMargins* out);

}  // namespace plat
