// Reading AVI files: every catalogue entry's recording decodes, position by
// position, into the pictures that were recorded; damaged and foreign files
// give a result code or no frame, never a crash or a hang.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

#include "platform/ffmpeg/avi_read.h"
#include "tests/platform_ffmpeg/avi_test_util.h"
#include "tests/platform_ffmpeg/decode_util.h"

using namespace plat;

namespace {

std::vector<ICINFO> Catalogue() {
  std::vector<ICINFO> all;
  ICINFO info;
  for (uint32_t i = 0; ICInfo(ICTYPE_VIDEO, i, info); ++i) all.push_back(info);
  return all;
}

bool Lossless(FOURCC h) {
  for (const char* c : {"ULRG", "HFYU", "FFV1", "ZMBV", "MPNG", "DIB "})
    if (FourccText(h) == c) return true;
  return false;
}

// The DIB as the tests' top-down picture.
testdec::Image ToImage(const BitmapInfoHeader* h) {
  testdec::Image img;
  img.width = h->biWidth;
  img.height = h->biHeight;
  const auto* bits = reinterpret_cast<const uint8_t*>(h) + h->biSize;
  const size_t row = DibRowSize(h->biWidth, h->biBitCount);
  const int bpp = h->biBitCount / 8;
  for (int y = 0; y < img.height; ++y) {
    const uint8_t* src = bits + row * static_cast<size_t>(img.height - 1 - y);
    for (int x = 0; x < img.width; ++x)
      img.bgr.insert(img.bgr.end(), src + bpp * x, src + bpp * x + 3);
  }
  return img;
}

std::vector<uint8_t> Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& b) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

}  // namespace

// Frames at positions 0 1 4 5: positions 2 and 3 are empty chunks and show
// the frame of position 1, as players show them; position 6 is past the end.
TEST(AviRead, EveryEntryDecodesEveryPositionIntoItsPicture) {
  testavi::TempDir dir;
  const std::vector<int> positions = {0, 1, 4, 5};
  const std::vector<int> shown = {0, 1, 1, 1, 4, 5};  // position whose picture each shows
  for (const ICINFO& e : Catalogue()) {
    const std::string code = FourccText(e.fccHandler);
    SCOPED_TRACE(code);
    testavi::Recording r;
    r.handler = e.fccHandler;
    r.positions = positions;
    const std::string path = dir.File(code + ".avi");
    ASSERT_EQ(testavi::Record(path, r), "");

    PAVIFILE file;
    ASSERT_EQ(AVIFileOpen(file, path, OF_READ), AVIERR_OK);
    PAVISTREAM video, none;
    ASSERT_EQ(AVIFileGetStream(file, video, streamtypeVIDEO, 0), AVIERR_OK);
    EXPECT_EQ(AVIFileGetStream(file, none, streamtypeAUDIO, 0), AVIERR_NODATA);
    EXPECT_EQ(AVIFileGetStream(file, none, streamtypeVIDEO, 1), AVIERR_NODATA);
    EXPECT_EQ(AVIStreamStart(video), 0);
    EXPECT_EQ(AVIStreamLength(video), 6);
    EXPECT_EQ(AVIStreamEnd(video), 6);
    AVISTREAMINFO info;
    ASSERT_EQ(AVIStreamInfo(video, info), AVIERR_OK);
    EXPECT_EQ(info.fccType, streamtypeVIDEO);
    EXPECT_EQ(info.dwRate / info.dwScale, 10u);
    EXPECT_EQ(info.rcFrame.right, 320);
    EXPECT_EQ(info.rcFrame.bottom, 200);
    EXPECT_EQ(AVIStreamWrite(video, 6, 1, "x", 1, 0), AVIERR_READONLY);

    PGETFRAME frames = AVIStreamGetFrameOpen(video);
    ASSERT_TRUE(frames) << AVIStreamGetFrameErrorText(frames);
    const int tolerance = Lossless(e.fccHandler) ? 0 : 40;
    for (int p = 0; p < 6; ++p) {
      const BitmapInfoHeader* h = AVIStreamGetFrame(frames, p);
      ASSERT_TRUE(h) << "position " << p << ": " << AVIStreamGetFrameErrorText(frames);
      EXPECT_EQ(h->biBitCount, 24);
      EXPECT_EQ(h->biCompression, BI_RGB);
      ASSERT_EQ(h->biWidth, 320);
      ASSERT_EQ(h->biHeight, 200);
      EXPECT_LE(testdec::BarError(ToImage(h), 4, shown[p] * r.shiftPerPosition), tolerance)
          << "position " << p;
    }
    EXPECT_EQ(AVIStreamGetFrame(frames, 6), nullptr);
    EXPECT_EQ(AVIStreamGetFrame(frames, -1), nullptr);
    // Going back decodes again from the key frame before.
    const BitmapInfoHeader* again = AVIStreamGetFrame(frames, 1);
    ASSERT_TRUE(again);
    EXPECT_LE(testdec::BarError(ToImage(again), 4, 1 * r.shiftPerPosition), tolerance);
    // 32-bit frames on request.
    BitmapInfoHeader wanted;
    wanted.biBitCount = 32;
    PGETFRAME frames32 = AVIStreamGetFrameOpen(video, &wanted);
    ASSERT_TRUE(frames32);
    const BitmapInfoHeader* h32 = AVIStreamGetFrame(frames32, 4);
    ASSERT_TRUE(h32) << AVIStreamGetFrameErrorText(frames32);
    EXPECT_EQ(h32->biBitCount, 32);
    EXPECT_LE(testdec::BarError(ToImage(h32), 4, 4 * r.shiftPerPosition), tolerance);
  }
}

