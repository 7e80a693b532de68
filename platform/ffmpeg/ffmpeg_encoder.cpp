#include "platform/ffmpeg/ffmpeg_encoder.h"

#include "platform/ffmpeg/yuv_convert.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace plat::ffmpeg {

void PacketFree::operator()(AVPacket* p) const { av_packet_free(&p); }

std::string AvErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

namespace {
// The libraries' last error message on this thread (their log is not printed).
thread_local std::string lastLogError;

void LogToThread(void* avcl, int level, const char* fmt, va_list args) {
  if (level > AV_LOG_ERROR) return;
  char line[512];
  int prefix = 1;
  av_log_format_line2(avcl, level, fmt, args, line, sizeof line, &prefix);
  std::string text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (!text.empty()) lastLogError = text;
}
}  // namespace

void CaptureLibraryLog() {
  // Installed on every call, not once: another library in the process (mpv)
  // takes the log over while it runs and leaves FFmpeg's printing default
  // behind when it closes. A pointer store, cheap enough before each request.
  av_log_set_callback(LogToThread);
}

std::string TakeLibraryError(int code) {
  std::string text = lastLogError.empty() ? AvErrorText(code) : lastLogError;
  lastLogError.clear();
  return text;
}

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
// Owner of an option dictionary handed to avcodec_open2 (which may replace it).
struct Dict {
  AVDictionary* d = nullptr;
  Dict() = default;
  Dict(const Dict&) = delete;
  Dict& operator=(const Dict&) = delete;
  ~Dict() { av_dict_free(&d); }
};

// Pixel format of an uncompressed DIB of `depth` bits (rows top-down once the
// stride is negated). 32-bit screen pixels carry a padding byte, not alpha.
AVPixelFormat DibPixelFormat(int depth) {
  switch (depth) {
    case 8: return AV_PIX_FMT_PAL8;
    case 16: return AV_PIX_FMT_RGB555LE;
    case 24: return AV_PIX_FMT_BGR24;
    case 32: return AV_PIX_FMT_BGR0;
    default: return AV_PIX_FMT_NONE;
  }
}

// Quality 0..10000 onto the H.263-style quantiser 31..2 (MJPEG, MPEG-4):
// q = 2 + 29 * ((10000 - quality) / 10000)^2, rounded. The square spends the
// upper half of the scale on the fine quantisers screen text needs:
// 10000 gives 2 (best), the usual 6550 gives 5, 5000 gives 9, 0 gives 31.
int QscaleFor(int quality) {
  const double rest = (10000.0 - std::clamp(quality, 0, 10000)) / 10000.0;
  return static_cast<int>(std::lround(2.0 + 29.0 * rest * rest));
}

// Quality 0..10000 onto x264's constant rate factor 38..16:
// crf = 38 - quality * 22 / 10000. 6550 gives about 23.6, close to x264's 23.
double CrfFor(int quality) { return 38.0 - std::clamp(quality, 0, 10000) * 22.0 / 10000.0; }

// The encoder's input format for a catalogue entry and an input depth.
AVPixelFormat EncoderPixelFormat(FOURCC handler, int depth) {
  switch (handler) {
    case mmioFOURCC('H', '2', '6', '4'):
    case mmioFOURCC('F', 'M', 'P', '4'): return AV_PIX_FMT_YUV420P;
    case mmioFOURCC('M', 'J', 'P', 'G'): return AV_PIX_FMT_YUVJ420P;
    case mmioFOURCC('U', 'L', 'R', 'G'): return AV_PIX_FMT_GBRP;
    case mmioFOURCC('H', 'F', 'Y', 'U'):
    case mmioFOURCC('M', 'P', 'N', 'G'): return AV_PIX_FMT_RGB24;
    case mmioFOURCC('F', 'F', 'V', '1'): return AV_PIX_FMT_BGR0;
    // ZMBV lists pal8 first, which would throw the colours away: keep the
    // input's own depth (24-bit input goes to its 32-bit mode).
    case mmioFOURCC('Z', 'M', 'B', 'V'):
      return depth == 8 ? AV_PIX_FMT_PAL8 : depth == 16 ? AV_PIX_FMT_RGB555LE : AV_PIX_FMT_BGR0;
    default: return AV_PIX_FMT_NONE;
  }
}

