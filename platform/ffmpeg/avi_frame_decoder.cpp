// Frame decoding of a read video stream: the stream's own libavcodec decoder,
// positions mapped from the packets' timestamps, frames converted into
// bottom-up packed DIBs by libswscale (palettes by lookup, exactly).
#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "platform/ffmpeg/avi_reader.h"
#include "platform/ffmpeg/ffmpeg_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace plat {

namespace ffmpeg {
bool UsableFrameSize(int w, int h) {
  // Frame sizes beyond these are refused before any memory is taken for them
  // (the screen grabber's own limit of 2^28 pixels).
  constexpr int kMaxSide = 1 << 16;
  constexpr int64_t kMaxPixels = int64_t{1} << 28;
  return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && int64_t{w} * h <= kMaxPixels;
}
}  // namespace ffmpeg

namespace {

struct CodecContextFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct SwsFree {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};

bool UsableSize(int w, int h) { return plat::ffmpeg::UsableFrameSize(w, h); }

// 5-5-5 pixels to B, G, R bytes, each channel widened as c << 3 | c >> 2
// (the table below gives the same), eight pixels at a time with SSSE3.
// Returns the pixels done; the caller converts the rest.
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("ssse3"))) int Row555To24Ssse3(const uint8_t* src, uint8_t* dst, int w) {
  const __m128i five = _mm_set1_epi16(0x1F);
  // Bytes of (B, G) pairs and of R to 16 + 8 output bytes.
  const __m128i pairsLo = _mm_setr_epi8(0, 1, -1, 2, 3, -1, 4, 5, -1, 6, 7, -1, 8, 9, -1, 10);
  const __m128i redLo = _mm_setr_epi8(-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1);
  const __m128i pairsHi = _mm_setr_epi8(11, -1, 12, 13, -1, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i redHi = _mm_setr_epi8(-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, -1, -1, -1, -1, -1, -1);
  auto widen = [](__m128i c) { return _mm_or_si128(_mm_slli_epi16(c, 3), _mm_srli_epi16(c, 2)); };
  int x = 0;
  // 24 bytes written for 8 pixels; the last 8 through a 64-bit store.
  for (; x + 8 <= w; x += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * x));
    const __m128i b = widen(_mm_and_si128(v, five));
    const __m128i g = widen(_mm_and_si128(_mm_srli_epi16(v, 5), five));
    const __m128i r = widen(_mm_and_si128(_mm_srli_epi16(v, 10), five));
    const __m128i b8 = _mm_packus_epi16(b, b);
    const __m128i g8 = _mm_packus_epi16(g, g);
    const __m128i r8 = _mm_packus_epi16(r, r);
    const __m128i bg = _mm_unpacklo_epi8(b8, g8);
    const __m128i lo = _mm_or_si128(_mm_shuffle_epi8(bg, pairsLo), _mm_shuffle_epi8(r8, redLo));
    const __m128i hi = _mm_or_si128(_mm_shuffle_epi8(bg, pairsHi), _mm_shuffle_epi8(r8, redHi));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * x), lo);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 3 * x + 16), hi);
  }
  return x;
}
const bool kHaveSsse3 = __builtin_cpu_supports("ssse3");
#endif

int Row555To24Fast(const uint8_t* src, uint8_t* dst, int w) {
#if defined(__x86_64__) || defined(__i386__)
  if (kHaveSsse3) return Row555To24Ssse3(src, dst, w);
#endif
  return 0;
}

// Runs fn(firstRow, endRow) over the rows of a frame, on up to four threads
// for large frames (each thread its own rows; all joined before returning).
template <typename Fn>
void ForRows(int w, int h, const Fn& fn) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const int parts = int64_t{w} * h >= (1 << 18) ? static_cast<int>(std::min(4u, cores)) : 1;
  std::vector<std::thread> helpers;
  for (int i = 1; i < parts; ++i)
    helpers.emplace_back([&, i] { fn(h * i / parts, h * (i + 1) / parts); });
  fn(0, h / parts);
  for (std::thread& t : helpers) t.join();
}

}  // namespace

class AviGetFrame {
 public:
  AviGetFrame(std::shared_ptr<AviReadStream> stream, int depth)
      : stream_(std::move(stream)), reader_(stream_->Reader()), depth_(depth) {}
  ~AviGetFrame() {
    if (reader_->LastUser() == this) reader_->SetLastUser(nullptr);
  }

  bool Open();
  // The picture of `position`. With `keep` the caller may hold it past the
  // next call (and on other threads): the decoder never writes into a
  // picture it has handed out so; it takes new memory instead.
  std::shared_ptr<const PackedDib> Get(int32_t position, bool keep);
  const std::string& Error() const { return error_; }

