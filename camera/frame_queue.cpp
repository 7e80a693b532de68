/*
 * Passes grabbed frames from one thread to another through a bounded deque, and hands used buffers
 * back through a small list of spares. Push and Pop sleep on the same condition variable, so
 * whatever changes what they wait for notifies all waiters once the mutex is released. Close lets
 * the queued frames drain, while Refuse ends both sides at once.
 */
#include "camera/frame_queue.h"

namespace quillo {
namespace camera {

namespace {
// Buffers kept for reuse: one for the grab in progress and one to spare;
// more would only hold memory (a 4K frame is 32 MB).
constexpr size_t kMaxSpares = 2;
}  // namespace

bool TFrameQueue::Push(TQueuedFrame& item, std::chrono::microseconds wait) {
  std::unique_lock guard(lock_);
  const bool room = changed_.wait_for(guard, wait, [this] {
    return closed_ || refused_ || frames_.size() < capacity_;
  });
  if (!room || closed_ || refused_) return false;
  frames_.push_back(std::move(item));
  guard.unlock();
  changed_.notify_all();
  return true;
}

std::optional<TQueuedFrame> TFrameQueue::Pop() {
  std::unique_lock guard(lock_);
  changed_.wait(guard, [this] { return refused_ || closed_ || !frames_.empty(); });
  // A close alone does not end the stream: with two frames queued, the next two calls return them
  // and the third returns nothing.
  if (refused_ || frames_.empty()) return std::nullopt;
  TQueuedFrame item = std::move(frames_.front());
  frames_.pop_front();
  guard.unlock();
  changed_.notify_all();
  return item;
}

void TFrameQueue::Close() {
  {
    std::lock_guard guard(lock_);
    closed_ = true;
  }
  changed_.notify_all();
}

void TFrameQueue::Refuse() {
  // Declared outside the locked block, so the dropped frames are freed on return, after the mutex
  // is released.
  std::deque<TQueuedFrame> dropped;
  {
    std::lock_guard guard(lock_);
    refused_ = true;
    dropped.swap(frames_);
  }
  changed_.notify_all();
}

void TFrameQueue::GiveBack(std::unique_ptr<plat::PackedDib> buffer) {
  if (!buffer) return;
  std::lock_guard guard(lock_);
  if (spares_.size() < kMaxSpares) spares_.push_back(std::move(buffer));
}

std::unique_ptr<plat::PackedDib> TFrameQueue::TakeSpare() {
  std::lock_guard guard(lock_);
  if (spares_.empty()) return nullptr;
  std::unique_ptr<plat::PackedDib> buffer = std::move(spares_.back());
  spares_.pop_back();
  return buffer;
}

size_t TFrameQueue::Size() const {
  std::lock_guard guard(lock_);
  return frames_.size();
}

}  // namespace camera
}  // namespace quillo
