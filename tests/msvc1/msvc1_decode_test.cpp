// The encoder's frames decoded by FFmpeg's msvideo1 decoder.
#include <gtest/gtest.h>

#include "msvc1_support.h"
#include "platform/msvc1/msvc1_encoder.h"

using namespace msvc1_test;

namespace {

// EXPECT_TRUE records a failed creation with its error text but does not end the function, so the
// caller then gets a null pointer. The defaults give a key frame every 5 frames and a single
// thread.
std::unique_ptr<plat::VideoEncoder> Open(int w, int h, int depth, int quality, int keyInterval = 5,
                                         int threads = 1) {
  plat::EncoderSettings s;
  s.width = w, s.height = h, s.depth = depth, s.quality = quality;
  s.keyFrameInterval = keyInterval, s.threads = threads;
  std::string error;
  auto enc = plat::msvc1::CreateEncoder(s, error);
  EXPECT_TRUE(enc) << error;
  return enc;
}

// Encoder and decoder both carry state from frame to frame, so a decoder must be given all frames
// of its encoder, in order. `keep` receives a copy of the compressed frame for tests that look at
// its size or key flag.
Picture555 EncodeDecode(plat::VideoEncoder& enc, Decoder& dec, const plat::PackedDib& dib,
                        plat::EncodedFrame* keep = nullptr) {
  plat::EncodedFrame out;
  std::string error;
  EXPECT_TRUE(enc.Encode(dib, out, error)) << error;
  Picture555 pic;
  EXPECT_TRUE(dec.Decode(out.data, pic, error)) << error;
  if (keep) *keep = out;
  return pic;
}

// ColourFn is a plain function pointer and cannot capture, so the colour travels through this
// global. Set it before MakeDib and leave it alone until Reference has run, or the two describe
// different pictures.
uint32_t g_flat = 0;
uint32_t Flat(int, int) { return g_flat; }

int g_shift = 0;  // moves a button along the title bar by whole pixels
// The button covers x 60 to 99 at shift 0 and 67 to 106 at shift 7, so its sides can cut through
// 4x4 blocks. It lies wholly in the one-colour title bar, which keeps each 2x2 quarter at two
// colours or fewer and lets best quality reproduce it exactly.
uint32_t MovingDesktop(int x, int y) {
  if (x >= 60 + g_shift && x < 100 + g_shift && y >= 4 && y < 20) return 0x20A040;
  return DesktopPicture(x, y);
}

}  // namespace

TEST(Msvc1Encoder, RefusesSizesNotDivisibleBy4AndOtherDepths) {
  struct Case { int w, h, depth; bool ok; };
  // 638, 481 and 1918 leave a remainder when divided by 4. 0 and -4 leave none, so they show that
  // a test for divisibility alone is not enough.
  const Case cases[] = {
      {640, 480, 32, true}, {640, 480, 24, true}, {640, 480, 16, true}, {640, 480, 8, true},
      {4, 4, 32, true},     {638, 480, 32, false}, {640, 481, 32, false}, {1918, 1080, 32, false},
      {0, 480, 32, false},  {-4, 480, 32, false},  {640, 480, 4, false},   {640, 480, 15, false},
      {640, 480, 1, false},
  };
  for (const Case& c : cases) {
    plat::EncoderSettings s;
    s.width = c.w, s.height = c.h, s.depth = c.depth;
    std::string error;
    auto enc = plat::msvc1::CreateEncoder(s, error);
    EXPECT_EQ(enc != nullptr, c.ok) << c.w << "x" << c.h << "x" << c.depth;
    // The error text has to agree with the result: empty on success, filled on refusal.
    EXPECT_EQ(error.empty(), c.ok) << error;
  }
}

TEST(Msvc1Encoder, StreamFormatIsMicrosoftVideo1In16Bits) {
  auto enc = Open(64, 48, 32, 6550);
  const plat::StreamCodecInfo info = enc->CodecInfo();
  EXPECT_EQ(info.ffmpegCodecName, "msvideo1");
  EXPECT_EQ(info.codecTag, 0x4356534du);  // 'MSVC' as stored little-endian
  // The stream is 16-bit although the input here is 32-bit. FFmpeg's msvideo1 decoder chooses
  // between its palette mode and its 5-5-5 mode by this value.
  EXPECT_EQ(info.bitsPerCodedSample, 16);
  EXPECT_TRUE(info.extradata.empty());
}

