// Benchmark: the project's Microsoft Video 1 encoder against FFmpeg's msvideo1
// encoder on the same captured clips, in the same run. For each clip and
// encoder: frames per second on one thread and with threads, bytes per frame,
// and PSNR of the frames decoded by FFmpeg against the source in 5-5-5 (the
// colours the format can carry), all side by side.
//
//   msvc1_bench [--qualities 2000,6550,10000] [--key 5] [--threads N] [--hash] clip.mkv...
//
// --hash adds a column with a hash (FNV-1a, 64 bits) of all packets of ours,
// to see that a change of the encoder left its output as it was.
//
// Clips are what capture-clips.sh writes (any FFmpeg-readable video whose
// frames decode to B,G,R,X). FFmpeg's encoder is given frames already in
// 5-5-5 (its only input format); that conversion is not timed. Ours is timed
// from the 32-bit frames, conversion included.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/msvc1/msvc1_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

// FFmpeg's free functions take the address of the pointer and set it to null. Each deleter passes
// the address of its own parameter, so the unique_ptrs below can free these objects on every early
// return.
struct CodecDeleter { void operator()(AVCodecContext* c) const { avcodec_free_context(&c); } };
struct FrameDeleter { void operator()(AVFrame* f) const { av_frame_free(&f); } };
struct PacketDeleter { void operator()(AVPacket* p) const { av_packet_free(&p); } };
struct InputDeleter { void operator()(AVFormatContext* f) const { avformat_close_input(&f); } };
using CodecPtr = std::unique_ptr<AVCodecContext, CodecDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

std::string AvError(int rc) {
  char t[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(rc, t, sizeof t);
  return t;
}

// The two vectors run in parallel: dibs[i] and src555[i] hold the same frame, once as input for
// our encoder and once as input for FFmpeg and reference for Psnr. One width and height serve the
// whole clip, so the frames must share one size.
struct Clip {
  int width = 0, height = 0;
  std::vector<std::unique_ptr<plat::PackedDib>> dibs;  // 32-bit, as the recorder grabs
  std::vector<std::vector<uint16_t>> src555;            // top-down, reference and FFmpeg input
};

// Decodes the whole clip into memory before anything is measured, so reading and decoding the file
// don't count in the timings. The failing returns use the comma operator: they store the message
// in error and then yield false.
bool LoadClip(const std::string& path, Clip& clip, std::string& error) {
  AVFormatContext* raw = nullptr;
  int rc = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
  if (rc < 0) return error = AvError(rc), false;
  // Ownership is taken only after a successful open; avformat_open_input frees the context itself
  // when it fails.
  std::unique_ptr<AVFormatContext, InputDeleter> in(raw);
  if ((rc = avformat_find_stream_info(in.get(), nullptr)) < 0) return error = AvError(rc), false;
  const int si = av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (si < 0) return error = "no video stream", false;
  const AVCodec* codec = avcodec_find_decoder(in->streams[si]->codecpar->codec_id);
  if (!codec) return error = "no decoder", false;
  CodecPtr dec(avcodec_alloc_context3(codec));
  avcodec_parameters_to_context(dec.get(), in->streams[si]->codecpar);
  if ((rc = avcodec_open2(dec.get(), codec, nullptr)) < 0) return error = AvError(rc), false;
  PacketPtr pkt(av_packet_alloc());
  FramePtr frame(av_frame_alloc());
  // Takes out the frames the decoder has ready. A receive error, which includes "needs more input"
  // and "end of stream", just ends the loop with true; only a wrong pixel format gives false.
  auto take = [&]() -> bool {
    while (avcodec_receive_frame(dec.get(), frame.get()) >= 0) {
      if (frame->format != AV_PIX_FMT_BGR0 && frame->format != AV_PIX_FMT_BGRA) {
        error = "clip frames are not B,G,R,X";
        return false;
      }
      clip.width = frame->width, clip.height = frame->height;
      auto dib = plat::PackedDib::Create(clip.width, clip.height, 32);
      std::vector<uint16_t> ref(static_cast<size_t>(clip.width) * clip.height);
      for (int y = 0; y < clip.height; ++y) {
        const uint8_t* row = frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0];
        // Rows are copied one at a time because FFmpeg may pad its rows: linesize can be larger
        // than 4 * width.
        std::memcpy(dib->TopRow(y), row, 4 * static_cast<size_t>(clip.width));
        for (int x = 0; x < clip.width; ++x) {
          const uint8_t* p = row + 4 * x;
          // Keeps the top five bits of each channel, red highest. For example B=255, G=128, R=8
          // gives (1 << 10) | (16 << 5) | 31 = 1567.
          ref[static_cast<size_t>(y) * clip.width + x] =
              static_cast<uint16_t>(((p[2] >> 3) << 10) | ((p[1] >> 3) << 5) | (p[0] >> 3));
        }
      }
      clip.dibs.push_back(std::move(dib));
      clip.src555.push_back(std::move(ref));
    }
    return true;
  };
  while (av_read_frame(in.get(), pkt.get()) >= 0) {
    // Packets of other streams, such as audio, are skipped but still have to be released before
    // the next read.
    if (pkt->stream_index == si) avcodec_send_packet(dec.get(), pkt.get());
    av_packet_unref(pkt.get());
    if (!take()) return false;
  }
  // A null packet puts the decoder into draining mode, so the frames it still holds back come out
  // in the last take().
  avcodec_send_packet(dec.get(), nullptr);
  if (!take()) return false;
  // Later code divides by the number of frames, so an empty clip has to stop here.
  if (clip.dibs.empty()) return error = "no frames", false;
  return true;
}

