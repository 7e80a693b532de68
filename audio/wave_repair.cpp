#include "audio/wave_repair.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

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

namespace {

struct PcmLayout {
  int64_t data = -1;         // offset of the "data" chunk header
  uint32_t dataSize = 0;
  uint16_t blockAlign = 0;
  uint16_t bits = 0;
  uint32_t bytesPerSecond = 0;
};

// The layout of a whole PCM WAV file whose "data" chunk is its last; false
// for anything else.
bool ReadPcmLayout(int fd, int64_t size, PcmLayout& w) {
  uint8_t h[12];
  if (::pread(fd, h, 12, 0) != 12 || !Is(h, "RIFF") || !Is(h + 8, "WAVE")) return false;
  bool pcm = false;
  for (int64_t at = 12; at + 8 <= size;) {
    uint8_t c[8];
    if (::pread(fd, c, 8, at) != 8) return false;
    const uint32_t n = U32(c + 4);
    if (Is(c, "fmt ") && n >= 16) {
      uint8_t fmt[16];
      if (::pread(fd, fmt, 16, at + 8) != 16) return false;
      const uint16_t tag = static_cast<uint16_t>(fmt[0] | (fmt[1] << 8));
      const uint16_t channels = static_cast<uint16_t>(fmt[2] | (fmt[3] << 8));
      const uint32_t rate = U32(fmt + 4);
      w.bytesPerSecond = U32(fmt + 8);
      w.blockAlign = static_cast<uint16_t>(fmt[12] | (fmt[13] << 8));
      w.bits = static_cast<uint16_t>(fmt[14] | (fmt[15] << 8));
      // Plain PCM (extensible: PCM by the writers we read) whose numbers
      // agree; silence for anything else would be noise, or gigabytes.
      pcm = (tag == 1 || tag == 0xFFFE) && channels >= 1 && channels <= 8 &&
            (w.bits == 8 || w.bits == 16 || w.bits == 24 || w.bits == 32) && rate >= 1000 &&
            rate <= 384000 && w.blockAlign == channels * w.bits / 8 &&
            w.bytesPerSecond == rate * w.blockAlign;
    }
    if (Is(c, "data")) {
      w.data = at;
      w.dataSize = n;
      const int64_t end = at + 8 + int64_t{n} + (n & 1);
      return pcm && w.blockAlign > 0 && w.bytesPerSecond > 0 && at + 8 + int64_t{n} <= size &&
             end >= size - 1 && U32(h + 4) + int64_t{8} <= size;
    }
    at += 8 + int64_t{n} + (n & 1);
  }
  return false;
}

WaveRepairReport Failure(const char* what, int err) {
  WaveRepairReport r;
  r.result = WaveRepairResult::Failed;
  r.error = std::string(what) + ": " + std::strerror(err);
  return r;
}

}  // namespace

WaveRepairReport PadWaveWithSilence(const std::string& path, double seconds) {
  WaveRepairReport r;
  Fd f{::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW)};
  if (f.fd < 0) return Failure("opening the file", errno);
  struct stat st {};
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return r;
  if (::flock(f.fd, LOCK_EX | LOCK_NB) != 0) return Failure("the file is in use", errno);
  const int64_t size = st.st_size;
  PcmLayout w;
  if (!ReadPcmLayout(f.fd, size, w)) return r;
  r.dataSize = w.dataSize;
  if (!(seconds > 0)) {
    r.result = WaveRepairResult::Whole;
    return r;
  }
  const double wantedFrames = std::ceil(seconds * w.bytesPerSecond / w.blockAlign);
  const int64_t limit = (0xFFFFFFF0LL - w.data) / w.blockAlign * w.blockAlign;
  const int64_t wanted = std::min<int64_t>(static_cast<int64_t>(std::min(wantedFrames, 1e12)) * w.blockAlign, limit);
  if (wanted <= int64_t{w.dataSize}) {
    r.result = WaveRepairResult::Whole;
    return r;
  }
  // Silence: the middle value for unsigned 8-bit samples, zero for the others.
  const uint8_t quiet = w.bits == 8 ? 0x80 : 0;
  const int64_t from = w.data + 8 + w.dataSize;
  std::vector<uint8_t> block(64 * 1024, quiet);
  // Back to the file as it was: its length, and the zero pad byte that the
  // silence may have covered.
  auto undo = [&](const char* what) {
    const int err = errno;
    const uint8_t zero = 0;
    if (::ftruncate(f.fd, size) == 0 && size > from) (void)::pwrite(f.fd, &zero, 1, from);
    return Failure(what, err);
  };
  for (int64_t at = from; at < w.data + 8 + wanted;) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(block.size(), w.data + 8 + wanted - at));
    const ssize_t done = ::pwrite(f.fd, block.data(), n, at);
    if (done <= 0) {
      if (done == 0) errno = ENOSPC;
      return undo("writing the silence");
    }
    at += done;
  }
  int64_t end = w.data + 8 + wanted;
  if (wanted & 1) {
    const uint8_t zero = 0;
    if (::pwrite(f.fd, &zero, 1, end) != 1) return undo("writing the silence");
    ++end;
  }
  if (::fdatasync(f.fd) != 0 && errno != EINVAL) return undo("syncing the file");
  const int64_t riffEnd = std::max(end, size);
  if (!Put32(f.fd, w.data + 4, static_cast<uint32_t>(wanted)) ||
      !Put32(f.fd, 4, static_cast<uint32_t>(riffEnd - 8)) || (::fdatasync(f.fd) != 0 && errno != EINVAL))
    return Failure("writing the sizes", errno);
  r.result = WaveRepairResult::Repaired;
  r.dataSize = static_cast<uint32_t>(wanted);
  return r;
}

}  // namespace audio
