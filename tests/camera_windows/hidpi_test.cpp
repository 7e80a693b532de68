// The frame windows on a high-DPI desktop: a screen of the test's own with
// Xft.dpi 192, where Qt's logical pixel is two X pixels. The rectangle a
// frame marks is given in X pixels, and its bands must lie around that
// rectangle on the screen, as read back from the X server pixel by pixel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <cstdlib>

#include "app/frm_area_select.h"
#include "camera/flashing_wnd.h"
#include "camera/free_hand_window.h"
#include "camera/sel_obj_window.h"
#include "program_runner.h"
#include "platform/qt/message_box.h"
#include "recorder/flashing_wnd.h"
#include "recorder/record_thread.h"
#include "recorder/screen_cam_ns.h"
#include "tests/camera_windows/screen_probe.h"

// Last: Xlib's macros would rename Qt's identifiers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Made before main() creates the application, so Qt reads the setting. A
// connection is held open from the start: the server resets (and forgets
// the setting) whenever its last client leaves.
struct HighDpiScreen {
  HighDpiScreen() {
    if (display.Name().empty()) return;
    ::setenv("DISPLAY", display.Name().c_str(), 1);
    keep = XOpenDisplay(nullptr);
    ::unsetenv("QT_SCALE_FACTOR");
    ::unsetenv("QT_SCREEN_SCALE_FACTORS");
    testprog::Shell("echo 'Xft.dpi: 192' | xrdb -nocpp -merge");
  }
  testprog::PrivateDisplay display;
  Display* keep = nullptr;  // held until the process ends
};
HighDpiScreen g_screen;

// The colour of one X pixel of the root window, as 0xRRGGBB.
unsigned long XPixel(int x, int y) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 0;
  XImage* img = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
  const unsigned long p = img ? XGetPixel(img, 0, 0) & 0xFFFFFF : 0;
  if (img) XDestroyImage(img);
  XCloseDisplay(d);
  return p;
}

constexpr unsigned long kRed = 0xFF0000;

// Where the X server has a top-level window (no window manager here, so no
// frame): origin and size in X pixels.
QRect XWindowRect(unsigned long window) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return {};
  XWindowAttributes a{};
  int x = 0, y = 0;
  Window child = 0;
  QRect r;
  if (XGetWindowAttributes(d, window, &a) &&
      XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child))
    r = QRect(x, y, a.width, a.height);
  XCloseDisplay(d);
  return r;
}

// The first video stream's size, as ffprobe reads the file.
QSize VideoSize(const QString& file) {
  QProcess p;
  p.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height",
                      "-of", "csv=p=0", file});
  p.waitForFinished(30000);
  const QStringList wh = QString::fromUtf8(p.readAllStandardOutput()).trimmed().split(',');
  return wh.size() == 2 ? QSize(wh[0].toInt(), wh[1].toInt()) : QSize();
}

}  // namespace

TEST(HighDpi, FramesLieAroundTheRectangleInXPixels) {
  ASSERT_FALSE(g_screen.display.Name().empty()) << "no private screen";
  ASSERT_DOUBLE_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0);
  // X pixels: an odd origin, which no logical pixel starts at.
  const int X = 401, Y = 301, W = 200, H = 120;

  quillo::cam::TFlashingWnd camera;
  camera.PlaceFrame(X, Y, W, H, false, QStringLiteral("Recording..."));
  camera.ShowNoActivate();
  camera.PaintFrame(Qt::red, QStringLiteral("Recording..."));
  ASSERT_TRUE(camtest::WaitFor([&] { return XPixel(X + W + 1, Y + H / 2) == kRed; }))
      << "no band right of the rectangle";
  // The band (2 logical = 4 X pixels) lies within 8 X pixels of the
  // rectangle on each side, never on it.
  for (int x : {X, X + W / 2, X + W - 1})
    for (int y : {Y, Y + H / 2, Y + H - 1}) EXPECT_NE(XPixel(x, y), kRed) << x << "," << y;
  auto redNear = [](int x0, int x1, int y0, int y1) {
    for (int x = x0; x <= x1; ++x)
      for (int y = y0; y <= y1; ++y)
        if (XPixel(x, y) == kRed) return true;
    return false;
  };
  EXPECT_TRUE(redNear(X - 8, X - 1, Y + H / 2, Y + H / 2)) << "left band";
  EXPECT_TRUE(redNear(X + W / 2, X + W / 2, Y - 8, Y - 1)) << "top band";
  EXPECT_TRUE(redNear(X + W / 2, X + W / 2, Y + H, Y + H + 8)) << "bottom band";
  EXPECT_FALSE(redNear(X + W + 9, X + W + 12, Y + H / 2, Y + H / 2)) << "the band is too far out";
  camera.hide();

  quillo::TFlashingWnd silent;
  silent.SetArea(X, Y, W, H);
  silent.ShowNoActivate();
  silent.FillFrame(Qt::red);
  // Its corner marks stand 16 logical (here 32 X) pixels out at most.
  ASSERT_TRUE(camtest::WaitFor([&] { return redNear(X - 17, X - 1, Y - 17, Y - 1); }))
      << "no corner mark at the top-left of the area";
  EXPECT_TRUE(redNear(X + W, X + W + 17, Y + H, Y + H + 17)) << "bottom-right corner mark";
  for (int x : {X, X + W / 2, X + W - 1})
    for (int y : {Y, Y + H / 2, Y + H - 1}) EXPECT_NE(XPixel(x, y), kRed) << x << "," << y;
}

