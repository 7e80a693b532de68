// The WAVE stream adapter: writing, reading back, and the whole-file edits.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "audio/wave_stream_adapter.h"

using namespace audio;

namespace {

WaveFormatRecord Rec(TPCMFormat v) {
  WaveFormatRecord r;
  PCMFormatToWaveFormat(r.get(), v);
  return r;
}

// An adapter over its own memory stream holding 16-bit mono 8000 Hz samples.
struct Wav {
  TMemoryStream mem;
  TWaveStreamAdapter a{mem};
  explicit Wav(const std::vector<int>& samples, TPCMFormat f = Mono16bit8000Hz) {
    EXPECT_TRUE(a.BeginWrite(Rec(f)));
    for (int s : samples) {
      if (Rec(f)->wBitsPerSample == 8) {
        uint8_t b = static_cast<uint8_t>(s);
        a.Write(&b, 1);
      } else {
        uint8_t b[2] = {static_cast<uint8_t>(s & 0xFF), static_cast<uint8_t>((s >> 8) & 0xFF)};
        a.Write(b, 2);
      }
    }
    EXPECT_TRUE(a.EndWrite());
  }
  std::vector<int> Samples() {
    std::vector<int> out;
    TWaveData d;
    if (!a.AcquireData(&d, true)) return out;
    for (size_t i = 0; i + 1 < d.size; i += 2)
      out.push_back(static_cast<int16_t>(d.data[i] | (d.data[i + 1] << 8)));
    return out;
  }
};

// n samples counting 1, 2, 3, ...
std::vector<int> Ramp(int n) {
  std::vector<int> v;
  for (int i = 1; i <= n; ++i) v.push_back(i);
  return v;
}

// Samples first+1 .. last of a ramp.
std::vector<int> Slice(int first, int last) {
  std::vector<int> v;
  for (int i = first + 1; i <= last; ++i) v.push_back(i);
  return v;
}

}  // namespace

TEST(WaveStreamAdapter, WritesAndReadsBack) {
  Wav w(Ramp(8));
  EXPECT_TRUE(w.a.IsValid());
  EXPECT_EQ(w.a.DataSize(), 16u);
  EXPECT_EQ(w.a.DataOffset(), 46u);
  EXPECT_EQ(w.a.Length(), 1u);  // 8 samples at 8000 Hz
  EXPECT_EQ(w.mem.Size(), 62);
  ASSERT_TRUE(w.a.BeginRead());
  uint8_t b[4];
  EXPECT_EQ(w.a.Read(b, 4), 4);
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b[2], 2);
  EXPECT_TRUE(w.a.EndRead());
  EXPECT_EQ(w.a.Read(b, 4), -1);
  EXPECT_EQ(w.a.Write(b, 4), -1);

  // Data taken in place from a memory stream points into its storage.
  TWaveData d;
  ASSERT_TRUE(w.a.AcquireData(&d, false));
  EXPECT_TRUE(d.in_place);
  EXPECT_EQ(d.data, w.mem.Memory() + 46);
  EXPECT_TRUE(w.a.ReleaseData(&d, true));
}

// A medium that fills up: writes past `cap` bytes are cut short, and one that
// cannot place a single byte fails, as a full disk does.
class CappedStream : public TMemoryStream {
 public:
  explicit CappedStream(int64_t cap) : cap_(cap) {}
  size_t Write(const void* buffer, size_t count) override {
    const int64_t room = std::max<int64_t>(0, cap_ - Position());
    const size_t n = std::min<size_t>(count, static_cast<size_t>(room));
    if (n == 0 && count > 0) throw EStreamError("no space left on the medium");
    return TMemoryStream::Write(buffer, n);
  }
  void SetSize(int64_t size) override {
    if (size > cap_) throw EStreamError("no space left on the medium");
    TMemoryStream::SetSize(size);
  }

 private:
  int64_t cap_;
};

