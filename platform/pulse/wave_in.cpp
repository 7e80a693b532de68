#include "platform/pulse/wave_in.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/pulse/pulse_conn.h"

namespace plat {

namespace {

using pulse::Connection;
using pulse::LoopLock;

// One open device. Everything but `handle` is guarded by the lock of
// `conn`'s main loop; the read callback runs on that loop's thread.
struct Device {
  std::unique_ptr<Connection> conn;
  pa_stream* stream = nullptr;
  std::shared_ptr<MessageTarget> target;
  HWAVEIN handle = 0;
  WaveFormatEx fmt{};
  std::deque<WaveHdr*> queue;
  bool started = false;
  bool flowing = false;   // the first sound has arrived from the server
  bool failed = false;    // the stream broke (server gone, source removed)
  uint64_t position = 0;  // bytes delivered into buffers since open / reset

  ~Device() {
    if (!conn) return;
    {
      LoopLock lock(*conn);
      if (stream) {
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
      }
    }
    conn.reset();
  }

  void Notify(uint32_t code, uintptr_t lparam) {
    if (target) target->Post(Msg{code, handle, lparam});
  }

  // Hands the oldest buffer back, done.
  void ReturnFront() {
    WaveHdr* h = queue.front();
    queue.pop_front();
    h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    Notify(MM_WIM_DATA, reinterpret_cast<uintptr_t>(h));
  }

  void Consume(const uint8_t* data, size_t n) {
    const uint8_t zero = fmt.wBitsPerSample == 8 ? 128 : 0;
    while (n > 0 && !queue.empty()) {
      WaveHdr* h = queue.front();
      size_t take = std::min<size_t>(n, h->dwBufferLength - h->dwBytesRecorded);
      if (data)
        std::memcpy(h->lpData + h->dwBytesRecorded, data, take);
      else
        std::memset(h->lpData + h->dwBytesRecorded, zero, take);
      h->dwBytesRecorded += static_cast<uint32_t>(take);
      position += take;
      n -= take;
      if (data) data += take;
      if (h->dwBytesRecorded >= h->dwBufferLength) ReturnFront();
    }
  }
};

void ReadCb(pa_stream* s, size_t, void* ud) {
  auto* d = static_cast<Device*>(ud);
  while (pa_stream_readable_size(s) > 0) {
    const void* data = nullptr;
    size_t n = 0;
    if (pa_stream_peek(s, &data, &n) < 0 || n == 0) break;
    // Sound that arrives while stopped is stale: it is dropped, never handed on.
    if (d->started) d->Consume(static_cast<const uint8_t*>(data), n);
    pa_stream_drop(s);
    if (!d->flowing) {
      d->flowing = true;
      d->conn->Signal();
    }
  }
}

// A stream that breaks while open (the server goes away, the source is
// removed) delivers nothing more. Every queued buffer comes back at once with
// what it holds, as on a reset, and the device refuses new buffers and starts
// from then on; it still closes normally.
void StreamStateCb(pa_stream* s, void* ud) {
  auto* d = static_cast<Device*>(ud);
  if (!PA_STREAM_IS_GOOD(pa_stream_get_state(s)) && !d->failed) {
    d->failed = true;
    d->started = false;
    while (!d->queue.empty()) d->ReturnFront();
  }
  d->conn->Signal();
}

std::mutex g_mu;
std::map<HWAVEIN, std::shared_ptr<Device>> g_devices;
HWAVEIN g_next = 0x1000;

std::shared_ptr<Device> Find(HWAVEIN h) {
  std::lock_guard lock(g_mu);
  auto it = g_devices.find(h);
  return it == g_devices.end() ? nullptr : it->second;
}

// Resolves a device number to a source name ("" for the default source).
MMRESULT ResolveDevice(uint32_t id, std::string* name, std::string* description) {
  std::vector<pulse::SourceInfo> sources;
  std::string def;
  if (!pulse::QuerySources(&sources, &def)) return MMSYSERR_NODRIVER;
  if (sources.empty()) return MMSYSERR_NODRIVER;
  if (id == WAVE_MAPPER) {
    name->clear();
    *description = sources.front().description;
    for (auto& s : sources)
      if (s.name == def) *description = s.description;
    return MMSYSERR_NOERROR;
  }
  if (id >= sources.size()) return MMSYSERR_BADDEVICEID;
  *name = sources[id].name;
  *description = sources[id].description;
  return MMSYSERR_NOERROR;
}

// A source that has been idle may take the server a moment (up to its idle
// latency, about 2 s for a null sink) to deliver its first sound. Opening
// waits for that, so that capture starts at once when the device is started
// and the recording stays in step with what was shown meanwhile.
constexpr uint32_t kFirstSoundTimeoutMs = 2500;

}  // namespace

bool IsSupportedWaveFormat(const WaveFormatEx& f) {
  if (f.wFormatTag != WAVE_FORMAT_PCM) return false;
  if (f.nChannels != 1 && f.nChannels != 2) return false;
  if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16) return false;
  // Copied out first: the record is packed, and std::find takes a reference.
  const uint32_t rate = f.nSamplesPerSec;
  if (std::find(std::begin(kPCMRates), std::end(kPCMRates), rate) == std::end(kPCMRates))
    return false;
  if (f.nBlockAlign != f.nChannels * f.wBitsPerSample / 8) return false;
  return f.nAvgBytesPerSec == static_cast<uint32_t>(f.nBlockAlign) * f.nSamplesPerSec;
}

