// AVI and WAV files read through libavformat's demuxers: opening (with the
// result codes the shell shows), the streams' headers, packets of one stream.
#include "platform/ffmpeg/avi_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/ffmpeg/ffmpeg_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/mem.h>
}

namespace plat {

namespace ffmpeg {

// Opens an AVI or WAV from disk or from a caller's buffer and turns what libavformat finds into a
// table of sound and video streams. Both openers check the first 12 bytes, then Open sets up the
// demuxer and ListStreams fills the table; an AVI on disk also takes values from its own stream
// headers. ReadPacket and Seek then move the one reading position that all users of the reader
// share. Input in memory is read through callbacks on memory_, which must stay in place as long as
// the demuxer does.
void InputContextClose::operator()(AVFormatContext* c) const { avformat_close_input(&c); }
// The buffer is freed through the context because libavformat may have replaced the one it was
// given, and avio_context_free does not free it.
void IoContextFree::operator()(AVIOContext* c) const {
  av_freep(&c->buffer);
  avio_context_free(&c);
}

namespace {

enum class Form { kNone, kAvi, kWav };

// A RIFF file of form "AVI " or "WAVE": anything else is refused before a
// demuxer sees it, so a text or picture file is never taken for some other format.
Form RiffForm(const uint8_t* head, size_t size) {
  // The length is tested first, so a null pointer with size 0 is never read. Bytes 4 to 7, the
  // RIFF size, are not looked at.
  if (size < 12 || std::memcmp(head, "RIFF", 4) != 0) return Form::kNone;
  if (std::memcmp(head + 8, "AVI ", 4) == 0) return Form::kAvi;
  if (std::memcmp(head + 8, "WAVE", 4) == 0) return Form::kWav;
  return Form::kNone;
}

HRESULT OpenResult(int rc) {
  if (rc == AVERROR(ENOMEM)) return AVIERR_MEMORY;
  if (rc == AVERROR(ENOENT) || rc == AVERROR(EACCES) || rc == AVERROR(EPERM))
    return AVIERR_FILEOPEN;
  if (rc == AVERROR(EIO)) return AVIERR_FILEREAD;
  return AVIERR_BADFORMAT;  // a header the demuxer cannot read, cut or damaged
}

// Converts UTF-8 sequences of one to three bytes: C3 A9 becomes 0x03 << 6 | 0x29 = 0xE9. The tests
// for a non-zero next byte keep a cut sequence from running past the terminator. A four-byte
// character matches no case, so each of its bytes gives one '?'.
std::u16string Utf16(const char* s) {
  std::u16string out;
  for (size_t i = 0; s[i];) {
    const auto c = static_cast<unsigned char>(s[i]);
    char32_t cp = '?';
    size_t n = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0 && s[i + 1]) {
      cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
      n = 2;
    } else if ((c & 0xF0) == 0xE0 && s[i + 1] && s[i + 2]) {
      cp = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
           (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
      n = 3;
    }
    out += cp < 0x10000 ? static_cast<char16_t>(cp) : u'?';
    i += n;
  }
  return out;
}

// Negative values become 0 and large ones stop at INT32_MAX, so a later cast to int32_t can't turn
// negative.
uint32_t Clamp32(int64_t v) {
  return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, INT32_MAX));
}

}  // namespace

AviReader::~AviReader() {
  fmt_.reset();  // before the memory input it reads from
  io_.reset();
}

HRESULT AviReader::OpenFile(const std::string& path, std::shared_ptr<AviReader>& out) {
  out.reset();
  if (path.empty()) return AVIERR_BADPARAM;
  std::error_code ec;
  // Directories and pipes are turned away before the open below, which on a pipe could wait for a
  // writer.
  if (!std::filesystem::is_regular_file(path, ec)) return AVIERR_FILEOPEN;
  const auto size = std::filesystem::file_size(path, ec);
  Form form = Form::kNone;
  {
    std::ifstream f(path, std::ios::binary);
    // ec now holds the result of file_size; after a failure there, size is not a real length.
    if (!f || ec) return AVIERR_FILEOPEN;
    uint8_t head[12] = {};
    f.read(reinterpret_cast<char*>(head), sizeof head);
    // gcount is what was really read, so a file of 5 bytes is refused as too short.
    form = RiffForm(head, static_cast<size_t>(f.gcount()));
    if (form == Form::kNone) return AVIERR_BADFORMAT;
  }
  std::shared_ptr<AviReader> r(new AviReader());
  r->path_ = path;
  r->size_ = static_cast<int64_t>(size);
  // "file:" keeps the name a file name, never a protocol such as "http:".
  if (const HRESULT rc = r->Open("file:" + path, form == Form::kWav); rc != AVIERR_OK) return rc;
  // Needs both a path and an AVI: the headers are read again from path_, and a WAV has no stream
  // headers of that kind.
  if (form == Form::kAvi) r->TakeFileHeaders();
  out = std::move(r);
  return AVIERR_OK;
}

