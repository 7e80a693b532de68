/*
 * Converts a block of interleaved sound through libswresample: SampleFormat checks each wave
 * format and maps it to a sample type, then ConvertSound sets up a resampler, converts, drains it
 * and trims the result. The work goes into a local buffer that replaces the output only at the
 * end, so a failure leaves the output empty.
 */
#include "platform/pulse/sound_convert.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <memory>

namespace plat {

namespace {

struct SwrDeleter {
  void operator()(SwrContext* s) const { swr_free(&s); }
};

bool SampleFormat(const WaveFormatEx& f, AVSampleFormat* out) {
  if (f.nChannels < 1 || f.nChannels > 8) return false;
  if (f.nSamplesPerSec < 1 || f.nSamplesPerSec > 768000) return false;
  // 2 channels of 16 bits give 4 bytes a frame; ConvertSound relies on this value for frame counts
  // and buffer offsets.
  if (f.nBlockAlign != f.nChannels * f.wBitsPerSample / 8) return false;
  if (f.wFormatTag == 1) {
    switch (f.wBitsPerSample) {
      case 8: *out = AV_SAMPLE_FMT_U8; return true;
      case 16: *out = AV_SAMPLE_FMT_S16; return true;
      case 32: *out = AV_SAMPLE_FMT_S32; return true;
      default: return false;
    }
  }
  if (f.wFormatTag == 3 && f.wBitsPerSample == 32) {
    *out = AV_SAMPLE_FMT_FLT;
    return true;
  }
  return false;
}

}  // namespace

bool ConvertSound(const WaveFormatEx& src, const uint8_t* data, size_t size,
                  const WaveFormatEx& dst, std::vector<uint8_t>* out) {
  out->clear();
  AVSampleFormat sf, df;
  if (!SampleFormat(src, &sf) || !SampleFormat(dst, &df)) return false;
  if (size / src.nBlockAlign > 0x7FFFFFF) return false;
  // An incomplete last frame is dropped: 10 bytes at 4 bytes a frame give 2 frames.
  const int in_frames = static_cast<int>(size / src.nBlockAlign);
  AVChannelLayout in_layout, out_layout;
  av_channel_layout_default(&in_layout, src.nChannels);
  av_channel_layout_default(&out_layout, dst.nChannels);
  SwrContext* raw = nullptr;
  int r = swr_alloc_set_opts2(&raw, &out_layout, df, static_cast<int>(dst.nSamplesPerSec),
                              &in_layout, sf, static_cast<int>(src.nSamplesPerSec), 0, nullptr);
  // Owns the context from here on, so the returns below free it.
  std::unique_ptr<SwrContext, SwrDeleter> swr(raw);
  av_channel_layout_uninit(&in_layout);
  av_channel_layout_uninit(&out_layout);
  if (r < 0 || !swr || swr_init(swr.get()) < 0) return false;

  // Room for the output, rounded up with 64 frames to spare: 441 frames from 44100 to 48000 Hz
  // give 480 + 64 = 544.
  const int64_t max_frames =
      av_rescale_rnd(in_frames, dst.nSamplesPerSec, src.nSamplesPerSec, AV_ROUND_UP) + 64;
  if (max_frames > 0x7FFFFFF) return false;
  std::vector<uint8_t> buf(static_cast<size_t>(max_frames) * dst.nBlockAlign);
  uint8_t* out_planes[1] = {buf.data()};
  const uint8_t* in_planes[1] = {data};
  int got = swr_convert(swr.get(), out_planes, static_cast<int>(max_frames), in_planes, in_frames);
  if (got < 0) return false;
  int total = got;
  // Drain what the resampler still holds.
  for (;;) {
    uint8_t* tail[1] = {buf.data() + static_cast<size_t>(total) * dst.nBlockAlign};
    // A null input flushes the delayed samples; the room passed shrinks by what is already
    // written, which keeps the writes inside buf.
    int more = swr_convert(swr.get(), tail, static_cast<int>(max_frames) - total, nullptr, 0);
    if (more <= 0) break;
    total += more;
  }
  buf.resize(static_cast<size_t>(total) * dst.nBlockAlign);
  *out = std::move(buf);
  return true;
}

}  // namespace plat
