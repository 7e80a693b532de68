// The compressor catalogue against the real libavcodec: its entries, the
// query answers, the encoders (decoded back with libavcodec) and the per-user
// configuration.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/ffmpeg/vfw.h"
#include "tests/platform_ffmpeg/decode_util.h"
#include "tests/platform_ffmpeg/test_picture.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

using namespace plat;

namespace {

// Walks the indexes from 0 until ICInfo refuses one, so the result holds one record per entry in
// listing order. The tests below take their entries from here and so run on whatever encoders the
// libavcodec at hand offers.
std::vector<ICINFO> Catalogue() {
  std::vector<ICINFO> all;
  ICINFO info;
  for (uint32_t i = 0; ICInfo(ICTYPE_VIDEO, i, info); ++i) all.push_back(info);
  return all;
}

// Stops at the first zero or at cap, so a fixed-size field without a terminator gives cap
// characters instead of a read past its end. A result shorter than cap therefore proves that the
// field is terminated.
std::u16string Str(const char16_t* s, size_t cap) {
  size_t n = 0;
  while (n < cap && s[n]) ++n;
  return std::u16string(s, n);
}

// Builds an uncompressed input format. The image size is row size times height: 320 x 200 at 24
// bits has rows of 960 bytes and so 192000 bytes. Fields not set here keep the defaults of
// BitmapInfoHeader.
BitmapInfoHeader Dib(int w, int h, int depth) {
  BitmapInfoHeader b;
  b.biWidth = w;
  b.biHeight = h;
  b.biBitCount = static_cast<uint16_t>(depth);
  b.biSizeImage = static_cast<uint32_t>(DibRowSize(w, depth) * h);
  b.biClrUsed = DibColorCount(depth);
  return b;
}

}  // namespace

TEST(Catalogue, ListsPresentEncodersInOrderWithTheirRecords) {
  const std::vector<std::pair<FOURCC, const char*>> table = {
      {mmioFOURCC('H', '2', '6', '4'), "libx264"}, {mmioFOURCC('M', 'J', 'P', 'G'), "mjpeg"},
      {mmioFOURCC('M', 'S', 'V', 'C'), "msvideo1"}, {mmioFOURCC('F', 'M', 'P', '4'), "mpeg4"},
      {mmioFOURCC('U', 'L', 'R', 'G'), "utvideo"}, {mmioFOURCC('H', 'F', 'Y', 'U'), "huffyuv"},
      {mmioFOURCC('F', 'F', 'V', '1'), "ffv1"},     {mmioFOURCC('Z', 'M', 'B', 'V'), "zmbv"},
      {mmioFOURCC('M', 'P', 'N', 'G'), "png"},      {mmioFOURCC('D', 'I', 'B', ' '), nullptr}};
  std::vector<FOURCC> expected;
  // A null encoder name marks an entry that needs no libavcodec encoder, so it is expected in
  // every build. The others are expected only when libavcodec finds them by name. The table's
  // order is also the order the catalogue must list them in.
  for (const auto& [code, encoder] : table)
    if (!encoder || avcodec_find_encoder_by_name(encoder)) expected.push_back(code);

  const auto all = Catalogue();
  // The loop below indexes expected by positions in all, so differing sizes have to end the test
  // here.
  ASSERT_EQ(all.size(), expected.size());
  for (size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(FourccText(all[i].fccHandler));
    EXPECT_EQ(all[i].fccHandler, expected[i]);
    // The size follows from the record's layout: 24 bytes of 32-bit fields, then texts of 16, 128
    // and 128 two-byte characters, which is 24 + 32 + 256 + 256 = 568.
    EXPECT_EQ(all[i].dwSize, 568u);
    EXPECT_EQ(all[i].fccType, mmioFOURCC('v', 'i', 'd', 'c'));
    EXPECT_EQ(all[i].dwVersionICM, ICVERSION);
    const auto name = Str(all[i].szName, 16);
    EXPECT_FALSE(name.empty());
    // Str gives 16 characters when no zero is found, so a smaller size means the terminator lies
    // inside the field.
    EXPECT_LT(name.size(), 16u);
    EXPECT_FALSE(Str(all[i].szDescription, 128).empty());
    EXPECT_FALSE(Str(all[i].szDriver, 128).empty());
    // The record of an opened entry is the listed one.
    HIC hic = ICOpen(ICTYPE_VIDEO, all[i].fccHandler, ICMODE_QUERY);
    ASSERT_TRUE(hic);
    ICINFO again;
    EXPECT_EQ(ICGetInfo(hic, again), sizeof(ICINFO));
    EXPECT_EQ(again.fccHandler, all[i].fccHandler);
    EXPECT_EQ(Str(again.szName, 16), name);
  }
  // Without this check a libavcodec lacking msvideo1 would shorten both lists alike and still
  // pass. Other tests open this entry without asking first whether it is there.
  EXPECT_NE(std::find(expected.begin(), expected.end(), mmioFOURCC('M', 'S', 'V', 'C')),
            expected.end());
  // The marker value shows whether a refused query wrote to the caller's record. The first index
  // tried, all.size(), is the one just past the last entry.
  ICINFO past;
  past.fccHandler = 42;
  EXPECT_FALSE(ICInfo(ICTYPE_VIDEO, static_cast<uint32_t>(all.size()), past));
  EXPECT_FALSE(ICInfo(ICTYPE_VIDEO, 255, past));
  EXPECT_FALSE(ICInfo(mmioFOURCC('a', 'u', 'd', 'c'), 0, past));
  EXPECT_EQ(past.fccHandler, 42u);  // untouched
}

