/*
 * Checks how two modifier names and a key name become a bit mask, a key code and a display name;
 * an unknown modifier such as Win adds no bit but stays in the name.
 */
#include "app/stop_hotkey.h"

#include <gtest/gtest.h>

TEST(StopHotkey, BitsKeyAndNameTable) {
  struct Case {
    const char *m1, *m2, *key;
    unsigned bits, vk;
    const char* name;
  } cases[] = {
      {"", "", "Esc", 0, 27, "Esc"},
      {"Ctrl", "", "A", 2, 65, "Ctrl + A"},
      {"", "Alt", "Esc", 1, 27, "+ Alt + Esc"},
      {"Ctrl", "", "S", 2, 83, "Ctrl + S"},
      {"Alt", "Alt", "A", 1, 65, "Alt + Alt + A"},
      {"Ctrl", "Shift", "9", 6, 57, "Ctrl + Shift + 9"},
      {"Win", "", "B", 0, 66, "Win + B"},
  };
  for (const Case& c : cases) {
    const quillo::StopHotkey h = quillo::BuildStopHotkey(c.m1, c.m2, c.key);
    // Bits are combined, not added: Alt twice stays 1, while Ctrl with Shift gives 2 | 4 = 6.
    EXPECT_EQ(h.modifiers, c.bits) << c.name;
    EXPECT_EQ(h.virtualKey, c.vk) << c.name;
    EXPECT_EQ(h.name, QString(c.name));
  }
}
