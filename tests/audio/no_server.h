// Points the sound library at a server that is not there, for the life of
// one object (one test), and restores PULSE_SERVER afterwards.
#pragma once

#include <cstdlib>
#include <string>

class NoServer {
 public:
  NoServer() {
    if (const char* s = std::getenv("PULSE_SERVER")) old_ = s, had_ = true;
    setenv("PULSE_SERVER", "unix:/nonexistent/quillo/native", 1);
  }
  ~NoServer() {
    if (had_)
      setenv("PULSE_SERVER", old_.c_str(), 1);
    else
      unsetenv("PULSE_SERVER");
  }
  NoServer(const NoServer&) = delete;
  NoServer& operator=(const NoServer&) = delete;

 private:
  std::string old_;
  bool had_ = false;
};
