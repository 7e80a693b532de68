// Pieces shared by the plain and the SSE2 block coder of msvc1_block.cpp:
// the quarter layout, the group-mean tables and the writers of the coded
// forms. Internal to this library.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace plat::msvc1::code {

// A one-colour word has bit 15 set; its high byte must not read as a skip
// code (0x84..0x87), which is the case exactly when red is 1.
inline bool FitsOneColourCode(uint16_t c) { return ((c >> 10) & 31) != 1; }

inline void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

inline uint16_t Pack(int r, int g, int b) {
  return static_cast<uint16_t>((r << 10) | (g << 5) | b);
}

// Integer closest to sum / n (halves up): the colour value with the least
// squared error for the group.
constexpr int RoundMean(int sum, int n) { return (2 * sum + n) / (2 * n); }

// Pixel indices of the quarters, in the order of their colour pairs:
// bottom-left, bottom-right, top-left, top-right.
constexpr int kQuarter[4][4] = {{0, 1, 4, 5}, {2, 3, 6, 7}, {8, 9, 12, 13}, {10, 11, 14, 15}};

// Pixels in the first group of quarter split s (0..7): pixel 0 of the quarter
// and pixel k + 1 for each set bit k of s.
constexpr int kFirstCount[8] = {1, 2, 2, 3, 2, 3, 3, 4};

// RoundMean for groups of 0 to 4 values of 0..31, looked up, and the part of
// the group's squared error that depends on its mean: with S the sum of the
// n values and c = RoundMean(S, n),
//   sum (v - c)^2 = sum v^2 + (n c^2 - 2 c S),
// exact in integers, so a group's error is its sum of squares plus part[n][S].
struct QuarterTables {
  uint8_t mean[5][4 * 31 + 1] = {};
  int16_t part[5][4 * 31 + 1] = {};
  constexpr QuarterTables() {
    for (int n = 1; n <= 4; ++n)
      for (int s = 0; s <= 4 * 31; ++s) {
        const int c = (2 * s + n) / (2 * n);
        mean[n][s] = static_cast<uint8_t>(c);
        part[n][s] = static_cast<int16_t>(n * c * c - 2 * c * s);
      }
  }
};
inline constexpr QuarterTables kQuarter4;

inline size_t PutOne(uint16_t colour, uint8_t* out, uint16_t* recon) {
  if (recon) std::fill(recon, recon + 16, colour);
  if (FitsOneColourCode(colour)) {
    Put16(out, static_cast<uint16_t>(colour | 0x8000));
    return 2;
  }
  // Two equal colours, every flag clear: the same picture in a legal code.
  Put16(out, 0);
  Put16(out + 2, colour);
  Put16(out + 4, colour);
  return 6;
}

// Flags: bit i set = pixel i takes the first colour of its pair. Bit 15 must
// be clear (the high byte of the flags stays below 0x80), so the pair of
// pixel 15 is swapped when needed.
inline size_t PutTwo(uint16_t ca, uint16_t cb, uint32_t maskA, uint8_t* out, uint16_t* recon) {
  if (maskA & 0x8000) {
    std::swap(ca, cb);
    maskA = ~maskA & 0xFFFF;
  }
  Put16(out, static_cast<uint16_t>(maskA));
  Put16(out + 2, ca);
  Put16(out + 4, cb);
  if (recon) {
    for (int i = 0; i < 16; ++i) recon[i] = (maskA >> i & 1) ? ca : cb;
  }
  return 6;
}

// `colours` holds the pairs of the quarters in kQuarter order; `flags` bit i
// set = pixel i takes the first colour of its quarter's pair.
inline size_t PutQuarters(uint16_t colours[8], uint32_t flags, uint8_t* out, uint16_t* recon) {
  if (flags & 0x8000) {
    std::swap(colours[6], colours[7]);
    flags ^= (1u << 10) | (1u << 11) | (1u << 14) | (1u << 15);
  }
  if (recon) {
    for (int q = 0; q < 4; ++q) {
      for (int k = 0; k < 4; ++k) {
        const int i = kQuarter[q][k];
        recon[i] = colours[2 * q + ((flags >> i & 1) ? 0 : 1)];
      }
    }
  }
  Put16(out, static_cast<uint16_t>(flags));
  // Bit 15 of the first colour marks the four-quarter mode.
  Put16(out + 2, static_cast<uint16_t>(colours[0] | 0x8000));
  for (int k = 1; k < 8; ++k) Put16(out + 2 + 2 * k, colours[k]);
  return 18;
}

}  // namespace plat::msvc1::code