TEST(Catalogue, OpenHandlesUnknownCodesTypesAndCase) {
  EXPECT_FALSE(ICOpen(ICTYPE_VIDEO, mmioFOURCC('I', 'V', '5', '0'), ICMODE_QUERY));
  EXPECT_FALSE(ICOpen(mmioFOURCC('v', 'i', 'd', 's'), mmioFOURCC('M', 'S', 'V', 'C'), ICMODE_QUERY));
  // A lower-case code must open the same entry, and the record then reports the catalogue's own
  // upper-case code.
  HIC lower = ICOpen(ICTYPE_VIDEO, mmioFOURCC('m', 's', 'v', 'c'), ICMODE_QUERY);
  ASSERT_TRUE(lower);
  ICINFO info;
  ICGetInfo(lower, info);
  EXPECT_EQ(info.fccHandler, mmioFOURCC('M', 'S', 'V', 'C'));
  // ICClose empties the handle it is given. The calls after it use that empty handle and must
  // answer with 0, ICERR_BADHANDLE or false.
  ICClose(lower);
  EXPECT_FALSE(lower);
  EXPECT_EQ(ICGetInfo(lower, info), 0u);
  EXPECT_EQ(ICCompressQuery(lower, nullptr, nullptr), ICERR_BADHANDLE);
  EXPECT_FALSE(ICQueryAbout(lower));
  EXPECT_FALSE(ICQueryConfigure(lower));
  EXPECT_GE(VideoForWindowsVersion() >> 16, 0x010Au);
  // The first letter goes in the lowest byte: M is 0x4D, S 0x53, V 0x56 and C 0x43, which reads
  // 0x4356534D as a number.
  EXPECT_EQ(mmioFOURCC('M', 'S', 'V', 'C'), 0x4356534Du);
}

