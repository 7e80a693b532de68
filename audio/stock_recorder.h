// The recorder: a wave input device that writes everything it captures into
// a WAV stream (a RIFF WAVE file with an 18-byte "fmt " chunk). The header is
// in the stream from the moment the device opens; the file grows by one
// buffer (250 ms by default) at a time on the callback thread and gets its
// final sizes when the device reports that it has closed. Destroying the
// recorder stops it and waits for that, so the file is complete when the
// destructor returns.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "audio/wave_audio_in.h"
#include "audio/wave_stream_adapter.h"

namespace audio {

class TStockAudioRecorder;

// Base of storages that hand the recorder a stream per item. A recorder that
// refers to a storage is told when the storage goes away.
class TCustomWaveStorage {
 public:
  virtual ~TCustomWaveStorage();
  // The stream of item `index`, owned by the storage; null when there is none.
  virtual TStream* GetWaveStream(int index) = 0;
  virtual int GetItemCount() = 0;

 private:
  friend class TStockAudioRecorder;
  std::vector<TStockAudioRecorder*> users_;
};

class TStockAudioRecorder : public TWaveAudioIn {
 public:
  // Defaults of BufferLength (ms) and BufferCount: the sound reaches the file
  // at least every 250 ms.
  static constexpr uint16_t kFileBufferLength = 250;
  static constexpr uint16_t kFileBufferCount = 8;
  TStockAudioRecorder();
  ~TStockAudioRecorder() override;

  TCustomWaveStorage* Stock() const { return stock_; }
  void SetStock(TCustomWaveStorage* stock);

  // Creates (replacing) the file and records into it; throws EStreamError
  // when the file cannot be created, before the device is touched.
  bool RecordToWaveFile(const std::string& file_name);
  // Records into `stream`, which the recorder destroys when it is done.
  bool RecordToStream(std::unique_ptr<TStream> stream);
  // Records into `stream`, which must outlive the recording.
  bool RecordToStream(TStream& stream);
  bool RecordFromStock(int index);
  void Stop() { InternalClose(); }
  // True when the last recording's file could not be finished (its sizes,
  // the flush to the disk or the close failed): its sound is not saved.
  bool FileFailed() const { return file_failed_; }

  void SetActive(bool value) override;

 protected:
  virtual bool RecordToStream(TStream* stream, std::unique_ptr<TStream> owned);
  void HandleInClose() override;
  std::shared_ptr<const WaveFormatRecord> GetWaveFormat() override;
  void DoError() override;
  void DoWaveInData(const uint8_t* buffer, uint32_t bytes,
                    std::unique_ptr<uint8_t[]>* take) override;

 private:
  friend class TCustomWaveStorage;
  void FinishAdapter();
  TCustomWaveStorage* stock_ = nullptr;
  std::unique_ptr<TWaveStreamAdapter> adapter_;
  std::atomic<bool> file_failed_{false};
  bool owns_stream_ = false;  // set before the device opens, read on its close
};

}  // namespace audio
