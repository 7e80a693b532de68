// Cursor drawing into frames (placement, clipping, alpha) and the cursor
// service on the real screen. The pointer is moved with xdotool: LOCKS x11_input.
#include <gtest/gtest.h>

#include <cstring>

#include <X11/cursorfont.h>

#include "platform/x11/cursor.h"
#include "platform/x11/screen.h"
#include "test_window.h"

namespace {

using plat::Bitmap;
using plat::CursorImage;

uint32_t PixelAt(const Bitmap& b, int x, int y) {
  uint32_t p;
  std::memcpy(&p, b.ScanLine(y) + 4 * x, 4);
  return p;
}

// A 3 x 2 opaque picture whose pixels are distinct: 0xff0000NN with NN = 1..6.
CursorImage Numbered() {
  CursorImage image;
  image.width = 3;
  image.height = 2;
  image.xhot = 1;
  image.yhot = 1;
  for (uint32_t i = 1; i <= 6; ++i) image.argb.push_back(0xff000000u | i);
  return image;
}

TEST(DrawCursorImage, PlacesAndClips) {
  struct Case {
    int x, y;
  };
  // Inside, across each edge, across a corner, and wholly outside.
  for (const Case c : {Case{2, 1}, Case{-1, 2}, Case{6, 0}, Case{1, -1}, Case{3, 4}, Case{-2, -1},
                       Case{7, 4}, Case{-3, 0}, Case{8, 1}, Case{0, 5}, Case{0, -2}}) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    Bitmap frame(8, 5, 32);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 8; ++x) std::memcpy(frame.ScanLine(y) + 4 * x, "\x10\x20\x30\x00", 4);
    plat::DrawCursorImage(frame, c.x, c.y, Numbered());
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 8; ++x) {
        const int cx = x - c.x, cy = y - c.y;
        const bool covered = cx >= 0 && cy >= 0 && cx < 3 && cy < 2;
        const uint32_t want = covered ? static_cast<uint32_t>(cy * 3 + cx + 1) : 0x302010u;
        ASSERT_EQ(PixelAt(frame, x, y), want) << "at " << x << "," << y;
      }
  }
}

TEST(DrawCursorImage, BlendsPremultipliedAlpha) {
  Bitmap frame(3, 1, 32);
  std::memcpy(frame.ScanLine(0), "\xc8\x64\x00\x00\xc8\x64\x00\x00\xc8\x64\x00\x00", 12);
  CursorImage image;
  image.width = 3;
  image.height = 1;
  // Transparent; half-covering black; half-covering white (premultiplied 0x80).
  image.argb = {0x00000000u, 0x80000000u, 0x80808080u};
  plat::DrawCursorImage(frame, 0, 0, image);
  EXPECT_EQ(PixelAt(frame, 0, 0), 0x0064c8u);
  // 200 * 127 / 255 = 99.6 -> 100; 100 * 127 / 255 = 49.8 -> 50.
  EXPECT_EQ(PixelAt(frame, 1, 0), 0x003264u);
  EXPECT_EQ(PixelAt(frame, 2, 0), 0x80b2e4u);
  Bitmap other(3, 1, 24);
  plat::DrawCursorImage(other, 0, 0, image);  // not 32 bits: untouched
  EXPECT_EQ(other.ScanLine(0)[3], 0);
}

TEST(CursorService, PositionFollowsThePointer) {
  plat::CursorService cursor;
  for (const auto& [x, y] : {std::pair{321, 234}, std::pair{0, 0}, std::pair{1000, 777}}) {
    ASSERT_TRUE(xtest::Run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y)));
    const auto pos = cursor.Position();
    ASSERT_TRUE(pos);
    EXPECT_EQ(pos->x, x);
    EXPECT_EQ(pos->y, y);
  }
}

