// The portal's stream behind the capture interface. The session is asked for
// on the first grab (or Start) of the owning thread; the stream's newest
// frame is cut to the asked rectangle at every grab, so a position without a
// new frame gets the last one again, and a still screen (no frame for many
// seconds) is never an error. Asked rectangles are in desktop coordinates
// (the program's windows'); the portal says where the shared monitor lies
// on the desktop, so an area on a monitor that does not start at 0,0 is cut
// at its place in that monitor's picture.
#include <QString>
#include <cstdio>

#include "platform/capture/capture_notice.h"
#include "platform/capture/sources.h"
#include "platform/capture/stream_crop.h"
#include "platform/pipewire/video_stream.h"
#include "platform/portal/screencast_portal.h"
#include "platform/x11/dib_pack.h"
#include "platform/x11/monitors.h"

namespace plat {
namespace {

// How long a new session waits for its first frame before it records black
// (a desktop that sends nothing while nothing moves).
constexpr int kFirstFrameWaitMs = 2000;

class PortalFrameSource final : public FrameSource {
 public:
  // The recording's notice stops being current when its capture ends; its
  // last sentence stays for the window that names the finished recording.
  ~PortalFrameSource() override {
    if (started_) EndCaptureNotices();
  }

  bool Grab(const ScreenRect& rect, Bitmap& out) override {
    if (!Fill(rect)) return false;
    out = image_;
    return true;
  }

  bool GrabInPlace(const ScreenRect& rect, const std::function<CursorStamp()>&,
                   DibRows& rows) override {
    rows = DibRows{};
    if (!Fill(rect)) return false;
    const ptrdiff_t stride = static_cast<ptrdiff_t>(image_.Stride());
    rows = DibRows{image_.ScanLine(image_.Height() - 1), -stride};
    return true;
  }

  bool GrabPacked(const ScreenRect& rect, int depth, const std::function<CursorStamp()>&,
                  std::unique_ptr<PackedDib>& dib) override {
    if (!Fill(rect)) {
      dib.reset();
      return false;
    }
    return PackBitmapInto(image_, depth, dib);
  }

  int ScreenWidth() const override { return width_; }
  int ScreenHeight() const override { return height_; }
  std::optional<uint32_t> LastFrameTime() const override { return lastTime_; }
  bool CursorInPicture() const override { return cursorEmbedded_; }
  std::string Failure() const override { return failure_; }
  std::string Notice() const override { return notice_; }

  // The portal's steps and the stream's connection; false with failure_ set.
  bool Start() override {
    if (started_) return failure_.empty();
    started_ = true;
    BeginCaptureNotices();
    PortalGrant grant;
    const PortalStatus st =
        portal_.Open(QString::fromStdString(LoadRestoreToken()), grant);
    if (st != PortalStatus::Ok) {
      // A desktop whose PipeWire is down fails in its own words; say why.
      const bool noPipeWire =
          (st == PortalStatus::Failed || st == PortalStatus::TimedOut) && !PipeWireRunning();
      failure_ = PortalStatusMessage(noPipeWire ? PortalStatus::NoPipeWire : st,
                                     portal_.ErrorText())
                     .toStdString();
      return false;
    }
    if (!grant.restoreToken.isEmpty()) StoreRestoreToken(grant.restoreToken.toStdString());
    cursorEmbedded_ = grant.cursorEmbedded;
    const PortalStream info = grant.streams.front();
    placement_ = StreamPlacement{info.x, info.y, info.width, info.height};
    std::string error;
    stream_ = PipeWireVideoStream::Connect(grant.pipewireFd.release(), info.node, error);
    if (!stream_) {
      failure_ = "无法连接 PipeWire 屏幕视频流(PipeWire 服务是否在运行?)。\n" + error;
      return false;
    }
    stream_->WaitFirstFrame(kFirstFrameWaitMs);
    width_ = info.width;
    height_ = info.height;
    stream_->WithLatest([this](const VideoFrameView& v) {
      width_ = v.width;
      height_ = v.height;
    });
    PlaceByDisplay(info.hasPosition);
    return true;
  }

