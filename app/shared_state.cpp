/*
 * Gives the stop hotkey and auto-run settings their start values.
 */
#include "shared_state.h"

namespace quillo {

QString HotkeyModifier1;
QString HotkeyModifier2;
QString HotkeyKey = QStringLiteral("Esc");
bool AutoRunSetting = false;

}  // namespace quillo
