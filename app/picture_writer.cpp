#include "app/picture_writer.h"

#include "app/picture_file.h"

namespace quillo {

namespace {
constexpr size_t kMaxWaiting = 2;
// Two files written at once keep up with the decoder where one does not
// (a 1080p picture is 6 MB).
constexpr int kThreads = 2;
}  // namespace

TPictureWriter::TPictureWriter() {
  for (int i = 0; i < kThreads; ++i) threads_.emplace_back([this] { Run(); });
}

TPictureWriter::~TPictureWriter() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void TPictureWriter::Submit(const QString& path, std::shared_ptr<const plat::PackedDib> dib) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return jobs_.size() < kMaxWaiting; });
  jobs_.push_back({submitted_++, path, std::move(dib)});
  changed_.notify_all();
}

TPictureWriter::Done TPictureWriter::WaitNext() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return done_.count(reported_) != 0; });
  auto it = done_.find(reported_++);
  Done d = std::move(it->second);
  done_.erase(it);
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
    job.dib.reset();  // the picture goes as soon as it is on disk
    lock.lock();
    done_.emplace(job.number, std::move(d));
    changed_.notify_all();
  }
}

}  // namespace quillo
