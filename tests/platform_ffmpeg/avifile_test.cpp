// The AVI service writing real files with every catalogue entry, checked by
// reopening them with libavformat and with ffprobe.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>

#include "platform/ffmpeg/avifile.h"
#include "tests/platform_ffmpeg/avi_test_util.h"
#include "tests/platform_ffmpeg/decode_util.h"

using namespace plat;

namespace {

// Asks for entries by index from 0 until ICInfo says no, so an added entry is tested without
// touching the loops. It does need a line in kCodecNames, because the lookup there uses at(),
// which throws for a missing key.
std::vector<ICINFO> Catalogue() {
  std::vector<ICINFO> all;
  ICINFO info;
  for (uint32_t i = 0; ICInfo(ICTYPE_VIDEO, i, info); ++i) all.push_back(info);
  return all;
}

// Keys are the four-character handler codes as FourccText gives them, so the space in "DIB "
// matters. Values are the codec names expected both from ReadAvi and from ffprobe.
const std::map<std::string, std::string> kCodecNames = {
    {"H264", "h264"},    {"MJPG", "mjpeg"},   {"MSVC", "msvideo1"}, {"FMP4", "mpeg4"},
    {"ULRG", "utvideo"}, {"HFYU", "huffyuv"}, {"FFV1", "ffv1"},     {"ZMBV", "zmbv"},
    {"MPNG", "png"},     {"DIB ", "rawvideo"}};
// Entries listed here must give back the bars with an error of 0; the others are allowed up to 40.
const std::set<std::string> kLossless = {"ULRG", "HFYU", "FFV1", "ZMBV", "MPNG", "DIB "};
// Entries listed here are expected to have key frames only at the set interval; for the others
// each packet must be flagged as a key frame.
const std::set<std::string> kInterFrame = {"H264", "MSVC", "FMP4", "FFV1", "ZMBV"};

// The output format puts one key=value pair on a line without section markers. That is why callers
// search for "nb_frames=10\n" with the line end: without it, 100 would match as well. The quotes
// keep a file name with a space, such as "24-DIB .avi", in one piece.
std::string Probe(const std::string& path, const std::string& entries) {
  return testdec::Ffprobe("-select_streams v:0 -show_entries " + entries +
                          " -of default=noprint_wrappers=1 '" + path + "'");
}

std::vector<uint8_t> Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Reads four bytes, lowest first: 0F 00 00 00 gives 15. The top byte is widened to unsigned before
// its shift, since a promoted int would run into the sign bit from 0x80 on. The index is not
// checked, so at + 3 must lie inside the vector.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24);
}

// Compares byte by byte and knows nothing of chunk borders, so it returns the first place where
// the four bytes occur, even inside other data. Input shorter than four bytes skips the loop and
// gives npos.
size_t Find(const std::vector<uint8_t>& b, const char* id, size_t from = 0) {
  for (size_t i = from; i + 4 <= b.size(); ++i)
    if (std::equal(id, id + 4, b.begin() + static_cast<ptrdiff_t>(i))) return i;
  return std::string::npos;
}

}  // namespace

