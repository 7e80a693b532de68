// Writing test recordings through the AVI service the way the recorders do:
// file, stream from a header, compressed stream from the options, format from
// the first frame, frames at positions, releases.
#pragma once

#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/ffmpeg/avifile.h"
#include "tests/platform_ffmpeg/test_picture.h"

namespace testavi {

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

struct Recording {
  plat::FOURCC handler = plat::mmioFOURCC('M', 'S', 'V', 'C');
  int width = 320, height = 200, depth = 24;
  uint32_t rate = 10;
  std::vector<int> positions = {0, 1, 2};
  int shiftPerPosition = 4;  // the bars move this many pixels per position
};

// The stream header the silent recorder hands over for a first frame.
plat::AVISTREAMINFO VideoHeader(const plat::PackedDib& first, uint32_t rate);
// Its compression options: key frame every 5, quality 6550, flags 12.
plat::AVICOMPRESSOPTIONS Options(plat::FOURCC handler);

// Records `r` into `path`; every call must succeed, else the failing call's
// name and code come back in `error` (empty on success).
std::string Record(const std::string& path, const Recording& r);

// Limits the size of files this process writes (as a full disk would) for
// the scope's length; writes past it fail with EFBIG instead of a signal.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit l = old_;
    l.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &l);
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old_); }

 private:
  rlimit old_{};
};

}  // namespace testavi
