// Wave input device: captures from a sound input into a ring of buffers and
// hands every filled buffer on (DoWaveInData, OnBufferData, OnLevel). With the
// defaults, two one-second buffers are kept queued at the device; a returned
// buffer is re-armed with its own block, so steady capture allocates nothing.
#pragma once

#include <atomic>
#include <set>

#include "audio/wave_io.h"

namespace audio {

class TWaveAudioIn : public TWaveAudioIO {
 public:
  TWaveAudioIn();
  ~TWaveAudioIn() override;

  TPCMFormat PCMFormat() const { return pcm_format_; }
  // Throws EWaveAudioInvalidOperation for a new value while the device is open.
  void SetPCMFormat(TPCMFormat value);
  TWaveAudioGetFormatEvent OnFormat;

  uint32_t DeviceCount() override;
  std::string DeviceName() override;
  std::set<TPCMFormat> DeviceFormats();
  uint32_t Position() override;  // milliseconds
  std::string ErrorText(MMRESULT code) override;
  MMRESULT CheckDevice(uint32_t device) override;
  bool QueryFormat(const WaveFormatRecord& record) override;
  plat::HWAVEIN Handle() const { return handle_; }

  // Queues a caller's block that stays the caller's.
  bool AddUserBuffer(uint8_t* data, uint32_t bytes);
  // Queues a block the component takes over.
  bool AddUserBuffer(std::unique_ptr<uint8_t[]> data, uint32_t bytes);

 protected:
  void HandleInOpen() override;
  void HandleInClose() override;
  void HandleInData(WaveHdr* hdr) override;
  bool GetPaused() override { return paused_; }
  std::shared_ptr<const WaveFormatRecord> GetWaveFormat() override;
  bool InternalOpen() override;
  bool InternalClose() override;
  bool InternalPause() override;
  bool InternalResume() override;
  bool IsDeviceOpen() override { return handle_ != 0; }
  void QueueBuffers() override;

  virtual bool AddBuffer(WaveBuffer* buf);
  // waveInClose once no buffer is left, under the lock. A refused close is
  // reported (DoError) and then ends the device here: handle dropped,
  // HandleInClose run as the notification would.
  bool CloseDevice();
  // A filled buffer. `take` holds the component's block when it owns one: a
  // receiver that moves it out keeps the block (the buffer gets a new one).
  virtual void DoWaveInData(const uint8_t* buffer, uint32_t bytes,
                            std::unique_ptr<uint8_t[]>* take);

 private:
  std::atomic<plat::HWAVEIN> handle_{0};
  std::atomic<bool> paused_{false};
  TPCMFormat pcm_format_ = Mono16bit8000Hz;
};

// Milliseconds of a time position of `f`-format sound.
uint32_t MMTimeToMs(const plat::MMTime& t, const WaveFormatEx& f);

}  // namespace audio
