// The portal capture on a real headless desktop: the picture sway shows (a
// background of one colour, a window of another at a known place) comes back
// through xdg-desktop-portal and PipeWire, cut as the recorders ask for it.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/capture/frame_source.h"
#include "platform/capture/stream_crop.h"
#include "platform/x11/monitors.h"

namespace {

struct Bgr {
  int b, g, r;
};
constexpr Bgr kBackground{0x99, 0x66, 0x33};  // #336699
constexpr Bgr kWindow{0x22, 0x33, 0xcc};      // #cc3322, at 100,100 size 400x300

// Pixel (x, y) from the top of lent 32-bit rows of a picture `height` high.
Bgr PixelAt(const plat::DibRows& rows, int height, int x, int y) {
  const uint8_t* p = rows.Row(height - 1 - y) + x * 4;
  return {p[0], p[1], p[2]};
}

void ExpectNear(Bgr got, Bgr want, const char* where) {
  EXPECT_NEAR(got.b, want.b, 2) << where;
  EXPECT_NEAR(got.g, want.g, 2) << where;
  EXPECT_NEAR(got.r, want.r, 2) << where;
}

bool OnStage() { return std::getenv("QUILLO_WL_STAGE") != nullptr; }

// Runs `body` on a thread of its own, as the recording thread would.
template <class F>
void OnRecordingThread(F body) {
  std::thread t(body);
  t.join();
}

TEST(StreamCrop, EveryPixelOrderComesOutBlueGreenRedZero) {
  // 3x2 picture, pixel (x, y) = bytes {x, y, 7, 200} in memory order.
  uint8_t src[2][3][4];
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      src[y][x][0] = static_cast<uint8_t>(x);
      src[y][x][1] = static_cast<uint8_t>(y);
      src[y][x][2] = 7;
      src[y][x][3] = 200;
    }
  struct Case {
    bool redFirst;
    plat::ScreenRect rect;
    bool inside;
  } cases[] = {
      {false, {0, 0, 3, 2}, true}, {true, {0, 0, 3, 2}, true},
      {false, {1, 1, 2, 1}, true}, {true, {-1, 0, 3, 3}, false},
  };
  for (const Case& c : cases) {
    plat::Bitmap out;
    const plat::StreamPicture pic{&src[0][0][0], 12, 3, 2, c.redFirst};
    EXPECT_EQ(plat::CropStreamPicture(pic, c.rect, out), c.inside);
    ASSERT_EQ(out.Width(), c.rect.width);
    ASSERT_EQ(out.Height(), c.rect.height);
    for (int y = 0; y < c.rect.height; ++y)
      for (int x = 0; x < c.rect.width; ++x) {
        const int sx = c.rect.left + x, sy = c.rect.top + y;
        const uint8_t* d = out.ScanLine(y) + x * 4;
        const bool on = sx >= 0 && sy >= 0 && sx < 3 && sy < 2;
        const int blue = !on ? 0 : c.redFirst ? 7 : sx;
        const int red = !on ? 0 : c.redFirst ? sx : 7;
        EXPECT_EQ(d[0], blue) << x << "," << y;
        EXPECT_EQ(d[1], on ? sy : 0);
        EXPECT_EQ(d[2], red);
        EXPECT_EQ(d[3], 0) << "padding byte cleared";
      }
  }
}

