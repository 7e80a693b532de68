// 32-bit screen pixels (B, G, R, padding) to 8-bit YUV 4:2:0 planes, the
// input of the MPEG-family encoders (H.264, MPEG-4, Motion JPEG).
//
// The result is libswscale's for the same pair (bilinear, accurate
// rounding), within 1 of every sample value, several times faster:
//   Y  at every pixel: the matrix's luma of R, G, B.
//   Cb, Cr at every 2x2 block: the matrix applied to the mean R, G, B of the
//      block's two columns over four rows, weighted 1, 3, 3, 1 (the row
//      above the block, its two rows, the row below; the frame's first and
//      last rows stand in for the rows beyond the edge).
// Limited range: Y 16..235, Cb, Cr 16..240. Full (JPEG) range: 0..255.
//
// Bgr0ToYuv420 is a pure function: any thread, no state; bands of chroma
// rows may be converted on several threads at once into the same planes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace plat::ffmpeg {

enum class YuvMatrix { kBt601, kBt709 };
enum class YuvRange { kLimited, kFull };

struct Yuv420Planes {
  uint8_t* y = nullptr;
  uint8_t* u = nullptr;  // Cb
  uint8_t* v = nullptr;  // Cr
  ptrdiff_t yStride = 0;  // bytes between rows
  ptrdiff_t uStride = 0;
  ptrdiff_t vStride = 0;
};

// Frames this converter takes: even width and height, at least 2 x 8.
// Others go through libswscale.
bool Yuv420FastPathFits(int width, int height);

// Converts the chroma rows [firstChromaRow, endChromaRow) and the luma rows
// beneath them (twice as many). `top` is the frame's top row, `stride` the
// bytes from one row to the next one down (negative for a bottom-up DIB);
// every row of the frame may be read. Runs the AVX2 coder where the
// processor has it, the plain one elsewhere: the same bytes either way.
void Bgr0ToYuv420(const uint8_t* top, ptrdiff_t stride, int width, int height,
                  const Yuv420Planes& out, YuvMatrix matrix, YuvRange range,
                  int firstChromaRow, int endChromaRow);

// The same in plain C++ (written for the compiler's vectoriser): the coder
// of processors without AVX2, and the reference the AVX2 one is checked
// against.
void Bgr0ToYuv420Plain(const uint8_t* top, ptrdiff_t stride, int width, int height,
                       const Yuv420Planes& out, YuvMatrix matrix, YuvRange range,
                       int firstChromaRow, int endChromaRow);

// Bgr0ToYuv420 over a whole frame. With the AVX2 coder a frame of up to
// 1920 x 1088 converts on the caller's thread alone (about 1.5 ms), larger
// frames in bands on one thread more per such frame's worth of pixels; the
// plain coder always takes bands on a few threads, since it needs them to
// reach the memory's speed. Owns and joins its threads (started at the first
// frame that needs them); Convert is called from one thread at a time (the
// encoder's).
class Yuv420Converter {
 public:
  // threads: at most this many, the caller's included, and never more than
  // four; 0 chooses from the cores.
  explicit Yuv420Converter(int threads);
  ~Yuv420Converter();
  Yuv420Converter(const Yuv420Converter&) = delete;
  Yuv420Converter& operator=(const Yuv420Converter&) = delete;

  void Convert(const uint8_t* top, ptrdiff_t stride, int width, int height,
               const Yuv420Planes& out, YuvMatrix matrix, YuvRange range);

 private:
  int ThreadsFor(int width, int height) const;

  struct Pool;
  const int maxThreads_;        // 0: chosen from the cores
  std::unique_ptr<Pool> pool_;  // null: all on the caller's thread
};

}  // namespace plat::ffmpeg
