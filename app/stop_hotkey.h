// The stop hotkey as the main window registers it, built from the three
// hotkey settings (two modifier texts and a key text).
#pragma once

#include <QString>

namespace quillo {

struct StopHotkey {
  unsigned modifiers = 0;  // MOD_ALT 1 | MOD_CONTROL 2 | MOD_SHIFT 4
  unsigned virtualKey = 0; // 27 for "Esc", else the code of the key text's first character
  QString name;            // the hotkey's identity at the stop hotkey window
};

StopHotkey BuildStopHotkey(const QString& modifier1, const QString& modifier2, const QString& key);

}  // namespace quillo
