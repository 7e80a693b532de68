// In-window media player over libmpv: plays one video file inside a widget
// of the program (the widget's native X window is the display window).
//
// Thread contract: every member is called on the UI thread. libmpv runs its
// own threads; its wakeup callback only posts a queued call back to this
// object, and the events are read and handled on the UI thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <atomic>
#include <memory>

class QWidget;
struct mpv_handle;

namespace plat {

class MediaPlayer : public QObject {
  Q_OBJECT
 public:
  enum class Mode {
    NotOpen,  // no media open
    Stopped,  // open, not playing: after Open, after Stop, or at the end
    Playing,
    Paused,   // halted by Pause; Resume or Play goes on from here
  };

  explicit MediaPlayer(QObject* parent = nullptr);
  ~MediaPlayer() override;
  MediaPlayer(const MediaPlayer&) = delete;
  MediaPlayer& operator=(const MediaPlayer&) = delete;

  // Closes any open media, then opens `file` with `display` as display
  // window and waits (up to about 2 s, serving no other events) until the
  // file is loaded and its video size is known. The media stays stopped on
  // its first frame. Returns false with LastError() set when the file cannot
  // be opened or has no video; the player is then not open.
  bool Open(const QString& file, QWidget* display);
  // Stops and closes the open media; nothing when none is open.
  void Close();

  bool IsOpen() const { return static_cast<bool>(mpv_); }
  Mode GetMode() const;
  QString LastError() const { return lastError_; }
  QString FileName() const { return file_; }

  // Plays from the current position; at the end, from the beginning.
  bool Play();
  // Halts when playing; the last shown frame stays.
  bool Pause();
  // Goes on after Pause.
  bool Resume();
  // Halts and returns to the beginning (position 0).
  bool Stop();

  // The video's natural size in pixels (invalid when not open).
  QSize NaturalSize() const { return naturalSize_; }
  // The rectangle of the display window the video is drawn into. Until
  // SetDisplayRect it is (0, 0, natural width, natural height).
  QRect DisplayRect() const;
  // Draws the video into `rect` of the display window (aspect ratio kept);
  // only the part of `rect` inside the window is used. An empty rectangle
  // means the whole window.
  void SetDisplayRect(const QRect& rect);

  // Position and length in milliseconds (0 when not open or not known).
  qint64 PositionMs() const;
  qint64 LengthMs() const;

 signals:
  // Playback reached the end of the media (the last frame stays shown).
  void PlaybackFinished();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Destroys the core, then puts back the process's X error handler as it
  // was before the core was made (mpv's X11 output replaces it while open and
  // leaves Xlib's print-and-exit default behind when it closes).
  struct MpvDeleter {
    using ErasedHandler = void (*)();  // an XErrorHandler, kept out of this header
    MpvDeleter() noexcept : xErrorHandler(nullptr) {}
    explicit MpvDeleter(ErasedHandler saved) noexcept : xErrorHandler(saved) {}
    ErasedHandler xErrorHandler;
    void operator()(mpv_handle* h) const;
  };
  using MpvPtr = std::unique_ptr<mpv_handle, MpvDeleter>;

  bool Fail(const QString& text);
  bool SetFlag(const char* name, bool value);
  bool Seek(double seconds);
  void HandleEvents();
  void ApplyDisplayRect();
  double DoubleProperty(const char* name, double fallback) const;
  bool FlagProperty(const char* name) const;

  MpvPtr mpv_;
  QPointer<QWidget> display_;
  QString file_;
  QString lastError_;
  QSize naturalSize_;
  QRect displayRect_;
  bool userPaused_ = false;      // halted by Pause (not by Stop or the end)
  bool eof_ = false;             // the end was reached and not left yet
  qint64 pendingPosMs_ = -1;     // target of a seek not finished yet
  QMetaObject::Connection displayGone_;
  // Set by mpv's threads when a queued HandleEvents is on its way, so a burst
  // of wakeups posts one call.
  std::atomic<bool> wakeupPending_{false};
};

}  // namespace plat
