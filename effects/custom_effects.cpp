#include "effects/custom_effects.h"

namespace effects {

TCustomEffects::TCustomEffects() = default;

TPixelFormat TCustomEffects::PixelSize() const { return PixelFormatOfDepth(BytesPerPixel * 8); }

void TCustomEffects::SetPixelSize(TPixelFormat value) { BytesPerPixel = PixelFormatBits(value) / 8; }

bool TCustomEffects::PrepareWalk(plat::Bitmap& Bitmap, plat::Bitmap* Mask, plat::Bitmap*& mask) {
  mask = nullptr;
  if (Bitmap.Empty()) return false;
  const TPixelFormat format = PixelSize();
  SetPixelFormat(Bitmap, format);
  if (!Masked) return true;
  mask = Mask != nullptr ? Mask : (MaskBitmap.Empty() ? nullptr : &MaskBitmap);
  if (mask != nullptr && (mask->Width() < Bitmap.Width() || mask->Height() < Bitmap.Height())) {
    if (mask == &MaskBitmap)
      mask = nullptr;
    else
      *mask = Stretched(MaskBitmap, Bitmap.Width(), Bitmap.Height());
  }
  if (mask != nullptr) SetPixelFormat(*mask, format);
  return true;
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
  if (Source.Empty() || Dest.Empty()) return false;
  SetPixelFormat(Dest, PixelSize());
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
