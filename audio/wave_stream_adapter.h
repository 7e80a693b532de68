// Presents a seekable byte stream as a RIFF WAVE file: reads its format and
// locates the samples, writes a new file piece by piece, gives access to the
// sample data and offers whole-file edits. Times are milliseconds. The adapter
// has no lock: one thread at a time uses it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/byte_stream.h"
#include "audio/riff.h"
#include "audio/wave_format.h"

namespace audio {

// Sample data taken from an adapter: either a view into a memory stream's
// storage (in place) or a private copy.
struct TWaveData {
  uint8_t* data = nullptr;
  uint32_t size = 0;
  bool in_place = false;
  std::vector<uint8_t> copy;
};

class TWaveStreamAdapter {
 public:
  enum class Ownership { Referenced = 0, Owned = 1 };
  using TNotifyEvent = std::function<void(TWaveStreamAdapter& Sender)>;

  explicit TWaveStreamAdapter(TStream& stream);             // referenced
  explicit TWaveStreamAdapter(std::unique_ptr<TStream> stream);  // owned
  virtual ~TWaveStreamAdapter();
  TWaveStreamAdapter(const TWaveStreamAdapter&) = delete;
  TWaveStreamAdapter& operator=(const TWaveStreamAdapter&) = delete;

  TStream& Stream() { return *stream_; }
  bool IsValid();
  uint32_t DataSize();
  uint32_t DataOffset();
  const WaveFormatRecord* WaveFormat();  // null when not valid
  uint32_t Length();                     // ms; 0 when not valid

  TNotifyEvent OnChanging, OnChange;

  virtual bool RefreshDetails();
  virtual bool AcquireData(TWaveData* out, bool force_copy);
  virtual bool ReleaseData(TWaveData* data, bool write_back);
  virtual uint32_t BytesForTime(uint32_t ms);
  virtual void MarkChanging();
  virtual void NotifyChanged();

  virtual bool SameAudio(TWaveStreamAdapter& other);
  virtual bool SameFormatAs(TWaveStreamAdapter& other);
  virtual bool SameWaveFormat(const WaveFormatRecord* record);
  virtual bool LoadFromStream(TStream& source);
  virtual void SaveToStream(TStream& target);
  virtual bool LoadFromFile(const std::string& name);
  virtual void SaveToFile(const std::string& name);
  virtual void Clear();
  virtual void Invalidate() { stale_ = true; }
  virtual void TrimToData();
  virtual bool Reverse();
  virtual bool ChangeVolume(int percent);
  virtual bool ConvertTo(const WaveFormatRecord& record);
  virtual bool CopyRangeFrom(TWaveStreamAdapter& source, uint32_t start, uint32_t length);
  virtual bool KeepRange(uint32_t start, uint32_t length);
  virtual bool DeleteRange(uint32_t start, uint32_t length);
  virtual bool InsertFrom(uint32_t position, TWaveStreamAdapter& source);
  virtual bool InsertSilence(uint32_t position, uint32_t length);
  virtual bool DeleteFromStart(uint32_t length) { return DeleteRange(0, length); }
  virtual bool DeleteFromEnd(uint32_t length);
  virtual bool JoinAll(const std::vector<TWaveStreamAdapter*>& adapters, int highest,
                       uint32_t gap);
  virtual bool MixAll(const std::vector<TWaveStreamAdapter*>& adapters, int highest);
  virtual bool BeginWrite(const WaveFormatRecord& record);
  virtual bool EndWrite();
  virtual int64_t Write(const void* buffer, size_t count);  // -1 when not writing
  virtual bool BeginRead();
  virtual bool EndRead();
  virtual int64_t Read(void* buffer, size_t count);  // -1 when not reading
  virtual void Assign(TWaveStreamAdapter& source);

 private:
  enum class State { Idle, Reading, Writing };
  bool Rewrite(const WaveFormatRecord& fmt, const uint8_t* data, size_t size);
  bool TakeCopy(std::vector<uint8_t>* out);
  void EndState();

  TStream* stream_;
  std::unique_ptr<TStream> owned_;
  bool stale_ = true;
  bool valid_ = false;
  uint32_t data_size_ = 0;
  uint32_t data_offset_ = 0;
  PWaveFormat format_;
  State state_ = State::Idle;
  MMCKINFO riff_{}, data_{};
  std::unique_ptr<MMIOHandle> handle_;
};

}  // namespace audio