// Files that are not AVI files, or not whole ones, through the path and the
// memory entry alike.
TEST(AviRead, ForeignAndDamagedFiles) {
  testavi::TempDir dir;
  const std::string good = dir.File("good.avi");
  testavi::Recording r;
  r.handler = mmioFOURCC('M', 'S', 'V', 'C');
  r.positions = {0, 1, 2, 3, 4, 5, 6, 7};
  ASSERT_EQ(testavi::Record(good, r), "");
  const std::vector<uint8_t> bytes = Bytes(good);

  WriteBytes(dir.File("empty.avi"), {});
  WriteBytes(dir.File("text.avi"), std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', '\n'});
  std::vector<uint8_t> header(bytes.begin(), bytes.begin() + 200);
  WriteBytes(dir.File("header-cut.avi"), header);

  struct Case {
    const char* name;
    HRESULT open;
  };
  for (const Case& c : {Case{"missing.avi", AVIERR_FILEOPEN}, Case{"empty.avi", AVIERR_BADFORMAT},
                        Case{"text.avi", AVIERR_BADFORMAT}, Case{"header-cut.avi", AVIERR_BADFORMAT}}) {
    SCOPED_TRACE(c.name);
    PAVIFILE file;
    EXPECT_EQ(AVIFileOpen(file, dir.File(c.name), OF_READ), c.open);
    EXPECT_FALSE(file);
    const std::vector<uint8_t> b = Bytes(dir.File(c.name));
    if (c.open != AVIERR_FILEOPEN) {
      EXPECT_EQ(AviDecodeAllFrames(b.data(), b.size()).open, c.open);
    }
  }
  PAVIFILE folder;
  EXPECT_EQ(AVIFileOpen(folder, dir.File(""), OF_READ), AVIERR_FILEOPEN);

  // Cut in the middle of the frames: the frames before the cut decode, then
  // there are no more; the header's count is what the file claims.
  std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(bytes.size() / 2));
  WriteBytes(dir.File("cut.avi"), cut);
  const AviDecodeAllResult whole = AviDecodeAllFrames(good);
  EXPECT_EQ(whole.open, AVIERR_OK);
  EXPECT_TRUE(whole.hasVideo);
  EXPECT_EQ(whole.length, 8);
  EXPECT_EQ(whole.frames, 8);
  const AviDecodeAllResult half = AviDecodeAllFrames(dir.File("cut.avi"));
  EXPECT_EQ(half.open, AVIERR_OK);
  EXPECT_GT(half.frames, 0);
  EXPECT_LT(half.frames, 8);
  const AviDecodeAllResult inMemory = AviDecodeAllFrames(cut.data(), cut.size());
  EXPECT_EQ(inMemory.frames, half.frames);

  // Every byte of the stream data flipped in turn would take long; a few
  // spread corruptions must end in frames or none, never a crash.
  for (size_t at : {size_t{300}, bytes.size() / 3, bytes.size() / 2, bytes.size() - 40}) {
    std::vector<uint8_t> bad = bytes;
    for (size_t i = at; i < std::min(bad.size(), at + 16); ++i) bad[i] ^= 0xA5;
    const AviDecodeAllResult res = AviDecodeAllFrames(bad.data(), bad.size());
    EXPECT_LE(res.frames, 8) << "corrupted at " << at;
  }
}

