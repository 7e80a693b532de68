#include "platform/x11/x11_common.h"

#include <cstdlib>
#include <atomic>
#include <mutex>

namespace plat::x11 {
namespace {

// The handler ours replaced last time it was installed, to which every error
// not trapped here goes. Read by the error handler on any thread.
std::atomic<XErrorHandler> g_previous_handler{nullptr};
std::mutex g_install_mutex;
thread_local Display* t_trapped_display = nullptr;
thread_local int t_trapped_error = 0;

int TrapHandler(Display* display, XErrorEvent* event) {
  if (display == t_trapped_display) {
    if (t_trapped_error == 0) t_trapped_error = event->error_code;
    return 0;
  }
  const XErrorHandler previous = g_previous_handler.load();
  return previous ? previous(display, event) : 0;
}

void InstallHandler() {
  // Xlib's error handler is process-wide and other libraries in the process
  // replace it while they run (mpv's X11 video output does, and resets it to
  // Xlib's print-and-exit default when it closes). So ours is put back by
  // every trap; a foreign handler it replaces becomes the one errors of other
  // connections are passed on to.
  std::lock_guard<std::mutex> lock(g_install_mutex);
  const XErrorHandler replaced = XSetErrorHandler(TrapHandler);
  if (replaced != TrapHandler) g_previous_handler.store(replaced);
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
  InstallHandler();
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
