// Saving read streams into one AVI file without recompressing: a recorded
// video with skipped positions and a WAV file, checked with ffprobe and by
// decoding the sound with ffmpeg.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "platform/ffmpeg/avi_merge.h"
#include "tests/platform_ffmpeg/avi_test_util.h"

namespace {

// Runs the command through the shell and returns what it prints to standard output. The exit
// status is dropped and a failed popen gives an empty string, so a failed tool shows up only as
// unexpected text.
std::string Output(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(command.c_str(), "r"), pclose);
  std::array<char, 4096> buf;
  size_t n;
  while (p && (n = fread(buf.data(), 1, buf.size(), p.get())) > 0) out.append(buf.data(), n);
  return out;
}

// A mono 16-bit WAV at 8000 Hz whose sample i is i + 1 (never 0).
void WriteWav(const std::string& path, int samples) {
  std::ofstream f(path, std::ios::binary);
  auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  f.write("RIFF", 4);
  // The RIFF size leaves out its own 8 bytes: 4 for "WAVE", 24 for the format chunk, 8 for the
  // data header, then the samples. 8000 samples give 16036 in a file of 16044 bytes.
  u32(36 + samples * 2);
  f.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(1);
  u32(8000);
  u32(16000);
  u16(2);
  u16(16);
  f.write("data", 4);
  u32(samples * 2);
  for (int i = 0; i < samples; ++i) u16(static_cast<uint16_t>(i + 1));
}

// Decodes the first input's audio to headerless 16-bit samples, so two bytes of output are one
// sample and indexes count samples from the start.
std::vector<int16_t> Sound(const std::string& file) {
  const std::string raw = Output("ffmpeg -v error -i '" + file + "' -map 0:a -f s16le -");
  std::vector<int16_t> s(raw.size() / 2);
  std::memcpy(s.data(), raw.data(), s.size() * 2);
  return s;
}

// dir must stay the first member, since the paths after it are built from it during
// initialization.
struct Files {
  testavi::TempDir dir;
  std::string video = dir.File("video.avi"), sound = dir.File("sound.wav"), out = dir.File("out.avi");
  Files() {
    testavi::Recording r;
    // Four frames spread over ten positions: 2 to 4 and 6 to 8 are skipped, which is why the
    // stream's length is 10.
    r.positions = {0, 1, 5, 9};
    EXPECT_EQ(testavi::Record(video, r), "");
    WriteWav(sound, 8000);
  }
  // Returns the video as stream 0 and the sound as stream 1; the tests rely on that order. It
  // returns a value, so the checks are EXPECT, as ASSERT needs a void function.
  std::vector<plat::PAVISTREAM> Open() {
    std::vector<plat::PAVISTREAM> streams(2);
    for (int i = 0; i < 2; ++i) {
      plat::PAVIFILE file;
      EXPECT_EQ(plat::AVIFileOpen(file, i == 0 ? video : sound, plat::OF_READ), plat::AVIERR_OK);
      EXPECT_EQ(plat::AVIFileGetStream(file, streams[i], 0, 0), plat::AVIERR_OK);
      plat::AVIFileRelease(file);  // the stream keeps what it needs
    }
    return streams;
  }
};

