// Frames of the encoder written into an AVI file with libavformat, then read
// back: by libavformat and FFmpeg's decoder, by ffprobe and by mpv.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "msvc1_support.h"
#include "platform/msvc1/msvc1_encoder.h"

extern "C" {
#include <libavformat/avformat.h>
}

using namespace msvc1_test;

namespace {

constexpr int kW = 320, kH = 240, kFrames = 12, kKeyEvery = 5, kQuality = 8000;
const int kLimit = plat::msvc1::BlockErrorLimit(kQuality);

// Scene can take only x and y, so the frame number reaches it through this global. Set it before
// each MakeDib or Reference call that draws Scene.
int g_frame = 0;
uint32_t Scene(int x, int y) {
  // A window sliding over the desktop, then a natural picture in it.
  const int left = 40 + 9 * g_frame, top = 60 + 3 * g_frame;
  // The window stays inside the picture: in the last frame, 11, it starts at (139, 93) and ends
  // before (259, 183).
  if (x >= left && x < left + 120 && y >= top && y < top + 90) {
    // The content changes at frame 8, between the key frames 5 and 10, so a frame that is not a
    // key frame has to carry the change.
    return g_frame >= 8 ? NaturalPicture(x - left, y - top) : 0x2050A0;
  }
  return DesktopPicture(x, y);
}

struct OutputDeleter {
  // avformat_free_context does not close the file, so that comes first. pb is still null when a
  // check fails before avio_open.
  void operator()(AVFormatContext* f) const {
    if (f && f->pb) avio_closep(&f->pb);
    avformat_free_context(f);
  }
};
struct InputDeleter {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};

std::string AvError(int rc) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(rc, text, sizeof text);
  return text;
}

// Runs a command and gives its standard output and exit status.
int RunCommand(const std::string& command, std::string& output) {
  output.clear();
  FILE* p = popen(command.c_str(), "r");
  // -1 means the command could not be started. Otherwise the result is the wait status from
  // pclose, where 0 stands for a normal exit with code 0; callers compare with 0 only.
  if (!p) return -1;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
  return pclose(p);
}

class Msvc1Avi : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's directory.
    dir_ = std::filesystem::path(::testing::TempDir()) /
           ("msvc1_avi_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "clip.avi").string();
    // A failed ASSERT only leaves WriteClip, but googletest then skips the test body, so no test
    // runs on a half-written clip.
    WriteClip();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Encodes each frame, decodes its bytes at once and keeps picture and key flag in decoded_ and
  // keys_, then writes the same bytes to the file. The tests compare what they read back with
  // these two lists.
  void WriteClip() {
    plat::EncoderSettings s;
    s.width = kW, s.height = kH, s.depth = 32, s.quality = kQuality, s.keyFrameInterval = kKeyEvery;
    std::string error;
    auto enc = plat::msvc1::CreateEncoder(s, error);
    ASSERT_TRUE(enc) << error;
    const plat::StreamCodecInfo info = enc->CodecInfo();

    AVFormatContext* raw = nullptr;
    ASSERT_GE(avformat_alloc_output_context2(&raw, nullptr, "avi", path_.c_str()), 0);
    // Takes ownership before the next check, as each ASSERT below returns early.
    std::unique_ptr<AVFormatContext, OutputDeleter> out(raw);
    AVStream* st = avformat_new_stream(out.get(), nullptr);
    ASSERT_TRUE(st);
    // The decoder is looked up only for its codec id; nothing is decoded through it here.
    const AVCodec* codec = avcodec_find_decoder_by_name(info.ffmpegCodecName.c_str());
    ASSERT_TRUE(codec);
    // One tick is one frame at 10 frames a second, so the frame number can serve as the time stamp
    // below. The stream fields have to be set before the header is written.
    st->time_base = {1, 10};
    st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    st->codecpar->codec_id = codec->id;
    st->codecpar->codec_tag = info.codecTag;
    st->codecpar->bits_per_coded_sample = info.bitsPerCodedSample;
    st->codecpar->width = kW;
    st->codecpar->height = kH;
    ASSERT_GE(avio_open(&out->pb, path_.c_str(), AVIO_FLAG_WRITE), 0);
    ASSERT_GE(avformat_write_header(out.get(), nullptr), 0);

    // One decoder serves the whole clip, in order, because a frame between key frames may build on
    // the picture before it.
    Decoder dec(kW, kH);
    for (g_frame = 0; g_frame < kFrames; ++g_frame) {
      auto dib = MakeDib(kW, kH, 32, Scene);
      plat::EncodedFrame frame;
      ASSERT_TRUE(enc->Encode(*dib, frame, error)) << error;
      keys_.push_back(frame.keyFrame);
      Picture555 pic;
      ASSERT_TRUE(dec.Decode(frame.data, pic, error)) << error;
      decoded_.push_back(pic);

      std::unique_ptr<AVPacket, PacketDeleter> pkt(av_packet_alloc());
      ASSERT_GE(av_new_packet(pkt.get(), static_cast<int>(frame.data.size())), 0);
      std::memcpy(pkt->data, frame.data.data(), frame.data.size());
      pkt->pts = pkt->dts = g_frame;
      pkt->duration = 1;
      pkt->stream_index = st->index;
      if (frame.keyFrame) pkt->flags |= AV_PKT_FLAG_KEY;
      // This call takes over the packet's data even when it fails; the deleter then frees just the
      // emptied packet.
      const int rc = av_interleaved_write_frame(out.get(), pkt.get());
      ASSERT_GE(rc, 0) << AvError(rc);
    }
    // Must come after the last packet and before out closes the file, since it completes the index
    // and the header.
    ASSERT_GE(av_write_trailer(out.get()), 0);
  }

  std::filesystem::path dir_;
  std::string path_;
  std::vector<bool> keys_;
  std::vector<Picture555> decoded_;
};

}  // namespace

