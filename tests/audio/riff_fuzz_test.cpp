// Seeded random corpus over the WAVE header reader, built with the address
// and undefined-behaviour sanitizers: mutations of valid files (bit flips,
// overwritten sizes, cuts, inserted chunks) must never read outside the
// stream, never allocate more than the stream holds and, when accepted,
// describe chunks that lie inside the stream.
#include <gtest/gtest.h>

#include <random>

#include "audio/riff.h"
#include "riff_support.h"

using namespace audio;
using namespace riff_test;

namespace {

std::vector<std::vector<uint8_t>> Seeds() {
  std::vector<std::vector<uint8_t>> s;
  std::vector<uint8_t> c;
  Chunk(c, "fmt ", Fmt16());
  Chunk(c, "data", {1, 2, 3, 4, 5});
  s.push_back(Riff(c));
  c.clear();
  Chunk(c, "JUNK", {1});
  Chunk(c, "fmt ", std::vector<uint8_t>(40, 3));
  Chunk(c, "LIST", {'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 1, 0, 0, 0, 'x', 0});
  Chunk(c, "data", std::vector<uint8_t>(33, 7));
  s.push_back(Riff(c));
  return s;
}

void Mutate(std::vector<uint8_t>& b, std::mt19937& rng) {
  std::uniform_int_distribution<int> kind(0, 5);
  auto pos = [&] { return b.empty() ? 0 : std::uniform_int_distribution<size_t>(0, b.size() - 1)(rng); };
  switch (kind(rng)) {
    case 0:
      if (!b.empty()) b[pos()] ^= static_cast<uint8_t>(1u << (rng() % 8));
      break;
    case 1: {  // overwrite a 32-bit field with an extreme size
      static const uint32_t kSizes[] = {0, 1, 13, 14, 17, 18, 0x7FFFFFFF, 0xFFFFFFFF, 0xFFFFFFF0};
      size_t p = pos();
      uint32_t v = kSizes[rng() % 9];
      for (int i = 0; i < 4 && p + i < b.size(); ++i) b[p + i] = static_cast<uint8_t>(v >> (8 * i));
      break;
    }
    case 2:
      b.resize(pos());
      break;
    case 3: {
      static const char* kIds[] = {"fmt ", "data", "RIFF", "LIST", "WAVE"};
      const char* id = kIds[rng() % 5];
      b.insert(b.begin() + static_cast<ptrdiff_t>(pos()), id, id + 4);
      break;
    }
    case 4:
      b.insert(b.begin() + static_cast<ptrdiff_t>(pos()), static_cast<uint8_t>(rng()));
      break;
    default:
      if (b.size() > 8) b.erase(b.begin() + static_cast<ptrdiff_t>(pos()));
      break;
  }
}

}  // namespace

TEST(RiffFuzz, SeededMutationsNeverReadPastTheStream) {
  std::mt19937 rng(20261220);
  const auto seeds = Seeds();
  int accepted = 0;
  for (int round = 0; round < 30000; ++round) {
    auto b = seeds[round % seeds.size()];
    const int steps = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < steps; ++i) Mutate(b, rng);
    // Exact-size storage: ASan flags any access beyond it.
    TMemoryStream m;
    if (!b.empty()) m.Write(b.data(), b.size());
    m.Seek(0, SeekOrigin::Begin);
    PWaveFormat f;
    uint32_t size = 0, offset = 0;
    if (ReadWaveHeader(&m, &f, &size, &offset)) {
      ++accepted;
      ASSERT_TRUE(f);
      ASSERT_LE(f->size(), b.size());
      ASSERT_LE(uint64_t{offset} + size, b.size());
      ASSERT_GE(offset, 20u);
    } else {
      ASSERT_FALSE(f);
    }
    ASSERT_EQ(m.Position(), 0);
  }
  // The corpus must exercise both outcomes to mean anything.
  EXPECT_GT(accepted, 100);
  EXPECT_LT(accepted, 29000);
}
