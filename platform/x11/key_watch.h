// A look at the key presses that reach the program before anything else
// sees them, also the presses of keys the program holds as system-wide
// hotkeys: what a modal window that answers Esc or Ctrl + Enter needs while
// those keys are grabbed for the whole screen.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace plat {

// While it lives, every key press on Qt's X connection (the program's
// focused window, its keyboard grab, or a hotkey grab on the root window)
// goes to the handler first, as a virtual-key code (see hotkeys.h) and MOD_*
// modifiers; a press the handler answers true to goes no further (no window
// and no hotkey owner sees it). Releases pass untouched. The watch made last
// sees a press first.
//
// UI thread only; needs a QGuiApplication on the xcb platform, elsewhere it
// sees nothing (Active() is false).
class KeyWatch {
 public:
  using Handler = std::function<bool(uint32_t virtualKey, uint32_t modifiers)>;
  explicit KeyWatch(Handler handler);
  ~KeyWatch();
  KeyWatch(const KeyWatch&) = delete;
  KeyWatch& operator=(const KeyWatch&) = delete;

  bool Active() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace plat
