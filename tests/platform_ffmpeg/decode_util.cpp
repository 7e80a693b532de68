/*
 * Turns coded video back into plain BGR pictures with FFmpeg's libraries, so that tests can
 * measure them against the drawn bars. Packets come either straight from an encoder with a
 * description of its stream or out of an AVI file, and both paths open a single-threaded decoder
 * and share one feeding step that converts and appends each picture. A final null packet makes the
 * decoder give up what it still holds. Smart pointers own the FFmpeg objects, so early error
 * returns release them too. Separate helpers compare a picture with the expected bars and run the
 * ffprobe tool.
 */
#include "tests/platform_ffmpeg/decode_util.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace testdec {
namespace {

// FFmpeg's free functions take the address of a pointer and set it to null. Here that is the
// deleter's own copy, so the unique_ptr is not disturbed.
struct CtxFree { void operator()(AVCodecContext* c) const { avcodec_free_context(&c); } };
struct FrameFree { void operator()(AVFrame* f) const { av_frame_free(&f); } };
struct PacketFree { void operator()(AVPacket* p) const { av_packet_free(&p); } };
struct FormatFree { void operator()(AVFormatContext* f) const { avformat_close_input(&f); } };
struct SwsFree { void operator()(SwsContext* s) const { sws_freeContext(s); } };

using Ctx = std::unique_ptr<AVCodecContext, CtxFree>;

std::string Err(int rc) {
  char t[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(rc, t, sizeof t);
  return t;
}

// Source and target have the same size, so only the pixel format changes and nothing is scaled.
// Gives false when libswscale has no conversion from the frame's format.
bool ToImage(const AVFrame* f, Image& img) {
  img.width = f->width;
  img.height = f->height;
  img.bgr.assign(static_cast<size_t>(f->width) * f->height * 3, 0);
  std::unique_ptr<SwsContext, SwsFree> sws(sws_getContext(
      f->width, f->height, static_cast<AVPixelFormat>(f->format), f->width, f->height,
      AV_PIX_FMT_BGR24, SWS_POINT, nullptr, nullptr, nullptr));
  if (!sws) return false;
  uint8_t* dst[4] = {img.bgr.data(), nullptr, nullptr, nullptr};
  // Exactly three bytes per pixel with no row padding, because Image::At computes its offsets that
  // way.
  int stride[4] = {f->width * 3, 0, 0, 0};
  sws_scale(sws.get(), f->data, f->linesize, 0, f->height, dst, stride);
  return true;
}

// Sends one packet and collects every picture it gives.
bool Feed(AVCodecContext* c, AVPacket* pkt, std::vector<Image>& out, std::string& error) {
  // A null packet starts draining. AVERROR_EOF means that the decoder was already drained, which
  // is no failure here.
  int rc = avcodec_send_packet(c, pkt);
  if (rc < 0 && rc != AVERROR_EOF) {
    error = "send_packet: " + Err(rc);
    return false;
  }
  std::unique_ptr<AVFrame, FrameFree> f(av_frame_alloc());
  // Reads until the decoder has nothing more to give, as one packet may yield no picture or
  // several. EAGAIN, a wish for more input, and EOF are the normal ways out, and any other code is
  // an error.
  while ((rc = avcodec_receive_frame(c, f.get())) >= 0) {
    Image img;
    if (!ToImage(f.get(), img)) {
      error = "no conversion";
      return false;
    }
    out.push_back(std::move(img));
    av_frame_unref(f.get());
  }
  if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) {
    error = "receive_frame: " + Err(rc);
    return false;
  }
  return true;
}

}  // namespace