// Frames at positions 0 1 2 5 6 9: the gaps stay as empty frames, so the file
// is ten frames and one second long at rate 10; every written frame decodes
// to its picture, the right way up and in the right colours.
TEST(AviFile, EveryEntryAtEveryDepthKeepsPicturesAndTimeAxis) {
  testavi::TempDir dir;
  // Six frames over ten positions: 3, 4, 7 and 8 are left out, giving one gap in the middle and
  // one just before the last frame.
  const std::vector<int> positions = {0, 1, 2, 5, 6, 9};
  for (const ICINFO& e : Catalogue()) {
    const std::string code = FourccText(e.fccHandler);
    for (int depth : {8, 16, 24, 32}) {
      SCOPED_TRACE(code + " at " + std::to_string(depth) + " bits");
      testavi::Recording r;
      r.handler = e.fccHandler;
      r.depth = depth;
      r.positions = positions;
      const std::string path = dir.File(std::to_string(depth) + "-" + code + ".avi");
      // An assertion ends the whole test here, since nothing after it makes sense without a file;
      // the expectations below let the remaining entries and depths run on.
      ASSERT_EQ(testavi::Record(path, r), "");

      testdec::FileInfo info;
      std::string error;
      ASSERT_TRUE(testdec::ReadAvi(path, info, error)) << error;
      EXPECT_EQ(info.codecName, kCodecNames.at(code));
      EXPECT_EQ(info.width, 320);
      EXPECT_EQ(info.height, 200);
      EXPECT_EQ(info.rateNum, 10);
      EXPECT_EQ(info.rateDen, 1);
      // The header counts positions, not written frames: the last position 9 plus one gives 10,
      // and 10 frames at rate 10 last 1.0 second.
      EXPECT_EQ(info.headerFrames, 10);
      EXPECT_NEAR(info.durationSeconds, 1.0, 1e-9);
      // Only the six written frames come back as packets, each stamped with its own position, so
      // the gaps show up as jumps in the timestamps.
      EXPECT_EQ(info.packetPts, std::vector<int64_t>(positions.begin(), positions.end()));
      // A key frame every 5 written frames where the coder has inter frames.
      const std::vector<bool> keys = kInterFrame.count(code)
                                         ? std::vector<bool>{true, false, false, false, false, true}
                                         : std::vector<bool>(6, true);
      // The interval counts written frames and not positions: the second key frame is the sixth
      // frame written, which sits at position 9, not at position 5.
      EXPECT_EQ(info.keyFrames, keys);
      // This has to stop the test on a mismatch, because the loop below indexes the frames by the
      // positions' count.
      ASSERT_EQ(info.frames.size(), positions.size());
      const int tolerance = kLossless.count(code) ? 0 : 40;
      // The expected shift is position times 4, matching the default shiftPerPosition that Record
      // used. The frame at position 9 must show bars moved by 36 pixels, so a swapped or repeated
      // frame is noticed even when the count is right.
      for (size_t i = 0; i < positions.size(); ++i)
        EXPECT_LE(testdec::BarError(info.frames[i], 4, positions[i] * 4), tolerance)
            << "position " << positions[i];

      // The same facts are read a second time through ffprobe, so that the test doesn't rest on
      // the helper's reading alone.
      const std::string probe =
          Probe(path, "stream=codec_name,width,height,r_frame_rate,nb_frames,duration");
      EXPECT_NE(probe.find("codec_name=" + kCodecNames.at(code)), std::string::npos) << probe;
      EXPECT_NE(probe.find("r_frame_rate=10/1"), std::string::npos) << probe;
      EXPECT_NE(probe.find("nb_frames=10\n"), std::string::npos) << probe;
      EXPECT_NE(probe.find("duration=1.000000"), std::string::npos) << probe;
    }
  }
}

