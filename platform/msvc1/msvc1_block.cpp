#include "platform/msvc1/msvc1_block.h"

#include <algorithm>

namespace plat::msvc1 {
namespace {

// A one-colour word has bit 15 set; its high byte must not read as a skip
// code (0x84..0x87), which is the case exactly when red is 1.
bool FitsOneColourCode(uint16_t c) { return ((c >> 10) & 31) != 1; }

void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

struct Rgb {
  int r[16], g[16], b[16];
};

void Unpack(const uint16_t px[16], Rgb& c) {
  for (int i = 0; i < 16; ++i) {
    c.r[i] = (px[i] >> 10) & 31;
    c.g[i] = (px[i] >> 5) & 31;
    c.b[i] = px[i] & 31;
  }
}

uint16_t Pack(int r, int g, int b) {
  return static_cast<uint16_t>((r << 10) | (g << 5) | b);
}

// Integer closest to sum / n (halves up): the colour value with the least
// squared error for the group.
inline int RoundMean(int sum, int n) { return (2 * sum + n) / (2 * n); }

inline int Dist(const Rgb& c, int i, int r, int g, int b) {
  const int dr = c.r[i] - r, dg = c.g[i] - g, db = c.b[i] - b;
  return dr * dr + dg * dg + db * db;
}

// Colours and squared error of a group of pixels given by `mask` (bit i =
// pixel i) among `members`.
struct Group {
  int r = 0, g = 0, b = 0;
};

Group MeanOf(const Rgb& c, uint32_t mask) {
  int sr = 0, sg = 0, sb = 0, n = 0;
  for (int i = 0; i < 16; ++i) {
    if (mask >> i & 1) {
      sr += c.r[i];
      sg += c.g[i];
      sb += c.b[i];
      ++n;
    }
  }
  Group m;
  if (n > 0) {
    m.r = RoundMean(sr, n);
    m.g = RoundMean(sg, n);
    m.b = RoundMean(sb, n);
  }
  return m;
}

// Two colours for the whole block: seeds at the pixel farthest from the mean
// and the pixel farthest from that one, assignment to the nearer seed, then
// one refinement against the two group means. `maskA` gets the pixels of the
// first colour.
int FitTwo(const Rgb& c, const Group& mean, Group& a, Group& b, uint32_t& maskA) {
  int ia = 0, best = -1;
  for (int i = 0; i < 16; ++i) {
    const int d = Dist(c, i, mean.r, mean.g, mean.b);
    if (d > best) best = d, ia = i;
  }
  int ib = 0;
  best = -1;
  for (int i = 0; i < 16; ++i) {
    const int d = Dist(c, i, c.r[ia], c.g[ia], c.b[ia]);
    if (d > best) best = d, ib = i;
  }
  a = {c.r[ia], c.g[ia], c.b[ia]};
  b = {c.r[ib], c.g[ib], c.b[ib]};
  uint32_t mask = 0;
  for (int pass = 0; pass < 2; ++pass) {
    mask = 0;
    for (int i = 0; i < 16; ++i) {
      if (Dist(c, i, a.r, a.g, a.b) <= Dist(c, i, b.r, b.g, b.b)) mask |= 1u << i;
    }
    if (mask == 0 || mask == 0xFFFF) break;  // cannot happen with distinct seeds; be safe
    a = MeanOf(c, mask);
    b = MeanOf(c, ~mask & 0xFFFF);
  }
  maskA = mask;
  int err = 0;
  for (int i = 0; i < 16; ++i) {
    err += (mask >> i & 1) ? Dist(c, i, a.r, a.g, a.b) : Dist(c, i, b.r, b.g, b.b);
  }
  return err;
}

// Pixel indices of the quarters, in the order of their colour pairs:
// bottom-left, bottom-right, top-left, top-right.
constexpr int kQuarter[4][4] = {{0, 1, 4, 5}, {2, 3, 6, 7}, {8, 9, 12, 13}, {10, 11, 14, 15}};

// RoundMean for groups of 0 to 4 values of 0..31, looked up, and the part of
// the group's squared error that depends on its mean: with S the sum of the
// n values and c = RoundMean(S, n),
//   sum (v - c)^2 = sum v^2 + (n c^2 - 2 c S),
// exact in integers, so a group's error is its sum of squares plus part[n][S].
// The quarter search below takes both 48 times per quarter.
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
constexpr QuarterTables kQuarter4;

// Best two colours of one quarter, trying every split (pixel 0 of the
// quarter always in the first group), the first best split in the order
// below winning a tie. Returns the error; `maskA` has bit k set for quarter
// pixel k in the first group. Each group takes the rounded mean of its values.
int FitQuarter(const Rgb& c, int q, Group& a, Group& b, unsigned& maskA) {
  int v[3][4];
  for (int k = 0; k < 4; ++k) {
    v[0][k] = c.r[kQuarter[q][k]];
    v[1][k] = c.g[kQuarter[q][k]];
    v[2][k] = c.b[kQuarter[q][k]];
  }
  // sums[ch][s]: sum of the first group of split s (pixel 0 and pixel k + 1
  // for each set bit k of s); the second group has the rest.
  int squares = 0, total[3], sums[3][8];
  for (int ch = 0; ch < 3; ++ch) {
    const int* x = v[ch];
    total[ch] = x[0] + x[1] + x[2] + x[3];
    squares += x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3];
    sums[ch][0] = x[0];
    sums[ch][1] = x[0] + x[1];
    sums[ch][2] = x[0] + x[2];
    sums[ch][3] = sums[ch][1] + x[2];
    sums[ch][4] = x[0] + x[3];
    sums[ch][5] = sums[ch][1] + x[3];
    sums[ch][6] = sums[ch][2] + x[3];
    sums[ch][7] = total[ch];
  }
  constexpr int kFirstCount[8] = {1, 2, 2, 3, 2, 3, 3, 4};
  int best = -1;
  unsigned bestSplit = 0;
  for (unsigned s = 0; s < 8; ++s) {
    const int na = kFirstCount[s], nb = 4 - na;
    int e = squares;
    for (int ch = 0; ch < 3; ++ch)
      e += kQuarter4.part[na][sums[ch][s]] + kQuarter4.part[nb][total[ch] - sums[ch][s]];
    if (best < 0 || e < best) {
      best = e, bestSplit = s;
      if (e == 0) break;
    }
  }
  const int na = kFirstCount[bestSplit], nb = 4 - na;
  int ca[3], cb[3];
  for (int ch = 0; ch < 3; ++ch) {
    ca[ch] = kQuarter4.mean[na][sums[ch][bestSplit]];
    cb[ch] = nb ? kQuarter4.mean[nb][total[ch] - sums[ch][bestSplit]] : ca[ch];
  }
  a = {ca[0], ca[1], ca[2]};
  b = {cb[0], cb[1], cb[2]};
  maskA = 1u | (bestSplit << 1);
  return best;
}

size_t PutOne(uint16_t colour, uint8_t* out, uint16_t* recon) {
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
size_t PutTwo(uint16_t ca, uint16_t cb, uint32_t maskA, uint8_t* out, uint16_t* recon) {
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

size_t PutQuarters(uint16_t colours[8], uint32_t flags, uint8_t* out, uint16_t* recon) {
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
  return kMaxBlockBytes;
}

}  // namespace

size_t EncodeBlock(const uint16_t px[16], int limit, uint8_t* out, uint16_t* recon) {
  bool flat = true;
  for (int i = 1; i < 16; ++i) flat &= px[i] == px[0];
  if (flat) return PutOne(px[0], out, recon);

  Rgb c;
  Unpack(px, c);
  int sr = 0, sg = 0, sb = 0, squares = 0;
  for (int i = 0; i < 16; ++i) {
    sr += c.r[i], sg += c.g[i], sb += c.b[i];
    squares += c.r[i] * c.r[i] + c.g[i] * c.g[i] + c.b[i] * c.b[i];
  }
  const Group mean{RoundMean(sr, 16), RoundMean(sg, 16), RoundMean(sb, 16)};
  // sum (v - m)^2 = sum v^2 - 2 m S + 16 m^2 per channel, exact in integers.
  const int errOne = squares + 16 * (mean.r * mean.r + mean.g * mean.g + mean.b * mean.b) -
                     2 * (mean.r * sr + mean.g * sg + mean.b * sb);
  if (errOne <= limit) return PutOne(Pack(mean.r, mean.g, mean.b), out, recon);

  Group a, b;
  uint32_t maskA = 0;
  const int errTwo = FitTwo(c, mean, a, b, maskA);
  if (errTwo <= limit) return PutTwo(Pack(a.r, a.g, a.b), Pack(b.r, b.g, b.b), maskA, out, recon);

  uint16_t colours[8];
  uint32_t flags = 0;
  int errFour = 0;
  for (int q = 0; q < 4; ++q) {
    Group qa, qb;
    unsigned m = 0;
    errFour += FitQuarter(c, q, qa, qb, m);
    colours[2 * q] = Pack(qa.r, qa.g, qa.b);
    colours[2 * q + 1] = Pack(qb.r, qb.g, qb.b);
    for (int k = 0; k < 4; ++k) {
      if (m >> k & 1) flags |= 1u << kQuarter[q][k];
    }
  }
  if (errFour < errTwo) return PutQuarters(colours, flags, out, recon);
  return PutTwo(Pack(a.r, a.g, a.b), Pack(b.r, b.g, b.b), maskA, out, recon);
}

int BlockError(const uint16_t a[16], const uint16_t b[16]) {
  int e = 0;
  for (int i = 0; i < 16; ++i) {
    const int dr = ((a[i] >> 10) & 31) - ((b[i] >> 10) & 31);
    const int dg = ((a[i] >> 5) & 31) - ((b[i] >> 5) & 31);
    const int db = (a[i] & 31) - (b[i] & 31);
    e += dr * dr + dg * dg + db * db;
  }
  return e;
}

size_t WriteSkip(int run, uint8_t* out) {
  size_t n = 0;
  while (run > 0) {
    const int k = std::min(run, kMaxSkipRun);
    out[n++] = static_cast<uint8_t>(k & 0xFF);
    out[n++] = static_cast<uint8_t>(0x84 + (k >> 8));
    run -= k;
  }
  return n;
}

}  // namespace plat::msvc1
