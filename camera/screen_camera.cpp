#include "camera/screen_camera.h"

#include <QFile>

#include "camera/hotkey_window.h"
#include "camera/sound_flag.h"
#include "platform/qt/system_paths.h"
#include "platform/x11/global_atoms.h"

namespace quillo {

std::atomic<bool> SoundRecording{false};

namespace {
constexpr unsigned kModControl = 2, kModShift = 4;
constexpr unsigned kVkEscape = 27, kVkReturn = 13, kVkPause = 19;
}  // namespace

TScreenCamera::TScreenCamera(std::function<void()> stopRoutine, QObject* owner)
    : QObject(owner), stopRoutine_(std::move(stopRoutine)) {
  const QString temp = plat::PrivateTempFolder();
  if (!temp.isEmpty()) {
    TempVideoFile = temp + QStringLiteral("tmpVideoStream.avi");
    TempAudioFile = temp + QStringLiteral("tmpAudioStream.wav");
  }
  HotkeyWindow = NewHotkeyWindow();
  RegisterFixedHotkeys(0, 0, QString());
}

TScreenCamera::~TScreenCamera() {
  UnregisterHotkeys();
  creationWindow_.reset();
}

std::unique_ptr<THotkeyWindow> TScreenCamera::NewHotkeyWindow() {
  return std::make_unique<THotkeyWindow>([this](int id) { HotkeyWndProc(id); });
}

// Shift + Esc, then Esc unless a named stop hotkey takes its place, then
// Ctrl + Enter and Pause, each under the atom of its name.
void TScreenCamera::RegisterFixedHotkeys(unsigned modifiers, unsigned key, const QString& name) {
  StopHotkeyId = plat::GlobalAddAtom("SHIFT + ESCAPE");
  HotkeyWindow->RegisterHotKey(StopHotkeyId, kModShift, kVkEscape);
  if (!name.trimmed().isEmpty()) {
    StopHotkeyId = plat::GlobalAddAtom(name.toStdString());
    HotkeyWindow->RegisterHotKey(StopHotkeyId, modifiers, key);
  } else {
    EscHotkeyId = plat::GlobalAddAtom("ESCAPE");
    HotkeyWindow->RegisterHotKey(EscHotkeyId, 0, kVkEscape);
  }
  CtrlEnterHotkeyId = plat::GlobalAddAtom("CONTROL + RETURN");
  HotkeyWindow->RegisterHotKey(CtrlEnterHotkeyId, kModControl, kVkReturn);
  PauseHotkeyId = plat::GlobalAddAtom("PAUSE");
  HotkeyWindow->RegisterHotKey(PauseHotkeyId, 0, kVkPause);
}

void TScreenCamera::RegisterHotkeys(unsigned Modifiers, unsigned Key, const QString& Name) {
  try {
    // The creation-time window and its hotkeys stay; a window of an earlier
    // registration that was never unregistered is released here.
    if (!creationWindow_ && HotkeyWindow) creationWindow_ = std::move(HotkeyWindow);
    HotkeyWindow = NewHotkeyWindow();
    RegisterFixedHotkeys(Modifiers, Key, Name);
  } catch (...) {
  }
}

void TScreenCamera::UnregisterHotkeys() {
  try {
    if (!TempVideoFile.isEmpty()) QFile::remove(TempVideoFile);
    if (!TempAudioFile.isEmpty()) QFile::remove(TempAudioFile);
    if (HotkeyWindow) {
      for (uint16_t id : {StopHotkeyId, EscHotkeyId, CtrlEnterHotkeyId, PauseHotkeyId})
        HotkeyWindow->UnregisterHotKey(id);
    }
    HotkeyWindow.reset();
  } catch (...) {
  }
}

void TScreenCamera::HotkeyWndProc(int id) {
  try {
    if (id != StopHotkeyId && id != EscHotkeyId) return;
    if (SoundRecording)
      StopRecording();
    else if (stopRoutine_)
      stopRoutine_();
  } catch (...) {
  }
}

void TScreenCamera::StopRecording() {}

}  // namespace quillo