// The header values of the stream: rate and scale, the suggested buffer size,
// the frame rectangle, the quality and the stream name.
TEST(AviFile, HeaderValuesGoIntoTheFile) {
  testavi::TempDir dir;
  const std::string path = dir.File("header.avi");
  auto first = testpic::MakeBars(320, 200, 24);
  AVISTREAMINFO info = testavi::VideoHeader(*first, 15);
  info.dwScale = 2;  // 7.5 frames per second
  info.rcFrame = {0, 0, 320, 200};
  const std::u16string name = u"屏幕录像";
  std::copy(name.begin(), name.end(), info.szName);
  PAVIFILE file;
  PAVISTREAM stream, compressed;
  ASSERT_EQ(AVIFileOpen(file, path, OF_WRITE | OF_CREATE), AVIERR_OK);
  ASSERT_EQ(AVIFileCreateStream(file, stream, info), AVIERR_OK);
  AVICOMPRESSOPTIONS options = testavi::Options(mmioFOURCC('M', 'J', 'P', 'G'));
  ASSERT_EQ(AVIMakeCompressedStream(compressed, stream, &options), AVIERR_OK);
  ASSERT_EQ(AVIStreamSetFormat(compressed, 0, first->Data(), static_cast<int32_t>(first->FormatSize())),
            AVIERR_OK);
  // Position 2 is skipped on purpose: three frames are written, yet the length must come out as 4.
  for (int pos : {0, 1, 3})
    ASSERT_EQ(AVIStreamWrite(compressed, pos, 1, first->Bits(), static_cast<int32_t>(first->Header()->biSizeImage), 0),
              AVIERR_OK);
  AVISTREAMINFO now;
  // The handler expected here was given only in the compression options, not in the stream header,
  // so this shows that the compressed stream reports its own values and not a copy of the source's
  // header.
  ASSERT_EQ(AVIStreamInfo(compressed, now), AVIERR_OK);
  EXPECT_EQ(now.dwLength, 4u);
  EXPECT_EQ(now.fccHandler, mmioFOURCC('M', 'J', 'P', 'G'));
  // The file is read back only after all three handles are released, because the releases are what
  // finish it.
  AVIStreamRelease(compressed);
  AVIStreamRelease(stream);
  AVIFileRelease(file);

  const std::string probe = Probe(path, "stream=r_frame_rate,nb_frames,duration:stream_tags=title");
  EXPECT_NE(probe.find("r_frame_rate=15/2"), std::string::npos) << probe;
  EXPECT_NE(probe.find("nb_frames=4\n"), std::string::npos) << probe;
  // The name was handed over as UTF-16 and is searched for here as a narrow string in ffprobe's
  // output, so its conversion on the way into the file is tested too.
  EXPECT_NE(probe.find("TAG:title=屏幕录像"), std::string::npos) << probe;

  const auto bytes = Bytes(path);
  const size_t strh = Find(bytes, "strh");
  ASSERT_NE(strh, std::string::npos);
  // Skips the four-byte chunk id and the four-byte size, so that d is the start of the stream
  // header's data and the offsets below count from there.
  const size_t d = strh + 8;
  EXPECT_EQ(U32(bytes, d), streamtypeVIDEO);
  EXPECT_EQ(U32(bytes, d + 4), mmioFOURCC('M', 'J', 'P', 'G'));
  EXPECT_EQ(U32(bytes, d + 20), 2u);   // dwScale
  EXPECT_EQ(U32(bytes, d + 24), 15u);  // dwRate
  EXPECT_EQ(U32(bytes, d + 32), 4u);   // dwLength
  // The file may announce a larger buffer than the header suggested, but not a smaller one than a
  // raw frame needs.
  EXPECT_GE(U32(bytes, d + 36), first->Header()->biSizeImage);  // dwSuggestedBufferSize
  EXPECT_EQ(U32(bytes, d + 40), 6550u);                         // dwQuality
  EXPECT_EQ(U32(bytes, d + 48), 0u);                            // rcFrame left, top
  // The rectangle is stored as 16-bit values, so one 32-bit read covers two of them: right 320 in
  // the low half and bottom 200 in the high half.
  EXPECT_EQ(U32(bytes, d + 52), 320u | (200u << 16));           // rcFrame right, bottom
}