bool DecodePackets(const plat::StreamCodecInfo& info, int width, int height,
                   const std::vector<std::vector<uint8_t>>& packets, std::vector<Image>& out,
                   std::string& error) {
  const AVCodec* codec = avcodec_find_decoder_by_name(info.ffmpegCodecName.c_str());
  if (!codec) {
    error = "no decoder " + info.ffmpegCodecName;
    return false;
  }
  // There is no container to describe the stream, so size, tag, bits and extradata have to be set
  // on the context before the decoder is opened.
  Ctx c(avcodec_alloc_context3(codec));
  c->width = width;
  c->height = height;
  c->codec_tag = info.codecTag;
  c->bits_per_coded_sample = info.bitsPerCodedSample;
  if (!info.extradata.empty()) {
    // libavcodec may read a little past the end of extradata, hence the zeroed padding. The
    // context frees this block itself, so it must come from FFmpeg's allocator.
    c->extradata = static_cast<uint8_t*>(av_mallocz(info.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(c->extradata, info.extradata.data(), info.extradata.size());
    c->extradata_size = static_cast<int>(info.extradata.size());
  }
  c->thread_count = 1;
  if (const int rc = avcodec_open2(c.get(), codec, nullptr); rc < 0) {
    error = "open decoder: " + Err(rc);
    return false;
  }
  std::unique_ptr<AVPacket, PacketFree> pkt(av_packet_alloc());
  // Pictures are appended to out, so only those added after this point are counted against the
  // packets.
  const size_t before = out.size();
  for (const auto& data : packets) {
    if (av_new_packet(pkt.get(), static_cast<int>(data.size())) < 0) return false;
    std::memcpy(pkt->data, data.data(), data.size());
    if (!Feed(c.get(), pkt.get(), out, error)) return false;
    av_packet_unref(pkt.get());
  }
  // Drains the decoder before counting, since it may still hold back pictures. Five pictures from
  // six packets would then fail with "decoded 5 of 6 frames".
  if (!Feed(c.get(), nullptr, out, error)) return false;
  if (out.size() - before != packets.size()) {
    error = "decoded " + std::to_string(out.size() - before) + " of " +
            std::to_string(packets.size()) + " frames";
    return false;
  }
  return true;
}

bool ReadAvi(const std::string& path, FileInfo& info, std::string& error) {
  AVFormatContext* raw = nullptr;
  if (const int rc = avformat_open_input(&raw, path.c_str(), nullptr, nullptr); rc < 0) {
    error = "open: " + Err(rc);
    return false;
  }
  // Ownership is taken only after a successful open, as avformat_open_input frees the context
  // itself when it fails.
  std::unique_ptr<AVFormatContext, FormatFree> fmt(raw);
  if (const int rc = avformat_find_stream_info(fmt.get(), nullptr); rc < 0) {
    error = "stream info: " + Err(rc);
    return false;
  }
  const int index = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) {
    error = "no video stream";
    return false;
  }
  AVStream* st = fmt->streams[index];
  info.codecName = avcodec_get_name(st->codecpar->codec_id);
  info.codecTag = st->codecpar->codec_tag;
  info.width = st->codecpar->width;
  info.height = st->codecpar->height;
  // The time base is seconds per tick, so swapping its parts gives a rate: 1/10 becomes 10 over 1.
  info.rateNum = st->time_base.den;
  info.rateDen = st->time_base.num;
  info.headerFrames = st->nb_frames;
  // The duration is counted in ticks, so 50 ticks of 1/10 second give 5 seconds. An unknown
  // duration is reported as 0.
  info.durationSeconds = st->duration == AV_NOPTS_VALUE ? 0 : st->duration * av_q2d(st->time_base);
  if (const AVDictionaryEntry* t = av_dict_get(st->metadata, "title", nullptr, 0)) info.title = t->value;

  const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
  if (!codec) {
    error = "no decoder";
    return false;
  }
  Ctx c(avcodec_alloc_context3(codec));
  avcodec_parameters_to_context(c.get(), st->codecpar);
  c->thread_count = 1;
  if (const int rc = avcodec_open2(c.get(), codec, nullptr); rc < 0) {
    error = "open decoder: " + Err(rc);
    return false;
  }
  std::unique_ptr<AVPacket, PacketFree> pkt(av_packet_alloc());
  while (av_read_frame(fmt.get(), pkt.get()) >= 0) {
    // Empty packets are passed over, as a packet without data would tell the decoder to start
    // draining. Time stamps and key flags are added together, so their indexes match.
    if (pkt->stream_index == index && pkt->size > 0) {
      // Falls back to the decoding time when the demuxer gives no presentation time.
      info.packetPts.push_back(pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts);
      info.keyFrames.push_back((pkt->flags & AV_PKT_FLAG_KEY) != 0);
      if (!Feed(c.get(), pkt.get(), info.frames, error)) return false;
    }
    av_packet_unref(pkt.get());
  }
  return Feed(c.get(), nullptr, info.frames, error);
}

int BarError(const Image& img, int margin, int shift) {
  int worst = 0;
  for (int y = 0; y < img.height; ++y) {
    // Leaves out rows near the top, the bottom and the centre line. With height 200 and margin 4
    // these are 0 to 3, 97 to 103 and 196 to 199.
    if (std::abs(y - img.height / 2) < margin || y < margin || y >= img.height - margin) continue;
    for (int x = 0; x < img.width; ++x) {
      const int bar = testpic::BarAt(x, 0, img.width, img.height, shift);
      bool nearEdge = false;
      // A pixel counts only if all columns from x - margin to x + margin lie in the picture and in
      // the same bar. With margin 4 that means nine columns.
      for (int d = -margin; d <= margin && !nearEdge; ++d) {
        const int xx = x + d;
        if (xx < 0 || xx >= img.width || testpic::BarAt(xx, 0, img.width, img.height, shift) != bar)
          nearEdge = true;
      }
      if (nearEdge) continue;
      const testpic::Rgb want = testpic::ColourAt(x, y, img.width, img.height, shift);
      const testpic::Rgb got = img.At(x, y);
      worst = std::max({worst, std::abs(want.r - got.r), std::abs(want.g - got.g),
                        std::abs(want.b - got.b)});
    }
  }
  return worst;
}

std::string Ffprobe(const std::string& args) {
  // The shell splits args into words, so the caller has to quote paths with spaces. If ffprobe is
  // absent, the shell's message goes to the discarded stderr and the result is empty.
  const std::string cmd = "ffprobe -v error " + args + " 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
  if (!pipe) return {};
  std::string out;
  std::array<char, 512> buf{};
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), pipe.get())) > 0) out.append(buf.data(), n);
  return out;
}

}  // namespace testdec
