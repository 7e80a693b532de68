/*
 * Measures ffmpeg as a child process recording the screen, for comparison with the recorder.
 * RunPeer turns the settings into a command line, runs it to its end, and combines the CPU time
 * reported by the kernel with the counts from ffmpeg's progress file and from a second child,
 * ffprobe. Both programs go through one helper that spawns, optionally captures the output, and
 * waits. Failures come back as text or as negative counts in the results, not as exceptions.
 */
#include "bench/recorder/ffmpeg_peer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace bench {
namespace {

// The catalogue's quality mappings (quality 0..10000):
//   MJPEG, MPEG-4: fixed quantiser 2 + 29 * ((10000 - q) / 10000)^2, rounded;
//   x264: crf 38 - q * 22 / 10000.
int QscaleFor(int quality) {
  // The square makes the quantiser rise slowly near the top quality. 10000 gives 2 and 0 gives 31;
  // 6550 gives rest = 0.345, so 2 + 29 * 0.119 = 5.45, rounded to 5.
  const double rest = (10000.0 - std::clamp(quality, 0, 10000)) / 10000.0;
  return static_cast<int>(std::lround(2.0 + 29.0 * rest * rest));
}
// A lower crf means better quality: 0 gives 38, 10000 gives 16 and 6550 gives 38 - 14.41 = 23.59.
double CrfFor(int quality) { return 38.0 - std::clamp(quality, 0, 10000) * 22.0 / 10000.0; }

std::string Fixed(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

// An empty error means that the child ran and exited with 0. status is the raw value from wait4,
// not the exit code.
struct Child {
  int status = 0;
  rusage usage{};
  std::string out;  // standard output, when captured
  std::string error;
};

// Runs argv[0] from PATH and waits; stdout is captured when `capture` is set,
// stderr goes to the bench's own.
Child Run(const std::vector<std::string>& args, bool capture) {
  Child c;
  std::vector<char*> argv;
  // The pointers refer to the strings in args, which must stay unchanged until the spawn; the cast
  // only fits the older signature, as posix_spawnp doesn't write to them.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int pipeFd[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (capture) {
    if (pipe(pipeFd) != 0) {
      c.error = std::strerror(errno);
      posix_spawn_file_actions_destroy(&actions);
      return c;
    }
    // The actions run in this order in the child: stdout is first made a copy of the write end,
    // and then both original descriptors can be closed.
    posix_spawn_file_actions_adddup2(&actions, pipeFd[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFd[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFd[1]);
  }
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must close its write end, or the read loop below would never see the end of the
  // output.
  if (capture) close(pipeFd[1]);
  // posix_spawnp returns the error number itself, so errno is not used here.
  if (rc != 0) {
    c.error = args[0] + ": " + std::strerror(rc);
    if (capture) close(pipeFd[0]);
    return c;
  }
  // The output is read to its end before the wait; a child blocked on a full pipe would otherwise
  // never exit.
  if (capture) {
    char buf[4096];
    ssize_t n;
    while ((n = read(pipeFd[0], buf, sizeof buf)) > 0) c.out.append(buf, static_cast<size_t>(n));
    close(pipeFd[0]);
  }
  // wait4 gives the resource usage of this one child, so earlier runs don't add to it. A wait
  // interrupted by a signal is repeated.
  while (wait4(pid, &c.status, 0, &c.usage) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(c.status) || WEXITSTATUS(c.status) != 0)
    c.error = args[0] + " failed (status " + std::to_string(c.status) + ")";
  return c;
}

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

// The last value of `key=` in ffmpeg's -progress output, or 0.
int LastProgressValue(const std::string& text, const std::string& key) {
  // ffmpeg appends a block of key=value lines at each report, so later values overwrite earlier
  // ones and the final report wins.
  std::istringstream in(text);
  std::string line;
  int value = 0;
  while (std::getline(in, line)) {
    // rfind with position 0 tests only the start of the line, so this is a prefix check.
    if (line.rfind(key + "=", 0) == 0) value = std::atoi(line.c_str() + key.size() + 1);
  }
  return value;
}

}  // namespace

std::vector<std::string> EncoderArguments(const std::string& fourcc, const PeerSettings& s) {
  const std::string gop = std::to_string(std::max(1, s.keyFrameInterval));
  // Slice threads only, as the catalogue opens its encoders (frame threads
  // would hold frames back); swscale with the catalogue's conversion flags.
  std::vector<std::string> common{"-threads", "0", "-thread_type", "slice",
                                  "-sws_flags", "bilinear+accurate_rnd"};
  std::vector<std::string> a;
  if (fourcc == "H264") {
    // The catalogue's default speed preset (the bench runs with an empty
    // settings folder, so every entry's option is at its default).
    a = {"-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency",
         "-crf", Fixed(CrfFor(s.quality)), "-g", gop, "-keyint_min", gop, "-bf", "0",
         "-pix_fmt", "yuv420p", "-vtag", "H264"};
  } else if (fourcc == "MJPG") {
    a = {"-c:v", "mjpeg", "-q:v", std::to_string(QscaleFor(s.quality)), "-pix_fmt", "yuvj420p"};
  } else if (fourcc == "MSVC") {
    // libavcodec's msvideo1 makes a key frame every keyint_min + 1 frames.
    a = {"-c:v", "msvideo1", "-g", gop, "-keyint_min",
         std::to_string(std::max(0, s.keyFrameInterval - 1)), "-pix_fmt", "rgb555le"};
  } else if (fourcc == "FMP4") {
    a = {"-c:v", "mpeg4", "-q:v", std::to_string(QscaleFor(s.quality)), "-g", gop,
         "-keyint_min", gop, "-bf", "0", "-pix_fmt", "yuv420p", "-vtag", "FMP4"};
  } else if (fourcc == "ULRG") {
    // No -g here or for huffyuv and png: these encoders store each frame on its own.
    a = {"-c:v", "utvideo", "-pix_fmt", "gbrp"};
  } else if (fourcc == "HFYU") {
    a = {"-c:v", "huffyuv", "-pix_fmt", "rgb24"};
  } else if (fourcc == "FFV1") {
    a = {"-c:v", "ffv1", "-g", gop, "-pix_fmt", "bgr0"};
  } else if (fourcc == "ZMBV") {
    a = {"-c:v", "zmbv", "-g", gop, "-me_range", "1", "-pix_fmt", "bgr0"};
  } else if (fourcc == "MPNG") {
    a = {"-c:v", "png", "-pix_fmt", "rgb24"};
  } else if (fourcc == "DIB ") {
    // AVI keeps 32-bit raw frames as B,G,R,A (bgr0 it cannot store). The
    // recorder converts nothing here, so ffmpeg keeps its own scaler flags.
    return {"-threads", "0", "-c:v", "rawvideo", "-pix_fmt", "bgra"};
  } else {
    return {};
  }
  // The common options go in front of the encoder's own. Raw frames have already returned above
  // without them.
  a.insert(a.begin(), common.begin(), common.end());
  return a;
}

PeerResult RunPeer(const std::string& fourcc, const PeerSettings& s, const std::string& file,
                   const std::string& progressFile) {
  PeerResult r;
  const auto encoder = EncoderArguments(fourcc, s);
  if (encoder.empty()) {
    r.error = "no ffmpeg encoder for '" + fourcc + "'";
    return r;
  }
  // ffmpeg applies options to the next file named, so the grab's rate and size must stand before
  // -i and the encoder's options after it.
  std::vector<std::string> args{"ffmpeg", "-hide_banner", "-nostdin", "-nostats", "-loglevel",
                                "error", "-y", "-f", "x11grab", "-framerate",
                                std::to_string(s.rate), "-video_size",
                                std::to_string(s.width) + "x" + std::to_string(s.height), "-i",
                                s.display + "+0,0"};
  args.insert(args.end(), encoder.begin(), encoder.end());
  args.insert(args.end(), {"-t", Fixed(s.seconds), "-progress", progressFile, file});
  for (const auto& a : args) r.commandLine += (r.commandLine.empty() ? "" : " ") + a;

  // Removes what an earlier run left, so old counts can't be taken for this run's.
  std::remove(progressFile.c_str());
  const auto t0 = std::chrono::steady_clock::now();
  Child c = Run(args, false);
  // The wall time spans the whole process, including ffmpeg's start and the finishing of the file.
  r.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.cpuSeconds = Seconds(c.usage.ru_utime) + Seconds(c.usage.ru_stime);
  if (!c.error.empty()) {
    r.error = c.error;
    return r;
  }
  std::ifstream in(progressFile);
  std::stringstream text;
  text << in.rdbuf();
  r.duplicated = LastProgressValue(text.str(), "dup_frames");
  r.dropped = LastProgressValue(text.str(), "drop_frames");
  const Probe probe = ProbeFile(file);
  r.packets = probe.packets;
  r.positions = probe.positions;
  // The probe starts both counts at -1, so a negative one means that ffprobe failed or didn't
  // print that line.
  if (r.packets < 0 || r.positions < 0) {
    r.error = "ffprobe could not count the packets of " + file;
    return r;
  }
  r.ok = true;
  return r;
}

Probe ProbeFile(const std::string& file) {
  Probe p;
  Child c = Run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets",
                 "-show_entries", "stream=nb_frames,nb_read_packets", "-of",
                 "default=noprint_wrappers=1", file},
                true);
  if (!c.error.empty()) return p;
  std::istringstream in(c.out);
  std::string line;
  while (std::getline(in, line)) {
    // 10 and 16 are the lengths of the two prefixes, so atoi starts right after the equals sign.
    if (line.rfind("nb_frames=", 0) == 0) p.positions = std::atoi(line.c_str() + 10);
    if (line.rfind("nb_read_packets=", 0) == 0) p.packets = std::atoi(line.c_str() + 16);
  }
  return p;
}

}  // namespace bench
