// Wave formats, descriptions, time/size arithmetic, PCM sample operations and
// format conversion.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/pcm.h"
#include "audio/wave_format.h"

using namespace audio;

namespace {

// Checks wave format records and the PCM routines against numbers worked out by hand. Tests take a
// record for one of the fixed formats and, where an unsupported one is needed, change its tag or
// bit depth. 16-bit samples are written as ints, turned into bytes for the routine and turned back
// for the comparison. Reverse, silence and volume work in place, so a later check may start from
// the result of the one before.
WaveFormatEx Fmt(TPCMFormat v) {
  WaveFormatEx f{};
  PCMFormatToWaveFormat(&f, v);
  return f;
}

// Stores each value low byte first, so -2 becomes FE FF. Bits above the sixteenth are dropped, so
// values must fit in 16 bits.
std::vector<uint8_t> S16(std::initializer_list<int> v) {
  std::vector<uint8_t> out;
  for (int s : v) {
    out.push_back(static_cast<uint8_t>(s & 0xFF));
    out.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
  }
  return out;
}

// Inverse of S16: the cast to int16_t brings the sign back, so FE FF gives -2 and not 65534. The i
// + 1 bound skips a trailing odd byte.
std::vector<int> FromS16(const std::vector<uint8_t>& b) {
  std::vector<int> out;
  for (size_t i = 0; i + 1 < b.size(); i += 2)
    out.push_back(static_cast<int16_t>(b[i] | (b[i + 1] << 8)));
  return out;
}

}  // namespace

TEST(WaveFormat, TwentyFixedFormatsFollowTheTable) {
  struct Row { uint32_t rate; uint16_t bits, ch, align; uint32_t bps; const char* text; };
  // Channels change fastest, then bits, then the rate. Align is channels * bits / 8 and bps is
  // rate * align: 16-bit stereo at 44100 Hz gives 4 and 176400.
  const Row rows[20] = {
      {8000, 8, 1, 1, 8000, "PCM: 8.000 kHz, 8 Bit, Mono"},
      {8000, 8, 2, 2, 16000, "PCM: 8.000 kHz, 8 Bit, Stereo"},
      {8000, 16, 1, 2, 16000, "PCM: 8.000 kHz, 16 Bit, Mono"},
      {8000, 16, 2, 4, 32000, "PCM: 8.000 kHz, 16 Bit, Stereo"},
      {11025, 8, 1, 1, 11025, "PCM: 11.025 kHz, 8 Bit, Mono"},
      {11025, 8, 2, 2, 22050, "PCM: 11.025 kHz, 8 Bit, Stereo"},
      {11025, 16, 1, 2, 22050, "PCM: 11.025 kHz, 16 Bit, Mono"},
      {11025, 16, 2, 4, 44100, "PCM: 11.025 kHz, 16 Bit, Stereo"},
      {22050, 8, 1, 1, 22050, "PCM: 22.050 kHz, 8 Bit, Mono"},
      {22050, 8, 2, 2, 44100, "PCM: 22.050 kHz, 8 Bit, Stereo"},
      {22050, 16, 1, 2, 44100, "PCM: 22.050 kHz, 16 Bit, Mono"},
      {22050, 16, 2, 4, 88200, "PCM: 22.050 kHz, 16 Bit, Stereo"},
      {44100, 8, 1, 1, 44100, "PCM: 44.100 kHz, 8 Bit, Mono"},
      {44100, 8, 2, 2, 88200, "PCM: 44.100 kHz, 8 Bit, Stereo"},
      {44100, 16, 1, 2, 88200, "PCM: 44.100 kHz, 16 Bit, Mono"},
      {44100, 16, 2, 4, 176400, "PCM: 44.100 kHz, 16 Bit, Stereo"},
      {48000, 8, 1, 1, 48000, "PCM: 48.000 kHz, 8 Bit, Mono"},
      {48000, 8, 2, 2, 96000, "PCM: 48.000 kHz, 8 Bit, Stereo"},
      {48000, 16, 1, 2, 96000, "PCM: 48.000 kHz, 16 Bit, Mono"},
      {48000, 16, 2, 4, 192000, "PCM: 48.000 kHz, 16 Bit, Stereo"},
  };
  for (int v = 1; v <= 20; ++v) {
    SCOPED_TRACE(v);
    WaveFormatEx f{};
    f.cbSize = 77;  // overwritten: all 18 bytes are filled
    PCMFormatToWaveFormat(&f, static_cast<TPCMFormat>(v));
    // Format values start at 1 and rows at 0, so value 4 is checked against rows[3], 8000 Hz
    // 16-bit stereo. A change in the order of the enumeration breaks this match.
    const Row& r = rows[v - 1];
    EXPECT_EQ(f.wFormatTag, 1);
    EXPECT_EQ(f.nSamplesPerSec, r.rate);
    EXPECT_EQ(f.wBitsPerSample, r.bits);
    EXPECT_EQ(f.nChannels, r.ch);
    EXPECT_EQ(f.nBlockAlign, r.align);
    EXPECT_EQ(f.nAvgBytesPerSec, r.bps);
    EXPECT_EQ(f.cbSize, 0);
    EXPECT_EQ(DescribeWaveFormat(f), r.text);
  }
}