// The YUV matrix and range an entry's pictures are converted with.
//   MJPG: full range BT.601, as JPEG defines it.
//   H264: limited range BT.601; the stream says so (see TagColours).
//   FMP4: limited range; MPEG-4 in AVI carries no colour description, and
//         players take BT.709 for a picture wider than 1279 or taller than
//         576 lines and BT.601 below: the matrix follows that rule, so the
//         colours they show are the screen's.
struct YuvColours {
  YuvMatrix matrix = YuvMatrix::kBt601;
  YuvRange range = YuvRange::kLimited;
};
YuvColours ColoursFor(FOURCC handler, int width, int height) {
  YuvColours c;
  if (handler == mmioFOURCC('M', 'J', 'P', 'G')) c.range = YuvRange::kFull;
  if (handler == mmioFOURCC('F', 'M', 'P', '4') && (width >= 1280 || height > 576))
    c.matrix = YuvMatrix::kBt709;
  return c;
}

// What the stream says about its pixels. Screen pixels are sRGB: BT.709
// primaries and transfer (a player that read BT.601's primaries from the
// stream would shift red towards orange); the matrix and range are those of
// the conversion.
void TagColours(AVCodecContext* c, const YuvColours& colours) {
  c->color_primaries = AVCOL_PRI_BT709;
  c->color_trc = AVCOL_TRC_BT709;
  c->colorspace = colours.matrix == YuvMatrix::kBt709 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
  c->color_range = colours.range == YuvRange::kFull ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
}

// Applies quality and key-frame interval to the context and the options.
//   H264: crf as CrfFor, keyint = interval, no B-frames, tune zerolatency (one
//         frame in, one packet out: the AVI writer places packets at the
//         positions of their frames), speed preset from the user's setting.
//   MJPG, FMP4: fixed quantiser QscaleFor(quality); FMP4 keyint = interval,
//         no B-frames. MJPEG frames are all key frames.
//   ZMBV, FFV1: lossless or fixed-quality coders; quality has no effect
//         in libavcodec's versions; key frame every `interval` frames.
//   ZMBV: motion search range from the user's setting.
//   ULRG, HFYU, MPNG: lossless intra-only coders; neither setting applies.
// quality -1 leaves each encoder at its default.
void ApplySettings(const CatalogueEntry& entry, const EncoderSettings& s, AVCodecContext* c,
                   AVDictionary** opts) {
  const int interval = std::max(1, s.keyFrameInterval);
  c->gop_size = interval;
  c->keyint_min = interval;
  c->max_b_frames = 0;
  const bool quality = s.quality >= 0;
  switch (entry.handler) {
    case mmioFOURCC('H', '2', '6', '4'):
      av_dict_set(opts, "preset", OptionValue(entry).c_str(), 0);
      av_dict_set(opts, "tune", "zerolatency", 0);
      if (quality) av_dict_set(opts, "crf", std::to_string(CrfFor(s.quality)).c_str(), 0);
      c->codec_tag = entry.handler;
      break;
    case mmioFOURCC('M', 'J', 'P', 'G'):
    case mmioFOURCC('F', 'M', 'P', '4'):
      if (quality) {
        c->flags |= AV_CODEC_FLAG_QSCALE;
        c->global_quality = QscaleFor(s.quality) * FF_QP2LAMBDA;
      }
      c->codec_tag = entry.handler;
      break;
    case mmioFOURCC('Z', 'M', 'B', 'V'):
      c->me_range = std::stoi(OptionValue(entry));
      break;
    case mmioFOURCC('M', 'P', 'N', 'G'):
      c->codec_tag = entry.handler;
      break;
    default:
      break;
  }
}