// A header's dwStart moves no position: the compressed stream and the file
// agree that the first frame is at position 0.
TEST(AviFile, StartInTheHeaderLeavesPositionsFromZero) {
  testavi::TempDir dir;
  const std::string path = dir.File("start.avi");
  auto first = testpic::MakeBars(320, 200, 24);
  AVISTREAMINFO info = testavi::VideoHeader(*first, 10);
  // Were the start added to the positions, the three frames written below would give a length of 6
  // instead of the 3 expected from both the stream and the file.
  info.dwStart = 3;
  PAVIFILE file;
  PAVISTREAM stream, compressed;
  ASSERT_EQ(AVIFileOpen(file, path, OF_WRITE | OF_CREATE), AVIERR_OK);
  ASSERT_EQ(AVIFileCreateStream(file, stream, info), AVIERR_OK);
  AVICOMPRESSOPTIONS options = testavi::Options(mmioFOURCC('M', 'J', 'P', 'G'));
  ASSERT_EQ(AVIMakeCompressedStream(compressed, stream, &options), AVIERR_OK);
  ASSERT_EQ(AVIStreamSetFormat(compressed, 0, first->Data(), static_cast<int32_t>(first->FormatSize())),
            AVIERR_OK);
  for (int pos : {0, 1, 2}) {
    // Starting from 0 makes the later check for 1 prove that the call itself filled in the count.
    int32_t written = 0;
    ASSERT_EQ(AVIStreamWrite(compressed, pos, 1, first->Bits(),
                             static_cast<int32_t>(first->Header()->biSizeImage), 0, &written),
              AVIERR_OK);
    EXPECT_EQ(written, 1) << "position " << pos;
  }
  AVISTREAMINFO now;
  ASSERT_EQ(AVIStreamInfo(compressed, now), AVIERR_OK);
  EXPECT_EQ(now.dwLength, 3u);
  AVIStreamRelease(compressed);
  AVIStreamRelease(stream);
  AVIFileRelease(file);
  const std::string probe = Probe(path, "stream=nb_frames");
  EXPECT_NE(probe.find("nb_frames=3\n"), std::string::npos) << probe;
}

// However the handles are released, the file comes out finished.
TEST(AviFile, AnyReleaseOrderFinishesTheFile) {
  testavi::TempDir dir;
  auto frame = testpic::MakeBars(320, 200, 16);
  for (int order = 0; order < 3; ++order) {
    SCOPED_TRACE("order " + std::to_string(order));
    const std::string path = dir.File("order" + std::to_string(order) + ".avi");
    {
      // The handles live in an inner block, so they are gone before the file is opened for
      // reading.
      PAVIFILE file;
      PAVISTREAM stream, compressed;
      ASSERT_EQ(AVIFileOpen(file, path, OF_WRITE | OF_CREATE), AVIERR_OK);
      ASSERT_EQ(AVIFileCreateStream(file, stream, testavi::VideoHeader(*frame, 10)), AVIERR_OK);
      AVICOMPRESSOPTIONS options = testavi::Options(mmioFOURCC('M', 'S', 'V', 'C'));
      ASSERT_EQ(AVIMakeCompressedStream(compressed, stream, &options), AVIERR_OK);
      ASSERT_EQ(AVIStreamSetFormat(compressed, 0, frame->Data(), static_cast<int32_t>(frame->FormatSize())),
                AVIERR_OK);
      for (int pos = 0; pos < 3; ++pos)
        ASSERT_EQ(AVIStreamWrite(compressed, pos, 1, frame->Bits(), static_cast<int32_t>(frame->Header()->biSizeImage), 0),
                  AVIERR_OK);
      // The hardest order: the file handle goes while both streams are still held, and the file
      // must nevertheless be complete once they follow. Each release also has to empty the
      // variable it was given, which the checks on the handles confirm.
      if (order == 0) {  // file first
        AVIFileRelease(file);
        EXPECT_FALSE(file);
        AVIStreamRelease(stream);
        AVIStreamRelease(compressed);
      } else if (order == 1) {  // file last
        AVIStreamRelease(stream);
        AVIStreamRelease(compressed);
        AVIFileRelease(file);
      } else {  // compressed, file, source
        AVIStreamRelease(compressed);
        AVIFileRelease(file);
        AVIStreamRelease(stream);
      }
      EXPECT_FALSE(stream);
      EXPECT_FALSE(compressed);
    }
    testdec::FileInfo info;
    std::string error;
    ASSERT_TRUE(testdec::ReadAvi(path, info, error)) << error;
    EXPECT_EQ(info.headerFrames, 3);
    EXPECT_EQ(info.frames.size(), 3u);
  }
}

