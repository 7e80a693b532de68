// Global hotkeys fired with xdotool on the real X server, received through
// Qt's connection on the UI thread. Grabs keys: LOCKS x11_input.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/x11/global_atoms.h"
#include "platform/x11/hotkeys.h"
#include "test_window.h"

namespace {

using plat::HotkeyOwner;

struct Recorder {
  std::vector<int> ids;
  HotkeyOwner owner{[this](int id) { ids.push_back(id); }};
};

// Presses (and releases) keys, then lets Qt's loop deliver what comes back.
void Press(const std::string& keys) {
  ASSERT_TRUE(xtest::Run("xdotool key " + keys));
}

// Waits until `r` has `count` ids, then a little longer so that extra ones
// would show.
void Settle(const Recorder& r, size_t count) {
  (void)QTest::qWaitFor([&] { return r.ids.size() >= count; }, 3000);
  QTest::qWait(150);
}

// Modifier state of the keyboard, locks included.
unsigned int KeyboardState() {
  Display* d = XOpenDisplay(nullptr);
  Window root = 0, child = 0;
  int rx, ry, wx, wy;
  unsigned int mask = 0;
  XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask);
  XCloseDisplay(d);
  return mask;
}

TEST(Hotkeys, KeyTable) {
  EXPECT_EQ(plat::VirtualKeyToKeysym(plat::VK_ESCAPE), static_cast<unsigned long>(XK_Escape));
  EXPECT_EQ(plat::VirtualKeyToKeysym(plat::VK_RETURN), static_cast<unsigned long>(XK_Return));
  EXPECT_EQ(plat::VirtualKeyToKeysym(plat::VK_PAUSE), static_cast<unsigned long>(XK_Pause));
  EXPECT_EQ(plat::VirtualKeyToKeysym('A'), static_cast<unsigned long>(XK_a));
  EXPECT_EQ(plat::VirtualKeyToKeysym('Z'), static_cast<unsigned long>(XK_z));
  EXPECT_EQ(plat::VirtualKeyToKeysym('7'), static_cast<unsigned long>(XK_7));
  EXPECT_EQ(plat::VirtualKeyToKeysym(plat::VK_F12), static_cast<unsigned long>(XK_F12));
  EXPECT_EQ(plat::VirtualKeyToKeysym(plat::VK_NUMPAD0 + 3), static_cast<unsigned long>(XK_KP_3));
  EXPECT_EQ(plat::VirtualKeyToKeysym(0), 0ul);
  EXPECT_EQ(plat::VirtualKeyToKeysym(0xFF), 0ul);
}

TEST(Hotkeys, PressesReachTheHolderOnlyWithItsModifiers) {
  ASSERT_TRUE(plat::HotkeyService::Instance().Available());
  Recorder r;
  ASSERT_TRUE(r.owner.Register(11, 0, plat::VK_ESCAPE));
  ASSERT_TRUE(r.owner.Register(12, plat::MOD_CONTROL, 'A'));
  Press("Escape");
  Settle(r, 1);
  EXPECT_EQ(r.ids, std::vector<int>({11}));  // one press, its release ignored
  Press("ctrl+a");
  Settle(r, 2);
  EXPECT_EQ(r.ids, std::vector<int>({11, 12}));
  // Shift + Esc and a plain A are other combinations; the Esc after them
  // shows that their events would have been processed by then.
  Press("shift+Escape a ctrl+shift+a Escape");
  Settle(r, 3);
  EXPECT_EQ(r.ids, std::vector<int>({11, 12, 11}));
}

TEST(Hotkeys, LockKeysDoNotMatter) {
  Recorder r;
  ASSERT_TRUE(r.owner.Register(21, 0, plat::VK_ESCAPE));
  ASSERT_TRUE(r.owner.Register(22, plat::MOD_CONTROL, 'A'));
  Press("Num_Lock");
  const bool numOn = KeyboardState() & Mod2Mask;
  Press("Escape");
  Press("Caps_Lock");
  const bool capsOn = KeyboardState() & LockMask;
  Press("ctrl+a");
  Press("Num_Lock");  // back off; CapsLock alone on
  Press("Escape");
  Press("Caps_Lock");
  EXPECT_TRUE(numOn);
  EXPECT_TRUE(capsOn);
  Settle(r, 3);
  EXPECT_EQ(r.ids, std::vector<int>({21, 22, 21}));
  EXPECT_EQ(KeyboardState() & (Mod2Mask | LockMask), 0u);
}

TEST(Hotkeys, AHeldCombinationIsRefusedUntilReleased) {
  Recorder first, second;
  ASSERT_TRUE(first.owner.Register(31, 0, plat::VK_ESCAPE));
  EXPECT_FALSE(second.owner.Register(41, 0, plat::VK_ESCAPE));
  EXPECT_FALSE(first.owner.Register(32, 0, plat::VK_ESCAPE));  // the holder too
  EXPECT_TRUE(second.owner.Register(42, plat::MOD_SHIFT, plat::VK_ESCAPE));
  Press("Escape shift+Escape");
  Settle(first, 1);
  Settle(second, 1);
  EXPECT_EQ(first.ids, std::vector<int>({31}));
  EXPECT_EQ(second.ids, std::vector<int>({42}));

  EXPECT_TRUE(first.owner.Unregister(31));
  EXPECT_FALSE(first.owner.Unregister(31));
  ASSERT_TRUE(second.owner.Register(43, 0, plat::VK_ESCAPE));
  Press("Escape");
  Settle(second, 2);
  EXPECT_EQ(first.ids, std::vector<int>({31}));
  EXPECT_EQ(second.ids, std::vector<int>({42, 43}));
}

