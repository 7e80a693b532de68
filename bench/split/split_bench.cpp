// Benchmark: splitting a 1920x1080 recording into BMP pictures through the
// main window (decoding, the 24-bit BMP files, the picture list, the view
// and the messages run after every frame) against
//   ffmpeg -i rec.avi img/Frame%02d.bmp
// on the same file in the same run. For each compressor: pictures per second
// of both sides (the median of the runs) and the ratio ours / ffmpeg.
//
//   split_bench [--dir D] [--frames N] [--runs R] [--only MSVC,H264]
//
// The recordings are made first through the AVI service from pictures that
// look like a screen: text in windows that scroll and move.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "app/frm_main.h"
#include "platform/core/dib.h"
#include "platform/ffmpeg/avi_read.h"
#include "platform/ffmpeg/avifile.h"
#include "platform/ffmpeg/vfw.h"

namespace {

// At 24 bits a row is 1920 * 3 = 5760 bytes, already a multiple of 4, so neither the QImage rows
// nor the DIB rows carry padding. Another width must keep the row copies in MakeRecording in step
// with that.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Frame `i`: a desktop with two windows of text, one scrolling, one moving.
void DrawScreen(QImage& img, int i) {
  // The picture depends on i alone, so every compressor gets the same frames.
  QPainter p(&img);
  p.fillRect(img.rect(), QColor(0x3a, 0x6e, 0xa5));
  // The x position wraps after 50 frames: frame 0 is at 80, frame 49 at 668, frame 50 back at 80.
  // The right edge reaches 1568 at most, inside the screen.
  const QRect a(80 + (i * 12) % 600, 60, 900, 700);
  const QRect b(1000, 300, 820, 640);
  for (const QRect& r : {a, b}) {
    p.fillRect(r.adjusted(6, 6, 6, 6), QColor(0, 0, 0, 90));
    p.fillRect(r, Qt::white);
    p.fillRect(QRect(r.topLeft(), QSize(r.width(), 28)), QColor(0x2d, 0x5f, 0x9e));
  }
  p.setFont(QFont("DejaVu Sans Mono", 10));
  p.setPen(Qt::black);
  // Forty lines fit both windows: the last baselines are at 60 + 48 + 39 * 16 = 732 and 300 + 48 +
  // 39 * 15 = 933, above the bottom edges at 760 and 940.
  for (int line = 0; line < 40; ++line) {
    const int n = line + i;  // the text of window a scrolls by one line per frame
    p.drawText(a.left() + 10, a.top() + 48 + line * 16,
               QString("%1  void Frame%2(int x) { return x * %3 + %4; }  // 屏幕录像")
                   .arg(n, 5).arg(n % 97).arg(n * 7 % 13).arg(n % 31));
    p.drawText(b.left() + 10, b.top() + 48 + line * 15,
               QString("line %1: the quick brown fox jumps over the lazy dog").arg(line));
  }
}

// Returns false with the reason in error as soon as one step fails; what was written to path until
// then stays there.
bool MakeRecording(const QString& path, uint32_t handler, int frames, QString& error) {
  using namespace plat;
  auto dib = PackedDib::Create(kWidth, kHeight, 24);
  // BGR888 stores blue, green, red in memory as a 24-bit DIB does, so rows are copied without a
  // conversion.
  QImage img(kWidth, kHeight, QImage::Format_BGR888);
  PAVIFILE file;
  PAVISTREAM stream, compressed;
  if (AVIFileOpen(file, path.toStdString(), OF_WRITE | OF_CREATE) != AVIERR_OK) {
    error = "cannot create " + path;
    return false;
  }
  AVISTREAMINFO info;
  info.fccType = streamtypeVIDEO;
  info.dwScale = 1;
  // Ten frames a second: 60 frames make a recording of 6 s.
  info.dwRate = 10;
  info.dwSuggestedBufferSize = dib->Header()->biSizeImage;
  info.rcFrame = {0, 0, kWidth, kHeight};
  AVICOMPRESSOPTIONS o;
  o.fccType = streamtypeVIDEO;
  o.fccHandler = handler;
  o.dwKeyFrameEvery = 5;
  o.dwQuality = 6550;
  o.dwFlags = AVICOMPRESSF_KEYFRAMES | AVICOMPRESSF_VALID;
  // The order matters: the compressed stream wraps the plain one, and the format has to be set
  // before the first write. The first call that fails ends the chain.
  if (AVIFileCreateStream(file, stream, info) != AVIERR_OK ||
      AVIMakeCompressedStream(compressed, stream, &o) != AVIERR_OK ||
      AVIStreamSetFormat(compressed, 0, dib->Data(), static_cast<int32_t>(dib->FormatSize())) != AVIERR_OK) {
    error = "compressor " + QString::fromStdString(FourccText(handler)) + " will not open: " +
            QString::fromStdString(AVIStreamErrorText(compressed));
    return false;
  }
  for (int i = 0; i < frames; ++i) {
    DrawScreen(img, i);
    for (int y = 0; y < kHeight; ++y) std::memcpy(dib->TopRow(y), img.constScanLine(y), kWidth * 3);
    if (AVIStreamWrite(compressed, i, 1, dib->Bits(), static_cast<int32_t>(dib->Header()->biSizeImage), 0) !=
        AVIERR_OK) {
      error = QString::fromStdString(AVIStreamErrorText(compressed));
      return false;
    }
  }
  return true;
}

// Takes a copy, so the caller's order of runs survives the sort. An even count gives the upper of
// the two middle values: 10, 20, 30, 40 gives 30.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// A folder that does not exist counts as 0.
int CountFiles(const QString& folder) {
  return static_cast<int>(QDir(folder).entryList({"Frame*.bmp", "Frame*.BMP"}, QDir::Files).size());
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QString dir = QDir::temp().filePath("split-bench");
  int frames = 60, runs = 3;
  QStringList only = {"MSVC", "H264"};
  const QStringList args = app.arguments();
  // Each option takes a value, so the loop stops before the last argument and a name standing
  // there alone is ignored.
  for (int i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == "--dir") dir = args[++i];
    else if (args[i] == "--frames") frames = args[++i].toInt();
    else if (args[i] == "--runs") runs = args[++i].toInt();
    else if (args[i] == "--only") only = args[++i].split(',');
  }
  QDir().mkpath(dir);
  const QString ini = dir + "/defualt.ini";
  QFile f(ini);
  if (f.open(QIODevice::WriteOnly)) f.write(("[default]\nPicPath=" + dir + "/\n").toUtf8());
  f.close();
  // Set before the window is constructed, so the bench's own ini is in force from the constructor
  // on.
  quillo::TFrmMain::SetSettingsFileOverride(ini);
  quillo::TFrmMain w;
  w.showMaximized();
  QApplication::processEvents();