// One table row's numbers. RunFfmpeg leaves fpsN at 0, and its row prints a fixed text in that
// column.
struct Result {
  double fps1 = 0, fpsN = 0;  // 0 = not measured
  double bytesPerFrame = 0, psnr = 0;
  int keyFrames = 0;
};

// PSNR over all frames against the 5-5-5 source, both expanded to 8 bits.
bool Psnr(const Clip& clip, const std::vector<std::vector<uint8_t>>& packets, double& psnr,
          std::string& error) {
  const AVCodec* codec = avcodec_find_decoder_by_name("msvideo1");
  CodecPtr dec(avcodec_alloc_context3(codec));
  // The packets come without a container, so the decoder must be told the picture size and depth
  // before it is opened. A depth of 16 selects the format's 5-5-5 variant instead of the one with
  // a palette.
  dec->width = clip.width, dec->height = clip.height, dec->bits_per_coded_sample = 16;
  int rc = avcodec_open2(dec.get(), codec, nullptr);
  if (rc < 0) return error = AvError(rc), false;
  PacketPtr pkt(av_packet_alloc());
  FramePtr frame(av_frame_alloc());
  double sse = 0;
  size_t samples = 0;
  // Widens five bits to eight by repeating the top bits at the bottom, so the ends of the range
  // map exactly: 0 gives 0, 16 gives 128 | 4 = 132 and 31 gives 248 | 7 = 255.
  auto expand = [](int v) { return (v << 3) | (v >> 2); };
  for (size_t i = 0; i < packets.size(); ++i) {
    av_packet_unref(pkt.get());
    // av_new_packet also allocates the zeroed padding that FFmpeg's decoders may read past the end
    // of the data.
    av_new_packet(pkt.get(), static_cast<int>(packets[i].size()));
    std::memcpy(pkt->data, packets[i].data(), packets[i].size());
    // One packet must give one frame at once, as frame i is compared with src555[i]. The packets
    // go in by their encoding order, because a frame between key frames builds on the picture
    // before it.
    if ((rc = avcodec_send_packet(dec.get(), pkt.get())) < 0 ||
        (rc = avcodec_receive_frame(dec.get(), frame.get())) < 0) {
      return error = "decoding frame " + std::to_string(i) + ": " + AvError(rc), false;
    }
    for (int y = 0; y < clip.height; ++y) {
      const auto* row = reinterpret_cast<const uint16_t*>(frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0]);
      const uint16_t* ref = clip.src555[i].data() + static_cast<size_t>(y) * clip.width;
      for (int x = 0; x < clip.width; ++x) {
        for (int s : {10, 5, 0}) {
          // A difference of one 5-bit step costs about eight levels: 16 against 15 is 132 - 123 =
          // 9 and adds 81 to the sum.
          const int d = expand((row[x] >> s) & 31) - expand((ref[x] >> s) & 31);
          sse += d * d;
        }
      }
    }
    samples += static_cast<size_t>(clip.width) * clip.height * 3;
  }
  const double mse = sse / static_cast<double>(samples);
  // Identical pictures have no error and would divide by zero, so 99 dB stands for them. Otherwise
  // a mean squared error of 65.025 gives 10 * log10(1000) = 30 dB.
  psnr = mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
  return true;
}

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Encodes the clip with a newly created encoder, so no state carries over from one run to the
// next. packets may be null when only the speed is wanted; the key frames are counted in either
// case.
bool RunOurs(const Clip& clip, int quality, int key, int threads, double& fps,
             std::vector<std::vector<uint8_t>>* packets, int& keys, std::string& error) {
  plat::EncoderSettings s;
  s.width = clip.width, s.height = clip.height, s.depth = 32;
  s.quality = quality, s.keyFrameInterval = key, s.threads = threads;
  auto enc = plat::msvc1::CreateEncoder(s, error);
  if (!enc) return false;
  plat::EncodedFrame out;
  std::vector<std::vector<uint8_t>> kept;
  kept.reserve(clip.dibs.size());
  keys = 0;
  double busy = 0;
  for (const auto& dib : clip.dibs) {
    // Only the Encode call is timed; keeping a copy of the packet comes after the clock has been
    // read.
    const auto t0 = std::chrono::steady_clock::now();
    if (!enc->Encode(*dib, out, error)) return false;
    busy += Seconds(t0);
    keys += out.keyFrame;
    // This has to be a copy, since out is filled again by the next Encode.
    if (packets) kept.push_back(out.data);
  }
  fps = static_cast<double>(clip.dibs.size()) / busy;
  // The caller's vector is replaced only after the whole clip has been encoded; a failed run
  // leaves it as it was.
  if (packets) *packets = std::move(kept);
  return true;
}

