// The monitors of the X screen and the desktop they make together.
#pragma once

#include <string>
#include <vector>

#include "platform/x11/screen.h"

namespace plat {

struct MonitorInfo {
  ScreenRect rect;       // in root window pixels
  bool primary = false;  // as the server flags it (many servers flag none)
  std::string name;
};

// The monitors as XRandR reports them, the primary one first. A primary is
// the one the server flags, else the one holding the screen origin (0, 0),
// else the top-left-most; the others follow in the server's order. Without
// XRandR (or when it reports none) the whole screen is the one monitor.
// Empty only when no display can be opened.
//
// The list is kept, with one connection of its own, and read again when
// XRandR announces a change of outputs, CRTCs or the screen. A monitor that a
// client sets or deletes (xrandr --setmonitor) comes with no event, so a list
// older than half a second is read again too; MonitorsChanged says at once
// that such a change was made. A call costs a few microseconds against a
// round trip to the server. Any thread (calls are serialised by a lock).
std::vector<MonitorInfo> ListMonitors();

// The next ListMonitors reads the server's list again (after a change the
// server does not announce).
void MonitorsChanged();

// Puts the primary monitor (by the rule above) first, keeping the others' order.
void OrderPrimaryFirst(std::vector<MonitorInfo>& monitors);

// The smallest rectangle holding every monitor; empty rectangle for none.
ScreenRect DesktopBounds(const std::vector<MonitorInfo>& monitors);
// The same over ListMonitors().
ScreenRect DesktopBounds();

}  // namespace plat
