// The camera's frame window and the picker's frame: the shape for a screen
// rectangle probed point by point (caption box, band, gap, corner marks),
// then the real windows on the X screen over a blue backdrop.
#include <QFontMetrics>
#include <gtest/gtest.h>
#include <vector>

#include "camera/flashing_wnd.h"
#include "camera/sel_obj_window.h"
#include "tests/camera_windows/screen_probe.h"

using quillo::cam::FrameLayout;
using quillo::cam::TFlashingWnd;
using quillo::cam::TSelObjWindow;

namespace {

struct Probe {
  int x, y;  // screen
  bool in;
  const char* what;
};

// What the shape must hold, in screen coordinates, for the rectangle
// (X, Y, W, H), band b, corners c and a caption of tw x th.
std::vector<Probe> FrameProbes(int X, int Y, int W, int H, bool corners, int tw, int th, int b,
                               int c) {
  const int outerL = X - 2 * b, outerT = Y - 2 * b, outerR = X + W + b, outerB = Y + H + b;
  const int midX = X + W / 2, midY = Y + H / 2;
  std::vector<Probe> p = {
      {outerL, Y + 5, true, "left band, outer column"},
      {X - b - 1, Y + 5, true, "left band, inner column"},
      {X - b, Y + 5, false, "gap left of the rectangle"},
      {X - 1, Y + 5, false, "gap next to the rectangle"},
      {outerL - 1, Y + 5, false, "outside on the left"},
      {X + 5, outerT, true, "top band, outer row"},
      {X + 5, Y - b - 1, true, "top band, inner row"},
      {X + 5, Y - b, false, "gap above the rectangle"},
      {midX, midY, false, "inside the rectangle"},
      {X + W - 1, Y + H - 1, false, "last pixel of the rectangle"},
      {X + W, Y + H - 5, true, "right band touches the rectangle"},
      {outerR - 1, Y + H - 5, true, "right band, outer column"},
      {outerR, Y + H - 5, false, "outside on the right"},
      {X + W - 5, Y + H, true, "bottom band touches the rectangle"},
      {X + W - 5, outerB - 1, true, "bottom band, outer row"},
      {X + W - 5, outerB, false, "outside below"},
      {outerL, outerT - 1, true, "caption box, bottom-left"},
      {outerL, outerT - th, true, "caption box, top-left"},
      {outerL + tw - 1, outerT - 1, true, "caption box, right column"},
      {outerL + tw, outerT - 1, false, "caption row right of the caption"},
      {outerR - 1, outerT - th, false, "caption row at the right edge"},
      {outerL, outerT - th - 1, false, "above the caption"},
  };
  // Along the bands the corner marks reach c pixels from the outer corners.
  const std::vector<Probe> arms = {
      {outerL + c - 1, outerT, true, "top-left arm, last pixel"},
      {outerL + c, outerT, !corners, "top band past the top-left arm"},
      {midX, outerT, !corners, "middle of the top band"},
      {outerR - c - 1, outerT, !corners, "top band before the top-right arm"},
      {outerR - c, outerT, true, "top-right arm, first pixel"},
      {outerL, outerT + c - 1, true, "left arm, last pixel"},
      {outerL, outerT + c, !corners, "left band past the arm"},
      {outerL, midY, !corners, "middle of the left band"},
      {outerL, outerB - c - 1, !corners, "left band before the bottom-left arm"},
      {outerL, outerB - c, true, "bottom-left arm, first pixel"},
      {outerR - 1, outerB - c, true, "bottom-right arm, vertical"},
      {outerR - c, outerB - 1, true, "bottom-right arm, horizontal"},
      {midX, outerB - 1, !corners, "middle of the bottom band"},
  };
  p.insert(p.end(), arms.begin(), arms.end());
  return p;
}

}  // namespace

