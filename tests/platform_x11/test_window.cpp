/*
 * Shows known pictures in real X windows so that tests can compare what they read off the screen.
 * A picture is a function from pixel to colour; the constructor paints it once into a pixmap that
 * becomes the window's background, so the server repaints it without an event loop here. Nothing
 * is visible until Show(), which polls through WaitFor. Each window has its own display
 * connection, closed with it.
 */
#include "test_window.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace xtest {

// Needs at least one colour and a nonzero barWidth. Pixels past the last bar keep its colour: with
// 8 colours and bars of 21, x = 170 gives 8, cut to 7. The lower half runs the colours backwards,
// so an upside-down image doesn't match.
Picture ColorBars(std::vector<uint32_t> colors, int barWidth, int height) {
  return [colors, barWidth, height](int x, int y) {
    const int n = static_cast<int>(colors.size());
    const int bar = std::min(x / barWidth, n - 1);
    return y < height / 2 ? colors[bar] : colors[n - 1 - bar];
  };
}

TestWindow::TestWindow(int x, int y, int width, int height, const Picture& picture,
                       bool overrideRedirect, const std::string& title)
    : managed_(!overrideRedirect) {
  display_ = XOpenDisplay(nullptr);
  if (!display_) throw std::runtime_error("no X display");
  const int screen = DefaultScreen(display_);
  const Window root = RootWindow(display_, screen);
  const int depth = DefaultDepth(display_, screen);
  pixmap_ = XCreatePixmap(display_, root, width, height, depth);
  GC gc = XCreateGC(display_, pixmap_, 0, nullptr);
  // Runs of equal colour per row become one rectangle each.
  for (int row = 0; row < height; ++row) {
    int start = 0;
    // col goes one past the row so that the last run is painted too; the width test comes first,
    // so the picture isn't asked beyond its edge.
    for (int col = 1; col <= width; ++col) {
      if (col == width || picture(col, row) != picture(start, row)) {
        XSetForeground(display_, gc, picture(start, row));
        XFillRectangle(display_, pixmap_, gc, start, row, col - start, 1);
        start = col;
      }
    }
  }
  XFreeGC(display_, gc);
  XSetWindowAttributes attrs{};
  attrs.background_pixmap = pixmap_;
  attrs.override_redirect = overrideRedirect ? True : False;
  window_ = XCreateWindow(display_, root, x, y, width, height, 0, depth, InputOutput,
                          DefaultVisual(display_, screen), CWBackPixmap | CWOverrideRedirect,
                          &attrs);
  XStoreName(display_, window_, title.c_str());
  if (managed_) {
    XSizeHints hints{};
    // Asks the window manager to keep x and y rather than place the window itself.
    hints.flags = USPosition | PPosition;
    hints.x = x;
    hints.y = y;
    XSetWMNormalHints(display_, window_, &hints);
  }
  XSync(display_, False);
}

TestWindow::~TestWindow() {
  XDestroyWindow(display_, window_);
  XFreePixmap(display_, pixmap_);
  XCloseDisplay(display_);
}

void TestWindow::Show() {
  XMapRaised(display_, window_);
  XSync(display_, False);
  // A window manager sets WM_STATE on windows it has taken over, so a managed window counts as
  // shown only once it has that property. An override-redirect window needs only to be viewable.
  const Atom wmState = XInternAtom(display_, "WM_STATE", False);
  WaitFor([&] {
    XWindowAttributes a{};
    XGetWindowAttributes(display_, window_, &a);
    if (a.map_state != IsViewable) return false;
    if (!managed_) return true;
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display_, window_, wmState, 0, 2, False, AnyPropertyType, &type, &format,
                       &n, &after, &data);
    if (data) XFree(data);
    return n > 0;
  });
  // Give the server and the window manager a moment to settle stacking and paint.
  std::this_thread::sleep_for(std::chrono::milliseconds(managed_ ? 300 : 50));
}

bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

bool WaitFor(const std::function<bool()>& done, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One last try after the deadline, so done runs at least once even when ms is 0.
  return done();
}

}  // namespace xtest
