/*
 * Reads the monitors from XRandR and keeps the list for the process. ListMonitors goes to one
 * MonitorWatch, which drains its connection's queued events, reads the server again only if the
 * list is dirty, too old or an event came, and hands out a copy. MonitorsChanged only sets the
 * dirty flag, so the read itself happens in the next List call. One mutex covers the connection
 * and the list.
 */
#include "platform/x11/monitors.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <chrono>
#include <mutex>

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
                                 // Lowest top wins, then lowest left: (top 0, left 1920) comes
                                 // before (top 200, left 0).
                                 return std::pair(a.rect.top, a.rect.left) <
                                        std::pair(b.rect.top, b.rect.left);
                               });
  // Moves only the primary: A, B, P, C becomes P, A, B, C, where a swap would give P, B, A, C.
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
  // Origins can be negative: monitors spanning -1920..0 and 0..2560 give left -1920 and width
  // 4480.
  return {left, top, right - left, bottom - top};
}

namespace {

std::vector<MonitorInfo> ReadMonitors(Display* d) {
  const int screen = DefaultScreen(d);
  std::vector<MonitorInfo> monitors;
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  // XRRGetMonitors came with RandR 1.5; an older server leaves the list empty and gets the
  // whole-screen fallback below.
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

// The kept list and the connection that hears XRandR's change events.
class MonitorWatch {
 public:
  std::vector<MonitorInfo> List() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!display_) Open();
    Display* d = display_.get();
    // display_ stays null after a failed open, so the next call tries again.
    if (!d) return {};
    const auto now = std::chrono::steady_clock::now();
    bool stale = dirty_ || now - readAt_ > kMaxAge;
    // Only XRandR's events are selected: any of them is a change.
    while (XPending(d) > 0) {
      XEvent e;
      XNextEvent(d, &e);
      XRRUpdateConfiguration(&e);  // keeps the screen size Xlib reports true
      stale = true;
    }
    // Events are drained before the list is read, so a change announced during the read stays
    // queued and makes the next call read again.
    if (stale) {
      list_ = ReadMonitors(d);
      readAt_ = now;
      dirty_ = false;
    }
    return list_;
  }
  void Changed() {
    std::lock_guard<std::mutex> lock(mutex_);
    dirty_ = true;
  }

 private:
  static constexpr std::chrono::milliseconds kMaxAge{500};

  void Open() {
    display_.reset(XOpenDisplay(nullptr));
    if (!display_) return;
    Display* d = display_.get();
    int eventBase = 0, errorBase = 0;
    if (XRRQueryExtension(d, &eventBase, &errorBase))
      XRRSelectInput(d, DefaultRootWindow(d),
                     RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    // A new connection has heard no events about earlier changes, so the first list is always read
    // from the server.
    dirty_ = true;
  }

  std::mutex mutex_;
  x11::DisplayPtr display_;  // guarded by mutex_, as the fields below
  std::vector<MonitorInfo> list_;
  std::chrono::steady_clock::time_point readAt_{};
  bool dirty_ = true;
};

MonitorWatch& Watch() {
  // Made on first use; C++ makes that initialisation thread-safe.
  static MonitorWatch watch;
  return watch;
}

}  // namespace

std::vector<MonitorInfo> ListMonitors() { return Watch().List(); }

void MonitorsChanged() { Watch().Changed(); }

ScreenRect DesktopBounds() { return DesktopBounds(ListMonitors()); }

}  // namespace plat
