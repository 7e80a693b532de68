// The grabber and the packing on the real X screen: known pictures shown in
// test windows must come back pixel for pixel, at every depth, in each of the
// grabber's ways of reading the screen (shared memory, XGetImage, through
// its own pixmap).
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include <X11/Xlib.h>

#include <cstring>

#include "platform/x11/dib_pack.h"
#include "platform/x11/screen.h"
#include "test_window.h"

namespace {

using plat::Bitmap;
using plat::ScreenGrabber;
using plat::ScreenRect;

const std::vector<uint32_t> kBars = {0xff0000, 0x00ff00, 0x0000ff, 0xffffff,
                                     0x000000, 0x808080, 0x123456, 0xfedcba};

// Width 163: the rows of 8, 16 and 24 bits need 1, 2 and 3 bytes of padding.
constexpr int kWidth = 163;
constexpr int kHeight = 61;
constexpr int kBar = 21;

uint32_t PixelAt(const Bitmap& b, int x, int y) {
  uint32_t p;
  std::memcpy(&p, b.ScanLine(y) + 4 * x, 4);
  return p;
}

struct ScreenSize {
  int width = 0, height = 0;
};
ScreenSize RealScreenSize() {
  Display* d = XOpenDisplay(nullptr);
  ScreenSize s{DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))};
  XCloseDisplay(d);
  return s;
}

TEST(ScreenCaps, DepthAndSizeOfTheScreen) {
  const auto caps = plat::GetScreenCaps();
  ASSERT_TRUE(caps);
  const ScreenSize real = RealScreenSize();
  EXPECT_EQ(caps->horzRes, real.width);
  EXPECT_EQ(caps->vertRes, real.height);
  // The 24-bit-depth test screen keeps its pixels in 32 bits.
  EXPECT_EQ(caps->bitsPixel, 32);
}

class GrabTest : public ::testing::TestWithParam<ScreenGrabber::Read> {};