TEST(AviMerge, VideoFirstPositionsKeptSoundCopied) {
  Files f;
  auto streams = f.Open();
  plat::AVISTREAMINFO info;
  ASSERT_EQ(plat::AVIStreamInfo(streams[0], info), plat::AVIERR_OK);
  EXPECT_EQ(info.fccType, plat::streamtypeVIDEO);
  EXPECT_EQ(info.dwLength, 10u);
  ASSERT_EQ(plat::AVIStreamInfo(streams[1], info), plat::AVIERR_OK);
  EXPECT_EQ(info.fccType, plat::streamtypeAUDIO);
  std::vector<int> percents;
  // Returning 0 from the callback lets the save go on. The null options ask for no recompression.
  ASSERT_EQ(plat::AVISaveV(f.out, nullptr, [&](int p) { percents.push_back(p); return 0; }, 2,
                           streams.data(), nullptr),
            plat::AVIERR_OK);
  // ffprobe prints fields in its own order, not the requested one. The sound's tag is the number 1
  // (PCM), shown byte by byte because it is not printable.
  EXPECT_EQ(Output("ffprobe -v error -show_entries stream=codec_type,codec_name,codec_tag_string "
                   "-of csv=p=0 '" + f.out + "'"),
            "msvideo1,video,MSVC\npcm_s16le,audio,[1][0][0][0]\n");
  // The frames at their positions with the same compressed bytes, ten
  // positions in all (the skipped ones are empty chunks).
  auto packets = [](const std::string& file) {
    return Output("ffprobe -v error -select_streams v -show_entries packet=pts,size -of csv=p=0 '" +
                  file + "' | tr '\\n' ' '");
  };
  EXPECT_EQ(packets(f.out).substr(0, 2), "0,");
  EXPECT_NE(packets(f.out).find("9,"), std::string::npos);
  // Compares timestamps and sizes packet by packet with the source, not the contents.
  EXPECT_EQ(packets(f.out), packets(f.video));
  // nb_frames comes from the header and counts the skipped positions too.
  EXPECT_EQ(Output("ffprobe -v error -select_streams v -show_entries stream=nb_frames -of csv=p=0 '" +
                   f.out + "'"),
            "10\n");
  const std::vector<int16_t> s = Sound(f.out);
  ASSERT_EQ(s.size(), 8000u);
  EXPECT_EQ(s[0], 1);
  EXPECT_EQ(s[7999], 8000);
  // The recorded stream's header values, read from its file, are the saved one's.
  plat::AVISTREAMINFO recorded, saved;
  ASSERT_EQ(plat::AVIStreamInfo(streams[0], recorded), plat::AVIERR_OK);
  plat::PAVIFILE out;
  plat::PAVISTREAM outVideo;
  ASSERT_EQ(plat::AVIFileOpen(out, f.out, plat::OF_READ), plat::AVIERR_OK);
  ASSERT_EQ(plat::AVIFileGetStream(out, outVideo, plat::streamtypeVIDEO, 0), plat::AVIERR_OK);
  ASSERT_EQ(plat::AVIStreamInfo(outVideo, saved), plat::AVIERR_OK);
  // Without this, the equality below would also pass if both qualities were 0.
  EXPECT_NE(recorded.dwQuality, 0u);
  EXPECT_EQ(saved.dwQuality, recorded.dwQuality);
  EXPECT_EQ(saved.dwFlags, recorded.dwFlags);
  EXPECT_GE(saved.dwSuggestedBufferSize, recorded.dwSuggestedBufferSize);
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.front(), 0);
  EXPECT_EQ(percents.back(), 100);
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
}

// A positive start cuts sound off, a negative one puts silence before it. At 8000 Hz, 100 ms is
// 800 samples: 7200 remain and the first is 801. For -50 ms, 400 zeros come first, making 8400,
// and sample 1 sits at index 400.
TEST(AviMerge, TheSoundsStartIsMovedByWholeSamples) {
  struct Case {
    double ms;
    size_t size;
    int16_t first;
    size_t firstSound;
  };
  for (const Case& c : {Case{100, 7200, 801, 0}, Case{-50, 8400, 0, 400}}) {
    // New files and streams for each case, so a start set in one does not carry into the next.
    Files f;
    auto streams = f.Open();
    ASSERT_EQ(plat::AVIStreamSetSaveStart(streams[1], c.ms), plat::AVIERR_OK);
    // Only the sound can be moved; the refusal for the video does not stop the save that follows.
    EXPECT_EQ(plat::AVIStreamSetSaveStart(streams[0], c.ms), plat::AVIERR_UNSUPPORTED);
    ASSERT_EQ(plat::AVISaveV(f.out, nullptr, nullptr, 2, streams.data(), nullptr), plat::AVIERR_OK);
    const std::vector<int16_t> s = Sound(f.out);
    ASSERT_EQ(s.size(), c.size) << c.ms;
    EXPECT_EQ(s[0], c.first) << c.ms;
    EXPECT_EQ(s[c.firstSound], 1 + (c.ms > 0 ? 800 : 0)) << c.ms;
  }
}

TEST(AviMerge, ACancelledOrRefusedSaveLeavesNoFile) {
  Files f;
  auto streams = f.Open();
  // The callback lets 0 percent pass and cancels at the first higher value, so the save is already
  // under way when it stops.
  EXPECT_EQ(plat::AVISaveV(f.out, nullptr, [](int p) { return p > 0 ? 1 : 0; }, 2, streams.data(),
                           nullptr),
            plat::AVIERR_USERABORT);
  EXPECT_FALSE(std::ifstream(f.out).good());
  // Even zeroed options are refused here: the saves that succeed pass no list at all.
  plat::AVICOMPRESSOPTIONS options{};
  plat::AVICOMPRESSOPTIONS* list[] = {&options, nullptr};
  EXPECT_EQ(plat::AVISaveV(f.out, nullptr, nullptr, 2, streams.data(), list),
            plat::AVIERR_UNSUPPORTED);
  EXPECT_EQ(plat::AVISaveV(f.dir.File("no/such/folder.avi"), nullptr, nullptr, 2, streams.data(),
                           nullptr),
            plat::AVIERR_FILEOPEN);
  plat::PAVIFILE file;
  EXPECT_EQ(plat::AVIFileOpen(file, f.dir.File("none.avi"), plat::OF_READ), plat::AVIERR_FILEOPEN);
}

}  // namespace