// An AVI with sound only: it opens, has an audio stream and no video stream.
TEST(AviRead, SoundOnlyFileHasNoVideoStream) {
  testavi::TempDir dir;
  const std::string path = dir.File("sound.avi");
  const std::string cmd = "ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=0.5 -c:a pcm_s16le '" +
                          path + "' 2>/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  PAVIFILE file;
  ASSERT_EQ(AVIFileOpen(file, path, OF_READ), AVIERR_OK);
  PAVISTREAM video, audio;
  EXPECT_EQ(AVIFileGetStream(file, video, streamtypeVIDEO, 0), AVIERR_NODATA);
  EXPECT_FALSE(video);
  ASSERT_EQ(AVIFileGetStream(file, audio, streamtypeAUDIO, 0), AVIERR_OK);
  AVISTREAMINFO info;
  ASSERT_EQ(AVIStreamInfo(audio, info), AVIERR_OK);
  EXPECT_EQ(info.fccType, streamtypeAUDIO);
  EXPECT_FALSE(AVIStreamGetFrameOpen(audio));
  EXPECT_EQ(AVIStreamLength(video), -1);
  EXPECT_FALSE(AviDecodeAllFrames(path).hasVideo);
}

// A file opened for reading takes no new streams; a written file has none to read.
TEST(AviRead, ReadAndWriteHandlesStayApart) {
  testavi::TempDir dir;
  const std::string path = dir.File("a.avi");
  ASSERT_EQ(testavi::Record(path, testavi::Recording{}), "");
  PAVIFILE read, written;
  PAVISTREAM s;
  ASSERT_EQ(AVIFileOpen(read, path, OF_READ), AVIERR_OK);
  auto first = testpic::MakeBars(320, 200, 24);
  EXPECT_EQ(AVIFileCreateStream(read, s, testavi::VideoHeader(*first, 10)), AVIERR_READONLY);
  ASSERT_EQ(AVIFileOpen(written, dir.File("b.avi"), OF_WRITE | OF_CREATE), AVIERR_OK);
  EXPECT_EQ(AVIFileGetStream(written, s, streamtypeVIDEO, 0), AVIERR_UNSUPPORTED);
}