TEST_F(Msvc1Avi, ReopenedFileHasTheStreamFormatAndDecodesEveryFrame) {
  AVFormatContext* raw = nullptr;
  ASSERT_EQ(avformat_open_input(&raw, path_.c_str(), nullptr, nullptr), 0);
  std::unique_ptr<AVFormatContext, InputDeleter> in(raw);
  ASSERT_GE(avformat_find_stream_info(in.get(), nullptr), 0);
  ASSERT_EQ(in->nb_streams, 1u);
  const AVCodecParameters* par = in->streams[0]->codecpar;
  EXPECT_STREQ(avcodec_get_name(par->codec_id), "msvideo1");
  // Read from the low byte up, 4d 53 56 43 is "MSVC", the tag ffprobe is asked for below.
  EXPECT_EQ(par->codec_tag, 0x4356534du);
  EXPECT_EQ(par->bits_per_coded_sample, 16);
  EXPECT_EQ(par->width, kW);
  EXPECT_EQ(par->height, kH);

  Decoder dec(kW, kH);
  std::unique_ptr<AVPacket, PacketDeleter> pkt(av_packet_alloc());
  int n = 0;
  while (av_read_frame(in.get(), pkt.get()) >= 0) {
    // Guards keys_[n] and decoded_[n], which hold kFrames entries.
    ASSERT_LT(n, kFrames);
    EXPECT_EQ((pkt->flags & AV_PKT_FLAG_KEY) != 0, keys_[n]) << "frame " << n;
    EXPECT_EQ(keys_[n], n % kKeyEvery == 0) << "frame " << n;
    std::vector<uint8_t> data(pkt->data, pkt->data + pkt->size);
    Picture555 pic;
    std::string error;
    ASSERT_TRUE(dec.Decode(data, pic, error)) << error;
    // Exact equality is right here: the same bytes went through the same kind of decoder before
    // they were written.
    EXPECT_EQ(pic.px, decoded_[n].px) << "frame " << n;
    // The file's frames are the scene within the error the quality allows.
    g_frame = n;
    const Picture555 ref = Reference(kW, kH, Scene);
    int over = 0;
    // Checks all 80 x 60 blocks. A block counts as over only if its error exceeds both kLimit and
    // its own BestQuarterSse.
    for (int by = 0; by < kH / 4; ++by)
      for (int bx = 0; bx < kW / 4; ++bx)
        over += BlockSse(pic, ref, bx, by) > std::max(kLimit, BestQuarterSse(ref, bx, by));
    EXPECT_EQ(over, 0) << "frame " << n;
    // Releases the data before the packet is reused for the next read.
    av_packet_unref(pkt.get());
    ++n;
  }
  // The loop ends on a read error just as at the end of the file, so the count shows a clip cut
  // short.
  EXPECT_EQ(n, kFrames);
}