TEST(WaveStreamAdapter, AFullMediumKeepsTheSamplesWrittenSoFar) {
  struct Case {
    TPCMFormat f;
    uint32_t bytes;  // handed to Write
    int64_t cap;
    uint32_t kept;   // data size of the finished file
    bool ok;         // EndWrite
    int64_t size;    // stream size
  };
  const Case cases[] = {
      {Mono8Bit8000Hz, 5, 46 + 5, 5, false, 51},    // no room for the pad byte
      {Mono8Bit8000Hz, 5, 46 + 6, 5, true, 52},     // the pad fits
      {Mono16bit8000Hz, 1000, 46 + 601, 601, false, 647},  // full in mid-write
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cap);
    CappedStream s(c.cap);
    std::vector<uint8_t> samples(c.bytes);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 7 + 1);
    {
      TWaveStreamAdapter a(s);
      ASSERT_TRUE(a.BeginWrite(Rec(c.f)));
      a.Write(samples.data(), samples.size());
      EXPECT_EQ(a.EndWrite(), c.ok);
    }
    EXPECT_EQ(s.Size(), c.size);
    const auto& b = s.Bytes();
    EXPECT_EQ(b[4] | (b[5] << 8) | (b[6] << 16), c.size - 8);  // RIFF size matches the stream
    TWaveStreamAdapter back(s);  // read back from the stream as it was left
    ASSERT_TRUE(back.IsValid());
    EXPECT_EQ(back.DataSize(), c.kept);
    TWaveData d;
    ASSERT_TRUE(back.AcquireData(&d, true));
    EXPECT_TRUE(std::equal(d.data, d.data + d.size, samples.begin()));
  }
}

TEST(WaveStreamAdapter, NotAWaveFile) {
  TMemoryStream m;
  m.Write("hello world, not a wave file at all", 35);
  TWaveStreamAdapter a(m);
  EXPECT_FALSE(a.IsValid());
  EXPECT_EQ(a.DataSize(), 0u);
  EXPECT_EQ(a.DataOffset(), 0u);
  EXPECT_EQ(a.Length(), 0u);
  TWaveData d;
  EXPECT_FALSE(a.AcquireData(&d, false));
  EXPECT_FALSE(a.BeginRead());
  a.TrimToData();
  EXPECT_EQ(m.Size(), 0);
}

TEST(WaveStreamAdapter, EventsAndStaleness) {
  Wav w(Ramp(4));
  int changing = 0, changed = 0;
  w.a.OnChanging = [&](TWaveStreamAdapter&) { ++changing; };
  w.a.OnChange = [&](TWaveStreamAdapter&) { ++changed; };
  ASSERT_TRUE(w.a.IsValid());
  ASSERT_TRUE(w.a.BeginWrite(Rec(Mono16bit8000Hz)));
  EXPECT_EQ(changing, 1);
  EXPECT_FALSE(w.a.IsValid());  // not re-read while writing
  EXPECT_TRUE(w.a.EndWrite());
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(w.a.DataSize(), 0u);
  EXPECT_EQ(w.mem.Size(), 46);
}

TEST(WaveStreamAdapter, ReverseVolumeAndConvert) {
  Wav w({100, -200, 300});
  ASSERT_TRUE(w.a.Reverse());
  EXPECT_EQ(w.Samples(), (std::vector<int>{300, -200, 100}));
  ASSERT_TRUE(w.a.ChangeVolume(100));
  EXPECT_EQ(w.Samples(), (std::vector<int>{600, -400, 200}));

  // Converting to its own format succeeds without a rewrite.
  int changing = 0;
  w.a.OnChanging = [&](TWaveStreamAdapter&) { ++changing; };
  ASSERT_TRUE(w.a.ConvertTo(Rec(Mono16bit8000Hz)));
  EXPECT_EQ(changing, 0);

  Wav tone(std::vector<int>(8000, 0));
  ASSERT_TRUE(tone.a.ConvertTo(Rec(Stereo8bit22050Hz)));
  EXPECT_EQ(tone.a.WaveFormat()->get()->nSamplesPerSec, 22050u);
  EXPECT_NEAR(tone.a.DataSize(), 44100.0, 441.0);
  EXPECT_NEAR(tone.a.Length(), 1000.0, 10.0);
}

