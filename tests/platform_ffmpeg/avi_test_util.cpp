/*
 * Gives the AVI tests a scratch folder and a ready-made way to write a recording. Record draws bar
 * pictures, takes its stream header from VideoHeader and its compression settings from Options,
 * and drives the AVI calls from open to release. The first failing call sets an error string,
 * which makes the later setup calls and frame writes be skipped, while the releases still run.
 * Callers therefore compare one string with empty instead of checking codes.
 */
#include "tests/platform_ffmpeg/avi_test_util.h"

#include <random>
#include <sstream>

namespace testavi {

TempDir::TempDir() {
  std::random_device rd;
  // The random suffix keeps test processes that run side by side out of each other's folders.
  path_ = std::filesystem::temp_directory_path() / ("quillo-avi-test-" + std::to_string(rd()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  // The overload with an error code reports failure without throwing; an exception leaving a
  // destructor would end the test program.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

plat::AVISTREAMINFO VideoHeader(const plat::PackedDib& first, uint32_t rate) {
  plat::AVISTREAMINFO info;
  info.fccType = plat::streamtypeVIDEO;
  info.dwScale = 1;
  info.dwRate = rate;
  info.dwSuggestedBufferSize = first.Header()->biSizeImage;
  info.rcFrame = {0, 0, first.Width(), first.Height()};
  return info;
}

plat::AVICOMPRESSOPTIONS Options(plat::FOURCC handler) {
  plat::AVICOMPRESSOPTIONS o;
  o.fccType = plat::streamtypeVIDEO;
  o.fccHandler = handler;
  o.dwKeyFrameEvery = 5;
  o.dwQuality = 6550;
  o.dwFlags = plat::AVICOMPRESSF_KEYFRAMES | plat::AVICOMPRESSF_VALID;
  return o;
}

std::string Record(const std::string& path, const Recording& r) {
  using namespace plat;
  auto fail = [](const char* call, HRESULT rc) {
    std::ostringstream s;
    s << call << " gave 0x" << std::hex << static_cast<uint32_t>(rc);
    return s.str();
  };
  auto first = testpic::MakeBars(r.width, r.height, r.depth, 0);
  AVIFileInit();
  PAVIFILE file;
  PAVISTREAM stream, compressed;
  std::string error;
  HRESULT rc = AVIFileOpen(file, path, OF_WRITE | OF_CREATE);
  if (rc != AVIERR_OK) error = fail("AVIFileOpen", rc);
  if (error.empty() && (rc = AVIFileCreateStream(file, stream, VideoHeader(*first, r.rate))) != AVIERR_OK)
    error = fail("AVIFileCreateStream", rc);
  AVICOMPRESSOPTIONS options = Options(r.handler);
  if (error.empty() && (rc = AVIMakeCompressedStream(compressed, stream, &options)) != AVIERR_OK)
    error = fail("AVIMakeCompressedStream", rc);
  if (error.empty() && (rc = AVIStreamSetFormat(compressed, 0, first->Data(),
                                                static_cast<int32_t>(first->FormatSize()))) != AVIERR_OK)
    error = fail("AVIStreamSetFormat", rc) + " " + AVIStreamErrorText(compressed);
  for (int pos : r.positions) {
    if (!error.empty()) break;
    // The shift encodes the position: with 4 pixels per position, position 5 is drawn shifted by
    // 20, so a decoded picture shows which position it was made for.
    auto frame = testpic::MakeBars(r.width, r.height, r.depth, pos * r.shiftPerPosition);
    rc = AVIStreamWrite(compressed, pos, 1, frame->Bits(),
                        static_cast<int32_t>(frame->Header()->biSizeImage), 0);
    if (rc != AVIERR_OK) error = fail("AVIStreamWrite", rc) + " " + AVIStreamErrorText(compressed);
  }
  AVICOMPRESSOPTIONS* list[] = {&options};
  AVISaveOptionsFree(1, list);
  // The silent recorder's order: the file, then the stream, then the compressed stream.
  AVIFileRelease(file);
  AVIStreamRelease(stream);
  AVIStreamRelease(compressed);
  AVIFileExit();
  return error;
}

}  // namespace testavi
