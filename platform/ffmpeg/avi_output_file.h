// The file under an AVI being written: our own descriptor behind a libavformat
// I/O context, so that what is written reaches the disk on a schedule we set
// and every failure of the medium is seen, including those the kernel only
// reports when the data is synced or the file closed.
//
// Durability: a flusher thread syncs the file's data (fdatasync) once per
// interval while writes arrive, so a power cut loses at most about two
// intervals of recording; a killed process loses nothing that was written.
//
// Thread contract: the I/O context is driven by the one thread that writes the
// AVI; the flusher only syncs the descriptor. Close() stops the flusher, syncs
// and closes, and reports the first failure seen since the file was opened.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

struct AVIOContext;

namespace plat::ffmpeg {

class SyncedOutputFile {
 public:
  // Creates (truncating) the file; false with Error() set when it can't be made.
  bool Open(const std::string& path, std::chrono::milliseconds syncEvery);
  ~SyncedOutputFile();
  SyncedOutputFile() = default;
  SyncedOutputFile(const SyncedOutputFile&) = delete;
  SyncedOutputFile& operator=(const SyncedOutputFile&) = delete;

  // The I/O context for AVFormatContext::pb; owned here, valid until Close.
  AVIOContext* Context() const { return io_; }
  // Flushes the context, stops the flusher, syncs and closes the file.
  // False when any write, seek, sync or the close failed; Error() says why.
  bool Close();
  const std::string& Error() const { return error_; }
  // After a write that failed part way (a full disk): shortens the file to
  // `end` bytes, the end of the last whole chunk, so that no reader ever sees
  // the part that got out; the context must hold its error by then, so it
  // writes nothing more. False (Error() set) when the file can't be
  // shortened. Writer thread only.
  bool CutBack(int64_t end);
  // Number of syncs done by the flusher (for tests of the schedule).
  int Syncs() const;

 private:
  static int WritePacket(void* opaque, uint8_t* buf, int size);
  static int64_t Seek(void* opaque, int64_t offset, int whence);
  void FlusherLoop(std::chrono::milliseconds every);
  void Fail(const std::string& what, int err);

  int fd_ = -1;
  AVIOContext* io_ = nullptr;
  std::string error_;           // writer thread (and Close) only
  mutable std::mutex lock_;     // guards the flusher's state below
  std::condition_variable wake_;
  bool stop_ = false;
  bool dirty_ = false;          // written since the last sync
  int syncError_ = 0;           // errno of a failed sync on the flusher
  int syncs_ = 0;
  std::thread flusher_;
};

}  // namespace plat::ffmpeg
