// Every catalogue entry's recording shown by the player (mpv, whose library
// plays recordings inside the main window) in the screen's colours: saturated
// bars written as a 32-bit screen gives them, at a high-definition size and
// at a standard one (players guess the matrix and primaries of an untagged
// stream from the size), then the player's first picture compared bar by bar.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/ffmpeg/vfw.h"
#include "tests/platform_ffmpeg/avi_test_util.h"
#include "tests/platform_ffmpeg/decode_util.h"

using namespace plat;

namespace {

// The player's first picture of `file`, or an empty image.
testdec::Image PlayerPicture(const std::string& file, const std::string& outDir) {
  const std::string cmd = "mpv --no-config --really-quiet --no-audio --hwdec=no --vo=image "
                          "--vo-image-format=png --frames=1 --vo-image-outdir='" +
                          outDir + "' '" + file + "' >/dev/null 2>&1";
  testdec::Image img;
  if (std::system(cmd.c_str()) != 0) return img;
  QImage png(QString::fromStdString(outDir + "/00000001.png"));
  if (png.isNull()) return img;
  png = png.convertToFormat(QImage::Format_RGB888);
  img.width = png.width();
  img.height = png.height();
  img.bgr.resize(static_cast<size_t>(img.width) * img.height * 3);
  for (int y = 0; y < img.height; ++y) {
    const uchar* in = png.constScanLine(y);
    uint8_t* out = img.bgr.data() + static_cast<size_t>(y) * img.width * 3;
    for (int x = 0; x < img.width; ++x) {
      out[3 * x] = in[3 * x + 2];
      out[3 * x + 1] = in[3 * x + 1];
      out[3 * x + 2] = in[3 * x];
    }
  }
  return img;
}

// The colours shown at the centres of the top row of bars, for a failure's message.
std::string BarCentres(const testdec::Image& img) {
  std::string text;
  for (int bar = 0; bar < 8; ++bar) {
    const testpic::Rgb c = img.At((2 * bar + 1) * img.width / 16, img.height / 4);
    text += "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ") ";
  }
  return text;
}

}  // namespace

TEST(PlayerColours, EveryEntryShowsTheScreensColours) {
  ASSERT_EQ(std::system("mpv --version >/dev/null 2>&1"), 0) << "mpv is needed";
  testavi::TempDir dir;
  ICINFO info;
  int entries = 0;
  for (uint32_t i = 0; ICInfo(ICTYPE_VIDEO, i, info); ++i) {
    const std::string code = FourccText(info.fccHandler);
    for (auto [w, h] : {std::pair{1920, 1080}, std::pair{640, 480}}) {
      // Motion JPEG and MPEG-4 in AVI carry no primaries, and for a picture
      // of 576 lines or fewer the player takes those of standard-definition
      // television: only their high-definition pictures can be checked.
      if (h <= 576 && (code == "MJPG" || code == "FMP4")) continue;
      const std::string name = code + "-" + std::to_string(w);
      SCOPED_TRACE(name);
      testavi::Recording r;
      r.handler = info.fccHandler;
      r.width = w;
      r.height = h;
      r.depth = 32;
      r.positions = {0, 1};
      const std::string file = dir.File(name + ".avi");
      ASSERT_EQ(testavi::Record(file, r), "");
      const std::string out = dir.File(name);
      std::filesystem::create_directories(out);
      const testdec::Image shown = PlayerPicture(file, out);
      ASSERT_EQ(shown.width, w);
      ASSERT_EQ(shown.height, h);
      // Lossy coders soften the bars' edges; their insides keep the colour.
      EXPECT_LE(testdec::BarError(shown, 24), 8) << BarCentres(shown);
    }
    ++entries;
  }
  EXPECT_GE(entries, 3);
}
