// The block coder, twice: in plain C++ (EncodeBlockPlain), and on SSE2 where
// the compiler targets it (EncodeBlock), the two giving the same bytes.
#include "platform/msvc1/msvc1_block.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/msvc1/msvc1_block_code.h"

namespace plat::msvc1 {
namespace plain {
namespace {

using namespace code;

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

}  // namespace
}  // namespace plain

size_t EncodeBlockPlain(const uint16_t px[16], int limit, uint8_t* out, uint16_t* recon) {
  using namespace code;
  using namespace plain;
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

// The coder on SSE2 (the x86-64 baseline): the same choices and bytes as
// EncodeBlockPlain, with the 16-pixel loops of the two-colour fit and the
// split search of the four quarters done in 16-bit lanes. Channel values are
// 0..31, so a squared distance of two pixels is at most 3 * 31^2 = 2883 and
// every per-pixel quantity below fits a signed 16-bit lane.
#if defined(__SSE2__)

namespace sse2 {
namespace {

using namespace code;

// (2 s + n) * kRecip[n] >> 16 == RoundMean(s, n) for n of 1..16 and s of
// 0..31 n: the two-colour fit divides by group sizes up to 15 this way.
constexpr uint32_t Recip(int n) { return (65536u + 2u * n - 1) / (2u * n); }
constexpr bool RecipIsExact() {
  for (int n = 1; n <= 16; ++n)
    for (int s = 0; s <= 31 * n; ++s)
      if (((2u * s + n) * Recip(n)) >> 16 != static_cast<uint32_t>(RoundMean(s, n))) return false;
  return true;
}
static_assert(RecipIsExact());
constexpr uint32_t kRecip[17] = {0,         Recip(1),  Recip(2),  Recip(3),  Recip(4),  Recip(5),
                                 Recip(6),  Recip(7),  Recip(8),  Recip(9),  Recip(10), Recip(11),
                                 Recip(12), Recip(13), Recip(14), Recip(15), Recip(16)};
inline int MeanBy(int sum, int n) { return static_cast<int>(((2u * sum + n) * kRecip[n]) >> 16); }

struct Colour {
  int r = 0, g = 0, b = 0;
};

Colour ColourOf(uint16_t p) { return {(p >> 10) & 31, (p >> 5) & 31, p & 31}; }

// The channels of the 16 pixels: 16-bit lanes, pixels 0..7 in [0] and 8..15
// in [1]; and the same values as 16 bytes each.
struct Planes {
  __m128i r[2], g[2], b[2];
  __m128i r8, g8, b8;
};

inline __m128i Dist(const Planes& p, int h, const Colour& c) {
  const __m128i dr = _mm_sub_epi16(p.r[h], _mm_set1_epi16(static_cast<short>(c.r)));
  const __m128i dg = _mm_sub_epi16(p.g[h], _mm_set1_epi16(static_cast<short>(c.g)));
  const __m128i db = _mm_sub_epi16(p.b[h], _mm_set1_epi16(static_cast<short>(c.b)));
  return _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(dr, dr), _mm_mullo_epi16(dg, dg)),
                       _mm_mullo_epi16(db, db));
}

// Index of the first largest of the 16 non-negative lanes of d0, d1.
inline int FirstMax(__m128i d0, __m128i d1) {
  __m128i m = _mm_max_epi16(d0, d1);
  m = _mm_max_epi16(m, _mm_srli_si128(m, 8));
  m = _mm_max_epi16(m, _mm_srli_si128(m, 4));
  m = _mm_max_epi16(m, _mm_srli_si128(m, 2));
  m = _mm_shuffle_epi32(_mm_shufflelo_epi16(m, 0), 0);
  const int hit = _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(d0, m), _mm_cmpeq_epi16(d1, m)));
  return __builtin_ctz(static_cast<unsigned>(hit));
}

