// The screen camera: previews and records a region of the screen into an AVI
// file with an optional sound track, draws the cursor, the owner's overlay
// and the frame filters into every frame, shows a frame window around the
// region and reports through its events.
//
// Threads. The camera is created, configured and destroyed on the UI thread;
// its timer ticks, the selection windows and the frame window run there. A
// recording runs on the camera's recording thread (TRecordAVIThread), which
// captures, writes, merges and deletes the temporary files; the sound
// recorder writes its WAV file on its own callback thread. Values both the UI
// thread and the recording thread touch are atomic. Events run on the thread
// named beside them; handlers that touch windows must hand the work to the
// UI thread themselves.
//
// Hotkeys. The camera holds its four keys (Shift + Esc, Esc, Ctrl + Enter,
// Pause) only while they have a job: while it previews, records or waits for
// a region, and between RegisterHotkeys and UnregisterHotkeys (the silent
// recorder's stop keys). Between recordings no key of the desktop is taken.
// A stop key stops the camera's recording when the program records with
// sound (SoundRecording), and otherwise runs the stop routine it was given.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "camera/thread_priority.h"
#include "effects/frame_filters.h"
#include "effects/pixel_format.h"
#include "platform/core/bitmap.h"
#include "platform/core/dib.h"
#include "platform/ffmpeg/vfw.h"

class QPainter;
class QWidget;

namespace audio {
class TAudioSetup;
}

namespace quillo {

class THotkeyWindow;
class TScreenCamera;
// The camera's own classes whose names the silent recorder uses as well.
namespace camera {
class TRecordAVIThread;
class TRecordingAttempt;
}

enum TScreenRegion { SelObject, FreeHand, FixedMoving, FixedStable, FullScreen };
using effects::TScreenRotate;
using effects::R90D;
using effects::R180D;
using effects::R270D;
using effects::Mirror0D;
using effects::Mirror180D;
using effects::TPixelFormat;

// Event types. A handler is optional; the camera tests it before the call.
using TSCEvent = std::function<void(TScreenCamera* Sender)>;
using TSCErrorEvent = std::function<void(TScreenCamera* Sender, const QString& ErrorMessage)>;
// PreviewBitmap is the frame (32-bit picture) for the length of the call, or
// null when there is none to show.
using TPreviewEvent = std::function<void(TScreenCamera* Sender, const QImage* PreviewBitmap,
                                         bool Preview, bool Recording)>;
using TSaveEvent = std::function<void(TScreenCamera* Sender, int Percent,
                                      const QString& StatusCaption, bool& Continue)>;
// HDCBitmap paints on the frame (bmpWidth x bmpHeight, 32 bits) being made.
using TOverlayEvent =
    std::function<void(TScreenCamera* Sender, QPainter& HDCBitmap, int bmpWidth, int bmpHeight)>;

// The recording stops itself when its elapsed time reaches these.
struct TTimedStop {
  std::atomic<uint8_t> Enabled{0};
  std::atomic<uint8_t> Hours{0};
  std::atomic<uint8_t> Minutes{0};
  std::atomic<uint8_t> Seconds{0};
};

// Parts of a time in milliseconds.
struct TElapsedParts {
  int64_t Hours = 0, Minutes = 0, Seconds = 0, Milliseconds = 0;
};
TElapsedParts SplitElapsedTime(double Milliseconds);
// "h : m : s : ms"
QString ElapsedText(const TElapsedParts& parts);

// Tests of the file helpers of the recording thread (any thread).
bool HasNonAsciiChars(const QString& Text);  // some UTF-8 byte is 128 or more
bool IsDirectory(const QString& Path);
// Another process holds an exclusive advisory lock on the existing file (as
// the WAV writer takes); a file that can't be opened counts as locked.
bool FileIsLocked(const QString& FileName);

// Message of a merge result and of a failed AVIFileOpen on a stream file.
QString SaveErrorText(int32_t result);
QString OpenStreamErrorText(int32_t result);

class TScreenCamera : public QObject {
  Q_OBJECT
 public:
  // `stopRoutine` is the main window's stop routine, run by the stop keys
  // when nothing records with sound.
  explicit TScreenCamera(std::function<void()> stopRoutine, QObject* owner = nullptr);
  // Aborts a recording that runs (no merge) and waits, serving the thread's
  // synchronised calls, until its thread has finished the files.
  ~TScreenCamera() override;
  // What the destruction does, for an owner whose handlers the recording
  // thread still calls while it finishes: run it while the owner's pointer
  // to the camera is still valid, then destroy the camera. UI thread.
  void Shutdown();
  TScreenCamera(const TScreenCamera&) = delete;
  TScreenCamera& operator=(const TScreenCamera&) = delete;

