#include "camera/high_timer.h"

#include <QCoreApplication>
#include <QEvent>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/core/mm_timer.h"
#include "platform/core/thread_priority.h"
#include "platform/qt/message_box.h"
#include "platform/qt/sync_call.h"

namespace quillo {
namespace {

using Clock = std::chrono::steady_clock;

// Shows the messages of handler exceptions on the UI thread. They come as
// events of their own kind (not as queued calls), so a stop that serves the
// timer thread's synchronised calls never opens a message box.
class ExceptionReporter : public QObject {
 public:
  static QEvent::Type Kind() {
    static const auto kind = static_cast<QEvent::Type>(QEvent::registerEventType());
    return kind;
  }
  struct Report : QEvent {
    explicit Report(QString t) : QEvent(Kind()), text(std::move(t)) {}
    const QString text;
  };
  // Made on the UI thread, a child of the application.
  static ExceptionReporter* Instance() {
    static QPointer<ExceptionReporter> reporter;
    if (!reporter && QCoreApplication::instance() && plat::IsUiThread())
      reporter = new ExceptionReporter(QCoreApplication::instance());
    return reporter.data();
  }

 protected:
  bool event(QEvent* e) override {
    if (e->type() != Kind()) return QObject::event(e);
    plat::MessageBox(static_cast<Report*>(e)->text, QCoreApplication::applicationName(),
                     plat::MB_OK | plat::MB_ICONERROR);
    return true;
  }

 private:
  using QObject::QObject;
};

// The application's standard handling of an exception that escaped a
// handler: its message in a box, shown later on the UI thread so that no
// thread waits for the user.
void ReportHandlerException(std::exception_ptr error) {
  QString text = QStringLiteral("定时器处理中出现未知错误");
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    text = QString::fromUtf8(e.what());
  } catch (...) {
  }
  // The reporter is made by every timer's constructor on the UI thread.
  if (ExceptionReporter* r = ExceptionReporter::Instance())
    QCoreApplication::postEvent(r, new ExceptionReporter::Report(text));
}

// The timer message of window mode; wParam is the identifier of the timer
// that fired.
class TimerMessage : public QEvent {
 public:
  static QEvent::Type Kind() {
    static const auto kind = static_cast<QEvent::Type>(QEvent::registerEventType());
    return kind;
  }
  explicit TimerMessage(uint32_t id) : QEvent(Kind()), wParam(id) {}
  const uint32_t wParam;
};

}  // namespace

// The hidden object that receives window-mode ticks. It is released with
// deleteLater, so a handler that switches the timer to thread mode (or
// destroys it) never deletes the object whose event is running.
class THighTimerWindow : public QObject {
 public:
  explicit THighTimerWindow(THighTimer* timer) : timer_(timer) {}

 protected:
  bool event(QEvent* e) override {
    if (e->type() != TimerMessage::Kind()) return QObject::event(e);
    if (timer_) timer_->HandleTimerMessage(static_cast<TimerMessage*>(e)->wParam);
    return true;
  }

 private:
  QPointer<THighTimer> timer_;
};

// The timer thread. It lives in a shared object so that a thread that ends
// after its timer (one stopped from inside its own tick) still has its state.
class TSCThreadedTimer : public std::enable_shared_from_this<TSCThreadedTimer> {
 public:
  explicit TSCThreadedTimer(THighTimer* timer) : HighTimer(timer) {}
  ~TSCThreadedTimer() {
    if (thread_.joinable()) thread_.detach();  // only a thread that has ended or is ending
  }

  THighTimer* const HighTimer;
  // Milliseconds. The full interval: the timer thread is not limited to
  // 16 bits, so intervals past 65535 ms tick at their own length.
  uint32_t ThreadInterval = 1000;
  TThreadPriority Priority = tpNormal;

  void Start() {
    auto self = shared_from_this();
    thread_ = std::thread([self] { self->Execute(); });
  }