// Chunks written to the file's own stream go in as they are: uncompressed
// DIB rows with their palette, read back the right way up.
TEST(AviFile, FileStreamTakesChunksAsStored) {
  testavi::TempDir dir;
  for (int depth : {8, 24}) {
    const std::string path = dir.File("raw" + std::to_string(depth) + ".avi");
    // Rows are filled up to a multiple of four bytes: 322 pixels take 324 bytes at 8 bits, and 966
    // bytes become 968 at 24 bits. A mistake in the row length would slant the picture and show up
    // in the bar comparison.
    auto frame = testpic::MakeBars(322, 201, depth);  // odd sizes: rows padded
    PAVIFILE file;
    PAVISTREAM stream;
    ASSERT_EQ(AVIFileOpen(file, path, OF_WRITE | OF_CREATE), AVIERR_OK);
    ASSERT_EQ(AVIFileCreateStream(file, stream, testavi::VideoHeader(*frame, 10)), AVIERR_OK);
    ASSERT_EQ(AVIStreamSetFormat(stream, 0, frame->Data(), static_cast<int32_t>(frame->FormatSize())),
              AVIERR_OK);
    // No compressor sits in between to decide on key frames, so the caller passes the flag itself.
    // Writing at position 1 with nothing at 0 also tests a gap at the very start.
    ASSERT_EQ(AVIStreamWrite(stream, 1, 1, frame->Bits(), static_cast<int32_t>(frame->Header()->biSizeImage),
                             AVIIF_KEYFRAME),
              AVIERR_OK);
    AVIStreamRelease(stream);
    AVIFileRelease(file);
    testdec::FileInfo info;
    std::string error;
    ASSERT_TRUE(testdec::ReadAvi(path, info, error)) << error;
    EXPECT_EQ(info.headerFrames, 2);  // the leading position stays as an empty frame
    EXPECT_EQ(info.packetPts, std::vector<int64_t>{1});
    ASSERT_EQ(info.frames.size(), 1u);
    // The rows are stored unchanged, so no colour error at all is accepted.
    EXPECT_EQ(testdec::BarError(info.frames[0], 2), 0);
  }
}

// Walks through the refusals in the order a recorder would meet them: open, stream, compressor,
// format, frame. Several steps retry on the same handle after a refusal, which shows that a failed
// call leaves the object usable.
TEST(AviFile, FailuresComeBackAsCodes) {
  testavi::TempDir dir;
  PAVIFILE file;
  EXPECT_EQ(AVIFileOpen(file, dir.File("missing/folder/x.avi"), OF_WRITE | OF_CREATE), AVIERR_FILEOPEN);
  EXPECT_FALSE(file);
  EXPECT_EQ(AVIFileOpen(file, dir.File(""), OF_WRITE | OF_CREATE), AVIERR_FILEOPEN);  // a folder
  EXPECT_EQ(AVIFileOpen(file, dir.File("r.avi"), OF_READ), AVIERR_FILEOPEN);  // missing, for reading
  // A name that looks like a URL is a file name in the current folder, never a protocol.
  const std::string urlish = dir.File("pipe:1.avi");
  ASSERT_EQ(AVIFileOpen(file, urlish, OF_WRITE | OF_CREATE), AVIERR_OK);
  AVIFileRelease(file);
  EXPECT_TRUE(std::filesystem::exists(urlish));

  // The width is picked for the format check further down: 322 is 4 times 80 plus 2, so it is not
  // a multiple of 4.
  auto frame = testpic::MakeBars(322, 200, 24);
  ASSERT_EQ(AVIFileOpen(file, dir.File("e.avi"), OF_WRITE | OF_CREATE), AVIERR_OK);
  PAVISTREAM stream, compressed;
  // With a rate of 0 no frame duration can be worked out, so the stream is refused. The file
  // itself stays open, and the next call creates a stream in it.
  AVISTREAMINFO noRate = testavi::VideoHeader(*frame, 0);
  EXPECT_EQ(AVIFileCreateStream(file, stream, noRate), AVIERR_BADPARAM);
  ASSERT_EQ(AVIFileCreateStream(file, stream, testavi::VideoHeader(*frame, 10)), AVIERR_OK);
  // This handler has no line in kCodecNames and stands for a compressor the service doesn't have.
  // The source stream is not used up by the failure, as the MSVC attempt on it succeeds.
  AVICOMPRESSOPTIONS unknown = testavi::Options(mmioFOURCC('I', 'V', '5', '0'));
  EXPECT_EQ(AVIMakeCompressedStream(compressed, stream, &unknown), AVIERR_NOCOMPRESSOR);
  EXPECT_FALSE(compressed);
  AVICOMPRESSOPTIONS msvc = testavi::Options(mmioFOURCC('M', 'S', 'V', 'C'));
  ASSERT_EQ(AVIMakeCompressedStream(compressed, stream, &msvc), AVIERR_OK);
  const int32_t image = static_cast<int32_t>(frame->Header()->biSizeImage);
  // A frame before any format has been set must fail, because the compressor doesn't know yet what
  // the bytes mean.
  EXPECT_EQ(AVIStreamWrite(compressed, 0, 1, frame->Bits(), image, 0), AVIERR_BADFORMAT);
  // Microsoft Video 1 takes no width that is not a multiple of 4.
  EXPECT_EQ(AVIStreamSetFormat(compressed, 0, frame->Data(), static_cast<int32_t>(frame->FormatSize())),
            AVIERR_BADFORMAT);
  // The searched words mean "a multiple of 4", so the text has to name the actual reason and not
  // just say that the format was refused.
  EXPECT_NE(AVIStreamErrorText(compressed).find("4 的倍数"), std::string::npos)
      << AVIStreamErrorText(compressed);  // the library's own words
  EXPECT_EQ(AVIStreamWrite(nullptr, 0, 1, frame->Bits(), image, 0), AVIERR_BADHANDLE);
}

