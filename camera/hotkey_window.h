// A hidden window that receives system-wide hotkeys: every hotkey registered
// on it arrives as a call of its handler with the hotkey's id, on the UI
// thread. Destroying the window unregisters what it still holds. UI thread only.
#pragma once

#include <functional>
#include <memory>

namespace plat {
class HotkeyOwner;
}

namespace quillo {

class THotkeyWindow {
 public:
  using Handler = std::function<void(int id)>;
  explicit THotkeyWindow(Handler handler);
  ~THotkeyWindow();
  THotkeyWindow(const THotkeyWindow&) = delete;
  THotkeyWindow& operator=(const THotkeyWindow&) = delete;

  // Registers modifiers (MOD_ALT 1, MOD_CONTROL 2, MOD_SHIFT 4) + virtual key
  // under `id`; false when the combination is held elsewhere.
  bool RegisterHotKey(int id, unsigned modifiers, unsigned virtualKey);
  bool UnregisterHotKey(int id);

 private:
  std::unique_ptr<plat::HotkeyOwner> owner_;
};

}  // namespace quillo
