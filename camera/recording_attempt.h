// One attempt of the camera's recording thread on its target: check, first
// frame, compressor, set-up of the temporary AVI file, sound, capture cycle,
// stop, merge, outcome. Each step is one function below; every path of an
// attempt ends in Finish(), the one stop sequence (OnStop, the flags, the
// restore), and goes through ReleaseFiles(), the one clean-up of what the
// attempt obtained.
//
// Ownership. The attempt owns everything of one recording while it runs: the
// temporary AVI file and its streams, the sound recorder, the first frame,
// the frame size and the clock of the capture cycle (TRecordingState). The
// camera keeps only its public state (Recording, CapturedFrames, ...).
//
// Thread. Made, run and destroyed on the recording thread. It reads the
// camera's atomic properties and reaches windows only through the camera's
// synchronised calls and posts.
#pragma once

#include <QString>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "camera/thread_priority.h"
#include "platform/core/dib.h"
#include "platform/ffmpeg/avifile.h"
#include "platform/ffmpeg/vfw.h"

class QImage;

namespace audio {
class TStockAudioRecorder;
}

namespace quillo {

class TScreenCamera;

namespace camera {

// An exclusive advisory lock on a file for the length of its life (what
// FileIsLocked sees).
class TFileLock {
 public:
  TFileLock() = default;
  ~TFileLock() { Release(); }
  TFileLock(const TFileLock&) = delete;
  TFileLock& operator=(const TFileLock&) = delete;
  void Take(const QString& name);
  void Release();

 private:
  int fd_ = -1;
};

// What a recording holds while it runs (recording thread only).
struct TRecordingState {
  plat::PAVIFILE file;
  plat::PAVISTREAM stream, compressed;
  plat::AVICOMPRESSOPTIONS options{};
  bool optionsPrepared = false;
  std::unique_ptr<audio::TStockAudioRecorder> recorder;
  TFileLock videoLock;
  std::unique_ptr<plat::PackedDib> first;  // the first frame, until the format is set
  // The size of every frame, fixed once the compressor took the first one.
  int width = 0, height = 0;
  // The millisecond clock at the first cycle; differences are taken in
  // unsigned 32-bit arithmetic, so a wrap of the clock changes nothing.
  uint32_t start = 0;
  double totalPausedMs = 0;
  int64_t lastIndex = -1;  // position of the last written frame
  // Statistics, ms after start less the pauses.
  double lastWriteMs = 0, lastCycleMs = 0, lastWriteDurationMs = 10, writeRate = 0;
  double soundStartMs = 0;  // sound recorded before the first frame, ms
  bool targetExisted = false;  // the target was there when the recording started
};

// The compressor catalogue as it was when the recording started (taken on
// the UI thread, which may rebuild the camera's own meanwhile).
struct TCatalogueCopy {
  std::array<plat::ICINFO, 51> entries{};
  int count = 0;
};

// How an attempt ended; the values are the thread's results.
enum class TAttemptResult { Ended = 1, Failed = 0, Retry = -1 };

class TRecordingAttempt {
 public:
  TRecordingAttempt(TScreenCamera* camera, const QString& target, const TCatalogueCopy& catalogue);
  ~TRecordingAttempt();
  TRecordingAttempt(const TRecordingAttempt&) = delete;
  TRecordingAttempt& operator=(const TRecordingAttempt&) = delete;

  TAttemptResult Run();

  // The thread's clean-up after the last attempt reads these.
  bool KeepTemporaryFiles() const { return keepFiles_; }  // a failure kept what was recorded
  bool NoteWritten() const { return noteWritten_; }
  bool Partial() const { return partial_; }  // saved only what came before a failure
  QString SavedAs() const { return savedAs_; }

  // Priority changes reach the capture cycle through this (any thread sets it).
  std::atomic<TThreadPriority>* priority = nullptr;

 private:
  enum class TChoice { SetUp, Abort, Failed };
  // How the stop sequence leaves the camera.
  enum class TEnd { Normal, Failed, Aborted, Retry };

  bool CheckVersion();
  bool CaptureFirstFrame();
  TChoice ChooseCompressor();
  TChoice AdjustSizeFor(plat::HIC& hic, int selected);
  void UseDefaultCompressor();
  bool SetUpVideoFile();
  bool OpenStreams();
  void WriteNote();
  bool StartSound();
  void RunCaptureCycle();
  bool CaptureCycleStep(double& lastUpdate);
  void Pause();
  // Grabs one frame of the region's place at the recording's size (one small
  // step, so another frame source or a queue fits between it and the write).
  std::unique_ptr<plat::PackedDib> GrabFrame(QImage* preview, bool& packFailed);
  // Compresses and writes one frame at `index`; false with OnError on failure.
  bool WriteFrame(const plat::PackedDib& frame, int64_t index);
  void CheckTimedStop(double elapsedMs);
  void UpdateRates(bool written, double writeMs);
  void WaitForNextSlot(int mspf);
  uint32_t Elapsed(uint32_t since) const;
  void ReleaseFiles();
  void Merge();
  QString FreeTargetName() const;
  TAttemptResult AfterCapture();
  TAttemptResult Finish(TEnd end);
  void Failure(const QString& message);

  TScreenCamera* const cam_;
  const QString target_;
  const TCatalogueCopy& catalogue_;
  TRecordingState rec_;
  bool withAudio_ = false;
  QString entryName_;  // the chosen catalogue entry's short name
  bool failed_ = false;
  bool compressorBlameless_ = false;  // a failure that is no fault of the compressor
  bool stopAnnounced_ = false;  // OnStop and the restore ran
  bool keepFiles_ = false;
  bool noteWritten_ = false;
  bool partial_ = false;
  bool merged_ = false;
  QString savedAs_;
  TThreadPriority applied_ = tpNormal;
};

}  // namespace camera
}  // namespace quillo
