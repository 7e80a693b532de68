// System-wide hotkeys of the process: a key combination, once held by one
// owner, reaches that owner's handler on the UI thread whenever it is pressed,
// whichever program has the focus.
//
// Modifiers and keys are given in the Windows vocabulary the callers speak:
// MOD_* bits and virtual-key codes, mapped to X keysyms by VirtualKeyToKeysym.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace plat {

constexpr uint32_t MOD_ALT = 0x1;
constexpr uint32_t MOD_CONTROL = 0x2;
constexpr uint32_t MOD_SHIFT = 0x4;
constexpr uint32_t MOD_WIN = 0x8;

// Virtual-key codes with a name. Letters are 'A'..'Z' (0x41..0x5A), digits
// '0'..'9' (0x30..0x39), F1..F24 are VK_F1 + 0..23.
constexpr uint32_t VK_BACK = 0x08;
constexpr uint32_t VK_TAB = 0x09;
constexpr uint32_t VK_RETURN = 0x0D;
constexpr uint32_t VK_PAUSE = 0x13;
constexpr uint32_t VK_ESCAPE = 0x1B;
constexpr uint32_t VK_SPACE = 0x20;
constexpr uint32_t VK_PRIOR = 0x21;
constexpr uint32_t VK_NEXT = 0x22;
constexpr uint32_t VK_END = 0x23;
constexpr uint32_t VK_HOME = 0x24;
constexpr uint32_t VK_LEFT = 0x25;
constexpr uint32_t VK_UP = 0x26;
constexpr uint32_t VK_RIGHT = 0x27;
constexpr uint32_t VK_DOWN = 0x28;
constexpr uint32_t VK_SNAPSHOT = 0x2C;
constexpr uint32_t VK_INSERT = 0x2D;
constexpr uint32_t VK_DELETE = 0x2E;
constexpr uint32_t VK_NUMPAD0 = 0x60;  // ..VK_NUMPAD9 = 0x69
constexpr uint32_t VK_MULTIPLY = 0x6A;
constexpr uint32_t VK_ADD = 0x6B;
constexpr uint32_t VK_SUBTRACT = 0x6D;
constexpr uint32_t VK_DECIMAL = 0x6E;
constexpr uint32_t VK_DIVIDE = 0x6F;
constexpr uint32_t VK_F1 = 0x70;  // ..VK_F24 = 0x87
constexpr uint32_t VK_F12 = 0x7B;
constexpr uint32_t VK_NUMLOCK = 0x90;
constexpr uint32_t VK_SCROLL = 0x91;
constexpr uint32_t VK_OEM_1 = 0xBA;       // ;
constexpr uint32_t VK_OEM_PLUS = 0xBB;    // =
constexpr uint32_t VK_OEM_COMMA = 0xBC;   // ,
constexpr uint32_t VK_OEM_MINUS = 0xBD;   // -
constexpr uint32_t VK_OEM_PERIOD = 0xBE;  // .
constexpr uint32_t VK_OEM_2 = 0xBF;       // /
constexpr uint32_t VK_OEM_3 = 0xC0;       // `
constexpr uint32_t VK_OEM_4 = 0xDB;       // [
constexpr uint32_t VK_OEM_5 = 0xDC;       // backslash
constexpr uint32_t VK_OEM_6 = 0xDD;       // ]
constexpr uint32_t VK_OEM_7 = 0xDE;       // '

// The X keysym of a virtual key (the unshifted symbol of its key); 0 for a
// code with no key here. The whole table is in hotkeys.cpp.
unsigned long VirtualKeyToKeysym(uint32_t virtualKey);

// The process-wide hotkey service.
//
// Thread contract: the UI thread only (calls from another thread are refused
// with false), except AddOwner and RemoveOwner, which any thread may call. Handlers run on the UI thread, from Qt's event loop, with no
// thread of the service's own: the service uses Qt's X connection and sees the
// key events through a native event filter on it. It needs a QGuiApplication
// on the xcb platform; elsewhere every registration is refused.
//
// A combination is a modifier set and a key. The first owner that registers a
// combination grabs it on the root window, together with its NumLock and
// CapsLock variants, so lock keys don't matter. While held, the same
// combination is refused to every owner of the process (the holder too), and
// a combination another X client has grabbed is refused as well. Presses
// reach the holder's handler with the id it registered; releases are dropped.
class HotkeyService {
 public:
  using OwnerId = uint64_t;
  using Handler = std::function<void(int id)>;

  static HotkeyService& Instance();

  // A new owner whose hotkeys go to `handler`. Never returns 0.
  OwnerId AddOwner(Handler handler);
  // Unregisters everything the owner holds and forgets it. From any thread:
  // once it returns, the owner's handler is not running and never runs again
  // (off the UI thread it waits for a handler of the owner that is running;
  // so don't remove an owner on a thread its handler waits for). Off the UI
  // thread the keys themselves are released there, soon after.
  void RemoveOwner(OwnerId owner);

  // Registers `modifiers` (MOD_* bits) + `virtualKey` under (owner, id).
  // False for an unknown owner, a key with no keycode, modifier bits beyond
  // MOD_*, a combination held already, or one the X server refuses.
  bool RegisterHotKey(OwnerId owner, int id, uint32_t modifiers, uint32_t virtualKey);
  // Releases every combination registered under (owner, id). False when there
  // was none.
  bool UnregisterHotKey(OwnerId owner, int id);

  // True when the service can grab keys (an X11 session of Qt).
  bool Available() const;

  ~HotkeyService();

 private:
  HotkeyService();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// An owner for the length of its life: a hidden window's part in the service.
// Created and used on the UI thread; may be destroyed on any thread.
class HotkeyOwner {
 public:
  explicit HotkeyOwner(HotkeyService::Handler handler)
      : id_(HotkeyService::Instance().AddOwner(std::move(handler))) {}
  ~HotkeyOwner() { HotkeyService::Instance().RemoveOwner(id_); }
  HotkeyOwner(const HotkeyOwner&) = delete;
  HotkeyOwner& operator=(const HotkeyOwner&) = delete;

  bool Register(int id, uint32_t modifiers, uint32_t virtualKey) {
    return HotkeyService::Instance().RegisterHotKey(id_, id, modifiers, virtualKey);
  }
  bool Unregister(int id) { return HotkeyService::Instance().UnregisterHotKey(id_, id); }
  HotkeyService::OwnerId Id() const { return id_; }

 private:
  HotkeyService::OwnerId id_;
};

// The Windows-shaped calls over HotkeyService::Instance().
inline bool RegisterHotKey(HotkeyService::OwnerId owner, int id, uint32_t modifiers,
                           uint32_t virtualKey) {
  return HotkeyService::Instance().RegisterHotKey(owner, id, modifiers, virtualKey);
}
inline bool UnregisterHotKey(HotkeyService::OwnerId owner, int id) {
  return HotkeyService::Instance().UnregisterHotKey(owner, id);
}

}  // namespace plat