uint32_t waveInGetNumDevs() {
  std::vector<pulse::SourceInfo> sources;
  if (!pulse::QuerySources(&sources)) return 0;
  return static_cast<uint32_t>(sources.size());
}

MMRESULT waveInGetDevCaps(uint32_t device_id, WaveInCaps* caps) {
  if (!caps) return MMSYSERR_INVALPARAM;
  std::string name, description;
  MMRESULT r = ResolveDevice(device_id, &name, &description);
  if (r != MMSYSERR_NOERROR) return r;
  caps->szPname = description;
  caps->dwFormats = 0xFFF;  // the server converts to every rate and layout
  caps->wChannels = 2;
  return MMSYSERR_NOERROR;
}

MMRESULT waveInOpen(HWAVEIN* handle, uint32_t device_id, const WaveFormatEx* format,
                    std::shared_ptr<MessageTarget> callback, uintptr_t, uint32_t flags) {
  const uint32_t kind = flags & 0x00070000u;
  if (kind != CALLBACK_NULL && kind != CALLBACK_THREAD && kind != CALLBACK_WINDOW)
    return MMSYSERR_INVALFLAG;
  if (!format) return MMSYSERR_INVALPARAM;
  if (!IsSupportedWaveFormat(*format)) return WAVERR_BADFORMAT;
  std::string name, description;
  MMRESULT r = ResolveDevice(device_id, &name, &description);
  if (r != MMSYSERR_NOERROR) return r;
  if (flags & WAVE_FORMAT_QUERY) return MMSYSERR_NOERROR;
  if (!handle) return MMSYSERR_INVALPARAM;
  if (kind != CALLBACK_NULL && !callback) return MMSYSERR_INVALPARAM;
  *handle = 0;

  auto dev = std::make_shared<Device>();
  dev->fmt = *format;
  dev->target = kind == CALLBACK_NULL ? nullptr : std::move(callback);
  dev->conn = Connection::Open(nullptr);
  if (!dev->conn) return MMSYSERR_NODRIVER;

  pa_sample_spec sampleSpec{};
  sampleSpec.format = format->wBitsPerSample == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE;
  sampleSpec.rate = format->nSamplesPerSec;
  sampleSpec.channels = static_cast<uint8_t>(format->nChannels);
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
  // Deliver about every 20 ms so a buffer comes back soon after it is full.
  attr.fragsize = std::max<uint32_t>(format->nBlockAlign, format->nAvgBytesPerSec / 50);
  {
    LoopLock lock(*dev->conn);
    dev->stream = pa_stream_new(dev->conn->Context(), "Quillo recording", &sampleSpec, nullptr);
    if (!dev->stream) return MMSYSERR_NOMEM;
    pa_stream_set_state_callback(dev->stream, StreamStateCb, dev.get());
    pa_stream_set_read_callback(dev->stream, ReadCb, dev.get());
    // The stream runs from open to close; while the device is stopped its
    // sound is dropped.
    auto sflags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_record(dev->stream, name.empty() ? nullptr : name.c_str(), &attr,
                                 sflags) < 0)
      return MMSYSERR_ERROR;
    bool ok = dev->conn->WaitFor([&] {
      auto s = pa_stream_get_state(dev->stream);
      return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
    });
    if (!ok || pa_stream_get_state(dev->stream) != PA_STREAM_READY) return MMSYSERR_ALLOCATED;
    dev->conn->WaitFor([&] { return dev->flowing; }, kFirstSoundTimeoutMs);
  }
  {
    std::lock_guard lock(g_mu);
    dev->handle = ++g_next;
    g_devices[dev->handle] = dev;
  }
  *handle = dev->handle;
  LoopLock lock(*dev->conn);
  dev->Notify(MM_WIM_OPEN, 0);
  return MMSYSERR_NOERROR;
}

MMRESULT waveInClose(HWAVEIN handle) {
  auto dev = Find(handle);
  if (!dev) return MMSYSERR_INVALHANDLE;
  {
    LoopLock lock(*dev->conn);
    if (!dev->queue.empty()) return WAVERR_STILLPLAYING;
    dev->started = false;
    dev->Notify(MM_WIM_CLOSE, 0);
    dev->target.reset();
  }
  std::lock_guard lock(g_mu);
  g_devices.erase(handle);  // the last owner tears the stream down
  return MMSYSERR_NOERROR;
}

