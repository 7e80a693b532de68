// Finishing an AVI file: the release that finishes it reports a file that
// could not be made whole, and the data reaches the disk while recording.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/ffmpeg/avi_output_file.h"
#include "platform/ffmpeg/avifile.h"
#include "tests/platform_ffmpeg/avi_test_util.h"
#include "tests/platform_ffmpeg/decode_util.h"

extern "C" {
#include <libavformat/avio.h>
}

using namespace plat;

namespace {

int WriteThrough(AVIOContext* io, const std::vector<uint8_t>& bytes) {
  avio_write(io, bytes.data(), static_cast<int>(bytes.size()));
  avio_flush(io);
  return io->error;
}

struct OpenRecording {
  PAVIFILE file;
  PAVISTREAM stream, compressed;
  std::unique_ptr<PackedDib> frame = testpic::MakeBars(320, 200, 24);

  void Open(const std::string& path, FOURCC handler) {
    ASSERT_EQ(AVIFileOpen(file, path, OF_WRITE | OF_CREATE), AVIERR_OK);
    ASSERT_EQ(AVIFileCreateStream(file, stream, testavi::VideoHeader(*frame, 10)), AVIERR_OK);
    AVICOMPRESSOPTIONS options = testavi::Options(handler);
    ASSERT_EQ(AVIMakeCompressedStream(compressed, stream, &options), AVIERR_OK);
    ASSERT_EQ(AVIStreamSetFormat(compressed, 0, frame->Data(), static_cast<int32_t>(frame->FormatSize())),
              AVIERR_OK);
  }
  HRESULT Write(int pos) {
    return AVIStreamWrite(compressed, pos, 1, frame->Bits(),
                          static_cast<int32_t>(frame->Header()->biSizeImage), 0);
  }
};

}  // namespace

// Frames all written, then the disk is full when the index goes out: the
// release that finishes the file says so, whichever handle goes last; the
// other releases and a good file's releases say nothing.
TEST(AviFinish, AFailedTrailerFailsTheReleaseThatFinishes) {
  testavi::TempDir dir;
  for (int order = 0; order < 2; ++order) {
    SCOPED_TRACE("order " + std::to_string(order));
    const std::string path = dir.File("full" + std::to_string(order) + ".avi");
    OpenRecording r;
    ASSERT_NO_FATAL_FAILURE(r.Open(path, mmioFOURCC('D', 'I', 'B', ' ')));
    for (int pos = 0; pos < 5; ++pos) ASSERT_EQ(r.Write(pos), AVIERR_OK);
    testavi::FileSizeLimit limit(std::filesystem::file_size(path));
    if (order == 0) {
      EXPECT_EQ(AVIFileRelease(r.file), AVIERR_OK);
      EXPECT_EQ(AVIStreamRelease(r.stream), AVIERR_OK);
      EXPECT_EQ(AVIStreamRelease(r.compressed), AVIERR_FILEWRITE);
    } else {
      EXPECT_EQ(AVIStreamRelease(r.compressed), AVIERR_OK);
      EXPECT_EQ(AVIStreamRelease(r.stream), AVIERR_OK);
      EXPECT_EQ(AVIFileRelease(r.file), AVIERR_FILEWRITE);
    }
  }
  OpenRecording good;
  ASSERT_NO_FATAL_FAILURE(good.Open(dir.File("good.avi"), mmioFOURCC('M', 'S', 'V', 'C')));
  ASSERT_EQ(good.Write(0), AVIERR_OK);
  EXPECT_EQ(AVIFileRelease(good.file), AVIERR_OK);
  EXPECT_EQ(AVIStreamRelease(good.stream), AVIERR_OK);
  EXPECT_EQ(AVIStreamRelease(good.compressed), AVIERR_OK);
  testdec::FileInfo info;
  std::string error;
  ASSERT_TRUE(testdec::ReadAvi(dir.File("good.avi"), info, error)) << error;
  EXPECT_EQ(info.headerFrames, 1);
}

// While frames arrive the file's data is synced about once per interval (here
// 100 ms): never more often than the interval allows, and again and again
// while writes go on; an idle file is not synced again. The counts are taken
// against the time that really passed, since a loaded machine delays the
// flusher and the syncs themselves.
TEST(AviFinish, TheOutputIsSyncedOnceASecondWhileWritten) {
  testavi::TempDir dir;
  ffmpeg::SyncedOutputFile out;
  const auto interval = std::chrono::milliseconds(100);
  ASSERT_TRUE(out.Open(dir.File("synced.bin"), interval));
  const auto start = std::chrono::steady_clock::now();
  std::vector<uint8_t> bytes(4096, 7);
  // Writes every 20 ms until three syncs are seen (5 s at most).
  while (out.Syncs() < 3 && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
    ASSERT_EQ(WriteThrough(out.Context(), bytes), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const int whileWriting = out.Syncs();
  EXPECT_GE(whileWriting, 3) << "syncs go on while writes arrive";
  EXPECT_LE(whileWriting, elapsed / interval + 1) << "at most one sync per interval";
  std::this_thread::sleep_for(std::chrono::milliseconds(450));
  EXPECT_LE(out.Syncs(), whileWriting + 1) << "an idle file is left alone";
  EXPECT_TRUE(out.Close()) << out.Error();
  EXPECT_EQ(std::filesystem::file_size(dir.File("synced.bin")) % 4096, 0u);
}
