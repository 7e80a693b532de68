// The recording thread of the silent recorder and the engine's start and stop.
#include "recorder/record_thread.h"

#include <QWidget>
#include <optional>

#include "platform/capture/frame_source.h"
#include "platform/core/clock.h"
#include "platform/ffmpeg/avi_repair.h"
#include "platform/ffmpeg/avifile.h"
#include "platform/qt/frame_window.h"
#include "platform/qt/message_box.h"
#include "platform/qt/sync_call.h"
#include "recorder/capture_timing.h"
#include "recorder/flashing_wnd.h"
#include "recorder/screen_cam_ns.h"

namespace quillo {
namespace {

constexpr plat::FOURCC kMSVC = plat::mmioFOURCC('M', 'S', 'V', 'C');
constexpr plat::FOURCC kIV50 = plat::mmioFOURCC('I', 'V', '5', '0');

// A dimension adjusted to a multiple of `step`: rounded up, or down when up
// would pass the screen.
int AdjustDimension(int value, int step, int screen) {
  const int r = value % step;
  if (r == 0) return value;
  const int up = value + step - r;
  return up > screen ? value - r : up;
}

void Notify(const TNotifyEvent& e, TScreenCamNS* sender) {
  if (e) e(sender);
}

// What is left of a recording whose writing failed. Frames whose file could
// not be finished (the disk is full) are repaired in place at once when that
// works; otherwise the file stays as it is for the repair at the next start.
TRecordOutcome OutcomeAfterFailure(bool framesWritten, plat::HRESULT finishResult,
                                   const QString& fileName) {
  if (!framesWritten) return TRecordOutcome::NotCreated;
  if (finishResult == plat::AVIERR_OK) return TRecordOutcome::Cut;
  const plat::AviRepairReport r = plat::RepairUnfinishedAvi(fileName.toStdString());
  if (r.result == plat::AviRepairResult::Repaired && r.frames > 0) return TRecordOutcome::Cut;
  return TRecordOutcome::Unfinished;
}

// A picture made at `made` (ms, the engine's clock) as elapsed recording
// time; a picture from before the start (a still screen's) is at 0.
uint32_t PictureElapsed(uint32_t made, uint32_t startTick) {
  const int32_t since = static_cast<int32_t>(made - startTick);
  return since > 0 ? static_cast<uint32_t>(since) : 0;
}

// Pictures placed by their own time end the file at their last new frame,
// which on a still screen is long before the stop: the last picture taken
// (its rows still lent) is written again at the stop's position, so the
// file lasts as long as the recording did.
plat::HRESULT WriteUntilStop(TScreenCamNS* cam, const plat::PAVISTREAM& compressed,
                             CaptureTiming& timing, const plat::DibRows& rows) {
  if (!rows.first || cam->WrittenFrames == 0 || !cam->LastFrameTime()) return plat::AVIERR_OK;
  const uint32_t elapsed = cam->Clock() - cam->StartTick;
  const CycleDecision d = timing.Decide(elapsed);
  if (d.index <= timing.LastIndex()) return plat::AVIERR_OK;
  const plat::HRESULT hr = plat::AVIStreamWriteRows(compressed, d.index, rows, 0);
  if (hr != plat::AVIERR_OK) return hr;
  cam->FrameIndex = d.index;
  cam->DroppedFrames += d.dropped;
  ++cam->WrittenFrames;
  cam->LastFrameGap = static_cast<double>(elapsed - timing.LastWriteMs());
  timing.Written(d, elapsed);
  return plat::AVIERR_OK;
}

}  // namespace

TRecordAVIThread::TRecordAVIThread(TScreenCamNS* camera, QString fileName, QWidget* areaForm,
                                   std::weak_ptr<void> engineAlive)
    : Camera(camera),
      FileName(std::move(fileName)),
      AreaForm(areaForm),
      areaFormId_(areaForm),
      engineAlive_(std::move(engineAlive)) {}

void TRecordAVIThread::Start() {
  if (!thread_.joinable() && !finished_) thread_ = std::thread([this] { Execute(); });
}

TRecordAVIThread::~TRecordAVIThread() { WaitFor(); }

void TRecordAVIThread::WaitFor() {
  if (!thread_.joinable()) return;
  ++waitDepth_;
  plat::WaitServingCalls([this] { return finished_.load(); });
  --waitDepth_;
  // A nested wait (run from the events served above) may have joined already.
  if (thread_.joinable()) thread_.join();
}

void TRecordAVIThread::Execute() {
  try {
    while (RecordToFile(areaFormId_, FileName) == -1) {
    }
  } catch (...) {
  }
  finished_ = true;
  // The engine reacts on the UI thread, if it still exists then.
  std::weak_ptr<void> alive = engineAlive_;
  TScreenCamNS* camera = Camera;
  const uint64_t generation = Generation;
  plat::PostToUi([alive, camera, generation] {
    if (alive.lock() && camera->RecordThread && camera->RecordGeneration == generation)
      camera->RecordingThreadDone();
  });
}

void TRecordAVIThread::PaintFrameSync() {
  if (Camera->Recording && Camera->FrameWindow) Camera->FrameWindow->FillFrame(FrameColor);
}

void TRecordAVIThread::MoveFrameSync() {
  if (Camera->Recording && Camera->FrameWindow)
    Camera->FrameWindow->SetArea(FrameRect.x(), FrameRect.y(), FrameRect.width(),
                                 FrameRect.height());
}

QRect TRecordAVIThread::AreaRect() {
  QRect r;
  plat::Synchronize([&] {
    // The area window is placed in Qt's logical pixels; the screen is read in X pixels.
    if (AreaForm) r = plat::ToXPixels(AreaForm->frameGeometry(), plat::PixelRatioOf(AreaForm));
  });
  return r;
}

int TRecordAVIThread::RecordToFile(QWidget* /*areaForm*/, const QString& fileName) {
  TScreenCamNS* cam = Camera;
  PFrame frame;
  plat::PAVIFILE file;
  plat::PAVISTREAM stream, compressed;
  plat::AVICOMPRESSOPTIONS options{};
  bool optionsPrepared = false;
  bool frameWindowShown = false;
  plat::HRESULT hr = plat::AVIERR_OK;
  bool aviStarted = false;
  plat::HRESULT finishResult = plat::AVIERR_OK;
  bool noFirstFrame = false;

  // Whatever happens after the version check, the file is finished and every
  // resource released, in this order.
  auto cleanUp = [&] {
    if (frameWindowShown)
      plat::Synchronize([cam] {
        if (cam->FrameWindow) cam->FrameWindow->hide();
      });
    if (optionsPrepared) {
      plat::AVICOMPRESSOPTIONS* list[] = {&options};
      plat::AVISaveOptionsFree(1, list);
    }
    // The release that finishes the file reports whether the index, the
    // header and the last data reached the disk.
    for (plat::HRESULT rc : {plat::AVIFileRelease(file), plat::AVIStreamRelease(stream),
                             plat::AVIStreamRelease(compressed)})
      if (rc != plat::AVIERR_OK && finishResult == plat::AVIERR_OK) finishResult = rc;
    frame.reset();
    if (aviStarted) plat::AVIFileExit();
  };

  cam->WrittenFrames = 0;
  cam->LastOutcome = TRecordOutcome::NotCreated;
  try {
    QRect area = AreaRect();
    int width = area.width(), height = area.height();
    cam->FrameWidth = width;
    cam->FrameHeight = height;

    if ((plat::VideoForWindowsVersion() >> 16) < 0x010A) {
      plat::MessageBox(QStringLiteral("失败: 视频版本太久!"), QStringLiteral("出错"),
                       plat::MB_OK | plat::MB_ICONERROR);
      Notify(cam->OnRecordError, cam);
      return 0;
    }

    frame = cam->CaptureFrame(area.x(), area.y(), width, height);

    // The compressor must take the frame; some take only sizes that are
    // multiples of 2, 4 or 8, so the size is adjusted until one is accepted.
    // The default compressor is checked too, so an area of any size records.
    if (frame) {
      const bool useDefault = useDefault_ || cam->CompressorIndex < 0 ||
                              cam->CompressorIndex >= cam->CompressorCount;
      const plat::FOURCC handler =
          useDefault ? kMSVC : cam->Compressors[static_cast<size_t>(cam->CompressorIndex)].fccHandler;
      plat::HIC hic = plat::ICOpen(plat::ICTYPE_VIDEO, handler, plat::ICMODE_QUERY);
      if (!hic) {
        cam->HandlerFourCC = kMSVC;
      } else {
        int step = 1;
        while (frame && plat::ICCompressQuery(hic, frame->Header(), nullptr) != plat::ICERR_OK) {
          step *= 2;
          if (step > 8) break;
          const int w = AdjustDimension(area.width(), step, cam->DisplayWidth);
          const int h = AdjustDimension(area.height(), step, cam->DisplayHeight);
          frame.reset();
          frame = cam->CaptureFrame(area.x(), area.y(), w, h);
          width = w;
          height = h;
        }
        if (step <= 8) {
          cam->FrameWidth = width;
          cam->FrameHeight = height;
          cam->HandlerFourCC = handler;
        } else {
          cam->HandlerFourCC = kMSVC;
          width = area.width();
          height = area.height();
          frame.reset();
          frame = cam->CaptureFrame(area.x(), area.y(), width, height);
        }
        plat::ICClose(hic);
      }
    }
    if (cam->HandlerFourCC == kIV50) cam->HandlerFourCC = kMSVC;

    if (cam->ShowFrameWindow) {
      plat::Synchronize([cam, area, width, height] {
        cam->FrameWindow->SetArea(area.x(), area.y(), width, height);
        cam->FrameWindow->ShowNoActivate();
      });
      frameWindowShown = true;
    }

    noFirstFrame = !frame;
    plat::AVIFileInit();
    aviStarted = true;
    hr = frame ? plat::AVIFileOpen(file, fileName.toStdString(), plat::OF_WRITE | plat::OF_CREATE)
               : plat::AVIERR_BADPARAM;
    if (hr == plat::AVIERR_OK) {
      plat::AVISTREAMINFO info{};
      info.fccType = plat::streamtypeVIDEO;
      info.fccHandler = 0;
      info.dwScale = 1;
      info.dwRate = static_cast<uint32_t>(cam->PlaybackRate);
      info.dwSuggestedBufferSize = frame->Header()->biSizeImage;
      info.rcFrame = {0, 0, frame->Width(), frame->Height()};
      hr = plat::AVIFileCreateStream(file, stream, info);
    }
    if (hr == plat::AVIERR_OK) {
      options.fccType = plat::streamtypeVIDEO;
      options.fccHandler = cam->HandlerFourCC;
      options.dwKeyFrameEvery = static_cast<uint32_t>(cam->KeyFrameInterval);
      options.dwQuality = static_cast<uint32_t>(cam->CompressQuality);
      options.dwBytesPerSecond = 0;
      options.dwFlags = plat::AVICOMPRESSF_KEYFRAMES | plat::AVICOMPRESSF_VALID;
      optionsPrepared = true;
      hr = plat::AVIMakeCompressedStream(compressed, stream, &options);
    }
    if (hr == plat::AVIERR_OK)
      hr = plat::AVIStreamSetFormat(compressed, 0, frame->Data(),
                                    static_cast<int32_t>(frame->FormatSize()));

    if (hr == plat::AVIERR_OK) {
      // The first frame's block becomes the loop's frame: every cycle packs
      // into it, so a recording allocates its frame once.
      const int period = cam->MsPerFrame > 0 ? cam->MsPerFrame : 1;
      Notify(cam->OnRecordStart, cam);
      cam->WrittenFrames = 0;
      cam->LastFrameGap = 0;
      cam->DroppedFrames = 0;
      cam->StartTick = cam->Clock();
      CaptureTiming timing(period);
      uint32_t lastUpdate = 0;
      // The rows of the last capture, lent until the next one.
      plat::DibRows rows;
      while (cam->Recording) {
        const uint32_t elapsed = cam->Clock() - cam->StartTick;
        QRect at(area.x(), area.y(), width, height);
        if (cam->FollowArea) {
          // The frame follows the area's position; its size stays the stream's.
          const QRect now = AreaRect();
          if (now.isValid()) at.moveTo(now.topLeft());
        }
        // The compressor reads the frame's rows where the capture left them:
        // at 32 bits in the grabbed image itself, so no packed copy is made.
        cam->CaptureFrameRows(frame, rows, at.x(), at.y(), at.width(), at.height());
        // A picture that says when it was made (the portal's stream) goes to
        // the position of that time; one already written (no new frame since)
        // is not written again, and the writer repeats it for the positions
        // in between.
        const std::optional<uint32_t> made = cam->LastFrameTime();
        CycleDecision d = timing.Decide(made ? PictureElapsed(*made, cam->StartTick) : elapsed);
        if (made && cam->WrittenFrames > 0 && d.index <= timing.LastIndex()) d.write = false;
        cam->FrameIndex = d.index;
        cam->DroppedFrames += d.dropped;
        if (rows.first && d.write) {
          hr = plat::AVIStreamWriteRows(compressed, d.index, rows, 0);
          if (hr != plat::AVIERR_OK) break;
          ++cam->WrittenFrames;
          cam->LastFrameGap = static_cast<double>(elapsed - timing.LastWriteMs());
          timing.Written(d, elapsed);
        }
        if (elapsed > lastUpdate + 500) {
          lastUpdate = elapsed;
          Notify(cam->OnRecordUpdate, cam);
        }
        // Sleep to the boundary after this cycle's position, not a period
        // from the end of the cycle, so the oversleeps don't add up.
        const uint32_t now = cam->Clock() - cam->StartTick;
        const SleepPlan plan = PlanSleepUntil(period, now, NextBoundary(elapsed, period));
        for (uint32_t i = 0; i < plan.slices && cam->Recording; ++i) cam->Sleep(plan.slice);
        if (cam->Recording && plan.rest > 0) cam->Sleep(plan.rest);
      }
      // A failed closing frame is reported as a file that could not be
      // finished: the frames before it stay, no new attempt makes it anew.
      if (hr == plat::AVIERR_OK) finishResult = WriteUntilStop(cam, compressed, timing, rows);
      Notify(cam->OnRecordStop, cam);
    }
    cleanUp();
  } catch (...) {
    try {
      cleanUp();
    } catch (...) {
    }
    cam->LastOutcome = cam->WrittenFrames > 0 && finishResult == plat::AVIERR_OK
                           ? TRecordOutcome::Saved
                           : OutcomeAfterFailure(cam->WrittenFrames > 0, finishResult, fileName);
    return 1;
  }

  if (hr == plat::AVIERR_OK && finishResult == plat::AVIERR_OK) {
    cam->LastOutcome = TRecordOutcome::Saved;
    return 1;
  }
  const bool framesWritten = cam->WrittenFrames > 0;
  cam->LastOutcome = OutcomeAfterFailure(framesWritten, finishResult, fileName);
  Notify(cam->OnRecordError, cam);
  // A source that gave no first picture because it gave up (the desktop
  // refused, the user cancelled) has said so in its own box; the file and
  // the compressor are not at fault, and a new attempt would only ask the
  // desktop again.
  if (noFirstFrame && !cam->CaptureFailure().empty()) return 0;
  // A file whose recording went well but which could not be finished (the
  // disk filled at the very end) is a file error whatever the compressor:
  // recording again would only make the file anew. So is a write that failed
  // after frames were written: a new attempt would truncate them.
  if (cam->HandlerFourCC == kMSVC || hr == plat::AVIERR_OK || framesWritten) {
    plat::MessageBox(QStringLiteral("创建视频文件时出错"), QStringLiteral("Error"),
                     plat::MB_OK | plat::MB_ICONWARNING);
    return 0;
  }
  const int answer = plat::MessageBox(
      QStringLiteral("用当前压缩器记录视频文件时出错，要用默认压缩器吗? "), QStringLiteral("注意"),
      plat::MB_YESNO | plat::MB_ICONWARNING);
  if (answer == plat::IDYES) {
    cam->HandlerFourCC = kMSVC;
    useDefault_ = true;
    return -1;
  }
  return 0;
}

// ---- the engine's side ----

bool TScreenCamNS::StartRecording(QWidget* areaForm, const QString& fileName) {
  if (Recording) return false;
  if (RecordThread) {
    if (RecordThread->Waiting()) return false;
    RecordThread->WaitFor();
    activeThread_ = nullptr;
    RecordThread.reset();
  }
  // The flag is on, and the engine holds the thread, before the thread can
  // look at either.
  Recording = true;
  // Through the desktop portal the frame window would only spoil the
  // picture: XWayland draws a shaped window as an opaque rectangle, and a
  // Wayland desktop places windows itself.
  if (plat::CurrentCaptureBackend() == plat::CaptureBackend::Portal) ShowFrameWindow = false;
  LastFile = fileName;
  LastOutcome = TRecordOutcome::None;
  RecordThread = std::make_unique<TRecordAVIThread>(this, fileName, areaForm, alive_);
  RecordThread->Generation = ++RecordGeneration;
  activeThread_ = RecordThread.get();
  RecordThread->Start();
  return true;
}

void TScreenCamNS::StopRecording() { Recording = false; }

void TScreenCamNS::RecordingThreadDone() {
  Recording = false;
  // While someone waits for the thread it stays; the next start or the
  // engine's destruction releases it.
  if (RecordThread && !RecordThread->Waiting()) {
    RecordThread->WaitFor();
    activeThread_ = nullptr;
    RecordThread.reset();
  }
  if (OnRecordDone) OnRecordDone(this);
}

}  // namespace quillo
