/*
 * Shares one lazily opened X connection between its functions. Each refuses a missing display or
 * zero window, sets an error trap, sends its request and turns a protocol error into false, since
 * a window may vanish before the request arrives.
 */
#include "platform/x11/window_manager_hints.h"

#include <X11/Xatom.h>

#include <memory>

#include "platform/x11/x11_common.h"

namespace plat {
namespace {

// One connection for these requests, opened on first use; UI thread only.
Display* Connection() {
  // A failed open is kept as null, so later calls return false without trying again.
  static x11::DisplayPtr display = [] {
    try {
      return x11::OpenDisplay();
    } catch (...) {
      return x11::DisplayPtr();
    }
  }();
  return display.get();
}

}  // namespace

bool MarkAsToolbarWindow(NativeWindowId window) {
  Display* d = Connection();
  if (!d || window == 0) return false;
  x11::ErrorTrap trap(d);
  const Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
  const Atom toolbar = XInternAtom(d, "_NET_WM_WINDOW_TYPE_TOOLBAR", False);
  XChangeProperty(d, window, type, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&toolbar), 1);
  // Changing a property has no reply, so it takes a round trip to learn of its error.
  return trap.Sync() == 0;
}

bool WindowOriginOnScreen(NativeWindowId window, QPoint* out) {
  Display* d = Connection();
  if (!d || window == 0 || !out) return false;
  x11::ErrorTrap trap(d);
  int x = 0, y = 0;
  Window child = 0;
  const Bool ok = XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child);
  if (trap.Error() != 0 || !ok) return false;
  *out = QPoint(x, y);
  return true;
}

// The property's order is left, right, top, bottom but QMargins takes left, top, right, bottom: 4,
// 5, 30, 6 becomes QMargins(4, 30, 5, 6).
bool WindowFrameExtents(NativeWindowId window, QMargins* out) {
  Display* d = Connection();
  if (!d || window == 0 || !out) return false;
  x11::ErrorTrap trap(d);
  const Atom extents = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const int rc = XGetWindowProperty(d, window, extents, 0, 4, False, XA_CARDINAL, &type, &format,
                                    &count, &after, &data);
  std::unique_ptr<unsigned char, int (*)(void*)> owned(data, XFree);
  // An unset property still gives Success, with type None and no data.
  if (trap.Error() != 0 || rc != Success || type != XA_CARDINAL || format != 32 || count != 4)
    return false;
  // 32-bit properties arrive as longs.
  const auto* v = reinterpret_cast<const long*>(data);
  *out = QMargins(static_cast<int>(v[0]), static_cast<int>(v[2]), static_cast<int>(v[1]),
                  static_cast<int>(v[3]));
  return true;
}

}  // namespace plat