  // Asks the thread to end: it wakes from its sleep, delivers nothing more
  // and ends. UI thread.
  void Terminate() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      terminated_.store(true);
    }
    wake_.notify_all();
  }

  // True when the calling code runs inside this thread's own tick (its
  // synchronised call, or its direct call on the timer thread): the thread
  // can't end before the caller returns.
  bool CallerIsInsideTick() const {
    return inUiTick_.load() || thread_.get_id() == std::this_thread::get_id();
  }

  bool Finished() const { return finished_.load(); }

  // Waits for the thread to end, running the synchronised calls it may be
  // waiting in meanwhile (they see the termination and return at once).
  void WaitAndJoin() {
    while (!finished_.load()) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        if (done_.wait_for(lock, std::chrono::milliseconds(1), [this] { return finished_.load(); }))
          break;
      }
      // Only the calls posted to the application object, where synchronised
      // calls go: other objects' queued work waits for the event loop.
      if (plat::IsUiThread())
        QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
    }
    if (thread_.joinable()) thread_.join();
  }

 private:
  bool ShouldStop() const {
    return terminated_.load() || QCoreApplication::closingDown() ||
           QCoreApplication::instance() == nullptr || HighTimer == nullptr;
  }

  void Execute() {
    plat::UsePreciseTimers();
    if (Priority != tpNormal) SetCurrentThreadPriority(Priority);
    try {
      while (!terminated_.load()) {
        if (ShouldStop()) break;
        // A plain sleep of the whole interval, to an absolute deadline so
        // that spurious wake-ups don't lengthen it; a termination ends it early.
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ThreadInterval);
        {
          std::unique_lock<std::mutex> lock(mutex_);
          if (wake_.wait_until(lock, deadline, [this] { return terminated_.load(); })) break;
        }
        if (ShouldStop()) break;
        Tick();
      }
    } catch (...) {
      ReportHandlerException(std::current_exception());
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_.store(true);
    }
    done_.notify_all();
  }

  // Until the thread has been terminated the timer exists: every stop waits
  // for the thread, except a stop from inside a synchronised tick, which
  // the UI-thread test below sees.
  void Tick() {
    if (!HighTimer->Enabled()) return;
    if (HighTimer->Synchronize()) {
      std::exception_ptr error;
      plat::Synchronize([this, &error] {
        if (terminated_.load()) return;
        inUiTick_.store(true);
        try {
          HighTimer->DoTimer();  // may stop or destroy the timer
        } catch (...) {
          error = std::current_exception();
        }
        inUiTick_.store(false);
      });
      if (error) std::rethrow_exception(error);
    } else {
      HighTimer->DoTimer();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> inUiTick_{false};
  std::thread thread_;
};

THighTimer::THighTimer(QObject* owner) : QObject(owner) {
  const plat::TIMECAPS caps = plat::timeGetDevCaps();
  minPeriod_ = caps.wPeriodMin;
  maxPeriod_ = caps.wPeriodMax;
  ExceptionReporter::Instance();
  // The periodic timers and the timer thread always run at the finest
  // resolution here; there is no system resolution to request.
}

THighTimer::~THighTimer() {
  destroying_ = true;
  onTimer_ = nullptr;
  StopRunning();
  enabled_.store(false);
  ReleaseTimerWindow();
  // A thread still ending from inside its own tick (the timer destroyed by
  // its own handler) finishes by itself; it no longer touches the timer.
  for (auto& thread : endingThreads_)
    if (thread->Finished()) thread->WaitAndJoin();
}

void THighTimer::SetEnabled(bool Value) {
  if (Value == Enabled()) return;
  enabled_.store(Value);
  UpdateTimer();
}

void THighTimer::SetInterval(uint32_t Value) {
  if (Value == interval_) return;
  if (Value < minPeriod_)
    interval_ = minPeriod_;
  else if (Value > maxPeriod_)
    interval_ = maxPeriod_;
  else
    interval_ = Value;
  UpdateTimer();
}

void THighTimer::SetOnTimer(TNotifyEvent Value) {
  // The running thread may read the handler: stop it before the handler changes.
  StopRunning();
  onTimer_ = std::move(Value);
  UpdateTimer();
}

void THighTimer::SetSynchronize(bool Value) { synchronize_.store(Value); }

void THighTimer::SetUseThread(bool Value) {
  if (Value == useThread_) return;
  useThread_ = Value;
  UpdateTimer();
}

void THighTimer::SetThreadPriority(TThreadPriority Value) {
  if (Value == threadPriority_) return;
  threadPriority_ = Value;
  if (useThread_) UpdateTimer();
}

void THighTimer::DoTimer() {
  if (!onTimer_) return;
  // A copy: the handler may assign another handler or destroy the timer.
  const TNotifyEvent handler = onTimer_;
  handler(this);
}

void THighTimer::StopRunning() {
  if (TimerThread) {
    std::shared_ptr<TSCThreadedTimer> thread = std::move(TimerThread);
    TimerThread.reset();
    thread->Terminate();
    if (thread->CallerIsInsideTick())
      endingThreads_.push_back(std::move(thread));
    else
      thread->WaitAndJoin();
  }
  for (auto it = endingThreads_.begin(); it != endingThreads_.end();) {
    if ((*it)->Finished()) {
      (*it)->WaitAndJoin();
      it = endingThreads_.erase(it);
    } else {
      ++it;
    }
  }
  if (timerId_ != 0) {
    plat::timeKillEvent(timerId_);
    timerId_ = 0;
  }
}

void THighTimer::ReleaseTimerWindow() {
  if (TimerWindow) TimerWindow->deleteLater();
  TimerWindow.clear();
}

void THighTimer::UpdateTimer() {
  StopRunning();
  if (destroying_) return;
  if (useThread_) {
    ReleaseTimerWindow();
    if (Enabled() && onTimer_) {
      auto thread = std::make_shared<TSCThreadedTimer>(this);
      thread->ThreadInterval = interval_;
      thread->Priority = threadPriority_;
      thread->Start();
      TimerThread = std::move(thread);
    }
    return;
  }
  if (!TimerWindow) TimerWindow = new THighTimerWindow(this);  // released with deleteLater
  if (interval_ != 0 && Enabled() && onTimer_) {
    // The periodic timer's thread only posts; the object outlives every post
    // because the timer is killed (and its thread joined) before the object goes.
    THighTimerWindow* raw = TimerWindow.data();
    timerId_ = plat::timeSetEvent(interval_, interval_, [raw](uint32_t id) {
      QCoreApplication::postEvent(raw, new TimerMessage(id));
    });
    inTick_ = false;
    if (timerId_ == 0) throw EOutOfResources("Not enough timers available");
  }
}

void THighTimer::HandleTimerMessage(uint32_t id) {
  if (id != timerId_ || timerId_ == 0) return;  // a tick of a timer that was stopped
  if (inTick_) return;
  inTick_ = true;
  QPointer<THighTimer> self(this);
  try {
    DoTimer();
  } catch (...) {
    ReportHandlerException(std::current_exception());
  }
  if (self) inTick_ = false;
}

}  // namespace quillo
