// The silent recorder's grabber and catalogue on the real X screen.
#include <QApplication>
#include <QPainter>
#include <QProcess>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstring>

#include "platform/qt/message_box.h"
#include "platform/x11/cursor.h"
#include "recorder/screen_cam_ns.h"

namespace {

using quillo::TScreenCamNS;

// A frameless window of two colour halves (left red, right blue) at a known place.
class Swatch : public QWidget {
 public:
  Swatch() : QWidget(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint) {
    setGeometry(300, 200, 120, 60);
    show();
    raise();
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(0, 0, 60, 60, QColor(255, 0, 0));
    p.fillRect(60, 0, 60, 60, QColor(0, 0, 255));
  }
};

void MovePointer(int x, int y) {
  QProcess::execute("xdotool", {"mousemove", QString::number(x), QString::number(y)});
  QTest::qWait(150);
}

uint32_t Pixel32(const plat::PackedDib& dib, int x, int yFromTop) {
  const uint8_t* p = dib.TopRow(yFromTop) + 4 * x;
  return p[0] | (p[1] << 8) | (p[2] << 16);
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    swatch = std::make_unique<Swatch>();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(swatch.get()));
    QTest::qWait(200);
  }
  QWidget owner;
  std::unique_ptr<Swatch> swatch;
};

TEST_F(EngineTest, DefaultsAndCaptureWithoutCursor) {
  TScreenCamNS cam(&owner);
  EXPECT_EQ(cam.BitsPerPixel, 32);
  EXPECT_EQ(cam.DisplayWidth, 1920);
  EXPECT_EQ(cam.DisplayHeight, 1080);
  EXPECT_EQ(cam.HandlerFourCC.load(), plat::mmioFOURCC('M', 'S', 'V', 'C'));
  EXPECT_EQ(cam.PlaybackRate, 10);
  EXPECT_EQ(cam.MsPerFrame, 100);
  EXPECT_EQ(cam.KeyFrameInterval, 5);
  EXPECT_EQ(cam.CompressQuality, 6550);
  EXPECT_EQ(cam.CompressorIndex, -1);

  MovePointer(1500, 900);
  cam.DrawCursor = false;
  auto frame = cam.CaptureFrame(300, 200, 120, 60);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->Header()->biWidth, 120);
  EXPECT_EQ(frame->Header()->biHeight, 60);
  EXPECT_EQ(frame->Header()->biSizeImage, 120u * 4 * 60);
  EXPECT_EQ(frame->Header()->biClrUsed, 0u);
  EXPECT_EQ(Pixel32(*frame, 10, 10), 0xFF0000u);
  EXPECT_EQ(Pixel32(*frame, 100, 50), 0x0000FFu);
  cam.FreeFrame(frame);
  EXPECT_FALSE(frame);
}

TEST_F(EngineTest, ArrowLandsAtPointerMinusCurrentHotspot) {
  TScreenCamNS cam(&owner);
  MovePointer(330, 230);
  plat::CursorService cursor;
  auto current = cursor.Current();
  ASSERT_TRUE(current);
  const int tipX = 330 - 300 - current->xhot, tipY = 230 - 200 - current->yhot;
  auto frame = cam.CaptureFrame(300, 200, 120, 60);
  ASSERT_TRUE(frame);
  // The arrow's hotspot pixel (its black tip) is drawn at the position less
  // the current cursor's hotspot; the red around it elsewhere is untouched.
  const QPoint arrowHot = cam.ArrowCursor.offset();
  EXPECT_NE(Pixel32(*frame, tipX + arrowHot.x() + 1, tipY + arrowHot.y() + 3), 0xFF0000u);
  EXPECT_EQ(Pixel32(*frame, 2, 55), 0xFF0000u);
  // Off the rectangle: nothing drawn.
  MovePointer(1200, 700);
  auto clean = cam.CaptureFrame(300, 200, 120, 60);
  ASSERT_TRUE(clean);
  for (int y = 0; y < 60; y += 3)
    for (int x = 0; x < 120; x += 3)
      ASSERT_EQ(Pixel32(*clean, x, y), x < 60 ? 0xFF0000u : 0x0000FFu) << x << "," << y;
}