// Sums of red, green and blue over the pixels whose byte in `keep` is 0xFF,
// and their number.
struct Sums {
  Colour sum;
  int count = 0;
};
inline Sums MaskedSums(const Planes& p, __m128i keep) {
  const __m128i z = _mm_setzero_si128();
  // Each sum of 8 bytes lands in the low 16 bits of its half; give green,
  // blue and the count their own 16 bits and add the halves (totals reach 496).
  __m128i v = _mm_sad_epu8(_mm_and_si128(p.r8, keep), z);
  v = _mm_or_si128(v, _mm_slli_epi64(_mm_sad_epu8(_mm_and_si128(p.g8, keep), z), 16));
  v = _mm_or_si128(v, _mm_slli_epi64(_mm_sad_epu8(_mm_and_si128(p.b8, keep), z), 32));
  v = _mm_or_si128(v, _mm_slli_epi64(_mm_sad_epu8(_mm_and_si128(_mm_set1_epi8(1), keep), z), 48));
  v = _mm_add_epi64(v, _mm_srli_si128(v, 8));
  const uint32_t rg = static_cast<uint32_t>(_mm_cvtsi128_si32(v));
  const uint32_t bn = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(v, 4)));
  return {{static_cast<int>(rg & 0xFFFF), static_cast<int>(rg >> 16), static_cast<int>(bn & 0xFFFF)},
          static_cast<int>(bn >> 16)};
}

// n c^2 - 2 c S summed over the channels: the part of the error of a group
// of n pixels with channel sums S that depends on its colour c.
inline int GroupPart(const Colour& c, const Colour& sum, int n) {
  return n * (c.r * c.r + c.g * c.g + c.b * c.b) - 2 * (c.r * sum.r + c.g * sum.g + c.b * sum.b);
}

inline __m128i Splat(int v) { return _mm_set1_epi16(static_cast<short>(v)); }

// The two-colour fit of EncodeBlockPlain: seeds at the pixel farthest from
// the mean and the pixel farthest from that one, assignment to the nearer
// seed (ties to the first), two rounds of refinement against the group means.
// A pixel v is no farther from a than from b exactly when
//   2 v.(b - a) <= |b|^2 - |a|^2,
// one dot product per pixel instead of two distances.
int FitTwo(const Planes& p, const uint16_t px[16], const Colour& total, int squares, const Colour& mean,
           Colour& a, Colour& b, uint32_t& maskA) {
  a = ColourOf(px[FirstMax(Dist(p, 0, mean), Dist(p, 1, mean))]);
  b = ColourOf(px[FirstMax(Dist(p, 0, a), Dist(p, 1, a))]);
  uint32_t mask = 0;
  Colour sa;
  int na = 0;
  for (int pass = 0; pass < 2; ++pass) {
    const __m128i dr = Splat(2 * (b.r - a.r)), dg = Splat(2 * (b.g - a.g)), db = Splat(2 * (b.b - a.b));
    const __m128i limit = Splat(b.r * b.r + b.g * b.g + b.b * b.b - a.r * a.r - a.g * a.g - a.b * a.b);
    __m128i toB[2];
    for (int h = 0; h < 2; ++h) {
      const __m128i dot = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(p.r[h], dr), _mm_mullo_epi16(p.g[h], dg)),
                                        _mm_mullo_epi16(p.b[h], db));
      toB[h] = _mm_cmpgt_epi16(dot, limit);
    }
    const __m128i toB8 = _mm_packs_epi16(toB[0], toB[1]);
    mask = ~static_cast<uint32_t>(_mm_movemask_epi8(toB8)) & 0xFFFF;
    if (mask == 0 || mask == 0xFFFF) {
      // Every pixel with one colour (the means of the last round coincide).
      maskA = mask;
      return squares + GroupPart(mask ? a : b, total, 16);
    }
    const Sums first = MaskedSums(p, _mm_xor_si128(toB8, _mm_set1_epi8(-1)));
    sa = first.sum;
    na = first.count;
    const int nb = 16 - na;
    a = {MeanBy(sa.r, na), MeanBy(sa.g, na), MeanBy(sa.b, na)};
    b = {MeanBy(total.r - sa.r, nb), MeanBy(total.g - sa.g, nb), MeanBy(total.b - sa.b, nb)};
  }
  maskA = mask;
  const Colour sb{total.r - sa.r, total.g - sa.g, total.b - sa.b};
  return squares + GroupPart(a, sa, na) + GroupPart(b, sb, 16 - na);
}

