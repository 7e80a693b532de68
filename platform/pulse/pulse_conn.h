// Internal to the sound backend: one connection to the PulseAudio server on a
// threaded main loop of its own. Every wait is bounded, so a missing or stuck
// server gives an error and never a hang.
#pragma once

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat::pulse {

constexpr uint32_t kTimeoutMs = 3000;

struct SourceInfo {
  uint32_t index = 0;
  std::string name;
  std::string description;
  uint8_t channels = 0;
  pa_volume_t volume = 0;  // the loudest channel
  bool mute = false;
  bool monitor = false;
};

class Connection {
 public:
  // Connects to the server named by the environment (PULSE_SERVER or the
  // user's runtime folder); nullptr with `error` filled when that fails.
  static std::unique_ptr<Connection> Open(std::string* error);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  pa_threaded_mainloop* Loop() const { return loop_; }
  pa_context* Context() const { return ctx_; }
  void Lock() { pa_threaded_mainloop_lock(loop_); }
  void Unlock() { pa_threaded_mainloop_unlock(loop_); }
  void Signal() { pa_threaded_mainloop_signal(loop_, 0); }

  // With the lock held: waits (releasing the lock meanwhile) until `done`
  // gives true, at most `timeout_ms`. Callbacks that change what `done` reads
  // must call Signal().
  bool WaitFor(const std::function<bool()>& done, uint32_t timeout_ms = kTimeoutMs);
  // With the lock held: waits for an operation to finish and unrefs it.
  bool WaitOp(pa_operation* op, uint32_t timeout_ms = kTimeoutMs);

  // Synchronous queries, each taking the lock itself. False on failure.
  bool ListSources(std::vector<SourceInfo>* out);
  bool DefaultSourceName(std::string* out);

 private:
  Connection() = default;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* ctx_ = nullptr;
};

// RAII lock of a connection's main loop.
class LoopLock {
 public:
  explicit LoopLock(Connection& c) : c_(c) { c_.Lock(); }
  ~LoopLock() { c_.Unlock(); }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  Connection& c_;
};

// Sources in index order, or false when there is no server.
bool QuerySources(std::vector<SourceInfo>* out, std::string* default_name = nullptr);

}  // namespace plat::pulse