// Red 1 (in 5 bits) is the colour whose one-colour code would read as a skip.
TEST(Msvc1Encoder, FlatColourComesBackExactAtEveryDepthAndQuality) {
  // 0x0C0000 and 0x08F0A8 are the red 1 cases: 0x0C >> 3 and 0x08 >> 3 both give 1.
  const uint32_t colours[] = {0x000000, 0xFFFFFF, 0x0C0000, 0x08F0A8, 0x3A6EA5, 0xFF0000};
  for (int depth : {8, 16, 24, 32}) {
    for (int quality : {0, 6550, 10000}) {
      for (uint32_t colour : colours) {
        g_flat = colour;
        auto dib = MakeDib(64, 48, depth, Flat);
        ASSERT_TRUE(dib);
        auto enc = Open(64, 48, depth, quality);
        Decoder dec(64, 48);
        const Picture555 pic = EncodeDecode(*enc, dec, *dib);
        const Picture555 ref = Reference(64, 48, Flat);
        EXPECT_EQ(pic.px, ref.px) << "depth " << depth << " quality " << quality << " colour "
                                  << std::hex << colour;
      }
    }
  }
}

// Every block's error stays within the quality's limit, or within the best
// that four quarters of two colours can do where no cheaper mode meets it.
TEST(Msvc1Encoder, PictureComesBackWithinTheErrorTheQualityAllows) {
  const int w = 320, h = 240;
  const Picture555 ref = Reference(w, h, NaturalPicture);
  auto dib = MakeDib(w, h, 32, NaturalPicture);
  // Starting values for the comparisons between qualities: any non-empty frame is larger than 0,
  // and -1 marks that there is no earlier error, as a sum of squares cannot be negative.
  size_t lastSize = 0;
  double lastError = -1;
  // The qualities must stay in ascending order, because each pass is compared with the one before
  // it.
  for (int quality : {0, 3000, 6550, 9000, 10000}) {
    // A new encoder and decoder for each quality make every measured frame a first frame, so no
    // size is lowered by blocks skipped against an earlier picture.
    auto enc = Open(w, h, 32, quality);
    Decoder dec(w, h);
    plat::EncodedFrame frame;
    const Picture555 pic = EncodeDecode(*enc, dec, *dib, &frame);
    const int limit = plat::msvc1::BlockErrorLimit(quality);
    double total = 0;
    int over = 0;
    for (int by = 0; by < h / 4; ++by) {
      for (int bx = 0; bx < w / 4; ++bx) {
        const int e = BlockSse(pic, ref, bx, by);
        total += e;
        // With a limit of 40 and a best quarter error of 10, a block may still have an error of
        // 40, since a cheaper mode was good enough. With a best quarter error of 55 the block may
        // reach 55, and 56 counts as over.
        if (e > std::max(limit, BestQuarterSse(ref, bx, by))) ++over;
      }
    }
    EXPECT_EQ(over, 0) << "quality " << quality << " limit " << limit;
    // Higher quality costs bytes and buys accuracy.
    EXPECT_GT(frame.data.size(), lastSize) << "quality " << quality;
    if (lastError >= 0) {
      EXPECT_LT(total, lastError) << "quality " << quality;
    }
    lastSize = frame.data.size();
    lastError = total;
  }
  EXPECT_EQ(plat::msvc1::BlockErrorLimit(10000), 0);
  EXPECT_GT(plat::msvc1::BlockErrorLimit(0), plat::msvc1::BlockErrorLimit(6550));
}

// The error limit at quality 10000 is 0, so a block may only use a mode that reproduces it
// exactly. DesktopPicture is drawn so that four quarters of two colours always can.
TEST(Msvc1Encoder, TwoColoursPerQuarterComeBackExactAtBestQuality) {
  auto dib = MakeDib(320, 240, 24, DesktopPicture);
  auto enc = Open(320, 240, 24, 10000);
  Decoder dec(320, 240);
  EXPECT_EQ(EncodeDecode(*enc, dec, *dib).px, Reference(320, 240, DesktopPicture).px);
}

TEST(Msvc1Encoder, SamePictureFromEveryDepth) {
  // DesktopPicture returns just five colours, so it fits the 256-entry palette that the 8-bit DIB
  // needs.
  const Picture555 ref = Reference(320, 240, DesktopPicture);
  for (int depth : {8, 16, 24, 32}) {
    auto dib = MakeDib(320, 240, depth, DesktopPicture);
    ASSERT_TRUE(dib) << depth;
    auto enc = Open(320, 240, depth, 10000);
    Decoder dec(320, 240);
    EXPECT_EQ(EncodeDecode(*enc, dec, *dib).px, ref.px) << "depth " << depth;
  }
}