// The recording loop's capture into a kept frame: the block stays while the
// rectangle and depth stay, a new one comes for another size or depth, and
// every frame is what CaptureFrame gives for the same screen and pointer.
TEST_F(EngineTest, CaptureIntoAKeptFrameMatchesCaptureFrame) {
  TScreenCamNS cam(&owner);
  MovePointer(330, 230);
  quillo::PFrame kept;
  const uint8_t* block = nullptr;
  for (int depth : {32, 32, 16, 8}) {
    SCOPED_TRACE(depth);
    cam.BitsPerPixel = depth;
    ASSERT_TRUE(cam.CaptureFrameInto(kept, 300, 200, 120, 60));
    ASSERT_TRUE(kept);
    if (block && depth == 32) {
      EXPECT_EQ(kept->Data(), block);
    }
    block = kept->Data();
    const auto fresh = cam.CaptureFrame(300, 200, 120, 60);
    ASSERT_TRUE(fresh);
    ASSERT_EQ(kept->Size(), fresh->Size());
    EXPECT_EQ(0, std::memcmp(kept->Data(), fresh->Data(), fresh->Size()));
  }
  ASSERT_TRUE(cam.CaptureFrameInto(kept, 290, 190, 64, 48));
  EXPECT_EQ(kept->Width(), 64);
  EXPECT_EQ(kept->Height(), 48);
  // Nothing to capture: the frame is dropped and the capture's message shown,
  // as CaptureFrame does.
  QStringList shown;
  auto previous = plat::SetMessageBoxPresenter([&](const plat::MessageBoxRequest& m) {
    shown << m.text;
    return plat::IDOK;
  });
  EXPECT_FALSE(cam.CaptureFrameInto(kept, 0, 0, 0, 0));
  EXPECT_FALSE(kept);
  plat::SetMessageBoxPresenter(previous);
  EXPECT_EQ(shown, QStringList{"Error capturing a frame!"});
}

TEST_F(EngineTest, PartlyOffScreenIsBlackAtEachDepth) {
  TScreenCamNS cam(&owner);
  cam.DrawCursor = false;
  for (int depth : {8, 16, 24, 32}) {
    cam.BitsPerPixel = depth;
    auto frame = cam.CaptureFrame(1900, 1070, 33, 21);
    ASSERT_TRUE(frame) << depth;
    EXPECT_EQ(frame->Header()->biBitCount, depth);
    EXPECT_EQ(frame->RowSize() % 4, 0u);
    EXPECT_EQ(frame->Header()->biSizeImage, frame->RowSize() * 21);
    EXPECT_EQ(frame->Header()->biClrUsed, depth == 8 ? 256u : 0u);
    // The bottom-right corner lies outside the screen.
    const uint8_t* row = frame->TopRow(20);
    const int bytes = depth / 8;
    for (int b = 0; b < bytes; ++b) EXPECT_EQ(row[32 * bytes + b], depth == 8 ? row[32] : 0) << depth;
  }
}

TEST_F(EngineTest, CatalogueListsMsvcAndIgnoresBadIndexes) {
  TScreenCamNS cam(&owner);
  cam.EnumerateCompressors();
  ASSERT_GT(cam.CompressorCount, 0);
  EXPECT_LE(cam.CompressorCount, 32);
  bool msvc = false;
  for (int i = 0; i < cam.CompressorCount; ++i)
    msvc |= cam.Compressors[static_cast<size_t>(i)].fccHandler == plat::mmioFOURCC('M', 'S', 'V', 'C');
  EXPECT_TRUE(msvc);
  EXPECT_EQ(cam.QueryCompressorDialogs(255), (std::pair<bool, bool>{false, false}));
  EXPECT_EQ(cam.QueryCompressorDialogs(static_cast<uint8_t>(cam.CompressorCount)),
            (std::pair<bool, bool>{false, false}));
  cam.ShowCompressorAbout(255, &owner);  // nothing is shown, nothing blocks
  cam.ShowCompressorConfig(static_cast<uint8_t>(cam.CompressorCount), &owner);
  EXPECT_TRUE(cam.QueryCompressorDialogs(0).first);
}

}  // namespace
