#include "audio/stock_recorder.h"

#include <algorithm>
#include <thread>

namespace audio {

TCustomWaveStorage::~TCustomWaveStorage() {
  for (auto* r : users_) r->stock_ = nullptr;
}

// The file grows by one buffer at a time, so a buffer's length is what a
// killed recording can lose of its sound: buffers of 250 ms, eight of them
// (the two seconds of queued input of the wave device's defaults).
TStockAudioRecorder::TStockAudioRecorder() {
  SetBufferLength(kFileBufferLength);
  SetBufferCount(kFileBufferCount);
}

TStockAudioRecorder::~TStockAudioRecorder() {
  DestroyDevice();
  SetStock(nullptr);
}

void TStockAudioRecorder::SetStock(TCustomWaveStorage* stock) {
  if (stock_ == stock) return;
  if (stock_) {
    auto& u = stock_->users_;
    u.erase(std::remove(u.begin(), u.end(), this), u.end());
  }
  stock_ = stock;
  if (stock_) stock_->users_.push_back(this);
}

bool TStockAudioRecorder::RecordToWaveFile(const std::string& file_name) {
  auto file = std::make_unique<TFileStream>(file_name, TFileStream::Mode::Create);
  return RecordToStream(std::move(file));
}

bool TStockAudioRecorder::RecordToStream(std::unique_ptr<TStream> stream) {
  TStream* raw = stream.get();
  return RecordToStream(raw, std::move(stream));
}

bool TStockAudioRecorder::RecordToStream(TStream& stream) { return RecordToStream(&stream, nullptr); }

bool TStockAudioRecorder::RecordToStream(TStream* stream, std::unique_ptr<TStream> owned) {
  if (Active()) {
    SetActive(false);
    std::this_thread::yield();
  }
  if (closing_) WaitForClose();  // the previous file is finished first
  file_failed_ = false;
  owns_stream_ = owned != nullptr;
  {
    std::lock_guard lock(lock_);
    adapter_ = owned ? std::make_unique<TWaveStreamAdapter>(std::move(owned))
                     : std::make_unique<TWaveStreamAdapter>(*stream);
  }
  bool ok = false;
  try {
    ok = InternalOpen();
  } catch (...) {
    std::lock_guard lock(lock_);
    adapter_.reset();  // finishes the file and closes an owned stream
    throw;
  }
  if (!ok) {
    std::lock_guard lock(lock_);
    adapter_.reset();
  }
  return ok;
}

bool TStockAudioRecorder::RecordFromStock(int index) {
  if (!stock_) throw EWaveAudioInvalidOperation("Stock property is not assigned");
  TStream* s = stock_->GetWaveStream(index);
  if (!s) return false;
  return RecordToStream(*s);
}

void TStockAudioRecorder::SetActive(bool value) {
  if (value == Active()) return;
  if (value)
    RecordFromStock(0);
  else
    Stop();
}

std::shared_ptr<const WaveFormatRecord> TStockAudioRecorder::GetWaveFormat() {
  auto r = TWaveAudioIn::GetWaveFormat();
  // The header goes into the stream before the device is asked about the format.
  if (r && adapter_) adapter_->BeginWrite(*r);
  return r;
}

void TStockAudioRecorder::DoWaveInData(const uint8_t* buffer, uint32_t bytes,
                                       std::unique_ptr<uint8_t[]>*) {
  int64_t n = adapter_ ? adapter_->Write(buffer, bytes) : -1;
  if (n < static_cast<int64_t>(bytes)) Success(plat::MMSYSERR_ERROR);
}

void TStockAudioRecorder::FinishAdapter() {
  if (!adapter_) return;
  auto a = std::move(adapter_);
  bool ok = a->EndWrite();
  // Only a file the recorder owns is closed here; a caller's stays open.
  if (auto* file = owns_stream_ ? dynamic_cast<TFileStream*>(&a->Stream()) : nullptr) {
    try {
      file->Close();
    } catch (const EStreamError&) {
      ok = false;
    }
  }
  if (!ok) file_failed_ = true;
}  // `a` goes here, releasing an owned stream

void TStockAudioRecorder::HandleInClose() {
  try {
    FinishAdapter();
  } catch (...) {
    file_failed_ = true;
    TWaveAudioIn::HandleInClose();
    throw;
  }
  TWaveAudioIn::HandleInClose();
  // A file that could not be finished is reported like a failed write, to
  // a handler that listens (without one the failure stays in FileFailed).
  if (file_failed_ && OnError) Success(plat::MMSYSERR_ERROR);
}

void TStockAudioRecorder::DoError() {
  if (!Active() && adapter_) FinishAdapter();
  TWaveAudioIn::DoError();
}

}  // namespace audio
