/*
 * Passes hotkey registration and removal straight to a platform owner object, which is given the
 * handler at construction.
 */
#include "camera/hotkey_window.h"

#include "platform/x11/hotkeys.h"

namespace quillo {

THotkeyWindow::THotkeyWindow(Handler handler)
    : owner_(std::make_unique<plat::HotkeyOwner>(std::move(handler))) {}

// Defaulted here because unique_ptr's deleter needs the complete HotkeyOwner, which the header
// only forward-declares.
THotkeyWindow::~THotkeyWindow() = default;

bool THotkeyWindow::RegisterHotKey(int id, unsigned modifiers, unsigned virtualKey) {
  return owner_->Register(id, modifiers, virtualKey);
}

bool THotkeyWindow::UnregisterHotKey(int id) { return owner_->Unregister(id); }

}  // namespace quillo
