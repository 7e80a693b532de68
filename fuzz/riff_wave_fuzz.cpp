// The RIFF WAVE header reader over any bytes: an accepted file describes a
// format and a data chunk that lie inside the stream, and the reader never
// reads outside it (the sanitizers stop the run if it does).
#include <cstdint>
#include <cstdlib>

#include "audio/riff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  audio::TMemoryStream m;
  if (size > 0) m.Write(data, size);
  m.Seek(0, audio::SeekOrigin::Begin);
  audio::PWaveFormat f;
  uint32_t dataSize = 0, dataOffset = 0;
  if (audio::ReadWaveHeader(&m, &f, &dataSize, &dataOffset)) {
    if (!f || f->size() > size || uint64_t{dataOffset} + dataSize > size) std::abort();
  } else if (f) {
    std::abort();
  }
  if (m.Position() != 0) std::abort();
  return 0;
}