// A rectangle of the desktop read in the picture of the shared monitor's
// stream: moved by the monitor's place on the desktop and, on a scaled
// monitor, scaled into the picture's pixels (rounded down, also left of
// the monitor); its size stays the frame's.
TEST(StreamCrop, DesktopRectanglesLandAtTheirPlaceInTheMonitorsPicture) {
  struct Case {
    const char* what;
    plat::StreamPlacement placement;
    int pictureWidth, pictureHeight;
    plat::ScreenRect desktop, want;
    bool scaled;
  } cases[] = {
      {"no place given", {0, 0, 0, 0}, 1920, 1080, {50, 60, 200, 100}, {50, 60, 200, 100}, false},
      {"first monitor", {0, 0, 1920, 1080}, 1920, 1080, {50, 60, 200, 100}, {50, 60, 200, 100}, false},
      {"second monitor, right of the first", {1920, 0, 1280, 1024}, 1280, 1024,
       {2000, 100, 300, 200}, {80, 100, 300, 200}, false},
      {"monitor left of the origin", {-1280, 0, 1280, 1024}, 1280, 1024,
       {-1000, 10, 64, 48}, {280, 10, 64, 48}, false},
      {"area reaching left of the monitor", {1920, 0, 1280, 1024}, 1280, 1024,
       {1900, 0, 100, 100}, {-20, 0, 100, 100}, false},
      {"scaled 2x", {1920, 0, 960, 540}, 1920, 1080, {2020, 50, 100, 100}, {200, 100, 100, 100}, true},
      {"scaled 1.5x, left of it", {1920, 0, 1280, 720}, 1920, 1080, {1919, 1, 10, 10}, {-2, 1, 10, 10}, true},
      {"far away", {0, 0, 1920, 1080}, 1920, 1080, {INT_MAX - 5, 0, 5, 5}, {1 << 30, 0, 5, 5}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const plat::ScreenRect got = plat::StreamRectOf(c.desktop, c.placement, c.pictureWidth, c.pictureHeight);
    EXPECT_EQ(got.left, c.want.left);
    EXPECT_EQ(got.top, c.want.top);
    EXPECT_EQ(got.width, c.want.width);
    EXPECT_EQ(got.height, c.want.height);
    EXPECT_EQ(plat::PlacementScaled(c.placement, c.pictureWidth, c.pictureHeight), c.scaled);
  }
  // The second monitor's picture, 4x2, each pixel's first byte its x: the
  // desktop's x 1922 is the picture's third column.
  uint8_t src[2][4][4] = {};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) src[y][x][0] = static_cast<uint8_t>(10 + x);
  const plat::StreamPicture pic{&src[0][0][0], 16, 4, 2, false};
  plat::Bitmap out;
  EXPECT_TRUE(plat::CropStreamPicture(
      pic, plat::StreamRectOf({1922, 1, 2, 1}, {1920, 0, 4, 2}, 4, 2), out));
  EXPECT_EQ(out.ScanLine(0)[0], 12);
  EXPECT_EQ(out.ScanLine(0)[4], 13);
}