// Damage of every kind a file meets (bytes flipped, sizes set to their
// largest value, cuts anywhere) in recordings of several coders: each ends
// in a result code or in frames, never in a crash, a hang or a huge allocation.
TEST(AviRead, RandomDamageNeverCrashes) {
  testavi::TempDir dir;
  std::mt19937 random(20261221);
  for (const char* code : {"MSVC", "H264", "MJPG", "DIB ", "ZMBV"}) {
    SCOPED_TRACE(code);
    testavi::Recording r;
    r.handler = mmioFOURCC(code[0], code[1], code[2], code[3]);
    r.width = 64;
    r.height = 48;
    r.positions = {0, 1, 2, 4, 5, 6};
    const std::string path = dir.File(std::string(code, 4) + ".avi");
    bool present = false;
    ICINFO info;
    for (uint32_t i = 0; ICInfo(ICTYPE_VIDEO, i, info); ++i) present |= info.fccHandler == r.handler;
    if (!present) continue;
    ASSERT_EQ(testavi::Record(path, r), "");
    const std::vector<uint8_t> bytes = Bytes(path);
    for (int round = 0; round < 150; ++round) {
      std::vector<uint8_t> bad = bytes;
      switch (round % 3) {
        case 0:  // a few bytes flipped
          for (int k = 0; k < 4; ++k) bad[random() % bad.size()] ^= static_cast<uint8_t>(1 + random() % 255);
          break;
        case 1: {  // a 32-bit field (a size, a count) at its largest
          const size_t at = 4 * (random() % (bad.size() / 4));
          for (size_t k = at; k < std::min(at + 4, bad.size()); ++k) bad[k] = 0xFF;
          break;
        }
        default:  // cut
          bad.resize(12 + random() % (bad.size() - 12));
      }
      const AviDecodeAllResult res = AviDecodeAllFrames(bad.data(), bad.size());
      if (res.open == AVIERR_OK && res.hasVideo) {
        EXPECT_LE(res.frames, std::max(res.length, 0));
      }
    }
  }
}

// 16-bit frames (uncompressed 5-5-5, as Microsoft Video 1 decodes too) come
// out as 24-bit pictures with each channel widened exactly (c << 3 | c >> 2):
// every one of the 32768 values, in rows whose length is no multiple of the
// eight pixels the fast path takes at a time.
TEST(AviRead, FiveFiveFivePixelsWidenExactly) {
  testavi::TempDir dir;
  const int w = 261, h = 128;
  auto frame = PackedDib::Create(w, h, 16);
  ASSERT_TRUE(frame);
  auto value = [&](int x, int y) { return static_cast<uint16_t>((y * w + x) % 32768); };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint16_t v = value(x, y);
      std::memcpy(frame->TopRow(y) + 2 * x, &v, 2);
    }
  const std::string path = dir.File("555.avi");
  AVIFileInit();
  PAVIFILE file;
  PAVISTREAM stream, compressed;
  ASSERT_EQ(AVIFileOpen(file, path, OF_WRITE | OF_CREATE), AVIERR_OK);
  ASSERT_EQ(AVIFileCreateStream(file, stream, testavi::VideoHeader(*frame, 10)), AVIERR_OK);
  AVICOMPRESSOPTIONS options = testavi::Options(mmioFOURCC('D', 'I', 'B', ' '));
  ASSERT_EQ(AVIMakeCompressedStream(compressed, stream, &options), AVIERR_OK);
  ASSERT_EQ(AVIStreamSetFormat(compressed, 0, frame->Data(), static_cast<int32_t>(frame->FormatSize())),
            AVIERR_OK);
  ASSERT_EQ(AVIStreamWrite(compressed, 0, 1, frame->Bits(),
                           static_cast<int32_t>(frame->Header()->biSizeImage), 0),
            AVIERR_OK);
  AVIFileRelease(file);
  AVIStreamRelease(stream);
  AVIStreamRelease(compressed);
  AVIFileExit();

  PAVIFILE in;
  ASSERT_EQ(AVIFileOpen(in, path, OF_READ), AVIERR_OK);
  PAVISTREAM video;
  ASSERT_EQ(AVIFileGetStream(in, video, streamtypeVIDEO, 0), AVIERR_OK);
  PGETFRAME frames = AVIStreamGetFrameOpen(video);
  ASSERT_TRUE(frames);
  const std::shared_ptr<const PackedDib> got = AVIStreamGetFrameShared(frames, 0);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->Depth(), 24);
  auto widen = [](int c) { return (c << 3) | (c >> 2); };
  int wrong = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint16_t v = value(x, y);
      const uint8_t* p = got->TopRow(y) + 3 * x;
      wrong += p[0] != widen(v & 31) || p[1] != widen((v >> 5) & 31) || p[2] != widen((v >> 10) & 31);
    }
  EXPECT_EQ(wrong, 0);
}