TEST(Catalogue, CompressQueryAnswersWhatTheEncoderOpensFor) {
  struct Case {
    FOURCC handler;
    int w, h, depth;
    int32_t want;
  };
  const FOURCC msvc = mmioFOURCC('M', 'S', 'V', 'C'), h264 = mmioFOURCC('H', '2', '6', '4');
  // Microsoft Video 1 codes blocks of 4 x 4 pixels, so both sides must be multiples of four: 322
  // and 202 leave 2 over and are refused, while 404 x 304 passes. A wrong depth and an empty size
  // each have their own error code, apart from the general ICERR_BADFORMAT.
  std::vector<Case> cases = {
      {msvc, 320, 200, 8, ICERR_OK},      {msvc, 320, 200, 16, ICERR_OK},
      {msvc, 320, 200, 24, ICERR_OK},     {msvc, 320, 200, 32, ICERR_OK},
      {msvc, 322, 200, 32, ICERR_BADFORMAT}, {msvc, 320, 202, 16, ICERR_BADFORMAT},
      {msvc, 404, 304, 24, ICERR_OK},     {msvc, 320, 200, 15, ICERR_BADBITDEPTH},
      {msvc, 0, 200, 24, ICERR_BADIMAGESIZE}};
  // These cases are added only if the entry opens, because the loop below asserts that each
  // handler does. Each refused size has at least one odd side.
  if (ICOpen(ICTYPE_VIDEO, h264, ICMODE_QUERY)) {
    cases.push_back({h264, 320, 200, 32, ICERR_OK});
    cases.push_back({h264, 321, 200, 32, ICERR_BADFORMAT});
    cases.push_back({h264, 320, 201, 24, ICERR_BADFORMAT});
    cases.push_back({h264, 401, 301, 16, ICERR_BADFORMAT});
  }
  // Every entry takes the catalogue's 320 x 200 sample at every depth.
  for (const ICINFO& e : Catalogue())
    for (int d : {8, 16, 24, 32}) cases.push_back({e.fccHandler, 320, 200, d, ICERR_OK});

  for (const Case& c : cases) {
    SCOPED_TRACE(FourccText(c.handler) + " " + std::to_string(c.w) + "x" + std::to_string(c.h) +
                 "x" + std::to_string(c.depth));
    HIC hic = ICOpen(ICTYPE_VIDEO, c.handler, ICMODE_QUERY);
    ASSERT_TRUE(hic);
    const BitmapInfoHeader in = Dib(c.w, c.h, c.depth);
    EXPECT_EQ(ICCompressQuery(hic, &in, nullptr), c.want);
  }

  // With an output format given, the query also checks that it fits the input. The same size under
  // the entry's own code passes, while a width of 640 for an input of 320 does not.
  HIC hic = ICOpen(ICTYPE_VIDEO, msvc, ICMODE_QUERY);
  BitmapInfoHeader in = Dib(320, 200, 16);
  BitmapInfoHeader out = in;
  out.biCompression = msvc;
  EXPECT_EQ(ICCompressQuery(hic, &in, &out), ICERR_OK);
  out.biWidth = 640;
  EXPECT_EQ(ICCompressQuery(hic, &in, &out), ICERR_BADFORMAT);
  in.biCompression = mmioFOURCC('M', 'J', 'P', 'G');  // compressed input
  // No output format is passed here, so the refusal can come only from the input's compression
  // code.
  EXPECT_EQ(ICCompressQuery(hic, &in, nullptr), ICERR_BADFORMAT);
  EXPECT_EQ(ICCompressQuery(hic, nullptr, nullptr), ICERR_BADPARAM);
}

// Each entry's encoder at each depth, decoded back by libavcodec: the bars come
// back the right way up and in the right colours within the codec's tolerance.
TEST(Catalogue, EncodersGiveThePictureBackAtEveryDepth) {
  for (const ICINFO& e : Catalogue()) {
    const std::string code = FourccText(e.fccHandler);
    // Pictures from these entries must come back with a difference of 0. The others may be off by
    // up to 40 in a channel.
    const std::set<std::string> losslessCodes = {"ULRG", "HFYU", "FFV1", "ZMBV", "MPNG", "DIB "};
    const bool lossless = losslessCodes.count(code) > 0;
    for (int depth : {8, 16, 24, 32}) {
      SCOPED_TRACE(code + " at " + std::to_string(depth) + " bits");
      EncoderSettings s;
      s.width = 320;
      s.height = 200;
      s.depth = depth;
      // Six frames at an interval of three run past the first key-frame interval, so the decoder
      // is tried beyond a single group of frames.
      s.keyFrameInterval = 3;
      std::string error;
      auto encoder = CreateCatalogueEncoder(e.fccHandler, s, error);
      ASSERT_TRUE(encoder) << error;
      // Taken before the first Encode call, so the description handed to the decoder must be
      // complete as soon as the encoder exists.
      const StreamCodecInfo info = encoder->CodecInfo();
      std::vector<std::vector<uint8_t>> packets;
      std::vector<bool> keys;
      for (int i = 0; i < 6; ++i) {
        // The bars move by 8 pixels a frame, more than the margin of 4 used in the comparison, so
        // a decoder that repeated the previous picture would be noticed.
        auto dib = testpic::MakeBars(320, 200, depth, i * 8);
        EncodedFrame out;
        ASSERT_TRUE(encoder->Encode(*dib, out, error)) << error;
        // Each call must give its own packet at once, since an encoder that held frames back would
        // break the pairing of packet i with picture i.
        ASSERT_FALSE(out.data.empty());
        packets.push_back(out.data);
        keys.push_back(out.keyFrame);
      }
      EXPECT_TRUE(keys[0]);
      if (info.ffmpegCodecName == "rawvideo") {
        // The DIB's rows as they are; 32-bit padding bytes become opaque alpha.
        auto dib = testpic::MakeBars(320, 200, depth, 0);
        std::vector<uint8_t> want(dib->Bits(), dib->Bits() + dib->RowSize() * 200);
        if (depth == 32)
          for (size_t i = 3; i < want.size(); i += 4) want[i] = 0xFF;
        EXPECT_EQ(packets[0], want);
        continue;
      }
      std::vector<testdec::Image> frames;
      ASSERT_TRUE(testdec::DecodePackets(info, 320, 200, packets, frames, error)) << error;
      // DecodePackets has already made sure that six packets gave six pictures, so the indexes are
      // in range. The margin of 4 leaves out the pixels next to bar edges, where lossy coding
      // blurs neighbouring colours.
      for (int i = 0; i < 6; ++i)
        EXPECT_LE(testdec::BarError(frames[static_cast<size_t>(i)], 4, i * 8), lossless ? 0 : 40)
            << "frame " << i;
    }
  }
}

