// The camera's system-wide keys: held only while they have a job, and a stop
// key that another program holds is reported, so the main window opens the
// hotkey settings with the conflict hint and records nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/frm_hotkey_set.h"
#include "app/frm_main.h"
#include "app/shared_state.h"
#include "camera/screen_camera.h"
#include "camera/sound_flag.h"
#include "platform/qt/message_box.h"
#include "recorder/screen_cam_ns.h"

// Last: Xlib's macros would rename Qt's identifiers.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

// Another X client of the display, as another program would be.
class OtherClient {
 public:
  OtherClient() : d_(XOpenDisplay(nullptr)) {}
  ~OtherClient() {
    for (auto [code, mods] : grabbed_) XUngrabKey(d_, code, mods, DefaultRootWindow(d_));
    XSync(d_, False);
    XCloseDisplay(d_);
  }
  // True when the server lets this client grab the key.
  bool Grab(KeySym sym, unsigned mods) {
    QCoreApplication::processEvents();
    const KeyCode code = XKeysymToKeycode(d_, sym);
    refused() = false;
    XErrorHandler previous = XSetErrorHandler(&OtherClient::Handler);
    XGrabKey(d_, code, mods, DefaultRootWindow(d_), False, GrabModeAsync, GrabModeAsync);
    XSync(d_, False);
    XSetErrorHandler(previous);
    if (refused()) return false;
    grabbed_.push_back({code, mods});
    return true;
  }
  void UngrabAll() {
    for (auto [code, mods] : grabbed_) XUngrabKey(d_, code, mods, DefaultRootWindow(d_));
    grabbed_.clear();
    XSync(d_, False);
  }
  // Grabs and lets go of each key: true when none was held by anyone. The
  // program's own grabs and releases reach the server when its event loop
  // next runs, so that runs first.
  bool AllFree(std::initializer_list<std::pair<KeySym, unsigned>> keys) {
    QTest::qWait(100);
    bool free = true;
    for (auto [sym, mods] : keys) free = Grab(sym, mods) && free;
    UngrabAll();
    return free;
  }
  bool Valid() const { return d_ != nullptr; }

 private:
  static bool& refused() {
    static bool flag = false;
    return flag;
  }
  static int Handler(Display*, XErrorEvent* e) {
    if (e->error_code == BadAccess) refused() = true;
    return 0;
  }
  Display* d_;
  std::vector<std::pair<KeyCode, unsigned>> grabbed_;
};

const std::initializer_list<std::pair<KeySym, unsigned>> kCameraKeys = {
    {XK_Escape, 0}, {XK_Escape, ShiftMask}, {XK_Return, ControlMask}, {XK_Pause, 0}};

void Press(const char* keys) {
  QProcess::execute("xdotool", {"key", keys});
  QTest::qWait(300);
}

TEST(CameraKeys, HeldOnlyWhilePreviewingAndBetweenRegisterAndUnregister) {
  OtherClient other;
  ASSERT_TRUE(other.Valid());
  int stops = 0;
  quillo::TScreenCamera camera([&] { ++stops; });
  QTest::qWait(100);
  EXPECT_TRUE(other.AllFree(kCameraKeys)) << "an idle camera takes no key of the desktop";
  // Esc between recordings runs no stop routine.
  Press("Escape");
  EXPECT_EQ(stops, 0);

  camera.DrawAreaCapture = false;
  camera.SetPreview(true);
  EXPECT_FALSE(other.Grab(XK_Escape, 0)) << "the preview holds Esc";
  other.UngrabAll();
  Press("Escape");  // cancels the preview, as its caption says
  EXPECT_FALSE(camera.Preview.load());
  EXPECT_EQ(stops, 0);
  EXPECT_TRUE(other.AllFree(kCameraKeys));

  ASSERT_TRUE(camera.RegisterHotkeys(0, 27, "Esc"));
  EXPECT_FALSE(other.Grab(XK_Escape, 0));
  other.UngrabAll();
  Press("Escape");
  EXPECT_EQ(stops, 1) << "the silent recording's stop key";
  camera.UnregisterHotkeys();
  EXPECT_TRUE(other.AllFree(kCameraKeys));
}

TEST(CameraKeys, AStopKeyAnotherProgramHoldsIsReportedAndNothingIsHeld) {
  OtherClient other;
  ASSERT_TRUE(other.Valid());
  quillo::TScreenCamera camera([] {});
  ASSERT_TRUE(other.Grab(XK_A, ControlMask));
  EXPECT_FALSE(camera.RegisterHotkeys(2, 'A', "Ctrl + A"));
  other.UngrabAll();
  EXPECT_TRUE(other.AllFree(kCameraKeys)) << "a refused registration holds nothing";
  // Esc held elsewhere does not matter when the stop key is Ctrl + A...
  ASSERT_TRUE(other.Grab(XK_Escape, 0));
  EXPECT_TRUE(camera.RegisterHotkeys(2, 'A', "Ctrl + A"));
  camera.UnregisterHotkeys();
  // ...but it does when Esc is the stop key.
  EXPECT_FALSE(camera.RegisterHotkeys(0, 27, "Esc"));
  other.UngrabAll();
}

TEST(CameraKeys, TheMainWindowOpensTheHotkeySettingsWithTheConflictHintAndRecordsNothing) {
  QTemporaryDir dir;
  quillo::TFrmMain::SetSettingsFileOverride(dir.filePath("defualt.ini"));
  QStringList messages;
  auto presenter = plat::SetMessageBoxPresenter([&](const plat::MessageBoxRequest& r) {
    messages << r.text;
    return plat::IDOK;
  });
  quillo::HotkeyModifier1.clear();
  quillo::HotkeyModifier2.clear();
  quillo::HotkeyKey = "Esc";
  OtherClient other;
  ASSERT_TRUE(other.Grab(XK_Escape, 0));
  {
    quillo::TFrmMain w;
    w.show();
    bool hintShown = false, dialogShown = false;
    QTimer::singleShot(1500, [&] {
      for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<quillo::TFrmHotkeySet*>(top); d && d->isVisible()) {
          dialogShown = true;
          hintShown = d->LnlHint1->isVisible();
          d->reject();
        }
    });
    w.BtnSartRecClick();
    EXPECT_TRUE(dialogShown);
    EXPECT_TRUE(hintShown);
    EXPECT_FALSE(w.Recorder()->Recording.load());
    EXPECT_TRUE(w.isVisible());
  }
  other.UngrabAll();
  plat::SetMessageBoxPresenter(presenter);
  quillo::TFrmMain::SetSettingsFileOverride(QString());
}

}  // namespace
