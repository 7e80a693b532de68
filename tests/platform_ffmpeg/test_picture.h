// A known picture for recording tests: eight saturated colour bars across the
// top half and the same bars in reverse order across the bottom half, so a
// picture upside down or with red and blue swapped cannot pass. Saturated
// colours (every channel 0 or 255) are exact at every depth, 8-bit included.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/core/dib.h"

namespace testpic {

struct Rgb {
  int r, g, b;
};

constexpr std::array<Rgb, 8> kBars{{{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                    {255, 0, 255}, {255, 0, 0}, {0, 0, 255}, {0, 0, 0}}};

// Bar index of pixel (x, y), y counted from the top. `shift` moves the bars
// right by that many pixels (a changing picture for inter-frame coders).
inline int BarAt(int x, int y, int width, int height, int shift = 0) {
  const int xs = ((x - shift) % width + width) % width;
  const int bar = xs * 8 / width;
  return y < height / 2 ? bar : 7 - bar;
}

inline Rgb ColourAt(int x, int y, int width, int height, int shift = 0) {
  return kBars[static_cast<size_t>(BarAt(x, y, width, height, shift))];
}

// The picture as a packed DIB at `depth` bits (8: a colour table whose first
// eight entries are the bars, the rest grey; 16: 5-5-5).
inline std::unique_ptr<plat::PackedDib> MakeBars(int width, int height, int depth, int shift = 0) {
  auto dib = plat::PackedDib::Create(width, height, depth);
  if (!dib) return nullptr;
  if (depth == 8) {
    uint8_t* table = dib->ColorTable();
    for (int i = 0; i < 256; ++i) {
      const Rgb c = i < 8 ? kBars[static_cast<size_t>(i)] : Rgb{i, i, i};
      table[4 * i] = static_cast<uint8_t>(c.b);
      table[4 * i + 1] = static_cast<uint8_t>(c.g);
      table[4 * i + 2] = static_cast<uint8_t>(c.r);
      table[4 * i + 3] = 0;
    }
  }
  for (int y = 0; y < height; ++y) {
    uint8_t* row = dib->TopRow(y);
    for (int x = 0; x < width; ++x) {
      const int bar = BarAt(x, y, width, height, shift);
      const Rgb c = kBars[static_cast<size_t>(bar)];
      switch (depth) {
        case 8: row[x] = static_cast<uint8_t>(bar); break;
        case 16: {
          const uint16_t v = static_cast<uint16_t>(((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3));
          row[2 * x] = static_cast<uint8_t>(v & 0xFF);
          row[2 * x + 1] = static_cast<uint8_t>(v >> 8);
          break;
        }
        default: {
          uint8_t* p = row + x * (depth / 8);
          p[0] = static_cast<uint8_t>(c.b);
          p[1] = static_cast<uint8_t>(c.g);
          p[2] = static_cast<uint8_t>(c.r);
          if (depth == 32) p[3] = 0;  // padding byte, as the grabber leaves it
        }
      }
    }
  }
  return dib;
}

}  // namespace testpic