// Frames whose rows lie elsewhere (as the AVI stream hands them over) give
// the packets the DIBs themselves give, frame after frame: the encoder reads
// the rows where they are and the colour table from the format. The format
// DIB's own rows hold another picture, which must not leak in. Rows may also
// run top-down with their own stride (a grabbed image lent out as it is),
// and at 32 bits whatever the padding byte holds is not coded.
TEST(Catalogue, EncodingRowsHeldElsewhereGivesTheSamePackets) {
  for (const ICINFO& e : Catalogue()) {
    // At 8 bits the colours come through a colour table, and at 32 bits each pixel has a padding
    // byte. These are the two things that rows held elsewhere could get wrong.
    for (int depth : {8, 32}) {
      SCOPED_TRACE(FourccText(e.fccHandler) + " at " + std::to_string(depth) + " bits");
      EncoderSettings s;
      s.width = 320;
      s.height = 200;
      s.depth = depth;
      s.keyFrameInterval = 3;
      std::string error;
      // Coders may keep state from frame to frame, so each way of passing rows gets its own
      // encoder. All three see the same sequence and must stay in step.
      auto whole = CreateCatalogueEncoder(e.fccHandler, s, error);
      auto inPlace = CreateCatalogueEncoder(e.fccHandler, s, error);
      auto topDown = CreateCatalogueEncoder(e.fccHandler, s, error);
      ASSERT_TRUE(whole && inPlace && topDown) << error;
      // Drawn with a shift of 100, while the coded frames use shifts 0 to 32, so pixels taken from
      // this DIB by mistake would change the packets.
      const auto format = testpic::MakeBars(320, 200, depth, 100);
      uint32_t seed = 99;
      const size_t stride = format->RowSize() + 64;
      std::vector<uint8_t> image(stride * 200);
      for (int i = 0; i < 5; ++i) {
        const auto dib = testpic::MakeBars(320, 200, depth, i * 8);
        const size_t row = dib->RowSize();
        // Copied in the DIB's own memory order, the layout EncodeBits gets as a bare pointer.
        const std::vector<uint8_t> rows(dib->Bits(), dib->Bits() + row * 200);
        // Top-down with 64 spare bytes per row; padding bytes and the spare
        // bytes random. One image for every frame, as a grabber keeps one.
        for (auto& b : image) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
        // Lays the picture over the random bytes. Row 0 of the image is the top of the picture,
        // and at 32 bits the bytes at x = 3, 7, 11 and so on keep their random values.
        for (int y = 0; y < 200; ++y) {
          uint8_t* out = image.data() + stride * static_cast<size_t>(y);
          const uint8_t* in = dib->TopRow(y);
          for (size_t x = 0; x < row; ++x)
            if (depth != 32 || x % 4 != 3) out[x] = in[x];
        }
        // A DIB's rows start at the bottom, so the pointer is set to the image's last row and the
        // stride is negative. At 32 bits the stride is 1280 + 64 = 1344: the first row starts at
        // byte 267456 and the next one at 266112.
        const plat::DibRows lent{image.data() + stride * 199, -static_cast<ptrdiff_t>(stride)};
        EncodedFrame a, b, c;
        ASSERT_TRUE(whole->Encode(*dib, a, error)) << error;
        ASSERT_TRUE(inPlace->EncodeBits(*format, rows.data(), b, error)) << error;
        ASSERT_TRUE(topDown->EncodeRows(*format, lent, c, error)) << error;
        EXPECT_EQ(a.data, b.data) << "frame " << i;
        EXPECT_EQ(a.keyFrame, b.keyFrame);
        EXPECT_EQ(a.data, c.data) << "top-down, frame " << i;
        EXPECT_EQ(a.keyFrame, c.keyFrame);
      }
    }
  }
}

