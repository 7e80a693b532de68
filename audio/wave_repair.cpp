#include "audio/wave_repair.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace audio {
namespace {

uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }
bool Is(const uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

bool Put32(int fd, int64_t at, uint32_t v) {
  uint8_t b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
  return ::pwrite(fd, b, 4, at) == 4;
}

}  // namespace

WaveRepairReport RepairUnfinishedWave(const std::string& path) {
  WaveRepairReport r;
  Fd f{::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW)};
  if (f.fd < 0) {
    r.result = WaveRepairResult::Failed;
    r.error = std::strerror(errno);
    return r;
  }
  struct stat st {};
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return r;
  const int64_t size = st.st_size;
  uint8_t h[12];
  if (::pread(f.fd, h, 12, 0) != 12 || !Is(h, "RIFF") || !Is(h + 8, "WAVE")) return r;
  if (::flock(f.fd, LOCK_EX | LOCK_NB) != 0) {
    r.result = WaveRepairResult::Failed;
    r.error = "the file is in use";
    return r;
  }
  // The chunks before "data" are whole (the header went out first); find "data".
  uint16_t blockAlign = 1;
  int64_t at = 12, data = -1;
  while (at + 8 <= size) {
    uint8_t c[8];
    if (::pread(f.fd, c, 8, at) != 8) break;
    const uint32_t n = U32(c + 4);
    if (Is(c, "fmt ") && n >= 14) {
      uint8_t fmt[14];
      if (::pread(f.fd, fmt, 14, at + 8) == 14) blockAlign = static_cast<uint16_t>(fmt[12] | (fmt[13] << 8));
    }
    if (Is(c, "data")) {
      data = at;
      break;
    }
    at += 8 + int64_t{n} + (n & 1);
  }
  if (data < 0) return r;
  uint8_t c[8];
  ::pread(f.fd, c, 8, data);
  const uint32_t declared = U32(c + 4);
  const int64_t onDisk = size - (data + 8);
  const uint32_t riffSize = U32(h + 4);
  if (blockAlign == 0) blockAlign = 1;
  // The whole sample frames on disk, as many as a RIFF size can count.
  int64_t bytes = onDisk - onDisk % blockAlign;
  if (bytes > 0xFFFFFFF0LL - data) bytes = (0xFFFFFFF0LL - data) / blockAlign * blockAlign;
  // Finished: sizes inside the file, and no samples behind a data size of 0.
  const bool whole = declared <= onDisk && riffSize != 0 && riffSize + int64_t{8} <= size &&
                     !(declared == 0 && bytes > 0);
  if (whole) {
    r.result = WaveRepairResult::Whole;
    r.dataSize = declared;
    return r;
  }
  int64_t end = data + 8 + bytes + (bytes & 1);
  if (end > size) {  // the pad byte of an odd size is written, never a cut
    const uint8_t zero = 0;
    if (::pwrite(f.fd, &zero, 1, size) != 1) {
      r.result = WaveRepairResult::Failed;
      r.error = std::strerror(errno);
      return r;
    }
  }
  // The RIFF list spans everything on disk, so no byte is outside it.
  const int64_t riffEnd = std::max<int64_t>(end, size);
  if (!Put32(f.fd, data + 4, static_cast<uint32_t>(bytes)) ||
      !Put32(f.fd, 4, static_cast<uint32_t>(riffEnd - 8)) ||
      (::fdatasync(f.fd) != 0 && errno != EINVAL)) {
    r.result = WaveRepairResult::Failed;
    r.error = std::strerror(errno);
    return r;
  }
  r.result = WaveRepairResult::Repaired;
  r.dataSize = static_cast<uint32_t>(bytes);
  return r;
}

}  // namespace audio
