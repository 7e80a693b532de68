// Files opened for reading and the save of read streams into a new AVI file
// (AVISaveV): packets are copied as they were recorded, never decoded.
#include "platform/ffmpeg/avi_merge.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "platform/ffmpeg/avi_internal.h"
#include "platform/ffmpeg/ffmpeg_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mathematics.h>
}

namespace plat {

namespace ffmpeg {

// One stream of a file opened for reading.
struct ReadStreamInfo {
  AVISTREAMINFO info;
  int fileIndex = 0;  // libavformat's stream index
  bool fromAvi = false;  // header values read from the file's own 'strh'
  StreamHeaderValues header;
  // PCM sound: bytes per sample frame and frames per second.
  int blockAlign = 0;
  int sampleRate = 0;
  bool unsignedSamples = false;  // 8-bit PCM: silence is 0x80
};

struct ReadSource {
  std::string path;
  int64_t size = 0;
  std::vector<ReadStreamInfo> streams;
};

}  // namespace ffmpeg

namespace {

using ffmpeg::ReadSource;
using ffmpeg::ReadStreamInfo;

struct InputClose {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
using InputContext = std::unique_ptr<AVFormatContext, InputClose>;
using Packet = std::unique_ptr<AVPacket, ffmpeg::PacketFree>;

uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
bool Is(const uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

// The 'strh' chunks of an AVI file's header list, in stream order.
std::vector<AVISTREAMINFO> ReadStreamHeaders(const std::string& path) {
  std::vector<AVISTREAMINFO> out;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!f) return out;
  uint8_t head[24];
  if (std::fread(head, 1, sizeof head, f.get()) != sizeof head || !Is(head, "RIFF") ||
      !Is(head + 8, "AVI ") || !Is(head + 12, "LIST") || !Is(head + 20, "hdrl"))
    return out;
  const uint32_t hdrlSize = std::min<uint32_t>(U32(head + 16), 1u << 20);
  std::vector<uint8_t> hdrl(hdrlSize);
  if (hdrlSize < 4 || std::fread(hdrl.data(), 1, hdrlSize - 4, f.get()) != hdrlSize - 4) return out;
  const size_t end = hdrlSize - 4;
  for (size_t at = 0; at + 8 <= end;) {
    const uint32_t size = U32(&hdrl[at + 4]);
    if (Is(&hdrl[at], "LIST") && at + 20 <= end && Is(&hdrl[at + 8], "strl") &&
        Is(&hdrl[at + 12], "strh")) {
      const uint32_t strhSize = U32(&hdrl[at + 16]);
      const uint8_t* h = &hdrl[at + 20];
      if (strhSize >= 56 && at + 20 + 56 <= end) {
        AVISTREAMINFO i;
        i.fccType = U32(h);
        i.fccHandler = U32(h + 4);
        i.dwFlags = U32(h + 8);
        i.wPriority = U16(h + 12);
        i.wLanguage = U16(h + 14);
        i.dwInitialFrames = U32(h + 16);
        i.dwScale = U32(h + 20);
        i.dwRate = U32(h + 24);
        i.dwStart = U32(h + 28);
        i.dwLength = U32(h + 32);
        i.dwSuggestedBufferSize = U32(h + 36);
        i.dwQuality = U32(h + 40);
        i.dwSampleSize = U32(h + 44);
        i.rcFrame = {static_cast<int16_t>(U16(h + 48)), static_cast<int16_t>(U16(h + 50)),
                     static_cast<int16_t>(U16(h + 52)), static_cast<int16_t>(U16(h + 54))};
        out.push_back(i);
      }
    }
    at += 8 + size + (size & 1);
  }
  return out;
}

HRESULT OpenError(int rc) {
  if (rc == AVERROR(ENOENT) || rc == AVERROR(EACCES) || rc == AVERROR(EISDIR)) return AVIERR_FILEOPEN;
  if (rc == AVERROR(ENOMEM)) return AVIERR_MEMORY;
  if (rc == AVERROR_INVALIDDATA) return AVIERR_BADFORMAT;
  return AVIERR_FILEREAD;
}

HRESULT OpenInput(const std::string& path, InputContext& out) {
  AVFormatContext* raw = nullptr;
  // "file:" keeps the name a file name, never a protocol.
  const std::string url = "file:" + path;
  const int rc = avformat_open_input(&raw, url.c_str(), nullptr, nullptr);
  if (rc < 0) return OpenError(rc);
  out.reset(raw);
  const char* name = out->iformat ? out->iformat->name : "";
  if (std::strcmp(name, "avi") != 0 && std::strcmp(name, "wav") != 0) return AVIERR_BADFORMAT;
  return AVIERR_OK;
}

class AviReadStream final : public AviStream {
 public:
  AviReadStream(std::shared_ptr<const ReadSource> source, size_t index)
      : source_(std::move(source)), index_(index) {}
  HRESULT SetFormat(int32_t, const void*, int32_t) override { return AVIERR_READONLY; }
  HRESULT Write(int32_t, int32_t, const void*, int32_t, uint32_t, int32_t& written) override {
    written = 0;
    return AVIERR_READONLY;
  }
  AVISTREAMINFO Info() const override { return Stream().info; }