HRESULT AviReader::OpenMemory(const uint8_t* data, size_t size, std::shared_ptr<AviReader>& out) {
  out.reset();
  // Null with size 0 passes here and is refused by RiffForm as too short.
  if (!data && size) return AVIERR_BADPARAM;
  const Form form = RiffForm(data, size);
  if (form == Form::kNone) return AVIERR_BADFORMAT;
  std::shared_ptr<AviReader> r(new AviReader());
  // The callbacks get the address of this member, so it has to be in the heap object that is
  // finally handed out and not in a temporary.
  r->memory_ = {data, size, 0};
  r->size_ = static_cast<int64_t>(size);
  constexpr int kBuffer = 64 * 1024;
  auto* buffer = static_cast<uint8_t*>(av_malloc(kBuffer));
  if (!buffer) return AVIERR_MEMORY;
  AVIOContext* io = avio_alloc_context(buffer, kBuffer, 0, &r->memory_, &ReadMemory, nullptr,
                                       &SeekMemory);
  if (!io) {
    // Until a context exists the buffer is still ours to free; afterwards IoContextFree does it.
    av_free(buffer);
    return AVIERR_MEMORY;
  }
  r->io_.reset(io);
  // On failure r goes out of scope and frees the I/O context, since libavformat leaves one
  // supplied through pb to its owner.
  if (const HRESULT rc = r->Open(std::string(), form == Form::kWav); rc != AVIERR_OK) return rc;
  out = std::move(r);
  return AVIERR_OK;
}

int AviReader::ReadMemory(void* opaque, uint8_t* buf, int size) {
  auto* m = static_cast<Memory*>(opaque);
  // The end has to be reported as AVERROR_EOF, as libavformat does not take 0 bytes for the end of
  // the data.
  if (m->pos >= m->size) return AVERROR_EOF;
  // The last read is shortened to what is left: 65536 bytes asked for at position 65536 of 70000
  // give 4464. A negative size counts as 0.
  const size_t n = std::min(m->size - m->pos, static_cast<size_t>(std::max(size, 0)));
  std::memcpy(buf, m->data + m->pos, n);
  m->pos += n;
  return static_cast<int>(n);
}

int64_t AviReader::SeekMemory(void* opaque, int64_t offset, int whence) {
  auto* m = static_cast<Memory*>(opaque);
  // A question about the total length, which must not move the position.
  if (whence == AVSEEK_SIZE) return static_cast<int64_t>(m->size);
  int64_t base = 0;
  // AVSEEK_FORCE is only a hint added to whence, so it is masked off before the comparison.
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = static_cast<int64_t>(m->pos); break;
    case SEEK_END: base = static_cast<int64_t>(m->size); break;
    default: return AVERROR(EINVAL);
  }
  // base is never negative, so only a large positive offset could overflow the sum.
  if (offset > INT64_MAX - base) return AVERROR(EINVAL);
  const int64_t to = base + offset;
  // A position equal to the size is allowed; the next read there returns AVERROR_EOF.
  if (to < 0 || to > static_cast<int64_t>(m->size)) return AVERROR(EINVAL);
  m->pos = static_cast<size_t>(to);
  return to;
}

HRESULT AviReader::Open(const std::string& url, bool wav) {
  AVFormatContext* raw = avformat_alloc_context();
  if (!raw) return AVIERR_MEMORY;
  // pb must be set before avformat_open_input, which then reads from it instead of opening a URL.
  if (io_) raw->pb = io_.get();
  // The form found in the first bytes picks the demuxer, so libavformat does not probe for a
  // format.
  const AVInputFormat* demuxer = av_find_input_format(wav ? "wav" : "avi");
  if (!demuxer) {
    avformat_free_context(raw);
    return AVIERR_UNSUPPORTED;
  }
  CaptureLibraryLog();  // a damaged file's complaints go to the caller, not the terminal
  // On failure avformat_open_input frees the context itself.
  if (const int rc = avformat_open_input(&raw, io_ ? nullptr : url.c_str(), demuxer, nullptr); rc < 0)
    return OpenResult(rc);
  fmt_.reset(raw);
  ListStreams();
  return AVIERR_OK;
}

