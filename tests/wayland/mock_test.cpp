// The portal capture against the mock backend: each case runs when the
// mock's mode (QUILLO_MOCK_PORTAL, set by run_with_mock.sh) is its own.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/capture/frame_source.h"

namespace {

std::string Mode() {
  const char* m = std::getenv("QUILLO_MOCK_PORTAL");
  return m ? m : "";
}

#define ONLY_IN(mode)                                                      \
  if (Mode() != (mode)) GTEST_SKIP() << "runs beside the mock in mode " << (mode)

template <class F>
void OnRecordingThread(F body) {
  std::thread t(body);
  t.join();
}

// The refusals: no frame, and a sentence that tells the user what happened.
TEST(MockPortal, RefusalsSayWhy) {
  const struct {
    const char* mode;
    const char* words;
  } cases[] = {{"cancel", "已取消"},
               {"fail", "拒绝"},
               {"noportal", "找不到"},
               {"nopipewire", "PipeWire"}};
  bool ran = false;
  for (const auto& c : cases) {
    if (Mode() != c.mode) continue;
    ran = true;
    OnRecordingThread([&] {
      auto source = plat::MakeFrameSource(plat::CaptureBackend::Portal);
      EXPECT_FALSE(source->Start());
      EXPECT_NE(source->Failure().find(c.words), std::string::npos) << source->Failure();
      plat::DibRows rows;
      EXPECT_FALSE(source->GrabInPlace({0, 0, 64, 64}, nullptr, rows));
      EXPECT_EQ(rows.first, nullptr);
      std::unique_ptr<plat::PackedDib> dib;
      EXPECT_FALSE(source->GrabPacked({0, 0, 64, 64}, 24, nullptr, dib));
      EXPECT_FALSE(dib);
    });
  }
  if (!ran) GTEST_SKIP() << "no refusal mode";
}

// Every pixel order the stream may offer comes out as #1188ee.
TEST(MockPortal, EachPixelOrderGivesTheSameColour) {
  const std::string m = Mode();
  if (m != "BGRx" && m != "BGRA" && m != "RGBx" && m != "RGBA") GTEST_SKIP() << "a format mode";
  OnRecordingThread([] {
    auto source = plat::MakeFrameSource(plat::CaptureBackend::Portal);
    ASSERT_TRUE(source->Start()) << source->Failure();
    EXPECT_EQ(source->ScreenWidth(), 640);
    EXPECT_EQ(source->ScreenHeight(), 480);
    plat::DibRows rows;
    ASSERT_TRUE(source->GrabInPlace({100, 100, 64, 32}, nullptr, rows));
    const uint8_t* p = rows.Row(5) + 7 * 4;
    EXPECT_EQ(p[0], 0xee);
    EXPECT_EQ(p[1], 0x88);
    EXPECT_EQ(p[2], 0x11);
    // The screen camera's form: an unpacked bitmap, top row first.
    plat::Bitmap bitmap;
    ASSERT_TRUE(source->Grab({600, 440, 64, 64}, bitmap));
    ASSERT_EQ(bitmap.Width(), 64);
    const uint8_t* q = bitmap.ScanLine(10) + 20 * 4;
    EXPECT_EQ(q[0], 0xee);
    EXPECT_EQ(q[2], 0x11);
    EXPECT_EQ(bitmap.ScanLine(50)[45 * 4], 0) << "outside the 640x480 stream: black";
    EXPECT_FALSE(source->Notice().empty());
  });
}

// One frame, then nothing for two seconds: every grab still gives it, and
// nothing is reported as a failure.
TEST(MockPortal, StillScreenIsNoError) {
  ONLY_IN("still");
  OnRecordingThread([] {
    auto source = plat::MakeFrameSource(plat::CaptureBackend::Portal);
    ASSERT_TRUE(source->Start()) << source->Failure();
    plat::DibRows rows;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) {
      ASSERT_TRUE(source->GrabInPlace({0, 0, 640, 480}, nullptr, rows));
      EXPECT_EQ(rows.Row(0)[0], 0xee);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(source->Failure().empty()) << source->Failure();
  });
}

// The source goes away after a second: grabs give frames until then, and
// then the source reports that the stream ended (the recording stops).
TEST(MockPortal, VanishingStreamEndsTheSource) {
  ONLY_IN("vanish");
  OnRecordingThread([] {
    auto source = plat::MakeFrameSource(plat::CaptureBackend::Portal);
    ASSERT_TRUE(source->Start()) << source->Failure();
    plat::DibRows rows;
    ASSERT_TRUE(source->GrabInPlace({0, 0, 640, 480}, nullptr, rows));
    const auto start = std::chrono::steady_clock::now();
    bool ended = false;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(6)) {
      if (!source->GrabInPlace({0, 0, 640, 480}, nullptr, rows)) {
        ended = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(ended) << "the stream's end was not noticed";
    EXPECT_NE(source->Failure().find("已结束"), std::string::npos) << source->Failure();
  });
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