// The split search of the four quarters, all at once. A vector holds two
// splits of every quarter: lanes 0..3 split j of quarters 0..3, lanes 4..7
// split j + 4 (j = 0..3), so split j + 4 is split j with quarter pixel 3
// moved to the first group. Per lane: the sizes of the two groups and the
// multipliers dividing by them (RoundMean; 0 for an empty group).
alignas(16) constexpr uint16_t kSizeA[4][8] = {
    {1, 1, 1, 1, 2, 2, 2, 2}, {2, 2, 2, 2, 3, 3, 3, 3}, {2, 2, 2, 2, 3, 3, 3, 3}, {3, 3, 3, 3, 4, 4, 4, 4}};
alignas(16) constexpr uint16_t kSizeB[4][8] = {
    {3, 3, 3, 3, 2, 2, 2, 2}, {2, 2, 2, 2, 1, 1, 1, 1}, {2, 2, 2, 2, 1, 1, 1, 1}, {1, 1, 1, 1, 0, 0, 0, 0}};
// 65536 / (2 n) rounded up; (2 S + n) * that >> 16 is exact for S up to 4 * 31.
constexpr uint16_t QuarterRecip(int n) { return n ? static_cast<uint16_t>((65536 + 2 * n - 1) / (2 * n)) : 0; }
constexpr bool QuarterRecipIsExact() {
  for (int n = 1; n <= 4; ++n)
    for (int s = 0; s <= 31 * n; ++s)
      if (((2u * s + n) * QuarterRecip(n)) >> 16 != kQuarter4.mean[n][s]) return false;
  return true;
}
static_assert(QuarterRecipIsExact());
struct SplitRecips {
  uint16_t a[4][8] = {}, b[4][8] = {};
  constexpr SplitRecips() {
    for (int j = 0; j < 4; ++j)
      for (int l = 0; l < 8; ++l) a[j][l] = QuarterRecip(kSizeA[j][l]), b[j][l] = QuarterRecip(kSizeB[j][l]);
  }
};
alignas(16) constexpr SplitRecips kSplitRecip;
// The split number of each lane, below the error in the search key.
alignas(16) constexpr uint16_t kSplitNo[4][8] = {
    {0, 0, 0, 0, 4, 4, 4, 4}, {1, 1, 1, 1, 5, 5, 5, 5}, {2, 2, 2, 2, 6, 6, 6, 6}, {3, 3, 3, 3, 7, 7, 7, 7}};

// The block flags of the first group of split s of quarter q.
struct SplitFlags {
  uint16_t of[4][8] = {};
  constexpr SplitFlags() {
    for (int q = 0; q < 4; ++q)
      for (unsigned s = 0; s < 8; ++s)
        for (int k = 0; k < 4; ++k)
          if ((1u | s << 1) >> k & 1) of[q][s] |= static_cast<uint16_t>(1u << kQuarter[q][k]);
  }
};
constexpr SplitFlags kSplitFlags;

inline __m128i Load(const uint16_t* v) { return _mm_load_si128(reinterpret_cast<const __m128i*>(v)); }

// n c^2 - 2 c S for a group of n values summing to S, c = RoundMean(S, n).
inline __m128i Part(__m128i sum, __m128i n, __m128i recip, __m128i& c) {
  const __m128i twice = _mm_add_epi16(sum, sum);
  c = _mm_mulhi_epu16(_mm_add_epi16(twice, n), recip);
  return _mm_mullo_epi16(c, _mm_sub_epi16(_mm_mullo_epi16(n, c), twice));
}

