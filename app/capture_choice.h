// Which way the program gets the screen's frames, chosen once at start, and
// the desktop portal's restore token kept in the settings file.
//
// The settings file's section "default" holds "Capture" ("x11", "portal",
// anything else or nothing: by the session) and "PortalRestoreToken". The
// token is read at start and written after the main window has saved its
// own settings at close (the main window keeps the file's lines in memory
// and would write an earlier copy over it).
//
// Thread contract: UI thread, in the order of the functions below.
#pragma once

#include <QString>

namespace quillo {

// Before the application object: on a Wayland session with XWayland the
// program's windows stay on XWayland (see-through, frame and hotkey windows
// work there), unless QT_QPA_PLATFORM says otherwise.
void PreferXWaylandWindows();

// Sets the capture backend from the environment, the setting and the session,
// and loads the restore token.
void ChooseCaptureAtStart(const QString& settingsFile);

// True when recordings go through the desktop portal.
bool CapturesThroughPortal();

// Writes a restore token the desktop gave during this run.
void SaveCaptureToken(const QString& settingsFile);

}  // namespace quillo
