// Monitor order and desktop bounds: the rules as a table, then the real list
// of the X server, also with monitors added through XRandR.
#include <gtest/gtest.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include "platform/x11/monitors.h"

namespace {

using plat::MonitorInfo;
using plat::ScreenRect;

MonitorInfo M(const char* name, ScreenRect r, bool primary = false) { return {r, primary, name}; }

std::string Names(const std::vector<MonitorInfo>& list) {
  std::string s;
  for (const auto& m : list) s += m.name;
  return s;
}

TEST(Monitors, PrimaryFirstAndBounds) {
  struct Case {
    std::vector<MonitorInfo> monitors;
    std::string order;
    ScreenRect bounds;
  };
  const Case cases[] = {
      {{}, "", {}},
      {{M("a", {0, 0, 1920, 1080})}, "a", {0, 0, 1920, 1080}},
      // The flag wins wherever the monitor lies.
      {{M("a", {0, 0, 1920, 1080}), M("b", {1920, 0, 1280, 1024}, true)}, "ba", {0, 0, 3200, 1080}},
      // No flag: the monitor at the origin, the others keep their order.
      {{M("a", {-1280, 0, 1280, 1024}), M("b", {1920, 0, 800, 600}), M("c", {0, 0, 1920, 1080})},
       "cab", {-1280, 0, 4000, 1080}},
      // Nothing at the origin: the top-left-most.
      {{M("a", {100, 50, 800, 600}), M("b", {900, 10, 800, 600}), M("c", {0, 10, 100, 100})},
       "cab", {0, 10, 1700, 640}},
  };
  for (const Case& c : cases) {
    auto list = c.monitors;
    plat::OrderPrimaryFirst(list);
    EXPECT_EQ(Names(list), c.order);
    EXPECT_EQ(plat::DesktopBounds(list), c.bounds) << c.order;
  }
}

TEST(Monitors, TheServersMonitors) {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_TRUE(d);
  const ScreenRect screen{0, 0, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))};
  const auto list = plat::ListMonitors();
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list[0].rect, screen);
  EXPECT_EQ(plat::DesktopBounds(), screen);

  // Two more monitors, neither flagged primary, one left of the screen's
  // origin: the first stays the one at (0, 0), the bounds grow to the left.
  const Window root = DefaultRootWindow(d);
  const Atom leftName = XInternAtom(d, "QUILLO-TEST-LEFT", False);
  const Atom halfName = XInternAtom(d, "QUILLO-TEST-HALF", False);
  auto add = [&](Atom name, ScreenRect r) {
    XRRMonitorInfo* m = XRRAllocateMonitor(d, 0);
    m->name = name;
    m->x = r.left;
    m->y = r.top;
    m->width = r.width;
    m->height = r.height;
    m->mwidth = r.width / 4;
    m->mheight = r.height / 4;
    XRRSetMonitor(d, root, m);
    XRRFreeMonitors(m);
  };
  add(leftName, {-800, 100, 800, 600});
  add(halfName, {960, 0, 960, 540});
  XSync(d, False);
  // Monitors a client sets come with no event: the kept list still holds
  // the old ones until it is told (or half a second has passed).
  EXPECT_EQ(plat::ListMonitors().size(), list.size());
  plat::MonitorsChanged();
  const auto more = plat::ListMonitors();
  XRRDeleteMonitor(d, root, leftName);
  XRRDeleteMonitor(d, root, halfName);
  XSync(d, False);
  XCloseDisplay(d);
  usleep(600 * 1000);
  EXPECT_EQ(plat::ListMonitors().size(), list.size()) << "read again once it is old";
  ASSERT_EQ(more.size(), 3u);
  EXPECT_EQ(more[0].rect, screen);
  EXPECT_EQ(more[1].name, "QUILLO-TEST-LEFT");
  EXPECT_EQ(more[1].rect, (ScreenRect{-800, 100, 800, 600}));
  EXPECT_EQ(more[2].rect, (ScreenRect{960, 0, 960, 540}));
  EXPECT_EQ(plat::DesktopBounds(more), (ScreenRect{-800, 0, 800 + screen.width, screen.height}));
}

}  // namespace
