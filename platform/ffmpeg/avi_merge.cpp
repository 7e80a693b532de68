// The save of read streams into a new AVI file (AVISaveV): packets are
// copied as they were recorded, never decoded.
#include "platform/ffmpeg/avi_merge.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/ffmpeg/avi_internal.h"
#include "platform/ffmpeg/avi_reader.h"
#include "platform/ffmpeg/ffmpeg_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mathematics.h>
}

namespace plat {

namespace {
using Packet = std::unique_ptr<AVPacket, ffmpeg::PacketFree>;
using ffmpeg::AviReader;
}  // namespace

// The offset is kept on the stream in whole sample frames and read later by AVISaveV, so it must
// be set before the save. At 44100 Hz, 250 ms become 11025 frames to leave out, and -100 ms become
// -4410, written as 4410 frames of silence.
HRESULT AVIStreamSetSaveStart(const PAVISTREAM& stream, double milliseconds) {
  auto* s = dynamic_cast<AviReadStream*>(stream.get());
  if (!s) return stream ? AVIERR_UNSUPPORTED : AVIERR_BADHANDLE;
  if (s->Entry().info.fccType != streamtypeAUDIO || s->Entry().blockAlign <= 0)
    return AVIERR_UNSUPPORTED;
  if (!std::isfinite(milliseconds)) return AVIERR_BADPARAM;
  s->saveStartFrames = std::llround(milliseconds * s->Entry().sampleRate / 1000.0);
  return AVIERR_OK;
}

namespace {

// Needed for the early returns in Save: avformat_free_context leaves `pb` open, so it is closed
// here first. After a normal close `pb` is already null and is skipped.
struct OutputClose {
  void operator()(AVFormatContext* c) const {
    if (c->pb) avio_closep(&c->pb);
    avformat_free_context(c);
  }
};

// One input of a save: its own reader of the stream's file (two streams of
// one file are read at their own places), its packet waiting to be written.
struct SaveInput {
  const AviReadStream* stream = nullptr;
  std::shared_ptr<AviReader> reader;
  // `in` belongs to the reader's format context and `out` to the output context, so neither is
  // freed here, and `out` must not be used once that context is gone.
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
  // Loops because a sound packet can lie wholly before the start. With 1500 frames to skip and
  // packets of 1024, the first is dropped and 476 remain; the second loses 476 from its front and
  // goes out with 548 frames at position 0.
  while (true) {
    av_packet_unref(s.pkt.get());
    const int rc = s.reader->ReadPacket(s.in->index, s.pkt.get());
    // `error` stays untouched at the end of the file; Save relies on that to tell the end from a
    // failed read.
    if (rc == AVERROR_EOF) return false;
    if (rc < 0) {
      error = rc == AVERROR(ENOMEM) ? AVIERR_MEMORY : AVIERR_FILEREAD;
      return false;
    }
    if (!s.audio) return true;
    // Sound: leave out the frames before the start, count the rest from 0.
    const int align = s.stream->Entry().blockAlign;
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
    // Counted in frames already put out, silence included, so the sound follows on without a gap
    // whatever the source's own timestamps were.
    s.pkt->pts = s.pkt->dts = s.framesOut;
    s.pkt->duration = frames;
    s.framesOut += frames;
    return true;
  }
}

// Silence packet of up to a tenth of a second.
bool MakeSilence(SaveInput& s) {
  const AviReader::Stream& info = s.stream->Entry();
  // 44100 Hz gives at most 4410 frames a packet, so 11025 frames of silence go out as 4410, 4410
  // and 2205. The lower bound of 1 keeps rates under 10 Hz from giving empty packets, which would
  // never use up silenceFrames.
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
  if (s.audio) return static_cast<double>(s.pkt->pts) / std::max(s.stream->Entry().sampleRate, 1);
  // Decoding time comes first because the muxer wants a stream's packets in that order; a packet
  // with neither time sorts at 0.
  const int64_t t = s.pkt->dts != AV_NOPTS_VALUE ? s.pkt->dts : s.pkt->pts;
  return t == AV_NOPTS_VALUE ? 0.0 : static_cast<double>(t) * av_q2d(s.in->time_base);
}

HRESULT WriteError(int rc) {
  return rc == AVERROR(ENOMEM) ? AVIERR_MEMORY : AVIERR_FILEWRITE;
}

// Sets up the inputs, writes their packets in time order, then closes the file and reopens it to
// patch the stream headers. A failure can leave a partial file behind, which AVISaveV removes.
HRESULT Save(const std::string& path, const AVISAVECALLBACK& callback,
             std::vector<SaveInput>& inputs) {
  AVFormatContext* raw = nullptr;
  if (avformat_alloc_output_context2(&raw, nullptr, "avi", nullptr) < 0 || !raw)
    return AVIERR_MEMORY;
  std::unique_ptr<AVFormatContext, OutputClose> out(raw);
  int64_t totalBytes = 0;
  for (SaveInput& s : inputs) {
    const AviReader::Stream& info = s.stream->Entry();
    const AviReader& source = *s.stream->Reader();
    if (source.Path().empty()) return AVIERR_UNSUPPORTED;  // a file in memory
    if (const HRESULT rc = AviReader::OpenFile(source.Path(), s.reader); rc != AVIERR_OK) return rc;
    AVFormatContext* in = s.reader->Format();
    if (info.formatIndex >= static_cast<int>(in->nb_streams)) return AVIERR_BADFORMAT;
    s.in = in->streams[info.formatIndex];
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
      // This is a request: avformat_write_header may choose another base, which is why packets are
      // rescaled just before writing.
      s.out->time_base = s.sampleBase;
      if (s.stream->saveStartFrames > 0) s.skipFrames = s.stream->saveStartFrames;
      if (s.stream->saveStartFrames < 0) s.silenceFrames = -s.stream->saveStartFrames;
    } else {
      s.out->time_base = s.in->time_base;
      s.out->avg_frame_rate = s.in->avg_frame_rate;
      s.out->r_frame_rate = s.in->r_frame_rate;
    }
    totalBytes += std::max<int64_t>(source.Size(), 1);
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
  // Calls back when the percentage changes; false means the callback asked to stop. An empty
  // callback lets the save run on.
  auto report = [&](int percent) {
    if (percent == lastPercent || !callback) return true;
    lastPercent = percent;
    return callback(percent) == 0;
  };
  if (!report(0)) return AVIERR_USERABORT;
  while (true) {
    // Holds one packet ready for each input not at its end, so the choice below can compare them.
    // Silence goes out ahead of the first packet read.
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
    // The strict comparison leaves a tie to the earlier input.
    for (SaveInput& s : inputs)
      if (s.pending && (!next || PacketTime(s) < PacketTime(*next))) next = &s;
    if (!next) break;
    AVPacket* pkt = next->pkt.get();
    pkt->stream_index = next->out->index;
    pkt->pos = -1;
    av_packet_rescale_ts(pkt, next->audio ? next->sampleBase : next->in->time_base,
                         next->out->time_base);
    const int rc = av_interleaved_write_frame(out.get(), pkt);
    // av_interleaved_write_frame has taken over the packet's data, on failure too, so `pkt` is
    // blank and ready for reuse.
    next->pending = false;
    if (rc < 0) return WriteError(rc);
    // Output is buffered, so a disk error can surface in `pb` although the write call itself
    // succeeded.
    if (out->pb->error < 0) return WriteError(out->pb->error);
    int64_t consumed = 0;
    for (SaveInput& s : inputs)
      consumed += s.eof ? std::max<int64_t>(s.reader->Size(), 1)
                        : std::max<int64_t>(avio_tell(s.reader->Format()->pb), 0);
    // Inputs of 300 and 100 bytes read up to 150 and 50 give 200 * 100 / 400 = 50. The cap of 99
    // leaves 100 for after the headers are patched.
    const int percent =
        static_cast<int>(std::min<int64_t>(99, consumed * 100 / std::max<int64_t>(totalBytes, 1)));
    if (!report(percent)) return AVIERR_USERABORT;
  }
  if (const int rc = av_write_trailer(out.get()); rc < 0) return WriteError(rc);
  avio_flush(out->pb);
  if (out->pb->error < 0) return WriteError(out->pb->error);
  if (avio_closep(&out->pb) < 0) return AVIERR_FILEWRITE;
  // Closed and freed before the file is opened again by name, so the headers read below are the
  // finished ones.
  out.reset();

  // The header values libavformat does not take: those of the recorded AVI
  // streams as their files had them, the muxer's own for the others.
  const std::vector<AVISTREAMINFO> written = ffmpeg::ReadStreamHeaders(path);
  // With a different count the values could not be matched by index, so the muxer's headers stay
  // and the save still succeeds.
  if (written.size() == inputs.size()) {
    std::vector<ffmpeg::StreamHeaderValues> values;
    for (size_t i = 0; i < inputs.size(); ++i) {
      const AviReader::Stream& info = inputs[i].stream->Entry();
      ffmpeg::StreamHeaderValues v = info.fromAvi ? info.header : ffmpeg::HeaderValues(written[i]);
      // Patch refuses a header whose type differs from the one given, so the type just read from
      // the file is used.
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
