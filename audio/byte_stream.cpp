/*
 * Moves bytes between callers and either a growing memory buffer or a POSIX file, behind one
 * interface with a current position. CopyFrom uses only that interface, so it works between memory
 * and file streams in either direction. The file stream holds a descriptor and an advisory lock
 * from construction until Close or the destructor. Its methods turn failed system calls into
 * EStreamError, while the destructor closes without reporting.
 */
#include "audio/byte_stream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace audio {

// Works through a 64 KB buffer until count is reached or the source runs dry, so the result can be
// less than count. A full copy of 150000 bytes takes blocks of 65536, 65536 and 18928; a zero or
// negative count copies nothing.
int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  std::vector<uint8_t> buf(64 * 1024);
  int64_t done = 0;
  while (done < count) {
    size_t want = static_cast<size_t>(std::min<int64_t>(count - done, buf.size()));
    size_t got = source.Read(buf.data(), want);
    if (got == 0) break;
    if (Write(buf.data(), got) != got) throw EStreamError("stream write error");
    done += static_cast<int64_t>(got);
  }
  return done;
}

size_t TMemoryStream::Read(void* buffer, size_t count) {
  // Seek may leave the position past the end; without this test the subtraction below would go
  // negative and become a huge size_t.
  if (pos_ >= Size()) return 0;
  size_t n = std::min<size_t>(count, static_cast<size_t>(Size() - pos_));
  std::memcpy(buffer, data_.data() + pos_, n);
  pos_ += static_cast<int64_t>(n);
  return n;
}

size_t TMemoryStream::Write(const void* buffer, size_t count) {
  if (count == 0) return 0;
  size_t end = static_cast<size_t>(pos_) + count;
  // Growing also fills a gap left by Seek with zeros: with 10 bytes held and the position at 15,
  // writing 4 bytes gives a size of 19 and zeros in bytes 10 to 14.
  if (end > data_.size()) data_.resize(end);
  std::memcpy(data_.data() + pos_, buffer, count);
  pos_ = static_cast<int64_t>(end);
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, SeekOrigin origin) {
  int64_t base = origin == SeekOrigin::Begin ? 0 : origin == SeekOrigin::Current ? pos_ : Size();
  if (base + offset < 0) throw EStreamError("seek before the start of the stream");
  pos_ = base + offset;
  return pos_;
}

void TMemoryStream::SetSize(int64_t size) {
  if (size < 0) throw EStreamError("negative stream size");
  data_.resize(static_cast<size_t>(size));
  // Shrinking pulls the position back to the new end; growing leaves it where it was.
  pos_ = std::min(pos_, size);
}

TFileStream::TFileStream(const std::string& path, Mode mode) : path_(path) {
  int flags = mode == Mode::Create ? (O_RDWR | O_CREAT)
              : mode == Mode::OpenRead ? O_RDONLY
                                       : O_RDWR;
  // O_CLOEXEC keeps the descriptor, and the lock tied to it, from living on in a program started
  // with exec.
  fd_ = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    const char* what = mode == Mode::Create ? "无法创建文件" : "无法打开文件";
    throw EStreamError(std::string(what) + "“" + path + "”：" + std::strerror(errno));
  }
  // Creating takes the file for exclusive use, reading keeps writers out
  // (advisory locks between cooperating programs).
  if (::flock(fd_, (mode == Mode::OpenRead ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
    // Saved first because close may overwrite errno.
    int e = errno;
    ::close(fd_);
    fd_ = -1;
    throw EStreamError("文件“" + path + "”正被使用：" + std::strerror(e));
  }
  // Emptied only once it is ours, so a file in use is never cut short.
  if (mode == Mode::Create && ::ftruncate(fd_, 0) != 0) {
    int e = errno;
    ::close(fd_);
    fd_ = -1;
    throw EStreamError("无法创建文件“" + path + "”：" + std::strerror(e));
  }
}

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

void TFileStream::Flush() {
  // EINVAL: the file is something (a pipe, a special file) that has no sync.
  if (fd_ >= 0 && ::fdatasync(fd_) != 0 && errno != EINVAL)
    throw EStreamError("cannot write \"" + path_ + "\" to the disk: " + std::strerror(errno));
}

void TFileStream::Close() {
  if (fd_ < 0) return;
  // If this throws, fd_ is still set and the destructor closes the file.
  Flush();
  const int fd = fd_;
  // Cleared before closing, so neither a second Close nor the destructor can close the same number
  // again after the system has reused it.
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR)
    throw EStreamError("cannot close \"" + path_ + "\": " + std::strerror(errno));
}

size_t TFileStream::Read(void* buffer, size_t count) {
  if (fd_ < 0) throw EStreamError("\"" + path_ + "\" is closed");
  size_t done = 0;
  while (done < count) {
    // read may deliver less than asked for, so the loop runs until the count is filled or a zero
    // result marks the end of the file.
    ssize_t r = ::read(fd_, static_cast<uint8_t*>(buffer) + done, count - done);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) throw EStreamError("read error on \"" + path_ + "\": " + std::strerror(errno));
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return done;
}

size_t TFileStream::Write(const void* buffer, size_t count) {
  if (fd_ < 0) throw EStreamError("\"" + path_ + "\" is closed");
  size_t done = 0;
  while (done < count) {
    ssize_t r = ::write(fd_, static_cast<const uint8_t*>(buffer) + done, count - done);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) throw EStreamError("write error on \"" + path_ + "\": " + std::strerror(errno));
    done += static_cast<size_t>(r);
  }
  return done;
}

int64_t TFileStream::Seek(int64_t offset, SeekOrigin origin) {
  int whence = origin == SeekOrigin::Begin ? SEEK_SET
               : origin == SeekOrigin::Current ? SEEK_CUR
                                               : SEEK_END;
  off_t r = ::lseek(fd_, offset, whence);
  if (r < 0) throw EStreamError("seek error on \"" + path_ + "\": " + std::strerror(errno));
  return r;
}

int64_t TFileStream::Size() {
  struct stat st{};
  if (::fstat(fd_, &st) != 0) throw EStreamError(std::strerror(errno));
  return st.st_size;
}

void TFileStream::SetSize(int64_t size) {
  // ftruncate does not move the file position, unlike TMemoryStream::SetSize; after shrinking, a
  // write without a Seek can start beyond the new end.
  if (::ftruncate(fd_, size) != 0)
    throw EStreamError("cannot resize \"" + path_ + "\": " + std::strerror(errno));
}

}  // namespace audio