 private:
  bool Fill(const ScreenRect& rect) {
    if (!Start()) return false;
    if (stream_->Ended()) {
      failure_ = "屏幕视频流已结束(显示器断开、会话锁定或共享被停止)，录像已停止，已录下的画面已保存。\n" +
                 stream_->EndReason();
      return false;
    }
    if (rect.width <= 0 || rect.height <= 0) return false;
    bool inside = true;
    const bool had = stream_->WithLatest([&](const VideoFrameView& v) {
      width_ = v.width;
      height_ = v.height;
      if (v.sequence != lastSequence_) NoteFrameTime(v.timeNs);
      // The picture only changes with a new frame or another rectangle.
      if (v.sequence == lastSequence_ && rect == lastRect_ && !image_.Empty()) {
        inside = lastInside_;
        return;
      }
      lastSequence_ = v.sequence;
      lastRect_ = rect;
      const StreamPicture p{v.pixels, v.stride, v.width, v.height,
                            v.order == PixelOrder::RGBx || v.order == PixelOrder::RGBA};
      inside = CropStreamPicture(p, StreamRectOf(rect, placement_, v.width, v.height), image_);
      lastInside_ = inside;
    });
    if (!had) {
      BlackPicture(rect, image_);
      lastRect_ = ScreenRect{};
    }
    if (had) SetNotice(rect, inside);
    return true;
  }

  // A new frame's time in the recorders' milliseconds, at least 1 ms after
  // the frame before, so two pictures never share a time (the stream's
  // nanoseconds may put two frames in one millisecond) and a caller knows a
  // new picture by its time alone.
  void NoteFrameTime(uint64_t timeNs) {
    uint32_t ms = static_cast<uint32_t>(timeNs / 1000000u);
    if (lastTime_ && static_cast<int32_t>(ms - *lastTime_) <= 0) ms = *lastTime_ + 1;
    lastTime_ = ms;
  }

  // Where the shared monitor lies, checked against the program's display
  // (XWayland), which has the desktop's monitors in the same coordinates: a
  // portal may not say, or say wrong (wlroots' says 0,0 for every monitor).
  void PlaceByDisplay(bool positionGiven) {
    const int w = placement_.width > 0 ? placement_.width : width_;
    const int h = placement_.height > 0 ? placement_.height : height_;
    std::vector<ScreenRect> monitors;
    for (const MonitorInfo& m : ListMonitors()) monitors.push_back(m.rect);
    PlaceAmongMonitors(monitors, positionGiven, w, h, placement_);
  }

  // Says when the asked rectangle (desktop coordinates) and the stream's
  // picture disagree: a part of it off the shared monitor, or a monitor
  // whose picture is scaled from its size on the desktop. Each new sentence
  // goes on the notice board (the stop control and, after the recording, the
  // main window show it) and to the log once.
  void SetNotice(const ScreenRect& rect, bool inside) {
    char text[512];
    text[0] = '\0';
    if (!inside && width_ > 0) {
      std::snprintf(text, sizeof text,
                    "录像区域 %dx%d+%d+%d 超出了共享的显示器(桌面上 %dx%d+%d+%d)，超出部分录成黑色。",
                    rect.width, rect.height, rect.left, rect.top, DesktopWidth(), DesktopHeight(),
                    placement_.x, placement_.y);
    } else if (PlacementScaled(placement_, width_, height_)) {
      std::snprintf(text, sizeof text,
                    "共享的显示器有缩放：视频流的画面 %dx%d，桌面上 %dx%d；录像区域按视频流的像素截取，"
                    "所录范围与选定的区域不同。",
                    width_, height_, placement_.width, placement_.height);
    }
    if (notice_ == text) return;
    if (text[0] != '\0') std::fprintf(stderr, "quillo：%s\n", text);
    notice_ = text;
    PublishCaptureNotice(notice_);
  }
  int DesktopWidth() const { return placement_.width > 0 ? placement_.width : width_; }
  int DesktopHeight() const { return placement_.height > 0 ? placement_.height : height_; }

  // Declared first so it ends last: the stream dies before its session.
  ScreenCastPortal portal_;
  std::unique_ptr<PipeWireVideoStream> stream_;
  bool started_ = false;
  bool cursorEmbedded_ = false;
  int width_ = 0, height_ = 0;
  std::string failure_, notice_;
  Bitmap image_;
  uint64_t lastSequence_ = 0;
  ScreenRect lastRect_;
  bool lastInside_ = true;
  StreamPlacement placement_;  // the shared monitor on the desktop
  std::optional<uint32_t> lastTime_;
};

}  // namespace

std::unique_ptr<FrameSource> MakePortalFrameSource() {
  return std::make_unique<PortalFrameSource>();
}

}  // namespace plat