// Works from what opening has gathered and reads no packets. Streams other than sound and video
// are left out, so a place in streams_ can differ from libavformat's number: with video,
// subtitles, sound, the sound is streams_[1] with formatIndex 2. Packets and seeks need
// formatIndex.
void AviReader::ListStreams() {
  for (unsigned i = 0; i < fmt_->nb_streams; ++i) {
    AVStream* st = fmt_->streams[i];
    const AVCodecParameters* par = st->codecpar;
    Stream s;
    s.formatIndex = static_cast<int>(i);
    if (par->codec_type == AVMEDIA_TYPE_VIDEO)
      s.info.fccType = streamtypeVIDEO;
    else if (par->codec_type == AVMEDIA_TYPE_AUDIO)
      s.info.fccType = streamtypeAUDIO;
    else
      continue;
    s.info.fccHandler = par->codec_tag;
    // The demuxer's time base is the header's scale / rate, one tick per position.
    s.info.dwScale = Clamp32(st->time_base.num);
    s.info.dwRate = Clamp32(st->time_base.den);
    s.info.dwStart = st->start_time != AV_NOPTS_VALUE ? Clamp32(st->start_time) : 0;
    const int entries = avformat_index_get_entries_count(st);
    if (entries > 0) {
      if (const AVIndexEntry* last = avformat_index_get_entry(st, entries - 1))
        s.lastChunk = std::max<int64_t>(last->timestamp, 0);
    }
    // Length: the header's count, else what the index holds.
    int64_t length = st->nb_frames > 0 ? st->nb_frames : 0;
    if (length == 0 && st->duration > 0 && st->duration != AV_NOPTS_VALUE) length = st->duration;
    // Positions count from 0, so a last chunk at 99 means a length of 100.
    if (length == 0 && s.lastChunk >= 0) length = s.lastChunk + 1;
    s.info.dwLength = Clamp32(length);
    if (entries > 0) {
      // Starting from 0 instead of -1 records that there is an index, even if none of its chunks
      // holds a frame.
      s.frameChunks = 0;
      for (int e = 0; e < entries; ++e) {
        const AVIndexEntry* entry = avformat_index_get_entry(st, e);
        // With sizes 900, 0 and 850 at positions 0, 1 and 2 and a length of 3, the count is 2.
        // Entries at or past the length are not counted, so the count refers to the same range as
        // the length.
        if (entry && entry->size > 0 && entry->timestamp >= 0 && entry->timestamp < length)
          ++s.frameChunks;
      }
    }
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
      s.info.rcFrame = {0, 0, std::clamp(par->width, 0, INT32_MAX),
                        std::clamp(par->height, 0, INT32_MAX)};
    } else {
      s.info.dwSampleSize = static_cast<uint32_t>(std::max(par->block_align, 0));
      s.blockAlign = std::max(par->block_align, 0);
      s.sampleRate = std::max(par->sample_rate, 0);
      s.unsignedSamples = par->codec_id == AV_CODEC_ID_PCM_U8;
    }
    if (const AVDictionaryEntry* t = av_dict_get(st->metadata, "title", nullptr, 0)) {
      const std::u16string name = Utf16(t->value);
      // A longer title is cut to its first 63 units.
      std::copy_n(name.begin(), std::min<size_t>(name.size(), 63), s.info.szName);
    }
    streams_.push_back(s);
  }
}

void AviReader::TakeFileHeaders() {
  const std::vector<AVISTREAMINFO> headers = ReadStreamHeaders(path_);
  for (Stream& s : streams_) {
    // headers is ordered by the file's stream numbers, hence formatIndex and not the place in
    // streams_. A stream without a header here keeps the demuxer's values and fromAvi stays false.
    if (static_cast<size_t>(s.formatIndex) >= headers.size()) continue;
    const AVISTREAMINFO& h = headers[static_cast<size_t>(s.formatIndex)];
    if (h.fccType != s.info.fccType) continue;  // not the stream the demuxer saw
    s.fromAvi = true;
    s.header = HeaderValues(h);
    // What the demuxer does not say; rates, lengths and sizes stay its own.
    s.info.dwFlags = h.dwFlags;
    s.info.wPriority = h.wPriority;
    s.info.wLanguage = h.wLanguage;
    s.info.dwInitialFrames = h.dwInitialFrames;
    s.info.dwSuggestedBufferSize = h.dwSuggestedBufferSize;
    s.info.dwQuality = h.dwQuality;
  }
}

// Packets of other streams are released and not queued, so whoever wants them later has to seek
// back. After 0 the caller holds the packet's reference and must unref it.
int AviReader::ReadPacket(int formatIndex, AVPacket* pkt) {
  atStart_ = false;
  for (;;) {
    const int rc = av_read_frame(fmt_.get(), pkt);
    if (rc < 0) return rc;
    if (pkt->stream_index == formatIndex) return 0;
    av_packet_unref(pkt);
  }
}

// When no key frame can be found for the position, reading goes back to position 0. True therefore
// doesn't say where reading landed; the caller learns that from the packets.
bool AviReader::Seek(int formatIndex, int64_t position) {
  atStart_ = false;
  if (av_seek_frame(fmt_.get(), formatIndex, position, AVSEEK_FLAG_BACKWARD) >= 0) return true;
  return av_seek_frame(fmt_.get(), formatIndex, 0, AVSEEK_FLAG_BACKWARD) >= 0;
}

}  // namespace ffmpeg

// Setting reader_ is what marks the file as opened for reading: AVIFileGetStream answers
// AVIERR_UNSUPPORTED without it.
PAVIFILE AviFile::ForReading(std::shared_ptr<ffmpeg::AviReader> reader) {
  PAVIFILE file(new AviFile());
  file->reader_ = std::move(reader);
  return file;
}

}  // namespace plat
