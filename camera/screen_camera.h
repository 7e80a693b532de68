// The screen camera: for now the parts that the silent recorder relies on,
// its system-wide stop hotkeys and the names of its temporary files.
//
// At creation it registers Shift + Esc, Esc, Ctrl + Enter and Pause on a
// hidden window it keeps for the program's life; RegisterHotkeys adds the
// main window's stop hotkey on a further window, which UnregisterHotkeys
// releases. A stop hotkey stops the camera's own recording when the program
// records with sound, and otherwise runs the stop routine it was given.
// UI thread only.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

namespace quillo {

class THotkeyWindow;

class TScreenCamera : public QObject {
  Q_OBJECT
 public:
  // `stopRoutine` is the main window's stop routine.
  TScreenCamera(std::function<void()> stopRoutine, QObject* owner = nullptr);
  ~TScreenCamera() override;

  void RegisterHotkeys(unsigned Modifiers, unsigned Key, const QString& Name);
  void UnregisterHotkeys();
  void HotkeyWndProc(int id);
  // Stops the camera's recording with sound (none runs in this version).
  void StopRecording();

  // Temporary files of a recording with sound, in the user's private folder.
  QString TempVideoFile;
  QString TempAudioFile;

  std::unique_ptr<THotkeyWindow> HotkeyWindow;
  uint16_t StopHotkeyId = 0;
  uint16_t EscHotkeyId = 0;
  uint16_t CtrlEnterHotkeyId = 0;
  uint16_t PauseHotkeyId = 0;

 private:
  std::unique_ptr<THotkeyWindow> NewHotkeyWindow();
  void RegisterFixedHotkeys(unsigned modifiers, unsigned key, const QString& name);

  std::function<void()> stopRoutine_;
  // The window made at creation keeps its four hotkeys for the camera's life.
  std::unique_ptr<THotkeyWindow> creationWindow_;
};

}  // namespace quillo