TEST(WaveStreamAdapter, RangesInsertsAndDeletes) {
  // 80 samples = 10 ms; 1 ms = 8 samples = 16 bytes.
  {
    Wav w(Ramp(80));
    ASSERT_TRUE(w.a.KeepRange(2, 3));
    EXPECT_EQ(w.Samples(), Slice(16, 40));
  }
  {
    Wav w(Ramp(80));
    ASSERT_TRUE(w.a.DeleteRange(1, 8));  // samples 9..72
    auto expect = Ramp(8);
    for (int i = 73; i <= 80; ++i) expect.push_back(i);
    EXPECT_EQ(w.Samples(), expect);
    ASSERT_TRUE(w.a.DeleteRange(1, 100));  // limited to the end
    EXPECT_EQ(w.Samples(), Ramp(8));
    EXPECT_FALSE(w.a.DeleteRange(5, 1));  // past the end
    EXPECT_FALSE(w.a.DeleteRange(0, 0));
  }
  {
    Wav w(Ramp(80));
    ASSERT_TRUE(w.a.DeleteFromStart(9));
    EXPECT_EQ(w.Samples(), Slice(72, 80));
  }
  {
    Wav w(Ramp(80));
    ASSERT_TRUE(w.a.DeleteFromEnd(2));
    EXPECT_EQ(w.Samples(), Ramp(64));
    // Longer than the file: limited to its length, so the cut starts at 0.
    w.a.DeleteFromEnd(1000);
    EXPECT_TRUE(w.a.IsValid());
    EXPECT_EQ(w.a.DataSize(), 0u);
  }
  {
    Wav w(Ramp(16));
    ASSERT_TRUE(w.a.InsertSilence(1, 1));
    auto expect = Ramp(8);
    expect.insert(expect.end(), 8, 0);
    for (int i = 9; i <= 16; ++i) expect.push_back(i);
    EXPECT_EQ(w.Samples(), expect);
  }
  {
    Wav w(Ramp(16)), other({-1, -2});
    ASSERT_TRUE(w.a.InsertFrom(1000, other.a));  // past the end: appended
    auto expect = Ramp(16);
    expect.push_back(-1);
    expect.push_back(-2);
    EXPECT_EQ(w.Samples(), expect);
    Wav eight({1, 2}, Mono8Bit8000Hz);
    EXPECT_FALSE(w.a.InsertFrom(0, eight.a));  // other format
  }
  {
    Wav src(Ramp(80)), dst({});
    ASSERT_TRUE(dst.a.CopyRangeFrom(src.a, 9, 100));
    EXPECT_EQ(dst.Samples(), Slice(72, 80));
    EXPECT_FALSE(dst.a.CopyRangeFrom(src.a, 10, 1));
  }
}

TEST(WaveStreamAdapter, JoinMixCompare) {
  Wav a({1, 2}), b({3}), c({10, 20, 30});
  TMemoryStream m;
  TWaveStreamAdapter out(m);
  ASSERT_TRUE(out.JoinAll({&a.a, &b.a}, 1, 1));  // 1 ms gap = 8 silent samples
  TWaveData d;
  ASSERT_TRUE(out.AcquireData(&d, true));
  EXPECT_EQ(d.size, 2u * (2 + 8 + 1));
  EXPECT_FALSE(out.JoinAll({&a.a}, -1, 0));

  ASSERT_TRUE(out.MixAll({&a.a, &c.a}, 1));
  Wav expect({5, 11, 15});
  EXPECT_TRUE(out.SameAudio(expect.a));
  EXPECT_FALSE(out.SameAudio(c.a));
  Wav eight({1, 2}, Mono8Bit8000Hz);
  EXPECT_FALSE(out.MixAll({&a.a, &eight.a}, 1));
  EXPECT_TRUE(a.a.SameFormatAs(c.a));
  EXPECT_FALSE(a.a.SameFormatAs(eight.a));

  TMemoryStream copy_mem;
  TWaveStreamAdapter copy(copy_mem);
  copy.Assign(c.a);
  EXPECT_TRUE(copy.SameAudio(c.a));
  copy.Clear();
  EXPECT_FALSE(copy.IsValid());
  EXPECT_EQ(copy_mem.Size(), 0);
}

TEST(WaveStreamAdapter, FilesAndTrim) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("quillo-adapter-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "a.wav").string();
  Wav w(Ramp(5));
  w.mem.Seek(0, SeekOrigin::End);
  w.mem.Write("tail", 4);  // bytes behind the data chunk
  w.a.SaveToFile(path);
  EXPECT_EQ(std::filesystem::file_size(path), 46u + 10u + 4u);
  TMemoryStream m;
  TWaveStreamAdapter back(m);
  ASSERT_TRUE(back.LoadFromFile(path));
  EXPECT_TRUE(back.SameAudio(w.a));
  back.TrimToData();
  EXPECT_EQ(m.Size(), 56);
  std::filesystem::remove_all(dir);
}
