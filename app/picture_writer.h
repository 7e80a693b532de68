// Writes BMP files on two threads of its own, so that a split decodes the
// next frame while the last ones go to disk; the results come back in the
// order the pictures were handed over. At most two pictures wait at a time
// (Submit waits for room), so the memory held stays bounded whatever the
// recording's length.
//
// Owned and driven by one thread (the UI thread); the writing threads are
// joined by the destructor, which writes what is queued first.
#pragma once

#include <QString>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/core/dib.h"

namespace quillo {

class TPictureWriter {
 public:
  TPictureWriter();
  ~TPictureWriter();
  TPictureWriter(const TPictureWriter&) = delete;
  TPictureWriter& operator=(const TPictureWriter&) = delete;

  // Queues a packed DIB (header, colour table, rows) to be written as
  // `path`; the block is shared, never changed, and let go once written.
  void Submit(const QString& path, std::shared_ptr<const plat::PackedDib> dib);

  struct Done {
    QString path;
    bool ok = false;
    QString error;
  };
  // Waits for the oldest picture not reported yet and reports it. Only for
  // a picture that was submitted and not reported before.
  Done WaitNext();

 private:
  void Run();

  struct Job {
    uint64_t number = 0;
    QString path;
    std::shared_ptr<const plat::PackedDib> dib;
  };
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> jobs_;
  std::map<uint64_t, Done> done_;  // by submission number
  uint64_t submitted_ = 0;
  uint64_t reported_ = 0;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace quillo
