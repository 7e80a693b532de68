// The hidden host form of the screen camera: made by the main window on first
// need and kept until exit. UI thread only.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>

namespace quillo {

class TScreenCamera;

class TFrmMainWithSound : public QWidget {
  Q_OBJECT
 public:
  // `stopRoutine` is the main window's stop routine, run by the stop hotkeys
  // when nothing records with sound.
  TFrmMainWithSound(QWidget* owner, std::function<void()> stopRoutine);
  ~TFrmMainWithSound() override;

  TScreenCamera* ScrCamera() const { return ScrCamera_.get(); }

 private:
  std::unique_ptr<TScreenCamera> ScrCamera_;
};

}  // namespace quillo
