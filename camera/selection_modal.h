// The modal part of the camera's selection windows: while a selection runs,
// the keys it answers (Esc, Ctrl + Enter) reach it first, even while the
// camera holds them as system-wide hotkeys, and the keyboard is grabbed for
// it so that they come also when another program has the focus. The window
// ends with a modal result; Finished follows from the event loop, never
// inside the call that ended it, so its receiver may delete the window.
//
// UI thread only. Owned by its window (a Qt child).
#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>

class QWidget;

namespace plat {
class KeyWatch;
}

namespace quillo::cam {

enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2 };

class TSelectionModal : public QObject {
  Q_OBJECT
 public:
  // keys(virtualKey, MOD_* modifiers) answers true for a key it has acted on.
  using KeyHandler = std::function<bool(uint32_t virtualKey, uint32_t modifiers)>;
  TSelectionModal(QWidget* window, KeyHandler keys);
  ~TSelectionModal() override;

  // Called once the window shows: the key watch starts and the keyboard grab
  // is taken (tried again for a moment while the window is not yet viewable).
  void Begin();
  // Ends the selection with `result`: the keys are let go, the window hides
  // and Finished(result) follows. Later calls do nothing.
  void End(int result);

  bool Running() const { return running_; }
  int ModalResult() const { return result_; }
  bool KeyboardGrabbed() const { return grabbed_; }

 signals:
  void Finished(int result);

 private:
  void TryGrab();
  void Release();

  QPointer<QWidget> window_;
  KeyHandler keys_;
  std::unique_ptr<plat::KeyWatch> watch_;
  bool running_ = false;
  bool grabbed_ = false;
  int grabTries_ = 0;
  int result_ = mrNone;
};

}  // namespace quillo::cam