MMRESULT waveInPrepareHeader(HWAVEIN handle, WaveHdr* hdr) {
  if (!Find(handle)) return MMSYSERR_INVALHANDLE;
  if (!hdr || !hdr->lpData) return MMSYSERR_INVALPARAM;
  hdr->dwFlags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT waveInUnprepareHeader(HWAVEIN handle, WaveHdr* hdr) {
  auto dev = Find(handle);
  if (!dev) return MMSYSERR_INVALHANDLE;
  if (!hdr) return MMSYSERR_INVALPARAM;
  LoopLock lock(*dev->conn);
  if (hdr->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  hdr->dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT waveInAddBuffer(HWAVEIN handle, WaveHdr* hdr) {
  auto dev = Find(handle);
  if (!dev) return MMSYSERR_INVALHANDLE;
  if (!hdr || !hdr->lpData || hdr->dwBufferLength == 0) return MMSYSERR_INVALPARAM;
  if (!(hdr->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
  LoopLock lock(*dev->conn);
  if (dev->failed) return MMSYSERR_NODRIVER;
  if (hdr->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  hdr->dwFlags = (hdr->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
  hdr->dwBytesRecorded = 0;
  hdr->lpNext = nullptr;
  dev->queue.push_back(hdr);
  return MMSYSERR_NOERROR;
}

MMRESULT waveInStart(HWAVEIN handle) {
  auto dev = Find(handle);
  if (!dev) return MMSYSERR_INVALHANDLE;
  LoopLock lock(*dev->conn);
  if (dev->failed) return MMSYSERR_NODRIVER;
  dev->started = true;
  return MMSYSERR_NOERROR;
}

MMRESULT waveInStop(HWAVEIN handle) {
  auto dev = Find(handle);
  if (!dev) return MMSYSERR_INVALHANDLE;
  LoopLock lock(*dev->conn);
  if (!dev->started) return MMSYSERR_NOERROR;
  dev->started = false;
  if (!dev->queue.empty() && dev->queue.front()->dwBytesRecorded > 0) dev->ReturnFront();
  return MMSYSERR_NOERROR;
}

MMRESULT waveInReset(HWAVEIN handle) {
  auto dev = Find(handle);
  if (!dev) return MMSYSERR_INVALHANDLE;
  LoopLock lock(*dev->conn);
  dev->started = false;
  while (!dev->queue.empty()) dev->ReturnFront();
  dev->position = 0;
  return MMSYSERR_NOERROR;
}

MMRESULT waveInGetPosition(HWAVEIN handle, MMTime* time) {
  auto dev = Find(handle);
  if (!dev) return MMSYSERR_INVALHANDLE;
  if (!time) return MMSYSERR_INVALPARAM;
  uint64_t bytes;
  {
    LoopLock lock(*dev->conn);
    bytes = dev->position;
  }
  const WaveFormatEx& f = dev->fmt;
  switch (time->wType) {
    case TIME_MS:
      time->ms = static_cast<uint32_t>(bytes * 1000 / f.nAvgBytesPerSec);
      break;
    case TIME_SAMPLES:
      time->sample = static_cast<uint32_t>(bytes / f.nBlockAlign);
      break;
    default:
      time->wType = TIME_BYTES;
      time->cb = static_cast<uint32_t>(bytes);
      break;
  }
  return MMSYSERR_NOERROR;
}

MMRESULT waveInGetErrorText(MMRESULT error, char* text, size_t size) {
  static const std::map<MMRESULT, const char*> kTexts = {
      {MMSYSERR_NOERROR, "操作成功完成。"},
      {MMSYSERR_ERROR, "声音输入出现未指明的错误。"},
      {MMSYSERR_BADDEVICEID, "没有这个设备号的声音输入。"},
      {MMSYSERR_NOTENABLED, "声音输入未启用。"},
      {MMSYSERR_ALLOCATED, "声音输入正被使用或无法启动。"},
      {MMSYSERR_INVALHANDLE, "声音输入句柄无效。"},
      {MMSYSERR_NODRIVER, "没有可用的声音服务器或声音输入。"},
      {MMSYSERR_NOMEM, "声音输入的内存不足。"},
      {MMSYSERR_NOTSUPPORTED, "声音输入不支持这个操作。"},
      {MMSYSERR_BADERRNUM, "未知的错误号。"},
      {MMSYSERR_INVALFLAG, "传给声音输入的标志无效。"},
      {MMSYSERR_INVALPARAM, "传给声音输入的参数无效。"},
      {WAVERR_BADFORMAT, "声音输入无法以这种格式录音。"},
      {WAVERR_STILLPLAYING, "声音输入仍有排队的缓冲区。"},
      {WAVERR_UNPREPARED, "缓冲区未为声音输入准备好。"},
  };
  if (!text || size == 0) return MMSYSERR_INVALPARAM;
  text[0] = 0;
  auto it = kTexts.find(error);
  if (it == kTexts.end()) return MMSYSERR_BADERRNUM;
  // A short buffer takes whole UTF-8 characters only, so the text stays readable.
  size_t n = std::min(std::strlen(it->second), size - 1);
  while (n > 0 && (static_cast<unsigned char>(it->second[n]) & 0xC0) == 0x80) --n;
  std::memcpy(text, it->second, n);
  text[n] = 0;
  return MMSYSERR_NOERROR;
}

}  // namespace plat
