// The silent recorder: defaults, frame grabber and compressor catalogue.
#include "recorder/screen_cam_ns.h"

#include <QCoreApplication>
#include <QThread>
#include <QWidget>

#include "platform/capture/frame_source.h"
#include "platform/core/clock.h"
#include "platform/qt/message_box.h"
#include "platform/qt/sync_call.h"
#include "platform/x11/cursor.h"
#include "platform/x11/dib_pack.h"
#include "platform/x11/screen.h"
#include "recorder/flashing_wnd.h"
#include "recorder/record_thread.h"
#include "resources/resources.h"

namespace quillo {
namespace {

// One frame source and one cursor reader per thread: each holds its own
// display connection (or portal session), so captures on the recording
// thread and the UI thread never share state. Made on first use, closed
// when the thread ends. The UI thread keeps the X11 grabber also on a
// Wayland desktop: it only takes the compressors' sample frame, which must
// not ask the desktop for the screen at start-up (XWayland, or none: black).
plat::FrameSource* ThreadGrabber() {
  thread_local std::unique_ptr<plat::FrameSource> grabber;
  if (!grabber) {
    const bool uiThread = QCoreApplication::instance() &&
                          QThread::currentThread() == QCoreApplication::instance()->thread();
    const plat::CaptureBackend backend =
        uiThread ? plat::CaptureBackend::X11 : plat::CurrentCaptureBackend();
    grabber = plat::MakeFrameSource(backend);
  }
  return grabber.get();
}
plat::CursorService* ThreadCursor() {
  thread_local std::unique_ptr<plat::CursorService> cursor;
  if (!cursor) cursor = std::make_unique<plat::CursorService>();
  return cursor.get();
}

plat::CursorImage ToCursorImage(const QImage& image, QPoint hotspot) {
  plat::CursorImage c;
  const QImage img = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  c.width = img.width();
  c.height = img.height();
  c.xhot = hotspot.x();
  c.yhot = hotspot.y();
  c.argb.resize(static_cast<size_t>(c.width) * c.height);
  for (int y = 0; y < c.height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(img.constScanLine(y));
    std::copy(row, row + c.width, c.argb.begin() + static_cast<ptrdiff_t>(y) * c.width);
  }
  return c;
}

}  // namespace

TScreenCamNS::TScreenCamNS(QWidget* ownerForm)
    : OwnerForm(ownerForm), HandlerFourCC(plat::mmioFOURCC('M', 'S', 'V', 'C')) {
  if (auto caps = plat::GetScreenCaps()) {
    BitsPerPixel = caps->bitsPixel;
    DisplayWidth = caps->horzRes;
    DisplayHeight = caps->vertRes;
  }
  FrameWindow = std::make_unique<TFlashingWnd>();
  QPoint hot;
  ArrowCursor = LoadArrowCursor(&hot).convertToFormat(QImage::Format_ARGB32_Premultiplied);
  arrowPicture_ = ToCursorImage(ArrowCursor, hot);
  Clock = [] { return plat::timeGetTime(); };
  Sleep = [](uint32_t ms) { plat::SleepMs(ms); };
}

TScreenCamNS::~TScreenCamNS() {
  Recording = false;
  if (RecordThread) RecordThread->WaitFor();
  activeThread_ = nullptr;
  RecordThread.reset();
  FrameWindow.reset();
}

PFrame TScreenCamNS::PackDIB(const plat::Bitmap& bitmap, int depth) {
  return plat::PackBitmap(bitmap, depth);
}

void TScreenCamNS::SignalFrame(bool capturing) {
  try {
    TRecordAVIThread* thread = activeThread_.load();
    if (!thread) return;
    thread->FrameColor = capturing ? kCapturingColor : kIdleColor;
    plat::Synchronize([thread] { thread->PaintFrameSync(); });
  } catch (...) {
  }
}

PFrame TScreenCamNS::CaptureFrame(int Left, int Top, int Width, int Height) {
  PFrame frame;
  CaptureFrameInto(frame, Left, Top, Width, Height);
  return frame;
}

bool TScreenCamNS::CaptureFrameInto(PFrame& frame, int Left, int Top, int Width, int Height) {
  return Capture(frame, nullptr, Left, Top, Width, Height);
}

bool TScreenCamNS::CaptureFrameRows(PFrame& frame, plat::DibRows& rows, int Left, int Top,
                                    int Width, int Height) {
  return Capture(frame, &rows, Left, Top, Width, Height);
}

bool TScreenCamNS::Capture(PFrame& frame, plat::DibRows* rows, int Left, int Top, int Width,
                           int Height) {
  if (rows) *rows = plat::DibRows{};
  try {
    TRecordAVIThread* thread = activeThread_.load();
    const bool signal = ShowFrameWindow && thread != nullptr;
    if (signal) {
      if (FollowArea) {
        thread->FrameRect = QRect(Left, Top, Width, Height);
        plat::Synchronize([thread] { thread->MoveFrameSync(); });
      }
      SignalFrame(true);
    }
    // Asked right after the screen's copy, and drawn into the copied pixels.
    auto cursorStamp = [this, Left, Top] {
      plat::CursorStamp stamp;
      plat::CursorService* cursor = ThreadCursor();
      if (auto pos = cursor->Position()) {
        int x = pos->x - Left;
        int y = pos->y - Top;
        if (DrawCursor) {
          // The picture is always the arrow; the current cursor lends its hotspot.
          if (auto hot = cursor->CurrentHotspot()) {
            x -= hot->xhot;
            y -= hot->yhot;
          }
          stamp = plat::CursorStamp{&arrowPicture_, x, y};
        }
      }
      return stamp;
    };
    const plat::ScreenRect rect{Left, Top, Width, Height};
    // 32-bit frames are the grabbed image's own pixels: lent out as they are
    // when the caller takes rows, packed into `frame` otherwise.
    const bool lent = rows && BitsPerPixel == 32 && ThreadGrabber()->GrabInPlace(rect, cursorStamp, *rows);
    if (!lent) {
      ThreadGrabber()->GrabPacked(rect, BitsPerPixel, cursorStamp, frame);
      if (!frame) {
        // A source that can give no more frames (the desktop refused, the
        // stream ended) stops the recording, which keeps what it has.
        const std::string failure = ThreadGrabber()->Failure();
        if (!failure.empty()) {
          Recording = false;
          plat::MessageBox(QString::fromStdString(failure), QStringLiteral("出错"),
                           plat::MB_OK | plat::MB_ICONWARNING);
          return false;
        }
        plat::MessageBox(QStringLiteral("Error capturing a frame!"), QStringLiteral("Error"),
                         plat::MB_OK | plat::MB_ICONWARNING);
        return false;
      }
      if (rows) *rows = frame->Rows();
    }
    if (signal) SignalFrame(false);
    return true;
  } catch (...) {
    frame.reset();
    if (rows) *rows = plat::DibRows{};
    return false;
  }
}

std::optional<uint32_t> TScreenCamNS::LastFrameTime() {
  try {
    return ThreadGrabber()->LastFrameTime();
  } catch (...) {
    return std::nullopt;
  }
}

std::string TScreenCamNS::CaptureFailure() {
  try {
    return ThreadGrabber()->Failure();
  } catch (...) {
    return {};
  }
}

void TScreenCamNS::EnumerateCompressors() {
  PFrame sample;
  try {
    sample = CaptureFrame(0, 0, 320, 200);
    CompressorCount = 0;
    if (!sample) return;
    for (uint32_t i = 0; i < Compressors.size(); ++i) {
      plat::ICINFO& entry = Compressors[static_cast<size_t>(CompressorCount)];
      if (!plat::ICInfo(plat::ICTYPE_VIDEO, i, entry)) continue;
      plat::HIC hic = plat::ICOpen(entry.fccType, entry.fccHandler, plat::ICMODE_QUERY);
      if (!hic) continue;
      if (plat::ICCompressQuery(hic, sample->Header(), nullptr) == plat::ICERR_OK) {
        plat::ICGetInfo(hic, entry);
        ++CompressorCount;
      }
      plat::ICClose(hic);
    }
  } catch (...) {
  }
  FreeFrame(sample);
}

void TScreenCamNS::ShowCompressorAbout(uint8_t index, QWidget* parent) {
  if (index >= CompressorCount) return;
  try {
    const plat::ICINFO& e = Compressors[index];
    plat::HIC hic = plat::ICOpen(e.fccType, e.fccHandler, plat::ICMODE_QUERY);
    if (hic) plat::ICAbout(hic, parent);
  } catch (...) {
  }
}

void TScreenCamNS::ShowCompressorConfig(uint8_t index, QWidget* parent) {
  if (index >= CompressorCount) return;
  try {
    const plat::ICINFO& e = Compressors[index];
    plat::HIC hic = plat::ICOpen(e.fccType, e.fccHandler, plat::ICMODE_QUERY);
    if (hic) plat::ICConfigure(hic, parent);
  } catch (...) {
  }
}

std::pair<bool, bool> TScreenCamNS::QueryCompressorDialogs(uint8_t index) {
  if (index >= CompressorCount) return {false, false};
  try {
    const plat::ICINFO& e = Compressors[index];
    plat::HIC hic = plat::ICOpen(e.fccType, e.fccHandler, plat::ICMODE_QUERY);
    if (!hic) return {false, false};
    return {plat::ICQueryAbout(hic), plat::ICQueryConfigure(hic)};
  } catch (...) {
    return {false, false};
  }
}

}  // namespace quillo