// One row of B,G,R,X pixels to R,G,B bytes, and to the planes of planar
// G, B, R. Byte moves only; with SSSE3 four pixels at a time.
void RowToRgb24Plain(const uint8_t* in, uint8_t* out, int width, int from) {
  for (int x = from; x < width; ++x) {
    out[3 * x] = in[4 * x + 2];
    out[3 * x + 1] = in[4 * x + 1];
    out[3 * x + 2] = in[4 * x];
  }
}
void RowToGbrpPlain(const uint8_t* in, uint8_t* g, uint8_t* b, uint8_t* r, int width, int from) {
  for (int x = from; x < width; ++x) {
    b[x] = in[4 * x];
    g[x] = in[4 * x + 1];
    r[x] = in[4 * x + 2];
  }
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("ssse3"))) void RowToRgb24Ssse3(const uint8_t* in, uint8_t* out, int width) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  int x = 0;
  // Each store writes 16 bytes for 12: stop while 4 more bytes still belong to the row.
  for (; x + 6 <= width; x += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x), _mm_shuffle_epi8(v, order));
  }
  RowToRgb24Plain(in, out, width, x);
}
__attribute__((target("ssse3"))) void RowToGbrpSsse3(const uint8_t* in, uint8_t* g, uint8_t* b,
                                                      uint8_t* r, int width) {
  const __m128i order = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  int x = 0;
  for (; x + 4 <= width; x += 4) {
    const __m128i v =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * x)), order);
    const int32_t bs = _mm_cvtsi128_si32(v);
    const int32_t gs = _mm_cvtsi128_si32(_mm_srli_si128(v, 4));
    const int32_t rs = _mm_cvtsi128_si32(_mm_srli_si128(v, 8));
    std::memcpy(b + x, &bs, 4);
    std::memcpy(g + x, &gs, 4);
    std::memcpy(r + x, &rs, 4);
  }
  RowToGbrpPlain(in, g, b, r, width, x);
}
const bool kHaveSsse3 = __builtin_cpu_supports("ssse3");
#endif

void RowToRgb24(const uint8_t* in, uint8_t* out, int width) {
#if defined(__x86_64__) || defined(__i386__)
  if (kHaveSsse3) return RowToRgb24Ssse3(in, out, width);
#endif
  RowToRgb24Plain(in, out, width, 0);
}
void RowToGbrp(const uint8_t* in, uint8_t* g, uint8_t* b, uint8_t* r, int width) {
#if defined(__x86_64__) || defined(__i386__)
  if (kHaveSsse3) return RowToGbrpSsse3(in, g, b, r, width);
#endif
  RowToGbrpPlain(in, g, b, r, width, 0);
}

