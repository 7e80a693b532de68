#include "platform/x11/hotkeys.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QGuiApplication>
#include <QThread>

#include <xcb/xcb.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace plat {
namespace {

// Virtual key -> keysym for the keys that are not letters, digits, F-keys or
// number-pad digits (those are computed in VirtualKeyToKeysym).
constexpr std::pair<uint32_t, unsigned long> kKeyTable[] = {
    {VK_BACK, XK_BackSpace},     {VK_TAB, XK_Tab},           {VK_RETURN, XK_Return},
    {VK_PAUSE, XK_Pause},        {VK_ESCAPE, XK_Escape},     {VK_SPACE, XK_space},
    {VK_PRIOR, XK_Prior},        {VK_NEXT, XK_Next},         {VK_END, XK_End},
    {VK_HOME, XK_Home},          {VK_LEFT, XK_Left},         {VK_UP, XK_Up},
    {VK_RIGHT, XK_Right},        {VK_DOWN, XK_Down},         {VK_SNAPSHOT, XK_Print},
    {VK_INSERT, XK_Insert},      {VK_DELETE, XK_Delete},     {VK_MULTIPLY, XK_KP_Multiply},
    {VK_ADD, XK_KP_Add},         {VK_SUBTRACT, XK_KP_Subtract}, {VK_DECIMAL, XK_KP_Decimal},
    {VK_DIVIDE, XK_KP_Divide},   {VK_NUMLOCK, XK_Num_Lock},  {VK_SCROLL, XK_Scroll_Lock},
    {VK_OEM_1, XK_semicolon},    {VK_OEM_PLUS, XK_equal},    {VK_OEM_COMMA, XK_comma},
    {VK_OEM_MINUS, XK_minus},    {VK_OEM_PERIOD, XK_period}, {VK_OEM_2, XK_slash},
    {VK_OEM_3, XK_grave},        {VK_OEM_4, XK_bracketleft}, {VK_OEM_5, XK_backslash},
    {VK_OEM_6, XK_bracketright}, {VK_OEM_7, XK_apostrophe},
};

constexpr uint16_t kModifierMask = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

uint16_t ToXModifiers(uint32_t modifiers) {
  uint16_t x = 0;
  if (modifiers & MOD_ALT) x |= Mod1Mask;
  if (modifiers & MOD_CONTROL) x |= ControlMask;
  if (modifiers & MOD_SHIFT) x |= ShiftMask;
  if (modifiers & MOD_WIN) x |= Mod4Mask;
  return x;
}

bool OnUiThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

struct Combo {
  uint16_t modifiers = 0;  // X modifier bits, no lock keys
  xcb_keycode_t keycode = 0;
  bool operator==(const Combo&) const = default;
};

struct Registration {
  HotkeyService::OwnerId owner;
  int id;
  Combo combo;
};

}  // namespace

unsigned long VirtualKeyToKeysym(uint32_t vk) {
  if (vk >= 'A' && vk <= 'Z') return XK_a + (vk - 'A');
  if (vk >= '0' && vk <= '9') return XK_0 + (vk - '0');
  if (vk >= VK_F1 && vk < VK_F1 + 24) return XK_F1 + (vk - VK_F1);
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return XK_KP_0 + (vk - VK_NUMPAD0);
  for (const auto& [key, sym] : kKeyTable)
    if (key == vk) return sym;
  return 0;
}

struct HotkeyService::Impl : QAbstractNativeEventFilter {
  // Qt's connection, borrowed for the life of the QGuiApplication.
  Display* display = nullptr;
  xcb_connection_t* connection = nullptr;
  xcb_window_t root = 0;
  uint16_t numLockMask = 0;

  // Owners and their handlers. Locked so that an owner removed on another
  // thread loses its handler at once; held while a handler runs, so once
  // RemoveOwner returns no handler of that owner is running or will run.
  // Recursive: a handler may call the service again.
  std::recursive_mutex ownersMutex;
  std::map<OwnerId, Handler> owners;
  OwnerId nextOwner = 1;
  std::vector<Registration> registrations;

