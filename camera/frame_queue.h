// The short queue between the camera's capture cycle and its compression
// and writing thread: grabbed frames go in (moved, never copied) with the
// position they fill, and the written frames' buffers come back for the next
// grab.
//
// Threads. One producer (the capture cycle on the recording thread) calls
// Push, TakeSpare and Close; one consumer (the writing thread) calls Pop,
// GiveBack and Refuse. Every member is guarded by the one mutex.
// Hand-offs: Push waits for room at most the time it is given (the rest of
// the frame's slot), never longer; Pop blocks until a frame comes or the
// queue is closed; TakeSpare, GiveBack, Close and Refuse never block beyond
// the mutex.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/core/dib.h"

namespace quillo {
namespace camera {

// A grabbed frame and the position (in frames from the start) it fills.
struct TQueuedFrame {
  std::unique_ptr<plat::PackedDib> frame;
  int64_t index = 0;
};

class TFrameQueue {
 public:
  explicit TFrameQueue(size_t capacity) : capacity_(capacity) {}
  TFrameQueue(const TFrameQueue&) = delete;
  TFrameQueue& operator=(const TFrameQueue&) = delete;

  // Queues `item` when there is room within `wait`. False when the queue
  // stayed full, is closed or refused: `item` is then left as it was.
  bool Push(TQueuedFrame& item, std::chrono::microseconds wait);
  // The oldest queued frame; nothing once the queue is closed (or refused)
  // and empty.
  std::optional<TQueuedFrame> Pop();
  // No more frames come; Pop hands out what is queued, then nothing.
  void Close();
  // The consumer can write no more: the queued frames are dropped and Push
  // refuses from now on.
  void Refuse();
  // A written frame's buffer, kept for the producer's next grab.
  void GiveBack(std::unique_ptr<plat::PackedDib> buffer);
  std::unique_ptr<plat::PackedDib> TakeSpare();
  size_t Size() const;

 private:
  const size_t capacity_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::deque<TQueuedFrame> frames_;
  std::vector<std::unique_ptr<plat::PackedDib>> spares_;
  bool closed_ = false;
  bool refused_ = false;
};

}  // namespace camera
}  // namespace quillo
