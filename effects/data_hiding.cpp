// Data hiding: one bit of data in the lowest bit of every pixel byte.
#include <istream>
#include <limits>
#include <ostream>
#include <vector>

#include "effects/custom_effects.h"

namespace effects {
namespace {

constexpr const char* kNoData = "The data size is zero";
constexpr const char* kNoSpace = "Out of bitmap space";

// Reads at most `limit` bytes from the stream's position, in pieces, so a
// long stream is never read further than the check needs.
std::vector<uint8_t> ReadAtMost(std::istream& stream, int64_t limit) {
  std::vector<uint8_t> data;
  constexpr int64_t kPiece = 64 * 1024;
  while (static_cast<int64_t>(data.size()) < limit && stream) {
    const int64_t want = std::min(kPiece, limit - static_cast<int64_t>(data.size()));
    const size_t old = data.size();
    data.resize(old + static_cast<size_t>(want));
    stream.read(reinterpret_cast<char*>(data.data() + old), static_cast<std::streamsize>(want));
    data.resize(old + static_cast<size_t>(stream.gcount()));
  }
  return data;
}

// Calls step(byte, index, bit) for the first `bits` pixel bytes of bitmap
// (which is in the engine's pixel size), in data-bit order.
template <typename Bitmap, typename Step>
void ForEachDataBit(Bitmap& bitmap, int bytes_per_pixel, int64_t bits, Step step) {
  const int64_t row_bytes = int64_t{bitmap.Width()} * bytes_per_pixel;
  int64_t k = 0;
  for (int y = 0; y < bitmap.Height() && k < bits; ++y) {
    auto* row = bitmap.ScanLine(y);
    for (int64_t x = 0; x < row_bytes && k < bits; ++x, ++k)
      step(row[x], static_cast<int>(k / 8), static_cast<int>(k % 8));
  }
}

}  // namespace

int64_t TCustomEffects::DataCapacity(const plat::Bitmap& Bitmap) const {
  // Indexes of the data bytes are ints: a bitmap never offers more.
  const int64_t bytes = int64_t{Bitmap.Width()} * Bitmap.Height() * BytesPerPixel / 8;
  return std::min<int64_t>(bytes, std::numeric_limits<int>::max());
}

bool TCustomEffects::ImportData(plat::Bitmap& Bitmap, std::istream& Stream) {
  if (!KnownDepth(Bitmap.Depth())) return false;
  const int64_t capacity = DataCapacity(Bitmap);
  const std::streampos start = Stream.tellg();
  std::vector<uint8_t> data = ReadAtMost(Stream, capacity + 1);
  // A stream that can seek is put back where it was after a refusal, so the
  // caller can offer it to a larger bitmap.
  auto put_back = [&] {
    if (start == std::streampos(-1)) return;
    Stream.clear();
    Stream.seekg(start);
  };
  if (data.empty() || static_cast<int64_t>(data.size()) > capacity) {
    put_back();
    throw EEffectsError(data.empty() ? kNoData : kNoSpace);
  }
  if (!TrySetPixelFormat(Bitmap, PixelSize())) {
    put_back();
    return false;
  }
  // Reading to the end set eof and fail; only a stream that broke stays so.
  Stream.clear(Stream.rdstate() & std::ios::badbit);
  ForEachDataBit(Bitmap, BytesPerPixel, static_cast<int64_t>(data.size()) * 8,
                 [&](uint8_t& byte, int index, int bit) { DoImport(byte, data.data(), index, bit); });
  return true;
}

bool TCustomEffects::ExportData(const plat::Bitmap& Bitmap, std::ostream& Stream, int Size) {
  if (Size < 0 || !KnownDepth(Bitmap.Depth())) return false;
  if (Size == 0) throw EEffectsError(kNoData);
  if (Size > DataCapacity(Bitmap)) throw EEffectsError(kNoSpace);
  // Read in the engine's pixel size, as the data was written; the caller's
  // bitmap stays as it is.
  plat::Bitmap converted;
  const plat::Bitmap* source = &Bitmap;
  if (Bitmap.Depth() != PixelFormatBits(PixelSize())) {
    converted = Bitmap;
    if (!TrySetPixelFormat(converted, PixelSize())) return false;
    source = &converted;
  }
  std::vector<uint8_t> data(static_cast<size_t>(Size), 0);
  ForEachDataBit(*source, BytesPerPixel, int64_t{Size} * 8,
                 [&](const uint8_t& byte, int index, int bit) { DoExport(byte, data.data(), index, bit); });
  Stream.write(reinterpret_cast<const char*>(data.data()), Size);
  return static_cast<bool>(Stream);
}

void TCustomEffects::DoImport(uint8_t& Data, const uint8_t* P, int Index, int BitIndex) {
  Data = static_cast<uint8_t>((Data & ~1u) | ((P[Index] >> BitIndex) & 1u));
  if (OnImport) OnImport(Data, P, Index, BitIndex);
}

void TCustomEffects::DoExport(uint8_t Data, uint8_t* P, int Index, int BitIndex) {
  P[Index] = static_cast<uint8_t>((P[Index] & ~(1u << BitIndex)) | ((Data & 1u) << BitIndex));
  if (OnExport) OnExport(Data, P, Index, BitIndex);
}

}  // namespace effects
