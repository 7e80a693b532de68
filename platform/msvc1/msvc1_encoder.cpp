#include "platform/msvc1/msvc1_encoder.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "platform/core/band_pool.h"
#include "platform/msvc1/msvc1_block.h"
#include "platform/msvc1/msvc1_convert.h"

namespace plat::msvc1 {
namespace {

constexpr uint32_t FourCC(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
         static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

constexpr int kMaxSide = 16384;       // pixels; far beyond any screen, keeps sizes in range
constexpr int kMaxThreads = 16;
constexpr int kMinBlockRowsPerThread = 8;

}  // namespace

int EncoderThreads(int requested, int height) {
  const int blockRows = height / 4;
  int t = requested;
  if (t <= 0) {
    // Leave one core to the thread that grabs and writes the frames.
    const int hw = static_cast<int>(std::thread::hardware_concurrency());
    t = std::clamp(hw - 1, 1, 8);
  }
  t = std::min(t, kMaxThreads);
  return std::clamp(std::min(t, blockRows / kMinBlockRowsPerThread), 1, kMaxThreads);
}

namespace {

class Encoder final : public VideoEncoder {
 public:
  Encoder(const EncoderSettings& s, int quality, int threads)
      : width_(s.width),
        height_(s.height),
        depth_(s.depth),
        keyInterval_(s.keyFrameInterval),
        limit_(BlockErrorLimit(quality)),
        blocksWide_(s.width / 4),
        blockRows_(s.height / 4) {
    const size_t pixels = static_cast<size_t>(width_) * height_;
    cur_.assign(pixels, 0);
    prev_.assign(pixels, 0);
    if (limit_ > 0) recon_.assign(pixels, 0);
    bands_ = threads > 1 ? std::min(blockRows_, threads * 4) : 1;
    bandOut_.resize(bands_);
    bandSize_.assign(bands_, 0);
    for (int b = 0; b < bands_; ++b) {
      const int rows = BandEnd(b) - BandBegin(b);
      bandOut_[b].resize(static_cast<size_t>(rows) * blocksWide_ * (kMaxBlockBytes + 2) + 16);
    }
    if (threads > 1) pool_ = std::make_unique<BandPool>(threads - 1);
  }

  bool Encode(const PackedDib& frame, EncodedFrame& out, std::string& error) override {
    return EncodeRows(frame, frame.Rows(), out, error);
  }

  bool EncodeRows(const PackedDib& frame, DibRows rows, EncodedFrame& out,
                  std::string& error) override {
    if (!Matches(frame, error)) return false;
    const bool key = framesSinceKey_ < 0 || keyInterval_ <= 1 || framesSinceKey_ >= keyInterval_;
    if (depth_ == 8) {
      const int count = static_cast<int>(std::min<uint32_t>(frame.Header()->biClrUsed, 256));
      PaletteTo555(frame.Data() + frame.Header()->biSize, count, palette_);
    }
    bits_ = rows.first;
    rowStep_ = rows.step;
    key_ = key;
    if (pool_) {
      const std::function<void(int)> job = [this](int band) { EncodeBand(band); };
      pool_->Run(bands_, job);
    } else {
      EncodeBand(0);
    }
    bits_ = nullptr;

    size_t total = 0;
    for (size_t n : bandSize_) total += n;
    out.data.resize(total);
    size_t at = 0;
    for (int b = 0; b < bands_; ++b) {
      std::memcpy(out.data.data() + at, bandOut_[b].data(), bandSize_[b]);
      at += bandSize_[b];
    }
    out.keyFrame = key;
    framesSinceKey_ = key ? 1 : framesSinceKey_ + 1;
    std::swap(cur_, prev_);
    return true;
  }

  StreamCodecInfo CodecInfo() const override {
    StreamCodecInfo info;
    info.ffmpegCodecName = "msvideo1";
    info.codecTag = FourCC('M', 'S', 'V', 'C');
    info.bitsPerCodedSample = 16;
    return info;
  }

 private:
  bool Matches(const PackedDib& frame, std::string& error) const {
    const BitmapInfoHeader* h = frame.Header();
    if (h->biWidth != width_ || h->biHeight != height_ || h->biBitCount != depth_) {
      error = "画面为 " + std::to_string(h->biWidth) + "x" + std::to_string(h->biHeight) + "x" +
              std::to_string(h->biBitCount) + "，而编码器按 " + std::to_string(width_) + "x" +
              std::to_string(height_) + "x" + std::to_string(depth_) + " 打开";
      return false;
    }
    if (h->biCompression != BI_RGB) {
      error = "画面不是未压缩的位图";
      return false;
    }
    if (frame.Size() < frame.FormatSize() + frame.RowSize() * static_cast<size_t>(height_)) {
      error = "画面数据比其头部所说的短";
      return false;
    }
    return true;
  }

  int BandBegin(int band) const { return band * blockRows_ / bands_; }
  int BandEnd(int band) const { return (band + 1) * blockRows_ / bands_; }