TEST(FrameShape, ProbedPointByPoint) {
  struct Case {
    int b, c;
    bool corners;
  } cases[] = {{2, 30, false}, {2, 30, true}, {1, 20, false}, {1, 20, true}};
  const int X = 400, Y = 300, W = 320, H = 200, tw = 90, th = 15;
  for (const Case& k : cases) {
    const auto g = FrameLayout(X, Y, W, H, k.corners, tw, th, k.b, k.c);
    EXPECT_EQ(g.window, QRect(X - 2 * k.b, Y - th - 2 * k.b, W + 3 * k.b, H + th + 3 * k.b));
    EXPECT_EQ(g.paint.left, 0);
    EXPECT_EQ(g.paint.top, th);
    EXPECT_EQ(g.paint.right, W + 3 * k.b);
    EXPECT_EQ(g.paint.bottom, H + th + 3 * k.b);
    for (const Probe& p : FrameProbes(X, Y, W, H, k.corners, tw, th, k.b, k.c)) {
      const QPoint inWindow = QPoint(p.x, p.y) - g.window.topLeft();
      EXPECT_EQ(g.region.contains(inWindow), p.in)
          << p.what << " (" << p.x << ", " << p.y << ") b=" << k.b << " corners=" << k.corners;
    }
  }
}

// For the camera's frame: the caption box's left edge 4 pixels left of X and
// its bottom 4 above Y; the frame from X - 4 to X + W + 2 and Y - 4 to Y + H + 2.
TEST(FrameShape, CameraFrameEdgesAsTheUserSeesThem) {
  const auto g = FrameLayout(100, 50, 200, 100, false, 60, 14, 2, 30);
  const QRect bounds = g.region.boundingRect().translated(g.window.topLeft());
  EXPECT_EQ(bounds, QRect(QPoint(96, 50 - 4 - 14), QPoint(100 + 200 + 2 - 1, 50 + 100 + 2 - 1)));
  const QRegion caption = g.region & QRegion(0, 0, g.window.width(), 14);
  EXPECT_EQ(caption, QRegion(0, 0, 60, 14));
}

TEST(FrameShape, CaptionWiderThanTheWindowIsCutAtItsEdge) {
  const auto g = FrameLayout(100, 50, 20, 20, true, 400, 14, 2, 30);
  EXPECT_EQ(g.window.width(), 26);
  EXPECT_EQ(g.region & QRegion(0, 0, 1000, 14), QRegion(0, 0, 26, 14));
  EXPECT_FALSE(g.region.contains(QPoint(26, 0)));
}

// Shown and painted before it was ever placed, the window shows nothing of
// the frame on the screen; once placed, the same paint shows it.
TEST(FrameWindow, PaintFrameBeforePlaceFramePaintsNothing) {
  TFlashingWnd w;
  EXPECT_EQ(w.geometry(), QRect(0, 16, 300, 300));
  EXPECT_TRUE(w.PaintRect.IsEmpty());
  EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(w.windowFlags() & Qt::WindowDoesNotAcceptFocus);
  const QRect area(0, 0, 400, 400);
  camtest::Backdrop backdrop(area, Qt::blue);
  backdrop.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&backdrop));
  auto framePixels = [&] {
    const QImage shot = camtest::Grab(area);
    int n = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) {
        const QRgb px = shot.pixel(x, y) & 0xFFFFFF;
        n += px == 0xFF0000 || px == 0xFFFF00;  // the band or the caption's ground
      }
    return n;
  };
  w.ShowNoActivate();
  w.PaintFrame(Qt::red, "Preview... (Cancel=Esc)");
  QTest::qWait(300);
  EXPECT_EQ(framePixels(), 0) << "a frame painted before it was placed";
  w.PlaceFrame(60, 80, 120, 100, true, "Preview... (Cancel=Esc)");
  w.PaintFrame(Qt::red, "Preview... (Cancel=Esc)");
  EXPECT_TRUE(camtest::WaitFor([&] { return framePixels() > 0; }, 3000)) << "the placed frame is not on the screen";
  w.hide();
}

