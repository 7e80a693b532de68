// Targets for the notifications of the sound services: a message queue served
// by a worker thread (thread callbacks) and a hidden message object living on
// the thread that created it (window callbacks). Post is safe from any thread
// and never blocks; messages reach the receiver in the order they were posted.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class QObject;

namespace plat {

constexpr uint32_t WM_QUIT = 0x0012;

struct Msg {
  uint32_t code = 0;
  uintptr_t wparam = 0;
  uintptr_t lparam = 0;
};

class MessageTarget {
 public:
  virtual ~MessageTarget() = default;
  // Queues a message; false when the target no longer takes messages.
  virtual bool Post(const Msg& msg) = 0;
};

// Queue of a worker thread. The worker takes messages with Get until it
// receives WM_QUIT.
class MessageQueue : public MessageTarget {
 public:
  bool Post(const Msg& msg) override;
  // Blocks until a message is there.
  Msg Get();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Msg> queue_;
};

// Hidden message object of the creating thread. Posted messages are handed to
// `proc` on that thread through its Qt event loop (a queued call), or earlier
// when that thread pumps them itself with DispatchOne. Create and destroy it on
// the owning thread; after Destroy (or destruction) posts are refused.
class MessageWindow : public MessageTarget {
 public:
  using Proc = std::function<void(const Msg&)>;
  explicit MessageWindow(Proc proc);
  ~MessageWindow() override;
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;

  bool Post(const Msg& msg) override;
  // Runs the proc for the oldest waiting message, waiting up to `timeout_ms`
  // for one to arrive. False when none came or the window is destroyed.
  bool DispatchOne(uint32_t timeout_ms);
  void Destroy();
  bool Exists() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  // Receives the queued calls. Destroy deletes it at once, unless it runs
  // inside a call this very object delivers (or on another thread): then it
  // goes through the owning thread's event loop.
  std::unique_ptr<QObject> context_;
};

// Waits until `done` gives true or `timeout_ms` passed (all bits set: no
// limit) while keeping the calling thread's queued calls moving when it runs a
// Qt event loop (user input is left waiting). Returns whether `done` held.
bool WaitWithMessages(const std::function<bool()>& done, uint32_t timeout_ms);

}  // namespace plat
