#include "platform/mpv/media_player.h"

#include <mpv/client.h>

#include <QDeadlineTimer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QWidget>
#include <clocale>
#include <cmath>

// Last: Xlib's macros (None, Bool, Status) must not meet the headers above.
#include <X11/Xlib.h>

namespace plat {

namespace {

// How long Open waits for the file to be loaded and its size to be known.
constexpr int kOpenTimeoutMs = 2000;

// Reply id of the "eof-reached" observation.
constexpr uint64_t kEofObserver = 1;

// Options set before the core starts: embedded, quiet, no user config, no
// scripts, no key or mouse bindings, no on-screen display, software video
// output that works on any X server (also a virtual one), sound only where a
// sound output opens.
struct Option {
  const char* name;
  const char* value;
};
constexpr Option kOptions[] = {
    {"config", "no"},
    {"terminal", "no"},
    {"msg-level", "all=no"},
    {"load-scripts", "no"},
    {"osc", "no"},
    {"ytdl", "no"},
    {"input-default-bindings", "no"},
    {"input-vo-keyboard", "no"},
    {"input-cursor", "no"},
    {"cursor-autohide", "no"},
    {"osd-level", "0"},
    {"osd-bar", "no"},
    {"vo", "x11,gpu"},
    {"gpu-sw", "yes"},
    {"hwdec", "no"},
    {"ao", "pulse,alsa,null"},
    {"audio-fallback-to-null", "yes"},
    {"keep-open", "always"},
    {"pause", "yes"},
    {"idle", "yes"},
    {"force-window", "no"},
    {"background", "#000000"},
};

QString MpvError(int code) { return QString::fromUtf8(mpv_error_string(code)); }

// Xlib has no getter for its process-wide error handler: read it by swapping
// in the default and straight back (an error arriving in between gets Xlib's
// default treatment).
using ErasedHandler = void (*)();
ErasedHandler CurrentXErrorHandler() {
  const XErrorHandler current = XSetErrorHandler(nullptr);
  XSetErrorHandler(current);
  return reinterpret_cast<ErasedHandler>(current);
}

}  // namespace

void MediaPlayer::MpvDeleter::operator()(mpv_handle* h) const {
  // No wakeup may reach the player after this; mpv calls the callback under
  // its own lock, so once this returns no callback is running either.
  mpv_set_wakeup_callback(h, nullptr, nullptr);
  mpv_terminate_destroy(h);
  if (xErrorHandler) XSetErrorHandler(reinterpret_cast<XErrorHandler>(xErrorHandler));
}

MediaPlayer::MediaPlayer(QObject* parent) : QObject(parent) {
  // libmpv refuses to start unless numbers are formatted the C way; Qt may
  // have set the locale from the environment.
  std::setlocale(LC_NUMERIC, "C");
}

MediaPlayer::~MediaPlayer() { Close(); }

bool MediaPlayer::Fail(const QString& text) {
  lastError_ = text;
  Close();
  return false;
}

bool MediaPlayer::Open(const QString& file, QWidget* display) {
  Close();
  lastError_.clear();
  std::setlocale(LC_NUMERIC, "C");
  if (!display) return Fail(QStringLiteral("no display window"));
  if (!QFileInfo(file).isFile()) return Fail(QStringLiteral("file not found: %1").arg(file));

  MpvPtr h(mpv_create(), MpvDeleter(CurrentXErrorHandler()));
  if (!h) return Fail(QStringLiteral("mpv_create failed"));

  // The display needs a native X window for mpv to draw into.
  int64_t wid = static_cast<int64_t>(display->winId());
  int rc = mpv_set_option(h.get(), "wid", MPV_FORMAT_INT64, &wid);
  if (rc < 0) return Fail(QStringLiteral("wid: %1").arg(MpvError(rc)));
  for (const Option& o : kOptions) {
    rc = mpv_set_option_string(h.get(), o.name, o.value);
    if (rc < 0) return Fail(QStringLiteral("%1: %2").arg(o.name, MpvError(rc)));
  }
  rc = mpv_initialize(h.get());
  if (rc < 0) return Fail(QStringLiteral("mpv_initialize: %1").arg(MpvError(rc)));
  mpv_observe_property(h.get(), kEofObserver, "eof-reached", MPV_FORMAT_FLAG);

  const QByteArray path = QFile::encodeName(QFileInfo(file).absoluteFilePath());
  const char* cmd[] = {"loadfile", path.constData(), "replace", nullptr};
  rc = mpv_command(h.get(), cmd);
  if (rc < 0) return Fail(QStringLiteral("loadfile: %1").arg(MpvError(rc)));

  // Wait for the file to load and the first frame's size, serving nothing
  // else, so the caller can read the size right after Open.
  QDeadlineTimer deadline(kOpenTimeoutMs);
  bool loaded = false;
  for (;;) {
    const qint64 left = deadline.remainingTime();
    if (left <= 0) {
      return Fail(loaded ? QStringLiteral("no video in %1").arg(file)
                         : QStringLiteral("timed out opening %1").arg(file));
    }
    mpv_event* ev = mpv_wait_event(h.get(), static_cast<double>(left) / 1000.0);
    if (ev->event_id == MPV_EVENT_END_FILE) {
      const auto* end = static_cast<const mpv_event_end_file*>(ev->data);
      const QString why = end && end->reason == MPV_END_FILE_REASON_ERROR
                              ? MpvError(end->error)
                              : QStringLiteral("playback ended");
      return Fail(QStringLiteral("cannot open %1: %2").arg(file, why));
    }
    if (ev->event_id == MPV_EVENT_SHUTDOWN) return Fail(QStringLiteral("mpv shut down"));
    if (ev->event_id == MPV_EVENT_FILE_LOADED) {
      loaded = true;
      char* vid = mpv_get_property_string(h.get(), "vid");
      const bool hasVideo = vid && qstrcmp(vid, "no") != 0;
      mpv_free(vid);
      if (!hasVideo) return Fail(QStringLiteral("no video in %1").arg(file));
    }
    if (!loaded) continue;
    int64_t w = 0, hgt = 0;
    if (mpv_get_property(h.get(), "width", MPV_FORMAT_INT64, &w) >= 0 &&
        mpv_get_property(h.get(), "height", MPV_FORMAT_INT64, &hgt) >= 0 && w > 0 && hgt > 0) {
      naturalSize_ = QSize(static_cast<int>(w), static_cast<int>(hgt));
      break;
    }
  }

  mpv_ = std::move(h);
  display_ = display;
  file_ = file;
  userPaused_ = false;
  eof_ = false;
  pendingPosMs_ = -1;
  displayRect_ = QRect();
  display->installEventFilter(this);
  // A display window destroyed under the player closes it: mpv must not be
  // left drawing into a window that no longer exists.
  displayGone_ = connect(display, &QObject::destroyed, this, &MediaPlayer::Close);

  // From here on events are read on the UI thread, woken by mpv.
  wakeupPending_.store(false);
  mpv_set_wakeup_callback(
      mpv_.get(),
      [](void* ctx) {
        auto* self = static_cast<MediaPlayer*>(ctx);
        if (self->wakeupPending_.exchange(true)) return;
        QMetaObject::invokeMethod(self, &MediaPlayer::HandleEvents, Qt::QueuedConnection);
      },
      this);
  QMetaObject::invokeMethod(this, &MediaPlayer::HandleEvents, Qt::QueuedConnection);
  return true;
}

void MediaPlayer::Close() {
  disconnect(displayGone_);
  if (display_) display_->removeEventFilter(this);
  display_.clear();
  mpv_.reset();
  file_.clear();
  naturalSize_ = QSize();
  displayRect_ = QRect();
  userPaused_ = false;
  eof_ = false;
  pendingPosMs_ = -1;
}

void MediaPlayer::HandleEvents() {
  wakeupPending_.store(false);
  while (mpv_) {
    mpv_event* ev = mpv_wait_event(mpv_.get(), 0);
    if (ev->event_id == MPV_EVENT_NONE) break;
    switch (ev->event_id) {
      case MPV_EVENT_PROPERTY_CHANGE:
        if (ev->reply_userdata == kEofObserver) {
          const auto* prop = static_cast<const mpv_event_property*>(ev->data);
          const bool atEnd = prop->format == MPV_FORMAT_FLAG && *static_cast<int*>(prop->data);
          if (atEnd && !eof_) {
            eof_ = true;
            // Halt at the end ourselves: with a sound track mpv does not
            // always pause there by itself, and Play is what goes on.
            SetFlag("pause", true);
            emit PlaybackFinished();
            if (!mpv_) return;  // a slot closed the player
          } else if (!atEnd) {
            eof_ = false;
          }
        }
        break;
      case MPV_EVENT_PLAYBACK_RESTART:
        pendingPosMs_ = -1;
        break;
      case MPV_EVENT_VIDEO_RECONFIG:
        ApplyDisplayRect();
        break;
      default:
        break;
    }
  }
}

bool MediaPlayer::SetFlag(const char* name, bool value) {
  if (!mpv_) return false;
  int flag = value ? 1 : 0;
  return mpv_set_property(mpv_.get(), name, MPV_FORMAT_FLAG, &flag) >= 0;
}

bool MediaPlayer::Seek(double seconds) {
  if (!mpv_) return false;
  const QByteArray target = QByteArray::number(seconds, 'f', 3);
  const char* cmd[] = {"seek", target.constData(), "absolute+exact", nullptr};
  if (mpv_command(mpv_.get(), cmd) < 0) return false;
  pendingPosMs_ = static_cast<qint64>(std::llround(seconds * 1000.0));
  eof_ = false;
  return true;
}

bool MediaPlayer::FlagProperty(const char* name) const {
  int flag = 0;
  if (!mpv_ || mpv_get_property(mpv_.get(), name, MPV_FORMAT_FLAG, &flag) < 0) return false;
  return flag != 0;
}

double MediaPlayer::DoubleProperty(const char* name, double fallback) const {
  double v = 0;
  if (!mpv_ || mpv_get_property(mpv_.get(), name, MPV_FORMAT_DOUBLE, &v) < 0) return fallback;
  return v;
}

MediaPlayer::Mode MediaPlayer::GetMode() const {
  if (!mpv_) return Mode::NotOpen;
  if (userPaused_) return Mode::Paused;
  if (FlagProperty("pause")) return Mode::Stopped;
  // At the end the last frame stays (keep-open); a seek on its way back
  // from the end already counts as having left it.
  if (pendingPosMs_ < 0 && FlagProperty("eof-reached")) return Mode::Stopped;
  return Mode::Playing;
}

bool MediaPlayer::Play() {
  if (!mpv_) return false;
  if (eof_ || FlagProperty("eof-reached")) {
    if (!Seek(0)) return false;
  }
  userPaused_ = false;
  return SetFlag("pause", false);
}

bool MediaPlayer::Pause() {
  if (GetMode() != Mode::Playing) return false;
  if (!SetFlag("pause", true)) return false;
  userPaused_ = true;
  return true;
}

bool MediaPlayer::Resume() {
  if (GetMode() != Mode::Paused) return false;
  userPaused_ = false;
  return SetFlag("pause", false);
}

bool MediaPlayer::Stop() {
  if (!mpv_) return false;
  userPaused_ = false;
  if (!SetFlag("pause", true)) return false;
  return Seek(0);
}

qint64 MediaPlayer::PositionMs() const {
  if (!mpv_) return 0;
  if (pendingPosMs_ >= 0) return pendingPosMs_;
  return static_cast<qint64>(std::llround(DoubleProperty("time-pos", 0.0) * 1000.0));
}

qint64 MediaPlayer::LengthMs() const {
  if (!mpv_) return 0;
  return static_cast<qint64>(std::llround(DoubleProperty("duration", 0.0) * 1000.0));
}

QRect MediaPlayer::DisplayRect() const {
  if (!mpv_) return QRect();
  if (displayRect_.isValid()) return displayRect_;
  return QRect(QPoint(0, 0), naturalSize_);
}

void MediaPlayer::SetDisplayRect(const QRect& rect) {
  displayRect_ = rect.isEmpty() ? QRect() : rect;
  ApplyDisplayRect();
}

void MediaPlayer::ApplyDisplayRect() {
  if (!mpv_ || !display_) return;
  // mpv places the video inside margins given as fractions of the window.
  double left = 0, top = 0, right = 0, bottom = 0;
  const QRect win = display_->rect();
  const QRect r = displayRect_.intersected(win);
  if (displayRect_.isValid() && !r.isEmpty() && win.width() > 0 && win.height() > 0) {
    left = double(r.left()) / win.width();
    top = double(r.top()) / win.height();
    right = double(win.right() - r.right()) / win.width();
    bottom = double(win.bottom() - r.bottom()) / win.height();
  }
  mpv_set_property(mpv_.get(), "video-margin-ratio-left", MPV_FORMAT_DOUBLE, &left);
  mpv_set_property(mpv_.get(), "video-margin-ratio-top", MPV_FORMAT_DOUBLE, &top);
  mpv_set_property(mpv_.get(), "video-margin-ratio-right", MPV_FORMAT_DOUBLE, &right);
  mpv_set_property(mpv_.get(), "video-margin-ratio-bottom", MPV_FORMAT_DOUBLE, &bottom);
}

bool MediaPlayer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == display_ && event->type() == QEvent::Resize) ApplyDisplayRect();
  return QObject::eventFilter(watched, event);
}

}  // namespace plat