TEST(WaveFormat, NonePCMLeavesTheRecordUntouched) {
  WaveFormatEx f{};
  // A nonzero pattern in all bytes makes a stray write of zeros visible to the memcmp below.
  std::memset(static_cast<void*>(&f), 0xA5, sizeof f);
  WaveFormatEx before = f;
  PCMFormatToWaveFormat(&f, nonePCM);
  EXPECT_EQ(std::memcmp(&f, &before, sizeof f), 0);
}

TEST(WaveFormat, DescriptionsOfOtherRecords) {
  struct Case { uint16_t tag, ch, bits; uint32_t rate; const char* text; };
  // Tags without a name (0 and 999) drop the prefix, zero bits drop the bit part, and 3 or 6
  // channels are printed as a count.
  const Case cases[] = {
      {1, 6, 16, 48000, "PCM: 48.000 kHz, 16 Bit, 6 Ch"},
      {0, 1, 0, 8000, "8.000 kHz, Mono"},
      {0, 2, 0, 22050, "22.050 kHz, Stereo"},
      {0, 3, 0, 16000, "16.000 kHz, 3 Ch"},
      {85, 2, 0, 44100, "MPEG Layer-3: 44.100 kHz, Stereo"},
      {3, 2, 32, 96000, "PCM IEEE: 96.000 kHz, 32 Bit, Stereo"},
      {999, 1, 8, 11025, "11.025 kHz, 8 Bit, Mono"},
  };
  for (const auto& c : cases) {
    WaveFormatEx f{};
    f.wFormatTag = c.tag;
    f.nChannels = c.ch;
    f.wBitsPerSample = c.bits;
    f.nSamplesPerSec = c.rate;
    EXPECT_EQ(DescribeWaveFormat(f), c.text);
  }
  EXPECT_EQ(WaveFormatTagName(2), "Microsoft ADPCM");
  EXPECT_EQ(WaveFormatTagName(67), "Microsoft G.723.1");
  EXPECT_EQ(WaveFormatTagName(9), "");
}

TEST(WaveFormat, TimeAndSize) {
  struct Case { TPCMFormat f; uint32_t ms, up, down; };
  // Bytes are rounded to a whole number first and only then fitted to a frame. That is why 1102.5
  // gives 1103 in both directions: a frame of 8-bit mono is one byte, so nothing is left to lower.
  // 529.2 becomes 529, between the 4-byte frame limits 528 and 532.
  const Case cases[] = {
      {Mono16bit8000Hz, 1000, 16000, 16000},
      {Stereo16bit11025Hz, 10, 444, 440},  // 441 raised / lowered to a frame
      {Mono8bit11025Hz, 100, 1103, 1103},  // 1102.5 rounds half away from zero
      {Stereo16bit44100Hz, 3, 532, 528},   // 529.2
      {Mono16bit22050Hz, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ms);
    EXPECT_EQ(TimeToBytesUp(Fmt(c.f), c.ms), c.up);
    EXPECT_EQ(TimeToBytesDown(Fmt(c.f), c.ms), c.down);
  }
  EXPECT_EQ(BytesToTime(Fmt(Mono16bit8000Hz), 16000), 1000u);
  EXPECT_EQ(BytesToTime(Fmt(Stereo16bit44100Hz), 1764), 10u);
  EXPECT_EQ(BytesToTime(Fmt(Mono8bit11025Hz), 1103), 100u);  // 100.04
  // An all-zero record has a byte rate of 0; the result must be 0, not the -1 that MulDiv gives
  // for a zero divisor.
  EXPECT_EQ(BytesToTime(WaveFormatEx{}, 1234), 0u);
  EXPECT_EQ(MulDiv(5, 3, 2), 8);    // 7.5 away from zero
  EXPECT_EQ(MulDiv(-5, 3, 2), -8);
  EXPECT_EQ(MulDiv(1, 1, 0), -1);
  // The product, 1.6e19, does not fit in a signed 64-bit integer although the quotient does, so
  // the intermediate value needs more room.
  EXPECT_EQ(MulDiv(4000000000ll, 4000000000ll, 1000000000ll), 16000000000ll);
}

