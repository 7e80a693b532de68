// Regions: a moving region follows the pointer and stops at its monitor's
// edges; a full-screen region is the current monitor (1-based) or, with
// RecordAllMonitors, the whole desktop. A second monitor is added to the
// test screen through XRandR for the length of a test.
#include <gtest/gtest.h>

#include <QColor>
#include <QElapsedTimer>
#include <set>
#include <QProcess>
#include <QTest>

#include "camera/screen_camera.h"
#include "platform/x11/monitors.h"
#include "tests/camera/camera_support.h"
#include "platform/x11/screen.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace {

using quillo::TScreenCamera;

void MovePointer(int x, int y) {
  QProcess::execute("xdotool", {"mousemove", QString::number(x), QString::number(y)});
}

// Waits until the preview's ticks have put the region at (left, top).
bool RegionReaches(TScreenCamera& c, int left, int top) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 3000) {
    if (c.ScreenLeft == left && c.ScreenTop == top) return true;
    QTest::qWait(20);
  }
  return false;
}

// The right half of the screen as a monitor of its own, after the screen's own.
class RightHalfMonitor {
 public:
  RightHalfMonitor() : d_(XOpenDisplay(nullptr)) {
    name_ = XInternAtom(d_, "QUILLO-CAMERA-RIGHT", False);
    XRRMonitorInfo* m = XRRAllocateMonitor(d_, 0);
    m->name = name_;
    m->x = 960;
    m->y = 0;
    m->width = 960;
    m->height = 1080;
    m->mwidth = 254;
    m->mheight = 286;
    XRRSetMonitor(d_, DefaultRootWindow(d_), m);
    XRRFreeMonitors(m);
    XSync(d_, False);
    plat::MonitorsChanged();  // a monitor a client sets comes with no event
  }
  ~RightHalfMonitor() {
    XRRDeleteMonitor(d_, DefaultRootWindow(d_), name_);
    XSync(d_, False);
    XCloseDisplay(d_);
    plat::MonitorsChanged();
  }

 private:
  Display* d_;
  Atom name_;
};

TEST(CameraRegions, AMovingRegionFollowsThePointerAndStopsAtTheEdges) {
  TScreenCamera c([] {});
  c.DrawAreaCapture = false;
  c.ScreenRegion = quillo::FixedMoving;
  c.SetPreview(true);
  struct Case {
    int x, y, left, top;
  };
  for (const Case& k : {Case{10, 10, 0, 0}, Case{700, 500, 550, 350}, Case{1919, 1079, 1620, 780},
                        Case{1000, 20, 850, 0}}) {
    MovePointer(k.x, k.y);
    EXPECT_TRUE(RegionReaches(c, k.left, k.top))
        << k.x << "," << k.y << " gave " << c.ScreenLeft << "," << c.ScreenTop;
  }
  // A region larger than the monitor lies on its right and bottom edges.
  c.ScreenWidth = 2500;
  c.ScreenHeight = 1200;
  MovePointer(100, 100);
  EXPECT_TRUE(RegionReaches(c, 1920 - 2500, 1080 - 1200));
  c.SetPreview(false);
}

TEST(CameraRegions, FullScreenIsTheCurrentMonitorOrTheDesktop) {
  RightHalfMonitor second;
  TScreenCamera c([] {});
  ASSERT_EQ(c.MonitorCount(), 2);
  c.SetCurrentMonitor(2);
  ASSERT_EQ(c.CurrentMonitor(), 2);
  int l = -1, t = -1, w = -1, h = -1;
  c.GetMonitorOrigin(l, t);
  c.GetMonitorExtent(w, h);
  EXPECT_EQ((std::vector<int>{l, t, w, h}), (std::vector<int>{960, 0, 960, 1080}));
  c.SetFullScreenRegion();
  EXPECT_EQ((std::vector<int>{c.ScreenLeft, c.ScreenTop, c.ScreenWidth, c.ScreenHeight}),
            (std::vector<int>{960, 0, 960, 1080}));
  c.RecordAllMonitors = true;
  c.SetFullScreenRegion();
  EXPECT_EQ((std::vector<int>{c.ScreenLeft, c.ScreenTop, c.ScreenWidth, c.ScreenHeight}),
            (std::vector<int>{0, 0, 1920, 1080}));
  // The moving region keeps to monitor 2 when the desktop is not asked for.
  c.RecordAllMonitors = false;
  c.DrawAreaCapture = false;
  c.ScreenWidth = 300;
  c.ScreenHeight = 300;
  c.ScreenRegion = quillo::FixedMoving;
  c.SetPreview(true);
  MovePointer(970, 500);
  EXPECT_TRUE(RegionReaches(c, 960, 350)) << c.ScreenLeft << "," << c.ScreenTop;
  c.SetPreview(false);
}


// The preview's frame window on the real screen: the caption box in yellow
// above the region, the band around it in the two colours by turns, and the
// region itself left clear.
TEST(CameraRegions, ThePreviewShowsTheFrameWindowAroundTheRegion) {
  // A known ground behind the frame, so its going is seen whatever the screen showed.
  const QColor ground(30, 60, 200);
  auto backdrop = camtest::ColourWindow(QRect(380, 270, 340, 250), ground);
  QTest::qWait(200);
  TScreenCamera c([] {});
  camtest::FixRegion(c, QRect(400, 300, 300, 200));
  c.LineRectClear = false;
  c.SetUpdateRate(100);
  c.SetPreview(true);
  plat::ScreenGrabber grabber;
  auto pixel = [&](int x, int y) {
    plat::Bitmap b;
    grabber.Grab(plat::ScreenRect{x, y, 1, 1}, b);
    const uint8_t* p = b.ScanLine(0);
    return QColor(p[2], p[1], p[0]);
  };
  std::set<QRgb> bandColours;
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 1500) {
    QTest::qWait(30);
    bandColours.insert(pixel(400 - 3, 400).rgb());  // the left band, 3 px left of the region
  }
  EXPECT_TRUE(bandColours.count(QColor(255, 0, 0).rgb())) << "clRed";
  EXPECT_TRUE(bandColours.count(QColor(0, 255, 0).rgb())) << "clLime";
  // The caption box above the band, from 4 pixels left of the region and
  // ending 4 pixels above it: mostly yellow ground with black text.
  int yellow = 0, black = 0;
  for (int x = 396; x < 456; x += 2) {
    const QColor p = pixel(x, 292);
    yellow += p == QColor(255, 255, 0);
    black += p.lightness() < 60;
  }
  EXPECT_GT(yellow, 8);
  EXPECT_GT(black, 0);
  EXPECT_NE(pixel(420, 298), QColor(255, 255, 0)) << "the caption box ends 4 pixels above";
  c.SetPreview(false);
  QTest::qWait(100);
  EXPECT_EQ(pixel(400 - 3, 400), ground) << "the band is gone";
  EXPECT_EQ(pixel(420, 292), ground) << "the caption box is gone";
}

}  // namespace
