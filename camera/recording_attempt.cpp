// The steps of one recording attempt, in the order Run() calls them.
#include "camera/recording_attempt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPointer>
#include <QRegularExpression>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "audio/stock_recorder.h"
#include "camera/camera_files.h"
#include "camera/screen_camera.h"
#include "camera/screen_camera_parts.h"
#include "platform/ffmpeg/avi_merge.h"
#include "platform/qt/message_box.h"
#include "platform/qt/sync_call.h"
#include "recovery/recording_note.h"

namespace quillo {
namespace camera {

namespace {

const QString kDefaultCodecName = QStringLiteral("MS Video Codec");
const QString kCaptureError = QStringLiteral("Error capturing a frame from screen.");
const QString kOtherCompressor = QStringLiteral(
    "Error: Not recording AVI file using current compressor.\r\nUse default compressor?");

// The sound of a moment reaches the recorder, through the server's monitor
// of an output, about this long before the picture of that moment can be
// captured from the screen: an output mixes (and its monitor hands on) its
// sound ahead of playing it, and players show their pictures in step with
// the playing. Measured with a player's flashes and beeps on this set-up
// (the camera's sync test): the recorded sound is delayed by it.
constexpr double kSoundAheadOfPictureMs = 22.0;

const QString kWriteError = QStringLiteral("Error on write data to AVI stream.");

std::mutex g_hookLock;
std::function<void(int64_t)> g_beforeWrite;
std::function<void(const QString&)> g_beforeFinish;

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

}  // namespace

void TFileLock::Take(const QString& name) {
  Release();
  fd_ = ::open(QFile::encodeName(name).constData(), O_RDONLY | O_CLOEXEC);
  if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) Release();
}

void TFileLock::Release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void SetBeforeWriteHook(std::function<void(int64_t index)> hook) {
  std::lock_guard guard(g_hookLock);
  g_beforeWrite = std::move(hook);
}

void SetBeforeFinishHook(std::function<void(const QString& videoFile)> hook) {
  std::lock_guard guard(g_hookLock);
  g_beforeFinish = std::move(hook);
}

TRecordingAttempt::TRecordingAttempt(TScreenCamera* camera, const QString& target,
                                     const TCatalogueCopy& catalogue)
    : cam_(camera), target_(target), catalogue_(catalogue) {}

// Whatever an exception left open is closed here: the file is finished.
TRecordingAttempt::~TRecordingAttempt() {
  try {
    ReleaseFiles();
  } catch (...) {
  }
}

TAttemptResult TRecordingAttempt::Run() {
  // Sound or not is decided once for the attempt.
  withAudio_ = cam_->UseAudioRecord;
  // This attempt's frames only: a failure before its capture cycle must not
  // take an earlier recording's count for frames of its own to keep.
  cam_->CapturedFrames = 0;
  rec_.targetExisted = QFileInfo::exists(target_);
  try {
    if (!CheckVersion()) return Finish(TEnd::Failed);
    if (!CaptureFirstFrame()) return Finish(TEnd::Failed);
    switch (ChooseCompressor()) {
      case TChoice::Abort: return Finish(TEnd::Aborted);
      case TChoice::Failed: return Finish(TEnd::Failed);
      case TChoice::SetUp: break;
    }
    rec_.width = rec_.first->Width();
    rec_.height = rec_.first->Height();
    plat::AVIFileInit();
    if (SetUpVideoFile() && StartSound()) RunCaptureCycle();
    const TAttemptResult result = AfterCapture();
    plat::AVIFileExit();
    plat::AVIFileExit();
    return result;
  } catch (const std::exception& e) {
    Failure(QString::fromStdString(e.what()));
  } catch (...) {
    Failure(kWriteError);
  }
  // An unexpected failure: what was written is finished and kept.
  ReleaseFiles();
  if (cam_->CapturedFrames > 0) keepFiles_ = true;
  compressorBlameless_ = true;
  return Finish(TEnd::Failed);
}

// ---- Before the set-up ----

bool TRecordingAttempt::CheckVersion() {
  if ((plat::VideoForWindowsVersion() >> 16) >= 0x010A) return true;
  cam_->Error(QStringLiteral("Failure: Video for windows version too old!"));
  return false;
}

bool TRecordingAttempt::CaptureFirstFrame() {
  bool packFailed = false;
  rec_.first = cam_->CaptureRegion(1, nullptr, cam_->ScreenLeft, cam_->ScreenTop,
                                   cam_->ScreenWidth, cam_->ScreenHeight, cam_->FilterColor(),
                                   &packFailed);
  if (rec_.first) return true;
  // A packing failure has said why already.
  if (!packFailed) cam_->Error(kCaptureError);
  return false;
}

void TRecordingAttempt::UseDefaultCompressor() {
  cam_->HandlerFourCC = TScreenCamera::DefaultFourCC;
  cam_->SetCodecName(kDefaultCodecName);
  cam_->UseDefaultCodec = true;
}

TRecordingAttempt::TChoice TRecordingAttempt::ChooseCompressor() {
  const int selected = cam_->SelectedCompressor;
  if (selected == -1 || cam_->UseDefaultCodec) {
    if (cam_->UseDefaultCodec) return TChoice::SetUp;
    if (cam_->AskQuestion(QStringLiteral("You no selected compressor, use default compressor?")) !=
        plat::IDYES)
      return TChoice::Abort;
    UseDefaultCompressor();
    return TChoice::SetUp;
  }
  plat::HIC hic;
  if (selected >= 0 && selected < catalogue_.count) {
    const plat::ICINFO& e = catalogue_.entries[static_cast<size_t>(selected)];
    hic = plat::ICOpen(e.fccType, e.fccHandler, plat::ICMODE_QUERY);
  }
  if (!hic) {
    if (cam_->AskQuestion(kOtherCompressor) != plat::IDYES) return TChoice::Abort;
    UseDefaultCompressor();
    return TChoice::SetUp;
  }
  const TChoice choice = AdjustSizeFor(hic, selected);
  plat::ICClose(hic);
  return choice;
}

// Grows (or shrinks at the desktop's edge) the region to multiples of 2, 4
// and 8 until the compressor takes the first frame.
TRecordingAttempt::TChoice TRecordingAttempt::AdjustSizeFor(plat::HIC& hic, int selected) {
  int step = 1;
  while (plat::ICCompressQuery(hic, rec_.first->Header(), nullptr) != plat::ICERR_OK) {
    step *= 2;
    if (step > 8) break;
    cam_->ScreenWidth = AdjustDimension(cam_->ScreenWidth, step, cam_->DisplayWidth);
    cam_->ScreenHeight = AdjustDimension(cam_->ScreenHeight, step, cam_->DisplayHeight);
    if (!CaptureFirstFrame()) return TChoice::Failed;
  }
  if (step <= 8) {
    const plat::ICINFO& e = catalogue_.entries[static_cast<size_t>(selected)];
    cam_->HandlerFourCC = e.fccHandler;
    entryName_ = ShortName(e);
    cam_->SetCodecName(entryName_);
    return TChoice::SetUp;
  }
  if (cam_->AskQuestion(QStringLiteral(
          "Error: This compressor cann`t work if the dimensions is adjusted slightly\r\nUse "
          "default compressor?")) != plat::IDYES)
    return TChoice::Abort;
  UseDefaultCompressor();
  return TChoice::SetUp;
}

// ---- Set-up ----

bool TRecordingAttempt::SetUpVideoFile() {
  // An earlier recording still named by its note is saved first: the
  // deletion below would take its only copy.
  if (withAudio_) RecoverNotedRecording(cam_);
  if (cam_->TempVideoFile.isEmpty() || !DeleteFileWithProgress(cam_->TempVideoFile)) {
    Failure(QStringLiteral("Can not delete video temp file."));
    compressorBlameless_ = true;
    return false;
  }
  if (!OpenStreams()) return false;
  // Before the first frame: a recording with sound killed from here on is
  // merged into its target when the program next starts. Without the note
  // the recording still goes on; it only can't be recovered.
  if (withAudio_) WriteNote();
  rec_.first.reset();
  return true;
}

bool TRecordingAttempt::OpenStreams() {
  using plat::HRESULT;
  const std::string tempVideo = QFile::encodeName(cam_->TempVideoFile).toStdString();
  HRESULT hr = plat::AVIFileOpen(rec_.file, tempVideo, plat::OF_WRITE | plat::OF_CREATE);
  QString message = QStringLiteral("Error on create AVI file.");
  // Held locked while it is written, as the WAV writer holds its file, so
  // another instance of the program does not delete it from under us.
  if (hr == plat::AVIERR_OK) {
    rec_.videoLock.Take(cam_->TempVideoFile);
    plat::AVIFileInit();
    plat::AVISTREAMINFO info{};
    info.fccType = plat::streamtypeVIDEO;
    info.fccHandler = cam_->HandlerFourCC;
    info.dwFlags = 12;
    info.dwScale = 1;
    info.dwRate = static_cast<uint32_t>(cam_->PlayBack_FPS());
    info.dwSuggestedBufferSize = rec_.first->Header()->biSizeImage;
    info.dwQuality = static_cast<uint32_t>(cam_->CompressionQuality());
    info.rcFrame = {0, 0, rec_.first->Width(), rec_.first->Height()};
    // Low bytes of the entry's name: the header's 8-bit name field.
    for (int i = 0; i < 16 && i < entryName_.size(); ++i)
      info.szName[i] = static_cast<char16_t>(entryName_.at(i).unicode() & 0xFF);
    hr = plat::AVIFileCreateStream(rec_.file, rec_.stream, info);
    message = QStringLiteral("Error on create AVI stream.");
  }
  if (hr == plat::AVIERR_OK) {
    plat::AVICOMPRESSOPTIONS& o = rec_.options;
    o.fccType = plat::streamtypeVIDEO;
    o.fccHandler = cam_->HandlerFourCC;
    o.dwKeyFrameEvery = static_cast<uint32_t>(cam_->KeyFramesEvery.load());
    o.dwQuality = static_cast<uint32_t>(cam_->CompressionQuality());
    o.dwBytesPerSecond = 0;
    o.dwFlags = plat::AVICOMPRESSF_KEYFRAMES | plat::AVICOMPRESSF_VALID;
    rec_.optionsPrepared = true;
    hr = plat::AVIMakeCompressedStream(rec_.compressed, rec_.stream, &o);
    message = QStringLiteral("Error on compress AVI stream.");
  }
  if (hr == plat::AVIERR_OK) {
    hr = plat::AVIStreamSetFormat(rec_.compressed, 0, rec_.first->Data(),
                                  static_cast<int32_t>(rec_.first->FormatSize()));
    message = QStringLiteral("Error on set AVI stream format.");
  }
  if (hr == plat::AVIERR_OK) return true;
  Failure(message);
  return false;
}

void TRecordingAttempt::WriteNote() {
  noteWritten_ = WriteRecordingNote(CameraNoteFile(cam_),
                                    {target_, cam_->TempVideoFile, cam_->TempAudioFile});
}

bool TRecordingAttempt::StartSound() {
  cam_->Notify(cam_->OnStart);
  // The sound's failures are no fault of the compressor: no question after them.
  compressorBlameless_ = true;
  try {
    rec_.recorder = std::make_unique<audio::TStockAudioRecorder>();
    if (withAudio_) {
      auto& recorder = *rec_.recorder;
      const int index = std::clamp(cam_->AudioFormatIndex.load(), 0, 19);
      recorder.SetPCMFormat(static_cast<audio::TPCMFormat>(index + 1));
      recorder.SetAsync(true);
      if (cam_->TempAudioFile.isEmpty() || !DeleteFileWithProgress(cam_->TempAudioFile)) {
        Failure(QStringLiteral("Can not delete audio temp file."));
        return false;
      }
      // A write that fails while it records, and a file that can't be
      // finished at its close, come here on the recorder's callback thread
      // (failures to open are said below, with the recorder's text).
      recorder.OnError = [this](audio::TWaveAudioIO&) {
        if (soundStarted_) soundFailed_ = true;
      };
      if (!recorder.RecordToWaveFile(QFile::encodeName(cam_->TempAudioFile).toStdString()) ||
          !recorder.Active()) {
        const std::string text = recorder.LastErrorText();
        Failure(QString::fromStdString(text.empty() ? "无法打开声音输入。" : text));
        return false;
      }
    }
  } catch (const std::exception& e) {
    // The recorder's own text: no server, a busy device, a refused format.
    Failure(QString::fromStdString(e.what()));
    return false;
  } catch (...) {
    Failure(QStringLiteral("无法打开声音输入。"));
    return false;
  }
  soundStarted_ = true;
  compressorBlameless_ = false;
  return true;
}

// ---- The capture cycle ----

uint32_t TRecordingAttempt::Elapsed(uint32_t since) const {
  // Unsigned: correct across the clock's wrap every 49.7 days.
  return static_cast<uint32_t>(cam_->Now() - since);
}

void TRecordingAttempt::RunCaptureCycle() {
  cam_->SetElapsed(0);
  cam_->CapturedFrames = 0;
  cam_->DroppedFrames = 0;
  cam_->RealCaptureRate = 0;
  cam_->CurrentCaptureRate = 0;
  applied_ = priority ? priority->load() : tpNormal;
  rec_.start = cam_->Now();
  StartWriter();
  double soundOrigin = std::numeric_limits<double>::infinity();  // ms after start
  double notedOrigin = std::numeric_limits<double>::infinity();  // soundOrigin in the note
  double lastUpdate = 0;
  while (cam_->Recording && !writeFailed_) {
    if (!CaptureCycleStep(lastUpdate)) break;
    // When the sound's first sample was heard: the earliest of (now - the
    // recorder's position).
    if (withAudio_ && rec_.recorder) {
      const double position = static_cast<double>(rec_.recorder->Position());
      if (position > 0) soundOrigin = std::min(soundOrigin, Elapsed(rec_.start) - position);
      // The offset so far goes into the note (again when it moves by 2 ms),
      // so a recovery after a kill aligns the sound as the save does.
      if (noteWritten_ && soundOrigin < notedOrigin - 2) {
        notedOrigin = soundOrigin;
        WriteRecordingNote(CameraNoteFile(cam_), {target_, cam_->TempVideoFile, cam_->TempAudioFile},
                           -soundOrigin - kSoundAheadOfPictureMs);
      }
    }
  }
  QueueStopPicture();
  if (std::isfinite(soundOrigin)) rec_.soundStartMs = -soundOrigin - kSoundAheadOfPictureMs;
}

void TRecordingAttempt::Pause() {
  cam_->Notify(cam_->OnPause);
  const uint32_t pausedAt = cam_->Now();
  if (withAudio_) rec_.recorder->SetPaused(true);
  while (cam_->Recording && cam_->Paused) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (withAudio_) rec_.recorder->SetPaused(false);
  rec_.totalPausedMs += Elapsed(pausedAt);
  cam_->Notify(cam_->OnResume);
}

// One cycle: grab, write at the frame's position, preview, statistics, the
// timed stop, the wait for the next slot. False ends the cycle.
bool TRecordingAttempt::CaptureCycleStep(double& lastUpdate) {
  if (cam_->Paused) {
    Pause();
    if (!cam_->Recording) return false;
  }
  const int mspf = std::max(cam_->Record_MSPF(), 1);
  const double E = Elapsed(rec_.start) - rec_.totalPausedMs;
  const bool previewing = cam_->PreviewWhileRecording && cam_->OnPreview;
  QImage picture;
  bool packFailed = false;
  std::unique_ptr<plat::PackedDib> frame = GrabFrame(previewing ? &picture : nullptr, packFailed);
  if (!frame) {
    // What was recorded so far is kept (AfterCapture); no question about the
    // compressor, which is not to blame.
    if (packFailed)
      failed_ = true;
    else
      Failure(kCaptureError);
    compressorBlameless_ = true;
    return false;
  }
  const int64_t I = static_cast<int64_t>(std::nearbyint(E / mspf));
  cam_->FrameIndex = static_cast<int>(I);
  bool written = false;
  const uint32_t before = cam_->Now();
  if (I > rec_.lastSlot) {
    rec_.lastSlot = I;
    const std::optional<uint32_t> made = CapturedFrameTime();
    const int64_t at = FramePosition(I, mspf, made);
    if (at >= 0) written = QueueFrame(frame, at, I, mspf);
    if (written) rec_.lastQueuedMade = made;
  }
  const double writeMs = Elapsed(before);
  if (previewing && !picture.isNull() && cam_->PreviewWhileRecording && cam_->OnPreview)
    cam_->OnPreview(cam_, &picture, true, true);
  // The next grab packs into a buffer the writing thread is done with.
  TScreenCamera::RecycleFrame(frame ? std::move(frame) : queue_.TakeSpare());
  cam_->SetElapsed(E);
  CheckTimedStop(E);
  UpdateRates(written, writeMs);
  if (E > cam_->UpdateRate() + lastUpdate) {
    lastUpdate = E;
    cam_->Notify(cam_->OnUpdate);
  }
  if (priority && *priority != applied_) {
    applied_ = *priority;
    SetCurrentThreadPriority(applied_);
  }
  WaitForNextSlot(mspf);
  return true;
}

void TRecordingAttempt::UpdateRates(bool written, double writeMs) {
  // Cycles per second (a cycle without a write counts the last write's time).
  const double P = Elapsed(rec_.start) - rec_.totalPausedMs;
  const double Q = P - rec_.lastCycleMs;
  if (written) rec_.lastWriteDurationMs = writeMs;
  if (Q > 0) cam_->RealCaptureRate = written ? 1000.0 / Q : 1000.0 / (Q + rec_.lastWriteDurationMs);
  rec_.lastCycleMs = P;
}

void TRecordingAttempt::WaitForNextSlot(int mspf) {
  // The slot after the one last written (index last + 1 begins half a slot
  // before its time), slept in slices so a stop or a pause is seen at once.
  const double nextSlot = (static_cast<double>(rec_.lastSlot) + 0.5) * mspf;
  while (cam_->Recording && !cam_->Paused) {
    const double left = nextSlot - (Elapsed(rec_.start) - rec_.totalPausedMs);
    if (left <= 0) return;
    std::this_thread::sleep_for(
        std::chrono::microseconds(static_cast<int64_t>(std::min(left, 10.0) * 1000)));
  }
}

std::unique_ptr<plat::PackedDib> TRecordingAttempt::GrabFrame(QImage* preview, bool& packFailed) {
  // The region's place at the size fixed at the start: a region that changes
  // size is cropped or filled out (beyond the screen with black), so every
  // frame has the stream's format.
  return cam_->CaptureRegion(preview ? 2 : 1, preview, cam_->ScreenLeft, cam_->ScreenTop, rec_.width,
                             rec_.height, cam_->FilterColor(), &packFailed);
}

int64_t TRecordingAttempt::FramePosition(int64_t slot, int mspf,
                                         std::optional<uint32_t> made) const {
  if (!made) return slot;
  // Nothing new since the frame queued last: its picture is repeated.
  if (made == rec_.lastQueuedMade || rec_.lastQueued >= slot) return -1;
  // Signed: a frame made before the start (a still screen's) belongs at 0.
  const double since =
      static_cast<double>(static_cast<int32_t>(*made - rec_.start)) - rec_.totalPausedMs;
  const auto own = static_cast<int64_t>(std::nearbyint(since / mspf));
  // Never later than the grab's own position, and never at or before one
  // queued already: positions rise, so the index rule and the count of
  // dropped positions hold.
  return std::clamp(own, rec_.lastQueued + 1, slot);
}

// ---- The queue and the writing thread ----

bool TRecordingAttempt::QueueFrame(std::unique_ptr<plat::PackedDib>& frame, int64_t index,
                                   int64_t slot, int mspf) {
  // A full queue is waited on while the cycle's slot lasts (it begins half a
  // slot before its time, so it ends half a slot after); past that the frame
  // is stale and its position is left empty.
  // Waited in slices, so a stop or a pause is seen as soon as in the slot's
  // own wait.
  const double slotEnd = (static_cast<double>(slot) + 0.5) * mspf;
  TQueuedFrame item{std::move(frame), index};
  bool queued = false;
  for (;;) {
    const double left = std::max(0.0, slotEnd - (Elapsed(rec_.start) - rec_.totalPausedMs));
    const double slice = std::min(left, 10.0);
    queued = queue_.Push(item, std::chrono::microseconds(static_cast<int64_t>(slice * 1000)));
    if (queued || left <= slice || !cam_->Recording || cam_->Paused || writeFailed_) break;
  }
  if (!queued) {
    frame = std::move(item.frame);
    return false;
  }
  CountQueued(index);
  return true;
}

void TRecordingAttempt::CountQueued(int64_t index) {
  // The positions between the last queued frame and this one stay empty.
  if (index - rec_.lastQueued > 1)
    cam_->DroppedFrames += static_cast<int>(index - rec_.lastQueued - 1);
  rec_.lastQueued = index;
}

void TRecordingAttempt::QueueStopPicture() {
  // Only after a stop: a failure ends the file where it stands.
  if (!rec_.lastQueuedMade || failed_ || writeFailed_) return;
  const int mspf = std::max(cam_->Record_MSPF(), 1);
  const double E = Elapsed(rec_.start) - rec_.totalPausedMs;
  const auto at = static_cast<int64_t>(std::nearbyint(E / mspf));
  if (at <= rec_.lastQueued) return;
  bool packFailed = false;
  std::unique_ptr<plat::PackedDib> frame = GrabFrame(nullptr, packFailed);
  // A source that ended just now has said so; the file ends at its last frame.
  if (!frame) return;
  // The writing thread drains the queue (ReleaseFiles waits for it anyway),
  // so room comes within a few writes; a writer that fails refuses at once.
  TQueuedFrame item{std::move(frame), at};
  if (queue_.Push(item, std::chrono::seconds(2))) CountQueued(at);
}

void TRecordingAttempt::StartWriter() {
  writer_ = std::thread([this, priority = applied_] {
    SetCurrentThreadPriority(priority);
    WriterLoop();
  });
}

// Drains the queue into the file and joins the thread (recording thread).
void TRecordingAttempt::StopWriter() {
  queue_.Close();
  if (writer_.joinable()) writer_.join();
}

void TRecordingAttempt::WriterLoop() {
  std::function<void(int64_t)> hook;
  {
    std::lock_guard guard(g_hookLock);
    hook = g_beforeWrite;
  }
  while (std::optional<TQueuedFrame> item = queue_.Pop()) {
    bool ok = false;
    try {
      if (hook) hook(item->index);
      ok = WriteFrame(*item->frame, item->index);
    } catch (const std::exception& e) {
      writeError_ = QString::fromStdString(e.what());
    } catch (...) {
    }
    if (!ok) {
      if (writeError_.isEmpty()) writeError_ = kWriteError;
      // No frame after a failed one: the file ends at the last good frame.
      queue_.Refuse();
      writeFailed_ = true;
      return;
    }
    queue_.GiveBack(std::move(item->frame));
  }
}

bool TRecordingAttempt::WriteFrame(const plat::PackedDib& frame, int64_t index) {
  const plat::HRESULT hr = plat::AVIStreamWrite(
      rec_.compressed, static_cast<int32_t>(index), 1, frame.Bits(),
      static_cast<int32_t>(frame.Header()->biSizeImage), plat::AVIIF_KEYFRAME);
  if (hr != plat::AVIERR_OK) return false;
  ++cam_->CapturedFrames;
  rec_.lastIndex = index;
  // Frames per second of the writes, at most the playback rate.
  const double now = Elapsed(rec_.start) - rec_.totalPausedMs;
  if (now - rec_.lastWriteMs > 0) rec_.writeRate = 1000.0 / (now - rec_.lastWriteMs);
  cam_->CurrentCaptureRate = std::min(rec_.writeRate, static_cast<double>(cam_->PlayBack_FPS()));
  rec_.lastWriteMs = now;
  return true;
}

void TRecordingAttempt::CheckTimedStop(double elapsedMs) {
  // At the first cycle that has reached its time.
  const TTimedStop& t = cam_->TimedStop;
  const uint8_t h = t.Hours, m = t.Minutes, s = t.Seconds;
  if (t.Enabled && (h || m || s) && elapsedMs >= (h * 3600.0 + m * 60.0 + s) * 1000.0)
    cam_->StopRecording();
}

// ---- Clean-up, merge, outcome ----

void TRecordingAttempt::ReleaseFiles() {
  // What is queued goes into the file first; a failure of the writing thread
  // is said here, on the recording thread, before the file's own.
  StopWriter();
  if (writeFailed_.exchange(false)) {
    Failure(writeError_);
  }
  // The file is finished when its last handle goes; a failing release means
  // the temporary AVI was not finished.
  if (rec_.optionsPrepared) {
    plat::AVICOMPRESSOPTIONS* list[] = {&rec_.options};
    plat::AVISaveOptionsFree(1, list);
    rec_.optionsPrepared = false;
  }
  rec_.first.reset();
  plat::AVIStreamRelease(rec_.stream);
  plat::AVIStreamRelease(rec_.compressed);
  const bool hadFile = static_cast<bool>(rec_.file);
  if (hadFile) {
    std::function<void(const QString&)> hook;
    {
      std::lock_guard guard(g_hookLock);
      hook = g_beforeFinish;
    }
    if (hook) hook(cam_->TempVideoFile);
  }
  // An unfinished file (its index or sizes not written) is a failure; the
  // merge still tries to read what it holds.
  if (hadFile && plat::AVIFileRelease(rec_.file) != plat::AVIERR_OK) {
    if (!failed_) Failure(QStringLiteral("Error: writing files!"));
    failed_ = true;
  }
  rec_.videoLock.Release();
  if (!rec_.recorder) return;
  try {
    if (withAudio_ && rec_.recorder->Active()) {
      rec_.recorder->SetActive(false);
      rec_.recorder->Stop();
    }
  } catch (...) {
  }
  // The close ends on the callback thread: the WAV file is complete, and its
  // failures are known, once the recorder is gone.
  const bool fileFailed = rec_.recorder->FileFailed();
  rec_.recorder.reset();
  if (withAudio_ && (fileFailed || soundFailed_)) {
    Failure(QStringLiteral("Error: writing files!"));
    keepFiles_ = true;
  }
}

TAttemptResult TRecordingAttempt::AfterCapture() {
  // Frames written before a failure are the user's: the recording ends as
  // stopped and what exists is saved (or kept), never thrown away.
  ReleaseFiles();
  if (failed_ && cam_->CapturedFrames > 0) {
    partial_ = true;
    cam_->StopReason = 1;
    cam_->Recording = false;
  }
  // OnStop and the restore come before the merge: the save's progress is
  // shown with the program's windows back.
  NotifyStop();
  if (cam_->RestoreAppOnStop) cam_->RestoreApplication();
  if (keepFiles_) partial_ = true;
  if (!keepFiles_ && ((!failed_ && cam_->StopReason == 1) || partial_)) Merge();
  if (!failed_ || partial_) {
    if (cam_->RefreshRecordingList) {
      QPointer<TScreenCamera> alive(cam_);
      plat::PostToUi([alive] {
        if (alive && alive->RefreshRecordingList) alive->RefreshRecordingList();
      });
    }
    return Finish(TEnd::Normal);
  }
  if (compressorBlameless_) return Finish(TEnd::Failed);
  if (cam_->HandlerFourCC == TScreenCamera::DefaultFourCC) {
    cam_->Error(QStringLiteral("Error creating AVI file with \"MS Video Codec\"."));
    return Finish(TEnd::Failed);
  }
  if (cam_->AskQuestion(kOtherCompressor) == plat::IDYES) {
    UseDefaultCompressor();
    return Finish(TEnd::Retry);
  }
  return Finish(TEnd::Aborted);
}

QString TRecordingAttempt::FreeTargetName() const {
  // A file that appeared at the target while we recorded (another copy of
  // the program, another program) is never replaced: the recording goes
  // beside it, an automatic name under the next free number.
  if (rec_.targetExisted || !QFileInfo::exists(target_)) return target_;
  const QFileInfo info(target_);
  const QDir folder = info.dir();
  const QString base = info.completeBaseName(), suffix = info.suffix();
  static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
  if (digits.match(base).hasMatch()) {
    qint64 highest = base.toLongLong();
    for (const QString& name : folder.entryList(QDir::Files)) {
      const QFileInfo f(name);
      if (digits.match(f.completeBaseName()).hasMatch())
        highest = std::max(highest, f.completeBaseName().toLongLong());
    }
    return folder.filePath(QStringLiteral("%1.%2").arg(highest + 1).arg(suffix));
  }
  for (int n = 2;; ++n) {
    const QString name = folder.filePath(QStringLiteral("%1 (%2).%3").arg(base).arg(n).arg(suffix));
    if (!QFileInfo::exists(name)) return name;
  }
}

void TRecordingAttempt::Merge() {
  std::vector<plat::PAVISTREAM> streams;
  plat::PAVISTREAM video, sound;
  OpenStreamFromFile(cam_, cam_->TempVideoFile, video);
  // Without its pictures there is no recording to save: the sound alone is
  // not reported as one; both files are kept.
  if (!video) {
    keepFiles_ = true;
    return;
  }
  streams.push_back(video);
  if (withAudio_) {
    OpenStreamFromFile(cam_, cam_->TempAudioFile, sound);
    if (!sound) {
      plat::AVIStreamRelease(video);
      keepFiles_ = true;
      return;
    }
    plat::AVIStreamSetSaveStart(sound, rec_.soundStartMs);
    streams.push_back(sound);
  }
  savedAs_ = FreeTargetName();
  plat::HRESULT saved = plat::AVIERR_OK;
  cam_->SaveSucceeded = SaveMergedFile(cam_, savedAs_, streams, &saved);
  plat::AVIStreamRelease(video);
  plat::AVIStreamRelease(sound);
  merged_ = cam_->SaveSucceeded;
  // A save that failed (a full disk, a locked target) keeps what was
  // recorded; one the user cancelled does not.
  if (!cam_->SaveSucceeded && saved != plat::AVIERR_USERABORT) keepFiles_ = true;
  if (merged_ && savedAs_ != target_)
    cam_->Error(QStringLiteral("录制期间目标位置出现了另一个同名文件，录像已另存为 %1").arg(savedAs_));
  if (merged_ && partial_)
    cam_->Error(QStringLiteral("录像在出错前录下的部分已保存为 %1").arg(savedAs_));
}

void TRecordingAttempt::Failure(const QString& message) {
  cam_->Error(message);
  failed_ = true;
}

// OnStop, once per attempt. A handler that throws is not called again and
// ends nothing: the capture is over and its files are finished, so its
// failure is said and the stop (the restore, the save) goes on.
void TRecordingAttempt::NotifyStop() {
  stopAnnounced_ = true;
  try {
    cam_->Notify(cam_->OnStop);
  } catch (const std::exception& e) {
    cam_->Error(QString::fromStdString(e.what()));
  } catch (...) {
  }
}

// The one stop sequence of an attempt.
TAttemptResult TRecordingAttempt::Finish(TEnd end) {
  if (end == TEnd::Aborted) cam_->Error(QStringLiteral("User aborted!"));
  if (end != TEnd::Normal) cam_->StopReason = 2;
  if (end != TEnd::Retry) cam_->Recording = false;
  const bool announce = !stopAnnounced_;
  if (announce) NotifyStop();
  if ((end == TEnd::Failed || end == TEnd::Aborted) && !cam_->Preview) {
    try {
      if (cam_->OnPreview) cam_->OnPreview(cam_, nullptr, false, false);
    } catch (...) {
      // The frame window and the restore below still follow.
    }
    QPointer<TScreenCamera> alive(cam_);
    plat::PostToUi([alive] {
      if (alive && !alive->Preview && !alive->Recording) {
        alive->SetTimerEnabled(false);
        alive->HideFrameWindow();
      }
    });
  }
  if (end != TEnd::Retry) cam_->UseDefaultCodec = false;
  if (announce && cam_->RestoreAppOnStop) cam_->RestoreApplication();
  switch (end) {
    case TEnd::Normal: return TAttemptResult::Ended;
    case TEnd::Retry: return TAttemptResult::Retry;
    default: return TAttemptResult::Failed;
  }
}

}  // namespace camera
}  // namespace quillo
