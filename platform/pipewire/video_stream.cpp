// The stream's callbacks run on the pw_thread_loop's thread; the frame store
// is the one thing they share with callers, under `mutex`.
#include "platform/pipewire/video_stream.h"

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <spa/debug/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

namespace plat {
namespace {

// pw_init once per process; the library counts its own users.
void InitPipeWire() {
  static std::once_flag once;
  std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

uint64_t MonotonicNowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

struct LoopDeleter {
  void operator()(pw_thread_loop* l) const { pw_thread_loop_destroy(l); }
};
struct ContextDeleter {
  void operator()(pw_context* c) const { pw_context_destroy(c); }
};
struct CoreDeleter {
  void operator()(pw_core* c) const { pw_core_disconnect(c); }
};
struct StreamDeleter {
  void operator()(pw_stream* s) const { pw_stream_destroy(s); }
};

bool OrderOf(uint32_t spaFormat, PixelOrder& order) {
  switch (spaFormat) {
    case SPA_VIDEO_FORMAT_BGRx: order = PixelOrder::BGRx; return true;
    case SPA_VIDEO_FORMAT_BGRA: order = PixelOrder::BGRA; return true;
    case SPA_VIDEO_FORMAT_RGBx: order = PixelOrder::RGBx; return true;
    case SPA_VIDEO_FORMAT_RGBA: order = PixelOrder::RGBA; return true;
    default: return false;
  }
}

}  // namespace

struct PipeWireVideoStream::Impl {
  // Owned in this order of destruction: stream, core, context, loop.
  std::unique_ptr<pw_thread_loop, LoopDeleter> loop;
  std::unique_ptr<pw_context, ContextDeleter> context;
  std::unique_ptr<pw_core, CoreDeleter> core;
  std::unique_ptr<pw_stream, StreamDeleter> stream;
  spa_hook streamListener{};
  spa_hook coreListener{};
  // The registry tells when the source's node goes (an unplugged monitor, a
  // closed session, a killed source): the stream itself only pauses then.
  pw_registry* registry = nullptr;  // a proxy of `core`, freed with it
  spa_hook registryListener{};
  uint32_t node = 0;

  // Written by the loop's thread only; read there.
  int width = 0, height = 0;
  PixelOrder order = PixelOrder::BGRx;
  bool formatKnown = false;

  // Guarded by `mutex`: the newest frame and the stream's state. The newest
  // frame's pixels are those of `held`, a buffer kept out of the queue until
  // a newer one replaces it, so a grab cuts straight from PipeWire's mapped
  // memory. Only the loop's thread swaps or drops `held`, and only under the
  // mutex: a reader holding the mutex never sees its buffer given back.
  // `pixels` keeps a copy of the last frame once its buffer is taken away
  // (the stream renegotiates or ends), so a kept frame stays readable.
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  pw_buffer* held = nullptr;
  std::vector<uint8_t> pixels;
  VideoFrameView view;
  uint64_t lastTimeNs = 0;
  bool ended = false;
  std::string endReason;

  void End(const std::string& why) {
    std::lock_guard lock(mutex);
    if (!ended) {
      ended = true;
      endReason = why;
    }
    changed.notify_all();
  }

  static void OnStateChanged(void* data, pw_stream_state, pw_stream_state state,
                             const char* error) {
    auto* self = static_cast<Impl*>(data);
    if (state == PW_STREAM_STATE_ERROR)
      self->End(error ? error : "视频流出错");
    else if (state == PW_STREAM_STATE_UNCONNECTED)
      self->End("视频流已断开");
  }

  static void OnParamChanged(void* data, uint32_t id, const spa_pod* param) {
    auto* self = static_cast<Impl*>(data);
    if (!param || id != SPA_PARAM_Format) return;
    spa_video_info_raw info{};
    uint32_t mediaType = 0, mediaSubtype = 0;
    if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 ||
        mediaType != SPA_MEDIA_TYPE_video || mediaSubtype != SPA_MEDIA_SUBTYPE_raw ||
        spa_format_video_raw_parse(param, &info) < 0 || !OrderOf(info.format, self->order)) {
      self->formatKnown = false;
      return;
    }
    self->width = static_cast<int>(info.size.width);
    self->height = static_cast<int>(info.size.height);
    self->formatKnown = true;

