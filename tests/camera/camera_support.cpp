/*
 * Gives the camera tests a ready camera, a window to film and readings of the recorded files. The
 * probes start ffprobe or ffmpeg through Run and parse what it prints, so a failed tool shows up
 * as an empty list, zero seconds or a null picture, not as an error. CameraFixture wires the
 * camera's events to its own members, which the tests compare after the recording. The waits run
 * Qt's event loop, so pending events are handled meanwhile.
 */
#include "tests/camera/camera_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTest>
#include <cmath>
#include <cstring>

#include "platform/ffmpeg/vfw.h"

namespace camtest {

QByteArray Run(const QString& program, const QStringList& args, int timeoutMs) {
  QProcess p;
  p.start(program, args);
  // A program that is missing, overruns the limit, crashes or exits non-zero gives the same empty
  // result as one that prints nothing. After a timeout the QProcess destructor kills the child.
  if (!p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
    return {};
  return p.readAllStandardOutput();
}

QStringList StreamKinds(const QString& file) {
  const QString out = QString::fromUtf8(Run("ffprobe", {"-v", "error", "-show_entries",
                                                        "stream=codec_type", "-of", "csv=p=0", file}));
  return out.split('\n', Qt::SkipEmptyParts);
}

QString VideoField(const QString& file, const QString& field) {
  return QString::fromUtf8(Run("ffprobe", {"-v", "error", "-select_streams", "v:0",
                                           "-show_entries", "stream=" + field, "-of",
                                           "default=nw=1:nk=1", file}))
      .trimmed();
}

double DurationSeconds(const QString& file) {
  return QString::fromUtf8(Run("ffprobe", {"-v", "error", "-show_entries", "format=duration",
                                           "-of", "default=nw=1:nk=1", file}))
      .trimmed()
      .toDouble();
}

QImage DecodeFrame(const QString& file, int n, int width, int height) {
  // select counts pictures from 0. The comma is escaped because a bare one would end the filter in
  // ffmpeg's filter syntax.
  const QByteArray raw =
      Run("ffmpeg", {"-v", "error", "-i", file, "-map", "0:v:0", "-vf",
                     QString("select=eq(n\\,%1)").arg(n), "-frames:v", "1", "-f", "rawvideo",
                     "-pix_fmt", "rgb24", "-"});
  // Nothing is scaled here, so width and height must be the video's own: 320 x 240 needs 230400
  // bytes. An n past the last frame gives no bytes and ends here too.
  if (raw.size() != width * height * 3) return {};
  QImage img(width, height, QImage::Format_RGB888);
  // QImage pads its rows to a multiple of 4 bytes and the raw output doesn't: at width 301 a row
  // is 903 bytes in raw and 904 in img.
  for (int y = 0; y < height; ++y)
    std::memcpy(img.scanLine(y), raw.constData() + static_cast<size_t>(y) * width * 3,
                static_cast<size_t>(width) * 3);
  return img;
}

std::vector<QImage> DecodeAllFrames(const QString& file, int width, int height) {
  // One picture per position: an empty chunk repeats the picture before it
  // (constant frame rate output duplicates for the gaps).
  const QByteArray raw = Run("ffmpeg", {"-v", "error", "-i", file, "-map", "0:v:0", "-fps_mode",
                                        "cfr", "-vf", QString("scale=%1:%2").arg(width).arg(height),
                                        "-f", "rawvideo", "-pix_fmt", "rgb24", "-"},
                             300000);
  std::vector<QImage> frames;
  const qsizetype size = static_cast<qsizetype>(width) * height * 3;
  for (qsizetype at = 0; at + size <= raw.size(); at += size) {
    QImage img(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
      std::memcpy(img.scanLine(y), raw.constData() + at + static_cast<qsizetype>(y) * width * 3,
                  static_cast<size_t>(width) * 3);
    frames.push_back(img);
  }
  return frames;
}

std::vector<int16_t> DecodeSound(const QString& file, int rate) {
  const QByteArray raw = Run("ffmpeg", {"-v", "error", "-i", file, "-map", "0:a:0", "-ac", "1",
                                        "-ar", QString::number(rate), "-f", "s16le", "-"},
                             300000);
  std::vector<int16_t> s(static_cast<size_t>(raw.size()) / 2);
  std::memcpy(s.data(), raw.constData(), s.size() * 2);
  return s;
}

// Samples 3 and -4 give sqrt(25 / 2), about 3.54. The default end, SIZE_MAX, is cut to the sample
// count, and an empty range returns 0 instead of dividing by zero.
double Rms(const std::vector<int16_t>& s, size_t from, size_t to) {
  to = std::min(to, s.size());
  if (from >= to) return 0;
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
  return std::sqrt(sum / double(to - from));
}

void FixRegion(quillo::TScreenCamera& camera, const QRect& where) {
  camera.ScreenRegion = quillo::FixedStable;
  camera.ScreenLeft = where.left();
  camera.ScreenTop = where.top();
  camera.ScreenWidth = where.width();
  camera.ScreenHeight = where.height();
}

std::unique_ptr<QWidget> ColourWindow(const QRect& where, const QColor& colour) {
  auto w = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                                  Qt::X11BypassWindowManagerHint);
  w->setAttribute(Qt::WA_ShowWithoutActivating);
  QPalette pal;
  pal.setColor(QPalette::Window, colour);
  w->setPalette(pal);
  w->setAutoFillBackground(true);
  w->setGeometry(where);
  w->show();
  // Gives the window time to be mapped and painted before a recording looks at it.
  QTest::qWait(300);
  return w;
}

CameraFixture::CameraFixture() {
  previous = plat::SetMessageBoxPresenter([this](const plat::MessageBoxRequest& r) {
    questions << r.text;
    return answer;
  });
  camera = std::make_unique<quillo::TScreenCamera>([] {});
  camera->MinimizeAppOnStart = false;
  camera->RestoreAppOnStop = false;
  camera->OnError = [this](quillo::TScreenCamera*, const QString& m) { errors << m; };
  camera->OnStart = [this](quillo::TScreenCamera*) { ++starts; };
  camera->OnStop = [this](quillo::TScreenCamera*) { ++stops; };
  camera->OnSaving = [this](quillo::TScreenCamera*, int percent, const QString& caption, bool&) {
    if (percent == 100) savings << caption;
  };
}

CameraFixture::~CameraFixture() {
  // The camera goes first: destroying it during a recording still fires OnStop, which needs the
  // counters, and as the first member it would otherwise outlive them.
  camera.reset();
  plat::SetMessageBoxPresenter(previous);
}

bool CameraFixture::RecordFor(const QString& file, int ms) {
  if (!camera->StartRecording(file)) return false;
  // The result is not checked, so true means started, not recorded. Waiting here makes ms count
  // from the first frame, which may come late with sound.
  WaitForFrames();
  QTest::qWait(ms);
  camera->StopRecording();
  camera->WaitForRecordingThread();
  return true;
}

bool CameraFixture::WaitForFrames() {
  QElapsedTimer t;
  t.start();
  // After an earlier recording its count can still be there and end the wait at once. A recording
  // that ends before its first frame stops the wait through RecordingThreadRuns, without using up
  // the 10 s.
  while (camera->CapturedFrames == 0 && camera->RecordingThreadRuns() && t.elapsed() < 10000)
    QTest::qWait(10);
  return camera->CapturedFrames > 0;
}

int CameraFixture::CatalogueIndex(const char* fourcc) const {
  const plat::FOURCC code = plat::mmioFOURCC(fourcc[0], fourcc[1], fourcc[2], fourcc[3]);
  for (int i = 0; i < camera->CompressorCount(); ++i)
    if (camera->Compressor(i).fccHandler == code) return i;
  return -1;
}

}  // namespace camtest
