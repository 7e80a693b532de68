// The silent recorder's recording thread: opens the AVI file, then captures,
// compresses and writes one frame per period until the engine's Recording
// flag goes off. Owned by the engine (TScreenCamNS::RecordThread), which joins
// it; when the body ends it posts RecordingThreadDone to the UI thread.
#pragma once

#include <QColor>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <atomic>
#include <memory>
#include <thread>

namespace quillo {

class TScreenCamNS;

class TRecordAVIThread {
 public:
  TRecordAVIThread(TScreenCamNS* camera, QString fileName, QWidget* areaForm,
                   std::weak_ptr<void> engineAlive);
  ~TRecordAVIThread();
  // Starts the thread; the engine calls it once it holds the object.
  void Start();

  // Synchronised calls, run on the UI thread while the recording thread waits.
  void PaintFrameSync();
  void MoveFrameSync();

  // Result of one attempt: 1 ended, 0 failed and given up, -1 record again
  // with the default compressor.
  int RecordToFile(QWidget* areaForm, const QString& fileName);

  // Waits on the UI thread until the body has ended, running the thread's
  // synchronised calls meanwhile; then joins.
  void WaitFor();
  bool Finished() const { return finished_; }
  // True while some caller is inside WaitFor (the object must stay alive).
  bool Waiting() const { return waitDepth_ > 0; }

  TScreenCamNS* Camera;
  QString FileName;
  // The engine's RecordGeneration of this recording, set before Start.
  uint64_t Generation = 0;
  // UI thread only: the recording thread reads the form through AreaRect().
  QPointer<QWidget> AreaForm;
  // Written by the recording thread, read by the synchronised calls while it waits.
  QColor FrameColor;
  QRect FrameRect;

 private:
  void Execute();
  // The area form's outer rectangle, read on the UI thread.
  QRect AreaRect();

  QWidget* const areaFormId_;  // identity only, never dereferenced here
  std::weak_ptr<void> engineAlive_;
  // After the user chose the default compressor, later attempts keep it.
  bool useDefault_ = false;
  std::atomic<bool> finished_{false};
  int waitDepth_ = 0;  // UI thread only
  std::thread thread_;
};

}  // namespace quillo
