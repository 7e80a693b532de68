/*
 * Gives libavformat an AVIOContext that writes to a plain file descriptor, while a background
 * thread syncs new data to disk at a set interval. The muxer's output arrives in WritePacket and
 * Seek, and WritePacket marks the file dirty for FlusherLoop. `lock_` guards the flags and
 * counters the two threads share; the flusher leaves its failure in `syncError_`, and Close moves
 * it into `error_`, where the first failure stays. Close has to flush the buffer, stop and join
 * the thread, and then close the descriptor, in that order.
 */
#include "platform/ffmpeg/avi_output_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace plat::ffmpeg {
namespace {
constexpr int kBufferSize = 256 * 1024;
}  // namespace

bool SyncedOutputFile::Open(const std::string& path, std::chrono::milliseconds syncEvery) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    error_ = std::strerror(errno);
    return false;
  }
  // Held while recording: the start-up repair leaves a locked file alone, so
  // a second instance never "repairs" a recording in progress.
  ::flock(fd_, LOCK_EX | LOCK_NB);
  auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
  if (buffer) io_ = avio_alloc_context(buffer, kBufferSize, 1, this, nullptr, &WritePacket, &Seek);
  if (!io_) {
    // Without a context nothing else owns the buffer; av_free accepts null, so this covers both
    // failed allocations.
    av_free(buffer);
    error_ = "out of memory";
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  io_->seekable = AVIO_SEEKABLE_NORMAL;
  flusher_ = std::thread([this, syncEvery] { FlusherLoop(syncEvery); });
  return true;
}

SyncedOutputFile::~SyncedOutputFile() { Close(); }

void SyncedOutputFile::Fail(const std::string& what, int err) {
  if (error_.empty()) error_ = what + ": " + std::strerror(err);
}

int SyncedOutputFile::WritePacket(void* opaque, uint8_t* buf, int size) {
  auto* self = static_cast<SyncedOutputFile*>(opaque);
  int done = 0;
  while (done < size) {
    const ssize_t n = ::write(self->fd_, buf + done, static_cast<size_t>(size - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so it is reported as a full disk.
      const int err = n < 0 ? errno : ENOSPC;
      self->Fail("writing the file", err);
      return AVERROR(err);
    }
    done += static_cast<int>(n);
  }
  {
    std::lock_guard<std::mutex> g(self->lock_);
    self->dirty_ = true;
  }
  return size;
}

int64_t SyncedOutputFile::Seek(void* opaque, int64_t offset, int whence) {
  auto* self = static_cast<SyncedOutputFile*>(opaque);
  if (whence & AVSEEK_SIZE) {
    struct stat st {};
    if (::fstat(self->fd_, &st) != 0) return AVERROR(errno);
    return st.st_size;
  }
  // AVSEEK_FORCE is a libavformat hint that lseek does not know, so it is masked out.
  const off_t at = ::lseek(self->fd_, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
  if (at < 0) {
    self->Fail("seeking in the file", errno);
    return AVERROR(errno);
  }
  return at;
}

bool SyncedOutputFile::CutBack(int64_t end) {
  if (fd_ < 0 || end < 0) return false;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    Fail("cutting the file back", errno);
    return false;
  }
  // Never longer: a file shorter than `end` lost its tail before, and zeros are no chunk.
  if (st.st_size > end && ::ftruncate(fd_, static_cast<off_t>(end)) != 0) {
    Fail("cutting the file back", errno);
    return false;
  }
  ::lseek(fd_, static_cast<off_t>(std::min<int64_t>(end, st.st_size)), SEEK_SET);
  return true;
}

void SyncedOutputFile::FlusherLoop(std::chrono::milliseconds every) {
  std::unique_lock<std::mutex> g(lock_);
  while (!stop_) {
    wake_.wait_for(g, every, [this] { return stop_; });
    if (stop_ || !dirty_) continue;
    // Cleared before the sync, so a write that lands during fdatasync marks the file dirty again
    // for the next round. The lock is released meanwhile, so WritePacket does not wait for the
    // disk.
    dirty_ = false;
    g.unlock();
    const int rc = ::fdatasync(fd_);
    const int err = rc != 0 ? errno : 0;
    g.lock();
    ++syncs_;
    // EINVAL: a file system without sync (a pipe, some special files) has nothing to lose.
    if (err != 0 && err != EINVAL && syncError_ == 0) syncError_ = err;
  }
}

int SyncedOutputFile::Syncs() const {
  std::lock_guard<std::mutex> g(lock_);
  return syncs_;
}

bool SyncedOutputFile::Close() {
  if (fd_ < 0) return error_.empty();
  if (io_) {
    avio_flush(io_);
    if (io_->error < 0 && error_.empty()) {
      char text[AV_ERROR_MAX_STRING_SIZE] = {};
      av_strerror(io_->error, text, sizeof text);
      error_ = std::string("writing the file: ") + text;
    }
  }
  {
    std::lock_guard<std::mutex> g(lock_);
    stop_ = true;
  }
  wake_.notify_all();
  // After the join `syncError_` can be read without the lock, and the descriptor can be closed
  // with no sync still using it.
  if (flusher_.joinable()) flusher_.join();
  if (syncError_ != 0) Fail("syncing the file", syncError_);
  if (::fdatasync(fd_) != 0 && errno != EINVAL) Fail("syncing the file", errno);
  if (::close(fd_) != 0) Fail("closing the file", errno);
  fd_ = -1;
  if (io_) {
    // Freed through the context because libavformat may have replaced the buffer given in Open;
    // avio_context_free leaves it alone.
    av_freep(&io_->buffer);
    avio_context_free(&io_);
  }
  return error_.empty();
}

}  // namespace plat::ffmpeg