 private:
  // Decodes the next frame into next_ (converted at once, so the decoder
  // keeps sole use of its own buffers and never has to copy them).
  bool DecodeNext(int64_t& ts);
  bool Rewind(int64_t position);
  bool Convert(const AVFrame* f, std::shared_ptr<PackedDib>& into);
  // Pictures handed out to be kept are remembered, and one that every
  // holder has let go of is written again instead of a new one: a 1080p
  // picture is 6 MB to allocate and clear.
  void Lend(std::shared_ptr<PackedDib> picture);
  std::shared_ptr<PackedDib> TakeReturned(int width, int height);
  std::vector<std::shared_ptr<PackedDib>> lent_;

  std::shared_ptr<AviReadStream> stream_;
  std::shared_ptr<ffmpeg::AviReader> reader_;
  int depth_;
  int formatIndex_ = 0;
  int64_t length_ = 0;
  std::unique_ptr<AVCodecContext, CodecContextFree> ctx_;
  std::unique_ptr<AVPacket, ffmpeg::PacketFree> pkt_;
  std::unique_ptr<AVFrame, FrameFree> frame_;  // the decoder's output, released after conversion
  std::shared_ptr<PackedDib> cur_, next_;     // pictures of positions curTs_ and nextTs_
  bool curKept_ = false;                       // cur_ was handed out to be kept
  int64_t curTs_ = -1;       // position of cur_, -1 when none
  int64_t nextTs_ = -1;      // position of next_, -1 when none (one frame read ahead)
  int64_t lastChunk_ = -1;   // last position that has a chunk (empty ones too)
  int64_t lastFrameTs_ = -1; // position of the last frame decoded, for frames without timestamps
  bool drained_ = false;     // the decoder has given its last frame
  bool flushing_ = false;    // the end of the packets was handed to the decoder
  bool failed_ = false;      // a frame could not be decoded: nothing after it is shown
  std::unique_ptr<SwsContext, SwsFree> sws_;
  std::string error_;
};

void AviGetFrameCloser::operator()(AviGetFrame* g) const { std::default_delete<AviGetFrame>{}(g); }

bool AviGetFrame::Open() {
  const ffmpeg::AviReader::Stream& entry = stream_->Entry();
  if (entry.info.fccType != streamtypeVIDEO) return false;
  formatIndex_ = entry.formatIndex;
  length_ = entry.info.dwLength;
  lastChunk_ = entry.lastChunk;
  const AVStream* st = reader_->Format()->streams[formatIndex_];
  if (!UsableSize(st->codecpar->width, st->codecpar->height)) {
    error_ = "the stream's frame size is not usable";
    return false;
  }
  const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
  if (!codec) {
    error_ = "no decoder for this stream";
    return false;
  }
  ctx_.reset(avcodec_alloc_context3(codec));
  pkt_.reset(av_packet_alloc());
  frame_.reset(av_frame_alloc());
  if (!ctx_ || !pkt_ || !frame_) return false;
  if (avcodec_parameters_to_context(ctx_.get(), st->codecpar) < 0) return false;
  ctx_->pkt_timebase = st->time_base;
  ctx_->thread_count = 0;  // as many as the decoder finds useful
  ffmpeg::CaptureLibraryLog();
  if (const int rc = avcodec_open2(ctx_.get(), codec, nullptr); rc < 0) {
    error_ = ffmpeg::TakeLibraryError(rc);
    return false;
  }
  return true;
}

bool AviGetFrame::DecodeNext(int64_t& ts) {
  for (;;) {
    const int got = avcodec_receive_frame(ctx_.get(), frame_.get());
    if (got == 0) {
      const bool converted = Convert(frame_.get(), next_);
      ts = frame_->best_effort_timestamp;
      av_frame_unref(frame_.get());
      if (!converted) {
        failed_ = true;
        return false;
      }
      if (ts == AV_NOPTS_VALUE) ts = lastFrameTs_ + 1;
      // Timestamps only grow: a damaged file cannot make positions repeat.
      ts = std::max(ts, lastFrameTs_ + 1);
      lastFrameTs_ = ts;
      return true;
    }
    if (got == AVERROR_EOF) {
      drained_ = true;
      return false;
    }
    if (got != AVERROR(EAGAIN)) {
      error_ = ffmpeg::AvErrorText(got);
      failed_ = true;
      return false;
    }
    if (flushing_) {  // EAGAIN after the end: the decoder has nothing more
      drained_ = true;
      return false;
    }
    const int rc = reader_->ReadPacket(formatIndex_, pkt_.get());
    if (rc < 0) {
      // The end of the file, or a read error in a cut file: the frames the
      // decoder still holds come out, then the stream ends.
      flushing_ = true;
      avcodec_send_packet(ctx_.get(), nullptr);
      continue;
    }
    const int64_t at = pkt_->dts != AV_NOPTS_VALUE ? pkt_->dts : pkt_->pts;
    if (at != AV_NOPTS_VALUE) lastChunk_ = std::max(lastChunk_, at);
    if (pkt_->size == 0) {  // an empty chunk: the previous frame stays
      av_packet_unref(pkt_.get());
      continue;
    }
    const int sent = avcodec_send_packet(ctx_.get(), pkt_.get());
    av_packet_unref(pkt_.get());
    // (EAGAIN cannot come here: a packet is sent only after the decoder asked for one.)
    if (sent < 0) {
      error_ = ffmpeg::TakeLibraryError(sent);
      failed_ = true;
      return false;
    }
  }
}

