// Screen camera benchmarks, each against a peer in the same run:
//
// record: the whole screen recorded through TScreenCamera with catalogue
//   entry 0 (H.264) and with 'MSVC', then with ffmpeg's x11grab and the same
//   encoder and settings; frames written per CPU-second of each, and the ratio.
// merge: a 10-minute video and its WAV sound saved into one AVI file through
//   the camera's merge (AVISaveV) and by `ffmpeg -i video.avi -i sound.wav
//   -map 0 -map 1 -c copy`; the median wall time of each, and the ratio.
//
// Needs an X display with moving content for `record` (run.sh provides one).
//
//   camera_bench [record|merge|all] [--seconds S] [--rate FPS] [--only H264,MSVC]
//                [--merge-seconds S] [--dir DIR]
//
// The screen's size is the display's (run.sh: BENCH_SCREEN=2560x1440).
#include <sys/resource.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "bench/recorder/ffmpeg_peer.h"
#include "camera/screen_camera.h"
#include "platform/core/dib.h"
#include "platform/ffmpeg/avi_merge.h"
#include "platform/qt/message_box.h"

namespace {

// Sums user and system time over every thread of this process, so work done on a recording thread
// counts too. ffmpeg runs as a separate process and is not in this figure. Only the difference of
// two readings is meaningful.
double ProcessCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The values here hold for any option missing from the command line. seconds is the length of each
// recording, once per side and entry; mergeSeconds is the length of the generated video and sound.
struct Options {
  std::string what = "all";
  double seconds = 10;
  int rate = 30;
  double mergeSeconds = 600;
  QString dir = "camera-bench-out";
  QStringList only;  // handler codes of the entries to record; empty: entry 0 and 'MSVC'
};

struct Ours {
  int written = 0;
  double cpu = 0, seconds = 0;
  QString error;
};

// Records one catalogue entry and measures it with the camera's own callbacks: OnStart and OnStop
// take the CPU readings, which bracket the recording more closely than the calls made here. The
// readings are atomic because the callbacks may run on another thread than the subtraction at the
// end.
Ours RecordOurs(quillo::TScreenCamera& cam, int index, const QString& file, double seconds) {
  Ours r;
  std::atomic<double> cpuStart{0}, cpuStop{0};
  QElapsedTimer wall;
  std::atomic<int64_t> stopAt{0};
  cam.OnStart = [&](quillo::TScreenCamera*) { cpuStart = ProcessCpuSeconds(); };
  cam.OnStop = [&](quillo::TScreenCamera*) {
    // Zero means not yet set, so a repeated OnStop keeps the first reading.
    if (cpuStop == 0) cpuStop = ProcessCpuSeconds();
  };
  cam.OnError = [&](quillo::TScreenCamera*, const QString& m) { r.error += m + " "; };
  cam.SelectedCompressor = index;
  QFile::remove(file);
  if (!cam.StartRecording(file)) {
    r.error = "not started";
    return r;
  }
  while (cam.CapturedFrames == 0 && cam.RecordingThreadRuns()) QTest::qWait(5);
  // The wall clock starts once a frame has been captured, which leaves start-up out of the wall
  // time. The wait above also ends when the recording thread stops without a frame, so a failed
  // recording cannot hang the run.
  wall.start();
  // qWait keeps handling Qt events while it waits; a plain sleep would stall whatever the camera
  // does through the event loop.
  QTest::qWait(static_cast<int>(seconds * 1000));
  cam.StopRecording();
  r.seconds = wall.elapsed() / 1000.0;
  r.written = cam.CapturedFrames;
  // cpuStop is set by OnStop, so the recording thread has to finish before the difference is
  // taken.
  cam.WaitForRecordingThread();
  r.cpu = cpuStop - cpuStart;
  return r;
}

// The format must take exactly one double; integer arguments are converted on the call. Text
// beyond 63 characters is cut.
std::string F(const char* f, double v) {
  char t[64];
  std::snprintf(t, sizeof t, f, v);
  return t;
}

void BenchRecord(const Options& o, std::ostream& table) {
  quillo::TScreenCamera cam([] {});
  cam.MinimizeAppOnStart = false;
  cam.RestoreAppOnStop = false;
  cam.DrawAreaCapture = false;
  cam.ScreenRegion = quillo::FullScreen;
  cam.SetPlayBack_FPS(o.rate);
  // Integer division gives the milliseconds per frame: 30 fps becomes 33.
  cam.SetRecord_MSPF(1000 / o.rate);
  cam.SetFullScreenRegion();
  cam.GetVideoCompressorNames();
  // The peer takes size, quality and key frame interval from the camera after it is set up, so
  // both sides do the same work. Changing a camera setting below this point would make the ratio
  // compare unlike recordings.
  bench::PeerSettings peer;
  peer.width = cam.ScreenWidth;
  peer.height = cam.ScreenHeight;
  peer.quality = cam.CompressionQuality();
  peer.keyFrameInterval = cam.KeyFramesEvery;
  peer.rate = o.rate;
  peer.seconds = o.seconds;
  peer.display = qEnvironmentVariable("DISPLAY").toStdString();
  table << "Screen camera vs ffmpeg x11grab, " << peer.width << "x" << peer.height << ", "
        << o.seconds << " s each at " << o.rate << " fps, quality " << peer.quality
        << ", key frame every " << peer.keyFrameInterval << "\n"
        << "f/cpu-s = frames written per CPU-second (ours: the process from OnStart to OnStop;"
           " ffmpeg: its process)\n\n"
        << "entry | ours frames  cpu-s  f/cpu-s | ffmpeg frames  cpu-s  f/cpu-s | ratio\n";
  // 0 is a real catalogue index, while -2 asks for a search by handler code. If the search finds
  // nothing, i stays -2 and the range check skips the entry.
  for (int index : {0, -2}) {
    int i = index;
    if (index == -2)
      for (int k = 0; k < cam.CompressorCount(); ++k)
        if (cam.Compressor(k).fccHandler == quillo::TScreenCamera::DefaultFourCC) i = k;
    if (i < 0 || i >= cam.CompressorCount()) continue;
    const std::string fourcc = plat::FourccText(cam.Compressor(i).fccHandler);
    // The list can only narrow the two entries tried here, not add others. The code is trimmed
    // first, so one padded with spaces matches its short form.
    if (!o.only.isEmpty() && !o.only.contains(QString::fromStdString(fourcc).trimmed())) continue;
    const QString oursFile = o.dir + "/ours-" + QString::fromStdString(fourcc) + ".avi";
    const QString peerFile = o.dir + "/ffmpeg-" + QString::fromStdString(fourcc) + ".avi";
    // The two recordings run one after the other, so neither takes CPU time from its rival.
    const Ours ours = RecordOurs(cam, i, oursFile, o.seconds);
    const bench::PeerResult theirs =
        bench::RunPeer(fourcc, peer, peerFile.toStdString(), (o.dir + "/progress.txt").toStdString());
    // Repeated frames are taken off, so ffmpeg is credited only with distinct pictures.
    const int peerFrames = theirs.packets - theirs.duplicated;
    // A side without CPU time gets rate 0 instead of a division by zero, and a peer rate of 0
    // prints n/a. With 300 frames in 6 s against 300 in 10 s the rates are 50 and 30 and the ratio
    // is 1.67; above 1 the camera is the cheaper one.
    const double oursRate = ours.cpu > 0 ? ours.written / ours.cpu : 0;
    const double peerRate = theirs.cpuSeconds > 0 ? peerFrames / theirs.cpuSeconds : 0;
    std::ostringstream line;
    line << fourcc << "  | " << F("%11.0f", ours.written) << F("%7.2f", ours.cpu)
         << F("%9.1f", oursRate) << " | " << F("%13.0f", peerFrames)
         << F("%7.2f", theirs.cpuSeconds) << F("%9.1f", peerRate) << " | "
         << (peerRate > 0 ? F("%5.2f", oursRate / peerRate) : std::string("n/a")) << "\n";
    if (!ours.error.isEmpty()) line << "  ours: " << ours.error.toStdString() << "\n";
    if (!theirs.ok) line << "  ffmpeg: " << theirs.error << "\n";
    line << "  peer: " << theirs.commandLine << "\n";
    table << line.str();
    std::cout << line.str() << std::flush;
    QFile::remove(oursFile);
    QFile::remove(peerFile);
  }
}

// Takes its own copy, so sorting leaves the caller's order alone. The list must not be empty.
// Three values give index 1, the middle one; an even count gives the upper of the two middle
// values.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Builds the two inputs if they are absent, then times both merges three times in turn, so that a
// change in the machine's load falls on both. The inputs stay in the directory for later runs,
// while the merged files are removed.
void BenchMerge(const Options& o, std::ostream& table) {
  const QString video = o.dir + "/video.avi", sound = o.dir + "/sound.wav";
  const QString len = QString::number(o.mergeSeconds);
  // A recording as the camera leaves it, written by the same AVI service:
  // 200 positions a second of which one in about seven holds a frame (a
  // capture cycle of ~35 ms), the rest empty chunks; Motion JPEG of a
  // 640 x 360 test picture that changes every frame.
  if (!QFile::exists(video)) {
    plat::PAVIFILE file;
    plat::PAVISTREAM stream, compressed;
    plat::AVIFileOpen(file, video.toStdString(), plat::OF_WRITE | plat::OF_CREATE);
    auto dib = plat::PackedDib::Create(640, 360, 32);
    plat::AVISTREAMINFO info{};
    info.fccType = plat::streamtypeVIDEO;
    info.dwScale = 1;
    // Rate over scale gives 200 positions a second, so one position lasts 5 ms.
    info.dwRate = 200;
    info.rcFrame = {0, 0, 640, 360};
    plat::AVIFileCreateStream(file, stream, info);
    plat::AVICOMPRESSOPTIONS opt{};
    opt.fccType = plat::streamtypeVIDEO;
    opt.fccHandler = plat::mmioFOURCC('M', 'J', 'P', 'G');
    opt.dwQuality = 7500;
    opt.dwKeyFrameEvery = 20;
    opt.dwFlags = plat::AVICOMPRESSF_KEYFRAMES | plat::AVICOMPRESSF_VALID;
    plat::AVIMakeCompressedStream(compressed, stream, &opt);
    // The compressed stream needs its input format before the first frame is written; the packed
    // bitmap's data begins with that header.
    plat::AVIStreamSetFormat(compressed, 0, dib->Data(), static_cast<int32_t>(dib->FormatSize()));
    // 600 s gives 600000 / 35 = 17142 frames. Each is written 7 positions after the last, 7 x 5 ms
    // = 35 ms, so the final one lands at 17141 x 7 = 119987, or about 599.9 s.
    const int frames = static_cast<int>(o.mergeSeconds * 1000 / 35);
    for (int i = 0; i < frames; ++i) {
      for (int y = 0; y < 360; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(dib->TopRow(y));
        // The frame number shifts blue and green, while red is a fixed pattern. At x = 10, y = 20
        // in frame 0 the pixel has blue 10, green 60 and red 30. x ^ y can reach 1023, and its
        // excess bits fall into the unused top byte.
        for (int x = 0; x < 640; ++x) row[x] = ((x + i) & 0xFF) | ((y * 3 + i) & 0xFF) << 8 | (x ^ y) << 16;
      }
      plat::AVIStreamWrite(compressed, i * 7, 1, dib->Bits(),
                           static_cast<int32_t>(dib->Header()->biSizeImage), plat::AVIIF_KEYFRAME);
    }
    // The streams go before the file they belong to, and all are released before either merge
    // opens the video.
    plat::AVIStreamRelease(compressed);
    plat::AVIStreamRelease(stream);
    plat::AVIFileRelease(file);
  }
  if (!QFile::exists(sound))
    QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                                 "sine=frequency=440:sample_rate=44100", "-ac", "2", "-t", len,
                                 "-c:a", "pcm_s16le", sound});
  std::vector<double> ours, theirs;
  const QString outOurs = o.dir + "/merged-ours.avi", outPeer = o.dir + "/merged-ffmpeg.avi";
  for (int run = 0; run < 3; ++run) {
    QFile::remove(outOurs);
    QElapsedTimer t;
    t.start();
    std::vector<plat::PAVISTREAM> streams(2);
    for (int i = 0; i < 2; ++i) {
      plat::PAVIFILE f;
      plat::AVIFileOpen(f, (i ? sound : video).toStdString(), plat::OF_READ);
      // Type 0 with index 0 takes the first stream of whatever kind, so one call serves both the
      // video and the sound file.
      plat::AVIFileGetStream(f, streams[i], 0, 0);
    }
    const plat::HRESULT rc =
        plat::AVISaveV(outOurs.toStdString(), nullptr, [](int) { return 0; }, 2, streams.data(), nullptr);
    // Letting go of the inputs is part of the job, so it happens before the clock is read.
    streams.clear();
    ours.push_back(t.elapsed() / 1000.0);
    if (rc != plat::AVIERR_OK) std::cout << "merge failed: " << rc << "\n";
    QFile::remove(outPeer);
    t.restart();
    // execute returns when ffmpeg has exited, so this time includes starting the process.
    QProcess::execute("ffmpeg", {"-v", "error", "-y", "-i", video, "-i", sound, "-map", "0",
                                 "-map", "1", "-c", "copy", outPeer});
    theirs.push_back(t.elapsed() / 1000.0);
  }
  std::ostringstream line;
  // Sizes are whole decimal megabytes, rounded down.
  line << "\nMerge of " << o.mergeSeconds << " s (video " << QFile(video).size() / 1000000
       << " MB, sound " << QFile(sound).size() / 1000000 << " MB), median of 3 wall times\n"
       << "ours " << F("%.2f", Median(ours)) << " s, ffmpeg -c copy " << F("%.2f", Median(theirs))
       << " s, ratio " << F("%.2f", Median(ours) / Median(theirs)) << "\n"
       << "output sizes: ours " << QFile(outOurs).size() / 1000000 << " MB, ffmpeg "
       << QFile(outPeer).size() / 1000000 << " MB\n";
  table << line.str();
  std::cout << line.str() << std::flush;
  QFile::remove(outOurs);
  QFile::remove(outPeer);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  Options o;
  const QStringList args = app.arguments();
  for (int i = 1; i < args.size(); ++i) {
    const QString& a = args[i];
    // An option given last without its value matches no branch and ends in the usage text with
    // exit status 2.
    if (a == "--seconds" && i + 1 < args.size()) o.seconds = args[++i].toDouble();
    else if (a == "--rate" && i + 1 < args.size()) o.rate = args[++i].toInt();
    else if (a == "--merge-seconds" && i + 1 < args.size()) o.mergeSeconds = args[++i].toDouble();
    else if (a == "--dir" && i + 1 < args.size()) o.dir = args[++i];
    else if (a == "--only" && i + 1 < args.size()) o.only = args[++i].split(',');
    else if (a == "record" || a == "merge" || a == "all") o.what = a.toStdString();
    else {
      std::cerr << "usage: camera_bench [record|merge|all] [--seconds S] [--rate FPS] "
                   "[--only H264,MSVC] [--merge-seconds S] [--dir DIR]\n";
      return 2;
    }
  }
  QDir().mkpath(o.dir);
  // The path is made absolute after the directory exists, and the same form is then used by Qt,
  // the AVI calls and the ffmpeg processes.
  o.dir = QDir(o.dir).absolutePath();
  QDir().mkpath(o.dir + "/config");
  // Set before a camera is built, so that settings looked up through this variable come from the
  // bench's directory and not from the user's own.
  qputenv("XDG_CONFIG_HOME", (o.dir + "/config").toUtf8());
  // Every message box is answered No at once; a dialog waiting for a click would stall an
  // unattended run.
  plat::SetMessageBoxPresenter([](const plat::MessageBoxRequest&) { return plat::IDNO; });
  std::ostringstream table;
  // Each test excludes only the other benchmark's name, so "all" passes both.
  if (o.what != "merge") BenchRecord(o, table);
  if (o.what != "record") BenchMerge(o, table);
  std::ofstream((o.dir + "/camera-bench.txt").toStdString()) << table.str();
  return 0;
}
