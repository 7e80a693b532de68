// Runs a copy of the program from a temporary folder of its own (its program
// folder: settings file and recordings land there), and the command-line
// tools the tests use to look at the screen and the files.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace testprog {

// Output and exit status of a shell command line.
struct Output {
  int status = -1;
  std::string text;
};
Output Shell(const std::string& commandLine);

class ProgramCopy {
 public:
  ProgramCopy();   // a fresh folder holding a copy of the program
  ~ProgramCopy();  // kills a program still running and removes the folder
  const std::filesystem::path& Folder() const { return folder_; }
  std::string File(const std::string& name) const { return (folder_ / name).string(); }
  void WriteSettings(const std::string& text) const;

  // On the test screen, or on `display` (":N") when one is given.
  void Start(const std::vector<std::string>& args = {}, const std::string& display = {});
  // Through `wrapper`, a command line that ends by executing the program
  // (which keeps the process id), with `env` ("NAME=value") added.
  void StartThrough(const std::vector<std::string>& wrapper, const std::vector<std::string>& args,
                    const std::vector<std::string>& env = {});
  pid_t Pid() const { return pid_; }  // -1 when not running
  bool Running();
  void Signal(int sig);
  // Waits for the program to end; true with its exit code when it ended normally.
  bool WaitForExit(std::chrono::milliseconds timeout, int& exitCode);

 private:
  void Launch(std::vector<std::string> argv, const std::string& display,
              const std::vector<std::string>& env);

  std::filesystem::path folder_;
  pid_t pid_ = -1;
  int ended_ = -1;  // wait status of a program Running() found ended
};

void Sleep(int ms);

// Polls `done` every 50 ms until it is true or the time is up.
template <typename F>
bool WaitUntil(F done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    Sleep(50);
  }
  return true;
}

// A virtual screen of the test's own (Xvfb), stopped by Stop or the destructor.
class PrivateDisplay {
 public:
  PrivateDisplay();
  ~PrivateDisplay() { Stop(); }
  const std::string& Name() const { return name_; }  // ":N", empty when it did not start
  void Stop();

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// A visible top-level window whose name matches `regex`, or "" (xdotool).
std::string FindWindow(const std::string& regex);

struct Probe {
  int headerFrames = -1;  // the stream header's length
  int packets = -1;       // chunks with data, counted by reading the file
  double duration = -1;
  bool ok = false;        // ffprobe read the file without an error
  std::string errors;
};
Probe ProbeAvi(const std::string& path);

}  // namespace testprog