namespace {

constexpr QRgb kBlue = 0x0000FF, kRed = 0xFF0000, kLime = 0x00FF00, kYellow = 0xFFFF00,
               kWhite = 0xFFFFFF;

// Shows `frame` (placed and painted by the caller) over a blue backdrop and
// checks every probe's pixel: `frameColor` on the band, blue elsewhere; the
// caption box mostly `ground`, with some text in `text`.
void CheckOnScreen(quillo::cam::TCaptionFrameWnd& frame, int X, int Y, int W, int H, bool corners,
                   int b, int c, const QString& caption, QRgb frameColor, QRgb ground, QRgb text) {
  const QRect area(X - 80, Y - 80, W + 160, H + 160);
  camtest::Backdrop backdrop(area, QColor::fromRgb(kBlue));
  backdrop.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&backdrop));
  frame.ShowNoActivate();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  const QFontMetrics m(frame.font());
  const int tw = m.horizontalAdvance(caption), th = m.height();
  const std::vector<Probe> probes = FrameProbes(X, Y, W, H, corners, tw, th, b, c);
  QImage shot;
  auto allRight = [&] {
    shot = camtest::Grab(area);
    for (const Probe& p : probes) {
      const bool inCaption = p.y < Y - 2 * b;
      if (inCaption) continue;  // glyphs: checked by counting below
      if (camtest::Pixel(shot, area, p.x, p.y) != (p.in ? frameColor : kBlue)) return false;
    }
    return true;
  };
  ASSERT_TRUE(camtest::WaitFor(allRight, 3000));
  for (const Probe& p : probes) {
    if (p.y < Y - 2 * b) continue;
    EXPECT_EQ(camtest::Pixel(shot, area, p.x, p.y), p.in ? frameColor : kBlue)
        << p.what << " (" << p.x << ", " << p.y << ")";
  }
  // The caption box: its ground with the text on it, nothing of the backdrop;
  // right of it the backdrop.
  int groundPixels = 0, textPixels = 0, other = 0;
  for (int y = Y - 2 * b - th; y < Y - 2 * b; ++y)
    for (int x = X - 2 * b; x < X - 2 * b + tw; ++x) {
      const QRgb px = camtest::Pixel(shot, area, x, y);
      if (px == ground)
        ++groundPixels;
      else if (px == text)
        ++textPixels;
      else if (px == kBlue)
        ++other;
    }
  EXPECT_GT(groundPixels, tw * th / 2);
  EXPECT_GT(textPixels, 10);
  EXPECT_EQ(other, 0) << "backdrop inside the caption box";
  EXPECT_EQ(camtest::Pixel(shot, area, X - 2 * b + tw + 3, Y - 2 * b - 2), kBlue);
  frame.hide();
}

}  // namespace

TEST(FrameWindow, CameraFrameOnTheScreenInBothShapes) {
  const QString caption = "Recording... (Cancel=Esc)--(Stop=Shift+Esc)--(Pause=Pause Key)";
  for (bool corners : {false, true}) {
    TFlashingWnd w;
    const QRgb color = corners ? kLime : kRed;
    w.PlaceFrame(300, 250, 640, 300, corners, caption);
    w.PaintFrame(QColor::fromRgb(color), caption);
    CheckOnScreen(w, 300, 250, 640, 300, corners, 2, 30, caption, color, kYellow, 0x000000);
  }
}

TEST(FrameWindow, PickerFramePaintsRedWhateverTheColour) {
  TSelObjWindow w;
  w.Timer1.stop();  // placed by hand here, not at the pointer's window
  const QString caption = "Cancel: Esc -- Select: Ctrl+Enter";
  w.PlaceFrame(500, 300, 400, 250, false, caption);
  w.PaintFrame(QColor::fromRgb(kLime), caption);
  CheckOnScreen(w, 500, 300, 400, 250, false, 1, 20, caption, kRed, kRed, kWhite);
}

// The frame follows a moving rectangle tick after tick, as in a preview of
// a region that follows the mouse.
TEST(FrameWindow, ReplacedAtEveryTick) {
  TFlashingWnd w;
  const QString caption = "Preview... (Cancel=Esc)";
  const QRect area(200, 200, 900, 500);
  camtest::Backdrop backdrop(area, QColor::fromRgb(kBlue));
  backdrop.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&backdrop));
  for (int i = 0; i < 5; ++i) {
    const int X = 300 + 100 * i, Y = 300 + 20 * i;
    w.PlaceFrame(X, Y, 200, 150, false, caption);
    w.PaintFrame(QColor::fromRgb(i % 2 ? kLime : kRed), caption);
    w.ShowNoActivate();
    const QRgb want = i % 2 ? kLime : kRed;
    EXPECT_TRUE(camtest::WaitFor([&] {
      const QImage shot = camtest::Grab(area);
      return camtest::Pixel(shot, area, X - 4, Y + 75) == want &&
             camtest::Pixel(shot, area, X + 201, Y + 75) == want &&
             camtest::Pixel(shot, area, X - 5, Y + 75) == kBlue &&
             camtest::Pixel(shot, area, X + 100, Y + 75) == kBlue;
    }, 3000)) << i;
  }
}
