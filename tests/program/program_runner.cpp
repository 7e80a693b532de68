/*
 * Forks and executes a private copy of the program, collects its wait status, and runs shell tools
 * whose text output is parsed into window ids and media figures. Start and StartThrough only build
 * an argument list; Launch does the fork for both. One process id is kept per copy, so a run has
 * to be collected by Running or WaitForExit before the next start overwrites it. The virtual
 * display is a second kind of child, with its own pipe for learning its name.
 */
#include "program_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

namespace testprog {

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Stderr is merged into the text, so callers see error messages among the results. Status stays -1
// when the pipe cannot be opened or the shell is ended by a signal.
Output Shell(const std::string& commandLine) {
  Output out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((commandLine + " 2>&1").c_str(), "r"), pclose);
  if (!pipe) return out;
  std::array<char, 512> buf{};
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), pipe.get())) > 0) out.text.append(buf.data(), n);
  // release() hands the stream over, so the smart pointer does not close it a second time; closing
  // by hand is what yields the exit status.
  const int st = pclose(pipe.release());
  out.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

ProgramCopy::ProgramCopy() {
  std::random_device rd;
  folder_ = std::filesystem::temp_directory_path() / ("quillo-program-test-" + std::to_string(rd()));
  std::filesystem::create_directories(folder_);
  std::filesystem::copy_file(QUILLO_PROGRAM, folder_ / "quillo");
  std::filesystem::permissions(folder_ / "quillo", std::filesystem::perms::owner_all);
}

ProgramCopy::~ProgramCopy() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor. The child
  // is killed and reaped first, so it no longer writes into the folder.
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
}

void ProgramCopy::WriteSettings(const std::string& text) const {
  std::ofstream(folder_ / "defualt.ini") << text;
}

void ProgramCopy::Start(const std::vector<std::string>& args, const std::string& display) {
  std::vector<std::string> argv{(folder_ / "quillo").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  Launch(std::move(argv), display, {});
}

void ProgramCopy::StartThrough(const std::vector<std::string>& wrapper,
                               const std::vector<std::string>& args,
                               const std::vector<std::string>& env) {
  std::vector<std::string> argv = wrapper;
  argv.push_back((folder_ / "quillo").string());
  argv.insert(argv.end(), args.begin(), args.end());
  Launch(std::move(argv), {}, env);
}

void ProgramCopy::Launch(std::vector<std::string> argv, const std::string& display,
                         const std::vector<std::string>& env) {
  pid_ = ::fork();
  if (pid_ == 0) {
    // These pointers refer into argv's strings, which must stay unchanged until exec.
    std::vector<char*> c;
    for (auto& a : argv) c.push_back(a.data());
    c.push_back(nullptr);
    const std::string log = (folder_ / "output.txt").string();
    // Append mode keeps the output of earlier runs when a test starts the same copy again.
    if (FILE* f = std::fopen(log.c_str(), "a")) {
      ::dup2(fileno(f), 1);
      ::dup2(fileno(f), 2);
    }
    if (!display.empty()) ::setenv("DISPLAY", display.c_str(), 1);
    for (const std::string& e : env) {
      // Splits at the first '=', so "A=b=c" sets A to "b=c"; an entry without '=' is ignored.
      const size_t eq = e.find('=');
      if (eq != std::string::npos) ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
    ::execvp(c[0], c.data());
    ::_exit(127);
  }
}

bool ProgramCopy::Running() {
  if (pid_ <= 0) return false;
  int status = 0;
  const pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == 0) return true;
  // waitpid hands out a status only once, so it is saved here for a later WaitForExit.
  if (r == pid_) {
    pid_ = -1;
    ended_ = status;
  }
  return false;
}

void ProgramCopy::Signal(int sig) {
  if (pid_ > 0) ::kill(pid_, sig);
}

bool ProgramCopy::WaitForExit(std::chrono::milliseconds timeout, int& exitCode) {
  exitCode = -1;
  int status = 0;
  if (pid_ <= 0) {
    // Nothing was started, or the result was already taken.
    if (ended_ < 0) return false;
    status = ended_;
    ended_ = -1;
    if (!WIFEXITED(status)) return false;
    exitCode = WEXITSTATUS(status);
    return true;
  }
  const bool ended = WaitUntil(
      [&] {
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        return r == pid_ || r < 0;
      },
      timeout);
  if (!ended) return false;
  pid_ = -1;
  if (!WIFEXITED(status)) return false;
  exitCode = WEXITSTATUS(status);
  return true;
}

PrivateDisplay::PrivateDisplay() {
  int fds[2];
  if (::pipe(fds) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(fds[1], 3);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1280x720x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  char buf[16] = {};
  // Blocks until Xvfb writes. With the parent's write end closed, a child that dies early gives
  // end of file, and the name stays empty.
  const ssize_t n = ::read(fds[0], buf, sizeof buf - 1);  // the display number, once it is ready
  ::close(fds[0]);
  // "99\n" becomes ":99".
  if (n > 0) name_ = ":" + std::string(buf, static_cast<size_t>(n)).substr(0, std::string(buf).find('\n'));
}

void PrivateDisplay::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

// The expression is put inside single quotes, so it must not contain one. Lines not starting with
// a digit are messages, not window ids; of several matches the last wins.
std::string FindWindow(const std::string& regex) {
  const Output o = Shell("xdotool search --onlyvisible --name '" + regex + "'");
  if (o.status != 0) return {};
  std::istringstream in(o.text);
  std::string last, line;
  while (std::getline(in, line))
    if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) last = line;
  return last;
}

Probe ProbeAvi(const std::string& path) {
  Probe p;
  const Output o = Shell(
      "ffprobe -v error -count_packets -select_streams v:0 -show_entries "
      "stream=nb_frames,nb_read_packets:format=duration -of default=noprint_wrappers=1 '" + path + "'");
  std::istringstream in(o.text);
  std::string line;
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) {
      p.errors += line + "\n";
      continue;
    }
    const std::string k = line.substr(0, eq), v = line.substr(eq + 1);
    // A value such as "N/A" makes the conversion throw: the field keeps its -1 and the line counts
    // as an error, which clears ok.
    try {
      if (k == "nb_frames") p.headerFrames = std::stoi(v);
      if (k == "nb_read_packets") p.packets = std::stoi(v);
      if (k == "duration") p.duration = std::stod(v);
    } catch (...) {
      p.errors += line + "\n";
    }
  }
  p.ok = o.status == 0 && p.errors.empty();
  return p;
}

}  // namespace testprog
