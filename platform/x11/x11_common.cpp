#include "platform/x11/x11_common.h"

#include <cstdlib>
#include <mutex>

namespace plat::x11 {
namespace {

XErrorHandler g_previous_handler = nullptr;
thread_local Display* t_trapped_display = nullptr;
thread_local int t_trapped_error = 0;

int TrapHandler(Display* display, XErrorEvent* event) {
  if (display == t_trapped_display) {
    if (t_trapped_error == 0) t_trapped_error = event->error_code;
    return 0;
  }
  return g_previous_handler ? g_previous_handler(display, event) : 0;
}

void InstallHandlerOnce() {
  // Xlib's error handler is process-wide; ours is installed once and passes
  // every error it is not trapping on to the one it replaced.
  static std::once_flag once;
  std::call_once(once, [] { g_previous_handler = XSetErrorHandler(TrapHandler); });
}

}  // namespace

DisplayPtr OpenDisplay() {
  DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) {
    const char* name = std::getenv("DISPLAY");
    throw std::runtime_error(std::string("cannot open X display \"") + (name ? name : "") + "\"");
  }
  return display;
}

ErrorTrap::ErrorTrap(Display* display)
    : display_(display), outer_display_(t_trapped_display), outer_error_(t_trapped_error) {
  InstallHandlerOnce();
  XSync(display_, False);  // errors of earlier requests are not ours
  t_trapped_display = display_;
  t_trapped_error = 0;
}

ErrorTrap::~ErrorTrap() {
  if (!synced_) XSync(display_, False);
  t_trapped_display = outer_display_;
  t_trapped_error = outer_error_;
}

int ErrorTrap::Sync() {
  XSync(display_, False);
  synced_ = true;
  return t_trapped_error;
}

int ErrorTrap::Error() {
  synced_ = true;
  return t_trapped_error;
}

}  // namespace plat::x11