TEST(CursorService, CurrentCursorDrawnAtThePointerMinusHotspot) {
  plat::CursorService cursor;
  ASSERT_TRUE(xtest::Run("xdotool mousemove 500 400"));
  const auto image = cursor.Current();
  ASSERT_TRUE(image);
  ASSERT_GT(image->width, 0);
  ASSERT_GT(image->height, 0);
  ASSERT_EQ(image->argb.size(), static_cast<size_t>(image->width) * image->height);
  EXPECT_GE(image->xhot, 0);
  EXPECT_LT(image->xhot, image->width);
  EXPECT_GE(image->yhot, 0);
  EXPECT_LT(image->yhot, image->height);
  // Premultiplied: no colour channel exceeds alpha.
  bool anyOpaque = false;
  for (uint32_t p : image->argb) {
    const uint32_t a = p >> 24;
    ASSERT_LE((p >> 16) & 0xff, a);
    ASSERT_LE((p >> 8) & 0xff, a);
    ASSERT_LE(p & 0xff, a);
    anyOpaque = anyOpaque || a == 255;
  }
  ASSERT_TRUE(anyOpaque);

  // As a recorder draws it into a frame of the rectangle (450, 380, 100, 60).
  // The grabbed frame never shows the pointer itself.
  plat::ScreenGrabber grabber;
  Bitmap frame;
  ASSERT_TRUE(grabber.Grab({450, 380, 100, 60}, frame));
  const Bitmap before = frame;
  const auto pos = cursor.Position();
  ASSERT_TRUE(pos);
  const int ox = pos->x - image->xhot - 450, oy = pos->y - image->yhot - 380;
  plat::DrawCursorImage(frame, ox, oy, *image);
  for (int y = 0; y < image->height; ++y)
    for (int x = 0; x < image->width; ++x) {
      const uint32_t p = image->argb[y * image->width + x];
      if (p >> 24 == 255) {
        ASSERT_EQ(PixelAt(frame, ox + x, oy + y), p & 0xffffff);
      } else if (p >> 24 == 0) {
        ASSERT_EQ(PixelAt(frame, ox + x, oy + y), PixelAt(before, ox + x, oy + y));
      }
    }
}

// The hotspot comes from the cursor the server shows, also after it changed:
// a window with a cursor of its own under the pointer, then the pointer away.
TEST(CursorService, HotspotFollowsCursorChanges) {
  plat::CursorService cursor;
  xtest::TestWindow window(600, 300, 200, 150, [](int, int) { return 0x336699u; });
  window.Show();
  Display* d = window.Connection();
  // Cursors of the core cursor font whose hotspots differ from the root's.
  const Cursor cross = XCreateFontCursor(d, XC_crosshair);  // hotspot in the middle
  const Cursor corner = XCreateFontCursor(d, XC_top_left_corner);
  XDefineCursor(d, window.Id(), cross);
  XFlush(d);
  auto expectMatches = [&](const char* where) {
    SCOPED_TRACE(where);
    // The change reaches the server's cursor shortly after the pointer moves.
    ASSERT_TRUE(xtest::WaitFor([&] {
      cursor.Position();
      const auto hot = cursor.CurrentHotspot();
      const auto image = cursor.Current();
      return hot && image && hot->xhot == image->xhot && hot->yhot == image->yhot;
    }));
  };
  ASSERT_TRUE(xtest::Run("xdotool mousemove 20 20"));
  expectMatches("on the root window");
  const auto onRoot = cursor.CurrentHotspot();
  ASSERT_TRUE(xtest::Run("xdotool mousemove 700 375"));
  expectMatches("over the crosshair window");
  const auto onCross = cursor.CurrentHotspot();
  XDefineCursor(d, window.Id(), corner);
  XFlush(d);
  expectMatches("after the window's cursor changed");
  ASSERT_TRUE(xtest::Run("xdotool mousemove 20 20"));
  expectMatches("back on the root window");
  ASSERT_TRUE(onRoot && onCross);
  EXPECT_TRUE(onRoot->xhot != onCross->xhot || onRoot->yhot != onCross->yhot)
      << "the two cursors should have different hotspots for this test to mean anything";
  XFreeCursor(d, cross);
  XFreeCursor(d, corner);
}

}  // namespace
