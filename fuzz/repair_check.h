// What a start-up repair must hold for any bytes in a file named like a
// recording: it never reads or writes outside the file, never makes it
// shorter, and a file it repaired is whole for a second pass. Shared by the
// repair fuzz targets; each gives its repair as a function of the path.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace fuzzcheck {

enum class RepairOutcome { Repaired, Whole, Other };

// The scratch file `stem`-<pid>`extension` in $QUILLO_FUZZ_SCRATCH (or /dev/shm).
inline std::string ScratchPath(const char* stem, const char* extension) {
  const char* dir = std::getenv("QUILLO_FUZZ_SCRATCH");
  return std::string(dir && *dir ? dir : "/dev/shm") + "/quillo-" + stem + "-fuzz-" +
         std::to_string(getpid()) + extension;
}

// Writes `data` to `path`, repairs it with `repair` (path -> RepairOutcome)
// and aborts when one of the rules above is broken.
template <class Repair>
int CheckRepair(const std::string& path, const uint8_t* data, size_t size, Repair repair) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  if (write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
  close(fd);
  const RepairOutcome first = repair(path);
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || static_cast<size_t>(st.st_size) < size) std::abort();
  if (first == RepairOutcome::Repaired && repair(path) != RepairOutcome::Whole) std::abort();
  return 0;
}

}  // namespace fuzzcheck
