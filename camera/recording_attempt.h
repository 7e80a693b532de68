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
// Threads. Made, run and destroyed on the recording thread, which runs the
// capture cycle. It reads the camera's atomic properties and reaches windows
// only through the camera's synchronised calls and posts.
// The compression and writing thread (writer_) is the attempt's own: started
// by RunCaptureCycle once the streams are open, joined by ReleaseFiles (the
// one clean-up) before the files are released. The capture cycle hands it
// frames through queue_ (TFrameQueue: owned buffers moved in, buffers handed
// back for the next grab); a full queue is waited on for the rest of the
// frame's slot at most, then that position is dropped. The writing thread
// blocks on the queue only. Its failure is never reported from there: it
// refuses the queue, sets writeFailed_, and the capture cycle ends as on any
// failure of its own; ReleaseFiles, after the join, says it on the
// recording thread (Failure), so the one stop sequence keeps what was written.
// Which fields belong to which thread is written beside each below.
//
// Time axis. Position I of the file is I frame periods (Record_MSPF) after
// the cycle's start, pauses left out. On X11 a grab is the screen as it is,
// so a frame fills the position of the moment it is grabbed. A frame that
// says when the desktop made it (the portal's stream, which hands frames on
// some milliseconds later and only when the screen changes) fills the
// position of that time instead, no later than the grab's own and after the
// last one queued; a grab that brings no new frame is not queued, and the
// writer's empty chunks repeat the last picture; at the stop the picture as
// it is goes to the stop's position, so the file lasts as long as its
// sound. The sound's offset is counted from the same start, so picture and
// sound line up whichever route the frames took.
#pragma once

#include <QString>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "camera/frame_queue.h"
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

// What a recording holds while it runs. The recording thread owns all of it,
// except what is marked as the writing thread's; the writing thread only
// reads the streams, `start` and `totalPausedMs` besides.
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
  std::atomic<double> totalPausedMs{0};  // written by the recording thread only
  // Recording thread: the position of the last frame queued, and the last
  // position the cycle dealt with (queued or dropped).
  int64_t lastQueued = -1, lastSlot = -1;
  // Recording thread: when the desktop made the last frame queued (Now()'s
  // clock); empty while frames carry no time of their own (X11).
  std::optional<uint32_t> lastQueuedMade;
  // Statistics, ms after start less the pauses (the recording thread's).
  double lastCycleMs = 0, lastWriteDurationMs = 10;
  // The writing thread's: the last written position, the rate of the writes.
  int64_t lastIndex = -1;
  double lastWriteMs = 0, writeRate = 0;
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

// Called on the writing thread before each frame is compressed, with the
// frame's position: lets a test make the writing slow. Set it only while no
// recording runs; an empty one (the default) does nothing.
void SetBeforeWriteHook(std::function<void(int64_t index)> hook);

// Test seam (the program sets none): called on the recording thread once the
// writing thread has ended, just before the temporary AVI file is released
// (which writes its index and header), with the file's name; lets a test make
// the disk full at that moment. Set it only while no recording runs.
void SetBeforeFinishHook(std::function<void(const QString& videoFile)> hook);

// When the desktop made the picture of the calling thread's last capture
// (TScreenCamera::CaptureRegion), on Now()'s clock; empty where a capture is
// the screen as it is at that moment (X11). Lives beside the thread's frame
// source (camera/capture_loop.cpp).
std::optional<uint32_t> CapturedFrameTime();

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
  // The position a frame grabbed in the cycle's slot `slot` fills: `slot`,
  // or by the time the desktop made it (`made`); -1 when it is not queued
  // (the frame queued last, or no position left for it).
  int64_t FramePosition(int64_t slot, int mspf, std::optional<uint32_t> made) const;
  // Hands a grabbed frame to the writing thread at `index`, waiting for room
  // at most until the end of the cycle's slot `slot`; false when the
  // position is dropped (the queue stayed full for the rest of the slot).
  bool QueueFrame(std::unique_ptr<plat::PackedDib>& frame, int64_t index, int64_t slot, int mspf);
  void CountQueued(int64_t index);
  // The picture as it is at the stop, at the stop's position, when frames
  // were placed by their own times.
  void QueueStopPicture();
  void StartWriter();
  void StopWriter();
  void WriterLoop();
  // Compresses and writes one frame at `index` (writing thread); false on
  // failure.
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
  void NotifyStop();
  void Failure(const QString& message);

  TScreenCamera* const cam_;
  const QString target_;
  const TCatalogueCopy& catalogue_;
  TRecordingState rec_;
  bool withAudio_ = false;
  QString entryName_;  // the chosen catalogue entry's short name
  bool failed_ = false;
  bool compressorBlameless_ = false;  // a failure that is no fault of the compressor
  bool stopAnnounced_ = false;  // OnStop was called (the restore follows it)
  bool keepFiles_ = false;
  bool noteWritten_ = false;
  bool partial_ = false;
  bool merged_ = false;
  QString savedAs_;
  TThreadPriority applied_ = tpNormal;
  // Between the threads (see the top of the file). Last, so the thread is
  // gone before anything it uses.
  TFrameQueue queue_{3};
  std::atomic<bool> writeFailed_{false};
  // The sound recorder's: set on its callback thread when the WAV file failed
  // after the recording began (read once the recorder is gone).
  std::atomic<bool> soundStarted_{false}, soundFailed_{false};
  QString writeError_;  // set by the writing thread before writeFailed_; read after the join
  std::thread writer_;
};

}  // namespace camera
}  // namespace quillo