// Mixes refused and accepted writes on one stream, then decodes the file to show that only the
// accepted frames got in.
TEST(AviFile, WritesTheCompressorCannotTakeAreRefused) {
  testavi::TempDir dir;
  auto frame = testpic::MakeBars(320, 200, 32);
  PAVIFILE file;
  PAVISTREAM stream, compressed;
  ASSERT_EQ(AVIFileOpen(file, dir.File("w.avi"), OF_WRITE | OF_CREATE), AVIERR_OK);
  ASSERT_EQ(AVIFileCreateStream(file, stream, testavi::VideoHeader(*frame, 10)), AVIERR_OK);
  AVICOMPRESSOPTIONS options = testavi::Options(mmioFOURCC('M', 'J', 'P', 'G'));
  ASSERT_EQ(AVIMakeCompressedStream(compressed, stream, &options), AVIERR_OK);
  ASSERT_EQ(AVIStreamSetFormat(compressed, 0, frame->Data(), static_cast<int32_t>(frame->FormatSize())),
            AVIERR_OK);
  const int32_t image = static_cast<int32_t>(frame->Header()->biSizeImage);
  // Set to -1 so that the 0 expected after the refusal must come from the call.
  int32_t written = -1;
  // Half an image's bytes can't fill the frame the format describes. The refusal leaves position 0
  // free: the correct write to it below still counts as 1.
  EXPECT_EQ(AVIStreamWrite(compressed, 0, 1, frame->Bits(), image / 2, 0, &written), AVIERR_BADSIZE);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(AVIStreamWrite(compressed, 0, 1, nullptr, image, 0), AVIERR_BADPARAM);
  EXPECT_EQ(AVIStreamWrite(compressed, 0, 1, frame->Bits(), image, 0, &written), AVIERR_OK);
  EXPECT_EQ(written, 1);
  // A second frame for position 0 leaves the first in place.
  auto other = testpic::MakeBars(320, 200, 32, 40);
  // A repeated position is no error: the code is AVIERR_OK and only the count of 0 tells that
  // nothing was stored. A caller that has to know must look at the count.
  EXPECT_EQ(AVIStreamWrite(compressed, 0, 1, other->Bits(), image, 0, &written), AVIERR_OK);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(AVIStreamWrite(compressed, 1, 1, other->Bits(), image, 0, &written), AVIERR_OK);
  // Once frames have been written the format is fixed, and even setting the very same one again is
  // refused.
  EXPECT_EQ(AVIStreamSetFormat(compressed, 0, frame->Data(), static_cast<int32_t>(frame->FormatSize())),
            AVIERR_UNSUPPORTED);
  AVIFileRelease(file);
  AVIStreamRelease(stream);
  AVIStreamRelease(compressed);
  testdec::FileInfo info;
  std::string error;
  ASSERT_TRUE(testdec::ReadAvi(dir.File("w.avi"), info, error)) << error;
  ASSERT_EQ(info.frames.size(), 2u);
  // Shift 0 belongs to the first picture and 40 to the other one, so this catches a repeat that
  // replaced the frame at position 0.
  EXPECT_LE(testdec::BarError(info.frames[0], 4, 0), 40);
  EXPECT_LE(testdec::BarError(info.frames[1], 4, 40), 40);
}