TEST(Pcm, PeakLevel) {
  const auto m8 = Fmt(Mono8Bit8000Hz);
  const auto m16 = Fmt(Mono16bit8000Hz);
  // 8-bit samples are unsigned with silence at 128, so 255 is 127 steps above it and counts as 100
  // percent.
  std::vector<uint8_t> b8 = {0, 128, 255, 3};
  EXPECT_EQ(PCMPeakLevel(b8.data(), b8.size(), m8), 100);
  b8 = {0, 127, 20};
  // Both 127 and 20 lie below the midpoint, and that half does not count towards the peak.
  EXPECT_EQ(PCMPeakLevel(b8.data(), b8.size(), m8), 0);
  b8 = {192};
  EXPECT_EQ(PCMPeakLevel(b8.data(), b8.size(), m8), 50);  // 64 * 100 / 127
  auto b16 = S16({-32768, 32767, 0});
  EXPECT_EQ(PCMPeakLevel(b16.data(), b16.size(), m16), 100);
  b16 = S16({-20000, -1});
  EXPECT_EQ(PCMPeakLevel(b16.data(), b16.size(), m16), 0);  // only the positive half
  b16 = S16({16384});
  b16.push_back(0x7F);  // a trailing odd byte is not a sample
  // 16384 * 100 / 32767 is just over 50 and is cut to 50.
  EXPECT_EQ(PCMPeakLevel(b16.data(), b16.size(), m16), 50);
  EXPECT_EQ(PCMPeakLevel(nullptr, 0, m16), 0);
  WaveFormatEx f24 = m16;
  f24.wBitsPerSample = 24;
  // -1 marks a format that cannot be measured, as distinct from 0 for silence or an empty buffer.
  EXPECT_EQ(PCMPeakLevel(b16.data(), b16.size(), f24), -1);
  WaveFormatEx adpcm = m16;
  adpcm.wFormatTag = 2;
  EXPECT_EQ(PCMPeakLevel(b16.data(), b16.size(), adpcm), -1);
}

TEST(Pcm, ReverseSwapsSamplesAndChannels) {
  // Five samples are two and a half stereo frames. The full reversal shows that single samples are
  // swapped, not frames, so left and right change places.
  auto b16 = S16({1, 2, 3, 4, 5});
  ASSERT_TRUE(PCMReverse(b16.data(), b16.size(), Fmt(Stereo16bit8000Hz)));
  EXPECT_EQ(FromS16(b16), (std::vector<int>{5, 4, 3, 2, 1}));
  std::vector<uint8_t> b8 = {1, 2, 3, 4};
  ASSERT_TRUE(PCMReverse(b8.data(), b8.size(), Fmt(Mono8Bit8000Hz)));
  EXPECT_EQ(b8, (std::vector<uint8_t>{4, 3, 2, 1}));
  WaveFormatEx f24 = Fmt(Mono16bit8000Hz);
  f24.wBitsPerSample = 24;
  EXPECT_FALSE(PCMReverse(b8.data(), b8.size(), f24));
  // A refused format must leave the buffer as it was.
  EXPECT_EQ(b8, (std::vector<uint8_t>{4, 3, 2, 1}));
}

TEST(Pcm, SilenceAndVolume) {
  std::vector<uint8_t> b8 = {0, 200, 255};
  ASSERT_TRUE(PCMFillSilence(b8.data(), b8.size(), Fmt(Mono8Bit8000Hz)));
  EXPECT_EQ(b8, (std::vector<uint8_t>{128, 128, 128}));
  auto b16 = S16({20000, -20000, 100, -7});
  ASSERT_TRUE(PCMChangeVolume(b16.data(), b16.size(), Fmt(Mono16bit8000Hz), 100));
  EXPECT_EQ(FromS16(b16), (std::vector<int>{32767, -32767, 200, -14}));  // never -32768
  b16 = S16({-7, 7, 3});
  ASSERT_TRUE(PCMChangeVolume(b16.data(), b16.size(), Fmt(Mono16bit8000Hz), -50));
  // The change is cut towards zero and then added: -7 * -50 / 100 is 3.5, cut to 3, which gives
  // -4; for 3 it is -1.5, cut to -1, which gives 2.
  EXPECT_EQ(FromS16(b16), (std::vector<int>{-4, 4, 2}));  // d * p / 100 truncates to zero
  b16 = S16({12345, -32768});
  ASSERT_TRUE(PCMChangeVolume(b16.data(), b16.size(), Fmt(Mono16bit8000Hz), -100));
  EXPECT_EQ(FromS16(b16), (std::vector<int>{0, 0}));
  b8 = {0, 100, 250};
  ASSERT_TRUE(PCMChangeVolume(b8.data(), b8.size(), Fmt(Mono8Bit8000Hz), 100));
  // Volume acts on the distance from 128: 100 is 28 below, doubled to 56 below, which is 72. 250
  // would reach 372 and is limited to 255.
  EXPECT_EQ(b8, (std::vector<uint8_t>{0, 72, 255}));
  ASSERT_TRUE(PCMChangeVolume(b8.data(), b8.size(), Fmt(Mono8Bit8000Hz), -100));
  EXPECT_EQ(b8, (std::vector<uint8_t>{128, 128, 128}));
}