// The four-quarter code: the colour pairs in kQuarter order (8 lanes), the
// flags and the error.
struct Quarters {
  __m128i colours;
  uint32_t flags = 0;
  int error = 0;
};

// Best two colours of every quarter, each the first best split in the order
// of FitQuarter (EncodeBlockPlain), the groups at their rounded means.
Quarters FitQuarters(const Planes& p) {
  const __m128i low = _mm_set1_epi32(0xFFFF), zero = _mm_setzero_si128();
  __m128i err[4] = {zero, zero, zero, zero};
  // The 5-5-5 colours of both groups of every lane, built channel by channel.
  __m128i colA[4] = {zero, zero, zero, zero}, colB[4] = {zero, zero, zero, zero};
  __m128i squares = zero;
  const __m128i* planes[3] = {p.r, p.g, p.b};
  for (const __m128i* ch : planes) {
    // Quarter pixel k of quarters 0..3, as 32-bit lanes: k = 0 is pixels
    // 0, 2, 8, 10 (even pixels of rows 0 and 2), k = 1 the odd ones, k = 2
    // and 3 the same of rows 1 and 3.
    const __m128i e0 = _mm_and_si128(ch[0], low), o0 = _mm_srli_epi32(ch[0], 16);
    const __m128i e1 = _mm_and_si128(ch[1], low), o1 = _mm_srli_epi32(ch[1], 16);
    const __m128i k0 = _mm_unpacklo_epi64(e0, e1), k1 = _mm_unpacklo_epi64(o0, o1);
    const __m128i k2 = _mm_unpackhi_epi64(e0, e1), k3 = _mm_unpackhi_epi64(o0, o1);
    // The same in 16-bit lanes, twice over; x3h has quarter pixel 3 in the
    // upper lanes only (the splits j + 4).
    const __m128i x0 = _mm_packs_epi32(k0, k0), x1 = _mm_packs_epi32(k1, k1);
    const __m128i x2 = _mm_packs_epi32(k2, k2), x3 = _mm_packs_epi32(k3, k3);
    const __m128i x3h = _mm_packs_epi32(zero, k3);
    const __m128i total = _mm_add_epi16(_mm_add_epi16(x0, x1), _mm_add_epi16(x2, x3));
    squares = _mm_add_epi16(squares, _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(x0, x0), _mm_mullo_epi16(x1, x1)),
                                                   _mm_add_epi16(_mm_mullo_epi16(x2, x2), _mm_mullo_epi16(x3, x3))));
    __m128i sumA[4];
    sumA[0] = _mm_add_epi16(x0, x3h);
    sumA[1] = _mm_add_epi16(sumA[0], x1);
    sumA[2] = _mm_add_epi16(sumA[0], x2);
    sumA[3] = _mm_add_epi16(sumA[1], x2);
    for (int j = 0; j < 4; ++j) {
      __m128i ca, cb;
      const __m128i pa = Part(sumA[j], Load(kSizeA[j]), Load(kSplitRecip.a[j]), ca);
      const __m128i pb = Part(_mm_sub_epi16(total, sumA[j]), Load(kSizeB[j]), Load(kSplitRecip.b[j]), cb);
      err[j] = _mm_add_epi16(err[j], _mm_add_epi16(pa, pb));
      colA[j] = _mm_or_si128(_mm_slli_epi16(colA[j], 5), ca);
      colB[j] = _mm_or_si128(_mm_slli_epi16(colB[j], 5), cb);
    }
  }
  // Split 7 has every pixel in the first group; its second colour repeats the
  // first (the empty group's mean came out 0).
  colB[3] = _mm_or_si128(colB[3], _mm_and_si128(_mm_set_epi16(-1, -1, -1, -1, 0, 0, 0, 0), colA[3]));

  // Key = error * 8 + split: the smallest key is the first best split. The
  // best split of a quarter has an error of at most 2886 (the best of its
  // three pairings, each at most half the pairwise distances plus rounding),
  // so errors clipped to 4095 keep the key within a signed lane and never
  // change the winner.
  const __m128i clip = _mm_set1_epi16(4095);
  __m128i key[4];
  __m128i best = _mm_set1_epi16(0x7FFF);
  for (int j = 0; j < 4; ++j) {
    const __m128i e = _mm_min_epi16(_mm_add_epi16(err[j], squares), clip);
    key[j] = _mm_or_si128(_mm_slli_epi16(e, 3), Load(kSplitNo[j]));
    best = _mm_min_epi16(best, key[j]);
  }
  best = _mm_min_epi16(best, _mm_srli_si128(best, 8));
  // Keys differ between the splits of a quarter, so exactly one lane of one
  // vector matches its quarter's best: it holds the colours.
  const __m128i both = _mm_unpacklo_epi64(best, best);
  __m128i selA = zero, selB = zero;
  for (int j = 0; j < 4; ++j) {
    const __m128i hit = _mm_cmpeq_epi16(key[j], both);
    selA = _mm_or_si128(selA, _mm_and_si128(hit, colA[j]));
    selB = _mm_or_si128(selB, _mm_and_si128(hit, colB[j]));
  }
  selA = _mm_or_si128(selA, _mm_srli_si128(selA, 8));
  selB = _mm_or_si128(selB, _mm_srli_si128(selB, 8));

  Quarters out;
  out.colours = _mm_unpacklo_epi16(selA, selB);
  const uint32_t k01 = static_cast<uint32_t>(_mm_cvtsi128_si32(best));
  const uint32_t k23 = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(best, 4)));
  const uint32_t keys[4] = {k01 & 0xFFFF, k01 >> 16, k23 & 0xFFFF, k23 >> 16};
  for (int q = 0; q < 4; ++q) {
    out.error += static_cast<int>(keys[q] >> 3);
    out.flags |= kSplitFlags.of[q][keys[q] & 7];
  }
  return out;
}

