// The real program under the test screen, as a user meets it: a message box
// answered during a recording, a recording ended by a signal, a recording
// killed and repaired when the program next starts.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "program_runner.h"

using namespace testprog;
using namespace std::chrono_literals;

namespace {

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

uintmax_t SizeOf(const std::string& path) {
  std::error_code ec;
  const uintmax_t n = std::filesystem::file_size(path, ec);
  return ec ? 0 : n;
}

// Starts a full-screen recording and waits until frames reach the file;
// returns when the recording began (the file appeared).
std::chrono::steady_clock::time_point StartRecording(ProgramCopy& program, const std::string& file) {
  program.Start({"--start-recording"});
  EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(file); }, 20s)) << "no recording";
  const auto began = std::chrono::steady_clock::now();
  EXPECT_TRUE(WaitUntil([&] { return SizeOf(file) > 50000; }, 20s)) << "no frames";
  return began;
}

bool PlaysInMpvAndFfmpeg(const std::string& file, std::string& why) {
  const Output mpv = Shell("mpv --no-config --vo=null --ao=null --untimed '" + file + "'");
  if (mpv.status != 0 || mpv.text.find("(End of file)") == std::string::npos) {
    why = "mpv: " + mpv.text;
    return false;
  }
  const Output ff = Shell("ffmpeg -v error -i '" + file + "' -f null -");
  if (ff.status != 0 || !ff.text.empty()) {
    why = "ffmpeg: " + ff.text;
    return false;
  }
  return true;
}

// The command line that runs the program with `folder` on a small disk of
// its own (a tmpfs of `kb` KiB mounted in a mount namespace of the program's
// alone; without root, in a user namespace too), or empty where this system
// allows neither.
std::vector<std::string> OnASmallDisk(const std::string& folder, int kb) {
  std::vector<std::string> unshare{"unshare", "--mount"};
  if (::geteuid() != 0) unshare.insert(unshare.end(), {"--user", "--map-root-user"});
  const std::string mount = "mount -t tmpfs -o size=" + std::to_string(kb) + "k quillo-small \"$0\"";
  std::string probe;
  for (const std::string& a : unshare) probe += a + " ";
  if (Shell(probe + "sh -c '" + mount + "' '" + folder + "'").status != 0) return {};
  std::vector<std::string> wrapper = unshare;
  wrapper.insert(wrapper.end(), {"sh", "-c", mount + " && exec \"$@\"", folder});
  return wrapper;
}

// Files in `folder` whose names begin with `prefix`.
std::vector<std::string> FilesStartingWith(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    if (e.path().filename().string().rfind(prefix, 0) == 0) found.push_back(e.path().string());
  return found;
}

}  // namespace

// A terminating signal during a recording finishes the file (index, header
// frame count and duration) and ends the program as its close does.
TEST(Program, TerminatingSignalsFinishTheRecordingAndExitNormally) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    ProgramCopy program;
    const std::string file = program.File("1.avi");
    StartRecording(program, file);
    Sleep(1500);
    program.Signal(sig);
    int code = -1;
    ASSERT_TRUE(program.WaitForExit(30s, code)) << "the program did not end normally";
    EXPECT_EQ(code, 0);
    const Probe p = ProbeAvi(file);
    EXPECT_TRUE(p.ok) << p.errors;
    EXPECT_GE(p.headerFrames, 10);
    EXPECT_NEAR(p.duration, p.headerFrames / 10.0, 0.15);
    EXPECT_GT(p.packets, 0);
    EXPECT_NE(Bytes(file).find("idx1"), std::string::npos) << "no index";
    // The close sequence ran: the settings were saved.
    EXPECT_TRUE(std::filesystem::exists(program.File("defualt.ini")));
  }
}

// The target of a recording is a directory: the real box is answered, and
// the program (its main window hidden for the recording) goes on; the stop
// hotkey brings the main window back.
TEST(Program, AnsweringABoxDuringARecordingKeepsTheProgram) {
  ProgramCopy program;
  program.WriteSettings("[default]\nautoSaveToPath=0\nPicName=REC\n");
  std::filesystem::create_directory(program.File("REC.avi"));
  program.Start({"--start-recording"});
  std::string box;
  ASSERT_TRUE(WaitUntil([&] { return !(box = FindWindow("^Error$")).empty(); }, 20s))
      << "no message box";
  EXPECT_NE(Shell("xprop -id " + box + " WM_TRANSIENT_FOR").text.find("window id"), std::string::npos)
      << "the box has no owner";
  EXPECT_TRUE(FindWindow("Quillo").empty()) << "the main window is hidden while recording";
  Shell("xdotool windowactivate --sync " + box + " key --clearmodifiers Return");
  ASSERT_TRUE(WaitUntil([&] { return FindWindow("^Error$").empty(); }, 10s)) << "box not answered";
  Sleep(1500);
  ASSERT_TRUE(program.Running()) << "answering the box ended the program";
  Shell("xdotool key Escape");
  EXPECT_TRUE(WaitUntil([&] { return !FindWindow("Quillo").empty(); }, 10s))
      << "the stop hotkey did not bring the main window back";
  EXPECT_TRUE(std::filesystem::is_directory(program.File("REC.avi")));
  program.Signal(SIGTERM);
  int code = -1;
  ASSERT_TRUE(program.WaitForExit(30s, code));
  EXPECT_EQ(code, 0);
}

