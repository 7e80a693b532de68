// Device-independent part of a wave device: the buffer list, the lock, the
// callback target that receives the service's notifications (a worker thread
// or a hidden message object of the creating thread), state flags, events and
// waiting. TWaveAudioIn (wave_in.h) is the input device built on it.
//
// Threads: open, close, pause and resume run on the caller's thread. The
// notification handlers run on the worker thread (Async) or on the creating
// thread (window mode, through its Qt event loop), always under the lock, so
// a handler never overlaps a state change. Event handlers are called on that
// thread as they are.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/wave_errors.h"
#include "audio/wave_format.h"
#include "platform/pulse/message_target.h"
#include "platform/pulse/mm_types.h"

namespace audio {

using plat::MMRESULT;
using plat::WaveHdr;

class TWaveAudioIO;

// Worker thread that takes the device's notifications from its queue and runs
// them through ProcessMessage until it is told to quit. Owned and joined by
// the device. A handler on this thread may destroy the device (OnDeactivate,
// the last thing a close does): the thread object is then destroyed on its
// own thread and detaches; the thread keeps only its shared state, passes no
// further message to the device and ends at its quit message, which the
// close has already posted.
class TWaveThread {
 public:
  explicit TWaveThread(TWaveAudioIO& device);
  ~TWaveThread();  // joins, or detaches on its own thread
  TWaveThread(const TWaveThread&) = delete;
  TWaveThread& operator=(const TWaveThread&) = delete;

  std::shared_ptr<plat::MessageQueue> Queue() const { return state_->queue; }
  bool Ready();  // the thread takes messages
  bool Finished();
  bool IsCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }
  void Join();

 private:
  // What the running thread uses; it outlives a detached thread object.
  struct State {
    std::shared_ptr<plat::MessageQueue> queue = std::make_shared<plat::MessageQueue>();
    std::mutex mu;
    bool ready = false;  // the ReadyEvent
    bool finished = false;
    std::atomic<bool> device_gone{false};  // set on the thread itself
  };
  static void Run(std::shared_ptr<State> state, TWaveAudioIO* device);
  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::thread thread_;
};

// A capture buffer: the header the service sees and, when it is the
// component's own, its block.
struct WaveBuffer {
  WaveHdr hdr;
  std::unique_ptr<uint8_t[]> block;  // the component's block (hdr.dwUser set)
  uint32_t block_size = 0;
};

class TWaveAudioIO {
 public:
  TWaveAudioIO();
  virtual ~TWaveAudioIO();
  TWaveAudioIO(const TWaveAudioIO&) = delete;
  TWaveAudioIO& operator=(const TWaveAudioIO&) = delete;

  bool Async() const { return async_; }
  void SetAsync(bool v);  // ignored while Active
  uint32_t DeviceID = plat::WAVE_MAPPER;
  MMRESULT LastError() const { return last_error_; }
  uint16_t BufferLength() const { return buffer_length_; }
  void SetBufferLength(uint16_t ms) { buffer_length_ = ms < 10 ? 10 : ms; }
  uint16_t BufferCount() const { return buffer_count_; }
  void SetBufferCount(uint16_t n) { buffer_count_ = n; }
  bool Opening() const { return opening_; }
  bool Closing() const { return closing_; }
  uint32_t CallbackKind() const { return callback_kind_; }

  bool Active() { return GetActive(); }
  virtual void SetActive(bool value);
  bool Paused() { return GetPaused(); }
  void SetPaused(bool value) { SetPausedImpl(value); }

  size_t ActiveBufferCount() const { return buffers_.size(); }
  uint32_t BufferSize() const;  // bytes of one buffer for StoredFormat
  const WaveFormatEx& StoredFormat() const { return stored_format_; }
  std::string LastErrorText() { return ErrorText(last_error_); }

  virtual uint32_t DeviceCount() = 0;
  virtual std::string DeviceName() = 0;
  virtual uint32_t Position() = 0;
  virtual std::string ErrorText(MMRESULT code) = 0;
  virtual MMRESULT CheckDevice(uint32_t device) = 0;
  virtual bool QueryFormat(const WaveFormatRecord& record) = 0;
  bool QueryPCMFormat(TPCMFormat value);

  // Runs one notification under the lock; handler exceptions are shown, not
  // passed on. False for codes that are not wave notifications.
  bool ProcessMessage(uint32_t code, uintptr_t param);