// Whether the 16 pixels (px, loaded as v0 and v1) have at most two colours.
bool AtMostTwoColours(const uint16_t px[16], __m128i v0, __m128i v1) {
  const auto same = [&](uint16_t c) {
    const __m128i w = _mm_set1_epi16(static_cast<short>(c));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(v0, w), _mm_cmpeq_epi16(v1, w))));
  };
  const unsigned first = same(px[0]);
  if (first == 0xFFFF) return true;
  return (first | same(px[__builtin_ctz(~first)])) == 0xFFFF;
}

// PutQuarters for colours in a vector.
size_t PutQuartersFrom(Quarters f, uint8_t* out, uint16_t* recon) {
  if (f.flags & 0x8000) {
    f.colours = _mm_shufflehi_epi16(f.colours, _MM_SHUFFLE(2, 3, 1, 0));  // swap pair 3
    f.flags ^= (1u << 10) | (1u << 11) | (1u << 14) | (1u << 15);
  }
  if (recon) {
    alignas(16) uint16_t colours[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(colours), f.colours);
    for (int q = 0; q < 4; ++q) {
      for (int k = 0; k < 4; ++k) {
        const int i = kQuarter[q][k];
        recon[i] = colours[2 * q + ((f.flags >> i & 1) ? 0 : 1)];
      }
    }
  }
  Put16(out, static_cast<uint16_t>(f.flags));
  // Bit 15 of the first colour marks the four-quarter mode.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2),
                   _mm_or_si128(f.colours, _mm_cvtsi32_si128(0x8000)));
  return kMaxBlockBytes;
}

}  // namespace
}  // namespace sse2

