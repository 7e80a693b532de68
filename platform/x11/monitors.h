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
// Empty only when no display can be opened. Opens a short-lived connection of
// its own: any thread.
std::vector<MonitorInfo> ListMonitors();

// Puts the primary monitor (by the rule above) first, keeping the others' order.
void OrderPrimaryFirst(std::vector<MonitorInfo>& monitors);

// The smallest rectangle holding every monitor; empty rectangle for none.
ScreenRect DesktopBounds(const std::vector<MonitorInfo>& monitors);
// The same over ListMonitors().
ScreenRect DesktopBounds();

}  // namespace plat
