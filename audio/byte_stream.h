// Seekable byte streams: the storage under RIFF files. Reads and writes move
// the position; a failure of the medium throws EStreamError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace audio {

class EStreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class SeekOrigin { Begin, Current, End };

class TStream {
 public:
  virtual ~TStream() = default;
  // Bytes read (fewer at the end of the stream).
  virtual size_t Read(void* buffer, size_t count) = 0;
  // Bytes written.
  virtual size_t Write(const void* buffer, size_t count) = 0;
  // New position; throws when it would be negative.
  virtual int64_t Seek(int64_t offset, SeekOrigin origin) = 0;
  virtual int64_t Size() = 0;
  virtual void SetSize(int64_t size) = 0;
  // Puts what was written on the medium; throws EStreamError when the medium
  // reports a failure (also one of an earlier write it kept to itself).
  virtual void Flush() {}
  int64_t Position() { return Seek(0, SeekOrigin::Current); }
  // Copies `count` bytes from `source`'s position into this stream.
  int64_t CopyFrom(TStream& source, int64_t count);
};

class TMemoryStream : public TStream {
 public:
  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(data_.size()); }
  void SetSize(int64_t size) override;
  // The storage; valid until the next write or size change.
  uint8_t* Memory() { return data_.data(); }
  const std::vector<uint8_t>& Bytes() const { return data_; }

 private:
  std::vector<uint8_t> data_;
  int64_t pos_ = 0;
};

class TFileStream : public TStream {
 public:
  enum class Mode { Create, OpenRead, OpenReadWrite };
  // Create replaces an existing file. Throws EStreamError with the system's
  // error text when the file cannot be created or opened.
  TFileStream(const std::string& path, Mode mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  int64_t Size() override;
  void SetSize(int64_t size) override;
  // Syncs the file's data to the disk.
  void Flush() override;
  // Flushes and closes the file; throws EStreamError when either fails. Later
  // calls do nothing; the destructor closes a file not closed here.
  void Close();

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace audio