// Where the portal says the shared monitor lies, checked against the
// desktop's monitors: kept when it is one of them; else (not said, or said
// wrong) the one monitor of the stream's size; none or two of that size, or
// a single monitor: left as it was.
TEST(StreamCrop, MonitorPlacementIsCheckedAgainstTheDesktopsMonitors) {
  const std::vector<plat::ScreenRect> two{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  const std::vector<plat::ScreenRect> twins{{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}};
  const std::vector<plat::ScreenRect> one{{0, 0, 1920, 1080}};
  struct Case {
    const char* what;
    std::vector<plat::ScreenRect> monitors;
    bool given;
    plat::StreamPlacement said;
    int w, h;
    int wantX, wantY;
  } cases[] = {
      {"said right, first", two, true, {0, 0, 1920, 1080}, 1920, 1080, 0, 0},
      {"said right, second", two, true, {1920, 0, 1280, 1024}, 1280, 1024, 1920, 0},
      {"said 0,0 for the second", two, true, {0, 0, 1280, 1024}, 1280, 1024, 1920, 0},
      {"not said", two, false, {0, 0, 1280, 1024}, 1280, 1024, 1920, 0},
      {"no monitor of that size", two, false, {0, 0, 1600, 900}, 1600, 900, 0, 0},
      {"two of that size", twins, true, {5, 5, 1920, 1080}, 1920, 1080, 5, 5},
      {"one monitor", one, true, {0, 0, 1280, 1024}, 1280, 1024, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plat::StreamPlacement p = c.said;
    plat::PlaceAmongMonitors(c.monitors, c.given, c.w, c.h, p);
    EXPECT_EQ(p.x, c.wantX);
    EXPECT_EQ(p.y, c.wantY);
  }
}

TEST(CaptureBackend, ChosenByEnvironmentThenSettingThenSession) {
  using plat::CaptureBackend;
  struct Case {
    const char* capture;      // QUILLO_CAPTURE
    const char* setting;      // Capture= in the settings file
    const char* sessionType;  // XDG_SESSION_TYPE
    const char* wayland;      // WAYLAND_DISPLAY
    CaptureBackend want;
  } cases[] = {
      {nullptr, "", "x11", nullptr, CaptureBackend::X11},
      {nullptr, "", "x11", "wayland-0", CaptureBackend::X11},  // an X session keeps X11 whatever else is set
      {nullptr, "", "wayland", nullptr, CaptureBackend::Portal},
      {nullptr, "", nullptr, "wayland-0", CaptureBackend::Portal},
      {nullptr, "", "", "", CaptureBackend::X11},
      {nullptr, "", "tty", nullptr, CaptureBackend::X11},
      {nullptr, "portal", "x11", nullptr, CaptureBackend::Portal},
      {nullptr, "x11", "wayland", nullptr, CaptureBackend::X11},
      {nullptr, "auto", "wayland", nullptr, CaptureBackend::Portal},
      {"x11", "portal", "wayland", nullptr, CaptureBackend::X11},
      {"portal", "x11", "x11", nullptr, CaptureBackend::Portal},
      {"bogus", "", "wayland", nullptr, CaptureBackend::Portal},
  };
  for (const Case& c : cases) {
    auto env = [&](const char* name) -> const char* {
      if (std::strcmp(name, "QUILLO_CAPTURE") == 0) return c.capture;
      if (std::strcmp(name, "XDG_SESSION_TYPE") == 0) return c.sessionType;
      if (std::strcmp(name, "WAYLAND_DISPLAY") == 0) return c.wayland;
      return nullptr;
    };
    EXPECT_EQ(plat::ChooseCaptureBackend(env, c.setting), c.want)
        << (c.capture ? c.capture : "-") << " / " << c.setting << " / "
        << (c.sessionType ? c.sessionType : "-") << " / " << (c.wayland ? c.wayland : "-");
  }
}

TEST(PortalCapture, FullScreenAndAreaShowTheDesktop) {
  if (!OnStage()) GTEST_SKIP() << "needs the Wayland stage (run_in_stage.sh)";
  OnRecordingThread([] {
    auto source = plat::MakeFrameSource(plat::CaptureBackend::Portal);
    ASSERT_TRUE(source->Start()) << source->Failure();
    EXPECT_EQ(source->ScreenWidth(), 1920);
    EXPECT_EQ(source->ScreenHeight(), 1080);
    EXPECT_TRUE(source->CursorInPicture());

    plat::DibRows rows;
    ASSERT_TRUE(source->GrabInPlace({0, 0, 1920, 1080}, nullptr, rows));
    ExpectNear(PixelAt(rows, 1080, 10, 10), kBackground, "background");
    ExpectNear(PixelAt(rows, 1080, 1900, 1000), kBackground, "background, far corner");
    ExpectNear(PixelAt(rows, 1080, 300, 250), kWindow, "test window");
    EXPECT_TRUE(source->LastFrameTime().has_value());
    EXPECT_TRUE(source->Notice().empty());

    // An area across the window's top-left corner: cut in stream pixels.
    ASSERT_TRUE(source->GrabInPlace({50, 60, 200, 100}, nullptr, rows));
    ExpectNear(PixelAt(rows, 100, 10, 10), kBackground, "area: outside the window");
    ExpectNear(PixelAt(rows, 100, 120, 80), kWindow, "area: inside the window");

    // Packed at 24 bits, bottom-up as a DIB stores its rows.
    std::unique_ptr<plat::PackedDib> dib;
    ASSERT_TRUE(source->GrabPacked({50, 60, 200, 100}, 24, nullptr, dib));
    ASSERT_TRUE(dib);
    const uint8_t* p = dib->TopRow(80) + 120 * 3;
    ExpectNear(Bgr{p[0], p[1], p[2]}, kWindow, "packed area");

    // An area that leaves the stream: black outside, and said so.
    ASSERT_TRUE(source->GrabInPlace({1900, 1000, 100, 100}, nullptr, rows));
    ExpectNear(PixelAt(rows, 100, 5, 5), kBackground, "edge area inside");
    ExpectNear(PixelAt(rows, 100, 50, 90), Bgr{0, 0, 0}, "edge area outside");
    EXPECT_FALSE(source->Notice().empty());
  });
}

// The portal shares a second monitor, right of the first (the stage made
// with QUILLO_WL_SHARED_OUTPUT=HEADLESS-2; the output is added here): an
// area given in desktop coordinates is cut at its place in that monitor's
// picture, and the part of an area left of the monitor is black and said.
TEST(PortalCapture, AreaOnTheSecondMonitorIsCutAtItsPlace) {
  const char* shared = std::getenv("QUILLO_WL_SHARED_OUTPUT");
  if (!OnStage() || !shared || std::string(shared) != "HEADLESS-2")
    GTEST_SKIP() << "needs the stage sharing a second output";
  ASSERT_EQ(std::system("swaymsg -q create_output && swaymsg -q output HEADLESS-2 mode 1280x1024@30Hz "
                        "position 1920 0 bg '#884422' solid_color"),
            0);
  // XWayland's monitors, which place the stream, follow the new output.
  for (int i = 0; i < 50 && plat::ListMonitors().size() < 2; ++i) {
    plat::MonitorsChanged();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(plat::ListMonitors().size(), 2u);
  constexpr Bgr kSecond{0x22, 0x44, 0x88};  // #884422
  OnRecordingThread([&] {
    auto source = plat::MakeFrameSource(plat::CaptureBackend::Portal);
    ASSERT_TRUE(source->Start()) << source->Failure();
    EXPECT_EQ(source->ScreenWidth(), 1280);
    EXPECT_EQ(source->ScreenHeight(), 1024);
    plat::DibRows rows;
    ASSERT_TRUE(source->GrabInPlace({2000, 100, 200, 100}, nullptr, rows));
    ExpectNear(PixelAt(rows, 100, 10, 10), kSecond, "area on the second monitor");
    ExpectNear(PixelAt(rows, 100, 190, 90), kSecond, "area on the second monitor, far corner");
    EXPECT_TRUE(source->Notice().empty()) << source->Notice();
    ASSERT_TRUE(source->GrabInPlace({1820, 100, 200, 100}, nullptr, rows));
    ExpectNear(PixelAt(rows, 100, 50, 50), Bgr{0, 0, 0}, "on the first monitor, not shared");
    ExpectNear(PixelAt(rows, 100, 150, 50), kSecond, "across the edge, on the second");
    EXPECT_FALSE(source->Notice().empty());
  });
}

TEST(PortalCapture, StillScreenKeepsGivingTheLastFrame) {
  if (!OnStage()) GTEST_SKIP() << "needs the Wayland stage (run_in_stage.sh)";
  OnRecordingThread([] {
    auto source = plat::MakeFrameSource(plat::CaptureBackend::Portal);
    ASSERT_TRUE(source->Start()) << source->Failure();
    plat::DibRows rows;
    const auto start = std::chrono::steady_clock::now();
    int grabs = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1500)) {
      ASSERT_TRUE(source->GrabInPlace({0, 0, 640, 480}, nullptr, rows)) << grabs;
      ExpectNear(PixelAt(rows, 480, 300, 250), kWindow, "still window");
      ++grabs;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_GE(grabs, 10);
    EXPECT_TRUE(source->Failure().empty());
  });
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