TEST_F(Msvc1Avi, FfprobeReadsTheStream) {
  std::string out;
  // nb_read_frames is filled in only with -count_frames, which decodes the stream. 2>&1 puts error
  // messages into out, where the failure text shows them.
  const int rc = RunCommand("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                     "stream=codec_name,codec_tag_string,width,height,nb_read_frames "
                     "-of default=nw=1 '" + path_ + "' 2>&1", out);
  ASSERT_EQ(rc, 0) << out;
  for (const std::string line : {"codec_name=msvideo1", "codec_tag_string=MSVC", "width=320",
                                 "height=240", "nb_read_frames=12"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << " missing in\n" << out;
  }
}

namespace {

// Reads a PNG written by mpv into 8-bit R, G, B rows (top-down).
bool ReadPng(const std::string& path, int& w, int& h, std::vector<uint8_t>& rgb, std::string& error) {
  AVFormatContext* raw = nullptr;
  int rc = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
  if (rc < 0) return error = AvError(rc), false;
  std::unique_ptr<AVFormatContext, InputDeleter> in(raw);
  if ((rc = avformat_find_stream_info(in.get(), nullptr)) < 0) return error = AvError(rc), false;
  const AVCodecParameters* par = in->streams[0]->codecpar;
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  if (!codec) return error = "no PNG decoder", false;
  std::unique_ptr<AVCodecContext, CodecDeleter> ctx(avcodec_alloc_context3(codec));
  avcodec_parameters_to_context(ctx.get(), par);
  if ((rc = avcodec_open2(ctx.get(), codec, nullptr)) < 0) return error = AvError(rc), false;
  std::unique_ptr<AVPacket, PacketDeleter> pkt(av_packet_alloc());
  std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
  if ((rc = av_read_frame(in.get(), pkt.get())) < 0) return error = AvError(rc), false;
  if ((rc = avcodec_send_packet(ctx.get(), pkt.get())) < 0 ||
      (rc = avcodec_receive_frame(ctx.get(), frame.get())) < 0) {
    return error = AvError(rc), false;
  }
  // Bytes per pixel of the two accepted layouts; the copy below takes three, which drops alpha.
  const int step = frame->format == AV_PIX_FMT_RGB24 ? 3 : frame->format == AV_PIX_FMT_RGBA ? 4 : 0;
  if (!step) return error = "unexpected PNG pixel format", false;
  w = frame->width, h = frame->height;
  rgb.clear();
  for (int y = 0; y < h; ++y) {
    // Rows are linesize bytes apart, which can be more than step * w.
    const uint8_t* row = frame->data[0] + y * frame->linesize[0];
    for (int x = 0; x < w; ++x) rgb.insert(rgb.end(), row + step * x, row + step * x + 3);
  }
  return true;
}

}  // namespace

// mpv plays the file to its end and shows every frame as FFmpeg decoded it.
TEST_F(Msvc1Avi, MpvPlaysTheFile) {
  const std::filesystem::path shots = dir_ / "mpv";
  std::filesystem::create_directories(shots);
  std::string out;
  // The image output writes one PNG per frame shown, and --untimed keeps mpv from waiting for each
  // frame's time.
  const int rc = RunCommand("mpv --no-config --really-quiet --ao=null --untimed --vo=image "
                            "--vo-image-format=png --vo-image-outdir='" + shots.string() + "' '" +
                            path_ + "' 2>&1", out);
  ASSERT_EQ(rc, 0) << out;
  int count = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(shots)) ++count;
  EXPECT_EQ(count, kFrames) << out;

  // The first frame, the last one before the key frame at 5, and the last of the clip.
  for (int n : {0, 4, kFrames - 1}) {
    char name[32];
    // mpv numbers its images from 1, so frame 0 is 00000001.png.
    std::snprintf(name, sizeof name, "%08d.png", n + 1);
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    std::string error;
    ASSERT_TRUE(ReadPng((shots / name).string(), w, h, rgb, error)) << name << ": " << error;
    ASSERT_EQ(w, kW);
    ASSERT_EQ(h, kH);
    int off = 0;
    for (int i = 0; i < kW * kH; ++i) {
      const uint16_t v = decoded_[n].px[i];
      const int want[3] = {(v >> 10) & 31, (v >> 5) & 31, v & 31};
      // Dividing by 8 brings 8 bits back to 5: 255 / 8 = 31. One level of difference is allowed
      // for rounding in the colour conversion.
      for (int c = 0; c < 3; ++c) off += std::abs(rgb[3 * i + c] / 8 - want[c]) > 1;
    }
    EXPECT_EQ(off, 0) << "frame " << n;
  }
}
