/*
 * Turns the hotkey settings into modifier bits, a key code and a display name, without registering
 * anything.
 */
#include "app/stop_hotkey.h"

namespace quillo {
namespace {
unsigned ModifierBit(const QString& text) {
  const QString t = text.trimmed();
  if (t == QStringLiteral("Ctrl")) return 2;
  if (t == QStringLiteral("Alt")) return 1;
  if (t == QStringLiteral("Shift")) return 4;
  return 0;
}
}  // namespace

// "Ctrl", "Shift" and "S" give modifiers 2 | 4 = 6, key code 83 and the name "Ctrl + Shift + S".
StopHotkey BuildStopHotkey(const QString& modifier1, const QString& modifier2, const QString& key) {
  StopHotkey h;
  h.modifiers = ModifierBit(modifier1) | ModifierBit(modifier2);
  if (key == QStringLiteral("Esc"))
    h.virtualKey = 27;
  else
    h.virtualKey = key.isEmpty() ? 0 : key.at(0).unicode();
  QString t = modifier1.trimmed();
  if (!modifier2.isEmpty()) t += QStringLiteral(" + ");
  t = (t + modifier2).trimmed();
  h.name = t.isEmpty() ? key : t + QStringLiteral(" + ") + key;
  return h;
}

}  // namespace quillo
