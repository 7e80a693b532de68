// Program-wide state of the shell: one instance each, set up at start-up;
// UI thread only. SoundRecording lives with the stop hotkey windows that read it.
#pragma once

#include <QString>

#include "camera/sound_flag.h"

namespace quillo {
// Stop hotkey settings; never stored, every run starts with Esc.
extern QString HotkeyModifier1;
extern QString HotkeyModifier2;
extern QString HotkeyKey;
// Carried through the settings file unchanged.
extern bool AutoRunSetting;

}  // namespace quillo
