// The start-up repair over any file named like a recording: it must never
// read or write outside the file, never make it shorter, and a file it
// repaired must be whole for a second pass.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/ffmpeg/avi_repair.h"

namespace {
std::string Scratch() {
  const char* dir = std::getenv("QUILLO_FUZZ_SCRATCH");
  return std::string(dir && *dir ? dir : "/dev/shm") + "/quillo-avi-repair-fuzz-" +
         std::to_string(getpid()) + ".avi";
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = Scratch();
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  if (write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
  close(fd);
  const plat::AviRepairReport r = plat::RepairUnfinishedAvi(path);
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || static_cast<size_t>(st.st_size) < size) std::abort();
  if (r.result == plat::AviRepairResult::Repaired &&
      plat::RepairUnfinishedAvi(path).result != plat::AviRepairResult::Whole)
    std::abort();
  return 0;
}
