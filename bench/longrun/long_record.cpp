// Records the whole screen through the silent recorder with one catalogue
// entry until the file reaches a size, over a full-screen picture that
// changes every frame, then finishes it. Used by scripts/long-check.
//   long_record <handler code, e.g. "DIB "> <file> <bytes> <time limit s>
// Prints "frames=<written> positions=<last index + 1> seconds=<recorded>".
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <cstdio>

#include "platform/ffmpeg/vfw.h"
#include "platform/qt/message_box.h"
#include "recorder/record_thread.h"
#include "recorder/screen_cam_ns.h"

namespace {

// Paints sixteen vertical bands of 120 pixels, which together span the 1920-pixel width, and
// prints the step number in the middle.
class Moving : public QWidget {
 public:
  Moving() : QWidget(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint) {
    setGeometry(0, 0, 1920, 1080);
    // The timer only advances the step and asks for a repaint, so the drawing depends on nothing
    // but step_.
    timer_.callOnTimeout(this, [this] {
      ++step_;
      update();
    });
    timer_.start(50);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // Band i starts at i * 120 and moves 7 pixels a step, modulo 1920: at step 2 the last band
    // starts at 1800 + 14 = 1814.
    for (int i = 0; i < 16; ++i)
      p.fillRect(QRect(((i * 120 + step_ * 7) % 1920), 0, 120, 1080),
                 QColor::fromHsv((i * 22 + step_) % 360, 200, 230));
    p.setPen(Qt::black);
    p.drawText(rect(), Qt::AlignCenter, QString::number(step_));
  }

 private:
  QTimer timer_;
  int step_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 5) {
    std::fprintf(stderr, "usage: long_record <handler> <file> <bytes> <seconds>\n");
    return 2;
  }
  // Padding to four characters lets "DIB" match "DIB " and makes code[0] to code[3] valid for a
  // shorter argument.
  const QByteArray code = QByteArray(argv[1]).leftJustified(4, ' ').left(4);
  const QString file = QString::fromLocal8Bit(argv[2]);
  const qint64 bytes = QByteArray(argv[3]).toLongLong();
  const int limit = QByteArray(argv[4]).toInt();
  // Nobody is there to answer a message box, so its text goes to stderr and the answer is No.
  plat::SetMessageBoxPresenter([](const plat::MessageBoxRequest& r) {
    std::fprintf(stderr, "message: %s\n", r.text.toUtf8().constData());
    return plat::IDNO;
  });
  Moving screen;
  screen.show();
  QWidget owner;
  quillo::TScreenCamNS cam(&owner);
  cam.ShowFrameWindow = false;
  cam.EnumerateCompressors();
  for (int i = 0; i < cam.CompressorCount; ++i)
    if (cam.Compressors[static_cast<size_t>(i)].fccHandler ==
        plat::mmioFOURCC(code[0], code[1], code[2], code[3]))
      cam.CompressorIndex = i;
  if (cam.CompressorIndex < 0) {
    std::fprintf(stderr, "no compressor %s\n", code.constData());
    return 2;
  }
  // The clock stays invalid until recording has been started; the poll below uses that as its
  // signal to begin checking.
  QElapsedTimer clock;
  QTimer::singleShot(500, [&] {
    cam.StartRecording(&screen, file);
    clock.start();
  });
  QTimer poll;
  poll.callOnTimeout([&] {
    if (!clock.isValid()) return;
    // Three things end the run: the file size, the time limit, or a recorder that is no longer
    // recording.
    if (QFileInfo(file).size() >= bytes || clock.elapsed() > limit * 1000 || !cam.Recording) {
      poll.stop();
      cam.StopRecording();
      // The counters are read after the record thread has ended, so they are final.
      if (cam.RecordThread) cam.RecordThread->WaitFor();
      std::printf("frames=%d positions=%d seconds=%.1f\n", cam.WrittenFrames.load(),
                  cam.FrameIndex.load() + 1, clock.elapsed() / 1000.0);
      app.quit();
    }
  });
  poll.start(200);
  return app.exec();
}
