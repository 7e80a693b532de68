#include "app/frame_prefetch.h"

namespace quillo {

namespace {
constexpr size_t kAhead = 2;
}

TFramePrefetch::TFramePrefetch(plat::PGETFRAME frames)
    : frames_(std::move(frames)), thread_([this] { Run(); }) {}

TFramePrefetch::~TFramePrefetch() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

TFramePrefetch::Frame TFramePrefetch::Next() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !ready_.empty() || ended_; });
  if (ready_.empty()) return nullptr;
  Frame f = std::move(ready_.front());
  ready_.pop_front();
  changed_.notify_all();
  return f;
}

void TFramePrefetch::Run() {
  // The decoder hands out the same picture again for a position whose chunk
  // is empty; holding the last one here keeps its address from being reused
  // by a new picture, so the comparison cannot mistake a new frame for it.
  Frame previous;
  for (int32_t p = 0;; ++p) {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return stop_ || ready_.size() < kAhead; });
      if (stop_) break;
    }
    Frame f = plat::AVIStreamGetFrameShared(frames_, p);
    if (f && f == previous) continue;  // a repeat of the frame before
    std::lock_guard lock(mutex_);
    if (!f) {
      ended_ = true;
      changed_.notify_all();
      break;
    }
    previous = f;
    ready_.push_back(std::move(f));
    changed_.notify_all();
  }
  previous.reset();
  std::lock_guard lock(mutex_);
  ended_ = true;
  changed_.notify_all();
  frames_.reset();  // the decoder goes on the thread that drove it
}

}  // namespace quillo