// Expected bytes of one packed pixel of colour 0xRRGGBB at `depth`, written
// out independently of the packing code.
std::vector<uint8_t> Packed(uint32_t rgb, int depth) {
  const uint8_t r = rgb >> 16, g = (rgb >> 8) & 0xff, b = rgb & 0xff;
  switch (depth) {
    case 32: return {b, g, r, 0};
    case 24: return {b, g, r};
    case 16: {
      const uint16_t v = static_cast<uint16_t>((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
      return {static_cast<uint8_t>(v & 0xff), static_cast<uint8_t>(v >> 8)};
    }
    default: return {plat::NearestPaletteIndex(b, g, r)};
  }
}

TEST_P(GrabTest, ColourBarsAtEveryDepth) {
  const auto picture = xtest::ColorBars(kBars, kBar, kHeight);
  xtest::TestWindow window(200, 150, kWidth, kHeight, picture);
  window.Show();
  ScreenGrabber grabber(GetParam());
  EXPECT_EQ(grabber.UsesSharedMemory(), GetParam() == ScreenGrabber::Read::SharedMemory);
  Bitmap frame;
  ASSERT_TRUE(grabber.Grab({200, 150, kWidth, kHeight}, frame));
  // A server that reads its root never sends a grab the long way round.
  EXPECT_EQ(grabber.ReadsThroughPixmap(), GetParam() == ScreenGrabber::Read::ThroughPixmap);
  ASSERT_EQ(frame.Width(), kWidth);
  ASSERT_EQ(frame.Height(), kHeight);
  ASSERT_EQ(frame.Depth(), 32);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      ASSERT_EQ(PixelAt(frame, x, y), picture(x, y)) << "at " << x << "," << y;

  struct Case {
    int depth;
    uint32_t rowSize;
    uint32_t colors;
  };
  for (const Case c : {Case{8, 164, 256}, Case{16, 328, 0}, Case{24, 492, 0}, Case{32, 652, 0}}) {
    SCOPED_TRACE(c.depth);
    auto dib = plat::PackBitmap(frame, c.depth);
    ASSERT_TRUE(dib);
    const auto* h = dib->Header();
    EXPECT_EQ(h->biSize, 40u);
    EXPECT_EQ(h->biWidth, kWidth);
    EXPECT_EQ(h->biHeight, kHeight);  // positive: bottom-up
    EXPECT_EQ(h->biBitCount, c.depth);
    EXPECT_EQ(h->biCompression, plat::BI_RGB);
    EXPECT_EQ(h->biSizeImage, c.rowSize * kHeight);
    EXPECT_EQ(h->biClrUsed, c.colors);
    EXPECT_EQ(dib->Size(), 40 + 4 * c.colors + c.rowSize * kHeight);
    if (c.depth == 8) {
      EXPECT_EQ(0, std::memcmp(dib->ColorTable(), plat::FixedPalette().data(), 1024));
    }
    const int bytes = c.depth / 8;
    for (int y = 0; y < kHeight; ++y) {
      // Stored bottom-up: the first row in memory is the picture's last.
      const uint8_t* row = dib->Bits() + c.rowSize * (kHeight - 1 - y);
      for (int x = 0; x < kWidth; ++x) {
        const auto want = Packed(picture(x, y), c.depth);
        ASSERT_EQ(0, std::memcmp(row + x * bytes, want.data(), bytes)) << "at " << x << "," << y;
      }
      for (uint32_t pad = kWidth * bytes; pad < c.rowSize; ++pad) ASSERT_EQ(row[pad], 0);
    }
  }
}

TEST_P(GrabTest, PartsOffTheScreenAreBlack) {
  const ScreenSize screen = RealScreenSize();
  const auto picture = xtest::ColorBars(kBars, 10, 80);
  // One window in the top-left corner, one in the bottom-right corner.
  xtest::TestWindow topLeft(0, 0, 80, 80, picture);
  xtest::TestWindow bottomRight(screen.width - 80, screen.height - 80, 80, 80, picture);
  topLeft.Show();
  bottomRight.Show();
  ScreenGrabber grabber(GetParam());
  Bitmap frame;

  ASSERT_TRUE(grabber.Grab({-30, -20, 100, 90}, frame));
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 100; ++x) {
      // The on-screen part, x 0..69 and y 0..69, all lies on the window.
      const uint32_t want = x < 30 || y < 20 ? 0 : picture(x - 30, y - 20);
      ASSERT_EQ(PixelAt(frame, x, y), want) << "at " << x << "," << y;
    }

  // 40 x 30 pixels on the screen, the rest past its right and bottom edges.
  ASSERT_TRUE(grabber.Grab({screen.width - 40, screen.height - 30, 100, 90}, frame));
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 100; ++x) {
      const uint32_t want = x < 40 && y < 30 ? picture(x + 40, y + 50) : 0;
      ASSERT_EQ(PixelAt(frame, x, y), want) << "at " << x << "," << y;
    }

  // Wholly off the screen: black, and still a frame.
  ASSERT_TRUE(grabber.Grab({-500, screen.height + 10, 64, 32}, frame));
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) ASSERT_EQ(PixelAt(frame, x, y), 0u);

  EXPECT_FALSE(grabber.Grab({0, 0, 0, 10}, frame));
  EXPECT_TRUE(frame.Empty());
}

TEST_P(GrabTest, GrabsOfChangingSizesReuseTheImage) {
  const auto picture = xtest::ColorBars(kBars, kBar, kHeight);
  xtest::TestWindow window(300, 400, kWidth, kHeight, picture);
  window.Show();
  ScreenGrabber grabber(GetParam());
  Bitmap frame;
  // Small, large, then narrower and taller than the first: each must show the
  // same pixels, whatever image the grabber keeps from the grab before.
  for (const ScreenRect r : {ScreenRect{310, 410, 17, 9}, ScreenRect{0, 0, 1920, 1080},
                             ScreenRect{301, 401, 5, 50}, ScreenRect{300, 400, kWidth, kHeight}}) {
    ASSERT_TRUE(grabber.Grab(r, frame));
    for (int y = 0; y < r.height; ++y)
      for (int x = 0; x < r.width; ++x) {
        const int sx = r.left + x - 300, sy = r.top + y - 400;
        if (sx < 0 || sy < 0 || sx >= kWidth || sy >= kHeight) continue;
        ASSERT_EQ(PixelAt(frame, x, y), picture(sx, sy)) << r.width << "x" << r.height;
      }
  }
}