  const ReadSource& Source() const { return *source_; }
  const ReadStreamInfo& Stream() const { return source_->streams[index_]; }
  // Sample frames left out (positive) or put before as silence (negative).
  int64_t saveStartFrames = 0;

 private:
  std::shared_ptr<const ReadSource> source_;
  size_t index_;
};

}  // namespace

HRESULT AviFile::OpenForReading(const std::string& path, PAVIFILE& out) {
  out.reset();
  if (path.empty()) return AVIERR_BADPARAM;
  InputContext ctx;
  if (const HRESULT rc = OpenInput(path, ctx); rc != AVIERR_OK) return rc;
  auto source = std::make_shared<ReadSource>();
  source->path = path;
  source->size = ctx->pb ? avio_size(ctx->pb) : 0;
  const bool avi = std::strcmp(ctx->iformat->name, "avi") == 0;
  const std::vector<AVISTREAMINFO> headers = avi ? ReadStreamHeaders(path) : std::vector<AVISTREAMINFO>{};
  for (unsigned i = 0; i < ctx->nb_streams; ++i) {
    const AVStream* st = ctx->streams[i];
    const AVCodecParameters* par = st->codecpar;
    ReadStreamInfo s;
    s.fileIndex = static_cast<int>(i);
    if (avi && i < headers.size()) {
      s.info = headers[i];
      s.fromAvi = true;
      s.header.fccType = s.info.fccType;
      s.header.dwFlags = s.info.dwFlags;
      s.header.wPriority = s.info.wPriority;
      s.header.wLanguage = s.info.wLanguage;
      s.header.dwSuggestedBufferSize = s.info.dwSuggestedBufferSize;
      s.header.dwQuality = s.info.dwQuality;
      s.header.rcFrame = s.info.rcFrame;
    }
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
      s.info.fccType = streamtypeVIDEO;
      if (!s.fromAvi) {
        s.info.dwScale = static_cast<uint32_t>(st->time_base.num);
        s.info.dwRate = static_cast<uint32_t>(st->time_base.den);
      }
    } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
      s.info.fccType = streamtypeAUDIO;
      s.sampleRate = par->sample_rate;
      s.blockAlign = par->block_align;
      s.unsignedSamples = par->codec_id == AV_CODEC_ID_PCM_U8;
      if (!s.fromAvi) {
        s.info.fccHandler = 0;
        s.info.dwScale = static_cast<uint32_t>(std::max(par->block_align, 1));
        s.info.dwRate = static_cast<uint32_t>(par->block_align * par->sample_rate);
        s.info.dwSampleSize = static_cast<uint32_t>(par->block_align);
        s.info.dwQuality = 0xFFFFFFFFu;
        if (par->block_align > 0 && source->size > 44)
          s.info.dwLength = static_cast<uint32_t>((source->size - 44) / par->block_align);
      }
    } else {
      continue;  // streams of other kinds are not offered
    }
    source->streams.push_back(s);
  }
  if (source->streams.empty()) return AVIERR_NODATA;
  PAVIFILE file(new AviFile());
  file->path_ = path;
  file->source_ = std::move(source);
  out = std::move(file);
  return AVIERR_OK;
}

