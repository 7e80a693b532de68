// Repair of AVI recordings that were never finished (the program was killed,
// the power or the display went): the index and the header's lengths, frame
// counts and sizes are rebuilt in place from the chunks on disk.
//
// What counts as unfinished: a file that starts as an AVI ('RIFF' 'AVI ')
// whose last RIFF list has the placeholder size 0xFFFFFFFF or runs past the
// end of the file. Anything else (a finished AVI, a file that is not an AVI)
// is left untouched. A repair never shortens a file and never removes a
// chunk: a frame cut off at the very end becomes a 'JUNK' chunk of the bytes
// that are there, and the index goes after it. A file that a running
// recording holds (an exclusive lock) is left alone.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

enum class AviRepairResult {
  NotAvi,    // not an AVI file: untouched
  Whole,     // finished already: untouched
  InUse,     // a recording is writing it: untouched
  Repaired,  // made whole
  Failed,    // an AVI we could not repair (see error); left as it was where possible
};

struct AviRepairReport {
  AviRepairResult result = AviRepairResult::NotAvi;
  int64_t frames = 0;  // chunks of the first video stream (its positions) after a repair
  std::string error;
};

AviRepairReport RepairUnfinishedAvi(const std::string& path);

}  // namespace plat
