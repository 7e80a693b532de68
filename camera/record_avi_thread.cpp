// The camera's recording thread: one attempt after the other on the target
// until one does not ask for the default compressor, then the temporary
// files go. Each attempt chooses the compressor, sets up the temporary AVI
// file, starts the sound recorder, runs the capture cycle, cleans up and
// merges the two files into the target.
#include "camera/record_avi_thread.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "audio/stock_recorder.h"
#include "camera/camera_files.h"
#include "camera/screen_camera.h"
#include "camera/screen_camera_parts.h"
#include "platform/ffmpeg/avi_merge.h"
#include "platform/ffmpeg/avifile.h"
#include "platform/qt/message_box.h"
#include "platform/qt/sync_call.h"
#include "recovery/recording_note.h"

namespace quillo {

namespace {

const QString kDefaultCodecName = QStringLiteral("MS Video Codec");

// The short name of a catalogue entry (16 characters at most).
QString ShortName(const plat::ICINFO& e) {
  const size_t n = std::find(e.szName, e.szName + 16, u'\0') - e.szName;
  return QString::fromUtf16(e.szName, static_cast<qsizetype>(n));
}

// A dimension adjusted to a multiple of `step`: rounded up, or down when up
// would pass the desktop.
int AdjustDimension(int value, int step, int limit) {
  const int r = value % step;
  if (r == 0) return value;
  return value + step - r > limit ? value - r : value + step - r;
}

// The folder part of a path: up to and including its last '/'.
QString FolderPart(const QString& path) {
  const int slash = path.lastIndexOf(QLatin1Char('/'));
  return slash < 0 ? QString() : path.left(slash + 1);
}

// Sleeps until `deadline` (ms of the camera's clock), in slices, while `go`.
template <typename Go>
void SleepUntil(TScreenCamera* cam, double deadline, Go go) {
  while (go()) {
    const double left = deadline - cam->Now();
    if (left <= 0) return;
    std::this_thread::sleep_for(
        std::chrono::microseconds(static_cast<int64_t>(std::min(left, 10.0) * 1000)));
  }
}

// The sound of a moment reaches the recorder, through the server's monitor
// of an output, about this long before the picture of that moment can be
// captured from the screen: an output mixes (and its monitor hands on) its
// sound ahead of playing it, and players show their pictures in step with
// the playing. Measured with a player's flashes and beeps on this set-up
// (the camera's sync test): the recorded sound is delayed by it.
constexpr double kSoundAheadOfPictureMs = 22.0;

// An exclusive advisory lock on a file for the length of its life (what
// FileIsLocked sees).
class FileLock {
 public:
  FileLock() = default;
  ~FileLock() { Release(); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  void Take(const QString& name) {
    Release();
    fd_ = ::open(QFile::encodeName(name).constData(), O_RDONLY | O_CLOEXEC);
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) Release();
  }
  void Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

}  // namespace

namespace camera {

TRecordAVIThread::TRecordAVIThread(TScreenCamera* camera) : Camera(camera) {}

TRecordAVIThread::~TRecordAVIThread() { WaitFor(); }

void TRecordAVIThread::Start() {
  if (!thread_.joinable() && !finished_) thread_ = std::thread([this] { Execute(); });
}

void TRecordAVIThread::WaitFor() {
  if (!thread_.joinable()) return;
  ++waitDepth_;
  plat::WaitServingCalls([this] { return finished_.load(); });
  --waitDepth_;
  if (thread_.joinable()) thread_.join();
}

void TRecordAVIThread::Execute() {
  TScreenCamera* cam = Camera;
  applied_ = priority_;
  SetCurrentThreadPriority(applied_);
  try {
    cam->SaveSucceeded = false;
    const QString target = cam->TargetFile();
    if (IsDirectory(FolderPart(target))) {
      while (RecordAndSave(target) == -1) {
      }
      if (cam->SaveSucceeded && cam->OnSaving) {
        bool go = true;
        cam->OnSaving(cam, 100, QStringLiteral("Saving Success..."), go);
      }
    } else {
      cam->Error(QStringLiteral("Not exist file path."));
      // Nothing is recorded: the attempt ends as a failed start does.
      cam->StopReason = 2;
      cam->Recording = false;
      cam->Notify(cam->OnStop);
      if (cam->RestoreAppOnStop) cam->RestoreApplication();
    }
    // The note follows what is left on disk: the kept files' new names, or
    // nothing once the target is saved or the files are gone.
    QString keptVideo, keptSound;
    if (keepTemporaryFiles_ && KeepTemporaryFiles(cam, &keptVideo, &keptSound)) {
      if (noteWritten_ && !WriteRecordingNote(CameraNoteFile(cam), {cam->TargetFile(), keptVideo, keptSound}))
        RemoveRecordingNote(CameraNoteFile(cam));
    } else {
      if (noteWritten_ && cam->SaveSucceeded) RemoveRecordingNote(CameraNoteFile(cam));
      DeleteFileWithProgress(cam->TempVideoFile);
      DeleteFileWithProgress(cam->TempAudioFile);
      if (noteWritten_) RemoveRecordingNote(CameraNoteFile(cam));
    }
  } catch (...) {
  }
  finished_ = true;
  // The camera reacts on the UI thread (timer, frame window, keys).
  QPointer<TScreenCamera> alive(cam);
  TRecordAVIThread* self = this;
  plat::PostToUi([alive, self] {
    if (alive && alive->parts_->RecordThread.get() == self) alive->RecordingThreadDone();
    // (RecordingThreadDone acts only on a thread that has ended.)
    if (alive && !alive->Recording && !alive->Preview) {
      alive->SetTimerEnabled(false);
      alive->HideFrameWindow();
      alive->ReleaseCameraKeysWhenIdle();
    }
  });
}

int TRecordAVIThread::RecordAndSave(const QString& FileName) {
  TScreenCamera* cam = Camera;
  using plat::HRESULT;
  // Sound or not is decided once for the attempt.
  const bool withAudio = cam->UseAudioRecord;

  // The end of an attempt that did not get as far as the set-up.
  auto endAttempt = [cam](bool hideWhenNoPreview) {
    cam->StopReason = 2;
    cam->Recording = false;
    cam->Notify(cam->OnStop);
    if (hideWhenNoPreview && !cam->Preview) {
      if (cam->OnPreview) cam->OnPreview(cam, nullptr, false, false);
    }
    cam->UseDefaultCodec = false;
    if (cam->RestoreAppOnStop) cam->RestoreApplication();
  };
  std::unique_ptr<plat::PackedDib> first;
  auto abortSequence = [&](plat::HIC* hic) {
    first.reset();
    if (hic) plat::ICClose(*hic);
    cam->Error(QStringLiteral("User aborted!"));
    endAttempt(true);
    return 0;
  };
  auto useDefault = [cam] {
    cam->HandlerFourCC = TScreenCamera::DefaultFourCC;
    cam->SetCodecName(kDefaultCodecName);
    cam->UseDefaultCodec = true;
  };
  auto captureFirst = [&] {
    first = cam->CaptureRegion(1, nullptr, cam->ScreenLeft, cam->ScreenTop, cam->ScreenWidth,
                               cam->ScreenHeight, cam->FilterColor());
    return first != nullptr;
  };

  // 2. The version check (always passes here).
  if ((plat::VideoForWindowsVersion() >> 16) < 0x010A) {
    cam->Error(QStringLiteral("Failure: Video for windows version too old!"));
    endAttempt(false);
    return 0;
  }
  // 3. The first frame.
  if (!captureFirst()) {
    cam->Error(QStringLiteral("Error capturing a frame from screen."));
    endAttempt(false);
    return 0;
  }
  // 4. The compressor.
  QString entryName;  // the chosen catalogue entry's short name, for the stream header
  const int selected = cam->SelectedCompressor;
  if (selected == -1 || cam->UseDefaultCodec) {
    if (!cam->UseDefaultCodec) {
      if (cam->AskQuestion(QStringLiteral("You no selected compressor, use default compressor?")) !=
          plat::IDYES)
        return abortSequence(nullptr);
      useDefault();
    }
  } else {
    plat::HIC hic;
    const bool known = selected >= 0 && selected < cam->CompressorCount();
    if (known) {
      const plat::ICINFO& e = cam->Compressor(selected);
      hic = plat::ICOpen(e.fccType, e.fccHandler, plat::ICMODE_QUERY);
    }
    if (!hic) {
      if (cam->AskQuestion(QStringLiteral(
              "Error: Not recording AVI file using current compressor.\r\nUse default "
              "compressor?")) != plat::IDYES)
        return abortSequence(nullptr);
      useDefault();
    } else {
      int step = 1;
      while (plat::ICCompressQuery(hic, first->Header(), nullptr) != plat::ICERR_OK) {
        step *= 2;
        if (step > 8) break;
        cam->ScreenWidth = AdjustDimension(cam->ScreenWidth, step, cam->DisplayWidth);
        cam->ScreenHeight = AdjustDimension(cam->ScreenHeight, step, cam->DisplayHeight);
        if (!captureFirst()) {
          cam->Error(QStringLiteral("Error capturing a frame from screen."));
          plat::ICClose(hic);
          endAttempt(false);
          return 0;
        }
      }
      if (step <= 8) {
        const plat::ICINFO& e = cam->Compressor(selected);
        cam->HandlerFourCC = e.fccHandler;
        entryName = ShortName(e);
        cam->SetCodecName(entryName);
        plat::ICClose(hic);
      } else {
        if (cam->AskQuestion(QStringLiteral(
                "Error: This compressor cann`t work if the dimensions is adjusted slightly\r\nUse "
                "default compressor?")) != plat::IDYES)
          return abortSequence(&hic);
        plat::ICClose(hic);
        useDefault();
      }
    }
  }

  // 5. Set-up.
  bool failure = false;
  bool writeFailedOnDisk = false;
  bool soundFailed = false;  // the recorder's own failure, reported with its text
  plat::PAVIFILE file;
  plat::PAVISTREAM stream, compressed;
  plat::AVICOMPRESSOPTIONS options{};
  bool optionsPrepared = false;
  std::unique_ptr<audio::TStockAudioRecorder> recorder;
  FileLock videoLock;
  double soundStartMs = 0;  // sound recorded before the capture cycle began, ms
  double captureStart = 0;
  double soundOrigin = std::numeric_limits<double>::infinity();
  plat::AVIFileInit();
  const std::string tempVideo = QFile::encodeName(cam->TempVideoFile).toStdString();
  // An earlier recording still named by its note is saved first: the
  // deletion below would take its only copy.
  if (withAudio) RecoverNotedRecording(cam);
  if (cam->TempVideoFile.isEmpty()) {
    cam->Error(QStringLiteral("Can not delete video temp file."));
    failure = true;
  } else if (!DeleteFileWithProgress(cam->TempVideoFile)) {
    cam->Error(QStringLiteral("Can not delete video temp file."));
    failure = true;
  }
  if (!failure) {
    HRESULT hr = plat::AVIFileOpen(file, tempVideo, plat::OF_WRITE | plat::OF_CREATE);
    QString message = QStringLiteral("Error on create AVI file.");
    // Held locked while it is written, as the WAV writer holds its file, so
    // another instance of the program does not delete it from under us.
    if (hr == plat::AVIERR_OK) videoLock.Take(cam->TempVideoFile);
    if (hr == plat::AVIERR_OK) {
      plat::AVIFileInit();
      plat::AVISTREAMINFO info{};
      info.fccType = plat::streamtypeVIDEO;
      info.fccHandler = cam->HandlerFourCC;
      info.dwFlags = 12;
      info.dwScale = 1;
      info.dwRate = static_cast<uint32_t>(cam->PlayBack_FPS());
      info.dwSuggestedBufferSize = first->Header()->biSizeImage;
      info.dwQuality = static_cast<uint32_t>(cam->CompressionQuality());
      info.rcFrame = {0, 0, first->Width(), first->Height()};
      // Low bytes of the entry's name: the header's 8-bit name field.
      for (int i = 0; i < 16 && i < entryName.size(); ++i)
        info.szName[i] = static_cast<char16_t>(entryName.at(i).unicode() & 0xFF);
      hr = plat::AVIFileCreateStream(file, stream, info);
      message = QStringLiteral("Error on create AVI stream.");
    }
    if (hr == plat::AVIERR_OK) {
      options.fccType = plat::streamtypeVIDEO;
      options.fccHandler = cam->HandlerFourCC;
      options.dwKeyFrameEvery = static_cast<uint32_t>(cam->KeyFramesEvery.load());
      options.dwQuality = static_cast<uint32_t>(cam->CompressionQuality());
      options.dwBytesPerSecond = 0;
      options.dwFlags = plat::AVICOMPRESSF_KEYFRAMES | plat::AVICOMPRESSF_VALID;
      optionsPrepared = true;
      hr = plat::AVIMakeCompressedStream(compressed, stream, &options);
      message = QStringLiteral("Error on compress AVI stream.");
    }
    if (hr == plat::AVIERR_OK) {
      hr = plat::AVIStreamSetFormat(compressed, 0, first->Data(),
                                    static_cast<int32_t>(first->FormatSize()));
      message = QStringLiteral("Error on set AVI stream format.");
    }
    if (hr != plat::AVIERR_OK) {
      cam->Error(message);
      failure = true;
    }
  }
  // Before the first frame: a recording with sound killed from here on is
  // merged into its target when the program next starts. Without the note
  // the recording still goes on; it only can't be recovered.
  if (!failure && withAudio)
    noteWritten_ = WriteRecordingNote(CameraNoteFile(cam), {FileName, cam->TempVideoFile, cam->TempAudioFile}) ||
                   noteWritten_;
  first.reset();

  // 6. Start, and the sound.
  if (!failure) {
    cam->Notify(cam->OnStart);
    try {
      recorder = std::make_unique<audio::TStockAudioRecorder>();
      if (withAudio) {
        const int index = std::clamp(cam->AudioFormatIndex.load(), 0, 19);
        recorder->SetPCMFormat(static_cast<audio::TPCMFormat>(index + 1));
        recorder->SetAsync(true);
        if (cam->TempAudioFile.isEmpty() || !DeleteFileWithProgress(cam->TempAudioFile)) {
          cam->Error(QStringLiteral("Can not delete audio temp file."));
          failure = true;
          soundFailed = true;
        } else if (!recorder->RecordToWaveFile(
                       QFile::encodeName(cam->TempAudioFile).toStdString()) ||
                   !recorder->Active()) {
          const std::string text = recorder->LastErrorText();
          cam->Error(QString::fromStdString(text.empty() ? "The sound input could not be opened."
                                                         : text));
          failure = true;
          soundFailed = true;
        }
      }
    } catch (const std::exception& e) {
      // The recorder's own text: no server, a busy device, a refused format.
      cam->Error(QString::fromStdString(e.what()));
      failure = true;
      soundFailed = true;
    } catch (...) {
      cam->Error(QStringLiteral("The sound input could not be opened."));
      failure = true;
      soundFailed = true;
    }
  }

  // 7. The capture cycle.
  if (!failure) {
    const int mspf = std::max(cam->Record_MSPF(), 1);
    cam->SetElapsed(0);
    cam->CapturedFrames = 0;
    cam->DroppedFrames = 0;
    cam->RealCaptureRate = 0;
    cam->CurrentCaptureRate = 0;
    int64_t lastIndex = -1;
    double lastWriteDuration = 10;
    double totalPaused = 0;
    double instantRate = 0;
    double lastUpdate = 0;
    const double start = cam->Now();
    captureStart = start;
    double previousWrite = start, previousCycle = start;
    // When the sound's first sample was heard: the earliest of (now - the
    // recorder's position), less the time the server takes to deliver sound.
    const bool withSound = recorder && withAudio;
    auto noteSoundPosition = [&] {
      if (!withSound) return;
      const double position = static_cast<double>(recorder->Position());
      if (position > 0) soundOrigin = std::min(soundOrigin, cam->Now() - position);
    };
    while (cam->Recording) {
      // 1. Pause.
      if (cam->Paused) {
        cam->Notify(cam->OnPause);
        const double pausedAt = cam->Now();
        if (recorder && withAudio) recorder->SetPaused(true);
        while (cam->Recording && cam->Paused) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (recorder && withAudio) recorder->SetPaused(false);
        totalPaused += cam->Now() - pausedAt;
        cam->Notify(cam->OnResume);
        if (!cam->Recording) break;
      }
      // 2.
      bool written = false;
      const double E = cam->Now() - (start + totalPaused);
      // 3.
      const bool previewing = cam->PreviewWhileRecording && cam->OnPreview;
      QImage picture;
      std::unique_ptr<plat::PackedDib> frame =
          cam->CaptureRegion(previewing ? 2 : 1, previewing ? &picture : nullptr, cam->ScreenLeft,
                             cam->ScreenTop, cam->ScreenWidth, cam->ScreenHeight, cam->FilterColor());
      if (!frame) {
        if (!cam->Recording) break;  // the packing failure's stop sequence ran
        cam->Error(QStringLiteral("Error capturing a frame from screen."));
        // What was recorded so far is kept: the recording ends as stopped.
        cam->StopReason = 1;
        cam->Recording = false;
        break;
      }
      // 4.
      const int64_t I = static_cast<int64_t>(std::nearbyint(E / mspf));
      cam->FrameIndex = static_cast<int>(I);
      if (I - lastIndex > 1) cam->DroppedFrames += static_cast<int>(I - lastIndex - 1);
      // 5.
      if (I > lastIndex) {
        const double before = cam->Now();
        const HRESULT hr = plat::AVIStreamWrite(
            compressed, static_cast<int32_t>(I), 1, frame->Bits(),
            static_cast<int32_t>(frame->Header()->biSizeImage), plat::AVIIF_KEYFRAME);
        if (hr != plat::AVIERR_OK) {
          cam->Error(QStringLiteral("Error on write data to AVI stream."));
          failure = true;
          writeFailedOnDisk = hr == plat::AVIERR_FILEWRITE && cam->CapturedFrames > 0;
          break;
        }
        ++cam->CapturedFrames;
        lastIndex = I;
        written = true;
        const double N = cam->Now() - totalPaused;
        if (N - previousWrite > 0) instantRate = 1000.0 / (N - previousWrite);
        cam->CurrentCaptureRate = std::min(instantRate, static_cast<double>(cam->PlayBack_FPS()));
        previousWrite = N;
        lastWriteDuration = cam->Now() - before;
      }
      noteSoundPosition();
      // 6.
      if (previewing && !picture.isNull() && cam->PreviewWhileRecording && cam->OnPreview)
        cam->OnPreview(cam, &picture, true, true);
      // 7.-8.
      TScreenCamera::RecycleFrame(std::move(frame));
      cam->SetElapsed(E);
      // 9. The timed stop, at the first cycle that has reached its time.
      const uint8_t h = cam->TimedStop.Hours, m = cam->TimedStop.Minutes,
                    s = cam->TimedStop.Seconds;
      if (cam->TimedStop.Enabled && (h || m || s) &&
          E >= (h * 3600.0 + m * 60.0 + s) * 1000.0)
        cam->StopRecording();
      // 10.
      const double P = cam->Now() - totalPaused;
      const double Q = P - previousCycle;
      if (Q > 0) cam->RealCaptureRate = written ? 1000.0 / Q : 1000.0 / (Q + lastWriteDuration);
      previousCycle = P;
      // 11.
      if (E > cam->UpdateRate() + lastUpdate) {
        lastUpdate = E;
        cam->Notify(cam->OnUpdate);
      }
      if (priority_ != applied_) {
        applied_ = priority_;
        SetCurrentThreadPriority(applied_);
      }
      // The next capture waits for the slot after the one last written
      // (index last + 1 begins half a slot before its time).
      const double nextSlot = start + totalPaused + (static_cast<double>(lastIndex) + 0.5) * mspf;
      SleepUntil(cam, nextSlot, [cam] { return cam->Recording && !cam->Paused; });
    }
  }

  if (std::isfinite(soundOrigin)) soundStartMs = captureStart - soundOrigin - kSoundAheadOfPictureMs;
  // 8. Clean-up: the file is finished when its last handle goes.
  cam->Notify(cam->OnStop);
  if (optionsPrepared) {
    plat::AVICOMPRESSOPTIONS* list[] = {&options};
    plat::AVISaveOptionsFree(1, list);
  }
  plat::AVIStreamRelease(stream);
  plat::AVIStreamRelease(compressed);
  plat::AVIFileRelease(file);
  videoLock.Release();
  if (recorder) {
    try {
      if (withAudio && recorder->Active()) {
        recorder->SetActive(false);
        recorder->Stop();
      }
    } catch (...) {
    }
    recorder.reset();  // the WAV file is complete when this returns
  }
  if (cam->RestoreAppOnStop) cam->RestoreApplication();

  // 9. Merge: after a normal stop, and after a full disk ended the writes
  // (what was recorded up to then is kept).
  if ((!failure && cam->StopReason == 1) || writeFailedOnDisk) {
    std::vector<plat::PAVISTREAM> streams;
    plat::PAVISTREAM video, sound;
    OpenStreamFromFile(cam, cam->TempVideoFile, video);
    if (video) streams.push_back(video);
    if (withAudio) {
      OpenStreamFromFile(cam, cam->TempAudioFile, sound);
      if (sound) {
        plat::AVIStreamSetSaveStart(sound, soundStartMs);
        streams.push_back(sound);
      }
    }
    plat::HRESULT saved = plat::AVIERR_OK;
    if (!streams.empty()) cam->SaveSucceeded = SaveMergedFile(cam, FileName, streams, &saved);
    plat::AVIStreamRelease(video);
    plat::AVIStreamRelease(sound);
    // A save that failed (a full disk, a locked target) keeps what was
    // recorded; one the user cancelled does not.
    if (!streams.empty() && !cam->SaveSucceeded && saved != plat::AVIERR_USERABORT)
      keepTemporaryFiles_ = true;
  }
  // 10.
  plat::AVIFileExit();
  plat::AVIFileExit();

  // 11. Outcome.
  if (!failure) {
    cam->UseDefaultCodec = false;
    if (cam->RefreshRecordingList) {
      QPointer<TScreenCamera> alive(cam);
      plat::PostToUi([alive] {
        if (alive && alive->RefreshRecordingList) alive->RefreshRecordingList();
      });
    }
    return 1;
  }
  auto hideWhenNoPreview = [cam] {
    if (cam->Preview) return;
    if (cam->OnPreview) cam->OnPreview(cam, nullptr, false, false);
    QPointer<TScreenCamera> alive(cam);
    plat::PostToUi([alive] {
      if (alive && !alive->Preview && !alive->Recording) {
        alive->SetTimerEnabled(false);
        alive->HideFrameWindow();
      }
    });
  };
  // A full disk or a failing sound input is no fault of the compressor: no
  // question about it, and never another attempt.
  const bool compressorBlameless = writeFailedOnDisk || soundFailed;
  if (compressorBlameless || cam->HandlerFourCC == TScreenCamera::DefaultFourCC) {
    if (!compressorBlameless)
      cam->Error(QStringLiteral("Error creating AVI file with \"MS Video Codec\"."));
    hideWhenNoPreview();
    cam->StopReason = 2;
    cam->Recording = false;
    cam->Notify(cam->OnStop);
    cam->UseDefaultCodec = false;
    if (cam->RestoreAppOnStop) cam->RestoreApplication();
    return 0;
  }
  if (cam->AskQuestion(QStringLiteral(
          "Error: Not recording AVI file using current compressor.\r\nUse default compressor?")) ==
      plat::IDYES) {
    cam->HandlerFourCC = TScreenCamera::DefaultFourCC;
    cam->SetCodecName(kDefaultCodecName);
    cam->StopReason = 2;
    cam->UseDefaultCodec = true;
    return -1;
  }
  cam->Error(QStringLiteral("User aborted!"));
  cam->Recording = false;
  cam->StopReason = 2;
  cam->Notify(cam->OnStop);
  hideWhenNoPreview();
  cam->UseDefaultCodec = false;
  if (cam->RestoreAppOnStop) cam->RestoreApplication();
  return 0;
}

}  // namespace camera
}  // namespace quillo
