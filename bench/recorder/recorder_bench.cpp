// Silent recorder benchmark: records the whole screen for a fixed time once
// per catalogue entry through TScreenCamNS, then ffmpeg's x11grab with the same
// encoder and settings on the same screen, and prints both with their ratios.
// Needs a running X display with moving content (run.sh provides one).
//
//   recorder_bench [--seconds S] [--rate FPS] [--dir DIR] [--out FILE]
//                  [--only H264,MJPG,...] [--keep] [--stages N] [--no-recordings]
//
// --rate FPS records at that many frames a second (default: the recorder's
// own period, 10 fps); the peer gets the same rate.
// --stages N times the frame path stage by stage over N frames first (0: not).
#include <sys/resource.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/recorder/ffmpeg_peer.h"
#include "bench/recorder/stages.h"
#include "platform/core/clock.h"
#include "platform/ffmpeg/vfw.h"
#include "platform/qt/message_box.h"
#include "recorder/record_thread.h"
#include "recorder/screen_cam_ns.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  double seconds = 10;
  int rate = 0;  // frames a second; 0: the recorder's default period
  QString dir = QStringLiteral("recorder-bench-out");
  QString out;
  std::vector<std::string> only;
  bool keep = false;
  int stageFrames = 0;
  bool recordings = true;
};

struct OursResult {
  bool ok = false;
  std::string error;
  std::string handler;  // what recorded (the recorder may fall back to 'MSVC')
  int written = 0;
  int dropped = 0;
  bench::Probe probe;   // ffprobe's counts of the file
  double seconds = 0;   // from the first to the last capture cycle
  double cpuSeconds = 0;
  // From the loop's clock readings: the cycles, capture to the end of the
  // write (a position is skipped only after one of about 1.5 periods).
  uint32_t longestCycleMs = 0;
  uint32_t medianCycleMs = 0;
  int cyclesOverPeriod = 0;  // cycles (capture + compression + write) longer than the period
  int cycles = 0;
};

double ProcessCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop until `done` or the deadline, looking every 50 ms at
// most: the bench's own thread should cost next to nothing, as it is counted
// in the recorder's CPU time.
void WaitUntil(const std::function<bool()>& done, Clock::time_point deadline) {
  while (!done()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    QEventLoop loop;
    QTimer::singleShot(std::min<int>(50, static_cast<int>(left.count()) + 1), &loop, &QEventLoop::quit);
    loop.exec();
  }
}

std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> out;
  std::stringstream in(list);
  std::string item;
  while (std::getline(in, item, ',')) {
    while (item.size() < 4) item += ' ';  // "DIB" names 'DIB '
    out.push_back(item);
  }
  return out;
}

bool ParseArgs(const QStringList& args, Options& o) {
  for (int i = 1; i < args.size(); ++i) {
    const QString& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--seconds" && hasValue) {
      o.seconds = args[++i].toDouble();
    } else if (a == "--rate" && hasValue) {
      o.rate = args[++i].toInt();
    } else if (a == "--dir" && hasValue) {
      o.dir = args[++i];
    } else if (a == "--out" && hasValue) {
      o.out = args[++i];
    } else if (a == "--only" && hasValue) {
      o.only = Split(args[++i].toUpper().toStdString());
    } else if (a == "--keep") {
      o.keep = true;
    } else if (a == "--stages" && hasValue) {
      o.stageFrames = args[++i].toInt();
    } else if (a == "--no-recordings") {
      o.recordings = false;
    } else {
      std::cerr << "usage: recorder_bench [--seconds S] [--rate FPS] [--dir DIR] [--out FILE] "
                   "[--only H264,MJPG,...] [--keep] [--stages N] [--no-recordings]\n";
      return false;
    }
  }
  return o.seconds > 0 && o.rate >= 0 && o.rate <= 1000;
}