// Encodes the 5-5-5 frames with FFmpeg, fills r and hands the packets to Psnr. They are appended,
// so the vector must be empty on entry for packet i to belong to frame i.
bool RunFfmpeg(const Clip& clip, int key, Result& r, std::vector<std::vector<uint8_t>>& packets,
               std::string& error) {
  const AVCodec* codec = avcodec_find_encoder_by_name("msvideo1");
  if (!codec) return error = "FFmpeg has no msvideo1 encoder", false;
  CodecPtr enc(avcodec_alloc_context3(codec));
  enc->width = clip.width, enc->height = clip.height;
  enc->pix_fmt = AV_PIX_FMT_RGB555LE;
  enc->time_base = {1, 10};
  // Its key-frame spacing follows the smallest key-frame interval; set both.
  enc->gop_size = key;
  enc->keyint_min = key;
  int rc = avcodec_open2(enc.get(), codec, nullptr);
  if (rc < 0) return error = AvError(rc), false;
  // All frames are allocated and filled before the first one is encoded, which keeps that work out
  // of the measured time.
  std::vector<FramePtr> frames;
  for (size_t i = 0; i < clip.src555.size(); ++i) {
    FramePtr f(av_frame_alloc());
    // av_frame_get_buffer works out the buffer size from these three fields, so they must be set
    // before it is called.
    f->format = AV_PIX_FMT_RGB555LE, f->width = clip.width, f->height = clip.height;
    if (av_frame_get_buffer(f.get(), 0) < 0) return error = "no memory", false;
    for (int y = 0; y < clip.height; ++y) {
      std::memcpy(f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0],
                  clip.src555[i].data() + static_cast<size_t>(y) * clip.width, 2 * static_cast<size_t>(clip.width));
    }
    f->pts = static_cast<int64_t>(i);
    frames.push_back(std::move(f));
  }
  PacketPtr pkt(av_packet_alloc());
  double busy = 0, bytes = 0;
  r.keyFrames = 0;
  // Takes the finished packets until the encoder has no more for now, copying the bytes out before
  // the packet is released.
  auto drain = [&] {
    while (avcodec_receive_packet(enc.get(), pkt.get()) >= 0) {
      bytes += pkt->size;
      r.keyFrames += (pkt->flags & AV_PKT_FLAG_KEY) != 0;
      packets.emplace_back(pkt->data, pkt->data + pkt->size);
      av_packet_unref(pkt.get());
    }
  };
  for (auto& f : frames) {
    const auto t0 = std::chrono::steady_clock::now();
    // Sending and receiving are timed together, because FFmpeg may do the encoding in either call.
    if ((rc = avcodec_send_frame(enc.get(), f.get())) < 0) return error = AvError(rc), false;
    drain();
    busy += Seconds(t0);
  }
  // A null frame flushes the encoder, so that packets it may still hold are counted too.
  avcodec_send_frame(enc.get(), nullptr);
  drain();
  r.fps1 = static_cast<double>(frames.size()) / busy;
  r.bytesPerFrame = bytes / static_cast<double>(frames.size());
  return Psnr(clip, packets, r.psnr, error);
}

uint64_t HashPackets(const std::vector<std::vector<uint8_t>>& packets) {
  uint64_t h = 1469598103934665603ull;
  for (const auto& p : packets) {
    for (uint8_t b : p) h = (h ^ b) * 1099511628211ull;
    // Mixing in a mark after each packet makes the split count: without it, packets {1, 2}, {3}
    // would hash the same as {1}, {2, 3}.
    h = (h ^ 0xFF) * 1099511628211ull;  // packet boundary
  }
  return h;
}