HRESULT AVIFileGetStream(const PAVIFILE& file, PAVISTREAM& stream, FOURCC type, int32_t index) {
  stream.reset();
  if (!file) return AVIERR_BADHANDLE;
  if (!file->Source()) return AVIERR_UNSUPPORTED;  // a file being written
  if (index < 0) return AVIERR_BADPARAM;
  int32_t seen = 0;
  const auto& streams = file->Source()->streams;
  for (size_t i = 0; i < streams.size(); ++i) {
    if (type != 0 && streams[i].info.fccType != type) continue;
    if (seen++ == index) {
      stream = std::make_shared<AviReadStream>(file->Source(), i);
      return AVIERR_OK;
    }
  }
  return AVIERR_NODATA;
}

HRESULT AVIStreamSetSaveStart(const PAVISTREAM& stream, double milliseconds) {
  auto* s = dynamic_cast<AviReadStream*>(stream.get());
  if (!s) return stream ? AVIERR_UNSUPPORTED : AVIERR_BADHANDLE;
  if (s->Stream().info.fccType != streamtypeAUDIO || s->Stream().blockAlign <= 0)
    return AVIERR_UNSUPPORTED;
  if (!std::isfinite(milliseconds)) return AVIERR_BADPARAM;
  s->saveStartFrames = std::llround(milliseconds * s->Stream().sampleRate / 1000.0);
  return AVIERR_OK;
}