  std::printf("split of %d frames of %dx%d, %d runs each, median pictures per second\n", frames, kWidth,
              kHeight, runs);
  std::printf("%-6s %10s %10s %8s %10s %10s\n", "codec", "ours", "ffmpeg", "ratio", "decode", "MB/rec");
  for (const QString& code : only) {
    // Pads short codes with spaces to four characters, so c[0] to c[3] exist: "DIB" becomes "DIB
    // ".
    const QByteArray c = code.leftJustified(4, ' ').toLatin1();
    const uint32_t handler = plat::mmioFOURCC(c[0], c[1], c[2], c[3]);
    const QString sub = dir + "/" + code.trimmed();
    QDir(sub).removeRecursively();
    QDir().mkpath(sub);
    const QString rec = sub + "/rec.avi";
    QString error;
    if (!MakeRecording(rec, handler, frames, error)) {
      std::printf("%-6s %s\n", qPrintable(code), qPrintable(error));
      continue;
    }
    std::vector<double> ours, peer, decode;
    int oursFiles = 0, peerFiles = 0;
    for (int r = 0; r < runs; ++r) {
      // Removed before the timer starts: the deletion costs no measured time, and CountFiles
      // cannot count pictures of an earlier run.
      QDir(sub + "/img").removeRecursively();
      w.BitmapListBox->clear();
      QElapsedTimer t;
      t.start();
      w.SplitAviToPictures(rec, true);
      // The rate uses the requested frame count, not the files found: 60 frames in 1.5 s give 40.
      // The count check after the runs shows when that does not hold.
      ours.push_back(frames / (t.nsecsElapsed() / 1e9));
      oursFiles = CountFiles(sub + "/img");
      t.restart();
      // Decodes the same file without writing pictures, to show how much of the split is decoding.
      plat::AviDecodeAllFrames(rec.toStdString());
      decode.push_back(frames / (t.nsecsElapsed() / 1e9));

      const QString out = sub + "/ffmpeg-img";
      QDir(out).removeRecursively();
      // ffmpeg does not create the output folder itself.
      QDir().mkpath(out);
      t.restart();
      // Blocks until ffmpeg ends, so its process start is part of the time. A negative code means
      // it crashed or could not be started. With -y it never stops to ask about overwriting.
      const int rc = QProcess::execute("ffmpeg", {"-v", "error", "-y", "-i", rec, out + "/Frame%02d.bmp"});
      const double s = t.nsecsElapsed() / 1e9;
      if (rc != 0) {
        std::printf("%-6s ffmpeg failed (%d)\n", qPrintable(code), rc);
        break;
      }
      peer.push_back(frames / s);
      peerFiles = CountFiles(out);
    }
    // The counts are those of the last run that got as far as counting; if ffmpeg fails in the
    // first run, its count is still 0 and this line appears too.
    if (oursFiles != frames || peerFiles != frames)
      std::printf("%-6s pictures written: ours %d, ffmpeg %d, of %d\n", qPrintable(code), oursFiles, peerFiles,
                  frames);
    const double o = Median(ours), p = Median(peer);
    // Without a successful ffmpeg run p is 0, and the ratio prints as 0 instead of dividing by it.
    std::printf("%-6s %10.1f %10.1f %8.2f %10.1f %10.1f\n", qPrintable(code), o, p, p > 0 ? o / p : 0,
                Median(decode), QFileInfo(rec).size() / 1e6);
    // Only the pictures go; rec.avi stays until the next start with this folder and compressor.
    QDir(sub + "/img").removeRecursively();
    QDir(sub + "/ffmpeg-img").removeRecursively();
  }
  quillo::TFrmMain::SetSettingsFileOverride(QString());
  return 0;
}
