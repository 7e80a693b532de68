#pragma once

#include <atomic>

namespace quillo {

// Which engine the stop hotkeys address: true while the current recording runs
// on the screen camera with sound. Written by the main window, read by the
// stop hotkey windows.
extern std::atomic<bool> SoundRecording;

}  // namespace quillo
