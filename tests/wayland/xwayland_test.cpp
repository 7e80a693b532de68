// The program's windows and its UI thread's grabs on XWayland, on the
// headless Wayland desktop: the compressors are probed with a frame grabbed
// there, so a grab XWayland refuses leaves both engines with no compressor.
// XWayland answers XGetImage of its root with BadMatch, and it refuses the
// grabber's shared image when it runs as another user (on this desktop it
// runs as the compositor's user). Its root holds no window's pixels: black.
#include <QApplication>
#include <gtest/gtest.h>

#include "camera/screen_camera.h"
#include "platform/ffmpeg/vfw.h"
#include "platform/x11/screen.h"
#include "recorder/screen_cam_ns.h"

namespace {

using plat::ScreenGrabber;

// The catalogue's entries that open: what a probe with a frame every entry
// takes (320x200 and the 1920x1080 screen) must list.
int CatalogueSize() {
  int count = 0;
  plat::ICINFO entry;
  for (uint32_t i = 0; plat::ICInfo(plat::ICTYPE_VIDEO, i, entry); ++i) {
    plat::HIC hic = plat::ICOpen(entry.fccType, entry.fccHandler, plat::ICMODE_QUERY);
    if (hic) ++count;
    plat::ICClose(hic);
  }
  return count;
}

TEST(XWaylandGrab, EveryWayOfReadingGivesTheScreen) {
  const auto caps = plat::GetScreenCaps();
  ASSERT_TRUE(caps) << "no XWayland display";
  const int w = caps->horzRes, h = caps->vertRes;
  for (auto read : {ScreenGrabber::Read::SharedMemory, ScreenGrabber::Read::GetImage,
                    ScreenGrabber::Read::ThroughPixmap}) {
    SCOPED_TRACE(static_cast<int>(read));
    ScreenGrabber grabber(read);
    plat::Bitmap frame;
    ASSERT_TRUE(grabber.Grab({0, 0, w, h}, frame));
    EXPECT_EQ(frame.Width(), w);
    EXPECT_EQ(frame.Height(), h);
    // Again, now that the grabber knows which way works, and partly off the
    // screen (the part outside black).
    ASSERT_TRUE(grabber.Grab({w - 10, h - 10, 20, 20}, frame));
    std::unique_ptr<plat::PackedDib> dib;
    ASSERT_TRUE(grabber.GrabPacked({0, 0, 320, 200}, 16, nullptr, dib));
    ASSERT_TRUE(dib);
    EXPECT_EQ(dib->Width(), 320);
    plat::DibRows rows;
    if (!grabber.GrabInPlace({0, 0, 320, 200}, nullptr, rows)) {
      EXPECT_TRUE(grabber.GrabPacked({0, 0, 320, 200}, 32, nullptr, dib));
    }
  }
}

// Both engines probe on the UI thread; every catalogue entry takes the
// screen's (black) frame, so none may be missing.
TEST(XWaylandGrab, BothEnginesListTheCatalogue) {
  const int catalogue = CatalogueSize();
  ASSERT_GT(catalogue, 1);
  quillo::TScreenCamera camera([] {});
  EXPECT_EQ(camera.CompressorCount(), catalogue);
  quillo::TScreenCamNS recorder(nullptr);
  recorder.EnumerateCompressors();
  EXPECT_EQ(recorder.CompressorCount, catalogue);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
