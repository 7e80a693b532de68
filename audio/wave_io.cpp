/*
 * Holds what a wave device needs around the service calls: the callback that receives
 * notifications, the buffer list, the events and the waits for open and close. CreateCallback sets
 * up either a thread with a queue or a message window, and ProcessMessage takes the device lock
 * and passes each notification to a virtual handler. DoOpened and DoClosed finish the state
 * changes, and DestroyCallback retires the callback. A callback thread cannot join itself, so
 * retired threads are kept in a list until another thread joins them.
 */
#include "audio/wave_io.h"

#include <algorithm>
#include <cstdio>

#include "audio/pcm.h"

namespace audio {

namespace {
// Guards g_display, which callback threads may read while the application installs a new one.
std::mutex g_display_mu;
ExceptionDisplay g_display;
}  // namespace

void SetExceptionDisplay(ExceptionDisplay display) {
  std::lock_guard lock(g_display_mu);
  g_display = std::move(display);
}

void ShowException(const std::exception& e) {
  ExceptionDisplay d;
  {
    std::lock_guard lock(g_display_mu);
    // The copy is called after the mutex is released, so a display may itself call
    // SetExceptionDisplay or ShowException without deadlock.
    d = g_display;
  }
  if (d)
    d(e);
  else
    std::fprintf(stderr, "Quillo: %s\n", e.what());
}

// ---- TWaveThread -------------------------------------------------------------

TWaveThread::TWaveThread(TWaveAudioIO& device) {
  // The thread gets its own shared reference to the state, so the queue and flags outlive this
  // object when the thread is detached.
  thread_ = std::thread(&TWaveThread::Run, state_, &device);
}

// WM_QUIT must already be in the queue, as DestroyCallback and the device destructor see to;
// otherwise the join would not end.
TWaveThread::~TWaveThread() {
  if (thread_.joinable() && IsCurrent()) {
    // Destroyed by a handler on this very thread: it cannot join itself.
    state_->device_gone = true;
    thread_.detach();
    return;
  }
  Join();
}

void TWaveThread::Join() {
  if (thread_.joinable() && !IsCurrent()) thread_.join();
}

bool TWaveThread::Ready() {
  std::lock_guard lock(state_->mu);
  return state_->ready;
}

bool TWaveThread::Finished() {
  std::lock_guard lock(state_->mu);
  return state_->finished;
}

// Setting ready releases CreateCallback, which waits for it before using the queue. Once a handler
// has destroyed the device on this thread, device_gone makes the loop discard the remaining
// messages up to WM_QUIT without touching the device pointer.
void TWaveThread::Run(std::shared_ptr<State> state, TWaveAudioIO* device) {
  {
    std::lock_guard lock(state->mu);
    state->ready = true;
  }
  for (;;) {
    plat::Msg m = state->queue->Get();
    if (m.code == plat::WM_QUIT) break;
    if (!state->device_gone) device->ProcessMessage(m.code, m.lparam);
  }
  std::lock_guard lock(state->mu);
  state->ready = false;
  state->finished = true;
}

// ---- TWaveAudioIO ------------------------------------------------------------

TWaveAudioIO::TWaveAudioIO() = default;

TWaveAudioIO::~TWaveAudioIO() {
  // The derived destructor has closed the device; make sure no thread is left.
  std::unique_ptr<TWaveThread> t;
  {
    std::lock_guard lock(threads_mu_);
    // Moved out under the mutex but joined outside it, because the callback thread may itself need
    // the mutex in DestroyCallback.
    t = std::move(thread_);
  }
  if (t) {
    t->Queue()->Post(plat::Msg{plat::WM_QUIT, 0, 0});
    t->Join();
  }
  JoinFinishedThreads();
  if (window_) window_->Destroy();
}

// Ignored while a callback exists; the mode is read when the next one is created.
void TWaveAudioIO::SetAsync(bool v) {
  if (!active_) async_ = v;
}

void TWaveAudioIO::SetActive(bool value) {
  if (value == GetActive()) return;
  if (value)
    InternalOpen();
  else
    InternalClose();
}

void TWaveAudioIO::SetPausedImpl(bool value) {
  if (value == GetPaused()) return;
  if (value)
    InternalPause();
  else
    InternalResume();
}

// Follows the format of the last open: 250 ms at 16000 bytes per second is 4000 bytes.
uint32_t TWaveAudioIO::BufferSize() const { return TimeToBytesUp(stored_format_, buffer_length_); }

bool TWaveAudioIO::QueryPCMFormat(TPCMFormat value) {
  WaveFormatRecord r;
  PCMFormatToWaveFormat(r.get(), value);
  return QueryFormat(r);
}

// Returns false for a code that is not a wave notification. Handlers and the events they raise run
// under the device lock, which is recursive, so an event may call back into the device. Exceptions
// stop here, since one that left the callback thread's function would end the program.
bool TWaveAudioIO::ProcessMessage(uint32_t code, uintptr_t param) {
  auto* hdr = reinterpret_cast<WaveHdr*>(param);
  switch (code) {
    case plat::MM_WOM_OPEN: case plat::MM_WOM_CLOSE: case plat::MM_WOM_DONE:
    case plat::MM_WIM_OPEN: case plat::MM_WIM_CLOSE: case plat::MM_WIM_DATA:
      break;
    default:
      return false;
  }
  // A handler may destroy the device; the lock it releases afterwards stays.
  const std::shared_ptr<std::recursive_mutex> keep = lock_holder_;
  std::lock_guard lock(*keep);
  try {
    switch (code) {
      case plat::MM_WOM_OPEN: HandleOutOpen(); break;
      case plat::MM_WOM_CLOSE: HandleOutClose(); break;
      case plat::MM_WOM_DONE: HandleOutDone(hdr); break;
      case plat::MM_WIM_OPEN: HandleInOpen(); break;
      case plat::MM_WIM_CLOSE: HandleInClose(); break;
      case plat::MM_WIM_DATA: HandleInData(hdr); break;
    }
  } catch (const std::exception& e) {
    ShowException(e);
  } catch (...) {
    ShowException(EWaveAudioError("声音通知中发生未知错误"));
  }
  return true;
}

void TWaveAudioIO::ReleaseBuffers() {
  while (!buffers_.empty()) buffers_.pop_back();  // last first
}

// Buffers are queued before OnActivate runs, so the handler sees a device that is already
// supplied.
void TWaveAudioIO::DoOpened() {
  opening_ = false;
  QueueBuffers();
  DoActivate();
}

// OnDeactivate comes last because it may reopen or destroy the device, so the callback and buffers
// must be gone by then. closing_ clears earlier, which is why WaitForClose also takes the lock.
void TWaveAudioIO::DoClosed() {
  DoLevel(nullptr, 0);
  closing_ = false;
  DestroyCallback();
  ReleaseBuffers();
  DoDeactivate();
}

void TWaveAudioIO::DoActivate() {
  if (OnActivate) OnActivate(*this);
}
void TWaveAudioIO::DoDeactivate() {
  if (!OnDeactivate || destroying_) return;
  // A copy: the handler may destroy the device, and with it OnDeactivate.
  const TWaveAudioEvent handler = OnDeactivate;
  handler(*this);
}
void TWaveAudioIO::DoPause() {
  if (OnPause) OnPause(*this);
}
void TWaveAudioIO::DoResume() {
  if (OnResume) OnResume(*this);
}

// Without OnError a failure becomes an exception; with it, Success returns false. Callers of
// Success therefore have to clean up on both paths.
void TWaveAudioIO::DoError() {
  if (!OnError) throw EWaveAudioSysError(LastErrorText());
  OnError(*this);
}

void TWaveAudioIO::DoLevel(const uint8_t* buffer, uint32_t bytes) {
  if (!OnLevel || destroying_ || stored_format_.wFormatTag != plat::WAVE_FORMAT_PCM) return;
  OnLevel(*this, PCMPeakLevel(buffer, bytes, stored_format_));
}

void TWaveAudioIO::DoBufferData(const uint8_t* buffer, uint32_t bytes) {
  if (OnBufferData && !destroying_) OnBufferData(*this, buffer, bytes);
}

bool TWaveAudioIO::Success(MMRESULT code) {
  last_error_ = code;
  if (code == plat::MMSYSERR_NOERROR) return true;
  DoError();
  return false;
}

// Compares addresses, which stay valid while the list changes because it holds pointers to the
// buffers. Null means that the header belongs to no buffer in the list.
WaveBuffer* TWaveAudioIO::FindBuffer(const WaveHdr* hdr) {
  for (auto& b : buffers_)
    if (&b->hdr == hdr) return b.get();
  return nullptr;
}

// Size 0 removes the buffer and nulls the caller's pointer. Otherwise a null *buf adds a new
// buffer, and the block is `own` if given, else the caller's `data`, else one allocated here or
// kept from the last round.
bool TWaveAudioIO::ReallocateBuffer(WaveBuffer** buf, uint32_t size, uint8_t* data,
                                    std::unique_ptr<uint8_t[]> own) {
  if (size == 0) {
    if (!*buf) return true;
    auto it = std::find_if(buffers_.begin(), buffers_.end(),
                           [&](const auto& b) { return b.get() == *buf; });
    if (it != buffers_.end()) buffers_.erase(it);  // frees the block it owns
    *buf = nullptr;
    return true;
  }
  try {
    if (!*buf) {
      buffers_.push_back(std::make_unique<WaveBuffer>());
      *buf = buffers_.back().get();
    }
    WaveBuffer& b = **buf;
    if (!OwnsBlock(b.hdr)) {  // forget a block that belongs to someone else
      // After a caller's block, or one the receiver kept, no old block may be reused, so the size
      // is forgotten too.
      b.block.reset();
      b.block_size = 0;
    }
    uint8_t* block;
    if (own) {
      b.block = std::move(own);
      b.block_size = size;
      block = b.block.get();
    } else if (data) {
      b.block.reset();
      b.block_size = 0;
      block = data;
    } else {
      if (!b.block || b.block_size != size) {  // steady capture keeps its block
        b.block = std::make_unique<uint8_t[]>(size);
        b.block_size = size;
      }
      block = b.block.get();
    }
    // The header is rebuilt each time, which drops the byte count of the previous round. dwUser
    // marks a block that this device owns; it stays 0 for a caller's block.
    b.hdr = WaveHdr{};
    b.hdr.dwUser = b.block ? reinterpret_cast<uintptr_t>(this) : 0;
    b.hdr.lpData = block;
    b.hdr.dwBufferLength = size;
    return true;
  } catch (const std::bad_alloc&) {
    // Freed before the error is reported, since Success may throw and would leave a half-built
    // buffer in the list.
    ReallocateBuffer(buf, 0);
    Success(plat::MMSYSERR_NOMEM);
    return false;
  }
}

void TWaveAudioIO::CreateCallback() {
  if (async_) {
    JoinFinishedThreads();
    auto t = std::make_unique<TWaveThread>(*this);
    TWaveThread* raw = t.get();
    {
      std::lock_guard lock(threads_mu_);
      thread_ = std::move(t);
    }
    // The queue is handed out only once the thread is ready to read it. The raw pointer stays good
    // because thread_ now owns the object.
    plat::WaitWithMessages([raw] { return raw->Ready(); }, 0xFFFFFFFFu);
    target_ = raw->Queue();
    callback_kind_ = plat::CALLBACK_THREAD;
  } else {
    // Remembered because window messages are pumped on this thread; WaitForOpen and WaitForClose
    // compare against it.
    owner_thread_ = std::this_thread::get_id();
    window_ = std::make_shared<plat::MessageWindow>(
        [this](const plat::Msg& m) { OnWindowMessage(m); });
    target_ = window_;
    callback_kind_ = plat::CALLBACK_WINDOW;
  }
  active_ = true;
}

// A second call does nothing, since target_ is already empty. In thread mode WM_QUIT is posted
// until the queue accepts it, and the thread object moves to finished_threads_, because this often
// runs on that very thread.
void TWaveAudioIO::DestroyCallback() {
  if (!target_) return;
  if (callback_kind_ == plat::CALLBACK_THREAD) {
    std::lock_guard lock(threads_mu_);
    if (thread_) {
      while (!thread_->Queue()->Post(plat::Msg{plat::WM_QUIT, 0, 0})) std::this_thread::yield();
      // The thread may be the caller: it is joined later, by another thread.
      finished_threads_.push_back(std::move(thread_));
    }
  } else if (window_) {
    window_->Destroy();
    window_.reset();
  }
  target_.reset();
  active_ = false;
}

void TWaveAudioIO::JoinFinishedThreads() {
  std::vector<std::unique_ptr<TWaveThread>> done;
  {
    std::lock_guard lock(threads_mu_);
    for (auto it = finished_threads_.begin(); it != finished_threads_.end();) {
      // The current thread cannot join itself and stays in the list for a later call. If the
      // device is destroyed on it, the list's own destruction detaches it.
      if (!(*it)->IsCurrent()) {
        done.push_back(std::move(*it));
        it = finished_threads_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Joining happens after threads_mu_ is released, so a thread that still needs the mutex can
  // finish.
  done.clear();  // joins
}

void TWaveAudioIO::WaitForOpen() {
  if (!opening_) return;
  // Here another thread delivers the notification, so waiting for the flag is enough. The window's
  // own thread has to dispatch the messages itself, or the flag would never change.
  if (callback_kind_ == plat::CALLBACK_THREAD || std::this_thread::get_id() != owner_thread_) {
    plat::WaitWithMessages([this] { return !opening_; }, 0xFFFFFFFFu);
    return;
  }
  auto w = window_;  // window mode on its own thread: only this thread changes it
  while (opening_ && w && w->Exists())
    if (!w->DispatchOne(0)) break;
}

void TWaveAudioIO::WaitForClose() {
  if (closing_) {
    const bool pump_window = callback_kind_ == plat::CALLBACK_WINDOW &&
                             std::this_thread::get_id() == owner_thread_;
    if (pump_window) {
      // The close notification comes through the window: run its messages.
      auto w = window_;
      while (closing_ && w && w->Exists()) w->DispatchOne(20);
    } else {
      plat::WaitWithMessages([this] { return !closing_; }, 0xFFFFFFFFu);
    }
  }
  // The flag clears inside the close handler; taking the lock waits for the
  // rest of it (the callback dropped, the buffers released).
  { std::lock_guard lock(lock_); }
  JoinFinishedThreads();
}

void TWaveAudioIO::DestroyDevice() {
  // Derived destructors each call this, and only the first call does the work. The flag also
  // silences the level, data and deactivate events during the close.
  if (destroying_.exchange(true)) return;
  try {
    SetActive(false);
  } catch (const std::exception& e) {
    ShowException(e);
  }
  // Waits until the close handler has finished, so that no notification reaches an object whose
  // derived part is already destroyed.
  WaitForClose();
}

}  // namespace audio