TEST(Pcm, MixAveragesAndPadsShortSources) {
  auto a = S16({100, -100, 30});
  auto b = S16({301});
  // The filler shows up in the result if a byte of the output is not written.
  std::vector<uint8_t> out(6, 0xEE);
  ASSERT_TRUE(PCMMix({{a.data(), a.size()}, {b.data(), b.size()}}, 2, Fmt(Mono16bit8000Hz),
                     out.size(), out.data()));
  // (100 + 301) / 2 is 200.5, cut to 200. The second source ends after one sample and counts as
  // silence from there, so -100 and 30 are simply halved.
  EXPECT_EQ(FromS16(out), (std::vector<int>{200, -50, 15}));
  std::vector<uint8_t> c = {255, 0}, d = {129};
  std::vector<uint8_t> o8(3);
  ASSERT_TRUE(PCMMix({{c.data(), c.size()}, {d.data(), d.size()}}, 2, Fmt(Mono8Bit8000Hz),
                     o8.size(), o8.data()));
  // Distances from 128 are averaged: 127 and 1 give 64, hence 192; -128 and silence give -64,
  // hence 64. Past the end of both sources the output is 128.
  EXPECT_EQ(o8, (std::vector<uint8_t>{192, 64, 128}));
  WaveFormatEx f24 = Fmt(Mono16bit8000Hz);
  f24.wBitsPerSample = 24;
  EXPECT_FALSE(PCMMix({{c.data(), c.size()}}, 1, f24, o8.size(), o8.data()));
}

TEST(Pcm, ConvertBetweenRatesAndLayouts) {
  // One second of a 16-bit mono tone at 8000 Hz to 44100 Hz stereo and to 8-bit.
  std::vector<uint8_t> src;
  for (int i = 0; i < 8000; ++i) {
    // The sign flips every 10 samples, which makes a 400 Hz square wave at 8000 Hz.
    int v = (i / 10) % 2 ? 12000 : -12000;
    src.push_back(static_cast<uint8_t>(v & 0xFF));
    src.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  }
  std::vector<uint8_t> out;
  size_t n = 0;
  ASSERT_TRUE(ACMConvert(Fmt(Mono16bit8000Hz), src.data(), src.size(), &n, &out,
                         Fmt(Stereo16bit44100Hz)));
  EXPECT_EQ(n, out.size());
  EXPECT_EQ(out.size() % 4, 0u);
  // Resampling may yield slightly more or less than one second, so 1 percent is allowed; whole
  // 4-byte frames are still required.
  EXPECT_NEAR(static_cast<double>(out.size()), 176400.0, 176400.0 * 0.01);
  // The source peaks at 12000 of 32767, about 36 percent, so a level above 25 shows that the tone
  // survived the conversion.
  EXPECT_GT(PCMPeakLevel(out.data(), out.size(), Fmt(Stereo16bit44100Hz)), 25);
  ASSERT_TRUE(ACMConvert(Fmt(Mono16bit8000Hz), src.data(), src.size(), &n, &out,
                         Fmt(Mono8Bit8000Hz)));
  EXPECT_NEAR(static_cast<double>(n), 8000.0, 80.0);
  EXPECT_GT(PCMPeakLevel(out.data(), out.size(), Fmt(Mono8Bit8000Hz)), 25);
  WaveFormatEx gsm = Fmt(Mono16bit8000Hz);
  gsm.wFormatTag = 49;
  EXPECT_FALSE(ACMConvert(gsm, src.data(), src.size(), &n, &out, Fmt(Mono16bit8000Hz)));
  // Both still hold the previous result when the call is made, so a failed conversion has to clear
  // them itself.
  EXPECT_EQ(n, 0u);
  EXPECT_TRUE(out.empty());
}