  bool Connect() {
    if (connection) return true;
    auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!gui) return false;
    auto* x11 = gui->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->display() || !x11->connection()) return false;
    display = x11->display();
    connection = x11->connection();
    root = static_cast<xcb_window_t>(DefaultRootWindow(display));
    numLockMask = FindNumLockMask();
    gui->installNativeEventFilter(this);
    // The connection closes with the application: forget it and its grabs.
    QObject::connect(gui, &QObject::destroyed, [this] {
      display = nullptr;
      connection = nullptr;
      registrations.clear();
    });
    return true;
  }

  uint16_t FindNumLockMask() const {
    const KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
    XModifierKeymap* map = XGetModifierMapping(display);
    uint16_t mask = 0;
    if (map) {
      for (int mod = 0; mod < 8 && numLock; ++mod)
        for (int k = 0; k < map->max_keypermod; ++k)
          if (map->modifiermap[mod * map->max_keypermod + k] == numLock) mask = 1u << mod;
      XFreeModifiermap(map);
    }
    return mask ? mask : Mod2Mask;  // the usual place of NumLock
  }

  std::vector<uint16_t> LockVariants() const {
    std::vector<uint16_t> v = {0, LockMask, numLockMask, static_cast<uint16_t>(LockMask | numLockMask)};
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
  }

  // Grabs every lock variant; a refusal of any (BadAccess: another client
  // holds it) releases the ones already had. Checked requests bring the
  // error back to this call, never to an error handler.
  bool Grab(const Combo& c) {
    std::vector<xcb_void_cookie_t> cookies;
    for (uint16_t locks : LockVariants())
      cookies.push_back(xcb_grab_key_checked(connection, 0, root, c.modifiers | locks, c.keycode,
                                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    bool ok = true;
    for (const xcb_void_cookie_t& cookie : cookies) {
      if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
        ok = false;
        free(error);
      }
    }
    if (!ok) Ungrab(c);
    return ok;
  }

  void Ungrab(const Combo& c) {
    for (uint16_t locks : LockVariants())
      xcb_ungrab_key(connection, c.keycode, root, c.modifiers | locks);
    xcb_flush(connection);
  }

  bool Held(const Combo& c) const {
    return std::any_of(registrations.begin(), registrations.end(),
                       [&](const Registration& r) { return r.combo == c; });
  }

  // Drops the registrations matching `match`; a combination nobody holds any
  // more is ungrabbed.
  template <typename Pred>
  bool Drop(Pred match) {
    bool any = false;
    for (auto it = registrations.begin(); it != registrations.end();) {
      if (!match(*it)) {
        ++it;
        continue;
      }
      const Combo combo = it->combo;
      it = registrations.erase(it);
      any = true;
      if (connection && !Held(combo)) Ungrab(combo);
    }
    return any;
  }

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
    if (eventType != "xcb_generic_event_t" || registrations.empty()) return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    const uint8_t kind = event->response_type & 0x7f;
    if (kind != XCB_KEY_PRESS && kind != XCB_KEY_RELEASE) return false;
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
    const Combo combo{static_cast<uint16_t>(key->state & kModifierMask), key->detail};
    auto it = std::find_if(registrations.begin(), registrations.end(),
                           [&](const Registration& r) { return r.combo == combo; });
    if (it == registrations.end()) return false;
    if (kind == XCB_KEY_RELEASE) return true;  // the grab's releases mean nothing here
    const int id = it->id;
    std::lock_guard<std::recursive_mutex> lock(ownersMutex);
    auto owner = owners.find(it->owner);
    if (owner == owners.end()) return true;  // removed; its keys go on the UI thread
    // A copy: the handler may unregister, or remove its own owner.
    const Handler handler = owner->second;
    if (handler) handler(id);
    return true;
  }
};

HotkeyService::HotkeyService() : impl_(std::make_unique<Impl>()) {}
HotkeyService::~HotkeyService() = default;

HotkeyService& HotkeyService::Instance() {
  static HotkeyService service;
  return service;
}

bool HotkeyService::Available() const { return OnUiThread() && impl_->Connect(); }

HotkeyService::OwnerId HotkeyService::AddOwner(Handler handler) {
  std::lock_guard<std::recursive_mutex> lock(impl_->ownersMutex);
  const OwnerId owner = impl_->nextOwner++;
  impl_->owners[owner] = std::move(handler);
  return owner;
}

void HotkeyService::RemoveOwner(OwnerId owner) {
  {
    // From here on no press reaches the owner, whatever thread this is (an
    // owner destroyed elsewhere waits here for its running handler).
    std::lock_guard<std::recursive_mutex> lock(impl_->ownersMutex);
    if (!impl_->owners.erase(owner)) return;
  }
  auto drop = [impl = impl_.get(), owner] {
    impl->Drop([owner](const Registration& r) { return r.owner == owner; });
  };
  if (OnUiThread()) {
    drop();
  } else if (QCoreApplication* app = QCoreApplication::instance()) {
    // Registrations and grabs are the UI thread's: their release goes there.
    QMetaObject::invokeMethod(app, drop, Qt::QueuedConnection);
  }
}

bool HotkeyService::RegisterHotKey(OwnerId owner, int id, uint32_t modifiers, uint32_t virtualKey) {
  if (!OnUiThread()) return false;
  {
    std::lock_guard<std::recursive_mutex> lock(impl_->ownersMutex);
    if (!impl_->owners.count(owner)) return false;
  }
  if (modifiers & ~(MOD_ALT | MOD_CONTROL | MOD_SHIFT | MOD_WIN)) return false;
  if (!impl_->Connect()) return false;
  const unsigned long keysym = VirtualKeyToKeysym(virtualKey);
  if (keysym == 0) return false;
  const KeyCode keycode = XKeysymToKeycode(impl_->display, keysym);
  if (keycode == 0) return false;
  const Combo combo{ToXModifiers(modifiers), keycode};
  if (impl_->Held(combo) || !impl_->Grab(combo)) return false;
  impl_->registrations.push_back({owner, id, combo});
  return true;
}

bool HotkeyService::UnregisterHotKey(OwnerId owner, int id) {
  if (!OnUiThread()) return false;
  return impl_->Drop([&](const Registration& r) { return r.owner == owner && r.id == id; });
}

}  // namespace plat
