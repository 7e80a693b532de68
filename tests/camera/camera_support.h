// What the camera tests share: a camera with its events recorded and the
// message boxes answered, a window of a known colour on the screen, and
// probes of the files through ffprobe and ffmpeg (independent of the code
// under test).
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>
#include <atomic>
#include <csignal>
#include <sys/resource.h>
#include <memory>
#include <vector>

#include "camera/screen_camera.h"
#include "platform/qt/message_box.h"

namespace camtest {

// Runs a program, returns its standard output (empty on failure).
QByteArray Run(const QString& program, const QStringList& args, int timeoutMs = 60000);

// "video,audio" and the like: the kinds of the file's streams in order.
QStringList StreamKinds(const QString& file);
// A field of the first video stream ("width", "height", "nb_frames", ...).
QString VideoField(const QString& file, const QString& field);
double DurationSeconds(const QString& file);
// Frame `n` of the first video stream as an RGB picture (null on failure).
QImage DecodeFrame(const QString& file, int n, int width, int height);
// Every position of the video (a skipped one repeats the frame before),
// scaled to width x height.
std::vector<QImage> DecodeAllFrames(const QString& file, int width, int height);
// The sound as mono 16-bit samples at `rate`.
std::vector<int16_t> DecodeSound(const QString& file, int rate = 8000);
double Rms(const std::vector<int16_t>& s, size_t from = 0, size_t to = SIZE_MAX);

// A frameless window of one colour at a place of the screen.
std::unique_ptr<QWidget> ColourWindow(const QRect& where, const QColor& colour);

// A fixed region of the screen (X pixels), as the area recording sets it.
void FixRegion(quillo::TScreenCamera& camera, const QRect& where);

// A camera as the host sets it up, with its events and questions recorded.
struct CameraFixture {
  CameraFixture();
  ~CameraFixture();
  // Starts, waits until frames are written and `ms` more, stops and waits
  // for the thread. False when it did not start.
  bool RecordFor(const QString& file, int ms);
  // Waits until the capture cycle writes frames (the sound input may take
  // a moment to open); false when none came within 10 s.
  bool WaitForFrames();
  // Index of a catalogue entry by its handler code, -1 when absent.
  int CatalogueIndex(const char* fourcc) const;

  std::unique_ptr<quillo::TScreenCamera> camera;
  QStringList errors, questions, savings;
  int answer = plat::IDYES;
  std::atomic<int> stops{0}, starts{0};  // counted on the recording thread
  plat::MessageBoxPresenter previous;
  QTemporaryDir dir;
};

// A disk that fills up, as a file size limit of the process makes it: the
// writes fail as on a full disk (EFBIG), and nothing recorded is lost.
class FullDisk {
 public:
  FullDisk() {
    std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved_);
  }
  ~FullDisk() { Lift(); }
  void Limit(rlim_t bytes) {
    rlimit r = saved_;
    r.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &r);
  }
  void Lift() { setrlimit(RLIMIT_FSIZE, &saved_); }

 private:
  rlimit saved_{};
};

}  // namespace camtest