  // Converts and codes the block rows of one band into its own buffer. Bands
  // touch disjoint rows of every plane, so they run on any thread at once.
  // Each block row is converted just before it is coded, while its four
  // rows are still in the cache.
  void EncodeBand(int band) {
    const int r0 = BandBegin(band), r1 = BandEnd(band);
    const size_t w = static_cast<size_t>(width_);
    const uint8_t* bits = bits_;
    const ptrdiff_t rowStep = rowStep_;
    uint8_t* out = bandOut_[band].data();
    size_t n = 0;
    int run = 0;
    uint16_t px[16], rec[16];
    for (int by = r0; by < r1; ++by) {
      for (int y = 4 * by; y < 4 * by + 4; ++y) {
        RowTo555(bits + rowStep * y, width_, depth_, palette_, cur_.data() + w * y);
      }
      const size_t base = w * 4 * by;
      for (int bx = 0; bx < blocksWide_; ++bx) {
        const size_t at = base + 4 * bx;
        GatherBlock(cur_.data() + at, w, px);
        if (!key_ && Unchanged(px, at)) {
          ++run;
          continue;
        }
        if (run) n += WriteSkip(run, out + n), run = 0;
        if (limit_ > 0) {
          n += EncodeBlock(px, limit_, out + n, rec);
          for (int k = 0; k < 4; ++k) std::memcpy(recon_.data() + at + w * k, rec + 4 * k, 8);
        } else {
          n += EncodeBlock(px, limit_, out + n, nullptr);
        }
      }
    }
    n += WriteSkip(run, out + n);
    bandSize_[band] = n;
  }

  // A block may be skipped when it equals the previous frame's (the decoder
  // still holds what was coded for it, which met the limit), or when the
  // picture the decoder holds is within the limit of it.
  bool Unchanged(const uint16_t px[16], size_t at) const {
    const size_t w = static_cast<size_t>(width_);
    if (std::memcmp(px, prev_.data() + at, 8) == 0 &&
        std::memcmp(px + 4, prev_.data() + at + w, 8) == 0 &&
        std::memcmp(px + 8, prev_.data() + at + 2 * w, 8) == 0 &&
        std::memcmp(px + 12, prev_.data() + at + 3 * w, 8) == 0) {
      return true;
    }
    if (limit_ == 0) return false;
    uint16_t held[16];
    for (int k = 0; k < 4; ++k) std::memcpy(held + 4 * k, recon_.data() + at + w * k, 8);
    return BlockError(px, held) <= limit_;
  }

  const int width_, height_, depth_, keyInterval_, limit_;
  const int blocksWide_, blockRows_;
  int bands_ = 1;
  int framesSinceKey_ = -1;  // -1: nothing coded yet
  std::vector<uint16_t> cur_, prev_;  // 5-5-5 planes in stored (bottom-up) row order
  std::vector<uint16_t> recon_;       // what the decoder holds; kept only when limit_ > 0
  std::vector<std::vector<uint8_t>> bandOut_;
  std::vector<size_t> bandSize_;
  uint16_t palette_[256] = {};
  const uint8_t* bits_ = nullptr;  // first stored (bottom) row of the frame being coded
  ptrdiff_t rowStep_ = 0;          // bytes from one stored row to the next
  bool key_ = false;
  std::unique_ptr<BandPool> pool_;
};

}  // namespace

int BlockErrorLimit(int quality) {
  const double q = std::clamp(quality, 0, 10000) / 10000.0;
  // At quality 0 a block may be off by about 8 of 32 levels per colour
  // channel (root mean square); the allowance shrinks quadratically to 0.
  constexpr double kLimitAtZero = 16 * 3 * 8.0 * 8.0;
  return static_cast<int>(kLimitAtZero * (1.0 - q) * (1.0 - q) + 0.5);
}

std::unique_ptr<VideoEncoder> CreateEncoder(const EncoderSettings& settings, std::string& error) {
  if (settings.width <= 0 || settings.height <= 0 || settings.width % 4 != 0 ||
      settings.height % 4 != 0) {
    error = "Microsoft Video 1 要求宽和高为 4 的倍数，而不是" +
            std::to_string(settings.width) + "x" + std::to_string(settings.height);
    return nullptr;
  }
  if (settings.width > kMaxSide || settings.height > kMaxSide) {
    error = "画面尺寸" + std::to_string(settings.width) + "x" + std::to_string(settings.height) +
            "太大";
    return nullptr;
  }
  if (settings.depth != 8 && settings.depth != 16 && settings.depth != 24 && settings.depth != 32) {
    error = "Microsoft Video 1 只接受每像素 8、16、24 或 32 位的画面，而不是" +
            std::to_string(settings.depth);
    return nullptr;
  }
  const int quality = settings.quality < 0 ? kDefaultQuality : settings.quality;
  return std::make_unique<Encoder>(settings, quality, EncoderThreads(settings.threads, settings.height));
}

}  // namespace plat::msvc1
