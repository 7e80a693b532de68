#include "platform/pulse/message_target.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QThread>
#include <atomic>
#include <chrono>
#include <thread>

namespace plat {

bool MessageQueue::Post(const Msg& msg) {
  {
    std::lock_guard lock(mu_);
    queue_.push_back(msg);
  }
  cv_.notify_one();
  return true;
}

Msg MessageQueue::Get() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return !queue_.empty(); });
  Msg m = queue_.front();
  queue_.pop_front();
  return m;
}

// State shared between the window and the queued calls scheduled for it, so
// that a call arriving after destruction finds a closed queue.
struct MessageWindow::Shared {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<Msg> queue;
  bool alive = true;
  Proc proc;
  QObject* context = nullptr;  // touched on the owning thread only
  std::atomic<int> deliveries{0};  // queued calls of the context now running

  // Takes the oldest message, runs the proc outside the mutex.
  bool RunOne() {
    Msg m;
    {
      std::lock_guard lock(mu);
      if (!alive || queue.empty()) return false;
      m = queue.front();
      queue.pop_front();
    }
    proc(m);
    return true;
  }
};

MessageWindow::MessageWindow(Proc proc)
    : shared_(std::make_shared<Shared>()), context_(std::make_unique<QObject>()) {
  shared_->proc = std::move(proc);
  shared_->context = context_.get();
}

MessageWindow::~MessageWindow() { Destroy(); }

bool MessageWindow::Post(const Msg& msg) {
  std::weak_ptr<Shared> weak = shared_;
  QObject* ctx;
  {
    std::lock_guard lock(shared_->mu);
    if (!shared_->alive) return false;
    shared_->queue.push_back(msg);
    ctx = shared_->context;
    // Scheduling under the mutex keeps Destroy from freeing the context
    // between the check and the call.
    QMetaObject::invokeMethod(
        ctx,
        [weak] {
          if (auto s = weak.lock()) {
            struct Delivering {
              std::atomic<int>& n;
              explicit Delivering(std::atomic<int>& c) : n(c) { ++n; }
              ~Delivering() { --n; }
            } delivering(s->deliveries);
            s->RunOne();
          }
        },
        Qt::QueuedConnection);
  }
  shared_->cv.notify_all();
  return true;
}

bool MessageWindow::DispatchOne(uint32_t timeout_ms) {
  {
    std::unique_lock lock(shared_->mu);
    shared_->cv.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                         [&] { return !shared_->alive || !shared_->queue.empty(); });
  }
  // Keep this object alive while its proc may destroy the window.
  auto keep = shared_;
  return keep->RunOne();
}

void MessageWindow::Destroy() {
  {
    std::lock_guard lock(shared_->mu);
    if (!shared_->alive) return;
    shared_->alive = false;
    shared_->queue.clear();
    shared_->context = nullptr;
  }
  shared_->cv.notify_all();
  // Deleted now, its queued calls go with it (Shared refuses them anyway). A
  // later deletion would never happen on a thread that runs no event loop;
  // it is kept for a call of the context in progress, which Qt still uses.
  if (shared_->deliveries > 0 || context_->thread() != QThread::currentThread())
    context_.release()->deleteLater();
  else
    context_.reset();
}

bool MessageWindow::Exists() const {
  std::lock_guard lock(shared_->mu);
  return shared_->alive;
}

bool WaitWithMessages(const std::function<bool()>& done, uint32_t timeout_ms) {
  const auto start = std::chrono::steady_clock::now();
  const bool pump = QCoreApplication::instance() &&
                    QThread::currentThread() == QCoreApplication::instance()->thread();
  while (!done()) {
    if (timeout_ms != 0xFFFFFFFFu &&
        std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(timeout_ms))
      return done();
    if (pump) {
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 5);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace plat
