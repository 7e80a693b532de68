// Internal helpers of the X11 backend (not for use above platform/): an owned
// Display connection and a scoped trap for protocol errors.
#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace plat::x11 {

struct DisplayCloser {
  void operator()(Display* d) const {
    if (d) XCloseDisplay(d);
  }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Opens a new connection to the display named by $DISPLAY. Throws
// std::runtime_error naming the display when it can't be opened.
DisplayPtr OpenDisplay();

// Catches X protocol errors raised by requests on `display` between its
// construction and Sync(); errors on other connections go to the handler that
// was installed before (Qt's, mpv's, Xlib's default). Each trap installs its
// handler again, since other libraries replace Xlib's process-wide one.
// Scoped to the calling thread: the error handler runs on the thread that
// waits for the server (XSync), which for a private connection is the thread
// that owns it.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  // The destructor waits for the server unless Sync() or Error() was the last
  // word. Waits for the server to process every request sent so far and returns
  // the first error code seen since the trap was set (0: none).
  int Sync();
  // The first error code seen so far, without a round trip: enough after a
  // request that waits for its reply, since errors of earlier requests arrive
  // before that reply.
  int Error();

 private:
  bool synced_ = false;
  Display* display_;
  Display* outer_display_;
  int outer_error_;
};

}  // namespace plat::x11