TEST(Hotkeys, RemovingAnOwnerReleasesItsKeys) {
  Recorder keeper;
  {
    Recorder leaving;
    ASSERT_TRUE(leaving.owner.Register(51, plat::MOD_CONTROL | plat::MOD_ALT, 'Q'));
    EXPECT_FALSE(keeper.owner.Register(61, plat::MOD_CONTROL | plat::MOD_ALT, 'Q'));
  }
  ASSERT_TRUE(keeper.owner.Register(61, plat::MOD_CONTROL | plat::MOD_ALT, 'Q'));
  Press("ctrl+alt+q");
  Settle(keeper, 1);
  EXPECT_EQ(keeper.ids, std::vector<int>({61}));
}

// An owner destroyed on another thread hears no further press, and its keys
// are free again once the UI thread has run.
TEST(Hotkeys, AnOwnerRemovedOnAnotherThreadHearsNothing) {
  std::atomic<int> heard{0};
  auto leaving = std::make_unique<HotkeyOwner>([&heard](int) { heard.fetch_add(1); });
  ASSERT_TRUE(leaving->Register(71, plat::MOD_CONTROL | plat::MOD_ALT, 'W'));
  std::thread([&leaving] { leaving.reset(); }).join();
  Press("ctrl+alt+w");
  QTest::qWait(300);
  EXPECT_EQ(heard.load(), 0);
  Recorder next;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return next.owner.Register(72, plat::MOD_CONTROL | plat::MOD_ALT, 'W'); }, 2000));
  Press("ctrl+alt+w");
  Settle(next, 1);
  EXPECT_EQ(next.ids, std::vector<int>({72}));
  EXPECT_EQ(heard.load(), 0);
}

TEST(Hotkeys, AKeyAnotherClientGrabbedIsRefused) {
  Display* other = XOpenDisplay(nullptr);
  ASSERT_TRUE(other);
  const KeyCode f9 = XKeysymToKeycode(other, XK_F9);
  // The other client holds F9 only with NumLock on: one variant is enough to
  // refuse the whole registration, and the variants already had are given back.
  XGrabKey(other, f9, Mod2Mask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
  XSync(other, False);
  Recorder r;
  EXPECT_FALSE(r.owner.Register(71, 0, plat::VK_F1 + 8));
  XUngrabKey(other, f9, Mod2Mask, DefaultRootWindow(other));
  XSync(other, False);
  EXPECT_TRUE(r.owner.Register(71, 0, plat::VK_F1 + 8));
  // And the other way round: now the other client is refused.
  bool refused = false;
  {
    struct Catch {
      static int Handler(Display*, XErrorEvent* e) {
        *Flag() = e->error_code == BadAccess;
        return 0;
      }
      static bool* Flag() {
        static bool flag = false;
        return &flag;
      }
    };
    XErrorHandler previous = XSetErrorHandler(Catch::Handler);
    XGrabKey(other, f9, 0, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
    XSync(other, False);
    refused = *Catch::Flag();
    XSetErrorHandler(previous);
  }
  EXPECT_TRUE(refused);
  XCloseDisplay(other);
  Press("F9");
  Settle(r, 1);
  EXPECT_EQ(r.ids, std::vector<int>({71}));
}

TEST(Hotkeys, RefusesWhatCannotBeAKey) {
  Recorder r;
  EXPECT_FALSE(r.owner.Register(81, 0, 0xFF));             // no such key
  EXPECT_FALSE(r.owner.Register(82, 0x10, plat::VK_F12));  // not a modifier bit
  EXPECT_FALSE(plat::RegisterHotKey(999999, 83, 0, plat::VK_F12));  // no such owner
}

TEST(GlobalAtoms, NamesWithoutRegardToCaseAndCounted) {
  const uint16_t esc = plat::GlobalAddAtom("ESCAPE");
  ASSERT_GE(esc, plat::kFirstNamedAtom);
  EXPECT_EQ(plat::GlobalAddAtom("escape"), esc);
  const uint16_t other = plat::GlobalAddAtom("SHIFT + ESCAPE");
  EXPECT_NE(other, esc);
  EXPECT_GE(other, plat::kFirstNamedAtom);
  EXPECT_EQ(plat::GlobalGetAtomName(esc), "ESCAPE");
  EXPECT_TRUE(plat::GlobalDeleteAtom(esc));
  EXPECT_EQ(plat::GlobalGetAtomName(esc), "ESCAPE");  // one reference left
  EXPECT_TRUE(plat::GlobalDeleteAtom(esc));
  EXPECT_EQ(plat::GlobalGetAtomName(esc), "");
  EXPECT_FALSE(plat::GlobalDeleteAtom(esc));
  EXPECT_TRUE(plat::GlobalDeleteAtom(other));
  EXPECT_EQ(plat::GlobalAddAtom(""), 0);
  EXPECT_EQ(plat::GlobalAddAtom(std::string(256, 'x')), 0);
}

}  // namespace
