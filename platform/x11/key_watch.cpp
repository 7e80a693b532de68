/*
 * Offers X key presses to a handler as virtual-key codes before Qt dispatches them. The
 * constructor installs Impl as a native event filter on the application, and the handler's answer
 * becomes the filter's result, so true ends the event there. The borrowed display pointer also
 * records that the filter is installed: the destructor and Active() both go by it.
 */
#include "platform/x11/key_watch.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QGuiApplication>

#include <xcb/xcb.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include "platform/x11/hotkeys.h"

namespace plat {
namespace {

uint32_t ToModifiers(uint16_t state) {
  uint32_t m = 0;
  if (state & ShiftMask) m |= MOD_SHIFT;
  if (state & ControlMask) m |= MOD_CONTROL;
  if (state & Mod1Mask) m |= MOD_ALT;
  if (state & Mod4Mask) m |= MOD_WIN;
  return m;
}

}  // namespace

struct KeyWatch::Impl : QAbstractNativeEventFilter {
  Handler handler;
  Display* display = nullptr;  // Qt's, borrowed

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
    if (eventType != "xcb_generic_event_t" || !display) return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_KEY_PRESS) return false;
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
    // Group 0, level 0 gives the unshifted symbol whatever modifiers are down, the form
    // VirtualKeyToKeysym returns: Shift + A is looked up as a.
    const unsigned long sym = XkbKeycodeToKeysym(display, key->detail, 0, 0);
    if (sym == 0) return false;
    uint32_t vk = 0;
    // Searches the table backwards, from keysym to code; where two codes share a keysym, the lower
    // one wins.
    for (uint32_t candidate = 1; candidate < 0xFF && vk == 0; ++candidate)
      if (VirtualKeyToKeysym(candidate) == sym) vk = candidate;
    if (vk == 0) return false;
    // A copy: the handler may destroy the watch.
    const Handler h = handler;
    return h && h(vk, ToModifiers(key->state));
  }
};

KeyWatch::KeyWatch(Handler handler) : impl_(std::make_unique<Impl>()) {
  impl_->handler = std::move(handler);
  auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!gui) return;
  auto* x11 = gui->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->display()) return;
  impl_->display = x11->display();
  gui->installNativeEventFilter(impl_.get());
}

KeyWatch::~KeyWatch() {
  if (impl_->display)
    if (QCoreApplication* app = QCoreApplication::instance())
      app->removeNativeEventFilter(impl_.get());
}

bool KeyWatch::Active() const { return impl_->display != nullptr; }

}  // namespace plat
