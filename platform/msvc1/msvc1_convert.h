// Conversion of packed DIB rows to 5-5-5 words (bit 15 clear), the colour
// format of the Microsoft Video 1 16-bit mode.
#pragma once

#include <cstdint>

namespace plat::msvc1 {

// Converts `width` pixels of one stored DIB row at `depth` (8, 16, 24, 32).
// `palette` is the 256-entry table of 5-5-5 words made by PaletteTo555 for
// depth 8 and unused otherwise.
void RowTo555(const uint8_t* src, int width, int depth, const uint16_t* palette, uint16_t* dst);

// Makes the 5-5-5 words of `count` colour-table entries (blue, green, red,
// reserved); entries from `count` to 255 become black.
void PaletteTo555(const uint8_t* table, int count, uint16_t out[256]);

}  // namespace plat::msvc1