// The free-hand window covers the desktop and shows its frozen picture pixel
// for pixel; a drag given in logical pixels selects the X pixels under it.
TEST(HighDpi, FreeHandShowsTheDesktopAndSelectsInXPixels) {
  ASSERT_FALSE(g_screen.display.Name().empty()) << "no private screen";
  ASSERT_DOUBLE_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0);
  // Red over logical (100, 100, 50, 50): X pixels (200, 200) to (300, 300).
  camtest::Backdrop red(QRect(100, 100, 50, 50), Qt::red);
  red.show();
  ASSERT_TRUE(camtest::WaitFor([] { return XPixel(250, 250) == kRed; }));
  quillo::cam::TFreeHandWindow w(nullptr);
  w.ShowModal();
  red.hide();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  EXPECT_EQ(w.geometry(), QRect(0, 0, 640, 360)) << "the 1280 x 720 X pixels of the desktop";
  QTest::qWait(200);
  EXPECT_EQ(XPixel(210, 210), kRed) << "the frozen picture, in place";
  EXPECT_EQ(XPixel(290, 290), kRed);
  EXPECT_NE(XPixel(310, 310), kRed) << "the frozen picture is drawn magnified";
  EXPECT_NE(XPixel(190, 190), kRed);

  QTest::mousePress(&w, Qt::LeftButton, {}, QPoint(100, 50));
  QMouseEvent move(QEvent::MouseMove, QPointF(300, 150), w.mapToGlobal(QPointF(300, 150)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&w, &move);
  QTest::mouseRelease(&w, Qt::LeftButton, {}, QPoint(300, 150));
  EXPECT_TRUE(w.Selected);
  EXPECT_EQ(QRect(w.SelLeft, w.SelTop, w.SelWidth, w.SelHeight), QRect(200, 100, 400, 200));
  // The guide lines stand where the pointer was, in the window's own pixels.
  EXPECT_EQ(w.Shape1->x(), 100);
  EXPECT_EQ(w.Shape4->y(), 150);
}

// The picker finds the window under the pointer and reports its rectangle
// in X pixels.
TEST(HighDpi, ThePickerReportsTheWindowUnderThePointerInXPixels) {
  ASSERT_FALSE(g_screen.display.Name().empty()) << "no private screen";
  ASSERT_DOUBLE_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0);
  // Logical (200, 150, 100, 100): X pixels (400, 300, 200, 200).
  camtest::Backdrop blue(QRect(200, 150, 100, 100), Qt::blue);
  blue.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&blue));
  ASSERT_TRUE(camtest::Xdo("mousemove 500 400"));
  QTest::qWait(100);
  quillo::cam::TSelObjWindow picker;
  picker.Timer1Timer();
  EXPECT_EQ(QRect(picker.SelLeft, picker.SelTop, picker.SelWidth, picker.SelHeight), QRect(400, 300, 200, 200));
}

// The area window of area recording shows, takes and hands on its rectangle
// in X pixels: the edits say where the X server has the window, typed values
// place it there, and the recording records that many pixels.
TEST(HighDpi, TheAreaWindowSpeaksXPixels) {
  ASSERT_FALSE(g_screen.display.Name().empty()) << "no private screen";
  ASSERT_DOUBLE_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0);
  const auto presenter = plat::SetMessageBoxPresenter([](const plat::MessageBoxRequest&) { return plat::IDOK; });
  QWidget owner;
  auto* area = new quillo::TFrmAreaSelect(&owner);
  area->move(100, 80);
  area->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(area));
  QTest::qWait(100);
  const QRect shown = XWindowRect(area->winId());
  ASSERT_EQ(shown.topLeft(), QPoint(200, 160));
  EXPECT_EQ(area->LiveFrameGeometry(), shown);
  EXPECT_EQ(area->AreaInXPixels(), shown);
  auto edits = [&] {
    return QRect(area->EdtLeft->text().toInt(), area->EdtTop->text().toInt(), area->EdtWidth->text().toInt(),
                 area->EdtHeight->text().toInt());
  };
  EXPECT_EQ(edits(), shown) << "the edits say X pixels";

  const QRect typed(300, 200, 640, 480);
  // The size first: the place is kept on the desktop for the size it has.
  area->EdtWidth->setText("640");
  area->EdtWidthKeyDown();
  area->EdtHeight->setText("480");
  area->EdtHeightKeyDown();
  area->EdtLeft->setText("300");
  area->EdtLeftKeyDown();
  area->EdtTop->setText("200");
  area->EdtTopKeyDown();
  ASSERT_TRUE(camtest::WaitFor([&] { return XWindowRect(area->winId()) == typed; }))
      << "typed X pixels place the window there; it is at "
      << XWindowRect(area->winId()).x() << "," << XWindowRect(area->winId()).y() << " "
      << XWindowRect(area->winId()).width() << "x" << XWindowRect(area->winId()).height();
  ASSERT_TRUE(camtest::WaitFor([&] { return edits() == typed; })) << "the edits follow";

  QTemporaryDir dir;
  const QString file = dir.filePath("area.avi");
  {
    quillo::TScreenCamNS cam(&owner);
    cam.ShowFrameWindow = false;
    ASSERT_TRUE(cam.StartRecording(area, file));
    QTest::qWait(600);
    cam.StopRecording();
    if (cam.RecordThread) cam.RecordThread->WaitFor();
    QTest::qWait(50);
  }
  EXPECT_EQ(VideoSize(file), typed.size()) << "the recording takes the area's X pixels";
  plat::SetMessageBoxPresenter(presenter);
}
