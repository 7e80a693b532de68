// A recording written through the AVI service by a child process that is
// killed (SIGKILL) after its last frame, before anything is released: the
// file is what a kill leaves. Header-only, for the repair tests.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/ffmpeg/avifile.h"
#include "tests/platform_ffmpeg/avi_test_util.h"

namespace testavi {

// Writes `r` as Record does and is killed (SIGKILL) after the last
// frame, before anything is released: the file is what a kill leaves.
inline void RecordAndKill(const std::string& path, const Recording& r) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    auto first = testpic::MakeBars(r.width, r.height, r.depth, 0);
    plat::PAVIFILE file;
    plat::PAVISTREAM stream, compressed;
    plat::AVICOMPRESSOPTIONS options = Options(r.handler);
    if (plat::AVIFileOpen(file, path, plat::OF_WRITE | plat::OF_CREATE) != plat::AVIERR_OK ||
        plat::AVIFileCreateStream(file, stream, VideoHeader(*first, r.rate)) != plat::AVIERR_OK ||
        plat::AVIMakeCompressedStream(compressed, stream, &options) != plat::AVIERR_OK ||
        plat::AVIStreamSetFormat(compressed, 0, first->Data(), static_cast<int32_t>(first->FormatSize())) !=
            plat::AVIERR_OK)
      _exit(2);
    for (int pos : r.positions) {
      auto frame = testpic::MakeBars(r.width, r.height, r.depth, pos * r.shiftPerPosition);
      if (plat::AVIStreamWrite(compressed, pos, 1, frame->Bits(),
                         static_cast<int32_t>(frame->Header()->biSizeImage), 0) != plat::AVIERR_OK)
        _exit(3);
    }
    raise(SIGKILL);
    _exit(4);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "writer ended with " << status;
}

}  // namespace testavi