  // The camera created last, none after its destruction.
  static TScreenCamera* ActiveCamera();

  // ---- Published properties (creation values beside them) ----
  QString ORB_Version() const { return QStringLiteral("4.8.0.0"); }
  void SetORB_Version(const QString&) {}

  int CurrentMonitor() const { return FCurrentMonitor; }  // 1, 1-based
  void SetCurrentMonitor(int value);                       // 1..MonitorCount()
  std::atomic<bool> RecordAllMonitors{false};
  int UpdateRate() const { return FUpdateRate; }  // 250 ms
  void SetUpdateRate(int value);                  // 1..500
  int PlayBack_FPS() const { return FPlayBack_FPS; }  // 200
  void SetPlayBack_FPS(int value);                    // 1..1000
  int Record_MSPF() const { return FRecord_MSPF; }  // 5 ms
  void SetRecord_MSPF(int value);                   // 1..1000
  std::atomic<int> KeyFramesEvery{20};
  int CompressionQuality() const { return FCompressionQuality; }  // 10000
  void SetCompressionQuality(int value);                          // 1..10000
  TPixelFormat Colors() const { return FColors; }  // pf32bit
  void SetColors(TPixelFormat value);  // pf15bit -> pf16bit; unknown -> pf32bit
  std::atomic<uint32_t> RegionColor1{0x0000FF};  // clRed (TColor: 0x00BBGGRR)
  std::atomic<uint32_t> RegionColor2{0x00FF00};  // clLime
  std::atomic<int> SelectedCompressor{-1};       // catalogue index, -1 none
  std::atomic<TScreenRegion> ScreenRegion{FixedMoving};
  std::atomic<int> ScreenLeft{0};
  std::atomic<int> ScreenTop{0};
  std::atomic<int> ScreenWidth{300};
  std::atomic<int> ScreenHeight{300};
  std::atomic<bool> UseAudioRecord{false};
  std::atomic<bool> RecordCursor{true};
  std::atomic<bool> DrawAreaCapture{true};
  std::atomic<bool> LineRectClear{true};
  std::atomic<bool> MinimizeAppOnStart{true};
  std::atomic<bool> RestoreAppOnStop{true};
  TThreadPriority VideoPriority() const { return FVideoPriority; }  // tpNormal
  void SetVideoPriority(TThreadPriority value);  // a running thread gets it at once
  int FilterColor() const { return FFilterColor; }  // 0
  void SetFilterColor(int value);                   // 0..1; 1 inverts the colours
  std::atomic<bool> OvelayDrawing{false};
  std::atomic<bool> EffectToOvelayDraw{false};
  // Frame filters; read by the capturing thread under FiltersLock.
  effects::TFrameFilterSettings Filters() const;
  void SetFilters(const effects::TFrameFilterSettings& value);

  // ---- Published events ----
  TSCErrorEvent OnError;  // mostly the recording thread
  TSCEvent OnUpdate;      // UI thread in a preview, recording thread in a recording
  TSCEvent OnStart;       // recording thread: the AVI stream is ready
  TSCEvent OnStop;        // recording thread: the capture loop ended, or a start failed
  TSCEvent OnPause;       // recording thread
  TSCEvent OnResume;      // recording thread
  TPreviewEvent OnPreview;  // timer tick (UI thread), or recording thread for recorded frames
  TSaveEvent OnSaving;      // recording thread
  TSaveEvent OnDeleting;    // the deleting thread
  TOverlayEvent OnOverlay;  // the capturing thread

  // ---- Public state ----
  std::atomic<bool> Recording{false};
  std::atomic<bool> Paused{false};
  std::atomic<bool> Preview{false};
  QString CodecName() const;  // "MS Video Codec" at creation
  QString ElapsedTimeText() const;
  std::atomic<double> RealCaptureRate{0};     // capture cycles per second
  std::atomic<double> CurrentCaptureRate{0};  // written frames per second
  std::atomic<int> CapturedFrames{0};
  std::atomic<int> DroppedFrames{0};
  TTimedStop TimedStop;
  std::atomic<int> AudioFormatIndex{-1};  // 0..19, -1 until the list is built

  // The host's main window: the compressor questions are modal to it and it
  // is what minimising and restoring the application act on (with the other
  // top-level windows of the program). Null: the application's active window.
  QPointer<QWidget> MainWindow;
  // The main window's list refresh, run on the UI thread after a recording
  // that ended without error.
  std::function<void()> RefreshRecordingList;

