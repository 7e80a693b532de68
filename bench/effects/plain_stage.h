// The peer of the benchmark: the filter stage for 32-bit frames written as
// plain loops over the rows, with the same arithmetic, generator and JPEG
// calls as the engine, but no per-pixel handler, scans or conversions. The
// colour filters of the stage select all four channels with 0 for the fourth
// byte, so the loops do that arithmetic on all four bytes as well.
#pragma once

#include "effects/frame_filters.h"

void PlainFilterStage(plat::Bitmap& picture, const effects::TFrameFilterSettings& s);
