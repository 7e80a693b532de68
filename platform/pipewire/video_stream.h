// A PipeWire video stream read into memory: connects on a descriptor the
// ScreenCast portal opened, takes shared-memory buffers in one of four 32-bit
// pixel orders and keeps the newest frame with its timestamp.
//
// Threads: the stream runs on its own pw_thread_loop, started by Connect and
// stopped and joined by the destructor. Every public call may come from any
// thread. The newest frame is not copied: its buffer stays out of PipeWire's
// queue until a newer frame replaces it, and one mutex guards the swap, so
// a reader in WithLatest reads mapped memory the stream can't give back
// meanwhile (the stream's thread waits for the reader only at a swap).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace plat {

// Byte order in memory of one 4-byte pixel.
enum class PixelOrder { BGRx, BGRA, RGBx, RGBA };

struct VideoFrameView {
  const uint8_t* pixels = nullptr;  // top row first
  int stride = 0;                   // bytes per row
  int width = 0;
  int height = 0;
  PixelOrder order = PixelOrder::BGRx;
  // When the frame was made, CLOCK_MONOTONIC ns: the buffer's header time
  // where the producer gives one on that clock, else the arrival; never
  // before the previous frame's.
  uint64_t timeNs = 0;
  uint64_t sequence = 0; // counts the frames received, from 1
};

// True when this user's PipeWire daemon accepts a connection (a short-lived
// one of its own). Any thread.
bool PipeWireRunning();

class PipeWireVideoStream {
 public:
  // Takes over `fd` (the stream's remote; closed by the stream in every
  // case) and connects to node `node`. Null with `error` set when PipeWire
  // refuses.
  static std::unique_ptr<PipeWireVideoStream> Connect(int fd, uint32_t node, std::string& error);
  ~PipeWireVideoStream();
  PipeWireVideoStream(const PipeWireVideoStream&) = delete;
  PipeWireVideoStream& operator=(const PipeWireVideoStream&) = delete;

  // Runs `use` on the newest frame under the lock; false (and `use` not run)
  // before the first frame. The view's pixels are valid only inside `use`.
  // Keep `use` short (one cut of the picture): it holds up the next frame.
  bool WithLatest(const std::function<void(const VideoFrameView&)>& use) const;
  // Waits up to `timeoutMs` for the first frame; false on timeout or end.
  bool WaitFirstFrame(int timeoutMs) const;
  // True once the stream has ended (source gone, error, disconnected); a
  // kept frame stays readable. EndReason says why, in PipeWire's words.
  bool Ended() const;
  std::string EndReason() const;
  uint64_t FramesReceived() const;

 private:
  PipeWireVideoStream();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace plat
