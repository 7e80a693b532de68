#include "effects/custom_effects.h"

#include <limits>
#include <new>

namespace effects {

TCustomEffects::TCustomEffects() = default;

TPixelFormat TCustomEffects::PixelSize() const { return PixelFormatOfDepth(BytesPerPixel * 8); }

void TCustomEffects::SetPixelSize(TPixelFormat value) { BytesPerPixel = PixelFormatBits(value) / 8; }

namespace {

// MaskKey as a mask pixel of `depth` bits holds it, converted as a colour is,
// and the bits of such a pixel that take part in the comparison.
struct DepthKey {
  std::array<uint8_t, 4> bytes{};
  std::array<uint8_t, 4> used{0xFF, 0xFF, 0xFF, 0xFF};
};

DepthKey KeyAtDepth(const std::array<uint8_t, 4>& key, int depth) {
  plat::Bitmap one(1, 1, 32);
  std::copy(key.begin(), key.end(), one.ScanLine(0));
  SetPixelFormat(one, PixelFormatOfDepth(depth));
  DepthKey out;
  std::copy_n(one.ScanLine(0), one.BytesPerPixel(), out.bytes.begin());
  if (depth == 16) out.used[1] = 0x7F;  // x-r-g-b: the top bit carries no colour
  return out;
}

// One byte a pixel of the width x height top-left part of `mask`: 1 where the
// mask pixel equals the key.
bool SelectByMask(const plat::Bitmap& mask, const std::array<uint8_t, 4>& key, int width, int height,
                  std::vector<uint8_t>& selected) {
  try {
    selected.assign(static_cast<size_t>(width) * height, 0);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  const DepthKey k = KeyAtDepth(key, mask.Depth());
  const int bpp = mask.BytesPerPixel();
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = mask.ScanLine(y);
    uint8_t* out = selected.data() + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x, in += bpp) {
      bool equal = true;
      for (int i = 0; i < bpp; ++i) equal = equal && (in[i] & k.used[i]) == k.bytes[i];
      out[x] = equal ? 1 : 0;
    }
  }
  return true;
}

}  // namespace

bool TCustomEffects::MaskInUse(const plat::Bitmap& Bitmap, plat::Bitmap* Mask, plat::Bitmap*& mask) {
  mask = Mask != nullptr ? Mask : (MaskBitmap.Empty() ? nullptr : &MaskBitmap);
  if (mask == nullptr) return true;
  if (!KnownDepth(mask->Depth())) return false;
  if (mask->Width() >= Bitmap.Width() && mask->Height() >= Bitmap.Height()) return true;
  if (mask == &MaskBitmap) {
    mask = nullptr;  // the engine's own mask too small: no masking this time
    return true;
  }
  if (!KnownDepth(MaskBitmap.Depth())) return false;
  plat::Bitmap refill;
  if (!TryStretched(MaskBitmap, Bitmap.Width(), Bitmap.Height(), refill)) return false;
  *mask = std::move(refill);
  return true;
}

bool TCustomEffects::PrepareWalk(plat::Bitmap& Bitmap, plat::Bitmap* Mask, std::vector<uint8_t>& selected) {
  selected.clear();
  if (Bitmap.Empty() || !KnownDepth(Bitmap.Depth())) return false;
  // HorzIndex is an int byte offset into the row.
  if (int64_t{Bitmap.Width()} * BytesPerPixel > std::numeric_limits<int>::max()) return false;
  const TPixelFormat format = PixelSize();
  if (!TrySetPixelFormat(Bitmap, format)) return false;
  if (!Masked) return true;
  plat::Bitmap* mask = nullptr;
  if (!MaskInUse(Bitmap, Mask, mask)) return false;
  if (mask == nullptr) return true;
  // The selection is worked out in the mask's own depth, before the mask is
  // converted, and held for the walk: a handler may change the mask.
  if (!SelectByMask(*mask, MaskKey, Bitmap.Width(), Bitmap.Height(), selected)) return false;
  return TrySetPixelFormat(*mask, format);
}

bool TCustomEffects::Scan(plat::Bitmap& Bitmap, void* Data, plat::Bitmap* Mask) {
  return Walk(Bitmap, Mask, [this, Data](const TPixelRef& ref, int& x, int& y, bool& cont, bool& moved) {
    DoScan(ref, x, y, Data, cont, moved);
  });
}

void TCustomEffects::DoScan(const TPixelRef& PixelRef, int& HorzIndex, int& VertIndex, void* Data,
                            bool& Continue, bool& Moved) {
  if (!OnScan) {
    Continue = false;
    Moved = false;
    return;
  }
  const int x = HorzIndex;
  const int y = VertIndex;
  OnScan(PixelRef, HorzIndex, VertIndex, Data, Continue);
  Moved = x != HorzIndex || y != VertIndex;
}

bool TCustomEffects::PreparePair(plat::Bitmap& Source, plat::Bitmap& Dest, void* Data, TPairData& pair) {
  if (Source.Empty() || Dest.Empty() || !KnownDepth(Source.Depth())) return false;
  if (!TrySetPixelFormat(Dest, PixelSize())) return false;
  pair.Data = Data;
  pair.Lines.resize(Dest.Height());
  for (int y = 0; y < Dest.Height(); ++y) pair.Lines[y] = Dest.ScanLine(y);
  return true;
}

bool TCustomEffects::ScanPair(plat::Bitmap& Source, plat::Bitmap& Dest, void* Data, plat::Bitmap* Mask) {
  TPairData pair;
  if (!PreparePair(Source, Dest, Data, pair)) return false;
  HandlerSwap<TScanEvent> swap(OnScan, [this](const TPixelRef& ref, int& x, int& y, void* data, bool& cont) {
    DoScanPair(ref, x, y, data, cont);
  });
  return Scan(Source, &pair, Mask);
}

void TCustomEffects::DoScanPair(const TPixelRef& PixelRef, int& HorzIndex, int& VertIndex, void* Data,
                                bool& Continue) {
  if (!OnScanPair) return;
  auto* pair = static_cast<TPairData*>(Data);
  OnScanPair(PixelRef, HorzIndex, VertIndex, pair->Lines, pair->Data, Continue);
}

}  // namespace effects
