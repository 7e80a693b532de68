// The window picker on the real screen with openbox: a framed window is found
// with its frame's rectangle, a window on top hides it, and skipping the top
// one finds it again.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include "platform/x11/window_at.h"
#include "test_window.h"

namespace {

using plat::ScreenRect;

// The frame rectangle the window manager announces for `w`: the client's
// root position and size grown by _NET_FRAME_EXTENTS (left, right, top, bottom).
ScreenRect AnnouncedFrame(Display* d, Window w) {
  XWindowAttributes a{};
  XGetWindowAttributes(d, w, &a);
  int rx = 0, ry = 0;
  Window child = 0;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &rx, &ry, &child);
  long ext[4] = {0, 0, 0, 0};
  Atom type = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  XGetWindowProperty(d, w, XInternAtom(d, "_NET_FRAME_EXTENTS", False), 0, 4, False, XA_CARDINAL,
                     &type, &format, &n, &after, &data);
  if (data && n == 4) std::copy_n(reinterpret_cast<long*>(data), 4, ext);
  if (data) XFree(data);
  return {rx - static_cast<int>(ext[0]), ry - static_cast<int>(ext[2]),
          a.width + static_cast<int>(ext[0] + ext[1]), a.height + static_cast<int>(ext[2] + ext[3])};
}

TEST(WindowPicker, FindsTheFramedWindowAndSkipsTheCallersOwn) {
  const auto grey = [](int, int) { return 0x606060u; };
  xtest::TestWindow managed(500, 300, 240, 160, grey, /*overrideRedirect=*/false, "picker target");
  managed.Show();
  const ScreenRect frame = AnnouncedFrame(managed.Connection(), managed.Id());
  ASSERT_GT(frame.height, 160) << "openbox should have added a title bar";

  plat::WindowPicker picker;
  const int cx = frame.left + frame.width / 2, cy = frame.top + frame.height / 2;
  auto hit = picker.At(cx, cy);
  EXPECT_EQ(hit.window, managed.Id());
  EXPECT_EQ(hit.rect, frame);
  // The title bar belongs to the window too.
  hit = picker.At(frame.left + 3, frame.top + 3);
  EXPECT_EQ(hit.window, managed.Id());

  // A window of ours on top of its centre: found first, unless skipped.
  xtest::TestWindow mine(cx - 20, cy - 20, 40, 40, grey);
  mine.Show();
  hit = picker.At(cx, cy);
  EXPECT_EQ(hit.window, mine.Id());
  EXPECT_EQ(hit.rect, (ScreenRect{cx - 20, cy - 20, 40, 40}));
  hit = picker.At(cx, cy, {mine.Id()});
  EXPECT_EQ(hit.window, managed.Id());
  EXPECT_EQ(hit.rect, frame);
  // Skipping the managed window by its client id skips its whole frame.
  hit = picker.At(frame.left + 3, frame.top + 3, {managed.Id()});
  EXPECT_NE(hit.window, managed.Id());
}

TEST(WindowPicker, ShapedAndInputTransparentWindows) {
  const auto grey = [](int, int) { return 0x606060u; };
  xtest::TestWindow below(600, 500, 200, 200, grey);
  below.Show();
  // A 100 x 100 ring with a 40 x 40 hole in its middle, over `below`.
  xtest::TestWindow ring(650, 550, 100, 100, grey);
  XRectangle band[4] = {{0, 0, 100, 30}, {0, 70, 100, 30}, {0, 30, 30, 40}, {70, 30, 30, 40}};
  XShapeCombineRectangles(ring.Connection(), ring.Id(), ShapeBounding, 0, 0, band, 4, ShapeSet,
                          Unsorted);
  ring.Show();
  plat::WindowPicker picker;
  EXPECT_EQ(picker.At(655, 555).window, ring.Id());
  EXPECT_EQ(picker.At(700, 600).window, below.Id());  // through the hole

  // A window that lets the pointer through (no input shape) is not picked.
  xtest::TestWindow glass(610, 510, 30, 30, grey);
  XShapeCombineRectangles(glass.Connection(), glass.Id(), ShapeInput, 0, 0, nullptr, 0, ShapeSet,
                          Unsorted);
  glass.Show();
  EXPECT_EQ(picker.At(620, 520).window, below.Id());
}

}  // namespace