  // ---- Recording and preview ----
  // True when the recording thread has started; false when one runs already
  // or the region has to be chosen first (the recording then starts on OK).
  bool StartRecording(const QString& FileName);
  void StopRecording();  // ends normally: the files are merged and saved
  void PauseRecording();
  void ResumeRecording();
  void SetPreview(bool On);
  // True from StartRecording until the recording thread has saved the target
  // and deleted the temporary files.
  bool RecordingThreadRuns() const;
  // UI thread: waits, serving the recording thread's calls to the UI thread,
  // until that thread has finished (the target is saved or the attempt ended).
  void WaitForRecordingThread();

  // ---- Regions and monitors ----
  int MonitorCount() const;
  void GetMonitorOrigin(int& Left, int& Top) const;
  void GetMonitorExtent(int& Width, int& Height) const;
  void SetFullScreenRegion();

  // ---- Compressors ----
  QStringList GetVideoCompressorNames();
  void ShowCompressorAbout(int Index, QWidget* Parent);
  void ShowCompressorConfig(int Index, QWidget* Parent);
  // {has an about box, has a configuration dialog}
  std::pair<bool, bool> QueryCompressorDialogs(int Index);
  QStringList CompressorNames;  // UI thread
  int CompressorCount() const { return FCompressorCount; }
  const plat::ICINFO& Compressor(int index) const { return Compressors[static_cast<size_t>(index)]; }

  // ---- Sound set-up ----
  QStringList GetAudioFormatNames();
  QStringList GetAudioInputInfo();
  void SelectAudioInput(int Index);
  void SetAudioInputVolume(int Index, int Volume);
  QStringList AudioFormatNames;
  QStringList AudioInputNames;
  int AudioInputIndex() const;
  int AudioInputVolume() const;
  bool AudioInputVolumeAvailable() const;

  // ---- Hotkeys (the main window's stop keys) ----
  // Holds the stop key (Modifiers + Key under Name, or Shift + Esc and Esc
  // when Name is blank) with Esc, Ctrl + Enter and Pause. False when the stop
  // key itself could not be had (another program holds it): nothing is held then.
  bool RegisterHotkeys(unsigned Modifiers, unsigned Key, const QString& Name);
  // Releases those keys and deletes the temporary files that no recovery
  // note names (a recording not yet saved stays for its recovery).
  void UnregisterHotkeys();
  void HotkeyWndProc(int id);
  // The main window's configured stop key (as RegisterHotkeys takes it), held
  // with the camera's own keys from the next time they are taken, so that it
  // stops recordings with sound as well; a blank Name holds none. UI thread.
  void SetConfiguredStopKey(unsigned Modifiers, unsigned Key, const QString& Name);

  // Temporary files of a recording with sound, in the user's private folder;
  // empty when no safe folder could be had.
  QString TempVideoFile;
  QString TempAudioFile;

  // The default compressor's handler code ('MSVC').
  static constexpr plat::FOURCC DefaultFourCC = plat::mmioFOURCC('M', 'S', 'V', 'C');

  // ---- State of the current recording, shared by the component's users ----
  std::atomic<bool> RegionSelectionPending{false};  // StartRecording waits for a region
  std::atomic<int> StopReason{0};  // 1 stopped normally, 2 aborted
  std::atomic<bool> SaveSucceeded{false};
  QString TargetFile() const;
  int BitsPerPixel() const { return FBitsPerPixel; }  // the bit count Colors gives

  // Captures (Left, Top, Width, Height): mode 0 fills `bitmap` (a preview
  // picture), 1 returns the packed DIB at BitsPerPixel, 2 both. Runs on the
  // calling thread. A packing failure, or a frame source that can give no
  // more frames, says why through OnError and sets `packFailed`; stopping is
  // the caller's part.
  std::unique_ptr<plat::PackedDib> CaptureRegion(int Mode, QImage* Bitmap, int Left, int Top,
                                                 int Width, int Height, int FilterColor,
                                                 bool* packFailed = nullptr);

  // The error event with `message`, on the calling thread; what its handler
  // throws goes no further.
  void Error(const QString& message);
  void Notify(const TSCEvent& event);

  // Millisecond clock of the capture cycle and the preview; it wraps every
  // 49.7 days, so only unsigned differences of two readings mean anything.
  // Tests may replace it.
  std::function<uint32_t()> Now;