    // Shared memory only: mapped by PipeWire, never GPU buffers.
    uint8_t buffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
    const spa_pod* params[2];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(8, 2, 16), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
        SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))));
    params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
        SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size,
        SPA_POD_Int(sizeof(spa_meta_header))));
    pw_stream_update_params(self->stream.get(), params, 2);
  }

  static void OnProcess(void* data) {
    auto* self = static_cast<Impl*>(data);
    pw_buffer* newest = nullptr;
    // Only the newest queued buffer matters; older ones go straight back.
    while (pw_buffer* b = pw_stream_dequeue_buffer(self->stream.get())) {
      if (newest) pw_stream_queue_buffer(self->stream.get(), newest);
      newest = b;
    }
    if (!newest) return;
    pw_buffer* done = self->Hold(newest);
    if (done) pw_stream_queue_buffer(self->stream.get(), done);
  }

  // When the frame in `buf` was made: its header's time where that is on
  // our clock (CLOCK_MONOTONIC, not ahead of now and at most 2 s behind),
  // else the arrival; never before the previous frame's.
  uint64_t FrameTime(spa_buffer* buf, bool& corrupted) const {
    const uint64_t now = MonotonicNowNs();
    uint64_t when = now;
    if (auto* h = static_cast<spa_meta_header*>(
            spa_buffer_find_meta_data(buf, SPA_META_Header, sizeof(spa_meta_header)))) {
      corrupted = (h->flags & SPA_META_HEADER_FLAG_CORRUPTED) != 0;
      const uint64_t pts = h->pts > 0 ? static_cast<uint64_t>(h->pts) : 0;
      if (pts > 0 && pts <= now && now - pts <= 2000000000ull) when = pts;
    }
    return std::max(when, lastTimeNs);
  }

  // Makes `b` the newest frame; returns the buffer to give back to the
  // stream (the one it replaces, or `b` itself when it holds no usable frame).
  pw_buffer* Hold(pw_buffer* b) {
    spa_buffer* buf = b->buffer;
    if (!formatKnown || buf->n_datas < 1) return b;
    const spa_data& d = buf->datas[0];
    if (!d.data || !d.chunk || (d.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED)) return b;
    const int stride = d.chunk->stride > 0 ? d.chunk->stride : width * 4;
    const uint64_t need = static_cast<uint64_t>(stride) * static_cast<uint64_t>(height);
    if (stride < width * 4 || d.chunk->offset + need > d.maxsize) return b;
    bool corrupted = false;
    const uint64_t when = FrameTime(buf, corrupted);
    if (corrupted) return b;
    std::lock_guard lock(mutex);
    pw_buffer* previous = held;
    held = b;
    lastTimeNs = when;
    view.pixels = static_cast<const uint8_t*>(d.data) + d.chunk->offset;
    view.stride = stride;
    view.width = width;
    view.height = height;
    view.order = order;
    view.timeNs = when;
    ++view.sequence;
    changed.notify_all();
    return previous;
  }

  // PipeWire takes a buffer away (new format, stream ending): the newest
  // frame, if it lives there, moves into memory of our own first.
  static void OnRemoveBuffer(void* data, pw_buffer* b) {
    auto* self = static_cast<Impl*>(data);
    std::lock_guard lock(self->mutex);
    if (b != self->held) return;
    const size_t size = static_cast<size_t>(self->view.stride) * self->view.height;
    self->pixels.assign(self->view.pixels, self->view.pixels + size);
    self->view.pixels = self->pixels.data();
    self->held = nullptr;
  }

  static void OnGlobalRemove(void* data, uint32_t id) {
    auto* self = static_cast<Impl*>(data);
    if (id == self->node) self->End("画面来源已消失");
  }

  static void OnCoreError(void* data, uint32_t id, int, int res, const char* message) {
    auto* self = static_cast<Impl*>(data);
    if (id == PW_ID_CORE && res == -EPIPE)
      self->End(message ? message : "与 PipeWire 的连接已断开");
  }
};

PipeWireVideoStream::PipeWireVideoStream() : impl_(std::make_unique<Impl>()) {}

PipeWireVideoStream::~PipeWireVideoStream() {
  if (impl_->loop) pw_thread_loop_stop(impl_->loop.get());
  // The loop's thread has been joined: nothing runs the callbacks any more,
  // and the buffers' removal on destruction needs no copy of the last frame.
  if (impl_->stream) spa_hook_remove(&impl_->streamListener);
  impl_->stream.reset();
  if (impl_->registry) {
    spa_hook_remove(&impl_->registryListener);
    pw_proxy_destroy(reinterpret_cast<pw_proxy*>(impl_->registry));
    impl_->registry = nullptr;
  }
  impl_->core.reset();
  impl_->context.reset();
  impl_->loop.reset();
}

