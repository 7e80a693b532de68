// AVI files written through libavformat's AVI muxer (which switches to
// OpenDML past 1 GB), and the streams of the file itself.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "platform/ffmpeg/avi_internal.h"
#include "platform/ffmpeg/ffmpeg_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/mem.h>
}

namespace plat {

namespace ffmpeg {
void OutputContextFree::operator()(AVFormatContext* c) const {
  // Our files bring their own I/O context (SyncedOutputFile), which closes itself.
  if (c->pb && !(c->flags & AVFMT_FLAG_CUSTOM_IO)) avio_closep(&c->pb);
  avformat_free_context(c);
}
}  // namespace ffmpeg

namespace {

std::string Utf8(const char16_t* s, size_t cap) {
  std::string out;
  for (size_t i = 0; i < cap && s[i]; ++i) {
    const char32_t c = s[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c >= 0xD800 && c < 0xE000) {
      out += '?';  // surrogate halves: stream names have no use for them
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

AVPixelFormat RawFormat(int bits) {
  switch (bits) {
    case 8: return AV_PIX_FMT_PAL8;
    case 16: return AV_PIX_FMT_RGB555LE;
    case 24: return AV_PIX_FMT_BGR24;
    case 32: return AV_PIX_FMT_BGRA;
    default: return AV_PIX_FMT_NONE;
  }
}

}  // namespace

HRESULT AviFile::OpenForWriting(const std::string& path, PAVIFILE& out) {
  out.reset();
  if (path.empty()) return AVIERR_BADPARAM;
  PAVIFILE file(new AviFile());
  file->path_ = path;
  AVFormatContext* raw = nullptr;
  if (avformat_alloc_output_context2(&raw, nullptr, "avi", nullptr) < 0 || !raw)
    return AVIERR_MEMORY;
  file->fmt_.reset(raw);
  file->packet_.reset(av_packet_alloc());
  if (!file->packet_) return AVIERR_MEMORY;
  // The file is opened by name as a plain file (never as a libavformat URL)
  // and synced at least once a second while frames arrive.
  file->out_ = std::make_unique<ffmpeg::SyncedOutputFile>();
  if (!file->out_->Open(path, std::chrono::seconds(1))) {
    file->lastError_ = "creating the file: " + file->out_->Error();
    file->out_.reset();
    file->fmt_.reset();
    return AVIERR_FILEOPEN;
  }
  file->fmt_->pb = file->out_->Context();
  file->fmt_->flags |= AVFMT_FLAG_CUSTOM_IO;
  out = std::move(file);
  return AVIERR_OK;
}

AviFile::~AviFile() { Finish(); }

HRESULT AviFile::CreateStream(const AVISTREAMINFO& info, int& index) {
  if (started_) return AVIERR_UNSUPPORTED;  // the header is already out
  if (info.fccType != streamtypeVIDEO) return AVIERR_UNSUPPORTED;
  if (info.dwRate == 0 || info.dwScale == 0) return AVIERR_BADPARAM;
  AVStream* st = avformat_new_stream(fmt_.get(), nullptr);
  if (!st) return AVIERR_MEMORY;
  // One tick per position: the muxer's rate and scale are the header's.
  st->time_base = AVRational{static_cast<int>(std::min<uint32_t>(info.dwScale, INT32_MAX)),
                             static_cast<int>(std::min<uint32_t>(info.dwRate, INT32_MAX))};
  st->avg_frame_rate = AVRational{st->time_base.den, st->time_base.num};
  st->r_frame_rate = st->avg_frame_rate;
  const std::string name = Utf8(info.szName, 64);
  if (!name.empty()) av_dict_set(&st->metadata, "title", name.c_str(), 0);
  Stream s;
  s.info = info;
  s.info.dwLength = 0;
  streams_.push_back(s);
  index = static_cast<int>(streams_.size()) - 1;
  return AVIERR_OK;
}

HRESULT AviFile::SetVideoFormat(int index, const ffmpeg::VideoFormat& f) {
  Stream& s = streams_[static_cast<size_t>(index)];
  if (started_) return s.formatted ? AVIERR_UNSUPPORTED : AVIERR_BADFORMAT;
  const AVCodecDescriptor* codec = avcodec_descriptor_get_by_name(f.codec.ffmpegCodecName.c_str());
  if (!codec || f.width <= 0 || f.height <= 0) return AVIERR_BADFORMAT;
  AVCodecParameters* par = fmt_->streams[index]->codecpar;
  par->codec_type = AVMEDIA_TYPE_VIDEO;
  par->codec_id = codec->id;
  par->codec_tag = f.codec.codecTag;
  par->width = f.width;
  par->height = f.height;
  par->bits_per_coded_sample = f.codec.bitsPerCodedSample;
  std::vector<uint8_t> extra = f.codec.extradata;
  if (codec->id == AV_CODEC_ID_RAWVIDEO && f.codec.codecTag == 0) {
    // Uncompressed frames keep the DIB's bottom-up rows; the muxer then writes
    // a positive height. An 8-bit stream carries its palette in the format.
    par->format = RawFormat(f.codec.bitsPerCodedSample);
    if (par->format == AV_PIX_FMT_NONE) return AVIERR_BADFORMAT;
    extra.clear();
    if (par->format == AV_PIX_FMT_PAL8) {
      std::vector<uint32_t> pal = f.palette;
      pal.resize(256, 0);
      for (uint32_t c : pal)
        for (int b = 0; b < 4; ++b) extra.push_back(static_cast<uint8_t>((c & 0x00FFFFFFu) >> (8 * b)));
    }
    static const char kBottomUp[9] = {'B', 'o', 't', 't', 'o', 'm', 'U', 'p', '\0'};
    extra.insert(extra.end(), kBottomUp, kBottomUp + 9);
  }
  av_freep(&par->extradata);
  par->extradata_size = 0;
  if (!extra.empty()) {
    par->extradata = static_cast<uint8_t*>(av_mallocz(extra.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!par->extradata) return AVIERR_MEMORY;
    std::memcpy(par->extradata, extra.data(), extra.size());
    par->extradata_size = static_cast<int>(extra.size());
  }
  s.formatted = true;
  return AVIERR_OK;
}

HRESULT AviFile::StartWriting() {
  for (const Stream& s : streams_)
    if (!s.formatted) return AVIERR_BADFORMAT;
  if (streams_.empty()) return AVIERR_NODATA;
  if (const int rc = avformat_write_header(fmt_.get(), nullptr); rc < 0) {
    lastError_ = "writing the header: " + ffmpeg::AvErrorText(rc);
    return AVIERR_FILEWRITE;
  }
  started_ = true;
  return AVIERR_OK;
}

HRESULT AviFile::WriteChunk(int index, int64_t position, const uint8_t* data, size_t size,
                            bool key, int32_t& samplesWritten) {
  samplesWritten = 0;
  Stream& s = streams_[static_cast<size_t>(index)];
  if (!s.formatted) return AVIERR_BADFORMAT;
  if (position < 0 || size > static_cast<size_t>(INT32_MAX)) return AVIERR_BADPARAM;
  if (!started_) {
    if (const HRESULT rc = StartWriting(); rc != AVIERR_OK) return rc;
  }
  if (position < s.next) return AVIERR_OK;  // that position holds a frame already
  // All before this frame is on disk, so the file ends where its chunks
  // begin; a write that fails part way is cut back to here (CutFrame).
  avio_flush(fmt_->pb);
  if (fmt_->pb->error < 0) {
    lastError_ = "writing a frame: " + ffmpeg::AvErrorText(fmt_->pb->error);
    return AVIERR_FILEWRITE;
  }
  const int64_t chunksStart = avio_tell(fmt_->pb);
  const int64_t nextBefore = s.next;
  // Part of the frame may be in the file: a chunk whose size promises more
  // than follows. Without it the file ends after the last whole frame, which
  // the index (or a repair) then covers. The context keeps its error, so
  // nothing more reaches the file after the cut.
  auto cutFrame = [&](int avError) {
    lastError_ = "writing a frame: " + ffmpeg::AvErrorText(avError);
    if (fmt_->pb->error >= 0) fmt_->pb->error = avError;
    if (!out_->CutBack(chunksStart)) lastError_ += "; " + out_->Error();
    s.next = nextBefore;
    return AVIERR_FILEWRITE;
  };
  AVPacket* pkt = packet_.get();
  // Empty chunks for the skipped positions, then the frame itself. The packet
  // only points at the caller's bytes: nothing is copied or allocated.
  for (int64_t p = s.next; p <= position; ++p) {
    const bool frame = p == position;
    pkt->data = frame ? const_cast<uint8_t*>(data) : nullptr;
    pkt->size = frame ? static_cast<int>(size) : 0;
    pkt->stream_index = index;
    pkt->pts = pkt->dts = p;
    pkt->duration = 1;
    pkt->flags = frame && key ? AV_PKT_FLAG_KEY : 0;
    const int rc = av_write_frame(fmt_.get(), pkt);
    pkt->data = nullptr;
    pkt->size = 0;
    if (rc < 0) return cutFrame(rc);
    s.next = p + 1;
  }
  // The muxer buffers; a full disk must fail the write that filled it.
  avio_flush(fmt_->pb);
  if (fmt_->pb->error < 0) return cutFrame(fmt_->pb->error);
  s.largest = std::max(s.largest, static_cast<uint32_t>(size));
  samplesWritten = 1;
  return AVIERR_OK;
}

AVISTREAMINFO AviFile::Info(int index) const {
  const Stream& s = streams_[static_cast<size_t>(index)];
  AVISTREAMINFO info = s.info;
  info.dwLength = static_cast<uint32_t>(s.next);
  info.dwSuggestedBufferSize = std::max(info.dwSuggestedBufferSize, s.largest);
  return info;
}

void AviFile::SetCompressor(int index, FOURCC handler, uint32_t quality) {
  Stream& s = streams_[static_cast<size_t>(index)];
  s.info.fccHandler = handler;
  s.info.dwQuality = quality;
}

void AviFile::Finish() {
  if (!fmt_ || outcome_->finished) return;
  ffmpeg::FinishOutcome& outcome = *outcome_;
  outcome.finished = true;
  auto fail = [&](HRESULT rc, const std::string& why) {
    if (outcome.result != AVIERR_OK) return;
    outcome.result = rc;
    outcome.error = why;
    lastError_ = why;
  };
  if (!started_) {
    // A file with formats but no frame is still a valid file.
    if (const HRESULT rc = StartWriting(); rc != AVIERR_OK) fail(rc, lastError_.empty() ? "writing the header" : lastError_);
  }
  bool written = false;
  if (started_) {
    const int rc = av_write_trailer(fmt_.get());
    written = rc >= 0 && fmt_->pb->error >= 0;
    if (!written)
      fail(AVIERR_FILEWRITE,
           "finishing the file: " + ffmpeg::AvErrorText(rc < 0 ? rc : fmt_->pb->error));
  }
  if (fmt_->pb) avio_flush(fmt_->pb);
  if (written && !PatchHeaders())
    fail(AVIERR_FILEWRITE, "finishing the file: the stream headers could not be written");
  fmt_.reset();
  if (!out_->Close()) fail(AVIERR_FILEWRITE, "finishing the file: " + out_->Error());
  out_.reset();
}

bool AviFile::PatchHeaders() {
  std::vector<ffmpeg::StreamHeaderValues> values;
  for (size_t i = 0; i < streams_.size(); ++i) {
    values.push_back(ffmpeg::HeaderValues(Info(static_cast<int>(i))));
  }
  return ffmpeg::PatchStreamHeaders(path_, values);
}

// --- the file's own streams -------------------------------------------------

HRESULT AviFileStream::SetFormat(int32_t position, const void* format, int32_t size) {
  if (position != 0) return AVIERR_UNSUPPORTED;  // no format changes inside a stream
  if (!format || size < static_cast<int32_t>(sizeof(BitmapInfoHeader))) return AVIERR_BADFORMAT;
  BitmapInfoHeader h;
  std::memcpy(&h, format, sizeof h);
  if (h.biSize < sizeof h || h.biSize > static_cast<uint32_t>(size) || h.biWidth <= 0 ||
      h.biHeight <= 0)
    return AVIERR_BADFORMAT;
  const auto* bytes = static_cast<const uint8_t*>(format);
  ffmpeg::VideoFormat f;
  f.width = h.biWidth;
  f.height = h.biHeight;
  f.codec.codecTag = h.biCompression;
  f.codec.bitsPerCodedSample = h.biBitCount;
  if (h.biCompression == BI_RGB) {
    f.codec.ffmpegCodecName = "rawvideo";
    if (h.biBitCount != 8 && h.biBitCount != 16 && h.biBitCount != 24 && h.biBitCount != 32)
      return AVIERR_BADFORMAT;
    if (h.biBitCount == 8) {
      const uint32_t count = h.biClrUsed ? std::min<uint32_t>(h.biClrUsed, 256) : 256;
      if (h.biSize + 4 * count > static_cast<uint32_t>(size)) return AVIERR_BADFORMAT;
      f.palette.resize(count);
      std::memcpy(f.palette.data(), bytes + h.biSize, 4 * count);
    }
  } else {
    const AVCodecTag* const tags[] = {avformat_get_riff_video_tags(), nullptr};
    const AVCodecID id = av_codec_get_id(tags, h.biCompression);
    if (id == AV_CODEC_ID_NONE) return AVIERR_UNSUPPORTED;
    f.codec.ffmpegCodecName = avcodec_get_name(id);
    f.codec.extradata.assign(bytes + h.biSize, bytes + size);
  }
  return SetCodedFormat(f);
}

HRESULT AviFileStream::SetCodedFormat(const ffmpeg::VideoFormat& format) {
  const HRESULT rc = file_->SetVideoFormat(index_, format);
  if (rc != AVIERR_OK) error_ = "the stream format is not usable";
  return rc;
}

HRESULT AviFileStream::Write(int32_t start, int32_t samples, const void* data, int32_t size,
                             uint32_t flags, int32_t& samplesWritten) {
  samplesWritten = 0;
  if (samples != 1 || size < 0 || (size > 0 && !data)) return AVIERR_BADPARAM;
  return WriteCoded(start, static_cast<const uint8_t*>(data), static_cast<size_t>(size),
                    (flags & AVIIF_KEYFRAME) != 0, samplesWritten);
}

HRESULT AviFileStream::WriteCoded(int64_t position, const uint8_t* data, size_t size, bool key,
                                  int32_t& samplesWritten) {
  const HRESULT rc = file_->WriteChunk(index_, position, data, size, key, samplesWritten);
  if (rc != AVIERR_OK) error_ = file_->LastError();
  return rc;
}

}  // namespace plat