// Rectangles too large to hold are refused with an empty bitmap, never with
// an exception or an allocation the system would kill the process for.
TEST_P(GrabTest, HugeRectanglesAreRefused) {
  ScreenGrabber grabber(GetParam());
  struct Case {
    int width, height;
  };
  for (const Case c : {Case{INT_MAX, INT_MAX}, Case{INT_MAX, 1}, Case{1 << 16, (1 << 12) + 1},
                       Case{1 << 20, 1 << 20}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    Bitmap frame(8, 8, 32);
    EXPECT_FALSE(grabber.Grab({0, 0, c.width, c.height}, frame));
    EXPECT_TRUE(frame.Empty());
  }
  Bitmap frame;
  EXPECT_TRUE(grabber.Grab({0, 0, 64, 48}, frame));  // and the grabber goes on
  EXPECT_EQ(frame.Width(), 64);
}

// A cursor picture with every kind of pixel: opaque, see-through, half
// covering, each in a distinct colour.
plat::CursorImage MixedCursor() {
  plat::CursorImage c;
  c.width = 12;
  c.height = 10;
  for (int i = 0; i < c.width * c.height; ++i) {
    const uint32_t a = i % 3 == 0 ? 255u : i % 3 == 1 ? 0u : 128u;
    const uint32_t v = static_cast<uint32_t>(i * 2) % (a + 1);
    c.argb.push_back(a << 24 | v << 16 | (a - v) << 8 | v / 2);
  }
  return c;
}

// The one-pass grab gives the same DIB, byte for byte, as grabbing, drawing
// the cursor and packing in turn: on the screen (packed from the grabbed
// image itself) and partly off it (through the grabber's bitmap), with the
// cursor across an edge, at every depth. The block is kept while the size
// and depth stay, and the cursor is asked once per frame.
TEST_P(GrabTest, PackedGrabIsGrabCursorAndPack) {
  // Everything compared lies on these windows (other tests show windows of
  // their own at the top-left and bottom-right corners meanwhile).
  const ScreenSize screen = RealScreenSize();
  const auto picture = xtest::ColorBars(kBars, kBar, kHeight);
  xtest::TestWindow window(1100, 700, kWidth, kHeight, picture);
  xtest::TestWindow left(0, 300, kWidth, kHeight, picture);
  xtest::TestWindow topRight(screen.width - kWidth, 0, kWidth, kHeight, picture);
  window.Show();
  left.Show();
  topRight.Show();
  const plat::CursorImage cursor = MixedCursor();
  ScreenGrabber grabber(GetParam());
  struct Case {
    ScreenRect rect;
    int cx, cy;  // the cursor picture's top-left in the frame
  };
  const Case cases[] = {{{1100, 700, kWidth, kHeight}, 30, 20},
                        {{1100, 700, kWidth, kHeight}, kWidth - 5, -4},
                        {{-20, 300, kWidth, kHeight}, 12, 5},
                        {{screen.width - 50, -30, kWidth, kHeight}, 45, 25}};
  for (int depth : {8, 16, 24, 32}) {
    std::unique_ptr<plat::PackedDib> dib;
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << depth << " bits at " << c.rect.left << "," << c.rect.top
                                      << " cursor " << c.cx << "," << c.cy);
      Bitmap frame;
      ASSERT_TRUE(grabber.Grab(c.rect, frame));
      plat::DrawCursorImage(frame, c.cx, c.cy, cursor);
      const auto want = plat::PackBitmap(frame, depth);
      ASSERT_TRUE(want);
      const uint8_t* before = dib ? dib->Data() : nullptr;
      int asked = 0;
      ASSERT_TRUE(grabber.GrabPacked(c.rect, depth, [&] {
        ++asked;
        return plat::CursorStamp{&cursor, c.cx, c.cy};
      }, dib));
      EXPECT_EQ(asked, 1);
      ASSERT_TRUE(dib);
      if (before) {
        EXPECT_EQ(dib->Data(), before) << "a block of the same size is kept";
      }
      ASSERT_EQ(dib->Size(), want->Size());
      ASSERT_EQ(0, std::memcmp(dib->Data(), want->Data(), want->Size()));
    }
  }
  // Without a cursor, and a frame of another size: a new block, the screen as it is.
  std::unique_ptr<plat::PackedDib> dib;
  ASSERT_TRUE(grabber.GrabPacked({0, 0, 640, 480}, 32, nullptr, dib));
  ASSERT_TRUE(grabber.GrabPacked({1100, 700, kWidth, kHeight}, 32, nullptr, dib));
  Bitmap frame;
  ASSERT_TRUE(grabber.Grab({1100, 700, kWidth, kHeight}, frame));
  const auto want = plat::PackBitmap(frame, 32);
  ASSERT_EQ(dib->Size(), want->Size());
  EXPECT_EQ(0, std::memcmp(dib->Data(), want->Data(), want->Size()));
  // What PackBitmap refuses gives no block.
  EXPECT_FALSE(grabber.GrabPacked({0, 0, 0, 10}, 32, nullptr, dib));
  EXPECT_FALSE(dib);
  grabber.GrabPacked({0, 0, 16, 16}, 12, nullptr, dib);
  EXPECT_FALSE(dib);
}

