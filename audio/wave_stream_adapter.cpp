#include "audio/wave_stream_adapter.h"

#include <algorithm>
#include <cstring>

#include "audio/pcm.h"

namespace audio {

TWaveStreamAdapter::TWaveStreamAdapter(TStream& stream) : stream_(&stream) {}

TWaveStreamAdapter::TWaveStreamAdapter(std::unique_ptr<TStream> stream)
    : stream_(stream.get()), owned_(std::move(stream)) {}

TWaveStreamAdapter::~TWaveStreamAdapter() {
  try {
    EndState();  // an unfinished file still receives its sizes
  } catch (...) {
  }
}

void TWaveStreamAdapter::EndState() {
  if (state_ == State::Writing)
    EndWrite();
  else if (state_ == State::Reading)
    EndRead();
}

bool TWaveStreamAdapter::IsValid() { return RefreshDetails(); }
uint32_t TWaveStreamAdapter::DataSize() { return RefreshDetails() ? data_size_ : 0; }
uint32_t TWaveStreamAdapter::DataOffset() {
  RefreshDetails();
  return data_offset_;
}
const WaveFormatRecord* TWaveStreamAdapter::WaveFormat() {
  return RefreshDetails() ? format_.get() : nullptr;
}
uint32_t TWaveStreamAdapter::Length() {
  return RefreshDetails() ? BytesToTime(*format_->get(), data_size_) : 0;
}

bool TWaveStreamAdapter::RefreshDetails() {
  if (!stale_ || state_ == State::Writing) return valid_;
  stale_ = false;
  format_.reset();
  valid_ = ReadWaveHeader(stream_, &format_, &data_size_, &data_offset_);
  if (!valid_) {
    data_size_ = data_offset_ = 0;
    format_.reset();
  }
  NotifyChanged();
  return valid_;
}

void TWaveStreamAdapter::MarkChanging() {
  if (stale_) return;
  valid_ = false;
  stale_ = true;
  if (OnChanging) OnChanging(*this);
}

void TWaveStreamAdapter::NotifyChanged() {
  if (OnChange) OnChange(*this);
}

uint32_t TWaveStreamAdapter::BytesForTime(uint32_t ms) {
  const WaveFormatRecord* f = WaveFormat();
  return f ? TimeToBytesDown(*f->get(), ms) : 0;
}

bool TWaveStreamAdapter::AcquireData(TWaveData* out, bool force_copy) {
  *out = TWaveData{};
  if (!IsValid() || data_size_ == 0) return false;
  auto* mem = dynamic_cast<TMemoryStream*>(stream_);
  if (!force_copy && mem) {
    out->data = mem->Memory() + data_offset_;
    out->size = data_size_;
    out->in_place = true;
    return true;
  }
  try {
    out->copy.resize(data_size_);
    stream_->Seek(data_offset_, SeekOrigin::Begin);
    if (stream_->Read(out->copy.data(), data_size_) != data_size_) {
      *out = TWaveData{};
      return false;
    }
  } catch (...) {
    *out = TWaveData{};
    return false;
  }
  out->data = out->copy.data();
  out->size = data_size_;
  return true;
}

bool TWaveStreamAdapter::ReleaseData(TWaveData* d, bool write_back) {
  if (!d || !d->data) return false;
  bool ok = true;
  if (!d->in_place && write_back) {
    try {
      stream_->Seek(data_offset_, SeekOrigin::Begin);
      ok = stream_->Write(d->data, d->size) == d->size;
    } catch (...) {
      ok = false;
    }
  }
  *d = TWaveData{};
  return ok;
}

bool TWaveStreamAdapter::TakeCopy(std::vector<uint8_t>* out) {
  TWaveData d;
  if (!AcquireData(&d, true)) return false;
  *out = std::move(d.copy);
  return true;
}

bool TWaveStreamAdapter::SameWaveFormat(const WaveFormatRecord* record) {
  const WaveFormatRecord* mine = WaveFormat();
  if (!mine || !record || mine->get()->cbSize != record->get()->cbSize) return false;
  size_t n = 18 + mine->get()->cbSize;
  if (mine->size() < n || record->size() < n) return false;
  return std::memcmp(mine->data(), record->data(), n) == 0;
}

bool TWaveStreamAdapter::SameFormatAs(TWaveStreamAdapter& other) {
  return SameWaveFormat(other.WaveFormat());
}

bool TWaveStreamAdapter::SameAudio(TWaveStreamAdapter& other) {
  if (!SameFormatAs(other) || DataSize() != other.DataSize()) return false;
  if (DataSize() == 0) return true;
  std::vector<uint8_t> a, b;
  return TakeCopy(&a) && other.TakeCopy(&b) && a == b;
}

bool TWaveStreamAdapter::LoadFromStream(TStream& source) {
  EndState();
  MarkChanging();
  stale_ = true;
  const int64_t size = source.Size();
  stream_->Seek(0, SeekOrigin::Begin);
  stream_->CopyFrom(source, size);
  stream_->SetSize(size);
  return IsValid();
}

void TWaveStreamAdapter::Assign(TWaveStreamAdapter& source) {
  source.Stream().Seek(0, SeekOrigin::Begin);
  LoadFromStream(source.Stream());
}

void TWaveStreamAdapter::SaveToStream(TStream& target) {
  stream_->Seek(0, SeekOrigin::Begin);
  target.CopyFrom(*stream_, stream_->Size());
}

bool TWaveStreamAdapter::LoadFromFile(const std::string& name) {
  TFileStream f(name, TFileStream::Mode::OpenRead);
  return LoadFromStream(f);
}

void TWaveStreamAdapter::SaveToFile(const std::string& name) {
  TFileStream f(name, TFileStream::Mode::Create);
  SaveToStream(f);
}

void TWaveStreamAdapter::Clear() {
  MarkChanging();
  handle_.reset();
  state_ = State::Idle;
  stream_->SetSize(0);
  stale_ = true;
  NotifyChanged();
}

void TWaveStreamAdapter::TrimToData() {
  if (state_ == State::Writing) return;
  const bool ok = IsValid();
  stream_->SetSize(ok ? int64_t{data_offset_} + data_size_ : 0);
}

bool TWaveStreamAdapter::Reverse() {
  TWaveData d;
  if (!AcquireData(&d, false)) return false;
  bool ok = PCMReverse(d.data, d.size, *format_->get());
  return ReleaseData(&d, ok) && ok;
}

bool TWaveStreamAdapter::ChangeVolume(int percent) {
  TWaveData d;
  if (!AcquireData(&d, false)) return false;
  bool ok = PCMChangeVolume(d.data, d.size, *format_->get(), percent);
  return ReleaseData(&d, ok) && ok;
}

bool TWaveStreamAdapter::Rewrite(const WaveFormatRecord& fmt, const uint8_t* data, size_t size) {
  const WaveFormatRecord keep = fmt;  // `fmt` may be this adapter's own record
  if (!BeginWrite(keep)) return false;
  int64_t n = size ? Write(data, size) : 0;
  bool ended = EndWrite();
  return ended && n > 0 && static_cast<size_t>(n) == size;
}

bool TWaveStreamAdapter::ConvertTo(const WaveFormatRecord& record) {
  if (SameWaveFormat(&record)) return true;
  std::vector<uint8_t> src;
  if (!TakeCopy(&src)) return false;
  const WaveFormatEx from = *format_->get();
  std::vector<uint8_t> out;
  size_t n = 0;
  if (!ACMConvert(from, src.data(), src.size(), &n, &out, *record.get())) {
    // Go through 16-bit PCM at the source's rate and channels.
    WaveFormatEx mid{};
    mid.wFormatTag = 1;
    mid.nChannels = from.nChannels;
    mid.nSamplesPerSec = from.nSamplesPerSec;
    mid.wBitsPerSample = 16;
    mid.nBlockAlign = static_cast<uint16_t>(mid.nChannels * 2);
    mid.nAvgBytesPerSec = mid.nBlockAlign * mid.nSamplesPerSec;
    std::vector<uint8_t> tmp;
    if (!ACMConvert(from, src.data(), src.size(), &n, &tmp, mid)) return false;
    if (!ACMConvert(mid, tmp.data(), tmp.size(), &n, &out, *record.get())) return false;
  }
  if (out.empty()) return false;
  return Rewrite(record, out.data(), out.size());
}

bool TWaveStreamAdapter::CopyRangeFrom(TWaveStreamAdapter& source, uint32_t start,
                                       uint32_t length) {
  if (!source.IsValid() || length == 0 || start >= source.Length()) return false;
  std::vector<uint8_t> all;
  if (!source.TakeCopy(&all)) return false;
  const uint64_t from = source.BytesForTime(start);
  const uint64_t to = std::min<uint64_t>(from + source.BytesForTime(length), all.size());
  const WaveFormatRecord fmt = *source.WaveFormat();
  if (from >= to) return false;
  return Rewrite(fmt, all.data() + from, static_cast<size_t>(to - from));
}

bool TWaveStreamAdapter::KeepRange(uint32_t start, uint32_t length) {
  return CopyRangeFrom(*this, start, length);
}

bool TWaveStreamAdapter::DeleteRange(uint32_t start, uint32_t length) {
  if (!IsValid() || length == 0 || start >= Length()) return false;
  std::vector<uint8_t> all;
  if (!TakeCopy(&all)) return false;
  const uint64_t from = BytesForTime(start);
  const uint64_t to = std::min<uint64_t>(from + BytesForTime(length), all.size());
  all.erase(all.begin() + static_cast<ptrdiff_t>(from), all.begin() + static_cast<ptrdiff_t>(to));
  const WaveFormatRecord fmt = *format_;
  return Rewrite(fmt, all.data(), all.size());
}

bool TWaveStreamAdapter::DeleteFromEnd(uint32_t length) {
  const uint32_t total = Length();
  length = std::min(length, total);
  return DeleteRange(total - length, length);
}

bool TWaveStreamAdapter::InsertFrom(uint32_t position, TWaveStreamAdapter& source) {
  if (!SameFormatAs(source)) return false;
  std::vector<uint8_t> mine, theirs;
  if (data_size_ > 0 && !TakeCopy(&mine)) return false;
  if (!source.TakeCopy(&theirs)) return false;
  const size_t at = std::min<size_t>(BytesForTime(position), mine.size());
  mine.insert(mine.begin() + static_cast<ptrdiff_t>(at), theirs.begin(), theirs.end());
  const WaveFormatRecord fmt = *format_;
  return Rewrite(fmt, mine.data(), mine.size());
}

bool TWaveStreamAdapter::InsertSilence(uint32_t position, uint32_t length) {
  if (!IsValid() || length == 0) return false;
  std::vector<uint8_t> silence(BytesForTime(length));
  if (!PCMFillSilence(silence.data(), silence.size(), *format_->get())) return false;
  std::vector<uint8_t> mine;
  if (data_size_ > 0 && !TakeCopy(&mine)) return false;
  const size_t at = std::min<size_t>(BytesForTime(position), mine.size());
  mine.insert(mine.begin() + static_cast<ptrdiff_t>(at), silence.begin(), silence.end());
  const WaveFormatRecord fmt = *format_;
  return Rewrite(fmt, mine.data(), mine.size());
}

bool TWaveStreamAdapter::JoinAll(const std::vector<TWaveStreamAdapter*>& adapters, int highest,
                                 uint32_t gap) {
  if (highest < 0 || adapters.empty() || !adapters[0]->IsValid()) return false;
  const size_t count = std::min<size_t>(static_cast<size_t>(highest) + 1, adapters.size());
  const WaveFormatRecord fmt = *adapters[0]->WaveFormat();
  // Take every piece first: one of them may be this adapter.
  std::vector<std::vector<uint8_t>> pieces(count);
  size_t taken = 0;
  for (; taken < count; ++taken)
    if (!adapters[taken]->TakeCopy(&pieces[taken])) break;
  std::vector<uint8_t> silence;
  if (gap != 0 && count >= 2) {
    silence.resize(TimeToBytesDown(*fmt.get(), gap));
    PCMFillSilence(silence.data(), silence.size(), *fmt.get());
  }
  if (!BeginWrite(fmt)) return false;
  for (size_t i = 0; i < taken; ++i) {
    if (i > 0 && !silence.empty()) Write(silence.data(), silence.size());
    Write(pieces[i].data(), pieces[i].size());
  }
  return EndWrite() && taken == count;
}

bool TWaveStreamAdapter::MixAll(const std::vector<TWaveStreamAdapter*>& adapters, int highest) {
  if (highest < 0 || adapters.empty() || !adapters[0]->IsValid()) return false;
  const size_t count = std::min<size_t>(static_cast<size_t>(highest) + 1, adapters.size());
  const WaveFormatRecord fmt = *adapters[0]->WaveFormat();
  std::vector<std::vector<uint8_t>> pieces(count);
  size_t longest = 0;
  for (size_t i = 0; i < count; ++i) {
    if (!adapters[i]->SameWaveFormat(&fmt)) return false;
    if (adapters[i]->DataSize() > 0 && !adapters[i]->TakeCopy(&pieces[i])) return false;
    longest = std::max(longest, pieces[i].size());
  }
  std::vector<std::pair<const void*, size_t>> sources;
  for (auto& p : pieces) sources.emplace_back(p.data(), p.size());
  std::vector<uint8_t> out(longest);
  if (!PCMMix(sources, sources.size(), *fmt.get(), out.size(), out.data())) return false;
  return Rewrite(fmt, out.data(), out.size());
}

bool TWaveStreamAdapter::BeginWrite(const WaveFormatRecord& record) {
  if (state_ != State::Idle) return false;
  handle_ = CreateWaveHeader(stream_, record, &riff_, &data_);
  if (!handle_) return false;
  state_ = State::Writing;
  data_offset_ = static_cast<uint32_t>(handle_->Seek(0, SeekOrigin::Current));
  MarkChanging();
  return true;
}

int64_t TWaveStreamAdapter::Write(const void* buffer, size_t count) {
  if (state_ != State::Writing) return -1;
  return handle_->Write(buffer, static_cast<int64_t>(count));
}

bool TWaveStreamAdapter::EndWrite() {
  if (state_ != State::Writing) return false;
  const bool data_ok = handle_->Ascend(&data_) == 0;
  const bool ok = handle_->Ascend(&riff_) == 0 && data_ok;
  handle_.reset();
  state_ = State::Idle;
  stale_ = true;
  RefreshDetails();
  // The stream ends with the data chunk: its pad byte when that was written,
  // else its last sample byte. When not even the data size could be written
  // (the header still says 0) nothing is cut, so the samples stay for repair.
  if (data_.dwFlags & MMIO_DIRTY) return false;
  try {
    stream_->SetSize(int64_t{data_.dwDataOffset} + data_.cksize +
                     (data_ok ? (data_.cksize & 1) : 0));
    // The file is finished only once the medium has it: a disk that fills
    // may report it no earlier than here.
    stream_->Flush();
  } catch (...) {
    return false;
  }
  return ok;
}

bool TWaveStreamAdapter::BeginRead() {
  if (!IsValid() || state_ != State::Idle) return false;
  handle_ = OpenStreamMMIO(stream_);
  if (!handle_ || handle_->Seek(data_offset_, SeekOrigin::Begin) != data_offset_) {
    handle_.reset();
    return false;
  }
  state_ = State::Reading;
  return true;
}

bool TWaveStreamAdapter::EndRead() {
  if (state_ != State::Reading) return false;
  handle_.reset();
  state_ = State::Idle;
  return true;
}

int64_t TWaveStreamAdapter::Read(void* buffer, size_t count) {
  if (state_ != State::Reading) return -1;
  return handle_->Read(buffer, static_cast<int64_t>(count));
}

}  // namespace audio