  TWaveAudioEvent OnActivate, OnDeactivate, OnPause, OnResume, OnError;
  TWaveAudioLevelEvent OnLevel;
  TWaveAudioBufferEvent OnBufferData;

 protected:
  virtual void HandleInOpen() { DoOpened(); }
  virtual void HandleInClose() { DoClosed(); }
  virtual void HandleInData(WaveHdr*) {}
  virtual void HandleOutOpen() { DoOpened(); }
  virtual void HandleOutClose() { DoClosed(); }
  virtual void HandleOutDone(WaveHdr*) {}
  virtual bool GetActive() { return active_; }
  virtual bool GetPaused() = 0;
  virtual void SetPausedImpl(bool value);
  virtual std::shared_ptr<const WaveFormatRecord> GetWaveFormat() = 0;
  virtual bool InternalOpen() = 0;
  virtual bool InternalClose() = 0;
  virtual bool InternalPause() = 0;
  virtual bool InternalResume() = 0;
  virtual bool IsDeviceOpen() = 0;
  virtual void QueueBuffers() = 0;
  virtual void ReleaseBuffers();
  virtual void DoOpened();
  virtual void DoClosed();
  virtual void DoActivate();
  virtual void DoDeactivate();
  virtual void DoPause();
  virtual void DoResume();
  virtual void DoError();
  virtual void DoLevel(const uint8_t* buffer, uint32_t bytes);
  virtual void DoBufferData(const uint8_t* buffer, uint32_t bytes);

  // LastError := code; true for 0, else DoError and false.
  bool Success(MMRESULT code);
  // Size 0 releases `*buf` (and sets it null); otherwise allocates a missing
  // buffer and arms it with `size` bytes: the component's own block (kept
  // when it already has that size) or the given `data`, owned when `own` holds
  // it. False (code 7 reported) when memory can't be had.
  bool ReallocateBuffer(WaveBuffer** buf, uint32_t size, uint8_t* data = nullptr,
                        std::unique_ptr<uint8_t[]> own = nullptr);
  WaveBuffer* FindBuffer(const WaveHdr* hdr);
  bool OwnsBlock(const WaveHdr& hdr) const {
    return hdr.dwUser == reinterpret_cast<uintptr_t>(this);
  }

  void CreateCallback();
  void DestroyCallback();
  // The waits run on the caller's thread and never look at the callback
  // target, which the close notification may be dropping meanwhile: they go
  // by the opening/closing flags and the callback kind of the last open.
  void WaitForOpen();
  // Returns once no close is in progress and its notification has been
  // handled completely (the handler's lock is released).
  void WaitForClose();
  // Closes the device and waits for the close; the most derived destructor
  // calls it while its overrides still exist.
  void DestroyDevice();
  bool Destroying() const { return destroying_; }
  std::shared_ptr<plat::MessageTarget> CallbackTarget() const { return target_; }

  // The device's lock. A notification keeps the mutex alive while it holds
  // it, so a handler that destroys the device leaves a valid lock to release.
  std::shared_ptr<std::recursive_mutex> lock_holder_ = std::make_shared<std::recursive_mutex>();
  std::recursive_mutex& lock_ = *lock_holder_;
  std::atomic<bool> opening_{false}, closing_{false};
  WaveFormatEx stored_format_{};

 private:
  void JoinFinishedThreads();
  void OnWindowMessage(const plat::Msg& m) { ProcessMessage(m.code, m.lparam); }

  std::atomic<bool> async_{false};
  std::atomic<bool> active_{false};
  std::atomic<bool> destroying_{false};
  std::atomic<MMRESULT> last_error_{0};
  uint16_t buffer_length_ = 1000;
  uint16_t buffer_count_ = 2;
  std::atomic<uint32_t> callback_kind_{0};  // set by the caller when opening
  std::vector<std::unique_ptr<WaveBuffer>> buffers_;
  std::shared_ptr<plat::MessageTarget> target_;
  std::shared_ptr<plat::MessageWindow> window_;
  std::unique_ptr<TWaveThread> thread_;
  std::mutex threads_mu_;  // guards thread_ and finished_threads_
  std::vector<std::unique_ptr<TWaveThread>> finished_threads_;
  std::thread::id owner_thread_ = std::this_thread::get_id();
};

}  // namespace audio