// atoi stops at the comma, and the inner loop then moves past it. "2000,6550" gives 2000 and 6550,
// "5,,7" gives 5, 0 and 7, and an empty string gives an empty list.
std::vector<int> ParseList(const char* s) {
  std::vector<int> v;
  for (const char* p = s; *p;) {
    v.push_back(std::atoi(p));
    while (*p && *p != ',') ++p;
    if (*p) ++p;
  }
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> qualities = {2000, 6550, 10000};
  // A thread count of 0 leaves the choice to the encoder.
  int key = 5, threads = 0;
  bool hash = false;
  std::vector<std::string> clips;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // An option that takes a value is recognised only with another argument after it; otherwise it
    // ends up in the list of clips.
    if (a == "--qualities" && i + 1 < argc) qualities = ParseList(argv[++i]);
    else if (a == "--key" && i + 1 < argc) key = std::atoi(argv[++i]);
    else if (a == "--threads" && i + 1 < argc) threads = std::atoi(argv[++i]);
    else if (a == "--hash") hash = true;
    else clips.push_back(a);
  }
  if (clips.empty()) {
    std::fprintf(stderr, "usage: %s [--qualities a,b,..] [--key N] [--threads N] clip...\n", argv[0]);
    return 2;
  }
  std::printf("key frame every %d frames; threads column: %s, threads used in brackets (%d cores here);\n"
              "PSNR of the frames FFmpeg decodes against the source in 5-5-5, both expanded to 8 bits\n\n", key,
              threads > 0 ? "as given" : "encoder's own choice", static_cast<int>(std::thread::hardware_concurrency()));
  std::printf("| clip | encoder | quality | fps, 1 thread | fps, threads | key frames | bytes/frame | PSNR dB | speed vs FFmpeg (1 thread) |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|\n");
  for (const std::string& path : clips) {
    Clip clip;
    std::string error;
    if (!LoadClip(path, clip, error)) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
      return 1;
    }
    // Without a slash find_last_of returns npos, and npos + 1 wraps to 0, which keeps the whole
    // path. The name is then cut at its first dot: "clips/web.1.mkv" becomes "web".
    std::string name = path.substr(path.find_last_of('/') + 1);
    name = name.substr(0, name.find('.')) + " (" + std::to_string(clip.dibs.size()) + " fr)";
    // FFmpeg goes first for each clip, because the speed column of our rows divides by its fps1.
    Result ff;
    std::vector<std::vector<uint8_t>> ffPackets;
    if (!RunFfmpeg(clip, key, ff, ffPackets, error)) {
      std::fprintf(stderr, "%s: FFmpeg: %s\n", path.c_str(), error.c_str());
      return 1;
    }
    std::printf("| %s | FFmpeg msvideo1 | default | %.1f | n/a (single-threaded) | %d | %.0f | %.2f | 1.0x |\n",
                name.c_str(), ff.fps1, ff.keyFrames, ff.bytesPerFrame, ff.psnr);
    for (int q : qualities) {
      Result r;
      std::vector<std::vector<uint8_t>> packets;
      int keys1 = 0, keysN = 0;
      // The order matters: the one-thread run keeps its packets, the threaded run only measures
      // speed, and Psnr then decodes the kept packets. Size, PSNR, key frames and hash in the row
      // therefore all describe the one-thread run.
      if (!RunOurs(clip, q, key, 1, r.fps1, &packets, keys1, error) ||
          !RunOurs(clip, q, key, threads, r.fpsN, nullptr, keysN, error) ||
          !Psnr(clip, packets, r.psnr, error)) {
        std::fprintf(stderr, "%s: ours: %s\n", path.c_str(), error.c_str());
        return 1;
      }
      double bytes = 0;
      for (const auto& p : packets) bytes += static_cast<double>(p.size());
      r.bytesPerFrame = bytes / static_cast<double>(packets.size());
      std::printf("| %s | quillo msvc1 | %d | %.1f | %.1f (%d) | %d | %.0f | %.2f | %.1fx |", name.c_str(), q,
                  r.fps1, r.fpsN, plat::msvc1::EncoderThreads(threads, clip.height), keys1, r.bytesPerFrame, r.psnr, r.fps1 / ff.fps1);
      if (hash) std::printf(" %016llx |", static_cast<unsigned long long>(HashPackets(packets)));
      std::printf("\n");
      // Flushing shows each row as soon as it is done, even when the output goes to a file or a
      // pipe.
      std::fflush(stdout);
    }
  }
  return 0;
}