bool AviGetFrame::Rewind(int64_t position) {
  if (!reader_->Seek(formatIndex_, position)) return false;
  avcodec_flush_buffers(ctx_.get());
  curTs_ = nextTs_ = lastFrameTs_ = -1;
  drained_ = flushing_ = failed_ = false;
  return true;
}

std::shared_ptr<const PackedDib> AviGetFrame::Get(int32_t position, bool keep) {
  if (position < 0 || position >= length_) return nullptr;
  if (reader_->LastUser() != this) {
    // Another decoder of the file moved the demuxer: seek back to where this
    // one stands. (A file nobody has read is read from its start, without a
    // seek, which a file with no index may not allow.)
    if (!reader_->AtStart() && !Rewind(position)) return nullptr;
    reader_->SetLastUser(this);
  } else if (curTs_ >= 0 && position < curTs_ && !Rewind(position)) {
    return nullptr;
  }
  for (;;) {
    if (nextTs_ >= 0) {
      if (nextTs_ > position) break;
      std::swap(cur_, next_);
      if (curKept_) Lend(std::move(next_));  // kept by someone: not written while it is
      curKept_ = false;
      curTs_ = nextTs_;
      nextTs_ = -1;
      continue;
    }
    if (drained_ || failed_) break;
    int64_t ts = -1;
    if (DecodeNext(ts)) nextTs_ = ts;
  }
  if (curTs_ < 0) return nullptr;  // before the first frame
  if (position > curTs_) {
    // Between frames an empty chunk repeats the frame before it; past the
    // last chunk, or after a frame that failed, there is nothing.
    if (failed_ && nextTs_ < 0) return nullptr;
    if (nextTs_ < 0 && position > lastChunk_) return nullptr;
  }
  curKept_ = curKept_ || keep;
  return cur_;
}

void AviGetFrame::Lend(std::shared_ptr<PackedDib> picture) {
  // A split holds a few pictures at a time; the oldest are forgotten first.
  constexpr size_t kRemembered = 8;
  if (!picture) return;
  if (lent_.size() >= kRemembered) lent_.erase(lent_.begin());
  lent_.push_back(std::move(picture));
}

std::shared_ptr<PackedDib> AviGetFrame::TakeReturned(int width, int height) {
  for (auto it = lent_.begin(); it != lent_.end(); ++it) {
    // Only this list holds it: no other thread has a reference left, and
    // none can get one. The fence orders the last holder's reads (before
    // its release of the reference) before the writes that follow.
    if (it->use_count() != 1) continue;
    std::atomic_thread_fence(std::memory_order_acquire);
    std::shared_ptr<PackedDib> p = std::move(*it);
    lent_.erase(it);
    if (p->Width() == width && p->Height() == height && p->Depth() == depth_) return p;
    return nullptr;
  }
  return nullptr;
}

