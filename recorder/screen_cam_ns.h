// The silent recorder: recording parameters, the compressor catalogue and the
// frame grabber, which copies a screen rectangle with the arrow cursor drawn
// in into a packed DIB. The recording itself runs on TRecordAVIThread.
//
// Thread contract: created, configured and destroyed on the UI thread. The
// recording thread reads the settings during set-up and writes the counters;
// values both threads touch are atomic. CaptureFrame may run on any thread;
// it reaches the frame window only through synchronised calls.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QPoint>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/bitmap.h"
#include "platform/core/dib.h"
#include "platform/ffmpeg/vfw.h"
#include "platform/x11/cursor.h"

class QWidget;

namespace quillo {

class TFlashingWnd;
class TRecordAVIThread;
class TScreenCamNS;

using TNotifyEvent = std::function<void(TScreenCamNS* Sender)>;

// What became of the last recording's file, set by the recording thread
// before it ends and read on the UI thread in OnRecordDone.
enum class TRecordOutcome {
  None,        // no recording has ended yet
  Saved,       // the file was written and finished
  NotCreated,  // nothing was written: no file to show
  Cut,         // a write failed; the frames before it are in a finished file that plays
  Unfinished,  // a write failed and the file could not be finished: the frames
               // are kept for the repair at the next start
};
using PFrame = std::unique_ptr<plat::PackedDib>;

inline const QColor kCapturingColor{255, 255, 180};
inline const QColor kIdleColor{0, 255, 80};

class TScreenCamNS {
 public:
  explicit TScreenCamNS(QWidget* ownerForm);
  // Stops a recording that still runs and waits (serving its synchronised
  // calls) until the thread has finished its file.
  ~TScreenCamNS();
  TScreenCamNS(const TScreenCamNS&) = delete;
  TScreenCamNS& operator=(const TScreenCamNS&) = delete;

  // Returns a packed DIB of the screen rectangle, or null.
  PFrame CaptureFrame(int Left, int Top, int Width, int Height);
  // CaptureFrame into `frame`, whose block is kept when it already has the
  // rectangle's size and the engine's depth: the recording loop allocates its
  // frame once. Same steps, signals, pixels and message; false with `frame`
  // null where CaptureFrame returns null.
  bool CaptureFrameInto(PFrame& frame, int Left, int Top, int Width, int Height);
  // CaptureFrameInto for a caller that only reads the pixels: `rows` gets
  // the frame's rows. At 32 bits they are the grabber's own image of this
  // thread (top-down, the padding byte the server's), valid until the next
  // capture on the thread, and `frame` is left as it was; otherwise they are
  // `frame`'s. Empty rows exactly when the call returns false.
  bool CaptureFrameRows(PFrame& frame, plat::DibRows& rows, int Left, int Top, int Width,
                        int Height);
  // The calling thread's frame source after its last capture: when that
  // picture was made, on Clock's time (empty where a capture is the screen
  // as it is at that moment: X11), and why the source can give no more
  // frames (empty while it can).
  std::optional<uint32_t> LastFrameTime();
  std::string CaptureFailure();
  // Packs a 32-bit picture at `depth` bits; null when the memory can't be had.
  static PFrame PackDIB(const plat::Bitmap& bitmap, int depth);
  void FreeFrame(PFrame& frame) { frame.reset(); }
  void EnumerateCompressors();
  void ShowCompressorAbout(uint8_t index, QWidget* parent);
  void ShowCompressorConfig(uint8_t index, QWidget* parent);
  // {has an about box, has a configuration dialog}
  std::pair<bool, bool> QueryCompressorDialogs(uint8_t index);
  void SignalFrame(bool capturing);

  // Recording (the thread's own file).
  bool StartRecording(QWidget* areaForm, const QString& fileName);
  void StopRecording();
  void RecordingThreadDone();

  QWidget* OwnerForm;
  int BitsPerPixel = 32;
  std::atomic<uint32_t> HandlerFourCC;
  std::atomic<bool> Recording{false};
  int DisplayWidth = 0;
  int DisplayHeight = 0;
  std::atomic<uint32_t> StartTick{0};
  std::atomic<double> LastFrameGap{0};
  std::atomic<int> DroppedFrames{0};
  std::atomic<int> FrameIndex{0};
  std::atomic<int> WrittenFrames{0};
  std::atomic<int> FrameWidth{0};
  std::atomic<int> FrameHeight{0};
  TNotifyEvent OnRecordUpdate, OnRecordStart, OnRecordStop, OnRecordError;
  // UI thread, once the recording thread has ended (after its message boxes):
  // LastOutcome and LastFile then say what was written.
  TNotifyEvent OnRecordDone;
  std::atomic<TRecordOutcome> LastOutcome{TRecordOutcome::None};
  QString LastFile;  // UI thread: the file of the recording that ended last
  std::unique_ptr<TRecordAVIThread> RecordThread;
  // Identity of the current recording, counted up by every start (UI thread
  // only). A thread's "done" notice names its generation, never its address:
  // a new thread may be given the address of one that has just ended.
  uint64_t RecordGeneration = 0;
  int PlaybackRate = 10;
  int MsPerFrame = 100;
  int KeyFrameInterval = 5;
  int CompressorIndex = -1;
  int CompressQuality = 6550;
  int CompressorCount = 0;
  std::array<plat::ICINFO, 32> Compressors{};
  std::atomic<bool> DrawCursor{true};
  std::unique_ptr<TFlashingWnd> FrameWindow;
  std::atomic<bool> ShowFrameWindow{true};
  // The picture drawn as the cursor (premultiplied ARGB) and its own hotspot.
  QImage ArrowCursor;
  std::atomic<bool> FollowArea{false};

  // Clock and sleep of the capture loop; tests replace them.
  std::function<uint32_t()> Clock;
  std::function<void(uint32_t ms)> Sleep;

 private:
  // The capture steps; with `rows`, a 32-bit grab is lent out rather than packed.
  bool Capture(PFrame& frame, plat::DibRows* rows, int Left, int Top, int Width, int Height);
  plat::CursorImage arrowPicture_;  // ArrowCursor in the form the blender takes
  // The running thread as the capture sees it from any thread; set before the
  // thread starts and cleared after it is joined.
  std::atomic<TRecordAVIThread*> activeThread_{nullptr};
  // Expires with the engine; a finished thread's late notice checks it.
  std::shared_ptr<void> alive_ = std::make_shared<int>(0);
};

}  // namespace quillo
