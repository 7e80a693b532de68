// RIFF chunk reader and writer: the WAVE layout written, the chunk search,
// sizes and pad bytes, and clean failures on damaged files.
#include <gtest/gtest.h>

#include "audio/riff.h"
#include "riff_support.h"

using namespace audio;
using namespace riff_test;

namespace {

WaveFormatRecord PcmRecord(TPCMFormat v) {
  WaveFormatRecord r;
  PCMFormatToWaveFormat(r.get(), v);
  return r;
}

// Reads a little-endian 32-bit value. The top byte is widened before the shift because 0x80 or
// more shifted by 24 does not fit a signed int. There is no bounds check, so callers must make
// sure that at + 3 lies inside b.
uint32_t Le32At(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

}  // namespace

TEST(Riff, CreateWaveHeaderReplacesContentAndFillsSizesWithPad) {
  TMemoryStream m;
  std::vector<uint8_t> junk(500, 0x55);
  m.Write(junk.data(), junk.size());
  MMCKINFO riff, data;
  auto h = CreateWaveHeader(&m, PcmRecord(Mono8bit11025Hz), &riff, &data);
  ASSERT_TRUE(h);
  // 46 is 12 bytes of RIFF header, 8 + 18 of format chunk and 8 of data chunk header.
  EXPECT_EQ(m.Size(), 46);  // only the new header is left
  const uint8_t samples[5] = {1, 2, 3, 4, 5};
  ASSERT_EQ(h->Write(samples, 5), 5);
  // The inner chunk is closed first: its pad byte has to be in place before the RIFF size is
  // taken, which is 52 - 8 = 44.
  ASSERT_EQ(h->Ascend(&data), 0u);
  ASSERT_EQ(h->Ascend(&riff), 0u);
  h.reset();
  const auto& b = m.Bytes();
  ASSERT_EQ(b.size(), 52u);  // 46 + 5 + pad
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  EXPECT_EQ(Le32At(b, 4), 44u);  // 38 + 5 + 1 pad
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(Le32At(b, 16), 18u);
  EXPECT_EQ(b[20] | (b[21] << 8), 1);           // PCM
  EXPECT_EQ(Le32At(b, 24), 11025u);             // rate
  EXPECT_EQ(b[36] | (b[37] << 8), 0);           // cbSize
  EXPECT_EQ(std::string(b.begin() + 38, b.begin() + 42), "data");
  EXPECT_EQ(Le32At(b, 42), 5u);
  EXPECT_EQ(b[51], 0);  // pad byte

  PWaveFormat f;
  uint32_t size = 0, offset = 0;
  ASSERT_TRUE(ReadWaveHeader(&m, &f, &size, &offset));
  // The size read back is the 5 sample bytes without the pad byte.
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(offset, 46u);
  EXPECT_EQ(f->size(), 18u);
  EXPECT_EQ(f->get()->nSamplesPerSec, 11025u);
  EXPECT_EQ(m.Position(), 0);
}

TEST(Riff, ChunkSearchSkipsOtherChunksAndPads) {
  std::vector<uint8_t> c;
  Chunk(c, "JUNK", {9, 9, 9});  // odd: a pad byte follows
  Chunk(c, "fmt ", Fmt16());
  Chunk(c, "LIST", {'I', 'N', 'F', 'O'});
  Chunk(c, "data", {1, 0, 2, 0});
  auto m = Mem(Riff(c));
  PWaveFormat f;
  uint32_t size = 0, offset = 0;
  ASSERT_TRUE(ReadWaveHeader(&m, &f, &size, &offset));
  // A 16-byte format chunk gives an 18-byte record with cbSize 0.
  EXPECT_EQ(f->size(), 18u);
  EXPECT_EQ(f->get()->cbSize, 0);
  EXPECT_EQ(f->get()->nAvgBytesPerSec, 16000u);
  EXPECT_EQ(size, 4u);
  // RIFF header 12, JUNK 8 + 3 + 1 pad, format 8 + 16, LIST 8 + 4, then the data chunk's own
  // 8-byte header: the samples start at 68.
  EXPECT_EQ(offset, 12u + 12u + 24u + 12u + 8u);
}

TEST(Riff, DamagedStreamsFailCleanly) {
  std::vector<uint8_t> good_chunks;
  Chunk(good_chunks, "fmt ", Fmt16());
  Chunk(good_chunks, "data", {1, 2, 3, 4});
  const auto good = Riff(good_chunks);

  std::vector<std::pair<std::string, std::vector<uint8_t>>> bad;
  {
    // Both chunks are well formed and only their order is wrong, so the reader has to insist on
    // the format coming first.
    std::vector<uint8_t> c;
    Chunk(c, "data", {1, 2});
    Chunk(c, "fmt ", Fmt16());
    bad.push_back({"data before fmt", Riff(c)});
  }
  {
    std::vector<uint8_t> c;
    // The four-argument Chunk writes the given size field whatever the body holds; here 16 bytes
    // follow a claim of nearly 4 GB.
    Chunk(c, "fmt ", Fmt16(), 0xFFFFFFF0u);  // a 4 GB format chunk
    Chunk(c, "data", {1, 2});
    bad.push_back({"huge fmt", Riff(c)});
  }
  {
    std::vector<uint8_t> c;
    Chunk(c, "fmt ", Fmt16());
    Chunk(c, "data", {1, 2}, 4000);  // past the end of the stream
    bad.push_back({"data past end", Riff(c)});
  }
  {
    std::vector<uint8_t> c;
    Chunk(c, "fmt ", {});
    Chunk(c, "data", {});
    bad.push_back({"zero-size fmt", Riff(c)});
  }
  {
    std::vector<uint8_t> c;
    // Three bytes fewer than Fmt16 has. The body is odd, so a pad byte follows that must not count
    // as format data.
    Chunk(c, "fmt ", {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2});  // 13 bytes
    Chunk(c, "data", {});
    bad.push_back({"short fmt", Riff(c)});
  }
  {
    auto b = good;
    // The little-endian size field becomes 0xFFFFFFF0.
    b[4] = 0xF0;  // RIFF size past the end
    b[5] = b[6] = b[7] = 0xFF;
    bad.push_back({"riff past end", b});
  }
  {
    auto b = good;
    std::memcpy(b.data() + 8, "AVI ", 4);
    bad.push_back({"not WAVE", b});
  }
  bad.push_back({"empty", {}});
  // The good image is 12 + 24 + 12 = 48 bytes, so the cuts run from 1 to 47. Even those from 44
  // on, which lose only sample bytes, must fail because the data size of 4 then runs past the end.
  for (size_t cut = 1; cut < good.size(); ++cut)
    bad.push_back({"truncated at " + std::to_string(cut),
                   std::vector<uint8_t>(good.begin(), good.begin() + static_cast<ptrdiff_t>(cut))});

  for (auto& [name, bytes] : bad) {
    SCOPED_TRACE(name);
    auto m = Mem(bytes);
    // The outputs start out non-null and non-zero, so the checks below prove that a failed read
    // clears them.
    PWaveFormat f = std::make_unique<WaveFormatRecord>();
    uint32_t size = 7, offset = 7;
    EXPECT_FALSE(ReadWaveHeader(&m, &f, &size, &offset));
    EXPECT_EQ(f, nullptr);  // never a half-read format
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(offset, 0u);
  }
  // The undamaged image is accepted, which ties the failures above to the damage. It also shows
  // that each output pointer may be null.
  auto m = Mem(good);
  EXPECT_TRUE(ReadWaveHeader(&m, nullptr, nullptr, nullptr));
}

TEST(Riff, ZeroSizeDataChunkIsAnEmptyRecording) {
  std::vector<uint8_t> c;
  Chunk(c, "fmt ", Fmt16());
  Chunk(c, "data", {});
  auto m = Mem(Riff(c));
  PWaveFormat f;
  uint32_t size = 1, offset = 0;
  ASSERT_TRUE(ReadWaveHeader(&m, &f, &size, &offset));
  EXPECT_EQ(size, 0u);
  // With no samples the offset just after the data header, 12 + 24 + 8 = 44, is also the end of
  // the stream.
  EXPECT_EQ(offset, m.Size());
}

// A stream whose medium fails: requests answer -1, chunk operations fail.
class FailingStream : public TMemoryStream {
 public:
  // Only reading fails; writing is inherited, so the test can still fill the stream.
  size_t Read(void*, size_t) override { throw EStreamError("medium failed"); }
};

TEST(Riff, StreamFailuresBecomeFailedRequests) {
  FailingStream s;
  uint8_t b[8] = {};
  s.TMemoryStream::Write(b, 8);
  MMIOInfo info{&s, 0};
  // The exception thrown by Read must not leave the procedure; it becomes the answer -1. A null
  // info and an info without a stream get the same answer.
  EXPECT_EQ(StreamIOProc(&info, MMIOM_READ, reinterpret_cast<intptr_t>(b), 8), -1);
  EXPECT_EQ(StreamIOProc(nullptr, MMIOM_READ, 0, 0), -1);
  MMIOInfo none{};
  EXPECT_EQ(StreamIOProc(&none, MMIOM_OPEN, 0, 0), -1);
  // An unknown message is answered with 0, not with the failure value.
  EXPECT_EQ(StreamIOProc(&info, 999, 0, 0), 0);
  EXPECT_FALSE(ReadWaveHeader(&s, nullptr, nullptr, nullptr));
  EXPECT_EQ(OpenStreamMMIO(nullptr), nullptr);
  // A string shorter than four characters is filled up with spaces.
  EXPECT_EQ(mmioStringToFOURCC("fmt"), mmioFOURCC('f', 'm', 't', ' '));
}