class LibavEncoder final : public VideoEncoder {
 public:
  bool Open(const CatalogueEntry& entry, const EncoderSettings& s, std::string& error) {
    settings_ = s;
    const AVPixelFormat src = DibPixelFormat(s.depth);
    dstFormat_ = EncoderPixelFormat(entry.handler, s.depth);
    if (src == AV_PIX_FMT_NONE || s.width <= 0 || s.height <= 0) {
      error = "不支持的画面格式";
      return false;
    }
    const AVCodec* codec = avcodec_find_encoder_by_name(entry.encoder);
    if (!codec || dstFormat_ == AV_PIX_FMT_NONE) {
      error = std::string("编码器不可用：") + entry.encoder;
      return false;
    }
    ctx_.reset(avcodec_alloc_context3(codec));
    packet_.reset(av_packet_alloc());
    if (!ctx_ || !packet_) {
      error = "内存不足";
      return false;
    }
    ctx_->width = s.width;
    ctx_->height = s.height;
    ctx_->pix_fmt = dstFormat_;
    ctx_->time_base = AVRational{1, 10};
    ctx_->framerate = AVRational{10, 1};
    ctx_->sample_aspect_ratio = AVRational{1, 1};
    // Frame threading would hold frames back; slice threads keep one packet
    // per frame.
    ctx_->thread_count = s.threads;
    ctx_->thread_type = FF_THREAD_SLICE;
    const bool yuv = dstFormat_ == AV_PIX_FMT_YUV420P || dstFormat_ == AV_PIX_FMT_YUVJ420P;
    if (yuv) {
      colours_ = ColoursFor(entry.handler, s.width, s.height);
      TagColours(ctx_.get(), colours_);
    }
    Dict opts;
    ApplySettings(entry, s, ctx_.get(), &opts.d);
    CaptureLibraryLog();
    lastLogError.clear();
    const int rc = avcodec_open2(ctx_.get(), codec, &opts.d);
    if (rc < 0) {
      error = entry.encoder + std::string(": ") + TakeLibraryError(rc);
      return false;
    }
    if (!AddInput(error)) return false;
    // swscale is not exact from pal8 (it dithers) nor from rgb555 to planar
    // RGB: such frames go through a BGR24 picture first (the palette looked up
    // here, 5-5-5 expanded by swscale's exact packed converter).
    AVPixelFormat convertFrom = src;
    if ((src == AV_PIX_FMT_PAL8 && dstFormat_ != AV_PIX_FMT_PAL8) ||
        (src == AV_PIX_FMT_RGB555LE && dstFormat_ == AV_PIX_FMT_GBRP)) {
      convertFrom = AV_PIX_FMT_BGR24;
      middle_.reset(av_frame_alloc());
      if (!middle_) {
        error = "内存不足";
        return false;
      }
      middle_->format = AV_PIX_FMT_BGR24;
      middle_->width = s.width;
      middle_->height = s.height;
      if (const int r = av_frame_get_buffer(middle_.get(), 0); r < 0) {
        error = AvErrorText(r);
        return false;
      }
      if (src == AV_PIX_FMT_RGB555LE) {
        toMiddle_.reset(sws_getContext(s.width, s.height, src, s.width, s.height,
                                       AV_PIX_FMT_BGR24, SWS_POINT, nullptr, nullptr, nullptr));
        if (!toMiddle_) {
          error = "无法把画面转换成编码器的像素格式";
          return false;
        }
      }
    }
    // 32-bit screen pixels to packed or planar 8-bit RGB only move bytes:
    // done here in one pass, several times faster than libswscale's unscaled
    // converters for these pairs, which move the same bytes.
    if (convertFrom == AV_PIX_FMT_BGR0 &&
        (dstFormat_ == AV_PIX_FMT_RGB24 || dstFormat_ == AV_PIX_FMT_GBRP)) {
      shuffle_ = dstFormat_ == AV_PIX_FMT_RGB24 ? Shuffle::kToRgb24 : Shuffle::kToGbrp;
    } else if (convertFrom == AV_PIX_FMT_BGR0 && yuv && Yuv420FastPathFits(s.width, s.height)) {
      // A query codes nothing: no threads for it.
      toYuv_ = std::make_unique<Yuv420Converter>(s.queryOnly ? 1 : s.threads);
    } else if (convertFrom != dstFormat_) {
      sws_.reset(sws_getContext(s.width, s.height, convertFrom, s.width, s.height, dstFormat_,
                                SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
      if (!sws_) {
        error = "无法把画面转换成编码器的像素格式";
        return false;
      }
      if (yuv) SetSwsColours(sws_.get(), colours_);
    }
    if (codec->id == AV_CODEC_ID_FFV1 && !s.queryOnly && !WarmUp(error)) return false;
    // FFV1 takes 32-bit rows as they are and never codes their padding byte.
    lendRows_ = codec->id == AV_CODEC_ID_FFV1 && src == AV_PIX_FMT_BGR0 && dstFormat_ == src &&
                !sws_ && !middle_ && shuffle_ == Shuffle::kNone && lent_;
    info_.ffmpegCodecName = codec->id == AV_CODEC_ID_H264 ? "h264" : avcodec_get_name(codec->id);
    info_.codecTag = ctx_->codec_tag ? ctx_->codec_tag : entry.handler;
    info_.bitsPerCodedSample = ctx_->bits_per_coded_sample;
    if (ctx_->extradata && ctx_->extradata_size > 0)
      info_.extradata.assign(ctx_->extradata, ctx_->extradata + ctx_->extradata_size);
    return true;
  }

  bool Encode(const PackedDib& dib, EncodedFrame& out, std::string& error) override {
    return EncodeRows(dib, dib.Rows(), out, error);
  }

  bool EncodeRows(const PackedDib& dib, DibRows rows, EncodedFrame& out,
                  std::string& error) override {
    if (dib.Width() != settings_.width || dib.Height() != settings_.height ||
        dib.Depth() != settings_.depth) {
      error = "画面的大小或色深与视频流的不同";
      return false;
    }
    const bool paletted = dib.Depth() == 8;
    // Stored rows seen top-down: start at the last stored row and step back.
    const uint8_t* top = rows.Row(dib.Height() - 1);
    const auto down = static_cast<int>(-rows.step);
    AVFrame* frame = lendRows_ ? LendRows(top, down, dib) : WritableInput(error);
    if (!frame) {
      if (lendRows_) error = "内存不足";
      return false;
    }
    if (paletted) {
      const auto* table = reinterpret_cast<const uint8_t*>(dib.Header()) + dib.Header()->biSize;
      for (int i = 0; i < 256; ++i) {
        uint32_t bgr;
        std::memcpy(&bgr, table + 4 * i, 4);
        palette_[i] = 0xFF000000u | (bgr & 0x00FFFFFFu);
      }
    }
    const uint8_t* planes[4] = {top, nullptr, nullptr, nullptr};
    int strides[4] = {down, 0, 0, 0};
    if (middle_) {
      if (toMiddle_) {
        sws_scale(toMiddle_.get(), planes, strides, 0, dib.Height(), middle_->data,
                  middle_->linesize);
      } else {
        ExpandPalette(top, down, dib.Width(), dib.Height());
      }
      planes[0] = middle_->data[0];
      strides[0] = middle_->linesize[0];
    }
    if (lendRows_) {
      // The encoder reads the caller's rows where they are.
    } else if (shuffle_ != Shuffle::kNone) {
      ShuffleRows(planes[0], strides[0], dib.Width(), dib.Height(), frame);
    } else if (toYuv_) {
      ConvertToYuv(top, down, frame);
    } else if (sws_) {
      sws_scale(sws_.get(), planes, strides, 0, dib.Height(), frame->data, frame->linesize);
    } else {
      CopyRows(top, down, dib, frame);
      if (paletted) std::memcpy(frame->data[1], palette_.data(), 1024);
    }
    if (keyGroup_ > 0)
      ctx_->gop_size = pts_ % keyGroup_ == 0 ? 1 : std::numeric_limits<int>::max();
    frame->pts = pts_++;
    // libavcodec's MPEG-style encoders take a fixed quantiser from each frame.
    frame->quality = ctx_->global_quality;
    frame->pict_type = AV_PICTURE_TYPE_NONE;
    CaptureLibraryLog();
    lastLogError.clear();
    int rc = avcodec_send_frame(ctx_.get(), frame);
    if (rc < 0) {
      error = TakeLibraryError(rc);
      return false;
    }
    out.data.clear();
    out.keyFrame = false;
    rc = avcodec_receive_packet(ctx_.get(), packet_.get());
    if (rc == AVERROR(EAGAIN)) return true;  // held back: an empty frame repeats the last
    if (rc < 0) {
      error = TakeLibraryError(rc);
      return false;
    }
    out.data.assign(packet_->data, packet_->data + packet_->size);
    out.keyFrame = (packet_->flags & AV_PKT_FLAG_KEY) != 0;
    av_packet_unref(packet_.get());
    return true;
  }

  StreamCodecInfo CodecInfo() const override { return info_; }

 private:
  // FFV1 allocates and clears its largest possible packet (about 157 bytes
  // per pixel, 326 MB at 1080p) when it codes its first frame: a quarter of
  // a second in which a recording would leave a position empty. That frame
  // is coded here instead, when the stream is set up: one black frame. FFV1
  // places key frames by its count of coded frames, which the black frame
  // has put one ahead, so from then on each frame's group length is set
  // before it is coded (1 opens a group, the largest value continues one):
  // the packets that follow are those of an encoder that has coded nothing.
  bool WarmUp(std::string& error) {
    AVFrame* f = inputs_.front().get();
    for (int y = 0; y < settings_.height; ++y)
      std::memset(f->data[0] + static_cast<ptrdiff_t>(f->linesize[0]) * y, 0,
                  static_cast<size_t>(std::abs(f->linesize[0])));
    f->pts = -1;
    CaptureLibraryLog();
    lastLogError.clear();
    int rc = avcodec_send_frame(ctx_.get(), f);
    if (rc >= 0) rc = avcodec_receive_packet(ctx_.get(), packet_.get());
    if (rc < 0 && rc != AVERROR(EAGAIN)) {
      error = TakeLibraryError(rc);
      return false;
    }
    av_packet_unref(packet_.get());
    keyGroup_ = std::max(1, ctx_->gop_size);
    return true;
  }

  // B,G,R,X rows to the encoder's YUV 4:2:0 picture.
  void ConvertToYuv(const uint8_t* top, ptrdiff_t stride, AVFrame* f) {
    const Yuv420Planes planes{f->data[0], f->data[1], f->data[2],
                              f->linesize[0], f->linesize[1], f->linesize[2]};
    toYuv_->Convert(top, stride, settings_.width, settings_.height, planes, colours_.matrix,
                    colours_.range);
  }

  // libswscale's matrix and range for the entry's colours (its default is
  // limited-range BT.601 whatever the output format says).
  static void SetSwsColours(SwsContext* sws, const YuvColours& colours) {
    int *inverse = nullptr, *table = nullptr;
    int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
    if (sws_getColorspaceDetails(sws, &inverse, &srcRange, &table, &dstRange, &brightness,
                                 &contrast, &saturation) < 0)
      return;
    const int* coefficients = sws_getCoefficients(
        colours.matrix == YuvMatrix::kBt709 ? SWS_CS_ITU709 : SWS_CS_ITU601);
    sws_setColorspaceDetails(sws, inverse, srcRange, coefficients,
                             colours.range == YuvRange::kFull ? 1 : 0, brightness, contrast,
                             saturation);
  }

  // One more input picture of the encoder's format in inputs_.
  bool AddInput(std::string& error) {
    std::unique_ptr<AVFrame, FrameFree> f(av_frame_alloc());
    if (!f) {
      error = "内存不足";
      return false;
    }
    f->format = dstFormat_;
    f->width = settings_.width;
    f->height = settings_.height;
    if (const int r = av_frame_get_buffer(f.get(), 0); r < 0) {
      error = AvErrorText(r);
      return false;
    }
    inputs_.push_back(std::move(f));
    return true;
  }

  // An input picture the encoder holds no reference to. Encoders that keep
  // the frames they were given a while (the MPEG family) would make a
  // writable frame copy its picture into fresh memory every time; instead
  // the pictures they have let go of are used again, and a few more made
  // while they hold them. The conversion overwrites every pixel.
  AVFrame* WritableInput(std::string& error) {
    for (auto& f : inputs_)
      if (av_frame_is_writable(f.get())) return f.get();
    if (inputs_.size() < kMaxInputs) return AddInput(error) ? inputs_.back().get() : nullptr;
    AVFrame* f = inputs_[next_++ % inputs_.size()].get();
    if (const int r = av_frame_make_writable(f); r < 0) {
      error = AvErrorText(r);
      return nullptr;
    }
    return f;
  }

  // B,G,R,X rows (`stride` bytes apart, negative for bottom-up) to the
  // encoder's RGB24 or planar G, B, R picture.
  void ShuffleRows(const uint8_t* top, ptrdiff_t stride, int width, int height, AVFrame* f) const {
    for (int y = 0; y < height; ++y) {
      const uint8_t* in = top + stride * y;
      if (shuffle_ == Shuffle::kToRgb24) {
        RowToRgb24(in, f->data[0] + static_cast<ptrdiff_t>(f->linesize[0]) * y, width);
      } else {
        RowToGbrp(in, f->data[0] + static_cast<ptrdiff_t>(f->linesize[0]) * y,
                  f->data[1] + static_cast<ptrdiff_t>(f->linesize[1]) * y,
                  f->data[2] + static_cast<ptrdiff_t>(f->linesize[2]) * y, width);
      }
    }
  }

  // The caller's rows as the encoder's input picture, without a copy: a
  // read-only buffer reference over them that frees nothing (libavcodec
  // would copy rows it has no reference to). Only for FFV1: an intra-only
  // coder that codes the frame wholly within the call. It keeps its
  // reference to the last frame until the next call, but never reads that
  // frame again, so the caller may reuse the rows at once.
  AVFrame* LendRows(const uint8_t* top, int down, const PackedDib& dib) {
    AVFrame* f = lent_.get();
    av_frame_unref(f);
    const auto span = static_cast<size_t>(std::abs(down)) * static_cast<size_t>(dib.Height() - 1) +
                      dib.RowSize();
    const uint8_t* lowest = down < 0 ? top + static_cast<ptrdiff_t>(down) * (dib.Height() - 1) : top;
    f->buf[0] = av_buffer_create(const_cast<uint8_t*>(lowest), span, [](void*, uint8_t*) {},
                                 nullptr, AV_BUFFER_FLAG_READONLY);
    if (!f->buf[0]) return nullptr;
    f->data[0] = const_cast<uint8_t*>(top);
    f->linesize[0] = down;
    f->format = dstFormat_;
    f->width = settings_.width;
    f->height = settings_.height;
    return f;
  }

  // The rows as they are into the encoder's picture of the same format. At
  // 32 bits the padding byte is cleared on the way: some coders (ZMBV) store
  // all four bytes, and what the padding holds is not the frame's.
  static void CopyRows(const uint8_t* top, ptrdiff_t stride, const PackedDib& dib, AVFrame* f) {
    const size_t bytes = std::min<size_t>(dib.RowSize(), static_cast<size_t>(f->linesize[0]));
    for (int y = 0; y < dib.Height(); ++y) {
      const uint8_t* in = top + stride * y;
      uint8_t* out = f->data[0] + static_cast<ptrdiff_t>(f->linesize[0]) * y;
      if (dib.Depth() != 32) {
        std::memcpy(out, in, bytes);
        continue;
      }
      for (size_t x = 0; x + 4 <= bytes; x += 4) {
        uint32_t p;
        std::memcpy(&p, in + x, 4);
        p &= 0x00FFFFFFu;
        std::memcpy(out + x, &p, 4);
      }
    }
  }

  // 8-bit indexes (rows `stride` bytes apart) to BGR24 in middle_.
  void ExpandPalette(const uint8_t* top, ptrdiff_t stride, int width, int height) {
    for (int y = 0; y < height; ++y) {
      const uint8_t* in = top + stride * y;
      uint8_t* out = middle_->data[0] + static_cast<ptrdiff_t>(middle_->linesize[0]) * y;
      for (int x = 0; x < width; ++x) {
        const uint32_t c = palette_[in[x]];
        out[3 * x] = static_cast<uint8_t>(c);
        out[3 * x + 1] = static_cast<uint8_t>(c >> 8);
        out[3 * x + 2] = static_cast<uint8_t>(c >> 16);
      }
    }
  }

  EncoderSettings settings_;
  AVPixelFormat dstFormat_ = AV_PIX_FMT_NONE;
  std::unique_ptr<AVCodecContext, CodecContextFree> ctx_;
  // The encoder's input pictures, reused; more than one only while the
  // encoder holds on to earlier ones.
  static constexpr size_t kMaxInputs = 4;
  std::vector<std::unique_ptr<AVFrame, FrameFree>> inputs_;
  size_t next_ = 0;
  std::unique_ptr<AVPacket, PacketFree> packet_;
  // The input picture over the caller's rows (LendRows), when lendRows_.
  std::unique_ptr<AVFrame, FrameFree> lent_{av_frame_alloc()};
  bool lendRows_ = false;
  // Key-frame interval that EncodeRows places itself after WarmUp; 0: the encoder's own.
  int keyGroup_ = 0;
  YuvColours colours_;                           // of the YUV picture, when there is one
  std::unique_ptr<Yuv420Converter> toYuv_;       // 32-bit rows to YUV 4:2:0, when it fits
  std::unique_ptr<SwsContext, SwsFree> sws_;     // null when no conversion is needed
  enum class Shuffle { kNone, kToRgb24, kToGbrp };
  Shuffle shuffle_ = Shuffle::kNone;             // conversions that only move bytes
  std::unique_ptr<AVFrame, FrameFree> middle_;   // BGR24 step for inexact conversions
  std::unique_ptr<SwsContext, SwsFree> toMiddle_;
  std::array<uint32_t, 256> palette_{};
  StreamCodecInfo info_;
  int64_t pts_ = 0;
};

class RawDibEncoder final : public VideoEncoder {
 public:
  explicit RawDibEncoder(const EncoderSettings& s) : settings_(s) {
    info_.ffmpegCodecName = "rawvideo";
    info_.codecTag = 0;
    info_.bitsPerCodedSample = s.depth;
  }

  bool Encode(const PackedDib& dib, EncodedFrame& out, std::string& error) override {
    return EncodeRows(dib, dib.Rows(), out, error);
  }

  bool EncodeRows(const PackedDib& dib, DibRows rows, EncodedFrame& out,
                  std::string& error) override {
    if (dib.Width() != settings_.width || dib.Height() != settings_.height ||
        dib.Depth() != settings_.depth) {
      error = "画面的大小或色深与视频流的不同";
      return false;
    }
    // The rows bottom-up with their padding, as AVI stores them.
    const size_t row = dib.RowSize();
    const int h = dib.Height();
    out.data.resize(row * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) {
      const uint8_t* in = rows.Row(y);
      uint8_t* dst = out.data.data() + row * static_cast<size_t>(y);
      if (dib.Depth() != 32) {
        std::memcpy(dst, in, row);
        continue;
      }
      // The fourth byte of screen pixels is padding; readers take it as
      // alpha: set while copying, in one pass. 32-bit rows have no padding.
      for (size_t x = 0; x < row; x += 4) {
        uint32_t p;
        std::memcpy(&p, in + x, 4);
        p |= 0xFF000000u;
        std::memcpy(dst + x, &p, 4);
      }
    }
    out.keyFrame = true;
    return true;
  }

  StreamCodecInfo CodecInfo() const override { return info_; }

 private:
  EncoderSettings settings_;
  StreamCodecInfo info_;
};

}  // namespace

std::unique_ptr<VideoEncoder> CreateLibavEncoder(const CatalogueEntry& entry,
                                                 const EncoderSettings& settings,
                                                 std::string& error) {
  auto encoder = std::make_unique<LibavEncoder>();
  if (!encoder->Open(entry, settings, error)) return nullptr;
  return encoder;
}

std::unique_ptr<VideoEncoder> CreateRawDibEncoder(const EncoderSettings& settings,
                                                  std::string& error) {
  const int d = settings.depth;
  if (settings.width <= 0 || settings.height <= 0 || (d != 8 && d != 16 && d != 24 && d != 32)) {
    error = "不支持的画面格式";
    return nullptr;
  }
  return std::make_unique<RawDibEncoder>(settings);
}

}  // namespace plat::ffmpeg
