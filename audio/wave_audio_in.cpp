/*
 * Runs a capture device from open to close, driven mostly by notifications. InternalOpen settles
 * the format, creates the callback and opens the device; HandleInOpen then queues the buffers and
 * starts capture. Each filled buffer comes back to HandleInData, which passes the sound to
 * DoWaveInData and queues the buffer again. InternalClose sets closing_ and resets the device, the
 * last buffer to return calls CloseDevice, and HandleInClose drops the handle and the callback.
 * The lock and the opening_, closing_ and paused_ flags keep callers and the notification side in
 * step.
 */
#include "audio/wave_audio_in.h"

#include <cstring>
#include <thread>

#include "platform/pulse/wave_in.h"

namespace audio {

// The products are taken in 64 bits: in 32 bits, samples * 1000 would wrap after 4,294,967
// samples, about 97 s at 44100 Hz. For example, 32000 bytes at 16000 bytes per second give 2000
// ms. A zero rate gives 0 instead of a division by zero, and SMPTE times are taken to whole
// seconds.
uint32_t MMTimeToMs(const plat::MMTime& t, const WaveFormatEx& f) {
  switch (t.wType) {
    case plat::TIME_MS: return t.ms;
    case plat::TIME_SAMPLES:
      return f.nSamplesPerSec ? static_cast<uint32_t>(uint64_t{t.sample} * 1000 / f.nSamplesPerSec) : 0;
    case plat::TIME_BYTES:
      return f.nAvgBytesPerSec ? static_cast<uint32_t>(uint64_t{t.cb} * 1000 / f.nAvgBytesPerSec) : 0;
    case plat::TIME_SMPTE:
      return t.smpte.hour * 3600000u + t.smpte.min * 60000u + t.smpte.sec * 1000u;
    default: return 0;
  }
}

TWaveAudioIn::TWaveAudioIn() = default;

// The close must start here, not in the base destructor, because it reaches InternalClose through
// a virtual call. When a derived destructor has already called DestroyDevice, this call returns at
// once.
TWaveAudioIn::~TWaveAudioIn() { DestroyDevice(); }

void TWaveAudioIn::SetPCMFormat(TPCMFormat value) {
  if (value == pcm_format_) return;
  if (IsDeviceOpen())
    throw EWaveAudioInvalidOperation("Audio format cannot be changed while device is open");
  pcm_format_ = value;
}

uint32_t TWaveAudioIn::DeviceCount() { return plat::waveInGetNumDevs(); }

std::string TWaveAudioIn::DeviceName() {
  plat::WaveInCaps caps;
  return plat::waveInGetDevCaps(DeviceID, &caps) == 0 ? caps.szPname : std::string();
}

std::set<TPCMFormat> TWaveAudioIn::DeviceFormats() {
  std::set<TPCMFormat> out;
  plat::WaveInCaps caps;
  if (plat::waveInGetDevCaps(DeviceID, &caps) != 0) return out;
  // The four 8000 Hz formats have no capability bit here and are listed for any device that
  // answers. Bits 0 to 11 map to values 5 to 16, so bit 0 is Mono8bit11025Hz and bit 11 is
  // Stereo16bit44100Hz; the 48000 Hz formats never appear in the set.
  for (int v = 1; v <= 4; ++v) out.insert(static_cast<TPCMFormat>(v));
  for (int bit = 0; bit < 12; ++bit)
    if (caps.dwFormats & (1u << bit)) out.insert(static_cast<TPCMFormat>(5 + bit));
  return out;
}

uint32_t TWaveAudioIn::Position() {
  plat::HWAVEIN h = handle_;
  if (!h) return 0;
  plat::MMTime t;
  t.wType = plat::TIME_MS;
  if (plat::waveInGetPosition(h, &t) != 0) return 0;
  // The service may answer in another unit than the one asked for and says so in wType, so the
  // result is converted even though milliseconds were requested.
  return MMTimeToMs(t, stored_format_);
}

std::string TWaveAudioIn::ErrorText(MMRESULT code) {
  char text[256];
  return plat::waveInGetErrorText(code, text, sizeof text) == 0 ? std::string(text) : std::string();
}

MMRESULT TWaveAudioIn::CheckDevice(uint32_t device) {
  plat::WaveInCaps caps;
  return plat::waveInGetDevCaps(device, &caps);
}

bool TWaveAudioIn::QueryFormat(const WaveFormatRecord& record) {
  return plat::waveInOpen(nullptr, DeviceID, record.get(), nullptr, 0, plat::WAVE_FORMAT_QUERY) == 0;
}

// A fixed PCM format takes precedence and OnFormat is then not asked. The result is null when
// there is no handler or it leaves the pointer empty; InternalOpen treats that as an unsupported
// format.
std::shared_ptr<const WaveFormatRecord> TWaveAudioIn::GetWaveFormat() {
  if (pcm_format_ != nonePCM) {
    auto r = std::make_shared<WaveFormatRecord>();
    PCMFormatToWaveFormat(r->get(), pcm_format_);
    return r;
  }
  std::shared_ptr<const WaveFormatRecord> r;
  if (OnFormat) OnFormat(*this, r);
  return r;
}

bool TWaveAudioIn::InternalOpen() {
  if (opening_) return false;
  // Also when Closing is already clear: the close handler clears it before it
  // drops the callback, and the open must not see that half-closed device.
  WaitForClose();
  if (Active()) throw EWaveAudioInvalidOperation("Device is aleardy open");
  std::lock_guard lock(lock_);
  opening_ = true;
  // Clears the flag on every way out, including an exception from the format handler; a flag left
  // set would make each later open return false.
  struct ClearOpening {
    std::atomic<bool>& f;
    ~ClearOpening() { f = false; }
  } clear{opening_};

  std::shared_ptr<const WaveFormatRecord> fmt = GetWaveFormat();
  // Without a format the open fails like a refused one.
  MMRESULT q = fmt ? plat::waveInOpen(nullptr, DeviceID, fmt->get(), nullptr, 0,
                                      plat::WAVE_FORMAT_QUERY)
                   : plat::WAVERR_BADFORMAT;
  if (!Success(q)) return false;  // DoError has thrown unless OnError is set

  // Only the fixed part of the record is kept, so cbSize is zeroed to match. BufferSize, DoLevel
  // and Position work from this copy, which must be in place before the open notification queues
  // buffers.
  stored_format_ = *fmt->get();  // tag to bits per sample
  stored_format_.cbSize = 0;
  // The callback target has to exist before the real open, which is given it as the place to send
  // notifications.
  CreateCallback();
  try {
    plat::HWAVEIN h = 0;
    MMRESULT r = plat::waveInOpen(&h, DeviceID, fmt->get(), CallbackTarget(), 0,
                                  CallbackKind());
    handle_ = h;
    if (Success(r)) return true;
  } catch (...) {
  }
  // Reached both when OnError handled the failure and when DoError threw, so a refused open leaves
  // no callback behind and active_ is false again.
  DestroyCallback();
  return false;
}

// Buffers are queued before the start so that capture has somewhere to put its first sound. A
// pause requested before the open keeps the device stopped. A failed start is recorded as paused,
// which lets InternalResume try again.
void TWaveAudioIn::HandleInOpen() {
  DoOpened();
  if (!paused_ && !closing_ && plat::waveInStart(handle_) != 0) paused_ = true;
}

void TWaveAudioIn::HandleInClose() {
  // Cleared first, so that OnDeactivate, which DoClosed runs last, already sees a closed device.
  handle_ = 0;
  DoClosed();
}

// True means that the close is under way, not that it has finished; WaitForClose waits for the
// end.
bool TWaveAudioIn::InternalClose() {
  if (closing_) return false;
  if (opening_) WaitForOpen();
  if (!Active()) return false;
  std::lock_guard lock(lock_);
  bool result = false;
  // Set before the reset, because the reset hands back the queued buffers and HandleInData must
  // not queue them again. With two buffers queued, the first is released and the second brings the
  // count to 0 and closes the device.
  closing_ = true;
  try {
    if (Success(plat::waveInReset(handle_))) {
      if (ActiveBufferCount() == 0)
        result = CloseDevice();
      else
        result = true;  // the last returned buffer closes the device
    } else {
      // The device is still running, so the flag is taken back; otherwise WaitForClose would wait
      // for a notification that never comes.
      closing_ = false;
    }
  } catch (...) {
    closing_ = false;
  }
  return result;
}

bool TWaveAudioIn::CloseDevice() {
  const MMRESULT r = plat::waveInClose(handle_);
  if (r == plat::MMSYSERR_NOERROR) return Success(r);  // the notification follows
  // No close notification will come for a refused close. The device is given
  // up here and the closed path runs at once, so Closing clears and a wait
  // for the close ends; the failure is reported first.
  try {
    Success(r);
  } catch (...) {
    HandleInClose();
    throw;
  }
  HandleInClose();
  return false;
}

// With the device closed this only sets the flag, which HandleInOpen respects at the next open. A
// refused stop leaves paused_ unchanged.
bool TWaveAudioIn::InternalPause() {
  if (paused_) return false;
  std::lock_guard lock(lock_);
  if (IsDeviceOpen() && !Success(plat::waveInStop(handle_))) return false;
  paused_ = true;
  DoPause();
  return true;
}

bool TWaveAudioIn::InternalResume() {
  if (!paused_) return false;
  std::lock_guard lock(lock_);
  if (IsDeviceOpen() && !Success(plat::waveInStart(handle_))) return false;
  paused_ = false;
  DoResume();
  return true;
}

// Tops the ring up to BufferCount: with a count of 8 and 3 already active it adds 5. The state is
// tested again in each round because an error handler run by AddBuffer may close the device. A
// failure ends the filling and keeps the buffers queued so far.
void TWaveAudioIn::QueueBuffers() {
  for (size_t i = ActiveBufferCount(); i < BufferCount() && IsDeviceOpen() && !closing_; ++i) {
    WaveBuffer* buf = nullptr;
    try {
      if (!ReallocateBuffer(&buf, BufferSize())) return;
      if (!AddBuffer(buf)) {
        ReallocateBuffer(&buf, 0);
        return;
      }
    } catch (...) {
      ReallocateBuffer(&buf, 0);
      return;
    }
  }
}

bool TWaveAudioIn::AddBuffer(WaveBuffer* buf) {
  // Records whether this call prepared the header, so that a failed add undoes only its own
  // preparation.
  bool prepared_here = false;
  if (!(buf->hdr.dwFlags & plat::WHDR_PREPARED)) {
    if (!Success(plat::waveInPrepareHeader(handle_, &buf->hdr))) return false;
    prepared_here = true;
  }
  try {
    if (Success(plat::waveInAddBuffer(handle_, &buf->hdr))) return true;
  } catch (...) {
    if (prepared_here) plat::waveInUnprepareHeader(handle_, &buf->hdr);
    throw;
  }
  if (prepared_here) plat::waveInUnprepareHeader(handle_, &buf->hdr);
  return false;
}

// On failure only the buffer record is dropped; the block stays with the caller. After a
// successful call the block must stay valid until its buffer has come back.
bool TWaveAudioIn::AddUserBuffer(uint8_t* data, uint32_t bytes) {
  WaveBuffer* buf = nullptr;
  if (!data || bytes == 0 || !ReallocateBuffer(&buf, bytes, data)) return false;
  try {
    if (AddBuffer(buf)) return true;
  } catch (...) {
    ReallocateBuffer(&buf, 0);
    throw;
  }
  ReallocateBuffer(&buf, 0);
  return false;
}

// The block is taken by value, so it is gone for the caller even when the call fails.
bool TWaveAudioIn::AddUserBuffer(std::unique_ptr<uint8_t[]> data, uint32_t bytes) {
  WaveBuffer* buf = nullptr;
  if (!data || bytes == 0 || !ReallocateBuffer(&buf, bytes, nullptr, std::move(data)))
    return false;
  try {
    if (AddBuffer(buf)) return true;
  } catch (...) {
    ReallocateBuffer(&buf, 0);
    throw;
  }
  ReallocateBuffer(&buf, 0);
  return false;
}

void TWaveAudioIn::DoWaveInData(const uint8_t*, uint32_t, std::unique_ptr<uint8_t[]>*) {}

// Handles one returned buffer: unprepare it, deliver its sound, then queue it again or release it.
// Delivery does not depend on closing_, so the partly filled buffer that a reset returns still
// reaches DoWaveInData. An empty buffer skips delivery.
void TWaveAudioIn::HandleInData(WaveHdr* hdr) {
  WaveBuffer* buf = FindBuffer(hdr);
  // Runs on every exit, after the buffer was queued again or released, so the count it tests is up
  // to date.
  auto close_when_done = [&] {
    if (closing_ && ActiveBufferCount() == 0) CloseDevice();
  };
  try {
    if (buf && Success(plat::waveInUnprepareHeader(handle_, &buf->hdr)) &&
        buf->hdr.dwBytesRecorded > 0) {
      const uint8_t* data = buf->hdr.lpData;
      const uint32_t bytes = buf->hdr.dwBytesRecorded;
      DoLevel(data, bytes);
      DoBufferData(data, bytes);
      std::unique_ptr<uint8_t[]>* take = OwnsBlock(buf->hdr) ? &buf->block : nullptr;
      DoWaveInData(data, bytes, take);
      if (take && !*take) {  // the receiver kept the block
        // With the mark cleared OwnsBlock no longer holds, and ReallocateBuffer gives the buffer a
        // new block.
        buf->block_size = 0;
        buf->hdr.dwUser = 0;
      }
    }
    if (buf) {
      // The returned buffer still counts here. With BufferCount 2, two active buffers mean it is
      // queued again; a third, added through AddUserBuffer, makes the count 3 and the returned one
      // is released.
      if (!closing_ && ActiveBufferCount() <= BufferCount()) {
        if (ReallocateBuffer(&buf, BufferSize()) && AddBuffer(buf)) {
          close_when_done();
          return;
        }
      }
      ReallocateBuffer(&buf, 0);
    }
  } catch (...) {
    // The header may still be prepared if the exception came before or during the unprepare, and
    // it must be unprepared before its memory is freed. ProcessMessage shows the rethrown
    // exception.
    if (buf) {
      if (buf->hdr.dwFlags & plat::WHDR_PREPARED) plat::waveInUnprepareHeader(handle_, &buf->hdr);
      ReallocateBuffer(&buf, 0);
    }
    close_when_done();
    throw;
  }
  close_when_done();
}

}  // namespace audio