OursResult RecordOurs(quillo::TScreenCamNS& cam, QWidget& area, int index, const QString& file,
                      double seconds, std::vector<QString>& messages) {
  OursResult r;
  std::atomic<int64_t> startNs{0}, stopNs{0};
  auto stamp = [](std::atomic<int64_t>& at) {
    at = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
             .count();
  };
  // Called on the recording thread: around the capture loop.
  cam.OnRecordStart = [&](quillo::TScreenCamNS*) { stamp(startNs); };
  cam.OnRecordStop = [&](quillo::TScreenCamNS*) { stamp(stopNs); };
  cam.CompressorIndex = index;
  // The loop reads the clock once for its start tick, then at the start and
  // at the end of every cycle; only the recording thread calls it.
  std::vector<uint32_t> ticks;
  ticks.reserve(4096);
  cam.Clock = [&ticks] {
    const uint32_t t = plat::timeGetTime();
    if (ticks.size() < ticks.capacity()) ticks.push_back(t);
    return t;
  };
  QFile::remove(file);
  messages.clear();

  const double cpu0 = ProcessCpuSeconds();
  if (!cam.StartRecording(&area, file)) {
    r.error = "StartRecording refused";
    return r;
  }
  WaitUntil([&] { return startNs != 0 || !cam.Recording; }, Clock::now() + std::chrono::seconds(30));
  if (startNs != 0) {
    const Clock::time_point started{std::chrono::nanoseconds(startNs.load())};
    WaitUntil([&] { return !cam.Recording; },
              started + std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double>(seconds)));
  }
  cam.StopRecording();
  if (cam.RecordThread) cam.RecordThread->WaitFor();
  r.cpuSeconds = ProcessCpuSeconds() - cpu0;
  cam.OnRecordStart = nullptr;
  cam.OnRecordStop = nullptr;
  cam.Clock = [] { return plat::timeGetTime(); };
  std::vector<uint32_t> cycles;
  for (size_t k = 1; k + 1 < ticks.size(); k += 2) cycles.push_back(ticks[k + 1] - ticks[k]);
  if (!cycles.empty()) {
    std::sort(cycles.begin(), cycles.end());
    r.longestCycleMs = cycles.back();
    r.medianCycleMs = cycles[cycles.size() / 2];
    r.cycles = static_cast<int>(cycles.size());
    r.cyclesOverPeriod = static_cast<int>(
        std::count_if(cycles.begin(), cycles.end(),
                      [&](uint32_t c) { return c > static_cast<uint32_t>(cam.MsPerFrame); }));
  }

  r.handler = plat::FourccText(cam.HandlerFourCC);
  r.written = cam.WrittenFrames;
  r.dropped = cam.DroppedFrames;
  if (startNs == 0 || stopNs == 0) {
    r.error = "the recording did not start";
    for (const QString& m : messages) r.error += "; " + m.toStdString();
    return r;
  }
  r.seconds = static_cast<double>(stopNs - startNs) / 1e9;
  r.probe = bench::ProbeFile(file.toStdString());
  if (!messages.empty()) {
    r.error = messages.front().toStdString();
    return r;
  }
  r.ok = r.written > 0;
  if (!r.ok) r.error = "no frame written";
  return r;
}

std::string Ratio(double ours, double peer) {
  if (peer == 0) return ours == 0 ? "1.00" : "n/a";
  char t[32];
  std::snprintf(t, sizeof t, "%.2f", ours / peer);
  return t;
}

