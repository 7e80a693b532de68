// The block coder the encoder runs (vector code where the CPU has it) against
// the plain C++ coder: the same bytes and the same decoded pixels for every
// block, so the choice of path never changes a recording; and the vector
// conversion of 32-bit rows.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "msvc1_support.h"
#include "platform/msvc1/msvc1_block.h"
#include "platform/msvc1/msvc1_convert.h"
#include "platform/msvc1/msvc1_encoder.h"

using namespace msvc1_test;
using Block = std::array<uint16_t, 16>;

namespace {

uint16_t Rgb555(int r, int g, int b) { return static_cast<uint16_t>((r << 10) | (g << 5) | b); }

// Blocks of the kinds that take every branch of the coder: flat, exactly two
// or a few colours (exact fits, ties between splits), small noise around one
// colour (rounding ties; the two-colour refinement finding both group means
// equal), full-range noise, colours with red 1 (the one-colour code that
// would read as a skip), and the blocks of the test pictures.
std::vector<Block> Blocks() {
  std::vector<Block> blocks;
  std::mt19937 rng(20240607);
  auto channel = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto any = [&] { return Rgb555(channel(0, 31), channel(0, 31), channel(0, 31)); };
  for (int n = 0; n < 4000; ++n) {
    Block b;
    for (auto& p : b) p = any();
    blocks.push_back(b);
  }
  for (int colours = 1; colours <= 5; ++colours) {
    for (int n = 0; n < 2000; ++n) {
      std::vector<uint16_t> palette;
      for (int k = 0; k < colours; ++k) palette.push_back(n % 7 == 0 ? Rgb555(1, channel(0, 31), k) : any());
      Block b;
      for (auto& p : b) p = palette[static_cast<size_t>(channel(0, colours - 1))];
      blocks.push_back(b);
    }
  }
  for (int spread = 1; spread <= 3; ++spread) {
    for (int n = 0; n < 8000; ++n) {
      const int r = channel(0, 31 - spread), g = channel(0, 31 - spread), b0 = channel(0, 31 - spread);
      Block b;
      for (auto& p : b) p = Rgb555(r + channel(0, spread), g + channel(0, spread), b0 + channel(0, spread));
      blocks.push_back(b);
    }
  }
  // Extremes only: every channel 0 or 31.
  for (int n = 0; n < 2000; ++n) {
    Block b;
    for (auto& p : b) p = Rgb555(31 * channel(0, 1), 31 * channel(0, 1), 31 * channel(0, 1));
    blocks.push_back(b);
  }
  // Noise where the first two-colour groups round to the same colour.
  blocks.push_back({Rgb555(15, 4, 5), Rgb555(16, 2, 7), Rgb555(17, 4, 7), Rgb555(16, 2, 6),
                    Rgb555(15, 2, 6), Rgb555(16, 2, 6), Rgb555(16, 4, 6), Rgb555(15, 3, 6),
                    Rgb555(15, 4, 7), Rgb555(17, 4, 6), Rgb555(17, 3, 6), Rgb555(15, 2, 5),
                    Rgb555(17, 3, 5), Rgb555(16, 3, 6), Rgb555(16, 3, 7), Rgb555(17, 3, 6)});
  for (ColourFn fn : {NaturalPicture, DesktopPicture}) {
    const Picture555 pic = Reference(320, 240, fn);
    for (int by = 0; by < 60; ++by) {
      for (int bx = 0; bx < 80; ++bx) {
        Block b;
        for (int i = 0; i < 16; ++i) b[static_cast<size_t>(i)] = pic.At(4 * bx + i % 4, 4 * by + i / 4);
        blocks.push_back(b);
      }
    }
  }
  return blocks;
}

}  // namespace