bool AviGetFrame::Convert(const AVFrame* f, std::shared_ptr<PackedDib>& into) {
  if (!UsableSize(f->width, f->height)) {
    error_ = "a frame's size is not usable";
    return false;
  }
  if (!into) into = TakeReturned(f->width, f->height);
  if (!into || into->Width() != f->width || into->Height() != f->height) {
    into = PackedDib::Create(f->width, f->height, depth_);
    if (!into) {
      error_ = "out of memory for a frame";
      return false;
    }
  }
  const int w = f->width, h = f->height;
  const int bpp = depth_ / 8;
  const auto fmt = static_cast<AVPixelFormat>(f->format);
  if (fmt == AV_PIX_FMT_PAL8) {
    // swscale dithers palettes; a lookup is exact.
    const auto* pal = reinterpret_cast<const uint32_t*>(f->data[1]);
    if (!pal || !f->data[0]) return false;
    for (int y = 0; y < h; ++y) {
      const uint8_t* src = f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0];
      uint8_t* dst = into->TopRow(y);
      for (int x = 0; x < w; ++x) {
        const uint32_t c = pal[src[x]];
        dst[bpp * x] = static_cast<uint8_t>(c);
        dst[bpp * x + 1] = static_cast<uint8_t>(c >> 8);
        dst[bpp * x + 2] = static_cast<uint8_t>(c >> 16);
        if (bpp == 4) dst[bpp * x + 3] = 0;
      }
    }
    return true;
  }
  if (fmt == AV_PIX_FMT_RGB555LE && bpp == 3) {
    // Microsoft Video 1 and 16-bit DIB frames: by table, exactly (each 5-bit
    // channel widened as c << 3 | c >> 2), faster than swscale's general path.
    static const std::vector<uint32_t> table = [] {
      std::vector<uint32_t> t(32768);
      for (uint32_t v = 0; v < t.size(); ++v) {
        const uint32_t b = v & 31, g = (v >> 5) & 31, r = (v >> 10) & 31;
        t[v] = ((b << 3) | (b >> 2)) | (((g << 3) | (g >> 2)) << 8) | (((r << 3) | (r >> 2)) << 16);
      }
      return t;
    }();
    if (!f->data[0]) return false;
    ForRows(w, h, [&](int y0, int y1) {
      for (int y = y0; y < y1; ++y) {
        const uint8_t* src = f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0];
        uint8_t* dst = into->TopRow(y);
        int x = Row555To24Fast(src, dst, w);
        for (; x + 1 < w; ++x) {  // four bytes stored, the fourth overwritten by the next pixel
          const uint32_t c = table[(src[2 * x] | (src[2 * x + 1] << 8)) & 0x7FFF];
          std::memcpy(dst + 3 * x, &c, 4);
        }
        if (x < w) {  // the last pixel: three bytes, the row may end there
          const uint32_t c = table[(src[2 * x] | (src[2 * x + 1] << 8)) & 0x7FFF];
          std::memcpy(dst + 3 * x, &c, 3);
        }
      }
    });
    return true;
  }
  const AVPixelFormat out = depth_ == 32 ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_BGR24;
  sws_.reset(sws_getCachedContext(sws_.release(), w, h, fmt, w, h, out, SWS_BICUBIC, nullptr,
                                  nullptr, nullptr));
  if (!sws_) {
    error_ = "no conversion from the decoder's pixel format";
    return false;
  }
  // Bottom-up rows: start at the top row (stored last) and step backwards.
  uint8_t* dst[4] = {into->TopRow(0), nullptr, nullptr, nullptr};
  const int stride[4] = {-static_cast<int>(into->RowSize()), 0, 0, 0};
  if (sws_scale(sws_.get(), f->data, f->linesize, 0, h, dst, stride) != h) {
    error_ = "the frame could not be converted";
    return false;
  }
  if (depth_ == 32)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) into->TopRow(y)[4 * x + 3] = 0;
  return true;
}

// --- the calls ---------------------------------------------------------------

PGETFRAME AVIStreamGetFrameOpen(const PAVISTREAM& stream, const BitmapInfoHeader* wanted) {
  auto read = std::dynamic_pointer_cast<AviReadStream>(stream);
  if (!read) return nullptr;
  int depth = 24;
  if (wanted) {
    const AviRect& r = read->Entry().info.rcFrame;
    const bool sameSize = (wanted->biWidth == 0 && wanted->biHeight == 0) ||
                          (wanted->biWidth == r.right - r.left && wanted->biHeight == r.bottom - r.top);
    if (wanted->biCompression != BI_RGB || !sameSize ||
        (wanted->biBitCount != 24 && wanted->biBitCount != 32))
      return nullptr;
    depth = wanted->biBitCount;
  }
  auto g = std::make_unique<AviGetFrame>(std::move(read), depth);
  if (!g->Open()) return nullptr;
  return PGETFRAME(g.release());
}

const BitmapInfoHeader* AVIStreamGetFrame(const PGETFRAME& frames, int32_t position) {
  const std::shared_ptr<const PackedDib> dib = frames ? frames->Get(position, false) : nullptr;
  return dib ? dib->Header() : nullptr;  // the decoder keeps it until its next call
}

std::shared_ptr<const PackedDib> AVIStreamGetFrameShared(const PGETFRAME& frames, int32_t position) {
  return frames ? frames->Get(position, true) : nullptr;
}

std::string AVIStreamGetFrameErrorText(const PGETFRAME& frames) {
  return frames ? frames->Error() : std::string("no decoder");
}

}  // namespace plat
