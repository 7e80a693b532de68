// The camera's preview, start and stop, the timer tick with its regions and
// frame window, and the frame capture.
#include <QApplication>
#include <QPainter>
#include <QWidget>
#include <cstring>

#include "camera/record_avi_thread.h"
#include "camera/camera_files.h"
#include "camera/recording_attempt.h"
#include "camera/screen_camera.h"
#include "camera/screen_camera_parts.h"
#include "platform/capture/frame_source.h"
#include "platform/qt/message_box.h"
#include "platform/qt/sync_call.h"
#include "platform/x11/cursor.h"
#include "platform/x11/dib_pack.h"
#include "platform/x11/screen.h"

namespace quillo {

namespace {

// The frame source and the cursor service of the calling thread, made on
// first use. The UI thread (the preview) always grabs through X11: a portal
// source there would ask the desktop, dialog and all, before any recording
// was asked for. The recording thread takes the process's backend, so the
// portal's session lives and ends with that thread.
plat::FrameSource* ThreadSource() {
  thread_local std::unique_ptr<plat::FrameSource> source;
  if (!source) {
    try {
      source = plat::MakeFrameSource(plat::IsUiThread() ? plat::CaptureBackend::X11
                                                        : plat::CurrentCaptureBackend());
    } catch (...) {
      return nullptr;
    }
  }
  return source.get();
}

bool ThroughPortal() { return plat::CurrentCaptureBackend() == plat::CaptureBackend::Portal; }

plat::CursorService* ThreadCursor() {
  thread_local std::unique_ptr<plat::CursorService> cursor;
  if (!cursor) {
    try {
      cursor = std::make_unique<plat::CursorService>();
    } catch (...) {
      return nullptr;
    }
  }
  return cursor.get();
}

void InvertColours(plat::Bitmap& b) {
  for (int y = 0; y < b.Height(); ++y) {
    auto* p = reinterpret_cast<uint32_t*>(b.ScanLine(y));
    for (int x = 0; x < b.Width(); ++x) p[x] ^= 0x00FFFFFFu;
  }
}

// A 32-bit frame as a picture to show: its own copy, opaque.
QImage ToImage(const plat::Bitmap& b) {
  QImage img(b.Width(), b.Height(), QImage::Format_RGB32);
  if (img.isNull()) return img;
  for (int y = 0; y < b.Height(); ++y) {
    const auto* in = reinterpret_cast<const uint32_t*>(b.ScanLine(y));
    auto* out = reinterpret_cast<uint32_t*>(img.scanLine(y));
    for (int x = 0; x < b.Width(); ++x) out[x] = in[x] | 0xFF000000u;
  }
  return img;
}

bool AnyFilter(const effects::TFrameFilterSettings& f) {
  return f.UseNoise || f.UseSaturation || f.UseColorAdjusting || f.UseBrightness ||
         f.UseContrast || f.GrayScale || f.UseRotateImage;
}

// The 32-bit frame packed at 8 bits over the palette the frame filters use.
std::unique_ptr<plat::PackedDib> PackEightBits(const plat::Bitmap& source) {
  plat::Bitmap indexed = source;
  effects::SetPixelFormat(indexed, effects::pf8bit);
  auto dib = plat::PackedDib::Create(source.Width(), source.Height(), 8);
  if (!dib) return nullptr;
  const auto& palette = effects::StandardPalette();
  std::memcpy(dib->ColorTable(), palette.data(), 4 * palette.size());
  for (int y = 0; y < source.Height(); ++y)
    std::memcpy(dib->TopRow(y), indexed.ScanLine(y), static_cast<size_t>(source.Width()));
  return dib;
}

// The packed frame last handed back on this thread, reused by the next
// capture of the same size and depth (a full-screen frame is 8 MB: making it
// anew costs an allocation, clearing it and the page faults of fresh memory).
thread_local std::unique_ptr<plat::PackedDib> t_spareDib;

// The 32-bit frame packed into a block of this thread's, or a new one.
std::unique_ptr<plat::PackedDib> PackThirtyTwo(const plat::Bitmap& source) {
  std::unique_ptr<plat::PackedDib> dib = std::move(t_spareDib);
  if (!dib || dib->Width() != source.Width() || dib->Height() != source.Height() ||
      dib->Depth() != 32)
    return plat::PackBitmap(source, 32);
  const int width = source.Width();
  for (int y = 0; y < source.Height(); ++y) {
    const auto* in = reinterpret_cast<const uint32_t*>(source.ScanLine(y));
    auto* out = reinterpret_cast<uint32_t*>(dib->TopRow(y));
    for (int x = 0; x < width; ++x) out[x] = in[x] & 0x00FFFFFFu;
  }
  return dib;
}

}  // namespace

namespace camera {

std::optional<uint32_t> CapturedFrameTime() {
  const plat::FrameSource* source = ThreadSource();
  return source ? source->LastFrameTime() : std::nullopt;
}

}  // namespace camera

void TScreenCamera::RecycleFrame(std::unique_ptr<plat::PackedDib> frame) {
  if (frame && frame->Depth() == 32) t_spareDib = std::move(frame);
}

void TScreenCamera::SetTargetFile(const QString& name) {
  std::lock_guard lock(stateLock_);
  targetFile_ = name;
}

void TScreenCamera::SetModeFlags(TScreenRegion region) {
  SelObjectPending = region == SelObject;
  FreeHandPending = region == FreeHand;
  MovingRegion = region == FixedMoving;
  WholeScreenRegion = region == FullScreen;
}

void TScreenCamera::EnsureTimer() {
  if (!parts_->CaptureTimer)
    parts_->CaptureTimer = std::make_unique<TCaptureTimer>([this] { TimerTick(); });
  parts_->CaptureTimer->Configure(static_cast<uint32_t>(1000 / FPlayBack_FPS), FVideoPriority);
}

void TScreenCamera::SetTimerEnabled(bool on) {
  if (parts_->CaptureTimer) parts_->CaptureTimer->SetEnabled(on);
}

void TScreenCamera::HideFrameWindow() {
  if (parts_->FrameWindow) parts_->FrameWindow->Hide();
}

void TScreenCamera::ApplicationMinimized() {
  if (QGuiApplication::applicationState() == Qt::ApplicationHidden ||
      QGuiApplication::applicationState() == Qt::ApplicationInactive) {
    if (parts_->FrameWindow && parts_->FrameWindow->Visible()) parts_->FrameWindow->Restore();
  }
}

void TScreenCamera::ApplyVideoPriority() {
  if (parts_->RecordThread) parts_->RecordThread->SetPriority(FVideoPriority);
  if (parts_->CaptureTimer)
    parts_->CaptureTimer->Configure(static_cast<uint32_t>(1000 / FPlayBack_FPS), FVideoPriority);
}

void TScreenCamera::DestroyParts() {
  // The thread first: it may still ask the UI thread for things below.
  if (parts_->RecordThread) parts_->RecordThread->WaitFor();
  parts_->RecordThread.reset();
  parts_->CaptureTimer.reset();
  parts_->FrameWindow.reset();
}

// ---- Preview, start and stop (UI thread) ----

void TScreenCamera::SetPreview(bool On) {
  LastPreviewUpdate = 0;
  LastColourToggle = 0;
  PreviewStartTick = Now();
  Preview = On;
  if (On) {
    HoldCameraKeys();
    EnsureTimer();
    SetTimerEnabled(false);
    HideFrameWindow();
    SetTimerEnabled(true);
  } else if (!Recording) {
    SetTimerEnabled(false);
    HideFrameWindow();
    if (OnPreview) OnPreview(this, nullptr, false, false);
    ReleaseCameraKeysWhenIdle();
  }
}

bool TScreenCamera::StartRecording(const QString& FileName) {
  if (Recording) return false;
  // A recording still saving its file keeps the thread; a new one waits for it.
  if (parts_->RecordThread) {
    if (!parts_->RecordThread->Finished() || parts_->RecordThread->Waiting()) return false;
    parts_->RecordThread->WaitFor();
    parts_->RecordThread.reset();
  }
  SetTargetFile(FileName);
  if (MinimizeAppOnStart) MinimizeApplication();
  SetModeFlags(ScreenRegion);
  HoldCameraKeys();
  EnsureTimer();
  SetTimerEnabled(true);
  if (FreeHandPending || SelObjectPending) {
    RegionSelectionPending = true;
    return false;
  }
  RegionSelectionPending = false;
  if (WholeScreenRegion) SetFullScreenRegion();
  ChooseTemporaryFiles(this, FileName);
  parts_->RecordThread = std::make_unique<camera::TRecordAVIThread>(this);
  parts_->RecordThread->SetPriority(FVideoPriority);
  // On before the thread first looks at it.
  Recording = true;
  parts_->RecordThread->Start();
  return true;
}

void TScreenCamera::StopRecording() {
  StopReason = 1;
  Recording = false;
  Paused = false;
  if (plat::IsUiThread()) {
    SetPreview(Preview);
    return;
  }
  // From the recording thread (the timed stop): the windows are the UI thread's.
  QPointer<TScreenCamera> self(this);
  plat::PostToUi([self] {
    if (self) self->SetPreview(self->Preview);
  });
}

bool TScreenCamera::RecordingThreadRuns() const {
  return parts_->RecordThread && !parts_->RecordThread->Finished();
}

void TScreenCamera::WaitForRecordingThread() {
  if (!parts_->RecordThread || parts_->RecordThread->Waiting()) return;
  parts_->RecordThread->WaitFor();
  // The thread's notice to the UI thread may still be queued; it finds the
  // thread gone and only tidies up.
  parts_->RecordThread.reset();
  if (!Recording && !Preview) {
    SetTimerEnabled(false);
    HideFrameWindow();
  }
  ReleaseCameraKeysWhenIdle();
}

void TScreenCamera::PauseRecording() { Paused = true; }
void TScreenCamera::ResumeRecording() { Paused = false; }

void TScreenCamera::RecordingThreadDone() {
  // Only a thread that has ended is joined here: the notice of an earlier
  // thread never waits for a later one.
  if (!parts_->RecordThread || !parts_->RecordThread->Finished() ||
      parts_->RecordThread->Waiting())
    return;
  Recording = false;
  parts_->RecordThread->WaitFor();
  parts_->RecordThread.reset();
  ReleaseCameraKeysWhenIdle();
}

// ---- Regions ----

void TScreenCamera::FitIntoBounds(int& left, int& top, int& width, int& height) const {
  int bl = 0, bt = 0, bw = 0, bh = 0;
  RegionBounds(bl, bt, bw, bh);
  if (left < bl) {
    width -= bl - left;
    left = bl;
  }
  if (top < bt) {
    height -= bt - top;
    top = bt;
  }
  if (left + width > bl + bw) width = bl + bw - left;
  if (top + height > bt + bh) height = bt + bh - top;
}

bool TScreenCamera::RunSelection(bool freeHand) {
  int l = 0, t = 0, w = 0, h = 0;
  if (!RunSelectionWindow(freeHand, selectionOpen_, l, t, w, h)) return false;
  FitIntoBounds(l, t, w, h);
  ScreenLeft = l;
  ScreenTop = t;
  ScreenWidth = w;
  ScreenHeight = h;
  ScreenRegion = FixedStable;
  if (RegionSelectionPending) {
    RegionSelectionPending = false;
    const QString target = TargetFile();
    if (!target.isEmpty()) StartRecording(target);
  }
  return true;
}

bool TScreenCamera::SelectFreeHandRegion() { return RunSelection(true); }
bool TScreenCamera::SelectWindowRegion() { return RunSelection(false); }

// ---- The timer tick (UI thread) ----

void TScreenCamera::ShowFrameWindow(const QString& caption) {
  // Through the portal the frame window would be in the recorded picture:
  // XWayland shows the shaped frame as an opaque black rectangle over the
  // region, and a Wayland desktop places the window where it likes anyway.
  if (ThroughPortal()) {
    HideFrameWindow();
    return;
  }
  if (!parts_->FrameWindow) parts_->FrameWindow = std::make_unique<TCameraFrame>();
  parts_->FrameWindow->Show(ScreenLeft, ScreenTop, ScreenWidth, ScreenHeight, LineRectClear,
                            caption, CurrentRegionColor);
}

void TScreenCamera::TimerTick() {
  // 1.
  const uint32_t now = Now();
  const double elapsed = static_cast<uint32_t>(now - PreviewStartTick);
  LastTickTime = now;
  // 2. Mode flags.
  if (Recording) {
    const TScreenRegion r = ScreenRegion;
    if (r == FreeHand || r == SelObject) {
      ScreenRegion = FixedStable;
      SetModeFlags(FixedStable);
    }
  } else {
    SetModeFlags(ScreenRegion);
  }
  // 3. Is there anything to show?
  const bool active = RegionSelectionPending || Preview || (Recording && !WholeScreenRegion);
  if (!active) {
    HideFrameWindow();
    PreviewWhileRecording = false;
    if (OnPreview) OnPreview(this, nullptr, false, Recording);
    return;
  }
  // 4. Region.
  if (WholeScreenRegion) {
    SetFullScreenRegion();
  } else if (FreeHandPending || SelObjectPending) {
    const bool freeHand = FreeHandPending;
    SetTimerEnabled(false);
    if (RunSelection(freeHand)) SetTimerEnabled(true);
    if (!parts_->TimerEnabled()) {
      ReleaseCameraKeysWhenIdle();
      return;
    }
  } else if (MovingRegion) {
    plat::CursorService* cursor = ThreadCursor();
    const auto pos = cursor ? cursor->Position() : std::nullopt;
    if (pos) {
      int bl = 0, bt = 0, bw = 0, bh = 0;
      RegionBounds(bl, bt, bw, bh);
      const int w = ScreenWidth, h = ScreenHeight;
      int left = pos->x - w / 2;
      int top = pos->y - h / 2;
      if (left < bl) left = bl;
      if (top < bt) top = bt;
      if (left + w > bl + bw) left = bl + bw - w;
      if (top + h > bt + bh) top = bt + bh - h;
      ScreenLeft = left;
      ScreenTop = top;
    }
  }
  // 5. Frame window.
  if (DrawAreaCapture) {
    if (elapsed >= FUpdateRate + LastColourToggle) {
      LastColourToggle = elapsed;
      CurrentRegionColor = CurrentRegionColor == RegionColor1 ? RegionColor2.load()
                                                              : RegionColor1.load();
    }
    QString caption;
    if (Preview && !Recording)
      caption = QStringLiteral("Preview... (Cancel=Esc)");
    else if (Recording)
      caption = Paused ? QStringLiteral("Paused... (Press pause key to resume)")
                       : QStringLiteral(
                             "Recording... (Cancel=Esc)--(Stop=Shift+Esc)--(Pause=Pause Key)");
    if (!caption.isEmpty()) ShowFrameWindow(caption);
  } else {
    HideFrameWindow();
  }
  // 6. Preview frames.
  if (OnPreview) {
    if (Preview && !Recording) {
      QImage picture;
      CaptureRegion(0, &picture, ScreenLeft, ScreenTop, ScreenWidth, ScreenHeight, FFilterColor);
      if (OnPreview) OnPreview(this, picture.isNull() ? nullptr : &picture, true, false);
    } else if (Preview && Recording && ScreenWidth <= 640 && ScreenHeight <= 480) {
      PreviewWhileRecording = true;
    } else {
      PreviewWhileRecording = false;
      OnPreview(this, nullptr, false, Recording);
    }
  }
  // 7. Preview statistics.
  if (Preview && !Recording) {
    SetElapsed(elapsed);
    SetCodecName(QString());
    CapturedFrames = 0;
    DroppedFrames = 0;
    CurrentCaptureRate = 0;
    const double took = static_cast<uint32_t>(Now() - LastTickTime);
    RealCaptureRate = took > 0 ? 1000.0 / took : 1000.0;
    if (elapsed >= FUpdateRate + LastPreviewUpdate) {
      LastPreviewUpdate = elapsed;
      Notify(OnUpdate);
    }
  }
}

// ---- Frame capture (any thread) ----

std::unique_ptr<plat::PackedDib> TScreenCamera::CaptureRegion(int Mode, QImage* Bitmap, int Left,
                                                              int Top, int Width, int Height,
                                                              int FilterColor, bool* packFailed) {
  plat::FrameSource* source = ThreadSource();
  // The picture of the calling thread, reused while the size stays: the grab
  // writes every pixel, so nothing of the last frame is left.
  thread_local plat::Bitmap frame;
  if (!source || Width <= 0 || Height <= 0 ||
      !source->Grab(plat::ScreenRect{Left, Top, Width, Height}, frame) || frame.Empty()) {
    if (Bitmap) *Bitmap = QImage();
    // A source that can give no more frames (the portal refused, the user
    // cancelled, the stream ended) says why in its own words; the caller
    // then only ends the recording, keeping what was written, and adds no
    // message of its own.
    const std::string failure = source ? source->Failure() : std::string();
    if (!failure.empty()) {
      Error(QString::fromStdString(failure));
      if (packFailed) *packFailed = true;
    }
    return nullptr;
  }
  const bool invert = FilterColor == 1;
  if (invert) InvertColours(frame);
  // The cursor, at its hotspot, unless the picture has it already.
  if (RecordCursor && !source->CursorInPicture()) {
    if (plat::CursorService* cursor = ThreadCursor()) {
      const auto pos = cursor->Position();
      const auto image = pos ? cursor->Current() : std::nullopt;
      if (pos && image && image->width > 0)
        plat::DrawCursorImage(frame, pos->x - Left - image->xhot, pos->y - Top - image->yhot,
                              *image);
    }
  }
  auto overlay = [&] {
    // The owner paints straight onto the frame's pixels.
    QImage canvas(frame.Data(), frame.Width(), frame.Height(), static_cast<qsizetype>(frame.Stride()),
                  QImage::Format_RGB32);
    QPainter painter(&canvas);
    OnOverlay(this, painter, frame.Width(), frame.Height());
  };
  // The owner's drawing before the filters sees the picture as the screen
  // shows it, and is inverted with it.
  if (EffectToOvelayDraw && OvelayDrawing && OnOverlay) {
    if (invert) InvertColours(frame);
    overlay();
    if (invert) InvertColours(frame);
  }
  const effects::TFrameFilterSettings filters = Filters();
  if (AnyFilter(filters)) effects::ApplyFrameFilters(frame, FColors, filters);
  if (OvelayDrawing && OnOverlay && !EffectToOvelayDraw) overlay();
  if ((Mode == 0 || Mode == 2) && Bitmap) {
    if (FBitsPerPixel == 32) {
      *Bitmap = ToImage(frame);
    } else {
      plat::Bitmap shown = frame;
      effects::SetPixelFormat(shown, FColors);
      effects::SetPixelFormat(shown, effects::pf32bit);
      *Bitmap = ToImage(shown);
    }
  }
  if (Mode != 1 && Mode != 2) return nullptr;
  std::unique_ptr<plat::PackedDib> dib =
      FBitsPerPixel == 8    ? PackEightBits(frame)
      : FBitsPerPixel == 32 ? PackThirtyTwo(frame)
                            : plat::PackBitmap(frame, FBitsPerPixel);
  if (!dib) {
    Error(QStringLiteral("Unable to allocate memory for image"));
    if (packFailed) *packFailed = true;
  }
  return dib;
}

// ---- The application's windows ----

void TScreenCamera::MinimizeApplication() {
  auto work = [this] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!w->isVisible() || w->isMinimized() || w->windowType() != Qt::Window) continue;
      w->showMinimized();
      minimized_.append(w);
    }
  };
  if (plat::IsUiThread())
    work();
  else
    plat::Synchronize(work);
}

void TScreenCamera::RestoreApplication() {
  auto work = [this] {
    for (const QPointer<QWidget>& w : minimized_)
      if (w && w->isMinimized()) w->showNormal();
    minimized_.clear();
  };
  if (plat::IsUiThread())
    work();
  else
    plat::Synchronize(work);
}

int TScreenCamera::AskQuestion(const QString& text) {
  // The main window is the UI thread's: read where it lives.
  QWidget* parent = nullptr;
  if (plat::IsUiThread())
    parent = MainWindow.data();
  else
    plat::Synchronize([&] { parent = MainWindow.data(); });
  return plat::MessageBox(text, QStringLiteral("Notice"), plat::MB_YESNO | plat::MB_ICONWARNING,
                          parent);
}

}  // namespace quillo