// The FFV1 entry codes its costly first frame when it is opened, yet its
// packets are those of a fresh FFV1 coder of the same settings, key frames
// included, from the first frame on.
TEST(Catalogue, FFV1PacketsAreThoseOfAFreshCoder) {
  // Seven frames are coded for each interval, so key frames fall on all of them for 1, on 0, 3 and
  // 6 for 3, and on 0 and 5 for 5.
  for (int interval : {1, 3, 5}) {
    SCOPED_TRACE(interval);
    EncoderSettings s;
    s.width = 320;
    s.height = 200;
    s.depth = 32;
    s.keyFrameInterval = interval;
    // The reference coder below also runs with one thread, so a difference in the packets cannot
    // come from how the work was divided.
    s.threads = 1;
    std::string error;
    auto ours = CreateCatalogueEncoder(mmioFOURCC('F', 'F', 'V', '1'), s, error);
    ASSERT_TRUE(ours) << error;
    const AVCodec* codec = avcodec_find_encoder_by_name("ffv1");
    ASSERT_TRUE(codec);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->width = 320;
    c->height = 200;
    // This format has the byte order of a 32-bit DIB, blue, green, red and a padding byte, so rows
    // can be copied without conversion.
    c->pix_fmt = AV_PIX_FMT_BGR0;
    c->time_base = AVRational{1, 10};
    c->gop_size = interval;
    c->thread_count = 1;
    ASSERT_EQ(avcodec_open2(c, codec, nullptr), 0);
    AVFrame* f = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    // av_frame_get_buffer works out the buffer from format, width and height, so these have to be
    // set first.
    f->format = AV_PIX_FMT_BGR0;
    f->width = 320;
    f->height = 200;
    ASSERT_EQ(av_frame_get_buffer(f, 0), 0);
    for (int i = 0; i < 7; ++i) {
      const auto dib = testpic::MakeBars(320, 200, 32, i * 8);
      // Copied row by row because linesize may be larger than the 1280 bytes of a row. TopRow
      // supplies the top-down order that the frame expects.
      for (int y = 0; y < 200; ++y)
        std::memcpy(f->data[0] + f->linesize[0] * y, dib->TopRow(y), 320 * 4);
      f->pts = i;
      ASSERT_EQ(avcodec_send_frame(c, f), 0);
      ASSERT_EQ(avcodec_receive_packet(c, pkt), 0);
      EncodedFrame out;
      ASSERT_TRUE(ours->Encode(*dib, out, error)) << error;
      EXPECT_EQ(out.data, std::vector<uint8_t>(pkt->data, pkt->data + pkt->size)) << "frame " << i;
      EXPECT_EQ(out.keyFrame, (pkt->flags & AV_PKT_FLAG_KEY) != 0) << "frame " << i;
      // Checks the key frames against the interval itself, so the test does not rest on the
      // reference coder alone.
      EXPECT_EQ(out.keyFrame, i % interval == 0) << "frame " << i;
      av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    av_frame_free(&f);
    avcodec_free_context(&c);
  }
}

// The lossless entries give back every pixel of a noisy 32-bit picture of
// an odd width, exactly: the conversion to their RGB formats moves each
// channel to its place.
TEST(Catalogue, LosslessEntriesKeepEveryPixelOfA32BitPicture) {
  // 67 is not a multiple of 4, 8 or 16, so a conversion that moves pixels in groups is left with a
  // remainder at the end of each row.
  constexpr int kW = 67, kH = 21;
  auto dib = plat::PackedDib::Create(kW, kH, 32);
  uint32_t seed = 12345;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < 4 * kW; ++x) {
      // The byte is taken from bits 16 to 23, because the lowest bits of such a generator repeat
      // after a short run. The fixed seed gives the same picture on each run.
      seed = seed * 1103515245u + 12345u;
      dib->TopRow(y)[x] = x % 4 == 3 ? 0 : static_cast<uint8_t>(seed >> 16);
    }
  for (const char* code : {"ULRG", "HFYU", "FFV1", "MPNG"}) {
    // found will point into all, which therefore has to live as long as found is used in this
    // pass.
    const ICINFO* found = nullptr;
    const auto all = Catalogue();
    for (const ICINFO& e : all)
      if (FourccText(e.fccHandler) == code) found = &e;
    if (!found) continue;  // not in this libavcodec
    SCOPED_TRACE(code);
    EncoderSettings s;
    s.width = kW;
    s.height = kH;
    s.depth = 32;
    std::string error;
    auto encoder = CreateCatalogueEncoder(found->fccHandler, s, error);
    ASSERT_TRUE(encoder) << error;
    EncodedFrame out;
    ASSERT_TRUE(encoder->Encode(*dib, out, error)) << error;
    std::vector<testdec::Image> frames;
    ASSERT_TRUE(testdec::DecodePackets(encoder->CodecInfo(), kW, kH, {out.data}, frames, error))
        << error;
    ASSERT_EQ(frames.size(), 1u);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        // A 32-bit DIB stores blue, green, red, padding, so red is compared with p[2] and blue
        // with p[0].
        const uint8_t* p = dib->TopRow(y) + 4 * x;
        const testpic::Rgb c = frames[0].At(x, y);
        ASSERT_EQ(c.r, p[2]) << x << "," << y;
        ASSERT_EQ(c.g, p[1]) << x << "," << y;
        ASSERT_EQ(c.b, p[0]) << x << "," << y;
      }
  }
}