std::unique_ptr<PipeWireVideoStream> PipeWireVideoStream::Connect(int fd, uint32_t node,
                                                                  std::string& error) {
  InitPipeWire();
  std::unique_ptr<PipeWireVideoStream> s(new PipeWireVideoStream());
  Impl& m = *s->impl_;
  static const pw_stream_events streamEvents = [] {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.state_changed = &Impl::OnStateChanged;
    e.param_changed = &Impl::OnParamChanged;
    e.process = &Impl::OnProcess;
    e.remove_buffer = &Impl::OnRemoveBuffer;
    return e;
  }();
  static const pw_core_events coreEvents = [] {
    pw_core_events e{};
    e.version = PW_VERSION_CORE_EVENTS;
    e.error = &Impl::OnCoreError;
    return e;
  }();

  m.loop.reset(pw_thread_loop_new("quillo-screen", nullptr));
  if (!m.loop) {
    if (fd >= 0) ::close(fd);
    error = "无法创建 PipeWire 的线程循环";
    return nullptr;
  }
  m.context.reset(pw_context_new(pw_thread_loop_get_loop(m.loop.get()), nullptr, 0));
  if (!m.context) {
    if (fd >= 0) ::close(fd);
    error = "无法创建 PipeWire 上下文";
    return nullptr;
  }
  if (pw_thread_loop_start(m.loop.get()) < 0) {
    if (fd >= 0) ::close(fd);
    error = "无法启动 PipeWire 的线程循环";
    return nullptr;
  }
  pw_thread_loop_lock(m.loop.get());
  auto fail = [&](std::string why) -> std::unique_ptr<PipeWireVideoStream> {
    error = std::move(why);
    pw_thread_loop_unlock(m.loop.get());
    return nullptr;  // the destructor stops the loop and frees the rest
  };
  // pw_context_connect_fd takes the descriptor over, also when it fails.
  m.core.reset(fd >= 0 ? pw_context_connect_fd(m.context.get(), fd, nullptr, 0)
                       : pw_context_connect(m.context.get(), nullptr, 0));
  if (!m.core) return fail(std::string("无法连接 PipeWire：") + std::strerror(errno));
  pw_core_add_listener(m.core.get(), &m.coreListener, &coreEvents, &m);
  static const pw_registry_events registryEvents = [] {
    pw_registry_events e{};
    e.version = PW_VERSION_REGISTRY_EVENTS;
    e.global_remove = &Impl::OnGlobalRemove;
    return e;
  }();
  m.node = node;
  m.registry = pw_core_get_registry(m.core.get(), PW_VERSION_REGISTRY, 0);
  if (m.registry) pw_registry_add_listener(m.registry, &m.registryListener, &registryEvents, &m);

  m.stream.reset(pw_stream_new(
      m.core.get(), "quillo-screen",
      pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                        PW_KEY_MEDIA_ROLE, "Screen", nullptr)));
  if (!m.stream) return fail("无法创建 PipeWire 视频流");
  pw_stream_add_listener(m.stream.get(), &m.streamListener, &streamEvents, &m);

  uint8_t buffer[1024];
  spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
  spa_rectangle defSize{1920, 1080}, minSize{1, 1}, maxSize{16384, 16384};
  spa_fraction defRate{30, 1}, minRate{0, 1}, maxRate{1000, 1};
  const spa_pod* params[1];
  params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
      SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
      SPA_FORMAT_VIDEO_format,
      SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx,
                             SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
      SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defSize, &minSize, &maxSize),
      SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&defRate, &minRate, &maxRate)));
  const int rc = pw_stream_connect(
      m.stream.get(), PW_DIRECTION_INPUT, node,
      static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS),
      params, 1);
  if (rc < 0) return fail(std::string("无法连接 PipeWire 视频流：") + std::strerror(-rc));
  pw_thread_loop_unlock(m.loop.get());
  return s;
}

bool PipeWireRunning() {
  InitPipeWire();
  pw_main_loop* loop = pw_main_loop_new(nullptr);
  if (!loop) return false;
  bool ok = false;
  if (pw_context* context = pw_context_new(pw_main_loop_get_loop(loop), nullptr, 0)) {
    if (pw_core* core = pw_context_connect(context, nullptr, 0)) {
      ok = true;
      pw_core_disconnect(core);
    }
    pw_context_destroy(context);
  }
  pw_main_loop_destroy(loop);
  return ok;
}

bool PipeWireVideoStream::WithLatest(const std::function<void(const VideoFrameView&)>& use) const {
  std::lock_guard lock(impl_->mutex);
  if (impl_->view.sequence == 0) return false;
  use(impl_->view);
  return true;
}

bool PipeWireVideoStream::WaitFirstFrame(int timeoutMs) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    return impl_->view.sequence > 0 || impl_->ended;
  }) && impl_->view.sequence > 0;
}

bool PipeWireVideoStream::Ended() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->ended;
}

std::string PipeWireVideoStream::EndReason() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->endReason;
}

uint64_t PipeWireVideoStream::FramesReceived() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->view.sequence;
}

}  // namespace plat
