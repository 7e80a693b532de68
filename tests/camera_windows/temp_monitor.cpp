/*
 * Defines an extra RandR monitor on the default screen over its own X connection, kept open so the
 * destructor can delete it by name.
 */
#include "tests/camera_windows/temp_monitor.h"

#include "platform/x11/monitors.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace camtest {

TempMonitor::TempMonitor(int x, int y, int width, int height) {
  Display* d = XOpenDisplay(nullptr);
  // Without a display, display_ stays null and the destructor does nothing.
  if (!d) return;
  display_ = d;
  name_ = XInternAtom(d, "QUILLO-CAMWIN-TEST", False);
  XRRMonitorInfo* m = XRRAllocateMonitor(d, 0);
  m->name = name_;
  m->x = x;
  m->y = y;
  m->width = width;
  m->height = height;
  // Millimetres at four pixels each, about 102 dpi: 1280 pixels give 320 mm.
  m->mwidth = width / 4;
  m->mheight = height / 4;
  XRRSetMonitor(d, DefaultRootWindow(d), m);
  XRRFreeMonitors(m);
  // Xlib only queues the request; this waits until the server has handled it.
  XSync(d, False);
  plat::MonitorsChanged();  // a monitor a client sets comes with no event
}

TempMonitor::~TempMonitor() {
  auto* d = static_cast<Display*>(display_);
  if (!d) return;
  XRRDeleteMonitor(d, DefaultRootWindow(d), name_);
  XSync(d, False);
  XCloseDisplay(d);
  plat::MonitorsChanged();
}

}  // namespace camtest
