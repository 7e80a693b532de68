// Portal capture benchmark, run on the headless Wayland desktop (run.sh):
//   1. start to first frame: a new portal session asked for and its first
//      frame in hand, several times (the portal remembers the choice);
//   2. ours: the silent recorder records the 1920x1080 output at 30 fps with
//      the catalogue's MJPG (FFmpeg's mjpeg) for S seconds;
//   3. the peer: gst-launch-1.0 reads a portal stream of the same output
//      with pipewiresrc and encodes with avenc_mjpeg (the same FFmpeg
//      encoder) into AVI for the same time.
// Frames written per CPU-second of each side, and the ratio.
#include <QApplication>
#include <QProcess>
#include <QTest>
#include <QWidget>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/capture/frame_source.h"
#include "platform/portal/screencast_portal.h"
#include "recorder/record_thread.h"
#include "recorder/screen_cam_ns.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double CpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

int Packets(const QString& file) {
  QProcess p;
  p.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                      "stream=nb_read_packets", "-of", "csv=p=0", file});
  p.waitForFinished(60000);
  return p.readAllStandardOutput().trimmed().toInt();
}

void FirstFrameTimes(int runs) {
  for (int i = 0; i < runs; ++i) {
    double startMs = 0;
    std::thread t([&] {
      const auto t0 = Clock::now();
      auto source = plat::MakeFrameSource(plat::CaptureBackend::Portal);
      plat::DibRows rows;
      if (source->Start() && source->GrabInPlace({0, 0, 1920, 1080}, nullptr, rows) &&
          source->LastFrameTime())
        startMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    });
    t.join();
    std::printf("start to first frame, run %d: %.0f ms\n", i + 1, startMs);
  }
}

struct Side {
  int frames = 0;
  double cpu = 0, wall = 0;
};

Side Ours(const QString& file, int seconds) {
  quillo::TScreenCamNS cam(nullptr);
  cam.EnumerateCompressors();
  for (int i = 0; i < cam.CompressorCount; ++i)
    if (cam.Compressors[static_cast<size_t>(i)].fccHandler == plat::mmioFOURCC('M', 'J', 'P', 'G'))
      cam.CompressorIndex = i;
  if (cam.CompressorIndex < 0) std::printf("warning: no MJPG in the catalogue, default used\n");
  cam.MsPerFrame = 33;
  cam.PlaybackRate = 30;
  QWidget area;
  area.setGeometry(0, 0, 1920, 1080);
  cam.StartRecording(&area, file);
  for (int i = 0; i < 2000 && cam.WrittenFrames == 0; ++i) QTest::qWait(5);
  const double cpu0 = CpuSeconds(RUSAGE_SELF);
  const int frames0 = cam.WrittenFrames;
  const auto t0 = Clock::now();
  QTest::qWait(seconds * 1000);
  Side s;
  s.frames = cam.WrittenFrames - frames0;
  s.cpu = CpuSeconds(RUSAGE_SELF) - cpu0;
  s.wall = std::chrono::duration<double>(Clock::now() - t0).count();
  cam.StopRecording();
  if (cam.RecordThread) cam.RecordThread->WaitFor();
  return s;
}

Side Peer(const QString& file, int seconds) {
  Side s;
  std::thread t([&] {
    plat::ScreenCastPortal portal;
    plat::PortalGrant grant;
    if (portal.Open(QString(), grant) != plat::PortalStatus::Ok) {
      std::printf("peer: portal refused: %s\n", qPrintable(portal.ErrorText()));
      return;
    }
    const int fd = dup(grant.pipewireFd.get());  // inherited by gst-launch
    const std::string fdArg = "fd=" + std::to_string(fd);
    const std::string pathArg = "path=" + std::to_string(grant.streams.front().node);
    const std::string location = "location=" + file.toStdString();
    // A fixed count of buffers ends the pipeline by itself (an end of stream,
    // so the AVI is finished); its time is the peer's wall time.
    const std::string count = "num-buffers=" + std::to_string(seconds * 30);
    std::vector<std::string> args = {"gst-launch-1.0", "-q", "-e", "pipewiresrc", fdArg, pathArg, count,
                                     "do-timestamp=true", "!", "videorate", "!",
                                     "video/x-raw,framerate=30/1", "!", "videoconvert", "!", "avenc_mjpeg", "!", "avimux", "!",
                                     "filesink", location};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const double cpu0 = CpuSeconds(RUSAGE_CHILDREN);
    pid_t pid = 0;
    const auto t0 = Clock::now();
    if (posix_spawnp(&pid, "gst-launch-1.0", nullptr, nullptr, argv.data(), environ) != 0) return;
    close(fd);
    int status = 0;
    const auto deadline = t0 + std::chrono::seconds(seconds);
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline) {
        std::printf("peer: gst-launch stopped after %d s\n", seconds);
        kill(pid, SIGINT);  // -e: the end of stream finishes the AVI
        for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    s.wall = std::chrono::duration<double>(Clock::now() - t0).count();
    s.cpu = CpuSeconds(RUSAGE_CHILDREN) - cpu0;
  });
  t.join();
  s.frames = Packets(file);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  QApplication app(argc, argv);
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral(".");
  plat::SetCaptureBackend(plat::CaptureBackend::Portal);
  FirstFrameTimes(3);
  const Side ours = Ours(folder + "/ours.avi", seconds);
  const Side peer = Peer(folder + "/peer.avi", seconds);
  auto perCpu = [](const Side& s) { return s.cpu > 0 ? s.frames / s.cpu : 0.0; };
  std::printf("\n| side | frames | wall s | CPU s | fps | frames per CPU-second |\n");
  std::printf("|---|---|---|---|---|---|\n");
  std::printf("| ours (TScreenCamNS, MJPG) | %d | %.1f | %.2f | %.1f | %.1f |\n", ours.frames,
              ours.wall, ours.cpu, ours.frames / ours.wall, perCpu(ours));
  std::printf("| gst pipewiresrc ! avenc_mjpeg | %d | %.1f | %.2f | %.1f | %.1f |\n", peer.frames,
              peer.wall, peer.cpu, peer.frames / peer.wall, perCpu(peer));
  if (perCpu(peer) > 0) std::printf("\nratio ours / peer: %.2f\n", perCpu(ours) / perCpu(peer));
  return 0;
}