// A full disk fails the write that met it, with the file error code.
TEST(AviFile, FullDiskFailsTheWrite) {
  // Linux offers /dev/full as a device that opens normally and fails writes for lack of space,
  // which gives a full disk without filling one.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  auto frame = testpic::MakeBars(320, 200, 24);
  PAVIFILE file;
  PAVISTREAM stream, compressed;
  ASSERT_EQ(AVIFileOpen(file, "/dev/full", OF_WRITE | OF_CREATE), AVIERR_OK);
  ASSERT_EQ(AVIFileCreateStream(file, stream, testavi::VideoHeader(*frame, 10)), AVIERR_OK);
  AVICOMPRESSOPTIONS options = testavi::Options(mmioFOURCC('D', 'I', 'B', ' '));
  ASSERT_EQ(AVIMakeCompressedStream(compressed, stream, &options), AVIERR_OK);
  ASSERT_EQ(AVIStreamSetFormat(compressed, 0, frame->Data(), static_cast<int32_t>(frame->FormatSize())),
            AVIERR_OK);
  // The calls before this one must still succeed, and the failure has to surface with the frame.
  // The text checked next must mention the space, so that the system's reason reaches the user.
  EXPECT_EQ(AVIStreamWrite(compressed, 0, 1, frame->Bits(), static_cast<int32_t>(frame->Header()->biSizeImage), 0),
            AVIERR_FILEWRITE);
  EXPECT_NE(AVIStreamErrorText(compressed).find("space"), std::string::npos)
      << AVIStreamErrorText(compressed);
  AVIStreamRelease(compressed);
  AVIStreamRelease(stream);
  AVIFileRelease(file);  // finishing a broken file must not crash
}

