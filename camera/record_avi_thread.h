// The camera's recording thread: captures into the temporary AVI file while
// the sound recorder writes the temporary WAV file, merges both into the
// target when the recording was stopped normally, and deletes the temporary
// files. Owned by the camera, which joins it (its destruction waits for the
// files to be finished, serving the thread's synchronised calls meanwhile).
#pragma once

#include <QString>
#include <atomic>
#include <thread>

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

  // One attempt: 1 ended (with or without a merge), 0 failed or aborted,
  // -1 record again with the default compressor.
  int RecordAndSave(const QString& FileName);

  TScreenCamera* const Camera;

 private:
  void Execute();

  std::atomic<TThreadPriority> priority_{tpNormal};
  bool keepTemporaryFiles_ = false;  // the last save failed: what was recorded stays
  bool noteWritten_ = false;  // this thread wrote the recovery note (recording thread only)
  TThreadPriority applied_ = tpNormal;  // recording thread only
  std::atomic<bool> finished_{false};
  int waitDepth_ = 0;  // UI thread only
  std::thread thread_;
};

}  // namespace camera
}  // namespace quillo