TEST(Catalogue, EncoderRefusesFramesOfAnotherFormat) {
  EncoderSettings s;
  s.width = 320;
  s.height = 200;
  s.depth = 24;
  std::string error;
  for (const ICINFO& e : Catalogue()) {
    auto encoder = CreateCatalogueEncoder(e.fccHandler, s, error);
    ASSERT_TRUE(encoder) << error;
    EncodedFrame out;
    // Cleared so that the text checked below must come from the refused Encode call. That frame
    // differs from the settings only in depth, and the next one only in width.
    error.clear();
    EXPECT_FALSE(encoder->Encode(*testpic::MakeBars(320, 200, 32), out, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(encoder->Encode(*testpic::MakeBars(640, 200, 24), out, error));
  }
  EXPECT_FALSE(CreateCatalogueEncoder(mmioFOURCC('I', 'V', '5', '0'), s, error));
  EXPECT_FALSE(error.empty());
}

TEST(Catalogue, KeyFrameIntervalOfOneMakesEveryFrameAKeyFrame) {
  for (const ICINFO& e : Catalogue()) {
    SCOPED_TRACE(FourccText(e.fccHandler));
    EncoderSettings s;
    s.width = 320;
    s.height = 200;
    s.depth = 16;
    s.keyFrameInterval = 1;
    std::string error;
    auto encoder = CreateCatalogueEncoder(e.fccHandler, s, error);
    ASSERT_TRUE(encoder) << error;
    // The bars move between frames, so the encoder has changing pictures to code and must still
    // mark each one as a key frame.
    for (int i = 0; i < 4; ++i) {
      EncodedFrame out;
      ASSERT_TRUE(encoder->Encode(*testpic::MakeBars(320, 200, 16, i * 8), out, error)) << error;
      EXPECT_TRUE(out.keyFrame) << "frame " << i;
    }
  }
}

// Quality reaches the lossy encoders: more quality, more bytes and a closer picture.
TEST(Catalogue, QualityReachesTheLossyEncoders) {
  for (FOURCC code : {mmioFOURCC('H', '2', '6', '4'), mmioFOURCC('M', 'J', 'P', 'G'),
                      mmioFOURCC('F', 'M', 'P', '4')}) {
    if (!ICOpen(ICTYPE_VIDEO, code, ICMODE_QUERY)) continue;
    SCOPED_TRACE(FourccText(code));
    // Index 0 holds the run at quality 0 and index 1 the run at quality 10000.
    size_t bytes[2] = {};
    int errors[2] = {};
    for (int i = 0; i < 2; ++i) {
      EncoderSettings s;
      s.width = 320;
      s.height = 200;
      s.depth = 24;
      s.quality = i == 0 ? 0 : 10000;
      std::string error;
      auto encoder = CreateCatalogueEncoder(code, s, error);
      ASSERT_TRUE(encoder) << error;
      EncodedFrame out;
      ASSERT_TRUE(encoder->Encode(*testpic::MakeBars(320, 200, 24), out, error)) << error;
      bytes[i] = out.data.size();
      std::vector<testdec::Image> frames;
      ASSERT_TRUE(testdec::DecodePackets(encoder->CodecInfo(), 320, 200, {out.data}, frames, error))
          << error;
      // The margin is only 1 here, so pixels close to the bar edges count too, where coarse coding
      // shows its losses first.
      errors[i] = testdec::BarError(frames[0], 1);
    }
    // The sizes must differ strictly, while the errors may be equal, for example when both runs
    // reproduce the compared pixels equally well.
    EXPECT_LT(bytes[0], bytes[1]);
    EXPECT_GE(errors[0], errors[1]);
  }
}