// Past 1 GB the file goes on in OpenDML extension chunks and stays whole.
TEST(AviFile, LargeFilesAreOpenDml) {
  testavi::TempDir dir;
  const std::string path = dir.File("large.avi");
  testavi::Recording r;
  r.handler = mmioFOURCC('D', 'I', 'B', ' ');
  r.width = 1920;
  r.height = 1080;
  r.depth = 32;
  r.shiftPerPosition = 16;
  // A new Recording already holds positions 0, 1 and 2, which would otherwise come before the ones
  // added here.
  r.positions.clear();
  // Positions 100 and 101 are left out, so the 132 frames end at position 133. A raw frame takes
  // 1920 x 1080 x 4 = 8294400 bytes, and 132 of them make 1094860800, just above the 1073741824
  // checked below. With fewer than 130 frames the pictures alone would no longer reach that size.
  for (int i = 0; i < 132; ++i) r.positions.push_back(i < 100 ? i : i + 2);  // 134 positions
  ASSERT_EQ(testavi::Record(path, r), "");
  EXPECT_GT(std::filesystem::file_size(path), uint64_t{1} << 30);
  // 134 positions, of which the two skipped ones are empty chunks (no packets).
  const std::string probe = testdec::Ffprobe(
      "-count_packets -select_streams v:0 -show_entries stream=nb_frames,duration,nb_read_packets "
      "-of default=noprint_wrappers=1 '" + path + "'");
  EXPECT_NE(probe.find("nb_frames=134\n"), std::string::npos) << probe;
  // 134 positions at the default rate of 10 give 13.4 seconds, so the skipped positions count
  // towards the time.
  EXPECT_NE(probe.find("duration=13.400000"), std::string::npos) << probe;
  // This number comes from reading the packets through to the end, unlike nb_frames, so it shows
  // that the frames beyond the first RIFF list are reachable.
  EXPECT_NE(probe.find("nb_read_packets=132\n"), std::string::npos) << probe;
  // The second RIFF list is 'AVIX'.
  std::ifstream in(path, std::ios::binary);
  char head[12];
  in.read(head, 12);
  // A plain char may be signed, so each byte is made unsigned first; otherwise a value from 0x80
  // on would spread ones over the higher bits.
  const uint32_t riff = static_cast<uint8_t>(head[4]) | (static_cast<uint8_t>(head[5]) << 8) |
                        (static_cast<uint8_t>(head[6]) << 16) | (uint32_t{static_cast<uint8_t>(head[7])} << 24);
  // The size field leaves out the eight bytes of id and size, and an odd size is followed by one
  // filler byte. A size of 101 would put the next list at 8 + 101 + 1 = 110.
  in.seekg(8 + riff + (riff & 1));
  in.read(head, 12);
  EXPECT_EQ(std::string(head, 4), "RIFF");
  EXPECT_EQ(std::string(head + 8, 4), "AVIX");
}

// Every entry that says it takes an odd frame size records it correctly, and
// the ones that refuse it are the ones whose encoder can't take it.
TEST(AviFile, OddSizesAreRecordedWhereTheQuerySaysSo) {
  testavi::TempDir dir;
  for (const ICINFO& e : Catalogue()) {
    const std::string code = FourccText(e.fccHandler);
    SCOPED_TRACE(code);
    HIC hic = ICOpen(ICTYPE_VIDEO, e.fccHandler, ICMODE_QUERY);
    BitmapInfoHeader in;
    in.biWidth = 401;
    in.biHeight = 301;
    in.biBitCount = 24;
    // No output format is passed, so the question is just whether the entry accepts this input.
    const bool takes = ICCompressQuery(hic, &in, nullptr) == ICERR_OK;
    // The refusing entries are named outright, so an entry that changes its answer in either
    // direction fails here.
    EXPECT_EQ(takes, code != "MSVC" && code != "H264");
    testavi::Recording r;
    r.handler = e.fccHandler;
    r.width = 401;
    r.height = 301;
    const std::string path = dir.File(code + ".avi");
    // Recorded whatever the query said, so that the answer is held against what really happens.
    const std::string error = testavi::Record(path, r);
    if (!takes) {
      // Record puts the name of the failing call into its error, so this also pins down the
      // moment: an odd size is turned away when the format is set, before a frame is written.
      EXPECT_NE(error.find("AVIStreamSetFormat"), std::string::npos) << error;
      continue;
    }
    ASSERT_EQ(error, "");
    testdec::FileInfo info;
    std::string readError;
    ASSERT_TRUE(testdec::ReadAvi(path, info, readError)) << readError;
    EXPECT_EQ(info.width, 401);
    EXPECT_EQ(info.height, 301);
    ASSERT_EQ(info.frames.size(), 3u);
    // The default recording has positions 0, 1 and 2, so shifts of 0, 4 and 8 are expected, with
    // the same limits as for even sizes.
    for (int i = 0; i < 3; ++i)
      EXPECT_LE(testdec::BarError(info.frames[static_cast<size_t>(i)], 4, i * 4),
                kLossless.count(code) ? 0 : 40);
  }
}
