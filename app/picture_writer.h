// Writes BMP files on a thread of its own, in the order they were handed
// over, so that a split decodes the next frame while the last one goes to
// disk. At most two pictures wait at a time (Submit waits for room), so the
// memory held stays bounded whatever the recording's length.
//
// Owned and driven by one thread (the UI thread); the writing thread is
// joined by the destructor, which writes what is queued first.
#pragma once

#include <QString>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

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
  // Waits for the oldest picture not reported yet and reports it (the
  // pictures come back in the order they were handed over). Only for a
  // picture that was submitted and not reported before.
  Done WaitNext();

 private:
  void Run();

  struct Job {
    QString path;
    std::shared_ptr<const plat::PackedDib> dib;
  };
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> jobs_;
  std::deque<Done> done_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace quillo
