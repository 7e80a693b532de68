// Building RIFF WAVE byte images for the reader tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "audio/byte_stream.h"

namespace riff_test {

inline void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void PutId(std::vector<uint8_t>& b, const char* id) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(id[i]));
}
inline void Chunk(std::vector<uint8_t>& b, const char* id, const std::vector<uint8_t>& body,
                  uint32_t size_field) {
  PutId(b, id);
  Put32(b, size_field);
  b.insert(b.end(), body.begin(), body.end());
  if (body.size() & 1) b.push_back(0);
}
inline void Chunk(std::vector<uint8_t>& b, const char* id, const std::vector<uint8_t>& body) {
  Chunk(b, id, body, static_cast<uint32_t>(body.size()));
}
// A 16-byte PCM "fmt " body: 8000 Hz mono 16-bit.
inline std::vector<uint8_t> Fmt16() {
  return {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0};
}
// "RIFF" <size> "WAVE" followed by `chunks`; the size field counts them.
inline std::vector<uint8_t> Riff(const std::vector<uint8_t>& chunks) {
  std::vector<uint8_t> b;
  PutId(b, "RIFF");
  Put32(b, static_cast<uint32_t>(chunks.size() + 4));
  PutId(b, "WAVE");
  b.insert(b.end(), chunks.begin(), chunks.end());
  return b;
}
inline audio::TMemoryStream Mem(const std::vector<uint8_t>& bytes) {
  audio::TMemoryStream m;
  if (!bytes.empty()) m.Write(bytes.data(), bytes.size());
  m.Seek(0, audio::SeekOrigin::Begin);
  return m;
}

}  // namespace riff_test