TEST(Msvc1Encoder, FrameWithNoChangeDecodesToThePreviousFrame) {
  for (int quality : {6550, 10000}) {
    auto dib = MakeDib(320, 240, 32, NaturalPicture);
    // The interval of 10 keeps the second frame from being due as a key frame, which could not
    // consist of skips.
    auto enc = Open(320, 240, 32, quality, 10);
    Decoder dec(320, 240);
    plat::EncodedFrame first, second;
    const Picture555 a = EncodeDecode(*enc, dec, *dib, &first);
    const Picture555 b = EncodeDecode(*enc, dec, *dib, &second);
    EXPECT_TRUE(first.keyFrame);
    EXPECT_FALSE(second.keyFrame);
    EXPECT_EQ(a.px, b.px);
    // Nothing but skip codes: 2 bytes per run of up to 1023 blocks.
    EXPECT_EQ(second.data.size(), 2u * ((80 * 60 + 1022) / 1023)) << "quality " << quality;
  }
}

// A moving area between key frames: the decoder follows the picture, key
// frames come at the interval, and a key frame decodes on a fresh decoder.
TEST(Msvc1Encoder, KeyFramesAtTheIntervalDecodeOnTheirOwn) {
  struct Case { int interval; std::vector<bool> keys; };
  // Interval 3 puts key frames at 0, 3 and 6. Intervals 1 and 0 both make every frame a key frame.
  const Case cases[] = {
      {3, {true, false, false, true, false, false, true}},
      {1, {true, true, true, true}},
      {0, {true, true, true}},
  };
  for (const Case& c : cases) {
    // Best quality allows the decoded frames to be compared with the reference word for word.
    auto enc = Open(320, 240, 32, 10000, c.interval);
    Decoder running(320, 240);
    for (size_t i = 0; i < c.keys.size(); ++i) {
      g_shift = static_cast<int>(i) * 7;
      auto dib = MakeDib(320, 240, 32, MovingDesktop);
      plat::EncodedFrame frame;
      const Picture555 pic = EncodeDecode(*enc, running, *dib, &frame);
      EXPECT_EQ(frame.keyFrame, c.keys[i]) << "interval " << c.interval << " frame " << i;
      EXPECT_EQ(pic.px, Reference(320, 240, MovingDesktop).px) << "frame " << i;
      if (frame.keyFrame) {
        Decoder fresh(320, 240);
        Picture555 alone;
        std::string error;
        ASSERT_TRUE(fresh.Decode(frame.data, alone, error)) << error;
        EXPECT_EQ(alone.px, pic.px) << "key frame " << i;
      } else {
        // The smallest code that paints a block takes 2 bytes, so painting all 4800 blocks would
        // need at least 9600. A frame below that must contain skips.
        EXPECT_LT(frame.data.size(), 320u * 240 / 16 * 2) << "frame " << i << " was not skipped";
      }
    }
  }
}

// Pixels are compared and not bytes, so the streams may differ between thread counts. The lossy
// quality checks that the loss is the same too.
TEST(Msvc1Encoder, BandsOnSeveralThreadsDecodeToTheSamePicture) {
  const int w = 640, h = 480;
  for (int quality : {3000, 10000}) {
    auto one = Open(w, h, 32, quality, 5, 1);
    auto four = Open(w, h, 32, quality, 5, 4);
    Decoder d1(w, h), d4(w, h);
    for (int i = 0; i < 3; ++i) {
      g_shift = i * 5;
      // The middle frame replaces the whole picture, so frames 1 and 2 have large changes to code
      // although only frame 0 is due as a key frame.
      auto dib = MakeDib(w, h, 32, i == 1 ? NaturalPicture : MovingDesktop);
      EXPECT_EQ(EncodeDecode(*one, d1, *dib).px, EncodeDecode(*four, d4, *dib).px)
          << "quality " << quality << " frame " << i;
    }
  }
}

TEST(Msvc1Encoder, RefusesAFrameOfAnotherFormatAndStaysUsable) {
  auto enc = Open(64, 48, 32, 6550);
  plat::EncodedFrame out;
  std::string error;
  // 68 is itself a multiple of 4, so the refusal has to come from the mismatch with the encoder's
  // own width.
  auto wrongSize = plat::PackedDib::Create(68, 48, 32);
  EXPECT_FALSE(enc->Encode(*wrongSize, out, error));
  EXPECT_FALSE(error.empty());
  auto wrongDepth = plat::PackedDib::Create(64, 48, 24);
  // Cleared so that the message of the first refusal cannot satisfy the check on the second.
  error.clear();
  EXPECT_FALSE(enc->Encode(*wrongDepth, out, error));
  EXPECT_FALSE(error.empty());
  g_flat = 0x3A6EA5;
  auto dib = MakeDib(64, 48, 32, Flat);
  Decoder dec(64, 48);
  plat::EncodedFrame frame;
  EXPECT_EQ(EncodeDecode(*enc, dec, *dib, &frame).px, Reference(64, 48, Flat).px);
  EXPECT_TRUE(frame.keyFrame);  // the first frame coded is still a key frame
}
