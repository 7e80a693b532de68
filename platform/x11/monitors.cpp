#include "platform/x11/monitors.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>

#include "platform/x11/x11_common.h"

namespace plat {

void OrderPrimaryFirst(std::vector<MonitorInfo>& monitors) {
  if (monitors.empty()) return;
  auto primary = std::find_if(monitors.begin(), monitors.end(),
                              [](const MonitorInfo& m) { return m.primary; });
  if (primary == monitors.end())
    primary = std::find_if(monitors.begin(), monitors.end(),
                           [](const MonitorInfo& m) { return m.rect.Contains(0, 0); });
  if (primary == monitors.end())
    primary = std::min_element(monitors.begin(), monitors.end(),
                               [](const MonitorInfo& a, const MonitorInfo& b) {
                                 return std::pair(a.rect.top, a.rect.left) <
                                        std::pair(b.rect.top, b.rect.left);
                               });
  std::rotate(monitors.begin(), primary, primary + 1);
}

ScreenRect DesktopBounds(const std::vector<MonitorInfo>& monitors) {
  if (monitors.empty()) return {};
  int left = monitors[0].rect.left, top = monitors[0].rect.top;
  int right = monitors[0].rect.Right(), bottom = monitors[0].rect.Bottom();
  for (const MonitorInfo& m : monitors) {
    left = std::min(left, m.rect.left);
    top = std::min(top, m.rect.top);
    right = std::max(right, m.rect.Right());
    bottom = std::max(bottom, m.rect.Bottom());
  }
  return {left, top, right - left, bottom - top};
}

std::vector<MonitorInfo> ListMonitors() {
  x11::DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) return {};
  Display* d = display.get();
  const int screen = DefaultScreen(d);
  std::vector<MonitorInfo> monitors;
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  if (XRRQueryExtension(d, &eventBase, &errorBase) && XRRQueryVersion(d, &major, &minor) &&
      (major > 1 || (major == 1 && minor >= 5))) {
    int count = 0;
    XRRMonitorInfo* list = XRRGetMonitors(d, RootWindow(d, screen), True, &count);
    for (int i = 0; i < count; ++i) {
      MonitorInfo m;
      m.rect = {list[i].x, list[i].y, list[i].width, list[i].height};
      m.primary = list[i].primary;
      if (char* name = list[i].name ? XGetAtomName(d, list[i].name) : nullptr) {
        m.name = name;
        XFree(name);
      }
      if (m.rect.width > 0 && m.rect.height > 0) monitors.push_back(std::move(m));
    }
    if (list) XRRFreeMonitors(list);
  }
  if (monitors.empty())
    monitors.push_back({{0, 0, DisplayWidth(d, screen), DisplayHeight(d, screen)}, true, "screen"});
  OrderPrimaryFirst(monitors);
  return monitors;
}

ScreenRect DesktopBounds() { return DesktopBounds(ListMonitors()); }

}  // namespace plat