TEST(Msvc1Block, EveryPathCodesEveryBlockAlike) {
  const std::vector<Block> blocks = Blocks();
  const int limits[] = {0, 1, 40, plat::msvc1::BlockErrorLimit(8000), plat::msvc1::BlockErrorLimit(6550),
                        plat::msvc1::BlockErrorLimit(2000), plat::msvc1::BlockErrorLimit(0)};
  // How often each code size came out: every mode must have been tried.
  int sizes[plat::msvc1::kMaxBlockBytes + 1] = {};
  for (int limit : limits) {
    int differing = 0;
    for (const Block& b : blocks) {
      uint8_t fast[plat::msvc1::kMaxBlockBytes + 16] = {}, plain[plat::msvc1::kMaxBlockBytes + 16] = {};
      uint16_t fastRecon[16] = {}, plainRecon[16] = {};
      const size_t n = plat::msvc1::EncodeBlock(b.data(), limit, fast, fastRecon);
      const size_t m = plat::msvc1::EncodeBlockPlain(b.data(), limit, plain, plainRecon);
      ASSERT_LE(n, plat::msvc1::kMaxBlockBytes);
      ++sizes[n];
      // Without a picture to return the coder must write the same bytes.
      uint8_t bare[plat::msvc1::kMaxBlockBytes + 16] = {};
      const size_t k = plat::msvc1::EncodeBlock(b.data(), limit, bare, nullptr);
      const bool same = n == m && k == n && std::equal(fast, fast + n, plain) && std::equal(bare, bare + n, plain) &&
                        std::equal(fastRecon, fastRecon + 16, plainRecon);
      if (!same && ++differing <= 5) {
        ADD_FAILURE() << "limit " << limit << ": block " << (&b - blocks.data()) << " coded in " << n << " bytes, plain "
                      << m;
      }
    }
    EXPECT_EQ(differing, 0) << "limit " << limit << " of " << blocks.size() << " blocks";
  }
  EXPECT_GT(sizes[2], 0);   // one colour
  EXPECT_GT(sizes[6], 0);   // two colours
  EXPECT_GT(sizes[18], 0);  // four quarters
}

// The decoder's picture of a coded block is what the coder reports in `recon`.
TEST(Msvc1Block, ReportedPictureIsWhatTheDecoderPaints) {
  const std::vector<Block> blocks = Blocks();
  // One frame of 4x4 blocks in a row, decoded by FFmpeg.
  const int count = 256;
  for (int limit : {0, plat::msvc1::BlockErrorLimit(6550)}) {
    for (size_t first = 0; first + count <= blocks.size(); first += blocks.size() / 7) {
      std::vector<uint8_t> frame;
      std::vector<uint16_t> expected(static_cast<size_t>(count) * 16);
      for (int i = 0; i < count; ++i) {
        uint8_t code[plat::msvc1::kMaxBlockBytes];
        uint16_t recon[16];
        const size_t n = plat::msvc1::EncodeBlock(blocks[first + static_cast<size_t>(i)].data(), limit, code, recon);
        frame.insert(frame.end(), code, code + n);
        // Stream order: row 0 is the bottom row of the block; the decoded
        // picture is top-down.
        for (int k = 0; k < 16; ++k) expected[static_cast<size_t>((3 - k / 4) * count * 4 + 4 * i + k % 4)] = recon[k];
      }
      Decoder dec(4 * count, 4);
      Picture555 pic;
      std::string error;
      ASSERT_TRUE(dec.Decode(frame, pic, error)) << error;
      EXPECT_EQ(pic.px, expected) << "limit " << limit << " blocks from " << first;
    }
  }
}

// 32-bit rows of every length up to a few vector steps: each pixel comes out
// as its 5-5-5 colour whatever its X byte, and nothing is written past the row.
TEST(Msvc1Convert, RowsOfAnyWidthConvertEveryPixelAndNoMore) {
  std::mt19937 rng(7);
  for (int width = 1; width <= 35; ++width) {
    std::vector<uint8_t> row(4 * static_cast<size_t>(width));
    for (auto& byte : row) byte = static_cast<uint8_t>(rng());
    std::vector<uint16_t> out(static_cast<size_t>(width) + 8, 0xBEEF);
    plat::msvc1::RowTo555(row.data(), width, 32, nullptr, out.data());
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = &row[4 * static_cast<size_t>(x)];
      const uint32_t rgb = static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
      ASSERT_EQ(out[static_cast<size_t>(x)], To555(rgb)) << "width " << width << " pixel " << x;
    }
    for (size_t x = static_cast<size_t>(width); x < out.size(); ++x) ASSERT_EQ(out[x], 0xBEEF) << "width " << width;
  }
}
