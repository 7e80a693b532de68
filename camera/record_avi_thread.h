// The camera's recording thread: checks the target, runs the recording's
// attempts (TRecordingAttempt) until one does not ask to record again with
// the default compressor, reports the end of the save and cleans up the
// temporary files: deleted after a save, a cancel or a failure with nothing
// recorded; kept (and named by the recovery note) after any other failure.
// Owned by the camera, which joins it (its destruction waits for the files
// to be finished, serving the thread's synchronised calls meanwhile).
#pragma once

#include <QString>
#include <atomic>
#include <thread>

#include "camera/recording_attempt.h"
#include "camera/thread_priority.h"

namespace quillo {

class TScreenCamera;

namespace camera {

class TRecordAVIThread {
 public:
  explicit TRecordAVIThread(TScreenCamera* camera);
  ~TRecordAVIThread();
  TRecordAVIThread(const TRecordAVIThread&) = delete;
  TRecordAVIThread& operator=(const TRecordAVIThread&) = delete;

  void Start();
  // UI thread: waits until the body has ended, serving synchronised calls.
  void WaitFor();
  bool Finished() const { return finished_; }
  bool Waiting() const { return waitDepth_ > 0; }
  // Applies the priority to the running thread (from any thread).
  void SetPriority(TThreadPriority priority) { priority_ = priority; }

  TScreenCamera* const Camera;

 private:
  void Execute();
  void ReportEndOfSave(bool partial);
  void CleanUpTemporaryFiles(bool keep);

  std::atomic<TThreadPriority> priority_{tpNormal};
  TCatalogueCopy catalogue_;  // taken on the UI thread when the thread is made
  bool noteWritten_ = false;  // this thread wrote the recovery note (recording thread only)
  std::atomic<bool> finished_{false};
  int waitDepth_ = 0;  // UI thread only
  std::thread thread_;
};

}  // namespace camera

// Deletes the camera's temporary files unless a recovery note names them
// (a recording not yet saved); any thread.
void DeleteUnnotedTemporaryFiles(TScreenCamera* camera);
// The target's folder exists and takes a file of the target's name.
bool TargetTakesAFile(const QString& target);

}  // namespace quillo