 private:
  // ---- Internal state: the engine's own (the recording thread and its
  // attempt reach it as friends). The recording's own state lives in the
  // attempt (camera/recording_attempt.h). ----
  std::atomic<plat::FOURCC> HandlerFourCC{DefaultFourCC};
  std::atomic<bool> UseDefaultCodec{false};
  int DisplayWidth = 0;  // desktop size read at creation
  int DisplayHeight = 0;
  std::atomic<int> FrameIndex{0};
  std::atomic<uint32_t> CurrentRegionColor{0x0000FF};
  std::atomic<bool> SelObjectPending{false}, FreeHandPending{false}, MovingRegion{false},
      WholeScreenRegion{false}, PreviewWhileRecording{false};
  // The catalogue: rebuilt on the UI thread; a recording thread takes a copy
  // when it is made (TRecordAVIThread).
  std::array<plat::ICINFO, 51> Compressors{};
  std::unique_ptr<THotkeyWindow> HotkeyWindow;
  uint16_t StopHotkeyId = 0;
  uint16_t EscHotkeyId = 0;
  uint16_t CtrlEnterHotkeyId = 0;
  uint16_t PauseHotkeyId = 0;
  uint16_t ConfiguredStopHotkeyId = 0;  // the configured stop key among the camera's own
  // Hands a frame CaptureRegion made on this thread back for the next capture.
  static void RecycleFrame(std::unique_ptr<plat::PackedDib> frame);
  // The capture timer's tick (UI thread).
  void TimerTick();
  bool SelectFreeHandRegion();
  bool SelectWindowRegion();
  // Minimises / restores the program's top-level windows (any thread).
  void MinimizeApplication();
  void RestoreApplication();
  // Shows and answers a question box modal to the main window (any thread).
  int AskQuestion(const QString& text);


  friend class camera::TRecordAVIThread;
  friend class camera::TRecordingAttempt;
  void SetModeFlags(TScreenRegion region);
  void EnsureTimer();
  void SetTimerEnabled(bool on);
  void HideFrameWindow();
  void ShowFrameWindow(const QString& caption);
  void RecordingThreadDone();
  void ApplicationMinimized();
  // The camera's own four keys, while it previews, records or waits.
  void HoldCameraKeys();
  void ReleaseCameraKeys();
  void ReleaseCameraKeysWhenIdle();
  bool CameraBusy() const;
  void DestroyParts();
  void ApplyVideoPriority();
  void SetCodecName(const QString& name);
  void SetElapsed(double ms);
  void SetTargetFile(const QString& name);
  std::unique_ptr<THotkeyWindow> NewHotkeyWindow();
  void RegionBounds(int& left, int& top, int& width, int& height) const;
  void FitIntoBounds(int& left, int& top, int& width, int& height) const;
  bool RunSelection(bool freeHand);

  std::function<void()> stopRoutine_;
  std::atomic<int> FCurrentMonitor{1};
  std::atomic<int> FUpdateRate{250};
  std::atomic<int> FPlayBack_FPS{200};
  std::atomic<int> FRecord_MSPF{5};
  std::atomic<int> FCompressionQuality{10000};
  std::atomic<TPixelFormat> FColors{effects::pf32bit};
  std::atomic<int> FBitsPerPixel{32};
  std::atomic<TThreadPriority> FVideoPriority{tpNormal};
  std::atomic<int> FFilterColor{0};
  int FCompressorCount = 0;

  mutable std::mutex stateLock_;  // the strings and the filters below
  QString codecName_;
  QString elapsedTimeText_;
  QString targetFile_;
  effects::TFrameFilterSettings filters_;

  std::unique_ptr<audio::TAudioSetup> audioSetup_;
  // CaptureTimer, FrameWindow and RecordThread (screen_camera_parts.h).
  struct Parts;
  std::unique_ptr<Parts> parts_;
  bool cameraKeysHeld_ = false;   // the four keys held for the camera's own work
  bool mainKeysHeld_ = false;     // held between RegisterHotkeys and UnregisterHotkeys
  struct {
    unsigned modifiers = 0, key = 0;
    QString name;
  } configuredStopKey_;  // SetConfiguredStopKey
  bool selectionOpen_ = false;  // a selection window shows (it answers Esc and Ctrl + Enter)
  QList<QPointer<QWidget>> minimized_;  // windows the camera minimised
  // Preview timing (ms of Now()).
  uint32_t PreviewStartTick = 0, LastTickTime = 0;
  double LastColourToggle = 0, LastPreviewUpdate = 0;  // ms after PreviewStartTick
};

}  // namespace quillo
