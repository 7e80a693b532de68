// The screen's frames as both recorders take them, whatever delivers them:
// the X server (X11 sessions) or the desktop's ScreenCast portal (Wayland
// sessions). Frames are the X11 grabber's: a rectangle at 32 bits lent as a
// DIB's rows, or packed into a DIB at the recorder's depth.
//
// Thread contract: one source belongs to one thread (the recording thread);
// make one per thread with MakeFrameSource. A portal source asks the desktop
// for its stream on its first grab, on that thread; that is where a dialog
// may show, and the only grab that may wait (for the user).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/bitmap.h"
#include "platform/core/dib.h"
#include "platform/x11/screen.h"

namespace plat {

class FrameSource {
 public:
  virtual ~FrameSource() = default;

  // Gets the source ready now rather than at the first grab (a portal source
  // asks the desktop here). False, with Failure() set, when it can't.
  virtual bool Start() { return true; }

  // As ScreenGrabber::Grab: `rect` at 32 bits (blue, green, red, 0; top-down
  // rows) into `out`, resized as needed; no cursor is drawn (a caller that
  // draws one asks CursorInPicture first). False when there is no picture.
  virtual bool Grab(const ScreenRect& rect, Bitmap& out) = 0;
  // As ScreenGrabber::GrabInPlace: `rect` at 32 bits, with the cursor, lent
  // as `rows` until the next grab. False when the source can't lend (the
  // caller then takes GrabPacked) or has no picture.
  virtual bool GrabInPlace(const ScreenRect& rect, const std::function<CursorStamp()>& cursor,
                           DibRows& rows) = 0;
  // As ScreenGrabber::GrabPacked: `rect` packed at `depth` bits into `dib`.
  virtual bool GrabPacked(const ScreenRect& rect, int depth,
                          const std::function<CursorStamp()>& cursor,
                          std::unique_ptr<PackedDib>& dib) = 0;

  // Size of the whole picture the source sees (the screen, or the stream).
  virtual int ScreenWidth() const = 0;
  virtual int ScreenHeight() const = 0;

  // When the picture of the last grab was made, on the recorders' clock
  // (timeGetTime's milliseconds); empty where a grab is a copy of the screen
  // as it is at that moment (X11). Each new picture has a later time than
  // the one before it, so a grab with the time of an earlier one was cut
  // from the same frame (no new one came meanwhile).
  virtual std::optional<uint32_t> LastFrameTime() const { return std::nullopt; }
  // True when the cursor is part of the delivered picture itself, so the
  // `cursor` callback is never asked (no second cursor is drawn).
  virtual bool CursorInPicture() const { return false; }

  // Non-empty once the source can give no further frames (the desktop
  // refused, the user cancelled, the stream ended): a sentence for the user.
  // Frames already taken stay valid; the recording should stop.
  virtual std::string Failure() const { return {}; }
  // Non-empty when the last grab's rectangle did not lie inside the picture
  // the source sees (the part outside is black): a sentence for the user.
  // A portal source also puts it on the notice board (capture_notice.h),
  // where the UI thread's windows read it.
  virtual std::string Notice() const { return {}; }
};

enum class CaptureBackend { X11, Portal };

// Chooses at start: the environment variable QUILLO_CAPTURE ("x11" or
// "portal") first, then the setting (same words; anything else means
// "automatic"), then the session: XDG_SESSION_TYPE "wayland", or no
// XDG_SESSION_TYPE and WAYLAND_DISPLAY set, gives the portal; all else X11.
// `env` reads a variable (null when unset).
CaptureBackend ChooseCaptureBackend(const std::function<const char*(const char*)>& env,
                                    const std::string& setting);

// The backend of this process: set once at start (SetCaptureBackend, UI
// thread, before any recording); X11 until then. Any thread may read it.
CaptureBackend CurrentCaptureBackend();
void SetCaptureBackend(CaptureBackend backend);

// Where the portal's restore token is kept between recordings (the settings
// file): `load` is asked before a session, `store` after the desktop gave a
// new token. Both run on the recording thread. Unset: kept in memory only.
struct RestoreTokenStore {
  std::function<std::string()> load;
  std::function<void(const std::string&)> store;
};
void SetRestoreTokenStore(RestoreTokenStore store);

// A source of `backend` for the calling thread. An X11 source throws
// std::runtime_error when no display can be opened; a portal source never
// throws (its failures come through Failure()).
std::unique_ptr<FrameSource> MakeFrameSource(CaptureBackend backend);

}  // namespace plat
