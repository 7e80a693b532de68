// The X11 grabber behind the capture interface, unchanged: every call is the
// grabber's own.
#include "platform/capture/sources.h"

namespace plat {
namespace {

// Start, LastFrameTime, CursorInPicture, Failure and Notice keep the base's defaults: ready at
// once, no frame time, and no sentence for the user. Since the picture is not said to hold the
// cursor, the callback goes on to the grabber.
class X11FrameSource final : public FrameSource {
 public:
  bool Grab(const ScreenRect& rect, Bitmap& out) override { return grabber_.Grab(rect, out); }
  bool GrabInPlace(const ScreenRect& rect, const std::function<CursorStamp()>& cursor,
                   DibRows& rows) override {
    return grabber_.GrabInPlace(rect, cursor, rows);
  }
  bool GrabPacked(const ScreenRect& rect, int depth, const std::function<CursorStamp()>& cursor,
                  std::unique_ptr<PackedDib>& dib) override {
    return grabber_.GrabPacked(rect, depth, cursor, dib);
  }
  int ScreenWidth() const override { return grabber_.ScreenWidth(); }
  int ScreenHeight() const override { return grabber_.ScreenHeight(); }

 private:
  ScreenGrabber grabber_;
};

}  // namespace

// Making the source also makes grabber_, so a display that can't be opened throws here, before any
// grab.
std::unique_ptr<FrameSource> MakeX11FrameSource() { return std::make_unique<X11FrameSource>(); }

}  // namespace plat
