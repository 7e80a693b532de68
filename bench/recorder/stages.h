// Per-stage timing of the silent recorder's frame path on the live screen:
// the raw shared-memory grab, grab + cursor + pack as the recorder did it
// before (a fresh bitmap, the cursor picture fetched, a fresh DIB) and as it
// does now (one pass into a kept DIB), then per catalogue entry the
// conversion, the encoder and the AVI write.
#pragma once

#include <string>
#include <vector>

namespace quillo {
class TScreenCamNS;
}

namespace bench {

// Runs `frames` frames of each stage on the whole screen and returns the
// table as text (milliseconds: median wall time, mean process CPU time).
// `only`: handler codes to time the encoders of (empty: every entry).
std::string RunStages(quillo::TScreenCamNS& cam, int frames, const std::vector<std::string>& only,
                      const std::string& scratchFile);

}  // namespace bench