// kill -9 in the middle of a recording leaves a file without index or
// lengths; the next start makes it whole before the list is shown, keeping
// every frame on disk, so at most the last 2 s are lost.
TEST(Program, AKilledRecordingIsRepairedAtTheNextStart) {
  ProgramCopy program;
  const std::string file = program.File("1.avi");
  const auto began = StartRecording(program, file);
  Sleep(3000);
  program.Signal(SIGKILL);
  const auto killed = std::chrono::steady_clock::now();
  int code = -1;
  program.WaitForExit(10s, code);
  const double recorded = std::chrono::duration<double>(killed - began).count();
  const uintmax_t sizeKilled = SizeOf(file);
  const Probe broken = ProbeAvi(file);
  EXPECT_LE(broken.headerFrames, 0) << "the killed file has no lengths yet";

  program.Start();
  ASSERT_TRUE(WaitUntil([&] { return !FindWindow("Quillo").empty(); }, 20s));
  program.Signal(SIGTERM);
  ASSERT_TRUE(program.WaitForExit(30s, code));
  EXPECT_EQ(code, 0);

  EXPECT_GE(SizeOf(file), sizeKilled) << "repair never shortens a recording";
  const Probe p = ProbeAvi(file);
  EXPECT_TRUE(p.ok) << p.errors;
  EXPECT_GE(p.headerFrames, static_cast<int>((recorded - 2.0) * 10));
  EXPECT_LE(p.headerFrames, static_cast<int>((recorded + 1.0) * 10));
  EXPECT_NEAR(p.duration, p.headerFrames / 10.0, 0.15);
  std::string why;
  EXPECT_TRUE(PlaysInMpvAndFfmpeg(file, why)) << why;
}

// The display goes away in the middle of a recording (the X server ends):
// the program cannot go on, but every frame it wrote stays in the file, and
// the next start makes the file whole.
TEST(Program, ARecordingWhoseDisplayWentIsKeptAndRepaired) {
  PrivateDisplay display;
  ASSERT_FALSE(display.Name().empty()) << "no Xvfb";
  ProgramCopy program;
  const std::string file = program.File("1.avi");
  program.Start({"--start-recording"}, display.Name());
  ASSERT_TRUE(WaitUntil([&] { return SizeOf(file) > 50000; }, 20s)) << "no frames";
  const auto began = std::chrono::steady_clock::now();
  Sleep(2500);
  display.Stop();
  const double recorded = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  int code = -1;
  program.WaitForExit(20s, code);
  ASSERT_FALSE(program.Running()) << "the program hangs without its display";

  program.Start();
  ASSERT_TRUE(WaitUntil([&] { return !FindWindow("Quillo").empty(); }, 20s));
  program.Signal(SIGTERM);
  ASSERT_TRUE(program.WaitForExit(30s, code));
  const Probe p = ProbeAvi(file);
  EXPECT_TRUE(p.ok) << p.errors;
  EXPECT_GE(p.headerFrames, static_cast<int>((recorded - 2.0) * 10));
  std::string why;
  EXPECT_TRUE(PlaysInMpvAndFfmpeg(file, why)) << why;
}

// A recording with sound into a folder on a small disk: the save fails
// halfway, the boxes that say so and where the recording is kept are
// answered, and then a terminating signal still ends the program as its close
// does (a failed save leaves no progress that holds the program), with the
// kept picture and sound in place.
TEST(Program, AfterAFailedSaveASignalEndsTheProgramAndTheFilesStay) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    ProgramCopy program;
    const std::string small = program.File("small"), cache = program.File("cache");
    std::filesystem::create_directories(small);
    const std::vector<std::string> wrapper = OnASmallDisk(small, 48);
    if (wrapper.empty()) GTEST_SKIP() << "no mount namespace for a small disk on this system";
    program.WriteSettings("[default]\nPicPath=" + small + "/\nsound=1\n");
    program.StartThrough(wrapper, {"--start-recording"}, {"XDG_CACHE_HOME=" + cache});
    // The temporary files are on the big disk (a tmpfs never holds them).
    const std::string temp = cache + "/quillo";
    std::vector<std::string> video;
    ASSERT_TRUE(WaitUntil(
        [&] {
          video = FilesStartingWith(temp, "tmpVideoStream-");
          return !video.empty() && SizeOf(video[0]) > 64 * 1024;
        },
        30s))
        << "no recording with sound";
    Sleep(1500);
    Shell("xdotool key Escape");
    // Every box is answered until the recording is kept and none is left.
    std::vector<std::string> kept;
    int quiet = 0, answered = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
          const std::string box = FindWindow("^Error$");
          if (!box.empty()) {
            Shell("xdotool windowactivate --sync " + box + " key --clearmodifiers Return");
            ++answered;
            quiet = 0;
            return false;
          }
          kept = FilesStartingWith(temp, "kept-");
          return kept.size() == 2 && ++quiet > 20;
        },
        60s))
        << "the recording was not kept";
    EXPECT_GE(answered, 2) << "the failed save and the kept files are both said";
    ASSERT_TRUE(program.Running());
    // Seen in the program's own mount: the save made no file.
    const std::string inside = "/proc/" + std::to_string(program.Pid()) + "/root" + small;
    EXPECT_TRUE(std::filesystem::is_directory(inside));
    EXPECT_FALSE(std::filesystem::exists(inside + "/1.avi"));
    program.Signal(sig);
    int code = -1;
    ASSERT_TRUE(program.WaitForExit(30s, code)) << "the program did not end";
    EXPECT_EQ(code, 0);
    std::sort(kept.begin(), kept.end());
    for (const std::string& f : kept) EXPECT_TRUE(std::filesystem::exists(f)) << f;
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_NE(kept[0].find("tmpAudioStream-"), std::string::npos) << kept[0];
    EXPECT_NE(kept[1].find("tmpVideoStream-"), std::string::npos) << kept[1];
    const Probe p = ProbeAvi(kept[1]);
    EXPECT_TRUE(p.ok) << p.errors;
    EXPECT_GT(p.packets, 10);
    EXPECT_GT(SizeOf(kept[0]), 44u);
  }
}
