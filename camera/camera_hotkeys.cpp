// The camera's system-wide keys: its own four while it previews, records or
// waits for a region, and the main window's stop keys between
// RegisterHotkeys and UnregisterHotkeys. Nothing is held otherwise, so Esc and
// the others reach every program (and this program's dialogs) between
// recordings. UI thread only.
#include "camera/camera_files.h"
#include "camera/hotkey_window.h"
#include "camera/record_avi_thread.h"
#include "camera/screen_camera.h"
#include "camera/screen_camera_parts.h"
#include "camera/sound_flag.h"
#include "platform/x11/global_atoms.h"
#include "platform/x11/hotkeys.h"

namespace quillo {

namespace {
constexpr unsigned kModControl = plat::MOD_CONTROL, kModShift = plat::MOD_SHIFT;
constexpr unsigned kVkEscape = plat::VK_ESCAPE, kVkReturn = plat::VK_RETURN,
                   kVkPause = plat::VK_PAUSE;
}  // namespace

std::unique_ptr<THotkeyWindow> TScreenCamera::NewHotkeyWindow() {
  return std::make_unique<THotkeyWindow>([this](int id) { HotkeyWndProc(id); });
}

bool TScreenCamera::CameraBusy() const {
  return Recording || Preview || (parts_ && parts_->TimerEnabled()) ||
         (parts_ && parts_->RecordThread && !parts_->RecordThread->Finished());
}

void TScreenCamera::HoldCameraKeys() {
  if (cameraKeysHeld_ || mainKeysHeld_) return;
  try {
    HotkeyWindow = NewHotkeyWindow();
    // The configured stop key first, so that it is held even when it is one
    // of the four keys below (which are then refused as taken).
    ConfiguredStopHotkeyId = 0;
    if (!configuredStopKey_.name.trimmed().isEmpty()) {
      const uint16_t id = plat::GlobalAddAtom(configuredStopKey_.name.toStdString());
      if (HotkeyWindow->RegisterHotKey(id, configuredStopKey_.modifiers, configuredStopKey_.key))
        ConfiguredStopHotkeyId = id;
    }
    StopHotkeyId = plat::GlobalAddAtom("SHIFT + ESCAPE");
    HotkeyWindow->RegisterHotKey(StopHotkeyId, kModShift, kVkEscape);
    EscHotkeyId = plat::GlobalAddAtom("ESCAPE");
    HotkeyWindow->RegisterHotKey(EscHotkeyId, 0, kVkEscape);
    CtrlEnterHotkeyId = plat::GlobalAddAtom("CONTROL + RETURN");
    HotkeyWindow->RegisterHotKey(CtrlEnterHotkeyId, kModControl, kVkReturn);
    PauseHotkeyId = plat::GlobalAddAtom("PAUSE");
    HotkeyWindow->RegisterHotKey(PauseHotkeyId, 0, kVkPause);
    cameraKeysHeld_ = true;
  } catch (...) {
  }
}

void TScreenCamera::ReleaseCameraKeys() {
  if (!cameraKeysHeld_) return;
  cameraKeysHeld_ = false;
  try {
    HotkeyWindow.reset();  // the window's owner releases what it holds
  } catch (...) {
  }
}

void TScreenCamera::ReleaseCameraKeysWhenIdle() {
  if (cameraKeysHeld_ && !CameraBusy()) ReleaseCameraKeys();
}

bool TScreenCamera::RegisterHotkeys(unsigned Modifiers, unsigned Key, const QString& Name) {
  try {
    // The main window's set takes the place of the camera's own keys and of
    // an earlier set that was never unregistered.
    ReleaseCameraKeys();
    mainKeysHeld_ = false;
    HotkeyWindow = NewHotkeyWindow();
    bool stopKeyHeld = false;
    const uint16_t shiftEsc = plat::GlobalAddAtom("SHIFT + ESCAPE");
    EscHotkeyId = plat::GlobalAddAtom("ESCAPE");
    if (!Name.trimmed().isEmpty()) {
      // The named key first, so that it is held even when it is one of the
      // four keys below (which are then refused as taken).
      StopHotkeyId = plat::GlobalAddAtom(Name.toStdString());
      stopKeyHeld = HotkeyWindow->RegisterHotKey(StopHotkeyId, Modifiers, Key);
      HotkeyWindow->RegisterHotKey(shiftEsc, kModShift, kVkEscape);
      HotkeyWindow->RegisterHotKey(EscHotkeyId, 0, kVkEscape);
    } else {
      StopHotkeyId = shiftEsc;
      stopKeyHeld = HotkeyWindow->RegisterHotKey(StopHotkeyId, kModShift, kVkEscape);
      stopKeyHeld = HotkeyWindow->RegisterHotKey(EscHotkeyId, 0, kVkEscape) || stopKeyHeld;
    }
    CtrlEnterHotkeyId = plat::GlobalAddAtom("CONTROL + RETURN");
    HotkeyWindow->RegisterHotKey(CtrlEnterHotkeyId, kModControl, kVkReturn);
    PauseHotkeyId = plat::GlobalAddAtom("PAUSE");
    HotkeyWindow->RegisterHotKey(PauseHotkeyId, 0, kVkPause);
    if (!stopKeyHeld) {
      // A recording nothing could stop must not start: hold nothing.
      HotkeyWindow.reset();
      if (CameraBusy()) HoldCameraKeys();
      return false;
    }
    mainKeysHeld_ = true;
    return true;
  } catch (...) {
    HotkeyWindow.reset();
    return false;
  }
}

void TScreenCamera::UnregisterHotkeys() {
  try {
    // The temporary files of a recording that still runs stay: its thread
    // writes them and deletes them when it ends.
    const bool threadRuns = parts_ && parts_->RecordThread && !parts_->RecordThread->Finished();
    if (!threadRuns) DeleteUnnotedTemporaryFiles(this);
    if (mainKeysHeld_) {
      mainKeysHeld_ = false;
      HotkeyWindow.reset();
      if (CameraBusy()) HoldCameraKeys();
    }
  } catch (...) {
  }
}

void TScreenCamera::SetConfiguredStopKey(unsigned Modifiers, unsigned Key, const QString& Name) {
  configuredStopKey_ = {Modifiers, Key, Name};
}

void TScreenCamera::HotkeyWndProc(int id) {
  try {
    // An open selection window answers Esc and Ctrl + Enter itself.
    if (selectionOpen_) return;
    const bool configured = cameraKeysHeld_ && id != 0 && id == ConfiguredStopHotkeyId;
    if (id != StopHotkeyId && id != EscHotkeyId && !configured) return;
    if (SoundRecording) {
      StopRecording();
    } else if (cameraKeysHeld_) {
      // The camera's own keys stop its own work: a recording, else the preview.
      if (Recording)
        StopRecording();
      else if (Preview)
        SetPreview(false);
    } else if (stopRoutine_) {
      stopRoutine_();
    }
  } catch (...) {
  }
}

}  // namespace quillo