size_t EncodeBlock(const uint16_t px[16], int limit, uint8_t* out, uint16_t* recon) {
  using namespace code;
  using namespace sse2;
  const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px));
  const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + 8));
  const __m128i first = _mm_set1_epi16(static_cast<short>(px[0]));
  if (_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(v0, first), _mm_cmpeq_epi16(v1, first))) == 0xFFFF) {
    return PutOne(px[0], out, recon);
  }

  Planes p;
  const __m128i five = _mm_set1_epi16(31);
  p.r[0] = _mm_and_si128(_mm_srli_epi16(v0, 10), five), p.r[1] = _mm_and_si128(_mm_srli_epi16(v1, 10), five);
  p.g[0] = _mm_and_si128(_mm_srli_epi16(v0, 5), five), p.g[1] = _mm_and_si128(_mm_srli_epi16(v1, 5), five);
  p.b[0] = _mm_and_si128(v0, five), p.b[1] = _mm_and_si128(v1, five);
  p.r8 = _mm_packus_epi16(p.r[0], p.r[1]);
  p.g8 = _mm_packus_epi16(p.g[0], p.g[1]);
  p.b8 = _mm_packus_epi16(p.b[0], p.b[1]);

  const Colour total = MaskedSums(p, _mm_set1_epi8(-1)).sum;
  __m128i sq = _mm_add_epi32(_mm_madd_epi16(p.r[0], p.r[0]), _mm_madd_epi16(p.r[1], p.r[1]));
  sq = _mm_add_epi32(sq, _mm_add_epi32(_mm_madd_epi16(p.g[0], p.g[0]), _mm_madd_epi16(p.g[1], p.g[1])));
  sq = _mm_add_epi32(sq, _mm_add_epi32(_mm_madd_epi16(p.b[0], p.b[0]), _mm_madd_epi16(p.b[1], p.b[1])));
  sq = _mm_add_epi32(sq, _mm_srli_si128(sq, 8));
  sq = _mm_add_epi32(sq, _mm_srli_si128(sq, 4));
  const int squares = _mm_cvtsi128_si32(sq);

  const Colour mean{RoundMean(total.r, 16), RoundMean(total.g, 16), RoundMean(total.b, 16)};
  // sum (v - m)^2 = sum v^2 - 2 m S + 16 m^2 per channel, exact in integers.
  const int errOne = squares + 16 * (mean.r * mean.r + mean.g * mean.g + mean.b * mean.b) -
                     2 * (mean.r * total.r + mean.g * total.g + mean.b * total.b);
  if (errOne <= limit) return PutOne(Pack(mean.r, mean.g, mean.b), out, recon);

  Colour a, b;
  uint32_t maskA = 0;
  // The quarter fit is never worse than the two-colour fit: restricted to a
  // quarter, a two-colour code is one of the splits the quarter search tries,
  // with colours no better than that split's means. At limit 0 only an exact
  // two-colour code is taken, and there is none for a block of three colours
  // or more: the quarters code it unless the two-colour fit ties with them,
  // which needs a quarter error above 0, so an exact quarter fit makes the
  // two-colour fit unneeded.
  if (limit == 0 && !AtMostTwoColours(px, v0, v1)) {
    const Quarters four = FitQuarters(p);
    if (four.error == 0) return PutQuartersFrom(four, out, recon);
    const int errTwo = FitTwo(p, px, total, squares, mean, a, b, maskA);
    if (four.error < errTwo) return PutQuartersFrom(four, out, recon);
    return PutTwo(Pack(a.r, a.g, a.b), Pack(b.r, b.g, b.b), maskA, out, recon);
  }

  const int errTwo = FitTwo(p, px, total, squares, mean, a, b, maskA);
  if (errTwo <= limit) return PutTwo(Pack(a.r, a.g, a.b), Pack(b.r, b.g, b.b), maskA, out, recon);

  const Quarters four = FitQuarters(p);
  if (four.error < errTwo) return PutQuartersFrom(four, out, recon);
  return PutTwo(Pack(a.r, a.g, a.b), Pack(b.r, b.g, b.b), maskA, out, recon);
}


#else

size_t EncodeBlock(const uint16_t px[16], int limit, uint8_t* out, uint16_t* recon) {
  return EncodeBlockPlain(px, limit, out, recon);
}

#endif  // __SSE2__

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
