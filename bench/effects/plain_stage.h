// The peer of the benchmark: the filter stage for 32-bit frames written as
// plain loops over the rows, with the same arithmetic, generator and JPEG
// calls as the engine, but no per-pixel handler, scans or conversions.
#pragma once

#include "effects/frame_filters.h"

void PlainFilterStage(plat::Bitmap& picture, const effects::TFrameFilterSettings& s);
