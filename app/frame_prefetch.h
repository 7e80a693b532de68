// Decodes a video stream's frames, position 0, 1, 2, ..., on a thread of its
// own, one or two frames ahead of the caller, so that a split writes and
// shows one frame while the next is decoded. Each frame comes as a copy of
// picture of its own that the caller may keep and share. Only positions that
// hold a frame of their own come out: a skipped position (an empty chunk,
// which players show as the frame before) is passed over.
//
// The thread alone drives the decoder from construction to destruction; the
// destructor stops it and joins it. Next() is called by one thread (the UI
// thread); it waits for the decoder, which never waits for that thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ffmpeg/avi_read.h"

namespace quillo {

class TFramePrefetch {
 public:
  explicit TFramePrefetch(plat::PGETFRAME frames);
  ~TFramePrefetch();
  TFramePrefetch(const TFramePrefetch&) = delete;
  TFramePrefetch& operator=(const TFramePrefetch&) = delete;

  using Frame = std::shared_ptr<const plat::PackedDib>;
  // The next frame; null when the stream has no more.
  Frame Next();

 private:
  void Run();

  plat::PGETFRAME frames_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Frame> ready_;
  bool ended_ = false;  // the decoder gave no frame: nothing follows what is ready
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace quillo