namespace {

struct OutputClose {
  void operator()(AVFormatContext* c) const {
    if (c->pb) avio_closep(&c->pb);
    avformat_free_context(c);
  }
};

// One input of a save: its own reader, its packet waiting to be written.
struct SaveInput {
  const AviReadStream* stream = nullptr;
  InputContext ctx;
  AVStream* in = nullptr;
  AVStream* out = nullptr;
  Packet pkt;
  bool pending = false;
  bool eof = false;
  bool audio = false;
  // Sound: frames still to leave out, silence still to write, frames written.
  int64_t skipFrames = 0;
  int64_t silenceFrames = 0;
  int64_t framesOut = 0;
  AVRational sampleBase{1, 1};
};

// Reads the input's next packet of its stream; false at the end.
bool ReadNext(SaveInput& s, HRESULT& error) {
  while (true) {
    av_packet_unref(s.pkt.get());
    const int rc = av_read_frame(s.ctx.get(), s.pkt.get());
    if (rc == AVERROR_EOF) return false;
    if (rc < 0) {
      error = rc == AVERROR(ENOMEM) ? AVIERR_MEMORY : AVIERR_FILEREAD;
      return false;
    }
    if (s.pkt->stream_index != s.in->index) continue;
    if (!s.audio) return true;
    // Sound: leave out the frames before the start, count the rest from 0.
    const int align = s.stream->Stream().blockAlign;
    int64_t frames = s.pkt->size / align;
    if (s.skipFrames > 0) {
      const int64_t cut = std::min(s.skipFrames, frames);
      s.skipFrames -= cut;
      frames -= cut;
      const int bytes = static_cast<int>(cut * align);
      if (frames == 0) continue;
      std::memmove(s.pkt->data, s.pkt->data + bytes, static_cast<size_t>(s.pkt->size - bytes));
      av_shrink_packet(s.pkt.get(), s.pkt->size - bytes);
    }
    s.pkt->size = static_cast<int>(frames * align);
    if (frames == 0) continue;
    s.pkt->pts = s.pkt->dts = s.framesOut;
    s.pkt->duration = frames;
    s.framesOut += frames;
    return true;
  }
}

// Silence packet of up to a tenth of a second.
bool MakeSilence(SaveInput& s) {
  const ReadStreamInfo& info = s.stream->Stream();
  const int64_t frames = std::min<int64_t>(s.silenceFrames, std::max(info.sampleRate / 10, 1));
  av_packet_unref(s.pkt.get());
  if (av_new_packet(s.pkt.get(), static_cast<int>(frames * info.blockAlign)) < 0) return false;
  std::memset(s.pkt->data, info.unsignedSamples ? 0x80 : 0, static_cast<size_t>(s.pkt->size));
  s.pkt->stream_index = s.in->index;
  s.pkt->pts = s.pkt->dts = s.framesOut;
  s.pkt->duration = frames;
  s.pkt->flags = AV_PKT_FLAG_KEY;
  s.framesOut += frames;
  s.silenceFrames -= frames;
  return true;
}

// Start time of the waiting packet in seconds.
double PacketTime(const SaveInput& s) {
  if (s.audio) return static_cast<double>(s.pkt->pts) / std::max(s.stream->Stream().sampleRate, 1);
  const int64_t t = s.pkt->dts != AV_NOPTS_VALUE ? s.pkt->dts : s.pkt->pts;
  return t == AV_NOPTS_VALUE ? 0.0 : static_cast<double>(t) * av_q2d(s.in->time_base);
}

HRESULT WriteError(int rc) {
  return rc == AVERROR(ENOMEM) ? AVIERR_MEMORY : AVIERR_FILEWRITE;
}

HRESULT Save(const std::string& path, const AVISAVECALLBACK& callback,
             std::vector<SaveInput>& inputs) {
  AVFormatContext* raw = nullptr;
  if (avformat_alloc_output_context2(&raw, nullptr, "avi", nullptr) < 0 || !raw)
    return AVIERR_MEMORY;
  std::unique_ptr<AVFormatContext, OutputClose> out(raw);
  int64_t totalBytes = 0;
  for (SaveInput& s : inputs) {
    const ReadStreamInfo& info = s.stream->Stream();
    if (const HRESULT rc = OpenInput(s.stream->Source().path, s.ctx); rc != AVIERR_OK) return rc;
    if (info.fileIndex >= static_cast<int>(s.ctx->nb_streams)) return AVIERR_BADFORMAT;
    s.in = s.ctx->streams[info.fileIndex];
    s.audio = info.info.fccType == streamtypeAUDIO;
    s.out = avformat_new_stream(out.get(), nullptr);
    s.pkt.reset(av_packet_alloc());
    if (!s.out || !s.pkt) return AVIERR_MEMORY;
    if (avcodec_parameters_copy(s.out->codecpar, s.in->codecpar) < 0) return AVIERR_MEMORY;
    // A tag the muxer does not know for the codec is left to it to choose.
    const AVCodecTag* const tags[] = {s.audio ? avformat_get_riff_audio_tags()
                                              : avformat_get_riff_video_tags(),
                                      nullptr};
    if (s.out->codecpar->codec_tag != 0 &&
        av_codec_get_id(tags, s.out->codecpar->codec_tag) != s.out->codecpar->codec_id)
      s.out->codecpar->codec_tag = 0;
    av_dict_copy(&s.out->metadata, s.in->metadata, 0);
    if (s.audio) {
      if (info.blockAlign <= 0 || info.sampleRate <= 0) return AVIERR_BADFORMAT;
      s.sampleBase = AVRational{1, info.sampleRate};
      s.out->time_base = s.sampleBase;
      if (s.stream->saveStartFrames > 0) s.skipFrames = s.stream->saveStartFrames;
      if (s.stream->saveStartFrames < 0) s.silenceFrames = -s.stream->saveStartFrames;
    } else {
      s.out->time_base = s.in->time_base;
      s.out->avg_frame_rate = s.in->avg_frame_rate;
      s.out->r_frame_rate = s.in->r_frame_rate;
    }
    totalBytes += std::max<int64_t>(s.stream->Source().size, 1);
  }
  // "file:" keeps the name a file name.
  const std::string url = "file:" + path;
  if (avio_open(&out->pb, url.c_str(), AVIO_FLAG_WRITE) < 0) {
    out->pb = nullptr;
    return AVIERR_FILEOPEN;
  }
  if (const int rc = avformat_write_header(out.get(), nullptr); rc < 0) return WriteError(rc);

  HRESULT error = AVIERR_OK;
  int lastPercent = -1;
  auto report = [&](int percent) {
    if (percent == lastPercent || !callback) return true;
    lastPercent = percent;
    return callback(percent) == 0;
  };
  if (!report(0)) return AVIERR_USERABORT;
  while (true) {
    for (SaveInput& s : inputs) {
      if (s.pending || s.eof) continue;
      if (s.audio && s.silenceFrames > 0) {
        if (!MakeSilence(s)) return AVIERR_MEMORY;
        s.pending = true;
      } else if (ReadNext(s, error)) {
        s.pending = true;
      } else {
        if (error != AVIERR_OK) return error;
        s.eof = true;
      }
    }
    SaveInput* next = nullptr;
    for (SaveInput& s : inputs)
      if (s.pending && (!next || PacketTime(s) < PacketTime(*next))) next = &s;
    if (!next) break;
    AVPacket* pkt = next->pkt.get();
    pkt->stream_index = next->out->index;
    pkt->pos = -1;
    av_packet_rescale_ts(pkt, next->audio ? next->sampleBase : next->in->time_base,
                         next->out->time_base);
    const int rc = av_interleaved_write_frame(out.get(), pkt);
    next->pending = false;
    if (rc < 0) return WriteError(rc);
    if (out->pb->error < 0) return WriteError(out->pb->error);
    int64_t consumed = 0;
    for (SaveInput& s : inputs)
      consumed += s.eof ? std::max<int64_t>(s.stream->Source().size, 1)
                        : std::max<int64_t>(avio_tell(s.ctx->pb), 0);
    const int percent =
        static_cast<int>(std::min<int64_t>(99, consumed * 100 / std::max<int64_t>(totalBytes, 1)));
    if (!report(percent)) return AVIERR_USERABORT;
  }
  if (const int rc = av_write_trailer(out.get()); rc < 0) return WriteError(rc);
  avio_flush(out->pb);
  if (out->pb->error < 0) return WriteError(out->pb->error);
  if (avio_closep(&out->pb) < 0) return AVIERR_FILEWRITE;
  out.reset();

  // The header values libavformat does not take: those of the recorded AVI
  // streams as their files had them, the muxer's own for the others.
  const std::vector<AVISTREAMINFO> written = ReadStreamHeaders(path);
  if (written.size() == inputs.size()) {
    std::vector<ffmpeg::StreamHeaderValues> values;
    for (size_t i = 0; i < inputs.size(); ++i) {
      const ReadStreamInfo& info = inputs[i].stream->Stream();
      ffmpeg::StreamHeaderValues v;
      if (info.fromAvi) {
        v = info.header;
      } else {
        v.fccType = written[i].fccType;
        v.dwFlags = written[i].dwFlags;
        v.wPriority = written[i].wPriority;
        v.wLanguage = written[i].wLanguage;
        v.dwQuality = written[i].dwQuality;
        v.rcFrame = written[i].rcFrame;
      }
      v.fccType = written[i].fccType;
      v.dwSuggestedBufferSize = std::max(v.dwSuggestedBufferSize, written[i].dwSuggestedBufferSize);
      values.push_back(v);
    }
    if (!ffmpeg::PatchStreamHeaders(path, values)) return AVIERR_FILEWRITE;
  }
  if (callback) callback(100);
  return AVIERR_OK;
}

}  // namespace

HRESULT AVISaveV(const std::string& path, const void* handler, const AVISAVECALLBACK& callback,
                 int count, const PAVISTREAM* streams, AVICOMPRESSOPTIONS* const* options) {
  if (handler) return AVIERR_UNSUPPORTED;
  if (path.empty() || count <= 0 || !streams) return AVIERR_BADPARAM;
  std::vector<SaveInput> inputs(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    if (options && options[i]) return AVIERR_UNSUPPORTED;  // no recompression here
    if (!streams[i]) return AVIERR_BADHANDLE;
    inputs[static_cast<size_t>(i)].stream = dynamic_cast<const AviReadStream*>(streams[i].get());
    if (!inputs[static_cast<size_t>(i)].stream) return AVIERR_UNSUPPORTED;
  }
  const HRESULT rc = Save(path, callback, inputs);
  if (rc != AVIERR_OK) std::remove(path.c_str());
  return rc;
}

}  // namespace plat
