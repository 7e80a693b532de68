#include "app/picture_writer.h"

#include "app/picture_file.h"

namespace quillo {

namespace {
constexpr size_t kMaxWaiting = 2;
}

TPictureWriter::TPictureWriter() : thread_([this] { Run(); }) {}

TPictureWriter::~TPictureWriter() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void TPictureWriter::Submit(const QString& path, std::shared_ptr<const plat::PackedDib> dib) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return jobs_.size() < kMaxWaiting; });
  jobs_.push_back({path, std::move(dib)});
  changed_.notify_all();
}

TPictureWriter::Done TPictureWriter::WaitNext() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !done_.empty(); });
  Done d = std::move(done_.front());
  done_.pop_front();
  return d;
}

void TPictureWriter::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
    if (jobs_.empty()) return;  // stopping, and everything queued is written
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    changed_.notify_all();  // room for the next one
    lock.unlock();
    Done d;
    d.path = job.path;
    d.ok = job.dib && WriteBmpFile(job.path, job.dib->Header(), d.error);
    lock.lock();
    done_.push_back(std::move(d));
    changed_.notify_all();
  }
}

}  // namespace quillo