// A grab lent out in place holds the pixels of the packed grab, cursor
// included, row for row (the padding byte aside); the rectangles it can't
// lend (partly off the screen, empty) give false and empty rows, and the
// packed grab then takes them.
TEST_P(GrabTest, InPlaceGrabLendsThePackedPixels) {
  const auto picture = xtest::ColorBars(kBars, kBar, kHeight);
  xtest::TestWindow window(1100, 700, kWidth, kHeight, picture);
  window.Show();
  const plat::CursorImage cursor = MixedCursor();
  ScreenGrabber grabber(GetParam());
  const ScreenRect rect{1100, 700, kWidth, kHeight};
  for (int cx : {30, kWidth - 5}) {
    SCOPED_TRACE(cx);
    auto stamp = [&] { return plat::CursorStamp{&cursor, cx, -4}; };
    std::unique_ptr<plat::PackedDib> want;
    ASSERT_TRUE(grabber.GrabPacked(rect, 32, stamp, want));
    plat::DibRows rows;
    ASSERT_TRUE(grabber.GrabInPlace(rect, stamp, rows));
    ASSERT_TRUE(rows.first);
    for (int y = 0; y < kHeight; ++y) {
      const uint8_t* got = rows.Row(y);
      const uint8_t* exp = want->Bits() + want->RowSize() * static_cast<size_t>(y);
      for (int x = 0; x < 4 * kWidth; ++x) {
        if (x % 4 != 3) {
          ASSERT_EQ(got[x], exp[x]) << "stored row " << y << ", byte " << x;
        }
      }
    }
  }
  plat::DibRows rows{reinterpret_cast<const uint8_t*>(&rect), 1};
  EXPECT_FALSE(grabber.GrabInPlace({-20, 300, kWidth, kHeight}, nullptr, rows));
  EXPECT_FALSE(rows.first);
  EXPECT_FALSE(grabber.GrabInPlace({0, 0, 0, 10}, nullptr, rows));
  EXPECT_FALSE(rows.first);
}

// A large frame is packed in bands on several threads: every row lands in
// its place. The whole screen is grabbed; a tall window crossing every band
// boundary is what is compared (the rest of the screen is other tests').
TEST_P(GrabTest, LargeFramesPackEveryRow) {
  const ScreenSize screen = RealScreenSize();
  constexpr int kLeft = 1500, kTop = 40, kTall = 1000, kNarrow = 64;
  const auto picture = xtest::ColorBars(kBars, 8, kTall);
  xtest::TestWindow window(kLeft, kTop, kNarrow, kTall, picture);
  window.Show();
  ScreenGrabber grabber(GetParam());
  const ScreenRect whole{0, 0, screen.width, screen.height};
  for (int depth : {16, 32}) {
    SCOPED_TRACE(depth);
    std::unique_ptr<plat::PackedDib> dib;
    ASSERT_TRUE(grabber.GrabPacked(whole, depth, nullptr, dib));
    ASSERT_EQ(dib->Height(), screen.height);
    const int bytes = depth / 8;
    for (int y = 0; y < kTall; ++y) {
      const uint8_t* row = dib->TopRow(kTop + y);
      for (int x = 0; x < kNarrow; ++x) {
        const auto want = Packed(picture(x, y), depth);
        ASSERT_EQ(0, std::memcmp(row + (kLeft + x) * bytes, want.data(), bytes)) << "at " << x << "," << y;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, GrabTest,
                         ::testing::Values(ScreenGrabber::Read::SharedMemory,
                                           ScreenGrabber::Read::GetImage,
                                           ScreenGrabber::Read::ThroughPixmap),
                         [](const auto& info) {
                           switch (info.param) {
                             case ScreenGrabber::Read::SharedMemory: return "SharedMemory";
                             case ScreenGrabber::Read::GetImage: return "GetImage";
                             default: return "ThroughPixmap";
                           }
                         });

}  // namespace