std::string Fmt(const char* format, double v) {
  char t[32];
  std::snprintf(t, sizeof t, format, v);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  Options o;
  if (!ParseArgs(app.arguments(), o)) return 2;
  QDir().mkpath(o.dir);
  const QString dir = QDir(o.dir).absolutePath();
  if (o.out.isEmpty()) o.out = dir + "/recorder-bench.txt";
  // An empty settings folder: every catalogue entry records with its default
  // option (x264 preset, ZMBV motion range), which the peer is given too.
  QDir().mkpath(dir + "/config");
  qputenv("XDG_CONFIG_HOME", (dir + "/config").toUtf8());
  const std::string display = qEnvironmentVariable("DISPLAY").toStdString();

  std::vector<QString> messages;
  plat::SetMessageBoxPresenter([&](const plat::MessageBoxRequest& m) {
    messages.push_back(m.text);
    return plat::IDNO;  // no new attempt with another compressor
  });

  QWidget owner;
  quillo::TScreenCamNS cam(&owner);
  cam.ShowFrameWindow = false;
  cam.EnumerateCompressors();
  if (o.rate > 0) cam.MsPerFrame = 1000 / o.rate;
  // The recorder reads the area form's outer rectangle; the form stays hidden
  // so the moving content is what gets recorded.
  QWidget area(nullptr, Qt::FramelessWindowHint);
  area.setGeometry(0, 0, cam.DisplayWidth, cam.DisplayHeight);

  bench::PeerSettings peer;
  peer.width = cam.DisplayWidth;
  peer.height = cam.DisplayHeight;
  peer.quality = cam.CompressQuality;
  peer.keyFrameInterval = cam.KeyFrameInterval;
  peer.rate = 1000 / cam.MsPerFrame;
  peer.seconds = o.seconds;
  peer.display = display;

  std::ostringstream table;
  if (o.stageFrames > 0) {
    const std::string stages =
        bench::RunStages(cam, o.stageFrames, o.only, (dir + "/stages.avi").toStdString());
    table << stages << "\n";
    std::cout << stages << "\n" << std::flush;
  }
  if (!o.recordings) {
    std::ofstream(o.out.toStdString()) << table.str();
    return 0;
  }
  table << "Silent recorder vs ffmpeg x11grab, " << peer.width << "x" << peer.height << " on "
        << display << ", " << o.seconds << " s each, rate " << peer.rate << " fps, quality "
        << peer.quality << ", key frame every " << peer.keyFrameInterval << "\n"
        << "fps = frames written per second; drop = positions of the time axis with no new "
           "frame\n(ours: DroppedFrames; ffmpeg: empty positions + its dropped frames); ms/f = "
           "CPU milliseconds\nper written frame (ours: the whole process; ffmpeg: its process); "
           "pkts/pos = ffprobe's packets\nand the stream header's frame count\n\n";
  char line[512];
  std::snprintf(line, sizeof line, "%-5s %-5s | %6s %5s %7s %9s | %6s %5s %7s %9s | %6s %6s %6s\n",
                "entry", "rec", "fps", "drop", "ms/f", "pkts/pos", "fps", "drop", "ms/f",
                "pkts/pos", "fps", "drop", "ms/f");
  table << "            | ours                             | ffmpeg x11grab                   "
           "| ours / ffmpeg\n"
        << line;
  std::cout << table.str() << std::flush;
  std::ostringstream notes;
  int failures = 0;

  for (int i = 0; i < cam.CompressorCount; ++i) {
    const std::string fourcc = plat::FourccText(cam.Compressors[static_cast<size_t>(i)].fccHandler);
    if (!o.only.empty() && std::find(o.only.begin(), o.only.end(), fourcc) == o.only.end())
      continue;
    QString tag = QString::fromStdString(fourcc).trimmed();
    const QString oursFile = dir + "/ours-" + tag + ".avi";
    const QString peerFile = dir + "/ffmpeg-" + tag + ".avi";
    const OursResult ours = RecordOurs(cam, area, i, oursFile, o.seconds, messages);
    const bench::PeerResult theirs = bench::RunPeer(fourcc, peer, peerFile.toStdString(),
                                                    (dir + "/progress-" + tag + ".txt").toStdString());
    if (!o.keep) {
      QFile::remove(oursFile);
      QFile::remove(peerFile);
    }

    const double oursFps = ours.seconds > 0 ? ours.written / ours.seconds : 0;
    const double oursMs = ours.written > 0 ? 1000 * ours.cpuSeconds / ours.written : 0;
    // ffmpeg leaves a position it had no frame for empty in the AVI file (as
    // the recorder does), and a duplicate it makes is a packet of its own: the
    // frames it captured and encoded anew are the packets less the duplicates.
    const int peerFrames = theirs.packets - theirs.duplicated;
    const double peerFps = peerFrames / o.seconds;
    const double peerMs = peerFrames > 0 ? 1000 * theirs.cpuSeconds / peerFrames : 0;
    const int peerDrop = std::max(0, theirs.positions - theirs.packets) + theirs.dropped;
    const std::string oursPos =
        std::to_string(ours.probe.packets) + "/" + std::to_string(ours.probe.positions);
    const std::string peerPos =
        std::to_string(theirs.packets) + "/" + std::to_string(theirs.positions);
    std::snprintf(line, sizeof line,
                  "%-5s %-5s | %6.2f %5d %7.2f %9s | %6.2f %5d %7.2f %9s | %6s %6s %6s\n",
                  fourcc.c_str(), ours.handler.c_str(), oursFps, ours.dropped, oursMs,
                  oursPos.c_str(), peerFps, peerDrop, peerMs, peerPos.c_str(),
                  Ratio(oursFps, peerFps).c_str(), Ratio(ours.dropped, peerDrop).c_str(),
                  Ratio(oursMs, peerMs).c_str());
    table << line;
    std::cout << line << std::flush;
    notes << fourcc << ": ours " << ours.written << " frames in " << Fmt("%.2f", ours.seconds)
          << " s, " << Fmt("%.2f", ours.cpuSeconds) << " s CPU, cycles median "
          << ours.medianCycleMs << " ms, longest " << ours.longestCycleMs << " ms, "
          << ours.cyclesOverPeriod << " of " << ours.cycles
          << " longer than the period; ffmpeg " << theirs.packets
          << " packets (" << theirs.duplicated << " duplicated, " << theirs.dropped
          << " dropped) in " << Fmt("%.2f", theirs.wallSeconds) << " s, "
          << Fmt("%.2f", theirs.cpuSeconds) << " s CPU\n";
    if (!ours.ok) notes << "  ours failed: " << ours.error << "\n";
    if (!theirs.ok) notes << "  ffmpeg failed: " << theirs.error << "\n";
    if (!ours.ok || !theirs.ok) ++failures;
    notes << "  peer: " << theirs.commandLine << "\n";
  }

  table << "\n" << notes.str();
  std::cout << "\n" << notes.str();
  std::ofstream(o.out.toStdString()) << table.str();
  std::cout << "table written to " << o.out.toStdString() << "\n";
  return failures == 0 ? 0 : 1;
}
