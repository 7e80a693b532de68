#include "platform/x11/window_at.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <algorithm>

#include "platform/x11/x11_common.h"

namespace plat {
namespace {

struct XFreeDeleter {
  void operator()(void* p) const {
    if (p) XFree(p);
  }
};

// Children of `window`, bottom-most first; empty when the window is gone.
std::vector<Window> Children(Display* d, Window window, Window* parent = nullptr) {
  Window root = 0, par = 0, *raw = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d, window, &root, &par, &raw, &count)) return {};
  std::unique_ptr<Window, XFreeDeleter> owned(raw);
  if (parent) *parent = par;
  return std::vector<Window>(raw, raw + count);
}

}  // namespace

struct WindowPicker::Impl {
  x11::DisplayPtr display;
  Window root = 0;
  Atom wmState = 0;
  bool hasShape = false;
  bool hasInputShape = false;  // SHAPE 1.1

  // Whether the window's shape of `kind` holds the point (px, py), given
  // relative to the window's origin inside its border.
  bool ShapeHolds(Window w, int kind, int px, int py) {
    int count = 0, ordering = 0;
    XRectangle* raw = XShapeGetRectangles(display.get(), w, kind, &count, &ordering);
    std::unique_ptr<XRectangle, XFreeDeleter> owned(raw);
    for (int i = 0; i < count; ++i)
      if (px >= raw[i].x && py >= raw[i].y && px < raw[i].x + raw[i].width &&
          py < raw[i].y + raw[i].height)
        return true;
    return false;
  }

  bool HasWmState(Window w) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display.get(), w, wmState, 0, 0, False, AnyPropertyType,
                                          &type, &format, &count, &after, &data);
    if (data) XFree(data);
    return status == Success && type != None;
  }

  // Depth-first search for the client window below a top-level.
  Window FindClient(Window w, int depth = 0) {
    if (HasWmState(w)) return w;
    if (depth > 8) return 0;
    const auto kids = Children(display.get(), w);
    for (auto it = kids.rbegin(); it != kids.rend(); ++it)
      if (Window found = FindClient(*it, depth + 1)) return found;
    return 0;
  }

  // The child of the root that holds `w` (itself when it is one); 0 when gone.
  Window TopLevelOf(Window w) {
    for (int guard = 0; guard < 64 && w != 0; ++guard) {
      Window parent = 0;
      Window rootReturn = 0, *raw = nullptr;
      unsigned int count = 0;
      if (!XQueryTree(display.get(), w, &rootReturn, &parent, &raw, &count)) return 0;
      if (raw) XFree(raw);
      if (parent == root) return w;
      w = parent;
    }
    return 0;
  }
};

WindowPicker::WindowPicker() : impl_(std::make_unique<Impl>()) {
  impl_->display = x11::OpenDisplay();
  impl_->root = DefaultRootWindow(impl_->display.get());
  impl_->wmState = XInternAtom(impl_->display.get(), "WM_STATE", False);
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  impl_->hasShape = XShapeQueryExtension(impl_->display.get(), &eventBase, &errorBase) &&
                    XShapeQueryVersion(impl_->display.get(), &major, &minor);
  impl_->hasInputShape = impl_->hasShape && (major > 1 || (major == 1 && minor >= 1));
}

WindowPicker::~WindowPicker() = default;

WindowAtPoint WindowPicker::At(int x, int y, const std::vector<NativeWindowId>& skip) {
  Display* d = impl_->display.get();
  // Windows may vanish between two requests: their BadWindow errors are
  // expected and caught here.
  x11::ErrorTrap trap(d);
  std::vector<Window> skipped;
  for (NativeWindowId id : skip)
    if (Window top = impl_->TopLevelOf(id)) skipped.push_back(top);

  const auto tops = Children(d, impl_->root);
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
    const Window top = *it;
    if (std::find(skipped.begin(), skipped.end(), top) != skipped.end()) continue;
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, top, &a)) continue;
    if (a.map_state != IsViewable || a.c_class == InputOnly) continue;
    const ScreenRect rect{a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width};
    if (!rect.Contains(x, y)) continue;
    // A shaped window is only where its shape is, and a window that lets the
    // pointer through there (an empty input shape) is not under it.
    const int px = x - a.x - a.border_width, py = y - a.y - a.border_width;
    if (impl_->hasShape && !impl_->ShapeHolds(top, ShapeBounding, px, py)) continue;
    if (impl_->hasInputShape && !impl_->ShapeHolds(top, ShapeInput, px, py)) continue;
    const Window client = impl_->FindClient(top);
    return {client ? client : top, rect};
  }
  const int screen = DefaultScreen(d);
  return {impl_->root, {0, 0, DisplayWidth(d, screen), DisplayHeight(d, screen)}};
}

WindowAtPoint WindowPicker::DeepestAt(int x, int y, const std::vector<NativeWindowId>& skip) {
  const WindowAtPoint top = At(x, y, skip);
  Display* d = impl_->display.get();
  if (top.window == impl_->root) return top;
  x11::ErrorTrap trap(d);
  Window deepest = top.window;
  for (int guard = 0; guard < 32; ++guard) {
    int cx = 0, cy = 0;
    Window child = 0;
    if (!XTranslateCoordinates(d, impl_->root, deepest, x, y, &cx, &cy, &child) || child == 0)
      break;
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, child, &a) || a.map_state != IsViewable ||
        a.c_class == InputOnly)
      break;
    deepest = child;
  }
  if (deepest == top.window) return top;
  XWindowAttributes a{};
  int rx = 0, ry = 0;
  Window unused = 0;
  if (!XGetWindowAttributes(d, deepest, &a) ||
      !XTranslateCoordinates(d, deepest, impl_->root, 0, 0, &rx, &ry, &unused))
    return top;
  // (rx, ry) is the origin inside the border; the rectangle takes the border in.
  return {deepest, {rx - a.border_width, ry - a.border_width, a.width + 2 * a.border_width,
                    a.height + 2 * a.border_width}};
}

}  // namespace plat
