#include "platform/ffmpeg/yuv_convert.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/core/band_pool.h"
#include "platform/ffmpeg/yuv_convert_rows.h"

// The loops below are written for the compiler's vectoriser: 32-bit loads,
// masks and shifts, no branches. This file is built with -O3, and the row
// functions get an AVX2 version beside the baseline one, chosen at load.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define QUILLO_ROW_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define QUILLO_ROW_CLONES
#endif

namespace plat::ffmpeg {

namespace {

using detail::Coefficients;

int Fixed(double value, int bits) { return static_cast<int>(std::lround(value * (1 << bits))); }

}  // namespace

Coefficients detail::CoefficientsFor(YuvMatrix matrix, YuvRange range) {
  const double kr = matrix == YuvMatrix::kBt601 ? 0.299 : 0.2126;
  const double kb = matrix == YuvMatrix::kBt601 ? 0.114 : 0.0722;
  const double kg = 1.0 - kr - kb;
  const bool full = range == YuvRange::kFull;
  const double ys = full ? 1.0 : 219.0 / 255.0;
  const double cs = full ? 1.0 : 224.0 / 255.0;
  const double cb = cs / (2.0 * (1.0 - kb));
  const double cr = cs / (2.0 * (1.0 - kr));
  Coefficients c{};
  c.yr = Fixed(kr * ys, 15);
  c.yg = Fixed(kg * ys, 15);
  c.yb = Fixed(kb * ys, 15);
  c.yOffset = ((full ? 0 : 16) << 15) + (1 << 14);
  // Sums are 16 times the mean: 12 fraction bits on them give 16 on the mean.
  c.ur = Fixed(-kr * cb, 12);
  c.ug = Fixed(-kg * cb, 12);
  c.ub = Fixed((1.0 - kb) * cb, 12);
  c.vr = Fixed((1.0 - kr) * cr, 12);
  c.vg = Fixed(-kg * cr, 12);
  c.vb = Fixed(-kb * cr, 12);
  c.cOffset = (128 << 16) + (1 << 15);
  return c;
}

namespace {

inline uint8_t Clamp8(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

QUILLO_ROW_CLONES
void LumaRow(const uint8_t* in, uint8_t* out, int width, const Coefficients& c) {
  const int yr = c.yr, yg = c.yg, yb = c.yb, off = c.yOffset;
  for (int x = 0; x < width; ++x) {
    uint32_t p;
    std::memcpy(&p, in + 4 * x, 4);
    const int b = static_cast<int>(p & 0xFF);
    const int g = static_cast<int>((p >> 8) & 0xFF);
    const int r = static_cast<int>((p >> 16) & 0xFF);
    out[x] = Clamp8((yr * r + yg * g + yb * b + off) >> 15);
  }
}

// Sums of each horizontal pair of pixels, per colour (0..510).
struct PairSums {
  std::vector<uint16_t> r, g, b;
  explicit PairSums(int pairs) : r(pairs), g(pairs), b(pairs) {}
};

QUILLO_ROW_CLONES
void PairRow(const uint8_t* in, uint16_t* __restrict sr, uint16_t* __restrict sg,
             uint16_t* __restrict sb, int pairs) {
  for (int i = 0; i < pairs; ++i) {
    uint32_t p0, p1;
    std::memcpy(&p0, in + 8 * i, 4);
    std::memcpy(&p1, in + 8 * i + 4, 4);
    sb[i] = static_cast<uint16_t>((p0 & 0xFF) + (p1 & 0xFF));
    sg[i] = static_cast<uint16_t>(((p0 >> 8) & 0xFF) + ((p1 >> 8) & 0xFF));
    sr[i] = static_cast<uint16_t>(((p0 >> 16) & 0xFF) + ((p1 >> 16) & 0xFF));
  }
}

// One plane's weighted sum over four rows of pair sums: 1, 3, 3, 1.
inline int Weighted(const uint16_t* a, const uint16_t* b, const uint16_t* c, const uint16_t* d,
                    int i) {
  return a[i] + 3 * (b[i] + c[i]) + d[i];
}

QUILLO_ROW_CLONES
void ChromaRow(const PairSums& above, const PairSums& first, const PairSums& second,
               const PairSums& below, uint8_t* __restrict u, uint8_t* __restrict v, int pairs,
               const Coefficients& c) {
  const uint16_t *r0 = above.r.data(), *r1 = first.r.data(), *r2 = second.r.data(),
                 *r3 = below.r.data();
  const uint16_t *g0 = above.g.data(), *g1 = first.g.data(), *g2 = second.g.data(),
                 *g3 = below.g.data();
  const uint16_t *b0 = above.b.data(), *b1 = first.b.data(), *b2 = second.b.data(),
                 *b3 = below.b.data();
  for (int i = 0; i < pairs; ++i) {
    const int r = Weighted(r0, r1, r2, r3, i);
    const int g = Weighted(g0, g1, g2, g3, i);
    const int b = Weighted(b0, b1, b2, b3, i);
    u[i] = Clamp8((c.ur * r + c.ug * g + c.ub * b + c.cOffset) >> 16);
    v[i] = Clamp8((c.vr * r + c.vg * g + c.vb * b + c.cOffset) >> 16);
  }
}

// The pixels the AVX2 coder leaves at the end of a row, from `from` (even)
// to `width`: the plain coder's sums and rounding, pair by pair.
void TailPlain(const uint8_t* const rows[4], uint8_t* yFirst, uint8_t* ySecond, uint8_t* u,
               uint8_t* v, int from, int width, const Coefficients& c) {
  LumaRow(rows[1] + 4 * from, yFirst + from, width - from, c);
  LumaRow(rows[2] + 4 * from, ySecond + from, width - from, c);
  for (int x = from; x < width; x += 2) {
    int sum[3] = {0, 0, 0};  // B, G, R
    for (int r = 0; r < 4; ++r) {
      const int weight = r == 1 || r == 2 ? 3 : 1;
      for (int k = 0; k < 3; ++k) sum[k] += weight * (rows[r][4 * x + k] + rows[r][4 * x + 4 + k]);
    }
    u[x / 2] = Clamp8((c.ur * sum[2] + c.ug * sum[1] + c.ub * sum[0] + c.cOffset) >> 16);
    v[x / 2] = Clamp8((c.vr * sum[2] + c.vg * sum[1] + c.vb * sum[0] + c.cOffset) >> 16);
  }
}

}  // namespace

bool Yuv420FastPathFits(int width, int height) {
  // libswscale filters frames of fewer than 8 rows otherwise.
  return width >= 2 && height >= 8 && width % 2 == 0 && height % 2 == 0;
}

void Bgr0ToYuv420Plain(const uint8_t* top, ptrdiff_t stride, int width, int height,
                       const Yuv420Planes& out, YuvMatrix matrix, YuvRange range,
                       int firstChromaRow, int endChromaRow) {
  const Coefficients c = detail::CoefficientsFor(matrix, range);
  const int pairs = width / 2;
  auto row = [&](int y) { return top + stride * std::clamp(y, 0, height - 1); };
  // Pair sums of four consecutive source rows, kept as a ring: chroma row j
  // reads rows 2j-1 .. 2j+2, and the next one reuses the last two.
  PairSums ring[4] = {PairSums(pairs), PairSums(pairs), PairSums(pairs), PairSums(pairs)};
  auto sums = [&](int y) -> PairSums& { return ring[(y + 4) % 4]; };
  auto fill = [&](int y) {
    PairSums& s = sums(y);
    PairRow(row(y), s.r.data(), s.g.data(), s.b.data(), pairs);
  };
  if (firstChromaRow < endChromaRow) {
    fill(2 * firstChromaRow - 1);
    fill(2 * firstChromaRow);
  }
  for (int j = firstChromaRow; j < endChromaRow; ++j) {
    const int y0 = 2 * j;
    fill(y0 + 1);
    fill(y0 + 2);
    ChromaRow(sums(y0 - 1), sums(y0), sums(y0 + 1), sums(y0 + 2), out.u + out.uStride * j,
              out.v + out.vStride * j, pairs, c);
    LumaRow(row(y0), out.y + out.yStride * y0, width, c);
    LumaRow(row(y0 + 1), out.y + out.yStride * (y0 + 1), width, c);
  }
}

void Bgr0ToYuv420(const uint8_t* top, ptrdiff_t stride, int width, int height,
                  const Yuv420Planes& out, YuvMatrix matrix, YuvRange range, int firstChromaRow,
                  int endChromaRow) {
  if (!detail::HaveAvx2()) {
    Bgr0ToYuv420Plain(top, stride, width, height, out, matrix, range, firstChromaRow,
                      endChromaRow);
    return;
  }
  const Coefficients c = detail::CoefficientsFor(matrix, range);
  auto row = [&](int y) { return top + stride * std::clamp(y, 0, height - 1); };
  for (int j = firstChromaRow; j < endChromaRow; ++j) {
    const int y0 = 2 * j;
    const uint8_t* rows[4] = {row(y0 - 1), row(y0), row(y0 + 1), row(y0 + 2)};
    uint8_t* yFirst = out.y + out.yStride * y0;
    uint8_t* ySecond = yFirst + out.yStride;
    uint8_t* u = out.u + out.uStride * j;
    uint8_t* v = out.v + out.vStride * j;
    const int done = detail::Yuv420BlockRowAvx2(rows[0], rows[1], rows[2], rows[3], yFirst,
                                                ySecond, u, v, width, c);
    if (done < width) TailPlain(rows, yFirst, ySecond, u, v, done, width, c);
  }
}

struct Yuv420Converter::Pool {
  explicit Pool(int workers) : bands(workers) {}
  plat::BandPool bands;
};

Yuv420Converter::Yuv420Converter(int threads) : maxThreads_(std::clamp(threads, 0, 4)) {}

Yuv420Converter::~Yuv420Converter() = default;

int Yuv420Converter::ThreadsFor(int width, int height) const {
  if (maxThreads_ == 1) return 1;
  const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  const int limit = maxThreads_ > 0 ? maxThreads_ : std::clamp(cores / 2, 1, 4);
  if (!detail::HaveAvx2()) return limit;
  // The AVX2 coder converts a 1920 x 1080 frame in about a millisecond and a
  // half on one thread: a thread for each such frame's worth of pixels, so
  // a 1080p recording converts on the encoder's own thread and wakes no one
  // (on a loaded machine woken helpers wait for a core).
  constexpr int64_t kPixelsPerThread = 1920 * 1088;
  const int64_t pixels = static_cast<int64_t>(width) * height;
  const int wanted = static_cast<int>((pixels + kPixelsPerThread - 1) / kPixelsPerThread);
  return std::clamp(wanted, 1, limit);
}

void Yuv420Converter::Convert(const uint8_t* top, ptrdiff_t stride, int width, int height,
                              const Yuv420Planes& out, YuvMatrix matrix, YuvRange range) {
  const int chromaRows = height / 2;
  const int threads = ThreadsFor(width, height);
  if (threads > 1 && !pool_) pool_ = std::make_unique<Pool>(threads - 1);
  // More bands than threads: a thread slowed by the machine's other work
  // leaves its share to the others.
  constexpr int kBands = 16;
  const int bands = threads > 1 ? std::min(chromaRows, kBands) : 1;
  auto band = [&](int b) {
    Bgr0ToYuv420(top, stride, width, height, out, matrix, range, chromaRows * b / bands,
                 chromaRows * (b + 1) / bands);
  };
  if (bands > 1) {
    pool_->bands.Run(bands, band);
  } else {
    band(0);
  }
}

}  // namespace plat::ffmpeg
